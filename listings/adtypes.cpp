/*
 * Translates between the codes stored in the advertisement tables and the captions shown to the
 * user, for marks, property types and currencies. The lookups walk the constant tables of the
 * header and take the first match, decoding the table text before an exact, case-sensitive
 * comparison. No state is kept between calls. The lists for the cards are spelled out here instead
 * of being taken from those tables, so a new code may have to be added in both places.
 */
#include "listings/adtypes.h"

#include <initializer_list>

namespace adtypes {

namespace {
QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// The pointer leads into the constant table, so it stays valid for the whole run; nullptr stands
// for an unknown code.
const AdMarkInfo *markInfo(int code)
{
    for (const AdMarkInfo &m : kAdMarks)
        if (m.code == code)
            return &m;
    return nullptr;
}

QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *s : items)
        out << u8(s);
    return out;
}
} // namespace

// --- marks ---------------------------------------------------------------------

bool IsAdMark(int code)
{
    return markInfo(code) != nullptr;
}

QString AdMarkCaption(int code, AdFeed feed)
{
    const AdMarkInfo *m = markInfo(code);
    if (!m)
        return {};
    // Mark 7 gives "Купил/Снял" for Demand and "Сдана/Продана" for the other feeds; mark 8 has no
    // demand wording and falls through to "Мусор".
    if (feed == AdFeed::Demand && m->demandCaption)
        return u8(m->demandCaption);
    return u8(m->caption);
}

int AdMarkCode(const QString &caption)
{
    if (caption.isEmpty())
        return -1;
    for (const AdMarkInfo &m : kAdMarks) {
        // Both wordings are tried whatever the feed, so "Купил/Снял" and "Сдана/Продана" both give
        // 7.
        if (caption == u8(m.caption) || (m.demandCaption && caption == u8(m.demandCaption)))
            return m.code;
    }
    return -1;
}

QStringList AdMarkCaptions(AdFeed feed)
{
    QStringList out;
    // Mark 0 is left out, so the caption at index i belongs to code i + 1 as long as the table
    // stays in code order.
    for (const AdMarkInfo &m : kAdMarks)
        if (m.code != 0)
            out << AdMarkCaption(m.code, feed);
    return out;
}

MarkColours AdMarkColours(int code)
{
    const AdMarkInfo *m = markInfo(code);
    // An unknown code looks the same as a mark without colours: -1 in both fields.
    return m ? m->colours : MarkColours{};
}

// --- property types -----------------------------------------------------------

QString PropertyTypeCaption(const QString &code)
{
    for (const PropertyType &t : kPropertyTypes)
        if (code == u8(t.code))
            return u8(t.caption);
    return code;
}

QString PropertyTypeCode(const QString &caption)
{
    for (const PropertyType &t : kPropertyTypes)
        if (caption == u8(t.caption))
            return u8(t.code);
    return QString();
}

bool IsKnownPropertyType(const QString &code)
{
    for (const PropertyType &t : kPropertyTypes)
        if (code == u8(t.code))
            return true;
    return false;
}

QStringList PrivateCardTypes()
{
    return list({"кв", "дом", "ч/д", "к", "апарт", "гост", "уч", "дача", "гар", "оф", "скл", "пом",
                 "зд", "маг", "б/о"});
}

QStringList NoCommissionCardTypes()
{
    return list({"кв", "дом", "ч/д", "к", "гост", "уч", "дача", "гар", "оф", "скл", "пом", "зд",
                 "маг", "б/о"});
}

QStringList DemandCardTypes()
{
    return list({"кв", "дом", "ч/д", "к", "гост", "уч", "дача", "гар", "оф", "скл", "пом", "зд",
                 "маг"});
}

QStringList DailyRentCardTypes()
{
    return list({"кв", "дом", "к"});
}

QStringList PropertyTypeCaptions()
{
    QStringList out;
    for (const PropertyType &t : kPropertyTypes)
        out << u8(t.caption);
    return out;
}

// --- currencies ---------------------------------------------------------------

QStringList CurrencyCodes()
{
    QStringList out;
    for (const Currency &c : kCurrencies)
        out << u8(c.code);
    return out;
}

QString CurrencyCaption(const QString &code)
{
    for (const Currency &c : kCurrencies)
        if (code == u8(c.code))
            return u8(c.caption);
    return code;
}

QString CurrencyCode(const QString &caption)
{
    // A code is accepted as well as a name, so "гривна" and "грн" both give "грн".
    for (const Currency &c : kCurrencies)
        if (caption == u8(c.caption) || caption == u8(c.code))
            return u8(c.code);
    return QString();
}

QStringList CardCurrencies(bool rouble)
{
    return rouble ? list({"руб", "дол"}) : list({"грн", "дол"});
}

} // namespace adtypes
