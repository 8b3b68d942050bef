#include "platform/watchsocket.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace watchsocket {

namespace {

bool ReadInfo(int own, tcp_info &info)
{
    if (own < 0)
        return false;
    socklen_t length = sizeof info;
    return getsockopt(own, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && length > 0;
}

// The replacement of the kernel's record in tests; read without a lock
// (set while nothing waits).
std::mutex g_replaceMutex;
std::shared_ptr<const std::function<qint64(int)>> g_replacement;

std::shared_ptr<const std::function<qint64(int)>> Replacement()
{
    std::lock_guard<std::mutex> lock(g_replaceMutex);
    return g_replacement;
}

} // namespace

int Duplicate(int fd)
{
    if (fd < 0)
        return -1;
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return -1;
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void Release(int own)
{
    if (own >= 0)
        ::close(own);
}

bool Closed(int own)
{
    tcp_info info{};
    if (!ReadInfo(own, info))
        return false;   // nothing known of it: the calls on it say

    // Established, or still sending its own end: open. Closed by the other
    // end (CLOSE_WAIT), reset (CLOSE) or shut: closed.
    return info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_SYN_SENT;
}

qint64 UnacknowledgedMs(int own)
{
    if (const auto replaced = Replacement())
        return (*replaced)(own);
    tcp_info info{};
    if (!ReadInfo(own, info))
        return 0;
    // Bytes not yet acknowledged: sent and awaiting their acknowledgement,
    // or still queued (a link that drops everything holds them unsent).
    int queued = 0;
    if (ioctl(own, SIOCOUTQ, &queued) != 0)
        queued = int(info.tcpi_unacked);
    if (queued <= 0 && info.tcpi_unacked == 0)
        return 0;
    return qint64(info.tcpi_last_ack_recv);
}

void Shut(int own)
{
    if (own >= 0)
        ::shutdown(own, SHUT_RDWR);
}

void SetUnacknowledgedForTests(std::function<qint64(int own)> read)
{
    std::lock_guard<std::mutex> lock(g_replaceMutex);
    g_replacement = read ? std::make_shared<const std::function<qint64(int)>>(std::move(read)) : nullptr;
}

} // namespace watchsocket
