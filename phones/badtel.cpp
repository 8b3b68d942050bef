/*
 * Runs two browser windows on pages of the information service and keeps the list of
 * intermediaries' numbers. TfBadTelZO checks a complaint, sends it and reloads the board once it
 * is accepted; TfFindTelInet checks a number, then either loads the search page for it or stores
 * it through AddIntermediary and tells the service. The addresses and the number check come from
 * the badtel functions, apart from the windows. Both windows delete themselves on closing, so code
 * that follows a request must not touch the window before knowing that it still exists.
 */
#include "phones/badtel.h"

#include "app/buttonwait.h"
#include "app/dm000.h"
#include "app/mainform.h"
#include "app/globals.h"
#include "app/phonekeys.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "platform/seams.h"
#include "listings/adcardrules.h"
#include "platform/webview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QVBoxLayout>

// The constructors do not set these pointers; a destructor clears its own one if it still names
// the window being destroyed.
TfBadTelZO *fBadTelZO = nullptr;
TfFindTelInet *fFindTelInet = nullptr;

namespace {
// A plain message box titled with the application's title.
void inform(const QString &text)
{
    seams::message(seams::BoxKind::Info, ApplicationTitle, text);
}
} // namespace

namespace badtel {

QString BoardUrl()
{
    return svc::Url(svc::Query(QStringLiteral("/inet_info/bad_tel_zo.php")).v());
}

QString ComplaintRequest(const QString &t1, const QString &t2, const QString &t3, const QString &text)
{
    return adcard::ComplaintRequest(t1, t2, t3, text);
}

QString SearchUrl(const QString &number, int ppp)
{
    return svc::Url(svc::Query(QStringLiteral("/inet_info/find_tel.php")).add(QStringLiteral("kw"), number)
                        .add(QStringLiteral("ppp"), ppp));
}

// Draws from 0 to 9999 until the number differs from the last one: after 17, a second 17 is thrown
// away and drawn again. Two searches in a row for the same telephone therefore have different
// addresses, and a cached page cannot answer the second.
int NextPpp()
{
    // Outside the range drawn, so the first draw is accepted whatever it is.
    static int last = -1;
    int n;
    do
        n = int(QRandomGenerator::global()->bounded(10000));
    while (n == last);
    last = n;
    return n;
}

// The length is compared first, then each character with '0' to '9', which also refuses digits of
// other scripts. "0501234567" passes; "+050123456" has ten characters too but fails at the plus
// sign.
bool IsTenDigits(const QString &number)
{
    if (number.size() != 10)
        return false;
    for (QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Tries the insert first and looks the number up only when that fails, so the usual case costs one
// statement. A failed insert counts as AlreadyListed only if the look-up finds the number;
// otherwise the insert's own error goes on to the caller.
AddResult AddIntermediary(const QString &number)
{
    // Rolled back when the look-up after a failed insert fails too (a lost
    // connection).
    TIBTransactionGuard tr(dm1->IBTransaction);
    try {
        // 'now' is turned into the date and time by the database server, so the workstation's
        // clock plays no part.
        Exec(dm1->qTemp, QStringLiteral("insert into POSREDNIK(tel,dateinp) values(?,'now')"), {number});
    } catch (const DbError &) {
        // The statement is undone by itself; whatever else the shared
        // transaction holds is kept.
        Exec(dm1->qTemp, QStringLiteral("select count(*) from POSREDNIK where tel=?"), {number});
        const bool listed = dm1->qTemp.next() && dm1->qTemp.value(0).toInt() > 0;
        dm1->qTemp.finish();
        // Committed before the decision below, because leaving by the throw with the guard still
        // open would roll back the other work in the shared transaction.
        tr.Commit();
        if (listed)
            return AddResult::AlreadyListed;
        // Passes on the error of the insert, not one of the look-up, which succeeded if this point
        // is reached.
        throw;
    }
    tr.Commit();
    return AddResult::Added;
}

} // namespace badtel

namespace {

// Inside an MDI area the sub-window is closed, so that the frame goes together with its contents;
// a window standing alone is closed directly.
void closeWindow(QWidget *w)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        sub->close();
    else
        w->close();
}

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// --- the complaints board -------------------------------------------------------------

TfBadTelZO::TfBadTelZO(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fBadTelZO"));
    // The object is destroyed after closing, which is why BitBtn1Click holds a guarded pointer to
    // it across the request.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Доска жалоб на телефоны от пользователей программы"));

    auto *group = new QGroupBox(QStringLiteral("Новая жалоба"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    // Without the automatic fill the group box would not paint the background colour set in its
    // palette below.
    group->setAutoFillBackground(true);
    QPalette pal = group->palette();
    pal.setColor(QPalette::Window, QColor(255, 210, 210));
    group->setPalette(pal);

    auto edit = [group](const char *name) {
        auto *e = new QLineEdit(group);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(13);
        // The Tab key passes over these fields; they take the focus by a click.
        e->setFocusPolicy(Qt::ClickFocus);
        // Room for 14 zeros, one more than the 13 characters a field accepts.
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
        return e;
    };
    Tel1 = edit("Tel1");
    TEL2 = edit("TEL2");
    TEL3 = edit("TEL3");
    PhoneKeyFilter::Install(this, {Tel1, TEL2, TEL3});

    msg = new QComboBox(group);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setEditable(true);
    msg->addItems({QStringLiteral("с этого номера не давали объявление"), QStringLiteral("грубят, угрожают"),
                   QStringLiteral("номер не обслуживается"), QStringLiteral("развод на деньги"),
                   QStringLiteral("черные риэлторы, дают левые варианты"), QStringLiteral("информационщики мошенники")});
    // Adding items to an empty combo box selects the first one. The text is emptied so that the
    // user has to choose or type a complaint; otherwise the check for an empty text would pass
    // with the first phrase.
    msg->setCurrentText(QString());
    msg->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    cbPravda = new QCheckBox(
        QStringLiteral("Подтверждаю достоверность информации и в случае необходимости могу ее подтвердить"), group);
    cbPravda->setObjectName(QStringLiteral("cbPravda"));
    BitBtn1 = button("BitBtn1", QStringLiteral("Добавить жалобу"), group);

    auto *g = new QGridLayout(group);
    g->addWidget(new QLabel(QStringLiteral("Телефоны"), group), 0, 0);
    auto *tels = new QHBoxLayout;
    tels->addWidget(Tel1);
    tels->addWidget(TEL2);
    tels->addWidget(TEL3);
    tels->addStretch(1);
    g->addLayout(tels, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Текст жалобы"), group), 0, 1);
    g->addWidget(msg, 1, 1);
    g->addWidget(cbPravda, 2, 0, 1, 2);
    g->addWidget(BitBtn1, 2, 2);
    g->setColumnStretch(1, 1);

    WebBrowser1 = new WebView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    bbClose = button("bbClose", QStringLiteral("Закрыть"), this);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(group);
    lay->addWidget(WebBrowser1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(bbClose);
    lay->addLayout(bottom);

    connect(BitBtn1, &QPushButton::clicked, this, &TfBadTelZO::BitBtn1Click);
    connect(bbClose, &QPushButton::clicked, this, &TfBadTelZO::bbCloseClick);
    resize(791, 546);
}

TfBadTelZO::~TfBadTelZO()
{
    if (fBadTelZO == this)
        fBadTelZO = nullptr;
}

void TfBadTelZO::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A window can be shown more than once; placing it and loading the page belong to the first
    // time only.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfBadTelZO::FormShow()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        // The size is the larger of the hint and 791 x 546 in each direction: a hint of 900 x 400
        // gives 900 x 546.
        sub->resize(sub->sizeHint().expandedTo(QSize(791, 546)));
        sub->move(0, 0);
    }
    // Handles the waiting events first, so the window can appear before the page starts loading.
    QCoreApplication::processEvents();
    WebBrowser1->load(QUrl(badtel::BoardUrl()));
    QCoreApplication::processEvents();
}

// Checks the fields, sends the complaint and waits for the reply. The fields are emptied only
// after success, so a complaint that was not sent can be tried again without typing it anew.
void TfBadTelZO::BitBtn1Click()
{
    // One message at a time: when both the telephone and the text are missing, the telephone is
    // asked for first.
    if (Tel1->text().size() < 6 || msg->currentText().isEmpty()) {
        inform(Tel1->text().size() < 6 ? QStringLiteral("Введите телефон (не менее 6 цифр) в первое поле.")
                                        : QStringLiteral("Введите или выберите текст жалобы."));
        return;
    }
    if (!cbPravda->isChecked()) {
        inform(QStringLiteral("Подтвердите достоверность информации."));
        return;
    }
    svc::Options o;
    o.profile = svc::Profile::Browser;
    o.allowEmpty = true;
    // Closing the window breaks the request off; nothing is said after it.
    const QPointer<TfBadTelZO> self(this);
    // Declared outside the block because it is needed after it, while the waiting state of the
    // button ends with the block, before any message is shown.
    svc::Reply r;
    {
        const buttonwait::Waiting waiting(BitBtn1, buttonwait::kSending);
        r = svc::Get(badtel::ComplaintRequest(Tel1->text(), TEL2->text(), TEL3->text(), msg->currentText()),
                     windowwait::For(this, o));
    }
    // Has to come before any use of a member: the window may have been closed and deleted during
    // the request.
    if (windowwait::Gone(self))
        return;
    if (!r.ok) {
        ShowError(buttonwait::NotSentText(QStringLiteral("Жалоба не отправлена."), r));
        return;
    }
    // Loads the board afresh, since the page on show dates from before the complaint.
    WebBrowser1->load(QUrl(badtel::BoardUrl()));
    Tel1->clear();
    TEL2->clear();
    TEL3->clear();
    msg->setCurrentText(QString());
    // The confirmation holds for one complaint and must be given again for the next.
    cbPravda->setChecked(false);
}

void TfBadTelZO::bbCloseClick()
{
    closeWindow(this);
}

// --- the web phone search -------------------------------------------------------------

TfFindTelInet::TfFindTelInet(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fFindTelInet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Проверка телефона по интернет доскам объявлений"));

    kw = new QLineEdit(this);
    kw->setObjectName(QStringLiteral("kw"));
    kw->setMaxLength(10);
    QFont f = kw->font();
    f.setBold(true);
    f.setPointSize(12);
    kw->setFont(f);
    // Measured with the bold 12 point font just set: eleven zeros for at most ten digits, plus 12
    // pixels for the edges.
    kw->setFixedWidth(QFontMetrics(f).horizontalAdvance(QStringLiteral("00000000000")) + 12);
    BitBtn1 = button("BitBtn1", QStringLiteral("Найти объявления"), this);
    SpeedButton1 = button("SpeedButton1", QStringLiteral("В посредники"), this);
    SpeedButton1->setToolTip(QStringLiteral("Добавить телефон в базу посредников"));
    Label1 = new QLabel(QStringLiteral("Данное приложение предназначено для проверки \n"
                                       "любого мобильного телефона по интернет доскам объявлений.\n"
                                       "Телефон вводить строго в формате 0501234567"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    WebBrowser1 = new WebView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    auto *top = new QHBoxLayout;
    top->addWidget(kw);
    top->addWidget(BitBtn1);
    top->addWidget(SpeedButton1);
    top->addStretch(1);
    top->addWidget(Label1);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(WebBrowser1, 1);

    connect(BitBtn1, &QPushButton::clicked, this, &TfFindTelInet::BitBtn1Click);
    connect(kw, &QLineEdit::returnPressed, this, &TfFindTelInet::BitBtn1Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TfFindTelInet::SpeedButton1Click);
    // The view also reports pages the user opens by following links. Only a load started by
    // BitBtn1Click, marked by m_searching, may lead to the failure message.
    connect(WebBrowser1, &WebView::loadFinished, this, [this](bool ok) {
        if (!m_searching)
            return;
        // Lowered before the message, so that another finished load while the box is open has
        // nothing to report.
        m_searching = false;
        if (!ok)
            inform(QStringLiteral("Поиск не удался. Повторите снова."));
    });
    resize(1000, 700);
}

TfFindTelInet::~TfFindTelInet()
{
    if (fFindTelInet == this)
        fFindTelInet = nullptr;
}

void TfFindTelInet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfFindTelInet::FormShow()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    // Outside an MDI area the size set by the constructor stays.
    if (!sub)
        return;
    // Used only if there is no primary screen to ask.
    QSize screen(1600, 1000);
    if (QScreen *s = QGuiApplication::primaryScreen())
        screen = s->size();
    // A screen of 1920 x 1080 gives 1820 x 830; in an MDI area showing 1500 x 900 this is then cut
    // to 1500 x 830.
    QSize size(screen.width() - 100, screen.height() - 250);
    // Within the frame's client area.
    if (sub->mdiArea())
        size = size.boundedTo(sub->mdiArea()->viewport()->size());
    sub->setGeometry(0, 0, size.width(), size.height());
}

void TfFindTelInet::BitBtn1Click()
{
    if (!badtel::IsTenDigits(kw->text())) {
        ShowError(QStringLiteral("Телефон должен состоять из 10 цифр."));
        return;
    }
    QCoreApplication::processEvents();
    // Raised before the load begins, as the finishing signal may arrive while events are handled
    // below.
    m_searching = true;
    WebBrowser1->load(QUrl(badtel::SearchUrl(kw->text(), badtel::NextPpp())));
    QCoreApplication::processEvents();
}

void TfFindTelInet::SpeedButton1Click()
{
    // A copy, so that the number stored and the number told to the service are the same even if
    // the field changes meanwhile.
    const QString number = kw->text();
    if (!badtel::IsTenDigits(number)) {
        ShowError(QStringLiteral("Телефон должен состоять из 10 цифр."));
        return;
    }
    if (!HaveDatabase())
        return;
    try {
        if (badtel::AddIntermediary(number) == badtel::AddResult::Added)
            inform(QStringLiteral("Телефоны добавлены в \"посредники\""));
        else
            inform(QStringLiteral("Этот телефон уже есть в базе \"посредников\"."));
    } catch (const DbError &e) {
        ShowError(DbErrorWithHead(QStringLiteral("Телефон не добавлен в базу посредников."), e.text()));
        // A number that could not be stored is not reported to the service. One that was already
        // on the list goes on and is reported like a new one.
        return;
    }
    if (IsOnline) {
        // The service is told of it; its answer does not matter here.
        svc::Options o;
        o.allowEmpty = true;
        // Nothing of the window is used after this call, so no check is needed whether it was
        // closed meanwhile.
        svc::Get(svc::Query(QStringLiteral("/inet_info/ins09user.php")).add(QStringLiteral("T1"), number),
                 windowwait::For(this, o));
    }
}
