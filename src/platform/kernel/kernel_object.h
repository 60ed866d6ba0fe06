// Inside the kernel stand-in: the objects behind handles and the lock that every wait shares.
// Not for the gateway's code; the kernel's own .cpp files include it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wintypes.h"

namespace pdkernel {

enum class ObjectKind { Thread, Event, File };

// A kernel object. The handle table holds one reference per handle; a running thread holds one on its own
// object, so closing a thread's handle does not stop the thread.
struct KernelObject {
    explicit KernelObject(ObjectKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    const ObjectKind kind;
};

// Objects that can be waited for (events, threads). Their signal state is guarded by WaitLock(); one lock
// for all makes waiting for all of several objects atomic. Each wait registers its own condition variable
// with the objects it waits for, so a signal wakes only the threads waiting for that object, not every
// waiting thread of the process.
struct Waitable : KernelObject {
    using KernelObject::KernelObject;
    bool signalled = false;
    bool autoReset = false;  // a successful wait takes the signal (auto-reset events)
    std::vector<std::condition_variable*> waiters;  // guarded by WaitLock()
};

std::mutex& WaitLock();
// Under WaitLock(): marks the object signalled and wakes the threads waiting for it.
void SignalLocked(Waitable& object);

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null (the caller sets ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectKind kind) {
    auto object = LookupHandle(handle);
    if (!object || object->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
}

// The calling thread's message queue goes away (threads call this when they end).
void DropMessageQueueOfThread(DWORD threadId);

}  // namespace pdkernel
