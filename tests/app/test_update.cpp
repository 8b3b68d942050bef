// The program update: the signed release archive, its safe extraction, the
// add-only structure comparer and the update window's run against the fake
// service.
#include "app/datamdibx.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/schemadiff.h"
#include "app/update.h"
#include "app/updatedb.h"
#include "app/updatepackage.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/file_limit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>

namespace {

// A file that is absent or can't be opened reads as empty bytes, so a comparison with an expected
// text fails for it just as for wrong content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertion returns from this helper alone: the test is marked failed, but its caller runs on.
// The bytes are on disk by the return, as the file object closes at the end of the scope.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The folders named new_* that Extract unpacks into. A folder updateDir that doesn't exist gives
// an empty list too, so the check for leftovers also holds where Extract never made the parent.
QStringList newFolders(const QString &updateDir)
{
    return QDir(updateDir).entryList({QStringLiteral("new_*")}, QDir::Dirs);
}

} // namespace

// --- the archive ---------------------------------------------------------------------

TEST(UpdateArchive, OnlyPlainFilesOfTheExpectedNamesAreExtracted)
{
    QTemporaryDir tmp;
    // The folder is named but not made: the first case must succeed all the same, so Extract has
    // to make the parent itself.
    const QString parent = tmp.path() + "/Update/";
    const QStringList allowed = {"velmora", "ZEV_SCHEME.FDB"};
    using E = updatepkg::PackEntry;
    // One archive and its outcome: cap is the size limit handed to Extract, errorPart a piece of
    // the message expected on refusal, left null where ok is true.
    struct Case {
        const char *what;
        QList<E> entries;
        qint64 cap;
        bool ok;
        QString errorPart;
    };
    // An entry is a name, its bytes and, for a link, the target. A leading ./ is taken off before
    // names are compared: ./velmora is accepted as velmora in the first case, and counts as a
    // second velmora in the case of the repeated name. The size case packs 2000 bytes against a
    // cap of 1000. In the cases of two entries the first one is acceptable, so a refusal must also
    // take back what came before the bad entry.
    const QList<Case> cases = {
        {"both files, one with ./", {E{"./velmora", "PROGRAM", {}}, E{"ZEV_SCHEME.FDB", "DB", {}}}, 1000, true, {}},
        {"parent folder", {E{"velmora", "P", {}}, E{"../x", "evil", {}}}, 1000, false, "../x"},
        {"folder part", {E{"sub/velmora", "P", {}}}, 1000, false, "sub/velmora"},
        {"absolute path", {E{"/tmp/velmora", "P", {}}}, 1000, false, "/tmp/velmora"},
        {"symbolic link", {E{"velmora", {}, "/bin/sh"}}, 1000, false, "не обычный файл"},
        {"unexpected name", {E{"velmora", "P", {}}, E{"run.sh", "rm -rf", {}}}, 1000, false, "run.sh"},
        {"name twice", {E{"velmora", "P", {}}, E{"./velmora", "Q", {}}}, 1000, false, "повторяется"},
        {"over the size cap", {E{"velmora", QByteArray(2000, 'x'), {}}}, 1000, false, "слишком велик"},
        {"empty archive", {}, 1000, false, "пуст"},
    };
    for (const Case &c : cases) {
        const QByteArray archive = updatepkg::Pack(c.entries);
        ASSERT_FALSE(archive.isEmpty()) << c.what;
        const updatepkg::Extracted ex = updatepkg::Extract(archive, parent, allowed, c.cap);
        EXPECT_EQ(ex.ok, c.ok) << c.what << " " << ex.error.toStdString();
        if (c.ok) {
            EXPECT_EQ(ex.files, QStringList({"velmora", "ZEV_SCHEME.FDB"})) << c.what;
            EXPECT_EQ(readAll(ex.folder + "velmora"), "PROGRAM") << c.what;
            // The accepted archive's folder is left for the caller to remove. It has to go here,
            // because the refused cases after it use the same parent and expect no new_* folder in
            // it.
            QDir(ex.folder).removeRecursively();
        } else {
            EXPECT_TRUE(ex.error.contains(c.errorPart)) << c.what << ": " << ex.error.toStdString();
            EXPECT_TRUE(newFolders(parent).isEmpty()) << c.what << ": nothing of a refused archive stays";
        }
        EXPECT_FALSE(QFile::exists(tmp.path() + "/x")) << c.what;
    }
    // Bytes that are no archive at all are refused by a result with ok false, with the cap left at
    // its default.
    EXPECT_FALSE(updatepkg::Extract("not an archive at all", parent, allowed).ok);
    EXPECT_TRUE(newFolders(parent).isEmpty());
}

// A file of the archive that cannot be written whole (here the process may
// make no file larger than 4 KB, as a full disk stops it): the system's
// reason in Russian with the file's name, nothing of the archive left, and
// what the Update folder held before as it was.
TEST(UpdateArchive, AWriteThatFailsLeavesNothingAndSaysWhy)
{
    QTemporaryDir tmp;
    const QString parent = tmp.path() + "/Update/";
    ASSERT_TRUE(QDir().mkpath(parent));
    writeAll(parent + "ZEV_SCHEME.FDB", "the scheme of before");
    using E = updatepkg::PackEntry;
    // One entry of 64 KB, sixteen times the 4096 bytes allowed below, so its writing must stop
    // partway. It is packed before the limit is set, so that the limit bears on the extraction
    // alone.
    const QByteArray archive = updatepkg::Pack({E{"velmora", QByteArray(64 * 1024, 'p'), {}}});
    ASSERT_FALSE(archive.isEmpty());
    updatepkg::Extracted ex;
    {
        // The block keeps the limit's object alive for the one call to Extract; the checks after
        // it run once that object is gone.
        FileSizeLimit small(4096);
        ASSERT_TRUE(small.set());
        ex = updatepkg::Extract(archive, parent, {"velmora"});
    }
    EXPECT_FALSE(ex.ok);
    // The name of the unpacking folder isn't known beforehand, so the message is matched by its
    // start, up to new_, and by its end, from the file's name on.
    EXPECT_TRUE(ex.error.startsWith(QStringLiteral("Не удалось записать ") + parent + "new_")
                && ex.error.endsWith(QStringLiteral("/velmora: Файл слишком велик")))
        << ex.error.toStdString();
    EXPECT_TRUE(ex.files.isEmpty());
    // Hidden entries are listed as well, so a partial file or folder under a dotted name would
    // show up here.
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"ZEV_SCHEME.FDB"});
    EXPECT_EQ(readAll(parent + "ZEV_SCHEME.FDB"), "the scheme of before");
}

// A signature must fail when the data, the key or the signature itself differs. The same is then
// asked of the variant that reads the archive from a file, which has to agree with the one working
// in memory.
TEST(UpdateArchive, SignatureBindsTheBytesToTheKey)
{
    QByteArray secret, pub, otherSecret, otherPub;
    updatepkg::MakeKeyPair(secret, pub);
    updatepkg::MakeKeyPair(otherSecret, otherPub);
    const QByteArray data = "release bytes";
    const QByteArray sig = updatepkg::Sign(data, secret);
    EXPECT_TRUE(updatepkg::VerifySignature(data, sig, pub));
    EXPECT_FALSE(updatepkg::VerifySignature(data + "!", sig, pub));
    EXPECT_FALSE(updatepkg::VerifySignature(data, sig, otherPub));
    // A signature cut to 63 bytes must give a plain false, like a wrong one.
    EXPECT_FALSE(updatepkg::VerifySignature(data, sig.left(63), pub));

    // Read from a file a block at a time, the same answers; more than one
    // block, and a change in the last byte or a byte cut off still tells.
    QTemporaryDir tmp;
    // Each call overwrites the same file and returns the same path, so a result is good only until
    // the next call. The file object closes as the lambda returns, which puts the bytes on disk
    // before the verifier opens the path.
    auto file = [&tmp](const QByteArray &bytes) {
        const QString path = tmp.filePath(QStringLiteral("archive"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    };
    // The odd 17 bytes above 3 MB leave a short last block for any block size that is a larger
    // power of two, so the end of the reading loop is tested too.
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // i * 31 alone would repeat every 256 bytes; the shift adds one for each 2048 bytes passed.
    // Byte 0 is 0, while byte 2048 is 1, since 2048 * 31 is a multiple of 256.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 31 + (i >> 11));
    const QByteArray largeSig = updatepkg::Sign(large, secret);
    EXPECT_TRUE(updatepkg::VerifySignatureFile(file(data), sig, pub));
    EXPECT_TRUE(updatepkg::VerifySignatureFile(file(large), largeSig, pub));
    QByteArray changed = large;
    // The exclusive or flips the lowest bit, so the last byte differs from the original whatever
    // its value was.
    changed[changed.size() - 1] = char(changed.back() ^ 1);
    EXPECT_FALSE(updatepkg::VerifySignatureFile(file(changed), largeSig, pub));
    EXPECT_FALSE(updatepkg::VerifySignatureFile(file(large.chopped(1)), largeSig, pub));
    EXPECT_FALSE(updatepkg::VerifySignatureFile(file(large), largeSig, otherPub));
    // A genuine signature by the right key, but made for the short data, must not pass for the
    // large file.
    EXPECT_FALSE(updatepkg::VerifySignatureFile(file(large), sig, pub));
    // A file that can't be opened counts as not verified.
    EXPECT_FALSE(updatepkg::VerifySignatureFile(tmp.filePath(QStringLiteral("missing")), sig, pub));

    // Blanks around the base64 text are tolerated, as a key copied into the settings may carry
    // them. An empty result means no usable key: it is given for an empty text, one too short, the
    // secret key, which is proper base64 but no public key, and characters outside base64.
    EXPECT_EQ(updatepkg::ParsePublicKey(" " + pub.toBase64() + " "), pub);
    for (const QString &bad : {QString(), QString("abc"), QString::fromLatin1(secret.toBase64()), QString("!!!!")})
        EXPECT_TRUE(updatepkg::ParsePublicKey(bad).isEmpty()) << bad.toStdString();
}

// One earlier program is kept, not a chain of them: the .old file present at the start is
// overwritten by the program being replaced, so "older" is gone and "old" takes its place.
TEST(UpdateArchive, ReplacingKeepsTheOldProgramBeside)
{
    QTemporaryDir tmp;
    const QString program = tmp.path() + "/velmora";
    writeAll(program, "old");
    writeAll(program + ".old", "older");
    writeAll(tmp.path() + "/new", "new");
    QString error;
    ASSERT_TRUE(updatepkg::ReplaceProgram(tmp.path() + "/new", program, error)) << error.toStdString();
    EXPECT_EQ(readAll(program), "new");
    EXPECT_EQ(readAll(program + ".old"), "old");
    // The new file was written by writeAll without the right to execute, so ReplaceProgram has to
    // grant it, or the update would leave a program that can't be started.
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    // No working file under the .new name may stay beside the program once the replacement is
    // done.
    EXPECT_FALSE(QFile::exists(program + ".new"));

    // A missing new file leaves the program as it is.
    EXPECT_FALSE(updatepkg::ReplaceProgram(tmp.path() + "/missing", program, error));
    EXPECT_EQ(readAll(program), "new");
}

TEST(UpdateArchive, TheRestartedProgramWaitsForTheOldOneToEnd)
{
    qint64 pid = 0;
    // Started detached, the process is no child of the test, so once ended it doesn't linger as a
    // zombie waiting for the test to collect it, which could still look like a running process.
    ASSERT_TRUE(QProcess::startDetached("sleep", {"0.4"}, QString(), &pid));
    QElapsedTimer t;
    t.start();
    // The first wait gives up after 50 ms while the sleep of 400 ms still runs, hence false. The
    // second has 10 seconds, but must return as soon as the process ends.
    EXPECT_FALSE(updatepkg::WaitForProcessEnd(pid, 50));
    EXPECT_TRUE(updatepkg::WaitForProcessEnd(pid, 10000));
    // The bound is 300 ms and not 400, because the sleep began before the timer was started; the
    // 100 ms between them absorb that delay.
    EXPECT_GE(t.elapsed(), 300);
}

// --- the structure comparer ----------------------------------------------------------

class StructureUpdate : public DbTest {
protected:
    // Prepares the two sides of a comparison: dm1, opened by the base fixture, is the target, and
    // a copy of the template is the master. Both begin with the same structure, so whatever
    // compare finds was put there by the test.
    void SetUp() override
    {
        DbTest::SetUp();
        masterFile = dir + "Update/ZEV_SCHEME.FDB";
        ASSERT_TRUE(QFile::copy(TemplateDatabase(), masterFile));
        // A copy takes over the permissions of its source, and the tests alter the master, so the
        // owner is given the right to write before it is opened.
        QFile::setPermissions(masterFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        master = std::make_unique<Tdm1>(nullptr, "master");
        master->Open(masterFile);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the master's connection ends before the base
        // fixture clears away what it made.
        master.reset();
        DbTest::TearDown();
    }
    // Reads both structures from the databases on each call, nothing being kept between calls.
    // That is why a second call after apply shows what the script really achieved. The master goes
    // first: the script brings the target up to it.
    schemadiff::Script compare()
    {
        schemadiff::Structure m = schemadiff::Read(master->inData);
        schemadiff::Structure t = schemadiff::Read(dm1->inData);
        return schemadiff::Compare(m, t);
    }
    void apply(const schemadiff::Script &script)
    {
        // The comparer doesn't touch a database by itself here; each statement of the script comes
        // back through this callback and runs on the target.
        schemadiff::Apply(script, [](const QString &s) { dm1->ExecDDL(s); });
    }
    QString describe(const schemadiff::Script &s) { return schemadiff::ScriptText(s); }

    QString masterFile;
    std::unique_ptr<Tdm1> master;
};

// The ground for the other tests: two copies of one template must give an empty script, otherwise
// an empty or a short script elsewhere would prove nothing.
TEST_F(StructureUpdate, EqualStructuresRunNothing)
{
    const schemadiff::Script s = compare();
    EXPECT_TRUE(s.isEmpty()) << describe(s).toStdString();
}

TEST_F(StructureUpdate, MissingColumnProcedureAndGeneratorComeBackWithEveryRow)
{
    sql("insert into CONST (ID, N, ZN) values (901, 'имя', 'значение')");
    sql("insert into CONST (ID, N, ZN) values (902, 'второе', 'ещё')");
    dm1->ExecDDL("ALTER TABLE CONST DROP N");
    // The procedure goes before the generator: it draws its numbers from it, and the engine
    // doesn't drop an object that another one still depends on.
    dm1->ExecDDL("DROP PROCEDURE HISTORYCEN_I");
    dm1->ExecDDL("DROP GENERATOR GEN_HISTORYCEN_ID");
    // A column the master doesn't have. It must survive the update along with its value, which is
    // why no statement of the script may begin with DROP.
    dm1->ExecDDL("ALTER TABLE CONST ADD LOCAL_NOTE VARCHAR(20)");
    sql("update CONST set LOCAL_NOTE='своё' where ID=901");
    // The master's generator is moved to a recognisable value, to see that a generator created
    // anew in the target takes over the master's value and doesn't start from zero.
    master->ExecDDL("SET GENERATOR GEN_HISTORYCEN_ID TO 57");

    const schemadiff::Script s = compare();
    ASSERT_FALSE(s.isEmpty());
    for (const schemadiff::Statement &st : s)
        EXPECT_FALSE(st.sql.startsWith("DROP")) << st.sql.toStdString();
    apply(s);

    EXPECT_EQ(scalar("select count(*) from CONST where ID in (901, 902)").toInt(), 2);
    EXPECT_EQ(scalar("select ZN from CONST where ID=901").toString(), "значение");
    EXPECT_EQ(scalar("select LOCAL_NOTE from CONST where ID=901").toString(), "своё");
    // The column returns, but its old text doesn't: 'имя' was lost with the drop, and the script
    // adds structure, not data.
    EXPECT_TRUE(scalar("select N from CONST where ID=901").isNull());
    sql("update CONST set N='снова' where ID=902");
    // A step of 0 reads the generator without moving it, so the call of the procedure below gets
    // the next number, 57 + 1 = 58.
    EXPECT_EQ(scalar("select gen_id(GEN_HISTORYCEN_ID, 0) from rdb$database").toInt(), 57);
    EXPECT_EQ(scalar("select NEW_ID from HISTORYCEN_I(?, ?, ?, ?, ?, ?, ?)",
                     {"PRODAZHA", 1, QDateTime::currentDateTime(), 100, "грн", "", "u"}).toInt(), 58);
    // Applied once, the target has all the master has.
    const schemadiff::Script again = compare();
    EXPECT_TRUE(again.isEmpty()) << describe(again).toStdString();
}

TEST_F(StructureUpdate, WidensRetiresAndCleansUpBeforeAUniqueIndex)
{
    // The master: a longer text column, a wider number, a new table, a
    // changed trigger, a retired index and a unique index with its clean-up.
    master->ExecDDL("ALTER TABLE CONST ALTER COLUMN ZN TYPE VARCHAR(250)");
    master->ExecDDL("ALTER TABLE SCHEME_INDEX_RULE ALTER COLUMN RETIRED TYPE INTEGER");
    master->ExecDDL("CREATE TABLE NEW_LIST (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10) DEFAULT 'x' NOT NULL)");
    master->ExecDDL("DROP INDEX DUPLICAT_TEL");
    master->ExecDDL("CREATE UNIQUE INDEX CONST_N_UQ ON CONST (N)");
    master->ExecDDL("CREATE OR ALTER TRIGGER CLIENT_AD FOR CLIENT AFTER DELETE AS BEGIN "
                    "DELETE FROM CLIENT_ORDER WHERE CLIENT_ID = OLD.ID; END");
    QSqlQuery mq(master->inData);
    // An index that is merely absent from the master stays in the target, as
    // NarrowerMasterNarrowsNothing shows. To have it dropped, the master must list it in this
    // table with RETIRED set to 1.
    Exec(mq, "insert into SCHEME_INDEX_RULE (INDEX_NAME, RETIRED) values ('DUPLICAT_TEL', 1)");
    // CLEANUP is a statement to run in the target before the index is created. This one deletes a
    // row when another with the same N and a smaller ID exists: of rows 901 and 902 below, 902
    // goes and 901 stays with its 'a'.
    Exec(mq, "insert into SCHEME_INDEX_RULE (INDEX_NAME, RETIRED, CLEANUP) values ('CONST_N_UQ', 0, "
             "'DELETE FROM CONST c WHERE EXISTS (SELECT 1 FROM CONST d WHERE d.N = c.N AND d.ID < c.ID)')");
    mq.finish();
    // Two rows with the same N make the unique index impossible to create, so the test passes only
    // if the clean-up runs first.
    sql("insert into CONST (ID, N, ZN) values (901, 'двойник', 'a')");
    sql("insert into CONST (ID, N, ZN) values (902, 'двойник', 'b')");

    apply(compare());

    // The engine's rdb$field_length counts bytes; it equals the declared 250 characters here
    // because the column takes one byte for each.
    EXPECT_EQ(scalar("select rdb$field_length from rdb$relation_fields rf join rdb$fields f on "
                     "f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name='CONST' and "
                     "rf.rdb$field_name='ZN'").toInt(), 250);
    // The engine's code for INTEGER is 8, the type RETIRED was given in the master above.
    EXPECT_EQ(scalar("select f.rdb$field_type from rdb$relation_fields rf join rdb$fields f on "
                     "f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name='SCHEME_INDEX_RULE' and "
                     "rf.rdb$field_name='RETIRED'").toInt(), 8);
    // NAME is left out on purpose: the insert works, and gives 'x', only if the new table came
    // over with the column's default.
    sql("insert into NEW_LIST (ID) values (1)");
    EXPECT_EQ(scalar("select NAME from NEW_LIST").toString(), "x");
    EXPECT_EQ(scalar("select count(*) from rdb$relation_constraints where rdb$relation_name='NEW_LIST' "
                     "and rdb$constraint_type='PRIMARY KEY'").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from rdb$indices where rdb$index_name='DUPLICAT_TEL'").toInt(), 0);
    EXPECT_EQ(scalar("select rdb$unique_flag from rdb$indices where rdb$index_name='CONST_N_UQ'").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from CONST where N='двойник'").toInt(), 1);
    EXPECT_EQ(scalar("select ZN from CONST where N='двойник'").toString(), "a");
    const schemadiff::Script again = compare();
    EXPECT_TRUE(again.isEmpty()) << describe(again).toStdString();
}

// The reverse of the widening test. The target's ZN holds 300 characters against the master's
// shorter one, and it has an index and a table of its own; since the comparer only widens and
// adds, the script must be empty.
TEST_F(StructureUpdate, NarrowerMasterNarrowsNothing)
{
    dm1->ExecDDL("ALTER TABLE CONST ALTER COLUMN ZN TYPE VARCHAR(300)");
    dm1->ExecDDL("CREATE INDEX LOCAL_ONLY ON CONST (ZN)");
    dm1->ExecDDL("CREATE TABLE LOCAL_TABLE (ID INTEGER)");
    const schemadiff::Script s = compare();
    EXPECT_TRUE(s.isEmpty()) << describe(s).toStdString();
}

// --- the update window ---------------------------------------------------------------

class UpdateWindow : public DbTest {
protected:
    // Sets a known state for each test: a fresh key pair, whose public half the program checks
    // against while the secret half signs the releases; requests led to the fake service; and
    // short texts as the program and the reference, so that a replaced file is told by its
    // content. Row 2 of SUPERCONST, where the time of the last structure update is kept, gets a
    // fixed old time.
    void SetUp() override
    {
        DbTest::SetUp();
        DataMdIbx = new TDataMdIbx;
        QByteArray pub;
        updatepkg::MakeKeyPair(secret, pub);
        UpdatePublicKey = QString::fromLatin1(pub.toBase64());
        ServerUrl = fake.url();
        SNUM = "SN-1";
        writeAll(ProgramFile, "old program");
        writeAll(dir + "Update/ZEV_SCHEME.FDB", "old reference");
        sql("update SUPERCONST set ZN='01.01.2020 10:00:00' where ID=2");
        fake.route("/inet_info/user_update_progr.php", QStringLiteral("ok"));
    }
    void TearDown() override
    {
        delete DataMdIbx;
        DbTest::TearDown();
    }
    // By default a release the program accepts: its version equals the running one, and its
    // reference is the real template, which can be opened and compared. The signature isn't part
    // of it; the test signs the packed bytes.
    QByteArray release(const QByteArray &program = "new program", const QByteArray &version = VELMORA_VERSION)
    {
        return updatepkg::Pack({{"velmora", program, {}},
                                {"ZEV_SCHEME.FDB", readAll(TemplateDatabase()), {}},
                                {"VERSION", version, {}}});
    }
    // The archive and its signature are separate replies, so a test may pair an archive with a
    // signature that doesn't belong to it.
    void serve(const QByteArray &archive, const QByteArray &signature)
    {
        fake.route("/update_file/UpdateTavo.rar", FakeReply::bytes(archive));
        fake.route("/update_file/UpdateTavo.rar.sig", FakeReply::bytes(signature));
    }
    // Runs the update; the database is opened again afterwards, as the
    // restarted program would (the update disconnects it before restarting).
    QString run()
    {
        // The name is taken while the database is still open, since it is needed afterwards to
        // open it again.
        const QString db = dm1->DatabaseName();
        TfUpdate w;
        fUpdate = &w;
        w.BitBtn1Click();
        // The global must not outlive the window, which is a local object.
        fUpdate = nullptr;
        restarting = w.Restarting;
        // Recorded before the reopening below, which would otherwise hide whether the update had
        // disconnected.
        stayedConnected = dm1->Connected();
        if (!dm1->Connected())
            dm1->Open(db);
        return w.cbMsg->toPlainText();
    }
    QString row2() { return scalar("select ZN from SUPERCONST where ID=2").toString(); }

    FakeService fake;
    QByteArray secret;
    bool restarting = false;
    bool stayedConnected = false;
};

TEST_F(UpdateWindow, SignedReleaseReplacesTheProgramAndTheStructure)
{
    // Gives the structure update something to do; the procedure's return shows that it ran.
    dm1->ExecDDL("DROP PROCEDURE HISTORYCEN_I");
    sql("insert into CONST (ID, N, ZN) values (901, 'мой', 'ряд')");
    const QByteArray archive = release();
    serve(archive, updatepkg::Sign(archive, secret));
    MainForm = new TMainForm;
    MainForm->setWindowTitle("База [Москва]");

    const QString log = run();

    EXPECT_TRUE(log.contains("Загрузка файла с обновлениями прошла успешно.")) << log.toStdString();
    EXPECT_FALSE(log.contains("Error")) << log.toStdString();
    EXPECT_TRUE(MainForm->windowTitle().endsWith(" (обновление)"));
    EXPECT_EQ(readAll(ProgramFile), "new program");
    EXPECT_EQ(readAll(ProgramFile + ".old"), "old program");
    // The reference in the Update folder has to be the one from the archive; "old reference" would
    // have a different size.
    EXPECT_EQ(QFileInfo(dir + "Update/ZEV_SCHEME.FDB").size(), QFileInfo(TemplateDatabase()).size());
    EXPECT_TRUE(newFolders(dir + "Update").isEmpty());
    EXPECT_FALSE(QFile::exists(dir + "Update/Update.rar"));
    // The structure: the procedure is back, the rows are kept, the time is recorded.
    EXPECT_FALSE(stayedConnected);
    EXPECT_EQ(scalar("select count(*) from rdb$procedures where rdb$procedure_name='HISTORYCEN_I'").toInt(), 1);
    EXPECT_EQ(scalar("select ZN from CONST where ID=901").toString(), "ряд");
    // The starting value fits this pattern as well, so the next check, that it has changed, is
    // needed beside it.
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$").match(row2()).hasMatch()) << row2().toStdString();
    EXPECT_NE(row2(), "01.01.2020 10:00:00");
    // The time told to the agent and the one stored must be the same value, not two readings of
    // the clock.
    EXPECT_TRUE(log.contains("Обновление структуры базы завершено в " + row2()));
    // The report, then the new program started, waiting for this one.
    EXPECT_EQ(fake.last("/inet_info/user_update_progr.php").query("SNUM"), "SN-1");
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].target, ProgramFile);
    // The new program is told this process's number, so that it can wait for its end before going
    // on.
    EXPECT_EQ(ui->external[0].args,
              QStringList({"--wait-pid", QString::number(QCoreApplication::applicationPid())}));
    EXPECT_TRUE(restarting);
    EXPECT_TRUE(ui->messageTexts().contains("Для продолжения обновления нажмите ОК."));
    // The main window is a global shared with the other tests, so it is deleted and set to null
    // here.
    delete MainForm;
    MainForm = nullptr;
}

TEST_F(UpdateWindow, BadDownloadsChangeNothing)
{
    const QByteArray good = release();
    const QByteArray goodSig = updatepkg::Sign(good, secret);
    // Signed with the right key below, this archive passes the signature check and is stopped only
    // by its entry names. Its first entry is a proper program file, which must not be installed
    // either.
    const QByteArray evil = updatepkg::Pack({{"velmora", "evil", {}}, {"../x", "evil", {}}});
    QByteArray otherSecret, otherPub;
    updatepkg::MakeKeyPair(otherSecret, otherPub);
    struct Case {
        const char *what;
        FakeReply archive;
        FakeReply signature;
        QString key;            // null: the test's key
        QString expected;
    };
    FakeReply cut = FakeReply::bytes(good);
    // The reply breaks off after half of the archive's bytes.
    cut.cutAfter = good.size() / 2;
    const QList<Case> cases = {
        {"404 page", FakeReply::text("<html>Not found</html>", 404), FakeReply::bytes(goodSig), {}, "Ошибка в загрузке"},
        {"cut reply", cut, FakeReply::bytes(goodSig), {}, "Ошибка в загрузке"},
        {"no signature", FakeReply::bytes(good), FakeReply::text("nope", 404), {}, "Подпись обновления не получена"},
        {"wrong signature", FakeReply::bytes(good), FakeReply::bytes(updatepkg::Sign(good, otherSecret)), {},
         "Подпись архива обновления неверна"},
        {"signature of other bytes", FakeReply::bytes(good), FakeReply::bytes(updatepkg::Sign(evil, secret)), {},
         "Подпись архива обновления неверна"},
        {"entry ../x", FakeReply::bytes(evil), FakeReply::bytes(updatepkg::Sign(evil, secret)), {},
         "Недопустимое имя в архиве обновления: ../x"},
        {"no key set", FakeReply::bytes(good), FakeReply::bytes(goodSig), "", "UpdateKey"},
    };
    // Kept aside because the loop overwrites the global for each case.
    const QString pub = UpdatePublicKey;
    MainForm = new TMainForm;
    MainForm->setWindowTitle("База [Москва]");
    // An archive left by an earlier run goes with the next refusal too.
    writeAll(dir + "Update/Update.rar", "earlier archive");
    for (const Case &c : cases) {
        // The request log and the messages are cleared for each case. The two checks after the
        // loop therefore speak of the last case alone, so the one without a key must stay at the
        // end of the list.
        fake.clearLog();
        fake.route("/update_file/UpdateTavo.rar", c.archive);
        fake.route("/update_file/UpdateTavo.rar.sig", c.signature);
        // Null and empty mean different things here: a null key takes the test's own, while the
        // empty text of the last case is passed on as a key not set. A test with isEmpty would
        // lose that case.
        UpdatePublicKey = c.key.isNull() ? pub : c.key;
        ui->messages.clear();

        // The window is driven directly and not through run, as the checks below need the window
        // itself, and the connection as the update left it, not one opened again.
        TfUpdate w;
        fUpdate = &w;
        w.BitBtn1Click();
        fUpdate = nullptr;
        const QString log = w.cbMsg->toPlainText();

        EXPECT_TRUE(log.contains(c.expected)) << c.what << ": " << log.toStdString();
        // Only the bad archive itself was downloaded complete and signed.
        EXPECT_EQ(log.contains("прошла успешно"), c.expected.startsWith("Недопустимое")) << c.what;
        EXPECT_FALSE(QFile::exists(dir + "Update/Update.rar.part")) << c.what;
        EXPECT_TRUE(w.cbMsg->toHtml().contains("#ff0000")) << c.what << ": the reason is red";
        EXPECT_EQ(readAll(ProgramFile), "old program") << c.what;
        EXPECT_FALSE(QFile::exists(ProgramFile + ".old")) << c.what;
        EXPECT_EQ(readAll(dir + "Update/ZEV_SCHEME.FDB"), "old reference") << c.what;
        EXPECT_EQ(row2(), "01.01.2020 10:00:00") << c.what;
        EXPECT_TRUE(newFolders(dir + "Update").isEmpty()) << c.what;
        EXPECT_FALSE(QFile::exists(dir + "Update/Update.rar")) << c.what;
        EXPECT_FALSE(QFile::exists(dir + "Update/x") || QFile::exists(dir + "x")) << c.what;
        EXPECT_TRUE(ui->external.isEmpty()) << c.what;
        EXPECT_EQ(fake.count("/inet_info/user_update_progr.php"), 0) << c.what;
        EXPECT_FALSE(w.Restarting) << c.what;
        EXPECT_TRUE(dm1->Connected()) << c.what;
        EXPECT_EQ(MainForm->windowTitle(), "База [Москва]") << c.what << ": the backup is offered again at exit";
    }
    delete MainForm;
    MainForm = nullptr;
    // Without a key nothing is even asked of the service.
    EXPECT_EQ(fake.count("/update_file/UpdateTavo.rar"), 0);
    EXPECT_TRUE(ui->messageTexts().join("\n").contains("UpdateKey"));
}

// The release names its version inside the signed archive: an older one, or
// one without a version, is refused with a message, and changes nothing; the
// downloaded archive is gone either way.
TEST_F(UpdateWindow, OlderOrUnversionedReleaseIsRefused)
{
    const QStringList parts = QStringLiteral(VELMORA_VERSION).split('.');
    ASSERT_GE(parts.size(), 2);
    QStringList older = parts;
    QStringList newerParts = parts;
    newerParts.last() = QString::number(parts.last().toInt() + 1);
    const QString newer = newerParts.join('.');
    // Takes one from the last part that is above zero, passing over zeros that would turn
    // negative: 1.4.0 gives 1.3.0. The newer version simply adds one to the last part, giving
    // 1.4.1.
    for (int i = int(parts.size()) - 1; i >= 0; --i)
        if (parts[i].toInt() > 0) {
            older[i] = QString::number(parts[i].toInt() - 1);
            break;
        }
    // Guards the construction above: for a version of zeros alone no part could be lowered, and
    // the case would not be older at all.
    ASSERT_LT(updatepkg::CompareVersions(older.join('.'), VELMORA_VERSION), 0);
    // Three ways to have no acceptable version: an older number, a word in place of a number, and
    // no VERSION entry. Each archive is signed properly, so the refusal comes from the version and
    // not from the signature.
    const struct {
        QByteArray archive;
        const char *expected;
    } cases[] = {
        {release("old release", older.join('.').toUtf8()), "старше установленной версии"},
        {release("odd release", "latest"), "нет номера версии"},
        {updatepkg::Pack({{"velmora", "no version", {}}}), "нет номера версии"},
    };
    for (const auto &c : cases) {
        serve(c.archive, updatepkg::Sign(c.archive, secret));
        ui->messages.clear();
        const QString log = run();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.expected))) << log.toStdString();
        // Must stop the test on failure, since the next line takes the first message without
        // looking.
        ASSERT_EQ(ui->messages.size(), 1) << log.toStdString();
        EXPECT_TRUE(ui->messages[0].text.contains(QString::fromUtf8(c.expected)));
        EXPECT_EQ(readAll(ProgramFile), "old program");
        EXPECT_EQ(readAll(dir + "Update/ZEV_SCHEME.FDB"), "old reference");
        EXPECT_FALSE(QFile::exists(dir + "Update/Update.rar"));
        EXPECT_TRUE(newFolders(dir + "Update").isEmpty());
        EXPECT_FALSE(restarting);
    }
    // A newer or the same release goes through.
    for (const QString &v : {newer, QStringLiteral(VELMORA_VERSION)})
        EXPECT_GE(updatepkg::CompareVersions(v, VELMORA_VERSION), 0) << v.toStdString();
    // Parts are compared as numbers, so 9 is below 10 though it sorts after it as text; parts that
    // one side lacks count as zero.
    EXPECT_LT(updatepkg::CompareVersions("1.9.9", "1.10"), 0);
    EXPECT_EQ(updatepkg::CompareVersions("1.2", "1.2.0.0"), 0);
}

TEST_F(UpdateWindow, FailedStructureUpdateRecordsNoTimeAndRunsNoFurther)
{
    // The release's reference has a unique index over values the local
    // database holds twice, with no clean-up: that statement fails, and the
    // procedure the target lacks is not created after it.
    const QString ref = dir + "Tmp/ref.fdb";
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), ref));
    QFile::setPermissions(ref, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        // The block ends the connection before the file's bytes are read for the archive below.
        Tdm1 m(nullptr, "ref");
        m.Open(ref);
        m.ExecDDL("CREATE UNIQUE INDEX CONST_N_UQ ON CONST (N)");
    }
    // The same kind of doubled rows as in the comparer's test, but this reference has no clean-up
    // rule for the index, so both must still be there afterwards.
    sql("insert into CONST (ID, N, ZN) values (901, 'двойник', 'a')");
    sql("insert into CONST (ID, N, ZN) values (902, 'двойник', 'b')");
    dm1->ExecDDL("DROP PROCEDURE HISTORYCEN_I");
    const QByteArray archive = updatepkg::Pack({{"velmora", "new program", {}}, {"ZEV_SCHEME.FDB", readAll(ref), {}}, {"VERSION", VELMORA_VERSION, {}}});
    serve(archive, updatepkg::Sign(archive, secret));

    const QString log = run();

    // Said in the program's words, the engine's text below it.
    EXPECT_TRUE(log.contains("Обновление структуры базы не выполнено.")) << log.toStdString();
    EXPECT_FALSE(log.contains("Error: ")) << log.toStdString();
    // Neither the log nor row 2 may claim a finished update, or the failed one would pass for
    // done.
    EXPECT_FALSE(log.contains("завершено в")) << log.toStdString();
    EXPECT_EQ(row2(), "01.01.2020 10:00:00");
    EXPECT_EQ(scalar("select count(*) from CONST where N='двойник'").toInt(), 2);
    EXPECT_EQ(scalar("select count(*) from rdb$procedures where rdb$procedure_name='HISTORYCEN_I'").toInt(), 0);
    EXPECT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messages.last().kind, seams::BoxKind::Error);
}

TEST_F(UpdateWindow, UnreadableReferenceLeavesTheDatabaseAsItWas)
{
    // The archive is signed and has the right names and version, so it gets as far as the
    // structure update; there the reference turns out to be no database.
    const QByteArray archive = updatepkg::Pack({{"velmora", "new program", {}}, {"ZEV_SCHEME.FDB", "garbage", {}}, {"VERSION", VELMORA_VERSION, {}}});
    serve(archive, updatepkg::Sign(archive, secret));
    dm1->ExecDDL("DROP PROCEDURE HISTORYCEN_I");

    const QString log = run();

    // Said in the program's words, the engine's text below it.
    EXPECT_TRUE(log.contains("Обновление структуры базы не выполнено.")) << log.toStdString();
    EXPECT_FALSE(log.contains("Error: ")) << log.toStdString();
    EXPECT_EQ(row2(), "01.01.2020 10:00:00");
    // The procedure dropped above stays absent: nothing was run on the target.
    EXPECT_EQ(scalar("select count(*) from rdb$procedures where rdb$procedure_name='HISTORYCEN_I'").toInt(), 0);
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messages.last().kind, seams::BoxKind::Error);
}

TEST_F(UpdateWindow, ClientWorkstationReplacesTheProgramOnly)
{
    // This workstation's program folder holds no database of its own.
    QTemporaryDir other;
    MakeProgramFolder(other.path(), false);
    writeAll(ProgramFile, "old program");
    // The release carries a reference database as usual; it is the workstation's folder that
    // decides that the structure is left alone, so row 2 keeps its old time.
    const QByteArray archive = release();
    serve(archive, updatepkg::Sign(archive, secret));

    const QString log = run();

    EXPECT_TRUE(log.contains("Обновление структуры базы не производится на клиенте.")) << log.toStdString();
    EXPECT_EQ(readAll(ProgramFile), "new program");
    EXPECT_TRUE(restarting);
    EXPECT_EQ(row2(), "01.01.2020 10:00:00");
}

TEST_F(UpdateWindow, AgentsOwnFolderIsRefusedWithTheAdministratorsReasonFirst)
{
    // The agent works in a folder of the agent's own; the program folder is
    // the administrator's. Whatever the agent's settings lack, the reason
    // given is that one.
    QTemporaryDir admin;
    InstallPath = admin.path() + "/";
    const QByteArray archive = release();
    serve(archive, updatepkg::Sign(archive, secret));
    // With the key set and then without it. In the second round the key would be a reason for
    // refusal too, so the order of the checks shows in which message appears.
    for (const QString &key : {UpdatePublicKey, QString()}) {
        UpdatePublicKey = key;
        ui->messages.clear();
        const QString log = run();
        const QString said = ui->messageTexts().join("\n");
        EXPECT_TRUE(said.contains("Программу обновляет администратор")) << said.toStdString();
        EXPECT_FALSE(said.contains("UpdateKey")) << said.toStdString();
        EXPECT_FALSE(log.contains("UpdateKey")) << log.toStdString();
    }
    InstallPath.clear();
    // Over both rounds nothing was downloaded: the refusal comes before any request for the
    // archive.
    EXPECT_EQ(fake.count("/update_file/UpdateTavo.rar"), 0);
    EXPECT_EQ(readAll(ProgramFile), "old program");
}

TEST(UpdateNames, EmbeddedByFileServerThroughLoopback)
{
    ProgramPath = "/opt/velmora/";
    struct Case {
        QString connected, master, target;
    };
    const QList<Case> cases = {
        {"/opt/velmora/Data/ZEV_INFO.ZEV", "/opt/velmora/Update/ZEV_SCHEME.FDB", "/opt/velmora/Data/ZEV_INFO.ZEV"},
        {"localhost:/opt/velmora/Data/ZEV_INFO.ZEV", "127.0.0.1:/opt/velmora/Update/ZEV_SCHEME.FDB",
         "127.0.0.1:/opt/velmora/Data/ZEV_INFO.ZEV"},
        {"192.168.1.10:/srv/ZEV_INFO.ZEV", "127.0.0.1:/opt/velmora/Update/ZEV_SCHEME.FDB",
         "127.0.0.1:/opt/velmora/Data/ZEV_INFO.ZEV"},
    };
    for (const Case &c : cases) {
        QString master, target;
        TfUpdate::StructureUpdateNames(c.connected, master, target);
        EXPECT_EQ(master, c.master) << c.connected.toStdString();
        EXPECT_EQ(target, c.target) << c.connected.toStdString();
    }
    // This test has no fixture to restore the global path, so it clears it itself.
    ProgramPath.clear();
}
