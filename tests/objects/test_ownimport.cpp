// Importing own objects from a spreadsheet: reading and converting a row,
// the run over a sheet with its duplicate check, and the window's map,
// guards and messages.
#include "app/dm000.h"
#include "app/globals.h"
#include "objects/ownimport.h"
#include "objects/ownimportwindow.h"
#include "platform/inifile.h"
#include "support/db_fixture.h"
#include "support/import_sheets.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QProgressBar>
#include <QLabel>

namespace oi = ownimport;

namespace {

// The row's cells by key: field pN is read from column N.
QVariantMap convert(const QMap<int, QString> &cells, bool sale, const QDate &today = QDate(2026, 12, 1))
{
    // The identity map lets a key in cells stand for both the field and its column. A key given
    // with an empty text, such as {30, ""}, is therefore a mapped but blank column, while a key
    // left out is an unmapped field. Several cases below depend on that difference.
    oi::ColumnMap map;
    for (auto it = cells.begin(); it != cells.end(); ++it)
        map.p[it.key()] = it.key();
    // Reading, cleaning and converting run in this order, and the cases judge the outcome of the
    // three together.
    oi::Row row = oi::ReadRow([&](int column) { return cells.value(column); }, map);
    oi::CleanRow(row);
    return oi::ObjectValues(row, sale, QStringLiteral("excel"), today);
}

} // namespace

TEST(OwnImportText, PlainNumbers)
{
    // Plain means ASCII digits with no sign, blank or separator, and no leading zero except in "0"
    // itself. The last entry is made of Arabic-Indic digits, which QChar::isDigit would accept, so
    // a check built on that function would fail here.
    const struct { const char *text; bool plain; } cases[] = {
        {"0", true}, {"15", true}, {"1200000", true}, {"07", false}, {"1 200", false}, {"1,5", false},
        {"-3", false}, {"", false}, {"  ", false}, {" 15", false}, {"15 ", false}, {"١٥", false}};
    for (const auto &c : cases)
        EXPECT_EQ(oi::IsPlainNumber(QString::fromUtf8(c.text)), c.plain) << c.text;
}

TEST(OwnImportText, RowToObject)
{
    const QDate today(2026, 12, 1);
    const QDateTime midnight(today, QTime(0, 0));
    // The sample row of a sale object.
    const QVariantMap v = convert({{1, "2"}, {3, "1.200.000$"}, {7, "45/30/8"}, {10, "5/9"}, {17, "123456789"},
                                   {13, "ab"}, {14, " cd "}}, true);
    EXPECT_EQ(v.value("KOMNAT"), QVariant(2));
    // The points count as thousands separators and are dropped, and the "$" is taken off the price
    // and comes back as the currency "дол".
    EXPECT_EQ(v.value("CENA"), QVariant(1200000));
    EXPECT_EQ(v.value("VALUTA"), QVariant(QStringLiteral("дол")));
    // Fields 8 and 9 are not mapped, so "45/30/8" in field 7 is split into total, living and
    // kitchen area. In the same way "5/9" in field 10 gives the floor and the number of storeys.
    EXPECT_EQ(v.value("S1"), QVariant(45.0));
    EXPECT_EQ(v.value("S2"), QVariant(30.0));
    EXPECT_EQ(v.value("S3"), QVariant(8.0));
    EXPECT_EQ(v.value("ETAZH"), QVariant(5));
    EXPECT_EQ(v.value("ETAZHNOST"), QVariant(9));
    // The cell holds nine digits; a leading 0 makes it ten.
    EXPECT_EQ(v.value("TEL1"), QVariant(QStringLiteral("0123456789")));
    // Fields 13 and 14 are joined with nothing between them once the outer blanks are gone: "ab"
    // and " cd " give "abcd".
    EXPECT_EQ(v.value("KOMM"), QVariant(QStringLiteral("abcd")));
    // No received date is mapped, so the day passed as today is used, at midnight.
    EXPECT_EQ(v.value("DATEINP"), QVariant(midnight));
    EXPECT_EQ(v.value("ID"), QVariant(0));
    EXPECT_EQ(v.value("SRC"), QVariant(QStringLiteral("excel")));
    EXPECT_EQ(v.value("GOROD"), QVariant(QString()));   // always given
    EXPECT_FALSE(v.contains("DATE_RING"));
    EXPECT_FALSE(v.contains("UCHASTOK"));
    // The same row for rent: total and kitchen area only.
    const QVariantMap r = convert({{1, "2"}, {7, "45/30/8"}}, false);
    // Rent uses other parameter names: of 45/30/8 the 45 goes to S and the 8 to S_KUHNYA, and the
    // 30 is given to no parameter.
    EXPECT_EQ(r.value("S"), QVariant(45.0));
    EXPECT_EQ(r.value("S_KUHNYA"), QVariant(8.0));
    EXPECT_FALSE(r.contains("S2") || r.contains("S1") || r.contains("TEL"));

    // What one field gives (absent: the parameter is left out).
    const QVariant absent;
    // A price that is not a plain number after its separators and currency are taken off is left
    // out, though the currency may still be found: "12 500 грн" gives "грн" and no CENA. Points go
    // even where they look decimal, so "1500.50" becomes 150050. A mapped currency column wins
    // over the sign in the price, even when blank. A short telephone 1 is kept, a short telephone
    // 2 is emptied. An unreadable received date falls back to today, while an unreadable call date
    // is left out.
    const struct { const char *what; QMap<int, QString> cells; bool sale; const char *param; QVariant value; } cases[] = {
        {"blank in the price", {{1, "1"}, {3, "12 500 грн"}}, true, "CENA", absent},
        {"its currency", {{1, "1"}, {3, "12 500 грн"}}, true, "VALUTA", QStringLiteral("грн")},
        {"currency in capitals", {{1, "1"}, {3, "100 ДОЛ"}}, true, "CENA", absent},
        {"currency column empty", {{1, "1"}, {3, "100$"}, {30, ""}}, true, "VALUTA", QString()},
        {"currency column", {{1, "1"}, {3, "100$"}, {30, "у.е."}}, true, "VALUTA", QStringLiteral("у.е.")},
        {"price beyond 32 bits", {{1, "1"}, {3, "99999999999"}}, true, "CENA", absent},
        {"price with two decimals", {{1, "1"}, {3, "1500.50"}}, true, "CENA", 150050},
        {"rooms 07", {{1, "07"}}, true, "KOMNAT", absent},
        {"rooms 0", {{1, "0"}}, true, "KOMNAT", 0},
        {"telephone 2 short", {{1, "1"}, {18, "12345"}}, true, "TEL2", QString()},
        {"telephone 1 short", {{1, "1"}, {17, "12345"}}, true, "TEL1", QStringLiteral("12345")},
        {"telephone 1 of 14", {{1, "1"}, {17, "12345678901234"}}, true, "TEL1", absent},
        {"type with a quote", {{1, "1"}, {31, "кв\""}}, true, "PLANIROVKA", QStringLiteral("кв\"")},
        {"long type cut", {{1, "1"}, {31, "квартира-студия"}}, true, "PLANIROVKA", QStringLiteral("квартира-с")},
        {"living area set: no split", {{1, "1"}, {7, "45/30/8"}, {8, ""}}, true, "S1", absent},
        {"storeys set: no split", {{1, "1"}, {10, "5/9"}, {11, ""}}, true, "ETAZH", absent},
        {"area with a point", {{1, "1"}, {7, "45.5"}}, true, "S1", 45.5},
        {"area with a comma", {{1, "1"}, {7, "45,5"}}, false, "S", 45.5},
        {"area text", {{1, "1"}, {7, "около 40"}}, true, "S1", absent},
        {"date received", {{1, "1"}, {22, "05.03.2026"}}, true, "DATEINP", QDateTime(QDate(2026, 3, 5), QTime(0, 0))},
        {"date received other format", {{1, "1"}, {22, "2026-03-05"}}, true, "DATEINP", midnight},
        {"date received with a time", {{1, "1"}, {22, "05.03.2026 10:30:00"}}, true, "DATEINP", midnight},
        {"call date", {{1, "1"}, {24, "6.3.26"}}, true, "DATE_RING", QDateTime(QDate(2026, 3, 6), QTime(0, 0))},
        {"call date not a date", {{1, "1"}, {24, "вчера"}}, true, "DATE_RING", absent},
        {"comment cleaned", {{13, "  \"a\" "}}, true, "KOMM", QStringLiteral("a")},
        {"comment alone: no rooms", {{13, "a"}}, true, "KOMNAT", absent},
        {"plot", {{1, "1"}, {12, "6"}}, true, "UCHASTOK", 6},
        {"street cut for sale", {{1, "1"}, {5, QString(300, QChar(u'у'))}}, true, "ULICA", QString(35, QChar(u'у'))},
        {"street cut for rent", {{1, "1"}, {5, QString(300, QChar(u'у'))}}, false, "ULICA", QString(250, QChar(u'у'))},
        {"condition for rent", {{1, "1"}, {25, "евро"}}, false, "SOST", QStringLiteral("евро")},
        {"empty status left out", {{1, "1"}, {23, " "}}, true, "STATUS", absent},
    };
    // QVariant(QString()) is valid although the string is null, so a case expecting QString()
    // demands that the parameter is given and empty. Only the default-built absent takes the other
    // branch, which demands that the key is missing from the map.
    for (const auto &c : cases) {
        const QVariantMap got = convert(c.cells, c.sale, today);
        if (c.value.isValid())
            EXPECT_EQ(got.value(QLatin1String(c.param)), c.value) << c.what;
        else
            EXPECT_FALSE(got.contains(QLatin1String(c.param))) << c.what << ": " << got.value(c.param).toString().toStdString();
    }
}

TEST(OwnImportText, RowEndingTheRunAndFreshRows)
{
    // Fields 1, 13, 3 and 7 are read from columns 1 to 4, so the texts passed to row stand for
    // rooms, comment, price and area.
    oi::ColumnMap map;
    map.p[1] = 1;
    map.p[13] = 2;
    map.p[3] = 3;
    map.p[7] = 4;
    auto row = [&](const QStringList &cells) {
        // Columns count from 1 and the list from 0. A list shorter than the map reads as blank
        // cells, since QList::value returns an empty text beyond the end.
        oi::Row r = oi::ReadRow([&](int c) { return cells.value(c - 1); }, map);
        oi::CleanRow(r);
        return r;
    };
    // A price does not keep the run going, and a comment of blanks counts as empty. The two checks
    // below show that either a comment or the rooms alone is enough to go on.
    EXPECT_TRUE(oi::EndsRun(row({"", " ", "100$"})));
    EXPECT_FALSE(oi::EndsRun(row({"", "текст"})));
    EXPECT_FALSE(oi::EndsRun(row({"3", ""})));
    // Nothing of one row stays for the next.
    EXPECT_EQ(row({"1", "", "100$", "45/30/8"}).e[30], QStringLiteral("дол"));
    // This row has no currency sign and no slashes, so fields 30 and 8 have nothing to be filled
    // from; a value in them could only be left from the row before.
    const oi::Row next = row({"1", "", "100", "45"});
    EXPECT_EQ(next.e[30], QString());
    EXPECT_EQ(next.e[8], QString());
    // With neither rooms nor comment mapped the first row ends the run.
    oi::ColumnMap none;
    // The reader answers "5" for whatever column it is asked, so the run ends because of the map
    // and not because of blank cells.
    none.p[3] = 1;
    EXPECT_TRUE(oi::EndsRun(oi::ReadRow([](int) { return QStringLiteral("5"); }, none)));
}

class OwnImport : public DbTest {
protected:
    QString book;
    void SetUp() override
    {
        // The base set-up comes first because the path is built on its dir. Only the path is set
        // here; each test writes its own sheet to it.
        DbTest::SetUp();
        book = dir + QStringLiteral("objects.xlsx");
    }
    oi::RunResult run(const QString &file, bool sale, bool check, const oi::ColumnMap &map)
    {
        // No callback is set, so what a test learns of the run comes from the returned result and
        // from the database.
        oi::RunOptions o;
        o.sale = sale;
        o.checkDuplicates = check;
        o.source = QStringLiteral("excel");
        o.map = map;
        return oi::Run(dm1->inData, file, o);
    }
    static oi::ColumnMap simpleMap()
    {
        // startRow keeps its default, with which the run passes over the header: nine rows below a
        // header give nine objects, and the "h" in the rooms column is not imported.
        oi::ColumnMap m;   // rooms, telephone 1, telephone 2, type, street, price
        m.p[1] = 1;
        m.p[17] = 2;
        m.p[18] = 3;
        m.p[31] = 4;
        m.p[5] = 5;
        m.p[3] = 6;
        return m;
    }
    // The table name goes into the SQL text as it is, so pass literals only.
    int count(const char *table) { return scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt(); }
};

TEST_F(OwnImport, RowsUntilTheFirstEmptyOneBecomeObjects)
{
    QList<QStringList> rows{{"Комнат", "Телефон", "Телефон 2", "Тип"}};
    // The number is padded to two digits, so i = 0 gives 0500000000. The telephones all differ,
    // and the duplicate check, which is on here, skips none of them.
    for (int i = 0; i < 9; ++i)
        rows << QStringList{QString::number(i % 3 + 1), QStringLiteral("05000000%1").arg(i, 2, 10, QLatin1Char('0')),
                            "", "кв"};
    rows << QStringList{} << QStringList{"4", "0509999999", "", "кв"};   // after the empty row 11
    ASSERT_TRUE(WriteTextBook(book, rows));
    const oi::RunResult r = run(book, true, true, simpleMap());
    EXPECT_EQ(r.error, QString());
    EXPECT_EQ(r.written, 9);
    // The empty row that ends the run is counted as read: 9 objects and 1 empty row make 10. The
    // row after it is not reached, or this would be 11.
    EXPECT_EQ(r.rows, 10);
    EXPECT_EQ(count("PRODAZHA"), 9);
    EXPECT_EQ(scalar("select count(*) from PRODAZHA where SRC='excel' and PLANIROVKA='кв' and ARC is null").toInt(), 9);
    EXPECT_EQ(scalar("select count(*) from PRODAZHA where TEL1='0509999999'").toInt(), 0);
    EXPECT_EQ(count("ARENDA"), 0);
}

TEST_F(OwnImport, DuplicateCheck)
{
    // This object is in the table the rent run writes to and has no KOMNAT, which lets the list
    // query below leave it out and show imported rows only.
    sql("insert into ARENDA (ID, PLANIROVKA, TEL1, TEL3) values (gen_id(GEN_OBJ_ID, 1), 'кв', '0670000001', "
        "'0670000003')");
    // KOMNAT numbers the rows so that the written ones can be told apart. Row 9 repeats the short
    // telephone 1 and the type of row 7 and is skipped, so a short first number is still compared.
    // Rows 2, 4, 5 and 9 make the four skipped.
    ASSERT_TRUE(WriteTextBook(book, {{"h"},
                                     {"1", "0501111111", "", "кв"},
                                     {"2", "0501111111", "", "кв"},     // same type and number: skipped
                                     {"3", "0501111111", "", "дом"},    // another type
                                     {"4", "", "0670000003", "кв"},     // telephone 2 on an object's TEL3
                                     {"5", "0670000001", "", ""},       // no type: any object counts
                                     {"6", "067000000", "", "кв\""},    // a quote in the type
                                     {"7", "12345", "", "кв"},
                                     {"8", "0507777777", "12345", "кв"},  // short telephone 2 takes no part
                                     {"9", "12345", "", "кв"}}));
    const QString next = QStringLiteral("select MON$NEXT_TRANSACTION from MON$DATABASE");
    // The counter belongs to the whole database, so it is read right before the run. With 5 rows
    // written the bound is 5 + 2 = 7; a run starting a transaction for each of the 9 rows would go
    // past it.
    const qint64 before = scalar(next).toLongLong();
    const oi::RunResult r = run(book, false, true, simpleMap());
    EXPECT_EQ(r.error, QString());
    EXPECT_EQ(r.written, 5);
    EXPECT_EQ(r.skipped, 4);
    // With forced writes each transaction waits for the disk: one for each
    // written row and one for the counts; a skipped row starts none.
    EXPECT_LE(scalar(next).toLongLong() - before, r.written + 2);
    EXPECT_EQ(scalar("select list(KOMNAT, ',') from (select KOMNAT from ARENDA where KOMNAT is not null order by ID)").toString(),
              QStringLiteral("1,3,6,7,8"));
    // The nine digits 067000000 get a leading 0 before they are stored, and the result equals
    // neither telephone of the object inserted above.
    EXPECT_EQ(scalar("select TEL1 from ARENDA where KOMNAT=6").toString(), QStringLiteral("0067000000"));
    EXPECT_EQ(scalar("select PLANIROVKA from ARENDA where KOMNAT=6").toString(), QStringLiteral("кв\""));
    // The short second number is dropped from the object as well as from the comparison. toString
    // gives an empty text for a database null too, so either would pass.
    EXPECT_EQ(scalar("select TEL2 from ARENDA where KOMNAT=8").toString(), QString());
    // Without the check every row is written.
    ASSERT_EQ(run(book, false, false, simpleMap()).written, 9);
}

TEST_F(OwnImport, OverlongTextsAndHugeNumbersDoNotStopTheRun)
{
    // 300 characters is far beyond the 35 that a sale object keeps of its street.
    const QString street(300, QChar(u'ш'));
    ASSERT_TRUE(WriteTextBook(book, {{"h"},
                                     {"1", "0501", "", "квартира в центре", street, "99999999999"},
                                     {"2", "0502", "", "кв", "Мира", "2147483647"},
                                     {"3", "0503", "", "кв", "Мира", "2147483648"}}));
    const oi::RunResult r = run(book, true, false, simpleMap());
    EXPECT_EQ(r.error, QString());
    // A price that does not fit costs the row its CENA only; the object itself is still written.
    EXPECT_EQ(r.written, 3);
    EXPECT_EQ(scalar("select ULICA from PRODAZHA where KOMNAT=1").toString(), street.left(35));
    EXPECT_EQ(scalar("select PLANIROVKA from PRODAZHA where KOMNAT=1").toString(), QStringLiteral("квартира в"));
    EXPECT_TRUE(scalar("select CENA from PRODAZHA where KOMNAT=1").isNull());
    // 2147483647 is the largest 32-bit signed value and is kept; one more, in row 3, gives null.
    EXPECT_EQ(scalar("select CENA from PRODAZHA where KOMNAT=2").toInt(), 2147483647);
    EXPECT_TRUE(scalar("select CENA from PRODAZHA where KOMNAT=3").isNull());
}

TEST_F(OwnImport, OldAndNewFormatGiveTheSameObject)
{
    // This layout has to match the columns of both files. Fields 8, 9, 11 and 30 stay unmapped, so
    // the areas, storeys and currency must come from splitting fields 7, 10 and 3.
    oi::ColumnMap m;
    m.p[1] = 1;
    m.p[3] = 2;
    m.p[7] = 3;
    m.p[10] = 4;
    m.p[17] = 5;
    m.p[13] = 6;
    m.p[14] = 7;
    m.p[31] = 8;
    m.p[24] = 9;
    const QString twin = dir + QStringLiteral("twin.xlsx");
    ASSERT_TRUE(WriteImportXlsxTwin(twin));
    // The check is off in both runs: the second file holds the same type and telephone, and would
    // be skipped as a duplicate of the first.
    ASSERT_EQ(run(twin, true, false, m).written, 1);
    ASSERT_EQ(run(ImportXlsFixture(), true, false, m).written, 1);
    // The loops below count to 14, so a column added here needs the loops and the expected list
    // changed with it.
    const QString cols = QStringLiteral("KOMNAT, CENA, VALUTA, S1, S2, S3, ETAZH, ETAZHNOST, TEL1, KOMM, PLANIROVKA, "
                                        "DATEINP, DATE_RING, SRC");
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("select %1 from PRODAZHA order by ID").arg(cols));
    ASSERT_TRUE(q.next());
    // The values are copied because the query moves on to the second object. By ID the first is
    // from the .xlsx twin, the second from the .xls file.
    QVariantList first;
    for (int i = 0; i < 14; ++i)
        first << q.value(i);
    ASSERT_TRUE(q.next());
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(q.value(i), first[i]) << cols.split(", ")[i].toStdString();
    const QVariantList expected = {2, 1200000, QStringLiteral("дол"), 45.0, 30.0, 8.0, 5, 9,
                                   QStringLiteral("0123456789"), QStringLiteral("abcd"), QStringLiteral("кв"),
                                   QDateTime(QDate::currentDate(), QTime(0, 0)),
                                   QDateTime(QDate(2026, 3, 5), QTime(0, 0)), QStringLiteral("excel")};
    // Compared as text, so that the type the database driver gives a column need not be that of
    // the literal.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(first[i].toString(), expected[i].toString()) << cols.split(", ")[i].toStdString();
}

TEST_F(OwnImport, BadFilesWriteNothing)
{
    QFile f(dir + QStringLiteral("bad.xls"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0'));
    // Closing flushes the buffered bytes to disk before the run opens the file.
    f.close();
    // A sheet cut inside row 3 of a sound package: rows 1 and 2 are good,
    // yet nothing of the file is written.
    const QByteArray sheetXml = sheetgen::InlineSheet({{"h"}, {"1", "0501111111", "", "кв"}, {"2", "0502222222", "", "кв"}});
    const QString cut = dir + QStringLiteral("cut.xlsx");
    // The row tag itself is 11 characters long, so the text ends 19 characters after it, within
    // the row's content. The cut is made before packing, so only the sheet is broken and not the
    // package. It relies on the tag being written exactly as searched for.
    ASSERT_TRUE(sheetgen::WritePackage(cut, sheetgen::BookParts(sheetXml.left(sheetXml.indexOf("<row r=\"3\">") + 30))));
    for (const QString &file : {f.fileName(), dir + QStringLiteral("missing.xlsx"), dir + QStringLiteral("velmora.ini"), cut}) {
        const oi::RunResult r = run(file, true, false, simpleMap());
        EXPECT_FALSE(r.error.isEmpty()) << file.toStdString();
        EXPECT_EQ(r.written, 0);
        // For the cut sheet this means that even the readable rows before the break are not
        // counted.
        EXPECT_EQ(r.rows, 0) << file.toStdString();
    }
    EXPECT_TRUE(run(cut, true, false, simpleMap()).error.contains(QStringLiteral("cut.xlsx повреждён")));
    EXPECT_EQ(count("PRODAZHA"), 0);
}

// Adds a shown window to the import fixture, so the tests can work its menus and buttons and then
// look at the messages and the database.
class OwnImportWindow : public OwnImport {
protected:
    // A QPointer, since closing can delete the window during a test. It then turns null, and the
    // delete in TearDown does nothing.
    QPointer<TfImportExcell1> w;
    void SetUp() override
    {
        OwnImport::SetUp();
        w = new TfImportExcell1;
        // The global is set here by hand; the closing test expects it to be null again once the
        // window has gone.
        fImportExcell1 = w;
        w->show();
    }
    void TearDown() override
    {
        // The window is deleted before the base tears down what the window works on.
        delete w;
        OwnImport::TearDown();
    }
};

TEST_F(OwnImportWindow, MapIsSavedAndLoadedBySection)
{
    w->SetMap(simpleMap());
    w->seRowArenda->setValue(3);
    // N1 stores the boxes under Sale and N2 under Rent; MenuItem1 and MenuItem2 load them back.
    // Sale is saved with start row 3 and column 1 for the rooms, then Rent with 9 and 7, so a
    // mix-up of the sections would show.
    w->N1->trigger();   // Sale
    w->p[1]->setValue(7);
    w->seRowArenda->setValue(9);
    w->N2->trigger();   // Rent
    const IniFile ini(ProgramIniPath());
    EXPECT_EQ(ini.value("Sale", "seRowArenda"), QStringLiteral("3"));
    EXPECT_EQ(ini.value("Sale", "p17"), QStringLiteral("2"));
    // A field without a column is stored as 0 and not left out.
    EXPECT_EQ(ini.value("Sale", "p30"), QStringLiteral("0"));
    EXPECT_EQ(ini.value("Rent", "p1"), QStringLiteral("7"));
    w->cbArenda->setChecked(true);
    w->MenuItem1->trigger();
    oi::ColumnMap sale = simpleMap();
    // Start row 3 was typed in after SetMap, so the expected map needs it added.
    sale.startRow = 3;
    EXPECT_EQ(w->Map(), sale);
    EXPECT_TRUE(w->cbArenda->isChecked());   // the choice is not part of the map
    w->MenuItem2->trigger();
    EXPECT_EQ(w->p[1]->value(), 7);
    EXPECT_EQ(w->seRowArenda->value(), 9);
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Настройки колонок загружены из \"Аренда\"."));
    // A section that is not there: every box 0, the start row too.
    QFile iniFile(ProgramIniPath());
    // WriteOnly empties the file, so both saved sections are gone while the file itself remains.
    ASSERT_TRUE(iniFile.open(QIODevice::WriteOnly));
    iniFile.write("[Data]\npath=\n");
    iniFile.close();
    w->MenuItem1->trigger();
    EXPECT_EQ(w->Map(), (oi::ColumnMap{0, {}}));
    // A missing section is loaded silently, unlike a missing file, which the next test expects to
    // be reported.
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(OwnImportWindow, MissingIniFileIsReported)
{
    ASSERT_TRUE(QFile::remove(ProgramIniPath()));
    w->SetMap(simpleMap());
    w->N1->trigger();
    w->MenuItem2->trigger();
    // Saving and loading each give one message. ASSERT stops the test here, before a missing
    // message is indexed.
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Не найден файл ") + ProgramIniPath()));
    // Saving must not create the file anew.
    EXPECT_FALSE(QFile::exists(ProgramIniPath()));
    EXPECT_EQ(w->Map(), simpleMap());   // nothing loaded, the window still there
    EXPECT_TRUE(w->isVisible());
}

TEST_F(OwnImportWindow, RunFromTheWindow)
{
    QList<QStringList> rows{{"h"}};
    for (int i = 1; i <= 9; ++i)
        rows << QStringList{QString::number(i), QStringLiteral("05011111%1").arg(i, 2, 10, QLatin1Char('0')), "", "кв",
                            "Мира", "\"1000$\""};
    ASSERT_TRUE(WriteTextBook(book, rows));
    w->SetMap(simpleMap());
    // The path is put in quotes; the click takes them off even when it goes no further for want of
    // a choice.
    w->feXLS->setText('"' + book + '"');
    // Neither sale nor rent: nothing happens, and the button waits for the choice.
    w->BitBtn1Click();
    EXPECT_EQ(count("PRODAZHA") + count("ARENDA"), 0);
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(w->feXLS->text(), book);
    EXPECT_FALSE(w->BitBtn1->isEnabled());
    w->cbArenda->setChecked(true);
    EXPECT_TRUE(w->BitBtn1->isEnabled());

    // A second run and closing are refused while a run goes on.
    w->cbProdazha->setChecked(true);
    bool tried = false, runningThen = false, visibleThen = false;
    // The zero timer fires once events are processed. BitBtn1Click returns only after the run, and
    // tried is checked right after it, so the lambda must have been called from within the run.
    QTimer::singleShot(0, w.data(), [&] {
        tried = true;
        runningThen = w->Running();
        // This inner click must come back without starting another run: the result and the table
        // still show 9 afterwards.
        w->BitBtn1Click();
        visibleThen = w->isVisible();
    });
    w->BitBtn1Click();
    EXPECT_TRUE(tried);
    EXPECT_TRUE(runningThen);
    EXPECT_TRUE(visibleThen);
    EXPECT_EQ(count("PRODAZHA"), 9);
    EXPECT_EQ(w->LastRun().written, 9);
    EXPECT_TRUE(w->BitBtn1->isEnabled());
    // The boxes show the last row read: the empty one.
    EXPECT_EQ(w->e[1]->text(), QString());
    // The cells hold "1000$" with quotes around it, so both the quotes and the currency sign were
    // taken off.
    EXPECT_EQ(scalar("select max(CENA) from PRODAZHA").toInt(), 1000);
    // The run ends with its summary, and the bar stands full.
    EXPECT_TRUE(ui->messages.isEmpty());
    // The summary appears as a dialog of its own and not among ui->messages, which stays empty
    // after a good run.
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fShowMessage"));
    EXPECT_TRUE(w->lbStatus->text().contains(QStringLiteral("Записано: 9, дубли: 0, отклонено: 0.")))
        << w->lbStatus->text().toStdString();
    EXPECT_EQ(w->pbRun->value(), w->pbRun->maximum());

    // A file that is not there is named.
    w->feXLS->setText(dir + QStringLiteral("нет.xlsx"));
    w->BitBtn1Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Файл не найден")));
    EXPECT_EQ(count("PRODAZHA"), 9);
}

TEST_F(OwnImportWindow, DamagedFileIsRefusedWithItsName)
{
    const QString cut = dir + QStringLiteral("отчёт.xlsx");
    const QByteArray sheetXml = sheetgen::InlineSheet({{"h"}, {"1", "0501111111"}, {"2", "0502222222"}});
    // The sheet's XML is whole this time; only the second argument, a path leading upwards, makes
    // the package unusable.
    ASSERT_TRUE(sheetgen::WritePackage(cut, sheetgen::BookParts(sheetXml, "../../sheet1.xml")));
    w->SetMap(simpleMap());
    w->cbArenda->setChecked(true);
    w->feXLS->setText(cut);
    w->BitBtn1Click();
    ASSERT_EQ(ui->messages.size(), 1);
    // The message has to say both that nothing was written and which file is damaged, with its
    // Cyrillic name intact.
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("ничего не записано"))) << ui->messages[0].text.toStdString();
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("отчёт.xlsx повреждён"))) << ui->messages[0].text.toStdString();
    EXPECT_EQ(count("ARENDA"), 0);
    // A refused file must leave the button ready for another try.
    EXPECT_TRUE(w->BitBtn1->isEnabled());
}

// Closing the window during a run stops it after the row being written:
// the rows written stay, the window goes once the run has ended.
TEST_F(OwnImportWindow, ClosingDuringARunKeepsTheRowsWritten)
{
    QList<QStringList> rows{{"h"}};
    for (int i = 1; i <= 40; ++i)
        rows << QStringList{QString::number(i % 5 + 1), QStringLiteral("050222%1").arg(i, 4, 10, QLatin1Char('0')), "", "кв"};
    ASSERT_TRUE(WriteTextBook(book, rows));
    w->SetMap(simpleMap());
    w->cbProdazha->setChecked(true);
    w->feXLS->setText(book);
    // -1 means the window has not been closed yet, so the handler closes it once only.
    int written = -1;
    // The handler is called from within the run, whenever the bar moves. The maximum is checked as
    // well, so that 15 is taken as a row count only while the bar is scaled to the 40 rows.
    QObject::connect(w->pbRun, &QProgressBar::valueChanged, w.data(), [&](int v) {
        if (v == 15 && written < 0 && w->pbRun->maximum() == 40) {
            w->close();
            // Finding 15 objects here shows that row 15 was already written when the bar reached
            // 15.
            written = count("PRODAZHA");   // seen from the shared connection
        }
    });
    // The plain pointer is used for the click and the result. It stays valid until the deferred
    // delete is carried out below, so it must not be used after that.
    TfImportExcell1 *raw = w;
    raw->BitBtn1Click();
    EXPECT_EQ(written, 15);
    // The result is copied out while the window still exists.
    const oi::RunResult r = raw->LastRun();
    // No event loop runs between the click and this point to carry out the deferred delete, so it
    // is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(fImportExcell1, nullptr);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.written, 15);
    // total keeps the size of the whole sheet even though the run stopped at 15.
    EXPECT_EQ(r.total, 40);
    EXPECT_EQ(count("PRODAZHA"), 15);
}

// The child of OwnImport.KilledRunKeepsWhatItCommitted: imports a 60-row
// sheet and stops to be killed when row 26 is read.
TEST(ImportChild, SpreadsheetImportUntilBlocked)
{
    // An ordinary test run gets no value here and skips; the body is for the process started by
    // the test below.
    const std::optional<QStringList> book = ChildRun(QStringLiteral("xlsx"));
    if (!book)
        GTEST_SKIP() << "run as a child by OwnImport.KilledRunKeepsWhatItCommitted";
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("child"));
    oi::RunOptions o;
    o.sale = false;
    // Type is not mapped, so the telephone alone decides, and the sheet gives every row its own
    // number; the check skips none.
    o.checkDuplicates = true;
    o.map.p[1] = 1;
    o.map.p[17] = 2;
    o.committed = [](const oi::RunResult &r) { ReportCommitted(r.written); };
    int shown = 0;
    o.shown = [&](const oi::Row &) {
        // The header is not shown, so the 25th call is for sheet row 26. The process stops there
        // before that row is written, with 24 rows reported as committed.
        if (++shown == 25)
            BlockUntilKilled();
    };
    oi::Run(db, book->value(0), o);
    // Reached only if the run came to its end without the process being killed.
    FAIL() << "the import was not stopped";
}

TEST_F(OwnImport, KilledRunKeepsWhatItCommitted)
{
    QList<QStringList> rows{{"h"}};
    for (int i = 1; i <= 60; ++i)
        rows << QStringList{QString::number(i % 5 + 1), QStringLiteral("050333%1").arg(i, 4, 10, QLatin1Char('0'))};
    ASSERT_TRUE(WriteTextBook(book, rows));
    QString log;
    const int committed = InterruptChild(QStringLiteral("ImportChild.SpreadsheetImportUntilBlocked"),
                                         QStringLiteral("xlsx"), book, &log);
    // The child was stopped at its 25th data row, so the last count it reported is 24.
    ASSERT_EQ(committed, 24) << log.toStdString();
    EXPECT_EQ(count("ARENDA"), 24);
    // The numbers have equal length, so the greatest text is the latest row. Together with the
    // count of 24 this shows that the first 24 rows are there without a gap.
    EXPECT_EQ(scalar("select max(TEL1) from ARENDA").toString(), QStringLiteral("0503330024"));
}
