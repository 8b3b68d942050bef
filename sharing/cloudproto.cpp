/*
 * Turns database records into the form fields posted to the agency cloud, and turns the cloud's
 * list replies back into rows. An upload starts from a record read by id, whose columns are
 * written as text under their own names, with the agency's contacts put in place of the object's
 * or client's when they are active. A list reply is cp1251 text with one record per line and "##"
 * between fields; it is cut into pieces of whole lines, and a LineReader converts each field by
 * its position in a LineLayout. A small list of ids, kept as dotted text in a memo, records
 * membership.
 */
#include "sharing/cloudproto.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "platform/cp1251.h"
#include "platform/scratch.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSqlQuery>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace cloud {

const QString kNoServer = QStringLiteral("Отсутствует связь с сервером. Повторите позже.");

QString Path(const QString &name)
{
    // The name comes without a leading slash, as the folder already ends in one.
    return QStringLiteral("/inet_info/agentstvo/") + name;
}

// --- Upload bodies ---------------------------------------------------------

AgencyContacts AgencyContactsOf(const QString &c12, const QString &c13, const QString &c14, const QString &c15)
{
    // Trimmed here, so a constant made only of blanks becomes an empty text.
    return {c12.trimmed(), c13.trimmed(), c14.trimmed(), c15.trimmed()};
}

AgencyContacts ReadAgencyContacts()
{
    return AgencyContactsOf(GetConst(12), GetConst(13), GetConst(14), GetConst(15));
}

// Gives the text posted for a database value. An invalid or null value becomes an empty text, so a
// missing value is still posted as an empty field.
QString TextForm(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Up to 15 significant digits without trailing zeros: 45.50 goes out as "45.5", and 0.1
        // does not show its binary remainder.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        QString s = dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        // Midnight counts as "no time given": 5 March 2024 0:00 gives "05.03.2024", while 9:07 on
        // that day gives "05.03.2024 9:07:00".
        if (dt.time() != QTime(0, 0))
            s += QLatin1Char(' ') + dt.time().toString(QStringLiteral("H:mm:ss"));
        return s;
    }
    default:
        return value.toString();
    }
}

namespace {

// QSqlRecord gives an invalid value for a column it does not have, so such a column yields an
// empty text rather than a failure.
QString Col(const QSqlRecord &r, const char *name)
{
    return TextForm(r.value(QLatin1String(name)));
}

// Appends the columns in the order of the list, each under its own name; that order is the order
// of the posted fields.
void Columns(svc::Form &f, const QSqlRecord &r, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        f.field(QLatin1String(n), Col(r, n));
}

// KONTAKT (when given), TEL1, TEL2, TEL3: the object's own or the agency's.
void Contacts(svc::Form &f, const QSqlRecord &r, const AgencyContacts &c)
{
    if (c.active()) {
        // Either all four fields come from the agency or all four from the record; the two are
        // never mixed. An agency phone left empty is posted empty and does not fall back to the
        // record's. The name gets a "*" at its end, which the record's own contact does not.
        f.field(QStringLiteral("KONTAKT"), c.name + QLatin1Char('*'));
        f.field(QStringLiteral("TEL1"), c.tel1);
        f.field(QStringLiteral("TEL2"), c.tel2);
        f.field(QStringLiteral("TEL3"), c.tel3);
    } else {
        Columns(f, r, {"KONTAKT", "TEL1", "TEL2", "TEL3"});
    }
}

} // namespace

// Builds the form for one row of the sale table. Only SNUM takes the encoding passed in; the row's
// own ID travels as SNUMID, and KOMMPRIVAT is added at the end only when withPrivate is set.
svc::Form SaleUpload(const QSqlRecord &r, const QString &snum, const AgencyContacts &c, bool withPrivate,
                     svc::Encoding snumEncoding)
{
    svc::Form f;
    f.field(QStringLiteral("SNUM"), snum, snumEncoding);
    Columns(f, r, {"KOMNAT", "PLANIROVKA", "GOROD", "RAYON", "ULICA", "DOM", "CENA", "VALUTA", "ETAZH", "ETAZHNOST",
                   "MATERIAL_DOMA", "TEL", "SANUZEL", "MEBEL", "S1", "S2", "S3", "UCHASTOK", "BALKON"});
    Contacts(f, r, c);
    Columns(f, r, {"STATUS", "DATE_STATUS", "KOMM", "LINK", "DATE_RING", "DATEINP", "METRO1", "METRO2", "METRO3", "P00",
                   "D01", "D02", "D03", "D04", "D05", "D06", "INTERES", "SRC", "D07", "D08", "ORIENTIR", "ARC"});
    f.field(QStringLiteral("SNUMID"), Col(r, "ID"));
    if (withPrivate)
        Columns(f, r, {"KOMMPRIVAT"});
    return f;
}

// The rental counterpart of SaleUpload, with the rental table's columns. SNUM is added without an
// encoding argument, and KOMMPRIVAT again comes last and only on request.
svc::Form RentUpload(const QSqlRecord &r, const QString &snum, const AgencyContacts &c, bool withPrivate)
{
    svc::Form f;
    f.field(QStringLiteral("SNUM"), snum);
    Columns(f, r, {"KOMNAT", "PLANIROVKA", "GOROD", "RAYON", "ULICA", "DOM", "CENA", "VALUTA", "ETAZH", "ETAZHNOST",
                   "TEL", "TV", "HOLOD", "MEBEL", "S", "S_KUHNYA"});
    Contacts(f, r, c);
    Columns(f, r, {"STATUS", "DATE_STATUS", "KOMM", "LINK", "DATE_RING", "DATE_SVOB", "DATEINP", "P00", "SOST",
                   "INTERES", "DLYAKOGO", "METRO1", "METRO2", "METRO3", "TRANSPORT", "SRC", "ORIENTIR"});
    f.field(QStringLiteral("SNUMID"), Col(r, "ID"));
    if (withPrivate)
        Columns(f, r, {"KOMMPRIVAT"});
    return f;
}

// Builds the form for one client. The record must come from ReadRecord with Kind::Client, since
// SMAR and SMPR are computed by that query and are not found in a plain row of the table; without
// them both fields would go out empty.
svc::Form ClientUpload(const QSqlRecord &r, const QString &snum, const AgencyContacts &c,
                       const QString &requirements)
{
    svc::Form f;
    f.field(QStringLiteral("SNUM"), snum);
    Columns(f, r, {"FIO"});
    if (c.active()) {
        // The agency has three phones and the client six: TEL4 to TEL6 and EMAIL are posted empty,
        // so the form has the same field names in both branches.
        const QString tels[6] = {c.tel1, c.tel2, c.tel3, {}, {}, {}};
        for (int i = 0; i < 6; ++i)
            f.field(QStringLiteral("TEL%1").arg(i + 1), tels[i]);
        f.field(QStringLiteral("EMAIL"), QString());
    } else {
        Columns(f, r, {"TEL1", "TEL2", "TEL3", "TEL4", "TEL5", "TEL6", "EMAIL"});
    }
    // The client's own numbers go out under the _ORIG names in both branches, so they are still
    // there when TEL1 to TEL6 hold the agency's.
    for (int i = 1; i <= 6; ++i)
        f.field(QStringLiteral("TEL%1_ORIG").arg(i), TextForm(r.value(QStringLiteral("TEL%1").arg(i))));
    Columns(f, r, {"GOROD", "ADDRESS", "ZAKAZCHIK", "HOZYAIN", "POSREDNIK", "KOMM1", "KOMM2", "GRUPPA", "DATEINP", "SRC",
                   "STATUS", "ARC", "DATEEND", "DATESTATUS"});
    f.field(QStringLiteral("SNUMID"), Col(r, "ID"));
    Columns(f, r, {"SMAR", "SMPR"});
    f.field(QStringLiteral("TREBOVANIYA"), requirements);
    return f;
}

// Writes each requirement as one line of "#NAME value#" pieces. A record with ID 7 and CLIENT_ID 3
// gives "#ID 7##CLIENT_ID 3#"; the names are the column names of the query in ReadRequirements, so
// renaming a column there changes the posted text.
QString RequirementsText(const QList<QSqlRecord> &requirements)
{
    QStringList lines;
    for (const QSqlRecord &r : requirements) {
        QString line;
        for (int i = 0; i < r.count(); ++i)
            line += QLatin1Char('#') + r.fieldName(i) + QLatin1Char(' ') + TextForm(r.value(i)) + QLatin1Char('#');
        // Lines of ten characters or fewer are dropped, among them the empty line of a record
        // without columns.
        if (line.size() > 10)
            lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Reads one row by id into out; when there is none, returns false and leaves out as it was. It
// runs on the shared query dm1->qTemp3, so it must not be called while a caller is still stepping
// through that query.
bool ReadRecord(Kind kind, qint64 id, QSqlRecord &out)
{
    QSqlQuery &q = dm1->qTemp3;
    switch (kind) {
    case Kind::Sale:
        Exec(q, QStringLiteral("select * from PRODAZHA where ID=?"), {id});
        break;
    case Kind::Rent:
        Exec(q, QStringLiteral("select * from ARENDA where ID=?"), {id});
        break;
    case Kind::Client:
        // The values are bound by position: the purchase word fills SMPR, the rental word SMAR,
        // and the id comes last. Each is the highest cena2 among the client's requirements of that
        // kind, and null when there are none.
        Exec(q,
             QStringLiteral("select CLIENT.*,"
                            " (select max(cena2) from CLIENT_ORDER where CLIENT_ORDER.CLIENT_ID=CLIENT.ID and AR_PR=?) AS SMPR,"
                            " (select max(cena2) from CLIENT_ORDER where CLIENT_ORDER.CLIENT_ID=CLIENT.ID and AR_PR=?) AS SMAR"
                            " from CLIENT where ID=?"),
             {QStringLiteral("Покупка"), QStringLiteral("Аренда"), id});
        break;
    }
    const bool found = q.next();
    // The record is taken while the query still stands on its row, before finish() gives the
    // result set up.
    if (found)
        out = q.record();
    q.finish();
    return found;
}

// Reads the client's requirements in ID order, which keeps the lines of RequirementsText in a
// steady order. It uses the same shared query as ReadRecord, so the two must run one after the
// other, not nested.
QList<QSqlRecord> ReadRequirements(qint64 clientId)
{
    QList<QSqlRecord> out;
    QSqlQuery &q = dm1->qTemp3;
    Exec(q,
         QStringLiteral("select ID, CLIENT_ID, DATEINP, AR_PR, PL, GOROD, RAYON, STREET, KOMNAT, ETAZH1, ETAZH2, CENA1,"
                        " CENA2, VALUTA, SUCH1, SUCH2, STATUS, KOMM, S1, S2 from CLIENT_ORDER where CLIENT_ID=? order by ID"),
         {clientId});
    while (q.next())
        out << q.record();
    q.finish();
    return out;
}

// --- Replies -----------------------------------------------------------------

bool Succeeded(const svc::Reply &reply)
{
    return reply.contains(QStringLiteral("success"));
}

// A Skip field takes up a place in the line but gets no column, so field and column numbers part
// after it. In the sale line, field 24 (from 0) is skipped, and DATEINP, field 25, is column 24.
// LineReader::read counts its columns in the same way.
QStringList LineLayout::names() const
{
    QStringList out;
    for (const FieldSpec &f : fields)
        if (f.kind != FieldKind::Skip)
            out << f.name;
    return out;
}

namespace {

using K = FieldKind;

LineLayout Make(std::initializer_list<FieldSpec> fields)
{
    return LineLayout{QList<FieldSpec>(fields)};
}

// dd.mm.yyyy, the day and month of one or two digits.
bool ParseDate(QStringView s, QDate &d)
{
    int part[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int p = 0;
    // Digits are counted apart from the value, as leading zeros leave no trace in the number:
    // "05.3.2024" gives the parts 5, 3, 2024 and the digit counts 2, 1, 4.
    for (const QChar c : s) {
        if (c == QLatin1Char('.')) {
            if (++p > 2)
                return false;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            part[p] = part[p] * 10 + (c.unicode() - '0');
            ++digits[p];
        } else {
            return false;
        }
    }
    // Exactly two dots and a four-digit year are required, so "5.3.24" is refused instead of being
    // read as the year 24. QDate then refuses days that do not exist, such as 31.02.2024.
    if (p != 2 || digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2 || digits[2] != 4)
        return false;
    d = QDate(part[2], part[1], part[0]);
    return d.isValid();
}

// Splits at the first blank: the date is required, the time optional and midnight when absent.
// "05.03.2024 9:07" is read by the second time format; a text after the blank that fits neither
// makes the whole value fail.
bool ParseDateTime(QStringView s, QDateTime &dt)
{
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    QDate d;
    if (!ParseDate(blank < 0 ? s : s.left(blank), d))
        return false;
    QTime t(0, 0);
    if (blank >= 0) {
        const QString ts = s.mid(blank + 1).trimmed().toString();
        t = QTime::fromString(ts, QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(ts, QStringLiteral("H:mm"));
        if (!t.isValid())
            return false;
    }
    dt = QDateTime(d, t);
    return true;
}

// Texts repeat down a list's column (cities, districts, types, currencies,
// statuses, the partner's number): each distinct short one is kept once per
// column and shared by the rows that hold it.
class KeptTexts {
public:
    QString get(QStringView s)
    {
        m_shared = false;
        // Empty and long texts are not looked up at all; each long one gets its own copy.
        if (s.isEmpty() || s.size() > kLongest)
            return s.toString();
        const size_t h = qHash(s);
        // The table is keyed by the hash alone, so a hit must still be compared with the text.
        // When two different texts share a hash, the first stays in the table and the second gets
        // its own copy each time.
        const auto it = m_seen.constFind(h);
        if (it != m_seen.constEnd() && *it == s) {
            m_shared = true;
            return *it;
        }
        QString v = s.toString();
        // Once kMaxKept texts are held, no new ones enter, but those already held go on being
        // shared. This bounds the table for columns whose values hardly repeat.
        if (it == m_seen.constEnd() && m_seen.size() < kMaxKept)
            m_seen.insert(h, v);
        return v;
    }

    // Whether the last text got was one kept before.
    bool lastShared() const { return m_shared; }

private:
    static constexpr int kLongest = 48;
    static constexpr int kMaxKept = 4096;
    QHash<size_t, QString> m_seen;
    bool m_shared = false;
};

// Where the next "##" starts at or after from, or -1.
qsizetype FindSeparator(QStringView line, qsizetype from)
{
    for (qsizetype p = from;; ++p) {
        // A single "#" is part of the value: in "a#b##c" the search passes the one at 1 and
        // returns 3. A "#" as the last character cannot start a separator.
        p = line.indexOf(QLatin1Char('#'), p);
        if (p < 0 || p + 1 >= line.size())
            return -1;
        if (line[p + 1] == QLatin1Char('#'))
            return p;
    }
}

// The message for a list that could not be read: the service sent something
// else than its list (a page of a web server, an error text). At most a short
// excerpt of it, markup taken out, goes below.
QString NotAList(QStringView value, const QString &field, const char *what)
{
    QString excerpt = value.toString();
    // The closing ">" is optional in the pattern, so a tag cut off at the end of the value is
    // removed too.
    excerpt.remove(QRegularExpression(QStringLiteral("<[^>]*>?")));
    excerpt = excerpt.simplified();
    if (excerpt.size() > 60)
        excerpt = excerpt.left(60) + QStringLiteral("…");
    QString text = QStringLiteral("Сервис облака не вернул список. Попробуйте позже.");
    text += QStringLiteral("\n(%1 в поле %2").arg(QString::fromUtf8(what), field);
    // The excerpt is put in by the last arg(), so a "%1" inside the service's text is not taken
    // for a place to fill.
    text += excerpt.isEmpty() ? QStringLiteral(")") : QStringLiteral(": \"%1\")").arg(excerpt);
    return text;
}

// The value of one field, or false with the error.
bool Convert(const FieldSpec &f, QStringView s, QVariant &out, QString &error, KeptTexts *texts = nullptr)
{
    if (f.kind == K::Text) {
        // The cut to the column's width comes before the lookup, so texts alike within that width
        // share one copy. A width of 0 means no cut. A text field cannot fail.
        const QStringView kept = f.width > 0 ? s.left(f.width) : s;
        out = texts ? texts->get(kept) : kept.toString();
        return true;
    }
    bool ok = true;
    switch (f.kind) {
    case K::Int:
    case K::IntOrZero: {
        // Three outcomes for what is not a whole number: IntOrZero takes 0 for it, an empty Int
        // becomes a null value, and any other text in an Int is an error that ends the reading.
        // "12.5" in an Int field is such an error.
        const qint64 v = s.toLongLong(&ok);
        if (ok)
            out = v;
        else if (f.kind == K::IntOrZero)
            out = qint64(0), ok = true;
        else if (s.isEmpty())
            out = QVariant(), ok = true;
        else
            error = NotAList(s, f.name, "не целое число");
        break;
    }
    case K::Dec: {
        const double v = s.toDouble(&ok);
        if (ok)
            out = v;
        else if (s.isEmpty())
            out = QVariant(), ok = true;
        else
            error = NotAList(s, f.name, "не число");
        break;
    }
    case K::Date:
    case K::DateOrEmpty: {
        QDate d;
        // An empty date is null for both kinds. An unreadable one is null only for DateOrEmpty;
        // for Date it is taken as a sign that the reply is not a list.
        if (ParseDate(s, d))
            out = d;
        else if (s.isEmpty() || f.kind == K::DateOrEmpty)
            out = QVariant();
        else
            ok = false, error = NotAList(s, f.name, "не дата");
        break;
    }
    case K::DateTime: {
        QDateTime dt;
        if (ParseDateTime(s, dt))
            out = dt;
        else if (s.isEmpty())
            out = QVariant();
        else
            ok = false, error = NotAList(s, f.name, "не дата");
        break;
    }
    default:
        break;
    }
    return ok;
}

} // namespace

// Fields are matched to the reply by position alone, so an entry added, removed or moved here
// shifts all that follow it. The widths cut the texts, counted in characters. The layout is built
// once and lives on, as LineReader keeps a reference to it.
const LineLayout &SaleLine()
{
    static const LineLayout l = Make({
        {"ID", K::Int},           {"GOROD", K::Text, 35},     {"KOMNAT", K::Int},        {"PLANIROVKA", K::Text, 10},
        {"RAYON", K::Text, 35},   {"ULICA", K::Text, 35},     {"DOM", K::Text, 15},      {"CENA", K::Int},
        {"VALUTA", K::Text, 10},  {"ETAZH", K::Int},          {"ETAZHNOST", K::Int},     {"MATERIAL_DOMA", K::Text, 10},
        {"TEL", K::Text, 10},     {"SANUZEL", K::Text, 10},   {"MEBEL", K::Text, 10},    {"S1", K::Dec},
        {"S2", K::Dec},           {"S3", K::Dec},             {"UCHASTOK", K::Int},      {"BALKON", K::Text, 50},
        {"KONTAKT", K::Text, 150}, {"TEL1", K::Text, 15},     {"TEL2", K::Text, 15},     {"TEL3", K::Text, 15},
        {"", K::Skip},            {"DATEINP", K::Date},       {"STATUS", K::Text, 100},  {"DATE_STATUS", K::DateTime},
        {"LINK", K::Text, 250},   {"DATE_RING", K::DateTime}, {"TotalMSG", K::Int},      {"MaxDateMSG", K::DateOrEmpty},
        {"METRO03", K::Text, 60}, {"P00", K::Text, 250},      {"D01", K::Text, 50},      {"D02", K::Text, 60},
        {"D03", K::Text, 60},     {"D04", K::Text, 50},       {"D05", K::Text, 60},      {"D06", K::Text, 60},
        {"INTERES", K::Text, 5},  {"SRC", K::Text, 50},       {"D07", K::Text, 50},      {"D08", K::Text, 60},
        {"ORIENTIR", K::Text, 100}, {"ARC", K::Int},          {"SNUM", K::Text, 40},     {"SNUMID", K::Int},
        {"CLIENTID", K::Int},     {"DATEFILL", K::DateOrEmpty},
    });
    return l;
}

// Here DATE_STATUS, DATE_RING and DATE_SVOB are kept as text, unlike the first two in SaleLine, so
// an odd date in them does not stop the list; DATEINP is still checked as a date.
const LineLayout &RentLine()
{
    static const LineLayout l = Make({
        {"ID", K::Int},              {"KOMNAT", K::Int},         {"PLANIROVKA", K::Text, 10}, {"GOROD", K::Text, 35},
        {"RAYON", K::Text, 60},      {"ULICA", K::Text, 250},    {"DOM", K::Text, 100},       {"CENA", K::Int},
        {"VALUTA", K::Text, 10},     {"ETAZH", K::Int},          {"ETAZHNOST", K::Int},       {"TEL", K::Text, 10},
        {"TV", K::Text, 10},         {"HOLOD", K::Text, 10},     {"MEBEL", K::Text, 10},      {"S", K::Dec},
        {"S_KUHNYA", K::Dec},        {"KONTAKT", K::Text, 250},  {"TEL1", K::Text, 15},       {"TEL2", K::Text, 15},
        {"TEL3", K::Text, 15},       {"STATUS", K::Text, 100},   {"DATE_STATUS", K::Text, 30}, {"", K::Skip},
        {"LINK", K::Text, 250},      {"DATE_RING", K::Text, 30}, {"DATE_SVOB", K::Text, 30}, {"DATEINP", K::Date},
        {"P00", K::Text, 250},       {"SOST", K::Text, 100},     {"INTERES", K::Text, 5},     {"DLYAKOGO", K::Text, 50},
        {"TotalMSG", K::Int},        {"MaxDateMSG", K::DateOrEmpty}, {"METRO03", K::Text, 60}, {"TRANSPORT", K::Text, 250},
        {"SRC", K::Text, 50},        {"ORIENTIR", K::Text, 100}, {"SNUM", K::Text, 40},       {"SNUMID", K::Int},
        {"CLIENTID", K::Int},        {"DATEFILL", K::DateOrEmpty},
    });
    return l;
}

namespace {

// Both variants have 29 fields and differ in three. In a search answer the 15th is skipped, the
// 16th is KOMM2 instead of MaxDateMSG, and DATEFILL must be a date or empty, where the plain list
// lets an unreadable one pass as null.
LineLayout ClientLayout(bool search)
{
    return Make({
        {"ID", K::Int},          {"FIO", K::Text, 200},     {"TEL1", K::Text, 13},   {"TEL2", K::Text, 13},
        {"TEL3", K::Text, 13},   {"TEL4", K::Text, 13},     {"TEL5", K::Text, 13},   {"TEL6", K::Text, 13},
        {"EMAIL", K::Text, 60},  {"GOROD", K::Text, 60},    {"ADDRESS", K::Text, 250}, {"ZAKAZCHIK", K::Int},
        {"HOZYAIN", K::Int},     {"POSREDNIK", K::Int},
        search ? FieldSpec{"TotalMSG", K::Skip} : FieldSpec{"TotalMSG", K::Int},
        search ? FieldSpec{"KOMM2", K::Text, 250} : FieldSpec{"MaxDateMSG", K::DateOrEmpty},
        {"GRUPPA", K::Text, 60}, {"DATEINP", K::Date},      {"SRC", K::Text, 30},    {"STATUS", K::Text, 30},
        {"ARC", K::Int},         {"DATEEND", K::Text, 10},  {"DATESTATUS", K::Text, 30}, {"SNUM", K::Text, 40},
        {"SNUMID", K::Int},      {"CLIENTID", K::Int},
        search ? FieldSpec{"DATEFILL", K::Date} : FieldSpec{"DATEFILL", K::DateOrEmpty},
        {"SMPR", K::IntOrZero},  {"SMAR", K::IntOrZero},
    });
}

} // namespace

const LineLayout &ClientLine()
{
    static const LineLayout l = ClientLayout(false);
    return l;
}

// Because of the skipped field, rows read with this layout have 28 columns against the 29 of
// ClientLine, so columns should be found by name rather than by a number shared between the two.
const LineLayout &ClientSearchLine()
{
    static const LineLayout l = ClientLayout(true);
    return l;
}

namespace {

// What a text held by a row costs the heap: its block (header, characters,
// the closing zero) as the allocator rounds it.
qint64 TextCost(const QVariant &v)
{
    if (v.typeId() != QMetaType::QString)
        return 0;
    // Looks at the string in place, without copying it. Five characters cost 10 + 2 + 16 + 8 = 36
    // bytes, rounded up to 48.
    const qsizetype n = static_cast<const QString *>(v.constData())->size();
    return n == 0 ? 0 : (qint64(n) * 2 + 2 + 16 + 8 + 15) & ~qint64(15);
}

// Reads list lines into rows, a piece of the reply at a time: each piece
// handed to read() holds whole lines, but for the last one (atEnd), whose
// final line may lack its line break. The line count, the shared texts and
// the heap the rows take carry on from piece to piece.
class LineReader {
public:
    // Layout and rows are held by reference and must outlive the reader. Rows that already have
    // columns keep them, and values then go in by column number, not by name.
    LineReader(const LineLayout &layout, ibreader::Rows &rows, qint64 budget)
        : m_layout(layout), m_rows(rows), m_budget(budget)
    {
        if (m_rows.fields.isEmpty())
            m_rows.fields = layout.names();
        m_texts.resize(static_cast<size_t>(m_rows.fields.size()));
    }

    // False once the reading has stopped (an error, or the rows over the budget).
    bool read(QStringView text, bool atEnd);
    void finish() { m_rows.finish(); }
    const QString &error() const { return m_error; }
    bool overBudget() const { return m_overBudget; }
    qint64 used() const { return m_used; }
    int lines() const { return m_lineNo; }

private:
    const LineLayout &m_layout;
    ibreader::Rows &m_rows;
    const qint64 m_budget;
    std::vector<KeptTexts> m_texts;
    QString m_error;
    bool m_overBudget = false;
    qint64 m_used = 0;
    int m_lineNo = 0;
};

// Returns false on a bad field or when the rows pass the budget; the caller must then stop handing
// in pieces. Rows of the lines before the bad one stay in place.
bool LineReader::read(QStringView text, bool atEnd)
{
    const int n = int(m_layout.fields.size());
    const int width = int(m_rows.fields.size());
    const qint64 rowCost = qint64(width) * qint64(sizeof(QVariant));
    const qsizetype end = text.size();
    qsizetype pos = 0;
    qsizetype nextLf = -1;
    while (pos < end && m_error.isEmpty()) {
        // One line: up to CR, LF or CR LF (the next LF is looked for again
        // only once passed, so a text of CRs alone is read in one pass too).
        if (nextLf < pos) {
            nextLf = text.indexOf(QLatin1Char('\n'), pos);
            if (nextLf < 0)
                nextLf = end;
        }
        qsizetype eol = nextLf;
        const qsizetype cr = text.sliced(pos, eol - pos).indexOf(QLatin1Char('\r'));
        if (cr >= 0)
            eol = pos + cr;
        const QStringView line = text.sliced(pos, eol - pos);
        // Only the last line of the last piece can lack its break; in an earlier piece, each line
        // handed over is complete.
        const bool terminated = eol < end || !atEnd;
        pos = eol + 1;
        if (eol + 1 < end && text[eol] == QLatin1Char('\r') && text[eol + 1] == QLatin1Char('\n'))
            ++pos;
        // Its fields, cut at "##"; missing ones are empty. Each value goes
        // straight into the row, which is taken back when a field fails.
        ++m_lineNo;
        qsizetype from = 0;
        bool more = true;
        int out = 0;
        QVariant *dst = nullptr;
        for (int i = 0; i < n; ++i) {
            QStringView field;
            if (more) {
                const qsizetype sep = FindSeparator(line, from);
                field = sep < 0 ? line.sliced(from) : line.sliced(from, sep - from);
                more = sep >= 0;
                // Without a separator this value is meaningless, but then more is false and from
                // is not used again for this line.
                from = sep + 2;
            } else if (!terminated) {
                // The reply ends inside this line, before its last field: it
                // was broken off there, and the line is no record.
                if (dst)
                    m_rows.dropLastRow();
                dst = nullptr;
                qWarning().noquote() << QStringLiteral("cloud list: the reply ends inside line %1 (%2 of %3 fields); "
                                                       "the line is left out")
                                            .arg(m_lineNo)
                                            .arg(i)
                                            .arg(n);
                break;
            }
            field = field.trimmed();
            // Blank lines end here too. They still count in m_lineNo, so the numbers in messages
            // match the lines of the reply.
            if (i == 0 && field.isEmpty())
                break;   // a line without a first field is no record
            const FieldSpec &f = m_layout.fields.at(i);
            if (f.kind == FieldKind::Skip)
                continue;
            // The row is created only at its first stored value, so a line without a record leaves
            // nothing behind. Columns beyond those the rows have are passed over.
            if (out < width) {
                if (!dst)
                    dst = m_rows.appendRow();
                KeptTexts &texts = m_texts[size_t(out)];
                // Convert has set m_error by now, which also ends the outer loop. The half-filled
                // row is taken back, so only whole records remain.
                if (!Convert(f, field, dst[out], m_error, &texts)) {
                    m_rows.dropLastRow();
                    dst = nullptr;
                    break;
                }
                // A text shared with earlier rows costs nothing more.
                if (f.kind != FieldKind::Text || !texts.lastShared())
                    m_used += TextCost(dst[out]);
            }
            ++out;
        }
        // The row that crosses the limit is already in rows; the caller releases them all when
        // overBudget() is set.
        if (dst) {
            m_used += rowCost;
            if (m_used > m_budget) {
                m_overBudget = true;
                return false;
            }
        }
    }
    return m_error.isEmpty();
}

} // namespace

// Reads a text that is already whole in memory as a single last piece, with a budget too large to
// be reached. On an error, the rows before the bad line stay in rows.
QString ReadLines(const LineLayout &layout, QStringView text, ibreader::Rows &rows)
{
    LineReader reader(layout, rows, std::numeric_limits<qint64>::max());
    reader.read(text, true);
    reader.finish();
    return reader.error();
}

// Handed out by reference, so a value assigned to it holds for the rest of the run.
qint64 &ListRowBudget()
{
    static qint64 budget = kListRowBytes;
    return budget;
}

// Reads a list from a device while holding little more than one piece and one unfinished line.
// With pieces of 8 bytes, "1##a\n2##b\n" first gives "1##a\n2##": the first line is read, "2##"
// moves to the front, and the next bytes land behind it.
ListRead ReadLines(const LineLayout &layout, QIODevice &in, ibreader::Rows &rows, qint64 budget, qint64 pieceBytes)
{
    // A piece of 0 bytes would read nothing, which the loop takes for the end of the list.
    pieceBytes = std::max<qint64>(1, pieceBytes);
    ListRead result;
    LineReader reader(layout, rows, budget);
    // The reply is read a piece at a time; a piece ends after its last line
    // break, and what follows is carried into the next one. A CR at a
    // piece's very end waits too, as an LF may follow it.
    QByteArray piece;
    qsizetype carried = 0;
    bool unread = false;
    for (;;) {
        piece.resize(carried + pieceBytes);
        const qint64 got = in.read(piece.data() + carried, pieceBytes);
        if (got < 0) {
            result.error = QStringLiteral("Список облака не прочитан из временного файла: ") + in.errorString();
            unread = true;
            break;
        }
        piece.resize(carried + got);
        // Some devices show their end only by a read of 0 bytes; what was carried over is then
        // read as the final line.
        const bool atEnd = got == 0 || in.atEnd();
        if (piece.isEmpty())
            break;
        // The line in progress at the piece's end: no list line comes near
        // the limit, and what passes it is not taken into memory whole.
        const qsizetype lastBreak = std::max(piece.lastIndexOf('\n'), piece.lastIndexOf('\r'));
        if (piece.size() - (lastBreak + 1) > kLongestListLine) {
            // The whole lines before the overlong one are read first. An error in them is the
            // better message and wins, and the line count gives the number of the long line.
            reader.read(QStringView(cp1251::decode(QByteArray::fromRawData(piece.constData(), lastBreak + 1))), false);
            if (reader.error().isEmpty() && !reader.overBudget())
                result.error = QStringLiteral("Сервис облака не вернул список. Попробуйте позже.\n"
                                              "(строка %1 длиннее %2 МБ)")
                                   .arg(reader.lines() + 1)
                                   .arg(kLongestListLine / (1024 * 1024));
            break;
        }
        qsizetype cut = piece.size() - 1;
        if (!atEnd) {
            // The cut falls on the last LF if there is one. In a text of CRs alone, "1##a\r2##b\r"
            // is cut at 4, since the CR at 9 may have its LF in the next piece; that LF would
            // otherwise count as a line of its own.
            cut = piece.lastIndexOf('\n');
            if (cut < 0) {
                cut = lastBreak;
                if (cut == piece.size() - 1)
                    cut = cut > 0 ? piece.lastIndexOf('\r', cut - 1) : -1;
            }
            if (cut < 0) {
                // No line ends in it yet: a long line, read on.
                carried = piece.size();
                continue;
            }
        }
        // In cp1251 a character is one byte, so no cut can split one. The raw data is decoded
        // before the move below overwrites it.
        const QString text = cp1251::decode(QByteArray::fromRawData(piece.constData(), cut + 1));
        const bool goOn = reader.read(QStringView(text), atEnd);
        carried = piece.size() - (cut + 1);
        // The two ranges may overlap, hence memmove and not memcpy.
        if (carried > 0)
            std::memmove(piece.data(), piece.constData() + cut + 1, size_t(carried));
        if (!goOn || atEnd)
            break;
    }
    reader.finish();
    if (result.error.isEmpty())
        result.error = reader.error();
    result.rowBytes = reader.used();
    if (reader.overBudget()) {
        result.tooLarge = true;
        // Whole megabytes are rounded down, smaller budgets up to whole kilobytes: 1500 bytes are
        // shown as 2 КБ, and a tiny budget does not show as 0.
        const QString limit = budget >= 1024 * 1024 ? QString::number(budget / (1024 * 1024)) + QStringLiteral(" МБ")
                                                    : QString::number((budget + 1023) / 1024) + QStringLiteral(" КБ");
        result.error = QStringLiteral("Список облака слишком велик: его записи заняли бы больше %1 памяти. "
                                      "Список не показан.")
                           .arg(limit);
    }
    // Nothing is shown of a list that is not read through.
    if (result.tooLarge || unread)
        ibreader::Release(rows);
    // After a bad field or an overlong line the rows read before it are still there, so a caller
    // has to look at error and not only at whether rows came.
    return result;
}

ListScratch::ListScratch()
{
    m_file.create(QStringLiteral("list"));
}

// Adds the list settings to a copy of the caller's options. The copy points into this object's
// file, so the ListScratch must live until the reply has been read. When the file could not be
// opened, toDevice is left as it was.
svc::Options ListScratch::options(svc::Options base)
{
    base.allowEmpty = true;
    base.maxBytes = kListReplyBytes;
    if (m_file.isOpen())
        base.toDevice = &m_file.io();
    return base;
}

// Reads the reply from wherever it was put. A body in memory goes through a buffer, so the same
// budget and line limit hold for it as for a file.
ListRead ReadReply(const LineLayout &layout, const svc::Reply &reply, ibreader::Rows &rows, qint64 budget)
{
    if (!reply.device) {
        QBuffer body;
        body.setData(reply.body);
        body.open(QIODevice::ReadOnly);
        return ReadLines(layout, body, rows, budget);
    }
    QFileDevice &file = *reply.device;
    ListRead read;
    // The whole file is read from its start, wherever the position was left.
    if (file.seek(0))
        read = ReadLines(layout, file, rows, budget);
    else
        read.error = QStringLiteral("Список облака не прочитан из временного файла: ") + file.errorString();
    // Read once: the disk is not held while a message about it is open.
    file.resize(0);
    return read;
}

// Appends the rows as lists of values to what the caller already has, including those read before
// an error.
QString ReadLines(const LineLayout &layout, const QString &text, LineRows &rows)
{
    ibreader::Rows read;
    const QString error = ReadLines(layout, QStringView(text), read);
    rows.reserve(rows.size() + read.rows);
    for (int r = 0; r < read.rows; ++r) {
        QVariantList row;
        row.reserve(read.fields.size());
        for (int c = 0; c < read.fields.size(); ++c)
            row << read.at(r, c);
        rows << row;
    }
    return error;
}

// --- Membership list -------------------------------------------------------------

QString Entry(qint64 id)
{
    // The dots on both sides keep one id from being found inside another: ".12." does not occur in
    // ".123.".
    return QLatin1Char('.') + QString::number(id) + QLatin1Char('.');
}

bool IsMember(const QString &text, qint64 id)
{
    return text.contains(Entry(id));
}

// Returns false when the id is already listed, so an id is not entered twice through here.
bool AddMember(HiddenMemo &list, qint64 id)
{
    if (IsMember(list.Text(), id))
        return false;
    list.Lines << Entry(id);
    return true;
}

void RemoveMember(HiddenMemo &list, qint64 id)
{
    const QString entry = Entry(id);
    if (!list.Text().contains(entry))
        return;
    // Takes out each occurrence of the entry, but only the entry itself, not the line breaks
    // around it.
    list.SetText(list.Text().replace(entry, QString()));
}

// While there is no main window, a list of this function's own stands in. Its entries are not
// carried over once MainForm exists, so call this anew each time rather than keep the reference.
HiddenMemo &Membership()
{
    static HiddenMemo own;
    return MainForm ? MainForm->mOblakoID : own;
}

} // namespace cloud
