/*
 * Tests the kernel's threads and synchronisation objects: thread creation, suspension, exit codes
 * and exit clean-ups, auto- and manual-reset events under single, wait-any and wait-all waits,
 * critical sections, and the interlocked operations. Each worker receives a struct on the test's
 * stack through its LPVOID, and the test waits for the threads to end before that struct goes out
 * of scope. Events passed in these structs carry the handshakes that decide what each thread may
 * do next, and kBound bounds every wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

const DWORD kBound = 30000;  // every wait in these tests ends within this many milliseconds (generous)

// seenId is atomic because the thread writes it while the test reads it.
struct ThreadProbe {
    std::atomic<DWORD> seenId{0};
    HANDLE go = nullptr;  // when set, the thread waits for this event before it returns
};

// Returns 7 on a normal run and 99 if the go event is not set within kBound, so an exit code of 7
// shows the release arrived.
DWORD WINAPI Probe(LPVOID p) {
    auto* probe = static_cast<ThreadProbe*>(p);
    probe->seenId = GetCurrentThreadId();
    if (probe->go != nullptr && WaitForSingleObject(probe->go, kBound) != WAIT_OBJECT_0) return 99;
    return 7;
}

TEST(ThreadConcurrency, SuspendedThreadRunsAfterResumeAndSignalsItsHandleWhenItEnds) {
    ThreadProbe probe;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Probe, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(probe.seenId.load(), 0u);  // still suspended: it has not run a line

    // ResumeThread returns the previous suspend count, 1 for a thread created suspended.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    EXPECT_EQ(probe.seenId.load(), id);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    // On an ended thread the suspend count is 0.
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_TRUE(CloseHandle(thread));
    // Closing a handle a second time fails and leaves ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// A clean-up that takes its time on the probe's thread only (it runs on every thread of CreateThread): were the
// handle signalled before it, the waiter would see it unfinished every time.
thread_local bool t_exitProbe = false;
// Atomic because the clean-up writes it on the ending thread and the test reads it.
std::atomic<bool> g_exitCleanupDone{false};

void SlowExitCleanup() {
    // The clean-up stays registered and runs on threads from every later test; the thread_local
    // flag makes it return at once except on ExitProbe's thread.
    if (!t_exitProbe) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_exitCleanupDone = true;
}

DWORD WINAPI ExitProbe(LPVOID) {
    t_exitProbe = true;
    return 0;
}

TEST(ThreadConcurrency, ExitCleanupsHaveFinishedWhenTheHandleIsSignalled) {
    pdkernel::AddThreadExitCleanup(&SlowExitCleanup);
    pdkernel::AddThreadExitCleanup(&SlowExitCleanup);  // once only
    HANDLE thread = CreateThread(nullptr, 0, ExitProbe, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Had the handle been signalled before the 300 ms clean-up finished, the flag checked next
    // would still be false.
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    EXPECT_TRUE(g_exitCleanupDone.load());
    CloseHandle(thread);
}

TEST(ThreadConcurrency, ThreadIdsAreUniqueAndClosingARunningThreadsHandleLetsItRun) {
    const int kThreads = 8;
    ThreadProbe probes[kThreads];
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[kThreads];
    std::set<DWORD> ids;
    for (int i = 0; i < kThreads; ++i) {
        probes[i].go = release;
        DWORD id = 0;
        // A 64 KiB stack size is passed to show an explicit size is accepted.
        threads[i] = CreateThread(nullptr, 64 * 1024, Probe, &probes[i], 0, &id);
        ASSERT_NE(threads[i], nullptr);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), size_t(kThreads));
    EXPECT_EQ(ids.count(0u), 0u);

    // Waiting for all of them times out while they wait for `release`.
    EXPECT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 30), WAIT_TIMEOUT);
    // Closing the first handle does not stop its thread; it ends normally once released.
    HANDLE watcher = threads[1];
    EXPECT_TRUE(CloseHandle(threads[0]));
    ASSERT_TRUE(SetEvent(release));
    // threads[0] is closed, so only the remaining seven handles are waited on.
    EXPECT_EQ(WaitForMultipleObjects(kThreads - 1, threads + 1, TRUE, kBound), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(watcher, &code));
    // An exit code of 7 rather than 99 shows the thread was released by the event, not by its own
    // timeout.
    EXPECT_EQ(code, 7u);
    for (int i = 1; i < kThreads; ++i) CloseHandle(threads[i]);
    CloseHandle(release);
}

TEST(EventWait, WaitAllTimesOutWithoutTakingAnAutoResetSignal) {
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE both[2] = {manual, automatic};

    // The manual event is clear, so wait-all times out, and the auto-reset event keeps its signal,
    // as the wait-any below shows by taking it.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    // Index 1 is the auto-reset event, the only one set; the wait-any clears it.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);  // takes the auto signal
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

    SetEvent(automatic);
    SetEvent(manual);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // consumed by the wait-all
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);    // manual stays set
    // With only the manual event still set, wait-any reports index 0, and the manual event stays
    // set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);  // lowest signalled index
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST(EventWait, BadArgumentsFail) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE same[2] = {event, event};
    // A value no create call returned, to stand for a handle the kernel does not know.
    HANDLE bogus = reinterpret_cast<HANDLE>(uintptr_t(0x12345));
    // The four rows test, in order: a count of 0, one above MAXIMUM_WAIT_OBJECTS, an unknown
    // handle, and the same handle twice in a wait-all.
    struct Case {
        DWORD count;
        const HANDLE* handles;
        BOOL all;
        DWORD error;
    } cases[] = {
        {0, same, FALSE, ERROR_INVALID_PARAMETER},
        {MAXIMUM_WAIT_OBJECTS + 1, same, FALSE, ERROR_INVALID_PARAMETER},
        {1, &bogus, FALSE, ERROR_INVALID_HANDLE},
        {2, same, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(WaitForMultipleObjects(2, same, FALSE, 0), WAIT_OBJECT_0);  // duplicates are fine for wait-any
    EXPECT_FALSE(SetEvent(bogus));
    // Named events are not supported; the create call returns null.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, TRUE, L"named"), nullptr);
    CloseHandle(event);
}

struct Waiters {
    HANDLE event = nullptr;
    // Being auto-reset, several quick sets would merge into one, which is why each round also
    // checks the released count.
    HANDLE woke = nullptr;  // auto-reset: set once per released waiter
    std::atomic<int> released{0};
};

DWORD WINAPI WaitOnce(LPVOID p) {
    auto* w = static_cast<Waiters*>(p);
    if (WaitForSingleObject(w->event, INFINITE) != WAIT_OBJECT_0) return 1;
    ++w->released;
    SetEvent(w->woke);
    return 0;
}

TEST(EventWaitConcurrency, AutoResetSignalReleasesExactlyOneWaiter) {
    const int kWaiters = 6;
    Waiters w;
    w.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    w.woke = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE threads[kWaiters];
    // All six wait on the same auto-reset event.
    for (auto& t : threads) t = CreateThread(nullptr, 0, WaitOnce, &w, 0, nullptr);

    for (int round = 1; round <= kWaiters; ++round) {
        ASSERT_TRUE(SetEvent(w.event));
        ASSERT_EQ(WaitForSingleObject(w.woke, kBound), WAIT_OBJECT_0);
        // After round k exactly k waiters have passed the event: each SetEvent released one, never
        // more.
        EXPECT_EQ(w.released.load(), round);
        // The one signal went to one waiter: the event is clear, so this poll cannot take anything.
        EXPECT_EQ(WaitForSingleObject(w.event, 0), WAIT_TIMEOUT);
    }
    // Six signals released all six waiters, so every thread ends.
    ASSERT_EQ(WaitForMultipleObjects(kWaiters, threads, TRUE, kBound), WAIT_OBJECT_0);
    EXPECT_EQ(w.released.load(), kWaiters);
    for (auto& t : threads) CloseHandle(t);
    CloseHandle(w.event);
    CloseHandle(w.woke);
}

TEST(EventWaitConcurrency, WaitAnyOverAnEventAndAThread) {
    ThreadProbe probe;
    probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Probe, &probe, 0, nullptr);
    HANDLE unrelated = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE handles[2] = {unrelated, thread};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 10), WAIT_TIMEOUT);
    SetEvent(probe.go);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kBound), WAIT_OBJECT_0 + 1);
    CloseHandle(thread);
    CloseHandle(unrelated);
    CloseHandle(probe.go);
}

struct Pair {
    HANDLE go = nullptr;
    HANDLE a = nullptr;
    HANDLE b = nullptr;
    int rounds = 0;
};

// Sets a and then b once per go request, so the test's wait-all must take both signals of a round
// together.
DWORD WINAPI SetBothOnRequest(LPVOID p) {
    auto* pair = static_cast<Pair*>(p);
    for (int i = 0; i < pair->rounds; ++i) {
        if (WaitForSingleObject(pair->go, kBound) != WAIT_OBJECT_0) return 1;
        SetEvent(pair->a);
        SetEvent(pair->b);
    }
    return 0;
}

TEST(EventWaitConcurrency, WaitAllTakesBothAutoResetSignalsTogether) {
    Pair pair;
    pair.go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pair.a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pair.b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pair.rounds = 200;
    HANDLE setter = CreateThread(nullptr, 0, SetBothOnRequest, &pair, 0, nullptr);
    HANDLE both[2] = {pair.a, pair.b};
    for (int i = 0; i < pair.rounds; ++i) {
        SetEvent(pair.go);
        // Wait-all returns only when both events are set, and takes both auto-reset signals at
        // once.
        ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, kBound), WAIT_OBJECT_0) << i;
        // The setter is idle until the next request: nothing may be left of this round.
        ASSERT_EQ(WaitForSingleObject(pair.a, 0), WAIT_TIMEOUT) << i;
        ASSERT_EQ(WaitForSingleObject(pair.b, 0), WAIT_TIMEOUT) << i;
    }
    ASSERT_EQ(WaitForSingleObject(setter, kBound), WAIT_OBJECT_0);
    DWORD code = 1;
    // An exit code of 0 means every one of the 200 rounds got its go request within kBound.
    GetExitCodeThread(setter, &code);
    EXPECT_EQ(code, 0u);
    for (HANDLE h : {setter, pair.go, pair.a, pair.b}) CloseHandle(h);
}

struct Section {
    CRITICAL_SECTION cs;
    HANDLE entered = nullptr;
    HANDLE leave = nullptr;
};

// Enters twice, so it must leave twice before another thread can get in.
DWORD WINAPI HoldSection(LPVOID p) {
    auto* s = static_cast<Section*>(p);
    EnterCriticalSection(&s->cs);
    EnterCriticalSection(&s->cs);  // re-entry by the owner
    SetEvent(s->entered);
    WaitForSingleObject(s->leave, kBound);
    LeaveCriticalSection(&s->cs);
    LeaveCriticalSection(&s->cs);
    return 0;
}

TEST(CriticalSectionConcurrency, ReentrantForOwnerExclusiveForOthers) {
    Section s;
    InitializeCriticalSection(&s.cs);
    s.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.leave = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE owner = CreateThread(nullptr, 0, HoldSection, &s, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(s.entered, kBound), WAIT_OBJECT_0);
    // Fails because another thread owns the section.
    EXPECT_FALSE(TryEnterCriticalSection(&s.cs));
    SetEvent(s.leave);
    ASSERT_EQ(WaitForSingleObject(owner, kBound), WAIT_OBJECT_0);
    // Succeeds once the owner has left both of its levels and ended.
    EXPECT_TRUE(TryEnterCriticalSection(&s.cs));
    LeaveCriticalSection(&s.cs);
    CloseHandle(owner);
    CloseHandle(s.entered);
    CloseHandle(s.leave);
    DeleteCriticalSection(&s.cs);
}

struct Counter {
    LONG volatile value = 0;
    ULONG volatile unsignedValue = 0;
};

DWORD WINAPI Count(LPVOID p) {
    auto* c = static_cast<Counter*>(p);
    // Each pass changes value by +1 +2 -1 = +2 and unsignedValue by +1.
    for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&c->value);
        InterlockedExchangeAdd(&c->value, 2);
        InterlockedDecrement(&c->value);
        InterlockedIncrement(&c->unsignedValue);
    }
    return 0;
}

TEST(InterlockedConcurrency, CountsExactlyUnderContention) {
    Counter c;
    HANDLE threads[4];
    for (auto& t : threads) t = CreateThread(nullptr, 0, Count, &c, 0, nullptr);
    ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, 30000), WAIT_OBJECT_0);
    // 4 threads times 10000 passes times +2 gives 80000, which only holds if no update was lost.
    EXPECT_EQ(c.value, 4 * 10000 * 2);
    EXPECT_EQ(c.unsignedValue, 40000u);
    for (auto& t : threads) CloseHandle(t);
}

TEST(Interlocked, ReturnValues) {
    LONG volatile v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    // The arguments are target, exchange and comparand: 8 does not match 9, so nothing changes and
    // the current 9 is returned.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no match: unchanged, returns current
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
    // Returns the value before the add, 1, and leaves 11.
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
    EXPECT_EQ(v, 11);
    ULONG volatile u = 0;
    // The unsigned count wraps from 0 to 0xFFFFFFFF.
    EXPECT_EQ(InterlockedDecrement(&u), 0xFFFFFFFFu);
}

}  // namespace
