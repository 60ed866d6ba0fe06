// The stop's close of many sessions: each session object disconnects (CloseSession) on a thread of its own,
// all at the same time, so that servers that do not answer cost the stop one shared wait instead of a call
// time-out each, one after another, while servers that answer still get their CloseSession.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/kernel/threads.h"
#include "platform/wintypes.h"

class CPdOpcServerUa;

class ParallelSessionClose {
public:
    // More sessions than this share the threads, each thread closing one session after another.
    static constexpr size_t kMaxThreads = 1024;

    // Makes a thread that waits until it is resumed; null (or std::bad_alloc) when none can be made.
    using MakeSuspendedThread = HANDLE (*)(LPTHREAD_START_ROUTINE start, LPVOID parameter);
    static HANDLE MakeThread(LPTHREAD_START_ROUTINE start, LPVOID parameter);

    // Starts closing the sessions; takes over one reference of each. Sessions that no thread can be made for
    // are closed by the threads made, or by the caller in WaitUntil when none could be made.
    explicit ParallelSessionClose(std::vector<CPdOpcServerUa*> sessions, MakeSuspendedThread make = &MakeThread);
    // Closes what no thread took, waits for the threads and releases the sessions. Unless WaitUntil answered
    // true, end the network waits first: the threads may still wait on servers.
    ~ParallelSessionClose();
    ParallelSessionClose(const ParallelSessionClose&) = delete;
    ParallelSessionClose& operator=(const ParallelSessionClose&) = delete;

    // True once every session is closed; false when the deadline came first. Without threads the caller closes
    // sessions one after another until the deadline.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

private:
    static DWORD WINAPI ThreadStart(LPVOID self);
    // Closes one session that no one took yet; false when none is left.
    bool CloseNext();

    std::vector<CPdOpcServerUa*> m_sessions;
    std::vector<HANDLE> m_threads;
    std::mutex m_lock;
    std::condition_variable m_closedOne;
    size_t m_taken = 0;   // guarded by m_lock
    size_t m_closed = 0;  // guarded by m_lock
};
