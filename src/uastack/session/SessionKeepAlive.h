#pragma once
// The one thread of the stack that keeps every connected session alive between its owner's calls: when nothing
// was sent on a session for a third of its revised session time-out (10 s at the most) it sends a small Read
// (the server's state), and it renews the channel's token at 75% of its lifetime. One thread serves all sessions,
// however many.
//
// It never waits on a server, so that no server, however slow or silent, holds up the other sessions: it only
// try-locks a session (a session in a call needs no keep-alive), and it waits for neither the Read's nor the
// renewal's answer, nor for the rest of one that has begun to arrive; it takes what has come on a later visit,
// or the owner's next exchange takes it when it comes first.
// An answer missing for too long ends the session's visits (see UaSession).
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "uastack/transport/Deadline.h"

namespace UaClientSdk {

class UaSession;

// What one visit of a session found: whether it still needs visits, and when the next one is due.
struct KeepAliveVisit {
    bool keep = false;
    uastack::Clock::time_point next;
};

class SessionKeepAlive {
public:
    // Never destroyed: sessions may be removed by objects destroyed at the very end of the process.
    static SessionKeepAlive& instance();

    // A session that has just connected, to be visited first at firstVisit. Starts the thread when it is not
    // running; false, and the session is not visited, when the system lets no thread start.
    bool add(UaSession* session, uastack::Clock::time_point firstVisit);
    // Forgets the session; when the thread is busy with it (its callback included), waits until it is done, so
    // that the session and its callback may go once this returns.
    void remove(UaSession* session);
    // Ends the thread; sessions added later start it again.
    void stop();
    // Sessions visited now (tests and diagnostics).
    size_t count();

private:
    // One session's next visit; `added` tells a session added again since a visit began from the one visited.
    struct Entry {
        uastack::Clock::time_point due;
        unsigned long added = 0;
    };

    SessionKeepAlive() = default;
    ~SessionKeepAlive() = delete;
    // Runs until stop() has begun a new generation.
    void run(unsigned generation);

    std::mutex m_threadLock;  // held by stop() until the thread has ended, so add() never starts a second one
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unordered_map<UaSession*, Entry> m_due;  // guarded by m_lock
    unsigned long m_adds = 0;                     // guarded by m_lock
    UaSession* m_visiting = nullptr;              // guarded by m_lock
    unsigned m_generation = 0;                    // guarded by m_lock
    std::thread m_thread;                         // guarded by m_threadLock
};

}  // namespace UaClientSdk
