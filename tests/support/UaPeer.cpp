#include "support/UaPeer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdtest {

namespace {
using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

UaPeer::~UaPeer() { stop(); }

bool UaPeer::start(int port, int timeoutMs) {
    m_error.clear();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    const std::string dir = std::string(PD_SOURCE_DIR) + "/tests/peer";
    const std::string script = dir + "/server.js";
    const std::string portText = std::to_string(port);
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        m_error = "fork failed";
        return false;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        // node-opcua is chatty; its log goes to a file beside the build so that test output stays readable.
        int log = open((std::string(PD_BINARY_DIR) + "/ua-peer.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) dup2(log, STDERR_FILENO);
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<const char*> argv = {"node", "--security-revert=CVE-2023-46809", script.c_str(), "--port",
                                         portText.c_str()};
        for (const auto& a : m_args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execvp("node", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(out[1]);
    m_pid = pid;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    bool ready = false;
    while (!ready) {
        pollfd p{out[0], POLLIN, 0};
        int n = poll(&p, 1, msLeft(end));
        if (n <= 0) {
            m_error = "peer not ready in time";
            break;
        }
        char buf[256];
        ssize_t got = read(out[0], buf, sizeof buf);
        if (got <= 0) {
            m_error = "peer exited before it was ready (see ua-peer.log in the build folder)";
            break;
        }
        text.append(buf, static_cast<size_t>(got));
        size_t pos;
        while ((pos = text.find('\n')) != std::string::npos) {
            const std::string line = text.substr(0, pos);
            text.erase(0, pos + 1);
            if (line.compare(0, 6, "READY ") == 0) {
                m_port = std::atoi(line.c_str() + 6);
                ready = m_port > 0;
            }
        }
    }
    close(out[0]);
    if (!ready) {
        kill();
        return false;
    }
    return true;
}

void UaPeer::reap(int timeoutMs) {
    if (m_pid <= 0) return;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t r = waitpid(m_pid, nullptr, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD)) break;
        if (msLeft(end) == 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        usleep(10 * 1000);  // polling a child's exit; bounded by the deadline above
    }
    m_pid = -1;
}

void UaPeer::kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    reap(5000);
}

void UaPeer::stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    reap(5000);
}

UaPeer* sharedPeer(std::string* reason) {
    static std::mutex lock;
    static std::unique_ptr<UaPeer> peer;
    static bool tried = false;
    static std::string why;
    std::lock_guard<std::mutex> guard(lock);
    if (!tried) {
        tried = true;
        peer = std::make_unique<UaPeer>();
        if (!peer->start()) {
            why = peer->error();
            peer.reset();
        }
    }
    if (reason) *reason = why;
    return peer.get();
}

}  // namespace pdtest
