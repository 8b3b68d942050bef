#pragma once
// The statement of the private-ads browser: the search panel's state (a plain
// struct, filled by the window from its controls) turned into SQL text with
// bound values, clause by clause, and the count statement over the same
// clauses and values.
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

namespace infoquery {

// The twelve views of the mark picker, in the picker's order.
struct ViewDef {
    const char *caption;
    const char *condition;     // written between "where" and the period
    bool intermediaries;       // carries the intermediaries' clause
};
inline constexpr ViewDef kViews[] = {
    {"Все", "", true},
    {"Новые объекты", " old=0 and ", true},
    {"Ознакомлен", "isok=1 and ", false},
    {"Избранное", "isok=2 and ", false},
    {"Перезвонить", "isok=4 and ", false},
    {"Нет связи", "isok=5 and ", false},
    {"Недозвон", "isok=6 and ", false},
    {"С комментарием", " komm<>'' and ", true},
    {"На печать", "isok=10 and ", false},
    {"Без меток", "isok=0 and ", false},
    {"Новые объекты без меток", " old=0 and isok=0 and ", true},
    {"Общение через сайт", "isok=13 and ", false},
};
QStringList ViewCaptions();
// Index of a caption in kViews; -1 when unknown.
int ViewIndex(const QString &caption);
// The mark a view shows (1 for "Ознакомлен" ...), -1 for the views of no
// single mark; used for the views' icons.
int ViewMark(const QString &caption);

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
QStringList SortCaptions();
int SortIndex(const QString &caption);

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

// The telephone box searches by number at these lengths of its text as typed.
bool IsPhoneSearch(const QString &typed);
// The telephone box accepts these characters (and backspace).
bool IsPhoneChar(QChar c);

// Text for LIKE ... ESCAPE '\': "\", "%" and "_" preceded by "\".
QString LikeLiteral(const QString &text);
// Leading and trailing blanks and control characters removed.
QString TrimControl(const QString &text);

// Longest typed text that reaches a statement; longer text can match no
// column anyway and is cut there.
inline constexpr int kMaxTypedText = 400;

} // namespace infoquery
