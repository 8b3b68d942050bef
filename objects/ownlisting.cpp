/*
 * Turns the rows of an own-object browser into an .odt document or an .xlsx table. Run reads the
 * complete row set, asks for a new file name, calls WriteDocument or WriteWorkbook and passes the
 * finished file to exportfile::Finish. Both writers fetch values by column name through f, which
 * formats them with Text; for the table, PriceText and AvailabilityText add wording for the
 * feature codes in P00. Sale and rent have their own headers and cell order, so a column change
 * has to be made in the header table, the column count and the cell list together.
 */
#include "objects/ownlisting.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "objects/ownbrowser.h"
#include "platform/datagrid.h"
#include "platform/exportfile.h"
#include "platform/odtwriter.h"
#include "platform/xlsxwriter.h"

namespace ownlisting {

namespace {

// A column that the statement does not return reads as empty text, the same as null, so a misspelt
// name shows up as a blank and not as an error.
QString f(const SqlRowsModel &rows, int r, const char *name)
{
    const int i = rows.fieldIndex(QString::fromLatin1(name));
    return i < 0 ? QString() : Text(rows.value(r, i));
}

// A feature code and the text added when P00 contains it. The meaning depends on the table: P01
// gives " торг" in a sale price but "Ст.а." in the rent list's availability.
struct Suffix {
    const char *code;
    const char *text;
};
const Suffix kSaleSuffixes[] = {{"P01", " торг"}};
const Suffix kRentSuffixes[] = {{"P17", "+ку"}, {"P18", "+сч"}, {"P25", " помес."}, {"P26", " 1+посл.мес."}};

// P09 reads "К.смежн." here, as the rent list has always shown it.
const Suffix kAvailability[] = {
    {"P01", "Ст.а."},    {"P02", "Свч"},      {"P03", "Конд"},      {"P04", "Автоном"},    {"P05", "Встр.к."},
    {"P06", "Студия"},   {"P07", "Инет"},     {"P08", "К.разд."},   {"P09", "К.смежн."},   {"P10", "Стеклопак"},
    {"P11", "М.дв."},    {"P12", "Кафель"},   {"P13", "Подгр.пол."}, {"P14", "Ш.купе"},    {"P15", "Без.меб."},
    {"P16", "Нет быт.тех."},
};

struct Col {
    double width;   // 0: not set
    const char *header;
};
const Col kSaleCols[] = {
    {6, "Тип"},     {10, "Дата+"},      {4, "Комн."},      {10, "Р-н"},       {15, "Улица"},
    {10, "Дом"},    {6, "Э/Эт"},        {10, "S о/ж/к"},   {9, "S уч."},      {8, "Сост."},
    {10, "Тип комнат"}, {10, "Тип дома"}, {12, "Цена"},    {20, "Телефон"},   {18, "Конт. лицо"},
    {10, "Статус"}, {12, "Дата статуса"}, {12, "Дата прозвонки"}, {70, "Комментарий"}, {4, "Фото"},
    {0, "Кадастр. №"},
};
const Col kRentCols[] = {
    {6, "Тип"},   {10, "Дата+"},  {4, "Комн."},       {10, "Р-н"},   {15, "Улица"},    {10, "Дом"},
    {12, "Э/Эт"}, {10, "S"},      {12, "Сост."},      {15, "Цена"},  {25, "Телефон"},  {25, "Конт. лицо"},
    {12, "Для кого"}, {20, "Наличие"}, {10, "Своб. с"}, {40, "Комментарий"}, {10, "Метка"},
};

// Gives "3/9" for floor 3 of 9. With only one of the two known the slash stays, as in "3/".
QString floorText(const SqlRowsModel &rows, int r)
{
    const QString e = f(rows, r, "ETAZH"), n = f(rows, r, "ETAZHNOST");
    return e.isEmpty() && n.isEmpty() ? QString() : e + QLatin1Char('/') + n;
}

// Both separating spaces are kept even when numbers are missing.
QString phones(const SqlRowsModel &rows, int r)
{
    return f(rows, r, "TEL1") + QLatin1Char(' ') + f(rows, r, "TEL2") + QLatin1Char(' ') + f(rows, r, "TEL3");
}

} // namespace

// Doubles get up to 15 significant digits, so 1500000 prints without an exponent and the sum of
// 0.1 and 0.2 reads as 0.3. Dates use fixed numeric patterns, which keeps every listing in the
// same form.
QString Text(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// Texts are appended in table order, not in the order of the codes: for rent, "25000" with "р" and
// the codes "P18,P17" gives "25000р+ку+сч". A code without an entry in the table adds nothing.
QString PriceText(ownquery::Kind kind, const QString &cena, const QString &valuta, const QString &features)
{
    QString t = cena + valuta;
    const auto add = [&](const auto &table) {
        for (const Suffix &s : table)
            if (features.contains(QString::fromLatin1(s.code)))
                t += QString::fromUtf8(s.text);
    };
    if (kind == ownquery::Kind::Sale)
        add(kSaleSuffixes);
    else
        add(kRentSuffixes);
    return t;
}

// A flag counts as set when its text is not empty, whatever the text is. The feature texts follow
// without separators, in table order: "P07,P02" adds "СвчИнет".
QString AvailabilityText(const SqlRowsModel &rows, int r)
{
    QString t;
    if (!f(rows, r, "TEL").isEmpty())
        t += QStringLiteral("Х");
    if (!f(rows, r, "TV").isEmpty())
        t += QStringLiteral("Б");
    if (!f(rows, r, "MEBEL").isEmpty())
        t += QStringLiteral("М");
    if (!f(rows, r, "HOLOD").isEmpty())
        t += QStringLiteral("Тв");
    const QString features = f(rows, r, "P00");
    for (const Suffix &s : kAvailability)
        if (features.contains(QString::fromLatin1(s.code)))
            t += QString::fromUtf8(s.text);
    return t;
}

// Writes each row as a block of short paragraphs closed by a dashed line. The document is built up
// first and saved once at the end, and the result of save is returned.
bool WriteDocument(ownquery::Kind kind, const SqlRowsModel &rows, const QString &file, QString *error)
{
    const bool sale = kind == ownquery::Kind::Sale;
    odt::Document doc;
    const auto style = [](double size) {
        odt::Style s;
        s.family = QStringLiteral("Arial");
        s.size = size;
        return s;
    };
    doc.paragraph(sale ? QStringLiteral("П Р О Д А Ж А") : QStringLiteral("А Р Е Н Д А"), style(14));
    doc.paragraph(QString(36, QLatin1Char('-')), style(14));
    for (int r = 0; r < rows.rowCount(); ++r) {
        doc.paragraph(f(rows, r, "DATEINP"), style(7));
        doc.paragraph(QStringLiteral("Тип: ") + f(rows, r, "PLANIROVKA"), style(10));
        doc.paragraph(QStringLiteral("Комнат: ") + f(rows, r, "KOMNAT"), style(10));
        doc.paragraph(f(rows, r, "RAYON") + QStringLiteral(", ") + f(rows, r, "ULICA") + QLatin1Char(' ') + f(rows, r, "DOM"),
                      style(10));
        // Only the exact text "0" drops this line; the price below follows the same rule.
        if (f(rows, r, "ETAZH") != QLatin1String("0"))
            doc.paragraph(f(rows, r, "ETAZH") + QLatin1Char('/') + f(rows, r, "ETAZHNOST"), style(10));
        doc.paragraph(f(rows, r, "KOMM"), style(9));
        if (sale && !f(rows, r, "F1").isEmpty())
            doc.paragraph(QStringLiteral("Кадастр. №: ") + f(rows, r, "F1"), style(9));
        if (f(rows, r, "CENA") != QLatin1String("0"))
            doc.paragraph(QStringLiteral("Цена: ") + f(rows, r, "CENA") + f(rows, r, "VALUTA"), style(10));
        doc.paragraph(QStringLiteral("Тел: ") + phones(rows, r), style(10));
        doc.paragraph(f(rows, r, "KONTAKT"), style(10));
        doc.paragraph(QString(sale ? 36 : 87, QLatin1Char('-')), style(8));
    }
    return doc.save(file, error);
}

// Row 0 holds the title, row 2 the headers, and data starts at row 3. The sale or rent branch
// fills cells, then one loop writes them for both kinds, so an index in cells is also the sheet
// column.
bool WriteWorkbook(ownquery::Kind kind, const SqlRowsModel &rows, const QString &file, QString *error)
{
    const bool sale = kind == ownquery::Kind::Sale;
    xlsx::Writer w(file, sale ? QStringLiteral("Продажа1") : QStringLiteral("Аренда1"));
    if (!w.isOpen()) {
        if (error)
            *error = w.errorText();
        return false;
    }
    // Must equal the number of entries in the header table and in cells, since both are indexed up
    // to this count.
    const int columns = sale ? 21 : 17;
    for (int c = 0; c < columns; ++c) {
        const Col &col = sale ? kSaleCols[c] : kRentCols[c];
        if (col.width > 0)
            w.setColumnWidth(c, col.width);
    }
    w.setColumnText(0);
    w.setRowFont(0, {true, QColor(0, 0, 255), 14});
    w.setRowFont(1, {true, QColor(), 0});
    w.setFrame(2, 0, sale ? 19 : 16, 15);
    w.text(0, 1, sale ? QStringLiteral("Продажа") : QStringLiteral("Аренда"));
    for (int c = 0; c < columns; ++c)
        w.text(2, c, QString::fromUtf8(sale ? kSaleCols[c].header : kRentCols[c].header));
    const xlsx::CellStyle text{true, 0};
    for (int r = 0; r < rows.rowCount(); ++r) {
        const int row = r + 3;
        const QString price = PriceText(kind, f(rows, r, "CENA"), f(rows, r, "VALUTA"), f(rows, r, "P00"));
        QStringList cells;
        if (sale) {
            // Strips spaces and control characters such as tabs and line breaks from both ends.
            // isEmpty is tested first because front and back need a non-empty string.
            QString d01 = f(rows, r, "D01");
            while (!d01.isEmpty() && d01.front() <= QLatin1Char(' '))
                d01.remove(0, 1);
            while (!d01.isEmpty() && d01.back() <= QLatin1Char(' '))
                d01.chop(1);
            // The empty ninth entry holds the place of the plot area, which the loop below writes
            // as a number. Without it the later cells would shift one column to the left.
            cells = {f(rows, r, "PLANIROVKA"), f(rows, r, "DATEINP"), f(rows, r, "KOMNAT"), f(rows, r, "RAYON"),
                     f(rows, r, "ULICA"), f(rows, r, "DOM"), floorText(rows, r),
                     f(rows, r, "S1") + QLatin1Char('/') + f(rows, r, "S2") + QLatin1Char('/') + f(rows, r, "S3"),
                     QString(), d01, f(rows, r, "TEL"), f(rows, r, "MATERIAL_DOMA"), price, phones(rows, r),
                     f(rows, r, "KONTAKT"), f(rows, r, "STATUS"), f(rows, r, "DATE_STATUS"), f(rows, r, "DATE_RING"),
                     f(rows, r, "KOMM"), f(rows, r, "PhotoPC") + QLatin1Char('+') + f(rows, r, "isfoto"), f(rows, r, "F1")};
        } else {
            cells = {f(rows, r, "PLANIROVKA"), f(rows, r, "DATEINP"), f(rows, r, "KOMNAT"), f(rows, r, "RAYON"),
                     f(rows, r, "ULICA"), f(rows, r, "DOM"), floorText(rows, r), f(rows, r, "S"), f(rows, r, "SOST"),
                     price, phones(rows, r), f(rows, r, "KONTAKT"), f(rows, r, "DLYAKOGO"), AvailabilityText(rows, r),
                     f(rows, r, "DATE_SVOB"), f(rows, r, "KOMM"), f(rows, r, "STATUS")};
        }
        for (int c = 0; c < columns; ++c) {
            // toLongLong gives 0 for text that is not a whole number, an empty one included.
            if (sale && c == 8)
                w.number(row, c, f(rows, r, "UCHASTOK").toLongLong(), text);   // the plot area as a number
            else
                w.text(row, c, cells[c], text);
        }
    }
    if (!w.close()) {
        if (error)
            *error = w.errorText();
        return false;
    }
    return true;
}

// Each failure is shown here and ends in an empty result. The rows are read before a file name is
// requested, so a failed query returns without touching the export folder.
QString Run(TOwnBrowser *browser, bool document)
{
    std::unique_ptr<SqlRowsModel> all;
    try {
        all = browser->q2->readAll();
    } catch (const DbError &e) {
        ShowError(e);
        return {};
    }
    const bool sale = browser->BrowserKind() == ownquery::Kind::Sale;
    QString error;
    // The folder name is appended without a separator, so ProgramPath has to end with one.
    const QString file = exportfile::NewFile(ProgramPath + QStringLiteral("Export"),
                                             sale ? QStringLiteral("Prodazha") : QStringLiteral("Arenda"),
                                             document ? QStringLiteral(".odt") : QStringLiteral(".xlsx"), &error);
    if (file.isEmpty()) {
        ShowError(error);
        return {};
    }
    const bool ok = document ? WriteDocument(browser->BrowserKind(), *all, file, &error)
                             : WriteWorkbook(browser->BrowserKind(), *all, file, &error);
    if (!ok) {
        ShowError(error);
        return {};
    }
    exportfile::Finish(browser, file);
    return file;
}

} // namespace ownlisting
