/*
 * Turns the criteria of the two search dialogs into a Statement for the browsers, and names the
 * queries that fill the dialogs' lists. SaleStatement and RentStatement start a Where with a fixed
 * first condition and add one line for each criterion that is set. A criterion left blank, zero or
 * unticked adds nothing, so an empty dialog selects by the first condition alone. Where collects
 * text and values side by side, and its statement() joins them at the end.
 */
#include "objects/ownsearch.h"

#include <QDateTime>

namespace ownsearch {

namespace {

// The conditions of a statement, one a line, with their values.
class Where {
public:
    // The first condition is required: the lines added later begin with "and ", so the clause
    // needs something in front of them.
    explicit Where(const QString &first) { m_lines << first; }
    // The values must match the question marks of cond in number and order, because binding is by
    // position over the whole statement.
    void add(const QString &cond, const QVariantList &values = {})
    {
        m_lines << QStringLiteral("and ") + cond;
        m_values += values;
    }
    // Dates: from the start of the first day to the end of the last.
    void period(const QString &field, const QDate &from, const QDate &to)
    {
        if (from.isValid())
            add(field + QStringLiteral(">=?"), {QDateTime(from, QTime(0, 0))});
        // The end is the midnight after the last day, not included: a last day of 5 March gives "<
        // 6 March 00:00", so 5 March 23:59 is still found. An invalid date leaves its side open.
        if (to.isValid())
            add(field + QStringLiteral("<?"), {QDateTime(to.addDays(1), QTime(0, 0))});
    }
    // Zero is what the dialog's spin boxes give when blank, so it means no bound. It follows that
    // a bound of exactly 0 cannot be asked for.
    void atLeast(const QString &field, int v)
    {
        if (v > 0)
            add(field + QStringLiteral(">=?"), {v});
    }
    void atMost(const QString &field, int v)
    {
        if (v > 0)
            add(field + QStringLiteral("<=?"), {v});
    }
    // One of the ticked items; an empty item matches only an empty value,
    // or nothing when emptyMatchesNothing.
    void oneOf(const QString &field, const QStringList &items, bool emptyMatchesNothing = false)
    {
        if (items.isEmpty())
            return;
        QStringList ors;
        QVariantList values;
        for (const QString &item : items) {
            ors << field + QStringLiteral("=?");
            values << (item.isEmpty() && emptyMatchesNothing ? QStringLiteral("-1") : item);
        }
        // The brackets are needed because the line is joined to the others with "and". Two ticked
        // items give "and (RAYON=? or RAYON=?)".
        add(QLatin1Char('(') + ors.join(QStringLiteral(" or ")) + QLatin1Char(')'), values);
    }
    // A bound in one or two currencies (op ">=" or "<="). A second value of
    // 0 or below leaves the first bound alone.
    void price(const QString &field, const QString &currencyField, const char *op, const PriceBound &b)
    {
        // A first value of 0 or less leaves out the whole bound, whatever the second value holds.
        if (b.value <= 0)
            return;
        // Adds its values as it writes its marks, so calls must be made in the order their text
        // appears. With ">=", 50000 USD and 45000 EUR the result is ((cena>=? and valuta=?) or
        // (cena>=? and valuta=?)), bound as 50000, USD, 45000, EUR.
        auto one = [&](int v, const QString &currency, QVariantList &values) {
            values << v;
            if (currency.isEmpty())
                return QStringLiteral("%1%2?").arg(field, QLatin1String(op));
            values << currency;
            return QStringLiteral("(%1%2? and %3=?)").arg(field, QLatin1String(op), currencyField);
        };
        QVariantList values;
        QString cond = one(b.value, b.currency, values);
        if (b.other > 0)
            cond = QLatin1Char('(') + cond + QStringLiteral(" or ") + one(b.other, b.currency2, values)
                   + QLatin1Char(')');
        add(cond, values);
    }
    // Ticks for 1 and 4+ give "(komnat=1 or komnat>=4)". The numbers come from the loop and not
    // from typed text, so they are written straight into the condition.
    void rooms(const bool (&ticked)[4])
    {
        QStringList ors;
        for (int i = 0; i < 3; ++i)
            if (ticked[i])
                ors << QStringLiteral("komnat=%1").arg(i + 1);
        if (ticked[3])
            ors << QStringLiteral("komnat>=4");
        if (!ors.isEmpty())
            add(QLatin1Char('(') + ors.join(QStringLiteral(" or ")) + QLatin1Char(')'));
    }
    // The contact name matches on any part of it, while a phone must equal the whole text. The
    // same text is therefore bound four times, first as a LIKE pattern and then three times as it
    // is.
    void contact(const QString &k)
    {
        if (!k.isEmpty())
            add(QStringLiteral("(kontakt like ? escape '\\' or tel1=? or tel2=? or tel3=?)"),
                {ownquery::LikeContains(k), k, k, k});
    }
    void like(const QString &field, const QString &text)
    {
        if (!text.isEmpty())
            add(field + QStringLiteral(" like ? escape '\\'"), {ownquery::LikeContains(text)});
    }
    void metro(const QStringList &stations)
    {
        if (stations.isEmpty())
            return;
        QStringList ors;
        QVariantList values;
        for (const QString &s : stations) {
            ors << QStringLiteral("METRO1=? or METRO2=? or METRO3=?");
            // A station may be in any of the three columns, so it is bound once for each: two
            // ticked stations make six values.
            values << s << s << s;
        }
        add(QLatin1Char('(') + ors.join(QStringLiteral(" or ")) + QLatin1Char(')'), values);
    }
    // P00 is searched as text that may hold several codes. Each call adds a line of its own, so an
    // object must have all the codes added this way.
    void feature(const QString &code)
    {
        // Codes come from the dialog's own boxes, never typed: P and two digits.
        add(QStringLiteral("P00 like ?"), {QStringLiteral("%") + code + QStringLiteral("%")});
    }
    ownquery::Statement statement(const QString &order) const
    {
        ownquery::Statement s;
        // The clause must begin with "where" after the space, since ownquery::ComposeWhere cuts
        // off those five letters when it adds the grid's filters.
        s.where = QStringLiteral(" where ") + m_lines.join(QLatin1Char('\n'));
        s.values = m_values;
        s.order = order;
        return s;
    }

private:
    QStringList m_lines;
    QVariantList m_values;
};

} // namespace

ownquery::Statement SaleStatement(const SaleCriteria &c)
{
    Where w(QStringLiteral("ID>0"));
    w.period(QStringLiteral("dateinp"), c.d1, c.d2);
    w.period(QStringLiteral("DATE_RING"), c.dRing1, c.dRing2);
    w.atLeast(QStringLiteral("ETAZH"), c.e1);
    w.atMost(QStringLiteral("ETAZH"), c.e2);
    if (c.photoFolder)
        w.add(QStringLiteral("FOTO<>''"));
    w.atLeast(QStringLiteral("ETAZHNOST"), c.et1);
    w.atMost(QStringLiteral("ETAZHNOST"), c.et2);
    // A flat on floor 5 of 5 or on floor 1 drops out, and so does a row where either column is
    // null, because a comparison with null is not true.
    if (c.notEdgeFloors)
        w.add(QStringLiteral("(ETAZH>1 and ETAZHNOST>1 and ETAZHNOST<>ETAZH)"));
    // Codes other than these five are ignored even if they are in c.features.
    for (const char *code : {"P05", "P10", "P11", "P12", "P13"})
        if (c.features.contains(QLatin1String(code)))
            w.feature(QLatin1String(code));
    w.rooms(c.rooms);
    w.contact(c.kontakt);
    w.like(QStringLiteral("komm"), c.komm);
    // Ticked together with noArchive this selects nothing, as the two conditions exclude each
    // other.
    if (c.onlyArchive)
        w.add(QStringLiteral("(ARC=1)"));
    if (c.noArchive)
        w.add(QStringLiteral("(ARC=0 or ARC is null)"));
    w.oneOf(QStringLiteral("PLANIROVKA"), c.types);
    w.oneOf(QStringLiteral("ORIENTIR"), c.landmarks);
    w.oneOf(QStringLiteral("GOROD"), c.towns);
    w.oneOf(QStringLiteral("RAYON"), c.districts);
    w.oneOf(QStringLiteral("ZHK"), c.complexes);
    w.oneOf(QStringLiteral("ULICA"), c.streets);
    w.price(QStringLiteral("cena"), QStringLiteral("valuta"), ">=", c.priceFrom);
    w.price(QStringLiteral("cena_m2"), QStringLiteral("valuta_m2"), ">=", c.m2From);
    w.oneOf(QStringLiteral("D01"), c.condition);
    w.oneOf(QStringLiteral("D02"), c.repair);
    w.oneOf(QStringLiteral("MATERIAL_DOMA"), c.houseType);
    w.oneOf(QStringLiteral("D07"), c.heating);
    w.oneOf(QStringLiteral("D08"), c.walls);
    w.price(QStringLiteral("cena"), QStringLiteral("valuta"), "<=", c.priceTo);
    w.price(QStringLiteral("cena_m2"), QStringLiteral("valuta_m2"), "<=", c.m2To);
    w.metro(c.metro);
    w.oneOf(QStringLiteral("status"), c.status);
    w.atLeast(QStringLiteral("s1"), c.s1);
    w.atMost(QStringLiteral("s1"), c.s2);
    w.atLeast(QStringLiteral("S3"), c.s3);
    // A null status compares as unknown with "<>", so without "is null" the objects with no status
    // would be lost as well.
    if (c.notSold)
        w.add(QStringLiteral("((status<>? and status<>?) or status is null)"),
              {QStringLiteral("продана"), QStringLiteral("продано")});
    w.atMost(QStringLiteral("S3"), c.s4);
    if (!c.src.isEmpty())
        w.add(QStringLiteral("SRC=?"), {c.src});
    w.atLeast(QStringLiteral("UCHASTOK"), c.plot1);
    w.atMost(QStringLiteral("UCHASTOK"), c.plot2);
    if (!c.purpose.trimmed().isEmpty())
        w.add(QStringLiteral("D04=?"), {c.purpose.trimmed()});
    return w.statement(QStringLiteral(" ORDER BY ID DESC"));
}

ownquery::Statement RentStatement(const RentCriteria &c)
{
    Where w(QStringLiteral("id<>-1"));
    w.period(QStringLiteral("dateinp"), c.d1, c.d2);
    w.period(QStringLiteral("date_ring"), c.dRing1, c.dRing2);
    // With both boxes ticked either code is enough. Two feature() calls would be joined with "and"
    // and ask for objects that carry both.
    if (c.longTerm && c.daily)
        w.add(QStringLiteral("(P00 like ? or P00 like ?)"), {QStringLiteral("%P21%"), QStringLiteral("%P20%")});
    else if (c.longTerm)
        w.feature(QStringLiteral("P20"));
    else if (c.daily)
        w.feature(QStringLiteral("P21"));
    w.rooms(c.rooms);
    w.contact(c.kontakt);
    w.like(QStringLiteral("komm"), c.komm);
    // A ticked empty item matches nothing here.
    w.oneOf(QStringLiteral("PLANIROVKA"), c.types, true);
    w.oneOf(QStringLiteral("RAYON"), c.districts, true);
    w.oneOf(QStringLiteral("ORIENTIR"), c.landmarks, true);
    w.oneOf(QStringLiteral("ULICA"), c.streets, true);
    w.metro(c.metro);
    w.like(QStringLiteral("status"), c.status);
    w.price(QStringLiteral("cena"), QStringLiteral("valuta"), ">=", c.priceFrom);
    w.price(QStringLiteral("cena"), QStringLiteral("valuta"), "<=", c.priceTo);
    w.atLeast(QStringLiteral("s"), c.s1);
    w.atMost(QStringLiteral("s"), c.s2);
    w.atLeast(QStringLiteral("S_KUHNYA"), c.s3);
    w.atMost(QStringLiteral("S_KUHNYA"), c.s4);
    if (c.notLet)
        w.add(QStringLiteral("(status<>? or status is null)"), {QStringLiteral("сдана")});
    if (!c.src.isEmpty())
        w.add(QStringLiteral("SRC=?"), {c.src});
    // The column names do not follow the criteria: the fridge is kept in TEL, the boiler in TV and
    // the television in HOLOD. The rent dialog's boxes with those names carry matching captions,
    // so the two must be changed together.
    if (c.fridge)
        w.add(QStringLiteral("TEL='+'"));
    if (c.boiler)
        w.add(QStringLiteral("TV='+'"));
    if (c.tv)
        w.add(QStringLiteral("HOLOD='+'"));
    if (c.furniture)
        w.add(QStringLiteral("MEBEL='+'"));
    for (int i = 1; i <= 16; ++i) {
        // The number is padded to two digits, so 7 gives "P07", the form in which the dialog hands
        // over its codes.
        const QString code = QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0'));
        if (c.features.contains(code))
            w.feature(code);
    }
    // The order is left empty, unlike the sale search, which puts the highest ID first.
    return w.statement(QString());
}

// The first member must equal the object name of a control in the dialog, because FillFromTable
// finds the control by it. The two flags are skipEmpty and keepWhenNone, in that order. The sale
// status list keeps blank values, so an empty status can be ticked and searched for.
QList<ListSource> DialogLists(ownquery::Kind kind)
{
    // Lists without an order of their own are sorted by the control.
    auto ordered = [](const char *field, const char *table) {
        // The one field name replaces all three %1 marks. The test <>'' leaves out null values
        // too.
        return QStringLiteral("select distinct %1 as p1 from %2 WHERE %1<>'' ORDER BY %1")
            .arg(QLatin1String(field), QLatin1String(table));
    };
    auto plain = [](const char *field, const char *table) {
        return QStringLiteral("select distinct %1 as p1 from %2").arg(QLatin1String(field), QLatin1String(table));
    };
    if (kind == ownquery::Kind::Sale)
        return {
            {QStringLiteral("ORIENTIR"), ordered("Orientir", "prodazha"), true, false},
            {QStringLiteral("cblPL"), ordered("PLANIROVKA", "prodazha"), true, true},
            {QStringLiteral("MATERIAL_DOMA"), ordered("MATERIAL_DOMA", "prodazha"), true, true},
            {QStringLiteral("sostoyanie"), ordered("D01", "prodazha"), true, true},
            {QStringLiteral("remont"), ordered("D02", "prodazha"), true, true},
            {QStringLiteral("src"), plain("src", "prodazha"), true, false},
            {QStringLiteral("status"), plain("status", "prodazha"), false, false},
            {QStringLiteral("ZHK"), plain("ZHK", "prodazha"), true, false},
            {QStringLiteral("lbGorod"), plain("gorod", "prodazha"), true, false},
            {QStringLiteral("lbRayon"), plain("rayon", "prodazha"), true, false},
            {QStringLiteral("lbUlica"), plain("ulica", "prodazha"), true, false},
        };
    return {
        {QStringLiteral("cblPL"), ordered("PLANIROVKA", "arenda"), true, true},
        {QStringLiteral("ORIENTIR"), ordered("Orientir", "arenda"), true, false},
        {QStringLiteral("src"), plain("src", "arenda"), true, false},
        {QStringLiteral("status"), plain("status", "arenda"), true, false},
        {QStringLiteral("lbRayon"), plain("rayon", "arenda"), true, false},
        {QStringLiteral("lbUlica"), plain("ulica", "arenda"), true, false},
    };
}

} // namespace ownsearch
