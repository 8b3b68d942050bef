/*
 * Builds the main window's frame and governs how it starts, opens child windows and ends. The
 * constructor makes the MDI work area first, then the panels, then the menus, since each step uses
 * what the one before it made. Showing the window closes the gate, which disables the menus, tools
 * and work area, and queues FormShow. Child windows go through AddChild, which wraps a widget in a
 * sub-window, and then ShowChild, which brings it to the front. Requests to end the program are
 * recorded at once but carried out from the event loop.
 */
#include "app/mainform.h"

#include "app/constants.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/termination.h"
#include "platform/colors.h"
#include "platform/seams.h"
#include "platform/statuspanels.h"
#include "platform/windowfit.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The right panel's tool buttons (mainmenu.cpp).
void CreateRightToolButtons(QWidget *panel, QHBoxLayout *row);

// Text() joins the lines without a final line break, so one trailing empty line is dropped here:
// "a\r\nb\r\n" gives the two lines a and b. Empty lines further up are kept.
void HiddenMemo::SetText(const QString &text)
{
    // The two-character break stands first in the pattern; otherwise a Windows line end would
    // count as two breaks and add an empty line.
    Lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
}

// The program's icon: a house on the agency's blue, drawn once.
static QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The house is drawn in a 32 by 32 space and scaled to each pixmap: at size 16 the factor
        // is 0.5, so the roof's top at (16, 4) lands on (8, 2).
        p.scale(size / 32.0, size / 32.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x40, 0x80));
        p.drawRoundedRect(QRectF(0, 0, 32, 32), 5, 5);
        p.setBrush(QColor(0xF0, 0xC0, 0x40));
        const QPointF roof[] = {{16, 4}, {29, 15}, {3, 15}};
        p.drawPolygon(roof, 3);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 15, 18, 13));
        p.setBrush(QColor(0x00, 0x40, 0x80));
        p.drawRect(QRectF(14, 20, 5, 8));
        icon.addPixmap(pm);
    }
    return icon;
}

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    // The property lives on the application, so a second form made in the same process leaves the
    // icon as it is, even if it was replaced after the first form set it.
    if (QApplication::windowIcon().isNull() || !qApp->property("velmoraIcon").toBool()) {
        QApplication::setWindowIcon(programIcon());
        qApp->setProperty("velmoraIcon", true);
    }
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("База недвижимости Велмора. АРЕНДА, ПРОДАЖА, СПРОС + СПП"));
    // Must exist before CreatePanels, which parents the logo to it and puts it in the layout, and
    // before CreateMenus, which connects to its signals.
    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setBackground(QColor(0x80, 0x80, 0x80));   // clGray
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    CreatePanels();
    CreateMenus();
    windowfit::InstallPlacement(this);
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
    // The work area closes its windows as it is destroyed, after this part of
    // the form is gone: its signals must no longer reach the form's own slots.
    if (mdiArea)
        mdiArea->disconnect(this);
}

void TMainForm::CreatePanels()
{
    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Panel18 = new QFrame(central);
    Panel18->setObjectName(QStringLiteral("Panel18"));
    Panel18->setFixedHeight(41);
    Panel18->setFrameShape(QFrame::Panel);
    Panel18->setFrameShadow(QFrame::Sunken);
    auto *h = new QHBoxLayout(Panel18);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(2);
    CreateToolButtons(h);
    h->addStretch(1);

    // Aligned right: news and update, the message to the developer, the label.
    Panel2 = new QFrame(Panel18);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *h2 = new QHBoxLayout(Panel2);
    h2->setContentsMargins(0, 0, 0, 0);
    h2->setSpacing(2);
    // The buttons only carry the name of their menu item at this point. CreateMenus binds them
    // later, finding them because Panel2 lies inside Panel18.
    CreateRightToolButtons(Panel2, h2);
    sbQ = Panel2->findChild<QToolButton *>(QStringLiteral("sbQ"));
    lbl1 = new QLabel(QStringLiteral("База\nнедвижимости"), Panel2);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; font-size: 13px;")
                            .arg(ColorFromBgr(12615680).name()));
    lbl1->setVisible(false);
    h2->addWidget(lbl1);
    h->addWidget(Panel2);

    user_info_str = new QLabel(QStringLiteral("Мы ценим работу риелтора, и всячески в дальнейшем будем помогать Вам "
                                              "экономить время на поиске информации. С нами удобно!"),
                               central);
    user_info_str->setObjectName(QStringLiteral("user_info_str"));
    user_info_str->setTextFormat(Qt::PlainText);   // the service's text, never markup
    user_info_str->setAlignment(Qt::AlignCenter);
    user_info_str->setAutoFillBackground(true);
    user_info_str->setStyleSheet(QStringLiteral("background: #80FF80;"));   // 8454016

    logo = new QLabel(mdiArea);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setVisible(false);

    v->addWidget(Panel18);
    // The stretch of 1 gives the work area the spare height; the tool row stays 41 pixels high.
    v->addWidget(mdiArea, 1);
    v->addWidget(user_info_str);
    setCentralWidget(central);

    StatusBar = new StatusPanels({95, 230, 50, 250, 50, 55, 270, 50}, this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    StatusBar->setPanelText(0, QStringLiteral("Код программы:"));
}

// Calling it again for a widget that already sits in a sub-window returns that sub-window. The
// frame is the widget's size, raised to at least 200 by 120, plus 8 and 30 for the borders and
// title: a 150 by 300 widget gets 208 by 330.
QMdiSubWindow *TMainForm::AddChild(QWidget *w)
{
    if (auto *existing = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return existing;
    // Opened over a maximised window, it opens maximised too.
    const QMdiSubWindow *active = mdiArea->activeSubWindow();
    const bool maximise = active && active->isMaximized();
    QMdiSubWindow *sub = mdiArea->addSubWindow(w);
    // Closing deletes the sub-window and the widget inside it. FrontOrCreate tests only the global
    // pointer, so that pointer must be null again once its window is gone.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The child carries the program's icon (or the agency's, from the branding file).
    sub->resize(w->size().expandedTo(QSize(200, 120)) + QSize(8, 30));
    windowfit::MarkOpenMaximised(sub, maximise);
    return sub;
}

// FormShow is queued rather than called, so it runs after this show event has been handled. The
// gate closes first, so nothing can be clicked in between.
void TMainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!m_started) {
        CloseGate();
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TMainForm::CloseGate()
{
    m_gateOpen = false;
    menuBar()->setEnabled(false);
    Panel18->setEnabled(false);
    mdiArea->setEnabled(false);
}

void TMainForm::OpenGate()
{
    m_gateOpen = true;
    menuBar()->setEnabled(true);
    Panel18->setEnabled(true);
    mdiArea->setEnabled(true);
}

// The flag is set at once so that running code can test it, while the main loop is ended by a
// queued call after the caller has returned. A status of 0 does not erase an earlier non-zero one.
void TMainForm::RequestTerminate(int status)
{
    TerminateRequested = true;
    if (status != 0)
        m_exitStatus = status;
    // The application is the context object, so the call still arrives if this form is destroyed
    // first.
    QTimer::singleShot(0, qApp, [status] { termination::EndMainLoop(status); });
}

void TMainForm::EmergencyExit(const QString &text)
{
    qWarning("emergency exit: %s", qUtf8Printable(text));
    seams::message(seams::BoxKind::Error, AppTitle, text);
    RequestTerminate(kEmergencyExitStatus);
}


void TMainForm::ShowChild(QWidget *w)
{
    auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    // Read before show() makes the sub-window visible. Only a window that was hidden is fitted
    // below; one already open keeps the place the user gave it.
    const bool opening = sub && !sub->isVisible();
    if (sub) {
        if (sub->isMinimized())
            sub->showNormal();
        sub->show();
        mdiArea->setActiveSubWindow(sub);
    }
    w->show();
    w->raise();
    // Whole inside the visible area, once the window has placed itself (the
    // same rule runs again after whatever its opener does next).
    if (opening)
        windowfit::FitSubWindow(sub, windowfit::OpensMaximised(sub));
}
