#pragma once
// The statement of an advertisement browser: the search panel's state (a
// plain struct, filled by the window from its controls) turned into SQL text
// with bound values, clause by clause, and the count statement over the same
// clauses and values. What differs between the browsers (the table, its
// views, which clauses exist, the keyword parts, what the phone box does, the
// sort lines) is a Profile; Build(state) is the private-ads browser's.
//
// Every value the user typed or picked (dates, currency, prices, floors,
// districts, keywords, types, sites, the telephone) is a bound value; only
// fixed text is written into the statement. Text compared with LIKE has "%",
// "_" and "\" taken literally (LIKE ... ESCAPE '\').
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <span>

namespace infoquery {

// The twelve views of the mark picker, in the picker's order.
struct ViewDef {
    const char *caption;
    const char *condition;     // written between "where" and the period
    bool intermediaries;       // carries the intermediaries' clause
    int mark = -1;             // the mark the view shows; -1: no single mark
};
inline constexpr ViewDef kViews[] = {
    {"Все", "", true},
    {"Новые объекты", " old=0 and ", true},
    {"Ознакомлен", "isok=1 and ", false, 1},
    {"Избранное", "isok=2 and ", false, 2},
    {"Перезвонить", "isok=4 and ", false, 4},
    {"Нет связи", "isok=5 and ", false, 5},
    {"Недозвон", "isok=6 and ", false, 6},
    {"С комментарием", " komm<>'' and ", true},
    {"На печать", "isok=10 and ", false, 10},
    {"Без меток", "isok=0 and ", false, 0},
    {"Новые объекты без меток", " old=0 and isok=0 and ", true},
    {"Общение через сайт", "isok=13 and ", false, 13},
};
// The no-commission browser's nine views: no intermediaries' clause.
inline constexpr ViewDef kViewsBK[] = {
    {"Все", "", false},
    {"Ознакомлен", "isok=1 and ", false, 1},
    {"Избранное", "isok=2 and ", false, 2},
    {"Перезвонить", "isok=4 and ", false, 4},
    {"Нет связи", "isok=5 and ", false, 5},
    {"Недозвон", "isok=6 and ", false, 6},
    {"С комментарием", " komm<>'' and ", false},
    {"На печать", "isok=10 and ", false, 10},
    {"Без меток", "isok=0 and ", false, 0},
};

// The seven sort orders, in the picker's order.
struct SortDef {
    const char *caption;
    const char *line;
    const char *upColumns;     // fields marked ascending-arrow-up, comma separated
    const char *downColumns;   // fields marked down
};
inline constexpr SortDef kSorts[] = {
    {"Дата по убыванию", " ORDER BY DATEINP DESC", "DATEINP", ""},
    {"Дата по возрастанию", " ORDER BY DATEINP ASC", "", "DATEINP"},
    {"Тип", " ORDER BY PL,RAYON,KOMNAT", "", "PL,RAYON,KOMNAT"},
    {"Комнат", " ORDER BY KOMNAT,RAYON", "", "RAYON,KOMNAT"},
    {"Район", " ORDER BY RAYON,PL,KOMNAT", "", "RAYON,PL,KOMNAT"},
    {"Цена по возрастанию", " ORDER BY INET.VALUTA,INET.CENA", "", "CENA,VALUTA"},
    {"Цена по убыванию", " ORDER BY INET.VALUTA DESC,INET.CENA DESC", "CENA,VALUTA", ""},
};
inline constexpr SortDef kSortsBK[] = {
    {"Дата по убыванию", " ORDER BY DATEINP DESC", "DATEINP", ""},
    {"Дата по возрастанию", " ORDER BY DATEINP ASC", "", "DATEINP"},
    {"Тип", " ORDER BY PL,RAYON,KOMNAT", "", "PL,RAYON,KOMNAT"},
    {"Комнат", " ORDER BY KOMNAT,RAYON", "", "RAYON,KOMNAT"},
    {"Район", " ORDER BY RAYON,PL,KOMNAT", "", "RAYON,PL,KOMNAT"},
    {"Цена по возрастанию", " ORDER BY INET_BK.VALUTA,INET_BK.CENA", "", "CENA,VALUTA"},
    {"Цена по убыванию", " ORDER BY INET_BK.VALUTA DESC,INET_BK.CENA DESC", "CENA,VALUTA", ""},
};

// What the phone box does with a number.
enum class PhoneMode {
    Replace,   // the number on any date and view (never an intermediary's)
    Narrow,    // one more clause: the current view's ads with that number
};


// The type boxes in the order the statement lists them (left column top to
// bottom, then the right column) with their PL codes.
struct TypeBox {
    const char *box;
    const char *code;
};
inline constexpr TypeBox kTypeBoxes[] = {
    {"cb1", "кв"}, {"cb2", "к"}, {"cb2_1", "гост"}, {"cb3", "дом"}, {"cb3_1", "ч/д"},
    {"cb4", "уч"}, {"cb7", "дача"}, {"cb8", "гар"}, {"cb6_1", "скл"}, {"cb6_2", "зд"},
    {"cb6_3", "оф"}, {"cb6_4", "маг"}, {"cb6_5", "пом"}, {"cb6_6", "б/о"}, {"cb5", ""},
};

// The intermediaries' clause: hides an ad one of whose four numbers is listed.
inline constexpr char kIntermediariesClause[] =
    "and not exists(select tel from posrednik where posrednik.tel=inet.tel1 or posrednik.tel=inet.tel2 "
    "or posrednik.tel=inet.tel3 or posrednik.tel=inet.tel4)";
inline constexpr char kIntermediariesClauseSutki[] =
    "and not exists(select tel from posrednik where posrednik.tel=inet_sutki.tel1 or posrednik.tel=inet_sutki.tel2 "
    "or posrednik.tel=inet_sutki.tel3 or posrednik.tel=inet_sutki.tel4)";

// The daily-rent browser's five views (its radio buttons) and sort orders.
inline constexpr ViewDef kViewsSutki[] = {
    {"Все", "", true},
    {"Новые объекты", " old=0 and ", true},
    {"\"Ознакомлен\"", "isok=1 and ", false, 1},
    {"\"Избранное\"", "isok=2 and ", false, 2},
    {"\"Перезвонить\"", "isok=4 and ", false, 4},
};
inline constexpr SortDef kSortsSutki[] = {
    {"Дата", " ORDER BY DATEINP DESC", "DATEINP", ""},
    {"Тип", " ORDER BY PL,RAYON,KOMNAT", "", "PL,RAYON,KOMNAT"},
    {"Район", " ORDER BY RAYON,PL,KOMNAT", "", "RAYON,PL,KOMNAT"},
    {"Комнат", " ORDER BY KOMNAT,RAYON", "", "RAYON,KOMNAT"},
    {"Цена", " ORDER BY INET_SUTKI.VALUTA,INET_SUTKI.CENA", "", "CENA,VALUTA"},
};

inline constexpr char kIntermediariesClauseSpros[] =
    "and not exists(select tel from posrednik where posrednik.tel=spros.tel1 or posrednik.tel=spros.tel2 "
    "or posrednik.tel=spros.tel3 or posrednik.tel=spros.tel4)";

// The demand browser's five views (its radio buttons); its list has no sort
// order of its own (the grid's headers sort it).
inline constexpr ViewDef kViewsSpros[] = {
    {"Все", "", false},
    {"Новые объявления", " old=0 and ", true},
    {"Без посредников", "", true},
    {"\"Ознакомлен\"", "isok=1 and ", false, 1},
    {"\"Избранное\"", "isok=2 and ", false, 2},
};
inline constexpr SortDef kSortsSpros[] = {
    {"", "", "", ""},
};

// What sets one browser's statement apart.
struct Profile {
    const char *table;               // as the statement names it
    const char *head;                // "select ... from <table> where "
    const char *countHead;           // "select count(*) from <table> where "
    std::span<const ViewDef> views;
    std::span<const SortDef> sorts;
    bool streetInKeywords;           // the keyword condition looks in ULICA too
    PhoneMode phone;
    // Panel parts the browser has; a state's other fields are ignored.
    bool business;
    bool sites;
    bool photo;
    // The intermediaries' clause of the views that carry it; nullptr: none.
    const char *intermediaries = kIntermediariesClause;
    // A district matches as written or in upper case (else as written only).
    bool districtUpper = true;
    // The keyword condition looks in RAYON too (else in the text alone).
    bool districtInKeywords = true;
};
// The private-ads browser (INET), the no-commission browser (INET_BK) and
// the daily-rent browser (INET_SUTKI).
const Profile &PrivateProfile();
const Profile &NoCommissionProfile();
const Profile &DailyRentProfile();
const Profile &DemandProfile();      // SPROS

QStringList ViewCaptions(const Profile &p = PrivateProfile());
// Index of a caption in the profile's views; -1 when unknown.
int ViewIndex(const QString &caption, const Profile &p = PrivateProfile());
// The mark a view shows (1 for "Ознакомлен" ...), -1 for the views of no
// single mark; used for the views' icons.
int ViewMark(const QString &caption, const Profile &p = PrivateProfile());
QStringList SortCaptions(const Profile &p = PrivateProfile());
int SortIndex(const QString &caption, const Profile &p = PrivateProfile());

// What the search panel holds.
struct SearchState {
    QDate from;                       // dInet1
    QDate to;                         // dInet2
    QString view = QStringLiteral("Все");            // peMetka
    QString sort = QStringLiteral("Дата по убыванию"); // peSORT
    QString currency;                 // valuta, as shown
    int priceFrom = 0;                // cena1
    int priceTo = 0;                  // cena2
    int floorFrom = 0;                // e1
    int floorTo = 0;                  // e2
    bool notEdgeFloors = false;       // nket
    bool sale = false;                // rbPr
    bool rent = false;                // rbAr
    bool other = false;               // rbProchee
    bool notBusiness = false;         // cbBusines
    bool notNewBuilding = false;      // nn
    bool rooms[5] = {false, false, false, false, false};   // k0..k4
    QStringList districts;            // checked districts of rayon, in list order
    QStringList keywords;             // w1..w4 as typed (empty ones may be present)
    bool keywordsAny = false;         // rb2 "или" (else rb1 "и")
    QStringList types;                // PL codes of the checked type boxes, in kTypeBoxes order
    QStringList sites;                // checked sites of cbWWW, in list order
    bool hideSites = false;           // cbNoWWW
    bool inTown = false;              // rbGorod
    bool outOfTown = false;           // rbSelo
    bool withPhoto = false;           // cbFoto
    bool withIntermediaries = false;  // cbRieltor
    QString phone;                    // findtel as typed
    bool noMarks = false;             // rbNoMetka: only ads without a mark
    bool keywordsOff = false;         // neither "и" nor "или" chosen: the words add nothing
};

struct Statement {
    QString sql;              // the browser's statement (lines joined by '\n')
    QString countSql;         // select count(*) over the same clauses, no order
    QVariantList values;      // bound values of both, in order
    bool phoneSearch = false; // the statement is the telephone search
    QStringList upColumns;    // sort marks of the grid's headers (field names)
    QStringList downColumns;
};

Statement Build(const SearchState &state);
Statement Build(const Profile &profile, const SearchState &state);

// The same-phone switch: the statement cut before its order, restricted to
// the ads that carry the number in any of their four phone columns (bound),
// unsorted; the count likewise.
Statement SamePhone(const Statement &statement, const QString &phone);

// The telephone box searches by number at these lengths of its text as typed
// (the private-ads browser) ...
bool IsPhoneSearch(const QString &typed);
// ... or narrows the view at these (the no-commission browser).
bool IsPhoneNarrowing(const QString &typed);

// Text for LIKE ... ESCAPE '\': "\", "%" and "_" preceded by "\".
QString LikeLiteral(const QString &text);
// Leading and trailing blanks and control characters removed.
QString TrimControl(const QString &text);

// Longest typed text that reaches a statement; longer text can match no
// column anyway and is cut there.
inline constexpr int kMaxTypedText = 400;

} // namespace infoquery
