/*
 * Keeps a map from each session to its next due time, guarded by m_lock, and one thread that
 * repeatedly finds the earliest entry, sleeps until it is due and calls the session's keepAlive
 * without holding the lock. add and remove change the map and wake the thread. remove and stop
 * wait for the thread, and anything taking both locks takes m_threadLock first.
 */
#include "uastack/session/SessionKeepAlive.h"

#include <pthread.h>

#include <cstring>

#include "platform/kernel/thread_start.h"
#include "uastack/Platform.h"
#include "uastack/session/UaSession.h"
#include "uastack/trace/UaTrace.h"

namespace UaClientSdk {

using uastack::Clock;

SessionKeepAlive& SessionKeepAlive::instance() {
    static SessionKeepAlive* keepAlive = new SessionKeepAlive();
    return *keepAlive;
}

bool SessionKeepAlive::add(UaSession* session, Clock::time_point firstVisit) {
    std::lock_guard<std::mutex> thread(m_threadLock);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_thread.joinable()) {
        int error = 0;
        // The thread keeps the generation that was current when it started and ends once stop()
        // has raised it.
        if (!pdkernel::StartThread(m_thread, [this, generation = m_generation] { run(generation); }, &error)) {
            UaTrace::trace(UaTraceLevel::Errors, "Keep-alive thread cannot be started: %s", std::strerror(error));
            return false;
        }
    }
    // Adding a session already present replaces its entry, and the fresh tag keeps a visit already
    // in progress from overwriting it.
    m_due[session] = Entry{firstVisit, ++m_adds};
    m_changed.notify_all();
    return true;
}

void SessionKeepAlive::remove(UaSession* session) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_due.erase(session);
    // The entry is erased first so the thread cannot pick the session again; run() notifies after
    // each visit, which ends this wait.
    m_changed.wait(guard, [&] { return m_visiting != session; });
}

void SessionKeepAlive::stop() {
    std::lock_guard<std::mutex> thread(m_threadLock);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_generation;
        m_changed.notify_all();
    }
    // Joined outside m_lock, because the thread needs that lock to see the new generation and
    // leave.
    if (m_thread.joinable()) m_thread.join();
}

size_t SessionKeepAlive::count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_due.size();
}

void SessionKeepAlive::run(unsigned generation) {
    pthread_setname_np(pthread_self(), "ua keep-alive");
    std::unique_lock<std::mutex> guard(m_lock);
    while (generation == m_generation) {
        // A scan for the earliest visit: a few hundred sessions cost far less than one message sent.
        auto earliest = m_due.end();
        for (auto it = m_due.begin(); it != m_due.end(); ++it)
            if (earliest == m_due.end() || it->second.due < earliest->second.due) earliest = it;
        if (earliest == m_due.end()) {
            m_changed.wait(guard);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (earliest->second.due > now) {
            // A copy: the entry may be removed while the thread waits.
            const Clock::time_point due = earliest->second.due;
            // Waking early for an add, a remove or stop leads to a fresh scan, since the map may
            // have changed.
            m_changed.wait_until(guard, due);
            continue;
        }
        UaSession* session = earliest->first;
        const unsigned long added = earliest->second.added;
        m_visiting = session;
        guard.unlock();
        const KeepAliveVisit visit = session->keepAlive(now);
        guard.lock();
        m_visiting = nullptr;
        // The entry may have been removed meanwhile, or made anew by a connect of the same session: that one is
        // visited as its own connect asked.
        auto it = m_due.find(session);
        if (it != m_due.end() && it->second.added == added) {
            if (visit.keep)
                it->second.due = visit.next;
            else
                m_due.erase(it);
        }
        m_changed.notify_all();
    }
    guard.unlock();
    UaPlatformLayer::threadCleanup();
}

}  // namespace UaClientSdk
