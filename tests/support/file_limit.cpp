/*
 * Constructor and destructor pair up through m_set: only a limit that was really lowered is put
 * back.
 */
#include "support/file_limit.h"

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0)
        return;
    struct rlimit small = m_old;
    // Only the soft limit moves, so restoring it needs no privilege.
    small.rlim_cur = bytes;
    // The write fails (EFBIG) instead of the process being ended.
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    m_set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (!m_set)
        std::signal(SIGXFSZ, m_signal);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_set)
        return;
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_signal);
}
