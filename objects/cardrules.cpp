// The rules of the own-object cards, apart from the window.
#include "objects/owncards.h"

#include "app/globals.h"

#include <QFileInfo>
#include "platform/inifile.h"

// --- rules -----------------------------------------------------------------------------

namespace owncards {

// Keeps the digits and brings them to one form; fewer than nine give an empty text. A leading 38
// is cut, so 380501234567 becomes 0501234567. Eleven digits from 7 get a plus, and eleven from 8
// have the 8 replaced: 89781234567 becomes +79781234567. Other numbers stay plain digits.
QString NormalizePastedPhone(const QString &clipboard)
{
    QString d;
    for (QChar c : clipboard)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d += c;
    if (d.size() < 9)
        return {};
    if (d.startsWith(QLatin1String("38")))
        d = d.mid(2);
    else if (d.size() == 11 && d.startsWith(QLatin1Char('7')))
        d = QLatin1Char('+') + d;
    else if (d.size() == 11 && d.startsWith(QLatin1Char('8')))
        d = QLatin1String("+7") + d.mid(1);
    return d.trimmed();
}

// Quotes go before the trim, so blanks just inside them go as well: "скидка 5% " in quotes becomes
// скидка 5проц.
QString CleanMemo(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char('"'));
    s = s.trimmed();
    s.replace(QLatin1Char('%'), QStringLiteral("проц."));
    return s.trimmed();
}

// "кв" is found in the list and gives false, "офис" is not and gives true. An empty value is part
// of any text, so it needs its own test to give true. Case counts: "Дом" is not found.
bool BusinessTypeShown(const QString &planirovka)
{
    // A substring test against the residential types, as the card always made it.
    return !QStringLiteral("к,кв,дом,уч,ч/д,апарт,дача,гост").contains(planirovka) || planirovka.isEmpty();
}

// Counts characters, a plus sign included: lengths 6, 7 and from 10 up pass, while 5, 8 and 9 do
// not.
bool LooksUpIntermediary(const QString &number)
{
    const qsizetype n = number.size();
    return n == 6 || n == 7 || n >= 10;
}

// 50000, дол, 52000, дол give "Новая: 50000дол. Старая: 52000дол"; no blank is put between price
// and currency.
QString PriceHistoryNote(const QString &price, const QString &currency, const QString &oldPrice,
                         const QString &oldCurrency)
{
    return QStringLiteral("Новая: ") +
           (price + currency + QStringLiteral(". Старая: ") + oldPrice + oldCurrency).trimmed();
}

bool ContactsReadOnly(const QString &const19, bool holdsLocalDatabase)
{
    return const19.trimmed() == QLatin1String("1") && !holdsLocalDatabase;
}

// The program's ini file, read anew at each call, replaces the built-in towns when HomeTowns names
// at least one; a value of commas and blanks falls back to them. The order matters, since
// CardCurrencyItems drops the last town for rent.
QStringList HomeRegionTowns()
{
    static const QStringList builtIn = {
        QStringLiteral("Симферополь"), QStringLiteral("Севастополь"), QStringLiteral("Ялта"),
        QStringLiteral("Евпатория"),   QStringLiteral("Феодосия"),    QStringLiteral("Керчь"),
        QStringLiteral("Алушта"),
    };
    const QString ini = ProgramIniPath();
    if (!ini.isEmpty() && QFileInfo::exists(ini)) {
        const IniFile file(ini);
        QStringList towns;
        for (const QString &t : file.value(QStringLiteral("Data"), QStringLiteral("HomeTowns")).split(QLatin1Char(',')))
            if (!t.trimmed().isEmpty())
                towns << t.trimmed();
        if (!towns.isEmpty())
            return towns;
    }
    return builtIn;
}

// Roubles come first for a user from a home town or a server address containing ".ru", otherwise
// hryvnias. With the built-in towns, Алушта gives roubles on a sale card, but on a rent card the
// address alone decides.
QStringList CardCurrencyItems(const QString &userCity, const QString &serverUrl, bool rent)
{
    QStringList towns = HomeRegionTowns();
    if (rent && !towns.isEmpty())
        towns.removeLast();
    const bool rouble = towns.contains(userCity.trimmed()) || serverUrl.contains(QStringLiteral(".ru"));
    return rouble ? QStringList{QStringLiteral("руб"), QStringLiteral("дол")}
                  : QStringList{QStringLiteral("грн"), QStringLiteral("дол")};
}

} // namespace owncards

