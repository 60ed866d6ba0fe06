// A program started as a child process for process-level tests; killed if still running at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace pdtest {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs `program` without arguments in `workDir`; environment variables named in `unsetEnv` (comma
    // separated) are removed for the child. Returns false when the child could not be started.
    bool Start(const std::string& program, const std::string& workDir, const std::string& unsetEnv = "");
    // The next Start runs the child as this user and group, without supplementary groups (the test must be
    // root); the child ends with status 125 when it cannot take them.
    void RunAs(uid_t uid, gid_t gid) {
        m_uid = uid;
        m_gid = gid;
        m_runAs = true;
    }
    bool Signal(int signal);
    // The child's process id while it runs (not yet waited for), else -1.
    pid_t Pid() const { return m_pid; }
    // The raw wait status once the child has ended, or nothing when it still runs after the time-out.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    bool m_runAs = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

}  // namespace pdtest
