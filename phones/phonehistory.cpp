/*
 * Turns a reply body into typed rows along one path: ReplyLines decodes, cleans and splits the
 * text, then ParseHistory or ParseComplaints cuts a line into slots and keeps or drops it. A line
 * without a usable number (or link, for the history) vanishes silently, while one with an
 * unreadable date is counted in skipped. The functions share no state; HistoryOp and ReportDate
 * turn stored fields back into display text.
 */
#include "phones/phonehistory.h"

#include "app/service.h"

namespace phonehistory {

namespace {

// The parsers index the slots without checking, up to s[10] in ParseHistory, so this must not drop
// below 11.
constexpr int kSlots = 11;

QString Cut(const QString &text, int width)
{
    return text.size() > width ? text.left(width) : text;
}

// Gives either an empty text or 6 to 20 characters, so callers may test emptiness or length alike.
QString Number(const QString &slot)
{
    const QString t = slot.trimmed();
    return t.size() < 6 ? QString() : Cut(t, 20);
}

} // namespace

QString CleanText(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1String("    "), QLatin1String(" "));
    s.replace(QLatin1String("   "), QLatin1String(" "));
    // A replace does not look again at its own result, so long runs need several passes, each
    // halving what is left. 16 blanks become 4, then 2, then 1.
    for (int i = 0; i < 7; ++i)
        s.replace(QLatin1String("  "), QLatin1String(" "));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return s;
}

QStringList ReplyLines(const QByteArray &body)
{
    return svc::SplitLines(CleanText(svc::DecodeBase64Text(body)));
}

QStringList Slots(const QString &line)
{
    QStringList parts = line.split(QStringLiteral("##"));
    // With 13 pieces the first ten stay and the last three are joined back into slot 10.
    if (parts.size() > kSlots) {
        const QString rest = parts.mid(kSlots - 1).join(QStringLiteral("##"));
        parts = parts.mid(0, kSlots - 1);
        parts << rest;
    }
    while (parts.size() < kSlots)
        parts << QString();
    return parts;
}

QDateTime ReadDate(const QString &text)
{
    const QString t = text.trimmed();
    // The first format that fits wins. A date without a time gets midnight, which ReportDate
    // prints as a bare date.
    for (const char *f : {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy H:mm:ss", "dd.MM.yyyy HH:mm", "dd.MM.yyyy H:mm",
                          "d.M.yyyy HH:mm:ss", "d.M.yyyy H:mm:ss", "d.M.yyyy HH:mm", "d.M.yyyy"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    const QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

HistoryResult ParseHistory(const QStringList &lines)
{
    HistoryResult out;
    for (const QString &line : lines) {
        const QStringList s = Slots(line);
        HistoryRow r;
        r.tel1 = Number(s[2]);
        r.tel2 = Number(s[3]);
        r.tel3 = Number(s[4]);
        r.tel4 = Number(s[5]);
        r.link = Cut(s[1].trimmed(), 200);
        if (r.tel1.size() < 6 && r.link.size() < 6)
            continue;
        const QString date = s[6].trimmed();
        // An empty date is accepted and leaves dateinp invalid; unreadable text drops the line.
        if (!date.isEmpty()) {
            r.dateinp = ReadDate(date);
            if (!r.dateinp.isValid()) {
                ++out.skipped;
                continue;
            }
        }
        r.msg = Cut(s[0].trimmed(), 250);
        r.ar = Cut(s[7].trimmed(), 3);
        r.pr = Cut(s[8].trimmed(), 3);
        r.fio = Cut(s[9].trimmed(), 30);
        r.zt = Cut(s[10].trimmed(), 1);
        r.id = int(out.rows.size()) + 1;
        out.rows << r;
    }
    return out;
}

ComplaintResult ParseComplaints(const QStringList &lines)
{
    ComplaintResult out;
    for (const QString &line : lines) {
        const QStringList s = Slots(line);
        ComplaintRow r;
        r.tel1 = Number(s[1]);
        r.tel2 = Number(s[2]);
        r.tel3 = Number(s[3]);
        if (r.tel1.isEmpty())
            continue;
        const QString date = s[4].trimmed();
        if (!date.isEmpty()) {
            r.dateinp = ReadDate(date);
            if (!r.dateinp.isValid()) {
                ++out.skipped;
                continue;
            }
        }
        r.msg = Cut(s[0].trimmed(), 250);
        r.id = int(out.rows.size());
        out.rows << r;
    }
    return out;
}

QString HistoryOp(const QString &ar, const QString &pr)
{
    if (pr == QLatin1String("1"))
        return QStringLiteral("Пр");
    if (ar == QLatin1String("1"))
        return QStringLiteral("Ар");
    return QStringLiteral("-");
}

QString ReportDate(const QDateTime &d)
{
    if (!d.isValid())
        return {};
    if (d.time() == QTime(0, 0))
        return d.date().toString(QStringLiteral("dd.MM.yyyy"));
    return d.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace phonehistory
