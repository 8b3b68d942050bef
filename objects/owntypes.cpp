/*
 * Answers lookups over the static feature and status tables and builds the fixed choices of the
 * cards. Functions that take a table reach it through Features or Statuses, so sale and rent are
 * told apart in those two places. Results come out in table order, which keeps a composed P00
 * ascending. There is no shared state: lists are built anew on each call, and the spans point at
 * constexpr arrays.
 */
#include "objects/owntypes.h"

#include <initializer_list>

namespace owntypes {

namespace {
// The literals hold Cyrillic as UTF-8; a Latin-1 conversion does only for the ASCII feature codes.
QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *s : items)
        out << u8(s);
    return out;
}
} // namespace

// --- features ----------------------------------------------------------------------

std::span<const Feature> Features(OwnTable table)
{
    // Any value but Sale falls through to the rent table, so a third OwnTable value would need its
    // own branch here and in Statuses.
    if (table == OwnTable::Sale)
        return kSaleFeatures;
    return kRentFeatures;
}

QString FeatureCaption(OwnTable table, const QString &code)
{
    for (const Feature &f : Features(table))
        if (code == QLatin1String(f.code))
            return u8(f.caption);
    return {};
}

// Compares the whole caption, case included. "Лифт" gives P02 for Sale but P22 for Rent, so the
// table must be the one the caption came from.
QString FeatureCode(OwnTable table, const QString &caption)
{
    for (const Feature &f : Features(table))
        if (caption == u8(f.caption))
            return QString::fromLatin1(f.code);
    return QString();
}

// A match can start only at a "P", so the substring test is exact for full codes: "P01P12" holds
// P12 but not P11. The empty check is needed because contains() is true for an empty string.
bool HasFeature(const QString &p00, const QString &code)
{
    return !code.isEmpty() && p00.contains(code);
}

QString FeatureLikePattern(const QString &code)
{
    return QLatin1Char('%') + code + QLatin1Char('%');
}

// Walks the table, not the argument, so order and duplicates in codes don't matter: P08, P01, P99,
// P01 for Sale gives "P01P08". FeaturesOf takes such a string apart again.
QString ComposeP00(OwnTable table, const QStringList &codes)
{
    QString out;
    for (const Feature &f : Features(table))
        if (codes.contains(QLatin1String(f.code)))
            out += QLatin1String(f.code);
    return out;
}

QStringList FeaturesOf(OwnTable table, const QString &p00)
{
    QStringList out;
    for (const Feature &f : Features(table))
        if (HasFeature(p00, QLatin1String(f.code)))
            out << QString::fromLatin1(f.code);
    return out;
}

// --- statuses ------------------------------------------------------------------------

std::span<const StatusValue> Statuses(OwnTable table)
{
    if (table == OwnTable::Sale)
        return kOwnSaleStatus;
    return kOwnRentStatus;
}

QStringList StatusValues(OwnTable table)
{
    QStringList out;
    for (const StatusValue &s : Statuses(table))
        out << u8(s.value);
    return out;
}

QStringList StatusCardList(OwnTable table)
{
    QStringList out;
    for (const StatusValue &s : Statuses(table))
        if (s.cardList)
            out << u8(s.value);
    return out;
}

QStringList StatusMenuList(OwnTable table)
{
    QStringList out;
    for (const StatusValue &s : Statuses(table))
        if (s.browserMenu)
            out << u8(s.value);
    return out;
}

// An exact, case-sensitive match, so "продано" is unknown here although IsSoldStatus accepts it.
bool IsKnownStatus(OwnTable table, const QString &status)
{
    for (const StatusValue &s : Statuses(table))
        if (status == u8(s.value))
            return true;
    return false;
}

bool IsSoldStatus(const QString &status)
{
    return status == u8(kStatusSold) || status == u8("продано");
}

bool IsLetStatus(const QString &status)
{
    return status == u8(kStatusLet);
}

// --- pick lists ------------------------------------------------------------------------

QStringList SaleCardTypes()
{
    // The advertisement codes, the commercial codes of the rent card and the
    // three types only the sale card offers.
    return list({"кв", "к", "гост", "дом", "ч/д", "апарт", "уч", "дача", "гар", "скл", "зд", "оф",
                 "маг", "пом", "кафе", "тпл", "сто", "б/о", "гостиница", "завод", "медицина"});
}

// Each of these codes also occurs in SaleCardTypes; a changed spelling has to be changed in both
// lists.
QStringList RentCardTypes()
{
    return list({"кв", "к", "гост", "дом", "ч/д", "апарт", "оф", "пом", "скл", "маг", "кафе", "тпл",
                 "сто", "б/о"});
}

QStringList RoomLayouts()
{
    return list({"1+1", "2+1", "ср", "с", "р", "студия", "трамвай", "евро-2", "евро-3"});
}

QStringList Bathrooms()
{
    return list({"смеж", "разд", "нет", "ванна", "на улице"});
}

QStringList Balconies()
{
    return list({"балкон", "лоджия", "балк+лодж", "2 балкона", "2 лоджии"});
}

QStringList Conditions()
{
    return list({"хорошее", "отличное", "нормальное", "плохое", "ремонт", "после строителей"});
}

QStringList Renovations()
{
    return list({"евро", "дизайнерский", "черновая отделка", "требует ремонта", "частичный ремонт",
                 "с отделкой", "хороший"});
}

QStringList WindowViews()
{
    return list({"во двор", "на улицу", "море", "горы", "двор+улица"});
}

QStringList PlotPurposes()
{
    return list({"ИЖС", "сад и огород", "земля с/х назн.", "земля пром. назн.", "пай", "обслуж. авто",
                 "отдых (рекреация)"});
}

QStringList SaleKinds()
{
    return list({"прямая продажа", "встречная продажа", "размен", "переуступка"});
}

QStringList TransportWalks()
{
    return list({"рядом", "5 мин. ходьбы", "10 мин. ходьбы", "15 мин. ходьбы", "25 мин. ходьбы", "нет"});
}

QStringList Heatings()
{
    return list({"газовое", "печное", "электрическое", "газовое и печное", "центральное",
                 "индивидуальное", "счетчик", "автоном. газ.котельная"});
}

QStringList WallMaterials()
{
    return list({"Кирпич", "Монолит", "Дерево", "Панель", "Шлакоблок", "Газобетон", "Ракушняк",
                 "Пенобетон"});
}

QStringList RentConditions()
{
    return list({"норм", "хор", "евро", "косм", "рем"});
}

QStringList InterestLevels()
{
    return list({"1", "2", "3", "4", "5"});
}

} // namespace owntypes
