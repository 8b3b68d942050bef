// Scratch files of running and killed programs: what the start's clean-up
// leaves and removes, in the program's Tmp and in the account's own folder
// used before the program folder is known, and the temporary files of a
// file that takes another's place.
#include "platform/scratch.h"
#include "support/held_mark.h"
#include "support/plain_account.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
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
    while (std::getline(std::cin, line)) {
        QTemporaryFile f(scratch::Template(QStringLiteral("feed")));
        f.setAutoRemove(false);
        if (!f.open())
            std::printf("FAILED\n");
        else
            std::printf("MADE %s\n", f.fileName().toUtf8().constData());
        std::fflush(stdout);
    }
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

// The temporary files of a file that takes another's place: removed only in
// the exact form (the program's mark, the final name, a dot, six letters or
// digits) and only when no writer holds them; the user's own files beside
// the final one stay whatever their suffix.
TEST(Scratch, AbandonedTemporaryFilesOfASaveGoWhenNoWriterHoldsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto make = [&](const QString &name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    };
    const struct {
        const char *name;
        bool removed;
    } cases[] = {
        {".velmora-baza_mos_2024-03-05.arc.Ab12Cd", true},
        {".velmora-baza_mos_2024-03-05.arc.check.zZ9yY8", true},
        {"baza_mos_2024-03-05.arc", false},
        {"baza_mos_2024-03-05.arc.check", false},
        {"baza_mos_2024-03-05.arc.Ab12Cd", false},
        {"baza_mos_2024-03-05.arc.check.zZ9yY8", false},
        {"baza_mos_2024-03-05.arc.backup", false},
        {"baza_mos_2024-03-05.arc.copy01", false},
        {"baza_mos_2024-03-05.arc.check.old001", false},
        {".baza_mos_2024-03-05.arc.Ab12Cd", false},
        {"velmora-baza_mos_2024-03-05.arc.Ab12Cd", false},
        {".velmora-baza_mos_2024-03-05.arc.Ab12C", false},
        {".velmora-baza_mos_2024-03-05.arc.Ab12Cde", false},
        {".velmora-baza_mos_2024-03-05.arc.Ab-2Cd", false},
        {".velmora-baza_mos_2024-03-05.arc.tmp", false},
        {".velmora-notes_2024.arc.Ab12Cd", false},
    };
    for (const auto &c : cases)
        make(QString::fromLatin1(c.name));
    const HeldMark writing(dir.filePath(QStringLiteral(".velmora-baza_mos_2024-03-06.arc.Qw12Er")));
    ASSERT_TRUE(writing.held());
    const QString names = QStringLiteral("baza_[^/]*\\.arc(\\.check)?");
    EXPECT_EQ(scratch::RemoveAbandonedSaves(dir.path(), names), 2);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromLatin1(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral(".velmora-baza_mos_2024-03-06.arc.Qw12Er"))));

    // A save in progress is held; committed, it takes the final name; a save
    // given up leaves the final file as it was.
    const QString target = dir.filePath(QStringLiteral("baza_mos_2024-03-07.arc"));
    make(QFileInfo(target).fileName());
    {
        scratch::LockedSaveFile save(target);
        ASSERT_TRUE(save.open());
        ASSERT_TRUE(save.write("new"));
        EXPECT_EQ(scratch::RemoveAbandonedSaves(dir.path(), names), 0);
        ASSERT_TRUE(QFileInfo::exists(save.tempPath()));
        EXPECT_EQ(QFileInfo(save.tempPath()).absolutePath(), QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFileInfo(save.tempPath()).fileName().startsWith(QStringLiteral(".velmora-baza_mos_2024-03-07.arc.")));
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "partial");
    f.close();
    scratch::LockedSaveFile save(target);
    ASSERT_TRUE(save.open());
    ASSERT_TRUE(save.write("new"));
    ASSERT_TRUE(save.commit());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new");
    EXPECT_EQ(entries(dir.path()).filter(QStringLiteral("2024-03-07")), QStringList{QFileInfo(target).fileName()});
}

// Files of fixed names in a folder that is emptied while the program runs:
// a held one stays, however many hold it, and is written in place while
// held; what nobody holds goes, a link itself and never what it points to.
// A hold keeps what the file holds, or makes it empty.
TEST(Scratch, HeldFilesStayAndTheRestGo)
{
    QTemporaryDir dir, outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    const QString page = dir.filePath(QStringLiteral("a.html"));
    const QString exported = dir.filePath(QStringLiteral("moAB12.xml"));
    const QString old = dir.filePath(QStringLiteral("moAB12.xml.old"));
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    const QString target = outside.filePath(QStringLiteral("photo.jpg"));
    write(page, "page");
    write(old, "old");
    write(target, "photo");
    ASSERT_TRUE(QFile::link(target, link));

    scratch::HeldFile first, second, made;
    ASSERT_TRUE(first.hold(page));
    ASSERT_TRUE(second.hold(page));
    ASSERT_TRUE(made.hold(exported));
    EXPECT_EQ(read(page), "page");
    EXPECT_EQ(read(exported), "");
    write(exported, "<info/>");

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

    // Let go by one holder, it is still the other's; let go by all, it goes.
    first.release();
    EXPECT_FALSE(scratch::RemoveUnlessHeld(page));
    second.release();
    made.release();
    EXPECT_TRUE(scratch::RemoveUnlessHeld(page));
    EXPECT_TRUE(scratch::RemoveUnlessHeld(exported));

    scratch::HeldFile nowhere;
    EXPECT_FALSE(nowhere.hold(dir.filePath(QStringLiteral("no/such/file"))));
    EXPECT_EQ(nowhere.error(), ENOENT);
}

namespace {
const char *kHeldChildVariable = "VELMORA_HELD_CHILD";
}

// The account's side of the test below: in its own folder, a read-only file
// of its own that nobody holds, the same held, and a file of another
// account's that it cannot open for writing. Prints what went.
TEST(HeldFileChild, Run)
{
    const QString folder = qEnvironmentVariable(kHeldChildVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "started by the plain-account test only";
    const QString copied = folder + QStringLiteral("/copied.jpg");
    const QString held = folder + QStringLiteral("/held.jpg");
    const QString others = folder + QStringLiteral("/others.jpg");
    for (const QString &f : {copied, held}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        file.close();
        ASSERT_TRUE(QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    scratch::HeldFile hold;
    ASSERT_TRUE(hold.hold(held));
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
    ASSERT_EQ(agent.run(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HeldFileChild.Run")}, &out,
                        {QString::fromLatin1(kHeldChildVariable) + QLatin1Char('=') + agent.home()}),
              0)
        << out.toStdString();
    // copied: removed, gone; held: kept; another account's: kept.
    EXPECT_TRUE(out.contains(QStringLiteral("RESULT 1 0 0 1 0 1"))) << out.toStdString();
}
