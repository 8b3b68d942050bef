/*
 * Turns a client's basket into two outputs, an HTML report of the client card and an ODT document.
 * ReadPrintedClient and ReadRequirements fetch the saved data, and PrintList picks the marked
 * basket rows. BasketReport formats these as text lines for the template, while
 * BasketDocumentParagraphs lays them out as styled paragraphs that BasketDocument turns into a
 * document for SaveOdt to write. Neither output filters the rows again, so callers must pass the
 * result of PrintList, not the whole basket.
 */
#include "clients/basketprint.h"

#include "app/dm000.h"
#include "platform/colors.h"
#include "platform/exportfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextDocument>

namespace clients {
namespace {

// A value as the printout and the document show it: dates as dd.mm.yyyy,
// whole numbers without decimals, NULL as empty text.
QString txt(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        // Midnight is taken as a date without a time, so the clock part appears only when it says
        // something.
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // 3.0 prints as "3", while 54.5 prints as "54.50" and 54.123 as "54.12".
        if (d == qint64(d))
            return QString::number(qint64(d));
        return QString::number(d, 'f', 2);
    }
    default:
        return v.toString();
    }
}

// The name is matched with its exact case. A missing key gives an invalid value and thus empty
// text, so callers need no check of their own.
QString f(const QVariantMap &m, const char *name)
{
    return txt(m.value(QString::fromLatin1(name))).trimmed();
}

// A detail that is shown only with a value ("0" counts as none).
bool given(const QString &s)
{
    return !s.isEmpty() && s != QLatin1String("0");
}

// Reads the query from its current position to the end. Names are put in upper case because map
// keys are case-sensitive and the formatting functions ask for "AR_PR", "PL" and the like. If two
// columns share a name, the later one wins.
QList<QVariantMap> rowsOf(QSqlQuery &q)
{
    QList<QVariantMap> out;
    while (q.next()) {
        const QSqlRecord rec = q.record();
        QVariantMap m;
        for (int i = 0; i < rec.count(); ++i)
            m.insert(rec.fieldName(i).toUpper(), rec.value(i));
        out << m;
    }
    return out;
}

} // namespace

// An unknown id gives a client with all texts empty, not an error.
PrintedClient ReadPrintedClient(const QSqlDatabase &db, qint64 id)
{
    PrintedClient c;
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select FIO, TEL1, TEL2, TEL3, TEL4, TEL5, TEL6, KOMM1, STATUS from CLIENT where ID=?"), {id});
    if (q.next()) {
        c.fio = q.value(0).toString();
        // Values are read by position: 0 is FIO, 1 to 6 the phones, 7 KOMM1 and 8 STATUS. A column
        // added to the select must go at the end, or these indexes shift.
        for (int i = 0; i < 6; ++i)
            c.tel[i] = q.value(1 + i).toString();
        c.komm1 = q.value(7).toString();
        c.status = q.value(8).toString();
    }
    return c;
}

QList<QVariantMap> ReadRequirements(const QSqlDatabase &db, qint64 clientId)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select * from client_order where client_id=? order by ID"), {clientId});
    return rowsOf(q);
}

QList<QVariantMap> PrintList(const QList<QVariantMap> &basket)
{
    QList<QVariantMap> out;
    // Each row is taken as a copy, so shortening its text leaves the caller's basket untouched.
    for (QVariantMap row : basket) {
        // A row without a PRINT value converts to 0 and is skipped.
        if (row.value(QStringLiteral("PRINT")).toInt() != 1)
            continue;
        // The key is lower case here, unlike the keys made by rowsOf: basket rows keep the
        // spelling of the card's field names.
        const QString komm = row.value(QStringLiteral("komm")).toString();
        if (komm.size() > 200)
            row.insert(QStringLiteral("komm"), komm.left(200));
        out << row;
    }
    return out;
}

// Empty values keep their separators, so each detail has a fixed place in the line. Areas 40 and
// 60 give "40-60м2"; with both empty, "-м2" remains.
QString RequirementPrintLine(const QVariantMap &r)
{
    const QString s = QStringLiteral(": ");
    return f(r, "AR_PR") + s + f(r, "PL") + s + f(r, "KOMNAT") + s + f(r, "GOROD") + s + f(r, "RAYON") + s
           + f(r, "STREET") + s + f(r, "S1") + QLatin1Char('-') + f(r, "S2") + QStringLiteral("м2 :этаж ") + f(r, "ETAZH1")
           + QLatin1Char('-') + f(r, "ETAZH2") + s + f(r, "CENA1") + QLatin1Char('-') + f(r, "CENA2") + QLatin1Char(' ')
           + f(r, "VALUTA") + QStringLiteral(": уч. ") + f(r, "SUCH1") + QLatin1Char('-') + f(r, "SUCH2")
           + QStringLiteral(" сот.");
}

// Returns exactly three entries even when texts are empty, since BasketReport takes them by index.
// The description goes out untrimmed, and the "~" between basket note and status stays even if
// both are missing.
QStringList BasketPrintLines(const QVariantMap &row)
{
    const QString s = QStringLiteral(": ");
    const QString line1 = f(row, "DATEINP") + s + f(row, "AR_PR") + s + f(row, "PLANIROVKA") + s + f(row, "KOMNAT") + s
                          + f(row, "GOROD") + s + f(row, "RAYON") + s + f(row, "ULICA") + s + f(row, "DOM") + s
                          + f(row, "CENA") + f(row, "VALUTA") + s + f(row, "ETAZH") + s + f(row, "S")
                          + QStringLiteral("м2: ") + f(row, "SUCH") + QStringLiteral("сот: ") + f(row, "FIO")
                          + QLatin1Char(' ') + f(row, "TEL");
    return {line1, row.value(QStringLiteral("komm")).toString(),
            row.value(QStringLiteral("KOMMBASKET")).toString() + QStringLiteral("  ~ ")
                + row.value(QStringLiteral("status")).toString()};
}

report::Report BasketReport(const PrintedClient &client, const QList<QVariantMap> &requirements,
                            const QList<QVariantMap> &printRows)
{
    // Empty phones still take part in the join, so a gap between two numbers shows as extra
    // blanks; only the ends of the joined text are trimmed.
    QStringList tels;
    for (const QString &t : client.tel)
        tels << t.trimmed();
    QStringList reqs;
    for (const QVariantMap &r : requirements)
        reqs << RequirementPrintLine(r);
    QList<report::Fields> rows;
    for (const QVariantMap &row : printRows) {
        const QStringList l = BasketPrintLines(row);
        rows << report::Fields{{QStringLiteral("LINE1"), l.at(0)}, {QStringLiteral("LINE2"), l.at(1)},
                               {QStringLiteral("LINE3"), l.at(2)}};
    }
    report::Report r;
    r.title = QStringLiteral("Карточка клиента");
    r.pageHeader = QStringLiteral("Карточка клиента");
    // The single values fill the card once, and rows supplies LINE1 to LINE3 for each object. The
    // keys must match the names used in client_card.html.
    r.html = report::Fill(report::LoadTemplate(QStringLiteral("client_card.html")),
                          {{QStringLiteral("FIO"), client.fio},
                           {QStringLiteral("TELS"), tels.join(QLatin1Char(' ')).trimmed()},
                           {QStringLiteral("KOMM1"), client.komm1},
                           {QStringLiteral("STATUS"), client.status},
                           {QStringLiteral("REQUIREMENTS"), reqs.join(QLatin1Char('\n'))}},
                          rows);
    return r;
}

// Yields plain data, so the wording and order can be checked without building a document. With no
// requirements or no rows the headings are still written.
QList<DocParagraph> BasketDocumentParagraphs(const QString &fio, const QList<QVariantMap> &requirements,
                                             const QList<QVariantMap> &printRows, bool withContacts)
{
    // Blue is the highest byte: 0x800000 is a dark blue and 0x0000FF is red.
    constexpr int black = 0, darkBlue = 0x800000, red = 0x0000FF, green = 0x008000;
    QList<DocParagraph> out;
    out << DocParagraph{QStringLiteral("Корзина с объектами. Заказчик: ") + fio, 14, true, darkBlue};
    out << DocParagraph{QString(), 8, false, black};
    out << DocParagraph{QStringLiteral("Требования заказчика:"), 8, false, black};
    for (const QVariantMap &r : requirements) {
        const QString line = QStringLiteral("==>") + f(r, "AR_PR") + QStringLiteral(". ") + f(r, "PL") + QStringLiteral(". ")
                             + f(r, "GOROD") + QLatin1Char(' ') + f(r, "RAYON") + QLatin1Char(' ') + f(r, "STREET")
                             + QStringLiteral(". ") + QStringLiteral(" Комн:") + f(r, "KOMNAT") + QStringLiteral(". Этаж:")
                             + f(r, "ETAZH1") + QLatin1Char('-') + f(r, "ETAZH2") + QStringLiteral(". ")
                             + QStringLiteral(" Площадь объекта:") + f(r, "S1") + QLatin1Char('-') + f(r, "S2")
                             + QStringLiteral(". Участок, сот:") + f(r, "SUCH1") + QLatin1Char('-') + f(r, "SUCH2")
                             + QStringLiteral(". ") + QStringLiteral(" Цена: ") + f(r, "CENA1") + QLatin1Char('-')
                             + f(r, "CENA2") + f(r, "VALUTA");
        out << DocParagraph{line, 8, false, black};
    }
    out << DocParagraph{QString(), 10, true, red};
    out << DocParagraph{QString(12, QLatin1Char('-')) + QStringLiteral("ПОДХОДЯЩИЕ-ОБЪЕКТЫ") + QString(23, QLatin1Char('-')), 10,
                        true, red};
    for (const QVariantMap &row : printRows) {
        out << DocParagraph{QStringLiteral("Дата добавления в корзину: ") + f(row, "DATEINP"), 7, false, black};
        auto detail = [&out](const QString &text) { out << DocParagraph{text, 10, false, black}; };
        detail(QStringLiteral("Код объекта (ID): ") + f(row, "OBJ_ID"));
        detail(QStringLiteral("Тип: ") + f(row, "PLANIROVKA") + QStringLiteral("  ") + f(row, "AR_PR"));
        // These details are dropped when empty or "0", so a plot without rooms gets no "Комнат: 0"
        // line. The type and address lines are written regardless.
        const struct { const char *field; const char *label; } optional[] = {
            {"KOMNAT", "Комнат: "}, {"ETAZH", "Этаж: "}, {"S", "Площадь: "}, {"SUCH", "Площадь участка: "}};
        for (const auto &o : optional) {
            const QString v = f(row, o.field);
            if (given(v))
                detail(QString::fromUtf8(o.label) + v);
        }
        // The brackets make the trim cover the whole address, not just the house number. An empty
        // district still leaves its comma: "A", "", "B", "5" gives "A, , B 5".
        detail(QStringLiteral("Адрес: ")
               + (f(row, "GOROD") + QStringLiteral(", ") + f(row, "RAYON") + QStringLiteral(", ") + f(row, "ULICA")
                  + QLatin1Char(' ') + f(row, "DOM"))
                     .trimmed());
        // The number decides, not the text: an empty, zero or non-numeric price converts to 0 and
        // the line is left out.
        if (row.value(QStringLiteral("CENA")).toDouble() > 0)
            detail(QStringLiteral(">Цена: ") + f(row, "CENA") + f(row, "VALUTA"));
        // In this block only this line reads the owner's FIO and phone fields, so leaving it out
        // is what separates the version without contacts from the one with them.
        if (withContacts)
            out << DocParagraph{QStringLiteral(">> Собственник: ") + f(row, "FIO") + QStringLiteral(" тел: ") + f(row, "TEL1")
                                    + QLatin1Char(' ') + f(row, "TEL2") + QLatin1Char(' ') + f(row, "TEL3"),
                                10, false, green};
        detail(row.value(QStringLiteral("komm")).toString());
        // Closes each object's block, the last one included.
        out << DocParagraph{QString(87, QLatin1Char('-')), 10, true, black};
    }
    return out;
}

// The caller owns the returned document, which is not yet written anywhere.
std::unique_ptr<odt::Document> BasketDocument(const QString &fio, const QList<DocParagraph> &paragraphs)
{
    auto doc = std::make_unique<odt::Document>();
    doc->setTitle(QStringLiteral("Корзина ") + fio);
    for (const DocParagraph &p : paragraphs) {
        odt::Style style;
        style.family = QStringLiteral("Arial");
        style.size = p.size;
        style.bold = p.bold;
        style.color = ColorFromBgr(p.colorBgr);
        // A line break inside a value ends a paragraph, as a carriage return
        // typed into the document does.
        doc->paragraph(p.text, style);
    }
    return doc;
}

// programPath must end with a separator, because "Export" is appended directly: "/app/" with
// client 42 gives the folder /app/Export and the base name basket_42.
QString BasketDocumentFile(const QString &programPath, qint64 clientId, QString *error)
{
    return exportfile::NewFile(programPath + QStringLiteral("Export"), QStringLiteral("basket_%1").arg(clientId),
                               QStringLiteral(".odt"), error);
}

bool SaveOdt(const odt::Document &doc, const QString &file, QString *error)
{
    const QString dir = QFileInfo(file).absolutePath();
    // mkpath also succeeds when the folder already exists, so only a real failure ends here. error
    // may be null for this step.
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку ") + QDir::toNativeSeparators(dir);
        return false;
    }
    return doc.save(file, error);
}

} // namespace clients
