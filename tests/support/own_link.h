#pragma once
// A network outage of the test's own: a second network namespace, joined to
// the test's namespace by a link (a veth pair), whose queues can be made to
// drop every packet both ways (a Wi-Fi or VPN that drops out, a router down
// beyond the agent's link: no reset, no answer, nothing refused). Both
// neighbours are fixed, so no address look-up ever says the other end
// unreachable; the addresses are of a range kept for documentation.
//
// Made only in a network namespace of the test's own (support/own_network.h:
// the child of a test), whose end of the link goes with it however the test
// ends; the far namespace lives while the object holds it.
//
//   OwnLink link;                                    // in the child, after ownnet::SetUp
//   Relay far(server.port(), link.farNamespace(), link.farAddress());
//   dm1->Open(far.host() + ':' + file);              // reaches the server over the link alone
//   link.drop(true);  ... the outage ...  link.drop(false);
#include <QString>
#include <QStringList>

class OwnLink {
public:
    OwnLink();
    ~OwnLink();
    OwnLink(const OwnLink &) = delete;
    OwnLink &operator=(const OwnLink &) = delete;

    // Why it could not be made here (no veth, no tc, no namespace); empty
    // when it was.
    QString unavailable() const { return m_why; }
    // The far namespace (a descriptor of it) and its address on the link.
    int farNamespace() const { return m_far; }
    QString farAddress() const;
    // Its addresses on the link (farAddress() first, then a second one),
    // each known to this end for good: a host name that gives both reaches
    // nothing at either while the link drops.
    QStringList farAddresses() const;
    // Both ends' queues drop every packet (true), or pass them again.
    // False, with why, when tc refused.
    bool drop(bool on, QString *why = nullptr);
    // Runs a program with its arguments in the far namespace; empty when it
    // ended well, else what it said. output: what it wrote, when given.
    QString runFar(const QStringList &command, QString *output = nullptr) const;

private:
    QString m_why;
    int m_far = -1;
};

// Runs a program with its arguments; empty when it ended well, else what it
// said. output: what it wrote, when given.
QString RunCommand(const QStringList &command, QString *output = nullptr);
