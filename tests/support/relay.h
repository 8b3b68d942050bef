#pragma once
// A TCP relay on 127.0.0.1 in front of a server's port (a PrivateServer's,
// support/fb_server.h): the program is given host() in place of the server's
// own, and the test makes the link between them slow, stalled or broken
// while the program works, as a network between an agency's workstation and
// its server can be. It runs in a thread of its own (one poll loop), so the
// program's synchronous calls in the test thread go through it.
//
//   Relay relay(server.port());
//   relay.setDelay(30);                  // 30 ms each way: a 60 ms round trip
//   dm1->Open(relay.host() + ':' + file);
//   relay.resetCounters();
//   ... an action of the agent ...
//   EXPECT_EQ(relay.chunksToServer(), 0);
//
// Data keeps its order each way, whatever the delay and however it changes.
// When either end closes its connection, the other end is closed once what
// was read before the close has gone on: a server stopped behind the relay
// looks to the program as a stopped server does. The destructor stops the
// thread and closes every socket, however the test ended.
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class Relay {
public:
    // Listens on a free port of 127.0.0.1 and forwards each connection it
    // accepts to 127.0.0.1:targetPort. port() is 0 when it could not listen.
    explicit Relay(int targetPort);
    // The same, listening on address (IPv4) of the network namespace
    // netNamespace (a descriptor of it; support/own_link.h), which the
    // program reaches over a link of its own; it forwards to
    // 127.0.0.1:targetPort of the namespace it was made in.
    Relay(int targetPort, int netNamespace, const QString &address);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    int port() const { return m_port; }
    // "127.0.0.1/port", for a database name "host:file".
    QString host() const;

    // Each piece of data read is passed on this long after it was read (ms,
    // each way; a piece read earlier never goes after one read later). A
    // change applies to what is read from then on.
    void setDelay(int toServerMs, int toClientMs);
    void setDelay(int eachWayMs) { setDelay(eachWayMs, eachWayMs); }
    // The connections open now alone delayed this long each way (a slow
    // path of their own); new ones take the relay's delay.
    void slowOpen(int eachWayMs);

    // From hold() on, nothing is passed on either way: what is read is kept,
    // connections stay open, and new ones are accepted and kept too (their
    // connection to the server is made on release). release() passes on
    // what was kept, in order, and goes on forwarding.
    void hold();
    // Holds the connections open now (a stall of those alone): new ones
    // pass as before.
    void holdOpen();
    // Holds what goes toward the program, on every connection, new ones
    // too: what the program sends reaches the server (a commit goes
    // through), its answers do not.
    void holdAnswers();
    // From now on each new connection passes the program's first data to
    // the server and the server's answer back (up to the program's next
    // send: Firebird's connect and its accept), and is then held both ways:
    // what either end sends is kept and nothing is closed, as a server
    // whose attach hangs once the protocol was agreed, or a link that drops
    // right after the first exchange. Connections open now pass as before.
    void holdAfterFirstAnswer();
    // Ends every hold, this last one too.
    void release();
    bool held() const;

    // Closes every connection at both ends at once (a reset: what was kept
    // is dropped). New connections are accepted as before. Returns once
    // they are closed.
    void cut();

    // Reads with data from the program's side since resetCounters(): a
    // question the program asks the server is one at least.
    int chunksToServer() const;
    std::int64_t bytesToServer() const;
    // Connections accepted since resetCounters().
    int accepted() const;
    // Connections open now.
    int open() const;
    void resetCounters();

    struct State;

private:
    void run();

    void start(int netNamespace, const QString &address);

    int m_port = 0;
    QString m_address = QStringLiteral("127.0.0.1");
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};
