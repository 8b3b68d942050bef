#include "listings/infoquery.h"

#include <QDateTime>

namespace infoquery {
namespace {

QString u8(const char *s) { return QString::fromUtf8(s); }

// Typed text compared with a column: the parameter is cast to a text wide
// enough for any typed value (in the database's character set), so a long
// value compares as "no match" instead of failing the statement.
const QString kText = QStringLiteral("cast(? as varchar(1000))");
const QString kLikeEsc = QStringLiteral(" escape '\\'");

QString capped(const QString &s)
{
    return s.size() > kMaxTypedText ? s.left(kMaxTypedText) : s;
}

QString pattern(const QString &s)
{
    return QLatin1Char('%') + LikeLiteral(capped(s)) + QLatin1Char('%');
}

QString like(const QString &column, bool negate = false)
{
    return column + (negate ? QStringLiteral(" not like ") : QStringLiteral(" like ")) + kText + kLikeEsc;
}

// Six-part condition of one keyword: text, district and street, each in
// upper case or as typed; the street as typed without the outer blanks.
QString keywordCondition(const QString &w, QVariantList &values)
{
    const QString W = w.toUpper();
    const QString t = TrimControl(w);
    values << pattern(W) << pattern(w) << pattern(W) << pattern(w) << pattern(W) << pattern(t);
    return like(QStringLiteral("UPPER(msg)")) + QStringLiteral(" or ") + like(QStringLiteral("msg"))
        + QStringLiteral(" or ") + like(QStringLiteral("UPPER(RAYON)")) + QStringLiteral(" or ")
        + like(QStringLiteral("RAYON")) + QStringLiteral(" or ") + like(QStringLiteral("UPPER(ULICA)"))
        + QStringLiteral(" or ") + like(QStringLiteral("ULICA"));
}

const QString kHead = QStringLiteral(
    "select inet.*,(select count(*) from msg_portfel where idmsg=inet.id) as kol from inet where ");
const QString kCountHead = QStringLiteral("select count(*) from inet where ");

} // namespace

QStringList ViewCaptions()
{
    QStringList out;
    for (const ViewDef &v : kViews)
        out << u8(v.caption);
    return out;
}

int ViewIndex(const QString &caption)
{
    for (int i = 0; i < int(std::size(kViews)); ++i)
        if (caption == u8(kViews[i].caption))
            return i;
    return -1;
}

int ViewMark(const QString &caption)
{
    static const int marks[] = {-1, -1, 1, 2, 4, 5, 6, -1, 10, 0, -1, 13};
    const int i = ViewIndex(caption);
    return i < 0 ? -1 : marks[i];
}

QStringList SortCaptions()
{
    QStringList out;
    for (const SortDef &s : kSorts)
        out << u8(s.caption);
    return out;
}

int SortIndex(const QString &caption)
{
    for (int i = 0; i < int(std::size(kSorts)); ++i)
        if (caption == u8(kSorts[i].caption))
            return i;
    return -1;
}

bool IsPhoneSearch(const QString &typed)
{
    const int n = int(typed.size());
    return n == 5 || n == 6 || n == 7 || n == 10 || n == 12;
}

bool IsPhoneChar(QChar c)
{
    return c == QLatin1Char('+') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

QString LikeLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString TrimControl(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= ' ')
        ++b;
    while (e > b && text.at(e - 1).unicode() <= ' ')
        --e;
    return text.mid(b, e - b);
}

Statement Build(const SearchState &s)
{
    Statement st;
    QStringList where;          // the lines after "from inet where "
    QVariantList &values = st.values;

    const int sortIdx = SortIndex(s.sort) < 0 ? 0 : SortIndex(s.sort);
    const SortDef &sort = kSorts[sortIdx];
    const QString sortLine = u8(sort.line);
    st.upColumns = u8(sort.upColumns).split(QLatin1Char(','), Qt::SkipEmptyParts);
    st.downColumns = u8(sort.downColumns).split(QLatin1Char(','), Qt::SkipEmptyParts);

    if (IsPhoneSearch(s.phone)) {
        // The number on any date and in any view, never an intermediary's.
        // At most 12 characters: fits the phone columns as it is.
        const QString p = TrimControl(s.phone);
        st.phoneSearch = true;
        // "ID+0>0" admits every advertisement as "ID>0" does, without
        // walking the whole primary key: the numbers' indexes find the rows.
        where << QStringLiteral("ID+0>0") << QString::fromLatin1(kIntermediariesClause)
              << QStringLiteral("and (TEL1=? or TEL2=?)");
        values << p << p;
    } else {
        const int viewIdx = ViewIndex(s.view) < 0 ? 0 : ViewIndex(s.view);
        const ViewDef &view = kViews[viewIdx];
        // The period: from the first day's start up to the end of the last
        // day (the next day's start, not included).
        where << u8(view.condition) + QStringLiteral("dateinp>=? and dateinp<?");
        values << QDateTime(s.from, QTime(0, 0)) << QDateTime(s.to.addDays(1), QTime(0, 0));

        if (view.intermediaries && !s.withIntermediaries)
            where << QString::fromLatin1(kIntermediariesClause);

        if (s.currency.size() == 3) {
            where << QStringLiteral("and VALUTA=?");
            values << s.currency;
        }
        if (s.priceFrom > 0) {
            where << QStringLiteral("and CENA>=?");
            values << s.priceFrom;
        }
        if (s.priceTo > 0) {
            where << QStringLiteral("and CENA<=?");
            values << s.priceTo;
        }
        if (s.floorFrom > 0) {
            where << QStringLiteral("and (E1>=?)");
            values << s.floorFrom;
        }
        if (s.floorTo > 0) {
            where << QStringLiteral("and (E1<=?)");
            values << s.floorTo;
        }
        if (s.notEdgeFloors)
            where << QStringLiteral("and (E1>1 and E2<>E1)");

        // Deal kind.
        const bool pr = s.sale, ar = s.rent, ot = s.other;
        if (pr && !ar && ot)
            where << QStringLiteral(" and ((PR=1) or (AR is null and PR is null)or(AR=0 and PR=0))");
        else if (pr && ar && !ot)
            where << QStringLiteral(" and (PR=1 or AR=1)");
        else if (!pr && ar && ot)
            where << QStringLiteral(" and ((AR=1) or (AR is null and PR is null)or(AR=0 and PR=0))");
        else if (pr && !ar && !ot)
            where << QStringLiteral(" and PR=1");
        else if (!pr && ar && !ot)
            where << QStringLiteral(" and AR=1");
        else if (!pr && !ar && ot)
            where << QStringLiteral(" and ((AR is null and PR is null)or(AR=0 and PR=0))");

        if (s.notBusiness)
            where << QStringLiteral("and (BUSINES=0 or BUSINES is null)");

        // Not a new building: the words anywhere in the text.
        if (s.notNewBuilding)
            where << QStringLiteral(" and (msg not like '%новострой%' and msg not like '%новобудо%')");

        // Rooms.
        bool anyRoom = false;
        for (bool r : s.rooms)
            anyRoom = anyRoom || r;
        if (anyRoom) {
            where << QStringLiteral(" and (msg='1'");
            if (s.rooms[0])
                where << QStringLiteral(" or komnat=''");
            for (int k = 1; k <= 4; ++k)
                if (s.rooms[k])
                    where << QStringLiteral(" or komnat='%1'").arg(k);
            where << QStringLiteral(" )");
        }

        // Districts, as written and in upper case.
        bool first = true;
        for (const QString &d : s.districts) {
            where << QStringLiteral("%1RAYON=%2 or UPPER(RAYON)=%2")
                         .arg(first ? QStringLiteral("and (") : QStringLiteral("or "), kText);
            values << capped(d) << capped(d.toUpper());
            first = false;
        }
        if (!first)
            where << QStringLiteral(")");

        // Keywords.
        QStringList words;
        for (const QString &w : s.keywords)
            if (!w.isEmpty())
                words << w;
        if (!words.isEmpty()) {
            if (!s.keywordsAny) {
                for (const QString &w : words)
                    where << QStringLiteral(" and (") + keywordCondition(w, values) + QLatin1Char(')');
            } else {
                // "ID=1" opens the alternatives (and admits the ad with ID 1).
                where << QStringLiteral(" and (ID=1");
                for (const QString &w : words)
                    where << QStringLiteral(" or ") + keywordCondition(w, values);
                where << QStringLiteral(")");
            }
        }

        // Types.
        if (!s.types.isEmpty()) {
            where << QStringLiteral("and (id=-1");
            for (const QString &code : s.types) {
                where << QStringLiteral("or (PL=?)");
                values << code;
            }
            where << QStringLiteral(")");
        }

        // Source sites: the only ones shown, or the ones hidden.
        QStringList sites;
        for (const QString &site : s.sites)
            sites << site.trimmed();
        if (!sites.isEmpty()) {
            where << QStringLiteral("and (");
            for (int i = 0; i < sites.size(); ++i) {
                QString line;
                if (i > 0)
                    line = s.hideSites ? QStringLiteral("and ") : QStringLiteral("or ");
                where << line + like(QStringLiteral("link"), s.hideSites);
                values << pattern(sites.at(i));
            }
            where << QStringLiteral(")");
        }

        // Town.
        if (s.inTown && !s.outOfTown)
            where << QStringLiteral("and RAYON not like '~%' and msg not like '% с.%' and msg not like '%пгт%' "
                                    "and msg not like '%село %'");
        else if (s.outOfTown && !s.inTown)
            where << QStringLiteral("and (RAYON like '~%' or msg like '% с.%' or msg like '%(с.%' or msg like "
                                    "'%пгт%' or msg like '%село %')");

        if (s.withPhoto)
            where << QStringLiteral("and F='1'");
    }

    const QString body = where.join(QLatin1Char('\n'));
    st.sql = kHead + body + QLatin1Char('\n') + sortLine;
    st.countSql = kCountHead + body;
    return st;
}

} // namespace infoquery
