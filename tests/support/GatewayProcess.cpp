#include "support/GatewayProcess.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>

#include "platform/rix/RixSettings.h"
#include "platform/rix/RixSocket.h"
#include "support/Files.h"
#include "support/Wait.h"

namespace pdtest {

using namespace std::chrono_literals;

uint16_t FreeLoopbackPort() {
    // Peers, simulators and outgoing connections take their ports from the kernel's ephemeral range, so a
    // port picked there could be handed to one of them between this check and the gateway's listen. Ports
    // below that range are given out only on request; a random start keeps parallel tests apart.
    constexpr uint32_t kFirst = 20000, kCount = 12000;
    static std::mt19937 random(std::random_device{}() ^ static_cast<uint32_t>(getpid()));
    const uint32_t start = random() % kCount;
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint16_t candidate = static_cast<uint16_t>(kFirst + (start + i) % kCount);
        uint16_t port = 0;
        int err = 0;
        int fd = RixListenLoopback(candidate, port, err);
        if (fd < 0) continue;
        RixClose(fd);
        return port;
    }
    return 0;
}

GatewayProcess::GatewayProcess() {
    exe_ = dir_.File("pdopcclient");
    launcher_ = exe_;
    std::filesystem::copy_file(PD_GATEWAY_EXE, exe_);
    WriteFileBytes(dir_.File("registry.ini"),
                   "[HKEY_LOCAL_MACHINE\\Software\\Morvane\\Pendra OPC UA Client]\n"
                   "\"logmode\"=dword:00000002\n");
}

GatewayProcess::~GatewayProcess() { Stop(); }

void GatewayProcess::LimitOpenFiles(uint64_t soft, uint64_t hard) {
    launcher_ = dir_.File("start-limited.sh");
    // The soft limit first: a hard limit below the soft one in force is refused.
    WriteFileBytes(launcher_, "#!/bin/sh\nulimit -S -n " + std::to_string(soft) + " && ulimit -H -n " +
                                  std::to_string(hard) + " && exec ./pdopcclient\n");
    std::filesystem::permissions(launcher_, std::filesystem::perms::owner_all);
}

void GatewayProcess::RunAs(uid_t uid, gid_t gid) {
    runAs_ = true;
    uid_ = uid;
    gid_ = gid;
    process_.RunAs(uid, gid);
}

bool GatewayProcess::Start(uint16_t tcpPort) {
    if (runAs_) {
        // The gateway writes its log, its certificates and its PKI folders here.
        namespace fs = std::filesystem;
        if (chown(dir_.Path().c_str(), uid_, gid_) != 0) return false;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.Path()))
            if (lchown(entry.path().c_str(), uid_, gid_) != 0) return false;
    }
    // The child takes the test's environment as it is at the start.
    setenv(kRixServerTcpPortVariable, std::to_string(tcpPort).c_str(), 1);
    bool started = process_.Start(launcher_, dir_.Path(), "PDOPC_REGISTRY");
    unsetenv(kRixServerTcpPortVariable);
    if (!started) return false;
    return WaitUntil([&] { return Log().find("Load config returned") != std::string::npos; }, 60s);
}

bool GatewayProcess::Stop() {
    if (!stopped_) {
        stopped_ = true;
        std::optional<int> status;
        if (process_.Signal(SIGTERM)) status = process_.WaitForExit(120s);
        cleanExit_ = status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    return cleanExit_;
}

std::string GatewayProcess::Log() const { return ReadFileBytes(dir_.File("pdopcclient.txt")); }

}  // namespace pdtest
