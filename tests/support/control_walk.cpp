#include "support/control_walk.h"
#include "support/dispatched.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

QString nameOf(const QObject *o, const QString &caption)
{
    return o->objectName().isEmpty() ? caption : o->objectName();
}

// What the agent sees of the window's widgets, except the control itself.
QStringList fingerprint(QWidget *root, const QObject *except)
{
    QStringList out;
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (w == except)
            continue;
        QString s = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName()
                    + QLatin1Char(':') + QString::number(w->isVisibleTo(root)) + QString::number(w->isEnabled())
                    + w->styleSheet();   // e.g. a field turned red
        if (auto *l = qobject_cast<QLabel *>(w))
            s += l->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            s += e->text();
        else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            s += p->toPlainText();
        else if (auto *t = qobject_cast<QTextEdit *>(w))
            s += t->toHtml();   // a log's line, also one in another colour
        else if (auto *n = qobject_cast<QAbstractSpinBox *>(w))
            s += n->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            s += b->text() + QString::number(b->isChecked());
        else if (auto *c = qobject_cast<QComboBox *>(w))
            s += QString::number(c->currentIndex());
        else if (auto *v = qobject_cast<QAbstractItemView *>(w))
            s += QString::number(v->currentIndex().row());
        out << s;
    }
    out << QString::number(root->isVisible()) << root->windowTitle();
    return out;
}

struct Watch {
    int changes = 0;
    QList<QMetaObject::Connection> links;
    void on(QAbstractItemModel *m)
    {
        auto bump = [this] { ++changes; };
        links << QObject::connect(m, &QAbstractItemModel::modelReset, bump)
              << QObject::connect(m, &QAbstractItemModel::rowsInserted, bump)
              << QObject::connect(m, &QAbstractItemModel::rowsRemoved, bump)
              << QObject::connect(m, &QAbstractItemModel::dataChanged, bump)
              << QObject::connect(m, &QAbstractItemModel::layoutChanged, bump);
    }
    ~Watch()
    {
        for (const auto &c : links)
            QObject::disconnect(c);
    }
};

// The actions and, for each, the widget it was found on.
void collectActions(const QList<QAction *> &actions, QWidget *owner, QList<QAction *> &out,
                    QHash<QAction *, QWidget *> &owners)
{
    for (QAction *a : actions) {
        if (out.contains(a))
            continue;
        if (a->menu()) {
            collectActions(a->menu()->actions(), owner, out, owners);
            continue;
        }
        out << a;
        owners.insert(a, owner);
    }
}

// The walk clicks an already chosen radio button to no effect by design.
bool chosenRadio(const QAbstractButton *b)
{
    return qobject_cast<const QRadioButton *>(b) && b->isChecked() && b->autoExclusive();
}

// The MDI areas a control may open a window in: those inside the window,
// and the one that holds the window itself (the main window's).
QList<QMdiArea *> mdiAreas(QWidget *root)
{
    QList<QMdiArea *> areas = root->findChildren<QMdiArea *>();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(root->parentWidget()); sub && sub->mdiArea())
        areas << sub->mdiArea();
    return areas;
}

// Whether the widget lies in the window (a pop-up menu lies in the widget
// it pops up over).
bool inside(QWidget *w, QWidget *root)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (p == root)
            return true;
    return false;
}

// Turns every tab between the widget and the window to the page that holds
// the widget, as the agent turns to a tab before using what is on it (the
// tab widget's change handler runs as when the agent clicks the tab).
void reveal(QWidget *w, QWidget *root)
{
    QList<QPair<QTabWidget *, QWidget *>> turns;
    for (QWidget *child = w; child && child != root; child = child->parentWidget())
        if (auto *stack = qobject_cast<QStackedWidget *>(child->parentWidget()))
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                turns.prepend({tabs, child});
    for (const auto &[tabs, page] : std::as_const(turns))
        if (tabs->currentWidget() != page && tabs->isTabEnabled(tabs->indexOf(page))) {
            tabs->setCurrentWidget(page);
            QCoreApplication::processEvents();
        }
}

// Whether the form is hidden while the MDI frame around it stays open.
bool leavesEmptyFrame(QWidget *root)
{
    auto *sub = qobject_cast<QMdiSubWindow *>(root->parentWidget());
    return sub && sub->isVisible() && !root->isVisible();
}

} // namespace

QStringList ControlWalk::laterTexts(QWidget *root)
{
    static const QRegularExpression later(QStringLiteral("следующ\\S* верси|пока не доступ"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    auto check = [&](const QObject *o, const QStringList &texts) {
        for (const QString &t : texts)
            if (later.match(t).hasMatch())
                out << QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(':') + o->objectName()
                           + QStringLiteral(": ") + t;
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    QList<QAction *> actions;
    for (QWidget *w : std::as_const(widgets)) {
        QStringList texts{w->toolTip(), w->statusTip(), w->whatsThis(), w->windowTitle()};
        if (auto *l = qobject_cast<QLabel *>(w))
            texts << l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            texts << b->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            texts << e->text() << e->placeholderText();
        else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            texts << p->toPlainText();
        check(w, texts);
        for (QAction *a : w->actions())
            if (!actions.contains(a))
                actions << a;
    }
    for (QAction *a : std::as_const(actions))
        check(a, {a->text(), a->toolTip(), a->statusTip(), a->whatsThis()});
    return out;
}

QStringList ControlWalk::silentControls(QWidget *root, ScriptedSeams &ui)
{
    this->root = root;
    QStringList silent;
    QPointer<QWidget> guard(root);
    // Closing the window hides it while the walk runs: the window (and its
    // MDI frame) is deleted on close only after the walk.
    QPointer<QWidget> frame = qobject_cast<QMdiSubWindow *>(root->parentWidget()) ? root->parentWidget() : root;
    QList<QPointer<QWidget>> deleteOnClose;
    for (QWidget *w : {static_cast<QWidget *>(frame), root})
        if (w->testAttribute(Qt::WA_DeleteOnClose) && !deleteOnClose.contains(w)) {
            deleteOnClose << w;
            w->setAttribute(Qt::WA_DeleteOnClose, false);
        }
    const auto restore = qScopeGuard([&] {
        for (const QPointer<QWidget> &w : std::as_const(deleteOnClose))
            if (w)
                w->setAttribute(Qt::WA_DeleteOnClose, true);
    });

    // Controls: actions (menus included), buttons, grids.
    QList<QAction *> actions;
    QHash<QAction *, QWidget *> owners;
    collectActions(root->actions(), root, actions, owners);
    for (QWidget *w : root->findChildren<QWidget *>())
        collectActions(w->actions(), w, actions, owners);
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        auto *tb = qobject_cast<QToolButton *>(b);
        if (tb && tb->menu())
            continue;   // its items are walked as actions
        if (tb && tb->defaultAction())
            continue;   // the action is walked
        if (auto *pb = qobject_cast<QPushButton *>(b); pb && pb->menu())
            continue;   // its items are walked as actions
        if (qobject_cast<QTabBar *>(b->parentWidget()))
            continue;   // a tab bar's scroll buttons
        buttons << b;
    }
    QList<QPointer<QTableView>> views;
    for (QTableView *v : root->findChildren<QTableView *>())
        views << v;

    auto run = [&](QObject *control, const QString &name, const QString &caption, const std::function<void()> &fire) {
        if (skip.contains(name) || !guard || (!only.isEmpty() && !only.contains(name) && !only.contains(caption)))
            return;
        if (prepare)
            prepare();
        const QStringList before = fingerprint(root, control);
        QList<QStringList> othersBefore;
        for (const QPointer<QWidget> &o : std::as_const(alsoSeen))
            othersBefore << (o ? fingerprint(o, control) : QStringList());
        const qsizetype messages = ui.messages.size(), dialogs = ui.dialogNames.size(),
                        external = ui.external.size();
        const int files = ui.fileRequests;
        const QString clip = QApplication::clipboard()->text();
        QSet<QWidget *> windowsBefore;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->isVisible())
                windowsBefore << t;
        // The window's own MDI areas and the frame's area it stands in (a
        // control may close the window and its areas with it).
        QList<QPointer<QMdiArea>> areas;
        for (QMdiArea *area : mdiAreas(root))
            areas << area;
        QSet<QMdiSubWindow *> subsBefore;
        for (QMdiArea *area : std::as_const(areas))
            for (QMdiSubWindow *s : area->subWindowList())
                subsBefore << s;
        auto *box = qobject_cast<QAbstractButton *>(control);
        QPointer<QAbstractButton> option =
            box && box->isCheckable() && (options.contains(name) || options.contains(QStringLiteral("*"))) ? box : nullptr;
        const bool tickedBefore = option && option->isChecked();
        Watch watch;
        for (QAbstractItemModel *m : root->findChildren<QAbstractItemModel *>())
            watch.on(m);
        for (const QPointer<QWidget> &o : std::as_const(alsoSeen))
            if (o)
                for (QAbstractItemModel *m : o->findChildren<QAbstractItemModel *>())
                    watch.on(m);
        // Answer "no" to questions, so that nothing is deleted on the way.
        ui.answers = {QMessageBox::No, QMessageBox::No, QMessageBox::No};

        current = name;
        if (dispatched)
            RunDispatched(fire);
        else
            fire();
        // A control that closed the window: the window is kept for the
        // controls still to run (a deletion it asked for is taken back;
        // prepare shows it again).
        if (guard && frame && !frame->isVisible()) {
            QCoreApplication::removePostedEvents(frame, QEvent::DeferredDelete);
            QCoreApplication::removePostedEvents(root, QEvent::DeferredDelete);
        }
        QCoreApplication::processEvents();
        ran << name;

        Answer answer{caption, true, {}, {}, ui.dialogNames.mid(dialogs)};
        for (qsizetype i = messages; i < ui.messages.size(); ++i) {
            answer.said << ui.messages.at(i).text;
            if (ui.messages.at(i).kind == seams::BoxKind::Question)
                answer.asked << ui.messages.at(i).text;
        }

        bool effect = ui.messages.size() != messages || ui.dialogNames.size() != dialogs
            || ui.external.size() != external || ui.fileRequests != files || watch.changes > 0
            || QApplication::clipboard()->text() != clip;
        // New windows: seen (and handed to opened), then closed again.
        QList<QPointer<QWidget>> fresh;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->isVisible() && !windowsBefore.contains(t) && t != root)
                fresh << t;
        if (guard)
            for (const QPointer<QMdiArea> &area : std::as_const(areas))
                if (area)
                    for (QMdiSubWindow *s : area->subWindowList())
                        if (!subsBefore.contains(s))
                            fresh << s;
        for (const QPointer<QWidget> &t : std::as_const(fresh)) {
            if (!t)
                continue;
            effect = true;
            auto *sub = qobject_cast<QMdiSubWindow *>(t.data());
            QWidget *inside = sub ? sub->widget() : t.data();
            answer.opened << QString::fromLatin1((inside ? inside : t.data())->metaObject()->className());
            if (opened && inside)
                opened(inside);
            if (t)
                t->close();
        }
        if (guard) {
            if (fingerprint(root, control) != before)
                effect = true;
            for (qsizetype i = 0; i < alsoSeen.size(); ++i)
                if (alsoSeen.at(i) && fingerprint(alsoSeen.at(i), control) != othersBefore.at(i))
                    effect = true;
            if (option && option->isChecked() != tickedBefore)
                effect = true;
        } else {
            effect = true;   // the window closed
        }
        ui.answers.clear();
        current.clear();
        answers.insert(name, answer);
        if (!effect)
            silent << name;
        else if (guard && leavesEmptyFrame(root))
            silent << name + QStringLiteral(" (leaves an empty frame)");
    };

    QSet<QObject *> done;
    auto runAction = [&](QAction *a) {
        if (a->isSeparator() || a->objectName().startsWith(QLatin1String("_q_")))
            return;   // (Qt's own, e.g. an edit's clear button)
        if (QWidget *owner = owners.value(a); guard && owner && inside(owner, root))
            reveal(owner, root);
        if (!guard || !a->isVisible())
            return;
        const QString name = nameOf(a, a->text().isEmpty() ? a->toolTip() : a->text());
        if (!a->isEnabled()) {
            answers.insert(name, {a->text(), false, {}, {}, {}});
            return;
        }
        done << a;
        run(a, name, a->text(), [a] { a->trigger(); });
    };
    auto runButton = [&](const QPointer<QAbstractButton> &b) {
        if (!b || !guard)
            return;
        const QString name = nameOf(b, b->text());
        if (!b->isEnabled()) {
            answers.insert(name, {b->text(), false, {}, {}, {}});
            return;
        }
        reveal(b, root);
        if (!b || !b->isVisibleTo(root) || chosenRadio(b))
            return;
        done << b.data();
        const bool checkable = b->isCheckable();
        run(b, name, b->text(), [b] { b->click(); });
        if (b && checkable)
            b->click();   // back as it was
    };
    QList<QPointer<QAction>> items;
    for (QAction *a : std::as_const(actions))
        items << a;
    for (const QPointer<QAction> &a : std::as_const(items))
        if (a)
            runAction(a);
    for (const QPointer<QAbstractButton> &b : buttons)
        runButton(b);
    for (const QPointer<QTableView> &v : views) {
        if (v && guard)
            reveal(v, root);
        if (!v || !v->isVisibleTo(root) || !v->model() || v->model()->rowCount() == 0)
            continue;
        QString owner = v->parentWidget() ? v->parentWidget()->objectName() : QString();
        const QString name = (owner.isEmpty() ? v->objectName() : owner) + QStringLiteral(" double click");
        run(v, name, name, [v] {
            const QModelIndex i = v->model()->index(0, 0);
            emit v->doubleClicked(i);
        });
    }
    // What became available on the way (a list a control filled, a page
    // turned to, whose change fills its list) is run too: first as the
    // window stands, then on each page of its tab widgets.
    auto rest = [&] {
        for (const QPointer<QAction> &a : std::as_const(items))
            if (a && !done.contains(a.data()))
                runAction(a);
        for (const QPointer<QAbstractButton> &b : buttons)
            if (b && !done.contains(b.data()))
                runButton(b);
    };
    rest();
    if (guard) {
        QList<QPointer<QWidget>> pages;
        for (QTabWidget *tabs : root->findChildren<QTabWidget *>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabEnabled(i))
                    pages << tabs->widget(i);
        for (const QPointer<QWidget> &page : std::as_const(pages))
            if (page && guard) {
                if (prepare)
                    prepare();
                reveal(page, root);
                rest();
            }
    }
    return silent;
}
