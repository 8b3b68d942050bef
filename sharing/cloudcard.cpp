/*
 * Shows one cloud record in a modal dialog with two web pages, and lets the user post a message
 * about it. The record's kind picks the messages page and the post address from a small table,
 * while the card page takes the kind as a parameter. OpenCloudCard puts the id and kind into two
 * hidden inputs before the dialog is shown, because the first show event starts loading from them.
 * Sending reads the same inputs again and reloads the messages page on success.
 */
#include "sharing/cloudcard.h"

#include "app/buttonwait.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "platform/seams.h"
#include "platform/webview.h"
#include "sharing/cloudproto.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>

// Set by OpenCloudCard and cleared by the card's destructor, so it must be checked for null before
// use.
TfOblakoCard *fOblakoCard = nullptr;

namespace cloud {

namespace {

// The messages page and the message post of a kind.
struct KindPages {
    const char *kind, *page, *post;
};
// A new kind needs a row here; without one its card page still opens, but its messages can be
// neither shown nor sent.
constexpr KindPages kPages[] = {{"prodazha", "service5.php", "service6.php"},
                                {"arenda", "service3.php", "service4.php"},
                                {"client", "service1.php", "service2.php"}};

// Ignores blanks around the kind but not its case: " arenda " finds its row, "Arenda" gives null.
// The pointer leads into a static table, so callers may keep it and must not free it.
const KindPages *PagesOf(const QString &kind)
{
    for (const KindPages &p : kPages)
        if (kind.trimmed() == QLatin1String(p.kind))
            return &p;
    return nullptr;
}

} // namespace

QString CardPageUrl(qint64 id, const QString &kind)
{
    return svc::Url(svc::Query(Path(QStringLiteral("oblako_card.php")))
                        .add(QStringLiteral("IDOBLAKO"), id)
                        .add(QStringLiteral("OP"), kind.trimmed()));
}

// An unknown kind gives an empty string, which FormShow takes as a sign to leave the messages
// browser alone.
QString MessagesPageUrl(qint64 id, const QString &kind)
{
    const KindPages *p = PagesOf(kind);
    if (!p)
        return QString();
    return svc::Url(svc::Query(Path(QLatin1String(p->page))).add(QStringLiteral("id"), id));
}

QString MessagePostPath(const QString &kind)
{
    const KindPages *p = PagesOf(kind);
    return p ? Path(QLatin1String(p->post)) : QString();
}

} // namespace cloud

TfOblakoCard::TfOblakoCard(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fOblakoCard"));
    setWindowTitle(QStringLiteral("Подробно"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(708, 629);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 4);
    seID = new QSpinBox(this);
    seID->setObjectName(QStringLiteral("seID"));
    // Without this a spin box stops at 99 and would cut larger ids down to that.
    seID->setRange(0, 2147483647);
    seID->setEnabled(false);
    seID->hide();
    eOP = new QLineEdit(this);
    eOP->setObjectName(QStringLiteral("eOP"));
    eOP->hide();

    auto *split = new QSplitter(Qt::Vertical, this);
    split->setStyleSheet(QStringLiteral("QSplitter::handle { background: #ff8040; }"));
    split->setHandleWidth(4);
    // Widgets created with the splitter as parent become its panes in order of creation, so the
    // card page must be made before the message group to stay on top.
    WebBrowser1 = new WebView(split);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    auto *group = new QGroupBox(QStringLiteral("Сообщения сотрудников"), split);
    auto *gl = new QVBoxLayout(group);
    gl->setContentsMargins(2, 2, 2, 2);
    WebBrowserMSG = new WebView(group);
    WebBrowserMSG->setObjectName(QStringLiteral("WebBrowserMSG"));
    gl->addWidget(WebBrowserMSG);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({400, 130});
    lay->addWidget(split, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 0, 6, 0);
    mKOMM = new QPlainTextEdit(this);
    mKOMM->setObjectName(QStringLiteral("mKOMM"));
    mKOMM->setFixedHeight(52);
    sbSendMSG = new QPushButton(QStringLiteral("Отправить\nсообщение"), this);
    sbSendMSG->setObjectName(QStringLiteral("sbSendMSG"));
    sbSendMSG->setToolTip(QStringLiteral("Отправить сообщение"));
    sbSendMSG->setMinimumHeight(48);
    BitBtn1 = new QPushButton(QStringLiteral("Печать"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    BitBtn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    bottom->addWidget(mKOMM, 1);
    bottom->addWidget(sbSendMSG);
    bottom->addSpacing(12);
    bottom->addWidget(BitBtn1);
    bottom->addWidget(BitBtn2);
    lay->addLayout(bottom);

    connect(sbSendMSG, &QPushButton::clicked, this, [this] { sbSendMSGClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TfOblakoCard::~TfOblakoCard()
{
    // A later card may have taken over the global; its pointer must survive the end of this one.
    if (fOblakoCard == this)
        fOblakoCard = nullptr;
}

void TfOblakoCard::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A later show event, such as after restoring the window, must neither move the card nor load
    // its pages again.
    if (!m_shown) {
        m_shown = true;
        // Subtracting the card's own middle centres it: rect().center() of 708 x 629 is (353,
        // 314), so a main window centred at (960, 540) puts the corner at (607, 226).
        if (QWidget *main = MainForm)
            move(main->geometry().center() - rect().center());
        FormShow();
    }
}

void TfOblakoCard::FormShow()
{
    const qint64 id = seID->value();
    const QString kind = eOP->text().trimmed();
    if (id <= 0 || kind.isEmpty())
        return;
    WebBrowser1->load(QUrl(cloud::CardPageUrl(id, kind)));
    const QString messages = cloud::MessagesPageUrl(id, kind);
    if (!messages.isEmpty())
        WebBrowserMSG->load(QUrl(messages));
}

bool TfOblakoCard::sbSendMSGClick()
{
    const qint64 id = seID->value();
    const QString text = mKOMM->toPlainText().trimmed();
    const QString path = cloud::MessagePostPath(eOP->text());
    // The text is already trimmed, so a message of blanks alone is not sent.
    if (id <= 0 || text.isEmpty() || path.isEmpty())
        return false;
    svc::Form form;
    form.field(QStringLiteral("SNUM"), SNUM).field(QStringLiteral("ID"), QString::number(id)).field(QStringLiteral("KOMM"), text);
    // Closing the card breaks the request off; nothing is said after it.
    const QPointer<TfOblakoCard> self(this);
    svc::Reply reply;
    {
        // The braces end the button's waiting state before the reply is handled.
        const buttonwait::Waiting waiting(sbSendMSG, buttonwait::kSending);
        reply = svc::Post(path, form, windowwait::For(this));
    }
    // Must come before any member is touched: after a close during the request, this may no longer
    // exist.
    if (windowwait::Gone(self))
        return false;
    if (cloud::Succeeded(reply)) {
        WebBrowserMSG->load(QUrl(cloud::MessagesPageUrl(id, eOP->text())));
        mKOMM->clear();
        return true;
    }
    // The service's own words, or why the request failed.
    const QString shown = reply.ok || !reply.body.isEmpty() ? reply.text() : reply.error;
    seams::message(seams::BoxKind::Info, QApplication::applicationDisplayName(), shown);
    return false;
}

void TfOblakoCard::BitBtn1Click()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        ShowError(QStringLiteral("Принтер по умолчанию не установлен."));
        return;
    }
    // On the heap because WebView may finish printing after this method returns. When print()
    // returns true, its callback deletes the printer; when it returns false, the page's HTML is
    // printed through a QTextDocument and the printer is deleted here.
    auto *printer = new QPrinter(info);
    if (WebBrowser1->print(printer, [printer](bool) { delete printer; }))
        return;
    QTextDocument doc;
    doc.setHtml(WebBrowser1->html());
    doc.print(printer);
    delete printer;
}

void OpenCloudCard(QWidget *parent, qint64 id, const QString &kind)
{
    auto *card = new TfOblakoCard(parent);
    fOblakoCard = card;
    card->seID->setValue(int(qMin<qint64>(id, 2147483647)));
    card->eOP->setText(kind);
    // Blocks until the card is closed; closing merely hides it, so the delete below is what
    // releases it.
    seams::execDialog(card);
    delete card;
}
