#include "support/name_server.h"

#include "support/own_network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAAAA = 28;
constexpr std::uint16_t kClassIn = 1;
constexpr int kNoError = 0;
constexpr int kFormatError = 1;
constexpr int kNoSuchName = 3;
constexpr std::size_t kHeader = 12;

std::uint16_t Word(const QByteArray &b, std::size_t at)
{
    return std::uint16_t((std::uint8_t(b[qsizetype(at)]) << 8) | std::uint8_t(b[qsizetype(at + 1)]));
}

void AppendWord(QByteArray &b, std::uint16_t w)
{
    b.append(char(w >> 8));
    b.append(char(w & 0xff));
}

// A name as asked (length-prefixed labels from at), in lower case with
// dots; end is set past it. Empty when it is not one a question holds.
QByteArray Name(const QByteArray &q, std::size_t at, std::size_t &end)
{
    QByteArray name;
    std::size_t i = at;
    for (;;) {
        if (i >= std::size_t(q.size()))
            return {};
        const std::size_t length = std::uint8_t(q[qsizetype(i)]);
        ++i;
        if (length == 0)
            break;
        // A pointer (never in a question) or a label past the end.
        if (length > 63 || i + length > std::size_t(q.size()) || name.size() + length + 1 > 255)
            return {};
        if (!name.isEmpty())
            name.append('.');
        name.append(q.mid(qsizetype(i), qsizetype(length)).toLower());
        i += length;
    }
    end = i;
    return name.isEmpty() ? QByteArray(".") : name;
}

// The answer to the question q: the header's flags of a reply to it with
// code, its question, and answer records (already encoded) counted as
// answers.
QByteArray Reply(const QByteArray &q, std::size_t questionEnd, int code, const QByteArray &answers, int answerCount)
{
    QByteArray r;
    AppendWord(r, Word(q, 0));                                         // its id
    const std::uint16_t asked = Word(q, 2);
    // A reply (QR), of the question's kind (opcode), authoritative,
    // recursion as asked and offered, never cut short (TC clear).
    AppendWord(r, std::uint16_t(0x8000 | (asked & 0x7800) | 0x0400 | (asked & 0x0100) | 0x0080 | code));
    AppendWord(r, questionEnd > kHeader ? 1 : 0);
    AppendWord(r, std::uint16_t(answerCount));
    AppendWord(r, 0);
    AppendWord(r, 0);
    r.append(q.mid(qsizetype(kHeader), qsizetype(questionEnd - kHeader)));
    r.append(answers);
    return r;
}

} // namespace

NameServer::NameServer(const QString &address, const QMap<QString, QString> &names)
{
    // Never port 53 of the machine's own namespace.
    if (!ownnet::InOwnNamespace()) {
        m_why = QStringLiteral("not in a network namespace of the test's own");
        return;
    }
    for (auto i = names.begin(); i != names.end(); ++i) {
        in_addr a{};
        if (::inet_pton(AF_INET, i.value().toLatin1().constData(), &a) != 1) {
            m_why = QStringLiteral("%1 is not an IPv4 address").arg(i.value());
            return;
        }
        QByteArray name = i.key().toLatin1().toLower();
        if (name.endsWith('.'))
            name.chop(1);
        m_names.insert(name, a.s_addr);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1) {
        m_why = QStringLiteral("%1 is not an IPv4 address").arg(address);
        return;
    }
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_wake < 0 || m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        m_why = QStringLiteral("cannot answer on %1:53: %2").arg(address, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_thread = std::thread([this] { run(); });
}

NameServer::~NameServer()
{
    m_stop = true;
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_wake >= 0)
        ::close(m_wake);
}

void NameServer::run()
{
    QByteArray q(512, '\0');
    while (!m_stop) {
        pollfd fds[] = {{m_wake, POLLIN, 0}, {m_socket, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || m_stop)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        q.resize(512);
        const ssize_t n = ::recvfrom(m_socket, q.data(), std::size_t(q.size()), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0)
            continue;
        ++m_queries;
        // Too short to be answered, a reply, or silent: nothing goes back.
        if (std::size_t(n) < kHeader || (std::uint8_t(q[2]) & 0x80) || m_silent)
            continue;
        q.resize(qsizetype(n));
        std::size_t end = 0;
        const QByteArray name = Word(q, 4) == 1 ? Name(q, kHeader, end) : QByteArray();
        QByteArray r;
        if (name.isEmpty() || end + 4 > std::size_t(q.size())) {
            r = Reply(q, kHeader, kFormatError, {}, 0);
        } else {
            const std::uint16_t type = Word(q, end), klass = Word(q, end + 2);
            const auto found = m_names.constFind(name);
            if (found == m_names.constEnd() || klass != kClassIn || (type != kTypeA && type != kTypeAAAA)) {
                r = Reply(q, end + 4, kNoSuchName, {}, 0);
            } else if (type == kTypeAAAA) {
                r = Reply(q, end + 4, kNoError, {}, 0);
            } else {
                QByteArray record;
                AppendWord(record, std::uint16_t(0xc000 | kHeader)); // the question's name
                AppendWord(record, kTypeA);
                AppendWord(record, kClassIn);
                AppendWord(record, 0);                     // kept for no time
                AppendWord(record, 0);
                AppendWord(record, 4);
                record.append(reinterpret_cast<const char *>(&found.value()), 4);
                r = Reply(q, end + 4, kNoError, record, 1);
            }
        }
        ::sendto(m_socket, r.constData(), std::size_t(r.size()), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&from), fromLength);
    }
}
