// A controller program that floods the gateway with failing commands grows the log by megabytes a second.
// The log file keeps within its bound and one backup beside it, and the line of the latest command still
// goes to the current file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rixclient/GatewayCommands.h"
#include "rixclient/RixRequester.h"
#include "support/Files.h"
#include "support/GatewayProcess.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

namespace pdtest {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBound = 64 * 1024;
constexpr int kWaitMs = 30000;

size_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

unsigned FileMode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

TEST(LogFileBoundProcessTest, AFloodOfFailingCommandsKeepsTheLogAndItsBackupWithinTheBound) {
    ScopedEnv env({{"PDOPC_LOG_FILE_BYTES", std::to_string(kBound)}});
    GatewayProcess gateway;
    const uint16_t port = FreeLoopbackPort();
    ASSERT_TRUE(gateway.Start(port)) << gateway.Log();
    HRESULT hr = E_FAIL;
    std::unique_ptr<RixRequester> requester = RixRequester::Connect(port, hr);
    ASSERT_TRUE(requester) << std::hex << hr;
    const std::string logPath = gateway.Dir().File("pdopcclient.txt");
    const std::string backupPath = logPath + ".1";

    // Closes of unknown handles, 200 in flight at a time, until the lines logged make five bounds.
    const size_t lineBytes = std::string("** CmdLog: FAILED close hdl 10000000 \r\n").size();
    const uint32_t closes = uint32_t(5 * kBound / lineBytes);
    size_t largest = 0;
    for (uint32_t sent = 0; sent < closes;) {
        std::vector<uint32_t> invokes;
        for (int i = 0; i < 200 && sent < closes; ++i, ++sent) {
            const gwcmd::Request close = gwcmd::Close(0x10000000u + sent);
            uint32_t invoke = 0;
            ASSERT_EQ(S_OK, requester->SendReadWrite(gwcmd::kIndexGroup, close.offset, close.readLength, close.data,
                                                     invoke));
            invokes.push_back(invoke);
        }
        for (uint32_t invoke : invokes) {
            RixReadWriteAnswer answer;
            ASSERT_EQ(S_OK, requester->WaitReadWrite(invoke, kWaitMs, answer));
            EXPECT_EQ(0xE4DD0112u, answer.result);
        }
        largest = std::max(largest, FileSize(logPath));
    }
    // The latest command's line is in the current file.
    const gwcmd::Request latest = gwcmd::Close(0x7ABCDEF0u);
    RixReadWriteAnswer last;
    ASSERT_EQ(S_OK, requester->ReadWrite(gwcmd::kIndexGroup, latest.offset, latest.readLength, latest.data, kWaitMs,
                                         last));
    EXPECT_TRUE(WaitUntil([&] { return gateway.Log().find("FAILED close hdl 7abcdef0 ") != std::string::npos; }, 20s));

    EXPECT_LE(largest, size_t(kBound));
    EXPECT_LE(FileSize(logPath), size_t(kBound));
    EXPECT_LE(FileSize(backupPath), size_t(kBound));
    EXPECT_GT(FileSize(backupPath), size_t(kBound) - 512) << "no full backup beside the log";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(gateway.Dir().Path()))
        if (entry.path().filename().string().rfind("pdopcclient.txt", 0) == 0) names.push_back(entry.path().filename());
    EXPECT_EQ(2u, names.size()) << "one backup only";
    EXPECT_EQ(0640u, FileMode(logPath));
    EXPECT_EQ(0640u, FileMode(backupPath));
    EXPECT_TRUE(gateway.Stop());
}

}  // namespace
}  // namespace pdtest
