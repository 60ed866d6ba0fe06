// What controller programs' commands can make the real gateway hold: method calls whose array inputs take
// many times their request bytes once decoded, many at once, stay within the commands' bound and the memory
// is given back; and a connect request's password is left nowhere in the gateway's memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rix/RixSettings.h"
#include "process/MethodsConnectionFixture.h"
#include "rixclient/RixMethodHistory.h"
#include "support/ProcessFigures.h"
#include "support/ProcessMemory.h"
#include "support/RawRequester.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBytesNotConvertible = 0xE4DD0105u;
constexpr int kWorkers = 8;  // the gateway's command workers
// The README's bound: about 64 MiB in the link's buffers and 64 MiB in accepted commands.
constexpr long kDocumentedBoundKiB = 128 * 1024;
// What the gateway may keep after the burst below, beyond its size before: the workers' allocator arenas keep
// a few MiB each that cannot be given back (about 20 MiB in all; about 40 MiB when nothing is given back).
constexpr long kKeptAfterBurstKiB = 28 * 1024;

class CommandMemoryProcessTest : public pdtest::MethodsConnectionFixture {
protected:
    static void SetUpTestSuite() {
        // A frame that stops midway is given up soon, so that a test sees its buffer go.
        pdtest::ScopedEnv frameTimeout({{kRixFrameTimeoutVariable, "2000"}});
        CommandsProcessFixture::SetUpTestSuite();
    }

    // MH.Echo with an array of `count` one-byte ByteStrings on a requester of its own; the answer's result.
    uint32_t EchoByteStrings(uint32_t echo, uint32_t count) {
        RixMethodArgument input;
        input.builtInType = 15;
        input.valueRank = 1;
        input.dimensions[0] = count;
        input.dataLength = count;
        input.data.assign(count, 0x5A);
        HRESULT hr = E_FAIL;
        std::unique_ptr<RixRequester> own = RixRequester::Connect(s_port, hr);
        if (!own) return uint32_t(hr);
        RixReadWriteAnswer answer;
        const std::vector<uint8_t> request = RixMethodCallRequest(connection_, echo, {input}, {RixAnyOutput(count)});
        hr = own->ReadWrite(gwcmd::kIndexGroup, kRixMethodCallOffset, 8 + 24 + count, request, pdtest::kCommandWaitMs,
                            answer);
        return hr == S_OK ? answer.result : uint32_t(hr);
    }

    // Each worker's call at once; the results.
    std::vector<uint32_t> EchoOnEveryWorker(uint32_t echo, uint32_t count) {
        std::vector<uint32_t> results(kWorkers, 0xFFFFFFFFu);
        std::vector<std::thread> programs;
        for (int i = 0; i < kWorkers; ++i)
            programs.emplace_back([&, i] { results[size_t(i)] = EchoByteStrings(echo, count); });
        for (std::thread& t : programs) t.join();
        return results;
    }
};

// One ByteString per request byte: the largest request decodes to far more than the commands' bound and is
// refused as an input that cannot be converted, however many come at once. Smaller ones are served as far as
// the bound allows at a time, the others refused likewise. The gateway stays within the documented bound,
// gives the memory back afterwards and serves a program as before.
TEST_F(CommandMemoryProcessTest, ParallelMethodCallsWithTheLargestArrayInputsStayWithinTheBound) {
    const uint32_t echo = MethodHandle("MH.Echo");
    ASSERT_NE(0u, echo);
    ASSERT_EQ(0u, EchoByteStrings(echo, 10));
    const long startKiB = pdtest::ResidentKiB(s_gateway->Pid());
    ASSERT_GT(startKiB, 0);
    pdtest::ResidentPeakSampler sampler(s_gateway->Pid());

    const uint32_t largest = kRixMaxData - 16 - 2 * 24;  // the request's head, the input's and the output's record
    for (uint32_t result : EchoOnEveryWorker(echo, largest)) EXPECT_EQ(kBytesNotConvertible, result);
    int served = 0;
    for (uint32_t result : EchoOnEveryWorker(echo, 60000)) {
        EXPECT_TRUE(result == 0 || result == kBytesNotConvertible) << std::hex << result;
        served += result == 0;
    }
    EXPECT_GE(served, 1);

    const long peakKiB = sampler.Stop();
    long nowKiB = pdtest::ResidentKiB(s_gateway->Pid());
    if (pdtest::ResidentMemoryBoundsApply()) {
        EXPECT_LT(peakKiB - startKiB, kDocumentedBoundKiB);
        EXPECT_TRUE(pdtest::WaitUntil(
            [&] {
                nowKiB = pdtest::ResidentKiB(s_gateway->Pid());
                return nowKiB - startKiB < kKeptAfterBurstKiB;
            },
            10000ms));
    }
    std::printf("gateway resident memory %ld KiB before, at most %ld KiB during, %ld KiB after the calls\n",
                startKiB, peakKiB, nowKiB);
    EXPECT_EQ(0u, EchoByteStrings(echo, 10));
}

// A connect request's password is zeroed in every buffer that held it, on the link and in the command, whether
// the connect fails at the server, at the user check or before, at its length check.
TEST_F(CommandMemoryProcessTest, AFailedConnectLeavesNoCopyOfItsPasswordInTheGateway) {
    std::mt19937_64 random(std::random_device{}());
    char unique[64];
    std::snprintf(unique, sizeof unique, "%016llx%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()), static_cast<unsigned long long>(random()));
    const std::string password = unique;  // 48 characters

    const std::string url = s_peer->endpointUrl();
    const std::string nowhere = "opc.tcp://127.0.0.1:" + std::to_string(pdtest::FreeLoopbackPort());
    struct Case {
        const char* what;
        gwcmd::Request request;
        uint32_t readLength;
    };
    const Case cases[] = {
        {"refused by the server", gwcmd::ConnectEx(3, 4, 1, "user", password, url), 4},
        {"sent on a connection without security", gwcmd::ConnectEx(1, 1, 1, "user", password, url), 4},
        {"no server at the endpoint", gwcmd::ConnectEx(1, 1, 1, "user", password, nowhere), 4},
        {"a read length other than 4", gwcmd::ConnectEx(1, 1, 1, "user", password, url), 8},
    };
    for (const Case& c : cases) {
        RixReadWriteAnswer answer = SendRaw(c.request.offset, c.readLength, c.request.data);
        EXPECT_NE(0u, answer.result) << c.what;
    }

    // A request that stops one byte before its end, and is given up.
    gwcmd::Request unfinished = gwcmd::ConnectEx(1, 1, 1, "user", password, url);
    RixRequest request;
    request.kind = kRixKindReadWrite;
    request.invokeId = 1;
    request.indexGroup = gwcmd::kIndexGroup;
    request.indexOffset = unfinished.offset;
    request.readLength = 4;
    request.data = unfinished.data;
    std::vector<uint8_t> frame = RixEncodeRequest(request);
    frame.pop_back();
    pdtest::RawRequester raw(s_port);
    ASSERT_TRUE(raw.Open());
    ASSERT_TRUE(raw.SendBytes(frame));
    EXPECT_TRUE(raw.ClosedByPeer());

    // Sanitizer builds reserve terabytes for their own bookkeeping, more than a search can go through (the same
    // builds whose resident figures do not count).
    if (!pdtest::ResidentMemoryBoundsApply()) {
        GTEST_SKIP() << "a sanitizer build's memory is too large to search for the password";
    }
    // A copy that was freed without being wiped is no longer whole: the allocator writes its free-list links
    // over the first 16 bytes of a freed block and, once the block sits in a bin, the block's size over its last
    // 8 bytes. So the search is for two pieces between those parts of a block that held the password alone:
    // from its byte 16 on (counting from 0), and up to its last character but one (the unfinished request lacks
    // the last).
    const size_t pieceLength = 16;
    for (size_t from : {size_t(16), password.size() - 1 - pieceLength}) {
        const std::string piece = password.substr(from, pieceLength);
        std::string why;
        const long found = pdtest::OccurrencesInMemory(s_gateway->Pid(), piece, &why);
        ASSERT_GE(found, 0) << why;
        EXPECT_EQ(0, found) << "copies of the password's bytes " << from << " to " << from + pieceLength - 1
                            << " in the gateway's memory";
    }
}

}  // namespace
