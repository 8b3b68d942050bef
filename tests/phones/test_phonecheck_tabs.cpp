// The phone check's service history, complaints and companion-store tabs,
// and the history's spreadsheet report.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "companion/store_fixture.h"
#include "companion/storedb.h"
#include "companion/storephotos.h"
#include "phones/proverkatel.h"
#include "platform/datagrid.h"
#include "platform/xlsxreader.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTabWidget>

namespace {

// Builds a reply body the way the tabs expect to receive it: the lines are joined with CRLF,
// encoded as Windows-1251, and the resulting bytes turned into Base64.
QByteArray Base64Lines(const QStringList &lines)
{
    QStringEncoder enc("windows-1251");
    return QByteArray(enc(lines.join(QStringLiteral("\r\n")))).toBase64();
}

// Eleven fields parted by "##": text, link, four numbers, date, two flags, name and a last mark.
// The second number is the short "1234", and the run of "######" after it leaves the third and
// fourth numbers empty.
const QString kLine = QStringLiteral("Продам дом##http://ex.test/a##+79161234567##1234######01.02.2024##0##1##Иван##1");

// Runs the phone check window against a local fake service. Each test gets a fresh fixture, so
// request counts start from zero; the tests open the window themselves, once its numbers and any
// special replies are decided.
class PhoneCheckTabs : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        MainForm = main = new TMainForm;
        SNUM = QStringLiteral("A1B2");
        VersionText = QStringLiteral("1.0.0.1");
        ServerUrl = fake.url();
        fake.route(QStringLiteral("/inet_info/tel_find_post.php"), Base64Lines({kLine}));
        // A complaint line has five fields: text, three numbers and a date. In the first line the
        // second number is empty; the second line has only the number "123", too short to be kept,
        // so one row is expected from this reply.
        fake.route(QStringLiteral("/inet_info/bad_tel_find.php"),
                   Base64Lines({QStringLiteral("грубят##79161234567####0671234567##01.02.2024 10:00"),
                                QStringLiteral("нет номера##123")}));
    }
    void TearDown() override
    {
        // The window goes before the main form, and both go before the database is taken down. A
        // test that has already deleted the window sets w to nullptr, which makes this delete do
        // nothing.
        delete w;
        w = nullptr;
        delete main;
        main = nullptr;
        MainForm = nullptr;
        DbTest::TearDown();
    }
    // Fills in the number and the link before showing the window, so nothing is typed into it once
    // it is visible.
    void open(const QString &tel, const QString &link = {})
    {
        w = new TfProverkaTel;
        fProverkaTel = w;
        w->eTel->setText(tel);
        w->eLNK->setText(link);
        w->show();
    }
    // Goes through tbLocal first because a QTabWidget reports a change only when the current page
    // really changes. Without the detour a second visit to the tab already open would trigger
    // nothing, and the checks on repeated requests would prove nothing.
    void visit(QWidget *tab)
    {
        w->PageControl1->setCurrentWidget(w->tbLocal);
        w->PageControl1->setCurrentWidget(tab);
    }

    FakeService fake;
    TMainForm *main = nullptr;
    TfProverkaTel *w = nullptr;
};

} // namespace

TEST_F(PhoneCheckTabs, HistoryAskedOncePerSetOfNumbers)
{
    open(QStringLiteral("79161234567"));
    visit(w->tbInet);
    // The count must be exactly one before last() is used, as the checks below read that request.
    ASSERT_EQ(fake.count(QStringLiteral("/inet_info/tel_find_post.php")), 1);
    const FakeRequest r = fake.last(QStringLiteral("/inet_info/tel_find_post.php"));
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    QStringList names;
    for (const FakePart &p : r.parts)
        names << p.name;
    // The names are compared as an ordered list, so the order of the parts matters too. Unused
    // numbers and the empty link are still sent, as parts with an empty value.
    EXPECT_EQ(names, (QStringList{"SNUM", "TEL1", "TEL2", "TEL3", "TEL4", "URL"}));
    EXPECT_EQ(r.part(QStringLiteral("TEL1"))->value, QStringLiteral("79161234567"));
    EXPECT_EQ(r.part(QStringLiteral("TEL2"))->value, QString());
    EXPECT_EQ(r.part(QStringLiteral("URL"))->value, QString());

    ASSERT_EQ(w->mtInet->rowCount(), 1);
    // The flags of kLine are "0" and "1", which the grid shows as "Пр". The second number "1234"
    // comes out empty in the next check because it is shorter than six characters.
    EXPECT_EQ(w->dxDBGrid2->cellText(0, QStringLiteral("colop")), QStringLiteral("Пр"));
    EXPECT_EQ(w->dxDBGrid2->cellText(0, QStringLiteral("colTEL2")), QString());
    EXPECT_EQ(w->dxDBGrid2->cellText(0, QStringLiteral("colFIO")), QStringLiteral("Иван"));
    EXPECT_FALSE(w->dxDBGrid2->cellStyle(0, QStringLiteral("colZT")).icon.isNull());
    EXPECT_EQ(w->dxDBGrid2->footerText(QStringLiteral("colMSG")), QStringLiteral("Кол-во: 1"));
    EXPECT_FALSE(w->Panel15->isVisible());

    visit(w->tbInet);   // coming back asks nothing
    EXPECT_EQ(fake.count(QStringLiteral("/inet_info/tel_find_post.php")), 1);
    // Changing any one number makes the loaded history stale: the rows must vanish at once, before
    // the tab is visited again. The next visit then sends one new request, which brings the count
    // from 1 to 2.
    w->eTel2->setText(QStringLiteral("0501234567"));
    EXPECT_EQ(w->mtInet->rowCount(), 0);
    visit(w->tbInet);
    EXPECT_EQ(fake.count(QStringLiteral("/inet_info/tel_find_post.php")), 2);
}

TEST_F(PhoneCheckTabs, HistoryBadInput)
{
    // A first number of 5 characters and no link: nothing is asked.
    open(QStringLiteral("12345"));
    visit(w->tbInet);
    visit(w->tsBad);
    // Called without a path, count() covers both services, so this shows that neither tab sent
    // anything.
    EXPECT_EQ(fake.count(), 0);
    delete w;
    w = nullptr;

    // The first line has a link and a valid number but "xx" in the date field, so it is left out
    // and counted; kLine after it must still be shown. One row remains, and the state label
    // mentions the one skipped line.
    fake.route(QStringLiteral("/inet_info/tel_find_post.php"),
               Base64Lines({QStringLiteral("плохая дата##http://ex.test/x##0501234567########xx"), kLine}));
    open(QStringLiteral("79161234567"));
    visit(w->tbInet);
    EXPECT_EQ(w->mtInet->rowCount(), 1);
    EXPECT_TRUE(w->lbInetState->text().contains(QStringLiteral("1"))) << w->lbInetState->text().toStdString();
    delete w;
    w = nullptr;

    // The service down: the error in the tab, and the next visit asks again.
    fake.route(QStringLiteral("/inet_info/tel_find_post.php"), QStringLiteral("ошибка"), 500);
    open(QStringLiteral("79161234567"));
    // A failed request must not mark these numbers as already asked. That is why the later visit,
    // with the same number and in the same window, fetches the row, and its success also clears
    // the error text.
    visit(w->tbInet);
    EXPECT_EQ(w->mtInet->rowCount(), 0);
    EXPECT_FALSE(w->lbInetState->text().isEmpty());
    EXPECT_FALSE(w->Panel15->isVisible());
    fake.route(QStringLiteral("/inet_info/tel_find_post.php"), Base64Lines({kLine}));
    visit(w->tbInet);
    EXPECT_EQ(w->mtInet->rowCount(), 1);
    EXPECT_TRUE(w->lbInetState->text().isEmpty());
}

TEST_F(PhoneCheckTabs, ComplaintsWithTheNumberEncoded)
{
    // In a query string a bare "+" is commonly read as a space. The number has to be
    // percent-encoded to arrive as "+79161234567", which the check of TEL1 proves.
    open(QStringLiteral("+79161234567"));
    visit(w->tsBad);
    ASSERT_EQ(fake.count(QStringLiteral("/inet_info/bad_tel_find.php")), 1);
    const FakeRequest r = fake.last(QStringLiteral("/inet_info/bad_tel_find.php"));
    EXPECT_EQ(r.query(QStringLiteral("TEL1")), QStringLiteral("+79161234567"));
    EXPECT_EQ(r.query(QStringLiteral("SNUM")), QStringLiteral("A1B2"));
    EXPECT_EQ(r.query(QStringLiteral("v")), QStringLiteral("1.0.0.1"));
    ASSERT_EQ(w->mtBad->rowCount(), 1);
    // Complaint rows are numbered from 0, while history rows start from 1.
    EXPECT_EQ(w->mtBad->value(0, QStringLiteral("ID")).toInt(), 0);
    EXPECT_EQ(w->mtBad->value(0, QStringLiteral("TEL3")).toString(), QStringLiteral("0671234567"));
    EXPECT_EQ(w->dxDBGridBad->currentRow(), 0);
    visit(w->tsBad);
    EXPECT_EQ(fake.count(QStringLiteral("/inet_info/bad_tel_find.php")), 1);
}

TEST_F(PhoneCheckTabs, HistoryReport)
{
    // The first pass reports one history row with a program available to open the file; the second
    // has an empty history and no such program. The flag therefore also serves as the expected
    // value in the checks below.
    for (const bool empty : {false, true}) {
        if (empty)
            fake.route(QStringLiteral("/inet_info/tel_find_post.php"), QByteArray());
        open(QStringLiteral("79161234567"));
        visit(w->tbInet);
        // The recorded calls are cleared in each pass, so the sizes checked below count only what
        // this report caused.
        ui->external.clear();
        ui->shownFiles.clear();
        ui->externalResult = !empty;   // the second time no program opens spreadsheets
        w->sbExcelClick();
        // Stops here if no report was written, since the path is read back as a workbook further
        // down.
        ASSERT_FALSE(w->LastReport().isEmpty());
        EXPECT_TRUE(w->LastReport().startsWith(dir + QStringLiteral("Export/")));
        ASSERT_EQ(ui->external.size(), 1);   // handed to the desktop's program
        ASSERT_EQ(ui->shownFiles.size(), 1);   // and its path shown either way
        EXPECT_EQ(ui->shownFiles[0].path, QDir::toNativeSeparators(w->LastReport()));
        EXPECT_EQ(ui->shownFiles[0].note.contains(QStringLiteral("не найдена")), empty);
        const xlsx::ReadBook book = xlsx::Read(w->LastReport());
        ASSERT_TRUE(book.error.isEmpty()) << book.error.toStdString();
        ASSERT_EQ(book.sheets.size(), 1);
        const xlsx::ReadSheet &s = book.sheets[0];
        EXPECT_EQ(s.name, QStringLiteral("Отчет"));
        // The title is compared exactly, and the three spaces after the number are part of it.
        EXPECT_EQ(s.text(QStringLiteral("B1")), QStringLiteral("Проверка телефона 79161234567   "));
        const QStringList headers{"#", "Дата", "Объявление", "Имя", "Тел1", "Тел2", "Link"};
        // Cells are keyed by row and column from zero, so {2, c} is row 3 of the sheet. The same
        // holds for lastRow(): 2 means the headers are the last row, and 3 means one data row
        // follows, the one read as A4 to G4.
        for (int c = 0; c < 7; ++c) {
            EXPECT_EQ(s.cells.value({2, c}).text, headers[c]);
            EXPECT_TRUE(book.style(s.cells.value({2, c})).border) << c;
        }
        if (empty) {
            EXPECT_EQ(s.lastRow(), 2);
        } else {
            EXPECT_EQ(s.lastRow(), 3);
            EXPECT_EQ(s.text(QStringLiteral("A4")), QStringLiteral("Пр"));
            EXPECT_EQ(s.text(QStringLiteral("B4")), QStringLiteral("01.02.2024"));
            EXPECT_EQ(s.text(QStringLiteral("D4")), QStringLiteral("Иван"));
            EXPECT_EQ(s.text(QStringLiteral("G4")), QStringLiteral("http://ex.test/a"));
            // "@" is the spreadsheet format for text, which keeps the program from reading the
            // advertisement as a number or a date.
            EXPECT_EQ(book.style(s.cell(QStringLiteral("C4"))).numberFormat, QStringLiteral("@"));
        }
        delete w;
        w = nullptr;
    }
}

namespace {

// Runs the companion-store tab on a store database, with neither a main form nor a fake service.
// The window is deleted before the base class takes the store down.
class PhoneCheckStore : public StoreTest {
protected:
    void TearDown() override
    {
        delete w;
        w = nullptr;
        StoreTest::TearDown();
    }
    TfProverkaTel *w = nullptr;
};

} // namespace

TEST_F(PhoneCheckStore, ObjectsOfTheNumbersAndTheirDeletion)
{
    // The flat and the warehouse below deliberately share the id 501 in different tables. The
    // number sits in TEL3 here and in TEL1 there, so the search has to look at more than the first
    // column.
    storeSql(QStringLiteral("insert into KV (ID, GOROD, TEL3, ETAZH, ETAZHNOST, S1, S2, S3, CENA, ED, DATEPROZV, FLAG1, "
                            "ARENDA, PRODAZHA, KOMNAT) values (501, 'Киев', '79161234567', 3, 9, 50, 30, 8, 45000, 'дол', "
                            "'2024-03-05', 1, 0, 1, 2)"));
    storeSql(QStringLiteral("insert into FOTO (ID, IDOBJ) values (1, 501)"));
    storeSql(QStringLiteral("insert into FOTO (ID, IDOBJ) values (2, 501)"));
    storeSql(QStringLiteral("insert into SKLAD (ID, BEREG, TEL1, ARENDA, PRODAZHA, CENAAREMDIALL, ED_AR, CENAPROD, ED_PR, "
                            "FLAG2, PARTNER) values (501, 'Левый', '79161234567', 1, 1, 1000, 'грн', 90000, 'дол', 0, 1)"));
    w = new TfProverkaTel;
    w->eTel->setText(QStringLiteral("79161234567"));
    w->show();
    w->PageControl1->setCurrentWidget(w->tsTavo);
    ASSERT_EQ(w->StoreRows().size(), 2);
    // Warehouses come first; it is offered both ways and shows the sale price.
    const storesearch::StoreRow &sklad = w->StoreRows()[0];
    EXPECT_EQ(sklad.typeObj, QStringLiteral("Склад"));
    EXPECT_EQ(sklad.cena, 90000);
    EXPECT_EQ(sklad.valuta, QStringLiteral("дол"));
    // A partner's row (not the current one) is violet.
    w->dxDBGrid3->setCurrentRow(1);
    EXPECT_EQ(w->dxDBGrid3->cellStyle(0, QStringLiteral("colid")).background, QColor(128, 0, 255));
    EXPECT_EQ(w->DBMemo1->toPlainText(), QString());
    const storesearch::StoreRow &kv = w->StoreRows()[1];
    EXPECT_EQ(kv.typeObj, QStringLiteral("Квартира"));
    // Floor 3 of 9 becomes "3/9", and the three areas 50, 30 and 8 are joined into one text. The
    // photograph count of 2 comes from the two FOTO rows whose IDOBJ is 501.
    EXPECT_EQ(kv.ee, QStringLiteral("3/9"));
    EXPECT_EQ(kv.s, QStringLiteral("50/30/8 м2"));
    EXPECT_EQ(kv.dateProzv, QStringLiteral("2024-03-05"));
    EXPECT_EQ(kv.foto, 2);
    EXPECT_EQ(kv.tels[2], QStringLiteral("7916123456"));   // cut to its column
    EXPECT_EQ(kv.tel.trimmed(), QStringLiteral("79161234567"));

    // "Фото в "Таво"" opens the photographs of the flat.
    w->dxDBGrid3->setCurrentRow(1);
    EXPECT_TRUE(w->N5->isEnabled());
    // This handler stands in for the user when the dialog opens. It checks that the dialog
    // received both the id and the source table, since the id alone would also fit the warehouse,
    // and then cancels.
    ui->dialogs = {[](QDialog *d) {
        auto *f = qobject_cast<TfFoto *>(d);
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(f->seID->value(), 501);
            EXPECT_EQ(f->eSrc->text(), QStringLiteral("KV"));
        }
        return int(QDialog::Rejected);
    }};
    w->N5->trigger();
    EXPECT_EQ(ui->dialogNames.value(0), QStringLiteral("fFoto"));

    // The flat (same id as the warehouse) goes from its own table only.
    w->dxDBGrid3->setCurrentRow(1);
    // The answer is queued before the click because the deletion asks for confirmation while the
    // click is being handled.
    ui->answers = {QMessageBox::Yes};
    w->N3DeleteTavoClick();
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from kv")).toInt(), 0);
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from sklad")).toInt(), 1);
    ASSERT_EQ(w->StoreRows().size(), 1);
    EXPECT_EQ(w->StoreRows()[0].tbl, QStringLiteral("sklad"));

    // Another number: the list follows it; the delete item obeys the ini.
    DeleteTavo = QStringLiteral("No");
    w->eTel->setText(QStringLiteral("0000000000"));
    // Typing another number empties the list without a change of tab; coming back to the tab must
    // find nothing for it either.
    EXPECT_TRUE(w->StoreRows().isEmpty());
    w->PageControl1->setCurrentWidget(w->tbLocal);
    w->PageControl1->setCurrentWidget(w->tsTavo);
    EXPECT_TRUE(w->StoreRows().isEmpty());
}

TEST_F(PhoneCheckStore, UnreachableStoreKeepsTheRows)
{
    storeSql(QStringLiteral("insert into KV (ID, TEL1, FLAG1) values (7, '0501234567', 1)"));
    w = new TfProverkaTel;
    w->eTel->setText(QStringLiteral("0501234567"));
    w->show();
    w->PageControl1->setCurrentWidget(w->tsTavo);
    ASSERT_EQ(w->StoreRows().size(), 1);
    // The open connection is closed first, so that the next visit has to connect again through the
    // alias, which is then pointed at a file that does not exist.
    store::Db().close();
    writeAliases(QStringLiteral("du_zavo=") + dir + QStringLiteral("Data/missing.gdb\n"));
    w->PageControl1->setCurrentWidget(w->tbLocal);
    w->PageControl1->setCurrentWidget(w->tsTavo);
    // A failed connection leaves the earlier row on display and puts the reason in the state
    // label, so the failure does not look like an empty result.
    EXPECT_EQ(w->StoreRows().size(), 1);
    EXPECT_FALSE(w->lbTavoState->text().isEmpty());
}
