/*
 * Finds offers that meet a client's requirements and puts chosen ones into the basket.
 * RequirementFromRow turns a database row into plain values, MatchStatement makes one SELECT for
 * one requirement and one store, and RunMatch runs these store by store, gathering rows of
 * differing tables into maps with common keys until the cap is reached. Blank texts and zero
 * numbers mostly mean "no condition". In MatchStatement the order of the values must follow the
 * order of the ? marks. AddAllToBasket then writes objects one at a time through AddBasketEntry,
 * and CheckSourceLink tests a link before it is used.
 */
#include "clients/matchsql.h"

#include "app/dm000.h"
#include "clients/clienttypes.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace clients {

namespace {

QString text(const QVariantMap &row, const char *name)
{
    // A missing key and a null column both end up as an empty text, which MatchStatement mostly
    // reads as "not asked for".
    return row.value(QString::fromLatin1(name)).toString().trimmed();
}
int number(const QVariantMap &row, const char *name)
{
    // Missing, null and unreadable values all become 0, and MatchStatement applies a bound only
    // when it is above 0.
    return row.value(QString::fromLatin1(name)).toInt();
}

// A text value compared with a column: the parameter is declared wide
// enough for any requirement text, so a long text compares unequal instead
// of failing with a string truncation.
const QString kText = QStringLiteral("cast(? as varchar(250))");

QString Cut(const QVariant &v, int size)
{
    return v.toString().left(size);
}

} // namespace

MatchRequirement RequirementFromRow(const QVariantMap &row)
{
    MatchRequirement r;
    r.arPr = text(row, "AR_PR");
    r.pl = text(row, "PL");
    r.komnat = text(row, "KOMNAT");
    r.gorod = text(row, "GOROD");
    r.rayon = text(row, "RAYON");
    r.street = text(row, "STREET");
    r.valuta = text(row, "VALUTA");
    r.etazh1 = number(row, "ETAZH1");
    r.etazh2 = number(row, "ETAZH2");
    r.cena1 = number(row, "CENA1");
    r.cena2 = number(row, "CENA2");
    r.such1 = number(row, "SUCH1");
    r.such2 = number(row, "SUCH2");
    r.s1 = number(row, "S1");
    r.s2 = number(row, "S2");
    return r;
}

bool Matchable(const MatchRequirement &r)
{
    // The comparison is exact, including case. For any other deal word MatchStatement returns an
    // empty statement, which RunMatch passes over.
    return r.arPr == kDealPurchase || r.arPr == kDealRent;
}

QString MatchSource(MatchStore store)
{
    switch (store) {
    case MatchStore::Own: return QStringLiteral("Мои объекты");
    case MatchStore::Inet: return QStringLiteral("Частные объявления");
    case MatchStore::InetBk: return QStringLiteral("Без комиссионных");
    }
    return QString();
}

QStringList RoomTokens(const QString &komnat, bool numbersOnly)
{
    // "1, 2" gives "1" and "2". With numbersOnly, words are dropped, so "1,студия" leaves only
    // "1"; when nothing is left, the caller adds no room condition.
    QStringList out;
    for (const QString &part : komnat.split(QLatin1Char(','))) {
        const QString t = part.trimmed();
        if (t.isEmpty())
            continue;
        if (numbersOnly) {
            bool ok = false;
            t.toInt(&ok);
            if (!ok)
                continue;
        }
        out << t;
    }
    return out;
}

Statement MatchStatement(MatchStore store, const MatchRequirement &r, qint64 clientId, const QDate &d1,
                         const QDate &d2, int limit)
{
    const bool purchase = r.arPr == kDealPurchase;
    Statement st;
    if (!Matchable(r))
        return st;
    QString &s = st.sql;
    QVariantList &v = st.values;
    // The limit belongs to "first ?", the first mark of each SELECT below, so it must be bound
    // before anything else. A negative limit becomes 0, which asks for no rows.
    v << qMax(limit, 0);
    // Appends a condition and its value together, which keeps marks and values in step. The line
    // must hold exactly one ? mark, and the SQL must already have a condition after "where", since
    // the text begins with "and".
    auto cond = [&](const QString &line, const QVariant &value) {
        s += QStringLiteral(" and ") + line;
        v << value;
    };
    // Verbatim compares whatever currency the requirement names. Otherwise "$" and "дол" are taken
    // as one currency and match either spelling, "руб" and "грн" match themselves, and any other
    // word adds no condition.
    auto currency = [&](bool verbatim) {
        if (r.valuta.isEmpty())
            return;
        if (verbatim) {
            cond(QStringLiteral("VALUTA=") + kText, DbText(r.valuta));
        } else if (r.valuta == QLatin1String("$") || r.valuta == QStringLiteral("дол")) {
            s += QStringLiteral(" and (VALUTA=? or VALUTA=?)");
            v << QStringLiteral("$") << DbText(QStringLiteral("дол"));
        } else if (r.valuta == QStringLiteral("руб") || r.valuta == QStringLiteral("грн")) {
            cond(QStringLiteral("VALUTA=?"), DbText(r.valuta));
        }
    };
    // The column names carry no alias here, nor in the currency and period conditions, so the same
    // helpers serve both the O and the A statements. This holds while the main query reads from a
    // single table.
    auto prices = [&] {
        if (r.cena1 > 0)
            cond(QStringLiteral("CENA>=?"), r.cena1);
        if (r.cena2 > 0)
            cond(QStringLiteral("CENA<=?"), r.cena2);
    };
    // The basket's look-up comes last: the engine tests the conditions in
    // the order written, so it runs only for the rows every other one lets by.
    auto notInBasket = [&](const QString &alias) {
        if (clientId > 0)
            cond(QStringLiteral("not exists (select 1 from CLIENT_BASKET B where B.OBJ_ID=") + alias +
                     QStringLiteral(".ID and B.CLIENT_ID=?)"),
                 clientId);
    };
    // The upper bound is the start of the day after d2: for 10.03 it asks for dates before 11.03
    // 00:00, so entries made during the 10th are included.
    auto period = [&] {
        if (d1.isValid())
            cond(QStringLiteral("DATEINP>=?"), QDateTime(d1, QTime(0, 0)));
        if (d2.isValid())
            cond(QStringLiteral("DATEINP<?"), QDateTime(d2.addDays(1), QTime(0, 0)));
    };

    if (store == MatchStore::Own) {
        const QString table = purchase ? QStringLiteral("PRODAZHA") : QStringLiteral("ARENDA");
        s = QStringLiteral("select first ? O.ID, O.CENA, O.VALUTA, O.LINK, O.RAYON, O.ULICA, O.KOMNAT, O.KOMM, "
                           "O.PLANIROVKA, O.DATEINP, O.GOROD, O.DOM, O.ETAZH, O.ETAZHNOST, O.STATUS, ");
        // The rent table keeps its area in S and has no plot column selected. Renaming the one and
        // supplying a null for the other gives both statements the same column names, which
        // RunMatch reads without knowing the table.
        s += purchase ? QStringLiteral("O.S1, O.UCHASTOK") : QStringLiteral("O.S as S1, cast(null as integer) as UCHASTOK");
        s += QStringLiteral(" from ") + table + QStringLiteral(" O where ");
        if (purchase) {
            // A null status compared with <> is neither true nor false and would drop the row,
            // hence the separate null test.
            s += QStringLiteral("(O.STATUS is null or O.STATUS<>?) and (O.ARC=0 or O.ARC is null)");
            v << DbText(QStringLiteral("продана"));
        } else {
            // Rentals have no fixed condition; this one gives the "and" of the next condition
            // something to follow.
            s += QStringLiteral("1=1");
        }
        // The property type is always compared, even when blank, unlike the optional conditions
        // after it.
        cond(QStringLiteral("O.PLANIROVKA=") + kText, DbText(r.pl));
        // The rooms are bound as integers here, so only numeric parts can be used. For "1,2" the
        // clause is "O.KOMNAT in (?,?)" with the values 1 and 2.
        const QStringList rooms = RoomTokens(r.komnat, true);
        if (!rooms.isEmpty()) {
            QStringList marks;
            for (const QString &t : rooms) {
                marks << QStringLiteral("?");
                v << t.toInt();
            }
            s += QStringLiteral(" and O.KOMNAT in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        if (!r.gorod.isEmpty())
            cond(QStringLiteral("O.GOROD=") + kText, DbText(r.gorod));
        if (!r.rayon.isEmpty())
            cond(QStringLiteral("O.RAYON=") + kText, DbText(r.rayon));
        if (!r.street.isEmpty())
            cond(QStringLiteral("O.ULICA=") + kText, DbText(r.street));
        if (r.etazh1 > 0)
            cond(QStringLiteral("O.ETAZH>=?"), r.etazh1);
        if (r.etazh2 > 0)
            cond(QStringLiteral("O.ETAZH<=?"), r.etazh2);
        prices();
        currency(false);
        // Plot bounds apply to purchases only, and the area is O.S1 for a purchase but O.S for a
        // rental; the alias S1 from the select list is not used in the conditions.
        if (purchase) {
            if (r.such1 > 0)
                cond(QStringLiteral("O.UCHASTOK>=?"), r.such1);
            if (r.such2 > 0)
                cond(QStringLiteral("O.UCHASTOK<=?"), r.such2);
            if (r.s1 > 0)
                cond(QStringLiteral("O.S1>=?"), r.s1);
            if (r.s2 > 0)
                cond(QStringLiteral("O.S1<=?"), r.s2);
        } else {
            if (r.s1 > 0)
                cond(QStringLiteral("O.S>=?"), r.s1);
            if (r.s2 > 0)
                cond(QStringLiteral("O.S<=?"), r.s2);
        }
        period();
        notInBasket(QStringLiteral("O"));
        return st;
    }

    // The two advertisement tables share one statement. City, street, floor, area and plot bounds
    // of the requirement are not applied to them, so their hits can be broader than those of the
    // own objects.
    const QString table = store == MatchStore::Inet ? QStringLiteral("INET") : QStringLiteral("INET_BK");
    s = QStringLiteral("select first ? A.ID, A.CENA, A.VALUTA, A.LINK, A.RAYON, A.ULICA, A.KOMNAT, A.MSG as KOMM, "
                       "A.PL as PLANIROVKA, A.DATEINP from ") + table + QStringLiteral(" A where ");
    s += purchase ? QStringLiteral("A.PR=1") : QStringLiteral("A.AR=1");
    cond(QStringLiteral("A.PL=") + kText, DbText(r.pl));
    // Rooms are compared as text in these tables, so parts that are not numbers are kept as well.
    const QStringList rooms = RoomTokens(r.komnat, false);
    if (!rooms.isEmpty()) {
        QStringList alts;
        for (const QString &t : rooms) {
            alts << QStringLiteral("A.KOMNAT=") + kText;
            v << DbText(t);
        }
        s += QStringLiteral(" and (") + alts.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (!r.rayon.isEmpty())
        cond(QStringLiteral("A.RAYON=") + kText, DbText(r.rayon));
    prices();
    // Only INET_BK gets the currency word as typed; INET uses the rule that joins "$" and "дол".
    currency(store == MatchStore::InetBk);
    period();
    notInBasket(QStringLiteral("A"));
    return st;
}

QStringList MatchFieldNames()
{
    // Together these are the keys RunMatch can put into a hit. Rows from the advertisement tables
    // carry no GOROD, DOM, S1, ETAZH, ETAZHNOST, UCHASTOK or STATUS, so a reader must cope with
    // absent keys.
    return {QStringLiteral("ID"),      QStringLiteral("SRC"),       QStringLiteral("AR_PR"),
            QStringLiteral("KOMNAT"),  QStringLiteral("PLANIROVKA"), QStringLiteral("GOROD"),
            QStringLiteral("RAYON"),   QStringLiteral("ULICA"),     QStringLiteral("DOM"),
            QStringLiteral("S1"),      QStringLiteral("KOMM"),      QStringLiteral("DATEINP"),
            QStringLiteral("CENA"),    QStringLiteral("VALUTA"),    QStringLiteral("ETAZH"),
            QStringLiteral("ETAZHNOST"), QStringLiteral("UCHASTOK"), QStringLiteral("LINK"),
            QStringLiteral("STATUS")};
}

MatchResult RunMatch(const QSqlDatabase &db, qint64 clientId, const QList<MatchRequirement> &reqs, bool own,
                     bool inet, bool inetBk, const QDate &d1, const QDate &d2, int cap)
{
    MatchResult res;
    const std::pair<MatchStore, bool> phases[] = {
        {MatchStore::Own, own}, {MatchStore::Inet, inet}, {MatchStore::InetBk, inetBk}};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // All requirements are tried on one store before the next store begins, so own objects come
    // first and use up the cap first. Hits are not compared with each other: an object meeting two
    // requirements is listed for each.
    for (const auto &[store, on] : phases) {
        if (!on)
            continue;
        for (const MatchRequirement &r : reqs) {
            if (res.capped)
                return res;
            // Each statement asks only for what the cap still allows: with a cap of 500 and 480
            // hits so far, it asks for 20 rows.
            const Statement st = MatchStatement(store, r, clientId, d1, d2, cap - int(res.hits.size()));
            if (st.sql.isEmpty())
                continue;
            try {
                Exec(q, st.sql, st.values);
            } catch (const DbError &e) {
                // The search ends at the first database error, and the hits gathered before it are
                // returned along with the message.
                res.error = e.text();
                return res;
            }
            // The hit is named from the side of the offer: a client's purchase is somebody's sale.
            // A rental has the same word on both sides.
            const QString deal = r.arPr == kDealPurchase ? QStringLiteral("Продажа") : QStringLiteral("Аренда");
            while (q.next()) {
                const QSqlRecord rec = q.record();
                auto f = [&](const char *name) { return rec.value(QString::fromLatin1(name)); };
                QVariantMap h;
                h[QStringLiteral("ID")] = f("ID").toLongLong();
                h[QStringLiteral("SRC")] = MatchSource(store);
                h[QStringLiteral("AR_PR")] = deal;
                h[QStringLiteral("KOMNAT")] = Cut(f("KOMNAT"), 20);
                h[QStringLiteral("PLANIROVKA")] = Cut(f("PLANIROVKA"), 10);
                h[QStringLiteral("RAYON")] = Cut(f("RAYON"), 35);
                h[QStringLiteral("ULICA")] = Cut(f("ULICA"), 35);
                h[QStringLiteral("KOMM")] = Cut(f("KOMM"), 250);
                h[QStringLiteral("CENA")] = f("CENA");
                h[QStringLiteral("VALUTA")] = Cut(f("VALUTA"), 10);
                h[QStringLiteral("LINK")] = Cut(f("LINK"), 250);
                if (store == MatchStore::Own) {
                    h[QStringLiteral("DATEINP")] = f("DATEINP");
                    h[QStringLiteral("GOROD")] = Cut(f("GOROD"), 30);
                    h[QStringLiteral("DOM")] = Cut(f("DOM"), 15);
                    h[QStringLiteral("ETAZH")] = f("ETAZH");
                    h[QStringLiteral("ETAZHNOST")] = f("ETAZHNOST");
                    h[QStringLiteral("STATUS")] = f("STATUS").toString().trimmed().left(30);
                    // An unknown area leaves the key out instead of showing 0. A fraction is cut
                    // off, not rounded: 54.7 becomes 54.
                    if (!f("S1").isNull())
                        h[QStringLiteral("S1")] = qint64(f("S1").toDouble());
                    if (!f("UCHASTOK").isNull())
                        h[QStringLiteral("UCHASTOK")] = f("UCHASTOK");
                } else {
                    const QVariant d = f("DATEINP");
                    // For advertisements only the day is kept, with the time set to midnight,
                    // while own objects keep the value as stored.
                    if (!d.isNull())
                        h[QStringLiteral("DATEINP")] = QDateTime(d.toDateTime().date(), QTime(0, 0));
                }
                res.hits << h;
                // Reaching the cap exactly also sets the flag, so capped means that more rows may
                // exist, not that they do. The check at the top of the requirement loop then ends
                // the search for the remaining stores too.
                if (res.hits.size() >= cap) {
                    res.capped = true;
                    break;
                }
            }
            q.finish();
        }
    }
    return res;
}

int AddAllToBasket(QSqlQuery &q, TIBTransaction &tr, qint64 clientId, const QList<qint64> &objIds, const QDate &today)
{
    int added = 0;
    for (const qint64 obj : objIds) {
        if (obj <= 0)
            continue;
        try {
            // Every object gets a transaction of its own. If one fails, only its work is rolled
            // back and the error goes on to the caller, while the entries before it stay
            // committed. Duplicates are passed over without being counted: for new objects 7, 7
            // and 9 the result is 2.
            tr.StartTransaction();
            if (AddBasketEntry(q, clientId, obj, QDateTime(today, QTime(0, 0)), QString(), QString()) ==
                BasketAdd::Added)
                ++added;
            tr.CommitRetaining();
        } catch (const DbError &) {
            tr.Rollback();
            throw;
        }
    }
    return added;
}

QString CheckSourceLink(const QString &link, QUrl *url)
{
    // A question mark with no equals sign anywhere, as in "page?123", is refused before the link
    // is parsed.
    if (link.contains(QLatin1Char('?')) && !link.contains(QLatin1Char('=')))
        return QStringLiteral("Объявление без ссылки с сайта: ") + link;
    const QString t = link.trimmed();
    if (t.isEmpty())
        return QStringLiteral("Объявление без ссылки.");
    const QUrl u(t, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // Strict parsing alone would accept other schemes and links without a host, so both are
    // checked as well. The url is written only when the link passes, and the empty text returned
    // then means success.
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty())
        return QStringLiteral("Объявление без ссылки с сайта: ") + link;
    if (url)
        *url = u;
    return QString();
}

} // namespace clients
