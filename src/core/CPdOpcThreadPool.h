// The worker pool: queued jobs run on a fixed set of worker threads, first queued first taken. Parked
// workers wait on an event of their own; a new job wakes the worker that has waited longest.
#pragma once

#include <atomic>
#include <deque>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/wintypes.h"

class CPdOpcJob;
class CPdOpcThreadPool;

struct WorkerThreadRecord {
    HANDLE m_hThread = nullptr;
    HANDLE m_hWakeEvent = nullptr;  // auto-reset
    CPdOpcThreadPool* m_pPool = nullptr;
};

class CPdOpcThreadPool {
public:
    CPdOpcThreadPool();
    ~CPdOpcThreadPool();
    CPdOpcThreadPool(const CPdOpcThreadPool&) = delete;
    CPdOpcThreadPool& operator=(const CPdOpcThreadPool&) = delete;

    // 0, or the platform's error code of a worker that could not be created (the others are stopped).
    DWORD Start(int count);
    DWORD Enqueue(CPdOpcJob* job);  // the pool takes its own reference
    // Each worker ends after its current job; queued jobs stay queued. 0, or E_FAIL when not every worker
    // ended within the time-out (records and handles are then kept).
    DWORD Stop(DWORD timeout);
    DWORD Flush();  // releases every queued job unexecuted

    static DWORD WINAPI ThreadProc(LPVOID record);
    static DWORD WorkerLoop(CPdOpcThreadPool* pool, WorkerThreadRecord* record);

private:
    bool Park(WorkerThreadRecord* record);
    bool Unpark(WorkerThreadRecord* record);
    bool JobsEmpty();

    std::deque<CPdOpcJob*> m_jobs;  // one reference per entry
    CRITICAL_SECTION m_csJobs;
    std::vector<WorkerThreadRecord*> m_workers;
    std::deque<WorkerThreadRecord*> m_idleWorkers;
    CRITICAL_SECTION m_csIdle;
    std::atomic<bool> m_bStop{false};
};

extern CPdOpcThreadPool g_ThreadPool;
