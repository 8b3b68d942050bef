// The cells of a workbook's first sheet as text: number and date texts, the
// old and the new file format alike, and files that cannot be read.
#include "platform/sheetcells.h"
#include "support/import_sheets.h"
#include "support/scripted_seams.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SheetCells, NumberAndDateTexts)
{
    const struct { double v; const char *text; } numbers[] = {
        {45.5, "45,5"}, {1200000, "1200000"}, {123456789, "123456789"}, {0.1 + 0.2, "0,3"}, {-3, "-3"}, {0, "0"}};
    for (const auto &n : numbers)
        EXPECT_EQ(sheet::NumberText(n.v), QString::fromUtf8(n.text)) << n.v;
    EXPECT_EQ(sheet::SerialDateText(46086), QStringLiteral("05.03.2026"));
    EXPECT_EQ(sheet::SerialDateText(46087 + 10.5 / 24), QStringLiteral("06.03.2026 10:30:00"));
    EXPECT_EQ(sheet::SerialDateText(46086.9999999), QStringLiteral("06.03.2026"));   // rounds to the second

    const struct { int id; const char *code; bool date; } formats[] = {
        {14, "", true}, {22, "", true}, {0, "", false}, {2, "", false}, {49, "@", false},
        {164, "dd.mm.yyyy", true}, {165, "[$-419]d mmmm yyyy", true}, {166, "h:mm", true},
        {167, "#,##0.00\\ \"руб.\"", false}, {168, "0.00E+00", false}, {169, "\"день\" 0", false},
        {170, "[Red]0.0;[Blue]-0.0", false}, {171, "General", false}};
    for (const auto &f : formats)
        EXPECT_EQ(sheet::IsDateFormat(f.id, QString::fromUtf8(f.code)), f.date) << f.id << " " << f.code;
}

TEST(SheetCells, OldAndNewFormatReadAlike)
{
    QTemporaryDir tmp;
    const QString twin = tmp.filePath(QStringLiteral("twin.xlsx"));
    ASSERT_TRUE(WriteImportXlsxTwin(twin));
    const sheet::FirstSheet xls = sheet::FirstSheet::Open(ImportXlsFixture());
    const sheet::FirstSheet xlsx = sheet::FirstSheet::Open(twin);
    ASSERT_TRUE(xls.ok()) << xls.error().toStdString();
    ASSERT_TRUE(xlsx.ok()) << xlsx.error().toStdString();
    const QStringList row2 = {"2", "1.200.000$", "45/30/8", "5/9", "123456789", "ab", "cd", "кв",
                              "05.03.2026", "12,5", "06.03.2026 10:30:00", ""};
    for (const sheet::FirstSheet *s : {&xls, &xlsx}) {
        EXPECT_EQ(s->lastRow(), 2);
        EXPECT_EQ(s->text(1, 1), QStringLiteral("Комнат"));
        for (int c = 1; c <= row2.size(); ++c)
            EXPECT_EQ(s->text(2, c), row2[c - 1]) << "column " << c;
        // Outside the sheet: empty, never an error.
        EXPECT_EQ(s->text(3, 1), QString());
        EXPECT_EQ(s->text(70000, 300), QString());
        EXPECT_EQ(s->text(0, 1), QString());
    }
}

TEST(SheetCells, UnreadableFilesAreNamed)
{
    QTemporaryDir tmp;
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(tmp.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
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

    const struct { QString file; const char *says; } cases[] = {
        {tmp.filePath(QStringLiteral("none.xls")), "Файл не найден"},
        {write("text.xlsx", "Комнат;Цена\n2;100\n"), "не является книгой Excel"},
        {write("empty.xls", ""), "не является книгой Excel"},
        {write("cut.xls", xlsBytes.left(1500)), "повреждён"},
        {write("broken.xls", xlsBytes.left(512) + QByteArray(5120, '\xff')), "повреждён"},
        {write("cut.xlsx", xlsxBytes.left(xlsxBytes.size() / 2)), "Excel"},
    };
    for (const auto &c : cases) {
        const sheet::FirstSheet s = sheet::FirstSheet::Open(c.file);
        EXPECT_FALSE(s.ok()) << c.file.toStdString();
        EXPECT_TRUE(s.error().contains(QString::fromUtf8(c.says))) << s.error().toStdString();
        EXPECT_EQ(s.text(1, 1), QString());
        EXPECT_EQ(s.lastRow(), 0);
    }
}
