// The server thread with the real server component: registration, requests from a controller program over
// the loopback link, the end of the thread, and a registration that fails.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/CPdOpcThreadPool.h"
#include "platform/kernel/kernel.h"
#include "platform/rix/PdRixServer.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixSocket.h"
#include "plccommands/CPdOpcRixSink.h"
#include "plccommands/LogCapture.h"
#include "plccommands/RixServerThread.h"
#include "plccommands/TestCommand.h"
#include "rixclient/RixRequester.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 5000;

class RixServerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_testCommandStats.Reset();
        ASSERT_EQ(0u, g_ThreadPool.Start(8));
    }
    void TearDown() override {
        StopThread();
        g_testCommandStats.gate.Open();
        g_ThreadPool.Stop(INFINITE);
        g_ThreadPool.Flush();
        unsetenv(kRixServerTcpPortVariable);
    }

    // Starts the thread on the TCP port given (0: any free one) and waits for its start event.
    void StartThread(uint16_t tcpPort) {
        setenv(kRixServerTcpPortVariable, std::to_string(tcpPort).c_str(), 1);
        HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(nullptr, started);
        thread = CreateThread(nullptr, 0, RixServerThread, started, 0, &threadId);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
        CloseHandle(started);
    }
    // Posts WM_QUIT and expects the thread to end.
    void StopThread() {
        if (thread == nullptr) return;
        EXPECT_TRUE(PostThreadMessageW(threadId, WM_QUIT, 0, 0));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
        CloseHandle(thread);
        thread = nullptr;
    }
    std::unique_ptr<RixRequester> Connect() {
        HRESULT hr = E_FAIL;
        auto requester = RixRequester::Connect(PdRixServerBoundPort(), hr);
        EXPECT_EQ(S_OK, hr);
        return requester;
    }

    LogCapture log;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
};

TEST_F(RixServerThreadTest, ServesControllerProgramsFromRegistrationUntilQuit) {
    StartThread(0);
    ASSERT_NE(0, PdRixServerBoundPort());
    auto requester = Connect();
    ASSERT_TRUE(requester);

    RixDeviceInfoAnswer info;
    ASSERT_EQ(S_OK, requester->ReadDeviceInfo(kWaitMs, info));
    EXPECT_EQ(0u, info.result);
    EXPECT_EQ("UaToRix Server", info.name);
    EXPECT_NE(0, info.version[0] | info.version[1] | info.version[2] | info.version[3]);

    RixStateAnswer state;
    ASSERT_EQ(S_OK, requester->ReadState(kWaitMs, state));
    EXPECT_EQ(0u, state.result);
    EXPECT_EQ(5u, state.values[0]);
    EXPECT_EQ(5u, state.values[1]);
    EXPECT_EQ(0u, state.values[2]);
    EXPECT_EQ(0u, state.values[3]);

    for (uint16_t kind : {1, 2, 4, 5, 7, 8, 9}) {
        RixRequest request;
        request.kind = kind;
        request.addr = kRixDefaultRequesterAddr;
        request.data = {1, 2, 3};
        RixAnswer answer;
        ASSERT_EQ(S_OK, requester->Request(request, kWaitMs, answer)) << kind;
        EXPECT_EQ(kind == 9 ? 0u : 0x80004001u, answer.result) << kind;
    }

    RixReadWriteAnswer rw;
    ASSERT_EQ(S_OK, requester->ReadWrite(0x40000, 0x20, 16, {1}, kWaitMs, rw));
    EXPECT_EQ(0x98110703u, rw.result);
    ASSERT_EQ(S_OK, requester->ReadWrite(0x30000, 0x50, 16, {}, kWaitMs, rw));
    EXPECT_EQ(0x98110702u, rw.result);

    // An accepted command answers through the link from a worker.
    ScopedTestCommandRow row({IgCmd, kTestOffset, &NewCommand<ReverseCommand>});
    ASSERT_EQ(S_OK, requester->ReadWrite(IgCmd, kTestOffset, 3, {1, 2, 3}, kWaitMs, rw));
    EXPECT_EQ(0u, rw.result);
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1}), rw.data);

    StopThread();
    EXPECT_EQ(0, PdRixServerBoundPort());
    EXPECT_EQ(nullptr, g_pRixSink);
    EXPECT_EQ(RIX_E_CONNECTION_LOST, requester->ReadState(kWaitMs, state));
}

// Commands still queued when the pool stops are never answered; their requester is not left waiting
// forever: once the server thread has ended, its connection is closed.
TEST_F(RixServerThreadTest, QueuedCommandsAtStopGoUnansweredAndTheRequesterSeesTheEnd) {
    g_ThreadPool.Stop(INFINITE);
    ASSERT_EQ(0u, g_ThreadPool.Start(1));
    StartThread(0);
    ScopedTestCommandRow row({IgCmd, kTestOffset, &NewCommand<ReverseCommand>});
    auto requester = Connect();
    ASSERT_TRUE(requester);

    g_testCommandStats.gate.Close();
    uint32_t ids[3] = {};
    for (uint32_t& id : ids) ASSERT_EQ(S_OK, requester->SendReadWrite(IgCmd, kTestOffset, 1, {7}, id));
    ASSERT_TRUE(pdtest::WaitUntil([] { return g_testCommandStats.started == 1; }, 10s));
    EXPECT_EQ(E_FAIL, HRESULT(g_ThreadPool.Stop(0)));  // asked to stop while the first one executes
    g_testCommandStats.gate.Open();
    EXPECT_EQ(0u, g_ThreadPool.Stop(INFINITE));

    RixReadWriteAnswer answer;
    ASSERT_EQ(S_OK, requester->WaitReadWrite(ids[0], kWaitMs, answer));
    EXPECT_EQ(0u, answer.result);
    EXPECT_EQ(2, g_testCommandStats.live.load());

    StopThread();
    EXPECT_EQ(RIX_E_CONNECTION_LOST, requester->WaitReadWrite(ids[1], kWaitMs, answer));
    EXPECT_EQ(RIX_E_CONNECTION_LOST, requester->WaitReadWrite(ids[2], kWaitMs, answer));
    g_ThreadPool.Flush();
    EXPECT_EQ(0, g_testCommandStats.live.load());
}

TEST_F(RixServerThreadTest, FailedRegistrationIsLoggedAndTheThreadStillRunsUntilQuit) {
    uint16_t taken = 0;
    int err = 0;
    int holder = RixListenLoopback(0, taken, err);
    ASSERT_GE(holder, 0);

    StartThread(taken);
    char line[80];
    std::snprintf(line, sizeof line, "Error 0x%08x while creating RixServer", unsigned(RIX_E_PORT_IN_USE));
    EXPECT_TRUE(log.HasLine(line)) << log.Text();
    EXPECT_EQ(0, PdRixServerBoundPort());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));  // in its message loop
    StopThread();
    RixClose(holder);
}

}  // namespace
