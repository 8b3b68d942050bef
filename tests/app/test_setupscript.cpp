// tools/setup.sh while another package manager holds the package system's
// locks: a copy of the script, its package tools and build tool stand-ins
// that only say they ran, and lock files of the test's own (named through
// the script's variable), held as dpkg holds its own. The machine's package
// system is never touched.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteScript(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
}

// The script and what it runs, laid out in a folder of the test's own.
struct SetupCopy {
    QTemporaryDir tmp;
    QString root, locks, aptLog;
    SetupCopy()
    {
        root = tmp.path() + QLatin1Char('/');
        locks = root + QStringLiteral("locks/");
        aptLog = root + QStringLiteral("apt.log");
        const QString source = QStringLiteral(VELMORA_SOURCE_DIR "/");
        for (const char *d : {"tools", "bin", "locks", "home"})
            QDir(root).mkpath(QString::fromLatin1(d));
        for (const char *f : {"tools/setup.sh", "tools/enginelock.sh", "tools/programfolder.sh", "tools/fbserver.pl"})
            QFile::copy(source + QString::fromLatin1(f), root + QString::fromLatin1(f));
        // Nothing is installed; what apt-get is asked is written down, and
        // nothing is built.
        WriteScript(root + QStringLiteral("bin/dpkg-query"), "#!/bin/sh\nexit 1\n");
        WriteScript(root + QStringLiteral("bin/apt-get"),
                    "#!/bin/sh\necho \"$*\" >>'" + QFile::encodeName(aptLog) + "'\n");
        WriteScript(root + QStringLiteral("bin/sudo"), "#!/bin/sh\nexec \"$@\"\n");
        WriteScript(root + QStringLiteral("bin/cmake"), "#!/bin/sh\nexit 0\n");
        for (const char *f : {"lock-frontend", "lock", "lists-lock"}) {
            QFile l(locks + QString::fromLatin1(f));
            if (l.open(QIODevice::WriteOnly))
                l.close();
        }
    }
    // tools/setup.sh --no-program started with the stand-ins and the locks;
    // it ends with the test.
    void start(QProcess &p) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), root + QStringLiteral("bin:") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("VELMORA_PACKAGE_LOCKS"), locks + QStringLiteral("lock-frontend ") + locks
                                                                + QStringLiteral("lock ") + locks + QStringLiteral("lists-lock"));
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("home"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("home/.cache"));
        env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("home/firebird"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("JOBS"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p.start(QStringLiteral("/bin/bash"), {root + QStringLiteral("tools/setup.sh"), QStringLiteral("--no-program")});
    }
    QByteArray aptCalls() const
    {
        QFile f(aptLog);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// What the script said until it said a line holding mark, or until it ended.
QByteArray ReadUntil(QProcess &p, const QByteArray &mark)
{
    QByteArray out;
    while (!out.contains(mark)) {
        if (!p.waitForReadyRead(-1)) {
            out += p.readAll();
            break;
        }
        out += p.readAll();
    }
    return out;
}

} // namespace

TEST(SetupScript, WaitsForAnotherPackageManagerBeforeItInstalls)
{
    const QByteArray waiting = "Another package manager is at work";
    const QByteArray calls = "-o DPkg::Lock::Timeout=600 update -qq\n"
                             "-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends ";
    // Nothing held: installed at once, no word of waiting.
    {
        SetupCopy copy;
        ASSERT_TRUE(copy.tmp.isValid());
        QProcess p;
        copy.start(p);
        ASSERT_TRUE(p.waitForStarted(-1));
        ASSERT_TRUE(p.waitForFinished(-1));
        const QByteArray out = p.readAll();
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_FALSE(out.contains(waiting)) << out.toStdString();
        EXPECT_TRUE(copy.aptCalls().startsWith(calls)) << copy.aptCalls().toStdString();
    }
    // Each of the locks held by another process, as dpkg and apt hold
    // them: the script says it waits, installs nothing meanwhile, and
    // installs once the lock is let go.
    for (const char *held : {"lock-frontend", "lock", "lists-lock"}) {
        SCOPED_TRACE(held);
        SetupCopy copy;
        ASSERT_TRUE(copy.tmp.isValid());
        const int fd = ::open(QFile::encodeName(copy.locks + QString::fromLatin1(held)).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
        QProcess p;
        copy.start(p);
        ASSERT_TRUE(p.waitForStarted(-1));
        QByteArray out = ReadUntil(p, waiting);
        EXPECT_TRUE(out.contains(waiting + " (process " + QByteArray::number(::getpid()) + ")")) << out.toStdString();
        EXPECT_EQ(p.state(), QProcess::Running);
        EXPECT_TRUE(copy.aptCalls().isEmpty()) << "apt-get ran while the lock was held:\n" << copy.aptCalls().toStdString();
        ::close(fd);   // the other package manager ends
        ASSERT_TRUE(p.waitForFinished(-1));
        out += p.readAll();
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_EQ(out.count(waiting), 1) << out.toStdString();
        EXPECT_TRUE(copy.aptCalls().startsWith(calls)) << copy.aptCalls().toStdString();
    }
}
