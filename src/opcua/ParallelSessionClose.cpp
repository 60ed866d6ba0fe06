#include "opcua/ParallelSessionClose.h"

#include <algorithm>
#include <utility>

#include "opcua/CPdOpcServerUa.h"
#include "platform/kernel/kernel.h"

ParallelSessionClose::ParallelSessionClose(std::vector<CPdOpcServerUa*> sessions) : m_sessions(std::move(sessions)) {
    const size_t wanted = std::min(m_sessions.size(), kMaxThreads);
    for (size_t i = 0; i < wanted; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, ThreadStart, this, 0, nullptr);
        if (!thread) break;  // the threads made so far share the rest
        m_threads.push_back(thread);
    }
}

ParallelSessionClose::~ParallelSessionClose() {
    CloseRemaining();
    for (HANDLE thread : m_threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    for (CPdOpcServerUa* session : m_sessions) session->Release();
}

bool ParallelSessionClose::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_closedOne.wait_until(guard, deadline, [this] { return m_closed == m_sessions.size(); });
}

DWORD WINAPI ParallelSessionClose::ThreadStart(LPVOID self) {
    static_cast<ParallelSessionClose*>(self)->CloseRemaining();
    return 0;
}

void ParallelSessionClose::CloseRemaining() {
    for (;;) {
        CPdOpcServerUa* session = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_taken == m_sessions.size()) return;
            session = m_sessions[m_taken++];
        }
        session->Disconnect();
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_closed;
        m_closedOne.notify_all();
    }
}
