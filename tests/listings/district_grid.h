#pragma once
// How a district list looks as laid out: the columns its boxes stand in, the
// boxes that reach under the next column's boxes (or past the list's edge),
// and the names cut short because their box is narrower than they need.
#include <QCoreApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>

struct DistrictGridLook {
    int columns = 0;
    QStringList overrun;   // "name: box right edge / next column's left"
    QStringList cut;       // names whose box is narrower than the name needs

    std::string say() const
    {
        return QStringLiteral("%1 columns; overrun: %2; cut: %3")
            .arg(columns)
            .arg(overrun.join(QStringLiteral(", ")), cut.join(QStringLiteral(", ")))
            .toStdString();
    }
};

inline DistrictGridLook LookAtDistricts(const QListWidget *list)
{
    QCoreApplication::processEvents();
    DistrictGridLook look;
    QList<int> lefts;
    for (int i = 0; i < list->count(); ++i) {
        const int left = list->visualItemRect(list->item(i)).left();
        if (!lefts.contains(left))
            lefts << left;
    }
    std::sort(lefts.begin(), lefts.end());
    look.columns = int(lefts.size());
    // The width a box needs for its whole name: what a plain delegate asks.
    QStyledItemDelegate plain;
    QStyleOptionViewItem opt;
    opt.initFrom(list);
    opt.widget = list;
    opt.font = list->font();
    opt.fontMetrics = list->fontMetrics();
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *it = list->item(i);
        const QRect box = list->visualItemRect(it);
        const auto col = lefts.indexOf(box.left());
        const int next = col + 1 < lefts.size() ? lefts.at(col + 1) : list->viewport()->width();
        if (box.right() >= next)
            look.overrun << QStringLiteral("%1: %2/%3").arg(it->text()).arg(box.right()).arg(next);
        if (plain.sizeHint(opt, list->model()->index(i, 0)).width() > box.width())
            look.cut << it->text();
    }
    return look;
}

// The list of a window in sub, as it opened, maximised and restored: in
// columns columns each time and no box under another column's boxes. Returns
// the look once restored.
inline DistrictGridLook ExpectColumnsThroughMaximise(QMdiSubWindow *sub, const QListWidget *list, int columns)
{
    const auto look = [&](const char *when) {
        const DistrictGridLook l = LookAtDistricts(list);
        EXPECT_EQ(l.columns, columns) << when << ": " << l.say();
        EXPECT_TRUE(l.overrun.isEmpty()) << when << ": " << l.say();
        return l;
    };
    const QSize size = sub->size();
    look("opened");
    sub->showMaximized();
    look("maximised");
    sub->showNormal();
    EXPECT_EQ(sub->size(), size);
    return look("restored");
}

// The hint a pause of the mouse over the list's box row shows; empty when
// none (the event is then left unaccepted).
inline QString DistrictHint(QListWidget *list, int row)
{
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QHelpEvent e(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &e);
    const QString hint = e.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return hint;
}

// Names of n districts, the longer ones among them, for lists that must be
// laid out whatever their names' lengths.
inline QStringList LongDistrictNames(int n)
{
    const QStringList base = {QStringLiteral("Орджоникидзевский"), QStringLiteral("Центр"),
                              QStringLiteral("Шевченковский"),     QStringLiteral("~Вишневое"),
                              QStringLiteral("Новокодакский"),     QStringLiteral("Левый берег")};
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << base.at(i % base.size()) + (i < base.size() ? QString() : QStringLiteral(" %1").arg(i));
    return names;
}

// Browser w, made new in area with its frame set to frame, its districts
// asked for (as many as districts) and its search panel shown (folded for
// want of height, the agent shows it). Its frame is returned.
template <class Browser>
QMdiSubWindow *ShowBrowserIn(QMdiArea &area, Browser *&w, const QSize &frame, qsizetype districts)
{
    area.resize(frame + QSize(60, 100));
    area.show();
    w = new Browser;
    QMdiSubWindow *sub = area.addSubWindow(w);
    sub->show();
    w->AskService();
    EXPECT_EQ(w->rayon->count(), districts);
    sub->setGeometry(QRect(QPoint(0, 0), frame));
    QTest::qWait(20);
    if (w->PanelSearch->isHidden())
        w->N27Click();
    return sub;
}
