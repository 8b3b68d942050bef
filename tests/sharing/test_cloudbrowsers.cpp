// The cloud sale and rent lists and the record card.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "platform/webview.h"
#include "sharing/cloudcard.h"
#include "sharing/cloudupload.h"
#include "sharing/cloudwindows.h"
#include "support/cloud_service.h"
#include "support/db_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTcpServer>

using cloud::Kind;

namespace {

// The installation number the tests run under. SetUp puts it into SNUM, so a record stored under
// it counts as the user's own, while one stored under "X" stands for another installation's.
const QString kSnum = QStringLiteral("S-TEST-2");

// Each test gets a local service answering from an in-memory agency cloud, on top of the database
// and scripted messages of DbTest. Records are put into the store first, then a list window is
// opened or told to download again, and the test reads the grid, the messages and the log of
// requests.
class CloudBrowsers : public DbTest {
protected:
    FakeService fake;
    fakecloud::AgencyCloud store;

    // The store must be installed before a window downloads, and ServerUrl must come from the
    // running service, since the windows build their addresses from it. The membership list is
    // cleared because it is shared by the process and could hold entries of an earlier test.
    void SetUp() override
    {
        DbTest::SetUp();
        store.install(fake);
        ServerUrl = fake.url();
        SNUM = kSnum;
        IsOnline = true;
        cloud::Pauses() = {0, 0};
        cloud::Membership().Clear();
    }
    // The windows go before DbTest takes down what it prepared for them. The membership list and
    // the pauses outlive the fixture, so they are put back here; assigning {} gives the pauses
    // their default value again.
    void TearDown() override
    {
        delete fProdazhaOP_Online;
        delete fArendaOP_Online;
        cloud::Membership().Clear();
        cloud::Pauses() = {};
        DbTest::TearDown();
    }
    // Stores a sale and returns the id the store gave it, which is not the snumid passed in:
    // snumid is the record's number inside its own installation. Grid lookups and IDDEL use the
    // store's id, the membership entries of own records use snumid.
    qint64 sale(const QString &snum, int snumid, const QMap<QString, QString> &more = {})
    {
        QMap<QString, QString> f = more;
        // Written after the copy, so an SNUMID in the extra fields loses to the argument, whereas
        // a DATEINP given there is kept.
        f[QStringLiteral("SNUMID")] = QString::number(snumid);
        if (!f.contains(QStringLiteral("DATEINP")))
            f[QStringLiteral("DATEINP")] = QStringLiteral("01.02.2024");
        return store.put(Kind::Sale, snum, f);
    }
    // The window is kept in the global pointer so that TearDown can delete it. The first download
    // is called directly, so the rows are already in the grid when this returns; records stored
    // later need bbDownloadClick to appear.
    TfProdazhaOP_Online *openSale()
    {
        fProdazhaOP_Online = new TfProdazhaOP_Online;
        fProdazhaOP_Online->resize(1400, 800);
        fProdazhaOP_Online->show();
        fProdazhaOP_Online->OpeningDownload();   // what the shown window asks for next
        return fProdazhaOP_Online;
    }
    // Makes the record's row the current one and returns its number, or -1 when the id is not
    // listed. Many tests call it just for that move and ignore the result.
    int rowOf(TCloudBrowser *w, qint64 id)
    {
        return w->dxDBGrid1->locate(QStringLiteral("ID"), id) ? w->CurrentRow() : -1;
    }
};

// Follows a good first download, then the same window and the rent window without a server.
TEST_F(CloudBrowsers, OpeningDownloadsTheListOnce)
{
    QStringList lines;
    for (int id : {501, 502, 503})
        lines << QStringLiteral("%1##Киев##2##кв##Центр##Садовая##5##50000##дол##3##9").arg(id);
    // This route replaces the store's answer for the list page. The text ends with an extra blank
    // line, and the count of 3 below shows that it makes no row.
    fake.route(cloud::Path(QStringLiteral("an_pr_info.php")), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n"));
    TfProdazhaOP_Online *w = openSale();
    ASSERT_EQ(fake.count(cloud::Path(QStringLiteral("an_pr_info.php"))), 1);
    const FakeRequest r = fake.last(cloud::Path(QStringLiteral("an_pr_info.php")));
    EXPECT_EQ(r.method, QStringLiteral("GET"));
    // The whole query is compared, so an added parameter would fail here too.
    EXPECT_EQ(r.rawQuery, QStringLiteral("SNUM=") + kSnum);
    EXPECT_EQ(r.header("Accept"), QByteArray("text/html, */*"));
    EXPECT_TRUE(r.header("User-Agent").contains("Chrome/103.0.0.0"));
    EXPECT_EQ(w->q2->rowCount(), 3);
    EXPECT_EQ(w->dxDBGrid1->footerText(QStringLiteral("colULICA")), QStringLiteral("Кол-во: 3"));
    EXPECT_FALSE(w->Panel15->isVisible());
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("IniFiles/fProdazhaOP_Online.ini")));

    // The port closed: the message, no request; the list says it was not
    // read, with no rows and no count (not the list before).
    QTcpServer closed;
    // Listening briefly gets a port number that was free a moment ago; once the socket is closed
    // nothing answers there, and the connection is refused at once instead of running into a
    // timeout.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ServerUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Drops the opening download from the log, so the zero below speaks of the failed attempt
    // alone.
    fake.clearLog();
    EXPECT_FALSE(w->bbDownloadClick());
    EXPECT_EQ(fake.count(), 0);
    EXPECT_EQ(w->q2->rowCount(), 0);
    EXPECT_EQ(w->dxDBGrid1->noteText(), QStringLiteral("Список не прочитан: отсутствует связь с сервером."));
    EXPECT_EQ(w->dxDBGrid1->footerText(QStringLiteral("colULICA")), QStringLiteral("Кол-во: —"));
    // The rent list fails beside it: each message says which list it is.
    fArendaOP_Online = new TfArendaOP_Online;
    fArendaOP_Online->show();
    EXPECT_FALSE(fArendaOP_Online->OpeningDownload());
    EXPECT_EQ(ui->messageTexts(),
              QStringList({QStringLiteral("Продажа (облако): список не загружен.\n"
                                          "Отсутствует связь с сервером. Повторите позже."),
                           QStringLiteral("Аренда (облако): список не загружен.\n"
                                          "Отсутствует связь с сервером. Повторите позже.")}));
}

// The pop-up items act on the current row: disabled without one, "Удалить"
// only on a record of this installation; the same with or without the menu.
TEST_F(CloudBrowsers, RowItemsFollowTheCurrentRow)
{
    // Nothing is stored yet, so the window starts with an empty list and no current row.
    TfProdazhaOP_Online *w = openSale();
    ASSERT_EQ(w->q2->rowCount(), 0);
    const QList<QAction *> rowItems = {w->N3, w->N2, w->nDetOblako, w->Web1, w->N4};
    // Compares the five items that need just a row with one flag and N1, the deletion, with
    // another, because N1 also depends on whose record it is.
    auto check = [&](const char *what, bool row, bool mine) {
        for (QAction *a : rowItems)
            EXPECT_EQ(a->isEnabled(), row) << what << ' ' << a->objectName().toStdString();
        EXPECT_EQ(w->N1->isEnabled(), mine) << what;
    };
    check("empty list", false, false);
    const qint64 other = sale(QStringLiteral("X"), 1);
    const qint64 mine = sale(kSnum, 2);
    // Both records were stored after the window had opened, so they have to be fetched before
    // rowOf can find them.
    ASSERT_TRUE(w->bbDownloadClick());
    rowOf(w, other);
    check("another installation's record", true, false);
    rowOf(w, mine);
    check("own record", true, true);
    w->dxDBGrid1ContextPopup();
    check("own record, menu opened", true, true);
    // A download that finds nothing leaves no row to act on.
    fake.route(cloud::Path(QStringLiteral("an_pr_info.php")), QStringLiteral("\r\n"));
    // A bare line break is a good answer with no records: the click returns true, unlike a failed
    // request, and the items must still go grey.
    ASSERT_TRUE(w->bbDownloadClick());
    ASSERT_EQ(w->q2->rowCount(), 0);
    check("emptied list", false, false);
}

// Two kinds of failure are told apart: a request that fails leaves no rows, while an answer that
// breaks off at a bad line leaves the rows before it. Neither shows a count in the footer.
TEST_F(CloudBrowsers, ListErrorsSayWhatWasNotReadAndKeepTheRowsReadBeforeABadLine)
{
    sale(QStringLiteral("X"), 1);
    sale(QStringLiteral("X"), 2);
    TfProdazhaOP_Online *w = openSale();
    ASSERT_EQ(w->q2->rowCount(), 2);
    // A failed request: the error; the list before is not shown as this one
    // (the list says it was not read) and nothing acts on it until a
    // download succeeds; the wait panel says why.
    fake.route(cloud::Path(QStringLiteral("an_pr_info.php")), QByteArray("oops"), 500);
    EXPECT_FALSE(w->bbDownloadClick());
    EXPECT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(w->q2->rowCount(), 0);
    EXPECT_TRUE(w->dxDBGrid1->noteText().startsWith(QStringLiteral("Список не прочитан: "))) << w->dxDBGrid1->noteText().toStdString();
    EXPECT_EQ(w->dxDBGrid1->footerText(QStringLiteral("colULICA")), QStringLiteral("Кол-во: —"));
    EXPECT_TRUE(w->Panel15->isVisible());
    EXPECT_TRUE(w->Panel15->findChild<QLabel *>()->text().contains(QStringLiteral("500")));
    // The grid and "delete all mine" are locked after the failure, but the download button stays
    // usable, as it is the way out of this state.
    EXPECT_FALSE(w->dxDBGrid1->isEnabled());
    EXPECT_FALSE(w->delMyClient->isEnabled());
    EXPECT_TRUE(w->bbDownload->isEnabled());
    // A line that cannot be read: the standard message, the rows before it.
    fake.route(cloud::Path(QStringLiteral("an_pr_info.php")),
               QStringLiteral("7##Киев##1\r\n8##Киев##abc\r\n9##Киев##3\r\n"));
    EXPECT_FALSE(w->bbDownloadClick());
    EXPECT_EQ(ui->messages.size(), 2);
    EXPECT_TRUE(ui->messages[1].text.contains(QStringLiteral("abc")));
    EXPECT_EQ(w->q2->rowCount(), 1);
    EXPECT_TRUE(w->dxDBGrid1->noteText().startsWith(QStringLiteral("Список прочитан не весь: "))) << w->dxDBGrid1->noteText().toStdString();
    // One row is shown, yet the footer keeps the dash, so that part of a list is not taken for its
    // full count.
    EXPECT_EQ(w->dxDBGrid1->footerText(QStringLiteral("colULICA")), QStringLiteral("Кол-во: —"));
    EXPECT_FALSE(w->Panel15->isVisible());
    // Part of a list was read, so the grid locked by the failed request is usable again.
    EXPECT_TRUE(w->dxDBGrid1->isEnabled());
}

// The list comes through a scratch file of the program's Tmp folder that
// goes when it is read; a list whose rows would not fit the memory set for
// them is refused whole: the message, no row of it shown, and the next list
// that fits is shown again. Nothing of it goes to the system's temporary
// folder.
TEST_F(CloudBrowsers, AListTooLargeToHoldIsRefusedWholeThroughItsScratchFile)
{
    // A system temporary folder of this test's own: other test processes
    // running beside it make and remove their files in the system's.
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    // On Unix, QDir::tempPath() reads TMPDIR. The check after the guard makes sure the change took
    // effect, since otherwise the last check of this folder would look at an unused place and
    // prove nothing.
    qputenv("TMPDIR", QFile::encodeName(own.path()));
    // Runs on an early return from a failed ASSERT as well, and before the folder is removed,
    // because locals go in reverse order. A variable that was not set is unset again, as putting
    // back an empty value would leave it defined.
    const auto restoreTmp = qScopeGuard([&] {
        if (hadTmp)
            qputenv("TMPDIR", tmpBefore);
        else
            qunsetenv("TMPDIR");
    });
    ASSERT_EQ(QDir::tempPath(), own.path());
    const QDir temp(dir + QStringLiteral("Tmp"));
    const QStringList listScratch = {QStringLiteral("velmora-*-list-*")};
    // The folder is compared with this first listing and not with an empty one, so files already
    // there do not disturb the result.
    const QStringList scratchBefore = temp.entryList(listScratch, QDir::AllEntries);
    for (int i = 1; i <= 300; ++i)
        sale(QStringLiteral("X"), i, {{"ULICA", QStringLiteral("Улица %1").arg(i)}});
    TfProdazhaOP_Online *w = openSale();
    ASSERT_EQ(w->q2->rowCount(), 300);
    // What the message meets: the wait panel gone, the scratch file emptied.
    QStringList shown;
    bool panelOverMessage = false;
    QStringList scratchAtMessage;
    int listsAtMessage = 0;
    // The hook looks at the window and the disk at the moment the message is raised; after the
    // click returns, the panel and the scratch file are gone and could not be checked. It stands
    // in for the scripted answers until the end of the test.
    seams::setMessageHook([&](const seams::MessageRequest &m) {
        shown << m.text;
        // Once true it stays true, so a later message without the panel cannot hide an earlier one
        // shown over it.
        panelOverMessage = panelOverMessage || w->Panel15->isVisible();
        const QStringList lists = temp.entryList(listScratch, QDir::Files);
        listsAtMessage += int(lists.size());
        for (const QString &f : lists)
            if (QFileInfo(temp.filePath(f)).size() > 0)
                scratchAtMessage << f;
        return QMessageBox::Ok;
    });
    const qint64 kept = cloud::ListRowBudget();
    // The budget is in bytes: 100 * 1024 is 102400, which the message gives as 100 КБ. The 300
    // stored rows are far above the 40 or so that fit.
    cloud::ListRowBudget() = 100 * 1024;   // some 40 rows
    const bool refused = !w->bbDownloadClick();
    // Put back before the first check, so the later download of the same 300 rows has its usual
    // room.
    cloud::ListRowBudget() = kept;
    EXPECT_TRUE(refused);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Список облака слишком велик: его записи заняли бы больше 100 КБ памяти. "
                                                "Список не показан.")});
    EXPECT_FALSE(panelOverMessage);
    // The list's scratch file is there until the window is done with it,
    // emptied once read.
    EXPECT_EQ(listsAtMessage, 1);
    // One message found one list file, so the sum is 1. A second message, or a second file left
    // beside the first, would raise it.
    EXPECT_EQ(scratchAtMessage, QStringList());
    EXPECT_EQ(w->q2->rowCount(), 0);
    // AllRowCount also counts rows a filter hides, so zero here means that the refused rows are
    // not held behind an empty view.
    EXPECT_EQ(w->AllRowCount(), 0);
    EXPECT_FALSE(w->Panel15->isVisible());
    EXPECT_EQ(temp.entryList(listScratch, QDir::AllEntries), scratchBefore);

    EXPECT_TRUE(w->bbDownloadClick());
    EXPECT_EQ(w->q2->rowCount(), 300);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(temp.entryList(listScratch, QDir::AllEntries), scratchBefore);
    EXPECT_EQ(QDir(own.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // The hook above refers to locals of this test and must not outlive them, so the scripted
    // seams are built afresh. The reset comes first because a plain assignment would create the
    // new object before destroying the old one.
    ui.reset();
    ui = std::make_unique<ScriptedSeams>();
}

// Checks the order of the rows in the grid after sorts and after the filter, with no new download
// between them. The ids grow from a to d, so the opening order is d, c, b, a.
TEST_F(CloudBrowsers, RowsAreSortedAndNarrowedInMemory)
{
    // Newest store id first; a header click sorts by its field, again the other way.
    const qint64 a = sale(QStringLiteral("X"), 1, {{"CENA", "300"}, {"DATEINP", "05.01.2024"}, {"ULICA", "Б"}});
    const qint64 b = sale(kSnum, 2, {{"CENA", ""}, {"DATEINP", "1.2.2024"}, {"ULICA", "А"}});
    const qint64 c = sale(QStringLiteral("X"), 3, {{"CENA", "100"}, {"DATEINP", "31.12.2023"}, {"ULICA", "Б"}});
    const qint64 d = sale(kSnum, 4, {{"CENA", "300"}, {"DATEINP", "05.01.2024"}, {"ULICA", "В"}});
    TfProdazhaOP_Online *w = openSale();
    auto ids = [w] {
        QList<qint64> out;
        for (int r = 0; r < w->q2->rowCount(); ++r)
            out << w->q2->value(r, QStringLiteral("ID")).toLongLong();
        return out;
    };
    ASSERT_EQ(ids(), (QList<qint64>{d, c, b, a}));
    // The cases run one after another on the same window, each starting from the order the last
    // one left. The first begins with d, c, b, a: b has no price, c costs 100, and d and a share
    // 300, so d stays ahead of a.
    const struct {
        const char *field;
        bool descending;
        QList<qint64> order;   // ties keep the order they had
    } cases[] = {
        {"CENA", false, {b, c, d, a}},      // no price first
        {"CENA", true, {d, a, c, b}},
        {"CENA", true, {d, a, c, b}},       // again: already in that order
        {"DATEINP", false, {c, d, a, b}},   // as dates, not as texts
        {"ULICA", false, {b, c, a, d}},
        {"ID", true, {d, c, b, a}},
    };
    for (const auto &k : cases) {
        w->SortBy(QLatin1String(k.field), k.descending);
        EXPECT_EQ(ids(), k.order) << k.field << k.descending;
    }
    // Only mine keeps the order; the current row stays through a sort.
    w->SortBy(QStringLiteral("CENA"), false);
    w->cbMyClient->setChecked(true);
    EXPECT_EQ(ids(), (QList<qint64>{b, d}));
    ASSERT_GE(rowOf(w, d), 0);
    w->SortBy(QStringLiteral("CENA"), true);
    EXPECT_EQ(ids(), (QList<qint64>{d, b}));
    EXPECT_EQ(w->CurrentId(), d);
    w->cbMyClient->setChecked(false);
    // The sort made while the filter was on also ordered the hidden rows: a and c come back at
    // their places by price and not at the end.
    EXPECT_EQ(ids(), (QList<qint64>{d, a, c, b}));
    EXPECT_EQ(w->AllRowCount(), 4);
}

// Checks which colour wins when several reasons meet in one row, and where the age limit of a
// message lies.
TEST_F(CloudBrowsers, ColoursOfFeaturesArchiveAndMessages)
{
    // Read once and used for both messages, so their ages differ by exactly one day.
    const QDate today = QDate::currentDate();
    const qint64 partner = sale(QStringLiteral("X"), 1, {{"P00", "P07P08"}});
    // The same P00 as the partner record, with the archive mark added: the different colours below
    // show that the archive mark outranks the features.
    const qint64 archived = sale(QStringLiteral("X"), 2, {{"P00", "P07P08"}, {"ARC", "1"}});
    const qint64 mine = sale(kSnum, 3, {{"STATUS", "продана"}});
    const qint64 six = sale(QStringLiteral("X"), 4);
    const qint64 seven = sale(QStringLiteral("X"), 5);
    store.addMessage(Kind::Sale, six, QStringLiteral("X"), QStringLiteral("a"), QDateTime(today.addDays(-6), QTime(10, 0)));
    store.addMessage(Kind::Sale, seven, QStringLiteral("X"), QStringLiteral("a"), QDateTime(today.addDays(-7), QTime(10, 0)));
    TfProdazhaOP_Online *w = openSale();
    ASSERT_EQ(w->q2->rowCount(), 5);
    auto colour = [&](qint64 id, const char *field) {
        const int row = rowOf(w, id);
        // Locating a row may leave it selected, so the selection is cleared to read the colour of
        // the row itself.
        w->dxDBGrid1->view()->clearSelection();
        return w->CellColor(row, QLatin1String(field));
    };
    EXPECT_EQ(colour(partner, "ULICA"), 0xFF0080);
    EXPECT_EQ(colour(archived, "ULICA"), 0xCCDDCD);
    EXPECT_EQ(colour(mine, "ULICA"), 0x757575);
    // An own record is marked in the ID cell alone, while its other cells follow the status. The
    // partner record, which is not own, has its row colour in the ID cell too.
    EXPECT_EQ(colour(mine, "ID"), 0xFFDC93);
    EXPECT_EQ(colour(partner, "ID"), 0xFF0080);
    // The edge of a recent message: six days old is still highlighted, seven days old is not.
    EXPECT_EQ(colour(six, "TotalMSG"), 0x00FFFF);
    EXPECT_EQ(colour(seven, "TotalMSG"), 0xF2F4F4);
    EXPECT_TRUE(RecentMessage(3, today, today));
    // A date in the future is not recent, nor is a record with no messages or with no date.
    EXPECT_FALSE(RecentMessage(3, today.addDays(1), today));
    EXPECT_FALSE(RecentMessage(0, today, today));
    EXPECT_FALSE(RecentMessage(3, QVariant(), today));

    // Only mine.
    w->cbMyClient->setChecked(true);
    ASSERT_EQ(w->q2->rowCount(), 1);
    EXPECT_EQ(w->CurrentId(), mine);
    w->cbMyClient->setChecked(false);
    EXPECT_EQ(w->q2->rowCount(), 5);
}

// The first two links differ just in "=1" at the end: without it the address is not taken for the
// page of an advertisement. Messages add up over the test, so the indexes follow the order of the
// clicks.
TEST_F(CloudBrowsers, LinksOpenOnlyWebPages)
{
    const qint64 noPage = sale(QStringLiteral("X"), 1, {{"LINK", "http://a.b/?x"}});
    const qint64 page = sale(QStringLiteral("X"), 2, {{"LINK", "http://a.b/?x=1"}});
    const qint64 script = sale(QStringLiteral("X"), 3, {{"LINK", "javascript:alert(1)"}});
    TfProdazhaOP_Online *w = openSale();
    rowOf(w, noPage);
    w->Web1Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("Объявление без ссылки с сайта: http://a.b/?x"));
    w->N4Click();
    EXPECT_EQ(ui->messages[1].text, QStringLiteral("Объявление без ссылки и без фото с сайта: http://a.b/?x"));
    EXPECT_TRUE(ui->external.isEmpty());
    rowOf(w, page);
    w->Web1Click();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].target, QStringLiteral("http://a.b/?x=1"));
    rowOf(w, script);
    w->Web1Click();
    // The script link opens nothing: the one external target is still that of the record before,
    // and the third message is the refusal.
    EXPECT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->messages.size(), 3);
}

// The item for saved photos needs a phone number of the record that is a real number and has a
// folder under PhotoPath.
TEST_F(CloudBrowsers, SavedPhotoFoldersOnlyForNumbers)
{
    PhotoPath = dir + QStringLiteral("Photo/");
    QDir(PhotoPath).mkpath(QStringLiteral("0501112233"));
    // This folder really exists, so a check for existence would accept it; it has to be refused
    // because its name is not a number.
    QDir(PhotoPath).mkpath(QStringLiteral("..evil"));
    const qint64 id = sale(QStringLiteral("X"), 1, {{"TEL1", "0501112233"}, {"TEL2", "..evil"}});
    const qint64 none = sale(QStringLiteral("X"), 2, {{"TEL1", "0509999999"}});
    TfProdazhaOP_Online *w = openSale();
    rowOf(w, none);
    // The item's visibility is worked out when the menu opens, so the menu is opened again after
    // each change of row.
    w->dxDBGrid1ContextPopup();
    EXPECT_FALSE(w->nSavePhotoPC->isVisible());
    rowOf(w, id);
    w->dxDBGrid1ContextPopup();
    EXPECT_TRUE(w->nSavePhotoPC->isVisible());
    w->nSavePhotoPCClick();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].kind, QStringLiteral("folder"));
    EXPECT_TRUE(ui->external[0].target.endsWith(QStringLiteral("0501112233")));
}

TEST_F(CloudBrowsers, DeletingOwnRecordsKeepsTheMembershipListTrue)
{
    const qint64 other = sale(QStringLiteral("X"), 40);
    const qint64 mine = sale(kSnum, 41);
    const qint64 mine2 = sale(kSnum, 42);
    // Two entries hold the numbers 41 and 42 inside the installation, the third is made from the
    // store's id of the first record. Deleting that record must take out 41 and leave the third,
    // although the request names the store's id.
    cloud::Membership().SetText(QStringLiteral(".41.\r\n.42.\r\n") + cloud::Entry(mine));
    TfProdazhaOP_Online *w = openSale();

    // Another installation's record: not offered, nothing sent.
    rowOf(w, other);
    w->dxDBGrid1ContextPopup();
    EXPECT_FALSE(w->N1->isEnabled());
    // Called although the item is disabled: the handler itself must also refuse, as the empty log
    // shows.
    w->N1Click();
    EXPECT_EQ(fake.count(cloud::Path(QStringLiteral("an_pr_del.php"))), 0);

    // Own record: the store's id goes as IDDEL; the list loses the record's own entry.
    rowOf(w, mine);
    w->dxDBGrid1ContextPopup();
    EXPECT_TRUE(w->N1->isEnabled());
    w->N1Click();
    const FakeRequest del = fake.last(cloud::Path(QStringLiteral("an_pr_del.php")));
    EXPECT_EQ(del.field(QStringLiteral("IDDEL")), QString::number(mine));
    EXPECT_EQ(del.field(QStringLiteral("SNUM")), kSnum);
    EXPECT_EQ(w->q2->rowCount(), 2);
    EXPECT_FALSE(cloud::IsMember(cloud::Membership().Text(), 41));
    EXPECT_TRUE(cloud::IsMember(cloud::Membership().Text(), 42));
    EXPECT_TRUE(cloud::IsMember(cloud::Membership().Text(), mine));
    EXPECT_FALSE(w->pnlOblako->isVisible());

    // All mine: the question, the post, the list again, then the membership list.
    fake.clearLog();
    // The answer waits for the question that delMyClientClick asks; the deletion is sent after a
    // Yes.
    ui->answers = {QMessageBox::Yes};
    w->delMyClientClick();
    EXPECT_EQ(ui->messages.last().title, QStringLiteral("Серьезный вопрос"));
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Удалить из облака агентства всю Вашу продажу?"));
    const QList<FakeRequest> all = fake.requests();
    // The order matters: the list is read after the deletion, or it would still show the deleted
    // rows, and the membership list is fetched last.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].path, cloud::Path(QStringLiteral("an_pr_del.php")));
    // For a deletion of all own records no single one is named: IDDEL is 0 and ALLdel carries the
    // request.
    EXPECT_EQ(all[0].field(QStringLiteral("IDDEL")), QStringLiteral("0"));
    EXPECT_EQ(all[0].field(QStringLiteral("ALLdel")), QStringLiteral("ALL"));
    EXPECT_EQ(all[0].part(QStringLiteral("ALLdel"))->encoding, QStringLiteral("8bit"));
    EXPECT_EQ(all[1].path, cloud::Path(QStringLiteral("an_pr_info.php")));
    EXPECT_EQ(all[2].path, cloud::Path(QStringLiteral("an_user_id_oblako.php")));
    EXPECT_EQ(w->q2->rowCount(), 1);
    EXPECT_TRUE(cloud::Membership().Text().isEmpty());
    Q_UNUSED(mine2);
}

// A deletion at the service holds every other: "Удалить" in the menu and
// "Удалить все мои объекты" are disabled, and called anyway they send
// nothing; the download that would bring the row back waits too. Closing
// the window meanwhile is refused with a word, and it closes after the
// deletion, which went through whole.
TEST_F(CloudBrowsers, OneDeletionAtATimeAndACloseWaitsForIt)
{
    const qint64 mine = sale(kSnum, 41);
    const qint64 mine2 = sale(kSnum, 42);
    cloud::Membership().SetText(QStringLiteral(".41.\r\n.42."));
    // The window may be destroyed once it closes, and a QPointer turns null then, so the wait at
    // the end can test it.
    QPointer<TfProdazhaOP_Online> w = openSale();
    const QString del = cloud::Path(QStringLiteral("an_pr_del.php"));
    FakeReply slow(QStringLiteral("success"));
    // The delay keeps the first deletion open long enough for the timer to act in the middle of
    // it; N1Click is still running while the timer fires.
    slow.delayMs = 400;
    fake.route(del, slow);
    fake.clearLog();
    QStringList enabled;
    bool refused = false;
    QString word;
    QTimer during;
    during.setInterval(5);
    QObject::connect(&during, &QTimer::timeout, [&] {
        // Acts only once the service holds a request it has not answered; before that there is no
        // deletion to collide with.
        if (fake.pending() == 0)
            return;
        // Stopped first, because the calls below may let events run and the timer would enter this
        // code again.
        during.stop();
        rowOf(w, mine2);
        w->dxDBGrid1ContextPopup();
        // The list mixes actions and buttons, which share no isEnabled() in QObject, so the state
        // is read through the property.
        for (QObject *o : std::initializer_list<QObject *>{w->N1, w->delMyClient, w->bbDownload})
            if (o->property("enabled").toBool())
                enabled << o->objectName();
        // A Yes is ready in case the question is asked. With it a wrong second deletion would
        // really be sent and counted, and the empty message list below shows that nothing was
        // asked.
        ui->answers = {QMessageBox::Yes};
        w->N1Click();
        w->delMyClientClick();
        refused = !w->close();
        word = w->pnlOblako->isVisible() ? w->pnlOblako->Text() : QString();
    });
    during.start();
    rowOf(w, mine);
    w->N1Click();
    during.stop();
    EXPECT_TRUE(enabled.isEmpty()) << enabled.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(fake.count(del), 1);
    EXPECT_EQ(fake.last(del).field(QStringLiteral("IDDEL")), QString::number(mine));
    // Counts requests to every page, so neither a second deletion nor a download went out by this
    // point.
    EXPECT_EQ(fake.count(), 1);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(word.contains(QStringLiteral("Окно закроется после сохранения"))) << word.toStdString();
    // The refused close is carried out later from the event loop, which qWaitFor keeps running. A
    // window that is gone and one that is hidden both count as closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w || !w->isVisible(); }, 60000)) << "the window stayed after its deletion";
    EXPECT_FALSE(cloud::IsMember(cloud::Membership().Text(), 41));
    EXPECT_TRUE(cloud::IsMember(cloud::Membership().Text(), 42));
}

// The call pane lists the RING entries that match the record's phone numbers. The numbers must
// reach the query as bound values, since a quote inside one would otherwise break its text.
TEST_F(CloudBrowsers, CallPaneBindsTheNumbers)
{
    // Works whether or not a row with ID 1 is already in the table, where a plain insert could
    // meet a duplicate key.
    sql(QStringLiteral("update or insert into RING (ID, TEL1, KOMM, DATEINP) values (1, '', 'журнал', current_timestamp) matching (ID)"));
    sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (50, '05\"1', 'звонок', current_timestamp)"));
    sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (51, '0999', 'чужой', current_timestamp)"));
    const qint64 quoted = sale(QStringLiteral("X"), 1, {{"TEL2", "05\"1"}});
    const qint64 bare = sale(QStringLiteral("X"), 2);
    TfProdazhaOP_Online *w = openSale();
    rowOf(w, quoted);
    QList<int> ids;
    for (int r = 0; r < w->qRing->rowCount(); ++r)
        ids << w->qRing->value(r, QStringLiteral("ID")).toInt();
    // The order of the calls is no part of this check, so the ids are sorted first. Entry 51 has
    // another number and stays out.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{1, 50}));
    EXPECT_TRUE(ui->messages.isEmpty());
    rowOf(w, bare);
    // A record with no phone shows no calls at all, not even entry 1, whose number is empty as
    // well.
    EXPECT_EQ(w->qRing->rowCount(), 0);
}

TEST_F(CloudBrowsers, RentListHasItsOwnRulesAndPages)
{
    store.put(Kind::Rent, QStringLiteral("X"),
              {{"SNUMID", "1"}, {"P00", "P20P21P19"}, {"STATUS", "сдана"}, {"DATEINP", "01.02.2024"}});
    // The rent window has no helper like openSale, so it is put into its own global by hand, where
    // TearDown finds it.
    fArendaOP_Online = new TfArendaOP_Online;
    fArendaOP_Online->show();
    fArendaOP_Online->OpeningDownload();
    TfArendaOP_Online *w = fArendaOP_Online;
    EXPECT_EQ(fake.count(cloud::Path(QStringLiteral("an_ar_info.php"))), 1);
    ASSERT_EQ(w->q2->rowCount(), 1);
    w->dxDBGrid1->view()->clearSelection();
    // Neither field was stored by the test: both are worked out from the record that came with the
    // list.
    EXPECT_EQ(w->q2->value(0, QStringLiteral("type_ar")).toInt(), 3);
    EXPECT_EQ(w->q2->value(0, QStringLiteral("osmotr")).toInt(), 1);
    EXPECT_EQ(w->CellColor(0, QStringLiteral("ULICA")), 0x3737FF);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("IniFiles/fArendaOP_Online.ini")));
}

// The demonstration service's record page names the fields as the cloud's
// lists do, never by their column names, and keeps the private note out.
TEST_F(CloudBrowsers, TheDemonstrationCardPageShowsTheListsCaptions)
{
    const qint64 id = sale(QStringLiteral("X"), 3,
                           {{QStringLiteral("KOMNAT"), QStringLiteral("2")}, {QStringLiteral("CENA"), QStringLiteral("54000")},
                            {QStringLiteral("ULICA"), QStringLiteral("Лесная")},
                            {QStringLiteral("KOMMPRIVAT"), QStringLiteral("ключ у соседки")}});
    // The request is built by hand and given straight to the store, without the network, so the
    // body comes back as cp1251 bytes and has to be decoded before it is searched.
    FakeRequest req;
    req.queryItems = {{QStringLiteral("SNUM"), kSnum}, {QStringLiteral("IDOBLAKO"), QString::number(id)},
                      {QStringLiteral("OP"), QStringLiteral("prodazha")}};
    const QString page = cp1251::decode(store.Card(req).body);
    const auto captions = cloud::FieldCaptions(Kind::Sale);
    auto caption = [&](const char *field) {
        for (const auto &[f, c] : captions)
            if (f == QLatin1String(field))
                return c;
        return QString();
    };
    for (const char *field : {"KOMNAT", "CENA", "ULICA"}) {
        // An unknown field gives an empty caption, and the search below would then look for an
        // empty cell, so this is settled first.
        ASSERT_FALSE(caption(field).isEmpty()) << field;
        EXPECT_TRUE(page.contains(QStringLiteral("<td>") + caption(field) + QStringLiteral("</td>"))) << field;
        EXPECT_FALSE(page.contains(QStringLiteral("<td>") + QLatin1String(field) + QStringLiteral("</td>"))) << field;
    }
    EXPECT_TRUE(page.contains(QStringLiteral("Лесная")));
    EXPECT_FALSE(page.contains(QStringLiteral("ключ у соседки")));
    EXPECT_FALSE(page.contains(QStringLiteral("<td>SNUM</td>")));
}

// The card is created and driven without being run as a dialog: its fields are filled, FormShow
// loads both pages, and then sending a message is tried blank, refused, stored and without a
// service.
TEST_F(CloudBrowsers, CardPagesAndMessages)
{
    EXPECT_EQ(cloud::CardPageUrl(15, QStringLiteral("arenda")),
              fake.url() + QStringLiteral("/inet_info/agentstvo/oblako_card.php?SNUM=") + kSnum
                  + QStringLiteral("&IDOBLAKO=15&OP=arenda"));
    EXPECT_EQ(cloud::MessagesPageUrl(15, QStringLiteral("arenda")),
              fake.url() + QStringLiteral("/inet_info/agentstvo/service3.php?SNUM=") + kSnum + QStringLiteral("&id=15"));
    // An unknown kind of record gives an empty address instead of a page of the wrong list.
    EXPECT_TRUE(cloud::MessagesPageUrl(15, QStringLiteral("nonsense")).isEmpty());

    TfOblakoCard card;
    card.seID->setValue(15);
    card.eOP->setText(QStringLiteral("arenda"));
    card.FormShow();
    EXPECT_EQ(card.WebBrowser1->url().toString(), cloud::CardPageUrl(15, QStringLiteral("arenda")));
    EXPECT_EQ(card.WebBrowserMSG->url().toString(), cloud::MessagesPageUrl(15, QStringLiteral("arenda")));

    // Blanks only: nothing is sent.
    card.mKOMM->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(card.sbSendMSGClick());
    EXPECT_EQ(fake.count(cloud::Path(QStringLiteral("service4.php"))), 0);

    // Trimmed; the service's refusal is shown as it is and the memo keeps the text.
    fake.route(cloud::Path(QStringLiteral("service4.php")), QStringLiteral("Нет доступа"));
    card.mKOMM->setPlainText(QStringLiteral("  привет  "));
    ui->messages.clear();
    EXPECT_FALSE(card.sbSendMSGClick());
    const FakeRequest post = fake.last(cloud::Path(QStringLiteral("service4.php")));
    EXPECT_EQ(post.field(QStringLiteral("ID")), QStringLiteral("15"));
    EXPECT_EQ(post.field(QStringLiteral("KOMM")), QStringLiteral("привет"));
    EXPECT_EQ(post.field(QStringLiteral("SNUM")), kSnum);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("Нет доступа"));
    // The trimming applies to what is sent, while the memo keeps the text with its spaces, so the
    // user can send it again.
    EXPECT_EQ(card.mKOMM->toPlainText(), QStringLiteral("  привет  "));

    // Stored: the messages page again, the memo emptied.
    const qint64 id = store.put(Kind::Rent, QStringLiteral("X"), {{"SNUMID", "3"}});
    // Installing the store again puts its own answer back in place of the refusal routed above.
    // The memo still holds the refused text, which is what the next click sends.
    store.install(fake);
    card.seID->setValue(int(id));
    // Clears the address of the messages view, so the address found after sending proves that the
    // page was loaded anew.
    card.WebBrowserMSG->setHtml(QString());
    EXPECT_TRUE(card.sbSendMSGClick());
    EXPECT_EQ(card.mKOMM->toPlainText(), QString());
    EXPECT_EQ(card.WebBrowserMSG->url().toString(), cloud::MessagesPageUrl(id, QStringLiteral("arenda")));
    EXPECT_EQ(store.records(Kind::Rent)[0].messages.size(), 1);

    // No service: the failure is said, the text stays.
    ServerUrl = QStringLiteral("http://127.0.0.1:1");
    card.mKOMM->setPlainText(QStringLiteral("ещё"));
    ui->messages.clear();
    EXPECT_FALSE(card.sbSendMSGClick());
    EXPECT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(card.mKOMM->toPlainText(), QStringLiteral("ещё"));
}

// Calls the handler that opens the card and checks that it is given the current row's id and the
// kind of the list.
TEST_F(CloudBrowsers, DoubleClickOpensTheCardOfTheRecord)
{
    const qint64 id = sale(QStringLiteral("X"), 1);
    TfProdazhaOP_Online *w = openSale();
    rowOf(w, id);
    QString shownId, shownKind;
    // Runs in place of the modal dialog, once its fields are filled. If another dialog came up,
    // the cast would give null, both strings would stay empty and the checks below would fail.
    ui->dialogs << [&](QDialog *d) {
        auto *c = qobject_cast<TfOblakoCard *>(d);
        if (c) {
            shownId = QString::number(c->seID->value());
            shownKind = c->eOP->text();
        }
        return 0;
    };
    w->nDetOblakoClick();
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fOblakoCard")});
    EXPECT_EQ(shownId, QString::number(id));
    EXPECT_EQ(shownKind, QStringLiteral("prodazha"));
}

} // namespace
