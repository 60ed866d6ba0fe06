/*
 * Disconnects a list of session objects on up to kMaxThreads worker threads, which all pull from
 * one shared index under m_lock. CloseNext hands out sessions through m_taken and counts finished
 * ones in m_closed, waking WaitUntil through m_closedOne. The destructor closes whatever is left,
 * joins the threads and drops the references.
 */
#include "opcua/ParallelSessionClose.h"

#include <algorithm>
#include <new>
#include <utility>

#include "opcua/CPdOpcServerUa.h"
#include "platform/kernel/kernel.h"

HANDLE ParallelSessionClose::MakeThread(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    // Threads are created suspended so that none runs before the constructor has stored its
    // handle.
    return CreateThread(nullptr, 0, start, parameter, CREATE_SUSPENDED, nullptr);
}

ParallelSessionClose::ParallelSessionClose(std::vector<CPdOpcServerUa*> sessions, MakeSuspendedThread make)
    : m_sessions(std::move(sessions)) {
    // A thread runs only once its handle is stored, and storing cannot fail once room is reserved: nothing that
    // fails here can unwind the object while a thread uses it.
    size_t wanted = std::min(m_sessions.size(), kMaxThreads);
    try {
        m_threads.reserve(wanted);
    } catch (const std::bad_alloc&) {
        wanted = 0;
    }
    for (size_t i = 0; i < wanted; ++i) {
        HANDLE thread = nullptr;
        try {
            thread = make(ThreadStart, this);
        } catch (const std::bad_alloc&) {
        }
        if (!thread) break;  // the threads made so far share the rest
        m_threads.push_back(thread);
    }
    // Resumed only after the loop, once m_threads will no longer grow.
    for (HANDLE thread : m_threads) ResumeThread(thread);
}

ParallelSessionClose::~ParallelSessionClose() {
    // The destructor's own thread takes any session not yet taken, so a WaitUntil that timed out
    // still leaves no session unclosed.
    while (CloseNext()) {
    }
    for (HANDLE thread : m_threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    for (CPdOpcServerUa* session : m_sessions) session->Release();
}

bool ParallelSessionClose::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    // Without threads the caller closes sessions itself and checks the deadline only between them,
    // so one slow Disconnect can run past it.
    if (m_threads.empty()) {
        while (std::chrono::steady_clock::now() < deadline && CloseNext()) {
        }
    }
    std::unique_lock<std::mutex> guard(m_lock);
    return m_closedOne.wait_until(guard, deadline, [this] { return m_closed == m_sessions.size(); });
}

DWORD WINAPI ParallelSessionClose::ThreadStart(LPVOID self) {
    auto* close = static_cast<ParallelSessionClose*>(self);
    while (close->CloseNext()) {
    }
    return 0;
}

bool ParallelSessionClose::CloseNext() {
    CPdOpcServerUa* session = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_taken == m_sessions.size()) return false;
        // The index is taken under the lock, but Disconnect runs outside it, so threads close
        // different sessions at the same time.
        session = m_sessions[m_taken++];
    }
    session->Disconnect();
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_closed;
    m_closedOne.notify_all();
    return true;
}
