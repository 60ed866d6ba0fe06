#pragma once
// The one thread of the stack that keeps every connected session alive between its owner's calls: when nothing
// was sent on a session for a third of its revised session time-out (10 s at the most) it sends a small Read
// (the server's state), and it renews the channel's token at 75% of its lifetime. One thread serves all sessions, however many.
//
// It never delays or reorders an owner's request: it only try-locks a session (a session in a call needs no
// keep-alive) and does not wait for the Read's response, which it takes on a later visit, or which the owner's
// next exchange skips when it comes first. Only a renewal waits for its answer, as a call would have to before its
// request once the token is due; it is not tried while the last keep-alive still waits for its answer (a server
// that does not answer would hold the thread).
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
    static SessionKeepAlive& instance();
    ~SessionKeepAlive();

    // A session that has just connected, to be visited first at firstVisit. Starts the thread when it is not
    // running.
    void add(UaSession* session, uastack::Clock::time_point firstVisit);
    // Forgets the session; when the thread is busy with it (its callback included), waits until it is done, so
    // that the session and its callback may go once this returns.
    void remove(UaSession* session);
    // Ends the thread; sessions added later start it again.
    void stop();
    // Sessions visited now (tests and diagnostics).
    size_t count();

private:
    SessionKeepAlive() = default;
    // Runs until stop() has begun a new generation.
    void run(unsigned generation);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unordered_map<UaSession*, uastack::Clock::time_point> m_due;  // guarded by m_lock
    UaSession* m_visiting = nullptr;                                   // guarded by m_lock
    unsigned m_generation = 0;                                         // guarded by m_lock
    std::thread m_thread;
};

}  // namespace UaClientSdk
