/*
 * Builds and runs the card on which an agent adds or edits an own object for sale or rent.
 * TOwnObjectCard holds the common controls and the whole course of work, while TfProdazhaAdd and
 * TfArendaAdd add their fields through LoadExtra and SaveExtra. On the first show FormShow fills
 * the pick lists, reads the row if seID holds an ID, and keeps the row and the card's values in
 * m_held. bbSaveClick compares against these, merges the agent's changes into the current row and
 * writes object and price history in one transaction. The caller sets seID, and eSRC if it wants
 * to be called back, before the card is shown. LastCardSave then tells that caller what was
 * stored.
 */
#include "objects/owncards.h"
#include "app/application.h"
#include "objects/cardparts.h"

#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "app/keptread.h"
#include "app/phonekeys.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "listings/adwindows.h"
#include "objects/owntypes.h"
#include "objects/ownsave.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// Each card's destructor sets its pointer back to null, provided the pointer still names that
// card.
TfProdazhaAdd *fProdazhaAdd = nullptr;
TfArendaAdd *fArendaAdd = nullptr;
// Overwritten by each successful save just before the caller is called back, so the callback can
// read it. A failed save leaves the former contents.
OwnCardSave LastCardSave;

using owntypes::OwnTable;

// --- small parts -------------------------------------------------------------------------

TPickBox::TPickBox(const QString &name, int maxLength, QWidget *parent) : QComboBox(parent)
{
    // The box must become editable before lineEdit is used, since a box that is not editable has
    // none. NoInsert keeps typed text from being added to the list, and index -1 leaves the box
    // empty.
    setObjectName(name);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setMaxLength(maxLength);
    setCurrentIndex(-1);
}

// Replaces the list and keeps the text. clear empties the edit line as well, and adding to an
// empty box may select the first item, so the text is saved first and put back last. A text that
// is not in the new list stays as typed.
void TPickBox::setItems(const QStringList &items)
{
    const QString keep = currentText();
    clear();
    addItems(items);
    setCurrentIndex(-1);
    setEditText(keep);
}

namespace {

using namespace cardparts;

} // namespace

// --- the card engine --------------------------------------------------------------------

TOwnObjectCard::TOwnObjectCard(bool sale, QWidget *parent) : QDialog(parent), m_sale(sale)
{
    const OwnTable t = sale ? OwnTable::Sale : OwnTable::Rent;
    setWindowTitle(sale ? QStringLiteral("Добавить/Редактировать продажу")
                        : QStringLiteral("Добавить/Редактировать аренду"));
    auto *lay = new QVBoxLayout(this);

    // Hidden fields.
    eSRC = line(QStringLiteral("eSRC"), 50, this);
    // The hidden fields carry state and not input: eSRC names the caller, the three old values are
    // what the save compares the price, currency and call date with, and eTmp takes a pasted
    // number.
    IDINET = number(QStringLiteral("IDINET"), std::numeric_limits<int>::max(), this);
    LINK = line(QStringLiteral("LINK"), 250, this);
    cena_old = line(QStringLiteral("cena_old"), 20, this);
    valuta_old = line(QStringLiteral("valuta_old"), 10, this);
    date_ring_old = line(QStringLiteral("date_ring_old"), 20, this);
    eTmp = line(QStringLiteral("eTmp"), 60, this);
    // They are children of the dialog but in no layout; unhidden they would lie over its top left
    // corner.
    for (QWidget *w : std::initializer_list<QWidget *>{eSRC, IDINET, LINK, cena_old, valuta_old, date_ring_old, eTmp})
        w->hide();

    // Top line.
    auto *top = new QWidget(this);
    topGrid = new QGridLayout(top);
    topGrid->setContentsMargins(0, 0, 0, 0);
    auto *dEdit = new QDateEdit(QDate::currentDate(), top);
    dEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dEdit->setCalendarPopup(true);
    dateinp = dEdit;
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->setToolTip(QStringLiteral("Дата поступления в базу"));
    src = new TPickBox(QStringLiteral("src"), 49, top);
    src->setToolTip(QStringLiteral("Источник поступления информации"));
    src->setMinimumWidth(160);
    topGrid->addWidget(label(QStringLiteral("Дата"), top), 0, 2);
    topGrid->addWidget(dateinp, 0, 3);
    topGrid->addWidget(label(QStringLiteral("Ист."), top), 0, 4);
    topGrid->addWidget(src, 0, 5);
    topGrid->setColumnStretch(6, 1);

    // Location.
    auto *gbLoc = new QGroupBox(QStringLiteral("Местоположение"), this);
    auto *loc = new QGridLayout(gbLoc);
    gorod = new TPickBox(QStringLiteral("gorod"), 35, gbLoc);
    // The limit also cuts text set by the program, not only typing. A longer stored value is
    // therefore shown shortened, which is one reason the card keeps the row as read apart from the
    // values as shown.
    rayon = new TPickBox(QStringLiteral("rayon"), sale ? 35 : 60, gbLoc);
    ulica = new TPickBox(QStringLiteral("ulica"), sale ? 35 : 250, gbLoc);
    dom = line(QStringLiteral("dom"), sale ? 15 : 100, gbLoc);
    numkv = line(QStringLiteral("numkv"), 15, gbLoc);
    orientir = new TPickBox(QStringLiteral("orientir"), 30, gbLoc);
    loc->addWidget(label(QStringLiteral("Город"), gbLoc), 0, 0);
    loc->addWidget(gorod, 0, 1);
    loc->addWidget(label(QStringLiteral("Район"), gbLoc), 0, 2);
    loc->addWidget(rayon, 0, 3);
    loc->addWidget(label(QStringLiteral("Улица"), gbLoc), 1, 0);
    loc->addWidget(ulica, 1, 1);
    auto *domRow = new QHBoxLayout;
    domRow->addWidget(label(QStringLiteral("№ дома"), gbLoc));
    domRow->addWidget(dom);
    domRow->addWidget(label(QStringLiteral("№ кв."), gbLoc));
    domRow->addWidget(numkv);
    loc->addLayout(domRow, 1, 2, 1, 2);
    loc->addWidget(label(QStringLiteral("Ориентир"), gbLoc), 2, 0);
    loc->addWidget(orientir, 2, 1);
    loc->setColumnStretch(1, 1);
    loc->setColumnStretch(3, 1);

    // Object: the common part; each card adds its own controls.
    gbObject = new QGroupBox(QStringLiteral("Объект"), this);
    objectGrid = new QGridLayout(gbObject);
    planirovka = pick(QStringLiteral("planirovka"), sale ? owntypes::SaleCardTypes() : owntypes::RentCardTypes(), 10,
                      gbObject);
    // A spin box forces a value into its range, so a stored number above the limit is shown as the
    // limit.
    komnat = number(QStringLiteral("komnat"), sale ? 20 : 10, gbObject);
    cena = number(QStringLiteral("cena"), std::numeric_limits<int>::max(), gbObject);
    cena->setSingleStep(sale ? 100 : 1000);
    cena->setGroupSeparatorShown(true);
    cena->setMinimumWidth(110);
    valuta = pick(QStringLiteral("valuta"), {}, 10, gbObject);
    etazh = number(QStringLiteral("etazh"), 200, gbObject);
    etazhnost = number(QStringLiteral("etazhnost"), 200, gbObject);
    // Made here because loading and saving are common, but placed by each card on its own tab.
    // Until then it is a child of the dialog without a layout.
    cena_m2 = area(QStringLiteral("cena_m2"), this);
    // Replaces the range that area gives: a price per metre may be far larger than an area.
    cena_m2->setRange(0, 1e9);
    valuta_m2 = pick(QStringLiteral("valuta_m2"), {}, 10, this);
    objectGrid->addWidget(label(QStringLiteral("Тип объекта"), gbObject), 0, 0);
    objectGrid->addWidget(planirovka, 0, 1);
    objectGrid->addWidget(label(sale ? QStringLiteral("Комнат, располож.") : QStringLiteral("Комнат"), gbObject), 0, 2);
    objectGrid->addWidget(komnat, 0, 3);
    objectGrid->addWidget(label(QStringLiteral("Стоимость"), gbObject), 1, 0);
    auto *price = new QHBoxLayout;
    price->addWidget(cena, 1);
    price->addWidget(valuta);
    objectGrid->addLayout(price, 1, 1);
    objectGrid->addWidget(label(QStringLiteral("Этаж/Эт-сть"), gbObject), 1, 2);
    auto *floors = new QHBoxLayout;
    floors->addWidget(etazh);
    floors->addWidget(label(QStringLiteral("/"), gbObject));
    floors->addWidget(etazhnost);
    objectGrid->addLayout(floors, 1, 3);
    objectGrid->setColumnMinimumWidth(1, 240);
    objectGrid->setColumnStretch(1, 1);
    objectGrid->setColumnStretch(3, 1);
    valuta->setMinimumWidth(70);

    // Contacts.
    auto *gbContacts = new QGroupBox(QStringLiteral("Контакты"), this);
    auto *con = new QGridLayout(gbContacts);
    KONTAKT = line(QStringLiteral("KONTAKT"), 150, gbContacts);
    KONTAKT->setToolTip(QStringLiteral("Контактное лицо"));
    Tel1 = line(QStringLiteral("Tel1"), 15, gbContacts);
    Tel2 = line(QStringLiteral("Tel2"), 15, gbContacts);
    Tel3 = line(QStringLiteral("Tel3"), 15, gbContacts);
    for (QLineEdit *e : {Tel1, Tel2, Tel3})
        e->setToolTip(QStringLiteral("Контактные телефоны"));
    SpeedButton5 = tool(QStringLiteral("SpeedButton5"), QStringLiteral("Вставить"),
                        QStringLiteral("Вставить номер телефона из буфера обмена"), gbContacts);
    lbAttention = new QPushButton(QStringLiteral("Внимание!"), gbContacts);
    lbAttention->setObjectName(QStringLiteral("lbAttention"));
    lbAttention->setToolTip(QStringLiteral("В базе уже есть объекты с этих телефонов. Смотреть!"));
    lbAttention->setStyleSheet(QStringLiteral("color: white; background: red; font-weight: bold;"));
    lbAttention->hide();
    con->addWidget(label(QStringLiteral("Контакт"), gbContacts), 0, 0);
    con->addWidget(KONTAKT, 0, 1, 1, 4);
    con->addWidget(label(QStringLiteral("Телефоны"), gbContacts), 1, 0);
    con->addWidget(Tel1, 1, 1);
    con->addWidget(Tel2, 1, 2);
    con->addWidget(Tel3, 1, 3);
    auto *conButtons = new QHBoxLayout;
    conButtons->addWidget(SpeedButton5);
    conButtons->addWidget(lbAttention);
    con->addLayout(conButtons, 1, 4);

    auto *gbKomm = new QGroupBox(QStringLiteral("Описание"), this);
    auto *kl = new QVBoxLayout(gbKomm);
    komm = memo(QStringLiteral("komm"), 5000, gbKomm);
    kl->addWidget(komm);

    // Tabs.
    tabs = new QTabWidget(this);
    // The page is built but not added to the tabs. Each card adds it after its own page and uses
    // rows 0 and 5 of the grid.
    tabTransport = new QWidget(tabs);
    transportGrid = new QGridLayout(tabTransport);
    metro1 = new TPickBox(QStringLiteral("metro1"), 50, tabTransport);
    metro2 = new TPickBox(QStringLiteral("metro2"), 50, tabTransport);
    metro3 = new TPickBox(QStringLiteral("metro3"), 50, tabTransport);
    transportGrid->addWidget(label(QStringLiteral("Ближайшие станции метро"), tabTransport), 1, 0, 1, 2);
    transportGrid->addWidget(metro1, 2, 0, 1, 2);
    transportGrid->addWidget(metro2, 3, 0, 1, 2);
    transportGrid->addWidget(metro3, 4, 0, 1, 2);
    transportGrid->setRowStretch(6, 1);

    // Photographs.
    auto *photo = new QHBoxLayout;
    feFoto = line(QStringLiteral("feFoto"), 250, this);
    SpeedButton3 = tool(QStringLiteral("SpeedButton3"), QStringLiteral("..."), QStringLiteral("Открыть папку с фото"),
                        this);
    photo->addWidget(label(QStringLiteral("Папка с фото"), this));
    photo->addWidget(feFoto, 1);
    photo->addWidget(SpeedButton3);

    // "Личные отметки".
    gbPersonal = new QGroupBox(QStringLiteral("Личные отметки"), this);
    // Row 3 is left free for the card's own marks, and so are columns 2 and 3 of row 2. The
    // private comment below stands in row 4.
    personalGrid = new QGridLayout(gbPersonal);
    status = pick(QStringLiteral("status"), owntypes::StatusCardList(t), 100, gbPersonal);
    date_status = nullableDate(QStringLiteral("date_status"), gbPersonal);
    DATE_RING = nullableDate(QStringLiteral("DATE_RING"), gbPersonal);
    SpeedButton2 = tool(QStringLiteral("SpeedButton2"), QStringLiteral("История"), QStringLiteral("История общения"),
                        gbPersonal);
    SpeedButton4 = tool(QStringLiteral("SpeedButton4"), QStringLiteral("+ Звонок"), QStringLiteral("Добавить звонок"),
                        gbPersonal);
    interes = pick(QStringLiteral("interes"), owntypes::InterestLevels(), 5, gbPersonal);
    // CardValues cuts the text to the same 218 characters; the two numbers must be changed
    // together.
    KOMMPRIVAT = memo(QStringLiteral("KOMMPRIVAT"), 218, gbPersonal);
    KOMMPRIVAT->setToolTip(QStringLiteral("Личный комментарий"));
    KOMMPRIVAT->setMaximumHeight(60);
    personalGrid->addWidget(label(QStringLiteral("Статус"), gbPersonal), 0, 0);
    personalGrid->addWidget(status, 0, 1);
    personalGrid->addWidget(label(QStringLiteral("Дата статуса"), gbPersonal), 0, 2);
    personalGrid->addWidget(date_status, 0, 3);
    personalGrid->addWidget(label(QStringLiteral("Дата звонка"), gbPersonal), 1, 0);
    auto *ring = new QHBoxLayout;
    ring->addWidget(DATE_RING, 1);
    ring->addWidget(SpeedButton2);
    ring->addWidget(SpeedButton4);
    personalGrid->addLayout(ring, 1, 1, 1, 3);
    personalGrid->addWidget(label(QStringLiteral("Интерес (1-5)"), gbPersonal), 2, 0);
    personalGrid->addWidget(interes, 2, 1);
    personalGrid->addWidget(KOMMPRIVAT, 4, 0, 1, 4);

    // Bottom line.
    auto *bottom = new QHBoxLayout;
    // Read-only for the agent but set by the program. 0 means an object not saved yet: FormShow
    // then loads nothing, and the save inserts instead of merging.
    seID = number(QStringLiteral("seID"), std::numeric_limits<int>::max(), this);
    seID->setReadOnly(true);
    seID->setButtonSymbols(QAbstractSpinBox::NoButtons);
    seID->setMinimumWidth(90);
    sbHistoryCen = new QPushButton(QStringLiteral("История изменения цены"), this);
    sbHistoryCen->setObjectName(QStringLiteral("sbHistoryCen"));
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    // Left without an object name here, because each card gives it the name its own type uses.
    closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    bottom->addWidget(label(QStringLiteral("ID объекта"), this));
    bottom->addWidget(seID);
    bottom->addWidget(sbHistoryCen);
    // The wait panel stands in the bottom line, beside the button it holds,
    // over nothing the agent can use meanwhile.
    auto *waitPlace = new QWidget(this);
    pnlWait = windowwait::MakePanel(waitPlace, QStringLiteral("Идет загрузка списка районов. Дождитесь окончания ...."));
    pnlWait->layout()->setContentsMargins(8, 2, 8, 2);
    // The style is applied first, since sizeHint may differ before it. The place then keeps the
    // panel's size even while the panel is hidden, and the buttons beside it do not move.
    pnlWait->ensurePolished();
    waitPlace->setMinimumSize(pnlWait->sizeHint());
    bottom->addWidget(waitPlace, 1);
    bottom->addWidget(bbSave);
    bottom->addWidget(closeButton);

    // The two columns keep their share of the width whatever the lists hold.
    auto *cols = new QHBoxLayout;
    auto *leftBox = new QWidget(this);
    auto *rightBox = new QWidget(this);
    // The fixed width means that extra width of the window goes to the left column.
    rightBox->setFixedWidth(480);
    auto *left = new QVBoxLayout(leftBox);
    auto *right = new QVBoxLayout(rightBox);
    left->setContentsMargins(0, 0, 0, 0);
    right->setContentsMargins(0, 0, 0, 0);
    left->addWidget(top);
    left->addWidget(gbLoc);
    left->addWidget(gbObject);
    left->addWidget(gbContacts);
    left->addWidget(gbKomm, 1);
    right->addWidget(tabs, 1);
    right->addLayout(photo);
    right->addWidget(gbPersonal);
    cols->addWidget(leftBox, 3);
    cols->addWidget(rightBox, 2);
    lay->addLayout(cols, 1);
    lay->addLayout(bottom);

    // Reaches only the lists made so far; the constructors of the two cards repeat it for theirs.
    for (QComboBox *c : findChildren<QComboBox *>()) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(4);
    }
    PhoneKeyFilter::Install(this, {Tel1, Tel2, Tel3, eTmp});
    // The first function gives the numbers as they now stand, and the second does the reading.
    // ReadNumbers returns a further function that touches the controls, which keeps the database
    // work apart from the display.
    NumbersCheck = new RestCall(this, [this] { return QStringList{Tel1->text(), Tel2->text(), Tel3->text()}; },
                                [this](const QStringList &) { return ReadNumbers(); });
    NumbersCheck->setObjectName(QStringLiteral("NumbersCheck"));
    // Each field passes itself to Tel1Change, so that only the numbers really changed are looked
    // up among the intermediaries.
    for (QLineEdit *e : {Tel1, Tel2, Tel3})
        NumbersCheck->Watch(e, [this, e] { Tel1Change(e); });
    connect(SpeedButton5, &QToolButton::clicked, this, &TOwnObjectCard::SpeedButton5Click);
    connect(lbAttention, &QPushButton::clicked, this, &TOwnObjectCard::lbAttentionClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TOwnObjectCard::SpeedButton2Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TOwnObjectCard::SpeedButton4Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TOwnObjectCard::SpeedButton3Click);
    connect(sbHistoryCen, &QPushButton::clicked, this, &TOwnObjectCard::sbHistoryCenClick);
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    // reject and accept both end in done, where the waiting look-up is cancelled.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Only the first telephone, the folder and the ID decide which buttons are available; the
    // other two telephones need no connection here.
    connect(Tel1, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(feFoto, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(seID, &QSpinBox::valueChanged, this, [this] { UpdateButtons(); });
    UpdateButtons();
}

void TOwnObjectCard::UpdateButtons()
{
    // The history and a new call need the first number; the price history a
    // saved object; the folder button a folder.
    const QString noNumber = QStringLiteral("нужен первый телефон не короче 5 знаков");
    // Counts the characters as typed, spaces included. The two click methods test the same length
    // of 5, so a changed limit has to be changed there too.
    controls::setAvailable(SpeedButton2, Tel1->text().size() >= 5, noNumber);
    controls::setAvailable(SpeedButton4, Tel1->text().size() >= 5, noNumber);
    // text returns a copy, so removing the quotes leaves the field as typed. A pair of quotes with
    // nothing between them counts as no folder.
    controls::setAvailable(SpeedButton3, !feFoto->text().remove(QLatin1Char('"')).trimmed().isEmpty(),
                           QStringLiteral("папка с фото не указана"));
    controls::setAvailable(sbHistoryCen, seID->value() >= 1, QStringLiteral("история цены появится после сохранения объекта"));
}

TOwnObjectCard::~TOwnObjectCard()
{
    // The name is set by the first save, so a card closed without one has no connection to remove.
    // The handle used for close ends with its own statement; a handle still alive during
    // removeDatabase would make Qt report the connection as in use.
    if (!m_connection.isEmpty()) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Makes the check box of one feature, taking caption, object name and hint from the table for this
// kind of object. An unknown code gives nullptr. Each code may be asked for once per card: a
// second box would take the place of the first in m_features, and the first would no longer be
// loaded or saved.
QCheckBox *TOwnObjectCard::box(const QString &code, QWidget *parent)
{
    const OwnTable t = m_sale ? OwnTable::Sale : OwnTable::Rent;
    for (const owntypes::Feature &f : owntypes::Features(t)) {
        if (code != QLatin1String(f.code))
            continue;
        auto *b = new QCheckBox(QString::fromUtf8(f.caption), parent);
        b->setObjectName(QString::fromLatin1(f.box));
        if (f.hint)
            b->setToolTip(QString::fromUtf8(f.hint));
        m_features.insert(code, b);
        return b;
    }
    return nullptr;
}

// Gathers the codes of the ticked boxes and lets owntypes build the stored text, which LoadObject
// takes apart again with HasFeature. A box not made through box is unknown here.
QString TOwnObjectCard::ComposeP00() const
{
    QStringList codes;
    for (auto it = m_features.begin(); it != m_features.end(); ++it)
        if (it.value()->isChecked())
            codes << it.key();
    return owntypes::ComposeP00(m_sale ? OwnTable::Sale : OwnTable::Rent, codes);
}

// 0 until the object is stored; a new object's ID is put into the field after the commit and not
// before.
int TOwnObjectCard::SavedId() const
{
    return seID->value();
}

// A dialog gets this event each time it is shown, so m_shown keeps the filling to the first time.
// A second run of FormShow would read the object again over what the agent has typed.
void TOwnObjectCard::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        cardrow::ShowCard(this, m_held, seID->value(), [this] { FormShow(); });
        // Opened while the start still asks the service for the city: the
        // start's answer cannot come while this card is open, so it asks
        // itself once it is on screen, and its lists follow what comes.
        if (MainForm) {
            // The three fillers may run again over a card in use because they change the lists and
            // keep the texts. The connection ends with the card.
            connect(MainForm, &TMainForm::CityKnown, this, [this] {
                FillMetro();
                FillTowns();
                FillCurrencies();
            });
            if (MainForm->CityAwaited() || MainForm->MetroAwaited())
                windowwait::AfterShown(this, [this] { AskCity(); });
        }
    }
}

void TOwnObjectCard::done(int r)
{
    // Both ways of closing pass through here, so no look-up of the numbers is left waiting for a
    // card that has been closed.
    NumbersCheck->Cancel();
    QDialog::done(r);
}

// Asks the service for the districts and fills the list. While the answer is awaited the card may
// be closed and deleted, so self is tested before any member is touched. Success and failure both
// go on to Loaded, since the fields held by FormShow must be released either way.
void TOwnObjectCard::DownloadDistricts()
{
    const QPointer<TOwnObjectCard> self(this);
    const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/utils/rn.php")), windowwait::For(this));
    if (windowwait::Gone(self))
        return;
    windowwait::ShowPanel(pnlWait, false);
    if (r.ok) {
        // A district typed by the agent stays, because setItems puts the text back.
        rayon->setItems(mergedList(svc::SplitLines(r.text())));
    } else if (QLineEdit *edit = rayon->lineEdit()) {
        // A district is typed in then; the field says why none is offered.
        edit->setPlaceholderText(QStringLiteral("Районы не получены: ") + r.error);
        rayon->setToolTip(edit->placeholderText());
    }
    // The district typed or chosen and the card are written once the list is in.
    windowwait::Loaded(this);
}

// Prepares the card in a fixed order: pick lists, then the object, then the currencies and the
// sale rules, and last the values for later comparison. The fillers keep existing text, so what
// the caller entered before the show is not wiped by them.
void TOwnObjectCard::FormShow()
{
    const QString table = Table();
    // 1.
    dateinp->setDate(QDate::currentDate());
    // The stored values of every pick list, read in one pass over the table
    // (the towns of the other kind of objects are read on their own).
    QStringList columns = {QStringLiteral("ORIENTIR"), QStringLiteral("SRC"), QStringLiteral("RAYON"),
                           QStringLiteral("ULICA"), QStringLiteral("GOROD"), QStringLiteral("metro1")};
    // The sale card adds its building type and housing complex here, so they come from the same
    // pass over the table.
    columns << ExtraListColumns();
    const QString otherTable = m_sale ? QStringLiteral("ARENDA") : QStringLiteral("PRODAZHA");
    try {
        // Both reads share one try: if the first throws, the towns of the other kind are not read
        // either.
        m_stored = distinctValues(table, columns,
                                  {QStringLiteral("ORIENTIR"), QStringLiteral("SRC"), QStringLiteral("metro1")});
        m_otherTowns = distinctValues(otherTable, {QStringLiteral("GOROD")}).value(QStringLiteral("GOROD"));
    } catch (const DbError &e) {
        cardrow::PickListUnread(seID->value(), e);
    }
    // 2. Metro.
    FillMetro();
    // 3. Pick lists from the stored values.
    orientir->setItems(m_stored.value(QStringLiteral("ORIENTIR")));
    src->setItems(m_stored.value(QStringLiteral("SRC")));
    FillTowns();
    ulica->setItems(m_stored.value(QStringLiteral("ULICA")));
    ShowExtra();
    // 4. Districts: the user's own list (else the service's), then those the
    // objects hold; on a new database those of the downloaded advertisements.
    QStringList districts;
    // The file rn.txt is used only if rn_my.txt is missing or empty; the two are not joined.
    if (QFileInfo::exists(ProgramPath + QStringLiteral("rn_my.txt")))
        districts = readListFile(ProgramPath + QStringLiteral("rn_my.txt"));
    if (districts.isEmpty() && QFileInfo::exists(ProgramPath + QStringLiteral("rn.txt")))
        districts = readListFile(ProgramPath + QStringLiteral("rn.txt"));
    districts += m_stored.value(QStringLiteral("RAYON"));
    // Advertisements are consulted only when neither the files nor the own objects give a
    // district, so one stored district is enough to skip this read.
    if (mergedList(districts).isEmpty()) {
        try {
            districts = distinctValues(QStringLiteral("INET"), {QStringLiteral("RAYON")}).value(QStringLiteral("RAYON"));
        } catch (const DbError &e) {
            cardrow::PickListUnread(seID->value(), e);
        }
    }
    rayon->setItems(mergedList(districts));
    if (mergedList(districts).isEmpty() && IsOnline) {
        // Nothing stored yet: the service's list, as the browsers offer it,
        // asked once the card is on screen.
        windowwait::ShowPanel(pnlWait, true);
        // Both controls are held before the request starts. bbSaveClick tests whether bbSave is
        // enabled, so a save cannot slip in while the districts are awaited.
        windowwait::Hold(this, {rayon, bbSave}, windowwait::Until::Ended);
        windowwait::AfterShown(this, [this] { DownloadDistricts(); });
    }
    // 5. Streets: the service's file replaces the stored ones.
    if (QFileInfo::exists(ProgramPath + QStringLiteral("street.txt")))
        ulica->setItems(readListFile(ProgramPath + QStringLiteral("street.txt")));
    // 6.
    if (seID->value() > 0)
        LoadObject();
    else if (status->currentText().isEmpty())
        status->setCurrentText(QString::fromUtf8(m_sale ? owntypes::kStatusActive : "свободна"));
    // 7.
    FillCurrencies();
    // 8. (sale) p10 colour and the business rule, through the hook.
    if (auto *s = qobject_cast<TfProdazhaAdd *>(this)) {
        // Called outright because no signal comes when nothing changes: a box that stays unticked
        // does not toggle, and an empty type stays empty.
        s->p10Click();
        // This may untick P13 after LoadObject ticked it from P00, so it has to run before
        // CardValues is taken below. Otherwise the card's own correction would look like a change
        // made by the agent.
        s->planirovkaChange();
    }
    // The object as read and as the card shows it, for the save to find what
    // this agent changed and what another workstation saved meanwhile.
    if (!m_loaded.isEmpty())
        m_held.Hold(m_loaded, CardValues());
}

// The service's metro list, else the stations already stored.
void TOwnObjectCard::FillMetro()
{
    // Works on a copy of the main form's lines, so removing blanks and sorting do not touch the
    // form. Without a main form the list starts empty and the stored stations are used.
    QStringList metro = MainForm ? MainForm->mMetro.Lines : QStringList();
    metro.removeAll(QString());
    if (metro.isEmpty())
        metro = m_stored.value(QStringLiteral("metro1"));
    metro.sort();
    for (TPickBox *m : {metro1, metro2, metro3})
        m->setItems(metro);
}

// Towns: the agency's own town and, in the home region, its towns, then
// every town the own objects hold.
void TOwnObjectCard::FillTowns()
{
    QStringList towns;
    // The agency's own town is put first, and a blank setting adds nothing.
    if (!UserCity.trimmed().isEmpty())
        towns << UserCity.trimmed();
    if (owncards::HomeRegionTowns().contains(UserCity.trimmed()))
        towns += owncards::HomeRegionTowns();
    // The order is turned round by kind so that towns from sales come before towns from rents on
    // both cards. On a sale card these are m_stored, on a rent card m_otherTowns.
    towns += m_sale ? m_stored.value(QStringLiteral("GOROD")) : m_otherTowns;
    towns += m_sale ? m_otherTowns : m_stored.value(QStringLiteral("GOROD"));
    gorod->setItems(mergedList(towns));
}

// The currencies of the agency's city; the text already in the box stays.
void TOwnObjectCard::FillCurrencies()
{
    // Runs after LoadObject in FormShow and again when the city becomes known. A stored currency
    // that the city's list lacks therefore has to survive, which is why the text is put back.
    const QStringList cur = owncards::CardCurrencyItems(UserCity, ServerUrl, !m_sale);
    for (QComboBox *c : {valuta, valuta_m2}) {
        const QString keep = c->currentText();
        c->clear();
        c->addItems(cur);
        // Drops the item selected while the list was filled; otherwise an empty currency would
        // turn into the first of the list.
        c->setCurrentIndex(-1);
        c->setEditText(keep);
    }
}

void TOwnObjectCard::AskCity()
{
    // Tested again because this runs later than the test in showEvent, and the answers may have
    // come in between.
    if (!MainForm || !(MainForm->CityAwaited() || MainForm->MetroAwaited()))
        return;
    // What comes is filled in through CityKnown; a failure leaves the lists
    // as they are (the start still asks).
    MainForm->AskCity(windowwait::For(this));
}

// Reads the row and spreads it over the controls. If the row is not there, m_loaded stays empty,
// FormShow keeps nothing in m_held, and the card stays as it was filled so far.
void TOwnObjectCard::LoadObject()
{
    const QVariantMap row = cardrow::ReadRow(dm1->qTemp, Table(), QStringLiteral("ID"), seID->value());
    if (row.isEmpty())
        return;
    m_loaded = row;
    auto s = [&](const char *f) { return row.value(QLatin1String(f)).toString(); };
    IDINET->setValue(row.value(QStringLiteral("IDINET")).toInt());
    komnat->setValue(row.value(QStringLiteral("KOMNAT")).toInt());
    // The type is set before the feature boxes below, since its change runs planirovkaChange on
    // the sale card, and that can untick P13.
    planirovka->setEditText(s("PLANIROVKA"));
    gorod->setText(s("GOROD"));
    rayon->setText(s("RAYON"));
    orientir->setText(s("ORIENTIR"));
    ulica->setText(s("ULICA"));
    dom->setText(s("DOM"));
    numkv->setText(s("NUMKV"));
    cena_m2->setValue(row.value(QStringLiteral("CENA_M2")).toDouble());
    valuta_m2->setEditText(s("VALUTA_M2"));
    cena->setValue(row.value(QStringLiteral("CENA")).toInt());
    // Taken from the control and not from the row, so the save compares like with like: a null
    // price shows as 0 and is kept as "0".
    cena_old->setText(QString::number(cena->value()));
    valuta->setEditText(s("VALUTA"));
    valuta_old->setText(s("VALUTA").trimmed());
    etazh->setValue(row.value(QStringLiteral("ETAZH")).toInt());
    etazhnost->setValue(row.value(QStringLiteral("ETAZHNOST")).toInt());
    KONTAKT->setText(s("KONTAKT"));
    Tel1->setText(s("TEL1"));
    Tel2->setText(s("TEL2"));
    Tel3->setText(s("TEL3"));
    komm->setPlainText(s("KOMM"));
    KOMMPRIVAT->setPlainText(s("KOMMPRIVAT"));
    status->setEditText(s("STATUS"));
    interes->setEditText(s("INTERES"));
    feFoto->setText(s("FOTO"));
    setDate(date_status, row.value(QStringLiteral("DATE_STATUS")));
    setDate(dateinp, row.value(QStringLiteral("DATEINP")));
    src->setText(s("SRC"));
    LINK->setText(s("LINK"));
    setDate(DATE_RING, row.value(QStringLiteral("DATE_RING")));
    // Made by the same dateText that the save uses, so an untouched call date compares as equal.
    date_ring_old->setText(dateText(DATE_RING));
    const QString p00 = s("P00");
    // Boxes are only ticked here, never cleared. That is enough because the card is filled once,
    // from unticked boxes.
    for (auto it = m_features.begin(); it != m_features.end(); ++it)
        if (owntypes::HasFeature(p00, it.key()))
            it.value()->setChecked(true);
    LoadExtra(row);
    // Has to follow the contact fields, because it locks only those that hold something.
    ApplyReadOnly();
    metro1->setText(s("METRO1"));
    metro2->setText(s("METRO2"));
    metro3->setText(s("METRO3"));
}

// Where the rule applies, a contact already stored can be read but not typed over, while an empty
// field can still be filled. On a new card this is not called, so the agent can enter all four.
void TOwnObjectCard::ApplyReadOnly()
{
    const bool rule = owncards::ContactsReadOnly(GetConst(19), HoldsLocalDatabase());
    for (QLineEdit *e : {KONTAKT, Tel1, Tel2, Tel3})
        e->setReadOnly(rule && !e->text().trimmed().isEmpty());
}

// Takes the red mark off at once, as it belonged to the former number. Removing before adding
// keeps one entry for each field: with Tel1 and Tel2 waiting, another change of Tel1 leaves Tel2,
// Tel1.
void TOwnObjectCard::Tel1Change(QLineEdit *edit)
{
    edit->setStyleSheet(QString());
    m_telChanged.removeAll(edit);
    m_telChanged << edit;
}

// Looks up the changed numbers among the intermediaries and, for an object not saved yet, counts
// own objects with the same numbers. It changes no control itself but returns the function that
// does. The flag failed is cleared only after all reads, so a missing connection and an error
// halfway are both reported as failed.
RestCall::Show TOwnObjectCard::ReadNumbers()
{
    // A copy, because m_telChanged is kept as it is until the result is shown and found good.
    const QList<QLineEdit *> changed = m_telChanged;
    QList<QLineEdit *> red;
    bool counted = false;
    bool failed = true;   // until it is made
    int kol = 0;
    if (dm1 && dm1->Connected()) {
        try {
            for (QLineEdit *e : changed) {
                const QString tel = e->text();
                if (!owncards::LooksUpIntermediary(tel))
                    continue;
                const ibreader::Rows n =
                    ReadAgain(dm1->inData, QStringLiteral("select count(*) as kol from posrednik where tel=?"), {tel});
                if (n.rows > 0 && n.at(0, 0).toInt() >= 1)
                    red << e;
            }
            // Only for an unsaved object: one already in the table would be found by its own
            // numbers and always raise the warning.
            if (seID->value() == 0) {
                // The first condition only gives the later ones something to be joined to with or.
                // One usable number adds three comparisons and three values, two numbers add six;
                // the numbers themselves are passed as parameters.
                QString sql = QStringLiteral("select count(*) as kol from %1 where ID=-1").arg(Table());
                QVariantList values;
                for (QLineEdit *e : {Tel1, Tel2, Tel3}) {
                    const QString n = e->text();
                    // A number shorter than 5 characters, an empty one included, takes no part; it
                    // would match objects with equally empty fields.
                    if (n.size() < 5)
                        continue;
                    sql += QStringLiteral(" or tel1=? or tel2=? or tel3=?");
                    values << n << n << n;
                }
                if (!values.isEmpty()) {
                    const ibreader::Rows n = ReadAgain(dm1->inData, sql, values);
                    kol = n.rows > 0 ? n.at(0, 0).toInt() : 0;
                }
                // Set even when no number was long enough: kol is then 0, and a warning shown for
                // earlier numbers is taken away.
                counted = true;
            }
            failed = false;
        } catch (const DbError &) {
            // A failed look-up colours nothing more; the card is still usable.
        }
    }
    if (failed)
        NumbersCheck->Failed();   // made again before a save
    // Everything but this is captured by value, since the locals are gone when the function runs.
    // After a failure counted is false, so the warning button stays as it was.
    return [this, red, counted, kol, failed] {
        // The numbers changed stay to be looked up while the look-up fails.
        if (!failed)
            m_telChanged.clear();
        for (QLineEdit *e : red)
            e->setStyleSheet(QStringLiteral("background: red;"));
        if (counted)
            lbAttention->setVisible(kol >= 1);
    };
}

// Puts the number from the clipboard into the first empty telephone field. With Tel1 filled and
// Tel2 empty it goes to Tel2. Text that gives no number, a number already on the card and three
// filled fields all end at the message below.
void TOwnObjectCard::SpeedButton5Click()
{
    eTmp->clear();
    // Only the first 60 characters are taken, the length of the hidden field. The number is then
    // worked out from the text of that field and not from the clipboard.
    eTmp->setText(QApplication::clipboard()->text().left(60));
    const QString n = owncards::NormalizePastedPhone(eTmp->text());
    if (!n.isEmpty() && n != Tel1->text() && n != Tel2->text() && n != Tel3->text()) {
        for (QLineEdit *e : {Tel1, Tel2, Tel3}) {
            if (e->text().isEmpty()) {
                // Setting the text counts as a change, so the new number is looked up like a typed
                // one.
                e->setText(n);
                return;
            }
        }
    }
    seams::message(seams::BoxKind::Info, windowTitle(),
                   PastedPhoneRefusal(n, {Tel1->text(), Tel2->text(), Tel3->text()}));
}

void TOwnObjectCard::lbAttentionClick()
{
    // The global pointer names the dialog while it is open. It is cleared afterwards only if it
    // still holds this dialog.
    auto *p = new TfProverkaTel(this);
    fProverkaTel = p;
    p->eTel->setText(Tel1->text());
    p->eTel2->setText(Tel2->text());
    p->eTel3->setText(Tel3->text());
    seams::execDialog(p);
    delete p;
    if (fProverkaTel == p)
        fProverkaTel = nullptr;
}

void TOwnObjectCard::SpeedButton2Click()
{
    // The button is unavailable below this length; the test here also covers a direct call.
    if (Tel1->text().size() < 5)
        return;
    auto *r = new TfRing(this);
    fRing = r;
    r->t1->setText(Tel1->text());
    r->t2->setText(Tel2->text());
    r->t3->setText(Tel3->text());
    // For an object not saved yet this passes 0.
    r->idmsg->setText(QString::number(seID->value()));
    r->setWindowTitle(r->windowTitle() + QStringLiteral(" :: ") + Tel1->text());
    seams::execDialog(r);
    delete r;
}

void TOwnObjectCard::SpeedButton4Click()
{
    if (Tel1->text().size() < 5)
        return;
    auto *r = new TfRingAdd(this);
    fRingAdd = r;
    r->t1->setText(Tel1->text());
    r->t2->setText(Tel2->text());
    r->t3->setText(Tel3->text());
    r->idmsg->setText(QString::number(seID->value()));
    // Marks the new call with the card's tag; otherwise the dialog gets the same numbers and ID as
    // the history of calls.
    r->src->setText(CallTag());
    seams::execDialog(r);
    delete r;
}

void TOwnObjectCard::SpeedButton3Click()
{
    // The folder as typed (folder names on this system are case-sensitive).
    const QString folder = feFoto->text().remove(QLatin1Char('"')).trimmed();
    if (folder.isEmpty())
        return;
    seams::openFolderOrSay(folder, ApplicationTitle);
}

void TOwnObjectCard::sbHistoryCenClick()
{
    // Without an ID there are no stored prices to ask for.
    if (seID->value() < 1)
        return;
    auto *h = new TfHistoryCen(this);
    fHistoryCen = h;
    h->idobj->setValue(seID->value());
    // The ID alone is not enough, because sales and rents lie in separate tables, so the table
    // name goes with it.
    h->eTBL->setText(Table());
    seams::execDialog(h);
    delete h;
}

// Gives the caption for each column, which the save hands to the merge. The maps are built on the
// first call and kept for the run, so the returned reference stays valid. A new column belongs in
// common only if both kinds give it the same caption: TEL, for one, has an entry in each of the
// other two maps.
const QMap<QString, QString> &owncards::FieldCaptions(bool sale)
{
    static const QMap<QString, QString> common = {
        {"DATEINP", "Дата"}, {"SRC", "Источник"}, {"GOROD", "Город"}, {"RAYON", "Район"}, {"ULICA", "Улица"},
        {"DOM", "№ дома"}, {"NUMKV", "№ кв."}, {"ORIENTIR", "Ориентир"}, {"PLANIROVKA", "Тип объекта"},
        {"KOMNAT", "Комнат"}, {"CENA", "Цена"}, {"VALUTA", "Валюта"}, {"ETAZH", "Этаж"}, {"ETAZHNOST", "Этажность"},
        {"CENA_M2", "Цена за 1 кв.м."}, {"VALUTA_M2", "Валюта цены за 1 кв.м."}, {"KONTAKT", "Контакт"},
        {"TEL1", "Телефон 1"}, {"TEL2", "Телефон 2"}, {"TEL3", "Телефон 3"}, {"KOMM", "Описание"},
        {"METRO1", "Метро 1"}, {"METRO2", "Метро 2"}, {"METRO3", "Метро 3"}, {"FOTO", "Папка с фото"},
        {"STATUS", "Статус"}, {"DATE_STATUS", "Дата статуса"}, {"DATE_RING", "Дата звонка"},
        {"INTERES", "Интерес (1-5)"}, {"KOMMPRIVAT", "Личный комментарий"}, {"P00", "Отметки"},
        {"LINK", "Ссылка"}, {"IDINET", "Объявление"}, {"ZHK", "ЖК"}};
    static const QMap<QString, QString> saleOnly = {
        {"TEL", "Расположение комнат"}, {"S1", "Площадь общая"}, {"S2", "Площадь жилая"}, {"S3", "Площадь кухни"},
        {"MATERIAL_DOMA", "Тип дома"}, {"D08", "Материал стен"}, {"D07", "Отопление"}, {"SANUZEL", "Санузел"},
        {"BALKON", "Балкон"}, {"UCHASTOK", "Участок, сот."}, {"D04", "назн. уч."}, {"D05", "Вид продажи"},
        {"D01", "Состояние"}, {"D02", "Ремонт"}, {"D03", "Вид из окон"}, {"D06", "До остановки"},
        {"ARC", "Архив"}, {"F1", "Кадастр. №"}};
    static const QMap<QString, QString> rentOnly = {
        {"TEL", "Телефон"}, {"TV", "Телевизор"}, {"HOLOD", "Холодильник"}, {"MEBEL", "Мебель"},
        {"S", "S общая"}, {"S_KUHNYA", "S кухни"}, {"SOST", "Состояние"}, {"DLYAKOGO", "Для кого"},
        {"TRANSPORT", "До остановки"}, {"DATE_SVOB", "Дата свободно"}};
    static const QMap<QString, QString> saleCaptions = [] {
        QMap<QString, QString> m = common;
        // insert replaces an entry with the same key, so a caption of one kind would win over a
        // common one.
        m.insert(saleOnly);
        return m;
    }();
    static const QMap<QString, QString> rentCaptions = [] {
        QMap<QString, QString> m = common;
        m.insert(rentOnly);
        return m;
    }();
    return sale ? saleCaptions : rentCaptions;
}

// Turns the card into column values. It is called when the object has been read and again at the
// save, and the difference shows what the agent changed. So an untouched card must give the same
// result both times, and any cleaning or cutting belongs in here.
QVariantMap TOwnObjectCard::CardValues()
{
    QVariantMap v;
    v[QStringLiteral("ID")] = seID->value();
    v[QStringLiteral("GOROD")] = text(gorod);
    v[QStringLiteral("KOMNAT")] = komnat->value();
    v[QStringLiteral("PLANIROVKA")] = text(planirovka);
    v[QStringLiteral("RAYON")] = text(rayon);
    v[QStringLiteral("ULICA")] = text(ulica);
    v[QStringLiteral("DOM")] = text(dom);
    v[QStringLiteral("NUMKV")] = text(numkv);
    v[QStringLiteral("CENA")] = cena->value();
    v[QStringLiteral("VALUTA")] = text(valuta);
    v[QStringLiteral("ETAZH")] = etazh->value();
    v[QStringLiteral("ETAZHNOST")] = etazhnost->value();
    v[QStringLiteral("KONTAKT")] = text(KONTAKT);
    v[QStringLiteral("TEL1")] = text(Tel1);
    v[QStringLiteral("TEL2")] = text(Tel2);
    v[QStringLiteral("TEL3")] = text(Tel3);
    // Cleaned first and cut afterwards, so the limit applies to the text as it is stored.
    v[QStringLiteral("KOMM")] = owncards::CleanMemo(komm->toPlainText()).left(5000);
    v[QStringLiteral("DATEINP")] = dateValue(dateinp);
    v[QStringLiteral("STATUS")] = text(status);
    v[QStringLiteral("DATE_STATUS")] = dateValue(date_status);
    v[QStringLiteral("LINK")] = text(LINK);
    v[QStringLiteral("IDINET")] = IDINET->value();
    v[QStringLiteral("DATE_RING")] = dateValue(DATE_RING);
    // Quotes around a pasted path are not stored; the buttons and the folder opening leave them
    // out as well.
    v[QStringLiteral("FOTO")] = text(feFoto).remove(QLatin1Char('"'));
    // SNUM and SNUMID are the same in both calls, so a comparison would find no change in them.
    // bbSaveClick therefore writes them over the merged row itself.
    v[QStringLiteral("SNUM")] = QString();
    v[QStringLiteral("SNUMID")] = 0;
    v[QStringLiteral("METRO1")] = text(metro1);
    v[QStringLiteral("METRO2")] = text(metro2);
    v[QStringLiteral("METRO3")] = text(metro3);
    v[QStringLiteral("P00")] = ComposeP00();
    v[QStringLiteral("INTERES")] = text(interes);
    v[QStringLiteral("SRC")] = text(src);
    v[QStringLiteral("KOMMPRIVAT")] = owncards::CleanMemo(KOMMPRIVAT->toPlainText()).left(218);
    v[QStringLiteral("ORIENTIR")] = text(orientir);
    v[QStringLiteral("USERLOGIN")] = UserLogin.left(15);
    v[QStringLiteral("CENA_M2")] = cena_m2->value();
    v[QStringLiteral("VALUTA_M2")] = text(valuta_m2);
    // Last, so the card's own columns join the common ones and a card could replace a common
    // value. It is the card's own method that runs, so CardValues must not be called from the base
    // constructor.
    SaveExtra(v);
    return v;
}

// Checks, merges and writes the object, then tells the caller. It returns true only after the
// commit; each way out with false comes before accept and leaves the card open with what was
// typed.
bool TOwnObjectCard::bbSaveClick()
{
    // What the card shows of its numbers is for the numbers as typed, also
    // when the save comes before the typing has rested or after a look-up
    // that failed.
    NumbersCheck->Flush();
    if (!bbSave->isEnabled())   // the districts are being asked for
        return false;
    if (!HaveDatabase())
        return false;
    // An object with no telephone, no price and no street says nothing: it is not kept.
    if ((text(Tel1) + text(Tel2) + text(Tel3)).trimmed().isEmpty() && cena->value() <= 0
        && text(ulica).trimmed().isEmpty()) {
        // Reached only when all three are missing. A price of 1 alone is enough to save, while
        // spaces in the telephone or street fields do not count.
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объект не сохранен: не указаны ни телефон, ни цена, ни улица. "
                                       "Заполните хотя бы одно из этих полей."));
        Tel1->setFocus();
        return false;
    }
    // 1. The card's own connection and transaction.
    // Kept between saves; made again when its server restarted meanwhile.
    QSqlDatabase db;
    try {
        // The name is made from the card's address, so two cards open at once do not share a
        // connection or a transaction.
        if (m_connection.isEmpty())
            m_connection = QStringLiteral("ownCard%1").arg(quintptr(this));
        db = dm1->OwnConnection(m_connection);
    } catch (const DbError &e) {
        ShowError(e);
        return false;
    }
    // 2. The memos as stored.
    komm->setPlainText(owncards::CleanMemo(komm->toPlainText()));
    KOMMPRIVAT->setPlainText(owncards::CleanMemo(KOMMPRIVAT->toPlainText()));

    // 3. A save said to have failed may have gone through all the same: the
    // card then goes on from it, as a card of the object it stored.
    try {
        // Must come before the ID is read below. If the doubtful save did go through, this puts
        // its ID into seID, and the object is then updated; otherwise a second save would insert
        // it again.
        m_doubt.Resolve(db);
    } catch (const DbError &e) {
        ShowError(e);
        return false;
    }

    // The parameters.
    const int id = seID->value();
    // Taken once and used for the merge, for the fields set after it and for the values kept after
    // the commit, so all three rest on the same reading of the card.
    const QVariantMap mine = CardValues();

    // 4. The object, written onto the row as it is now (read again, locked,
    // in this transaction): what this agent changed goes over it, what
    // another workstation saved since the card read it stays. A card its
    // caller filled without showing it writes what it was given, and the
    // columns it does not offer as they stand.
    QVariantMap v = mine;
    bool ownPriceChange = false;
    QString oldPrice = cena_old->text(), oldCurrency = valuta_old->text();
    int newId = 0, historyId = 0;
    QVariantMap saved;
    try {
        if (!db.transaction())
            throw DbErrorOf(db.lastError());
        QSqlQuery q(db);
        if (id > 0) {
            QVariantMap now;
            rowmerge::Outcome merged;
            if (!cardrow::MergeOntoRow(q, m_held, Table(), id, mine, owncards::FieldCaptions(m_sale),
                                       QStringLiteral("Объект ID %1 удален на другом рабочем месте, пока карточка была "
                                                      "открыта. Он не сохранен и не создан заново.").arg(id),
                                       merged, &now)) {
                // Ends the transaction and with it the lock on the row before the card goes back
                // to the agent.
                db.rollback();
                return false;
            }
            // From here on v, not mine, is what gets stored: it may hold values that another
            // workstation saved in the meantime.
            v = merged.values;
            // Who saved last, and the cloud's mark cleared: this save's own.
            for (const char *f : {"USERLOGIN", "SNUM", "SNUMID"})
                v[QLatin1String(f)] = mine.value(QLatin1String(f));
            if (m_held.IsHeld()) {
                // Looks at what this agent changed, so a new price that came from another
                // workstation gives no second history record here.
                for (const char *f : {"CENA", "VALUTA", "DATE_RING"})
                    ownPriceChange = ownPriceChange || merged.changed.contains(QLatin1String(f));
                // The old price is that of the row as read just now. If the card was opened at
                // 50000, another workstation saved 48000 and this agent enters 47000, the note
                // starts from 48000.
                oldPrice = QString::number(now.value(QStringLiteral("CENA")).toInt());
                oldCurrency = now.value(QStringLiteral("VALUTA")).toString().trimmed();
            }
        }
        // With nothing held the hidden fields decide. On a new object the old price is an empty
        // text unless the caller filled it, and "0" differs from that, so even an object without a
        // price gets its first history record.
        if (!m_held.IsHeld() || id == 0)
            ownPriceChange = QString::number(cena->value()) != cena_old->text() || text(valuta) != valuta_old->text()
                             || dateText(DATE_RING) != date_ring_old->text();
        // Returns the ID, which for a new object is not known before this point; the history
        // record and the reading below need it.
        newId = owncards::WriteObject(q, m_sale, v);
        // 5. Price history, for this agent's own change of the price, the
        // currency or the call date.
        if (ownPriceChange) {
            // Taken from the merged values. If the agent changed only the call date, the record
            // still carries the price that is really stored.
            const QString price = QString::number(v.value(QStringLiteral("CENA")).toInt());
            const QString currency = v.value(QStringLiteral("VALUTA")).toString().trimmed();
            const QString note = owncards::PriceHistoryNote(price, currency, oldPrice, oldCurrency);
            // Written in the same transaction, so the object and its history are stored together
            // or not at all.
            historyId = owncards::WritePriceHistory(q, m_sale, newId, price.toInt(), currency, note, UserLogin);
        }
        // Read back before the commit, so the card goes on with the values as the database keeps
        // them.
        saved = cardrow::ReadRow(q, Table(), QStringLiteral("ID"), newId);
        // Saved again from the same card, the object has these values: taken
        // on once the commit went through, or found to have gone through by
        // the next save.
        QVariantMap shown = mine;
        // For a new object mine still holds 0 as its ID.
        shown.insert(QStringLiteral("ID"), newId);
        const QString ring = dateText(DATE_RING);
        // Has to stand before the commit: if the answer to the commit is lost, m_doubt already
        // knows which record to look for. A new object is looked for in its own table, an existing
        // one by its history record. The function copies what it needs, because it may run as late
        // as the next save.
        m_doubt.Saving(id == 0 ? Table() : QStringLiteral("HISTORYCEN"), id == 0 ? newId : historyId, id == 0,
                       [this, newId, saved, shown, ring] {
                           seID->setValue(newId);
                           cena_old->setText(QString::number(saved.value(QStringLiteral("CENA")).toInt()));
                           valuta_old->setText(saved.value(QStringLiteral("VALUTA")).toString().trimmed());
                           date_ring_old->setText(ring);
                           m_held.Hold(saved, shown);
                       });
        // A refused commit goes to the same catch as a failed query. seID and the old values are
        // still untouched then, as they are set only by the function handed over above.
        if (!db.commit())
            throw DbErrorOf(db.lastError());
    } catch (const DbError &e) {
        db.rollback();
        ShowError(e);
        return false;
    }
    const bool isNew = m_doubt.Committed();
    dbnet::NoteSaved();

    // 6. The caller.
    const QString tag = eSRC->text();
    // Filled before the calls below, whose receivers may read it. The values come from v, so they
    // include what the merge kept from another workstation.
    LastCardSave = {tag, isNew, newId, v.value(QStringLiteral("KONTAKT")).toString(),
                    v.value(QStringLiteral("ULICA")).toString(), v.value(QStringLiteral("RAYON")).toString(),
                    v.value(QStringLiteral("TEL1")).toString()};
    // The tags must match the kind of object: a sale card carrying the tag of the rent browser
    // calls nobody back.
    const bool browser = m_sale ? (tag == QLatin1String("fProdazhaOP") || tag == QLatin1String("fProdazhaOP1") ||
                                   tag == QLatin1String("fProdazhaOP2") || tag == QLatin1String("fProdazhaOP3"))
                                : tag == QLatin1String("fArendaOP");
    if (browser)
        adwindows::callback(tag, QStringLiteral("CardSaved"));
    else if (tag == QLatin1String("fInfoAnaliz") || tag == QLatin1String("fInfoAnalizBK"))
        adwindows::callbackAfterSave(tag, QStringLiteral("N11Click"), QStringLiteral("Объект сохранен"));
    // 7.
    accept();
    // By now accept has closed the dialog, and through done the look-up of the numbers is
    // cancelled.
    return true;
}
