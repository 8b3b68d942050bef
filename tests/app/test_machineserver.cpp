// The machine-server test's watch over the run of the server tests: a
// client of the machine's own Firebird server held attached from before the
// first server test to after the last (support/machine_client.h), and the
// server tests' skips (support/server_tests.h). Its other part, the record
// of the machine's server, is in test_serverscript.cpp.
#include "support/machine_client.h"
#include "support/run_folder.h"
#include "support/server_tests.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Under ctest (each test a process of its own), where the tests are told
// whether they are server tests.
bool underCtest()
{
    return qEnvironmentVariableIsSet("VELMORA_SERVER_TEST");
}

// What the machine-server test judges: the skips noted in the run's folder
// and the held client. Empty when all is well.
QStringList judged(const QString &folder)
{
    QStringList faults;
    if (const QStringList skipped = servertests::Skipped(); !skipped.isEmpty())
        faults << QStringLiteral("server tests skipped where the machine runs its server, which they were to leave alone:\n  ")
                      + skipped.join(QStringLiteral("\n  "));
    if (const QString lost = machineclient::Check(folder); !lost.isEmpty())
        faults << lost;
    return faults;
}

// The run's folder of the server tests laid out anew and, where the machine
// runs its server, a client attached, before the server tests: where the
// first part runs (under ctest, its own process, the client then held
// beyond it until the run ends; run whole as one program, at its start).
// Run whole, the server tests of every test file come and go around the
// last part: it judges what ran so far, and all is judged again as the
// program ends.
class HeldClient : public ::testing::Environment {
public:
    static HeldClient *instance;
    QString folder;
    bool laidOut = false;
    MachineServerAccess server;
    QString notAttached;   // why no client was attached, where one was to be
    bool attached = false;

    void SetUp() override
    {
        if (!servertests::RunsHere("MachineServer", "AClientAttachesBeforeTheServerTests"))
            return;
        folder = servertests::RunFolderPath();
        laidOut = !folder.isEmpty() && RemoveTree(folder) && QDir().mkdir(folder)
            && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
        server = MachineServerAccess::here();
        if (!laidOut || !server.runs || !server.why.isEmpty())
            return;
        // The last part judges the run only where the client was to be attached.
        QFile(folder + QStringLiteral("/attaching")).open(QIODevice::WriteOnly);
        // Under ctest the run it is held for is ctest, which started the test.
        notAttached = machineclient::Start(server, folder, underCtest() ? ::getppid() : ::getpid());
        attached = notAttached.isEmpty();
    }
    void TearDown() override
    {
        if (!attached || underCtest())
            return;
        if (servertests::RunsHere("MachineServer", "NoServerTestSkippedAndTheClientStayedAttached")) {
            SCOPED_TRACE("the server tests of the whole program, at its end");
            for (const QString &fault : judged(folder))
                ADD_FAILURE() << fault.toStdString();
        }
        EXPECT_EQ(machineclient::End(folder), QString());
    }
};
HeldClient *HeldClient::instance = static_cast<HeldClient *>(::testing::AddGlobalTestEnvironment(new HeldClient));

} // namespace

// Before the first server test: the run's folder, where the server tests
// note their skips, is laid out anew, and a client of the machine's server
// is attached, in a process of its own that stays attached through the
// server tests and ends with the run (the ctest run, or this program run
// whole), however it ends. Skipped unless the machine runs its server and
// its password file lets the client in.
TEST(MachineServer, AClientAttachesBeforeTheServerTests)
{
    const HeldClient &held = *HeldClient::instance;
    ASSERT_TRUE(held.laidOut) << "no folder of the run's server tests: " << held.folder.toStdString();
    if (!held.server.runs)
        GTEST_SKIP() << "the machine's Firebird server does not run";
    if (!held.server.why.isEmpty())
        GTEST_SKIP() << held.server.why.toStdString();
    ASSERT_TRUE(held.attached) << held.notAttached.toStdString();
    EXPECT_EQ(machineclient::Check(held.folder), QString());
}

// After the last server test: no server test skipped, and the client
// attached before them still is, in the attachment it started with (a
// server test that cut the machine's attachments, or restarted its server,
// fails it). Under ctest the client then ends and the run's folder goes.
TEST(MachineServer, NoServerTestSkippedAndTheClientStayedAttached)
{
    const QString folder = servertests::RunFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "no folder of the run's server tests: MachineServer.AClientAttachesBeforeTheServerTests did "
                        "not lay it out (ctest runs it first, with the server tests)";
    const MachineServerAccess server = MachineServerAccess::here();
    // Judged where the first part was to attach the client: the machine's
    // server ran, and let the client in, as the server tests began.
    const bool judging = QFile::exists(folder + QStringLiteral("/attaching"));
    const bool attached = QFile::exists(folder + QStringLiteral("/holder"));
    QStringList faults;
    if (judging)
        faults = attached ? judged(folder)
                          : QStringList{QStringLiteral("no client was attached before the server tests (see "
                                                       "MachineServer.AClientAttachesBeforeTheServerTests)")};
    if (underCtest()) {
        if (attached)
            EXPECT_EQ(machineclient::End(folder), QString());
        EXPECT_TRUE(RemoveTree(folder)) << folder.toStdString();
    }
    for (const QString &fault : faults)
        ADD_FAILURE() << fault.toStdString();
    if (!server.runs)
        GTEST_SKIP() << "the machine's Firebird server does not run";
    if (!server.why.isEmpty())
        GTEST_SKIP() << server.why.toStdString();
    if (!judging)
        GTEST_SKIP() << "the machine's Firebird server did not run as the server tests began";
}
