#include "app/mainform.h"

#include "app/constants.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "platform/statuspanels.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

void HiddenMemo::SetText(const QString &text)
{
    Lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
}

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("База недвижимости Велмора. АРЕНДА, ПРОДАЖА, СПРОС + СПП"));
    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setBackground(QColor(0x80, 0x80, 0x80));   // clGray
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    CreatePanels();
    CreateMenus();
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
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

    Panel2 = new QFrame(Panel18);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *h2 = new QHBoxLayout(Panel2);
    h2->setContentsMargins(0, 0, 0, 0);
    lbl1 = new QLabel(QStringLiteral("База\nнедвижимости"), Panel2);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setStyleSheet(QStringLiteral("background: #00C0C0; color: white; font-weight: bold; font-size: 13px;"));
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
    v->addWidget(mdiArea, 1);
    v->addWidget(user_info_str);
    setCentralWidget(central);

    StatusBar = new StatusPanels({95, 230, 50, 250, 50, 55, 270, 50}, this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    StatusBar->setPanelText(0, QStringLiteral("Код программы:"));
}

QMdiSubWindow *TMainForm::AddChild(QWidget *w)
{
    if (auto *existing = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return existing;
    QMdiSubWindow *sub = mdiArea->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(QIcon());
    sub->resize(w->size().expandedTo(QSize(200, 120)) + QSize(8, 30));
    return sub;
}

void TMainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!m_started)
        QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TMainForm::RequestTerminate()
{
    TerminateRequested = true;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}


void TMainForm::ShowChild(QWidget *w)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget())) {
        if (sub->isMinimized())
            sub->showNormal();
        sub->show();
        mdiArea->setActiveSubWindow(sub);
    }
    w->show();
    w->raise();
}
