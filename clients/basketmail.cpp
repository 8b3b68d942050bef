/*
 * Composes the XML letter of a client's basket in memory, together with its file name, signature
 * text and calls-journal note. BasketXml is the centre: fields typed in the window pass through
 * Escape, covering texts and row values through CleanBasketText, and the joined text is encoded
 * last. Apart from WriteBasketCall, which runs on the caller's query, the functions keep no state
 * and touch neither disk nor database.
 */
#include "clients/basketmail.h"

#include "app/dm000.h"
#include "clients/clientcardsql.h"
#include "platform/cp1251.h"

#include <QSqlQuery>

namespace clients {

namespace {

// Element text of the fields typed in the window: escaped, else kept.
QString Escape(const QString &text)
{
    QString s = text;
    // The ampersand goes first: done later, it would escape the entities made by the other two
    // steps, and "<" would end up as "&amp;lt;".
    s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return s;
}

QString ValueText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        // A time of exactly midnight counts as no time, so only the day is written.
        const QDateTime d = v.toDateTime();
        return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("dd.MM.yyyy"))
                                       : d.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3, and
        // 2500000.0 as 2500000.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString().trimmed();
    }
}

} // namespace

// Named entities go before the bare "&", whose removal would otherwise leave their letters in the
// text. The angle brackets come last, since the "&" of their own entities would be dropped too.
// "R&D <new>" becomes "RD &lt;new&gt;".
QString CleanBasketText(const QString &text)
{
    QString s = text;
    s.remove(QStringLiteral("&ldquo;"));
    s.remove(QStringLiteral("&rdquo;"));
    s.remove(QStringLiteral("&8372;"));
    s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Must follow the form with the semicolon, or a stray ";" would stay behind the blank.
    s.replace(QStringLiteral("&nbsp"), QStringLiteral(" "));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return s;
}

QString BasketFileName(const QString &snum, qint64 clientId)
{
    QString safe;
    // "AB/12" with client 42 gives basketAB12_42.xml; an empty snum gives basket_42.xml.
    for (const QChar c : snum)
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))
            safe += c;
    return QStringLiteral("basket") + safe + QLatin1Char('_') + QString::number(clientId) + QStringLiteral(".xml");
}

QString BasketSignature(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out.join(QLatin1Char('\n'));
}

QByteArray BasketXml(const QString &snum, const QDateTime &now, const BasketLetter &l, const QList<QVariantMap> &rows,
                     int *objects)
{
    QStringList out;
    out << QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
    QString attr = Escape(snum.trimmed());
    // Escape leaves quotes alone, but here the value stands inside a quoted attribute.
    attr.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out << QStringLiteral("<info snum=\"") + attr + QStringLiteral("\" date=\"") +
               now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral("\">");
    out << QStringLiteral("<client>");
    auto element = [&out](const char *name, const QString &value) {
        const QString n = QString::fromLatin1(name);
        out << QStringLiteral("  <") + n + QLatin1Char('>') + value + QStringLiteral("</") + n + QLatin1Char('>');
    };
    element("email_to", Escape(l.emailTo.trimmed()));
    element("email_from", Escape(l.emailFrom.trimmed()));
    element("n_from", Escape(l.nFrom.trimmed()));
    element("n_client", Escape(l.nClient.trimmed()));
    element("subject", Escape(l.subject.trimmed()));
    element("komm_begin", CleanBasketText(l.kommBegin));
    element("komm_end", CleanBasketText(l.kommEnd));
    out << QStringLiteral("</client>");
    int n = 0;
    const QStringList fields = BasketFieldNames();
    for (const QVariantMap &row : rows) {
        if (row.value(QStringLiteral("EMAIL")).toInt() != 1)
            continue;
        ++n;
        out << QStringLiteral("<object>");
        for (const QString &f : fields) {
            // A field with "komm" anywhere in its name, in either case, is written only if it is
            // one of the two notes and its switch in the letter is on.
            if (f.toLower().contains(QLatin1String("komm"))) {
                const bool wanted = (f == QLatin1String("komm") && l.withKomm) ||
                                    (f == QLatin1String("KOMMBASKET") && l.withKommBasket);
                if (!wanted)
                    continue;
            }
            const QString v = ValueText(row.value(f));
            // ValueText has already turned a double 0.0 into "0", so zero numbers are left out
            // just like empty values.
            if (v.isEmpty() || v == QLatin1String("0"))
                continue;
            out << QLatin1Char('<') + f + QLatin1Char('>') + CleanBasketText(v) + QStringLiteral("</") + f +
                       QLatin1Char('>');
        }
        out << QStringLiteral("</object>");
    }
    out << QStringLiteral("</info>");
    if (objects)
        *objects = n;
    QString text = out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // Typed texts may bring their own line ends, so all are first reduced to LF. Expanding at once
    // would turn an existing CR LF into CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return cp1251::encode(text);
}

QString BasketCallText(const QString &emailTo, int objects)
{
    return QStringLiteral("Отпр. корз. на  ") + emailTo + QStringLiteral(" Объектов ") + QString::number(objects);
}

void WriteBasketCall(QSqlQuery &q, const QString &tel1, const QString &komm, const QDateTime &now)
{
    // The fourteen values are positional, so their order must match the procedure's parameters. No
    // transaction is opened here: the caller starts it, commits it, and rolls it back on DbError.
    Exec(q, QStringLiteral("execute procedure RING_IU(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
         {0, DbText(tel1.trimmed()), QString(), QString(), QString(), QString(), DbText(komm), now, 0, QVariant(),
          QVariant(), 0, QString(), 0});
    q.finish();
}

} // namespace clients
