#pragma once
// A name server of the test's own, for a child in a network namespace of
// its own (support/own_network.h) whose resolver is pointed at it: the
// names the program looks up that no hosts file gives reach it, and the
// test makes them answer, fail, or go unanswered, as an agency's name
// server can. It runs in a thread of its own (one poll loop), so the
// program's look-ups in the test thread are answered while they wait.
//
//   child:   ownnet::SetUp({"198.51.100.53/32"}, "127.0.0.1 localhost\n",
//                          "nameserver 198.51.100.53\noptions timeout:1 attempts:1\n");
//            NameServer names("198.51.100.53", {{"server.example", "198.51.100.10"}});
//            ... a look-up of server.example gives 198.51.100.10 ...
//            names.setSilent(true);   // the next ones fail once the resolver gave up
//
// Over UDP alone (an answer is never cut short, so the resolver never asks
// again over TCP): an A question for a name given is answered with its
// address, to be kept for no time (TTL 0), so every look-up asks again; an
// AAAA question for one with no address (no error); any other question
// with "no such name".
#include <QMap>
#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

class NameServer {
public:
    // Answers on address:53 (IPv4, an address of this namespace) for the
    // names given (a host name -> its IPv4 address; in any case, with or
    // without a final dot). Only in a network namespace of the test's own:
    // never on a port of the machine's.
    NameServer(const QString &address, const QMap<QString, QString> &names);
    ~NameServer();
    NameServer(const NameServer &) = delete;
    NameServer &operator=(const NameServer &) = delete;

    // Why it does not answer (not in a namespace of the test's own, an
    // address that is not one, a port it could not take); empty when it
    // does.
    QString unavailable() const { return m_why; }
    // Questions received, answered or not.
    int queries() const { return m_queries; }
    // From now on every question is dropped unanswered (true; a name
    // server gone, or a link that drops what goes to it), or answered
    // again (false).
    void setSilent(bool silent) { m_silent = silent; }

private:
    void run();

    QString m_why;
    QMap<QByteArray, std::uint32_t> m_names;   // lower case, no final dot -> the address (network order)
    int m_socket = -1;
    int m_wake = -1;                           // an eventfd: the destructor's stop
    std::atomic<int> m_queries{0};
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
