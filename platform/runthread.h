#pragma once
// A thread of its own for the calls of a long run that wait on the network
// (a backup's or a restore's service calls, a connection of the run's own):
// each call is made there, one at a time, while the window that started the
// run goes on with its event loop, painted and answering, as it does while
// the information service is asked. What a call throws is thrown again to
// its caller, once the call is over.
//
//   RunThread thread;
//   thread.Run([&] { status = isc_service_query(...); });
//
// Every call made from the GUI thread goes to the same thread of its own, so
// what the client library and the watch keep for a thread
// (platform/dbwatch.h) begins and ends there, and an SQL connection made in
// one call is used and closed in the later ones. A call made from any other
// thread (a thread of a test, a worker of the program's own) is made right
// there: that thread has no window to keep answering.
//
// While a call waits, the GUI thread handles every event as its own loop
// would (a window that must not be closed under the run refuses that
// itself); a call is never left running: the caller returns only once it is
// over, even when the application quits meanwhile.
#include <functional>
#include <memory>
#include <thread>

class RunThread {
public:
    RunThread();
    // The thread ends (no call is under way then: each is waited for).
    ~RunThread();
    RunThread(const RunThread &) = delete;
    RunThread &operator=(const RunThread &) = delete;

    void Run(const std::function<void()> &call);

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;   // started at the first call from the GUI thread
};
