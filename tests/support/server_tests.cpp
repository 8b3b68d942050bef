/*
 * Decides whether a test may start a server, and keeps a record of the server tests that end
 * skipped. ServerMade() raises a flag for the running test; the listener reads it at the test's
 * end and, for a skip, appends a line to a file in the run's folder, which Skipped() reads back.
 * The flag is the process's own, while the file may be shared by several test processes, so the
 * listener must be installed before the tests run.
 */
#include "support/server_tests.h"

#include "support/run_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QByteArray>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace servertests {

namespace {

// Whether the current test (or, outside a test, the program) made a server.
bool g_madeOne = false;

const char kSkippedFile[] = "/skipped";

// The test now running, "Suite.Name", or the program's name outside a test.
QString currentTest()
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    return t ? QStringLiteral("%1.%2").arg(QString::fromUtf8(t->test_suite_name()), QString::fromUtf8(t->name()))
             : QStringLiteral("(outside a test)");
}

class SkipListener : public ::testing::EmptyTestEventListener {
    // Forgets a server made before this test, as in its suite's set-up, so that it isn't counted
    // as this test's.
    void OnTestStart(const ::testing::TestInfo &) override { g_madeOne = false; }
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        const bool serverTest = qEnvironmentVariable("VELMORA_SERVER_TEST") == QLatin1String("1");
        const bool made = std::exchange(g_madeOne, false);
        const ::testing::TestResult &result = *info.result();
        // A test that also failed doesn't count as skipped for GoogleTest, so it leaves no line.
        if (!result.Skipped() || !(serverTest || made))
            return;
        const QString folder = RunFolder();
        if (folder.isEmpty())
            return;
        QString why;
        // simplified() turns line breaks into spaces: Skipped() splits the file at '\n', so a
        // reason of several lines would otherwise read as several tests.
        for (int i = 0; i < result.total_part_count(); ++i)
            if (result.GetTestPartResult(i).skipped())
                why += QString::fromUtf8(result.GetTestPartResult(i).message()).simplified();
        const QByteArray line = QStringLiteral("%1.%2: %3\n")
                                    .arg(QString::fromUtf8(info.test_suite_name()), QString::fromUtf8(info.name()),
                                         why.isEmpty() ? QStringLiteral("skipped") : why)
                                    .toUtf8();
        // Appended whole by each test process; only to a run's folder that is
        // there (the machine-server test lays it out and removes it).
        const int fd = ::open(QFile::encodeName(folder + QLatin1String(kSkippedFile)).constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        if (::write(fd, line.constData(), size_t(line.size())) != line.size())
            ADD_FAILURE() << "the skip could not be noted in " << folder.toStdString();
        ::close(fd);
    }
};

} // namespace

QString WhyNoServer()
{
    // Only "0" refuses; both "1" and an unset variable give the empty string that means yes.
    if (qEnvironmentVariable("VELMORA_SERVER_TEST") == QLatin1String("0"))
        return QStringLiteral("%1 starts a Firebird server but is not a server test of the run: name it in "
                              "tests/server_tests.cmake, which puts it under the servers' lock and the "
                              "machine-server fixture")
            .arg(currentTest());
    return QString();
}

bool ServerMade()
{
    // Set ahead of the check, so that even a refused attempt marks the test as one that made a
    // server.
    g_madeOne = true;
    if (const QString why = WhyNoServer(); !why.isEmpty()) {
        ADD_FAILURE() << why.toStdString();
        return false;
    }
    return true;
}

QString RunFolderPath()
{
    const QString shared = qEnvironmentVariable("VELMORA_SERVER_RUN");
    if (!shared.isEmpty())
        return shared;
    // The global RunFolder(), this process's own run folder, not the function of the same name
    // below, which calls this one.
    return ::RunFolder().isEmpty() ? QString() : ::RunFolder() + QStringLiteral("/server-run");
}

QString RunFolder()
{
    const QString folder = RunFolderPath();
    // Only a folder of this account's that no other may write.
    struct stat st;
    // lstat() looks at the path itself, so a symbolic link to a folder is refused. The mask 022
    // covers writing by group and others: mode 0755 passes, 0775 leaves 020 and is refused.
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return QString();
    return folder;
}

QStringList Skipped()
{
    const QString folder = RunFolder();
    QFile f(folder + QLatin1String(kSkippedFile));
    // The folder is tested before the open, since an empty one would make the path "/skipped" at
    // the root of the file system.
    if (folder.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool InstallListener()
{
    // The static's initializer runs at the first call only, so repeated calls add no second
    // listener and no skip is noted twice. GoogleTest owns the listener and deletes it.
    static const bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipListener);
        return true;
    }();
    return installed;
}

bool RunsHere(const char *suite, const char *name)
{
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite &s = *unit.GetTestSuite(i);
        if (QByteArray(s.name()) != suite)
            continue;
        // The total counts take in tests the filter leaves out; should_run() tells them apart.
        // GoogleTest sets it as RUN_ALL_TESTS() begins, so an earlier call gets false.
        for (int j = 0; j < s.total_test_count(); ++j)
            if (QByteArray(s.GetTestInfo(j)->name()) == name)
                return s.GetTestInfo(j)->should_run();
    }
    return false;
}

} // namespace servertests
