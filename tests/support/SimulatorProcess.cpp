/*
 * Runs pdrixsim with its stdin and stdout on pipes and talks to it in lines. Start waits for the
 * "pdrixsim ready" line. Command writes one command and collects its answer lines through
 * ReadLine, which keeps bytes already read but not yet returned in m_buffer. Stop closes stdin,
 * sends SIGTERM and waits up to about 5 s before SIGKILL.
 */
#include "support/SimulatorProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace pdtest {

SimulatorProcess::~SimulatorProcess() { Stop(); }

bool SimulatorProcess::Start(const std::vector<std::string>& arguments, int timeoutMs) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the pipe ends out of the simulator; dup2 clears the flag on descriptors
    // 0 and 1, so only those survive execv.
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    std::string program = std::string(PD_BINARY_DIR) + "/tools/rixsimtool/pdrixsim";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    // The parent's pipe ends are stored even when fork failed, so Stop still closes them.
    if (m_pid < 0) return false;
    std::string line;
    while (ReadLine(line, timeoutMs)) {
        if (line == "pdrixsim ready") return true;
        // Lines printed before readiness are kept in m_error with the failure.
        m_error += line + "\n";
    }
    m_error += "no readiness line";
    return false;
}

bool SimulatorProcess::ReadLine(std::string& line, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0) return false;
        pollfd p{m_out, POLLIN, 0};
        // On a poll time-out or interruption the loop recomputes the time left and ends once the
        // deadline has passed.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t got = read(m_out, chunk, sizeof chunk);
        // End of file or a read error ends the call; a partial line without its newline stays in
        // m_buffer.
        if (got <= 0) return false;
        m_buffer.append(chunk, size_t(got));
    }
}

std::vector<std::string> SimulatorProcess::Command(const std::string& command, int timeoutMs) {
    std::vector<std::string> lines;
    std::string text = command + "\n";
    if (m_in < 0 || write(m_in, text.data(), text.size()) != ssize_t(text.size())) return lines;
    // "dump" and "requests" answer with several lines, ended by "end" or a line starting "error";
    // every other command answers with one line.
    bool listing = command.rfind("dump", 0) == 0 || command.rfind("requests", 0) == 0;
    std::string line;
    while (ReadLine(line, timeoutMs)) {
        lines.push_back(line);
        if (!listing || line == "end" || line.rfind("error", 0) == 0) break;
    }
    return lines;
}

std::string SimulatorProcess::Ask(const std::string& command) {
    std::vector<std::string> lines = Command(command);
    return lines.empty() ? "" : lines.front();
}

void SimulatorProcess::Stop() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // 100 checks 50 ms apart give the simulator up to 5 s to end after SIGTERM.
        for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(50000);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    m_pid = -1;
    if (m_out >= 0) close(m_out);
    m_out = -1;
}

}  // namespace pdtest
