#include "support/GatewayProcess.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/rix/RixSettings.h"
#include "platform/rix/RixSocket.h"
#include "support/Files.h"
#include "support/Wait.h"

namespace pdtest {

using namespace std::chrono_literals;

uint16_t FreeLoopbackPort() {
    uint16_t port = 0;
    int err = 0;
    int fd = RixListenLoopback(0, port, err);
    RixClose(fd);
    return port;
}

GatewayProcess::GatewayProcess() {
    exe_ = dir_.File("pdopcclient");
    std::filesystem::copy_file(PD_GATEWAY_EXE, exe_);
    WriteFileBytes(dir_.File("registry.ini"),
                   "[HKEY_LOCAL_MACHINE\\Software\\Morvane\\Pendra OPC UA Client]\n"
                   "\"logmode\"=dword:00000002\n");
}

GatewayProcess::~GatewayProcess() { Stop(); }

bool GatewayProcess::Start(uint16_t tcpPort) {
    // The child takes the test's environment as it is at the start.
    setenv(kRixServerTcpPortVariable, std::to_string(tcpPort).c_str(), 1);
    bool started = process_.Start(exe_, dir_.Path(), "PDOPC_REGISTRY");
    unsetenv(kRixServerTcpPortVariable);
    if (!started) return false;
    return WaitUntil([&] { return Log().find("Load config returned") != std::string::npos; }, 60s);
}

bool GatewayProcess::Stop() {
    if (!stopped_) {
        stopped_ = true;
        std::optional<int> status;
        if (process_.Signal(SIGTERM)) status = process_.WaitForExit(30s);
        cleanExit_ = status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    return cleanExit_;
}

std::string GatewayProcess::Log() const { return ReadFileBytes(dir_.File("pdopcclient.txt")); }

}  // namespace pdtest
