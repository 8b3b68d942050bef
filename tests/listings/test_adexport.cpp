// Advertisement lists into spreadsheets and documents: the layouts read back
// from the written files, the marks, the question, the flats list and its
// limit, the document's paragraphs.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adexport.h"
#include "listings/exportdata.h"
#include "listings/infoanaliz.h"
#include "platform/datagrid.h"
#include "platform/exportfile.h"
#include "platform/xlsxreader.h"
#include "support/db_fixture.h"
#include "support/export_read.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTextEdit>

// These check plain value functions, so no database fixture is needed here.
TEST(AdExportValues, DatesPricesAndSources)
{
    // The time is written only when it isn't midnight: 14:05:09 stays in the cell, while 00:00
    // leaves the bare date.
    EXPECT_EQ(adexport::DateText(QDateTime(QDate(2024, 5, 3), QTime(14, 5, 9))), QStringLiteral("03.05.2024 14:05:09"));
    EXPECT_EQ(adexport::DateText(QDateTime(QDate(2024, 5, 3), QTime(0, 0))), QStringLiteral("03.05.2024"));
    // Expected cells by currency: hryvnias are given in thousands without trailing zeros (500
    // gives 0.5, 12345 gives 12.345), dollars get a $ sign and roubles stay as they are. An empty
    // or unknown currency gives an empty cell, even with a price of 300.
    struct Price {
        int cena;
        const char *valuta;
        const char *cell;
    } prices[] = {{500, "грн", "0.5"}, {12345, "грн", "12.345"}, {300, "дол", "300$"}, {6500, "руб", "6500"},
                  {300, "", ""},       {300, "eur", ""}};
    for (const Price &p : prices)
        EXPECT_EQ(adexport::FlatPrice(p.cena, QString::fromUtf8(p.valuta)), QString::fromUtf8(p.cell)) << p.cena;
    struct Source {
        const char *link;
        const char *site;
    } sources[] = {{"http://site.ua/a/b", "http://site.ua"}, {"https://site.ua/a/b", "https://site.ua"},
                   {"site.ua/x", "http://site.ua"},          {"", ""},
                   {"HTTP://Site.ua", "http://site.ua"}};
    for (const Source &s : sources)
        EXPECT_EQ(adexport::SourceSite(QString::fromLatin1(s.link)), QString::fromLatin1(s.site)) << s.link;
}

class AdExportTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // Port 1 on the loopback address keeps requests made through ServerUrl on this machine.
        ServerUrl = QStringLiteral("http://127.0.0.1:1");
    }
    void TearDown() override
    {
        // The browser is deleted before the base fixture is torn down, the reverse of the order in
        // which the two were set up.
        delete fInfoAnaliz;
        DbTest::TearDown();
    }
    // Stores one advertisement in INET and returns its ID. The phone, street, floors and the sale
    // flag (AR 0, PR 1) are fixed, and the defaults describe a two-room flat for 1000 dollars, so
    // a test names just the values it checks.
    int ad(const QString &msg, const QDateTime &when, int isok = 0, const QString &pl = QStringLiteral("кв"),
           int cena = 1000, const QString &valuta = QStringLiteral("дол"), const QString &link = {},
           const QString &komnat = QStringLiteral("2"), const QString &rayon = QStringLiteral("Центр"))
    {
        // The ID is drawn before the insert, so that the caller can look up the same row
        // afterwards, as mark() does.
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        // The bound values follow the column list, not the parameters of ad(): rayon comes fourth
        // and isok next to last. A new column has to be added in the same place in both lists.
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, TEL2, DATEINP, RAYON, ULICA, AR, PR, PL, KOMNAT, CENA, VALUTA, "
                           "ISOK, OLD, LINK, E1, E2) values (?, ?, '0501112233', '', ?, ?, 'Ленина', 0, 1, ?, ?, ?, ?, ?, 0, ?, 3, 9)"),
            {id, msg, when, rayon, pl, komnat, cena, valuta, isok, link});
        return id;
    }
    // Opens the browser on May 2024. The advertisements must be stored before this call and dated
    // in that month, or they won't be in the list that gets exported.
    TfInfoAnaliz *browser()
    {
        fInfoAnaliz = new TfInfoAnaliz;
        fInfoAnaliz->show();
        fInfoAnaliz->dInet1->setDate(QDate(2024, 5, 1));
        fInfoAnaliz->dInet2->setDate(QDate(2024, 5, 31));
        // Called after both dates are set, so that the list is read for the new period.
        fInfoAnaliz->RadioButton3Click();
        return fInfoAnaliz;
    }
    // Names of the files written so far; a folder that doesn't exist yet gives an empty list, so
    // this also works before the first export.
    QStringList exported() const
    {
        return QDir(dir + QStringLiteral("Export")).entryList(QDir::Files);
    }
    int mark(int id) { return scalar(QStringLiteral("select isok from inet where id=?"), {id}).toInt(); }
};

TEST_F(AdExportTest, TwelveColumnsWithWrappedDateAndLink)
{
    ad(QStringLiteral("Продам 2-комнатную"), QDateTime(QDate(2024, 5, 3), QTime(14, 30)), 0, QStringLiteral("кв"), 50000,
       QStringLiteral("дол"), QStringLiteral("http://site.ua/ad/1"));
    // Placed at midnight, so its date cell must hold no time; compare H4 and H5 below.
    ad(QStringLiteral("Сдам дом"), QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
    TfInfoAnaliz *b = browser();
    ASSERT_EQ(b->RowCount(), 2);
    // The current row is remembered because the export must leave the user on the advertisement
    // they had selected, which is checked after the run.
    const qint64 current = b->CurrentId();
    TfExportData d(b);
    d.rb1->setChecked(true);
    d.bbExportClick();
    ASSERT_FALSE(d.LastFile().isEmpty()) << d.LogText().toStdString();
    EXPECT_TRUE(d.LogText().contains(QStringLiteral("Отчет:Excel (с переносом строк) сформирован")));
    EXPECT_TRUE(d.LogText().contains(QDir::toNativeSeparators(d.LastFile())));
    ASSERT_EQ(ui->external.size(), 1);   // opened with the desktop's program
    EXPECT_EQ(b->CurrentId(), current);

    const xlsx::ReadBook book = xlsx::Read(d.LastFile());
    // value(0) gives an empty sheet when the book has none, so the checks below fail instead of
    // the test crashing.
    const xlsx::ReadSheet &s = book.sheets.value(0);
    EXPECT_EQ(s.name, QStringLiteral("Отчет"));
    EXPECT_EQ(s.text("B1"), QStringLiteral("Информация по недвижимости за период 01.05.2024-31.05.2024"));
    EXPECT_EQ(s.text("A3"), QStringLiteral("Тип"));
    EXPECT_EQ(s.text("I3"), QStringLiteral("S, m2"));
    EXPECT_EQ(s.text("L3"), QStringLiteral("Валюта"));
    // The headings end at column L. The link in M stands outside the table, without a heading and,
    // as checked below, without a border.
    EXPECT_TRUE(s.text("M3").isEmpty());
    // rows in the browser's order (newest first)
    EXPECT_EQ(s.text("C4"), QStringLiteral("Продам 2-комнатную"));
    // Date and time share one cell, parted by a line break. This is where the wrapped layout
    // differs from plain DateText(), which puts a blank between them.
    EXPECT_EQ(s.text("H4"), QStringLiteral("03.05.2024\r\n14:30:00"));
    EXPECT_EQ(s.text("H5"), QStringLiteral("02.05.2024"));
    EXPECT_EQ(s.text("K4"), QStringLiteral("50000"));
    EXPECT_EQ(s.text("M4"), QStringLiteral("http://site.ua/ad/1"));
    // "@" is the spreadsheet's text format. Column A must have it, while the price in K must not,
    // so that it isn't forced to be text.
    EXPECT_EQ(book.style(s.cell("A4")).numberFormat, QStringLiteral("@"));
    EXPECT_NE(book.style(s.cell("K4")).numberFormat, QStringLiteral("@"));
    // The corners of the heading row and of the last data row, plus the wrapped cell, show that
    // the border covers the whole table.
    for (const char *ref : {"A3", "L3", "A5", "L5", "H4"})
        EXPECT_TRUE(book.style(s.cell(QString::fromLatin1(ref))).border) << ref;
    EXPECT_FALSE(book.style(s.cell("M4")).border);
    EXPECT_EQ(s.rowHeights.value(3), 25);
    EXPECT_EQ(s.columnWidths.value(2), 100);
    EXPECT_TRUE(book.style(s.cell("B1")).bold);
    EXPECT_EQ(book.style(s.cell("B1")).color, QStringLiteral("0000FF"));
}

// Of the marks 0, 2 and 10, the export turns 0 and 10 into 3 and leaves 2 alone. This holds for
// INET; in INET_BK a 10 is kept, as a later test shows.
TEST_F(AdExportTest, PrintedMarkSetAndCommitted)
{
    const QDateTime when(QDate(2024, 5, 10), QTime(12, 0));
    const int a = ad(QStringLiteral("a"), when, 0);
    // Each advertisement is a minute older than the one before, which gives the newest-first list
    // a fixed order.
    const int b2 = ad(QStringLiteral("b"), when.addSecs(-60), 2);
    const int c = ad(QStringLiteral("c"), when.addSecs(-120), 10);
    TfInfoAnaliz *b = browser();
    // All marks have to be chosen and the list read again, or the advertisements already marked 2
    // and 10 might not be among the three exported.
    b->peMetka->setCurrentText(QStringLiteral("Все"));
    b->RadioButton3Click();
    ASSERT_EQ(b->RowCount(), 3);
    TfExportData d(b);
    d.rb3->setChecked(true);
    d.bbExportClick();
    ASSERT_FALSE(d.LastFile().isEmpty()) << d.LogText().toStdString();
    // seen from another connection: committed
    {
        // A second connection doesn't see uncommitted changes of the first, so marks read here
        // prove that the export committed them.
        QSqlDatabase other = dm1->CloneConnection(QStringLiteral("check_marks"));
        {
            // The query lives in its own block because it must be gone before its connection is
            // closed and removed.
            QSqlQuery q(other);
            ASSERT_TRUE(q.exec(QStringLiteral("select id, isok from inet order by id")));
            QMap<int, int> marks;
            while (q.next())
                marks[q.value(0).toInt()] = q.value(1).toInt();
            EXPECT_EQ(marks.value(a), 3);
            EXPECT_EQ(marks.value(b2), 2);
            EXPECT_EQ(marks.value(c), 3);
        }
        other.close();
        // The handle is emptied first, since Qt warns that a connection is still in use when it is
        // removed while a QSqlDatabase refers to it.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check_marks"));
    }
    const xlsx::ReadSheet s = xlsx::Read(d.LastFile()).sheets.value(0);
    EXPECT_EQ(s.text("H3"), QStringLiteral("S,м2"));
    EXPECT_EQ(s.text("I3"), QStringLiteral("S уч, сот"));
    EXPECT_EQ(s.text("F3"), QStringLiteral("Тел4"));
}

// The numbered list asks before it does anything. After No there is no file, no mark and no log
// text; after Yes the same dialog object carries the export through.
TEST_F(AdExportTest, NumberedListAsksFirst)
{
    const int a = ad(QStringLiteral("a"), QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
    TfInfoAnaliz *b = browser();
    TfExportData d(b);
    d.rb4->setChecked(true);
    // Answers are queued before the click, because the question is asked and answered inside
    // bbExportClick().
    ui->answers << QMessageBox::No;
    d.bbExportClick();
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_EQ(mark(a), 0);
    EXPECT_TRUE(d.LogText().isEmpty());
    EXPECT_EQ(ui->messages.value(0).title, QStringLiteral("Серьезный вопрос"));

    ui->answers << QMessageBox::Yes;
    d.bbExportClick();
    EXPECT_EQ(mark(a), 3);
    const xlsx::ReadSheet s = xlsx::Read(d.LastFile()).sheets.value(0);
    EXPECT_EQ(s.name, QStringLiteral("Отчет1"));
    EXPECT_EQ(s.text("A3"), QStringLiteral("№"));
    EXPECT_EQ(s.text("A4"), QStringLiteral("1"));
    // The running number is stored as a number, not as text that looks like one.
    EXPECT_TRUE(s.cell("A4").isNumber);
    EXPECT_EQ(s.text("D4"), QStringLiteral("a"));
}

// Four advertisements go in and two come out: the house is left out for its type, and the flat
// without a currency because it has no price to show.
TEST_F(AdExportTest, FlatsListKeepsFlatsAndHasALimit)
{
    const QDateTime when(QDate(2024, 5, 10), QTime(12, 0));
    ad(QStringLiteral("квартира грн"), when, 0, QStringLiteral("кв"), 500, QStringLiteral("грн"));
    ad(QStringLiteral("дом"), when.addSecs(-60), 0, QStringLiteral("д"), 300, QStringLiteral("дол"));
    ad(QStringLiteral("квартира дол"), when.addSecs(-120), 0, QStringLiteral("кв"), 300, QStringLiteral("дол"));
    ad(QStringLiteral("квартира без валюты"), when.addSecs(-180), 0, QStringLiteral("кв"), 300, QString());
    TfInfoAnaliz *b = browser();
    TfExportData d(b);
    d.rb7->setChecked(true);
    d.bbExportClick();
    const xlsx::ReadSheet s = xlsx::Read(d.LastFile()).sheets.value(0);
    EXPECT_EQ(s.text("H4"), QStringLiteral("квартира грн"));
    EXPECT_EQ(s.text("F4"), QStringLiteral("0.5"));
    // This is the third advertisement; the house before it leaves no empty row behind.
    EXPECT_EQ(s.text("F5"), QStringLiteral("300$"));
    EXPECT_TRUE(s.text("F6").isEmpty());
    // The separator is written even though the second phone is empty.
    EXPECT_EQ(s.text("M4"), QStringLiteral("0501112233, "));
    // Three title and heading rows plus two flats make row 5 the last.
    EXPECT_EQ(s.lastRow(), 5);
    EXPECT_TRUE(d.LogText().startsWith(QStringLiteral("Идет формирование отчета... ожидайте")));

    // more than 250 listed: the message and no file
    const int before = exported().size();
    // Just four advertisements are stored, so the refusal comes from the number in this box and
    // not from the rows actually there. 251 is the first value above the limit of 250.
    b->seKOLMSG->setValue(251);
    d.bbExportClick();
    EXPECT_EQ(exported().size(), before);
    EXPECT_EQ(ui->messages.last().text,
              QStringLiteral("Очень много записей для разового экспорта в Мои объекты. Максимум 250 записей."));
}

TEST_F(AdExportTest, DocumentParagraphs)
{
    // The text holds markup characters and quotes, which must come back from the document as plain
    // text.
    ad(QStringLiteral("Текст <b>&\"x\""), QDateTime(QDate(2024, 5, 10), QTime(12, 0)), 0, QStringLiteral("кв"), 50000,
       QStringLiteral("дол"), QStringLiteral("https://site.ua/a/b"));
    // The empty values are the currency, link, rooms and district, and the price is 0; this is
    // what drops lines from the second advertisement.
    ad(QStringLiteral("Без цены"), QDateTime(QDate(2024, 5, 9), QTime(0, 0)), 0, QStringLiteral("д"), 0, QString(), {},
       QString(), QString());
    TfInfoAnaliz *b = browser();
    TfExportData d(b);
    d.rbMSWord->setChecked(true);
    d.bbExportClick();
    ASSERT_TRUE(d.LastFile().endsWith(QStringLiteral(".odt"))) << d.LogText().toStdString();
    const QList<OdtParagraph> ps = OdtParagraphs(d.LastFile());
    QStringList texts;
    for (const OdtParagraph &p : ps)
        texts << p.text;
    // Two title paragraphs, nine for the full advertisement, and six for the second, which lacks
    // the rooms, district and price lines (9 - 3 = 6).
    ASSERT_EQ(texts.size(), 2 + 9 + 6);
    EXPECT_EQ(ps[0].size, 14);
    EXPECT_EQ(texts[1], QString(36, QLatin1Char('-')));
    EXPECT_EQ(texts[2], QStringLiteral("10.05.2024 12:00:00"));
    EXPECT_EQ(ps[2].size, 7);
    EXPECT_EQ(texts[3], QStringLiteral("Тип: кв    [продажа]"));
    EXPECT_EQ(ps[3].size, 10);
    EXPECT_EQ(texts[4], QStringLiteral("Комнат: 2"));
    EXPECT_EQ(texts[5], QStringLiteral("Район: Центр"));
    EXPECT_EQ(texts[6], QStringLiteral("Текст <b>&\"x\""));
    EXPECT_EQ(texts[7], QStringLiteral(">Цена: 50000дол"));
    EXPECT_EQ(texts[8], QStringLiteral(">Тел: 0501112233   "));
    EXPECT_EQ(texts[9], QStringLiteral("Источник: https://site.ua"));
    EXPECT_EQ(texts[10], QString(87, QLatin1Char('-')));
    // the second: no rooms, district or price line
    const QStringList second = texts.mid(11);
    EXPECT_EQ(second.value(0), QStringLiteral("09.05.2024"));
    // Checked over the whole second part, so that a bare label without a value would also be
    // caught.
    for (const QString &t : second) {
        EXPECT_FALSE(t.startsWith(QStringLiteral("Комнат:")));
        EXPECT_FALSE(t.startsWith(QStringLiteral("Район:")));
        EXPECT_FALSE(t.startsWith(QStringLiteral(">Цена:")));
    }
    EXPECT_EQ(second.value(2), QStringLiteral("Без цены"));
}

TEST_F(AdExportTest, OtherBrowsersMarkOnlyUnmarkedAndNumberedEndsOnTheLastRow)
{
    // a browser of another table, as the export sees one: its list "qInet",
    // its period and its grid
    QWidget other;
    auto *d1 = new QDateEdit(QDate(2024, 5, 1), &other);
    // The export is given just a QWidget here, so the object names are what identify the dates and
    // the list; renaming one would break the link.
    d1->setObjectName(QStringLiteral("dInet1"));
    d1->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    auto *d2 = new QDateEdit(QDate(2024, 5, 31), &other);
    d2->setObjectName(QStringLiteral("dInet2"));
    d2->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    auto *list = new SqlRowsModel(&other);
    list->setObjectName(QStringLiteral("qInet"));
    auto *grid = new DataGrid(&other);
    grid->setColumns({MakeColumn(QStringLiteral("colID"), QStringLiteral("ID"), QStringLiteral("ID"), 40)});
    grid->setModel(list);
    // One row for each kind of mark; the expected result further down is 3, 10, 2, so here only
    // the unmarked row changes.
    for (int isok : {0, 10, 2}) {
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into INET_BK (ID, MSG, TEL1, DATEINP, PL, CENA, VALUTA, ISOK) "
                           "values (?, 'bk', '0501', ?, 'кв', 100, 'дол', ?)"),
            {id, QDateTime(QDate(2024, 5, 5), QTime(10, 0)), isok});
    }
    // Opened after the inserts, because the list has to hold the three rows when the export walks
    // it.
    list->open(dm1->inData, QStringLiteral("select * from INET_BK order by ID"));
    // Starting on the first row gives meaning to the last check, where the current row has become
    // 2.
    grid->setCurrentRow(0);

    ui->answers << QMessageBox::Yes;
    const QString file = adexport::RunForBrowser(&other, QStringLiteral("TfInfoAnalizBK.N23Click"));
    ASSERT_FALSE(file.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("select isok from INET_BK order by ID"));
    QList<int> marks;
    while (q.next())
        marks << q.value(0).toInt();
    EXPECT_EQ(marks, (QList<int>{3, 10, 2}));
    EXPECT_EQ(xlsx::Read(file).sheets.value(0).text("B1"),
              QStringLiteral("Информация по недвижимости за период 01.05.2024-31.05.2024"));

    ASSERT_EQ(ui->shownFiles.size(), 1);   // the path on screen after the program opened it
    EXPECT_EQ(ui->shownFiles[0].path, QDir::toNativeSeparators(file));

    ui->externalResult = false;   // and without a program for spreadsheets
    const QString numbered = adexport::RunForBrowser(&other, QStringLiteral("TfInfoAnalizBK.xt1Click"));
    EXPECT_FALSE(numbered.isEmpty());
    ASSERT_EQ(ui->shownFiles.size(), 2);
    EXPECT_EQ(ui->shownFiles[1].path, QDir::toNativeSeparators(numbered));
    // Rows count from 0, so 2 is the last of the three: unlike the first layout, which returns to
    // its row, the numbered one stays where its walk ended.
    EXPECT_EQ(grid->currentRow(), 2);
}

TEST_F(AdExportTest, WithoutADesktopProgramEveryExportShowsItsPath)
{
    ad(QStringLiteral("Продам 2-комнатную"), QDateTime(QDate(2024, 5, 3), QTime(14, 30)));
    TfInfoAnaliz *b = browser();
    ASSERT_EQ(b->RowCount(), 1);
    ui->externalResult = false;   // no program opens spreadsheets or documents here
    TfExportData d(b);
    for (QRadioButton *choice : {d.rb1, d.rb2, d.rb7, d.rbMSWord}) {
        // Cleared on each pass, so that a size of 1 means this export showed its path exactly
        // once.
        ui->shownFiles.clear();
        choice->setChecked(true);
        d.bbExportClick();
        ASSERT_FALSE(d.LastFile().isEmpty()) << choice->text().toStdString();
        ASSERT_EQ(ui->shownFiles.size(), 1) << choice->text().toStdString();
        EXPECT_EQ(ui->shownFiles[0].path, QDir::toNativeSeparators(d.LastFile()));
        EXPECT_TRUE(ui->shownFiles[0].note.contains(QStringLiteral("не найдена"))) << ui->shownFiles[0].note.toStdString();
        EXPECT_GT(QFileInfo(d.LastFile()).size(), 0);
    }
    // the ending's folder button, and what it says when no program shows folders either
    exportfile::FileReadyDialog ready(d.LastFile(), QString(), false);
    EXPECT_TRUE(ready.ePath->isReadOnly());
    ui->external.clear();
    // externalResult is still false, so opening the folder fails as well and the dialog must
    // answer with a message that holds the path.
    ready.bFolder->click();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].kind, QStringLiteral("folder"));
    // Compared as directories, not as strings, so a different spelling of the same path doesn't
    // matter.
    EXPECT_EQ(QDir(ui->external[0].target), QDir(dir + QStringLiteral("Export")));
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_TRUE(ui->messages.last().text.contains(QDir::toNativeSeparators(QFileInfo(d.LastFile()).absolutePath())));

    // a folder that cannot be written: said so, nothing shown as written
    ui->shownFiles.clear();
    ASSERT_TRUE(QDir(dir + QStringLiteral("Export")).removeRecursively());
    // A plain file with the folder's name stops the folder from being created, which works
    // whatever rights the test runs with.
    QFile blocker(dir + QStringLiteral("Export"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    d.rb1->setChecked(true);
    d.bbExportClick();
    EXPECT_TRUE(ui->shownFiles.isEmpty());
    EXPECT_TRUE(d.LogText().contains(QStringLiteral("Ошибка экспорта: Не удалось создать папку")));
}
