// The real gateway, run as an unprivileged user, when the system lets it start no more threads (the user's
// process limit reached): a connect, whose session needs the keep-alive thread, fails with the code of a
// connect that lacks a system resource and leaves no session at the server; the gateway runs on, connects once
// threads can start again, and stops in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process/CommandsFixture.h"
#include "rixclient/SimpleCommandRequests.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace pdtest {
namespace {

using namespace gwcmd;
using namespace std::chrono_literals;

// nobody: a user whose process limit the kernel enforces, unlike root's.
constexpr uid_t kUnprivileged = 65534;
constexpr uint32_t kCommunication = 0xE4DD0110u;

// The real user id of a running process, -1 when it cannot be read.
long RealUid(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
    return -1;
}

// Sets the soft limit on the processes (threads included) of the gateway's user, as the gateway sees it. The
// test's root lacks the capability to change another user's process limits in some containers, so a child that
// has become that user does it, as the user may for its own processes.
void LimitThreads(pid_t pid, rlim_t soft) {
    const pid_t child = fork();
    ASSERT_LE(0, child);
    if (child == 0) {
        // Between fork and exit only system calls: the test's other threads may hold locks.
        if (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0) _exit(1);
        rlimit limit{};
        if (prlimit(pid, RLIMIT_NPROC, nullptr, &limit) != 0) _exit(2);
        limit.rlim_cur = soft < limit.rlim_max ? soft : limit.rlim_max;
        _exit(prlimit(pid, RLIMIT_NPROC, &limit, nullptr) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

class ThreadLimitProcessTest : public CommandsProcessFixture {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;  // each test skips
        StartSuite({}, [](GatewayProcess& gateway) { gateway.RunAs(kUnprivileged, kUnprivileged); });
    }
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "only root can run the gateway as another user";
        CommandsProcessFixture::SetUp();
    }
    void TearDown() override {
        if (s_gateway && s_gateway->Pid() > 0) LimitThreads(s_gateway->Pid(), RLIM_INFINITY);
    }
};

TEST_F(ThreadLimitProcessTest, AConnectWithoutAThreadFailsAndTheGatewayRunsOn) {
    const pid_t pid = s_gateway->Pid();
    ASSERT_EQ(long(kUnprivileged), RealUid(pid)) << "the limit is enforced only for an unprivileged user";
    const std::string url = s_peer->endpointUrl();
    struct Case {
        const char* what;
        uint32_t group;
        Request request;
    };
    // The first connect of the gateway's life would start the keep-alive thread; the simple connect comes after
    // one that failed, which must have left the thread unstarted and nothing behind.
    const Case cases[] = {
        {"connect", kIndexGroup, gwcmd::Connect(1, 1, url)},
        {"simple connect", simplecmd::kIndexGroup, Request{simplecmd::kConnect, 4, simplecmd::ConnectRequest(url, 1, 1)}},
    };
    // Below the threads the gateway has now: no thread of it can start.
    LimitThreads(pid, 1);
    for (const Case& c : cases) {
        const size_t logged = LogSize();
        const size_t closedBefore = s_peer->closedSessions().size();
        const RixReadWriteAnswer answer = SendRaw(c.request.offset, c.request.readLength, c.request.data, c.group);
        EXPECT_EQ(kCommunication, answer.result) << c.what << std::hex << ": 0x" << answer.result;
        EXPECT_TRUE(LoggedAfter(logged, "** UaSession::connect failed! 80040000 **********************")) << c.what;
        // The session that the server made and activated is closed again, not left there until its time-out.
        EXPECT_TRUE(WaitUntil([&] { return s_peer->closedSessions().size() > closedBefore; }, 30s)) << c.what;
        if (s_peer->closedSessions().size() > closedBefore) {
            EXPECT_EQ("CloseSession", s_peer->closedSessions()[closedBefore]) << c.what;
        }
        // The gateway runs on and answers the next request.
        RixDeviceInfoAnswer info;
        EXPECT_EQ(S_OK, requester->ReadDeviceInfo(kCommandWaitMs, info)) << c.what;
    }
    EXPECT_EQ(std::string::npos, s_gateway->Log().find("CmdLog: SUCCESS connect")) << s_gateway->Log();

    // Once threads can start again, a connect succeeds and its session is kept alive.
    LimitThreads(pid, RLIM_INFINITY);
    const uint32_t connection = Connect();
    ASSERT_NE(0u, connection);
    EXPECT_EQ(0u, Send(Close(connection)).result);
}

// Without the thread that receives the stop signals, nothing could stop the gateway in order: it does not
// start, and says why.
TEST(GatewayWithoutThreadsProcessTest, DoesNotStartAndSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the gateway as another user";
    TempDir dir;
    const std::string exe = dir.File("pdopcclient"), errors = dir.File("stderr.txt");
    std::filesystem::copy_file(PD_GATEWAY_EXE, exe);
    ASSERT_EQ(0, chown(dir.Path().c_str(), kUnprivileged, kUnprivileged));
    ASSERT_EQ(0, chown(exe.c_str(), kUnprivileged, kUnprivileged));
    // The leak check of a sanitizer build needs a thread at the exit, which the limit refuses it too.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0) environment.emplace_back(*variable);
    const char* asan = getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    const pid_t child = fork();
    ASSERT_LE(0, child);
    if (child == 0) {
        // The limit after the change of user: a user over its limit at that moment could not exec.
        const int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 2) < 0 || chdir(dir.Path().c_str()) != 0) _exit(120);
        if (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0) _exit(121);
        rlimit limit{};
        if (getrlimit(RLIMIT_NPROC, &limit) != 0) _exit(122);
        limit.rlim_cur = 1;
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(123);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        execve(exe.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 60s));
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos,
              ReadFileBytes(errors).find("pdopcclient: not started: no thread can be started to receive the stop "
                                         "signals (Resource temporarily unavailable)"))
        << ReadFileBytes(errors);
}

}  // namespace
}  // namespace pdtest
