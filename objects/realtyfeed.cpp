/*
 * Writes the rows of a sale query as an XML feed in Windows-1251, one file per day. Write drives
 * the work: it puts Head, one Offer per row and Tail into a text buffer, encodes the buffer in
 * portions and commits the file at the end. Offer fetches fields through a callback, so it knows
 * nothing of the model. Field values pass through Value and then Escape or Cdata, because the
 * helpers that build the lines insert text as it is.
 */
#include "objects/realtyfeed.h"

#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/filesave.h"

#include <QDir>
#include <QFileInfo>

namespace realtyfeed {

namespace {

const QString kEol = QStringLiteral("\r\n");

// XML 1.0 allows no control characters but tab, line feed and carriage return.
QString clean(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            out += c;
    return out;
}

// The value goes in unescaped, so callers pass text that is already escaped or known to hold no
// markup. element(2, "rooms", "3") gives two spaces, <rooms>3</rooms> and a line end.
QString element(int indent, const char *name, const QString &value)
{
    const QString n = QLatin1String(name);
    return QString(indent, QLatin1Char(' ')) + QLatin1Char('<') + n + QLatin1Char('>') + value + QStringLiteral("</") + n +
           QLatin1Char('>') + kEol;
}

QString line(int indent, const QString &text)
{
    return QString(indent, QLatin1Char(' ')) + text + kEol;
}

} // namespace

// One pass over the characters, so the "&" of an entity just written isn't escaped again: A & "B"
// becomes A &amp; &quot;B&quot;. The result fits element text and attributes in double quotes;
// apostrophes stay as they are.
QString Escape(const QString &text)
{
    QString out;
    const QString t = clean(text);
    out.reserve(t.size());
    for (const QChar c : t) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

QString Cdata(const QString &text)
{
    QString t = clean(text);
    // All line ends are first brought down to a line feed and then widened to CR LF. Widening
    // directly would turn an existing CR LF into CR CR LF.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), kEol);
    // "]]>" would end the section: the ">" goes into a section of its own.
    t.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    return QStringLiteral("<![CDATA[") + t + QStringLiteral("]]>");
}

// Null and invalid values give an empty string. The time is printed only when asked for and not
// midnight: 05.03.2024 00:00 gives "05.03.2024" even with withTime.
QString Value(const QVariant &v, bool withTime)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            return {};
        if (withTime && dt.time() != QTime(0, 0))
            return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
    }
    case QMetaType::QDate:
        return v.toDate().isValid() ? v.toDate().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3. The
        // default of six would turn 1234567 into 1.23457e+06.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

// Leaves realty-feed open; Tail closes it. The encoding declared here must match the one Write
// encodes with.
QString Head(const QDateTime &now)
{
    const QString when = now.time() == QTime(0, 0) ? now.toString(QStringLiteral("dd.MM.yyyy"))
                                                    : now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1251\"?>") + kEol + QStringLiteral("<realty-feed>") +
           kEol + element(1, "generation-date", when);
}

QString Tail()
{
    return QStringLiteral("</realty-feed>") + kEol;
}

// Fields that are empty or absent still give their element, with no text in it; only jk is left
// out when blank.
QString Offer(const std::function<QVariant(const char *field)> &field)
{
    auto v = [&](const char *name, bool withTime = false) { return Escape(Value(field(name), withTime)); };
    QString o;
    o.reserve(1024);
    o += line(1, QStringLiteral("<offer internal-id=\"") + v("ID") + QStringLiteral("\">"));
    o += element(2, "type", QStringLiteral("продажа"));
    o += element(2, "category", v("PLANIROVKA"));
    o += element(2, "creation-date", v("DATEINP"));
    o += line(2, QStringLiteral("<location>"));
    o += element(3, "locality-name", v("GOROD"));
    o += element(3, "street", v("ULICA"));
    o += element(3, "house-number", v("DOM"));
    o += line(2, QStringLiteral("</location>"));
    o += element(2, "rooms", v("KOMNAT"));
    o += element(2, "floor", v("ETAZH"));
    o += element(2, "floors-total", v("ETAZHNOST"));
    o += element(2, "area", v("S1"));
    o += element(2, "living-space", v("S2"));
    o += element(2, "kitchen-space", v("S3"));
    o += line(2, QStringLiteral("<lot-area><value>") + v("UCHASTOK") + QStringLiteral("</value><unit>соток</unit></lot-area>"));
    o += element(2, "cadastral-number", v("F1"));
    const QString jk = Value(field("ZHK")).trimmed();
    if (!jk.isEmpty())
        o += element(2, "jk", Escape(jk));
    // Cdata takes the raw value: entities aren't resolved inside a CDATA section, so escaped text
    // would show "&amp;" to the reader.
    o += line(2, QStringLiteral("<description>") + Cdata(Value(field("KOMM"))) + QStringLiteral("</description>"));
    o += line(2, QStringLiteral("<price>"));
    o += element(3, "value", v("CENA"));
    o += element(3, "currency", v("VALUTA"));
    o += line(2, QStringLiteral("</price>"));
    o += element(2, "status", v("STATUS"));
    o += element(2, "status-date", v("DATE_STATUS", true));
    o += element(2, "ring-date", v("DATE_RING", true));
    o += line(1, QStringLiteral("</offer>"));
    return o;
}

// The name depends on the day alone, so a second export on the same day replaces the first:
// "sale_05.03.2024.xml".
QString FileName(const QDate &day)
{
    return QStringLiteral("sale_") + day.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".xml");
}

// With no rows the file still gets its head and tail, and the result is ok with a count of 0.
Result Write(const SqlRowsModel &rows, const QString &exportDir, const QDateTime &now)
{
    Result r;
    QDir dir(exportDir);
    // mkdir() creates only the last folder of the path; if its parent is missing, this ends in the
    // error below.
    if (!dir.exists() && !QDir().mkdir(exportDir)) {
        r.error = QStringLiteral("Не удалось создать папку ") + QDir::toNativeSeparators(exportDir);
        return r;
    }
    r.file = QDir::toNativeSeparators(dir.absoluteFilePath(FileName(now.date())));
    // Replaced whole: whatever fails (a full disk), the system's reason in
    // Russian, and the day's earlier feed stays.
    filesave::WholeFile f(dir.absoluteFilePath(FileName(now.date())));
    if (!f.open()) {
        r.error = QStringLiteral("Не удалось записать файл ") + r.file + QStringLiteral(": ") + f.errorString();
        return r;
    }
    // Columns by name once, not per row.
    QHash<QByteArray, int> index;
    // The lookup wraps the name without copying it, while the stored key is a copy with its own
    // bytes. A column that isn't there is remembered as -1 and read as an invalid value, which
    // Value turns into empty text.
    auto column = [&](const char *name) {
        auto it = index.constFind(QByteArray::fromRawData(name, qstrlen(name)));
        if (it != index.constEnd())
            return it.value();
        const int i = rows.fieldIndex(QLatin1String(name));
        index.insert(QByteArray(name), i);
        return i;
    };
    QString chunk = Head(now);
    bool failed = false;
    auto flush = [&] {
        // Once a write fails, failed stays true: later calls write nothing, the row loop stops and
        // the commit is skipped.
        failed = failed || !f.write(cp1251::encode(chunk));
        chunk.clear();
    };
    const int count = rows.rowCount();
    for (int row = 0; row < count && !failed; ++row) {
        chunk += Offer([&](const char *name) {
            const int i = column(name);
            return i < 0 ? QVariant() : rows.value(row, i);
        });
        // Tested after a whole offer, so the buffer may pass 60000 characters by part of one
        // offer. This bounds the memory used for a long feed.
        if (chunk.size() > 60000)
            flush();
        ++r.count;
    }
    chunk += Tail();
    flush();
    if (failed || !f.commit()) {
        r.error = QStringLiteral("Не удалось записать файл ") + r.file + QStringLiteral(": ") + f.errorString();
        // Rows were counted as they were buffered, not as they were stored, so a failed export
        // resets the count.
        r.count = 0;
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace realtyfeed
