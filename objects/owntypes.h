#pragma once
// The value sets of the own objects, defined once for every window: the
// feature codes of column P00 (FeatureCodes), the statuses of the sale and
// rent objects (OwnSaleStatus, OwnRentStatus) and the cards' pick lists.
#include <QString>
#include <QStringList>
#include <span>

namespace owntypes {

// The two object tables; the feature codes mean different things in them.
enum class OwnTable { Sale, Rent };   // PRODAZHA, ARENDA

inline const char *TableName(OwnTable t) { return t == OwnTable::Sale ? "PRODAZHA" : "ARENDA"; }

// --- FeatureCodes ----------------------------------------------------------------
// P00 holds the codes of the features that apply, "P" and two digits each,
// one after the other in ascending order, no separator ("P01P04P08").

struct Feature {
    const char *code;     // "P01"
    const char *box;      // the card's check box ("p01", "P07")
    const char *caption;  // the box's caption
    const char *hint;     // the box's hint, or nullptr
};

inline constexpr Feature kSaleFeatures[] = {
    {"P01", "p01", "Торг", nullptr},
    {"P02", "p02", "Лифт", nullptr},
    {"P03", "p03", "Осмотрен лично", "Объект осмотрен лично"},
    {"P04", "p04", "10 минут до метро", nullptr},
    {"P05", "p05", "Новостройка", nullptr},
    {"P06", "p06", "Есть парковка", nullptr},
    {"P07", "P07", "Партнерство", nullptr},
    {"P08", "P08", "Эксклюзив", nullptr},
    {"P09", "p09", "Платит налоги", nullptr},
    {"P10", "p10", "Готов сотрудничать", "Готов сотрудничать с риелтором"},
    {"P11", "p11", "угл.", "Квартира угловая"},
    {"P12", "p12", "не угл.", "Квартира не угловая"},
    {"P13", "P13", "Действ.бизнес", "Действующий бизнес"},
};

// There is no P24.
inline constexpr Feature kRentFeatures[] = {
    {"P01", "p01", "Стиральная автомат", nullptr},
    {"P02", "p02", "СВЧ", nullptr},
    {"P03", "p03", "Кондиционер", nullptr},
    {"P04", "p04", "Автономка", nullptr},
    {"P05", "p05", "Встроенная кухня", nullptr},
    {"P06", "p06", "Студия", nullptr},
    {"P07", "p07", "Интернет", nullptr},
    {"P08", "p08", "Комн. раздельные", nullptr},
    {"P09", "p09", "Пол ламинат", nullptr},
    {"P10", "p10", "Стеклопакеты", nullptr},
    {"P11", "p11", "Металлическая дверь", nullptr},
    {"P12", "p12", "Кафель", nullptr},
    {"P13", "p13", "Подогрев полов", nullptr},
    {"P14", "p14", "Шкаф-купе", nullptr},
    {"P15", "p15", "Без мебели", nullptr},
    {"P16", "p16", "Нет бытовой техники", nullptr},
    {"P17", "p17", "+ку", nullptr},
    {"P18", "p18", "+сч", nullptr},
    {"P19", "p19", "Осмотрен лично", nullptr},
    {"P20", "P20", "Долгосрочная аренда", nullptr},
    {"P21", "P21", "Посуточно", nullptr},
    {"P22", "p22", "Лифт", nullptr},
    {"P23", "P23", "10 минут до метро", nullptr},
    {"P25", "p25", "помесячная оплата", nullptr},
    {"P26", "p26", "1+последний мес.", nullptr},
};

std::span<const Feature> Features(OwnTable table);
// Caption of a code of the table; empty for an unknown code.
QString FeatureCaption(OwnTable table, const QString &code);
// Code of a caption of the table; null QString for an unknown caption.
QString FeatureCode(OwnTable table, const QString &caption);
// Whether the code occurs in P00 (a substring test, as the windows make it).
bool HasFeature(const QString &p00, const QString &code);
// The LIKE pattern of a code for queries: "%P20%".
QString FeatureLikePattern(const QString &code);
// P00 of a set of codes: the table's codes among them, each once, in
// ascending order. Unknown codes are left out.
QString ComposeP00(OwnTable table, const QStringList &codes);
// The table's codes present in P00, in ascending order.
QStringList FeaturesOf(OwnTable table, const QString &p00);

// --- statuses ----------------------------------------------------------------------
// Free text of up to 100 characters; these are the values the windows write.

struct StatusValue {
    const char *value;
    bool cardList;     // offered by the card's list
    bool browserMenu;  // set by the browser's menu
};

inline constexpr StatusValue kOwnSaleStatus[] = {
    {"действует", true, true},
    {"отложили", true, false},
    {"продана", true, true},
    {"не продают", true, false},
    {"задаток", true, false},
    {"недозвон", true, true},
    {"не раб. с риэлт.", true, false},
    {"договор с др.агент.", true, false},
    {"против", true, false},
    {"согласие", true, false},
    {"СРОЧНО ПОЗВОНИТЬ", true, false},
    {"посредник???", true, true},
    {"нет связи", true, false},
    {"снята с продажи", true, false},
    {"тел. занят", false, true},
    {"SOM", false, false},  // written by the transfer to the outside MLS
};

inline constexpr StatusValue kOwnRentStatus[] = {
    {"сдана", true, true},
    {"свободна", true, true},
    {"недозвон", true, true},
    {"нет связи", true, false},
    {"отложили", true, false},
    {"не раб. с риэлт.", true, false},
    {"тел. занят", false, true},
    {"посредник???", false, true},
    {"SOM", false, false},  // written by the transfer to the outside MLS
};

inline constexpr const char *kStatusActive = "действует";
inline constexpr const char *kStatusSold = "продана";
inline constexpr const char *kStatusLet = "сдана";
inline constexpr const char *kStatusMls = "SOM";

std::span<const StatusValue> Statuses(OwnTable table);
// Every value the windows write, in the order above.
QStringList StatusValues(OwnTable table);
// The card's list.
QStringList StatusCardList(OwnTable table);
// The values the browser's menu sets.
QStringList StatusMenuList(OwnTable table);
bool IsKnownStatus(OwnTable table, const QString &status);
// "продана", and "продано" which the search also treats as sold.
bool IsSoldStatus(const QString &status);
// "сдана".
bool IsLetStatus(const QString &status);

// --- the cards' pick lists -----------------------------------------------------------

QStringList SaleCardTypes();      // PLANIROVKA of the sale card
QStringList RentCardTypes();      // PLANIROVKA of the rent card
QStringList RoomLayouts();        // PRODAZHA.TEL
QStringList Bathrooms();          // SANUZEL
QStringList Balconies();          // BALKON
QStringList Conditions();         // D01
QStringList Renovations();        // D02
QStringList WindowViews();        // D03
QStringList PlotPurposes();       // D04
QStringList SaleKinds();          // D05
QStringList TransportWalks();     // D06 and ARENDA.TRANSPORT
QStringList Heatings();           // D07
QStringList WallMaterials();      // D08
QStringList RentConditions();     // ARENDA.SOST
QStringList InterestLevels();     // INTERES, "1" to "5"

} // namespace owntypes
