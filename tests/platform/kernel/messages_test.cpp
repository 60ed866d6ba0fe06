/*
 * Tests thread message queues. A thread can receive posts only after it has a queue, which its
 * first PeekMessageW gives it. GetMessageW returns each message until WM_QUIT ends the loop with
 * 0. Posting fails with ERROR_INVALID_THREAD_ID before the queue exists and after the thread ends.
 * The second test runs its filter checks on a new thread's own queue, collects any failed check as
 * text and reports it with ADD_FAILURE once the thread has been joined.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/kernel.h"

namespace {

// Upper bound in milliseconds for every wait in this file.
const DWORD kBound = 5000;

struct Receiver {
    // Manual-reset event set once the receiver's queue exists, so the test knows when posting can
    // succeed.
    HANDLE hasQueue = nullptr;
    std::vector<MSG> received;  // read by the test only after the thread has ended
    // Starts at -2 so that a stored 0 shows the loop ended on GetMessageW's own result.
    BOOL quitResult = -2;
};

DWORD WINAPI ReceiveUntilQuit(LPVOID p) {
    auto* r = static_cast<Receiver*>(p);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    // Only set after the queue exists, so posts made after waiting on it cannot be refused.
    SetEvent(r->hasQueue);
    BOOL result;
    // Ends on 0 for WM_QUIT or on -1 for an error; WM_QUIT itself is never pushed into received.
    while ((result = GetMessageW(&msg, nullptr, 0xFFFFFFFFu, 1)) > 0) {
        r->received.push_back(msg);
        DispatchMessageW(&msg);
    }
    r->quitResult = result;
    return 0;
}

TEST(MessageQueueConcurrency, PostsReachAThreadOnlyWhileItHasAQueue) {
    Receiver r;
    r.hasQueue = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    // Started suspended, so the post just below happens before the thread can have a queue.
    HANDLE thread = CreateThread(nullptr, 0, ReceiveUntilQuit, &r, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);

    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));  // it has not asked for a message yet
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));

    ResumeThread(thread);
    ASSERT_EQ(WaitForSingleObject(r.hasQueue, kBound), WAIT_OBJECT_0);
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 1, 11, -12));
    EXPECT_TRUE(PostThreadMessageW(id, WM_NULL, 0, 0));
    // wParam 3 travels with WM_QUIT, but only the loop's return value, 0, is checked.
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 3, 0));
    // Waiting for the thread to end makes received complete and safe to read.
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);

    ASSERT_EQ(r.received.size(), 2u);  // min > max took every message, in order
    EXPECT_EQ(r.received[0].message, UINT(WM_USER + 1));
    EXPECT_EQ(r.received[0].wParam, WPARAM(11));
    EXPECT_EQ(r.received[0].lParam, LPARAM(-12));
    EXPECT_EQ(r.received[1].message, UINT(WM_NULL));
    EXPECT_EQ(r.quitResult, 0);

    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));  // the thread has ended
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
    // Thread id 0 names no thread, so posting to it fails too.
    EXPECT_FALSE(PostThreadMessageW(0, WM_USER, 0, 0));
    CloseHandle(thread);
    CloseHandle(r.hasQueue);
}

DWORD WINAPI FilterOnOwnQueue(LPVOID p) {
    auto* failures = static_cast<std::vector<std::string>*>(p);
    auto check = [&](bool ok, const char* what) {
        if (!ok) failures->push_back(what);
    };
    MSG msg;
    // The posts to the thread itself below are not checked; the later checks rely on this first
    // call having given the thread a queue.
    check(!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), "empty queue yields nothing");
    DWORD self = GetCurrentThreadId();
    PostThreadMessageW(self, WM_USER + 1, 1, 0);
    PostThreadMessageW(self, WM_USER + 10, 10, 0);
    PostThreadMessageW(self, WM_USER + 30, 30, 0);

    // Of WM_USER + 1, + 10 and + 30, only + 10 lies within + 5 to + 20.
    check(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 20, PM_NOREMOVE) && msg.wParam == 10,
          "range filter finds the message inside it");
    check(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 20, PM_REMOVE) && msg.wParam == 10,
          "PM_NOREMOVE left the message");
    check(!PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 20, PM_REMOVE), "nothing else in range");
    // Any non-null window handle finds no message here, since only thread messages exist.
    check(!PeekMessageW(&msg, reinterpret_cast<HWND>(1), 0, 0, PM_REMOVE), "windows are not supported");
    // With 0, 0 there is no filter, and the oldest message left is WM_USER + 1.
    check(GetMessageW(&msg, nullptr, 0, 0) == TRUE && msg.wParam == 1, "0,0 takes the oldest");
    PostThreadMessageW(self, WM_QUIT, 0, 0);
    // WM_QUIT was posted after WM_USER + 30, so the range filter alone picks the + 30 message.
    check(GetMessageW(&msg, nullptr, WM_USER + 30, WM_USER + 30) == TRUE && msg.wParam == 30, "in range");
    // WM_QUIT lies outside the WM_USER..WM_USER range yet is returned, and GetMessageW reports it
    // as 0.
    check(GetMessageW(&msg, nullptr, WM_USER, WM_USER) == 0 && msg.message == WM_QUIT,
          "WM_QUIT passes any filter");
    check(GetMessageW(nullptr, nullptr, 0, 0) == -1, "null MSG is an error");
    return 0;
}

TEST(MessageQueue, FiltersAndRemoval) {
    std::vector<std::string> failures;
    HANDLE thread = CreateThread(nullptr, 0, FilterOnOwnQueue, &failures, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    CloseHandle(thread);
    // Each failed check from the thread becomes its own test failure, reported here on the test's
    // thread after the join.
    for (const auto& f : failures) ADD_FAILURE() << f;
}

}  // namespace
