/*
 * Checks the reference-counted object model through the counting doubles. It covers AddRef and
 * Release counts, AddItem refusing a second item of a name, RemoveAllItems detaching items that
 * others still hold, and time-based suspension of a session. SuspensionTest moves the clock with
 * the platform's system time offset and resets it in TearDown, so later tests see real time.
 */
#include <gtest/gtest.h>

#include "core/CPdOpcServer.h"
#include "core/PdOpcErrorCode.h"
#include "platform/kernel/time.h"
#include "Doubles.h"

namespace {

using pdtest::Graveyard;
using pdtest::TrackedItemRix;
using pdtest::TrackedItemUa;
using pdtest::TrackedSession;

TEST(ObjectModelTest, LastReleaseDestroys) {
    Graveyard graveyard;
    auto* session = new TrackedSession(&graveyard);
    // A new object starts at zero references, so the first AddRef returns 1.
    EXPECT_EQ(1u, session->AddRef());
    EXPECT_EQ(2u, session->AddRef());
    EXPECT_EQ(1u, session->Release());
    EXPECT_EQ(0, graveyard.count);
    // The Release that reaches 0 deletes the object.
    EXPECT_EQ(0u, session->Release());
    EXPECT_EQ(1, graveyard.count);
}

TEST(ObjectModelTest, DuplicateItemNameIsRefused) {
    Graveyard graveyard;
    auto* server = new TrackedSession(&graveyard);
    server->AddRef();
    auto* first = new TrackedItemUa("Tank.Level", &graveyard);
    auto* second = new TrackedItemUa("Tank.Level", &graveyard);
    first->AddRef();
    second->AddRef();

    EXPECT_EQ(0u, server->AddItem(first));
    // The refused item gets no server and keeps only the test's reference.
    EXPECT_EQ(static_cast<DWORD>(PDOPC_E_ITEM_EXISTS), server->AddItem(second));
    EXPECT_EQ(server, first->GetServer());
    EXPECT_EQ(nullptr, second->GetServer());
    EXPECT_EQ(2u, first->Count());
    EXPECT_EQ(1u, second->Count());
    EXPECT_EQ(ItemKindUa, first->GetKind());

    second->Release();
    first->Release();
    EXPECT_EQ(1, graveyard.count);
    server->Release();  // releases the first item with it
    EXPECT_EQ(3, graveyard.count);
}

TEST(ObjectModelTest, RemoveAllItemsLeavesSharedItemAliveWithoutServer) {
    Graveyard graveyard;
    auto* server = new pdtest::TrackedServerRix("PLC1", &graveyard);
    server->AddRef();
    auto* shared = new TrackedItemRix("Shared", &graveyard);
    auto* own = new TrackedItemRix("Own", &graveyard);
    shared->AddRef();  // another holder, as an item pair would be
    server->AddItem(shared);
    server->AddItem(own);
    EXPECT_EQ(ItemKindRix, own->GetKind());
    EXPECT_EQ("PLC1", server->GetName());

    // Each item loses the server's reference: Own reaches 0, and Shared keeps the test's reference
    // and is detached.
    EXPECT_EQ(0u, server->RemoveAllItems());
    EXPECT_EQ(1, graveyard.count);  // "Own" had no other holder
    EXPECT_EQ(nullptr, shared->GetServer());
    EXPECT_EQ(1u, shared->Count());

    server->Release();
    shared->Release();
    EXPECT_EQ(3, graveyard.count);
}

// Suspension counts the low 32 bits of the UTC milliseconds since 1601; tests move "now" with the platform's
// time offset.
class SuspensionTest : public ::testing::Test {
protected:
    void TearDown() override { PdSetSystemTimeOffset(0); }

    // FILETIME counts 100 ns ticks since 1601, so dividing by 10000 gives milliseconds. The offset
    // is reset first so the reading is real time.
    static ULONGLONG RealNowMs() {
        PdSetSystemTimeOffset(0);
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        return ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000;
    }
    // Places "now" at the given 32-bit millisecond count plus `laterMs`.
    void MoveNowTo(DWORD low32, LONGLONG laterMs) {
        ULONGLONG now = RealNowMs();
        // Target low 32 bits minus the real low 32 bits plus laterMs. For example, real
        // 0x10000000, target 0x12345678 and later 29000 shift by 0x02345678 + 29000 ms; the factor
        // 10000 turns that into FILETIME ticks.
        LONGLONG shiftMs = static_cast<LONGLONG>(low32) - static_cast<LONGLONG>(now & 0xFFFFFFFFull) + laterMs;
        PdSetSystemTimeOffset(shiftMs * 10000);
    }

    Graveyard graveyard;
};

TEST_F(SuspensionTest, EndsOnceTheIntervalHasPassed) {
    struct Case {
        const char* what;
        DWORD start;
    };
    // 0xFFFFF000 is 4096 ms before the 32-bit count wraps. The 30000 ms interval then ends past
    // the wrap, and the test expects it to end on time even so.
    const Case cases[] = {{"ordinary count", 0x12345678u}, {"count wraps during the interval", 0xFFFFF000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* session = new TrackedSession(&graveyard);
        session->AddRef();
        session->SetTimeSuspend(30000);
        // Before any StartSuspend the session is not suspended.
        EXPECT_FALSE(session->IsSuspended());

        MoveNowTo(c.start, 0);
        session->StartSuspend();
        EXPECT_TRUE(session->IsSuspended());
        MoveNowTo(c.start, 29000);
        EXPECT_TRUE(session->IsSuspended());
        MoveNowTo(c.start, 31000);
        EXPECT_FALSE(session->IsSuspended());
        MoveNowTo(c.start, 0);  // back inside the old interval: the suspension has ended for good
        EXPECT_FALSE(session->IsSuspended());
        session->Release();
    }
}

TEST_F(SuspensionTest, NewSuspensionRestartsTheInterval) {
    auto* session = new TrackedSession(&graveyard);
    session->AddRef();
    session->SetTimeSuspend(10000);
    MoveNowTo(1000000, 0);
    session->StartSuspend();
    MoveNowTo(1000000, 8000);
    // The second start at +8000 moves the end to +18000, so +12000 is still suspended and +19000
    // is not.
    session->StartSuspend();
    MoveNowTo(1000000, 12000);
    EXPECT_TRUE(session->IsSuspended());
    MoveNowTo(1000000, 19000);
    EXPECT_FALSE(session->IsSuspended());
    session->Release();
}

TEST_F(SuspensionTest, ZeroIntervalEndsInTheNextMillisecond) {
    auto* session = new TrackedSession(&graveyard);
    session->AddRef();
    MoveNowTo(5000, 0);
    // No interval is set, and 1000 ms after StartSuspend the session is no longer suspended.
    session->StartSuspend();
    MoveNowTo(5000, 1000);
    EXPECT_FALSE(session->IsSuspended());
    session->Release();
}

}  // namespace
