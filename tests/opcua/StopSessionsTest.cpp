// The session objects at the stop of the process: the parallel close of many sessions when threads cannot be
// had, and a connect that the stop refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "core/PdOpcErrorCode.h"
#include "opcua/GatewayFixture.h"
#include "opcua/ParallelSessionClose.h"
#include "platform/kernel/kernel.h"
#include "plccommands/LogCapture.h"
#include "support/TcpRelay.h"
#include "support/Wait.h"

namespace pdtest {
namespace {

using namespace std::chrono_literals;

std::atomic<int> g_threadsLeft{0};

// Thread makers for the close: the first g_threadsLeft threads are made, then the next one fails as named.
HANDLE ThenOutOfMemory(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    if (g_threadsLeft-- <= 0) throw std::bad_alloc();
    return ParallelSessionClose::MakeThread(start, parameter);
}
HANDLE ThenNoThread(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    if (g_threadsLeft-- <= 0) return nullptr;
    return ParallelSessionClose::MakeThread(start, parameter);
}

struct CloseCase {
    const char* name;
    ParallelSessionClose::MakeSuspendedThread make;
    int threads;  // made before the failure
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class StopSessionsTest : public GatewayTest, public ::testing::WithParamInterface<CloseCase> {};

// Every session gets its CloseSession, whether some threads or none could be made; the stop never crashes
// (ASan sees a close object freed under its threads).
TEST_P(StopSessionsTest, SessionsCloseWhenThreadsCannotBeMade) {
    UaPeer* peer = Peer();
    ASSERT_NE(peer, nullptr);
    constexpr size_t kSessions = 5;
    std::vector<CPdOpcServerUa*> sessions;
    for (size_t i = 0; i < kSessions; ++i) {
        auto* session = new CPdOpcServerUa;
        session->AddRef();
        session->ConfigureForPlc(peer->endpointUrl(), "App", 1, uastack::kSecurityPolicyNone, 5000, 60000, 30000);
        ASSERT_EQ(session->Connect(), S_OK) << i;
        sessions.push_back(session);
    }
    const auto closes = [&] {
        const std::vector<std::string> closed = peer->closedSessions();
        return static_cast<size_t>(std::count(closed.begin(), closed.end(), "CloseSession"));
    };
    const size_t closedBefore = closes();
    for (CPdOpcServerUa* session : sessions) session->AddRef();  // kept to look at afterwards

    g_threadsLeft = GetParam().threads;
    {
        ParallelSessionClose close(sessions, GetParam().make);
        EXPECT_TRUE(close.WaitUntil(std::chrono::steady_clock::now() + 60s));
    }
    for (CPdOpcServerUa* session : sessions) {
        EXPECT_EQ(session->GetSession(), nullptr);
        session->Release();
    }
    EXPECT_TRUE(WaitUntil([&] { return closes() >= closedBefore + kSessions; }, 30s))
        << closes() - closedBefore << " of " << kSessions;
}

INSTANTIATE_TEST_SUITE_P(, StopSessionsTest,
                         ::testing::Values(CloseCase{"OutOfMemoryAfterTwoThreads", &ThenOutOfMemory, 2},
                                           CloseCase{"OutOfMemoryAtOnce", &ThenOutOfMemory, 0},
                                           CloseCase{"NoThreadAfterTwo", &ThenNoThread, 2},
                                           CloseCase{"NoThreadAtAll", &ThenNoThread, 0}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

class RefusedConnectTest : public GatewayTest {};

// Once the stop refuses connects, a connect fails without a word to the server, and without the line of a
// connect that failed: none ran. The refusal lasts for the process, so it is made in a child of its own.
TEST_F(RefusedConnectTest, ARefusedConnectSendsNothingAndLogsNoFailedConnect) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LogCapture log;
            TcpRelay server(0);
            Ref<CPdOpcServerUa> session;
            session->ConfigureForPlc(server.url(), "", 1, uastack::kSecurityPolicyNone, 500, 60000, 30000);
            CPdOpcServerUa::RefuseConnects();
            const bool failed = session->Connect() == PDOPC_E_CONNECT_FAILED;
            const bool unsent = server.connections() == 0;
            const bool quiet = log.Text().find("UaSession::connect failed") == std::string::npos;
            _exit(failed && unsent && quiet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pdtest
