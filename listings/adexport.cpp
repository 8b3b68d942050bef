/*
 * Turns advertisement rows into a spreadsheet or a text document. For a spreadsheet, Run may ask
 * first, then reads the list's rows again, obtains a new file name and hands both to WriteSheet.
 * The kMembers entry picks the column table and the mark statement there, and the marks are set
 * through the given connection in one transaction while the rows are written. WriteDocument uses
 * no column table and sets no marks, but shares the text helpers. Results come back in an Outcome,
 * whose ok turns true only at the very end.
 */
#include "listings/adexport.h"

#include "app/dm000.h"
#include "platform/datagrid.h"
#include "platform/exportfile.h"
#include "platform/odtwriter.h"
#include "platform/seams.h"
#include "platform/xlsxwriter.h"

#include <QFile>
#include <QSqlQuery>
#include <QUrl>

namespace adexport {

namespace {

// Tells the switch in WriteSheet how to fill a cell. Price and Phones read fixed columns there,
// whatever the table's field says, and Number and Empty read none. A new value needs a case in
// that switch, or its cells stay unwritten.
enum class Value {
    Field,       // the field's text value
    Wrap100,     // wrapped at 100
    DateWrap12,  // date and time, wrapped at 12
    DateOnly,    // the date alone
    Number,      // running number (an integer cell)
    Price,       // the flats layout's price by currency
    Phones,      // TEL1, ", ", TEL2
    Empty,
};

struct Column {
    const char *header;       // nullptr: no header
    const char *field;
    Value value;
    double width;             // 0: not set
    bool text;                // number format "@"
};

// framedColumns may be smaller than the column count: Twelve lists 13 columns and frames 12, so
// the link at the end stands outside the frame. Adding a column means checking this number in
// layoutOf too.
struct LayoutDef {
    Layout layout;
    const char *sheet;
    int framedColumns;        // A .. this many columns
    std::vector<Column> columns;
};

const std::vector<Column> kTwelve = {
    {"Тип", "PL", Value::Field, 4, true},          {"К", "KOMNAT", Value::Field, 4, true},
    {"Объявление", "MSG", Value::Wrap100, 100, true}, {"Тел1", "TEL1", Value::Field, 12, true},
    {"Тел2", "TEL2", Value::Field, 12, true},      {"Район", "RAYON", Value::Field, 12, true},
    {"Улица", "ULICA", Value::Field, 12, true},    {"Дата", "DATEINP", Value::DateWrap12, 12, false},
    {"S, m2", "S", Value::Field, 12, false},       {"S уч.", "SUCH", Value::Field, 12, false},
    {"Цена", "CENA", Value::Field, 12, false},     {"Валюта", "VALUTA", Value::Field, 7, false},
    {nullptr, "LINK", Value::Field, 0, false},
};

const std::vector<Column> kThirteen = {
    {"Тип", "PL", Value::Field, 4, true},          {"К", "KOMNAT", Value::Field, 4, true},
    {"Объявление", "MSG", Value::Field, 100, true}, {"Тел1", "TEL1", Value::Field, 12, true},
    {"Тел2", "TEL2", Value::Field, 12, true},      {"Район", "RAYON", Value::Field, 12, true},
    {"Улица", "ULICA", Value::Field, 12, true},    {"Дата", "DATEINP", Value::DateOnly, 12, false},
    {"S, m2", "S", Value::Field, 12, false},       {"S уч.", "SUCH", Value::Field, 12, false},
    {"Цена", "CENA", Value::Field, 12, false},     {"Валюта", "VALUTA", Value::Field, 7, false},
    {"Этаж", "EE", Value::Field, 0, false},        {nullptr, "LINK", Value::Field, 0, false},
};

std::vector<Column> tenColumns(int variant)
{
    return {
        {"Тип", "PL", Value::Field, 4, true},
        {"Объявление", "MSG", Value::Wrap100, 100, true},
        {"Тел1", "TEL1", Value::Field, 12, true},
        {"Тел2", "TEL2", Value::Field, 12, true},
        {"Тел3", "TEL3", Value::Field, 12, true},
        {"Тел4", "TEL4", Value::Field, 12, true},
        {"Дата", "DATEINP", Value::DateWrap12, 12, false},
        {variant == 1 ? "S, m2" : "S,м2", "S", Value::Field, 12, false},
        {variant == 1 ? "S уч." : "S уч, сот", "SUCH", Value::Field, 12, false},
        {"Цена", "CENA", Value::Field, 12, false},
    };
}

// Here the variant changes the data and not just captions: 1 gives district and street in the
// fifth and sixth columns, any other value the third and fourth phones.
std::vector<Column> eightColumns(int variant)
{
    return {
        {"Тип", "PL", Value::Field, 4, true},
        {"Объявление", "MSG", Value::Wrap100, 100, true},
        {"Тел1", "TEL1", Value::Field, 12, true},
        {"Тел2", "TEL2", Value::Field, 12, true},
        variant == 1 ? Column{"Район", "RAYON", Value::Field, 12, true} : Column{"Тел3", "TEL3", Value::Field, 12, true},
        variant == 1 ? Column{"Улица", "ULICA", Value::Field, 12, true} : Column{"Тел4", "TEL4", Value::Field, 12, true},
        {"Дата", "DATEINP", Value::DateWrap12, 12, false},
        {"Цена", "CENA", Value::Field, 12, false},
    };
}

const std::vector<Column> kNumbered = {
    {"№", "", Value::Number, 6, true},
    {"Тел1", "TEL1", Value::Field, 12, true},
    {"Тел2", "TEL2", Value::Field, 12, true},
    {"Объявление", "MSG", Value::Field, 200, true},
};

// PL is not among these columns, but the rows must still carry it, as WriteSheet picks the flats
// by it. The Empty columns get a caption and blank cells.
const std::vector<Column> kFlats = {
    {"Улица", "ULICA", Value::Field, 30, true},     {"Район", "RAYON", Value::Field, 30, true},
    {"Этаж", "E1", Value::Field, 4, true},          {"Этажность", "E2", Value::Field, 4, true},
    {"Комнат", "KOMNAT", Value::Field, 4, true},    {"Цена", "CENA", Value::Price, 12, true},
    {"Метраж", "S", Value::Field, 12, true},        {"Описание", "MSG", Value::Field, 100, false},
    {"Личное примечание", "", Value::Empty, 12, false}, {"Дата", "DATEINP", Value::DateOnly, 12, false},
    {"Дата прозвона", "", Value::Empty, 12, false}, {"Объявление", "LINK", Value::Field, 7, false},
    {"Тел. хозяина", "", Value::Phones, 50, false}, {"Имя хозяина", "", Value::Empty, 12, false},
};

LayoutDef layoutOf(const Member &m)
{
    switch (m.layout) {
    case Layout::Twelve: return {m.layout, "Отчет", 12, kTwelve};
    case Layout::Thirteen: return {m.layout, "Отчет", 13, kThirteen};
    case Layout::Ten: return {m.layout, "Отчет", 10, tenColumns(m.variant)};
    case Layout::Seven: {
        std::vector<Column> c = tenColumns(m.variant);
        // Keeps type, message, four phones and date. The cut goes by position, so a column put in
        // before the date in tenColumns would push the date out of this sheet.
        c.resize(7);
        return {m.layout, "Отчет", 7, c};
    }
    case Layout::Eight: return {m.layout, "Отчет", 8, eightColumns(m.variant)};
    case Layout::Numbered: return {m.layout, "Отчет1", 4, kNumbered};
    case Layout::Flats: return {m.layout, "Отчет", 14, kFlats};
    }
    return {m.layout, "Отчет", 0, {}};
}

const char *const kPeriodTitle = "Информация по недвижимости за период ";

// Looked up by handler name in FindMember, where the first match wins, so the names must be
// unique. asks matters only to Run, marks only to WriteSheet; entries that leave out the last
// value get variant 0.
const Member kMembers[] = {
    {"TfExportData.sb1Click", Layout::Twelve, kPeriodTitle, 25, false, MarkTable::None},
    {"TfExportData.sb2Click", Layout::Thirteen, kPeriodTitle, 15, false, MarkTable::None},
    {"TfExportData.sb3Click", Layout::Ten, kPeriodTitle, 25, false, MarkTable::Inet},
    {"TfExportData.sb4Click", Layout::Numbered, kPeriodTitle, 15, true, MarkTable::Inet},
    {"TfExportData.sb7Click", Layout::Flats, kPeriodTitle, 15, false, MarkTable::None},
    {"TfInfoAnalizBK.Excell1Click", Layout::Ten, kPeriodTitle, 25, false, MarkTable::None, 1},
    {"TfInfoAnalizBK.xt1Click", Layout::Numbered, kPeriodTitle, 15, false, MarkTable::None},
    {"TfInfoAnalizBK.N23Click", Layout::Ten, kPeriodTitle, 25, true, MarkTable::InetBk},
    {"TfInfoAnalizSpros.Excell1Click", Layout::Seven, "Информация по недвижимости КУПЛЮ, СНИМУ за период ", 25, false,
     MarkTable::None},
    {"TfInfoAnalizSpros.xt1Click", Layout::Numbered, kPeriodTitle, 15, false, MarkTable::None},
    {"TfInfoAnalizSpros.N23Click", Layout::Seven, kPeriodTitle, 25, true, MarkTable::Spros},
    {"TfInfoAnalizSutki.Excell1Click", Layout::Eight, "Информация ПОСУТОЧНО за период ", 25, false, MarkTable::None, 1},
    {"TfInfoAnalizSutki.xt1Click", Layout::Numbered, kPeriodTitle, 15, false, MarkTable::None},
    {"TfInfoAnalizSutki.N23Click", Layout::Eight, kPeriodTitle, 25, true, MarkTable::InetSutki},
    {"TfInfoAnalizSutki.N29Click", Layout::Numbered, kPeriodTitle, 15, true, MarkTable::InetSutki},
};

// The statement that sets mark 3 and which marks it replaces.
struct MarkRule {
    const char *sql;
    // Must agree with the where clause beside it: WriteSheet tests the mark it has read by this
    // flag, while the statement tests the stored one.
    bool tenToo;
};
// Each statement repeats the old mark in its where clause, so an advertisement whose mark has
// changed since the rows were read keeps the new one. None gives a null statement, which switches
// off marking in WriteSheet.
MarkRule markRule(MarkTable t)
{
    switch (t) {
    case MarkTable::Inet: return {"update inet set isok=3 where (isok=0 or isok=10) and id=?", true};
    case MarkTable::InetBk: return {"update inet_bk set isok=3 where isok=0 and id=?", false};
    case MarkTable::Spros: return {"update spros set isok=3 where isok=0 and id=?", false};
    case MarkTable::InetSutki: return {"update inet_sutki set isok=3 where isok=0 and id=?", false};
    case MarkTable::None: break;
    }
    return {nullptr, false};
}

QString textValue(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return DateText(v.toDateTime());
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    // 15 significant digits hide binary rounding noise: 0.1 + 0.2 comes out as 0.3, and 45.50 as
    // 45.5.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

QString field(const SqlRowsModel &rows, int r, const char *name)
{
    return textValue(rows.value(r, QString::fromLatin1(name)));
}

} // namespace

const Member *FindMember(const QString &handler)
{
    for (const Member &m : kMembers)
        if (handler == QLatin1String(m.handler))
            return &m;
    return nullptr;
}

QString MarkQuestion()
{
    return QStringLiteral("После переноса в Excel, всем выбранным объявлениям будет установлена метка \"Напечатано\". "
                          "Продолжить перенос данных в Excel?");
}

QString DateText(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    const QString date = dt.date().toString(QStringLiteral("dd.MM.yyyy"));
    // Only an exact midnight counts as a date without a time. Otherwise the hour has no leading
    // zero: 05.03.2024 9:07:00.
    if (dt.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + dt.time().toString(QStringLiteral("H:mm:ss"));
}

QString FlatPrice(const QVariant &cena, const QString &valuta)
{
    // Blanks around the currency do not count, its letter case does. A currency other than the
    // three below, an empty one included, gives an empty cell.
    const QString v = valuta.trimmed();
    // Hryvnia prices are shown in thousands: 250000 gives 250 and 1500 gives 1.5.
    if (v == QStringLiteral("грн"))
        return QString::number(cena.toLongLong() / 1000.0, 'g', 15);
    if (v == QStringLiteral("руб"))
        return textValue(cena);
    if (v == QStringLiteral("дол"))
        return textValue(cena) + QLatin1Char('$');
    return {};
}

QString SourceSite(const QString &link)
{
    QString l = link.trimmed();
    if (l.isEmpty())
        return {};
    // Without a scheme QUrl would take a bare site name for a path and find no host, so http is
    // put in front.
    if (!l.contains(QLatin1String("://")))
        l.prepend(QStringLiteral("http://"));
    const QUrl url(l);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QString site = url.scheme().toLower() + QStringLiteral("://") + url.host();
    if (url.port() > 0)
        site += QLatin1Char(':') + QString::number(url.port());
    return site;
}

// Sheet rows count from 0: title in row 0, captions in row 2, advertisements from row 3. On
// failure ok stays false and error holds the first reason, while rows and marked may already be
// above 0, so callers must look at ok.
Outcome WriteSheet(const Member &m, const SqlRowsModel &rows, const QString &period, const QString &file,
                   const QSqlDatabase &db)
{
    Outcome out;
    out.file = file;
    const LayoutDef def = layoutOf(m);
    xlsx::Writer w(file, QString::fromUtf8(def.sheet));
    if (!w.isOpen()) {
        out.error = w.errorText();
        return out;
    }
    for (int c = 0; c < int(def.columns.size()); ++c)
        if (def.columns[c].width > 0)
            w.setColumnWidth(c, def.columns[c].width);
    w.setColumnText(0);
    w.setRowFont(0, {true, QColor(0, 0, 255), 14});
    w.setRowFont(1, {true, QColor(), 0});
    w.setFrame(2, 0, def.framedColumns - 1, m.rowHeight);
    w.text(0, 1, QString::fromUtf8(m.title) + period);
    for (int c = 0; c < int(def.columns.size()); ++c)
        if (def.columns[c].header)
            w.text(2, c, QString::fromUtf8(def.columns[c].header));

    const MarkRule rule = markRule(m.marks);
    // A copy of QSqlDatabase refers to the same connection; it is needed because transaction()
    // cannot be called on a const reference.
    QSqlDatabase conn = db;
    bool ownTransaction = false;
    QSqlQuery mark(conn);
    if (rule.sql) {
        // When no transaction can be started, the marks are still set, but commit and rollback are
        // left alone, so one begun elsewhere is not ended here.
        ownTransaction = conn.transaction();
        if (!mark.prepare(QString::fromLatin1(rule.sql))) {
            // No advertisement has been written yet; the transaction must not stay open, and the
            // started sheet is closed before it is removed.
            out.error = DbErrorMessage(mark.lastError());
            if (ownTransaction)
                conn.rollback();
            w.close();
            QFile::remove(file);
            return out;
        }
    }
    int row = 3;
    // A failed mark ends the loop after its row. That row is already in the sheet and in the
    // count.
    for (int r = 0; r < rows.rowCount() && out.error.isEmpty(); ++r) {
        // Skipped rows use up no sheet row and are neither counted nor marked, so the flats stand
        // without gaps.
        if (m.layout == Layout::Flats && rows.value(r, QStringLiteral("PL")).toString() != QStringLiteral("кв"))
            continue;
        for (int c = 0; c < int(def.columns.size()); ++c) {
            const Column &col = def.columns[c];
            const xlsx::CellStyle style{col.text, 0};
            switch (col.value) {
            case Value::Field: w.text(row, c, field(rows, r, col.field), style); break;
            case Value::Wrap100: w.text(row, c, xlsx::Wrap(field(rows, r, col.field), 100), style); break;
            // A date with a time, such as 05.03.2024 9:07:00, has 18 characters and needs a break
            // in a column 12 wide; at midnight only the date's 10 remain.
            case Value::DateWrap12:
                w.text(row, c, xlsx::Wrap(DateText(rows.value(r, QString::fromLatin1(col.field)).toDateTime()), 12), style);
                break;
            case Value::DateOnly: {
                const QDateTime dt = rows.value(r, QString::fromLatin1(col.field)).toDateTime();
                w.text(row, c, dt.isValid() ? dt.date().toString(QStringLiteral("dd.MM.yyyy")) : QString(), style);
                break;
            }
            // The first advertisement stands in row 3, so it gets number 1.
            case Value::Number: w.number(row, c, row - 2, style); break;
            case Value::Price:
                w.text(row, c, FlatPrice(rows.value(r, QStringLiteral("CENA")), field(rows, r, "VALUTA")), style);
                break;
            case Value::Phones: w.text(row, c, field(rows, r, "TEL1") + QStringLiteral(", ") + field(rows, r, "TEL2"), style); break;
            case Value::Empty: w.text(row, c, QString(), style); break;
            }
        }
        ++out.rows;
        if (rule.sql) {
            const int isok = rows.value(r, QStringLiteral("ISOK")).toInt();
            // Rows with other marks keep them, though they are exported all the same. With 10 in
            // ISOK the Inet rule sets the mark, the other rules do not.
            if (isok == 0 || (rule.tenToo && isok == 10)) {
                mark.bindValue(0, rows.value(r, QStringLiteral("ID")));
                if (mark.exec())
                    ++out.marked;
                else
                    out.error = DbErrorMessage(mark.lastError());
            }
        }
        ++row;
    }
    mark.finish();
    // the marks set so far stay, whatever happens to the file
    if (ownTransaction && !conn.commit()) {
        // The first error is the cause, so a later one does not replace it.
        if (out.error.isEmpty())
            out.error = DbErrorMessage(conn.lastError());
        conn.rollback();
        out.marked = 0;
    }
    if (!w.close()) {
        if (out.error.isEmpty())
            out.error = w.errorText();
        return out;
    }
    // The sheet closed well, but a mark or the commit failed: a sheet that is cut short or whose
    // marks were not stored must not stay behind.
    if (!out.error.isEmpty()) {
        QFile::remove(file);
        return out;
    }
    out.ok = true;
    return out;
}

// Date, type, message, phones and source get their paragraph even when empty; rooms, district and
// price are left out when there is nothing to show.
Outcome WriteDocument(const SqlRowsModel &rows, const QString &heading, const QString &file)
{
    Outcome out;
    out.file = file;
    odt::Document doc;
    const auto style = [](double size) {
        odt::Style s;
        s.family = QStringLiteral("Arial");
        s.size = size;
        return s;
    };
    doc.paragraph(heading, style(14));
    doc.paragraph(QString(36, QLatin1Char('-')), style(14));
    for (int r = 0; r < rows.rowCount(); ++r) {
        QString deal;
        if (rows.value(r, QStringLiteral("AR")).toInt() == 1)
            deal = QStringLiteral("[аренда]");
        if (rows.value(r, QStringLiteral("PR")).toInt() == 1)
            deal += QStringLiteral(" [продажа]");
        doc.paragraph(DateText(rows.value(r, QStringLiteral("DATEINP")).toDateTime()), style(7));
        doc.paragraph(QStringLiteral("Тип: ") + field(rows, r, "PL") + QStringLiteral("   ") + deal, style(10));
        if (!field(rows, r, "KOMNAT").isEmpty())
            doc.paragraph(QStringLiteral("Комнат: ") + field(rows, r, "KOMNAT"), style(10));
        if (!field(rows, r, "RAYON").isEmpty())
            doc.paragraph(QStringLiteral("Район: ") + field(rows, r, "RAYON"), style(10));
        doc.paragraph(field(rows, r, "MSG"), style(10));
        if (rows.value(r, QStringLiteral("CENA")).toLongLong() > 0)
            doc.paragraph(QStringLiteral(">Цена: ") + field(rows, r, "CENA") + field(rows, r, "VALUTA"), style(10));
        doc.paragraph(QStringLiteral(">Тел: ") + field(rows, r, "TEL1") + QLatin1Char(' ') + field(rows, r, "TEL2")
                          + QLatin1Char(' ') + field(rows, r, "TEL3") + QLatin1Char(' ') + field(rows, r, "TEL4"),
                      style(10));
        doc.paragraph(QStringLiteral("Источник: ") + SourceSite(field(rows, r, "LINK")), style(7));
        doc.paragraph(QString(87, QLatin1Char('-')), style(10));
        ++out.rows;
    }
    out.ok = doc.save(file, &out.error);
    return out;
}

// An Outcome with ok false and an empty error means that nothing was chosen or the question was
// not answered Yes. Callers can tell this from a failure, which brings an error text.
Outcome Run(const Member &m, const SqlRowsModel &list, const QString &period, const QSqlDatabase &db,
            const QString &exportFolder)
{
    Outcome out;
    // The question is about the listed advertisements: none, none to ask about
    // (the list reads its first rows when it opens).
    if (m.asks
        && (!RowChosen(list, list.rowCount() > 0, kChooseAd)
            || seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"), MarkQuestion(),
                              QMessageBox::Yes | QMessageBox::No)
                   != QMessageBox::Yes))
        return out;
    std::unique_ptr<SqlRowsModel> all;
    try {
        // Read after the question and before a file exists, so a refusal costs no query and a
        // failed read leaves no file behind.
        all = list.readAll();
    } catch (const DbError &e) {
        out.error = e.text();
        return out;
    }
    const QString file = exportfile::NewFile(exportFolder, QStringLiteral("Otchet"), QStringLiteral(".xlsx"), &out.error);
    if (file.isEmpty())
        return out;
    return WriteSheet(m, *all, period, file, db);
}

} // namespace adexport
