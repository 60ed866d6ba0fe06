/*
 * Keeps one message queue per thread id in a global map guarded by a single mutex. A thread's
 * queue is created the first time it calls PeekMessageW or GetMessageW. A thread_local owner drops
 * the queue when the thread ends. PostThreadMessageW appends to the target's queue and wakes it,
 * and GetMessageW sleeps on that queue's condition variable until a message its filter takes
 * arrives.
 */
#include "platform/kernel/messages.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/handles.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/time.h"


namespace pdkernel {
namespace {

struct MessageQueue {
    std::deque<MSG> messages;  // guarded by Queues().lock
    std::condition_variable arrived;
};

struct QueueTable {
    std::mutex lock;
    std::map<DWORD, std::shared_ptr<MessageQueue>> queues;
};

QueueTable& Queues() {
    static QueueTable* table = new QueueTable;  // never destroyed: threads may post while statics go
    return *table;
}

// Removes the queue of any thread (also threads the kernel did not create) when the thread ends.
struct QueueOwner {
    DWORD threadId = 0;
    ~QueueOwner() {
        if (threadId != 0) DropMessageQueueOfThread(threadId);
    }
};
// Its destructor runs at exit of every thread that touched it. It only drops a queue when
// QueueOfThisThread recorded an id here.
thread_local QueueOwner t_queueOwner;

// The unused lock parameter marks that the caller must already hold Queues().lock.
std::shared_ptr<MessageQueue> QueueOfThisThread(std::unique_lock<std::mutex>&) {
    DWORD id = GetCurrentThreadId();
    // operator[] inserts an empty slot for a new id, which the branch below fills.
    auto& slot = Queues().queues[id];
    if (!slot) {
        slot = std::make_shared<MessageQueue>();
        t_queueOwner.threadId = id;
    }
    return slot;
}

bool Matches(UINT message, UINT min, UINT max) {
    // For example, min 0 and max 0 takes everything, min 10 and max 5 takes everything, and min 10
    // and max 20 takes 15 but not 25. WM_QUIT passes every filter.
    if (message == WM_QUIT || (min == 0 && max == 0) || min > max) return true;
    return message >= min && message <= max;
}

// Under the table lock: the first message the filter takes, moved to *out (and removed when `remove`).
bool Take(MessageQueue& queue, LPMSG out, UINT min, UINT max, bool remove) {
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!Matches(it->message, min, max)) continue;
        *out = *it;
        // The iterator is not used after erase because the function returns at once.
        if (remove) queue.messages.erase(it);
        return true;
    }
    return false;
}

}  // namespace

void DropMessageQueueOfThread(DWORD threadId) {
    // Declared before the guard, so it is destroyed after the guard unlocks.
    std::shared_ptr<MessageQueue> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> guard(Queues().lock);
    auto it = Queues().queues.find(threadId);
    if (it == Queues().queues.end()) return;
    dropped = std::move(it->second);
    Queues().queues.erase(it);
}

}  // namespace pdkernel

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    using namespace pdkernel;
    if (lpMsg == nullptr || hWnd != nullptr) {
        SetLastError(lpMsg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The whole lookup-or-create and scan happens under the table lock, so a concurrent post
    // cannot slip between them.
    std::unique_lock<std::mutex> lock(Queues().lock);
    auto queue = QueueOfThisThread(lock);
    return Take(*queue, lpMsg, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    using namespace pdkernel;
    if (lpMsg == nullptr || hWnd != nullptr) {
        SetLastError(lpMsg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // wait releases the table lock while sleeping so posters can push. The loop rescans after each
    // wake because the wake may be spurious or the new message may not pass the filter.
    std::unique_lock<std::mutex> lock(Queues().lock);
    auto queue = QueueOfThisThread(lock);
    while (!Take(*queue, lpMsg, wMsgFilterMin, wMsgFilterMax, true)) queue->arrived.wait(lock);
    // WM_QUIT yields 0 so a loop that runs while the result is positive stops on it.
    return lpMsg->message == WM_QUIT ? 0 : TRUE;
}

LRESULT DispatchMessageW(const MSG*) { return 0; }

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    using namespace pdkernel;
    MSG msg{};
    msg.message = Msg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    std::lock_guard<std::mutex> guard(Queues().lock);
    auto it = Queues().queues.find(idThread);
    // Fails both for a thread that never asked for a message and for one whose queue was dropped
    // when it ended.
    if (it == Queues().queues.end()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    it->second->messages.push_back(msg);
    // Wakes the owning thread if it sleeps in GetMessageW; if the message does not pass its
    // filter, it goes back to sleep.
    it->second->arrived.notify_all();
    return TRUE;
}
