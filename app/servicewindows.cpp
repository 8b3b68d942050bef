/*
 * Builds four small windows that exchange text, pages or a picture with the information service,
 * and handles their requests and replies. The administrator message and the new-site window both
 * end in SendAdminText, the news window fetches a text file after it is shown, and the account
 * page shows a web page and posts a logo. A request is tied to its window through windowwait::For,
 * and the window may be closed while the request runs. So each handler keeps a QPointer to itself
 * and asks windowwait::Gone before it touches a member again. Each window also has a global
 * pointer, which its destructor clears.
 */
#include "app/servicewindows.h"

#include "app/buttonwait.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/update.h"
#include "app/windowwait.h"
#include "platform/scratch.h"
#include "platform/seams.h"
#include "platform/webview.h"
#include "reports/htmlreport.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <stdexcept>

// The constructors here do not set these pointers; whoever creates a window assigns its pointer.
// The destructors set them back to null, so a non-null value stands for a window that still
// exists.
TfMsgAdmin *fMsgAdmin = nullptr;
TfNewWWW *fNewWWW = nullptr;
TfNews *fNews = nullptr;
TfMyRegData *fMyRegData = nullptr;

namespace {
const char *kAdminPath = "/inet_info/user_msg_for_admin.php";

// Trimming comes first so that exactly one blank stands before the brace: "abc  " with version
// "1.2" becomes "abc {1.2}".
QString withVersion(QString text, const QString &version)
{
    return text.trimmed() + QStringLiteral(" {") + version + QLatin1Char('}');
}
} // namespace

QString AdminMessageText(const QString &message, const QString &email, const QString &version)
{
    QString text = message + QLatin1Char(' ') + email;
    text.remove(QLatin1Char('\''));
    text = text.trimmed();
    text.remove(QLatin1Char('"'));
    return withVersion(text, version);
}

// Unlike AdminMessageText, this keeps apostrophes, which can belong to a name. Only the e-mail is
// trimmed here; the names and the phone go in as typed, each behind its own label.
QString MobileRequestText(const QString &email, const QString &name, const QString &patronymic,
                          const QString &phone, const QString &version)
{
    QString text = QStringLiteral("ЗАПРОС МОБИЛЬНОГО ПРИЛОЖЕНИЯ. EMAIL:") + email.trimmed() + QStringLiteral(" F:") + name
                   + QStringLiteral(" M:") + patronymic + QStringLiteral(" TEL:") + phone;
    text.remove(QLatin1Char('"'));
    return withVersion(text, version);
}

// The text is judged as passed, so the caller trims it first; otherwise blanks would count towards
// the length. "a@.b" has exactly 4 characters and passes, "a@." has 3 and fails.
bool MobileEmailValid(const QString &email)
{
    return email.contains(QLatin1Char('@')) && email.contains(QLatin1Char('.')) && email.size() >= 4;
}

// Shared by TfMsgAdmin and TfNewWWW; the text is sent as given, so cleaning it and adding the
// version is the caller's part. The reply is returned without any message to the user, and callers
// have to check that their window still exists before they act on it.
svc::Reply SendAdminText(const QString &text, QWidget *window, QAbstractButton *button)
{
    svc::Options opt;
    opt.allowEmpty = true;   // any reply counts
    opt.profile = svc::Profile::Browser;
    // A named local lasts until the function returns, so the button shows the wait for the whole
    // of the blocking Get. An unnamed temporary would end on this line, before the request starts.
    const buttonwait::Waiting waiting(button, buttonwait::kSending);
    return svc::Get(svc::Query(QString::fromLatin1(kAdminPath)).add(QStringLiteral("text"), text),
                    window ? windowwait::For(window, opt) : opt);
}

// --- message to the administrator -----------------------------------------------------

TfMsgAdmin::TfMsgAdmin(QWidget *parent) : QDialog(parent ? parent : static_cast<QWidget *>(MainForm))
{
    setObjectName(QStringLiteral("fMsgAdmin"));
    setWindowTitle(QStringLiteral("Сообщение администратору"));
    auto *lay = new QVBoxLayout(this);
    auto *mailRow = new QHBoxLayout;
    mailRow->addWidget(new QLabel(QStringLiteral("Ваш e-mail"), this));
    email = new QLineEdit(this);
    email->setObjectName(QStringLiteral("email"));
    mailRow->addWidget(email, 1);
    lay->addLayout(mailRow);

    auto *kind = new QGroupBox(QStringLiteral("Вид сообщения"), this);
    auto *kindLay = new QVBoxLayout(kind);
    RadioButton1 = new QRadioButton(QStringLiteral("Написать произвольное сообщение"), kind);
    RadioButton2 = new QRadioButton(QStringLiteral("Сообщить о новом ресурсе"), kind);
    RadioButton3 = new QRadioButton(QStringLiteral("Сообщить об ошибке"), kind);
    RadioButton5 = new QRadioButton(QStringLiteral("Задать вопрос"), kind);
    rbMobilka = new QRadioButton(QStringLiteral("Запрос мобильного приложения"), kind);
    RadioButton1->setChecked(true);
    // These four kinds share one handler because they all use the free-text panel. The handlers
    // hang on clicked, which setChecked does not emit, so the starting panels are set by hand
    // further down to match RadioButton1.
    for (QRadioButton *rb : {RadioButton1, RadioButton2, RadioButton3, RadioButton5}) {
        kindLay->addWidget(rb);
        connect(rb, &QRadioButton::clicked, this, &TfMsgAdmin::RadioButton1Click);
    }
    kindLay->addWidget(rbMobilka);
    connect(rbMobilka, &QRadioButton::clicked, this, &TfMsgAdmin::rbMobilkaClick);
    lay->addWidget(kind);

    pMsg = new QWidget(this);
    auto *msgLay = new QVBoxLayout(pMsg);
    msgLay->setContentsMargins(0, 0, 0, 0);
    msgLay->addWidget(new QLabel(QStringLiteral("Сообщение"), pMsg));
    mAdmin = new QPlainTextEdit(pMsg);
    mAdmin->setObjectName(QStringLiteral("mAdmin"));
    mAdmin->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Keeps the text to 500 characters: a paste that makes it 620 long leaves the first 500. The
    // blocker stops setPlainText from calling this handler again, and the cursor is moved because
    // setPlainText puts it back at the start.
    connect(mAdmin, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = mAdmin->toPlainText();
        if (t.size() > 500) {
            const QSignalBlocker block(mAdmin);
            mAdmin->setPlainText(t.left(500));
            mAdmin->moveCursor(QTextCursor::End);
        }
    });
    msgLay->addWidget(mAdmin);
    lay->addWidget(pMsg, 1);

    pnlMobileLink = new QWidget(this);
    pnlMobileLink->setObjectName(QStringLiteral("pnlMobileLink"));
    // A plain child widget does not paint its own palette background unless this is set; without
    // it the colour below would not show.
    pnlMobileLink->setAutoFillBackground(true);
    QPalette pal = pnlMobileLink->palette();
    pal.setColor(QPalette::Window, QColor(0xCF, 0xEF, 0xFA));
    pnlMobileLink->setPalette(pal);
    auto *mob = new QVBoxLayout(pnlMobileLink);
    // Adds a caption with an edit under it and returns the edit. Both get pnlMobileLink as parent,
    // so they are hidden and destroyed together with it.
    auto edit = [&](const char *name, const QString &caption) {
        mob->addWidget(new QLabel(caption, pnlMobileLink));
        auto *e = new QLineEdit(pnlMobileLink);
        e->setObjectName(QString::fromLatin1(name));
        mob->addWidget(e);
        return e;
    };
    eMP1 = edit("eMP1", QStringLiteral("Имя"));
    eMP2 = edit("eMP2", QStringLiteral("Отчество"));
    eMP3 = edit("eMP3", QStringLiteral("Ваш номер телефона, к которому привязывается \nмобильное приложение (только цифры)"));
    eMP3->setMaxLength(20);
    mob->addWidget(new QLabel(
        QStringLiteral("После создания Вашей уникальной ссылки, мы отправим Вам\nее на e-mail или viber"), pnlMobileLink));
    // Matches the initial choice of RadioButton1; from here on RadioButton1Click and
    // rbMobilkaClick keep exactly one of the two panels visible.
    pnlMobileLink->setVisible(false);
    lay->addWidget(pnlMobileLink, 1);

    // The first change to a marked edit takes its red away, without waiting for the next press of
    // the button. Each edit clears only its own mark.
    for (QLineEdit *e : {email, eMP1, eMP2, eMP3})
        connect(e, &QLineEdit::textChanged, this, [this, e] { unmark(e); });

    BitBtn1 = new QPushButton(QStringLiteral("Отправить"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(BitBtn1, &QPushButton::clicked, this, &TfMsgAdmin::BitBtn1Click);
    lay->addWidget(BitBtn1, 0, Qt::AlignRight);
    resize(520, 460);
}

// The global is cleared only when it points at this very window, so the end of one instance does
// not wipe the pointer to another.
TfMsgAdmin::~TfMsgAdmin()
{
    if (fMsgAdmin == this)
        fMsgAdmin = nullptr;
}

void TfMsgAdmin::RadioButton1Click()
{
    pMsg->setVisible(true);
    pnlMobileLink->setVisible(false);
}

void TfMsgAdmin::rbMobilkaClick()
{
    pMsg->setVisible(false);
    pnlMobileLink->setVisible(true);
}

// The mark is a dynamic property on the widget, so no separate list is needed. An edit that was
// never marked has no such property, and the invalid variant reads as false.
bool TfMsgAdmin::IsMarked(const QWidget *edit)
{
    return edit->property("marked").toBool();
}

// The property and the style sheet have to change together, here and in unmark: unmark looks only
// at the property to decide whether there is a style to remove.
void TfMsgAdmin::mark(QLineEdit *e)
{
    e->setProperty("marked", true);
    e->setStyleSheet(QStringLiteral("background-color: #ff0000;"));
    e->setFocus();
}

void TfMsgAdmin::unmark(QLineEdit *e)
{
    // This runs on every change of text, so an unmarked edit is left alone instead of having its
    // style reset at each keystroke.
    if (!IsMarked(e))
        return;
    e->setProperty("marked", false);
    e->setStyleSheet(QString());
}

// Only rbMobilka decides the path; which of the other four kinds is chosen does not enter the text
// sent. In both paths the window closes through accept only after a successful reply, so a failure
// leaves the typed text in place for another try.
void TfMsgAdmin::BitBtn1Click()
{
    if (!rbMobilka->isChecked()) {
        if (mAdmin->toPlainText().trimmed().isEmpty()) {
            seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Введите текст сообщения."));
            return;
        }
        // The window can be closed and destroyed while SendAdminText waits. The guard has to be
        // taken before the call, and after it no member may be used until Gone has answered.
        const QPointer<TfMsgAdmin> self(this);
        const svc::Reply r = SendAdminText(AdminMessageText(mAdmin->toPlainText(), email->text(), VersionText), this,
                                           BitBtn1);
        if (windowwait::Gone(self))
            return;
        if (r.ok) {
            seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Сообщение отправлено."));
            accept();
        } else {
            ShowError(buttonwait::NotSentText(QStringLiteral("Сообщение не отправлено."), r));
        }
        return;
    }
    // Checking stops at the first field at fault, in the order e-mail, eMP1, eMP2, eMP3, so only
    // that one is marked and gets the focus. Nothing is sent until all four pass.
    if (!MobileEmailValid(email->text().trimmed())) {
        mark(email);
        return;
    }
    for (QLineEdit *e : {eMP1, eMP2, eMP3}) {
        if (e->text().trimmed().isEmpty()) {
            mark(e);
            return;
        }
    }
    const QString text = MobileRequestText(email->text(), eMP1->text(), eMP2->text(), eMP3->text(), VersionText);
    const QPointer<TfMsgAdmin> self(this);
    const svc::Reply r = SendAdminText(text, this, BitBtn1);
    if (windowwait::Gone(self))
        return;
    if (r.ok) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Запрос на мобильное приложение отправлен. Ссылка на приложение будет "
                                       "отправлена на указанный вами емейл."));
        accept();
    } else {
        ShowError(buttonwait::NotSentText(QStringLiteral("Запрос на мобильное приложение НЕ отправлено."), r));
    }
}

// --- a new web site -------------------------------------------------------------------

TfNewWWW::TfNewWWW(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fNewWWW"));
    // Closing also destroys the window, by a deferred delete, and its destructor then clears
    // fNewWWW. Code that keeps a pointer to this window must not use it after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Сообщить о новом сайте для сбора информации"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Адрес сайта для сбора информации о недвижимости"), this));
    www = new QLineEdit(this);
    www->setObjectName(QStringLiteral("www"));
    lay->addWidget(www);
    auto *note = new QLabel(QStringLiteral("Если Вы желаете, чтобы обрабатывался новый ресурс, сообщите нам о нем."), this);
    note->setWordWrap(true);
    lay->addWidget(note);
    bbSend = new QPushButton(QStringLiteral("Отправить"), this);
    bbSend->setObjectName(QStringLiteral("bbSend"));
    connect(bbSend, &QPushButton::clicked, this, &TfNewWWW::bbSendClick);
    lay->addWidget(bbSend, 0, Qt::AlignRight);
    resize(480, 150);
}

TfNewWWW::~TfNewWWW()
{
    if (fNewWWW == this)
        fNewWWW = nullptr;
}

// The address goes straight to SendAdminText behind a fixed prefix, without AdminMessageText, so
// no version is added and quotes stay. On success close leads to the window's destruction, so it
// stands last in its branch.
void TfNewWWW::bbSendClick()
{
    const QString site = www->text().trimmed();
    if (site.isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Введите адрес сайта."));
        return;
    }
    const QPointer<TfNewWWW> self(this);
    const svc::Reply r = SendAdminText(QStringLiteral("New WWW (3 day): ") + site, this, bbSend);
    if (windowwait::Gone(self))
        return;
    if (r.ok) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Информация отправлена. Спасибо!"));
        close();
    } else {
        ShowError(buttonwait::NotSentText(QStringLiteral("Информация не отправлена."), r));
    }
}

// --- news -------------------------------------------------------------------------------

TfNews::TfNews(QWidget *parent) : QDialog(parent ? parent : static_cast<QWidget *>(MainForm))
{
    setObjectName(QStringLiteral("fNews"));
    setWindowTitle(QStringLiteral("Новости программы"));
    auto *lay = new QVBoxLayout(this);
    reMSG = new QTextEdit(this);
    reMSG->setObjectName(QStringLiteral("reMSG"));
    reMSG->setReadOnly(true);
    reMSG->setAcceptRichText(false);
    reMSG->setStyleSheet(QStringLiteral("QTextEdit { background-color: #DDFBC8; }"));
    lay->addWidget(reMSG, 1);
    auto *bottom = new QHBoxLayout;
    sbPrint = new QPushButton(QStringLiteral("Печатать"), this);
    SpeedButton1 = new QPushButton(QStringLiteral("Обновить программу"), this);
    BitBtn5 = new QPushButton(QStringLiteral("Закрыть"), this);
    sbPrint->setObjectName(QStringLiteral("sbPrint"));
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    bottom->addWidget(sbPrint);
    bottom->addWidget(SpeedButton1);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn5);
    lay->addLayout(bottom);
    connect(sbPrint, &QPushButton::clicked, this, &TfNews::sbPrintClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TfNews::SpeedButton1Click);
    connect(BitBtn5, &QPushButton::clicked, this, &QDialog::reject);
    pnlWait = windowwait::MakePanel(this, QStringLiteral("Идет загрузка новостей.\nДождитесь окончания ...."));
    resize(700, 520);
}

TfNews::~TfNews()
{
    if (fNews == this)
        fNews = nullptr;
}

// A show event also comes when a hidden window is shown again. m_shown lets only the first one
// start the loading, so news already loaded is not fetched twice.
void TfNews::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfNews::FormShow()
{
    // Set here as well as in showEvent, because FormShow is public: when it is called before the
    // window is shown, the show event that follows does not start a second load.
    m_shown = true;
    // Asked once the window is on screen under its wait panel; closing the
    // window breaks the request off.
    windowwait::ShowPanel(pnlWait, true);
    windowwait::Hold(this, {sbPrint});   // nothing to print before the news is in
    windowwait::AfterShown(this, [this] { LoadNews(); });
}

// Started by FormShow through AfterShown, once the wait panel is up. The text reaches reMSG only
// after a good reply; on failure reMSG stays untouched and the reason goes both onto the panel and
// into a message.
bool TfNews::LoadNews()
{
    const QPointer<TfNews> self(this);
    svc::Options opt;
    opt.allowEmpty = true;
    const svc::Reply r = svc::Get(QStringLiteral("/update_file/tavo_news.txt"), windowwait::For(this, opt));
    if (windowwait::Gone(self))
        return false;
    if (!r.ok) {
        windowwait::Failed(this);
        windowwait::ShowReason(pnlWait, QStringLiteral("Новости не загружены.\n") + r.error);
        ShowError(r.error);
        return false;
    }
    windowwait::ShowPanel(pnlWait, false);
    reMSG->setPlainText(r.text());   // as text: markup in the news is shown, never run
    windowwait::Loaded(this);
    return true;
}

void TfNews::sbPrintClick()
{
    // A disabled button emits no click, but this method is public and can be called directly, so
    // the state is checked here too.
    if (!sbPrint->isEnabled())   // the news is not in
        return;
    report::Report r;
    r.title = QStringLiteral("Печать");
    // Escaping keeps characters such as < in the news as text instead of letting them open a tag
    // in the report. The pre-wrap style keeps the line breaks of the plain text and still wraps
    // long lines to the page.
    r.html = QStringLiteral("<pre style=\"white-space: pre-wrap; font-family: sans-serif;\">")
             + reMSG->toPlainText().toHtmlEscaped() + QStringLiteral("</pre>");
    report::Preview(r, this);
}

void TfNews::SpeedButton1Click()
{
    // The dialog lives on the stack and fUpdate points at it only while it runs. The pointer is
    // set to null before the function ends, since it would otherwise be left pointing at a
    // destroyed object.
    TfUpdate dlg(this);
    fUpdate = &dlg;
    seams::execDialog(&dlg);
    fUpdate = nullptr;
}

// --- account page ---------------------------------------------------------------------

TfMyRegData::TfMyRegData(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fMyRegData"));
    // As with TfNewWWW, closing destroys the page, which is why the upload below guards itself
    // with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Мои регистрационные данные"));
    auto *lay = new QVBoxLayout(this);
    WebBrowser1 = new WebView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    lay->addWidget(WebBrowser1, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Загрузить (обновить) Ваш логотип"), this));
    fLogoSelect = new QLineEdit(this);
    fLogoSelect->setObjectName(QStringLiteral("fLogoSelect"));
    bottom->addWidget(fLogoSelect, 1);
    sbLogoSelect = new QPushButton(QStringLiteral("..."), this);
    sbLogoSelect->setObjectName(QStringLiteral("sbLogoSelect"));
    sbLogoSelect->setToolTip(QStringLiteral("Выбрать файл логотипа"));
    bottom->addWidget(sbLogoSelect);
    SpeedButton1 = new QPushButton(QStringLiteral("Загрузить\nлоготип"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    bottom->addWidget(SpeedButton1);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(120, 40);
    // The preview is stretched to the fixed 120 by 40 label whatever the picture's proportions;
    // this affects the display only, not the file sent.
    Image1->setScaledContents(true);
    Image1->setVisible(false);
    bottom->addWidget(Image1);
    BitBtn5 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    bottom->addWidget(BitBtn5);
    lay->addLayout(bottom);

    StatusBar1 = new QStatusBar(this);
    pbDownload = new QProgressBar(StatusBar1);
    pbDownload->setFixedWidth(150);
    pbDownload->setValue(0);
    panelStatus = new QLabel(StatusBar1);
    panelStatus->setMinimumWidth(100);
    StatusBar1->addWidget(pbDownload);
    StatusBar1->addWidget(panelStatus, 1);
    lay->addWidget(StatusBar1);

    connect(sbLogoSelect, &QPushButton::clicked, this, [this] {
        const QString f = seams::getOpenFileName(this, QStringLiteral("Логотип"), ProgramPath,
                                                 QStringLiteral("*.jpg (*.jpg)"));
        // An empty name means the choice was cancelled; the earlier path and its preview stay. The
        // preview is refreshed by the explicit call below, as it does not follow text typed into
        // the edit.
        if (f.isEmpty())
            return;
        fLogoSelect->setText(f);
        fLogoSelectAfterDialog();
    });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    // When the page sits inside a parent, the parent is what has to close; closing the page alone
    // would leave the parent open without it.
    connect(BitBtn5, &QPushButton::clicked, this, [this] {
        if (parentWidget())
            parentWidget()->close();
        else
            close();
    });
    resize(900, 640);
}

TfMyRegData::~TfMyRegData()
{
    if (fMyRegData == this)
        fMyRegData = nullptr;
}

// FormShow and the reload after an upload both take the address from here, so they show the same
// page.
QString TfMyRegData::PageAddress()
{
    return svc::Url(svc::Query(QStringLiteral("/inet_info/info_user_reg.php")).v());
}

void TfMyRegData::FormShow()
{
    if (parentWidget())
        parentWidget()->move(15, 15);
    // Lets waiting events run, so that the move and the first painting can take effect before the
    // page starts to load.
    QCoreApplication::processEvents();
    WebBrowser1->load(QUrl(PageAddress()));
    QCoreApplication::processEvents();
}

void TfMyRegData::fLogoSelectAfterDialog()
{
    // A file that cannot be read as a picture gives a null pixmap. Setting it still replaces the
    // previous preview, and the label is then hidden.
    QPixmap p(fLogoSelect->text());
    Image1->setPixmap(p);
    Image1->setVisible(!p.isNull());
}

void TfMyRegData::httpWork(qint64 count, qint64 size)
{
    // Without a known total there is no share to show, so only the byte count is written and the
    // bar stays as it is.
    if (size <= 0) {
        panelStatus->setText(QString::number(count) + QStringLiteral(" bytes."));
        return;
    }
    // The bar runs in bytes, so its maximum is the total itself: with 2048 of 10240 bytes the
    // maximum is 10240 and the value 2048, a fifth of the bar.
    if (pbDownload->maximum() != int(size)) {
        pbDownload->setMaximum(int(size));
        panelStatus->setText(QStringLiteral("Transfering: ") + QString::number(size));
    }
    panelStatus->setText(QString::number(count) + QStringLiteral(" bytes") + QString::number(size)
                         + QStringLiteral(" bytes."));
    pbDownload->setValue(int(count));
}

// Writes a resized copy of the chosen file into Tmp, posts it with SNUM, removes the copy and
// reads the reply. False means no file, no copy, a failed request or a window closed meanwhile; a
// reply that reports an error still returns true, since the service did answer.
bool TfMyRegData::SpeedButton1Click()
{
    const QString source = fLogoSelect->text().trimmed();
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Выберите файл логотипа (*.jpg)."));
        return false;
    }
    // The folder is appended directly, so ProgramPath has to end with a slash. mkpath also
    // succeeds when the folder already exists.
    const QString tmpDir = ProgramPath + QStringLiteral("Tmp/");
    QDir().mkpath(tmpDir);
    // Builds a name from the current moment. The date part is padded but the time parts are not:
    // 9:07:03.045 gives 9_7_3_45.
    auto nameNow = [&] {
        const QDateTime now = QDateTime::currentDateTime();
        const QTime t = now.time();
        return tmpDir + now.date().toString(QStringLiteral("ddMMyyyy")) + QStringLiteral("_%1_%2_%3_%4_600.jpg")
                                                                            .arg(t.hour())
                                                                            .arg(t.minute())
                                                                            .arg(t.second())
                                                                            .arg(t.msec());
    };
    QString tmp = nameNow();
    // Names differ by the millisecond, so after a pause of 100 ms the next one is new. Events are
    // handled in between to keep the window responding.
    while (QFile::exists(tmp)) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
        tmp = nameNow();
    }
    // The picture's name is sent with it: made new, put at its name once
    // whole and held until it is sent, so that an emptying of Tmp meanwhile
    // (a placement in the catalogue, here or on another workstation) leaves
    // it; removed once sent.
    scratch::File picture;
    // A failed creation is turned into an exception so that it and an error thrown while resizing
    // end in the same handler. Both leave before anything is sent.
    try {
        if (!picture.createFor(tmpDir, QFileInfo(tmp).fileName()))
            throw std::runtime_error(picture.errorString().toStdString());
        ResizeJpegFile(300, source, picture);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    svc::Form form(svc::Encoding::QuotedPrintable);
    form.field(QStringLiteral("SNUM"), SNUM).file(QStringLiteral("pictures[]"), picture, QStringLiteral("image"));
    svc::Options opt;
    opt.allowEmpty = true;
    const QPointer<TfMyRegData> self(this);
    // The callback holds the guarded pointer rather than this, because progress may still be
    // reported when the window is already gone.
    opt.progress = [self](qint64 received, qint64 total) {
        if (self)
            self->httpWork(received, total);
    };
    pbDownload->setValue(0);
    svc::Reply r;
    {
        // The inner scope gives the button its normal look back as soon as the post ends, before
        // any message is shown below.
        const buttonwait::Waiting waiting(SpeedButton1, QStringLiteral("Идет загрузка ..."));
        r = svc::Post(svc::Query(QStringLiteral("/inet_info/user_load_logo.php")).v(), form, windowwait::For(this, opt));
    }
    // Comes before the Gone check so that the copy is also removed when the window was closed
    // during the transfer. The picture is a local object and does not depend on the window.
    picture.remove();
    if (windowwait::Gone(self))
        return false;
    // Written for either outcome: it marks the end of the transfer, while success is decided from
    // the reply below.
    panelStatus->setText(QStringLiteral("Done"));
    pbDownload->setValue(0);
    if (!r.ok) {
        ShowError(r.error);
        return false;
    }
    // "success" is looked for first, so a reply holding both words counts as a success. The page
    // is then loaded again so that it can show the new logo. A reply with neither word brings no
    // message.
    if (r.contains(QStringLiteral("success"))) {
        QCoreApplication::processEvents();
        WebBrowser1->load(QUrl(PageAddress()));
        QCoreApplication::processEvents();
    } else if (r.contains(QStringLiteral("error"))) {
        ShowError(QStringLiteral("Логотип не загрузился. Повторите еще раз."));
    }
    return true;
}
