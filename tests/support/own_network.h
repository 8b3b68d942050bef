#pragma once
// A test that serves on addresses of its own (an address of a network, a
// host name that gives it) runs its work in a child in a network namespace
// of its own: this test program started again through
// "unshare -n -m --propagation private" to run the child's test alone. The
// child has a loopback link of its own and nothing else, so whatever it
// sends never leaves it; the addresses it adds (documentation ranges only:
// 192.0.2.0/24, 198.51.100.0/24, 2001:db8::/32) and the hosts file (and
// resolv.conf) it puts over those of /etc (in its mount namespace) go with
// it however it ends, and it ends with the test (a kill -9 of the test too).
//
//   parent:  OWNNET_RUN_CHILD("XNetChild.Run", kVariable, task);
//   child:   const QString task = qEnvironmentVariable(kVariable);
//            if (task.isEmpty())
//                GTEST_SKIP() << "started by the network test only";
//            if (!ownnet::SetUp({"198.51.100.10/32"}, "198.51.100.10 main\n"))
//                return;
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ownnet {

// How the child's run went.
struct Child {
    QString output;          // its standard output and error
    bool started = false;    // false: no unshare here
    bool finished = false;   // ended (killed once it was still for the time given)
    int exitCode = -1;
    // Why the test cannot be made here (no unshare or ip, no namespace, no
    // address or no IPv6 allowed); empty when the child ran it.
    QString skipped() const;
    // The child's test ran and passed.
    bool passed() const;
};

// Runs the test filter ("XNetChild.Run") of this program in a network and
// a mount namespace of its own, with the environment variable set to task.
// It is waited for as long as it works (see ownmount::RunUnshared): killed
// only once it was still for stillMs on end, however long it takes.
Child Run(const QString &filter, const char *variable, const QString &task, int stillMs = 300000);

// In the child: whether it runs in a network and a mount namespace other
// than those of the test that started it (only then does it set up).
bool InOwnNamespace();

// In the child: its loopback link up with the addresses given ("a/len";
// documentation ranges only), hosts (the text of a hosts file) in place of
// /etc/hosts, and, when given, resolver (the text of a resolv.conf, its
// options too: "nameserver 198.51.100.53\noptions timeout:1 attempts:1\n";
// support/name_server.h) in place of /etc/resolv.conf: called before the
// child's first look-up of a name, which reads it. False, with the reason
// on the output for the parent (skipped()), when that cannot be done here;
// a failure of the test when the child is not in namespaces of its own or
// an address is of another range.
bool SetUp(const QStringList &addresses, const QByteArray &hosts, const QByteArray &resolver = QByteArray());

// In the child: says why what it would test cannot be done here (a
// Firebird server of its own cannot be had), for the parent to skip with;
// false.
bool NotHere(const QString &why);

} // namespace ownnet

// The parent's part, in a test body: Run(...) with these arguments, the
// test skipped with the child's reason where it cannot run here, failed
// where the child was stuck or did not pass. The run is kept as
// the local ownnet_child.
#define OWNNET_RUN_CHILD(...)                                                                                                     \
    const ownnet::Child ownnet_child = ownnet::Run(__VA_ARGS__);                                                                  \
    if (!ownnet_child.skipped().isEmpty())                                                                                        \
        GTEST_SKIP() << ownnet_child.skipped().toStdString();                                                                     \
    EXPECT_TRUE(ownnet_child.finished) << "the child was stuck: no output and no processor time for the time given";                                                        \
    EXPECT_TRUE(ownnet_child.passed()) << ownnet_child.output.toStdString()
