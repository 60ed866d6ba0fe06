/*
 * Runs malloc_trim on one background thread, at most once per kInterval. Request sets a pending
 * flag under the mutex and wakes the thread. The thread waits for the flag, then waits until
 * kInterval has passed since the last trim, then trims with the mutex released.
 */
#include "core/AllocatorTrim.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel/thread_start.h"

namespace {

using Clock = std::chrono::steady_clock;

// The thread starts with the first request and ends with the process.
class Trimmer {
public:
    ~Trimmer() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void Request() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bPending = true;
            // Without a thread there is no trim; a later request tries again.
            if (!m_thread.joinable() && !pdkernel::StartThread(m_thread, [this] { Run(); })) return;
        }
        m_wake.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Starting one interval in the past lets the first request trim at once.
        Clock::time_point last = Clock::now() - AllocatorTrim::kInterval;
        for (;;) {
            m_wake.wait(lock, [this] { return m_bStop || m_bPending; });
            // Waits on m_bStop alone, so requests that arrive meanwhile are served by this same
            // trim. A true result means the object is stopping.
            if (m_wake.wait_until(lock, last + AllocatorTrim::kInterval, [this] { return m_bStop; })) return;
            m_bPending = false;
            lock.unlock();
            // Trims outside the lock, so that Request never blocks behind a trim.
            malloc_trim(0);
            lock.lock();
            last = Clock::now();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bPending = false;
    bool m_bStop = false;
    std::thread m_thread;
};

}  // namespace

void AllocatorTrim::Request() {
    // A function-local static: it is built on the first request and destroyed at exit, and its
    // destructor joins the thread.
    static Trimmer trimmer;
    trimmer.Request();
}
