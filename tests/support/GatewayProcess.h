// The real gateway executable run as a child process in a temporary installation folder of its own, logging
// to its log file, serving controller programs on a TCP port of the test's choosing.
#pragma once

#include <cstdint>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace pdtest {

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
uint16_t FreeLoopbackPort();

class GatewayProcess {
public:
    // Copies the executable and writes registry.ini with log mode 2 (the log file only).
    GatewayProcess();
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    // The installation folder: put clientconfig.xml, rixroutes.ini and the like here before Start.
    const TempDir& Dir() const { return dir_; }

    // The next Start runs the gateway with these limits of open descriptors, as a service manager may start
    // it (through the shell's ulimit, so the process id stays the gateway's).
    void LimitOpenFiles(uint64_t soft, uint64_t hard);
    // The next Start runs the gateway as this user and group (the test must be root), with its folder theirs.
    void RunAs(uid_t uid, gid_t gid);
    // Starts the gateway serving controller programs on the TCP port and waits until it has loaded its
    // configuration (the log line "Load config returned").
    bool Start(uint16_t tcpPort);
    // SIGTERM; true when the gateway ended by itself with exit status 0 within 2 minutes (a stop may take its
    // groups' 10 s each and more). Once stopped, the first outcome.
    bool Stop();
    std::string Log() const;
    // The running gateway's process id (e.g. to read its CPU time), -1 before Start.
    pid_t Pid() const { return process_.Pid(); }

private:
    TempDir dir_;
    std::string exe_;
    std::string launcher_;  // what Start runs: the executable, or a script that sets limits first
    ChildProcess process_;
    bool runAs_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool stopped_ = false;
    bool cleanExit_ = false;
};

}  // namespace pdtest
