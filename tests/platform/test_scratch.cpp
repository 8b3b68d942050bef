// Scratch files of running and killed programs: what the start's clean-up
// leaves and removes, in the program's Tmp and in the account's own folder
// used before the program folder is known; files of fixed names made new in
// Tmp; a full Tmp under each way of writing there.
#include "platform/filesave.h"
#include "platform/scratch.h"
#include "support/held_mark.h"
#include "support/own_mount.h"
#include "support/plain_account.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kChildVariable = "VELMORA_SCRATCH_CHILD";

// Another program that makes scratch files: this test program run again,
// its scratch folder the one given (none: the program folder is not known
// yet). Each "make" makes one and answers with its path.
class ScratchProgram {
public:
    ScratchProgram(const QString &folder, const QString &tmpdir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), folder.isEmpty() ? QStringLiteral("-") : folder);
        env.insert(QStringLiteral("TMPDIR"), tmpdir);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ScratchChild.Run")});
    }
    ~ScratchProgram() { kill(); }
    // The path of a new scratch file; empty when the program did not answer.
    QString make()
    {
        p.write("make\n");
        p.waitForBytesWritten(10000);
        // Its answer, after what the test framework prints.
        for (int i = 0; i < 600 && p.state() == QProcess::Running; ++i) {
            for (qsizetype end; (end = out.indexOf('\n')) >= 0;) {
                const QByteArray line = out.left(end);
                out.remove(0, end + 1);
                if (line.startsWith("MADE "))
                    return QString::fromUtf8(line.mid(5));
                if (line.startsWith("FAILED"))
                    return QString();
            }
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        return QString();
    }
    void kill()
    {
        if (p.state() != QProcess::NotRunning) {
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished(10000);
        }
    }

private:
    QProcess p;
    QByteArray out;
};

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// This process's own entries left out.
QStringList othersEntries(const QString &folder)
{
    QStringList l = entries(folder);
    l.removeIf([](const QString &n) { return n.startsWith(QStringLiteral("velmora-") + scratch::RunName()); });
    return l;
}

} // namespace

// The other program of the tests below: does nothing unless started by them.
TEST(ScratchChild, Run)
{
    const QString folder = qEnvironmentVariable(kChildVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "started by the scratch tests only";
    scratch::SetFolderSource([folder] { return folder == QLatin1String("-") ? QString() : folder; });
    std::string line;
    // Kept until the program is killed, as a running download keeps its feed.
    std::list<scratch::File> made;
    while (std::getline(std::cin, line)) {
        scratch::File &f = made.emplace_back();
        if (!f.create(QStringLiteral("feed")))
            std::printf("FAILED\n");
        else
            std::printf("MADE %s\n", f.path().toUtf8().constData());
        std::fflush(stdout);
    }
    for (scratch::File &f : made)
        f.release();
}

// The start's clean-up of Tmp: another program running makes files while
// the folder is being cleaned, and one starts then; none of theirs goes.
// What a killed program left goes, its mark last.
TEST(Scratch, FilesOfRunningProgramsMadeDuringTheCleanUpStay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.filePath(QStringLiteral("Tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    ScratchProgram running(tmp, dir.path()), killed(tmp, dir.path());
    const QString first = running.make();
    const QString left = killed.make();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(left.isEmpty());
    killed.kill();
    ASSERT_EQ(othersEntries(tmp).size(), 4);   // two files, two marks

    QStringList meanwhile;
    std::unique_ptr<ScratchProgram> starting;
    scratch::AfterListing = [&] {
        meanwhile << running.make() << running.make();
        starting = std::make_unique<ScratchProgram>(tmp, dir.path());
        meanwhile << starting->make();
    };
    const auto unhook = qScopeGuard([] { scratch::AfterListing = nullptr; });
    EXPECT_EQ(scratch::RemoveLeftovers(tmp), 1);
    ASSERT_EQ(meanwhile.size(), 3);
    for (const QString &f : std::as_const(meanwhile)) {
        ASSERT_FALSE(f.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(left));
    // The two programs' files and marks, nothing of the killed one.
    EXPECT_EQ(othersEntries(tmp).size(), 6) << othersEntries(tmp).join(' ').toStdString();
}

// Before the program folder is known, scratch files go to the account's own
// folder below the system's temporary folder (mode 0700), never into the
// system's folder itself; a killed program's file there goes at the next
// start, a running one's stays; nothing is left there after an orderly end.
TEST(Scratch, FilesMadeBeforeTheProgramFolderIsKnownAreCleanedToo)
{
    QTemporaryDir system;
    ASSERT_TRUE(system.isValid());
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(system.path()));
    const auto restore = qScopeGuard([&] {
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    });
    const QString own = scratch::FallbackFolder();
    EXPECT_EQ(QFileInfo(own).absolutePath(), QFileInfo(system.path()).absoluteFilePath());

    ScratchProgram running(QString(), system.path()), killed(QString(), system.path());
    const QString kept = running.make();
    const QString left = killed.make();
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_FALSE(left.isEmpty());
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(own).absoluteFilePath());
    EXPECT_EQ(QFileInfo(left).absolutePath(), QFileInfo(own).absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    // Nothing of theirs in the system's temporary folder itself (Qt keeps
    // its own runtime folder there).
    EXPECT_EQ(entries(system.path()).filter(QStringLiteral("velmora")), QStringList{QFileInfo(own).fileName()});

    killed.kill();
    EXPECT_EQ(scratch::RemoveLeftovers(own), 1);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(othersEntries(own).size(), 2);   // the running one's file and mark

    running.kill();
    EXPECT_EQ(scratch::RemoveLeftovers(own), 1);
    EXPECT_TRUE(othersEntries(own).isEmpty());

    // A folder of that name that is not the account's own (a link to one) is
    // not cleaned.
    ASSERT_TRUE(QDir(own).removeRecursively());
    QTemporaryDir elsewhere;
    QFile(elsewhere.filePath(QStringLiteral("velmora-00000000000000d1-feed-q1w2e3"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(elsewhere.path(), own));
    EXPECT_EQ(scratch::RemoveLeftovers(own), 0);
    EXPECT_EQ(entries(elsewhere.path()).size(), 1);
}

// Files of fixed names in a folder that is emptied while the program runs:
// each made new and put at its name once whole (what bore the name is
// replaced, never written into), the agent's alone (0600), and held while
// its user needs it: a held one stays, what nobody holds goes, a link itself
// and never what it points to. A name in a sub-folder gets the folder
// (0700); a link in place of that folder leads nowhere.
TEST(Scratch, FilesOfFixedNamesAreMadeNewAndStayWhileHeld)
{
    QTemporaryDir dir, outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    const QString page = dir.filePath(QStringLiteral("a.html"));
    const QString exported = dir.filePath(QStringLiteral("moAB12.xml"));
    const QString old = dir.filePath(QStringLiteral("moAB12.xml.old"));
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    const QString target = outside.filePath(QStringLiteral("photo.jpg"));
    write(page, "old page");
    write(old, "old");
    write(target, "photo");
    ASSERT_TRUE(QFile::link(target, link));
    // The page of before, seen through a second name of its own.
    const QString before = outside.filePath(QStringLiteral("page-before"));
    ASSERT_EQ(::link(QFile::encodeName(page).constData(), QFile::encodeName(before).constData()), 0);

    scratch::File shown, sent;
    ASSERT_TRUE(shown.createFor(dir.path(), QStringLiteral("a.html")));
    ASSERT_TRUE(shown.write("new page"));
    // Until it is whole, the name keeps what it had.
    EXPECT_EQ(read(page), "old page");
    ASSERT_TRUE(shown.place()) << shown.errorString().toStdString();
    EXPECT_EQ(shown.path(), page);
    ASSERT_TRUE(sent.createFor(dir.path(), QStringLiteral("moAB12.xml")) && sent.write("<info/>") && sent.place());
    EXPECT_EQ(read(page), "new page");
    EXPECT_EQ(read(before), "old page");
    EXPECT_EQ(modeOf(page), 0600u);
    EXPECT_EQ(modeOf(exported), 0600u);

    const struct {
        QString path;
        bool removed;
    } cases[] = {{page, false}, {exported, false}, {old, true}, {link, true}, {dir.filePath(QStringLiteral("none")), false}};
    for (const auto &c : cases) {
        EXPECT_EQ(scratch::RemoveUnlessHeld(c.path), c.removed) << c.path.toStdString();
        EXPECT_EQ(QFileInfo(c.path).exists(), QFileInfo(c.path).fileName() != QLatin1String("none") && !c.removed)
            << c.path.toStdString();
    }
    EXPECT_EQ(read(target), "photo");
    EXPECT_EQ(read(exported), "<info/>");

    // Let go, it goes; removed by its maker, only while it is still its own.
    shown.release();
    EXPECT_TRUE(scratch::RemoveUnlessHeld(page));
    write(exported + QStringLiteral(".other"), "another's");
    ASSERT_EQ(::rename(QFile::encodeName(exported + QStringLiteral(".other")).constData(),
                       QFile::encodeName(exported).constData()),
              0);
    EXPECT_FALSE(sent.remove());
    EXPECT_EQ(read(exported), "another's");

    // A name in a sub-folder: the folder made, the account's own, 0700.
    scratch::File photo;
    ASSERT_TRUE(photo.createFor(dir.path(), QStringLiteral("12/foto1.jpg")) && photo.write("jpeg") && photo.place());
    EXPECT_EQ(read(dir.filePath(QStringLiteral("12/foto1.jpg"))), "jpeg");
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("12"))), 0700u);
    // A link in place of the sub-folder: refused, nothing written where it leads.
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(QStringLiteral("13"))));
    scratch::File through;
    EXPECT_FALSE(through.createFor(dir.path(), QStringLiteral("13/foto1.jpg")));
    EXPECT_TRUE(through.errorString().contains(QStringLiteral("13"))) << through.errorString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("foto1.jpg"))));

    scratch::File nowhere;
    EXPECT_FALSE(nowhere.createFor(dir.filePath(QStringLiteral("no/such")), QStringLiteral("file")));
    EXPECT_EQ(nowhere.error(), ENOENT);
    EXPECT_TRUE(nowhere.errorString().startsWith(QStringLiteral("Не удалось записать файл ")))
        << nowhere.errorString().toStdString();
    // Nothing of the files made is left under a scratch name.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("velmora-*-new-*")}, QDir::Files).isEmpty());
}

namespace {
const char *kHeldChildVariable = "VELMORA_HELD_CHILD";
}

// The account's side of the test below: in its own folder, a read-only file
// of its own that nobody holds, the same held, and a file of another
// account's that it cannot open for writing. Prints what went.
TEST(ReadOnlyFilesChild, Run)
{
    const QString folder = qEnvironmentVariable(kHeldChildVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "started by the plain-account test only";
    const QString copied = folder + QStringLiteral("/copied.jpg");
    const QString held = folder + QStringLiteral("/held.jpg");
    const QString others = folder + QStringLiteral("/others.jpg");
    write(copied, "jpeg");
    scratch::File hold;
    ASSERT_TRUE(hold.createFor(folder, QStringLiteral("held.jpg")) && hold.write("jpeg") && hold.place());
    for (const QString &f : {copied, held})
        ASSERT_TRUE(QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QByteArray result = "RESULT";
    for (const QString &f : {copied, held, others}) {
        result += scratch::RemoveUnlessHeld(f) ? " 1" : " 0";
        result += QFileInfo::exists(f) ? " 1" : " 0";
    }
    std::printf("%s\n", result.constData());
}

// What a plain account's program empties in its own Tmp: its own read-only
// files too (a picture copied with its mode) unless held; another account's
// file that it cannot lock stays.
TEST(Scratch, APlainAccountRemovesItsReadOnlyFilesUnlessHeld)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);   // the account's home lies below
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made());
    QFile others(agent.home() + QStringLiteral("/others.jpg"));
    ASSERT_TRUE(others.open(QIODevice::WriteOnly));
    others.write("jpeg");
    others.close();
    QString out;
    ASSERT_EQ(agent.runTest(QStringLiteral("ReadOnlyFilesChild.Run"), kHeldChildVariable, agent.home(), &out),
              0)
        << out.toStdString();
    // copied: removed, gone; held: kept; another account's: kept.
    EXPECT_TRUE(out.contains(QStringLiteral("RESULT 1 0 0 1 0 1"))) << out.toStdString();
}

namespace {

// Every file below folder with its bytes and mode, links as links.
QStringList Snapshot(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        out << QStringLiteral("%1 %2 %3").arg(QDir(folder).relativeFilePath(f), QString::fromUtf8(read(f)))
                   .arg(modeOf(f), 0, 8);
    }
    out.sort();
    return out;
}

} // namespace

// The start's clean-up of Tmp (RemoveLeftovers, as the start calls it) and
// the emptying of Tmp, in tmp: a killed run's folder is swapped for a link to
// target (someone's folder, a read-only file in it) once the folder is
// listed, and another stopped run has a FIFO at its mark's name. Nothing the
// link leads to is touched, neither waits on the FIFO (both end within
// seconds), and what the killed runs left goes.
void CleanUpWithASwappedFolderAndAFifo(const QString &tmp, const QString &target)
{
    const QString swapped = tmp + QStringLiteral("/velmora-00000000000000d1-list-Ab12Cd");
    write(swapped + QStringLiteral("/list.txt"), "list");
    write(swapped + QStringLiteral("/inner/deep.txt"), "deep");
    write(tmp + QStringLiteral("/velmora-00000000000000d1-feed-Qw12Er"), "feed");
    write(tmp + QStringLiteral("/velmora-00000000000000f1-reply-Zx12Cv"), "reply");
    const FifoAtMark fifo(tmp + QStringLiteral("/velmora-00000000000000f1.run"));
    ASSERT_TRUE(fifo.made());
    write(target + QStringLiteral("/list.txt"), "the owner's list");
    write(target + QStringLiteral("/inner/deep.txt"), "the owner's deep");
    write(target + QStringLiteral("/kept.jpg"), "the owner's photo");
    ASSERT_TRUE(QFile::setPermissions(target + QStringLiteral("/kept.jpg"), QFileDevice::ReadOwner));
    const QStringList before = Snapshot(target);
    ASSERT_EQ(before.size(), 4);

    scratch::AfterListing = [&] {
        ASSERT_TRUE(QDir(swapped).removeRecursively());
        ASSERT_TRUE(QFile::link(target, swapped));
    };
    const auto unhook = qScopeGuard([] { scratch::AfterListing = nullptr; });
    QElapsedTimer clock;
    clock.start();
    // The link, the feed and the reply (the FIFO is no mark: its run has stopped).
    EXPECT_EQ(scratch::RemoveLeftovers(tmp), 3);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(fifo.blocked());
    EXPECT_EQ(Snapshot(target), before);
    EXPECT_EQ(entries(tmp).filter(QRegularExpression(QStringLiteral("^velmora-00000000000000(d1|f1)"))), QStringList());

    // The emptying of Tmp with a FIFO at a mark's name: that run's file goes,
    // the FIFO stays (only files go), and nothing waits on it.
    const FifoAtMark again(tmp + QStringLiteral("/velmora-00000000000000f2.run"));
    ASSERT_TRUE(again.made());
    write(tmp + QStringLiteral("/velmora-00000000000000f2-feed-Po09Iu"), "feed");
    write(tmp + QStringLiteral("/z.txt"), "z");
    clock.restart();
    EXPECT_EQ(scratch::EmptyFolder(tmp), 2);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(again.blocked());
}

// As root, with a folder only root may enter as the link's target.
TEST(Scratch, AFolderSwappedForALinkAndAFifoAtAMarkLeadNowhere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.filePath(QStringLiteral("Tmp"));
    const QString target = dir.filePath(QStringLiteral("rootonly"));
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(target));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    CleanUpWithASwappedFolderAndAFifo(tmp, target);
}

namespace {
const char *kSwapChildVariable = "VELMORA_SCRATCH_SWAP_CHILD";
}

// The agent's side of the test below: its Tmp and its own private folder in
// its home.
TEST(ScratchSwapChild, Run)
{
    const QString home = qEnvironmentVariable(kSwapChildVariable);
    if (home.isEmpty())
        GTEST_SKIP() << "started by the plain-account test only";
    const QString tmp = home + QStringLiteral("/prog/Tmp");
    const QString target = home + QStringLiteral("/private");
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(target));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    CleanUpWithASwappedFolderAndAFifo(tmp, target);
}

// The same as the agent: its own 0700 folder in its home is the link's target.
TEST(Scratch, AFolderSwappedForALinkAndAFifoAtAMarkLeadNowhereForAPlainAccount)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);   // the account's home lies below
    PlainAccount agent(dir.path());
    ASSERT_TRUE(agent.made());
    QString out;
    EXPECT_EQ(agent.runTest(QStringLiteral("ScratchSwapChild.Run"), kSwapChildVariable, agent.home(), &out),
              0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

namespace {
const char *kKillChildVariable = "VELMORA_SCRATCH_KILL_CHILD";
}

// The writer of the test below: makes the file of photo.html in the folder
// given, and stops where it is told ("made", "half", "whole", "placed")
// until it is killed.
TEST(ScratchKillChild, Run)
{
    const QString spec = qEnvironmentVariable(kKillChildVariable);
    if (spec.isEmpty())
        GTEST_SKIP() << "started by the interrupted-write test only";
    const QString folder = spec.section(QLatin1Char(':'), 1);
    const QString stop = spec.section(QLatin1Char(':'), 0, 0);
    scratch::SetFolderSource([folder] { return folder; });
    const QByteArray page(256 * 1024, 'n');
    scratch::File f;
    ASSERT_TRUE(f.createFor(folder, QStringLiteral("photo.html")));
    auto at = [&](const char *point) {
        if (stop != QLatin1String(point))
            return;
        f.io().flush();
        std::printf("AT %s %s\n", point, f.path().toUtf8().constData());
        std::fflush(stdout);
        for (;;)
            ::pause();
    };
    at("made");
    ASSERT_TRUE(f.write(page.left(page.size() / 2)));
    at("half");
    ASSERT_TRUE(f.write(page.mid(page.size() / 2)));
    at("whole");
    ASSERT_TRUE(f.place());
    at("placed");
}

// A writer killed (kill -9) at each point of writing a file of a fixed name:
// the name holds the page of before, whole, until the new one is whole and
// placed, and then the new one, whole; what the killed writer left under
// its scratch name goes at the next start's clean-up.
TEST(Scratch, AWriterKilledWhileWritingLeavesTheOldFileOrTheWholeNewOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.filePath(QStringLiteral("Tmp"));
    const QString page = tmp + QStringLiteral("/photo.html");
    const struct {
        const char *point;
        bool placed;
    } cases[] = {{"made", false}, {"half", false}, {"whole", false}, {"placed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_TRUE(QDir(tmp).removeRecursively() || !QFileInfo::exists(tmp));
        ASSERT_TRUE(QDir().mkpath(tmp));
        write(page, "the page of before");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kKillChildVariable), QString::fromLatin1(c.point) + QLatin1Char(':') + tmp);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ScratchKillChild.Run")});
        QByteArray out;
        while (!out.contains("AT ") || !out.endsWith('\n')) {
            ASSERT_TRUE(p.waitForReadyRead(30000)) << out.toStdString();
            out += p.readAllStandardOutput();
        }
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString left = QString::fromUtf8(out.mid(out.indexOf("AT ")).trimmed()).section(QLatin1Char(' '), 2);
        EXPECT_EQ(read(page), c.placed ? QByteArray(256 * 1024, 'n') : QByteArray("the page of before"));
        // The start's clean-up takes the killed writer's file and mark.
        scratch::RemoveLeftovers(tmp);
        EXPECT_EQ(entries(tmp), QStringList{QStringLiteral("photo.html")});
        EXPECT_EQ(read(page), c.placed ? QByteArray(256 * 1024, 'n') : QByteArray("the page of before"));
        if (!c.placed)
            EXPECT_FALSE(QFileInfo::exists(left)) << left.toStdString();
    }
}

namespace {
const char *kFullChildVariable = "VELMORA_SCRATCH_FULL_CHILD";
} // namespace

// The writer of the test below, in a mount namespace of its own: a small
// file system over the Tmp folder given, filled by each way of writing a
// file of a fixed name, one after another with the same scratch::File.
TEST(ScratchFullChild, Run)
{
    const QString tmp = qEnvironmentVariable(kFullChildVariable);
    if (tmp.isEmpty())
        GTEST_SKIP() << "started by the full-Tmp test only";
    if (!ownmount::Mount(tmp, QStringLiteral("size=64k,mode=0755")))
        return;
    const QString page = tmp + QStringLiteral("/a.html");
    QByteArray before;
    for (int i = 0; before.size() < 6000; ++i)
        before += "<p>the page of before, line " + QByteArray::number(i) + "</p>\n";
    const QByteArray piece(1000, 'n');
    const QString full = QStringLiteral("Нет свободного места на устройстве");
    enum class Way { OneWrite, Pieces, ThroughIo };
    const struct {
        const char *name;
        Way way;
    } cases[] = {{"one write larger than the room", Way::OneWrite},
                 {"pieces until the room is gone", Way::Pieces},
                 {"pieces through io(), results not looked at", Way::ThroughIo}};
    scratch::File f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(page, before);
        ASSERT_TRUE(f.createFor(tmp, QStringLiteral("a.html"))) << f.errorString().toStdString();
        bool failed = false;
        switch (c.way) {
        case Way::OneWrite:
            failed = !f.write(QByteArray(256 * 1024, 'n'));
            break;
        case Way::Pieces:
            for (int i = 0; i < 256 && !failed; ++i)
                failed = !f.write(piece);
            break;
        case Way::ThroughIo:
            for (int i = 0; i < 256; ++i)
                f.io().write(piece);
            // The reason stays with the file, whatever was done after.
            EXPECT_EQ(f.io().errorString(), full);
            failed = true;
            break;
        }
        EXPECT_TRUE(failed);
        EXPECT_FALSE(f.place());
        EXPECT_EQ(f.error(), ENOSPC);
        EXPECT_EQ(f.errorString(), QStringLiteral("Не удалось записать файл ") + page + QStringLiteral(": ") + full);
        EXPECT_EQ(read(page), before);
        // Nothing of the new file left beside it: the name and this run's mark.
        EXPECT_EQ(entries(tmp), QStringList({QStringLiteral("a.html"), QStringLiteral("velmora-") + scratch::RunName()
                                                                           + QStringLiteral(".run")}));
    }
    // With room again the same object writes and places a file.
    ASSERT_TRUE(f.createFor(tmp, QStringLiteral("a.html")) && f.write(piece) && f.place()) << f.errorString().toStdString();
    EXPECT_EQ(read(page), piece);

    // A file that takes another's place once whole says the same reason.
    filesave::LockedSaveFile save(page);
    ASSERT_TRUE(save.open());
    EXPECT_FALSE(save.write(QByteArray(256 * 1024, 's')));
    EXPECT_FALSE(save.commit());
    EXPECT_EQ(save.error(), ENOSPC);
    EXPECT_EQ(save.errorString(), full);
    EXPECT_EQ(read(page), piece);
    EXPECT_EQ(entries(tmp).size(), 2) << entries(tmp).join(' ').toStdString();

    // A file replaced whole: the same, whether the write finds no room or,
    // with no inode free, the new file cannot be made at all.
    EXPECT_EQ(filesave::SaveWhole(page, QByteArray(256 * 1024, 'w')), full);
    EXPECT_EQ(read(page), piece);
    EXPECT_EQ(entries(tmp).size(), 2) << entries(tmp).join(' ').toStdString();
    const QString noInode = tmp + QStringLiteral("/NoInode");
    ASSERT_TRUE(QDir().mkdir(noInode));
    if (!ownmount::Mount(noInode, QStringLiteral("size=64k,nr_inodes=2,mode=0755")))
        return;
    const QString list = noInode + QStringLiteral("/rn.txt");
    write(list, "before\n");
    ASSERT_FALSE(QDir().mkdir(noInode + QStringLiteral("/another")));   // no inode left
    EXPECT_EQ(filesave::SaveWhole(list, "after\n"), full);
    EXPECT_EQ(read(list), "before\n");
    EXPECT_EQ(entries(noInode), QStringList{"rn.txt"});
}

// A full disk under the program's Tmp while a file of a fixed name is
// written (a page being shown, a file being sent): the write fails with the
// system's reason, in Russian, the file of before stays byte for byte, and
// nothing of the new one is left. The small file system is mounted in a
// mount namespace of the child's own (unshare -m), gone with it however it
// ends; mounting needs root, as the tests run in CI.
TEST(Scratch, AFullTmpKeepsTheFileOfBeforeAndSaysWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.filePath(QStringLiteral("Tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    OWNMOUNT_RUN_CHILD(QStringLiteral("ScratchFullChild.Run"), kFullChildVariable, tmp, 60000);
    // Nothing of it here: the folder as it was made.
    EXPECT_TRUE(entries(tmp).isEmpty()) << entries(tmp).join(' ').toStdString();
}
