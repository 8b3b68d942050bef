#pragma once
// Ends a stop of the test's own (the relay's hold, the server's SIGSTOP, a
// link that drops everything) long after the limit, should the program wait
// for that end: a program that waits for the server is caught by fired(),
// not left waiting for ever.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class Rescue {
public:
    explicit Rescue(std::function<void()> end, std::chrono::seconds after = std::chrono::seconds(60))
        : m_end(std::move(end))
    {
        m_thread = std::thread([this, after] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, after, [this] { return m_stop; })) {
                m_fired = true;
                m_end();
            }
        });
    }
    ~Rescue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Rescue(const Rescue &) = delete;
    Rescue &operator=(const Rescue &) = delete;
    bool fired() const { return m_fired.load(); }

private:
    std::function<void()> m_end;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};
