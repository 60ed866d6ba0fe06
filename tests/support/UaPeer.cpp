/*
 * Runs the node-opcua peer script as a child process: start forks node with the peer's arguments,
 * reads its standard output until a "READY <port>" line, and sends standard error to a log file in
 * the peer's own temporary folder. Session reports are later read back from that log by line
 * prefix. Before a start, the PKI folder is seeded from a template made once per build folder,
 * guarded by an in-process mutex and a file lock across processes. kill and stop signal the child
 * and reap it with a bounded wait that escalates to SIGKILL.
 */
#include "support/UaPeer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdtest {

namespace {
using Clock = std::chrono::steady_clock;

// Milliseconds until end, never negative, so the result can be passed straight to poll as a
// time-out.
int msLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

const std::string& peerDir() {
    static const std::string dir = std::string(PD_SOURCE_DIR) + "/tests/peer";
    return dir;
}

// Runs node with the arguments in the peer folder, output to logPath; waits for its end (bounded).
bool runNode(const std::vector<std::string>& args, const std::string& logPath, int timeoutMs) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        // Exit codes 126 and 127 tell a failed chdir from a failed exec.
        if (chdir(peerDir().c_str()) != 0) _exit(126);
        std::vector<const char*> argv = {"node", "--security-revert=CVE-2023-46809"};
        for (const auto& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execvp("node", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return false;
        // At the deadline the child is killed and reaped so that it does not outlive the call.
        if (msLeft(end) == 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        usleep(20 * 1000);  // polling a child's exit; bounded by the deadline above
    }
    // Success needs a normal exit with status 0; a signal or any other status counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool hasCertificate(const std::string& pki) {
    std::error_code ec;
    return std::filesystem::exists(pki + "/own/certs/certificate.pem", ec) &&
           std::filesystem::exists(pki + "/own/private/private_key.pem", ec);
}

// Gives an empty or new PKI folder the certificate of the template; a folder that has one keeps it.
void seedPki(const std::string& pki) {
    // A folder that already holds both files is left alone; otherwise the template is copied in
    // with skip_existing, so files already present are kept, and copy errors are ignored.
    if (hasCertificate(pki)) return;
    const std::string from = peerPkiTemplate();
    if (from.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(pki, ec);
    std::filesystem::copy(from, pki, std::filesystem::copy_options::recursive |
                                         std::filesystem::copy_options::skip_existing, ec);
}

// The rest of every line of the peer's log that starts with the prefix.
std::vector<std::string> reportsOf(const std::string& logFile, const std::string& prefix) {
    std::vector<std::string> reports;
    std::ifstream in(logFile);
    std::string line;
    while (std::getline(in, line)) {
        // A line shorter than the prefix never matches; a missing log gives no reports.
        if (line.compare(0, prefix.size(), prefix) == 0) reports.push_back(line.substr(prefix.size()));
    }
    return reports;
}

}  // namespace

std::string lastLines(const std::string& path, int count) {
    std::ifstream in(path);
    std::deque<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
        // Only the last count lines are kept while reading, so a long log costs no more memory
        // than count lines.
        if (static_cast<int>(lines.size()) > count) lines.pop_front();
    }
    std::string text;
    for (const auto& l : lines) text += "  | " + l + "\n";
    return text.empty() ? "  (nothing logged)\n" : text;
}

std::string peerPkiTemplate() {
    static std::mutex lock;
    // The mutex serialises threads of this process; the flock below serialises separate test
    // programs.
    std::lock_guard<std::mutex> guard(lock);
    const std::string folder = std::string(PD_BINARY_DIR) + "/peer-pki";
    if (hasCertificate(folder)) return folder;
    // Several test programs may get here at once when they run without the test run's set-up step.
    int fd = open((folder + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return "";
    flock(fd, LOCK_EX);
    // Checked again under the lock because another program may have made the folder while this one
    // waited. A folder without a certificate is removed first, and the outcome of runNode is
    // judged only by whether the certificate exists afterwards.
    if (!hasCertificate(folder)) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        runNode({"server.js", "--secure", "--make-pki", folder}, folder + ".log", kPeerReadyTimeoutMs);
    }
    // Closing the descriptor releases the flock.
    close(fd);
    return hasCertificate(folder) ? folder : "";
}

UaPeer::~UaPeer() { stop(); }

std::string UaPeer::logFile() const { return m_home ? m_home->File("peer.log") : std::string(); }

std::vector<std::string> UaPeer::sessions() const { return reportsOf(logFile(), "SESSION "); }

std::vector<std::string> UaPeer::closedSessions() const { return reportsOf(logFile(), "CLOSED "); }

std::string UaPeer::sessionAfter(size_t before, int timeoutMs) const {
    // Polled here rather than through WaitUntil: the benchmarks build this file without the rest of the support.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> reports = sessions();
    while (reports.size() <= before && msLeft(end) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reports = sessions();
    }
    // reports[before] is the report that follows the first before ones; for example, before 2
    // returns the third session.
    return reports.size() > before ? reports[before] : std::string();
}

std::string UaPeer::commandLine(const std::vector<std::string>& args) const {
    std::string text = "node server.js";
    for (const auto& a : args) text += " " + a;
    return text;
}

std::string UaPeer::failure(const std::string& what, const std::vector<std::string>& args) const {
    return "peer `" + commandLine(args) + "` " + what + "; the last lines of its log (" + logFile() + "):\n" +
           lastLines(logFile(), 20);
}

bool UaPeer::start(int port, int timeoutMs) {
    m_error.clear();
    if (!m_home) m_home = std::make_unique<TempDir>();
    std::vector<std::string> args = m_args;
    // An explicit "--pki dir" pair in the arguments wins; otherwise the peer's own folder is
    // appended. Either way the folder is seeded before the child starts.
    auto pkiArg = std::find(args.begin(), args.end(), std::string("--pki"));
    std::string pki;
    if (pkiArg != args.end() && pkiArg + 1 != args.end()) {
        pki = *(pkiArg + 1);
    } else {
        pki = m_home->File("pki");
        args.insert(args.end(), {"--pki", pki});
    }
    seedPki(pki);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    const std::string& dir = peerDir();
    const std::string script = dir + "/server.js";
    const std::string portText = std::to_string(port);
    const std::string logPath = logFile();
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        m_error = "fork failed";
        return false;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        // node-opcua is chatty; its log goes to a file of this peer so that test output stays readable.
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) dup2(log, STDERR_FILENO);
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<const char*> argv = {"node", "--security-revert=CVE-2023-46809", script.c_str(), "--port",
                                         portText.c_str()};
        for (const auto& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execvp("node", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // The parent closes its copy of the write end so that read returns 0, taken as an early exit,
    // once the child's stdout closes.
    close(out[1]);
    // m_pid is set before waiting so that kill() can end a child that never gets ready.
    m_pid = pid;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    bool ready = false;
    while (!ready) {
        pollfd p{out[0], POLLIN, 0};
        int n = poll(&p, 1, msLeft(end));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The time-out is reported in whole seconds by integer division; for example, 1500 ms
            // shows as 1 s.
            m_error = failure("printed no READY line within " + std::to_string(timeoutMs / 1000) + " s", args);
            break;
        }
        char buf[256];
        ssize_t got = read(out[0], buf, sizeof buf);
        if (got <= 0) {
            m_error = failure("exited before it printed its READY line", args);
            break;
        }
        text.append(buf, static_cast<size_t>(got));
        size_t pos;
        // Complete lines are cut off the front of text; a partial line stays for the next read.
        while ((pos = text.find('\n')) != std::string::npos) {
            const std::string line = text.substr(0, pos);
            text.erase(0, pos + 1);
            if (line.compare(0, 6, "READY ") == 0) {
                m_port = std::atoi(line.c_str() + 6);
                // A READY line whose port does not parse to a positive number does not count as
                // ready.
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
        // ECHILD means there is no such child left to wait for, which also ends the wait.
        if (r == m_pid || (r < 0 && errno == ECHILD)) break;
        if (msLeft(end) == 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        usleep(10 * 1000);  // polling a child's exit; bounded by the deadline above
    }
    // m_pid is reset in every case, so running() is false afterwards while m_port is kept for a
    // restart.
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
    // A child that ignores SIGTERM is killed by reap after 5 s.
    reap(5000);
}

UaPeer* sharedPeer(std::string* reason) {
    static std::mutex lock;
    static std::unique_ptr<UaPeer> peer;
    static bool tried = false;
    static std::string why;
    std::lock_guard<std::mutex> guard(lock);
    // The start is tried only once per process: after a failure every later call returns nullptr
    // with the same remembered reason.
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
