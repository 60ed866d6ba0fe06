#include "exchange/CPdOpcGroup.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/CPdOpcLogger.h"
#include "core/CPdOpcScopedLock.h"
#include "platform/kernel/kernel.h"

namespace {

// The group threads that have not ended yet, so that shutdown can wait for those that outlived their Stop.
struct RunningThreads {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
};

RunningThreads& Running() {
    static RunningThreads* running = new RunningThreads;  // never destroyed: threads may end at process exit
    return *running;
}

void ThreadBegins() {
    std::lock_guard<std::mutex> guard(Running().lock);
    ++Running().count;
}

void ThreadEnds() {
    std::lock_guard<std::mutex> guard(Running().lock);
    if (--Running().count == 0) Running().ended.notify_all();
}

}  // namespace

bool CPdOpcGroup::WaitForThreads(DWORD timeoutMs) {
    std::unique_lock<std::mutex> guard(Running().lock);
    auto none = [] { return Running().count == 0; };
    if (timeoutMs == INFINITE) {
        Running().ended.wait(guard, none);
        return true;
    }
    return Running().ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), none);
}

// What a group thread starts with: its group (with a reference the thread holds until it ends, so that the
// group, its pairs and its items outlive every cycle) and its place in the count of threads made.
struct CPdOpcGroup::ThreadArgs {
    CPdOpcGroup* group;
    DWORD generation;
};

CPdOpcGroup::CPdOpcGroup() {
    InitializeCriticalSection(&m_cs);
    InitializeCriticalSection(&m_csState);
    m_hStarted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hGo = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CPdOpcGroup::~CPdOpcGroup() {
    ForgetEndedThread();
    if (m_hStarted) CloseHandle(m_hStarted);
    if (m_hGo) CloseHandle(m_hGo);
    if (m_hStop) CloseHandle(m_hStop);
    DeleteCriticalSection(&m_csState);
    DeleteCriticalSection(&m_cs);
}

void CPdOpcGroup::SetOwner(CPdOpcClientConfig* config) {
    CPdOpcScopedLock lock(&m_cs);
    m_pOwner = config;
}

DWORD CPdOpcGroup::GetType() {
    CPdOpcScopedLock lock(&m_cs);
    return m_nType;
}

std::string CPdOpcGroup::GetName() {
    CPdOpcScopedLock lock(&m_csState);
    return m_strName;
}

void CPdOpcGroup::SetName(const std::string& name) {
    CPdOpcScopedLock lock(&m_csState);
    m_strName = name;
}

HRESULT CPdOpcGroup::Start() {
    CPdOpcScopedLock lock(&m_csState);
    // A thread that a timed-out Stop left running still counts: a second thread would cycle beside it.
    if (m_hThread || m_bStopping) return E_FAIL;
    ResetEvent(m_hStop);
    ResetEvent(m_hStarted);
    ResetEvent(m_hGo);

    ThreadArgs* args = new ThreadArgs{this, ++m_dwThreadGeneration};
    AddRef();
    ThreadBegins();
    m_hThread = CreateThread(nullptr, 0, ThreadStart, args, 0, &m_dwThreadId);
    if (!m_hThread) {
        delete args;
        ThreadEnds();
        m_dwThreadId = 0;
        g_Logger.Log(1, "Group %s failed to start", m_strName.c_str());
        Release();
        return 0;
    }
    if (WaitForSingleObject(m_hStarted, kHandshakeTimeoutMs) != WAIT_OBJECT_0) {
        g_Logger.Log(1, "Group %s failed to start", m_strName.c_str());
        // No go for this thread: it ends with "Threadstart failed. exit." instead of cycling unsupervised.
        // Its handle is dropped; its reference keeps the group alive until it has ended.
        ++m_dwThreadGeneration;
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_dwThreadId = 0;
        return 0;
    }
    SetEvent(m_hGo);
    return 0;
}

HRESULT CPdOpcGroup::Stop(DWORD timeoutMs) {
    HANDLE thread;
    {
        CPdOpcScopedLock lock(&m_csState);
        if (!m_hThread || m_bStopping) return 0;
        if (m_dwThreadId == GetCurrentThreadId()) {
            // The thread itself dropped the group's last reference on its way out: nothing left to wait for.
            CloseHandle(m_hThread);
            m_hThread = nullptr;
            m_dwThreadId = 0;
            return 0;
        }
        g_Logger.Log(3, "Stopping group %s", m_strName.c_str());
        thread = m_hThread;
        m_bStopping = true;  // the handle stays the group's until the thread has ended
    }
    SetEvent(m_hStop);
    DWORD wait = WaitForSingleObject(thread, timeoutMs);

    CPdOpcScopedLock lock(&m_csState);
    m_bStopping = false;
    if (wait != WAIT_OBJECT_0) {
        g_Logger.Log(1, "Group %s failed to stop (timeout)", m_strName.c_str());
        return E_FAIL;
    }
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_dwThreadId = 0;
    g_Logger.Log(3, "Group %s has stopped.", m_strName.c_str());
    return 0;
}

void CPdOpcGroup::ForgetEndedThread() {
    HANDLE thread;
    DWORD threadId;
    {
        CPdOpcScopedLock lock(&m_csState);
        thread = m_hThread;
        threadId = m_dwThreadId;
        m_hThread = nullptr;
        m_dwThreadId = 0;
    }
    if (!thread) return;
    if (threadId != GetCurrentThreadId()) WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

DWORD WINAPI CPdOpcGroup::ThreadStart(LPVOID param) {
    ThreadArgs args = *static_cast<ThreadArgs*>(param);
    delete static_cast<ThreadArgs*>(param);
    CPdOpcGroup* group = args.group;

    DWORD code = static_cast<DWORD>(-1);
    SetEvent(group->m_hStarted);
    if (WaitForSingleObject(group->m_hGo, kHandshakeTimeoutMs) != WAIT_OBJECT_0) {
        g_Logger.Log(1, "Threadstart failed. exit.");
    } else {
        bool current;
        {
            CPdOpcScopedLock lock(&group->m_csState);
            current = args.generation == group->m_dwThreadGeneration;
        }
        if (current) {
            code = group->ThreadProc();
        } else {
            // The go was meant for the thread that a later Start made: pass it on.
            SetEvent(group->m_hGo);
            g_Logger.Log(1, "Threadstart failed. exit.");
        }
    }
    group->Release();
    // Shutdown takes the count for the thread's end and may end the process at once: what libraries keep for
    // this thread goes first.
    pdkernel::RunThreadExitCleanups();
    ThreadEnds();
    return code;
}

DWORD CPdOpcGroup::ThreadProc() {
    OnThreadStart();
    std::string name = GetName();
    g_Logger.Log(4, "Worker thread for Group %s is started", name.c_str());
    do {
        OnCycle();
    } while (WaitForSingleObject(m_hStop, m_dwInterval) != WAIT_OBJECT_0);
    g_Logger.Log(4, "Worker thread for Group %s is terminating", name.c_str());
    OnThreadStop();
    return 0;
}
