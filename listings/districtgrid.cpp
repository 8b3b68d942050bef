#include "listings/districtgrid.h"

#include <QEvent>
#include <QHelpEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace districtgrid {
namespace {

// The width a list that wraps its items left to right lays them out in: its
// inside, less the room it keeps for its vertical scroll bar whether the bar
// shows or not (unless the style lays the bar over the items).
int LayoutWidth(const QListWidget *list)
{
    const QStyle *st = list->style();
    const QScrollBar *bar = list->verticalScrollBar();
    int width = list->contentsRect().width();
    switch (list->verticalScrollBarPolicy()) {
    case Qt::ScrollBarAlwaysOn:
        width -= bar->sizeHint().width();
        break;
    case Qt::ScrollBarAsNeeded:
        if (st->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar))
            break;
        width -= st->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
        if (st->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, list)) {
            QStyleOption o;
            o.initFrom(list);
            width -= 2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, list);
        }
        break;
    case Qt::ScrollBarAlwaysOff:
        break;
    }
    return width;
}

// A district's box; a line that only says something (why the list is empty)
// is no box and keeps its whole width.
bool IsBox(const QModelIndex &index) { return index.flags() & Qt::ItemIsUserCheckable; }

// Lays the list out and draws its boxes: each box is as wide as its column,
// so its name is cut short there instead of running under the next column.
class Grid : public QStyledItemDelegate {
public:
    Grid(QListWidget *list, int columns) : QStyledItemDelegate(list), m_list(list), m_columns(columns) {}

    int columns() const { return m_columns; }
    // The width of a box with its whole name.
    int wholeWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        return QStyledItemDelegate::sizeHint(option, index).width();
    }
    void setColumns(int columns)
    {
        m_columns = columns;
        relayout();
    }

    void relayout()
    {
        // An item goes down a row once it would reach the end of the width,
        // so the columns together stay a pixel short of it.
        const int cell = qMax(1, (LayoutWidth(m_list) - 1) / m_columns);
        m_list->setGridSize(QSize(cell, m_list->fontMetrics().height() + 6));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        if (IsBox(index) && m_list->gridSize().isValid())
            s.setWidth(m_list->gridSize().width());
        return s;
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() == QEvent::ToolTip && IsBox(index) && !index.data(Qt::ToolTipRole).isValid()) {
            if (cut(option, index)) {
                QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                                   option.rect);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

protected:
    // The list's own changes of size, font and style; the delegate's filter
    // is for editors only, and would take the list's keys for an editor's.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_list)
            return QStyledItemDelegate::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            relayout();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Whether the box is narrower than a box with the whole name would be.
    bool cut(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        return wholeWidth(option, index) > option.rect.width();
    }

    QListWidget *m_list;
    int m_columns;
};

} // namespace

void Lay(QListWidget *list, int columns)
{
    columns = qMax(1, columns);
    if (auto *grid = dynamic_cast<Grid *>(list->itemDelegate())) {
        grid->setColumns(columns);
        return;
    }
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setTextElideMode(Qt::ElideRight);
    auto *grid = new Grid(list, columns);
    list->setItemDelegate(grid);
    list->installEventFilter(grid);
    grid->relayout();
}

int WholeNamesWidth(const QListWidget *list)
{
    const auto *grid = dynamic_cast<const Grid *>(list->itemDelegate());
    if (!grid)
        return list->width();
    QStyleOptionViewItem opt;
    opt.initFrom(list);
    opt.widget = list;
    opt.font = list->font();
    int widest = 0;
    for (int row = 0; row < list->count(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (IsBox(index))
            widest = qMax(widest, grid->wholeWidth(opt, index));
    }
    // The columns a pixel short of the width the items are laid out in, and
    // the list's frame and scroll bar room around them.
    return grid->columns() * widest + 1 + list->width() - LayoutWidth(list);
}

} // namespace districtgrid
