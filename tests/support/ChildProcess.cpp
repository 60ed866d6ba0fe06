/*
 * Starts a program as a forked child with a trimmed environment, optionally under another user and
 * group, then signals and reaps it. Start records the child's pid, which Signal and WaitForExit
 * act on. WaitForExit sets the pid back to -1 once the child is reaped, so later Signal calls
 * return false and the destructor does nothing. Otherwise the destructor kills and reaps the
 * child.
 */
#include "support/ChildProcess.h"

#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "support/Wait.h"

namespace pdtest {

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

bool ChildProcess::Start(const std::string& program, const std::string& workDir, const std::string& unsetEnv) {
    // Everything the child needs is prepared before fork: between fork and exec only async-signal-safe calls.
    std::vector<std::string> removed;
    std::stringstream names(unsetEnv);
    for (std::string name; std::getline(names, name, ',');) {
        // The appended "=" makes the prefix match the whole name only, so removing "PATH" does not
        // also drop "PATHX=..."; empty names such as those from ",," are skipped.
        if (!name.empty()) removed.push_back(name + "=");
    }
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry) {
        bool keep = true;
        for (const std::string& prefix : removed) {
            if (std::strncmp(*entry, prefix.c_str(), prefix.size()) == 0) keep = false;
        }
        // The pointers are those of environ itself, so each kept entry is passed to the child byte
        // for byte.
        if (keep) env.push_back(*entry);
    }
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Groups are cleared and the gid is set before setuid, because once the uid is given up
        // the process may no longer change its groups. Exit statuses 125, 126 and 127 tell apart a
        // failed identity change, a failed chdir and a failed exec.
        if (m_runAs && (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0)) _exit(125);
        if (chdir(workDir.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv, env.data());
        _exit(127);
    }
    m_pid = pid;
    return true;
}

bool ChildProcess::Signal(int signal) { return m_pid > 0 && kill(m_pid, signal) == 0; }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return std::nullopt;
    int status = 0;
    bool ended = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout);
    if (!ended) return std::nullopt;
    m_pid = -1;
    return status;
}

}  // namespace pdtest
