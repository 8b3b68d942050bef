/*
 * Runs the window in which the user checks an object's data and sends it to the MLS.
 * RegisterOpeners ties the browsers' menu commands to code that reads the current record afresh,
 * builds a request from it and hands it to OpenTransfer, which fills the window and runs it
 * modally. BitBtn1Click then collects the edited texts, stores the login, posts the form and, once
 * the object is accepted, marks the source record and has the opener's list re-read. The password
 * is kept in a variable of this unit, so it passes from one window to the next within a run.
 */
#include "sharing/somutil.h"

#include "app/buttonwait.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "listings/adbrowser.h"
#include "listings/adwindows.h"
#include "objects/ownbrowser.h"
#include "platform/controls.h"
#include "platform/inifile.h"
#include "platform/seams.h"
#include "sharing/cloudupload.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QVBoxLayout>
#include <QtDebug>

// The window now open, or null. OpenTransfer sets it and the destructor clears it.
TfSomUtil *fSomUtil = nullptr;

namespace {

// A message box with the OK button, titled with the program's title.
void Say(const QString &text)
{
    seams::message(seams::BoxKind::Info, ApplicationTitle, text);
}

// The ini section holding the keys Email, Agent_email and Psw.
const QString kSection = QStringLiteral("SOM");
const QString kNoLogin = QStringLiteral("Укажите Login и Password для SOM API");
const QString kWait = QStringLiteral("Ожидайте. Идет размещение в SOM");
const QString kDone = QStringLiteral("Информация успешно передана в SOM MLS");
const QString kFailed = QStringLiteral("Ошибка. Информация не размещена. Повторите позже.");
// How long the panel keeps its closing text before it is hidden; a failure stays longer so that it
// can be read.
constexpr int kDonePauseMs = 300;
constexpr int kFailedPauseMs = 1000;

// It outlives the window: BitBtn1Click sets it, the next window's FormShow fills the edit from it,
// and ForgetPassword empties it.
QString g_password;   // the MLS password typed in this run

// The form-variable names of the own-object browsers and the list each re-reads.
QString ReopenHandler(MlsSource source)
{
    // Advertisement lists are re-read by one handler name, own-object lists by another. An empty
    // result tells BitBtn1Click that there is no list to call.
    switch (source) {
    case MlsSource::NoCommissionAd:
    case MlsSource::PrivateAd:
        return QStringLiteral("ReopenInet");
    case MlsSource::OwnSale:
    case MlsSource::OwnRent:
        return QStringLiteral("ReopenKeepPosition");
    case MlsSource::None:
        break;
    }
    return QString();
}

QLineEdit *Edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QComboBox *Combo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    // Without this, pressing Enter on a typed text would add it to the list.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    // addItems selects the first entry of an empty combo, so without this reset the type would
    // open as "дом " although nobody chose it.
    c->setCurrentIndex(-1);
    c->setEditText(QString());
    return c;
}

QPlainTextEdit *Memo(QWidget *parent, const char *name)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    // Tab moves on to the next field instead of going into the text as a character.
    m->setTabChangesFocus(true);
    return m;
}

// 16316664 is F8F8F8 in hexadecimal. Its three bytes are equal, so the Windows order (blue first)
// and the style sheet's order (red first) give the same colour.
void Grey(QLineEdit *e)
{
    // Windows colour value 16316664: a light grey.
    e->setStyleSheet(QStringLiteral("QLineEdit { background: #f8f8f8; }"));
}

// Reads one whole row by id. The table name is put into the text because a placeholder cannot
// stand for one, so callers must pass a fixed name, never typed text; the id is bound. An empty
// record means no such row, and a DbError goes up to the openers, which catch it.
QSqlRecord ReadRecord(const char *table, qint64 id)
{
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("select * from %1 where id=?").arg(QLatin1String(table)), {id});
    return q.next() ? q.record() : QSqlRecord();
}

// The record is captured by value, so the returned function stays valid after the caller's record
// is gone. A column the table lacks gives an invalid QVariant, which Price treats as null.
mls::FieldFn FieldsOf(const QSqlRecord &rec)
{
    return [rec](const QString &f) { return rec.indexOf(f) >= 0 ? rec.value(f) : QVariant(); };
}

} // namespace

// The object's types of the MLS, in its order (the repeated entry of the
// service's list stands once).
static QStringList ObjectTypes()
{
    // The spaces that end the first entries belong to them: the combo returns the text as it
    // stands, so "дом " picked here keeps its space, while "дом" filled from a record has none.
    return {QStringLiteral("дом "),
            QStringLiteral("квартира "),
            QStringLiteral("комната "),
            QStringLiteral("апартамент "),
            QStringLiteral("таунхаус "),
            QStringLiteral("участок "),
            QStringLiteral("ресторан, кафе (общепит)"),
            QStringLiteral("офис"),
            QStringLiteral("производство и промышленность"),
            QStringLiteral("склад"),
            QStringLiteral("магазин (торговое помещение)"),
            QStringLiteral("помещение свободного назначения"),
            QStringLiteral("здание"),
            QStringLiteral("гараж, паркоместо"),
            QStringLiteral("санаторий, пансионат, база отдыха"),
            QStringLiteral("отель, гостиница, хостел"),
            QStringLiteral("парикмахерская, салон красоты"),
            QStringLiteral("ночной клуб, бильярдный клуб"),
            QStringLiteral("фитнес клуб, спортзал"),
            QStringLiteral("баня, сауна"),
            QStringLiteral("аптека, клиника, мед. кабинет"),
            QStringLiteral("торговый центр (тц,трц), бизнес центр"),
            QStringLiteral("заправка, нефтебаза"),
            QStringLiteral("автосервис, сто, шиномонтаж, автомойка"),
            QStringLiteral("парковка, паркинг, стоянка")};
}

// Lays the window out on a grid of four columns: caption, field, caption, field. Everything is
// created with this window as parent, so it is destroyed with it. The order of the blocks is the
// order of the rows, since each takes the next value of row.
TfSomUtil::TfSomUtil(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSomUtil"));
    setWindowTitle(QStringLiteral("Передача в \"SOM MLS\""));
    auto *lay = new QVBoxLayout(this);

    auto *grid = new QGridLayout;
    lay->addLayout(grid);
    int row = 0;
    auto label = [this](const QString &text) { return new QLabel(text, this); };
    // Puts one caption and one widget on a row of their own, the widget across the three remaining
    // columns, and moves row on. Rows with two pairs or a nested layout are placed by hand and
    // must raise row themselves, or the next one lands on top of them.
    auto line = [&](const QString &caption, QWidget *w, int span = 3) {
        grid->addWidget(label(caption), row, 0);
        grid->addWidget(w, row, 1, 1, span);
        ++row;
    };

    eEmail = Edit(this, "eEmail");
    Grey(eEmail);
    ePsw = Edit(this, "ePsw");
    ePsw->setEchoMode(QLineEdit::Password);
    Grey(ePsw);
    grid->addWidget(label(QStringLiteral("Login SOM API")), row, 0);
    grid->addWidget(eEmail, row, 1);
    grid->addWidget(label(QStringLiteral("Password")), row, 2);
    grid->addWidget(ePsw, row, 3);
    ++row;

    eObject_city = Edit(this, "eObject_city");
    line(QStringLiteral("Город"), eObject_city);
    eObject_type = Combo(this, "eObject_type", ObjectTypes());
    eType = Combo(this, "eType",
                  {QStringLiteral("продажа"), QStringLiteral("покупка"), QStringLiteral("сдать"), QStringLiteral("снять")});
    grid->addWidget(label(QStringLiteral("Тип")), row, 0);
    grid->addWidget(eObject_type, row, 1);
    grid->addWidget(label(QStringLiteral("Операция")), row, 2);
    grid->addWidget(eType, row, 3);
    ++row;
    eNotes = Memo(this, "eNotes");
    eNotes->setMinimumHeight(90);
    line(QStringLiteral("Описание"), eNotes);
    eClient_fio = Edit(this, "eClient_fio");
    line(QStringLiteral("Имя клиента"), eClient_fio);

    ePhone1 = Edit(this, "ePhone1");
    ePhone2 = Edit(this, "ePhone2");
    ePhone3 = Edit(this, "ePhone3");
    // Three edits share one row through a nested layout; line() takes only a widget, so this row
    // is added directly.
    auto *phones = new QHBoxLayout;
    phones->addWidget(ePhone1);
    phones->addWidget(ePhone2);
    phones->addWidget(ePhone3);
    grid->addWidget(label(QStringLiteral("Телефоны")), row, 0);
    grid->addLayout(phones, row, 1, 1, 3);
    ++row;

    ePrice = Edit(this, "ePrice");
    eCurrency = Combo(this, "eCurrency",
                      {QStringLiteral("usd"), QStringLiteral("eur"), QStringLiteral("uah"), QStringLiteral("rub")});
    grid->addWidget(label(QStringLiteral("Цена")), row, 0);
    grid->addWidget(ePrice, row, 1);
    grid->addWidget(eCurrency, row, 2, 1, 2);
    ++row;

    eDistrict = Edit(this, "eDistrict");
    line(QStringLiteral("Район"), eDistrict);
    eStreet = Edit(this, "eStreet");
    line(QStringLiteral("Улица"), eStreet);
    eHouse_num = Edit(this, "eHouse_num");
    eFlat_num = Edit(this, "eFlat_num");
    grid->addWidget(label(QStringLiteral("№ дома")), row, 0);
    grid->addWidget(eHouse_num, row, 1);
    grid->addWidget(label(QStringLiteral("№ кв.")), row, 2);
    grid->addWidget(eFlat_num, row, 3);
    ++row;

    eArea = Edit(this, "eArea");
    eArea_living = Edit(this, "eArea_living");
    eArea_kitchen = Edit(this, "eArea_kitchen");
    auto *areas = new QHBoxLayout;
    areas->addWidget(eArea);
    areas->addWidget(eArea_living);
    areas->addWidget(eArea_kitchen);
    grid->addWidget(label(QStringLiteral("О/Ж/К")), row, 0);
    grid->addLayout(areas, row, 1, 1, 3);
    ++row;
    eArea_land = Edit(this, "eArea_land");
    auto *land = new QHBoxLayout;
    land->addWidget(eArea_land);
    land->addWidget(label(QStringLiteral("соток")));
    land->addStretch();
    grid->addWidget(label(QStringLiteral("Участок")), row, 0);
    grid->addLayout(land, row, 1, 1, 3);
    ++row;

    eRooms = Edit(this, "eRooms");
    eFloor = Edit(this, "eFloor");
    eFloors = Edit(this, "eFloors");
    auto *rooms = new QHBoxLayout;
    rooms->addWidget(eRooms);
    rooms->addWidget(label(QStringLiteral("Этаж")));
    rooms->addWidget(eFloor);
    rooms->addWidget(label(QStringLiteral("Этажность")));
    rooms->addWidget(eFloors);
    grid->addWidget(label(QStringLiteral("Комнат")), row, 0);
    grid->addLayout(rooms, row, 1, 1, 3);
    ++row;
    eCondition = Edit(this, "eCondition");
    line(QStringLiteral("Состояние "), eCondition);
    eHeadline = Edit(this, "eHeadline");
    line(QStringLiteral("Рекламный\nзаголовок"), eHeadline);
    ePromo = Memo(this, "ePromo");
    ePromo->setMinimumHeight(70);
    line(QStringLiteral("Рекламный текст"), ePromo);
    eAgent_email = Edit(this, "eAgent_email");
    line(QStringLiteral("Email сотрудника в SOM"), eAgent_email);
    // The two field columns share the spare width, and the caption columns keep the width of their
    // texts.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Two hidden edits carry the source page and the opener's tag from Fill to Values, though the
    // user never sees them.
    eLink = Edit(this, "eLink");
    eLink->hide();
    eSrc = Edit(this, "eSrc");
    eSrc->hide();

    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Передать в\nSOM MLS"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    QFont bold = BitBtn1->font();
    bold.setBold(true);
    BitBtn1->setFont(bold);
    BitBtn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    lay->addLayout(buttons);

    auto *markRow = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgMark"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16));
    auto *note = label(QStringLiteral("Если напротив объявления горит эта метка, значит объект уже передан в SOM MLS"));
    note->setWordWrap(true);
    markRow->addWidget(icon);
    markRow->addWidget(note, 1);
    lay->addLayout(markRow);

    // The panel is not part of the layout; BitBtn1Click shows it for the wait and the outcome and
    // hides it again.
    pnlOblako = new cloud::CloudPanel(this);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    // Must come after all rows are added, because the height is taken from the finished layout;
    // only the width is fixed.
    resize(560, sizeHint().height());
}

TfSomUtil::~TfSomUtil()
{
    // Cleared only while it still names this window, so destroying an older one does not wipe the
    // pointer to a newer one.
    if (fSomUtil == this)
        fSomUtil = nullptr;
}

// Copies the request into the edits and remembers which record it came from. Values is its mirror,
// so a new field has to be added to both, and to mls::Parts if it is to be sent.
void TfSomUtil::Fill(const MlsTransferRequest &r)
{
    eObject_city->setText(r.object_city);
    // Sets the text without looking for it in the list, so a value the list lacks is still shown
    // and returned by Values.
    eObject_type->setEditText(r.object_type);
    eType->setEditText(r.type);
    eNotes->setPlainText(r.notes);
    eClient_fio->setText(r.client_fio);
    ePhone1->setText(r.phone1);
    ePhone2->setText(r.phone2);
    ePhone3->setText(r.phone3);
    ePrice->setText(r.price);
    eCurrency->setEditText(r.currency);
    eDistrict->setText(r.district);
    eStreet->setText(r.street);
    eHouse_num->setText(r.house_num);
    eFlat_num->setText(r.flat_num);
    eArea->setText(r.area);
    eArea_living->setText(r.area_living);
    eArea_kitchen->setText(r.area_kitchen);
    eArea_land->setText(r.area_land);
    eRooms->setText(r.rooms);
    eFloor->setText(r.floor);
    eFloors->setText(r.floors);
    eCondition->setText(r.condition);
    eHeadline->setText(r.headline);
    ePromo->setPlainText(r.promo);
    eLink->setText(r.photos);
    if (!r.agent_email.isEmpty())
        eAgent_email->setText(r.agent_email);
    eSrc->setText(r.src);
    // No edit shows the kind and the id, so the user cannot change which record gets marked.
    m_source = r.source;
    m_id = r.id;
}

// Returns the texts as they stand now, with the user's corrections and untrimmed, together with
// the record Fill remembered.
MlsTransferRequest TfSomUtil::Values() const
{
    MlsTransferRequest r;
    r.object_city = eObject_city->text();
    r.object_type = eObject_type->currentText();
    r.type = eType->currentText();
    r.notes = eNotes->toPlainText();
    r.client_fio = eClient_fio->text();
    r.phone1 = ePhone1->text();
    r.phone2 = ePhone2->text();
    r.phone3 = ePhone3->text();
    r.price = ePrice->text();
    r.currency = eCurrency->currentText();
    r.district = eDistrict->text();
    r.street = eStreet->text();
    r.house_num = eHouse_num->text();
    r.flat_num = eFlat_num->text();
    r.area = eArea->text();
    r.area_living = eArea_living->text();
    r.area_kitchen = eArea_kitchen->text();
    r.area_land = eArea_land->text();
    r.rooms = eRooms->text();
    r.floor = eFloor->text();
    r.floors = eFloors->text();
    r.condition = eCondition->text();
    r.headline = eHeadline->text();
    r.promo = ePromo->toPlainText();
    r.photos = eLink->text();
    r.agent_email = eAgent_email->text();
    r.src = eSrc->text();
    r.source = m_source;
    r.id = m_id;
    return r;
}

void TfSomUtil::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A window can be shown more than once; only the first time loads the login, so a later show
    // does not overwrite what was typed. The flag is set before the call, so a show event arriving
    // during FormShow's message does not start it again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Both FormShow and BitBtn1Click go through this check and must stop on false, because the window
// is then about to close.
bool TfSomUtil::IniPresent()
{
    const QString path = ProgramIniPath();
    if (QFileInfo::exists(path))
        return true;
    // The window cannot keep the login: it closes, the program goes on.
    ShowError(QStringLiteral("Не найден файл ") + path + QStringLiteral(" !"));
    // Queued, because this can run inside showEvent: the dialog is closed from the event loop
    // after the handler has returned, not in the middle of being shown.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return false;
}

void TfSomUtil::FormShow()
{
    if (!IniPresent())
        return;
    IniFile ini(ProgramIniPath());
    eEmail->setText(ini.value(kSection, QStringLiteral("Email")));
    eAgent_email->setText(ini.value(kSection, QStringLiteral("Agent_email")));
    // A password an earlier version kept in the file is offered once; the
    // next transfer takes it out of the file.
    QString psw = g_password;
    // The password typed in this run comes first; the one in the file is read only when there is
    // none.
    if (psw.isEmpty())
        psw = ini.value(kSection, QStringLiteral("Psw"));
    ePsw->setText(psw);
}

// Sends the object in a fixed order: check the login, store the settings, post, judge the reply,
// mark the record, re-read the list, close. A refusal at the login check or from the service
// leaves the window open with its data, and the source record is marked only after the service has
// accepted the object.
void TfSomUtil::BitBtn1Click()
{
    // The length is counted with spaces and for each field: "ab" in either is refused, "abc" in
    // both goes on.
    if (ePsw->text().size() < 3 || eEmail->text().size() < 3) {
        Say(kNoLogin);
        return;
    }
    if (!IniPresent())
        return;
    // Stored before the sending, so the login is kept even when the transfer fails.
    IniFile ini(ProgramIniPath());
    ini.setValue(kSection, QStringLiteral("Email"), eEmail->text().trimmed());
    ini.setValue(kSection, QStringLiteral("Agent_email"), eAgent_email->text().trimmed());
    // Emptied only when it holds something, so a file without this key does not get one.
    if (!ini.value(kSection, QStringLiteral("Psw")).isEmpty())
        ini.setValue(kSection, QStringLiteral("Psw"), QString());
    SaveSettings(ini, ApplicationTitle, QStringLiteral("данные входа в MLS"));
    // Remembered before the reply is known; after a failed try the next window still offers it.
    g_password = ePsw->text().trimmed();

    pnlOblako->ShowLook(cloud::CloudPanel::Look::Waiting, kWait);
    // Taken once before the wait: the form and the later call to the opener's list both use this
    // copy, whatever happens to the edits meanwhile.
    const MlsTransferRequest values = Values();
    svc::Form form;
    mls::BuildForm(form, mls::Parts(SNUM, eEmail->text(), ePsw->text(), values));
    // Closing the window breaks the transfer off; nothing is said after it.
    const QPointer<TfSomUtil> self(this);
    // Declared outside the block below so that it outlives the waiting guard.
    svc::Reply reply;
    {
        // The guard covers just the request: it ends with the block, before the outcome is judged
        // and the panel pauses.
        const buttonwait::Waiting waiting(BitBtn1, buttonwait::kSending);
        reply = svc::Post(QString::fromLatin1(mls::kPath), form, windowwait::For(this));
    }
    // The window may have gone while Post was waiting, so this must come before any member is
    // touched. The QPointer turns null when the window is deleted, whereas this would still hold
    // the old address.
    if (windowwait::Gone(self))
        return;

    // Two cases end here. With reply.ok false the reason is shown in a box as well; a complete
    // answer without "success" gets only the panel's text. Either way m_transferred is not set and
    // the record keeps its old mark.
    if (!mls::Accepted(reply)) {
        pnlOblako->ShowLook(cloud::CloudPanel::Look::Failure, kFailed);
        cloud::Pause(kFailedPauseMs);
        pnlOblako->hide();
        if (!reply.ok) {
            // No answer or an error page: say why, the data stay for another try.
            ShowError(kFailed + QStringLiteral("\n") + reply.error);
        }
        return;
    }

    // Set before the marking, so it tells that the MLS has the object even if the database then
    // refuses the mark.
    m_transferred = true;
    pnlOblako->ShowLook(cloud::CloudPanel::Look::Success, kDone);
    cloud::Pause(kDonePauseMs);
    pnlOblako->hide();
    // The record the window was opened for, whichever row its list shows now.
    QString error;
    if (!mls::MarkSource(m_source, m_id, &error)) {
        // The MLS has it: the window closes so that it is not sent twice.
        ShowError(QStringLiteral("Объект передан в SOM MLS, но отметить его в базе не удалось.\n") + error);
    } else {
        // The tag names the list to refresh: a sale opened from "fProdazhaOP2" calls
        // "ReopenKeepPosition" under that tag. For MlsSource::None the name is empty and nothing
        // is called.
        const QString handler = ReopenHandler(m_source);
        if (!handler.isEmpty())
            adwindows::callback(values.src, handler);
    }
    // Reached whether or not the mark was written, since the transfer itself succeeded.
    accept();
}

void TfSomUtil::BitBtn2Click()
{
    reject();
}

namespace mls {

// Runs one hand-over from start to end and returns when the window has closed.
void OpenTransfer(const MlsTransferRequest &r, QWidget *parent)
{
    // A request left at its defaults has id 0. That is what the Read functions below return for a
    // record that is gone, so in that case no window opens.
    if (r.id <= 0)
        return;
    auto *w = new TfSomUtil(parent);
    fSomUtil = w;
    w->Fill(r);
    // Blocks until the window closes, which is why it can be deleted right after; the destructor
    // then resets fSomUtil.
    seams::execDialog(w);
    delete w;
}

// Takes the values from the table at the moment of the call, not from the browser's row. A missing
// record gives a default request, which OpenTransfer ignores.
MlsTransferRequest ReadOwnObject(bool sale, qint64 id, const QString &src)
{
    const QSqlRecord rec = ReadRecord(sale ? "PRODAZHA" : "ARENDA", id);
    if (rec.isEmpty())
        return {};
    return FromOwnObject(sale, FieldsOf(rec), id, src);
}

MlsTransferRequest ReadNoCommissionAd(qint64 id)
{
    const QSqlRecord rec = ReadRecord("INET_BK", id);
    if (rec.isEmpty())
        return {};
    return FromNoCommissionAd(FieldsOf(rec), id);
}

// Binds the menu commands by name, so it has to run before they are used, and the strings must
// match the names the browsers ask for.
void RegisterOpeners()
{
    // One function serves both own-object browsers; the browser's kind picks the table. A widget
    // of another class or a list without a current record is passed over silently.
    const auto own = [](QWidget *w) {
        auto *b = qobject_cast<TOwnBrowser *>(w);
        if (!b || b->CurrentId() <= 0)
            return;
        const bool sale = b->BrowserKind() == ownquery::Kind::Sale;
        // The handler runs from a menu command, and an exception must not travel through Qt's
        // event handling, so a database error is caught and shown here.
        try {
            OpenTransfer(ReadOwnObject(sale, b->CurrentId(), b->Tag()), b);
        } catch (const DbError &e) {
            ShowError(e);
        }
    };
    controls::setOpener(QStringLiteral("TfProdazhaOP.SOMMLS1Click"), own);
    controls::setOpener(QStringLiteral("TfArendaOP.SOMMLS1Click"), own);
    // The advertisements browser registers with adwindows, not with controls, and its record is
    // read from INET_BK.
    adwindows::setOpener(QStringLiteral("TfInfoAnalizBK.SOMMLS1Click"), [](QWidget *w) {
        auto *b = qobject_cast<TAdBrowser *>(w);
        if (!b || b->CurrentId() <= 0)
            return;
        try {
            OpenTransfer(ReadNoCommissionAd(b->CurrentId()), b);
        } catch (const DbError &e) {
            ShowError(e);
        }
    });
}

// Empty until a transfer has been tried in this run, and again after ForgetPassword.
QString SessionPassword()
{
    return g_password;
}

// Clears only the copy in memory; the next window then falls back to the ini file's value, if
// there is one.
void ForgetPassword()
{
    g_password.clear();
}

} // namespace mls
