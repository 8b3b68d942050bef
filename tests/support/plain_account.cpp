#include "support/plain_account.h"

#include "support/run_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

QString PlainAccount::unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("the tests do not run as root, so they cannot make an account");
    for (const char *tool : {"useradd", "userdel", "runuser"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                   .isEmpty())
            return QStringLiteral("%1 is missing").arg(QString::fromLatin1(tool));
    // Test accounts run the project's scripts and programs where they lie.
    const QString build = QFileInfo(QStringLiteral(VELMORA_TEMPLATE_DB)).absolutePath();
    for (const QString &place : {QStringLiteral(VELMORA_SOURCE_DIR), build}) {
        for (QString folder = QDir::cleanPath(place);; folder = QFileInfo(folder).path()) {
            struct stat st;
            if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && !(st.st_mode & S_IXOTH))
                return QStringLiteral("other accounts cannot enter %1 (mode %2), which holds the project or its build: "
                                      "to run these tests, clone it into a folder they can enter")
                    .arg(folder, QString::number(st.st_mode & 07777, 8));
            if (folder == QStringLiteral("/"))
                break;
        }
    }
    return QString();
}

PlainAccount::PlainAccount(const QString &parent, const QString &groups)
{
    if (!unavailable().isEmpty())
        return;
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("vlmt%1-%2").arg(::getpid()).arg(++counter);
    const QString home = QDir(parent).absoluteFilePath(name);
    QStringList args = {QStringLiteral("-M"), QStringLiteral("-d"), home, QStringLiteral("-s"), QStringLiteral("/bin/sh")};
    if (!groups.isEmpty())
        args << QStringLiteral("-G") << groups;
    args << name;
    if (QProcess::execute(QStringLiteral("useradd"), args) != 0)
        return;
    m_name = name;
    m_home = home;
    const struct passwd *pw = ::getpwnam(name.toLocal8Bit().constData());
    const QByteArray h = QFile::encodeName(home);
    if (!pw || ::mkdir(h.constData(), 0700) != 0 || ::chown(h.constData(), pw->pw_uid, pw->pw_gid) != 0)
        m_home.clear();
}

std::unique_ptr<PlainAccount> PlainAccount::borrowed(const QString &name)
{
    std::unique_ptr<PlainAccount> a(new PlainAccount);
    a->m_owned = false;
    if (const struct passwd *pw = ::getpwnam(name.toLocal8Bit().constData())) {
        a->m_name = name;
        a->m_home = QFile::decodeName(pw->pw_dir);
    }
    return a;
}

PlainAccount::~PlainAccount()
{
    if (m_name.isEmpty() || !m_owned)
        return;
    QProcess::execute(QStringLiteral("userdel"), {m_name});
    if (!m_home.isEmpty())
        RemoveTree(m_home);
}

void PlainAccount::start(QProcess &p, const QString &program, const QStringList &args, const QStringList &env) const
{
    QStringList all = {QStringLiteral("-u"), m_name, QStringLiteral("--"), QStringLiteral("env"), QStringLiteral("-i"),
                       QStringLiteral("HOME=") + m_home, QStringLiteral("USER=") + m_name,
                       QStringLiteral("LOGNAME=") + m_name, QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
                       QStringLiteral("LANG=C.UTF-8")};
    // Its temporary files, and the runtime folder Qt makes without
    // XDG_RUNTIME_DIR (runtime-<account> in the temporary folder), in its
    // home: they go with it, none stays in /tmp. (A later TMPDIR in env wins.)
    if (!m_home.isEmpty())
        all << QStringLiteral("TMPDIR=") + m_home;
    // A build with the sanitizers: the account's programs report as this
    // process's do (the same suppressions), or a library's kept memory
    // would end them with a leak report.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            all << QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLocal8Bit(value);
    }
    all << env << program << args;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_home);
    p.start(QStringLiteral("runuser"), all);
}

int PlainAccount::run(const QString &program, const QStringList &args, QString *output, const QStringList &env,
                      int timeoutMs) const
{
    QProcess p;
    start(p, program, args, env);
    const bool ended = p.waitForStarted(30000) && p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int PlainAccount::runTest(const QString &test, const char *variable, const QString &value, QString *output) const
{
    return run(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test}, output,
               {QString::fromLatin1(variable) + QLatin1Char('=') + value});
}

qint64 PlainAccount::commandPid(const QProcess &p)
{
    const qint64 pid = p.processId();
    if (pid <= 0)
        return 0;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toLongLong();
}

void PlainAccount::end(QProcess &p, int timeoutMs)
{
    if (p.state() == QProcess::NotRunning)
        return;
    const qint64 pid = commandPid(p);
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    else
        p.terminate();
    if (!p.waitForFinished(timeoutMs)) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        p.kill();
        p.waitForFinished(5000);
    }
}

TestGroup::TestGroup()
{
    if (!PlainAccount::unavailable().isEmpty() || RunFolder().isEmpty())
        return;
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("vlmg%1-%2").arg(::getpid()).arg(++counter);
    // Its name in the run folder first: a test killed from here on leaves
    // it for the next start to remove.
    const QString notes = RunFolder() + QStringLiteral("/groups");
    if (::mkdir(QFile::encodeName(notes).constData(), 0755) != 0 && errno != EEXIST)
        return;
    m_note = notes + QLatin1Char('/') + name;
    QFile note(m_note);
    if (!note.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    note.close();
    m_name = name;
    if (QProcess::execute(QStringLiteral("groupadd"), {name}) != 0)
        return;
    if (const struct group *g = ::getgrnam(name.toLocal8Bit().constData())) {
        m_gid = unsigned(g->gr_gid);
        m_made = true;
    }
}

TestGroup::~TestGroup()
{
    if (m_name.isEmpty())
        return;
    QProcess::execute(QStringLiteral("groupdel"), {m_name});
    QFile::remove(m_note);
}

bool ProcessHoldsFile(qint64 pid, const QString &file)
{
    const QString wanted = QFileInfo(file).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == wanted)
            return true;
    return false;
}
