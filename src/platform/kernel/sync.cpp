/*
 * Implements events, waits, critical sections and interlocked operations. WaitForMultipleObjects
 * turns handles into Waitable objects, and Wait checks them under WaitLock(). If the objects do
 * not satisfy the wait yet, Wait registers a private condition variable with each one until a
 * signal or the deadline. SetEvent marks an event signalled through SignalLocked. Satisfied takes
 * the signal of auto-reset objects when a wait succeeds. Critical sections wrap a heap-allocated
 * recursive mutex, and the interlocked calls map to the compiler's sequentially consistent atomic
 * builtins.
 */
#include "platform/kernel/sync.h"

#include <chrono>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/kernel_object.h"

namespace pdkernel {
namespace {

struct EventObject : Waitable {
    EventObject() : Waitable(ObjectKind::Event) {}
};

// The lookup happens before WaitLock() is taken, and the returned reference keeps the event alive
// even if its handle is closed meanwhile.
BOOL SetEventState(HANDLE hEvent, bool signalled) {
    auto event = LookupHandleAs<EventObject>(hEvent, ObjectKind::Event);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitLock());
    if (signalled) {
        SignalLocked(*event);
    } else {
        // Resetting wakes nobody, since waiters only need to wake for signals.
        event->signalled = false;
    }
    return TRUE;
}

// Under WaitLock(): the index of the object that satisfies the wait (0 when all do for wait-all), or -1.
int Satisfied(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll) {
    // Every object is checked before any signal is taken, so a partly ready set consumes nothing.
    // For example, A signalled and B not returns -1, and A keeps its signal.
    if (waitAll) {
        for (const auto& o : objects)
            if (!o->signalled) return -1;
        for (const auto& o : objects)
            if (o->autoReset) o->signalled = false;
        return 0;
    }
    // The lowest signalled index wins. With objects 1 and 2 both signalled, 1 is returned and only
    // its auto-reset signal is taken.
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->signalled) {
            if (objects[i]->autoReset) objects[i]->signalled = false;
            return int(i);
        }
    }
    return -1;
}

// Registers a waiter's condition variable with the objects for as long as the wait lasts (under WaitLock()).
class WaiterRegistration {
public:
    WaiterRegistration(const std::vector<std::shared_ptr<Waitable>>& objects, std::condition_variable& cv)
        : objects_(objects), cv_(cv) {
        // Only the address is stored, so the registration must end before the condition variable
        // dies. Wait declares it after cv, so it is destroyed first.
        for (const auto& o : objects_) o->waiters.push_back(&cv_);
    }
    ~WaiterRegistration() {
        for (const auto& o : objects_) {
            auto& list = o->waiters;
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i] == &cv_) {
                    // Swap-with-last removal; order does not matter because SignalLocked notifies
                    // every entry. One entry goes per occurrence in objects_, matching one push
                    // per occurrence.
                    list[i] = list.back();
                    list.pop_back();
                    break;
                }
            }
        }
    }
    WaiterRegistration(const WaiterRegistration&) = delete;
    WaiterRegistration& operator=(const WaiterRegistration&) = delete;

private:
    // Refers to the caller's vector, which outlives the registration inside Wait.
    const std::vector<std::shared_ptr<Waitable>>& objects_;
    std::condition_variable& cv_;
};

DWORD Wait(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed before taking the lock, so time spent waiting for WaitLock() counts
    // toward the timeout. It is unused for INFINITE.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(WaitLock());
    int index = Satisfied(objects, waitAll);
    if (index >= 0) return WAIT_OBJECT_0 + DWORD(index);
    // A zero timeout polls once without registering.
    if (milliseconds == 0) return WAIT_TIMEOUT;
    std::condition_variable cv;
    WaiterRegistration registration(objects, cv);
    for (;;) {
        if (milliseconds == INFINITE) {
            cv.wait(lock);
        } else if (cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A signal that landed just as the deadline passed still wins over the timeout.
            index = Satisfied(objects, waitAll);
            return index >= 0 ? WAIT_OBJECT_0 + DWORD(index) : WAIT_TIMEOUT;
        }
        // Another waiter may have taken an auto-reset signal first, in which case the loop sleeps
        // again.
        index = Satisfied(objects, waitAll);
        if (index >= 0) return WAIT_OBJECT_0 + DWORD(index);
    }
}

struct CriticalSectionImpl {
    // Recursive, so the owning thread may enter again and must leave as many times.
    std::recursive_mutex mutex;
};

}  // namespace
}  // namespace pdkernel

// Named events are refused. bManualReset FALSE makes an auto-reset event, whose signal a
// successful wait consumes.
HANDLE CreateEventW(LPVOID, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    using namespace pdkernel;
    if (lpName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto event = std::make_shared<EventObject>();
    event->autoReset = !bManualReset;
    event->signalled = bInitialState != FALSE;
    return InsertHandle(event);
}

BOOL SetEvent(HANDLE hEvent) { return pdkernel::SetEventState(hEvent, true); }
BOOL ResetEvent(HANDLE hEvent) { return pdkernel::SetEventState(hEvent, false); }

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    // A wait-any over one object, so success returns WAIT_OBJECT_0.
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    using namespace pdkernel;
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> objects;
    objects.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        auto object = LookupHandle(lpHandles[i]);
        // Every kind except File is treated as Waitable by the cast below.
        if (!object || object->kind == ObjectKind::File) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        auto waitable = std::static_pointer_cast<Waitable>(object);
        if (bWaitAll) {
            for (const auto& o : objects) {
                if (o == waitable) {  // the same object twice cannot be waited for all at once
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
        objects.push_back(std::move(waitable));
    }
    // objects holds references, so handles closed during the wait do not free what is waited on.
    return Wait(objects, bWaitAll != FALSE, dwMilliseconds);
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // The section must be initialised before any other call on it, and DeleteCriticalSection frees
    // what this allocates.
    lpCriticalSection->impl = new pdkernel::CriticalSectionImpl;
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    delete static_cast<pdkernel::CriticalSectionImpl*>(lpCriticalSection->impl);
    lpCriticalSection->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    static_cast<pdkernel::CriticalSectionImpl*>(lpCriticalSection->impl)->mutex.lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    static_cast<pdkernel::CriticalSectionImpl*>(lpCriticalSection->impl)->mutex.unlock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // Succeeds again for the thread that already owns it, because the mutex is recursive.
    return static_cast<pdkernel::CriticalSectionImpl*>(lpCriticalSection->impl)->mutex.try_lock() ? TRUE : FALSE;
}

// These return the new value, so 5 becomes 6 and 6 is returned.
LONG InterlockedIncrement(LONG volatile* lpAddend) { return __atomic_add_fetch(lpAddend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* lpAddend) { return __atomic_sub_fetch(lpAddend, 1, __ATOMIC_SEQ_CST); }
ULONG InterlockedIncrement(ULONG volatile* lpAddend) { return __atomic_add_fetch(lpAddend, 1u, __ATOMIC_SEQ_CST); }
ULONG InterlockedDecrement(ULONG volatile* lpAddend) { return __atomic_sub_fetch(lpAddend, 1u, __ATOMIC_SEQ_CST); }

// Returns the value held before the store.
LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

// For example, with *Destination 3, Comparand 3 and Exchange 7, it stores 7 and returns 3; with
// *Destination 4, nothing changes and it returns 4.
LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;  // on failure the builtin stored the current value here; on success it was equal
}

LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
    // Returns the old value: 10 plus 5 stores 15 and returns 10.
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
