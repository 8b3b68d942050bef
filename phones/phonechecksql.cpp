/*
 * Turns typed phone numbers and a link into parameterised selects over advertisements, own
 * objects, clients and intermediaries, and turns the rows found into one common Match. Numbers are
 * cleaned, widened to their spellings with and without "+", cut to what the column can hold, and
 * bound by position. A statement with empty sql means there is nothing to search for in that
 * table. A Match then becomes a grid row whose cells follow the order of the field names. The
 * remaining functions choose codes and colours for display and judge or build links; nothing here
 * runs a query or keeps state between calls.
 */
#include "phones/phonechecksql.h"

#include "objects/owncards.h"

#include <QUrl>
#include <QUrlQuery>

namespace phonecheck {

// Text of digits and "+" alone comes back as typed, less its blanks, so a partly typed number is
// left alone. With any other character the pasted-number reader is tried first; if it returns
// nothing, the digits and "+" are kept. Text without either gives an empty string.
QString Clean(const QString &text)
{
    QString out;
    bool pasted = false;   // more than digits and "+": a number pasted as written
    for (const QChar c : text) {
        if (c.isSpace())
            continue;   // blanks of every kind, the non-breaking one too
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+'))
            pasted = true;
        out += c;
    }
    if (!pasted)
        return out;
    // "8 (916) 123-45-67" is read as the own-object card's paste button reads it.
    const QString normal = owncards::NormalizePastedPhone(out);
    if (!normal.isEmpty())
        return normal;
    QString digits;
    for (const QChar c : out)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
            digits += c;
    return digits;
}

// The spellings under which one number may be stored. "+79161234567" adds "79161234567", and the
// 11 characters "79161234567" add the form with "+"; "1234567" stays single. Only control
// characters are stripped from the ends, not ordinary blanks, and the length is tested without
// checking for digits.
QStringList Forms(const QString &number)
{
    QString t = number;
    while (!t.isEmpty() && t.front().unicode() < 32)
        t.remove(0, 1);
    while (!t.isEmpty() && t.back().unicode() < 32)
        t.chop(1);
    if (t.isEmpty())
        return {};
    QStringList forms{t};
    if (t.contains(QLatin1Char('+'))) {
        QString u = t;
        u.remove(QLatin1Char('+'));
        // A lone "+" leaves nothing once stripped, and an empty form would match empty columns.
        if (!u.isEmpty() && !forms.contains(u))
            forms << u;
    } else if (t.size() == 11) {
        forms << QLatin1Char('+') + t;
    }
    return forms;
}

// Empty text, "12.5" and a number beyond the range of int give no value, which keeps them distinct
// from a typed 0.
std::optional<int> WholeNumber(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

namespace {

// Lets the callers run over four numbers whatever the list's length; a missing one reads as empty.
QString At(const QStringList &numbers, int i)
{
    return i < numbers.size() ? numbers.at(i) : QString();
}

// Widths of the compared columns: a longer value cannot be stored there, so
// it is left out rather than bound (the engine refuses it).
constexpr int kAdTel = 20, kAdLink = 200, kOwnTel = 15, kOwnLink = 250, kClientTel = 13, kIntermediaryTel = 20;

QStringList Fitting(const QStringList &values, int width)
{
    QStringList out;
    for (const QString &v : values)
        if (v.size() <= width)
            out << v;
    return out;
}

// "c1 in (?,?) or c2 in (?,?) ..." over the columns, each compared with
// every value; the values are appended once per column.
QString AnyColumn(const QStringList &columns, const QStringList &forms, QVariantList &values)
{
    QStringList marks;
    for (int i = 0; i < forms.size(); ++i)
        marks << QStringLiteral("?");
    const QString list = QStringLiteral(" in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList parts;
    for (const QString &c : columns) {
        parts << c + list;
        for (const QString &f : forms)
            values << f;
    }
    return parts.join(QStringLiteral(" or "));
}

// Numbers typed both with and without "+" produce the same two forms, so the repeated ones are
// dropped here.
void AddForms(QStringList &all, const QString &number)
{
    for (const QString &f : Forms(number))
        if (!all.contains(f))
            all << f;
}

const QStringList kAdColumns{QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3"), QStringLiteral("TEL4")};

} // namespace

// Only the first number counts: a second one alone does not start a search unless the link has at
// least 6 characters.
bool SearchRuns(const QStringList &numbers, const QString &link)
{
    return !At(numbers, 0).isEmpty() || link.size() >= 6;
}

// Numbers shorter than 6 characters are ignored here, unlike in OwnStatement. The link is trimmed
// and may be of any length up to the column's width.
Statement AdStatement(const QStringList &numbers, const QString &link)
{
    QStringList forms;
    for (int i = 0; i < 4; ++i)
        if (At(numbers, i).size() >= 6)
            AddForms(forms, At(numbers, i));
    forms = Fitting(forms, kAdTel);
    Statement st;
    QStringList conditions;
    if (!forms.isEmpty())
        conditions << AnyColumn(kAdColumns, forms, st.values);
    const QString l = link.trimmed();
    if (!l.isEmpty() && l.size() <= kAdLink) {
        // Through the index on the link's hash.
        conditions << QStringLiteral("(hash(LINK)=hash(cast(? as varchar(200))) and LINK=?)");
        st.values << l << l;
    }
    if (conditions.isEmpty()) {
        st.values.clear();
        return st;
    }
    // Newest first, sorted after the numbers' indexes found the rows: a plain
    // "order by DATEINP" makes the engine walk the whole date index instead.
    st.sql = QStringLiteral("select * from inet where ") + conditions.join(QStringLiteral(" or "))
        + QStringLiteral(" order by DATEINP+0 desc");
    return st;
}

// A table name cannot be bound, so the argument only selects one of two fixed names and is never
// put into the text itself; any other name gives an empty statement.
Statement OwnStatement(const QString &table, const QStringList &numbers, const QString &link)
{
    Statement st;
    QString t;
    if (table.compare(QLatin1String("ARENDA"), Qt::CaseInsensitive) == 0)
        t = QStringLiteral("ARENDA");
    else if (table.compare(QLatin1String("PRODAZHA"), Qt::CaseInsensitive) == 0)
        t = QStringLiteral("PRODAZHA");
    else
        return st;
    QStringList forms;
    for (int i = 0; i < 4; ++i)
        AddForms(forms, At(numbers, i));
    forms = Fitting(forms, kOwnTel);
    QStringList conditions;
    if (!forms.isEmpty())
        conditions << AnyColumn({QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3")}, forms, st.values);
    // The link is compared as passed, without trimming. Under 6 characters it is left out, the
    // same limit as in SearchRuns.
    if (link.size() >= 6 && link.size() <= kOwnLink) {
        conditions << QStringLiteral("LINK=?");
        st.values << link;
    }
    if (conditions.isEmpty()) {
        st.values.clear();
        return st;
    }
    st.sql = QStringLiteral("select * from ") + t + QStringLiteral(" where ") + conditions.join(QStringLiteral(" or "));
    return st;
}

// A blank first number means no search, even when the others are filled.
Statement ClientStatement(const QStringList &numbers)
{
    Statement st;
    if (At(numbers, 0).trimmed().isEmpty())
        return st;
    QStringList forms;
    for (int i = 0; i < 4; ++i)
        AddForms(forms, At(numbers, i));
    forms = Fitting(forms, kClientTel);
    if (forms.isEmpty())
        return st;
    st.sql = QStringLiteral("select * from CLIENT where ")
        + AnyColumn({QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3"), QStringLiteral("TEL4"),
                     QStringLiteral("TEL5"), QStringLiteral("TEL6")},
                    forms, st.values);
    return st;
}

// The numbers are compared exactly as given, without the forms with or without "+"; only repeats
// are dropped.
Statement IntermediaryStatement(const QStringList &numbers)
{
    Statement st;
    if (At(numbers, 0).isEmpty())
        return st;
    QStringList tels;
    for (int i = 0; i < 4; ++i)
        if (!At(numbers, i).isEmpty() && !tels.contains(At(numbers, i)))
            tels << At(numbers, i);
    tels = Fitting(tels, kIntermediaryTel);
    if (tels.isEmpty())
        return st;
    st.sql = QStringLiteral("select * from posrednik where ") + AnyColumn({QStringLiteral("TEL")}, tels, st.values);
    return st;
}

// MatchRow returns its cells in this order, with the kind of match under ARPR. A field added or
// moved here has to change there too.
QStringList MatchFields()
{
    return {QStringLiteral("NKEY"), QStringLiteral("ID"), QStringLiteral("ARPR"), QStringLiteral("IDINET"),
            QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3"), QStringLiteral("PLANIROVKA"),
            QStringLiteral("KOMNAT"), QStringLiteral("RAYON"), QStringLiteral("GOROD"), QStringLiteral("ULICA"),
            QStringLiteral("DOM"), QStringLiteral("CENA"), QStringLiteral("VALUTA"), QStringLiteral("EE"),
            QStringLiteral("S"), QStringLiteral("KOMM"), QStringLiteral("LINK")};
}

QVariantList MatchRow(const Match &m)
{
    // A client or an intermediary has no rooms and no price: the cells stay empty.
    const bool object = m.kind != QStringLiteral("Клиент") && m.kind != QStringLiteral("Посредник");
    const QVariant komnat = object ? QVariant(m.komnat) : QVariant();
    const QVariant cena = object ? QVariant(m.cena) : QVariant();
    return {m.key, m.id, m.kind, m.idInet, m.tel1, m.tel2, m.tel3, m.planirovka, komnat, m.rayon, m.gorod,
            m.ulica, m.dom, cena, m.valuta, m.ee, m.s, m.komm, m.link};
}

namespace {

// A missing column and a null both read as empty text. Keys of the map are case sensitive, so the
// row must carry its column names in capitals.
QString Text(const QVariantMap &row, const char *column)
{
    return row.value(QLatin1String(column)).toString().trimmed();
}

// A missing, null or non-numeric value reads as 0.
qint64 Int(const QVariantMap &row, const char *column)
{
    return row.value(QLatin1String(column)).toLongLong();
}

// The part common to rent and sale. The area is left to the callers, because the two tables hold
// it differently.
Match OwnMatch(const QVariantMap &row, const QString &kind)
{
    Match m;
    m.kind = kind;
    m.id = Int(row, "ID");
    m.idInet = Int(row, "IDINET");
    m.tel1 = Text(row, "TEL1");
    m.tel2 = Text(row, "TEL2");
    m.tel3 = Text(row, "TEL3");
    m.planirovka = Text(row, "PLANIROVKA");
    m.komnat = int(Int(row, "KOMNAT"));
    m.rayon = Text(row, "RAYON");
    m.gorod = Text(row, "GOROD");
    m.ulica = Text(row, "ULICA");
    m.dom = Text(row, "DOM");
    m.cena = Int(row, "CENA");
    m.valuta = Text(row, "VALUTA");
    // Floor and number of floors, such as "5/9"; the slash stays even when both are empty.
    m.ee = Text(row, "ETAZH") + QLatin1Char('/') + Text(row, "ETAZHNOST");
    m.komm = Text(row, "KOMM");
    m.link = Text(row, "LINK");
    return m;
}

} // namespace

Match RentMatch(const QVariantMap &row)
{
    Match m = OwnMatch(row, QStringLiteral("Аренда"));
    m.s = Text(row, "S");
    return m;
}

// 54.5 and 6 give "54.5м2 6сот."; a part that is zero or negative is left out. Numbers are written
// with at most six significant digits, the default of QString::number.
QString SaleArea(double s1, double uchastok)
{
    QString s;
    if (s1 > 0)
        s += QString::number(s1) + QStringLiteral("м2 ");
    if (uchastok > 0)
        s += QString::number(uchastok) + QStringLiteral("сот.");
    return s;
}

Match SaleMatch(const QVariantMap &row)
{
    Match m = OwnMatch(row, QStringLiteral("Продажа"));
    m.s = SaleArea(row.value(QStringLiteral("S1")).toDouble(), row.value(QStringLiteral("UCHASTOK")).toDouble());
    return m;
}

// Clients share the grid of the objects, so FIO goes into the district's cell. ClientStatement
// also searches TEL4 to TEL6, which are not carried over: a row may be found by a number it does
// not show.
Match ClientMatch(const QVariantMap &row)
{
    Match m;
    m.kind = QStringLiteral("Клиент");
    m.id = Int(row, "ID");
    m.tel1 = Text(row, "TEL1");
    m.tel2 = Text(row, "TEL2");
    m.tel3 = Text(row, "TEL3");
    m.rayon = Text(row, "FIO");
    m.gorod = Text(row, "GOROD");
    m.komm = Text(row, "KOMM1");
    return m;
}

Match IntermediaryMatch(const QVariantMap &row)
{
    Match m;
    m.kind = QStringLiteral("Посредник");
    // A fixed id marks these rows in place of one read from the table.
    m.id = kIntermediaryId;
    m.tel1 = Text(row, "TEL");
    const QDateTime d = row.value(QStringLiteral("DATEINP")).toDateTime();
    // The date of entry is shown in the town's cell; an invalid date leaves it empty.
    m.gorod = d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
    m.komm = Text(row, "KOMM");
    return m;
}

// A null counts as 0, and pr is tested first, so it wins when both are 1. Any other value, such as
// 2 with 0, gives an empty code, for which OpColor has no colour.
QString OpCode(const QVariant &ar, const QVariant &pr)
{
    const int a = ar.isNull() ? 0 : ar.toInt();
    const int p = pr.isNull() ? 0 : pr.toInt();
    if (p == 1)
        return QStringLiteral("Пр");
    if (a == 1)
        return QStringLiteral("Ар");
    if (a == 0 && p == 0)
        return QStringLiteral("-");
    return {};
}

// Gives 1 when foto holds more than one character and f is empty, "0" or "1"; 2 when foto is empty
// though f is "1"; otherwise 0, as for a single character in foto.
int IsFoto(const QString &foto, const QString &f)
{
    const QString ff = f.trimmed();
    if (foto.trimmed().size() > 1 && (ff.isEmpty() || ff == QLatin1String("0") || ff == QLatin1String("1")))
        return 1;
    if (foto.trimmed().isEmpty() && ff == QLatin1String("1"))
        return 2;
    return 0;
}

// Limits are tried from the shortest, in whole minutes: 90 minutes 59 seconds still count as 90
// and give red. A date later than now gives a negative age and is red too. An invalid date, or an
// age over a day, returns an invalid QColor, meaning no colour.
QColor AgeColor(const QDateTime &dateinp, const QDateTime &now)
{
    if (!dateinp.isValid())
        return {};
    const qint64 minutes = dateinp.secsTo(now) / 60;
    if (minutes <= 90)
        return QColor(255, 0, 0);
    if (minutes <= 180)
        return QColor(0, 128, 0);
    if (minutes <= 360)
        return QColor(255, 255, 0);
    if (minutes <= 1440)
        return QColor(255, 255, 221);
    return {};
}

QColor OpColor(const QString &op)
{
    if (op == QStringLiteral("Пр"))
        return QColor(102, 193, 138);
    if (op == QStringLiteral("Ар"))
        return QColor(168, 91, 166);
    if (op == QLatin1String("-"))
        return QColor(0, 128, 192);
    return {};
}

// Accepts web addresses only: a host name typed without a scheme, or another scheme such as file,
// is refused. The scheme may be in either case.
bool OpenableLink(const QString &link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// True when a "?" stands among the first 20 characters and no "=" occurs anywhere: "abc?def"
// passes, "abc?d=1" does not.
bool SearchStringLink(const QString &link)
{
    const int q = link.indexOf(QLatin1Char('?'));
    return q >= 0 && q < 20 && !link.contains(QLatin1Char('='));
}

QString CloudUrl(const QString &serverUrl, const QString &snum, const QString &version, const QStringList &numbers)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("SNUM"), snum);
    q.addQueryItem(QStringLiteral("v"), version);
    // All four parameters are sent, TEL1 to TEL4, empty where no number was given.
    for (int i = 0; i < 4; ++i)
        q.addQueryItem(QStringLiteral("TEL%1").arg(i + 1), At(numbers, i));
    // "+" means a blank in a query: numbers keep theirs as "%2B".
    QString query = q.toString(QUrl::FullyEncoded);
    // Done after encoding, since QUrlQuery leaves "+" as it is: "+7916" goes out as "%2B7916".
    query.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return serverUrl + QStringLiteral("/inet_info/agentstvo/s.php?") + query;
}

} // namespace phonecheck
