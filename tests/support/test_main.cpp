// Entry of every test program: a QApplication on the offscreen platform.
#include "platform/dbwatch.h"
#include <cstdio>
#include <unistd.h>
#include "app/application.h"
#include "app/singleinstance.h"
#include "app/termination.h"
#include "platform/webview.h"
#include "support/escapes.h"
#include "support/plain_account.h"
#include "support/run_folder.h"
#include "support/run_signals.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // A run folder of this process's own, locked for its life, becomes its
    // temporary folder; the folders of killed runs go first.
    UseRunFolder();
    // The account's own data folder (where the program keeps what is the
    // agent's alone, as the record of what it let go of on its servers) in
    // the run folder for a run as root that names none: the machine's own
    // account folders are no test's. A test account's programs have homes
    // of their own.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("XDG_DATA_HOME") && !RunFolder().isEmpty())
        qputenv("XDG_DATA_HOME", QFile::encodeName(RunFolder() + QStringLiteral("/data")));
    // The keeper of the test accounts this program makes: they go with it,
    // however it ends.
    PlainAccount::startKeeper();
    // Name the system's time zone once, before any thread starts: without TZ
    // the C library checks the zone file again for every local date-time.
    if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The embedded engine's lock files as the program keeps them: in this
    // account's own folder (the scripts and tools the tests start inherit it).
    SingleInstance::useEngineLockFolder();
    WebView::prepareApplication();
    TApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    ::testing::InitGoogleTest(&argc, argv);
    // An exception a handler lets out to the application's net fails the
    // test it runs in, unless the test expects it.
    WatchEscapes();
    // SIGTERM, SIGINT and SIGHUP end the test program whatever a test or the
    // database engine put in place to catch them.
    runsignals::EndOnSignals();
    const int result = RUN_ALL_TESTS();
    // The engine stops here, in order: before the run folder (the databases
    // and temporary files of its tests) is removed at exit, and while the
    // libraries it loaded are still whole.
    // As the program ends: attachments let go (a server a test stopped or
    // cut) detach in the background, and the client library's clean-up
    // must not run beside them.
    if (!dbwatch::Ending(2000) && !dbwatch::Settled(2 * 1000 * 30)) {
        std::fflush(nullptr);
        ::_exit(result);
    }
    termination::ShutDownEngine();
    return result;
}
