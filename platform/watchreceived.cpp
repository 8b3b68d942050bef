// What a connection has received, read from the kernel's record of the
// socket (the fields of the system's own layout of it, which the C
// library's does not carry). platform/watchsocket.h.
#include "platform/watchsocket.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace watchsocket {

qint64 LastReceivedMs(int own)
{
    if (own < 0)
        return -1;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(own, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < socklen_t(offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        || info.tcpi_bytes_received == 0)
        return -1;
    return qint64(info.tcpi_last_data_recv);
}

} // namespace watchsocket
