// What controller programs' connects can make the real gateway hold. The session objects of the connection map
// are bounded: configured sessions count first and are never refused, a connect beyond the bound is refused
// before anything is made or sent, and closes give room back. Descriptors: the gateway raises its soft limit to
// the hard one at start and says when the link's connections and the sessions do not fit under it, and a
// connect that finds no descriptor left is a communication error, not a certificate failure.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rix/RixSocket.h"
#include "plccommands/SessionBound.h"
#include "process/CommandsFixture.h"
#include "rixclient/SimpleCommandRequests.h"
#include "support/ProcessFigures.h"
#include "support/ScopedEnv.h"

namespace pdtest {
namespace {

using namespace gwcmd;

constexpr uint32_t kRefused = 0x8000FFFFu, kCommunication = 0xE4DD0110u;

// Occurrences of a text in a log.
size_t Count(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// A TCP listener on 127.0.0.1 that never accepts: the endpoint of connects that must send nothing.
class SilentListener {
public:
    SilentListener() {
        int err = 0;
        fd_ = RixListenLoopback(0, port_, err);
    }
    ~SilentListener() {
        if (fd_ >= 0) RixClose(fd_);
    }
    bool Listening() const { return fd_ >= 0; }
    std::string Url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }
    // Whether a connection has come (it waits in the backlog).
    bool Reached() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// ---- the bound on session objects ----

constexpr uint32_t kBound = 4;
constexpr uint32_t kConfiguredBeyond = 5;  // beyond the bound: configured sessions are never refused

class SessionBoundProcessTest : public CommandsProcessFixture {
protected:
    static void SetUpTestSuite() { StartWithConfiguredSessions(1); }
    // Sessions whose server does not run: no group uses them, so they never connect.
    static void StartWithConfiguredSessions(uint32_t count) {
        ScopedEnv env({{SessionBound::kVariable, std::to_string(kBound)}});
        std::ostringstream config;
        config << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UATRConfig>\n";
        for (uint32_t i = 1; i <= count; ++i)
            config << "  <UaSession SessionId=\"Configured" << i << "\" Url=\"opc.tcp://127.0.0.1:"
                   << FreeLoopbackPort() << "\"/>\n";
        config << "</UATRConfig>\n";
        StartSuite(config.str());
    }

    // Every kind of connect a controller program has, to the endpoint; each must be refused.
    void ExpectAllRefused(const std::string& url, const std::string& when) {
        const Request connects[] = {gwcmd::Connect(1, 1, url), ConnectEx(1, 1, 1, "user", "password", url)};
        for (const Request& connect : connects) {
            RixReadWriteAnswer answer = Send(connect);
            EXPECT_EQ(kRefused, answer.result) << when << ", offset " << connect.offset;
            EXPECT_TRUE(answer.data.empty()) << when;
        }
        const RixReadWriteAnswer simple =
            SendRaw(simplecmd::kConnect, 4, simplecmd::ConnectRequest(url, 1, 1), simplecmd::kIndexGroup);
        EXPECT_EQ(kRefused, simple.result) << when << ", simple connect";
    }
    static size_t RefusalLines() { return Count(s_gateway->Log(), "Connections hold "); }
};

class ConfiguredSessionsBeyondTheBoundProcessTest : public SessionBoundProcessTest {
protected:
    static void SetUpTestSuite() { StartWithConfiguredSessions(kConfiguredBeyond); }
};

TEST_F(ConfiguredSessionsBeyondTheBoundProcessTest, AreAllFiledAndProgramsConnectsRefusedUnsent) {
    SilentListener silent;
    ASSERT_TRUE(silent.Listening());
    // Every configured session was filed although there are more than the bound: each handle is a connection
    // (a method handle needs no server).
    for (uint32_t handle = 1; handle <= kConfiguredBeyond; ++handle) {
        RixReadWriteAnswer method = Send(MethodHandle(handle, Node("Device"), Node("Device.Reset")));
        ASSERT_EQ(0u, method.result) << handle;
        EXPECT_EQ(0u, Send(ReleaseMethodHandle(handle, AnswerU32(method.data, 0))).result) << handle;
    }
    EXPECT_EQ(0u, RefusalLines());

    // Refused, many times: nothing reaches any server, nothing stays behind; the refusal is logged once.
    const int descriptorsBefore = OpenDescriptors(s_gateway->Pid());
    for (int i = 0; i < 20; ++i) ExpectAllRefused(silent.Url(), "configured sessions beyond the bound");
    EXPECT_FALSE(silent.Reached());
    EXPECT_EQ(descriptorsBefore, OpenDescriptors(s_gateway->Pid()));
    EXPECT_TRUE(Logged("Connections hold 5 sessions, the bound is 4: connects are refused until connections are "
                       "closed"));
    EXPECT_EQ(1u, RefusalLines());
    EXPECT_TRUE(Logged("** CmdLog: FAILED connect (initex)"));

    // A program cannot make room by closing a configured session's handle: the close is refused, and so are
    // connects after it.
    EXPECT_EQ(kRefused, Send(Close(kConfiguredBeyond)).result);
    ExpectAllRefused(silent.Url(), "after a refused close");
    EXPECT_EQ(1u, RefusalLines());
    EXPECT_FALSE(silent.Reached());
}

TEST_F(SessionBoundProcessTest, ProgramsFillTheBoundAndClosesGiveRoomBack) {
    SilentListener silent;
    ASSERT_TRUE(silent.Listening());
    // The configured session counts first: three program sessions fill the bound.
    std::vector<uint32_t> opened{Connect(), Connect(), Connect()};
    for (uint32_t connection : opened) ASSERT_NE(0u, connection);
    ExpectAllRefused(silent.Url(), "bound reached by programs");
    EXPECT_EQ(1u, RefusalLines());
    EXPECT_TRUE(Logged("Connections hold 4 sessions, the bound is 4: connects are refused until connections are "
                       "closed"));

    // Closes down to half the bound give room back and let the next refusal be logged.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0u, Send(Close(opened.back())).result);
        opened.pop_back();
    }
    opened.push_back(Connect());
    opened.push_back(Connect());
    ExpectAllRefused(silent.Url(), "full again");
    EXPECT_EQ(2u, RefusalLines());
    // One close makes room for one connect; the count never came down to half, so no line is added.
    EXPECT_EQ(0u, Send(Close(opened.back())).result);
    opened.back() = Connect();
    ExpectAllRefused(silent.Url(), "full once more");
    EXPECT_EQ(2u, RefusalLines());
    EXPECT_FALSE(silent.Reached());

    for (uint32_t connection : opened) {
        ASSERT_NE(0u, connection);
        EXPECT_EQ(0u, Send(Close(connection)).result);
    }
}

// ---- descriptors ----

// The gateway starts as a service manager with low limits may start it: a soft limit below what 80 sessions
// need, and a hard limit below what the default bounds need.
constexpr uint64_t kSoftLimit = 64, kHardLimit = 300;

// The soft limit of open descriptors of a running process.
uint64_t SoftOpenFileLimit(pid_t pid) {
    rlimit limit{};
    return prlimit(pid, RLIMIT_NOFILE, nullptr, &limit) == 0 ? uint64_t(limit.rlim_cur) : 0;
}

// The lowest descriptor number that a process has not open: with the soft limit set to it, the process can
// open nothing.
uint64_t LowestFreeDescriptor(pid_t pid) {
    std::set<uint64_t> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        open.insert(std::stoull(entry.path().filename().string()));
    uint64_t lowest = 0;
    while (open.count(lowest)) ++lowest;
    return lowest;
}

class DescriptorLimitProcessTest : public CommandsProcessFixture {
protected:
    static void SetUpTestSuite() {
        StartSuite({}, [](GatewayProcess& gateway) { gateway.LimitOpenFiles(kSoftLimit, kHardLimit); });
    }
    void TearDown() override {
        // A soft limit that a test lowered goes back up to the hard one.
        const rlimit restored{kHardLimit, kHardLimit};
        if (s_gateway) prlimit(s_gateway->Pid(), RLIMIT_NOFILE, &restored, nullptr);
    }
};

TEST_F(DescriptorLimitProcessTest, TheSoftLimitIsRaisedToTheHardOneAndAMisfitIsLoggedOnce) {
    EXPECT_EQ(kHardLimit, SoftOpenFileLimit(s_gateway->Pid()));
    const std::string misfit =
        "Open files are limited to 300, but 128 link connections, 200 sessions and 64 for the gateway's own files "
        "need 392: lower PDOPC_RIX_MAX_CONNECTIONS or PDOPC_MAX_SESSIONS, or raise the limit";
    EXPECT_TRUE(Logged(misfit));
    EXPECT_EQ(1u, Count(s_gateway->Log(), "Open files are limited"));

    // More sessions than the soft limit the gateway was started with.
    const long startKiB = ResidentKiB(s_gateway->Pid());
    std::vector<uint32_t> opened;
    for (uint64_t i = 0; i < kSoftLimit + 16; ++i) {
        opened.push_back(Connect());
        ASSERT_NE(0u, opened.back()) << "connect " << i;
    }
    EXPECT_GT(uint64_t(OpenDescriptors(s_gateway->Pid())), kSoftLimit);
    std::printf("%zu sessions: gateway resident memory %ld KiB before, %ld KiB after (%ld KiB a session)\n",
                opened.size(), startKiB, ResidentKiB(s_gateway->Pid()),
                (ResidentKiB(s_gateway->Pid()) - startKiB) / long(opened.size()));
    for (uint32_t connection : opened) EXPECT_EQ(0u, Send(Close(connection)).result);
}

// With no descriptor left, the certificate files cannot be read; with one, the server certificate's check
// cannot read the trust list. Neither is a certificate failure: nothing is stored as rejected, and the
// connect is answered as the communication error it is. Once descriptors are free again, connects succeed.
TEST_F(DescriptorLimitProcessTest, AConnectWithoutDescriptorsIsACommunicationErrorNotACertificateFailure) {
    if (!DescriptorStarvationApplies()) GTEST_SKIP() << "the sanitizers' checks need descriptors themselves";
    const std::string url = s_peer->endpointUrl();
    struct Case {
        const char* what;
        uint64_t free;  // descriptors the gateway may still open
        uint32_t group;
        Request request;
    };
    const Case cases[] = {
        {"no descriptor, connect", 0, kIndexGroup, gwcmd::Connect(1, 1, url)},
        {"no descriptor, simple connect", 0, simplecmd::kIndexGroup,
         Request{simplecmd::kConnect, 4, simplecmd::ConnectRequest(url, 1, 1)}},
        {"one descriptor, Basic256 Sign", 1, kIndexGroup, gwcmd::Connect(2, 4, url)},
        {"one descriptor, password without security", 1, kIndexGroup,
         ConnectEx(1, 1, 1, kPeerUser, kPeerPassword, url)},
    };
    const std::string rejected = s_gateway->Dir().Path() + "/PKI/CA/rejected";
    // An answer shows that the gateway has accepted this requester's connection: the lowered limit must not
    // stop that.
    RixDeviceInfoAnswer info;
    ASSERT_EQ(S_OK, requester->ReadDeviceInfo(kCommandWaitMs, info));
    for (const Case& c : cases) {
        const size_t logBefore = s_gateway->Log().size();
        const pid_t pid = s_gateway->Pid();
        const rlimit scarce{LowestFreeDescriptor(pid) + c.free, kHardLimit};
        ASSERT_EQ(0, prlimit(pid, RLIMIT_NOFILE, &scarce, nullptr)) << c.what;
        const RixReadWriteAnswer answer = SendRaw(c.request.offset, c.request.readLength, c.request.data, c.group);
        const rlimit restored{kHardLimit, kHardLimit};
        ASSERT_EQ(0, prlimit(pid, RLIMIT_NOFILE, &restored, nullptr));

        EXPECT_EQ(kCommunication, answer.result) << c.what << std::hex << ": 0x" << answer.result;
        const std::string log = s_gateway->Log().substr(logBefore);
        EXPECT_EQ(std::string::npos, log.find("setupSecurity failed")) << c.what;
        if (c.free > 0) {
            // The log file could be opened again once the connect had closed its socket.
            EXPECT_NE(std::string::npos, log.find("** UaSession::connect failed! 80040000")) << c.what;
        }
        EXPECT_TRUE(std::filesystem::is_empty(rejected)) << c.what;
    }
    // Nothing broke: with descriptors to spare, a connect with security succeeds.
    RixReadWriteAnswer secured = Send(gwcmd::Connect(2, 4, url));
    ASSERT_EQ(0u, secured.result) << std::hex << secured.result;
    EXPECT_EQ(0u, Send(Close(AnswerU32(secured.data, 0))).result);
}

}  // namespace
}  // namespace pdtest
