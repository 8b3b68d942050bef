// The cells of a workbook's first sheet as text: number and date texts, the
// old and the new file format alike, and files that cannot be read.
#include "platform/sheetcells.h"
#include "support/import_sheets.h"
#include "support/scripted_seams.h"

#include "platform/xlsxreader.h"
#include "platform/zipfile.h"

#include <QFile>
#include <QMap>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Pins the text helpers on fixed values, with no workbook involved: numbers to text, date serials
// to text, and the choice between the two that a cell's number format makes.
TEST(SheetCells, NumberAndDateTexts)
{
    // The texts take a decimal comma, no digit grouping and no exponent. 0.1 + 0.2 is really
    // 0.30000000000000004 as a double, so "0,3" shows that binary noise must not reach the text.
    const struct { double v; const char *text; } numbers[] = {
        {45.5, "45,5"}, {1200000, "1200000"}, {123456789, "123456789"}, {0.1 + 0.2, "0,3"}, {-3, "-3"}, {0, "0"}};
    for (const auto &n : numbers)
        EXPECT_EQ(sheet::NumberText(n.v), QString::fromUtf8(n.text)) << n.v;
    EXPECT_EQ(sheet::SerialDateText(46086), QStringLiteral("05.03.2026"));
    // The fraction is the part of the day: 10.5 / 24 gives 10:30:00. The whole serial above yields
    // a date with no time after it.
    EXPECT_EQ(sheet::SerialDateText(46087 + 10.5 / 24), QStringLiteral("06.03.2026 10:30:00"));
    // The value is about 0.009 s short of midnight, so rounding has to carry into the date, 05.03
    // becoming 06.03, and the midnight it lands on is left out as for a whole serial.
    EXPECT_EQ(sheet::SerialDateText(46086.9999999), QStringLiteral("06.03.2026"));   // rounds to the second

    // Ids 14 and 22 count as dates with no code at all; from 164 on the code decides. The negative
    // rows hold letters that only look like date parts: the d in [Red], the E of an exponent, a
    // word in quotes. A locale prefix such as [$-419] must not hide a real date, and a time alone
    // counts as one.
    const struct { int id; const char *code; bool date; } formats[] = {
        {14, "", true}, {22, "", true}, {0, "", false}, {2, "", false}, {49, "@", false},
        {164, "dd.mm.yyyy", true}, {165, "[$-419]d mmmm yyyy", true}, {166, "h:mm", true},
        {167, "#,##0.00\\ \"руб.\"", false}, {168, "0.00E+00", false}, {169, "\"день\" 0", false},
        {170, "[Red]0.0;[Blue]-0.0", false}, {171, "General", false}};
    for (const auto &f : formats)
        EXPECT_EQ(sheet::IsDateFormat(f.id, QString::fromUtf8(f.code)), f.date) << f.id << " " << f.code;
}

namespace {

// Every row of a small sheet, read to its end; error set when it is refused.
struct WholeSheet {
    // Keyed by the sheet's own row number, so a second row with the same number would replace the
    // first.
    QMap<int, sheet::Row> rows;
    QString error;
    // A row that is absent is looked up as a default Row, so asking for it is allowed and the
    // tests expect empty text from it.
    QString text(int row, int column) const { return rows.value(row).text(column); }
    // The highest row number, not the count of rows: the map is sorted by key. 0 means nothing was
    // read.
    int lastRow() const { return rows.isEmpty() ? 0 : rows.lastKey(); }
};

WholeSheet ReadWhole(const QString &file)
{
    WholeSheet out;
    sheet::RowReader reader(file);
    sheet::Row row;
    // next() returns false both at the end of the sheet and on a failure, so the error has to be
    // taken after the loop to tell them apart. Rows read before a failure stay in the result.
    while (reader.next(&row))
        out.rows.insert(row.number, row);
    out.error = reader.error();
    return out;
}

} // namespace

TEST(SheetCells, OldAndNewFormatReadAlike)
{
    QTemporaryDir tmp;
    const QString twin = tmp.filePath(QStringLiteral("twin.xlsx"));
    ASSERT_TRUE(WriteImportXlsxTwin(twin));
    const WholeSheet xls = ReadWhole(ImportXlsFixture());
    const WholeSheet xlsx = ReadWhole(twin);
    // Checked before the texts, since a refused book would otherwise show up only as a run of
    // empty cells.
    ASSERT_TRUE(xls.error.isEmpty()) << xls.error.toStdString();
    ASSERT_TRUE(xlsx.error.isEmpty()) << xlsx.error.toStdString();
    const QStringList row2 = {"2", "1.200.000$", "45/30/8", "5/9", "123456789", "ab", "cd", "кв",
                              "05.03.2026", "12,5", "06.03.2026 10:30:00", ""};
    for (const WholeSheet *s : {&xls, &xlsx}) {
        EXPECT_EQ(s->lastRow(), 2);
        EXPECT_EQ(s->text(1, 1), QStringLiteral("Комнат"));
        // Columns count from 1 and the list from 0, hence c - 1. The last entry expects an empty
        // twelfth column.
        for (int c = 1; c <= row2.size(); ++c)
            EXPECT_EQ(s->text(2, c), row2[c - 1]) << "column " << c;
        // Row 3 lies past the last row of both books.
        EXPECT_EQ(s->text(3, 1), QString());
    }
}

TEST(SheetCells, UnreadableFilesAreNamed)
{
    QTemporaryDir tmp;
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(tmp.filePath(QString::fromLatin1(name)));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
        // returning the path cannot do.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The path is copied out before f is destroyed, and its destruction closes the file, so
        // the bytes are on disk by the time a reader opens it.
        return f.fileName();
    };
    QFile xls(ImportXlsFixture());
    ASSERT_TRUE(xls.open(QIODevice::ReadOnly));
    const QByteArray xlsBytes = xls.readAll();
    QTemporaryDir twinDir;
    ASSERT_TRUE(WriteImportXlsxTwin(twinDir.filePath(QStringLiteral("t.xlsx"))));
    QFile twin(twinDir.filePath(QStringLiteral("t.xlsx")));
    ASSERT_TRUE(twin.open(QIODevice::ReadOnly));
    const QByteArray xlsxBytes = twin.readAll();

    // The first path is never written. The next two have a workbook's extension but not its
    // content. cut.xls ends 988 bytes after the 512-byte header, broken.xls keeps that header and
    // follows it with 5120 bytes of 0xff, and half an xlsx has lost the zip directory that stands
    // at the end of the archive.
    const struct { QString file; const char *says; } cases[] = {
        {tmp.filePath(QStringLiteral("none.xls")), "Файл не найден"},
        {write("text.xlsx", "Комнат;Цена\n2;100\n"), "не является книгой Excel"},
        {write("empty.xls", ""), "не является книгой Excel"},
        {write("cut.xls", xlsBytes.left(1500)), "повреждён"},
        {write("broken.xls", xlsBytes.left(512) + QByteArray(5120, '\xff')), "повреждён"},
        {write("cut.xlsx", xlsxBytes.left(xlsxBytes.size() / 2)), "cut.xlsx повреждён"},
    };
    for (const auto &c : cases) {
        sheet::RowReader s(c.file);
        sheet::Row row;
        // The very first call must fail, so no row comes out of such a file.
        EXPECT_FALSE(s.next(&row)) << c.file.toStdString();
        EXPECT_FALSE(s.ok()) << c.file.toStdString();
        EXPECT_TRUE(s.error().contains(QString::fromUtf8(c.says))) << s.error().toStdString();
    }
}

// Workbooks damaged inside, or built to exhaust the reader: each is read
// right or refused with a message naming the file, never read in part.
TEST(SheetCells, HostileWorkbooks)
{
    QTemporaryDir tmp;
    const QList<QStringList> rows = {{"Комнат", "Телефон"}, {"1", "0501111111"}, {"2", "0502222222"}, {"3", "0503333333"}};
    const QByteArray sound = sheetgen::InlineSheet(rows);
    // The opening tag is 11 bytes long, so +20 cuts 9 bytes into the row's content. This and the
    // replacements below rely on the generator writing row tags in exactly this form.
    const qsizetype inRow3 = sound.indexOf("<row r=\"3\">") + 20;
    QByteArray cp1251Sheet = sheetgen::InlineSheet({{"Комнат"}, {"Двушка у метро"}}, true,
                                                   R"(<?xml version="1.0" encoding="windows-1251"?>)");
    // The generator's bytes are UTF-8; recoding them makes the declared encoding true.
    cp1251Sheet = QStringEncoder("windows-1251").encode(QString::fromUtf8(cp1251Sheet));
    QByteArray lyingSheet = cp1251Sheet;
    // Only the declaration changes. The Cyrillic bytes stay windows-1251 and do not form valid
    // UTF-8.
    lyingSheet.replace("windows-1251", "UTF-8");
    QList<sheetgen::Part> styleBomb = sheetgen::BookParts(sound);
    QByteArray styles = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // "<x/>" is 4 bytes, so limit / 4 copies fill the limit and the 1024 extra go 4096 bytes past
    // it. Such repetition packs very small, so the size shows only on unpacking.
    styles += QByteArray("<x/>").repeated(int(xlsx::kSmallPartLimit / 4) + 1024) + "</styleSheet>";
    styleBomb << sheetgen::Part{QStringLiteral("xl/styles.xml"), styles};
    // In a cell of type "s" the value is an index into the shared texts, and 7 is the index the
    // refusal must name.
    QList<sheetgen::Part> badIndex = sheetgen::BookParts(
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>7</v></c></row></sheetData></worksheet>)");
    QByteArray crcBroken;
    {
        const QString f = tmp.filePath(QStringLiteral("stored.xlsx"));
        zipfile::Writer w(f);
        for (const sheetgen::Part &p : sheetgen::BookParts(sound))
            w.add(p.name, p.data, true);   // stored: the sheet's bytes stand in the file as they are
        w.close();
        QFile in(f);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        crcBroken = in.readAll();
        // Both numbers have ten digits, so sizes and offsets in the archive still hold and only
        // the recorded checksum disagrees with the data.
        crcBroken.replace("0502222222", "0509999999");
    }

    // Limits are tried on both sides: a cell of exactly kCellTextLimit characters is read, one
    // more is refused. In rows-backwards the numbers run 1, 2, 1.
    const struct {
        const char *name;
        QList<sheetgen::Part> parts;   // none: written from raw below
        QByteArray raw;
        const char *refusal;           // empty: read right
        // Compared only for books that are read; the 0 beside a refusal is a filler.
        int lastRow;
    } cases[] = {
        {"sound.xlsx", sheetgen::BookParts(sound), {}, "", 4},
        {"xml-cut-in-row3.xlsx", sheetgen::BookParts(sound.left(inRow3)), {}, "обрывается", 0},
        {"xml-broken.xlsx", sheetgen::BookParts(QByteArray(sound).replace("</row><row r=\"3\">", "</row><row r=\"3\"<")),
         {}, "ошибка разметки XML", 0},
        {"link-out.xlsx", sheetgen::BookParts(sound, "../../../../etc/sheet1.xml"), {}, "за пределы книги", 0},
        {"link-absent.xlsx", sheetgen::BookParts(sound, "worksheets/sheet9.xml"), {}, "не читается лист", 0},
        {"styles-bomb.xlsx", styleBomb, {}, "распаковывается больше чем в 16 МБ", 0},
        {"cell-too-long.xlsx",
         sheetgen::BookParts(sheetgen::InlineSheet({{"1", QString(xlsx::kCellTextLimit + 1, QLatin1Char('x'))}})), {},
         "длиннее 1048576 символов", 0},
        {"cell-at-limit.xlsx",
         sheetgen::BookParts(sheetgen::InlineSheet({{"1", QString(xlsx::kCellTextLimit, QLatin1Char('x'))}})), {}, "", 1},
        {"no-references.xlsx", sheetgen::BookParts(sheetgen::InlineSheet(rows, false)), {}, "", 4},
        {"declared-1251.xlsx", sheetgen::BookParts(cp1251Sheet), {}, "", 2},
        {"lying-encoding.xlsx", sheetgen::BookParts(lyingSheet), {}, "не в той кодировке", 0},
        {"shared-index.xlsx", badIndex, {}, "общий текст 7", 0},
        {"rows-backwards.xlsx",
         sheetgen::BookParts(QByteArray(sound).replace("<row r=\"3\">", "<row r=\"1\">")), {}, "не по порядку", 0},
        {"checksum.xlsx", {}, crcBroken, "не распаковывается", 0},
    };
    for (const auto &c : cases) {
        const QString file = tmp.filePath(QString::fromLatin1(c.name));
        if (c.parts.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.raw);
        } else {
            ASSERT_TRUE(sheetgen::WritePackage(file, c.parts)) << c.name;
        }
        const WholeSheet s = ReadWhole(file);
        if (*c.refusal) {
            EXPECT_TRUE(s.error.contains(QString::fromUtf8(c.refusal))) << c.name << ": " << s.error.toStdString();
            // The name is required as well as the reason, so that a user with several files knows
            // which one was refused.
            EXPECT_TRUE(s.error.contains(QString::fromLatin1(c.name))) << c.name << ": " << s.error.toStdString();
        } else {
            EXPECT_EQ(s.error, QString()) << c.name;
            EXPECT_EQ(s.lastRow(), c.lastRow) << c.name;
        }
    }
    // What the readable ones hold.
    const WholeSheet plain = ReadWhole(tmp.filePath(QStringLiteral("no-references.xlsx")));
    // Row 1 is the heading, so row 3 holds the second flat. With no cell references, the columns
    // must come from the order of the cells.
    EXPECT_EQ(plain.text(3, 1), QStringLiteral("2"));
    EXPECT_EQ(plain.text(3, 2), QStringLiteral("0502222222"));
    EXPECT_EQ(ReadWhole(tmp.filePath(QStringLiteral("declared-1251.xlsx"))).text(2, 1), QStringLiteral("Двушка у метро"));
    // The full length shows that a text at the limit is not cut short.
    EXPECT_EQ(ReadWhole(tmp.filePath(QStringLiteral("cell-at-limit.xlsx"))).text(1, 2).size(), xlsx::kCellTextLimit);
}

// A long sheet comes row by row: the first rows are there before the file
// is read to its end.
TEST(SheetCells, LongSheetIsReadAsAStream)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("long.xlsx"));
    constexpr int kRows = 150000;
    ASSERT_TRUE(sheetgen::WriteGeneratedBook(file, kRows, [](int r) {
        return sheetgen::InlineCell(r, 1, QByteArray::number(r % 5 + 1))
               + sheetgen::InlineCell(r, 2, "050" + QByteArray::number(1000000 + r))
               + sheetgen::InlineCell(r, 3, "Квартира у метро, ремонт, мебель");
    }));
    sheet::RowReader reader(file);
    sheet::Row row;
    ASSERT_TRUE(reader.next(&row)) << reader.error().toStdString();
    EXPECT_EQ(row.number, 1);
    // After one row of 150000, a reader that had first gone through the whole sheet would already
    // stand near 1.
    EXPECT_LT(reader.fraction(), 0.1);
    // Both start at 1 because the first row was taken before the loop.
    int count = 1, last = 1;
    QString lastPhone;
    while (reader.next(&row)) {
        ++count;
        last = row.number;
        lastPhone = row.text(2);
    }
    EXPECT_EQ(reader.error(), QString());
    // The count and the last number must both equal kRows: a skipped row would lower the count
    // even if the last one arrived.
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(last, kRows);
    EXPECT_EQ(lastPhone, QStringLiteral("0501150000"));
    EXPECT_DOUBLE_EQ(reader.fraction(), 1.0);
}
