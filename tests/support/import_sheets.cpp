/*
 * Makes the workbooks the import tests read, at three levels: through libxlsxwriter, through the
 * program's own xlsx writer, and as raw XML parts put straight into a zip package. The raw level
 * shares one set of package parts, whether the sheet is passed in whole or streamed row by row.
 * The rest runs an import in a second process and kills it part way. Parent and child agree on an
 * environment variable for the arguments and on plain output lines for progress, so a change to
 * either format has to be made on both sides.
 */
#include "support/import_sheets.h"

#include "app/dm000.h"
#include "app/globals.h"

#include "platform/xlsxreader.h"
#include "platform/xlsxwriter.h"
#include "platform/zipfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <signal.h>
#include <xlsxwriter.h>

QString ImportXlsFixture()
{
    return QStringLiteral(VELMORA_SOURCE_DIR "/tests/objects/data/ownimport.xls");
}

bool WriteImportXlsxTwin(const QString &file)
{
    QFile::remove(file);
    lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
    if (!book)
        return false;
    // The results of the calls that fill the sheet are not looked at; only workbook_close, which
    // writes the file and frees the book, decides what is returned.
    lxw_worksheet *s = workbook_add_worksheet(book, "Объекты");
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format *stamp = workbook_add_format(book);
    format_set_num_format(stamp, "dd.mm.yyyy hh:mm");
    const char *header[] = {"Комнат", "Цена", "Площадь", "Этаж", "Телефон", "Прим. 1", "Прим. 2", "Тип",
                            "Поступило", "Кухня", "Прозвон"};
    for (int c = 0; c < 11; ++c)
        worksheet_write_string(s, 0, lxw_col_t(c), header[c], nullptr);
    worksheet_write_number(s, 1, 0, 2, nullptr);
    worksheet_write_string(s, 1, 1, "1.200.000$", nullptr);
    worksheet_write_string(s, 1, 2, "45/30/8", nullptr);
    worksheet_write_string(s, 1, 3, "5/9", nullptr);
    worksheet_write_number(s, 1, 4, 123456789, nullptr);
    worksheet_write_string(s, 1, 5, "ab", nullptr);
    worksheet_write_string(s, 1, 6, "cd", nullptr);
    worksheet_write_string(s, 1, 7, "кв", nullptr);
    // A date cell is stored as a plain number; the number format passed with it is what marks it
    // as a date, so d1 and d2 each need theirs.
    lxw_datetime d1 = {2026, 3, 5, 0, 0, 0};
    worksheet_write_datetime(s, 1, 8, &d1, date);
    worksheet_write_number(s, 1, 9, 12.5, nullptr);
    lxw_datetime d2 = {2026, 3, 6, 10, 30, 0};
    worksheet_write_datetime(s, 1, 10, &d2, stamp);
    return workbook_close(book) == LXW_NO_ERROR;
}

bool WriteTextBook(const QString &file, const QList<QStringList> &rows)
{
    xlsx::Writer w(file, QStringLiteral("Лист1"));
    if (!w.isOpen())
        return false;
    // An empty string writes no cell at all, so the sheet has a gap there rather than an empty
    // text.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                w.text(r, c, rows[r][c]);
    return w.close();
}

namespace sheetgen {

namespace {

// Letters count from 1 without a zero digit, hence the c - 1 in both places: 26 gives "Z"; 28
// gives 'B' from 27 % 26, then 'A' from 27 / 26, so "AB". 0 gives an empty name.
QByteArray columnName(int column)   // from 1
{
    QByteArray name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return name;
}

// The text passes through QString, so bytes that are not valid UTF-8 come out as replacement
// characters; a test that needs broken bytes has to put them in the part's data itself.
QByteArray escaped(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8).toHtmlEscaped().toUtf8();
}

const char kSheetHead[] = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const char kSheetTail[] = "</sheetData></worksheet>";

} // namespace

// Row and column both count from 1: (2, 28, "a<b") gives the reference AB2 and the text a&lt;b.
QByteArray InlineCell(int row, int column, const QByteArray &utf8Text)
{
    return "<c r=\"" + columnName(column) + QByteArray::number(row) + "\" t=\"inlineStr\"><is><t>" + escaped(utf8Text)
           + "</t></is></c>";
}

// The sheet has to stay the last part, because WriteGeneratedBook drops the last one to stream its
// own. sheetTarget changes only the relationship and goes in unescaped; the sheet itself is stored
// as xl/worksheets/sheet1.xml whatever the target says.
QList<Part> BookParts(const QByteArray &sheetXml, const QByteArray &sheetTarget)
{
    return {
        {QStringLiteral("[Content_Types].xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
        {QStringLiteral("_rels/.rels"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {QStringLiteral("xl/workbook.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
         R"(<sheet name="Лист1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target=")"
             + sheetTarget + R"("/></Relationships>)"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml},
    };
}

bool WritePackage(const QString &file, const QList<Part> &parts)
{
    QFile::remove(file);
    zipfile::Writer w(file);
    for (const Part &p : parts)
        if (!w.add(p.name, p.data))
            return false;
    return w.close();
}

QByteArray InlineSheet(const QList<QStringList> &rows, bool references, const QByteArray &declaration)
{
    QByteArray xml = declaration + kSheetHead;
    for (int r = 0; r < rows.size(); ++r) {
        xml += references ? "<row r=\"" + QByteArray::number(r + 1) + "\">" : QByteArray("<row>");
        // Unlike WriteTextBook, this writes a cell for an empty string too; without references a
        // cell's place is known only by counting, and a skipped one would shift those after it.
        for (int c = 0; c < rows[r].size(); ++c) {
            const QByteArray text = escaped(rows[r][c].toUtf8());
            xml += references ? "<c r=\"" + columnName(c + 1) + QByteArray::number(r + 1) + "\" t=\"inlineStr\">"
                              : QByteArray("<c t=\"inlineStr\">");
            xml += "<is><t>" + text + "</t></is></c>";
        }
        xml += "</row>";
    }
    return xml + kSheetTail;
}

bool WriteGeneratedBook(const QString &file, int rows, const std::function<QByteArray(int row)> &rowXml)
{
    QFile::remove(file);
    zipfile::Writer w(file);
    // Only the parts around the sheet are wanted here; the empty sheet is taken off the end and
    // its entry is opened below under the same name.
    QList<Part> parts = BookParts(QByteArray());
    parts.removeLast();
    for (const Part &p : parts)
        if (!w.add(p.name, p.data))
            return false;
    if (!w.begin(QStringLiteral("xl/worksheets/sheet1.xml")))
        return false;
    QByteArray piece = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>)") + kSheetHead;
    for (int r = 1; r <= rows; ++r) {
        piece += "<row r=\"" + QByteArray::number(r) + "\">" + rowXml(r) + "</row>";
        // Rows gather until the piece passes 1 MiB (1 << 20 bytes), then go out together, so
        // memory holds about that much plus one row however many rows there are.
        if (piece.size() > (1 << 20)) {
            if (!w.write(piece))
                return false;
            piece.clear();
        }
    }
    piece += kSheetTail;
    // The order matters: the remaining rows and the closing tags, then the end of the entry, then
    // the package; the first failure stops the chain.
    return w.write(piece) && w.end() && w.close();
}

} // namespace sheetgen

int InterruptChild(const QString &childTest, const QString &kind, const QString &more, QString *log)
{
    const QString file = LocalDatabaseFile();
    dm1->Close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ChildRun splits this at '|', so neither the kind nor the database's path may contain one.
    env.insert(QStringLiteral("VELMORA_IMPORT_CHILD"), kind + QLatin1Char('|') + file + QLatin1Char('|') + more);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + childTest});
    QString out;
    int committed = -1;
    bool blocked = false;
    static const QRegularExpression line(QStringLiteral("^committed (\\d+)$"));
    if (child.waitForStarted(30000)) {
        while (!blocked && child.state() != QProcess::NotRunning) {
            // Lines already buffered are taken before waiting, since waitForReadyRead reports only
            // new data. Two minutes without output end the loop, and the result is then -1.
            if (!child.canReadLine() && !child.waitForReadyRead(120000))
                break;
            while (child.canReadLine()) {
                const QString l = QString::fromUtf8(child.readLine()).trimmed();
                out += l + QLatin1Char('\n');
                const auto m = line.match(l);
                if (m.hasMatch())
                    committed = m.captured(1).toInt();
                else if (l == QLatin1String("blocked"))
                    blocked = true;
            }
        }
        if (blocked)
            ::kill(pid_t(child.processId()), SIGKILL);
        // Waits for the killed process to be gone before the database is opened again below; the
        // output left over still goes into the log.
        child.waitForFinished(30000);
        out += QString::fromUtf8(child.readAll());
    }
    if (log)
        *log = out;
    dm1->Open(file);
    return blocked ? committed : -1;
}

std::optional<QStringList> ChildRun(const QString &kind)
{
    // "kind|file|a|b" gives {"a", "b"}, and an empty "more" gives one empty string, not an empty
    // list. An unset variable splits into a single part and is turned away by the size check,
    // before dm1 is touched.
    QStringList arg = qEnvironmentVariable("VELMORA_IMPORT_CHILD").split(QLatin1Char('|'));
    if (arg.value(0) != kind || arg.size() < 2)
        return std::nullopt;
    dm1 = new Tdm1;
    dm1->Open(arg.value(1));
    return arg.mid(2);
}

void ReportCommitted(int committed)
{
    std::printf("committed %d\n", committed);
    // Output to a pipe is buffered, and SIGKILL throws the buffer away; without the flush the
    // parent would not see the line.
    std::fflush(stdout);
}

void BlockUntilKilled()
{
    std::printf("blocked\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
