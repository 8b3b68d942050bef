/*
 * Turns the state of a search panel into a SQL statement, a matching count statement and one list
 * of bound values. A Profile supplies the table, views, sort orders and permitted clauses, while
 * Build gathers the clause lines and joins them behind the profile's two heads. Placeholders are
 * positional, so a clause and its values must be appended in the same order. SamePhone works on a
 * finished Statement: it drops the order and adds one restriction at the end.
 */
#include "listings/infoquery.h"

#include <QDateTime>

namespace infoquery {
namespace {

QString u8(const char *s) { return QString::fromUtf8(s); }

// Typed text compared with a column: the parameter is cast to a text wide
// enough for any typed value (in the database's character set), so a long
// value compares as "no match" instead of failing the statement.
const QString kText = QStringLiteral("cast(? as varchar(1000))");
// The C++ literal holds two backslashes, the SQL text one; it has to be the same character that
// LikeLiteral puts before a wildcard.
const QString kLikeEsc = QStringLiteral(" escape '\\'");

// The limit keeps text within the cast of kText: 400 characters, all escaped, become 800, and the
// two outer "%" make 802, below 1000.
QString capped(const QString &s)
{
    return s.size() > kMaxTypedText ? s.left(kMaxTypedText) : s;
}

// Cuts first and escapes second, so the cut can't separate a backslash from the character it
// protects. "50%" becomes "%50\%%".
QString pattern(const QString &s)
{
    return QLatin1Char('%') + LikeLiteral(capped(s)) + QLatin1Char('%');
}

// Leaves exactly one placeholder in the text; the caller has to append one pattern for each call.
QString like(const QString &column, bool negate = false)
{
    return column + (negate ? QStringLiteral(" not like ") : QStringLiteral(" like ")) + kText + kLikeEsc;
}

// Condition of one keyword: the text, and the district and the street where
// the profile looks there, each in upper case or as typed; the street as
// typed without the outer blanks.
QString keywordCondition(const QString &w, bool district, bool street, QVariantList &values)
{
    // The result is a bare chain of "or" without parentheses, so the caller must enclose it. It
    // appends two values for the text and two more for each of district and street, the upper-case
    // pattern first because the UPPER(...) comparison is written first.
    const QString W = w.toUpper();
    values << pattern(W) << pattern(w);
    QString c = like(QStringLiteral("UPPER(msg)")) + QStringLiteral(" or ") + like(QStringLiteral("msg"));
    if (district) {
        values << pattern(W) << pattern(w);
        c += QStringLiteral(" or ") + like(QStringLiteral("UPPER(RAYON)")) + QStringLiteral(" or ")
            + like(QStringLiteral("RAYON"));
    }
    if (street) {
        values << pattern(W) << pattern(TrimControl(w));
        c += QStringLiteral(" or ") + like(QStringLiteral("UPPER(ULICA)")) + QStringLiteral(" or ")
            + like(QStringLiteral("ULICA"));
    }
    return c;
}

// The values are positional and must follow the field order of Profile. The last three fields are
// left to their defaults: the INET intermediaries' clause, districts also in upper case, and
// keywords also looked up in RAYON.
const Profile kPrivate{
    "inet",
    "select inet.*,(select count(*) from msg_portfel where idmsg=inet.id) as kol from inet where ",
    "select count(*) from inet where ",
    kViews,
    kSorts,
    true,
    PhoneMode::Replace,
    true,
    true,
    true,
};

// The intermediaries' clause has to name inet_sutki, since its subquery refers to the outer row's
// telephone columns by table name. Districts match only as written here.
const Profile kDailyRent{
    "INET_SUTKI",
    "select inet_sutki.*,(select count(*) from msg_portfel where idmsg=inet_sutki.id) as kol from inet_sutki where ",
    "select count(*) from inet_sutki where ",
    kViewsSutki,
    kSortsSutki,
    false,
    PhoneMode::Narrow,
    false,
    false,
    false,
    kIntermediariesClauseSutki,
    false,
};

// With district and street both off, a keyword binds just two values, for msg. The single sort
// entry is empty, so this statement carries no ORDER BY.
const Profile kDemand{
    "SPROS",
    "select * from spros where ",
    "select count(*) from spros where ",
    kViewsSpros,
    kSortsSpros,
    false,
    PhoneMode::Narrow,
    false,
    false,
    false,
    kIntermediariesClauseSpros,
    false,
    false,
};

// The null intermediaries pointer is why Build tests it before making a string of it.
const Profile kNoCommission{
    "INET_BK",
    "select INET_BK.*,(select count(*) from msg_portfel where idmsg=INET_BK.id) as kol from INET_BK where ",
    "select count(*) from INET_BK where ",
    kViewsBK,
    kSortsBK,
    false,
    PhoneMode::Narrow,
    false,
    false,
    false,
    nullptr,
    true,
};

} // namespace

const Profile &PrivateProfile() { return kPrivate; }
const Profile &NoCommissionProfile() { return kNoCommission; }
const Profile &DailyRentProfile() { return kDailyRent; }
const Profile &DemandProfile() { return kDemand; }

QStringList ViewCaptions(const Profile &p)
{
    QStringList out;
    for (const ViewDef &v : p.views)
        out << u8(v.caption);
    return out;
}

// The comparison is exact, quotation marks included: Ознакомлен without them is found among the
// private views but gives -1 for the daily-rent ones, whose caption contains the quotes.
int ViewIndex(const QString &caption, const Profile &p)
{
    for (int i = 0; i < int(p.views.size()); ++i)
        if (caption == u8(p.views[i].caption))
            return i;
    return -1;
}

// Zero is a real mark here (the view "Без меток"), so callers must test for a negative result, not
// for zero.
int ViewMark(const QString &caption, const Profile &p)
{
    const int i = ViewIndex(caption, p);
    return i < 0 ? -1 : p.views[i].mark;
}

QStringList SortCaptions(const Profile &p)
{
    QStringList out;
    for (const SortDef &s : p.sorts)
        out << u8(s.caption);
    return out;
}

int SortIndex(const QString &caption, const Profile &p)
{
    for (int i = 0; i < int(p.sorts.size()); ++i)
        if (caption == u8(p.sorts[i].caption))
            return i;
    return -1;
}

// Counts characters as typed, blanks included, and doesn't check for digits. Lengths 8, 9 and 11
// don't start a search.
bool IsPhoneSearch(const QString &typed)
{
    const int n = int(typed.size());
    return n == 5 || n == 6 || n == 7 || n == 10 || n == 12;
}

bool IsPhoneNarrowing(const QString &typed)
{
    return typed.size() > 5;
}

// The backslash is escaped as well, otherwise a typed one would act as the escape sign for
// whatever follows it. "a_b" becomes "a\_b".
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

// Cuts everything up to and including U+0020 at both ends, so a no-break space stays. Text of
// blanks alone gives an empty string.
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
    return Build(kPrivate, s);
}

Statement Build(const Profile &p, const SearchState &s)
{
    Statement st;
    QStringList where;          // the lines after "from inet where "
    QVariantList &values = st.values;

    // An unknown caption falls back to the first entry. The state's default "Дата по убыванию"
    // isn't among the daily-rent sorts, for instance, and so selects "Дата", which is the same
    // order.
    const int sortIdx = qMax(0, SortIndex(s.sort, p));
    const SortDef &sort = p.sorts[sortIdx];
    const QString sortLine = u8(sort.line);
    // Skipping empty parts makes "" an empty list instead of a list with one nameless column.
    st.upColumns = u8(sort.upColumns).split(QLatin1Char(','), Qt::SkipEmptyParts);
    st.downColumns = u8(sort.downColumns).split(QLatin1Char(','), Qt::SkipEmptyParts);

    const char *intermediaries = p.intermediaries ? p.intermediaries : "";
    if (p.phone == PhoneMode::Replace && IsPhoneSearch(s.phone)) {
        // The number on any date and in any view, never an intermediary's.
        // At most 12 characters: fits the phone columns as it is.
        const QString p = TrimControl(s.phone);
        // Inside this block p is the trimmed number and hides the profile. The flag also makes the
        // end of the method change the order line.
        st.phoneSearch = true;
        // "ID+0>0" admits every advertisement as "ID>0" does, without
        // walking the whole primary key: the numbers' indexes find the rows.
        where << QStringLiteral("ID+0>0") << QString::fromLatin1(intermediaries)
              << QStringLiteral("and (TEL1=? or TEL2=?)");
        values << p << p;
    } else {
        // An unknown view falls back to the profile's first one.
        const int viewIdx = qMax(0, ViewIndex(s.view, p));
        const ViewDef &view = p.views[viewIdx];
        // The period: from the first day's start up to the end of the last
        // day (the next day's start, not included).
        where << u8(view.condition) + QStringLiteral("dateinp>=? and dateinp<?");
        // With both dates on 5 March the bounds are 5 March 00:00 and 6 March 00:00, which covers
        // the whole day.
        values << QDateTime(s.from, QTime(0, 0)) << QDateTime(s.to.addDays(1), QTime(0, 0));

        // Three things must agree: the view carries the clause, the profile has one, and the user
        // hasn't asked to see intermediaries.
        if (view.intermediaries && p.intermediaries && !s.withIntermediaries)
            where << QString::fromLatin1(p.intermediaries);
        if (s.noMarks)
            where << QStringLiteral(" and isok=0");

        // Only a three-character text counts as a currency; an empty or longer one adds no clause.
        if (s.currency.size() == 3) {
            where << QStringLiteral("and VALUTA=?");
            values << s.currency;
        }
        // Zero means no limit. Once a limit is set, rows with a null price drop out, because a
        // comparison with null is not true.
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
        // The chain covers six combinations of the three boxes. With all or none of them set no
        // branch applies and the deal kind isn't restricted.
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

        if (p.business && s.notBusiness)
            where << QStringLiteral("and (BUSINES=0 or BUSINES is null)");

        // Not a new building: the words anywhere in the text.
        if (s.notNewBuilding)
            where << QStringLiteral(" and (msg not like '%новострой%' and msg not like '%новобудо%')");

        // Rooms.
        bool anyRoom = false;
        for (bool r : s.rooms)
            anyRoom = anyRoom || r;
        // The opening comparison lets each following line start with "or"; it also admits an ad
        // whose whole text is "1". Rooms 1 and 3 give: and (msg='1' or komnat='1' or komnat='3' ).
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
            const QString head = first ? QStringLiteral("and (") : QStringLiteral("or ");
            if (p.districtUpper) {
                where << QStringLiteral("%1RAYON=%2 or UPPER(RAYON)=%2").arg(head, kText);
                // Two values, because the line above writes the placeholder twice: as written
                // first, then upper case.
                values << capped(d) << capped(d.toUpper());
            } else {
                where << QStringLiteral("%1RAYON=%2").arg(head, kText);
                values << capped(d);
            }
            first = false;
        }
        // The flag is still true when no district was given; a closing parenthesis would then have
        // no opening one.
        if (!first)
            where << QStringLiteral(")");

        // Keywords.
        QStringList words;
        for (const QString &w : s.keywords)
            if (!w.isEmpty())
                words << w;
        if (!words.isEmpty() && !s.keywordsOff) {
            if (!s.keywordsAny) {
                // Each word gets its own parentheses, as "and" binds tighter than the "or" chain
                // inside. The call also appends the word's values, so the loop keeps them in step
                // with the text.
                for (const QString &w : words)
                    where << QStringLiteral(" and (") + keywordCondition(w, p.districtInKeywords, p.streetInKeywords, values) + QLatin1Char(')');
            } else {
                // "ID=1" opens the alternatives (and admits the ad with ID 1).
                where << QStringLiteral(" and (ID=1");
                for (const QString &w : words)
                    where << QStringLiteral(" or ") + keywordCondition(w, p.districtInKeywords, p.streetInKeywords, values);
                where << QStringLiteral(")");
            }
        }

        // Types.
        if (!s.types.isEmpty()) {
            where << QStringLiteral("and (id=-1");
            // The id=-1 before the loop plays the same part as the opening comparison of the
            // rooms: every code can begin with "or".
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
        if (p.sites && !sites.isEmpty()) {
            where << QStringLiteral("and (");
            for (int i = 0; i < sites.size(); ++i) {
                QString line;
                // Hidden sites are joined with "and", since an ad must avoid all of them; shown
                // sites with "or", since one match is enough.
                if (i > 0)
                    line = s.hideSites ? QStringLiteral("and ") : QStringLiteral("or ");
                where << line + like(QStringLiteral("link"), s.hideSites);
                values << pattern(sites.at(i));
            }
            where << QStringLiteral(")");
        }

        // The phone narrows the view: the period and every filter stay.
        if (p.phone == PhoneMode::Narrow && IsPhoneNarrowing(s.phone)) {
            // Unlike the search on any date, this text has no upper length, hence the cut here and
            // the cast in the clause.
            const QString t = capped(TrimControl(s.phone));
            where << QStringLiteral("and (TEL1=%1 or TEL2=%1)").arg(kText);
            values << t << t;
        }

        // Town.
        if (s.inTown && !s.outOfTown)
            where << QStringLiteral("and RAYON not like '~%' and msg not like '% с.%' and msg not like '%пгт%' "
                                    "and msg not like '%село %'");
        else if (s.outOfTown && !s.inTown)
            where << QStringLiteral("and (RAYON like '~%' or msg like '% с.%' or msg like '%(с.%' or msg like "
                                    "'%пгт%' or msg like '%село %')");

        if (p.photo && s.withPhoto)
            where << QStringLiteral("and F='1'");
    }

    // The line break is also the separator between clauses: several of them start with "and" and
    // no blank before it.
    const QString body = where.join(QLatin1Char('\n'));
    QString order = sortLine;
    // A number's few rows are found by the numbers' indexes and sorted after;
    // ordered on the date's index the engine would walk all of that index.
    if (st.phoneSearch)
        order.replace(QStringLiteral("ORDER BY DATEINP "), QStringLiteral("ORDER BY DATEINP+0 "));
    // Both statements share the body and the heads hold no placeholders, so one value list serves
    // the two.
    st.sql = u8(p.head) + body + QLatin1Char('\n') + order;
    st.countSql = u8(p.countHead) + body;
    return st;
}

Statement SamePhone(const Statement &statement, const QString &phone)
{
    Statement st = statement;
    // The number is cut to length but not trimmed, so outer blanks would take part in the
    // comparison.
    const QString t = capped(phone);
    const QString restriction =
        QStringLiteral(" and (TEL1=%1 or TEL2=%1 or TEL3=%1 or TEL4=%1)").arg(kText);
    // The first match is the real order line, because typed text is bound and can't appear in the
    // statement. Without an order, as in the demand browser, the whole text is kept.
    const qsizetype order = st.sql.indexOf(QStringLiteral("ORDER BY"));
    st.sql = (order < 0 ? st.sql : st.sql.left(order)).trimmed() + restriction;
    st.countSql = st.countSql.trimmed() + restriction;
    // The restriction stands last in the text, so its four values go to the end of the list.
    st.values << t << t << t << t;
    // The list is now unsorted, and the header arrows would otherwise show an order that is gone.
    st.upColumns.clear();
    st.downColumns.clear();
    return st;
}

} // namespace infoquery
