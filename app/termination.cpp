#include "app/termination.h"

#include "app/globals.h"
#include "app/mainform.h"
#include "listings/downloadinfo.h"
#include "platform/seams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ibase.h>
#include <semaphore.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace termination {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_requested{false};
// Set by the handlers (a lock-free atomic: async-signal-safe).
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Posted by the handlers (sem_post is async-signal-safe); the watchdog
// thread waits on it and ends the process HardExitMs after the signal.
sem_t g_watchdog;

// Async-signal-safe: one byte into the pipe, errno left as it was.
void notify(int sig)
{
    const int saved = errno;
    g_signalled = true;
    const char c = static_cast<char>(sig);
    if (g_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
        ::sem_post(&g_watchdog);
    }
    errno = saved;
}

void onSignal(int sig) { notify(sig); }

// The engine asks before it closes every attachment on SIGTERM/SIGINT; the
// program refuses and ends the orderly way instead. Other reasons (the
// process exiting) go ahead.
int engineShutdown(const int reason, const int mask, void *)
{
    if (mask == fb_shut_confirmation && reason == fb_shutrsn_signal) {
        notify(SIGTERM);
        return 1;
    }
    return 0;
}

void finish(qint64 sinceSignalMs)
{
    qInfo("ending by a signal: download stopped after %lld ms", sinceSignalMs);
    QElapsedTimer t;
    t.start();
    if (MainForm)
        MainForm->FormClose();
    qInfo("ending by a signal: shut-down done in %lld ms", t.elapsed());
    if (Quit)
        Quit();
    else
        EndMainLoop();
}

} // namespace

bool Requested() { return g_requested.load(); }

bool Signalled() { return g_signalled.load() || g_requested.load(); }

void EndMainLoop(int status)
{
    if (MainLoopRunning)
        QCoreApplication::exit(status);
}

void Reset()
{
    g_requested = false;
    g_signalled = false;
    seams::setQuiet(false);
}

void Begin()
{
    if (g_requested.exchange(true))
        return;
    qWarning("ending by a signal: the orderly shut-down runs without questions");
    seams::setQuiet(true);
    // Any modal window's loop is left when the event loops end; a running
    // download stops at its next line and commits what it stored.
    if (fDownloadInfo && fDownloadInfo->Running())
        fDownloadInfo->sbCancelReciveClick();
    auto *poll = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock] {
        if (fDownloadInfo && fDownloadInfo->Running() && clock->elapsed() < WaitForDownloadMs)
            return;
        poll->stop();
        poll->deleteLater();
        finish(clock->elapsed());
    });
    poll->start(20);
}

namespace {

void setUp()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("no pipe for the signal handlers: %s", strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    ::sem_init(&g_watchdog, 0, 0);
    std::thread([] {
        while (::sem_wait(&g_watchdog) != 0) {
        }
        const int ms = HardExitMs;
        if (ms <= 0)
            return;   // switched off (tests)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        static const char text[] = "ending by a signal: still running, ended now\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(0);
    }).detach();
    auto *reader = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(reader, &QSocketNotifier::activated, reader, [] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        Begin();
    });
}

} // namespace

void Install()
{
    const bool first = g_pipe[0] < 0;
    if (first)
        setUp();
    if (g_pipe[0] < 0)
        return;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);

    if (!first)
        return;
    ISC_STATUS_ARRAY status;
    if (fb_shutdown_callback(status, engineShutdown, fb_shut_confirmation, nullptr))
        qWarning("the database engine's shut-down callback could not be set");
}

bool ShutDownEngine(unsigned timeoutMs)
{
    // Whatever the program refuses on a signal, this shut-down goes ahead:
    // engineShutdown refuses only the engine's own reaction to a signal.
    return fb_shutdown(timeoutMs, fb_shutrsn_app_stopped) == 0;
}

} // namespace termination
