#include "support/held_mark.h"

#include <QFile>

#include <fcntl.h>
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
