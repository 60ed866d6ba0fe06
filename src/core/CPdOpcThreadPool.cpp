#include "core/CPdOpcThreadPool.h"

#include <algorithm>

#include "core/CPdOpcJob.h"
#include "platform/com/com.h"
#include "platform/kernel/kernel.h"
#include "uastack/Platform.h"
#include "uastack/channel/AnswerBytes.h"

CPdOpcThreadPool::CPdOpcThreadPool() {
    InitializeCriticalSection(&m_csJobs);
    InitializeCriticalSection(&m_csIdle);
}

CPdOpcThreadPool::~CPdOpcThreadPool() {
    Stop(INFINITE);
    Flush();
    DeleteCriticalSection(&m_csIdle);
    DeleteCriticalSection(&m_csJobs);
}

DWORD CPdOpcThreadPool::Start(int count) {
    m_bStop = false;
    EnterCriticalSection(&m_csIdle);
    for (int i = 0; i < count; ++i) {
        auto* record = new WorkerThreadRecord;
        record->m_pPool = this;
        // The wake event exists before the thread can park on it.
        record->m_hWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE thread = record->m_hWakeEvent
                            ? CreateThread(nullptr, 0, ThreadProc, record, CREATE_SUSPENDED, nullptr)
                            : nullptr;
        if (!thread) {
            DWORD error = GetLastError();
            LeaveCriticalSection(&m_csIdle);
            if (record->m_hWakeEvent) CloseHandle(record->m_hWakeEvent);
            delete record;
            Stop(INFINITE);
            return error;
        }
        record->m_hThread = thread;
        m_workers.push_back(record);
        ResumeThread(thread);
    }
    LeaveCriticalSection(&m_csIdle);
    return 0;
}

DWORD CPdOpcThreadPool::Enqueue(CPdOpcJob* job) {
    EnterCriticalSection(&m_csJobs);
    job->AddRef();
    m_jobs.push_back(job);
    LeaveCriticalSection(&m_csJobs);

    EnterCriticalSection(&m_csIdle);
    if (!m_idleWorkers.empty()) {
        SetEvent(m_idleWorkers.front()->m_hWakeEvent);
        m_idleWorkers.pop_front();
    }
    LeaveCriticalSection(&m_csIdle);
    return 0;
}

DWORD CPdOpcThreadPool::Stop(DWORD timeout) {
    m_bStop = true;

    EnterCriticalSection(&m_csIdle);
    for (WorkerThreadRecord* record : m_idleWorkers) SetEvent(record->m_hWakeEvent);
    m_idleWorkers.clear();
    LeaveCriticalSection(&m_csIdle);

    EnterCriticalSection(&m_csIdle);
    std::vector<HANDLE> threads;
    for (WorkerThreadRecord* record : m_workers) threads.push_back(record->m_hThread);
    LeaveCriticalSection(&m_csIdle);

    // One wait for all of them; more threads than one wait can take are waited for in batches, sharing the
    // time-out.
    DWORD start = GetTickCount();
    for (size_t first = 0; first < threads.size(); first += MAXIMUM_WAIT_OBJECTS) {
        DWORD count = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, threads.size() - first));
        DWORD wait = timeout;
        if (timeout != INFINITE) {
            DWORD spent = GetTickCount() - start;
            wait = spent >= timeout ? 0 : timeout - spent;
        }
        DWORD result = WaitForMultipleObjects(count, &threads[first], TRUE, wait);
        if (result >= WAIT_OBJECT_0 + count) return static_cast<DWORD>(E_FAIL);
    }

    EnterCriticalSection(&m_csIdle);
    for (WorkerThreadRecord* record : m_workers) {
        CloseHandle(record->m_hWakeEvent);
        CloseHandle(record->m_hThread);
        delete record;
    }
    m_workers.clear();
    LeaveCriticalSection(&m_csIdle);
    return 0;
}

DWORD CPdOpcThreadPool::Flush() {
    EnterCriticalSection(&m_csJobs);
    while (!m_jobs.empty()) {
        CPdOpcJob* job = m_jobs.front();
        m_jobs.pop_front();
        job->Release();
    }
    LeaveCriticalSection(&m_csJobs);
    return 0;
}

DWORD WINAPI CPdOpcThreadPool::ThreadProc(LPVOID record) {
    auto* worker = static_cast<WorkerThreadRecord*>(record);
    DWORD result = WorkerLoop(worker->m_pPool, worker);
    // Commands open secured connections on the workers: their crypto state goes before Stop sees them end.
    UaPlatformLayer::threadCleanup();
    return result;
}

bool CPdOpcThreadPool::JobsEmpty() {
    EnterCriticalSection(&m_csJobs);
    bool empty = m_jobs.empty();
    LeaveCriticalSection(&m_csJobs);
    return empty;
}

bool CPdOpcThreadPool::Park(WorkerThreadRecord* record) {
    EnterCriticalSection(&m_csIdle);
    if (m_bStop) {
        LeaveCriticalSection(&m_csIdle);
        return false;
    }
    m_idleWorkers.push_back(record);
    LeaveCriticalSection(&m_csIdle);
    return true;
}

bool CPdOpcThreadPool::Unpark(WorkerThreadRecord* record) {
    EnterCriticalSection(&m_csIdle);
    auto it = std::find(m_idleWorkers.begin(), m_idleWorkers.end(), record);
    bool found = it != m_idleWorkers.end();
    if (found) m_idleWorkers.erase(it);
    LeaveCriticalSection(&m_csIdle);
    return found;
}

DWORD CPdOpcThreadPool::WorkerLoop(CPdOpcThreadPool* pool, WorkerThreadRecord* record) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        if (pool->JobsEmpty()) {
            if (!pool->Park(record)) break;
            // A job appended between the look above and the parking found no parked worker to wake: look
            // again now that this worker is parked. If a waker took it off the list meanwhile, its wake
            // event is already set and the wait returns at once.
            if (pool->JobsEmpty() || !pool->Unpark(record)) WaitForSingleObject(record->m_hWakeEvent, INFINITE);
        }
        if (pool->m_bStop) break;

        CPdOpcJob* job = nullptr;
        EnterCriticalSection(&pool->m_csJobs);
        if (!pool->m_jobs.empty()) {
            job = pool->m_jobs.front();
            pool->m_jobs.pop_front();
        }
        LeaveCriticalSection(&pool->m_csJobs);
        if (!job) continue;  // another worker was quicker

        {
            // The answers a command receives count against the answers' bound until it is done. Commands turn
            // decoded values into their answer's image where they are; one that copies them first declares
            // the copy in a scope of its own.
            uastack::AnswerBytesScope answers(0);
            job->Execute();
        }
        job->SetDone();
        job->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
