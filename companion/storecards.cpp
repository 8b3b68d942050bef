/*
 * Binds each kind of property card of the companion store to its controls and carries
 * advertisements and the program's own objects into new cards. A card's constructor looks up the
 * controls its base has built, connects the few reactions of its own and publishes the card in a
 * global pointer. Menu handlers collect a row into a map keyed by capital column names, and
 * RequestNew then checks the store, connects, creates the card, runs a fill callback and shows it.
 * FillFromAd finds the controls through a table of roles, while FillFromOwn names them table by
 * table. The control names here and in the card descriptors must agree, since both the lookups and
 * the fills go by name.
 */
#include "companion/storecards.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "companion/storedb.h"
#include "listings/adbrowser.h"
#include "listings/adwindows.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "platform/seams.h"
#include "platform/stepcontrols.h"

#include <QRegularExpression>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QSpinBox>

using namespace storecard;

// One pointer per kind of card, null while no card of that kind is tracked. The constructors set
// them through track, so code that reads one must allow for null.
TfKvartiraVidozov *fKvartiraVidozov = nullptr;
TfDomAdd *fDomAdd = nullptr;
TfUchastokVidozov *fUchastokVidozov = nullptr;
TfDachiVidozov *fDachiVidozov = nullptr;
TfPomeshenieVidozov *fPomeshenieVidozov = nullptr;
TfOfficeVidozov *fOfficeVidozov = nullptr;
TfSkladVidozov *fSkladVidozov = nullptr;
TfMagazinVidozov *fMagazinVidozov = nullptr;
TfKabareVidozov *fKabareVidozov = nullptr;
TfAvtoService *fAvtoService = nullptr;
TfSalonVidozov *fSalonVidozov = nullptr;

namespace {

// The constructors pass the result straight to the base class, which needs a reference, so the
// table name must be one that ByTable knows. Q_ASSERT checks this in debug builds only.
const Descriptor &descriptor(const char *table)
{
    // The names are plain Latin letters, so fromLatin1 loses nothing.
    const Descriptor *d = ByTable(QString::fromLatin1(table));
    Q_ASSERT(d);
    return *d;
}

// Keeps a card's global pointing at the card while it lives.
template <class T> void track(T *card, T *&global)
{
    // With two cards of one kind the global follows the one created last.
    global = card;
    // destroyed comes from the QObject destructor, when the derived parts of the card are already
    // gone, so the handler only compares the address and must not call the card. The comparison
    // matters when cards overlap: with A opened, then B, the global holds B, and the end of A must
    // leave it alone.
    QObject::connect(card, &QObject::destroyed, [&global, card] {
        if (global == card)
            global = nullptr;
    });
}

} // namespace

// --- flat ----------------------------------------------------------------------------------

TfKvartiraVidozov::TfKvartiraVidozov(QWidget *parent) : TStoreCard(descriptor("kv"), parent)
{
    // The base constructor has finished by now, so the controls can be looked up. Each string must
    // match the control's name in the descriptor, letter case included: this card mixes Tel3 with
    // tel4. The handlers below use these members, so the lookups stay ahead of the connections and
    // first calls.
    REGION = get<QComboBox>("REGION");
    GOROD = get<QComboBox>("GOROD");
    ADMRAYON = get<QComboBox>("ADMRAYON");
    obihodrayon = get<QComboBox>("obihodrayon");
    STREET = get<QComboBox>("STREET");
    cb33 = get<QComboBox>("cb33");
    ed = get<QComboBox>("ed");
    ed_ar = get<QComboBox>("ed_ar");
    pol = get<QComboBox>("pol");
    status = get<QComboBox>("status");
    steni = get<QComboBox>("steni");
    ohrana = get<QComboBox>("ohrana");
    dom = get<QLineEdit>("dom");
    kontakt = get<QLineEdit>("kontakt");
    Tel1 = get<QLineEdit>("Tel1");
    Tel2 = get<QLineEdit>("Tel2");
    Tel3 = get<QLineEdit>("Tel3");
    tel4 = get<QLineEdit>("tel4");
    tel5 = get<QLineEdit>("tel5");
    tel6 = get<QLineEdit>("tel6");
    EMAIL = get<QLineEdit>("EMAIL");
    EXCL1 = get<QLineEdit>("EXCL1");
    komm1 = get<QLineEdit>("komm1");
    komm2 = get<QLineEdit>("komm2");
    feFoto = get<QLineEdit>("feFoto");
    Arenda = get<QCheckBox>("Arenda");
    PRODAZHA = get<QCheckBox>("PRODAZHA");
    Partner = get<QCheckBox>("Partner");
    cb1 = get<QCheckBox>("cb1");
    cb27 = get<QCheckBox>("cb27");
    cb37 = get<QCheckBox>("cb37");
    cb39 = get<QCheckBox>("cb39");
    WWW = get<QCheckBox>("WWW");
    cena = get<QDoubleSpinBox>("cena");
    cena_ar = get<QDoubleSpinBox>("cena_ar");
    s1 = get<QDoubleSpinBox>("s1");
    s2 = get<QDoubleSpinBox>("s2");
    s3 = get<QDoubleSpinBox>("s3");
    etazh = get<QSpinBox>("etazh");
    etazhnost = get<QSpinBox>("etazhnost");
    komnat = get<QSpinBox>("komnat");
    komnat_all = get<QSpinBox>("komnat_all");
    god = get<QSpinBox>("god");
    komnatAllPanel = komnat_all;

    // The house-data button of dom, and Ctrl+Enter in it.
    auto *a = dom->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    a->setToolTip(dom->toolTip());
    // The arrow in the field and both key combinations end in the same method, so a change to the
    // lookup of house data needs one place only.
    connect(a, &QAction::triggered, this, [this] { domButtonClick(); });
    // Qt tells the main Enter key (Key_Return) from the one on the keypad (Key_Enter), hence two
    // shortcuts. WidgetShortcut limits them to the moment when dom itself has the focus, so the
    // keys stay free elsewhere in the card.
    for (auto key : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        auto *sc = new QShortcut(QKeySequence(key), dom, nullptr, nullptr, Qt::WidgetShortcut);
        connect(sc, &QShortcut::activated, this, [this] { domButtonClick(); });
    }
    connect(Partner, &QCheckBox::toggled, this, [this] { PartnerClick(); });
    connect(cb27, &QCheckBox::toggled, this, [this] { cb27Click(); });
    connect(cb37, &QCheckBox::toggled, this, [this] { cb37Change(); });
    connect(cb39, &QCheckBox::toggled, this, [this] { cb37Change(); });
    // obihodrayon also runs the handler of the district, on typed text as well as on a choice from
    // the list, because editTextChanged reports both.
    connect(obihodrayon, &QComboBox::editTextChanged, this, [this] { ADMRAYONChange(); });
    // toggled reports changes only, so the initial state of the boxes has to be applied by hand.
    // Without these calls the dependent fields would stay visible on a new card until somebody
    // clicked.
    PartnerClick();
    cb27Click();
    cb37Change();
    track(this, fKvartiraVidozov);
}

// Runs the three visibility rules again over the loaded values. A box that the row leaves as it
// was sends no toggled, yet the fields under it may have been filled: with cb27 off, a loaded
// komnat_all goes back to 0 here.
void TfKvartiraVidozov::AfterLoad(const QVariantMap &)
{
    PartnerClick();
    cb27Click();
    cb37Change();
}

// Completes the card from what the store knows about the house. Both street and house number are
// required, since the lookup goes by the pair; the message names whichever is absent. Only fields
// still empty are filled, so nothing the user typed is replaced.
void TfKvartiraVidozov::domButtonClick()
{
    const QString street = STREET->currentText().trimmed();
    const QString house = dom->text().trimmed();
    if (street.isEmpty() || house.isEmpty()) {
        seams::message(seams::BoxKind::Info, windowTitle(),
                       street.isEmpty() && house.isEmpty()
                           ? QStringLiteral("Укажите улицу и номер дома: данные о доме ищутся по ним.")
                           : street.isEmpty() ? QStringLiteral("Укажите улицу: данные о доме ищутся по улице и номеру дома.")
                                              : QStringLiteral("Укажите номер дома: данные о доме ищутся по улице и номеру дома."));
        return;
    }
    // The row is declared outside the try block because the fields are filled from it afterwards.
    // On a database error the message is shown and the card stays as it was.
    QVariantMap row;
    try {
        row = store::HouseData(store::Db(), street, house);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // An empty map means that nothing was found, which is an ordinary answer and not an error, so
    // it gets an information box of its own.
    if (row.isEmpty()) {
        seams::message(seams::BoxKind::Info, windowTitle(),
                       QStringLiteral("В базе нет данных о доме ") + street + QStringLiteral(", ") + house
                           + QStringLiteral(": среди сохраненных квартир этого дома нет ни одной с материалом стен, "
                                            "типом дома и этажностью."));
        return;
    }
    // Spaces alone count as empty. A combo box takes the value as edit text, so it need not be
    // among the items of its list.
    if (steni->currentText().trimmed().isEmpty())
        steni->setEditText(row.value(QStringLiteral("STENI")).toString());
    if (ohrana->currentText().trimmed().isEmpty())
        ohrana->setEditText(row.value(QStringLiteral("OHRANA")).toString());
    if (komm2->text().trimmed().isEmpty())
        komm2->setText(row.value(QStringLiteral("KOMM2")).toString());
    // For the numeric fields 0 stands for "not filled". With 9 storeys in the found row, a card
    // showing 0 gets 9, while a card showing 5 keeps 5. A column absent from the row converts to 0
    // and so changes nothing.
    if (etazhnost->value() == 0)
        etazhnost->setValue(row.value(QStringLiteral("ETAZHNOST")).toInt());
    if (god->value() == 0)
        god->setValue(row.value(QStringLiteral("GOD")).toInt());
}

// EXCL1 is only hidden when the box is cleared; its text stays and is there again when the box is
// set.
void TfKvartiraVidozov::PartnerClick()
{
    EXCL1->setVisible(Partner->isChecked());
}

// Shows komnat_all together with its caption while cb27 is on. Unlike PartnerClick, it also drops
// the value when the box goes off.
void TfKvartiraVidozov::cb27Click()
{
    komnat_all->setVisible(cb27->isChecked());
    // The caption has no member of its own, so it is found through the buddy link. A label without
    // that link would stay on the card beside a hidden field.
    for (QLabel *l : findChildren<QLabel *>())
        if (l->buddy() == komnat_all)
            l->setVisible(cb27->isChecked());
    // A hidden field still holds its number, so it is set to 0 to keep an unseen value out of the
    // card. Setting the box again therefore starts from 0, not from the earlier number.
    if (!cb27->isChecked())
        komnat_all->setValue(0);
}

void TfKvartiraVidozov::cb37Change()
{
    komm1->setVisible(cb37->isChecked());
}

// --- the other cards -----------------------------------------------------------------------

TfDomAdd::TfDomAdd(QWidget *parent) : TStoreCard(descriptor("dom"), parent)
{
    // The names differ from the flat card in places: the contact is mKontakt instead of kontakt,
    // and the source is cb13 instead of cb33. FillFromOwn has a separate branch for each of the
    // two cards for this reason.
    REGION = get<QComboBox>("REGION");
    GOROD = get<QComboBox>("GOROD");
    ADMRAYON = get<QComboBox>("ADMRAYON");
    STREET = get<QComboBox>("STREET");
    cb13 = get<QComboBox>("cb13");
    ed = get<QComboBox>("ed");
    ed_ar = get<QComboBox>("ed_ar");
    status = get<QComboBox>("status");
    Arenda = get<QCheckBox>("Arenda");
    PRODAZHA = get<QCheckBox>("PRODAZHA");
    obmen = get<QCheckBox>("obmen");
    Partner = get<QCheckBox>("Partner");
    WWW = get<QCheckBox>("WWW");
    cb1 = get<QCheckBox>("cb1");
    cb58 = get<QCheckBox>("cb58");
    cena = get<QDoubleSpinBox>("cena");
    cena_ar = get<QDoubleSpinBox>("cena_ar");
    s = get<QDoubleSpinBox>("s");
    mKontakt = get<QLineEdit>("mKontakt");
    Tel1 = get<QLineEdit>("Tel1");
    Tel2 = get<QLineEdit>("Tel2");
    Tel3 = get<QLineEdit>("Tel3");
    tel4 = get<QLineEdit>("tel4");
    tel5 = get<QLineEdit>("tel5");
    tel6 = get<QLineEdit>("tel6");
    EXCL1 = get<QLineEdit>("EXCL1");
    komm2 = get<QLineEdit>("komm2");
    podrobno = get<QLineEdit>("podrobno");
    track(this, fDomAdd);
}

// Holds the controls that the uchastok and dachi cards name alike. Price and currency names differ
// between the two, so the derived constructors fetch those, and each derived card also registers
// its own global.
TPlotLikeCard::TPlotLikeCard(const Descriptor &d, QWidget *parent) : TStoreCard(d, parent)
{
    peRegion = get<QComboBox>("peRegion");
    peGorod = get<QComboBox>("peGorod");
    peAdmrayon = get<QComboBox>("peAdmrayon");
    peStreet = get<QComboBox>("peStreet");
    cb13 = get<QComboBox>("cb13");
    cbArenda = get<QCheckBox>("cbArenda");
    cbProdazha = get<QCheckBox>("cbProdazha");
    cbPartner = get<QCheckBox>("cbPartner");
    cbWWW = get<QCheckBox>("cbWWW");
    cbExcl = get<QCheckBox>("cbExcl");
    seS = get<QDoubleSpinBox>("seS");
    eContactlico = get<QLineEdit>("eContactlico");
    eTel1 = get<QLineEdit>("eTel1");
    eTel2 = get<QLineEdit>("eTel2");
    eTel3 = get<QLineEdit>("eTel3");
    eTel4 = get<QLineEdit>("eTel4");
    eTel5 = get<QLineEdit>("eTel5");
    eTel6 = get<QLineEdit>("eTel6");
    deDatesvoboden = get<TDateEdit>("deDatesvoboden");
}

TfUchastokVidozov::TfUchastokVidozov(QWidget *parent) : TPlotLikeCard(descriptor("uchastok"), parent)
{
    ed = get<QComboBox>("ed");
    seCenaSotka = get<QDoubleSpinBox>("seCenaSotka");
    seCenaAll = get<QSpinBox>("seCenaAll");
    // Only the price per unit is connected here; a new area in seS does not by itself run the
    // calculation. The fills write seCenaAll and seS but not seCenaSotka, so a total taken from an
    // advertisement is not recalculated by this connection.
    connect(seCenaSotka, &QDoubleSpinBox::valueChanged, this, [this] { seCenaSotkaChange(); });
    track(this, fUchastokVidozov);
}

void TfUchastokVidozov::seCenaSotkaChange()
{
    seCenaAll->setValue(static_cast<int>(seCenaSotka->value() * seS->value()));
}

TfDachiVidozov::TfDachiVidozov(QWidget *parent) : TPlotLikeCard(descriptor("dachi"), parent)
{
    ed_pr = get<QComboBox>("ed_pr");
    ed_ar = get<QComboBox>("ed_ar");
    poselok = get<QComboBox>("poselok");
    cb51 = get<QCheckBox>("cb51");
    cena_pr = get<QDoubleSpinBox>("cena_pr");
    cena_ar = get<QDoubleSpinBox>("cena_ar");
    peAbonent = get<QLineEdit>("peAbonent");
    // The streets follow the settlement too.
    StepReads->Watch(poselok, [this] { ADMRAYONChange(); });
    track(this, fDachiVidozov);
}

// Common part of the office, sklad, pomeshenie and magazin cards. The names of some controls
// mislead: in kRoles peGorod plays the region and peBereg the locality. The source and price
// controls are left to the derived cards because their names are not the same in all four.
TOfficeLikeCard::TOfficeLikeCard(const Descriptor &d, QWidget *parent) : TStoreCard(d, parent)
{
    peGorod = get<QComboBox>("peGorod");
    peBereg = get<QComboBox>("peBereg");
    peAdmrayon = get<QComboBox>("peAdmrayon");
    peStreet = get<QComboBox>("peStreet");
    ed_pr = get<QComboBox>("ed_pr");
    ed_ar = get<QComboBox>("ed_ar");
    status = get<QComboBox>("status");
    cbArenda = get<QCheckBox>("cbArenda");
    cbProdazha = get<QCheckBox>("cbProdazha");
    cbPartner = get<QCheckBox>("cbPartner");
    cbExcl = get<QCheckBox>("cbExcl");
    eContactlico = get<QLineEdit>("eContactlico");
    eTel1 = get<QLineEdit>("eTel1");
    eTel2 = get<QLineEdit>("eTel2");
    eTel3 = get<QLineEdit>("eTel3");
    eTel4 = get<QLineEdit>("eTel4");
    eTel5 = get<QLineEdit>("eTel5");
    eTel6 = get<QLineEdit>("eTel6");
    eNumdom = get<QLineEdit>("eNumdom");
    peAbonent = get<QLineEdit>("peAbonent");
    podrobno = get<QLineEdit>("podrobno");
    feFoto = get<QLineEdit>("feFoto");
    seS = get<QDoubleSpinBox>("seS");
    deDateInp = get<TDateEdit>("deDateInp");
}

TfOfficeVidozov::TfOfficeVidozov(QWidget *parent) : TOfficeLikeCard(descriptor("office"), parent)
{
    // These three names are repeated in the sklad card instead of moving to the base, since
    // pomeshenie has cb33 for the source and magazin has other names for the prices.
    istochnik = get<QComboBox>("istochnik");
    cenaprod = get<QDoubleSpinBox>("cenaprod");
    cenaarendi = get<QDoubleSpinBox>("cenaarendi");
    track(this, fOfficeVidozov);
}

TfSkladVidozov::TfSkladVidozov(QWidget *parent) : TOfficeLikeCard(descriptor("sklad"), parent)
{
    istochnik = get<QComboBox>("istochnik");
    cenaprod = get<QDoubleSpinBox>("cenaprod");
    cenaarendi = get<QDoubleSpinBox>("cenaarendi");
    // The group box is recognised by its caption, so the caption in the search must change
    // together with the one on the card. Should several match, the last one found is kept. Debug
    // builds stop at the assertion when there is none.
    gbLocation = nullptr;
    for (QGroupBox *g : findChildren<QGroupBox *>())
        if (g->title() == QStringLiteral("Локация"))
            gbLocation = g;
    Q_ASSERT(gbLocation);
    // Gives the box a fixed object name, so later code can find it without relying on the caption.
    gbLocation->setObjectName(QStringLiteral("gbLocation"));
    // Connected and first called only after gbLocation is set, since the handler uses the pointer
    // without a check. The direct call sets the state for the text already in the field.
    connect(peGorod, &QComboBox::editTextChanged, this, [this] { peGorodChange(); });
    peGorodChange();
    track(this, fSkladVidozov);
}

// peGorod holds the region on this card. contains is used, so any text with "Киевская" in it shows
// the box, with or without further words; the comparison heeds letter case. Any other text, empty
// included, hides it.
void TfSkladVidozov::peGorodChange()
{
    gbLocation->setVisible(peGorod->currentText().contains(QStringLiteral("Киевская")));
}

TfPomeshenieVidozov::TfPomeshenieVidozov(QWidget *parent) : TOfficeLikeCard(descriptor("pomeshenie"), parent)
{
    cb33 = get<QComboBox>("cb33");
    cenaprod = get<QDoubleSpinBox>("cenaprod");
    cenaarendi = get<QDoubleSpinBox>("cenaarendi");
    track(this, fPomeshenieVidozov);
}

TfMagazinVidozov::TfMagazinVidozov(QWidget *parent) : TOfficeLikeCard(descriptor("magazin"), parent)
{
    istochnik = get<QComboBox>("istochnik");
    seCenaprod = get<QDoubleSpinBox>("seCenaprod");
    seCenaaremdiall = get<QDoubleSpinBox>("seCenaaremdiall");
    track(this, fMagazinVidozov);
}

// Common part of the kabare, avtoservice and salon cards. Rent price, deal boxes and phones are
// absent here because the salon names them differently: CenaArendi for cenaarendi, cbArenda for
// Arenda, eTel1 for Tel1.
TServiceLikeCard::TServiceLikeCard(const Descriptor &d, QWidget *parent) : TStoreCard(d, parent)
{
    REGION = get<QComboBox>("REGION");
    GOROD = get<QComboBox>("GOROD");
    ADMRAYON = get<QComboBox>("ADMRAYON");
    STREET = get<QComboBox>("STREET");
    istochnik = get<QComboBox>("istochnik");
    ed_pr = get<QComboBox>("ed_pr");
    ed_ar = get<QComboBox>("ed_ar");
    status = get<QComboBox>("status");
    cenaprod = get<QDoubleSpinBox>("cenaprod");
}

TfKabareVidozov::TfKabareVidozov(QWidget *parent) : TServiceLikeCard(descriptor("kabare"), parent)
{
    Arenda = get<QCheckBox>("Arenda");
    PRODAZHA = get<QCheckBox>("PRODAZHA");
    Partner = get<QCheckBox>("Partner");
    cenaarendi = get<QDoubleSpinBox>("cenaarendi");
    Tel1 = get<QLineEdit>("Tel1");
    Tel2 = get<QLineEdit>("Tel2");
    Tel3 = get<QLineEdit>("Tel3");
    tel4 = get<QLineEdit>("tel4");
    tel5 = get<QLineEdit>("tel5");
    tel6 = get<QLineEdit>("tel6");
    EXCL1 = get<QLineEdit>("EXCL1");
    N2->setToolTip(QStringLiteral("Удаление дубликата здесь не предусмотрено"));
    track(this, fKabareVidozov);
}

TfAvtoService::TfAvtoService(QWidget *parent) : TServiceLikeCard(descriptor("avtoservice"), parent)
{
    Arenda = get<QCheckBox>("Arenda");
    PRODAZHA = get<QCheckBox>("PRODAZHA");
    Partner = get<QCheckBox>("Partner");
    cenaarendi = get<QDoubleSpinBox>("cenaarendi");
    Tel1 = get<QLineEdit>("Tel1");
    Tel2 = get<QLineEdit>("Tel2");
    Tel3 = get<QLineEdit>("Tel3");
    tel4 = get<QLineEdit>("tel4");
    tel5 = get<QLineEdit>("tel5");
    tel6 = get<QLineEdit>("tel6");
    EXCL1 = get<QLineEdit>("EXCL1");
    track(this, fAvtoService);
}

void TfAvtoService::FormClose()
{
    // The page shown is remembered in the program's ini file; without that
    // file nothing is written (the program goes on).
    const QString ini = ProgramIniPath();
    // The check comes before IniFile is opened, so a missing file is reported and the method ends
    // without reaching SaveSettings.
    if (!QFileInfo::exists(ini)) {
        ShowError(QStringLiteral("Не найден файл ") + ini + QStringLiteral(" ! Страница описания не сохранена."));
        return;
    }
    IniFile file(ini);
    // The index is stored as text. A card without pcKomm stores 0, the first page. The value
    // reaches the settings only through the SaveSettings call after it.
    file.setValue(QStringLiteral("AvtoservicePageControl"), QStringLiteral("ActiveTabsheet"),
                  QString::number(pcKomm ? pcKomm->currentIndex() : 0));
    SaveSettings(file, ApplicationTitle);
}

TfSalonVidozov::TfSalonVidozov(QWidget *parent) : TServiceLikeCard(descriptor("salon"), parent)
{
    cbArenda = get<QCheckBox>("cbArenda");
    cbProdazha = get<QCheckBox>("cbProdazha");
    cbPartner = get<QCheckBox>("cbPartner");
    CenaArendi = get<QDoubleSpinBox>("CenaArendi");
    eTel1 = get<QLineEdit>("eTel1");
    eTel2 = get<QLineEdit>("eTel2");
    eTel3 = get<QLineEdit>("eTel3");
    // The last three phones start with a small letter and "etel", unlike eTel1 to eTel3. The salon
    // row of kRoles repeats this spelling for the fourth phone.
    etel4 = get<QLineEdit>("etel4");
    etel5 = get<QLineEdit>("etel5");
    etel6 = get<QLineEdit>("etel6");
    peAbonent = get<QLineEdit>("peAbonent");
    k1 = get<QRadioButton>("k1");
    k2 = get<QRadioButton>("k2");
    track(this, fSalonVidozov);
}

// KOMIS 1 selects k1 and 2 selects k2. A null or absent column converts to 0 and, like any other
// number, leaves the buttons as they are.
void TfSalonVidozov::AfterLoad(const QVariantMap &row)
{
    const int komis = row.value(QStringLiteral("KOMIS")).toInt();
    if (komis == 1)
        k1->setChecked(true);
    else if (komis == 2)
        k2->setChecked(true);
}

// --- requests --------------------------------------------------------------------------------

namespace store {

namespace {

// The components that play the callers' roles, per table.
struct Roles {
    // Matched without regard to letter case, so the small letters here need not repeat the
    // descriptor's spelling.
    const char *table;
    // Control names on the card, not columns of the advertisement. nullptr means that the card has
    // no control for the role, and put then skips it.
    const char *region, *locality, *source, *rent, *sale, *salePrice, *saleCur, *rentPrice, *rentCur;
    // Four entries, because the advertisement supplies TEL1 to TEL4; the fifth and sixth phones of
    // a card are not filled from it.
    const char *tels[4];
    const char *district;
    // The rent price is written for every ad let (also one sold as well);
    // otherwise only for an ad let and not sold.
    bool rentPriceAlone = false;
};

// The values follow the field order of Roles, so a field inserted there shifts every row. A row
// that leaves out the final flag gets false. The uchastok row has no rent price or currency
// control: an advertisement to let sets its rent box but leaves no price.
const Roles kRoles[] = {
    {"kv", "REGION", "GOROD", "cb33", "Arenda", "PRODAZHA", "cena", "ed", "cena_ar", "ed_ar", {"Tel1", "Tel2", "Tel3", "tel4"}, "ADMRAYON"},
    {"dom", "REGION", "GOROD", "cb13", "Arenda", "PRODAZHA", "cena", "ed", "cena_ar", "ed_ar", {"Tel1", "Tel2", "Tel3", "tel4"}, "ADMRAYON"},
    {"uchastok", "peRegion", "peGorod", "cb13", "cbArenda", "cbProdazha", "seCenaAll", "ed", nullptr, nullptr, {"eTel1", "eTel2", "eTel3", "eTel4"}, nullptr},
    {"dachi", "peRegion", "peGorod", "cb13", "cbArenda", "cbProdazha", "cena_pr", "ed_pr", "cena_ar", "ed_ar", {"eTel1", "eTel2", "eTel3", "eTel4"}, nullptr, true},
    {"office", "peGorod", "peBereg", "istochnik", "cbArenda", "cbProdazha", "cenaprod", "ed_pr", "cenaarendi", "ed_ar", {"eTel1", "eTel2", "eTel3", "eTel4"}, nullptr, true},
    {"sklad", "peGorod", "peBereg", "istochnik", "cbArenda", "cbProdazha", "cenaprod", "ed_pr", "cenaarendi", "ed_ar", {"eTel1", "eTel2", "eTel3", "eTel4"}, nullptr, true},
    {"pomeshenie", "peGorod", "peBereg", "cb33", "cbArenda", "cbProdazha", "cenaprod", "ed_pr", "cenaarendi", "ed_ar", {"eTel1", "eTel2", "eTel3", "eTel4"}, nullptr, true},
    {"magazin", "peGorod", "peBereg", "istochnik", "cbArenda", "cbProdazha", "seCenaprod", "ed_pr", "seCenaaremdiall", "ed_ar", {"eTel1", "eTel2", "eTel3", "eTel4"}, nullptr, true},
    {"kabare", "REGION", "GOROD", "istochnik", "Arenda", "PRODAZHA", "cenaprod", "ed_pr", "cenaarendi", "ed_ar", {"Tel1", "Tel2", "Tel3", "tel4"}, "ADMRAYON"},
    {"avtoservice", "REGION", "GOROD", "istochnik", "Arenda", "PRODAZHA", "cenaprod", "ed_pr", "cenaarendi", "ed_ar", {"Tel1", "Tel2", "Tel3", "tel4"}, "ADMRAYON"},
    {"salon", "REGION", "GOROD", "istochnik", "cbArenda", "cbProdazha", "cenaprod", "ed_pr", "CenaArendi", "ed_ar", {"eTel1", "eTel2", "eTel3", "etel4"}, "ADMRAYON"},
};

// Returns a pointer into the static table, which the caller does not free, or null for a table
// without a row.
const Roles *rolesOf(const QString &table)
{
    for (const Roles &r : kRoles)
        if (table.compare(QLatin1String(r.table), Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

// Lets the callers write a role without testing whether the card has it.
void put(TStoreCard *card, const char *name, const QVariant &v)
{
    if (name)
        card->setValue(QString::fromLatin1(name), v);
}

} // namespace

// Letter case of the table name does not matter. An unknown table gives null, which callers must
// test. The callers in this namespace delete the card themselves after its dialog, even when it
// has a parent.
TStoreCard *NewCard(const QString &table, QWidget *parent)
{
    const QString t = table.toLower();
    if (t == QLatin1String("kv")) return new TfKvartiraVidozov(parent);
    if (t == QLatin1String("dom")) return new TfDomAdd(parent);
    if (t == QLatin1String("uchastok")) return new TfUchastokVidozov(parent);
    if (t == QLatin1String("dachi")) return new TfDachiVidozov(parent);
    if (t == QLatin1String("office")) return new TfOfficeVidozov(parent);
    if (t == QLatin1String("sklad")) return new TfSkladVidozov(parent);
    if (t == QLatin1String("pomeshenie")) return new TfPomeshenieVidozov(parent);
    if (t == QLatin1String("magazin")) return new TfMagazinVidozov(parent);
    if (t == QLatin1String("kabare")) return new TfKabareVidozov(parent);
    if (t == QLatin1String("salon")) return new TfSalonVidozov(parent);
    if (t == QLatin1String("avtoservice")) return new TfAvtoService(parent);
    return nullptr;
}

// Fills a new card from an advertisement. Region and locality come from the user's settings and
// not from the advertisement. privateAd opens the fields taken over from private advertisements
// only: street and house for a flat, area for premises. A table without roles leaves the card
// untouched.
void FillFromAd(TStoreCard *card, const QVariantMap &ad, const QString &tag, bool privateAd)
{
    const Roles *r = rolesOf(QString::fromLatin1(card->D.table));
    if (!r)
        return;
    // A column absent from the map gives an invalid QVariant, which reads as 0 or as empty text,
    // so a forgotten column raises no error.
    auto v = [&](const char *f) { return ad.value(QString::fromLatin1(f)); };
    put(card, r->region, UserRegion);
    put(card, r->locality, UserCity);
    // The tag names the browser the advertisement came from: fInfoAnaliz or fInfoAnalizBK.
    card->esrc->setText(tag);
    put(card, r->source, QStringLiteral("Ольмарикон"));
    const bool rent = v("AR").toInt() == 1;
    const bool sale = v("PR").toInt() == 1;
    put(card, r->rent, rent);
    put(card, r->sale, sale);
    // An advertisement has one price, CENA, for both deals. With AR=1, PR=1 and CENA=500, a dachi
    // card gets 500 as sale and as rent price, while a kv card gets it as sale price only. With
    // AR=1 and PR=0 both get it as rent.
    if (sale) {
        put(card, r->salePrice, v("CENA"));
        put(card, r->saleCur, v("VALUTA"));
    }
    if (rent && (r->rentPriceAlone || !sale)) {
        put(card, r->rentPrice, v("CENA"));
        put(card, r->rentCur, v("VALUTA"));
    }
    card->kommtext->setPlainText(v("MSG").toString() + QStringLiteral("\r\n") + v("LINK").toString());
    // i runs from 0 and the columns from 1, so tels[0] takes TEL1 and tels[3] takes TEL4. The
    // temporary byte array lives until the end of the whole call, which keeps the pointer valid
    // inside v.
    for (int i = 0; i < 4; ++i)
        put(card, r->tels[i], v(QStringLiteral("TEL%1").arg(i + 1).toLatin1().constData()));
    put(card, r->district, v("RAYON"));
    // qstrcmp heeds letter case, so these branches depend on the descriptor holding the table name
    // in capitals, although NewCard and kRoles use small letters.
    if (qstrcmp(card->D.table, "KV") == 0) {
        const QString msg = v("MSG").toString();
        put(card, "etazh", ParseFloorFromText(msg));
        put(card, "etazhnost", ParseStoreysFromText(msg));
        // Without a room count the field keeps the value the card was created with, instead of
        // being overwritten by 0.
        const QString rooms = v("KOMNAT").toString().trimmed();
        if (!rooms.isEmpty())
            put(card, "komnat", rooms.toInt());
        if (privateAd) {
            put(card, "STREET", v("ULICA"));
            put(card, "dom", v("DOM"));
        }
    }
    // The plot's area in sotki ("14", "14,5 сот.") into the land cards and
    // the house card.
    const bool land = qstrcmp(card->D.table, "UCHASTOK") == 0 || qstrcmp(card->D.table, "DACHI") == 0;
    if (land || qstrcmp(card->D.table, "DOM") == 0) {
        static const QRegularExpression number(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)"));
        const QRegularExpressionMatch m = number.match(v("SUCH").toString());
        const double plot = m.hasMatch() ? m.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() : 0;
        if (plot > 0)
            put(card, land ? "seS" : "SUchastka", plot);
    }
    // The area of the premises only when it is a whole number above 0.
    if (qstrcmp(card->D.table, "POMESHENIE") == 0 && privateAd) {
        // toInt accepts the text only as a whole: "45" gives 45, while "45.5" or "45 м" clears ok
        // and the field is left alone.
        bool ok = false;
        const int area = v("S").toString().trimmed().toInt(&ok);
        if (ok && area > 0)
            put(card, "seS", area);
    }
}

// Shows a new card and returns true once its dialog has closed, whatever the user did there. False
// means that no card was shown: the store is not installed, the connection failed or the table is
// unknown. The first two have told the user; an unknown table returns silently.
bool RequestNew(const QString &table, const std::function<void(TStoreCard *)> &fill, QWidget *parent)
{
    if (!Installed()) {
        seams::message(seams::BoxKind::Info, QStringLiteral("Информация"),
                       QStringLiteral("У Вас  не установлена программа Таво недвижимости."));
        return false;
    }
    // The connection is made before the card is created, so a failure ends here with no card to
    // clean up.
    try {
        Connect();
    } catch (const DbError &e) {
        ShowError(e);
        return false;
    }
    TStoreCard *card = NewCard(table, parent);
    if (!card)
        return false;
    // An empty callback is allowed and gives a blank card. Filling happens before the dialog is
    // shown, and the card is deleted right after it, so the callback must not keep the pointer.
    if (fill)
        fill(card);
    seams::execDialog(card);
    delete card;
    return true;
}

// Opens a card on a stored object. It neither checks Installed nor calls Connect, in contrast to
// RequestNew. False is returned only for an unknown table.
bool OpenExisting(const QString &table, int id, QWidget *parent)
{
    TStoreCard *card = NewCard(table, parent);
    if (!card)
        return false;
    // The id has to be in place before the dialog runs, as it is all that tells this card from a
    // new one.
    card->seID->setValue(id);
    seams::execDialog(card);
    delete card;
    return true;
}

// Fills a card from a row of the program's own objects, keyed by capital column names. Branches
// exist for kv, dom, uchastok and pomeshenie, the tables the transfer menu offers; a card of
// another table is left as it is. The region is cleared, because only the town is taken from the
// row.
void FillFromOwn(TStoreCard *card, const QVariantMap &row, bool rent)
{
    auto v = [&](const char *f) { return row.value(QString::fromLatin1(f)); };
    // Turns a null or absent column into 0 for the numeric fields. An empty row therefore gives
    // zeros, not invalid values.
    auto num = [&](const char *f) { return v(f).isNull() ? QVariant(0) : v(f); };
    // The description and the link on lines of their own.
    const QString text = v("KOMM").toString() + QStringLiteral("\r\n") + v("LINK").toString();
    const QString t = QString::fromLatin1(card->D.table).toLower();
    const QString source = QStringLiteral("Ольмарикон");
    // Sale or rent, with the price in the fields of the deal.
    auto dealAndPrice = [&] {
        // Exactly one of the two boxes is set, as an own object is either let or sold. The control
        // names are those shared by the flat and house cards; the other two branches write their
        // own.
        put(card, "Arenda", rent);
        put(card, "PRODAZHA", !rent);
        put(card, rent ? "cena_ar" : "cena", num("CENA"));
        put(card, rent ? "ed_ar" : "ed", v("VALUTA"));
    };
    auto phones = [&] {
        put(card, "Tel1", v("TEL1"));
        put(card, "Tel2", v("TEL2"));
        put(card, "Tel3", v("TEL3"));
    };
    if (t == QLatin1String("kv")) {
        put(card, "REGION", QString());
        put(card, "GOROD", v("GOROD"));
        put(card, "cb33", source);
        dealAndPrice();
        put(card, "etazh", num("ETAZH"));
        put(card, "etazhnost", num("ETAZHNOST"));
        put(card, "STREET", v("ULICA"));
        put(card, "dom", v("DOM"));
        // The two source tables name the areas differently. A rent row supplies S and S_KUHNYA and
        // has nothing for the middle field, which becomes 0; a sale row supplies S1, S2 and S3.
        put(card, "s1", num(rent ? "S" : "S1"));
        put(card, "s2", rent ? QVariant(0) : num("S2"));
        put(card, "s3", num(rent ? "S_KUHNYA" : "S3"));
        card->kommtext->setPlainText(text);
        phones();
        put(card, "kontakt", v("KONTAKT"));
        put(card, "ADMRAYON", v("RAYON"));
        const QString rooms = v("KOMNAT").toString().trimmed();
        if (!rooms.isEmpty())
            put(card, "komnat", rooms.toInt());
    } else if (t == QLatin1String("dom")) {
        put(card, "REGION", QString());
        put(card, "GOROD", v("GOROD"));
        put(card, "cb13", source);
        dealAndPrice();
        put(card, "ADMRAYON", v("RAYON"));
        put(card, "STREET", v("ULICA"));
        put(card, "dom", v("DOM"));
        card->kommtext->setPlainText(text);
        phones();
        put(card, "mKontakt", v("KONTAKT"));
    } else if (t == QLatin1String("uchastok")) {
        put(card, "peRegion", QString());
        put(card, "peGorod", v("GOROD"));
        put(card, "cb13", source);
        // A plot is entered as a sale whatever rent says; the rent menu accordingly has no item
        // for plots.
        put(card, "cbArenda", false);
        put(card, "cbProdazha", true);
        put(card, "seCenaAll", num("CENA"));
        put(card, "seS", num("UCHASTOK"));
        card->kommtext->setPlainText(text);
        put(card, "eTel1", v("TEL1"));
        put(card, "eTel2", v("TEL2"));
        put(card, "eTel3", v("TEL3"));
        put(card, "eContactlico", v("KONTAKT"));
        put(card, "peStreet", v("ULICA"));
        put(card, "eNumdom", v("DOM"));
    } else if (t == QLatin1String("pomeshenie")) {
        // peGorod is the region control of this card, so it is the one cleared, and the town goes
        // into peBereg.
        put(card, "peGorod", QString());
        put(card, "peBereg", v("GOROD"));
        put(card, "cb33", source);
        put(card, "cbArenda", rent);
        put(card, "cbProdazha", !rent);
        if (rent) {
            put(card, "cenaarendi", num("CENA"));
            put(card, "ed_ar", v("VALUTA"));
        } else {
            put(card, "cenaprod", num("CENA"));
            put(card, "ed_pr", v("VALUTA"));
        }
        card->kommtext->setPlainText(text);
        put(card, "eTel1", v("TEL1"));
        put(card, "eTel2", v("TEL2"));
        put(card, "eTel3", v("TEL3"));
        put(card, "eContactlico", v("KONTAKT"));
        put(card, "peStreet", v("ULICA"));
        put(card, "eNumdom", v("DOM"));
    }
}

// The lambda may capture by reference, since RequestNew calls it before returning and does not
// store it.
bool TransferOwn(const QString &table, const QVariantMap &row, bool rent, QWidget *parent)
{
    return RequestNew(table, [&](TStoreCard *card) { FillFromOwn(card, row, rent); }, parent);
}

// Adds the transfer submenu for the sale or the rent browser and returns its action, so the caller
// can enable or hide it. currentId is asked at each click, not when the menu is built, so the row
// current at that time is sent.
QAction *AddTransferMenu(QMenu *menu, bool rent, const std::function<int()> &currentId, QWidget *parent)
{
    auto *sub = new QMenu(QStringLiteral("Передать в Таво (источник Ольмарикон)"), menu);
    sub->setObjectName(QLatin1String(rent ? "N23" : "N19"));
    // sale and rent are the object names of the item in the two menus; nullptr leaves the item
    // out. The submenu for sale is N19 with N20 to N23, the one for rent N23 with N24, N25 and
    // N27.
    static const struct { const char *sale, *rent, *caption, *table; } items[] = {
        {"N20", "N24", "Квартиры", "kv"},
        {"N21", "N25", "Дома", "dom"},
        {"N22", nullptr, "Участки", "uchastok"},
        {"N23", "N27", "Помещения", "pomeshenie"},
    };
    for (const auto &it : items) {
        const char *name = rent ? it.rent : it.sale;
        if (!name)
            continue;
        QAction *a = sub->addAction(QString::fromUtf8(it.caption));
        a->setObjectName(QLatin1String(name));
        const QString table = QString::fromLatin1(it.table);
        // The handler runs long after this function has returned, so everything is captured by
        // copy, currentId included. parent is the context of the connection: when it is destroyed,
        // the handler is disconnected.
        QObject::connect(a, &QAction::triggered, parent, [table, rent, currentId, parent] {
            // The object as the browser's table holds it now.
            QVariantMap row;
            // Without a callback, a current object or dm1 the query is skipped and the row stays
            // empty. The card still opens, with the source set and zeros in the numbers.
            const int id = currentId ? currentId() : 0;
            if (id > 0 && dm1) {
                QSqlQuery q(dm1->inData);
                try {
                    Exec(q, QStringLiteral("select * from ") + QLatin1String(rent ? "ARENDA" : "PRODAZHA")
                                + QStringLiteral(" where id=?"),
                         {id});
                    // Column names are put into capitals because FillFromOwn looks them up that
                    // way and map keys heed letter case. An id that finds no record leaves the row
                    // empty.
                    if (q.next())
                        for (int i = 0; i < q.record().count(); ++i)
                            row.insert(q.record().fieldName(i).toUpper(), q.value(i));
                } catch (const DbError &e) {
                    // After a failed query no card is opened, unlike the case of an object that
                    // was not found.
                    ShowError(e);
                    return;
                }
            }
            TransferOwn(table, row, rent, parent);
        });
    }
    return menu->addMenu(sub);
}

// Registers one opener per table for each of the two browsers, under a key of class and handler
// name: flats are "TfInfoAnaliz.N3Click" in one and "TfInfoAnalizBK.N7Click" in the other. The
// same handler name can mean different tables, N7Click being office in the first browser, so the
// class must be part of the key.
void RegisterOpeners()
{
    // The companion-store items of the advertisement browsers, by handler:
    // the private-ads browser's and the no-commission browser's names.
    static const struct { const char *table; const char *privateItem; const char *bkItem; } items[] = {
        {"kv", "N3Click", "N7Click"},        {"dom", "N4Click", "N8Click"},
        {"uchastok", "N5Click", "N9Click"},  {"dachi", "N29Click", "N10Click"},
        {"pomeshenie", "N6Click", "N17Click"}, {"office", "N7Click", "N20Click"},
        {"sklad", "N8Click", "N22Click"},    {"magazin", "N9Click", "N24Click"},
        {"kabare", "N10Click", "N25Click"},  {"avtoservice", "N39Click", "N29Click"},
        {"salon", "N40Click", "N30Click"},
    };
    for (const bool privateAd : {true, false}) {
        const QString browser = QLatin1String(privateAd ? "TfInfoAnaliz" : "TfInfoAnalizBK");
        const QString tag = QLatin1String(privateAd ? "fInfoAnaliz" : "fInfoAnalizBK");
        for (const auto &it : items) {
            const QString table = QString::fromLatin1(it.table);
            // The opener outlives this loop, so table, tag and flag are captured by copy.
            adwindows::setOpener(browser + QLatin1Char('.') + QLatin1String(privateAd ? it.privateItem : it.bkItem),
                                 [table, tag, privateAd](QWidget *w) {
                                     auto *b = qobject_cast<TAdBrowser *>(w);
                                     // A window that is not an advertisement browser is ignored.
                                     // The cast is tested first because the rest of the condition
                                     // already uses b.
                                     if (!b || !RowChosen(*b->qInet, b->CurrentId() > 0, kChooseAd))
                                         return;
                                     QVariantMap ad;
                                     // The list must hold every column that FillFromAd reads. One
                                     // left out would not fail; its field on the card would just
                                     // come out empty or 0.
                                     for (const char *f : {"AR", "PR", "CENA", "VALUTA", "MSG", "LINK", "TEL1", "TEL2", "TEL3",
                                                           "TEL4", "RAYON", "KOMNAT", "ULICA", "DOM", "S", "SUCH"})
                                         ad.insert(QString::fromLatin1(f), b->Current(f));
                                     // The inner lambda refers to ad on the stack, which is still
                                     // alive because RequestNew returns only after the dialog. The
                                     // browser becomes the card's parent.
                                     RequestNew(table, [&](TStoreCard *card) { FillFromAd(card, ad, tag, privateAd); }, b);
                                 });
        }
    }
}

} // namespace store
