#pragma once
// The value sets of the advertisement tables, defined once for every window:
// the mark in ISOK (AdMark), the property type in PL (PropertyTypeCode, also
// PLANIROVKA of the own objects) and the currency in VALUTA (CurrencyCode).
#include <QString>
#include <QStringList>

namespace adtypes {

// The four advertisement tables; some captions differ between them.
enum class AdFeed { Private, NoCommission, DailyRent, Demand };

// Column ISOK.
enum class AdMark : int {
    None = 0,          // no mark ("Снять метку")
    Seen = 1,          // "Ознакомлен"
    Favourite = 2,     // "Избранное"
    Printed = 3,       // "Напечатано", set only by the spreadsheet exports
    CallBack = 4,      // "Перезвонить"
    NoConnection = 5,  // "Нет связи"
    NoAnswer = 6,      // "Недозвон"
    Closed = 7,        // "Сдана/Продана" (demand: "Купил/Снял")
    Rubbish = 8,       // "Мусор"
    Bookmark = 9,      // "Здесь закончил работу с базой", at most one row a table
    ToPrint = 10,      // "На печать"
    SentToMls = 11,    // sent to the outside MLS, set only by that transfer
    NoRealtors = 12,   // "Не работают с риэлторами" (demand: "Не работает с риэлторами")
    ViaSite = 13,      // "Общение через сайт"
};

inline constexpr int kAdMarkFirst = 0;
inline constexpr int kAdMarkLast = 13;

// Windows colour values (0xBBGGRR) of a marked row; -1 = the grid's own.
struct MarkColours {
    int background = -1;
    int font = -1;
};

struct AdMarkInfo {
    int code;
    const char *caption;        // as the private-ads browser shows it
    const char *demandCaption;  // the demand browser's wording, or nullptr
    MarkColours colours;
};

inline constexpr AdMarkInfo kAdMarks[] = {
    {0, "", nullptr, {}},
    {1, "Ознакомлен", nullptr, {}},
    {2, "Избранное", nullptr, {}},
    {3, "Напечатано", nullptr, {}},
    {4, "Перезвонить", nullptr, {}},
    {5, "Нет связи", nullptr, {}},
    {6, "Недозвон", nullptr, {}},
    {7, "Сдана/Продана", "Купил/Снял", {}},
    {8, "Мусор", nullptr, {}},
    {9, "Здесь закончил работу с базой", nullptr, {128, 0xFFFFFF}},
    {10, "На печать", nullptr, {}},
    {11, "SOM MLS", nullptr, {}},
    {12, "Не работают с риэлторами", "Не работает с риэлторами", {}},
    {13, "Общение через сайт", nullptr, {}},
};

bool IsAdMark(int code);
// Caption of a mark as the browser of that table shows it; empty for 0 and
// for an unknown code.
QString AdMarkCaption(int code, AdFeed feed = AdFeed::Private);
// Mark of a caption (either table's wording); -1 when none.
int AdMarkCode(const QString &caption);
// Codes 1..13 with their captions, in code order, for lists.
QStringList AdMarkCaptions(AdFeed feed = AdFeed::Private);
// Row colours of a mark (only the bookmark has them: maroon, white font).
MarkColours AdMarkColours(int code);

// Column PL.
struct PropertyType {
    const char *code;     // stored exactly so, lower case
    const char *caption;  // the browsers' type filter
};

// Every known code; the empty code ("Прочее") last.
inline constexpr PropertyType kPropertyTypes[] = {
    {"кв", "Квартира"},
    {"к", "Комната"},
    {"гост", "Гостинка"},
    {"ч/д", "Часть дома"},
    {"дом", "Дом"},
    {"апарт", "Апартаменты"},  // offered by the private-ads card only
    {"уч", "Участок"},
    {"дача", "Дача"},
    {"гар", "Гараж"},
    {"скл", "Склад"},
    {"зд", "Здание"},
    {"оф", "Офис"},
    {"маг", "Магазин"},
    {"пом", "Помещение"},
    {"б/о", "База отдыха"},
    {"", "Прочее"},
};
// Caption of a code; an unknown code is shown as it stands.
QString PropertyTypeCaption(const QString &code);
// Code of a caption; an unknown caption gives a null QString.
QString PropertyTypeCode(const QString &caption);
bool IsKnownPropertyType(const QString &code);
// The type lists the cards offer, in their own order.
QStringList PrivateCardTypes();       // private-ads card (with "апарт")
QStringList NoCommissionCardTypes();  // no-commission card
QStringList DemandCardTypes();        // demand card
QStringList DailyRentCardTypes();     // daily-rent card
QStringList PropertyTypeCaptions();   // captions of every code, for filters

// Column VALUTA.
struct Currency {
    const char *code;
    const char *caption;
};
inline constexpr Currency kCurrencies[] = {
    {"дол", "доллар США"},
    {"грн", "гривна"},
    {"руб", "рубль"},
};
// "дол", "грн", "руб".
QStringList CurrencyCodes();
// Name of a currency ("доллар США", "гривна", "рубль"); an unknown code is
// shown as it stands.
QString CurrencyCaption(const QString &code);
// Code of a name or of a code; null QString when none.
QString CurrencyCode(const QString &caption);
// The cards' list: "грн", "дол", or "руб", "дол" for the rouble towns.
QStringList CardCurrencies(bool rouble);

} // namespace adtypes
