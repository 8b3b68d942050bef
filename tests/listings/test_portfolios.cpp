// Portfolios: creating, renaming and deleting them, entries with their
// duplicate test, the entry search, the type guessed from the text, the
// source page, the print and the spreadsheet.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/infoanaliz.h"
#include "listings/portfel.h"
#include "platform/datagrid.h"
#include "platform/xlsxreader.h"
#include "support/db_fixture.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QToolButton>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QSpinBox>
#include <QTableView>

// Checks the portfolio code at two levels: functions called directly with plain values, and
// windows driven through their own handlers against the test database. The fixture puts
// advertisements in INET and entries in msg_portfel; each window test then acts and compares SQL
// results, the window's datasets and the messages gathered in ui. Scripted dialog handlers and
// answers must be queued before the call that asks for them. The global idPortfel carries the
// current portfolio between the tests, the dialogs and the window, so it is set before a window or
// dialog that has to start from a given portfolio.
TEST(AdTypeClassifier, RulesInTheirOrder)
{
    // Many texts hold words of two types, so the table pins which rule wins: "офис 2-комнатный" is
    // кв although it names an office, while "здание под офис" is оф and not зд. Moving a rule
    // shows up here as a changed code.
    struct Case {
        const char *text;
        // An empty code means no type is guessed, even when the text holds a word that counts
        // elsewhere: "комната в общежитии" gives к, but "комната, огород" gives nothing.
        const char *code;
    } cases[] = {
        {"гараж в доме", "д"},
        {"гаражный кооператив возле дома", "гар"},
        {"Сдам парковочное место", "гар"},
        {"офис 2-комнатный", "кв"},
        {"сдам комнату в 2-комнатной квартире", "к"},
        {"Продам КВАРТИРУ в центре", "кв"},
        {"Дача у реки", "дача"},
        {"склад 200 м", "скл"},
        {"Нежилое помещение", "пом"},
        {"магазин на рынке", "маг"},
        {"кафе на набережной", "кафе"},
        {"участок 6 соток", "уч"},
        {"гостиница в центре", "гост"},
        {"здание 500 м2", "зд"},
        {"здание под офис", "оф"},
        {"Продам коттедж", "д"},
        {"продам 1/2 дома", "д"},
        {"комната в общежитии", "к"},
        {"комната, огород", ""},
        {"действующий бизнес 2-этажный", ""},
        {"продам велосипед", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(portfel::AdTypeClassifier(QString::fromUtf8(c.text)), QString::fromUtf8(c.code)) << c.text;
}

TEST(PortfolioLinks, OnlyWebAddressesOpen)
{
    EXPECT_TRUE(portfel::IsWebLink(QStringLiteral("http://site.ua/a/b")));
    EXPECT_TRUE(portfel::IsWebLink(QStringLiteral(" https://site.ru/x?y=1 ")));
    for (const char *bad : {"javascript:alert(1)", "file:///etc/passwd", "site.ua/a", "ftp://site.ua", "http://"})
        EXPECT_FALSE(portfel::IsWebLink(QString::fromLatin1(bad))) << bad;
}

class PortfolioTest : public DbTest {
protected:
    // The window is deleted before the base class takes its part down, because its datasets work
    // on the database the base fixture provides. A test that opened no window relies on deleting a
    // null pointer doing nothing.
    void TearDown() override
    {
        delete fPortfel;
        DbTest::TearDown();
    }
    // Puts an advertisement straight into INET and returns its id for use as an entry's idMsg. The
    // date is fixed at 3 May 2024, 10:00, so a test that browses by date must choose a period that
    // covers it.
    int ad(const QString &msg, const QString &tel1, const QString &link = {})
    {
        // rdb$database is Firebird's one-row system table, so the select gives exactly one value;
        // gen_id moves the generator on by one, which keeps the ids of several advertisements in
        // one test apart.
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, TEL2, DATEINP, RAYON, AR, PR, PL, CENA, VALUTA, ISOK, OLD, LINK) "
                           "values (?, ?, ?, '', ?, 'Центр', 0, 1, 'кв', 1000, 'дол', 0, 0, ?)"),
            {id, msg, tel1, QDateTime(QDate(2024, 5, 3), QTime(10, 0)), link});
        return id;
    }
    // Saves through SaveEntry and not by SQL, so the rows are the ones the program itself would
    // write. An idMsg of 0 stands for an entry typed in without an advertisement; no date and no
    // type are given here, and some tests depend on that.
    qint64 entry(qint64 portfolio, const QString &msg, const QString &tel1, qint64 idMsg = 0,
                 const QString &komm = {})
    {
        portfel::Entry e;
        e.portfolioId = portfolio;
        e.msg = msg;
        e.tel1 = tel1;
        e.idMsg = idMsg;
        e.komm1 = komm;
        return portfel::SaveEntry(dm1->inData, e);
    }
    // Keeps the window in the global fPortfel, which entryTexts reads and TearDown deletes, so the
    // caller must not delete it.
    TfPortfel *openWindow()
    {
        fPortfel = new TfPortfel;
        fPortfel->show();
        return fPortfel;
    }
    // Takes the rows in the order of the dataset, so comparing the list checks the order of the
    // entries as well as their texts.
    QStringList entryTexts() const
    {
        QStringList out;
        for (int r = 0; r < fPortfel->qSelMsg->rowCount(); ++r)
            out << fPortfel->qSelMsg->value(r, QStringLiteral("MSG")).toString();
        return out;
    }
};

TEST_F(PortfolioTest, CreatedWithIdOneRenamedKeepingItAndNamesStoredExactly)
{
    TfPortfel *w = openWindow();
    // The handler plays the user while the dialog is open, and what it returns is the dialog's
    // result for the code that opened it. FormShow is called by hand before the fields are read or
    // set.
    ui->dialogs << [](QDialog *dlg) {
        auto *d = qobject_cast<TfPortfelOP *>(dlg);
        d->FormShow();
        d->eName->setText(QStringLiteral("Дом"));
        d->btnSaveClick();
        return d->result();
    };
    w->SpeedButton1Click();
    EXPECT_EQ(scalar(QStringLiteral("select id from portfel where name='Дом'")).toInt(), 1);
    EXPECT_EQ(w->CurrentPortfolioId(), 1);

    ui->dialogs << [](QDialog *dlg) {
        auto *d = qobject_cast<TfPortfelOP *>(dlg);
        d->FormShow();
        EXPECT_EQ(d->eName->text(), QStringLiteral("Дом"));
        EXPECT_EQ(d->eName->maxLength(), 60);
        // Both kinds of quotes are in the name because either could end a string early if the name
        // were pasted into the SQL text; it has to come back character for character.
        d->eName->setText(QStringLiteral("Мой \"лучший\" дом's"));
        d->btnSaveClick();
        return d->result();
    };
    w->SpeedButton2Click();
    EXPECT_EQ(scalar(QStringLiteral("select name from portfel where id=1")).toString(),
              QStringLiteral("Мой \"лучший\" дом's"));
    // Still one row: renaming changes the portfolio in place and adds none.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from portfel")).toInt(), 1);
}

TEST_F(PortfolioTest, NewIdsStepOverIdsAlreadyTaken)
{
    // These rows take ids 1 and 2 without going through CreatePortfolio, so numbering that ignored
    // the table would collide with them. The first free id is 3, and the next call must go on to
    // 4.
    sql(QStringLiteral("insert into portfel (id, name) values (1, 'старый')"));
    sql(QStringLiteral("insert into portfel (id, name) values (2, 'старый 2')"));
    EXPECT_EQ(portfel::CreatePortfolio(dm1->inData, QStringLiteral("новый")), 3);
    EXPECT_EQ(portfel::CreatePortfolio(dm1->inData, QStringLiteral("ещё")), 4);
}

TEST_F(PortfolioTest, AdvertisementAddedOnceFromTheBrowser)
{
    const qint64 home = portfel::CreatePortfolio(dm1->inData, QStringLiteral("Дом"));
    const qint64 other = portfel::CreatePortfolio(dm1->inData, QStringLiteral("Другой"));
    const int x = ad(QStringLiteral("Продам 2-комнатную квартиру"), QStringLiteral("0501112233"));
    // The save handler below never touches the portfolio list, so the entry lands in this
    // portfolio only because the dialog starts from idPortfel.
    idPortfel = int(home);
    int shown = 0;
    const auto save = [&shown](QDialog *dlg) {
        auto *d = qobject_cast<TfMsgPortfel *>(dlg);
        d->FormShow();
        ++shown;
        d->btnSaveClick();
        return d->result();
    };
    // Two handlers for two requests: the dialog opens for the duplicate too, and the repeat is
    // noticed on saving. Hence shown reaches 2 while the table keeps one row and one message
    // appears.
    ui->dialogs << save << save;
    PortfolioAddRequest(nullptr, x, QStringLiteral("Продам 2-комнатную квартиру"), QStringLiteral("0501112233"), {},
                        QDateTime(QDate(2024, 5, 3), QTime(10, 0)));
    PortfolioAddRequest(nullptr, x, QStringLiteral("Продам 2-комнатную квартиру"), QStringLiteral("0501112233"), {},
                        QDateTime(QDate(2024, 5, 3), QTime(10, 0)));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from msg_portfel where idmsg=?"), {x}).toInt(), 1);
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Данное объявление уже есть у Вас в портфеле.")});
    EXPECT_EQ(scalar(QStringLiteral("select idportfel from msg_portfel where idmsg=?"), {x}).toLongLong(), home);
    // The entry keeps the advertisement's own date passed in the request, not the day it was
    // added; that moment goes into dateinpportfel, which the request does not supply.
    EXPECT_EQ(scalar(QStringLiteral("select cast(dateinp as date) from msg_portfel where idmsg=?"), {x}).toDate(),
              QDate(2024, 5, 3));
    EXPECT_FALSE(scalar(QStringLiteral("select dateinpportfel from msg_portfel where idmsg=?"), {x}).isNull());

    // the same advertisement goes into another portfolio
    ui->dialogs << [&](QDialog *dlg) {
        auto *d = qobject_cast<TfMsgPortfel *>(dlg);
        d->FormShow();
        // The portfolio is found by the id stored with the list item, so the order of the names
        // does not matter.
        d->cbPortfel->setCurrentIndex(d->cbPortfel->findData(other));
        d->btnSaveClick();
        return d->result();
    };
    PortfolioAddRequest(nullptr, x, QStringLiteral("Продам 2-комнатную квартиру"), QStringLiteral("0501112233"), {},
                        QDateTime());
    // The duplicate test works within one portfolio: the same idmsg may stand once in each, which
    // makes two rows here.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from msg_portfel where idmsg=?"), {x}).toInt(), 2);
    // Saving into another portfolio makes that one current for whatever follows.
    EXPECT_EQ(idPortfel, other);

    // without a first phone nothing is saved, the dialog stays and says why
    ui->dialogs << [&](QDialog *dlg) {
        auto *d = qobject_cast<TfMsgPortfel *>(dlg);
        d->FormShow();
        d->btnSaveClick();
        // A refused save leaves the dialog without an Accepted result, so the handler itself
        // returns Rejected to end it, as a user would by cancelling.
        EXPECT_NE(d->result(), QDialog::Accepted);
        return int(QDialog::Rejected);
    };
    PortfolioAddRequest(nullptr, 0, QStringLiteral("текст"), QString(), {}, QDateTime());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from msg_portfel")).toInt(), 2);
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Введите телефон объявления."));
}

TEST_F(PortfolioTest, BrowserItemOpensTheDialogWithTheAdvertisement)
{
    const qint64 home = portfel::CreatePortfolio(dm1->inData, QStringLiteral("Дом"));
    idPortfel = int(home);
    ad(QStringLiteral("Сдам дом у моря"), QStringLiteral("0671234567"));
    TfInfoAnaliz b;
    b.show();
    // The period has to include 3 May 2024, the date ad() gives, or the browser would have no row
    // for N22Click to pass on.
    b.dInet1->setDate(QDate(2024, 5, 1));
    b.dInet2->setDate(QDate(2024, 5, 31));
    b.RadioButton3Click();
    ASSERT_EQ(b.RowCount(), 1);
    QString msg, tel;
    // The fields are copied out while the dialog is open and compared after N22Click returns.
    ui->dialogs << [&](QDialog *dlg) {
        auto *d = qobject_cast<TfMsgPortfel *>(dlg);
        d->FormShow();
        msg = d->MSG->toPlainText();
        tel = d->tel1->text();
        d->btnSaveClick();
        return d->result();
    };
    b.N22Click();
    EXPECT_EQ(msg, QStringLiteral("Сдам дом у моря"));
    EXPECT_EQ(tel, QStringLiteral("0671234567"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from msg_portfel where idportfel=?"), {home}).toInt(), 1);
}

TEST_F(PortfolioTest, SearchTakesTheTextLiterally)
{
    const qint64 p = portfel::CreatePortfolio(dm1->inData, QStringLiteral("Поиск"));
    entry(p, QStringLiteral("Скидка 10% на \"дом\""), QStringLiteral("0501"));
    entry(p, QStringLiteral("Скидка 10 на дом"), QStringLiteral("0502"));
    entry(p, QStringLiteral("Гараж"), QStringLiteral("0673334455"), 0, QStringLiteral("только в примечании"));
    idPortfel = int(p);
    TfPortfel *w = openWindow();
    EXPECT_EQ(w->qSelMsg->rowCount(), 3);
    // The search is a literal, case-sensitive part of the text or the phone. As LIKE wildcards "_"
    // would match all three rows and "10%" both discounts; taken literally they give 0 and 1.
    // "3334" is found inside 0673334455, "примечании" stands only in the note and is not found,
    // and an empty search shows everything.
    struct Case {
        const char *search;
        int rows;
    } cases[] = {{"\"", 1}, {"%'", 0}, {"10%", 1}, {"_", 0}, {"3334", 1}, {"Скидка", 2},
                 {"скидка", 0}, {"примечании", 0}, {"", 3}};
    for (const Case &c : cases) {
        // Setting the text is enough to run the search; no button is pressed.
        w->eSearchPortfel->setText(QString::fromUtf8(c.search));
        EXPECT_EQ(w->qSelMsg->rowCount(), c.rows) << c.search;
    }
    // A database error would have left a message, so this shows that the quotes and the percent
    // sign did not break the query.
    EXPECT_TRUE(ui->messages.isEmpty());
    // the type column follows the text
    w->eSearchPortfel->setText(QStringLiteral("Гараж"));
    // entry() saved no type, so the code in the column comes from the words of the advertisement.
    EXPECT_EQ(w->dxDBGrid1->cellText(0, QStringLiteral("colPL")), QStringLiteral("гар"));
}

TEST_F(PortfolioTest, DeletingEntriesAndThePortfolioWithThem)
{
    const qint64 p = portfel::CreatePortfolio(dm1->inData, QStringLiteral("А"));
    const qint64 q = portfel::CreatePortfolio(dm1->inData, QStringLiteral("Б"));
    entry(p, QStringLiteral("первое"), QStringLiteral("1"));
    entry(p, QStringLiteral("второе"), QStringLiteral("2"));
    entry(p, QStringLiteral("третье"), QStringLiteral("3"));
    // An entry in the second portfolio, there to show that deleting the first does not reach
    // beyond its own rows.
    entry(q, QStringLiteral("чужое"), QStringLiteral("4"));
    idPortfel = int(p);
    TfPortfel *w = openWindow();
    ASSERT_EQ(w->qSelMsg->rowCount(), 3);
    // The current row and the selection are both put on the first entry, so the command has one
    // clear target.
    w->dxDBGrid1->setCurrentRow(0);
    w->dxDBGrid1->view()->selectRow(0);
    ui->answers << QMessageBox::Yes;
    w->BitBtn10Click();
    EXPECT_EQ(entryTexts(), (QStringList{QStringLiteral("второе"), QStringLiteral("третье")}));
    // After a deletion the entry that followed becomes the current one, so the user keeps their
    // place in the list.
    EXPECT_EQ(w->dxDBGrid1->currentValue(QStringLiteral("MSG")).toString(), QStringLiteral("второе"));

    // Answering No must leave the portfolio; the count of 2 is taken before the same command is
    // repeated with Yes.
    ui->answers << QMessageBox::No;
    w->SpeedButton3Click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from portfel")).toInt(), 2);
    ui->answers << QMessageBox::Yes;
    w->SpeedButton3Click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from portfel where id=?"), {p}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from msg_portfel where idportfel=?"), {p}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from msg_portfel where idportfel=?"), {q}).toInt(), 1);
}

// The commands on a portfolio and on an entry wait for one: none without
// portfolios, the portfolio's own with an empty one, all with an entry.
TEST_F(PortfolioTest, CommandsWaitForAPortfolioAndAnEntry)
{
    TfPortfel *w = openWindow();
    // Reads the states afresh at each call. The first three commands belong to the portfolio, the
    // other six to an entry, which is why the lists below change in those two groups.
    auto live = [w] {
        return QList<bool>{w->SpeedButton2->isEnabled(), w->SpeedButton3->isEnabled(), w->BitBtn1->isEnabled(),
                           w->BitBtn6->isEnabled(),      w->BitBtn10->isEnabled(),    w->N1->isEnabled(),
                           w->N19->isEnabled(),          w->Web1->isEnabled(),        w->N18->isEnabled()};
    };
    EXPECT_EQ(live(), QList<bool>(9, false));
    const qint64 p = portfel::CreatePortfolio(dm1->inData, QStringLiteral("А"));
    // The portfolio was created behind the open window's back, so the window has to reload before
    // its commands can follow; the same goes for ReopenEntries after the entry is saved.
    w->ReopenPortfolios(p);
    EXPECT_EQ(live(), (QList<bool>{true, true, true, false, false, false, false, false, false}));
    entry(p, QStringLiteral("первое"), QStringLiteral("1"));
    w->ReopenEntries();
    EXPECT_EQ(live(), QList<bool>(9, true));
    // The last entry deleted: the entry's commands wait again.
    ui->answers << QMessageBox::Yes;
    w->BitBtn10Click();
    ASSERT_EQ(w->qSelMsg->rowCount(), 0);
    EXPECT_EQ(live(), (QList<bool>{true, true, true, false, false, false, false, false, false}));
}

TEST_F(PortfolioTest, SourcePageOnlyForWebLinks)
{
    const qint64 p = portfel::CreatePortfolio(dm1->inData, QStringLiteral("Ссылки"));
    const int bad = ad(QStringLiteral("плохая"), QStringLiteral("1"), QStringLiteral("javascript:alert(1)"));
    const int good = ad(QStringLiteral("хорошая"), QStringLiteral("2"), QStringLiteral("https://site.ua/ad/5"));
    const int none = ad(QStringLiteral("без ссылки"), QStringLiteral("3"));
    entry(p, QStringLiteral("плохая"), QStringLiteral("1"), bad);
    entry(p, QStringLiteral("хорошая"), QStringLiteral("2"), good);
    entry(p, QStringLiteral("без ссылки"), QStringLiteral("3"), none);
    idPortfel = int(p);
    TfPortfel *w = openWindow();
    QString shown;
    QString notOpened;
    // One handler is queued for three attempts, because only the https link may get as far as the
    // page dialog.
    ui->dialogs << [&](QDialog *dlg) {
        auto *d = qobject_cast<TfWWWExplorer *>(dlg);
        shown = d->eWWW->text();
        // The timer's handler is called directly, so the test does not wait for the timer.
        d->tmr1Timer();
        // "Открыть в браузере" where no browser opens the page: said.
        const qsizetype before = ui->messages.size();
        // Makes opening anything outside the program fail for this one click, then restores it.
        // The resulting message is taken off the list, so the two messages counted later are those
        // of the bad link and the missing one.
        ui->externalResult = false;
        d->SpeedButton1Click();
        ui->externalResult = true;
        if (ui->messages.size() > before)
            notOpened = ui->messages.takeLast().text;
        return int(QDialog::Accepted);
    };
    for (const char *m : {"плохая", "хорошая", "без ссылки"}) {
        // The command works on the current row, so a failed search must stop the test; otherwise
        // it would try the previous entry's link again. The order of the texts also fixes which
        // message comes first.
        ASSERT_TRUE(w->dxDBGrid1->locate(QStringLiteral("MSG"), QString::fromUtf8(m)));
        w->Web1Click();
    }
    EXPECT_EQ(shown, QStringLiteral("https://site.ua/ad/5"));
    EXPECT_TRUE(notOpened.startsWith(QStringLiteral("Не удалось открыть страницу https://site.ua/ad/5\n")))
        << notOpened.toStdString();
    EXPECT_EQ(ui->dialogNames.size(), 1);
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("javascript:alert(1)")));
    EXPECT_EQ(ui->messages[1].text, QStringLiteral("Объявление без ссылки."));
    for (const ExternalCall &c : ui->external)
        EXPECT_FALSE(c.target.startsWith(QStringLiteral("javascript"))) << c.target.toStdString();
}

TEST_F(PortfolioTest, SpreadsheetAndPrintOfTheEntries)
{
    const qint64 p = portfel::CreatePortfolio(dm1->inData, QStringLiteral("Мой <портфель>"));
    // The text up to the end of the y run is 16 + 30 + 1 + 40 = 87 characters, and with the z run
    // it is 128. The sheet breaks it at the last space, which the line break replaces, and does
    // not cut a word.
    const QString longText = QStringLiteral("Продам квартиру ") + QString(30, QLatin1Char('x')) + QStringLiteral(" ")
                             + QString(40, QLatin1Char('y')) + QStringLiteral(" ") + QString(40, QLatin1Char('z'));
    entry(p, longText, QStringLiteral("0501112233"));
    // The characters that mean something in markup must come back unchanged from the spreadsheet,
    // yet appear escaped in the printed HTML.
    entry(p, QStringLiteral("<b>&\"второе\""), QStringLiteral("0672223344"));
    idPortfel = int(p);
    TfPortfel *w = openWindow();
    // the button: without a program for spreadsheets the path is shown
    ui->externalResult = false;
    w->BitBtn11->click();
    ASSERT_EQ(ui->shownFiles.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(ui->shownFiles[0].path));
    EXPECT_TRUE(ui->shownFiles[0].note.contains(QStringLiteral("не найдена")));
    // Exports again by a direct call, which returns the path; the file is then read back, so the
    // checks below see what was really written.
    const QString file = w->ExportWorkbook();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(dir + QStringLiteral("Export")).absolutePath());

    const xlsx::ReadBook book = xlsx::Read(file);
    ASSERT_TRUE(book.error.isEmpty()) << book.error.toStdString();
    const xlsx::ReadSheet &s = book.sheets.value(0);
    EXPECT_EQ(s.name, QStringLiteral("Отчет"));
    EXPECT_EQ(s.text("B1"), QStringLiteral("Портфель Мой <портфель>"));
    EXPECT_EQ(book.style(s.cell("B1")).color, QStringLiteral("008000"));
    EXPECT_EQ((QStringList{s.text("A3"), s.text("B3"), s.text("C3"), s.text("D3")}),
              (QStringList{QStringLiteral("№"), QStringLiteral("Объявление"), QStringLiteral("Телефоны"),
                           QStringLiteral("Дата")}));
    EXPECT_EQ(s.text("A4"), QStringLiteral("1"));
    EXPECT_EQ(s.text("B4"), QStringLiteral("Продам квартиру ") + QString(30, QLatin1Char('x')) + QStringLiteral(" ")
                                + QString(40, QLatin1Char('y')) + QStringLiteral("\r\n") + QString(40, QLatin1Char('z')));
    EXPECT_EQ(s.text("C4"), QStringLiteral("0501112233"));
    EXPECT_EQ(s.text("B5"), QStringLiteral("<b>&\"второе\""));
    // entry() gave no date, and the sheet shows today's.
    EXPECT_EQ(s.text("D4"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(book.style(s.cell("D4")).fontSize, 8);
    EXPECT_TRUE(book.style(s.cell("D5")).border);
    EXPECT_EQ(s.rowHeights.value(4), 25);
    EXPECT_EQ(s.columnWidths.value(1), 100);

    const QString html = w->PrintHtml();
    EXPECT_EQ(html.count(QStringLiteral("#e0fee1")), 4);   // the second row and its three cells
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;&amp;")));

    // an empty portfolio: the title, the captions and the frame on row 3
    const qint64 empty = portfel::CreatePortfolio(dm1->inData, QStringLiteral("Пустой"));
    w->ReopenPortfolios(empty);
    ASSERT_EQ(w->qSelMsg->rowCount(), 0);
    const xlsx::ReadBook e = xlsx::Read(w->ExportWorkbook());
    // lastRow counts from zero, so 2 is row 3, the row of the captions. Entries start in row 4,
    // and an empty portfolio adds nothing there.
    EXPECT_EQ(e.sheets.value(0).lastRow(), 2);
    EXPECT_TRUE(e.style(e.sheets.value(0).cell("D3")).border);
}
