// The gateway process serving controller programs: started in a temporary installation folder on a TCP port
// of the test's choosing, asked by the tool and by requesters of the test, and stopped with SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/rix/RixResults.h"
#include "platform/rix/RixSettings.h"
#include "platform/rix/RixSocket.h"
#include "platform/rix/RixWire.h"
#include "rixclient/RixRequester.h"
#include "support/GatewayProcess.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 10000;

// The build's version bytes, by the rule controller programs expect, from this test program's own version
// resource (the gateway is built with the same version).
std::vector<uint8_t> BuildVersionBytes() {
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path, handle, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length)) {
        return {};
    }
    unsigned build = info->dwFileVersionLS & 0xFFFF;
    return {uint8_t(info->dwFileVersionMS >> 16), uint8_t(info->dwFileVersionMS), uint8_t(build),
            uint8_t(build >> 8)};
}

using Gateway = pdtest::GatewayProcess;
using pdtest::FreeLoopbackPort;

// A requester that writes and reads frames itself, so that it sees every answer the gateway sends (a second
// answer to one request included) and can send broken frames.
class RawConnection {
public:
    explicit RawConnection(uint16_t port) {
        int err = 0;
        fd_ = RixConnectLoopback(port, 5000, err);
        if (fd_ < 0) return;
        timeval timeout{10, 0};  // every read is bounded
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { RixClose(fd_); }
    bool Open() const { return fd_ >= 0; }

    bool Send(const RixRequest& request) { return SendBytes(RixEncodeRequest(request)); }
    bool SendBytes(const std::vector<uint8_t>& bytes) { return RixSendAll(fd_, bytes.data(), bytes.size()); }
    // The next answer; false when the connection closed, broke the rules or stayed silent for 10 s.
    bool Read(RixAnswer& answer) {
        std::vector<uint8_t> frame;
        std::string reason;
        if (RixReadFrame(fd_, frame, reason) != RixReadStatus::Frame) return false;
        return RixDecodeAnswer(frame.data(), frame.size(), answer, reason);
    }
    // True when the gateway has closed the connection (a read ends without a frame at once, not after the
    // time-out).
    bool ClosedByPeer() {
        auto start = std::chrono::steady_clock::now();
        RixAnswer answer;
        bool frame = Read(answer);
        return !frame && std::chrono::steady_clock::now() - start < 9s;
    }

private:
    int fd_ = -1;
};

RixRequest ReadWriteRequest(uint32_t invokeId, uint32_t group, uint32_t offset) {
    RixRequest r;
    r.kind = kRixKindReadWrite;
    r.invokeId = invokeId;
    r.addr = kRixDefaultRequesterAddr;
    r.indexGroup = group;
    r.indexOffset = offset;
    r.readLength = 64;
    r.data = {uint8_t(invokeId), 0, 0, 0};
    return r;
}

// Index offsets that no command class serves (offset 0x2000 + i for the i-th request).
constexpr uint32_t kUnservedOffset = 0x2000;

// The answer the gateway gives to a ReadWrite request to an offset no command class serves.
uint32_t Rejection(uint32_t group) { return group == 0x40000 ? 0x98110703u : 0x98110702u; }

class CommandServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = FreeLoopbackPort();
        ASSERT_NE(0, port);
        ASSERT_TRUE(gateway.Start(port)) << gateway.Log();
    }
    void TearDown() override {
        EXPECT_TRUE(gateway.Stop()) << "the gateway did not stop cleanly";
        EXPECT_NE(std::string::npos, gateway.Log().find("Shutdown DONE.\r\n"));
    }

    Gateway gateway;
    uint16_t port = 0;
};

TEST_F(CommandServerProcessTest, AnswersDeviceInfoStateUnnamedRequestsAndRejections) {
    // The tool, as a person would use it.
    std::string tool = std::string(PD_BINARY_DIR) + "/tools/rixtool/pdrixtool --port " + std::to_string(port);
    FILE* out = popen((tool + " deviceinfo").c_str(), "r");
    ASSERT_NE(nullptr, out);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    EXPECT_EQ(0, WEXITSTATUS(pclose(out)));
    EXPECT_NE(std::string::npos, text.find("name UaToRix Server\n")) << text;

    HRESULT hr = E_FAIL;
    auto requester = RixRequester::Connect(port, hr);
    ASSERT_TRUE(requester);
    RixDeviceInfoAnswer info;
    ASSERT_EQ(S_OK, requester->ReadDeviceInfo(kWaitMs, info));
    EXPECT_EQ(0u, info.result);
    EXPECT_EQ("UaToRix Server", info.name);
    EXPECT_EQ(BuildVersionBytes(), std::vector<uint8_t>(info.version, info.version + 4));

    RixStateAnswer state;
    ASSERT_EQ(S_OK, requester->ReadState(kWaitMs, state));
    EXPECT_EQ(0u, state.result);
    EXPECT_EQ((std::vector<uint32_t>{5, 5, 0, 0}), std::vector<uint32_t>(state.values, state.values + 4));

    for (uint16_t kind : {1, 2, 4, 5, 7, 8, 9}) {
        RixRequest request;
        request.kind = kind;
        request.addr = kRixDefaultRequesterAddr;
        request.data = {0xDE, 0xAD};
        RixAnswer answer;
        ASSERT_EQ(S_OK, requester->Request(request, kWaitMs, answer)) << kind;
        EXPECT_EQ(kind == 9 ? 0u : 0x80004001u, answer.result) << kind;
    }

    struct Case {
        uint32_t group, offset, result;
    };
    const Case cases[] = {
        {0x30000, 0x50, 0x98110702u}, {0x40000, 0x20, 0x98110703u}, {0x50000, 0x10, 0x98110702u},
        {0x30000, 0x1060, 0x98110702u}, {0x30000, 0x10, 0x98110702u}, {0x40000, 0x70, 0x98110703u},
    };
    for (const Case& c : cases) {
        RixReadWriteAnswer answer;
        ASSERT_EQ(S_OK, requester->ReadWrite(c.group, c.offset, 32, {1, 2, 3}, kWaitMs, answer));
        EXPECT_EQ(c.result, answer.result) << std::hex << c.group << "/" << c.offset;
        EXPECT_TRUE(answer.data.empty());
    }
    // The state queries show in the log at level 4.
    EXPECT_NE(std::string::npos, gateway.Log().find("\nReadState\r\n"));
}

// Several connections, each with many requests in flight at once, one of them breaking the frame rules in the
// middle: every request of the others is answered exactly once with its own invoke id and result.
TEST_F(CommandServerProcessTest, ManyRequestsInFlightAreAnsweredOnceAndAMalformedFrameHarmsNoOtherClient) {
    constexpr int kConnections = 6;
    constexpr uint32_t kRequests = 200;
    const uint32_t groups[] = {0x30000, 0x40000, 0x50000, 0};
    std::vector<std::string> failures(kConnections);
    std::atomic<int> halfway{0};
    std::atomic<bool> broken{false};

    std::vector<std::thread> threads;
    for (int c = 0; c < kConnections; ++c) {
        threads.emplace_back([&, c] {
            std::string& failure = failures[c];
            RawConnection conn(port);
            if (!conn.Open()) {
                failure = "cannot connect";
                return;
            }
            std::map<uint32_t, uint32_t> expected;  // invoke id -> result
            auto sendRange = [&](uint32_t from, uint32_t to) {
                for (uint32_t i = from; i < to; ++i) {
                    uint32_t id = 0x1000u * uint32_t(c + 1) + i;
                    uint32_t group = groups[i % 4];
                    expected[id] = Rejection(group);
                    if (!conn.Send(ReadWriteRequest(id, group, kUnservedOffset + i))) failure = "send failed";
                }
            };
            // Half the requests, then wait until every connection is that far and the broken one is gone.
            sendRange(0, kRequests / 2);
            ++halfway;
            if (!pdtest::WaitUntil([&] { return broken.load(); }, 20s)) failure = "no malformed frame";
            sendRange(kRequests / 2, kRequests);
            // A state query last: it is answered after every request sent before it was read.
            RixRequest sentinel;
            sentinel.kind = kRixKindReadState;
            sentinel.invokeId = 0xFFFFFFF0u;
            sentinel.addr = kRixDefaultRequesterAddr;
            conn.Send(sentinel);

            std::map<uint32_t, int> answered;
            for (;;) {
                RixAnswer answer;
                if (!conn.Read(answer)) {
                    failure = "connection ended before the state answer";
                    break;
                }
                if (answer.kind == kRixKindReadState) break;
                ++answered[answer.invokeId];
                auto it = expected.find(answer.invokeId);
                if (it == expected.end()) {
                    failure = "answer with a foreign invoke id " + std::to_string(answer.invokeId);
                } else if (answer.result != it->second) {
                    failure = "wrong result for " + std::to_string(answer.invokeId);
                } else if (0 != std::memcmp(&answer.addr, &kRixDefaultRequesterAddr, sizeof answer.addr)) {
                    failure = "wrong address";
                }
            }
            if (answered.size() != expected.size()) failure = "answered " + std::to_string(answered.size());
            for (const auto& entry : answered) {
                if (entry.second != 1) failure = "answered more than once: " + std::to_string(entry.first);
            }
        });
    }

    ASSERT_TRUE(pdtest::WaitUntil([&] { return halfway.load() == kConnections; }, 20s));
    {
        RawConnection bad(port);
        ASSERT_TRUE(bad.Open());
        // A length field far beyond what any frame may have.
        ASSERT_TRUE(bad.SendBytes({0xFF, 0xFF, 0xFF, 0x7F, 3, 0, 1, 0, 0, 0}));
        EXPECT_TRUE(bad.ClosedByPeer());
        RawConnection alsoBad(port);
        ASSERT_TRUE(alsoBad.Open());
        // A request kind that does not exist, in a frame of correct length.
        RixRequest request = ReadWriteRequest(1, 0x40000, 0x20);
        std::vector<uint8_t> frame = RixEncodeRequest(request);
        frame[4] = 0x77;
        ASSERT_TRUE(alsoBad.SendBytes(frame));
        EXPECT_TRUE(alsoBad.ClosedByPeer());
    }
    broken = true;
    for (std::thread& t : threads) t.join();
    for (int c = 0; c < kConnections; ++c) EXPECT_EQ("", failures[c]) << "connection " << c;
}

// SIGTERM while several requesters keep requests in flight: the gateway ends cleanly and quickly; each
// requester sees its answers or the end of the connection, never a hang.
TEST_F(CommandServerProcessTest, SigtermWithRequestsInFlightStopsCleanly) {
    constexpr int kRequesters = 4;
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < kRequesters; ++r) {
        threads.emplace_back([&] {
            HRESULT hr = E_FAIL;
            auto requester = RixRequester::Connect(port, hr);
            if (!requester) {
                ++unexpected;
                return;
            }
            while (!stop) {
                std::vector<uint32_t> ids(32);
                bool lost = false;
                for (uint32_t& id : ids) {
                    if (requester->SendReadWrite(0x40000, 0x20, 8, {1, 2}, id) != S_OK) lost = true;
                }
                for (uint32_t id : ids) {
                    RixReadWriteAnswer answer;
                    HRESULT waited = lost ? RIX_E_CONNECTION_LOST : requester->WaitReadWrite(id, kWaitMs, answer);
                    if (waited == S_OK && answer.result == 0x98110703u) {
                        ++answered;
                    } else if (waited == S_OK && answer.result == 0x8000FFFFu) {
                        // Read while the gateway was letting go of its registration: refused, not lost.
                        ++refused;
                    } else if (waited == RIX_E_CONNECTION_LOST) {
                        lost = true;
                    } else {
                        ++unexpected;  // a time-out or a wrong answer
                    }
                }
                if (lost) return;
            }
        });
    }
    ASSERT_TRUE(pdtest::WaitUntil([&] { return answered.load() >= 500; }, 20s));
    EXPECT_TRUE(gateway.Stop());
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, unexpected.load()) << refused.load() << " refused";
}

// A port that another gateway has registered already: the second one logs the failure, runs without
// controller commands and stops cleanly; the first one is not disturbed.
TEST_F(CommandServerProcessTest, RegistrationOnATakenPortIsLoggedAndTheGatewayStillRunsAndStops) {
    Gateway second;
    ASSERT_TRUE(second.Start(port)) << second.Log();
    char line[80];
    std::snprintf(line, sizeof line, "\nError 0x%08x while creating RixServer\r\n", unsigned(RIX_E_PORT_IN_USE));
    EXPECT_NE(std::string::npos, second.Log().find(line)) << second.Log();

    HRESULT hr = E_FAIL;
    auto requester = RixRequester::Connect(port, hr);
    ASSERT_TRUE(requester);
    RixDeviceInfoAnswer info;
    ASSERT_EQ(S_OK, requester->ReadDeviceInfo(kWaitMs, info));
    EXPECT_EQ("UaToRix Server", info.name);

    EXPECT_TRUE(second.Stop());
    std::string log = second.Log();
    EXPECT_NE(std::string::npos, log.find("Shutting down server...\r\nShutdown DONE.\r\n")) << log;
    EXPECT_EQ(std::string::npos, gateway.Log().find("while creating RixServer"));
}

}  // namespace
