/*
 * Sends records to the agency cloud and removes them, showing each step in the caller's panel. An
 * upload reads the contacts, builds the form from the database record, posts it and, only when
 * Succeeded accepts the answer, adds the id to the membership list; a failed read and a refused
 * post end in the same failure notice. Repaint and Pause let the windows redraw during the work
 * with user input held back. The panel must outlive the call.
 */
#include "sharing/cloudupload.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "platform/seams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace cloud {

namespace {

const QString kWaitUpload = QStringLiteral("Ожидайте. Идет размещение в облаке Вашего агентства");
const QString kUploaded = QStringLiteral("Информация успешно размещена в облаке Вашего агентства");
const QString kNotUploaded = QStringLiteral("Ошибка. Информация не размещена. Повторите позже.");
const QString kContactsNotice = QStringLiteral("Подставляются Ваши контакты (согласно константе 12,13,14,15)");

QString AddPath(Kind kind)
{
    return Path(kind == Kind::Sale   ? QStringLiteral("an_pr_add.php")
                : kind == Kind::Rent ? QStringLiteral("an_ar_add.php")
                                     : QStringLiteral("an_client_add.php"));
}

QString DeletePath(Kind kind)
{
    return Path(kind == Kind::Sale   ? QStringLiteral("an_pr_del.php")
                : kind == Kind::Rent ? QStringLiteral("an_ar_del.php")
                                     : QStringLiteral("an_client_del.php"));
}

void Repaint()
{
    // Input stays in the queue and is not dropped. The notice gets painted before the request
    // starts, and a click cannot start a second action inside the first.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Finish(CloudPanel *panel)
{
    panel->lblStr2->hide();
    panel->hide();
}

// The agency's contacts (constants 12 to 15), read once for a whole run.
// False when they cannot be read: nothing is sent then, since the owner's own
// numbers must not go out in place of the agency's.
bool ReadContacts(AgencyContacts &c)
{
    try {
        c = ReadAgencyContacts();
        return true;
    } catch (const DbError &e) {
        qWarning("cloud upload: constants 12-15 not read: %s", qPrintable(e.text()));
        return false;
    }
}

// The record's body, or false when the record is gone or unreadable.
bool Body(Kind kind, qint64 id, bool oneObject, const AgencyContacts &c, svc::Form &form)
{
    // The form is assigned only after every read for it has worked, so on false it is still as the
    // caller passed it.
    QSqlRecord r;
    try {
        if (!ReadRecord(kind, id, r))
            return false;
        switch (kind) {
        case Kind::Sale:
            // A single sale object goes in eight-bit encoding, one out of a selection in
            // quoted-printable; the rent and client calls take no encoding argument.
            form = SaleUpload(r, SNUM, c, oneObject,
                              oneObject ? svc::Encoding::EightBit : svc::Encoding::QuotedPrintable);
            break;
        case Kind::Rent:
            form = RentUpload(r, SNUM, c, oneObject);
            break;
        case Kind::Client:
            form = ClientUpload(r, SNUM, c, RequirementsText(ReadRequirements(id)));
            break;
        }
    } catch (const DbError &e) {
        qWarning("cloud upload: record %lld not read: %s", id, qPrintable(e.text()));
        return false;
    }
    return true;
}

} // namespace

CloudPanel::CloudPanel(QWidget *window) : QFrame(window)
{
    // The style sheet in ShowLook selects the frame by this name; renaming it here alone would
    // lose the background and border.
    setObjectName(QStringLiteral("pnlOblako"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 10, 16, 10);
    lblStr = new QLabel(this);
    lblStr->setObjectName(QStringLiteral("lblStr"));
    lblStr->setAlignment(Qt::AlignCenter);
    QFont f = lblStr->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    lblStr->setFont(f);
    lblStr2 = new QLabel(this);
    lblStr2->setObjectName(QStringLiteral("lblStr2"));
    lblStr2->setAlignment(Qt::AlignCenter);
    lblStr2->hide();
    lay->addWidget(lblStr);
    lay->addWidget(lblStr2);
    hide();
}

QString CloudPanel::Text() const
{
    return lblStr->text();
}

void CloudPanel::ShowLook(Look look, const QString &text)
{
    // A new style sheet polishes the panel again: only when the look changes.
    if (look != m_look || !m_styled) {
        // Windows colour values: 0x800000 navy, 0x00FFFF yellow, 0x0000FF red.
        const char *bg = look == Look::Success ? "#ffff00" : "#ffffff";
        const char *fg = look == Look::Failure ? "#ff0000" : "#000080";
        setStyleSheet(QStringLiteral("QFrame#pnlOblako { background: %1; border: 1px solid #808080; }"
                                     " QLabel { color: %2; background: transparent; }")
                          .arg(QLatin1String(bg), QLatin1String(fg)));
        // m_look starts as Waiting, so without this flag a first Waiting notice would count as
        // unchanged and get no style.
        m_styled = true;
    }
    m_look = look;
    lblStr->setText(text);
    // The size follows the text and must be settled before the position. In a window of 800 by 600
    // a panel of 300 by 80 lands at x 250 and y 200 - 40 = 160; in a very low window y stops at 0.
    adjustSize();
    if (QWidget *w = parentWidget()) {
        const int width = qMin(this->width(), w->width());
        resize(width, height());
        move(int(std::lround((w->width() - width) / 2.0)), qMax(0, w->height() / 3 - height() / 2));
    }
    show();
    raise();
    emit shown(look, text);
    Repaint();
}

void CloudPanel::KeepUntilNextAction()
{
    // The filter sits on the application, so that a click or key anywhere in the program ends the
    // notice, not only one over the panel.
    if (!m_keeping)
        qApp->installEventFilter(this);
    m_keeping = true;
}

bool CloudPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (m_keeping && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
        m_keeping = false;
        qApp->removeEventFilter(this);
        lblStr2->hide();
        hide();
    }
    // The event goes on to its target: the click that closes the notice also does its usual work.
    return QFrame::eventFilter(watched, event);
}

NoticePauses &Pauses()
{
    // One object for the whole program: a change made through the reference applies to every later
    // notice.
    static NoticePauses p;
    return p;
}

void Pause(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    // This is a nested loop: timers and other non-input events are still handled during the wait,
    // so other code can run before Pause returns.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

const QString kOffline =
    QStringLiteral("Нет связи с сервисом: облако Агентства сейчас недоступно. Проверьте подключение к интернету и повторите позже.");
const QString kNotInCloud = QStringLiteral("Этой записи нет в облаке Агентства.");

namespace {
bool online()
{
    if (!IsOnline)
        seams::message(seams::BoxKind::Info, ApplicationTitle, kOffline);
    return IsOnline;
}
} // namespace

bool UploadOne(Kind kind, qint64 id, CloudPanel *panel)
{
    if (id <= 0 || !online())
        return false;
    svc::Form form;
    AgencyContacts c;
    // Body is not tried when the contacts fail. The result is kept until after the waiting notice,
    // so a failed read is shown to the user like a failed post.
    const bool read = ReadContacts(c) && Body(kind, id, true, c, form);
    panel->lblStr2->clear();
    panel->lblStr2->hide();
    // The second line is set before ShowLook, which sizes the panel to both lines.
    if (kind != Kind::Client && c.active()) {
        panel->lblStr2->setText(kContactsNotice);
        panel->lblStr2->show();
    }
    panel->ShowLook(CloudPanel::Look::Waiting, kWaitUpload);
    // A record deleted meanwhile is not sent empty.
    const bool ok = read && Succeeded(svc::Post(AddPath(kind), form));
    if (ok) {
        // The success stays in view until the next click or key.
        panel->ShowLook(CloudPanel::Look::Success, kUploaded);
        Pause(Pauses().success);
        AddMember(Membership(), id);
        // Unlike the other endings, this one does not call Finish; the event filter hides the
        // panel later.
        panel->KeepUntilNextAction();
        return true;
    }
    panel->ShowLook(CloudPanel::Look::Failure, kNotUploaded);
    Pause(Pauses().failure);
    Finish(panel);
    return false;
}

QList<qint64> UploadSelected(Kind kind, const QList<qint64> &ids, CloudPanel *panel)
{
    QList<qint64> done;
    if (!RowChosen(!ids.isEmpty()))
        return done;
    // A selection of 100 goes through; 101 is refused as a whole, and no part of it is sent.
    if (ids.size() > kMaxSelected) {
        seams::message(seams::BoxKind::Warning, QStringLiteral("Внимание"),
                       QStringLiteral("Больше 100 объектов за раз помещать в облако нельзя. Ваш объем ")
                           + QString::number(ids.size()) + QStringLiteral(" записей."));
        return done;
    }
    const QString question = kind == Kind::Sale
                                 ? QStringLiteral("Вы точно хотите передать выбранные объекты в Продажа (облако)?")
                                 : QStringLiteral("Вы точно хотите передать выбранные объекты в Аренда (облако)?");
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"), question, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return done;
    panel->lblStr2->hide();
    AgencyContacts c;
    // When this is false the loop still runs, and each record ends in the failure notice without a
    // request.
    const bool contacts = ReadContacts(c);
    // Objects that go one after another without pauses would spend more on
    // redrawing the window under the notice than on being sent: the notice is
    // then redrawn at most every kRedrawMs. A failure, and a notice that stays
    // for a pause, are always shown.
    constexpr qint64 kRedrawMs = 100;
    QElapsedTimer drawn;
    auto notice = [&](CloudPanel::Look look, const QString &text, int pause) {
        // With pauses of 0 and 20 ms a record, about one record in five redraws the panel. With
        // the default pauses the 200 ms wait alone exceeds the limit, so the waiting notice that
        // follows it is shown.
        if (pause <= 0 && look != CloudPanel::Look::Failure && drawn.isValid() && drawn.elapsed() < kRedrawMs)
            return;
        panel->ShowLook(look, text);
        drawn.start();
    };
    for (const qint64 id : ids) {
        svc::Form form;
        const bool read = contacts && Body(kind, id, false, c, form);
        notice(CloudPanel::Look::Waiting, kWaitUpload, 0);
        // A failure does not stop the run: the next record is still tried, and done keeps the
        // accepted ids in the order given.
        if (read && Succeeded(svc::Post(AddPath(kind), form))) {
            notice(CloudPanel::Look::Success,
                   QStringLiteral("ID:") + QString::number(id) + QStringLiteral(" успешно размещен в облаке Вашего агентства"),
                   Pauses().success);
            Pause(Pauses().success);
            AddMember(Membership(), id);
            done << id;
        } else {
            notice(CloudPanel::Look::Failure, kNotUploaded, Pauses().failure);
            Pause(Pauses().failure);
        }
    }
    Finish(panel);
    return done;
}

bool DeleteOne(Kind kind, qint64 id, CloudPanel *panel)
{
    if (id <= 0 || !online())
        return false;
    panel->lblStr2->hide();
    panel->ShowLook(CloudPanel::Look::Waiting, QStringLiteral("Ожидайте. Идет подготовка к удалению объекта в облаке..."));
    svc::Form form;
    // No database record is read here, so an entry can be taken out of the cloud even after its
    // own record is gone.
    form.field(QStringLiteral("SNUM"), SNUM).field(QStringLiteral("IDDEL"), QString::number(id));
    const bool ok = Succeeded(svc::Post(DeletePath(kind), form));
    if (ok) {
        // The list changes only on an accepted answer; after a failure the id stays listed as
        // being in the cloud.
        RemoveMember(Membership(), id);
        panel->ShowLook(CloudPanel::Look::Success, QStringLiteral("Объект удален из облака Агентства"));
        Pause(Pauses().success);
    } else {
        panel->ShowLook(CloudPanel::Look::Failure, QStringLiteral("Ошибка удаления. Повторите позже."));
        Pause(Pauses().failure);
    }
    Finish(panel);
    return ok;
}

} // namespace cloud
