/*
 * Wraps layout items into lines and hands the strip's height back to Qt. One routine, place(),
 * does the line breaking both for measuring (heightForWidth) and for moving the items
 * (setGeometry), so the height promised and the lines drawn agree. The stretch mark is an index
 * into the item list, so adding and taking items must keep the two in step.
 */
#include "platform/flowlayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing) : QLayout(parent), m_h(hSpacing), m_v(vSpacing) {}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items, which the layout owns; the widgets inside them belong to their
    // parent widget. takeAt(0) gives null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

void FlowLayout::addStretch()
{
    // A later call replaces the mark. Called after three items it stores 3, so items from index 3
    // on go right.
    m_rightFrom = {int(m_items.size())};
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Taking an item before the mark shifts the right-hand items down by one: with the mark at 2,
    // taking item 0 makes it 1.
    if (!m_rightFrom.isEmpty() && index < m_rightFrom.first())
        --m_rightFrom.first();
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // Room for the largest single item is enough, since the others can wrap below it.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One line when there is room for it.
    int w = 0, h = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        w += s.width() + (w > 0 ? m_h : 0);
        h = qMax(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int rightFrom = m_rightFrom.isEmpty() ? int(m_items.size()) : m_rightFrom.first();
    // Lines of items, each as wide as fits.
    struct Line {
        int first = 0, last = -1, height = 0;
    };
    QList<Line> lines;
    Line cur;
    int x = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const QLayoutItem *item = m_items.at(i);
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // Only a line that already holds an item is broken, so an item wider than the area gets a
        // line of its own. With width 100 and gap 6, items of 40 and 50 take 96; a third of 30
        // starts a new line.
        if (cur.last >= cur.first && x + m_h + s.width() > area.width()) {
            lines << cur;
            cur = Line{i, -1, 0};
            x = 0;
        }
        if (cur.last < cur.first)
            cur.first = i;
        x += (cur.last >= cur.first ? m_h : 0) + s.width();
        cur.last = i;
        cur.height = qMax(cur.height, s.height());
    }
    if (cur.last >= cur.first)
        lines << cur;
    int y = area.y();
    for (const Line &line : lines) {
        if (apply) {
            // Left part from the left edge, right part against the right edge.
            int lx = area.x();
            int rightWidth = 0;
            for (int i = line.first; i <= line.last; ++i)
                if (i >= rightFrom && !m_items.at(i)->isEmpty())
                    rightWidth += m_items.at(i)->sizeHint().width() + m_h;
            // rightWidth counts one gap too many, given back here; QRect::right() is the last
            // pixel inside, hence the + 1. For a width of 200, items of 30 and 40 and gap 6, rx is
            // 200 - 82 + 6 = 124.
            int rx = qMax(area.x(), area.right() + 1 - rightWidth + m_h);
            for (int i = line.first; i <= line.last; ++i) {
                QLayoutItem *item = m_items.at(i);
                if (item->isEmpty())
                    continue;
                const QSize s = item->sizeHint();
                int &pos = i >= rightFrom ? rx : lx;
                if (i >= rightFrom && pos < lx)
                    pos = lx;
                item->setGeometry(QRect(QPoint(pos, y + (line.height - s.height()) / 2), s));
                pos += s.width() + m_h;
            }
        }
        y += line.height + m_v;
    }
    // The last line has no gap below it.
    if (!lines.isEmpty())
        y -= m_v;
    return y - rect.y() + contentsMargins().bottom();
}

QWidget *LabelledGroup(QWidget *parent, const QString &caption, std::initializer_list<QWidget *> widgets)
{
    auto *group = new QWidget(parent);
    auto *lay = new QHBoxLayout(group);
    lay->setContentsMargins(0, 0, 0, 0);
    if (!caption.isEmpty())
        lay->addWidget(new QLabel(caption, group));
    for (QWidget *w : widgets)
        lay->addWidget(w);
    return group;
}
