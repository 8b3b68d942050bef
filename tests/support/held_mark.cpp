#include "support/held_mark.h"

#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

HeldMark::HeldMark(const QString &path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return;
    // A lock of this opening's own: it holds against a second opening in
    // this same process too, as another process's would.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    m_held = ::fcntl(m_fd, F_OFD_SETLK, &fl) == 0;
}

HeldMark::~HeldMark()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FifoAtMark::FifoAtMark(const QString &path, int limitMs) : m_path(QFile::encodeName(path))
{
    m_made = ::mkfifo(m_path.constData(), 0666) == 0;
    if (!m_made)
        return;
    ::chmod(m_path.constData(), 0666);
    m_watch = std::thread([this, limitMs] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() < until)
                continue;
            // Opened for writing without waiting: that succeeds only while
            // a reader has it open, and lets a waiting reader go.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_blocked = true;
                ::close(fd);
            }
        }
    });
}

FifoAtMark::~FifoAtMark()
{
    m_stop = true;
    if (m_watch.joinable())
        m_watch.join();
    struct stat st {};
    if (::lstat(m_path.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
        ::unlink(m_path.constData());
}

TestLife::TestLife(const QString &path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TestLife::~TestLife()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString TestLife::shell() const
{
    // flock by its full name: a test may put a stand-in of its own for it
    // first in PATH. Its status 75 is the lock held; any other (the file
    // gone with the test's folder) is the test's end.
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    return QStringLiteral("alive() { '%1' -n -E 75 -s '%2' true 2>/dev/null; [ $? -eq 75 ]; }\n"
                          "looks=0\n"
                          "more() { looks=$((looks + 1)); [ $looks -le 6000 ] && alive && sleep 0.05; }\n"
                          "ended() { '%1' -s '%2' true 2>/dev/null; }\n")
        .arg(flock, m_path);
}
