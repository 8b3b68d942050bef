#include "platform/runthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <mutex>

struct RunThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> call;   // the call to make; empty once taken
    bool ended = false;           // the last call taken is over
    bool stop = false;
    // The GUI thread's loop that waits for the call, under the mutex: told
    // to quit only while it is there.
    QEventLoop *waiting = nullptr;

    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stop || call; });
            if (!call)
                return;
            const std::function<void()> made = std::move(call);
            call = nullptr;
            lock.unlock();
            made();
            lock.lock();
            ended = true;
            if (waiting)
                QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
            changed.notify_all();
        }
    }
};

RunThread::RunThread() : m_state(std::make_shared<State>()) {}

RunThread::~RunThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    m_thread.join();
}

void RunThread::Run(const std::function<void()> &call)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        call();
        return;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([state = m_state] { state->Serve(); });
    std::exception_ptr failure;
    QEventLoop loop;
    State &s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // One call at a time: a run's calls are made from its own code alone.
        Q_ASSERT(!s.waiting);
        s.call = [&call, &failure] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        };
        s.ended = false;
        s.waiting = &loop;
    }
    s.changed.notify_all();
    bool over = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        over = s.ended;
    }
    if (!over)
        loop.exec();   // quit by the call's end
    {
        // A loop that ended without the call (the application quits, and
        // every loop of the GUI thread with it) waits for it all the same.
        std::unique_lock<std::mutex> lock(s.mutex);
        s.changed.wait(lock, [&s] { return s.ended; });
        s.waiting = nullptr;
    }
    if (failure)
        std::rethrow_exception(failure);
}
