/*
 * Turns advertisements into own objects of the rent or the sale table. FillFor picks the card and
 * applies one rule per edit from a table, giving an ordered list of edit values; ObjectValues
 * turns that list into database parameters with defaults and limits. CarryAll runs both for the
 * rows that pass its duplicate checks and writes the object, its price history and, except for
 * daily rent, the mark in one transaction. Edit names tie the rule tables to ObjectValues and
 * column names tie them to AdColumns, so these must change together.
 */
#include "listings/carry.h"

#include "app/dm000.h"
#include "objects/owncards.h"
#include "objects/ownsave.h"
#include "objects/owntypes.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace carry {

namespace {

constexpr int kCases = 6;
// The number of a Case picks the column in EditRow::rules, so the enumerators must keep the order
// named there; a reordering would compile and apply the rules of another case.
int index(Case c) { return int(c); }

// How an edit of the card gets its value in one case.
enum class Rule {
    Skip,          // not touched
    Tag,           // the source tag
    Locality,      // the user's town, or a "~" district
    DailyLocality, // the town of the information line's codes, then the "~" rule
    Id,            // the advertisement's id
    Text,          // the column's text as it stands
    A,             // a whole number, only when the text is not empty
    B,             // a whole number when not empty; any other text is an error
    C,             // a whole number when not empty; any other text is passed over
    D,             // a decimal number when not empty; any other text is passed over
    House,         // the house, then the street rule
    District,      // the district unless it holds "~"
    Price,         // a whole number, empty giving 0
    Dollar,        // "$" whatever the advertisement says
    Tick,          // the box ticked
    Date,          // the advertisement's date
};

// One edit of a card with its source column, which is nullptr when the value does not come from
// the advertisement. Rows are applied from top to bottom, and "ulica" has to stand above "dom"
// because the House rule reads and rewrites the street already filled in.
struct EditRow {
    const char *edit;
    const char *column;
    // PrivateOne, NoCommissionOne, DailyOne, NoCommissionAll, DailyAll, PrivateAll
    Rule rules[kCases];
};

using R = Rule;
constexpr Rule X = Rule::Skip;

// The sale card (daily-rent ads never reach it).
const EditRow kSale[] = {
    {"eSRC", nullptr, {R::Tag, R::Tag, X, R::Tag, X, R::Tag}},
    {"gorod", nullptr, {R::Locality, R::Locality, X, R::Locality, X, R::Locality}},
    {"IDINET", "ID", {R::Id, R::Id, X, R::Id, X, R::Id}},
    {"planirovka", "PL", {R::Text, R::Text, X, R::Text, X, R::Text}},
    {"rayon", "RAYON", {R::District, R::District, X, R::District, X, R::District}},
    {"ulica", "ULICA", {R::Text, R::Text, X, R::Text, X, R::Text}},
    {"etazh", "E1", {R::A, R::A, X, R::A, X, R::A}},
    {"etazhnost", "E2", {R::A, R::A, X, R::A, X, R::A}},
    {"komnat", "KOMNAT", {R::B, R::B, X, R::B, X, R::B}},
    {"S1", "S", {R::C, R::C, X, R::C, X, R::C}},
    {"S2", "S2", {R::D, X, X, X, X, X}},
    {"S3", "S3", {R::D, X, X, X, X, X}},
    {"UCHASTOK", "SUCH", {R::C, R::C, X, R::C, X, R::C}},
    {"dom", "DOM", {R::House, X, X, X, X, X}},
    {"cena", "CENA", {R::Price, R::Price, X, R::Price, X, R::Price}},
    {"valuta", "VALUTA", {R::Text, R::Text, X, R::Dollar, X, R::Text}},
    {"Tel1", "TEL1", {R::Text, R::Text, X, R::Text, X, R::Text}},
    {"Tel2", "TEL2", {R::Text, R::Text, X, R::Text, X, R::Text}},
    {"Tel3", "TEL3", {R::Text, R::Text, X, R::Text, X, R::Text}},
    {"komm", "MSG", {R::Text, R::Text, X, R::Text, X, R::Text}},
    {"LINK", "LINK", {R::Text, R::Text, X, X, X, R::Text}},
    {"dateinp", "DATEINP", {X, X, X, R::Date, X, R::Date}},
};

// The rent card.
const EditRow kRent[] = {
    {"eSRC", nullptr, {R::Tag, R::Tag, R::Tag, R::Tag, R::Tag, R::Tag}},
    {"gorod", nullptr, {R::Locality, R::Locality, R::DailyLocality, R::Locality, R::Locality, R::Locality}},
    {"IDINET", "ID", {R::Id, R::Id, R::Id, R::Id, R::Id, R::Id}},
    {"planirovka", "PL", {R::Text, R::Text, R::Text, R::Text, R::Text, R::Text}},
    {"rayon", "RAYON", {R::District, R::District, R::District, R::District, R::District, R::District}},
    {"ulica", "ULICA", {R::Text, R::Text, R::Text, R::Text, R::Text, R::Text}},
    {"etazh", "E1", {R::A, R::A, R::A, R::A, R::A, R::A}},
    {"etazhnost", "E2", {R::A, R::A, R::A, R::A, R::A, R::A}},
    {"komnat", "KOMNAT", {R::B, R::B, R::B, R::B, R::B, R::B}},
    {"s", "S", {R::C, R::C, R::C, R::C, R::C, R::C}},
    {"s_kuhnya", "S3", {R::D, X, X, X, X, X}},
    {"dom", "DOM", {R::House, X, X, X, X, X}},
    {"P21", nullptr, {X, X, R::Tick, X, R::Tick, X}},
    {"cena", "CENA", {R::Price, R::Price, R::Price, R::Price, R::Price, R::Price}},
    {"valuta", "VALUTA", {R::Text, R::Text, R::Text, R::Dollar, R::Text, R::Text}},
    {"Tel1", "TEL1", {R::Text, R::Text, R::Text, R::Text, R::Text, R::Text}},
    {"Tel2", "TEL2", {R::Text, R::Text, R::Text, R::Text, R::Text, R::Text}},
    {"Tel3", "TEL3", {R::Text, R::Text, R::Text, R::Text, R::Text, R::Text}},
    {"komm", "MSG", {R::Text, R::Text, R::Text, R::Text, R::Text, R::Text}},
    {"LINK", "LINK", {R::Text, R::Text, X, X, X, R::Text}},
    {"dateinp", "DATEINP", {X, X, X, R::Date, R::Date, R::Date}},
};

// The towns of the daily-rent card by the codes of the information line, in
// the order they are tried; 0 marks the places of the home region's rows.
struct TownRow {
    // A row holds either a fixed code and town or a reference to a home region row, from which
    // both are read at run time.
    const char *code;
    const char *town;
    int homeRow;   // 1-based row of the home region's setting; 0: this row
};
// The order decides the result: DailyRentTown walks the whole table and a later match replaces an
// earlier one.
const TownRow kTowns[] = {
    {"ZP", "Запорожье", 0},  {"SL", "Славянск", 0},   {"KT", "Коростень", 0}, {"KR", "Кривой Рог", 0},
    {nullptr, nullptr, 1},   {nullptr, nullptr, 2},   {"PL", "Полтава", 0},   {nullptr, nullptr, 3},
    {"OD", "Одесса", 0},     {"MK", "Николаев", 0},   {"IF", "Ивано-Франковск", 0},
    {"DP", "Днепропетровск", 0}, {"DZ", "Днепродзержинск", 0}, {"KI", "Киев", 0}, {"LG", "Луганск", 0},
};

QString trimmedText(const QVariant &v) { return v.isNull() ? QString() : v.toString().trimmed(); }

} // namespace

// The name is put into the SQL text by CarryAll, not bound as a parameter, so it must come from
// these fixed literals.
QString TableOf(Case c)
{
    switch (c) {
    case Case::PrivateOne:
    case Case::PrivateAll: return QStringLiteral("INET");
    case Case::NoCommissionOne:
    case Case::NoCommissionAll: return QStringLiteral("INET_BK");
    case Case::DailyOne:
    case Case::DailyAll: return QStringLiteral("INET_SUTKI");
    }
    return {};
}

// The single and the bulk case of a table share one tag. It only fills the edit "eSRC";
// ObjectValues has no branch for that edit, so the tag is not saved with the object.
QString TagOf(Case c)
{
    switch (c) {
    case Case::PrivateOne:
    case Case::PrivateAll: return QStringLiteral("fInfoAnaliz");
    case Case::NoCommissionOne:
    case Case::NoCommissionAll: return QStringLiteral("fInfoAnalizBK");
    case Case::DailyOne:
    case Case::DailyAll: return QStringLiteral("fInfoAnalizSutki");
    }
    return {};
}

bool IsBulk(Case c) { return c == Case::NoCommissionAll || c == Case::DailyAll || c == Case::PrivateAll; }
bool IsDaily(Case c) { return c == Case::DailyOne || c == Case::DailyAll; }

// AR is tested before PR, so an advertisement with both set to 1 goes to the rent card. Daily-rent
// rows are decided without these columns, which AdColumns does not list for them. A missing or
// null flag counts as 0.
Card ChooseCard(Case c, const QVariantMap &ad)
{
    if (IsDaily(c))
        return Card::Rent;
    if (ad.value(QStringLiteral("AR")).toInt() == 1)
        return Card::Rent;
    if (ad.value(QStringLiteral("PR")).toInt() == 1)
        return Card::Sale;
    return Card::None;
}

// An invalid QVariant comes back for an edit that was not filled; use has() to tell that from an
// edit filled with an empty value.
QVariant Fill::value(const QString &edit) const
{
    for (const auto &e : edits)
        if (e.first == edit)
            return e.second;
    return {};
}

bool Fill::has(const QString &edit) const
{
    for (const auto &e : edits)
        if (e.first == edit)
            return true;
    return false;
}

// Finds a code anywhere in the information line, in table order and not in the order of the line:
// with both "ZP" and "OD" in it the answer is "Одесса", since that row stands later. No match
// gives a null string.
QString DailyRentTown(const QString &infoLine, const QStringList &homeRows)
{
    QString town;
    for (const TownRow &row : kTowns) {
        QString code, name;
        if (row.homeRow > 0) {
            // The setting may have fewer rows than the table refers to; with two rows, the
            // reference to row 3 is passed over. This also guards the at() below.
            if (row.homeRow > homeRows.size())
                continue;
            // A home row must have exactly three fields split by "|": the code first, the town
            // last, the middle one unused here. Other shapes are passed over.
            const QStringList f = homeRows.at(row.homeRow - 1).split(QLatin1Char('|'));
            if (f.size() != 3)
                continue;
            code = f.at(0).trimmed();
            name = f.at(2).trimmed();
        } else {
            code = QString::fromLatin1(row.code);
            name = QString::fromUtf8(row.town);
        }
        // An empty code has to be kept out, because contains() finds an empty string in every line
        // and would overwrite the town found so far.
        if (!code.isEmpty() && infoLine.contains(code, Qt::CaseSensitive))
            town = name;
    }
    return town;
}

// Changes both arguments in place, and only when the house is empty. "Ленина, 5" becomes "Ленина"
// and "5"; only the first comma counts, so "Ленина, 5, 2" gives the house "5, 2".
void SplitStreet(QString &street, QString &house)
{
    if (!house.isEmpty())
        return;
    const int comma = street.indexOf(QLatin1Char(','));
    // indexOf counts from 0 and gives -1 when there is no comma, so adding 1 makes that case 0.
    // "Мир,5" has its comma at index 3 and is split; "ул,5" has it at index 2 and is left whole.
    if (comma + 1 < 4)   // not found, or before position 4
        return;
    // The house must be taken before the next line cuts the street down to the part before the
    // comma.
    house = street.mid(comma + 1).trimmed();
    street = street.left(comma).trimmed();
}

// Gives an empty edit list with Card::None when the advertisement names no deal. Throws
// ConversionError when the rooms text is not a whole number, and the partly built list is then
// lost.
Fill FillFor(Case c, const QVariantMap &ad, const Context &ctx)
{
    Fill fill;
    fill.card = ChooseCard(c, ad);
    if (fill.card == Card::None)
        return fill;
    // A column absent from the map reads as an invalid QVariant, which the rules below treat like
    // a null in the database.
    auto col = [&](const char *name) { return ad.value(QString::fromLatin1(name)); };
    const QString district = col("RAYON").toString();
    // A "~" anywhere in the district means that it names the locality itself: the whole text, "~"
    // included, goes to "gorod" and "rayon" is left empty.
    const bool away = district.contains(QLatin1Char('~'));
    const bool sale = fill.card == Card::Sale;
    const EditRow *rows = sale ? kSale : kRent;
    const int n = sale ? int(std::size(kSale)) : int(std::size(kRent));
    for (int i = 0; i < n; ++i) {
        const EditRow &row = rows[i];
        const QString edit = QString::fromLatin1(row.edit);
        const QVariant v = row.column ? col(row.column) : QVariant();
        const QString t = trimmedText(v);
        // Appends even an empty value, so has() is true for such an edit; a rule that calls
        // nothing leaves the default of ObjectValues standing.
        auto put = [&](const QVariant &x) { fill.edits.append({edit, x}); };
        switch (row.rules[index(c)]) {
        case R::Skip: break;
        case R::Tag: put(TagOf(c)); break;
        case R::Locality: put(away ? district : ctx.userCity); break;
        case R::DailyLocality: put(away ? district : DailyRentTown(ctx.infoLine, ctx.homeRows)); break;
        case R::Id: put(v.toLongLong()); break;
        case R::Text: put(v.isNull() ? QString() : v.toString()); break;
        // The conversion is not checked here, so a text such as "3a" fills the edit with 0, unlike
        // the three rules that follow.
        case R::A:
            if (!t.isEmpty())
                put(t.toInt());
            break;
        // "2-3" rooms ends the whole fill with an exception, which CarryAll reports as a skipped
        // advertisement.
        case R::B:
            if (!t.isEmpty()) {
                bool ok = false;
                const int n = t.toInt(&ok);
                if (!ok)
                    throw ConversionError(QStringLiteral("'%1' не является целым числом").arg(t));
                put(n);
            }
            break;
        // A text such as "45.5" is not a whole number, so no edit is added and the error is not
        // reported.
        case R::C:
            if (!t.isEmpty()) {
                bool ok = false;
                const int n = t.toInt(&ok);
                if (ok)
                    put(n);
            }
            break;
        case R::D:
            if (!t.isEmpty()) {
                bool ok = false;
                const double d = t.toDouble(&ok);
                if (ok)
                    put(d);
            }
            break;
        // With an empty DOM and the street "Ленина, 5" this stores "5" as the house and rewrites
        // the "ulica" edit to "Ленина". A house given by the advertisement leaves the street as it
        // was.
        case R::House: {
            QString street = fill.value(QStringLiteral("ulica")).toString();
            QString house = v.isNull() ? QString() : v.toString();
            SplitStreet(street, house);
            for (auto &e : fill.edits)
                if (e.first == QLatin1String("ulica"))
                    e.second = street;
            put(house);
            break;
        }
        case R::District: put(away ? QString() : district); break;
        // Unlike the other number rules this one always fills its edit, with 0 for null and for
        // text that is no number.
        case R::Price: put(v.isNull() ? 0 : v.toInt()); break;
        case R::Dollar: put(QStringLiteral("$")); break;
        case R::Tick: put(true); break;
        case R::Date: put(v.toDateTime()); break;
        }
    }
    return fill;
}

// Counts the own objects made from one advertisement by their idinet. With rentOnly the sale table
// is not queried and that count keeps its initial value.
OwnCounts CountOwn(QSqlQuery &q, qint64 adId, bool rentOnly)
{
    auto count = [&](const char *table) {
        Exec(q, QStringLiteral("select count(*) as Total from %1 where idinet=?").arg(QLatin1String(table)), {adId});
        const int n = q.next() ? q.value(0).toInt() : 0;
        // Releases the result set, as the same query object is used for the next statement and
        // CarryAll later opens a transaction on this connection.
        q.finish();
        return n;
    };
    OwnCounts counts;
    counts.rent = count("ARENDA");
    if (!rentOnly)
        counts.sale = count("PRODAZHA");
    return counts;
}

// Rent is named first when both tables hold the advertisement; an empty text means no refusal.
QString RefusalText(const OwnCounts &counts)
{
    if (counts.rent > 0)
        return QStringLiteral("Объявление уже в базе \"Аренда\"");
    if (counts.sale > 0)
        return QStringLiteral("Объявление уже в базе \"Продажа\"");
    return {};
}

// Gives a line such as "Дубль:кв 111 222 333". The separating spaces stay even when a telephone is
// missing.
QString DoubleLine(const QVariantMap &ad)
{
    auto s = [&](const char *f) { return ad.value(QString::fromLatin1(f)).toString(); };
    return QStringLiteral("Дубль:") + s("PL") + QLatin1Char(' ') + s("TEL1") + QLatin1Char(' ') + s("TEL2")
           + QLatin1Char(' ') + s("TEL3");
}

// Works in two passes: every parameter of the table first gets a default, then the filled edits
// overwrite theirs. An edit that FillFor skipped therefore still reaches the database with a
// defined value.
QVariantMap ObjectValues(const Fill &fill, const QString &userLogin)
{
    const bool sale = fill.card == Card::Sale;
    // These nulls keep their type, so a parameter is bound as a null text or a null date and not
    // as an untyped value.
    const QVariant noText{QMetaType(QMetaType::QString)};
    const QVariant noDate{QMetaType(QMetaType::QDateTime)};
    QVariantMap v;
    // What a card never shown holds.
    for (const QString &p : owncards::ObjectParams(sale))
        v[p] = QString();
    // Replaces the empty strings set by the loop above for columns that hold numbers, so it has to
    // come after that loop.
    for (const char *f : {"ID", "KOMNAT", "CENA", "ETAZH", "ETAZHNOST", "IDINET", "SNUMID"})
        v[QLatin1String(f)] = 0;
    for (const char *f : {"DATEINP", "DATE_STATUS", "DATE_RING"})
        v[QLatin1String(f)] = noDate;
    v[QStringLiteral("CENA_M2")] = 0.0;
    v[QStringLiteral("USERLOGIN")] = userLogin.left(15);
    v[QStringLiteral("MEBEL")] = noText;   // the column the card keeps as it stands
    if (sale) {
        for (const char *f : {"S1", "S2", "S3"})
            v[QLatin1String(f)] = 0.0;
        v[QStringLiteral("UCHASTOK")] = 0;
        v[QStringLiteral("ARC")] = 0;
    } else {
        for (const char *f : {"TEL", "TV", "HOLOD", "ZHK"})
            v[QLatin1String(f)] = noText;
        v[QStringLiteral("S")] = 0.0;
        v[QStringLiteral("S_KUHNYA")] = 0.0;
        v[QStringLiteral("DATE_SVOB")] = noDate;
    }

    // What the edits take, as the card's components hold and save them.
    auto text = [](const QVariant &x, int maxLength) { return x.toString().left(maxLength).trimmed(); };
    // Values outside the range are pulled to its ends, not refused: with a limit of 200, floor 250
    // becomes 200 and -1 becomes 0.
    auto whole = [](const QVariant &x, int max) { return qBound(0, x.toInt(), max); };
    // Limits the area to 0 to 10000000 and rounds it to one decimal: 45.67 becomes 456.7, is
    // rounded to 457 and gives 45.7.
    auto area = [](const QVariant &x) { return std::round(qBound(0.0, x.toDouble(), 10000000.0) * 10.0) / 10.0; };
    constexpr int kMaxInt = std::numeric_limits<int>::max();
    QStringList features;
    // Names are compared with case, so "s" is the rent area and "S1" the sale one. Text lengths
    // differ by table, for example a street keeps 35 characters for sale and 250 for rent. An edit
    // without a branch here is dropped without notice.
    for (const auto &[edit, x] : fill.edits) {
        if (edit == QLatin1String("gorod")) v[QStringLiteral("GOROD")] = text(x, 35);
        else if (edit == QLatin1String("IDINET")) v[QStringLiteral("IDINET")] = whole(x, kMaxInt);
        else if (edit == QLatin1String("planirovka")) v[QStringLiteral("PLANIROVKA")] = text(x, 10);
        else if (edit == QLatin1String("rayon")) v[QStringLiteral("RAYON")] = text(x, sale ? 35 : 60);
        else if (edit == QLatin1String("ulica")) v[QStringLiteral("ULICA")] = text(x, sale ? 35 : 250);
        else if (edit == QLatin1String("dom")) v[QStringLiteral("DOM")] = text(x, sale ? 15 : 100);
        else if (edit == QLatin1String("etazh")) v[QStringLiteral("ETAZH")] = whole(x, 200);
        else if (edit == QLatin1String("etazhnost")) v[QStringLiteral("ETAZHNOST")] = whole(x, 200);
        else if (edit == QLatin1String("komnat")) v[QStringLiteral("KOMNAT")] = whole(x, sale ? 20 : 10);
        else if (edit == QLatin1String("S1")) v[QStringLiteral("S1")] = area(x);
        else if (edit == QLatin1String("S2")) v[QStringLiteral("S2")] = area(x);
        else if (edit == QLatin1String("S3")) v[QStringLiteral("S3")] = area(x);
        else if (edit == QLatin1String("s")) v[QStringLiteral("S")] = area(x);
        else if (edit == QLatin1String("s_kuhnya")) v[QStringLiteral("S_KUHNYA")] = area(x);
        else if (edit == QLatin1String("UCHASTOK")) v[QStringLiteral("UCHASTOK")] = whole(x, 1000000);
        else if (edit == QLatin1String("cena")) v[QStringLiteral("CENA")] = whole(x, kMaxInt);
        else if (edit == QLatin1String("valuta")) v[QStringLiteral("VALUTA")] = text(x, 10);
        else if (edit == QLatin1String("Tel1")) v[QStringLiteral("TEL1")] = text(x, 15);
        else if (edit == QLatin1String("Tel2")) v[QStringLiteral("TEL2")] = text(x, 15);
        else if (edit == QLatin1String("Tel3")) v[QStringLiteral("TEL3")] = text(x, 15);
        else if (edit == QLatin1String("komm")) v[QStringLiteral("KOMM")] = owncards::CleanMemo(x.toString()).left(5000);
        else if (edit == QLatin1String("LINK")) v[QStringLiteral("LINK")] = text(x, 250);
        else if (edit == QLatin1String("dateinp")) {
            // Only the day is kept, so 14:35 becomes 00:00 of the same date; an invalid date is
            // stored as null.
            const QDateTime d = x.toDateTime();
            v[QStringLiteral("DATEINP")] = d.isValid() ? QVariant(QDateTime(d.date(), QTime(0, 0))) : noDate;
        } else if (edit == QLatin1String("P21") && x.toBool())
            features << QStringLiteral("P21");
    }
    // The list holds "P21" for the daily-rent cases, where the Tick rule sets it, and is empty
    // otherwise.
    v[QStringLiteral("P00")] =
        owntypes::ComposeP00(sale ? owntypes::OwnTable::Sale : owntypes::OwnTable::Rent, features);
    return v;
}

// Lists the columns that FillFor, ChooseCard and DoubleLine look up by name. A column used by a
// new rule must be added here too, or it reads as null without an error.
QStringList AdColumns(Case c)
{
    QStringList cols = {"ID", "PL", "RAYON", "ULICA", "E1", "E2", "KOMNAT", "S", "SUCH", "CENA", "VALUTA",
                        "TEL1", "TEL2", "TEL3", "MSG", "LINK", "DATEINP"};
    if (!IsDaily(c))
        cols << QStringLiteral("AR") << QStringLiteral("PR");
    if (c == Case::PrivateOne || c == Case::PrivateAll)
        cols << QStringLiteral("DOM") << QStringLiteral("S2") << QStringLiteral("S3");
    return cols;
}

// Each row is its own unit of work: a refused or skipped one is counted and the run goes on, while
// a DbError ends the run with its text in the result. Rows committed before that stay in the
// database.
RunResult CarryAll(QSqlDatabase db, const QList<QVariantMap> &rows, const RunOptions &o)
{
    RunResult result;
    const bool daily = IsDaily(o.c);
    const bool exportDialog = o.c == Case::PrivateAll;
    // Value 2 is AdMark::Favourite. The id is bound for each carried row, and the daily-rent table
    // is left unmarked.
    const QString markSql = QStringLiteral("update %1 set isok=2 where id=?").arg(TableOf(o.c));
    QSqlQuery q(db);
    auto log = [&](const QString &line, const QColor &colour) {
        if (o.log)
            o.log(line, colour);
    };
    for (const QVariantMap &ad : rows) {
        const qint64 id = ad.value(QStringLiteral("ID")).toLongLong();
        try {
            // The own-object test, and the export dialog's telephone test.
            bool refused = CountOwn(q, id, daily).any();
            // The telephone test runs only for PrivateAll and only when the id test found nothing,
            // which saves a query for rows already refused.
            if (!refused && exportDialog)
                refused = CountOwnObjectsByPhone(ad.value(QStringLiteral("TEL1")).toString().trimmed(),
                                                 ad.value(QStringLiteral("PL")).toString().trimmed())
                          != 0;
            if (refused) {
                ++result.refused;
                // Only PrivateAll names its duplicates in the log; the other cases show them
                // through the counter alone.
                if (exportDialog)
                    log(DoubleLine(ad), Qt::black);
            } else {
                Fill fill;
                // Remembers that the row was already counted as skipped in the handler below, so
                // that its Card::None does not count it a second time.
                bool bad = false;
                try {
                    fill = FillFor(o.c, ad, o.ctx);
                } catch (const ConversionError &e) {
                    // One bad row must not stop every later run at the same place.
                    bad = true;
                    ++result.skipped;
                    const QString line = QStringLiteral("Объявление %1 пропущено: количество комнат %2")
                                             .arg(id)
                                             .arg(e.text());
                    qWarning("%s", qPrintable(line));
                    log(line, QColor(255, 0, 0));
                }
                // Reached when neither AR nor PR is 1, so there is no table to write to.
                if (!bad && fill.card == Card::None)
                    ++result.skipped;
                else if (!bad) {
                    const bool sale = fill.card == Card::Sale;
                    const QVariantMap v = ObjectValues(fill, o.userLogin);
                    // Opened only after the checks and the conversion, so a refused or unreadable
                    // row never leaves a transaction to undo.
                    if (!db.transaction())
                        throw DbErrorOf(db.lastError());
                    try {
                        // The new id is needed by the price history, so the object has to be
                        // written first.
                        const int newId = owncards::WriteObject(q, sale, v);
                        const int price = v.value(QStringLiteral("CENA")).toInt();
                        const QString currency = v.value(QStringLiteral("VALUTA")).toString();
                        owncards::WritePriceHistory(q, sale, newId, price, currency,
                                                    owncards::PriceHistoryNote(QString::number(price), currency, {}, {}),
                                                    o.userLogin);
                        // The mark belongs to the same transaction: the advertisement is not
                        // marked without its object, nor the object kept without the mark.
                        if (!daily) {
                            Exec(q, markSql, {id});
                            q.finish();
                        }
                        // A failed commit throws into the handler below and is rolled back like a
                        // failed write.
                        if (!db.commit())
                            throw DbErrorOf(db.lastError());
                    } catch (...) {
                        // The query is ended before the rollback, since a statement still active
                        // can keep some drivers from closing the transaction.
                        q.finish();
                        db.rollback();
                        // A DbError goes on to the outer handler and ends the run; an exception of
                        // another type leaves CarryAll altogether.
                        throw;
                    }
                    // Counted only once the commit has succeeded.
                    ++result.carried;
                }
            }
        } catch (const DbError &e) {
            result.error = e.text();
            break;
        }
        // Called after carried, refused and skipped rows alike, but not after the row whose
        // DbError broke the loop.
        if (o.afterRow)
            o.afterRow();
    }
    return result;
}

} // namespace carry
