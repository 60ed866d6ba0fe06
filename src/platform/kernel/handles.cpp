/*
 * Keeps one process-wide table from handle values to shared kernel objects, guarded by its own
 * mutex. InsertHandle hands out ever-increasing values, LookupHandle returns a shared reference,
 * and CloseHandle removes the entry. WaitLock and SignalLocked give every waitable object one
 * shared lock and the wake-up path that waits rely on.
 */
#include "platform/kernel/handles.h"

#include <unordered_map>

#include "platform/kernel/kernel_object.h"

namespace pdkernel {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x100;  // handle values are never reused, so a stale handle cannot reach a new object
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // never destroyed: detached threads may outlive statics
    return *table;
}

}  // namespace

std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void SignalLocked(Waitable& object) {
    object.signalled = true;
    // Each registered condition variable belongs to one waiting call in Wait, so notify_one wakes
    // exactly that waiter.
    for (std::condition_variable* waiter : object.waiters) waiter->notify_one();
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t value = t.next;
    // Values go 0x100, 0x104, 0x108 and so on; erasing an entry never lowers next.
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    // The caller gets its own reference, so the object stays alive while in use even if
    // CloseHandle removes it from the table meanwhile.
    return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace pdkernel

BOOL CloseHandle(HANDLE hObject) {
    using namespace pdkernel;
    // Destroying the last reference runs the object's destructor. The table mutex is not
    // recursive, so a destructor that touched the table under the guard would deadlock.
    std::shared_ptr<KernelObject> released;  // destroyed after the table lock is let go
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(hObject));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        released = std::move(it->second);
        t.objects.erase(it);
    }
    return TRUE;
}
