#include "support/ChildProcess.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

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
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::stringstream names(unsetEnv);
        std::string name;
        while (std::getline(names, name, ',')) {
            if (!name.empty()) unsetenv(name.c_str());
        }
        if (chdir(workDir.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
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
