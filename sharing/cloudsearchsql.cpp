/*
 * Turns the search criteria into the condition text in one pass: BuildWhere collects clause lines
 * in a list and joins them at the end. A criterion left unset (empty text, zero, an unticked box,
 * an empty list) adds no line, so the result narrows only by what was filled in. Group and Price
 * append to the same list; dates go through IsoDate and other texts through Literal. Nothing is
 * kept between calls.
 */
#include "sharing/cloudsearchsql.h"

#include <QRegularExpression>

namespace cloudsearch {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// "05.03.2024" becomes "2024-03-05", the order in which dates compare correctly as text. Text of
// another shape, such as "5.3.2024", gives an empty string, and BuildWhere then leaves that bound
// out.
QString IsoDate(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{2})\\.(\\d{2})\\.(\\d{4})\\s*$"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(3) + QLatin1Char('-') + m.captured(2) + QLatin1Char('-') + m.captured(1) : QString();
}

// " and (FIELD="kuku" or FIELD="a" or FIELD="b")" for the ticked entries.
void Group(QStringList &lines, const char *field, const QStringList &ticked)
{
    // With nothing ticked the clause would hold only its seed and demand that value, so an empty
    // list must add no line.
    if (ticked.isEmpty())
        return;
    const QString f = QLatin1String(field);
    QString line = QStringLiteral(" and (") + f + QStringLiteral("=\"kuku\"");
    for (const QString &t : ticked)
        line += QStringLiteral(" or ") + f + QStringLiteral("=\"") + Literal(t) + QLatin1Char('"');
    lines << line + QLatin1Char(')');
}

// A price group: first and second edit, the comparison, the two currencies.
void Price(QStringList &lines, qint64 first, qint64 second, const char *op, const QString &valuta, const QString &valuta2)
{
    // The first amount switches the whole group on; a second amount alone adds nothing. First 100,
    // second 0 and the comparison >= read as (cena>=100 and valuta="A"). A second amount of 90
    // adds or (cena>=90 and valuta="B"), so each amount is compared in its own currency.
    if (first <= 0 || second < 0)
        return;
    const QString o = QLatin1String(op);
    auto currency = [&](const QString &v) {
        if (!v.isEmpty())
            lines << QStringLiteral("and valuta=\"") + Literal(v) + QLatin1Char('"');
    };
    if (second == 0) {
        lines << QStringLiteral(" and (cena") + o + QString::number(first);
        currency(valuta);
        lines << QStringLiteral(")");
    } else {
        lines << QStringLiteral(" and ((cena") + o + QString::number(first);
        currency(valuta);
        lines << QStringLiteral(") or(cena") + o + QString::number(second);
        currency(valuta2);
        lines << QStringLiteral("))");
    }
}

} // namespace

QString Literal(const QString &typed)
{
    QString s = typed;
    s.remove(QLatin1Char('"'));
    s.remove(QLatin1Char('\\'));
    return s;
}

QString BuildWhere(const SaleCriteria &c)
{
    QStringList l;
    const QString from = IsoDate(c.d1), to = IsoDate(c.d2);
    if (!from.isEmpty())
        l << QStringLiteral("and dateinp>=\"") + from + QLatin1Char('"');
    // The time is added so that the last day counts in full: against the bare date, a record
    // stamped 14:30 on that day would compare as later and drop out.
    if (!to.isEmpty())
        l << QStringLiteral("and dateinp<=\"") + to + QStringLiteral(" 23:59:59\"");
    if (c.mine)
        l << QStringLiteral("and SNUM=\"") + Literal(c.snum) + QLatin1Char('"');
    if (c.notMine)
        l << QStringLiteral("and SNUM<>\"") + Literal(c.snum) + QLatin1Char('"');
    if (c.e1 > 0)
        l << QStringLiteral("and ETAZH>=") + QString::number(c.e1);
    if (c.e2 > 0)
        l << QStringLiteral("and ETAZH<=") + QString::number(c.e2);
    if (c.et1 > 0)
        l << QStringLiteral("and ETAZHNOST>=") + QString::number(c.et1);
    if (c.et2 > 0)
        l << QStringLiteral("and ETAZHNOST<=") + QString::number(c.et2);
    // Floor 5 of 9 passes; 1 of 9, 9 of 9 and houses of one storey do not.
    if (c.notEdgeFloors)
        l << QStringLiteral("and (ETAZH>1 and ETAZHNOST>1 and ETAZHNOST<>ETAZH)");
    const std::pair<bool, const char *> flags[] = {{c.p05, "P05"}, {c.p11, "P11"}, {c.p12, "P12"}, {c.p13, "P13"}};
    for (const auto &[on, code] : flags)
        if (on)
            l << QStringLiteral("and (P00 like \"%") + QLatin1String(code) + QStringLiteral("%\")");
    // The seed komnat=-1 lets each ticked box start with "or", whichever comes first. k1 and k4
    // together give komnat=-1 or komnat=1 or komnat>=4; the last box stands for four rooms and
    // more.
    if (c.k1 || c.k2 || c.k3 || c.k4) {
        l << QStringLiteral("and (komnat=-1");
        if (c.k1)
            l << QStringLiteral("or komnat=1");
        if (c.k2)
            l << QStringLiteral("or komnat=2");
        if (c.k3)
            l << QStringLiteral("or komnat=3");
        if (c.k4)
            l << QStringLiteral("or komnat>=4");
        l << QStringLiteral(")");
    }
    // The typed text may be any part of the name but must equal a phone number in full.
    if (!c.kontakt.isEmpty()) {
        const QString k = Literal(c.kontakt);
        l << QStringLiteral("and (kontakt like \"%") + k + QStringLiteral("%\" or tel1=\"") + k + QStringLiteral("\" or tel2=\"") + k
                 + QStringLiteral("\" or tel3=\"") + k + QStringLiteral("\")");
    }
    if (!c.komm.isEmpty())
        l << QStringLiteral("and komm like \"%") + Literal(c.komm) + QStringLiteral("%\"");
    Group(l, "PLANIROVKA", c.pl);
    Group(l, "ORIENTIR", c.orientir);
    Group(l, "RAYON", c.rayon);
    Group(l, "ZHK", c.zhk);
    Group(l, "ULICA", c.ulica);
    Price(l, c.cena1, c.cena3, ">=", c.valuta, c.valuta2);
    Group(l, "D01", c.sostoyanie);
    Group(l, "D02", c.remont);
    Group(l, "MATERIAL_DOMA", c.material);
    Group(l, "D07", c.d07);
    Group(l, "D08", c.d08);
    Price(l, c.cena2, c.cena4, "<=", c.valuta, c.valuta2);
    // A record has three station columns, so each ticked station is tried in all of them. Ticks
    // are ignored when metroKnown is false.
    if (c.metroKnown && !c.metro.isEmpty()) {
        QString line = QStringLiteral(" and (METRO1=\"kuku\"");
        for (const QString &m : c.metro) {
            const QString s = Literal(m);
            line += QStringLiteral(" or METRO1=\"") + s + QStringLiteral("\" or METRO2=\"") + s + QStringLiteral("\" or METRO3=\"") + s
                    + QLatin1Char('"');
        }
        l << line + QLatin1Char(')');
    }
    if (!c.status.isEmpty())
        l << QStringLiteral("and status like \"%") + Literal(c.status) + QStringLiteral("%\"");
    const std::pair<qint64, const char *> ranges[] = {{c.s1, "and s1>="},       {c.s2, "and s1<="},
                                                      {c.s3, "and S3>="},       {c.s4, "and S3<="},
                                                      {c.such1, "and UCHASTOK>="}, {c.such2, "and UCHASTOK<="}};
    for (const auto &[v, text] : ranges)
        if (v > 0)
            l << QLatin1String(text) + QString::number(v);
    if (!c.d04.trimmed().isEmpty())
        l << QStringLiteral("and D04=\"") + Literal(c.d04.trimmed()) + QLatin1Char('"');
    // The CR LF also keeps the words apart: many lines start with "and" or "or" without a leading
    // space.
    QString out;
    for (const QString &line : l)
        out += line + kCrLf;
    return out;
}

} // namespace cloudsearch
