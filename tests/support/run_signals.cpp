#include "support/run_signals.h"

#include "support/plain_account.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace runsignals {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handlers in place when the running test started, put back when it ends.
struct sigaction g_atStart[NSIG];
// The test's own handlers that the signals this process sends itself reach.
struct sigaction g_passedTo[NSIG];
volatile sig_atomic_t g_passing = 0;

// Async-signal-safe: the programs of the test accounts ended and the
// accounts removed (by their keeper, which waits for this), then the signal
// again, with its default action and not blocked, which ends the process.
[[noreturn]] void endBy(int sig)
{
    PlainAccount::removeAllNow();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void onSignal(int sig) { endBy(sig); }

bool fromThisProcess(const siginfo_t *info)
{
    return info && (info->si_code == SI_TKILL || info->si_code == SI_USER || info->si_code == SI_QUEUE) &&
           info->si_pid == ::getpid();
}

void onSignalPassing(int sig, siginfo_t *info, void *context)
{
    if (!fromThisProcess(info))
        endBy(sig);
    // A handler passed to that calls the one it replaced (the engine's does)
    // comes back here: it has had the signal.
    if (g_passing)
        return;
    g_passing = 1;
    const struct sigaction &to = g_passedTo[sig];
    if (to.sa_flags & SA_SIGINFO)
        to.sa_sigaction(sig, info, context);
    else if (to.sa_handler == SIG_DFL)
        endBy(sig);
    else if (to.sa_handler != SIG_IGN)
        to.sa_handler(sig);
    g_passing = 0;
}

void install(int sig, void (*handler)(int), void (*withInfo)(int, siginfo_t *, void *))
{
    struct sigaction sa = {};
    if (withInfo) {
        sa.sa_sigaction = withInfo;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
    } else {
        sa.sa_handler = handler;
        sa.sa_flags = SA_RESTART;
    }
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaddset(&sa.sa_mask, s);
    ::sigaction(sig, &sa, nullptr);
}

class TakeBack : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        for (int sig : kSignals)
            ::sigaction(sig, nullptr, &g_atStart[sig]);
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        for (int sig : kSignals)
            ::sigaction(sig, &g_atStart[sig], nullptr);
    }
};

} // namespace

void EndOnSignals()
{
    for (int sig : kSignals) {
        struct sigaction was = {};
        ::sigaction(sig, nullptr, &was);
        if (!(was.sa_flags & SA_SIGINFO) && was.sa_handler == SIG_IGN)
            continue;
        install(sig, onSignal, nullptr);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new TakeBack);
}

void PassOwnSignals()
{
    for (int sig : kSignals) {
        struct sigaction now = {};
        ::sigaction(sig, nullptr, &now);
        if (!(now.sa_flags & SA_SIGINFO) && (now.sa_handler == onSignal || now.sa_handler == SIG_IGN))
            continue;
        if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onSignalPassing)
            continue;
        g_passedTo[sig] = now;
        install(sig, nullptr, onSignalPassing);
    }
}

void DefaultSignalsInChild(QProcess &p, bool newSession)
{
    p.setChildProcessModifier([newSession] {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals) {
            ::signal(sig, SIG_DFL);
            sigaddset(&set, sig);
        }
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        if (newSession)
            ::setsid();
    });
}

} // namespace runsignals
