// The bounds on what handle tables hold, per session object and for all of them, in records and in bytes:
// method handles fill them without any server, so session objects of their own show every bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "opcua/CPdOpcServerUa.h"
#include "opcua/GatewayFixture.h"
#include "plccommands/HandleTableBounds.h"
#include "plccommands/LogCapture.h"
#include "support/ScopedEnv.h"

namespace {

using pdtest::Ref;

// Puts the default bounds back however a test ends.
struct LimitsGuard {
    ~LimitsGuard() { HandleTableBounds::SetLimits(HandleLimits()); }
};

UaNodeId Named(size_t length, char c) { return UaNodeId(UaString(std::string(length, c)), 2); }

// Method handles of identifiers of `length` characters each until one is refused (at most `most`).
std::vector<DWORD> FillWithMethodHandles(CPdOpcServerUa* session, size_t length, size_t most = 100) {
    std::vector<DWORD> handles;
    for (size_t i = 0; i < most; ++i) {
        DWORD handle = 0;
        HRESULT hr = session->GetMethodHandle(0, Named(length, 'o'), Named(length, 'm'), &handle);
        if (FAILED(hr)) {
            EXPECT_EQ(E_UNEXPECTED, hr);
            EXPECT_EQ(0u, handle);
            break;
        }
        handles.push_back(handle);
    }
    return handles;
}

TEST(HandleTableBoundsTest, EachBoundRefusesTheHandleBeyondIt) {
    LimitsGuard guard;
    // A record of two 4096-character identifiers costs 512 + 8192 bytes: seven fit in 65536.
    auto limits = [](uint64_t sessionRecords, uint64_t sessionBytes, uint64_t totalRecords, uint64_t totalBytes) {
        HandleLimits l;
        if (sessionRecords) l.sessionRecords = sessionRecords;
        if (sessionBytes) l.sessionBytes = sessionBytes;
        if (totalRecords) l.totalRecords = totalRecords;
        if (totalBytes) l.totalBytes = totalBytes;
        return l;
    };
    const struct {
        const char* what;
        HandleLimits limits;
        size_t length;
        size_t firstSession, secondSession;
    } cases[] = {
        {"records of a session", limits(3, 0, 0, 0), 1, 3, 3},
        {"bytes of a session", limits(0, 65536, 0, 0), 4096, 7, 7},
        {"records of all sessions", limits(0, 0, 5, 0), 1, 5, 0},
        {"bytes of all sessions", limits(0, 0, 0, 65536), 4096, 7, 0},
    };
    for (const auto& c : cases) {
        HandleTableBounds::SetLimits(c.limits);
        {
            Ref<CPdOpcServerUa> first, second;
            std::vector<DWORD> mine = FillWithMethodHandles(first.get(), c.length);
            EXPECT_EQ(c.firstSession, mine.size()) << c.what;
            EXPECT_EQ(c.secondSession, FillWithMethodHandles(second.get(), c.length).size()) << c.what;
            EXPECT_EQ(c.firstSession + c.secondSession, HandleTableBounds::HeldRecords()) << c.what;
            EXPECT_EQ((c.firstSession + c.secondSession) * (HandleTableBounds::kPerRecord + 2 * c.length),
                      HandleTableBounds::HeldBytes())
                << c.what;
            // A release makes room for one more.
            ASSERT_FALSE(mine.empty()) << c.what;
            EXPECT_EQ(S_OK, first->ReleaseMethodHandle(mine.back())) << c.what;
            EXPECT_EQ(1u, FillWithMethodHandles(first.get(), c.length).size()) << c.what;
        }
        // The session objects took their room with them.
        EXPECT_EQ(0u, HandleTableBounds::HeldRecords()) << c.what;
        EXPECT_EQ(0u, HandleTableBounds::HeldBytes()) << c.what;
    }
}

TEST(HandleTableBoundsTest, TheFirstRefusalIsLoggedOnceUntilTheTablesEmpty) {
    LimitsGuard guard;
    LogCapture log;
    HandleLimits limits;
    limits.sessionRecords = 4;
    HandleTableBounds::SetLimits(limits);
    Ref<CPdOpcServerUa> session;
    std::vector<DWORD> handles = FillWithMethodHandles(session.get(), 10);
    ASSERT_EQ(4u, handles.size());
    const std::string line = "Handles of a session hold 4 records and " +
                             std::to_string(4 * (HandleTableBounds::kPerRecord + 20)) +
                             " bytes, the bound is 4 records and 8388608 bytes: new handles are refused until some "
                             "are released";
    EXPECT_TRUE(log.HasLine(line)) << log.Text();
    // Refused again while the table stays full: not logged again.
    EXPECT_EQ(0u, FillWithMethodHandles(session.get(), 10).size());
    const std::string text = log.Text();
    EXPECT_EQ(text.find(line), text.rfind(line));
    // Down to half, and full again: logged again.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(S_OK, session->ReleaseMethodHandle(handles[i]));
    EXPECT_EQ(2u, FillWithMethodHandles(session.get(), 10).size());
    const std::string again = log.Text();
    EXPECT_NE(again.find(line), again.rfind(line));
}

TEST(HandleTableBoundsTest, SettingsOutsideTheirRangeAreLoggedAndTheDefaultsUsed) {
    LimitsGuard guard;
    LogCapture log;
    pdtest::ScopedEnv env({{HandleTableBounds::kSessionRecordsVariable, "12"},
                           {HandleTableBounds::kSessionBytesVariable, "1000"},
                           {HandleTableBounds::kTotalRecordsVariable, "many"},
                           {HandleTableBounds::kTotalBytesVariable, " 1048576 "}});
    HandleTableBounds::LoadLimits();
    const HandleLimits limits = HandleTableBounds::Limits();
    EXPECT_EQ(12u, limits.sessionRecords);
    EXPECT_EQ(HandleLimits().sessionBytes, limits.sessionBytes);
    EXPECT_EQ(HandleLimits().totalRecords, limits.totalRecords);
    EXPECT_EQ(1048576u, limits.totalBytes);
    EXPECT_TRUE(log.HasLine("PDOPC_HANDLE_BYTES_PER_SESSION=\"1000\" is not a number from 65536 to 1099511627776; "
                            "8388608 is used"))
        << log.Text();
    EXPECT_TRUE(log.HasLine("PDOPC_HANDLES_ALL_SESSIONS=\"many\" is not a number from 1 to 4294967296; 65536 is used"));
}

}  // namespace
