// The gateway process against local clients that misbehave on the controller-program link: many connections
// that send nothing, frames that stop midway, a requester that does not read its answers. In each, a
// well-behaved controller program is still served, the gateway's resident memory stays within a stated bound
// and the gateway stops cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rix/RixSettings.h"
#include "platform/rix/RixWire.h"
#include "rixclient/RixRequester.h"
#include "support/GatewayProcess.h"
#include "support/ProcessFigures.h"
#include "support/RawRequester.h"
#include "support/ScopedEnv.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pdtest::RawRequester;

constexpr int kWaitMs = 10000;
// How much the gateway may grow under each attack.
constexpr long kGrowthBoundKiB = 16 * 1024;

class LinkLimitsProcessTest : public ::testing::Test {
protected:
    void StartGateway() {
        port = pdtest::FreeLoopbackPort();
        ASSERT_NE(0, port);
        ASSERT_TRUE(gateway.Start(port)) << gateway.Log();
        startKiB = pdtest::ResidentKiB(gateway.Pid());
        ASSERT_GT(startKiB, 0);
        peakKiB = startKiB;
        sampler = std::thread([this] {
            while (!stopSampling) {
                peakKiB = std::max(peakKiB.load(), pdtest::ResidentKiB(gateway.Pid()));
                std::this_thread::sleep_for(20ms);
            }
        });
        HRESULT hr = E_FAIL;
        program = RixRequester::Connect(port, hr);
        ASSERT_TRUE(program);
    }
    void TearDown() override {
        StopSampling();
        if (port == 0) return;
        EXPECT_TRUE(gateway.Stop()) << "the gateway did not stop cleanly";
        EXPECT_NE(std::string::npos, gateway.Log().find("Shutdown DONE.\r\n"));
    }

    // The controller program's requests are answered as always.
    void ExpectProgramServed() {
        RixDeviceInfoAnswer info;
        ASSERT_EQ(S_OK, program->ReadDeviceInfo(kWaitMs, info));
        EXPECT_EQ("UaToRix Server", info.name);
        RixReadWriteAnswer answer;
        ASSERT_EQ(S_OK, program->ReadWrite(0x40000, 0x20, 16, {1, 2}, kWaitMs, answer));
        EXPECT_EQ(0x98110703u, answer.result);
    }
    void StopSampling() {
        stopSampling = true;
        if (sampler.joinable()) sampler.join();
    }
    // The gateway's resident memory, sampled every 20 ms since the start, never grew by the bound.
    void ExpectGrowthWithinBound(const char* what) {
        StopSampling();
        std::printf("%s: gateway resident memory %ld KiB at the start, at most %ld KiB since\n", what, startKiB,
                    peakKiB.load());
        if (pdtest::ResidentMemoryBoundsApply()) {
            EXPECT_LT(peakKiB - startKiB, kGrowthBoundKiB);
        }
    }

    pdtest::GatewayProcess gateway;
    uint16_t port = 0;
    long startKiB = 0;
    std::atomic<long> peakKiB{0};
    std::atomic<bool> stopSampling{false};
    std::thread sampler;
    std::unique_ptr<RixRequester> program;
};

// Far more silent connections than the connection limit (128): each one beyond it makes room by closing the
// oldest silent one, so neither the controller program that was there before nor one that connects
// afterwards is locked out.
TEST_F(LinkLimitsProcessTest, ManyConnectionsThatSendNothingLockNobodyOut) {
    StartGateway();
    ExpectProgramServed();
    std::vector<std::unique_ptr<RawRequester>> silent;
    for (int i = 0; i < 400; ++i) {
        silent.push_back(std::make_unique<RawRequester>(port));
        ASSERT_TRUE(silent.back()->Open()) << i;
    }
    ExpectProgramServed();
    HRESULT hr = E_FAIL;
    auto latecomer = RixRequester::Connect(port, hr);
    ASSERT_TRUE(latecomer);
    RixStateAnswer state;
    EXPECT_EQ(S_OK, latecomer->ReadState(kWaitMs, state));
    EXPECT_TRUE(silent.front()->ClosedByPeer());
    ExpectGrowthWithinBound("400 silent connections");
}

// Connections that announce the largest frame and send only its start: they cost what they sent, and each is
// closed once its frame time-out (here 2 s) has passed. Those that send nearly all of it are bounded by the
// link's buffers for all connections together (here 8 MiB): beyond them the oldest is closed at once.
TEST_F(LinkLimitsProcessTest, FramesThatStopMidwayCostOnlyTheirBytesAndAreClosed) {
    pdtest::ScopedEnv env({{kRixFrameTimeoutVariable, "2000"}, {kRixBufferVariable, "8388608"}});
    StartGateway();
    std::vector<uint8_t> start(4 + 1000, 0);
    RixPutU32(start.data(), kRixMaxFrameLength);
    start[4] = kRixKindReadWrite;
    std::vector<uint8_t> nearlyWhole = start;
    nearlyWhole.resize(kRixMaxFrameLength, 0);
    std::vector<std::unique_ptr<RawRequester>> stalled;
    for (int i = 0; i < 100; ++i) {
        stalled.push_back(std::make_unique<RawRequester>(port));
        ASSERT_TRUE(stalled.back()->Open());
        ASSERT_TRUE(stalled.back()->SendBytes(i % 2 == 0 ? start : nearlyWhole));
    }
    ExpectProgramServed();
    ExpectGrowthWithinBound("100 stalled frames, 50 of them nearly whole");
    for (auto& conn : stalled) EXPECT_TRUE(conn->ClosedByPeer());
    ExpectProgramServed();
}

// A requester that sends request after request and reads none of the answers: its answers pile up in the
// socket's buffers and then in the connection's backlog until that is full; then the connection is closed.
// The controller program is served throughout, and the gateway stops at once on SIGTERM.
TEST_F(LinkLimitsProcessTest, ARequesterThatDoesNotReadHoldsUpNobody) {
    StartGateway();
    RawRequester deaf(port);
    ASSERT_TRUE(deaf.Open());
    RixRequest request;
    request.kind = kRixKindReadWrite;
    request.indexGroup = 0x40000;
    request.indexOffset = 0x20;
    std::vector<uint8_t> batch;
    for (uint32_t i = 0; i < 10000; ++i) {
        request.invokeId = i;
        std::vector<uint8_t> frame = RixEncodeRequest(request);
        batch.insert(batch.end(), frame.begin(), frame.end());
    }
    std::atomic<bool> closed{false};
    std::thread flood([&] {
        for (int round = 0; round < 200 && !closed; ++round) {
            if (!deaf.SendBytes(batch)) closed = true;
        }
    });
    for (int i = 0; i < 5; ++i) ExpectProgramServed();
    flood.join();
    EXPECT_TRUE(closed.load()) << "the gateway kept the connection of a requester that reads nothing";
    ExpectGrowthWithinBound("a requester that does not read");
    Clock::time_point before = Clock::now();
    EXPECT_TRUE(gateway.Stop());
    EXPECT_LT(Clock::now() - before, 20s);
}

}  // namespace
