// The partner-sales catalogue: the card's checks, the photographs scaled
// into Tmp, the form posted, the replies and the Tmp folder afterwards.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/helpers.h"
#include "app/service.h"
#include "objects/ownbrowser.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "platform/scratch.h"
#include "sharing/sppadd.h"
#include "sharing/spprules.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/held_mark.h"
#include "support/partner_service.h"
#include "support/plain_account.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTemporaryDir>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The request path these tests ask the fake service about. The counts and the posted form are
// looked up under it, so requests to other paths don't disturb them.
const QString kPath = QStringLiteral("/inet_spp/spp_add.php");

// Builds a reply by hand, with no service involved. With ok false the status is 500 while the body
// stays as given, which lets a test pair the word "success" with a failed request.
svc::Reply ReplyOf(const QByteArray &body, bool ok = true)
{
    svc::Reply r;
    r.ok = ok;
    r.status = ok ? 200 : 500;
    r.body = body;
    return r;
}

// Starts from an entry that passes, spoils it in one way per case and compares the name of the
// first field refused. An empty name means that the entry passes.
TEST(SppRules, ChecksInTheirOrder)
{
    // The passing entry sits on the limits the cases probe: a description of 60 characters, where
    // 59 fails, and a phone of 10 digits, where 9 fails.
    spp::Entry ok;
    ok.pl = QStringLiteral("квартира");
    ok.gorod = QStringLiteral("Ялта");
    ok.fio = QStringLiteral("Анна");
    ok.tel1 = QStringLiteral("0501112233");
    ok.interes = QStringLiteral("50/50 (аренда)");
    ok.komm = QString(60, QLatin1Char('x'));
    ok.cenaPr = 50000;
    ok.edPr = QStringLiteral("дол");
    EXPECT_EQ(spp::FirstFailure(ok), QString());

    // Where two fields are spoilt at once, the case pins the order: with both the city and the
    // name empty, the city is reported. The description of 58 letters plus "\r\n" passes, so the
    // line break counts as two characters towards the 60. A rent price of 300 without a sale price
    // asks for the rent currency and no longer for the sale currency, as the last two cases show.
    const struct {
        std::function<void(spp::Entry &)> change;
        const char *failed;
    } cases[] = {
        {[](spp::Entry &e) { e.pl = QStringLiteral("кв"); }, "PL"},
        {[](spp::Entry &e) { e.gorod = QString(); e.fio = QString(); }, "gorod"},
        {[](spp::Entry &e) { e.fio = QStringLiteral("Ан"); }, "FIO"},
        {[](spp::Entry &e) { e.tel1 = QStringLiteral("050111223"); }, "TEL1"},
        {[](spp::Entry &e) { e.interes = QStringLiteral("5"); }, "INTERES"},
        {[](spp::Entry &e) { e.komm = QString(59, QLatin1Char('x')); }, "KOMM"},
        {[](spp::Entry &e) { e.komm = QString(58, QLatin1Char('x')) + QStringLiteral("\r\n"); }, ""},
        {[](spp::Entry &e) { e.cenaPr = 0; }, "CENA_PR"},
        {[](spp::Entry &e) { e.edPr = QString(); }, "ED_PR"},
        {[](spp::Entry &e) { e.cenaPr = 0; e.cenaAr = 300; }, "ED_AR"},
        {[](spp::Entry &e) { e.cenaPr = 0; e.cenaAr = 300; e.edAr = QStringLiteral("дол"); e.edPr.clear(); }, ""},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so that one case's damage doesn't carry over and hide the
        // field the next one is about.
        spp::Entry e = ok;
        c.change(e);
        EXPECT_EQ(spp::FirstFailure(e), QString::fromLatin1(c.failed)) << c.failed;
    }
}

TEST(SppRules, TextsNamesAndReplies)
{
    EXPECT_EQ(spp::TypeOf(QStringLiteral("пом")), QStringLiteral("помещение"));
    EXPECT_EQ(spp::TypeOf(QStringLiteral("маг")), QStringLiteral("магазин"));
    // A type that isn't known gives an empty text, not the abbreviation back.
    EXPECT_EQ(spp::TypeOf(QStringLiteral("гост")), QString());
    EXPECT_EQ(spp::NoPercent(QStringLiteral("скидка 5%, 10%")), QStringLiteral("скидка 5проц., 10проц."));
    // Control characters such as \x01 are trimmed from the ends along with the blanks, while the
    // blank inside the address stays.
    EXPECT_EQ(spp::TrimText(QStringLiteral("\t Садовая 5 \r\n\x01")), QStringLiteral("Садовая 5"));
    // The date is padded with zeros and the time is not: 5 March 2024 at 9:07:03.045 gives
    // 05032024, then 9_7_3_45. A reader of these names can't rely on a fixed width.
    EXPECT_EQ(spp::ScaledName(QStringLiteral("/p/Tmp/"), QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 45))),
              QStringLiteral("/p/Tmp/05032024_9_7_3_45_600.jpg"));

    EXPECT_EQ(spp::OutcomeOf(ReplyOf("success 1234")), spp::Outcome::Placed);
    // A reply without a number still counts as placed; PlacedId then has nothing to read and gives
    // 0, as the last check below shows.
    EXPECT_EQ(spp::OutcomeOf(ReplyOf("success без номера")), spp::Outcome::Placed);
    EXPECT_EQ(spp::OutcomeOf(ReplyOf("xx dublicate")), spp::Outcome::Duplicate);
    // The word is matched with its case, so "Success" is a refusal. The next line shows that a
    // failed request is refused even when its body reads "success".
    EXPECT_EQ(spp::OutcomeOf(ReplyOf("Success")), spp::Outcome::Refused);
    EXPECT_EQ(spp::OutcomeOf(ReplyOf("success", false)), spp::Outcome::Refused);
    EXPECT_EQ(spp::PlacedId(QStringLiteral("success 1234 ")), 1234);
    EXPECT_EQ(spp::PlacedId(QStringLiteral("success abc")), 0);
}

TEST(SppRules, TmpIsEmptiedOnlyBelowTheProgramFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/prog/");
    QDir().mkpath(root + QStringLiteral("Tmp/sub"));
    QDir().mkpath(dir.path() + QStringLiteral("/outside"));
    // Two files inside Tmp, one of them in a subfolder, and two outside it that have to survive:
    // one beside the program folder and one directly in it.
    for (const QString &f : {root + QStringLiteral("Tmp/a.jpg"), root + QStringLiteral("Tmp/sub/b.txt"),
                             dir.path() + QStringLiteral("/outside/keep.txt"), root + QStringLiteral("keep.ini")}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // A program that runs reads its feed from Tmp (its mark held); one that
    // stopped left its own there.
    const QString running = root + QStringLiteral("Tmp/velmora-00000000000000a2");
    const QString stopped = root + QStringLiteral("Tmp/velmora-00000000000000d1");
    for (const QString &f : {running + QStringLiteral("-feed-a1b2c3"), stopped + QStringLiteral(".run"),
                             stopped + QStringLiteral("-list-q1w2e3/list.txt")}) {
        // The last name lies in a folder of its own, which has to exist before the file can be
        // opened for writing.
        QDir().mkpath(QFileInfo(f).absolutePath());
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The mark has to be held for as long as the emptying runs. As a local of the test it lives to
    // the end of it, so the feed beside it belongs to a running program throughout.
    const HeldMark mark(running + QStringLiteral(".run"));
    ASSERT_TRUE(mark.held());

    // With no program folder given there is nothing to empty, and the count is 0.
    EXPECT_EQ(spp::EmptyTmp(QString()), 0);
    // The four are a.jpg, sub/b.txt, the stopped run's mark and the list.txt in its folder. The
    // running program's feed and mark are not counted.
    EXPECT_EQ(spp::EmptyTmp(root), 4);
    EXPECT_TRUE(QDir(root + QStringLiteral("Tmp/sub")).exists());
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("keep.ini")));
    QStringList left;
    // Hidden files are listed too, so that one left behind would show up in the comparison.
    QDirIterator it(root + QStringLiteral("Tmp"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << QDir(root + QStringLiteral("Tmp")).relativeFilePath(it.next());
    // The iterator promises no order, so the names are sorted before they are compared. "-" sorts
    // before ".", which puts the feed ahead of the mark.
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("velmora-00000000000000a2-feed-a1b2c3"),
                                 QStringLiteral("velmora-00000000000000a2.run")}));

    // Tmp pointing elsewhere: left alone.
    const QString other = dir.path() + QStringLiteral("/other/");
    QDir().mkpath(other);
    // Here Tmp is itself a symbolic link to the outside folder. Following it would delete
    // keep.txt, so the count has to be 0 and the file still there.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/outside"), other + QStringLiteral("Tmp")));
    EXPECT_EQ(spp::EmptyTmp(other), 0);
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/outside/keep.txt")));
}

// A program that runs (here, or on another workstation sharing the folder)
// makes scratch files while Tmp is emptied: a download's next feed, a
// program that starts and makes its first. None of them goes, whatever the
// listing of the folder saw before; what stopped runs left, and every file
// of another form, goes.
TEST(SppRules, FilesMadeWhileTmpIsEmptiedStay)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/prog/");
    const QString tmp = root + QStringLiteral("Tmp/");
    const QString running = QStringLiteral("velmora-00000000000000a2");
    const QString starting = QStringLiteral("velmora-00000000000000c4");
    const QString stopped = QStringLiteral("velmora-00000000000000d1");
    // Makes a small file below Tmp, with its folder if the name has one. The lambda has to return
    // nothing, because ASSERT_TRUE leaves it with a plain return.
    auto make = [&](const QString &name) {
        QDir().mkpath(QFileInfo(tmp + name).absolutePath());
        QFile file(tmp + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    // One file of the running program and three that nobody holds: the stopped run's mark, its
    // feed and a photograph. Those three make up the count expected from the emptying.
    for (const QString &f : {running + QStringLiteral("-feed-a1b2c3"), stopped + QStringLiteral(".run"),
                             stopped + QStringLiteral("-feed-q1w2e3"), QStringLiteral("photo_600.jpg")})
        make(f);
    const HeldMark mark(tmp + running + QStringLiteral(".run"));
    ASSERT_TRUE(mark.held());
    // Declared outside the hook, so that the mark taken in it is still held when the hook returns
    // and the emptying goes on.
    std::unique_ptr<HeldMark> started;
    // The first two names belong to the program already running, the third to the one that starts
    // during the emptying; the hook makes them in these two groups.
    const QStringList madeMeanwhile = {running + QStringLiteral("-feed-z9x8c7"),
                                       running + QStringLiteral("-list-m1n2b3/list.txt"),
                                       starting + QStringLiteral("-reply-p0o9i8")};
    int listed = 0;
    // EmptyTmp calls this hook while it runs, which gives a fixed moment for making files instead
    // of a race between two programs.
    spp::EmptyTmpListed = [&] {
        ++listed;
        for (const QString &f : madeMeanwhile.mid(0, 2))
            make(f);
        // A program that starts now: its mark, then its first file.
        started = std::make_unique<HeldMark>(tmp + starting + QStringLiteral(".run"));
        make(madeMeanwhile[2]);
    };
    const int deleted = spp::EmptyTmp(root);
    // The hook is global and its lambda refers to locals of this test. It is taken off straight
    // away, so that an EmptyTmp call in a later test doesn't reach them.
    spp::EmptyTmpListed = nullptr;
    // Shows that the hook did run, and once. Otherwise the new files would never have been made,
    // and started would be null on the next line.
    ASSERT_EQ(listed, 1);
    ASSERT_TRUE(started->held());
    EXPECT_EQ(deleted, 3);
    QStringList left;
    QDirIterator it(tmp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << QDir(tmp).relativeFilePath(it.next());
    left.sort();
    // Six files stay: the feed from before, the three made in the hook and the two marks. The new
    // files of both programs are kept although they came after the emptying had begun.
    EXPECT_EQ(left, (QStringList{running + QStringLiteral("-feed-a1b2c3"), running + QStringLiteral("-feed-z9x8c7"),
                                 running + QStringLiteral("-list-m1n2b3/list.txt"), running + QStringLiteral(".run"),
                                 starting + QStringLiteral("-reply-p0o9i8"), starting + QStringLiteral(".run")}));
}

// Another account that can write in Tmp puts a link in place of one of its
// folders once the emptying has listed it, a link to a folder of the
// agent's own with the same names in it (a read-only file among them):
// nothing the link leads to is touched, bytes, mode and existence alike;
// the rest of Tmp is emptied as ever. A second name in Tmp of the agent's
// read-only file is not made writable either: it goes where it can be
// locked as it is (root), otherwise it stays. Built in base.
void EmptyTmpWithAFolderSwappedForALink(const QString &base)
{
    const QString root = base + QStringLiteral("/prog/");
    const QString tmp = root + QStringLiteral("Tmp/");
    // The agent's folder lies beside the program folder, so the link put into Tmp later is the one
    // way from there to its files.
    const QString agent = base + QStringLiteral("/agent");
    auto make = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The same three relative names in both folders, with different bytes. A path remembered from
    // the listing, such as sub/photo.jpg, would therefore find a file behind the link too.
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("photo.jpg"), QStringLiteral("inner/b.txt")}) {
        make(tmp + QStringLiteral("sub/") + name, "scratch");
        make(agent + QLatin1Char('/') + name, "the agent's " + name.toUtf8());
    }
    make(tmp + QStringLiteral("top.jpg"), "x");
    make(tmp + QStringLiteral("other/c.txt"), "x");
    ASSERT_TRUE(QFile::setPermissions(agent + QStringLiteral("/photo.jpg"),
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // A snapshot of the agent's files, one line each with relative path, bytes and the mode in
    // hexadecimal. Comparing two of them shows a file deleted, rewritten or given other
    // permissions. A file that can't be opened gets a fixed text instead of dropping out of the
    // list.
    auto agentsFiles = [&] {
        QStringList out;
        QDirIterator it(agent, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QFile file(f);
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
            out << QStringLiteral("%1 %2 %3")
                       .arg(QDir(agent).relativeFilePath(f), QString::fromUtf8(bytes))
                       .arg(int(QFile::permissions(f)), 0, 16);
        }
        out.sort();
        return out;
    };
    // A hard link: linked.jpg and the agent's photo.jpg are one file with one mode. Making the
    // name in Tmp writable would change the agent's file as well, and the snapshot would show it.
    ASSERT_EQ(::link(QFile::encodeName(agent + QStringLiteral("/photo.jpg")).constData(),
                     QFile::encodeName(tmp + QStringLiteral("linked.jpg")).constData()),
              0);
    const QStringList before = agentsFiles();
    // Guards against comparing two empty snapshots, which would agree whatever had happened.
    ASSERT_EQ(before.size(), 3);
    // The swap: the real sub goes with its three scratch files, and a symbolic link to the agent's
    // folder takes its name.
    spp::EmptyTmpListed = [&] {
        ASSERT_TRUE(QDir(tmp + QStringLiteral("sub")).removeRecursively());
        ASSERT_TRUE(QFile::link(agent, tmp + QStringLiteral("sub")));
    };
    const int deleted = spp::EmptyTmp(root);
    spp::EmptyTmpListed = nullptr;
    EXPECT_EQ(agentsFiles(), before);
    const bool asRoot = ::geteuid() == 0;
    // The files of sub went in the hook and aren't counted. That leaves top.jpg and other/c.txt,
    // which makes 2, and for root also linked.jpg, which makes 3.
    EXPECT_EQ(deleted, asRoot ? 3 : 2);
    // The file has to exist exactly when the test doesn't run as root, hence the comparison for
    // unequal.
    EXPECT_NE(QFile::exists(tmp + QStringLiteral("linked.jpg")), asRoot);
    EXPECT_FALSE(QFile::exists(tmp + QStringLiteral("top.jpg")));
    EXPECT_FALSE(QFile::exists(tmp + QStringLiteral("other/c.txt")));
    EXPECT_TRUE(QDir(tmp + QStringLiteral("other")).exists());
}

TEST(SppRules, AFolderOfTmpSwappedForALinkLeadsNowhere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EmptyTmpWithAFolderSwappedForALink(dir.path());
}

// The environment variable by which the plain-account test hands the folder to its child. Both
// sides use this one constant, so the names can't drift apart.
const char *kSwapChildVariable = "VELMORA_SPP_SWAP_CHILD";

// The agent's side of the test below, in the folder it is given.
TEST(SppRulesChild, Run)
{
    // In an ordinary run of the whole suite the variable isn't set, and this test skips itself
    // instead of working in a folder nobody chose.
    const QString base = qEnvironmentVariable(kSwapChildVariable);
    if (base.isEmpty())
        GTEST_SKIP() << "started by the plain-account test only";
    EmptyTmpWithAFolderSwappedForALink(base);
}

// The same as the agent's own account: its read-only file, which the
// emptying would make writable to remove it from Tmp, is not reached either.
TEST(SppRules, AFolderOfTmpSwappedForALinkLeadsNowhereForAPlainAccount)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);   // the account's home lies below
    PlainAccount agent(dir.path());
    ASSERT_TRUE(agent.made());
    QString out;
    // Runs the child test under the plain account, in that account's home, so that the files there
    // are its own. The output is collected for the failure message.
    EXPECT_EQ(agent.runTest(QStringLiteral("SppRulesChild.Run"), kSwapChildVariable, agent.home(), &out),
              0)
        << out.toStdString();
    // A result of 0 isn't enough: GoogleTest also ends without failure when the child skips
    // itself. A skipped test isn't counted under PASSED, so this line shows that the body ran.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

// Sets each test up with a database, a fake service with the partner's replies installed, and the
// settings the card reads. Helpers add objects with photographs and script what the user does in
// the card.
class Spp : public DbTest {
protected:
    FakeService fake;
    std::shared_ptr<fakepartner::Partner> partner;

    void SetUp() override
    {
        DbTest::SetUp();
        // Requests go to the fake service from here on. One test below points the address
        // elsewhere, and setting it here puts it right again for the next.
        ServerUrl = fake.url();
        SNUM = QStringLiteral("S-SPP-1");
        UserCity = QStringLiteral("Ялта");
        partner = fakepartner::Install(fake);
    }
    // An object with a photo folder of two JPEGs.
    void object(int id, const QString &p00)
    {
        const QString folder = dir + QStringLiteral("Photo/obj") + QString::number(id) + QLatin1Char('/');
        QDir().mkpath(folder);
        // One picture larger than the 600 pixels allowed for a side and one well below, so both
        // kinds go through the scaling.
        QImage big(1200, 800, QImage::Format_RGB32);
        big.fill(Qt::blue);
        ASSERT_TRUE(big.save(folder + QStringLiteral("1.jpg"), "JPG"));
        QImage small(300, 200, QImage::Format_RGB32);
        small.fill(Qt::green);
        ASSERT_TRUE(small.save(folder + QStringLiteral("2.jpg"), "JPG"));
        // The area of 45.6 is there on purpose: the card shows whole metres and is expected to
        // round it to 46. P00 differs between the tests, since it decides whether the card opens.
        sql(QStringLiteral("insert into PRODAZHA (ID, TEL1, P00, PLANIROVKA, KOMNAT, CENA, VALUTA, GOROD, RAYON, ULICA, "
                           "DOM, S1, KOMM, FOTO, STATUS, DATEINP) values (?, '0501112233', ?, 'кв', 2, 50000, 'дол', "
                           "'Ялта', 'Центр', 'Садовая', '5', 45.6, ?, ?, 'действует', current_timestamp)"),
            {id, p00, QStringLiteral("Светлая квартира"), QDir::toNativeSeparators(folder)});
    }
    // The files in Tmp and below, but the mark this program holds there
    // while it runs.
    QStringList tmpFiles() const
    {
        QStringList out;
        QDirIterator it(dir + QStringLiteral("Tmp"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        // The program's own mark is there as long as it runs. Without taking it out, a check that
        // Tmp is empty could not hold.
        out.removeIf([](const QString &f) {
            return QFileInfo(f).fileName() == QStringLiteral("velmora-") + scratch::RunName() + QStringLiteral(".run");
        });
        return out;
    }
    // The card as the test gets it, with the contact filled and the description given.
    void fillNext(const QString &komm, std::function<void(TfSPP_Add *)> then)
    {
        // Only queues the handler; it runs later, when a card is opened. The description and the
        // callback are therefore captured by copy, while what the callback itself captures by
        // reference has to live until then.
        ui->dialogs << [=](QDialog *d) {
            auto *w = qobject_cast<TfSPP_Add *>(d);
            EXPECT_NE(w, nullptr);
            if (!w)
                return 0;
            // FormShow comes before the fields are set, so that nothing it fills in replaces what
            // the test enters.
            w->FormShow();
            w->FIO->setText(QStringLiteral("Анна"));
            w->TEL1->setText(QStringLiteral("0501112233"));
            w->INTERES->setEditText(QStringLiteral("от продавца 1/2"));
            w->KOMM->setPlainText(komm);
            then(w);
            w->FormClose();
            // Hands back the dialog's own result. A card that was never accepted still has
            // Rejected, which is how the tests tell that it stayed open.
            return w->result();
        };
    }
};

TEST_F(Spp, OnlyExclusivesOpenTheCardFromTheSaleList)
{
    // The first object has P05 alone and is turned away with a message. The second has P08 among
    // its codes, as do the objects of the tests below that open the card.
    object(1, QStringLiteral("P05"));
    object(2, QStringLiteral("P01P08"));
    spp::RegisterOpeners();
    fProdazhaOP = new TfProdazhaOP;
    fProdazhaOP->show();
    auto *item = fProdazhaOP->findChild<QAction *>(QStringLiteral("N36"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    ASSERT_TRUE(fProdazhaOP->dxDBGrid1->locate(QStringLiteral("ID"), 1));
    item->trigger();
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("В СПП можно добавлять только Эксклюзивы")});

    ASSERT_TRUE(fProdazhaOP->dxDBGrid1->locate(QStringLiteral("ID"), 2));
    QString street;
    // The handler notes the street while the card exists and returns 0, which is Rejected, so
    // nothing is filled in or sent.
    ui->dialogs << [&](QDialog *d) {
        street = qobject_cast<TfSPP_Add *>(d)->ulica->text();
        return 0;
    };
    item->trigger();
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fSPP_Add")});
    EXPECT_EQ(street, QStringLiteral("Садовая"));
    delete fProdazhaOP;
    // The pointer is global, so it is cleared after the delete and later code doesn't find a form
    // that is gone.
    fProdazhaOP = nullptr;
}

TEST_F(Spp, PlacedWithItsPhotographsAndTmpEmptied)
{
    object(1, QStringLiteral("P02P08"));
    // "скидка 5%" has 9 characters, and 51 more make exactly the 60 needed. The percent sign is
    // there to be replaced on the way out.
    const QString text60 = QStringLiteral("скидка 5%") + QString(51, QLatin1Char('x'));
    fillNext(QString(59, QLatin1Char('x')), [&](TfSPP_Add *w) {
        EXPECT_EQ(w->eSRC->text(), QStringLiteral("fProdazhaOP"));
        EXPECT_EQ(w->PL->currentText(), QStringLiteral("квартира"));
        EXPECT_EQ(w->S->value(), 46);
        EXPECT_EQ(w->CENA_PR->value(), 50000);
        EXPECT_EQ(w->ED_PR->currentText(), QStringLiteral("дол"));
        EXPECT_EQ(w->lbFoto->count(), 2);
        // Home region: roubles first.
        EXPECT_EQ(w->ED_AR->itemText(0), QStringLiteral("руб"));

        // The card was filled with 59 characters, one too few. The click is refused, the field is
        // marked red and no request goes out.
        EXPECT_FALSE(w->BitBtn1Click());
        EXPECT_TRUE(w->IsRed(w->KOMM));
        EXPECT_EQ(fake.count(), 0);

        w->KOMM->setPlainText(text60);
        // Tmp emptied while the photographs are scaled (another placement
        // ends then): what is scaled already is on its way and stays; a
        // file nobody uses goes.
        QFile old(dir + QStringLiteral("Tmp/moS-SPP-1.xml"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.close();
        QList<int> emptied;
        // The hook runs after each photograph is scaled and empties Tmp at once. The first call
        // deletes the old XML file, the second finds nothing to delete, hence 1 and 0: the scaled
        // photographs aren't counted because they are still in use.
        JpegResized = [&](const QString &) { emptied << spp::EmptyTmp(ProgramPath); };
        // Takes the hook off however the lambda is left, a failed ASSERT included, since it refers
        // to locals that end with it.
        const auto unhook = qScopeGuard([] { JpegResized = nullptr; });
        EXPECT_TRUE(w->BitBtn1Click());
        EXPECT_EQ(emptied, (QList<int>{1, 0}));
    });
    spp::OpenForOwnObject(1);

    ASSERT_EQ(fake.count(kPath), 1);
    const FakeRequest req = fake.last(kPath);
    QStringList names;
    for (const FakePart &p : req.parts)
        names << p.name;
    // The names are compared as a list, so their order in the form counts too, and the two
    // photographs have to come last under the same name.
    EXPECT_EQ(names, (QStringList{"SNUM",     "PL",      "KOMNAT", "GOROD", "RAYON",   "ULICA",      "DOM",
                                  "ETAZH",    "ETAZHNOST", "S",    "S2",    "S3",      "SUCH",       "CENA_PR",
                                  "ED_PR",    "CENA_AR", "ED_AR",  "FIO",   "TEL1",    "TEL2",       "TEL3",
                                  "VIBER",    "EMAIL",   "INTERES", "KOMM", "LAT",     "LNG",        "ISACTIVE",
                                  "pictures[]", "pictures[]"}));
    EXPECT_EQ(req.field("KOMM"), QStringLiteral("скидка 5проц.") + QString(51, QLatin1Char('x')));
    EXPECT_EQ(req.field("ISACTIVE"), QStringLiteral("0"));
    EXPECT_EQ(req.field("SNUM"), QStringLiteral("S-SPP-1"));
    for (const FakePart &p : req.parts) {
        if (!p.isFile)
            continue;
        EXPECT_EQ(p.contentType, QStringLiteral("image"));
        EXPECT_TRUE(p.fileName.endsWith(QStringLiteral("_600.jpg")));
        QImage img;
        ASSERT_TRUE(img.loadFromData(p.bytes, "JPG"));
        // The longer side decides. The picture of 1200 by 800 can't pass unless it was scaled; the
        // one of 300 by 200 fits as it is.
        EXPECT_LE(qMax(img.width(), img.height()), 600);
    }
    EXPECT_EQ(partner->Pictures(), 2);
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Объект успешно размещен в СПП.")});
    EXPECT_TRUE(tmpFiles().isEmpty());
    // The contact is kept for the next card.
    const IniFile ini(ProgramIniPath());
    EXPECT_EQ(ini.value(QStringLiteral("SPP"), QStringLiteral("fio")), QStringLiteral("Анна"));
    EXPECT_EQ(ini.value(QStringLiteral("SPP"), QStringLiteral("interes")), QStringLiteral("от продавца 1/2"));

    // The same object again: a duplicate, the card stays open.
    const QString text = QString(70, QLatin1Char('y'));
    // Starts at -1, which is neither Rejected nor Accepted, so a handler that never ran can't pass
    // for a card left open.
    int result = -1;
    fillNext(text, [&](TfSPP_Add *w) {
        // Puts the description of the first placement back, so that the same form is sent a second
        // time.
        w->KOMM->setPlainText(text60);
        EXPECT_FALSE(w->BitBtn1Click());
        result = w->result();
        // The replacement of the percent sign is written back into the card, so after the failed
        // click the user sees the text as it was sent.
        EXPECT_EQ(w->KOMM->toPlainText(), QStringLiteral("скидка 5проц.") + QString(51, QLatin1Char('x')));
    });
    spp::OpenForOwnObject(1);
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_EQ(ui->messageTexts().last(),
              QStringLiteral("Дубликат! Объект не размещен. У Вас в СПП уже есть объект с данными параметрами."));
    EXPECT_TRUE(tmpFiles().isEmpty());
}

TEST_F(Spp, ABadPhotographOrNoServiceKeepsTheCardOpen)
{
    object(1, QStringLiteral("P08"));
    QFile bad(dir + QStringLiteral("Photo/obj1/bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    const QString text = QString(60, QLatin1Char('z'));
    fillNext(text, [&](TfSPP_Add *w) {
        // The list takes the file by its name without decoding it, so the unreadable one is
        // counted. It comes to light only at the click.
        ASSERT_EQ(w->lbFoto->count(), 3);
        EXPECT_FALSE(w->BitBtn1Click());
        EXPECT_EQ(fake.count(), 0);
        // The click stops before anything is sent, and no scaled copy stays in Tmp.
        EXPECT_TRUE(tmpFiles().isEmpty());
        ASSERT_EQ(ui->messages.size(), 1);
        EXPECT_EQ(ui->messages[0].kind, seams::BoxKind::Error);

        // Without the bad one, and without a service: the reason, the card stays.
        delete w->lbFoto->findItems(QStringLiteral("bad.jpg"), Qt::MatchEndsWith).value(0);
        // Deleting the item took it out of the list, so the photographs are in order now and the
        // click gets as far as sending. This address is meant to have no service behind it.
        ServerUrl = QStringLiteral("http://127.0.0.1:1");
        EXPECT_FALSE(w->BitBtn1Click());
        EXPECT_EQ(ui->messages.size(), 2);
        EXPECT_TRUE(tmpFiles().isEmpty());
        EXPECT_EQ(w->KOMM->toPlainText(), text);
        EXPECT_EQ(w->result(), int(QDialog::Rejected));
    });
    spp::OpenForOwnObject(1);
}

TEST_F(Spp, PhoneEditsTakeDigitsAndPlusOnly)
{
    TfSPP_Add w;
    w.show();
    QTest::keyClicks(w.TEL2, QStringLiteral("+38a0"));
    // keyClicks turns its text into Latin-1, which has no Cyrillic letters, so this key press is
    // built and sent by hand.
    QKeyEvent cyrillic(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("б"));
    QApplication::sendEvent(w.TEL2, &cyrillic);
    QTest::keyClicks(w.TEL2, QStringLiteral("50"));
    // Backspace has to work without a message. The field goes from +38050 to +3805, and the 0
    // typed next completes it again.
    QTest::keyClick(w.TEL2, Qt::Key_Backspace);
    QTest::keyClicks(w.TEL2, QStringLiteral("0"));
    EXPECT_EQ(w.TEL2->text(), QStringLiteral("+38050"));
    // One message for the "a" and one for the "б"; the refused characters don't reach the text.
    EXPECT_EQ(ui->messageTexts().size(), 2);
    EXPECT_EQ(ui->messageTexts().value(0), QStringLiteral("В телефоне доступны только символы +0123456789"));
    // The currency lists away from the home region.
    UserCity = QStringLiteral("Киев");
    // FormShow fills the currency lists again for the city now set, so the same card can be
    // checked for both regions.
    w.FormShow();
    EXPECT_EQ(w.ED_PR->itemText(0), QStringLiteral("грн"));
    w.hide();
}

} // namespace
