#include "platform/kernel/threads.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/thread_start.h"

namespace pdkernel {
namespace {

struct ThreadObject : Waitable {
    ThreadObject() : Waitable(ObjectKind::Thread) {}
    DWORD id = 0;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    DWORD suspendCount = 0;  // guarded by WaitLock()
    std::condition_variable resumed;  // notified when suspendCount drops to 0
    DWORD exitCode = STILL_ACTIVE;  // guarded by WaitLock()
};

std::atomic<DWORD> g_nextThreadId{1};

std::mutex& ExitCleanupsLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: detached threads may outlive statics
    return *lock;
}

std::vector<void (*)()>& ExitCleanups() {
    static auto* cleanups = new std::vector<void (*)()>;
    return *cleanups;
}

void RunCleanups() {
    std::vector<void (*)()> cleanups;
    {
        std::lock_guard<std::mutex> guard(ExitCleanupsLock());
        cleanups = ExitCleanups();
    }
    for (auto cleanup : cleanups) cleanup();
}

thread_local DWORD t_threadId = 0;

DWORD NewThreadId() {
    DWORD id;
    do {
        id = g_nextThreadId.fetch_add(1);
    } while (id == 0);
    return id;
}

void* ThreadMain(void* arg) {
    std::shared_ptr<ThreadObject> self = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(arg));
    delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
    t_threadId = self->id;
    {
        std::unique_lock<std::mutex> lock(WaitLock());
        self->resumed.wait(lock, [&] { return self->suspendCount == 0; });
    }
    DWORD code = self->start(self->parameter);
    RunCleanups();
    // The queue goes before the handle is signalled: whoever saw the thread end cannot post to it any more.
    DropMessageQueueOfThread(self->id);
    std::lock_guard<std::mutex> lock(WaitLock());
    self->exitCode = code;
    SignalLocked(*self);
    return nullptr;
}

}  // namespace

void RunThreadExitCleanups() { RunCleanups(); }

void AddThreadExitCleanup(void (*cleanup)()) {
    std::lock_guard<std::mutex> guard(ExitCleanupsLock());
    for (auto known : ExitCleanups())
        if (known == cleanup) return;
    ExitCleanups().push_back(cleanup);
}

}  // namespace pdkernel

DWORD GetCurrentThreadId() {
    using namespace pdkernel;
    if (t_threadId == 0) t_threadId = NewThreadId();
    return t_threadId;
}

HANDLE CreateThread(LPVOID, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
    using namespace pdkernel;
    if (lpStartAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (ThreadStartsRefused()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Everything that can fail for want of memory comes before the thread runs: a thread without a handle could
    // neither be waited for nor told apart from a failure.
    std::shared_ptr<ThreadObject> thread;
    std::shared_ptr<ThreadObject>* arg = nullptr;
    HANDLE handle = nullptr;
    try {
        thread = std::make_shared<ThreadObject>();
        thread->id = NewThreadId();
        thread->start = lpStartAddress;
        thread->parameter = lpParameter;
        thread->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
        arg = new std::shared_ptr<ThreadObject>(thread);
        handle = InsertHandle(thread);
    } catch (const std::bad_alloc&) {
        delete arg;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The device's stack sizes are tuned to its small stacks; here a size only ever enlarges the default, so
    // that no thread gets less stack than Linux code (and the sanitizers) expect.
    size_t defaultSize = 0;
    pthread_attr_getstacksize(&attr, &defaultSize);
    if (dwStackSize > defaultSize) pthread_attr_setstacksize(&attr, dwStackSize);
    pthread_t native;
    int rc = pthread_create(&native, &attr, ThreadMain, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // EAGAIN (a limit on threads or processes) and ENOMEM alike: the device reports both as no memory.
        delete arg;
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId != nullptr) *lpThreadId = thread->id;
    return handle;
}

DWORD ResumeThread(HANDLE hThread) {
    using namespace pdkernel;
    auto thread = LookupHandleAs<ThreadObject>(hThread, ObjectKind::Thread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> lock(WaitLock());
    const DWORD previous = thread->suspendCount;
    if (thread->suspendCount > 0) --thread->suspendCount;
    if (previous == 1) thread->resumed.notify_one();
    return previous;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    using namespace pdkernel;
    auto thread = LookupHandleAs<ThreadObject>(hThread, ObjectKind::Thread);
    if (!thread || lpExitCode == nullptr) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitLock());
    *lpExitCode = thread->exitCode;
    return TRUE;
}
