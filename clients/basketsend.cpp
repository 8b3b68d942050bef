/*
 * Sends a client's basket as an XML file to the information service and records the sending in the
 * calls journal. The first show fills the sender, subject and covering texts from the program's
 * constants. A click on the send button checks both addresses, builds and writes the file, checks
 * the number of objects, posts the file and waits for a confirming answer. Only then is the
 * journal note written, and SentObjects and CallWritten hold the outcome.
 */
#include "clients/basketsend.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "clients/basketmail.h"
#include "platform/scratch.h"
#include "platform/seams.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

TfClientBasket_SendEmail *fClientBasket_SendEmail = nullptr;

namespace {

// Keeps a plain-text memo within a number of characters.
void LimitMemo(QPlainTextEdit *memo, int limit)
{
    // setPlainText fires textChanged again, but the text is then exactly at the limit, so the
    // nested call does nothing. It also moves the cursor to the start, hence the move to the end.
    // With a limit of 500, a pasted text that makes 620 characters keeps its first 500.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, limit] {
        const QString t = memo->toPlainText();
        if (t.size() > limit) {
            memo->setPlainText(t.left(limit));
            QTextCursor c = memo->textCursor();
            c.movePosition(QTextCursor::End);
            memo->setTextCursor(c);
        }
    });
}

} // namespace

// Only builds and connects the widgets; the sender's data is loaded on the first show.
TfClientBasket_SendEmail::TfClientBasket_SendEmail(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fClientBasket_SendEmail"));
    setWindowTitle(QStringLiteral("Отправка корзины на email клиенту"));
    auto *root = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    EMAIL_FROM = edit("EMAIL_FROM");
    N_FROM = edit("N_FROM");
    EMAIL_TO = edit("EMAIL_TO");
    EMAIL_TO->setMaxLength(60);
    N_CLIENT = edit("N_CLIENT");
    // Shown for information, but also read when sending, as the client number in the file's name.
    ID = edit("ID");
    ID->setReadOnly(true);
    // Holds the number for the journal note. It is hidden, and when empty the basket is sent
    // without a note.
    TEL1 = edit("TEL1");
    TEL1->hide();
    SUBJECT = edit("SUBJECT");
    form->addRow(QStringLiteral("Ваш -email"), EMAIL_FROM);
    form->addRow(QStringLiteral("Ваше имя"), N_FROM);
    form->addRow(QStringLiteral("E-mail клиента"), EMAIL_TO);
    form->addRow(QStringLiteral("Имя клиента"), N_CLIENT);
    form->addRow(QStringLiteral("ID клиента"), ID);
    form->addRow(QStringLiteral("Тема письма"), SUBJECT);
    KOMM_BEGIN = new QPlainTextEdit(this);
    KOMM_BEGIN->setObjectName(QStringLiteral("KOMM_BEGIN"));
    KOMM_END = new QPlainTextEdit(this);
    KOMM_END->setObjectName(QStringLiteral("KOMM_END"));
    for (QPlainTextEdit *m : {KOMM_BEGIN, KOMM_END}) {
        m->setFixedHeight(80);
        LimitMemo(m, 500);
    }
    form->addRow(new QLabel(QStringLiteral("Сопроводительный текст в начале письма"), this));
    form->addRow(KOMM_BEGIN);
    form->addRow(new QLabel(QStringLiteral("Сопроводительный текст в конце письма"), this));
    form->addRow(KOMM_END);
    // The two boxes start like the defaults of BasketLetter: the card's description goes along,
    // the basket note does not.
    cbKOMM = new QCheckBox(QStringLiteral("Добавлять в письмо описание объекта с карточки"), this);
    cbKOMM->setObjectName(QStringLiteral("cbKOMM"));
    cbKOMM->setChecked(true);
    cbKOMMBASKET = new QCheckBox(QStringLiteral("Добавлять в письмо комментарий объекта в корзине"), this);
    cbKOMMBASKET->setObjectName(QStringLiteral("cbKOMMBASKET"));
    form->addRow(cbKOMM);
    form->addRow(cbKOMMBASKET);
    root->addLayout(form);

    auto *buttons = new QHBoxLayout;
    bbSendEmail = new QPushButton(QStringLiteral("Отправить корзину клиенту"), this);
    bbSendEmail->setObjectName(QStringLiteral("bbSendEmail"));
    lb30max = new QLabel(QStringLiteral("Максимум 30 \nобъектов"), this);
    lb30max->setObjectName(QStringLiteral("lb30max"));
    lb30max->setStyleSheet(QStringLiteral("QLabel { color: red; font-weight: bold; }"));
    lb30max->hide();
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbSendEmail);
    buttons->addWidget(lb30max);
    buttons->addStretch();
    buttons->addWidget(bbClose);
    root->addLayout(buttons);

    pLoad = new QLabel(QStringLiteral("Отправка корзины клиенту. Ожидайте ..."), this);
    pLoad->setObjectName(QStringLiteral("pLoad"));
    pLoad->setStyleSheet(QStringLiteral("QLabel { background: #FFFFE0; border: 1px solid gray; padding: 6px; }"));
    pLoad->hide();
    root->addWidget(pLoad);

    cbMsg = new QTextEdit(this);
    cbMsg->setObjectName(QStringLiteral("cbMsg"));
    cbMsg->setReadOnly(true);
    cbMsg->setAcceptRichText(false);
    cbMsg->setStyleSheet(QStringLiteral("QTextEdit { background: #E0F0FF; }"));
    cbMsg->setMinimumHeight(90);
    root->addWidget(cbMsg, 1);

    // Two panels: the progress of the post, then the transfer's state. A
    // status message of its own would hide the progress bar.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    pbDownload = new QProgressBar(StatusBar1);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    pbDownload->setMaximumWidth(160);
    StatusBar1->addWidget(pbDownload);
    lbStatus = new QLabel(StatusBar1);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    StatusBar1->addWidget(lbStatus, 1);
    root->addWidget(StatusBar1);

    connect(bbSendEmail, &QPushButton::clicked, this, [this] { bbSendEmailClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    // A corrected address loses its red.
    for (QLineEdit *e : {EMAIL_TO, EMAIL_FROM})
        connect(e, &QLineEdit::textChanged, e, [e] { e->setStyleSheet(QString()); });
    // Well inside 1366x768 less a panel; within the screen's free area on
    // smaller screens, where the log box gives way.
    QSize size(620, 600);
    // Each side is limited on its own: a free area of 800x560 leaves 784x520, so the window
    // becomes 620x520.
    if (const QScreen *sc = screen())
        size = size.boundedTo(sc->availableGeometry().size() - QSize(16, 40));
    resize(size);
}

// Another window may have been stored in the global meanwhile, and that pointer must survive.
TfClientBasket_SendEmail::~TfClientBasket_SendEmail()
{
    if (fClientBasket_SendEmail == this)
        fClientBasket_SendEmail = nullptr;
}

// FormShow overwrites typed fields, so it must not run again when the same window is hidden and
// shown once more.
void TfClientBasket_SendEmail::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// The sender, subject and closing text are always set here, so values put in before the first show
// are lost, whereas an opening text already present is kept. Missing sender constants do not block
// the window: a hint goes to the log and the fields can be filled by hand.
void TfClientBasket_SendEmail::FormShow()
{
    lb30max->hide();
    N_FROM->setText(GetConst(1));
    EMAIL_FROM->setText(GetConst(4));
    SUBJECT->setText(QStringLiteral("Корзина с объектами для обсуждения"));
    if (KOMM_BEGIN->toPlainText().isEmpty())
        KOMM_BEGIN->setPlainText(QStringLiteral("Добрый день! Отправляем Вам подборку объектов, которые могут \n"
                                                "быть интресны для дальнейшего обсуждения."));
    // Constants that are empty vanish from the signature instead of leaving blank lines.
    KOMM_END->setPlainText(
        clients::BasketSignature({GetConst(1), GetConst(6), GetConst(3), GetConst(4), GetConst(5)}));
    // A fresh installation has no sender yet: say where it is set.
    N_FROM->setPlaceholderText(QStringLiteral("константа 1: название агентства"));
    EMAIL_FROM->setPlaceholderText(QStringLiteral("константа 4: e-mail агентства"));
    if (N_FROM->text().trimmed().isEmpty() || EMAIL_FROM->text().trimmed().isEmpty())
        Log(QStringLiteral("Отправитель берется из констант 1 (название агентства) и 4 (e-mail): "
                           "задайте их в меню \"О программе\" → \"Константы\" или впишите здесь."));
}

void TfClientBasket_SendEmail::Log(const QString &line)
{
    // A line of plain text: quotes and brackets shown as typed, not as entities.
    cbMsg->append(Qt::convertFromPlainText(line, Qt::WhiteSpaceNormal));
}

// Requires only an "@", not a complete address. On failure the field turns red and takes the
// focus, and the reason goes to both the log and a message; the red goes away with the next edit,
// through the connection made in the constructor.
bool TfClientBasket_SendEmail::CheckAddress(QLineEdit *edit, const QString &caption)
{
    if (edit->text().contains(QLatin1Char('@')))
        return true;
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: red; }"));
    edit->setFocus();
    const QString text = edit->text().trimmed().isEmpty()
                             ? QStringLiteral("Корзина не отправлена: поле \"") + caption
                                   + QStringLiteral("\" не заполнено. Впишите адрес электронной почты.")
                             : QStringLiteral("Корзина не отправлена: в поле \"") + caption
                                   + QStringLiteral("\" не адрес электронной почты (нет знака @): ") + edit->text().trimmed();
    Log(text);
    seams::message(seams::BoxKind::Info, windowTitle(), text);
    return false;
}

// The buttons are disabled before events are processed, so a click already waiting cannot start a
// second sending. Processing them here lets the waiting label be painted before the long work
// begins.
void TfClientBasket_SendEmail::SetBusy(bool busy)
{
    bbSendEmail->setEnabled(!busy);
    bbClose->setEnabled(!busy);
    pLoad->setVisible(busy);
    QApplication::processEvents();
}

// Runs the whole sending in order and leaves at the first step that fails. SentObjects and
// CallWritten are reset first, so after an early return they do not show the result of an earlier
// attempt.
void TfClientBasket_SendEmail::bbSendEmailClick()
{
    SentObjects = 0;
    CallWritten = false;
    // The second address is checked only when the first passes, so the user gets one message at a
    // time.
    if (!CheckAddress(EMAIL_TO, QStringLiteral("E-mail клиента")) || !CheckAddress(EMAIL_FROM, QStringLiteral("Ваш -email")))
        return;
    SetBusy(true);
    Log(QStringLiteral("Подготавливаем корзину..."));
    // Needed on each way out after SetBusy(true) while the window exists, or its buttons would
    // stay disabled. It runs before a message is shown, so the waiting label is gone by then.
    auto finish = [this] { SetBusy(false); };

    clients::BasketLetter l;
    l.emailTo = EMAIL_TO->text();
    l.emailFrom = EMAIL_FROM->text();
    l.nFrom = N_FROM->text();
    l.nClient = N_CLIENT->text();
    l.subject = SUBJECT->text();
    l.kommBegin = KOMM_BEGIN->toPlainText();
    l.kommEnd = KOMM_END->toPlainText();
    l.withKomm = cbKOMM->isChecked();
    l.withKommBasket = cbKOMMBASKET->isChecked();
    int objects = 0;
    // Only rows marked for e-mail are counted, and the count is a by-product of composing the
    // letter; that is why the limits are tested further down.
    const QByteArray xml = clients::BasketXml(SNUM, QDateTime::currentDateTime(), l, BasketRows, &objects);
    const QString folder = ProgramPath + QStringLiteral("Tmp");
    // An ID that is not a number converts to 0 and gives a name ending in "_0.xml".
    const QString path = folder + QLatin1Char('/') + clients::BasketFileName(SNUM, ID->text().trimmed().toLongLong());
    QString error;
    // The file's name is sent with it: made new, put at its name once whole
    // and held until it is sent, so that an emptying of Tmp meanwhile (a
    // placement in the catalogue, here or on another workstation) leaves it.
    scratch::File file;
    // The folder is expected to exist and is not created here.
    if (!QDir(folder).exists())
        error = QStringLiteral("Нет папки ") + QDir::toNativeSeparators(folder) + QLatin1Char('.');
    else if (!file.createFor(folder, QFileInfo(path).fileName()) || !file.write(xml) || !file.place())
        error = file.errorString();
    if (!error.isEmpty()) {
        const QString text = file.error() ? error
                                          : QStringLiteral("Не удалось записать файл корзины ") + QDir::toNativeSeparators(path)
                                                + QStringLiteral(": ") + error;
        Log(text);
        finish();
        ShowError(text);
        return;
    }
    // Exactly 30 objects still go out; 31 are refused. The number is also written out in this
    // message and in the lb30max label, so a change of the constant has to be made in those texts
    // too.
    if (objects > clients::kBasketMailMax) {
        Log(QStringLiteral("Корзина не отправлена. Более 30 объектов отправлять невозможно. У Вас в корзине ") +
            QString::number(objects) + QLatin1Char(' ')
            + PluralForm(objects, QStringLiteral("объект"), QStringLiteral("объекта"), QStringLiteral("объектов"))
            + QLatin1Char('.'));
        lb30max->show();
        finish();
        return;
    }
    if (objects == 0) {
        const QString text = QStringLiteral("Отметьте объекты для отправки: в корзине нет отмеченных объектов.");
        Log(text);
        finish();
        seams::message(seams::BoxKind::Info, windowTitle(), text);
        return;
    }

    svc::Form form(svc::Encoding::QuotedPrintable);
    form.field(QStringLiteral("SNUM"), SNUM);
    form.file(QStringLiteral("tavo[]"), file, QStringLiteral("text"));
    Log(QStringLiteral("Отправка информации на сервер для обработки..."));
    svc::Options opt;
    opt.profile = svc::Profile::Browser;
    // Becomes null when the dialog is destroyed, which lets the progress callback and the code
    // after the post notice it.
    const QPointer<TfClientBasket_SendEmail> self(this);
    opt.progress = [self](qint64 got, qint64 total) {
        // An unknown total of 0 would divide by zero, so the bar stays at 0 then. Otherwise 512 of
        // 2048 bytes give 25. The product is computed in 64 bits before it is narrowed to int.
        if (self)
            self->pbDownload->setValue(total > 0 ? int(got * 100 / total) : 0);
    };
    lbStatus->setText(QStringLiteral("Отправка..."));
    // Closing the window breaks the sending off; nothing is said after it.
    const svc::Reply r = svc::Post(clients::kBasketMailPath, form, windowwait::For(this, opt));
    // Must come before any use of a member: the window can be closed during the post, and then not
    // even finish may be called.
    if (windowwait::Gone(self))
        return;
    lbStatus->setText(QStringLiteral("Done"));
    pbDownload->setValue(r.ok ? 100 : 0);
    // Covers a failed transfer; what the service answered is judged separately below.
    if (!r.ok) {
        const QString text = QStringLiteral("Корзина не отправлена: ") + r.error;
        Log(text);
        finish();
        ShowError(text);
        return;
    }
    Log(r.text());
    // A completed transfer is not enough: the basket counts as sent only if the answer contains
    // "success". The answer is logged beforehand, so it can be read in either case.
    if (!r.contains(QStringLiteral("success"))) {
        const QString text = QStringLiteral("Сервис не подтвердил отправку корзины. Ответ сервиса: ") + r.text().trimmed();
        finish();
        ShowError(text);
        return;
    }
    // Set before the journal is touched, because the service has confirmed the letter by now,
    // whatever happens to the note.
    SentObjects = objects;
    const QString tel = TEL1->text().trimmed();
    if (!tel.isEmpty()) {
        try {
            dm1->IBTransaction.StartTransaction();
            clients::WriteBasketCall(dm1->qTemp, tel, clients::BasketCallText(EMAIL_TO->text(), objects),
                                     QDateTime::currentDateTime());
            dm1->IBTransaction.CommitRetaining();
            // Set only after the commit, so true means that the note is really stored.
            CallWritten = true;
        } catch (const DbError &e) {
            // Undoes just the journal note. The letter has gone out, so SentObjects keeps its
            // value while CallWritten stays false.
            dm1->IBTransaction.Rollback();
            finish();
            ShowError(e);
            return;
        }
    }
    finish();
}
