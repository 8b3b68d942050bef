// The demonstration as the program sees it: the values it publishes in the
// program folder count only while its service holds their lock, and only
// files of the folder's owner that no one else may write; the program it
// starts holds the lock the script waits on, and hands it to the program an
// update starts in its place.
#include "app/demorun.h"
#include "support/plain_account.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Write(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile::remove(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A write lock on file held through a descriptor of its own, as another
// process's would be, until the object goes.
class WriteLock {
public:
    explicit WriteLock(const QString &file)
    {
        m_fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

const QByteArray kValues = "[Data]\nServerUrl=http://127.0.0.1:4711\nUpdateKey=S2V5\nViberDb=Data/ViberPC/viber.db\n";

} // namespace

TEST(DemoValues, CountOnlyWhileTheFoldersOwnerHoldsTheirLock)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + QLatin1Char('/');
    const QString demo = dir + QStringLiteral("Demo/");
    ASSERT_TRUE(QDir().mkpath(demo));
    const QString lockFile = demo + QStringLiteral("service.lock");
    const QString values = demo + QStringLiteral("service.ini");

    struct Case {
        const char *name;
        bool held;
        std::function<void()> change;   // what is made of the files after they are laid out
        bool counts;
    };
    const uid_t other = 65534;   // nobody's
    const std::vector<Case> cases = {
        {"held", true, [] {}, true},
        {"not held (the service ended, or was killed)", false, [] {}, false},
        {"the values writable by the group", true, [&] { ::chmod(QFile::encodeName(values).constData(), 0664); }, false},
        {"the values another account's", true, [&] { ASSERT_EQ(::chown(QFile::encodeName(values).constData(), other, gid_t(-1)), 0); }, false},
        {"the lock another account's", true, [&] { ASSERT_EQ(::chown(QFile::encodeName(lockFile).constData(), other, gid_t(-1)), 0); }, false},
        {"the values a link to the folder owner's file", true,
         [&] {
             Write(dir + QStringLiteral("elsewhere.ini"), kValues, 0644);
             QFile::remove(values);
             ASSERT_TRUE(QFile::link(dir + QStringLiteral("elsewhere.ini"), values));
         },
         false},
        {"no values (the service tells its address only now)", true, [&] { QFile::remove(values); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Write(lockFile, QByteArray(), 0644);
        Write(values, kValues, 0644);
        c.change();
        std::unique_ptr<WriteLock> lock;
        if (c.held) {
            lock = std::make_unique<WriteLock>(lockFile);
            ASSERT_TRUE(lock->held());
        }
        const demorun::Values v = demorun::Published(dir);
        EXPECT_EQ(v.running, c.counts);
        const QString own = QStringLiteral("http://info.example");
        EXPECT_EQ(demorun::Override(v, QStringLiteral("ServerUrl"), own),
                  c.counts ? QStringLiteral("http://127.0.0.1:4711") : own);
        EXPECT_EQ(demorun::Override(v, QStringLiteral("UpdateKey"), QString()), c.counts ? QStringLiteral("S2V5") : QString());
        EXPECT_EQ(demorun::Override(v, QStringLiteral("ViberDb"), QString()),
                  c.counts ? QStringLiteral("Data/ViberPC/viber.db") : QString());
    }

    // A key the demonstration does not give stays the program's own.
    Write(lockFile, QByteArray(), 0644);
    Write(values, "[Data]\nServerUrl=http://127.0.0.1:4711\n", 0644);
    {
        WriteLock lock(lockFile);
        ASSERT_TRUE(lock.held());
        const demorun::Values v = demorun::Published(dir);
        ASSERT_TRUE(v.running);
        EXPECT_EQ(demorun::Override(v, QStringLiteral("UpdateKey"), QStringLiteral("own")), QStringLiteral("own"));
    }

    // The demonstration's service holds the lock while it serves, and no
    // longer once it has ended.
    const QString service = QStringLiteral(VELMORA_BUILD_DIR "/tools/velmora-fake-service");
    if (!QFileInfo::exists(service))
        GTEST_SKIP() << service.toStdString() << " is not built";
    QFile::remove(lockFile);
    Write(values, kValues, 0644);
    QProcess p;
    p.start(service, {QStringLiteral("--quiet"), QStringLiteral("--hold"), lockFile});
    ASSERT_TRUE(p.waitForStarted(30000));
    QByteArray first;
    while (!first.contains('\n') && p.waitForReadyRead(60000))
        first += p.readAllStandardOutput();
    ASSERT_TRUE(first.startsWith("http://127.0.0.1:")) << first.toStdString();
    EXPECT_TRUE(demorun::Published(dir).running);
    // A second demonstration of the folder finds it held and does not serve.
    QProcess second;
    second.start(service, {QStringLiteral("--quiet"), QStringLiteral("--hold"), lockFile});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("held by another demonstration"));
    p.kill();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_FALSE(demorun::Published(dir).running);
}

// The program tools/demo.sh starts holds the lock the script waits on; the
// programs it starts do not get it, but for the one an update starts in its
// place once the hold is passed on.
TEST(DemoHold, ReachesTheProgramAnUpdateStartsAndNoOther)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.path() + QStringLiteral("/running");
    Write(file, QByteArray(), 0600);
    qputenv("VELMORA_DEMO_RUN", QFile::encodeName(file));
    demorun::HoldRun();
    qunsetenv("VELMORA_DEMO_RUN");

    auto waitingScriptFinds = [&file] {
        // What tools/demo.sh does once its program has ended.
        return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-x"), QStringLiteral("-n"), file,
                                                           QStringLiteral("true")})
               == 0;
    };
    EXPECT_FALSE(waitingScriptFinds()) << "the program holds no lock";

    auto startedHoldsIt = [&file] {
        qint64 pid = 0;
        EXPECT_TRUE(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("60")}, QString(), &pid));
        // The detached start returns once the program runs.
        const bool holds = ProcessHoldsFile(pid, file);
        ::kill(pid_t(pid), SIGKILL);
        return holds;
    };
    EXPECT_FALSE(startedHoldsIt()) << "a program this one starts (a browser, a phone) would keep the demonstration";
    demorun::PassHoldOn();
    EXPECT_TRUE(startedHoldsIt()) << "the update's new program would not keep the demonstration";

    // The test program's own descriptor goes to no further program.
    const QString wanted = QFileInfo(file).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == wanted)
            ::fcntl(fd.fileName().toInt(), F_SETFD, FD_CLOEXEC);
}
