/*
 * Fits windows into the room they open in and gives oversized contents a scroll area. An event
 * filter on the application sees a window's Show event and queues the fitting, so it runs from the
 * event loop after the window has placed itself; MDI children then go to FitSubWindow, top-level
 * windows to FitTopLevel, and both clamp through inside(). What must be remembered about an MDI
 * child is kept on it as dynamic properties. The scroll helpers work apart from this, at the time
 * a window is built.
 */
#include "platform/windowfit.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollArea>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace windowfit {
namespace {

// A rectangle of the given size inside area, as near to where as it can be.
QRect inside(const QRect &area, QPoint where, QSize size)
{
    // Cutting the size first keeps each upper bound below from falling under its lower one.
    // QRect::right() is left + width - 1, hence the + 1: in an area 800 wide from 0, a window 300
    // wide at x = 700 moves to 799 + 1 - 300 = 500.
    size = size.boundedTo(area.size());
    where.setX(qBound(area.left(), where.x(), area.right() + 1 - size.width()));
    where.setY(qBound(area.top(), where.y(), area.bottom() + 1 - size.height()));
    return QRect(where, size);
}

// A scroll area that asks for its whole page (a plain one asks for at most
// a few hundred pixels), so that the window opens as large as the screen lets it.
class PageScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        const int f = 2 * frameWidth();
        return widget()->sizeHint() + QSize(f, f);
    }
};

// A scroll area whose height follows its panel: the panel's layout requests and the area's own
// resizes both end in fitHeight(), which fixes the height anew.
class SideScrollArea : public QScrollArea {
public:
    explicit SideScrollArea(QWidget *parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("sideScroll"));
        setFrameShape(QFrame::NoFrame);
        // The panel is stretched to the area's width but not below its own minimum; past that
        // point the horizontal bar appears.
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void follow(QWidget *panel)
    {
        setWidget(panel);
        panel->installEventFilter(this);
        fitHeight();
    }
    QSize sizeHint() const override
    {
        return widget() ? QSize(widget()->sizeHint().width(), height()) : QScrollArea::sizeHint();
    }
    // The small width lets the window become narrower than the panel; the height stays what
    // fitHeight() set.
    QSize minimumSizeHint() const override { return QSize(100, height()); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == widget()) {
            // The ToParent events report the panel's own hiding and showing, even while the whole
            // window is not visible.
            switch (e->type()) {
            case QEvent::HideToParent:
                hide();
                break;
            case QEvent::ShowToParent:
                show();
                break;
            case QEvent::LayoutRequest:
                // The filter sees the request before the panel has handled it, so the measuring is
                // queued until the layout is up to date.
                QMetaObject::invokeMethod(this, [this] { fitHeight(); }, Qt::QueuedConnection);
                break;
            default:
                break;
            }
        }
        return QScrollArea::eventFilter(watched, e);
    }
    void resizeEvent(QResizeEvent *e) override
    {
        QScrollArea::resizeEvent(e);
        fitHeight();
    }

private:
    void fitHeight()
    {
        if (!widget())
            return;
        // With a panel needing 900 by 80 and a bar 14 high, an area 700 wide becomes 94 high and
        // one 1000 wide becomes 80.
        const bool sideways = widget()->minimumSizeHint().width() > width();
        // What the groups need (a list gives up its extra rows), not what they would like.
        const int h = widget()->minimumSizeHint().height() + (sideways ? horizontalScrollBar()->sizeHint().height() : 0);
        // setFixedHeight() leads back here through resizeEvent(); the comparison ends that round.
        if (h != height()) {
            setFixedHeight(h);
            updateGeometry();
        }
    }
};

const char *const kPlaced = "windowfitPlaced";
const char *const kMaximise = "windowfitMaximise";

// Installed on the application, so it is offered the events of all its objects; it returns false
// throughout and so never swallows one.
class Placement : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
            if (sub->property(kPlaced).toBool())
                return false;
            // Marked before the queued call runs, so a second Show in between queues nothing more.
            sub->setProperty(kPlaced, true);
            QPointer<QMdiSubWindow> guard(sub);
            QMetaObject::invokeMethod(
                this, [guard] {
                    // The maximise mark is read here, not at the Show event, so MarkOpenMaximised
                    // still counts after show() until the event loop gets to this call.
                    if (guard)
                        FitSubWindow(guard, OpensMaximised(guard));
                },
                Qt::QueuedConnection);
            return false;
        }
        if (!w->isWindow() || w->isMaximized() || w->isFullScreen() || qobject_cast<QMainWindow *>(w))
            return false;
        const Qt::WindowType type = w->windowType();
        // Popups, tool tips, tool windows and splash screens have other types and keep their
        // place.
        if (type != Qt::Window && type != Qt::Dialog)
            return false;
        QPointer<QWidget> guard(w);
        QMetaObject::invokeMethod(
            this, [guard] {
                if (guard && guard->isVisible())
                    FitTopLevel(guard);
            },
            Qt::QueuedConnection);
        return false;
    }
};

} // namespace

void InstallPlacement(QObject *owner)
{
    // The filter is a child of owner and is removed when owner is destroyed. The QApplication must
    // already exist.
    qApp->installEventFilter(new Placement(owner));
}

void MarkOpenMaximised(QMdiSubWindow *sub, bool maximise)
{
    sub->setProperty(kMaximise, maximise);
}

bool OpensMaximised(const QMdiSubWindow *sub)
{
    return sub && sub->property(kMaximise).toBool();
}

void FitSubWindow(QMdiSubWindow *sub, bool maximise)
{
    QMdiArea *area = sub ? sub->mdiArea() : nullptr;
    if (!area)
        return;
    const QRect visible = area->viewport()->rect();
    if (visible.isEmpty())
        return;
    if (maximise) {
        // A window given a geometry of its own after it was maximised keeps
        // the maximised state but not its size: maximise it afresh.
        if (sub->isMaximized() && sub->geometry() != visible)
            sub->showNormal();
        if (!sub->isMaximized())
            sub->showMaximized();
        return;
    }
    if (sub->isMaximized() || sub->isMinimized())
        return;
    const QRect now = sub->geometry();
    // In a visible area of 1000 by 700, a child of 1200 by 500 at (50, 300) becomes 1000 by 500 at
    // (0, 200).
    const QRect fit = inside(visible, now.topLeft(), now.size());
    if (fit != now)
        sub->setGeometry(fit);
}

void FitTopLevel(QWidget *window)
{
    if (!window)
        return;
    QScreen *screen = window->screen();
    if (!screen && window->parentWidget())
        screen = window->parentWidget()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Room for the window manager's frame around the window.
    const QMargins frame = window->isVisible() ? QMargins(window->geometry().left() - window->frameGeometry().left(),
                                                          window->geometry().top() - window->frameGeometry().top(),
                                                          window->frameGeometry().right() - window->geometry().right(),
                                                          window->frameGeometry().bottom() - window->geometry().bottom())
                                               : QMargins(4, 30, 4, 4);
    // A window not yet visible has no frame to measure, so 4, 30, 4 and 4 pixels are assumed: 1920
    // by 1040 leaves 1912 by 1006.
    const QRect area = screen->availableGeometry().marginsRemoved(frame);
    // Style and font have to be applied before the size hint is asked for.
    window->ensurePolished();
    const QSize wanted = window->testAttribute(Qt::WA_Resized) || window->isVisible() ? window->size() : window->sizeHint();
    const QSize size = wanted.expandedTo(window->minimumSize()).boundedTo(area.size());
    // resize() also sets WA_Resized, which keeps show() from choosing a size of its own; hence the
    // call even when the size is unchanged.
    if (size != window->size() || !window->testAttribute(Qt::WA_Resized))
        window->resize(size);
    // A dialog is centred on its parent when shown, within the screen; a
    // window placed by the program is kept whole.
    if (window->isVisible() || window->testAttribute(Qt::WA_Moved)) {
        const QRect fit = inside(area, window->pos(), size);
        if (fit.topLeft() != window->pos())
            window->move(fit.topLeft());
    }
}

void CloseWindowOf(QWidget *form)
{
    if (!form)
        return;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
        sub->close();
    else
        form->close();
}

QWidget *ScrollPage(QWidget *window)
{
    auto *lay = new QVBoxLayout(window);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new PageScroll(window);
    scroll->setObjectName(QStringLiteral("scrollPage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("page"));
    scroll->setWidget(page);
    lay->addWidget(scroll);
    // The window's layout is taken by the scroll area, so the caller sets its own layout on this
    // page. The scroll area owns the page.
    return page;
}

QWidget *SideScroll(QWidget *panel)
{
    QWidget *parent = panel->parentWidget();
    auto *area = new SideScrollArea(parent);
    // This has to precede follow(), which moves the panel to a new parent and so out of the
    // layout. replaceWidget() hands back the old layout item, which the caller must delete; the
    // panel itself is not deleted with it.
    if (parent && parent->layout())
        delete parent->layout()->replaceWidget(panel, area);   // the panel's old place in the layout
    area->setVisible(!panel->isHidden());
    area->follow(panel);
    return area;
}

} // namespace windowfit
