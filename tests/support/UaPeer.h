#pragma once
// Starts the node-opcua test peer (tests/peer/server.js) as a child process, waits for its readiness line and
// stops it again. One peer per test program is enough (see sharedPeer()).
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace pdtest {

class UaPeer {
public:
    // args: command-line arguments of server.js besides --port (e.g. "--gateway", "--secure").
    explicit UaPeer(std::vector<std::string> args = {}) : m_args(std::move(args)) {}
    ~UaPeer();
    UaPeer(const UaPeer&) = delete;
    UaPeer& operator=(const UaPeer&) = delete;

    // Further command-line arguments of server.js (e.g. "--secure", "--pki", dir), used by the next start.
    void setArguments(std::vector<std::string> args) { m_args = std::move(args); }

    // Starts the peer on the given port (0: a free one) and waits up to timeoutMs for "READY <port>".
    // Returns false (with the reason in error()) when it did not come up.
    bool start(int port = 0, int timeoutMs = 30000);
    // SIGKILL, as a crash would do; the port stays the same for a restart.
    void kill();
    // SIGTERM and wait (bounded).
    void stop();
    bool restart(int timeoutMs = 30000) { kill(); return start(m_port, timeoutMs); }

    bool running() const { return m_pid > 0; }
    int port() const { return m_port; }
    std::string endpointUrl() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_port); }
    const std::string& error() const { return m_error; }
    pid_t pid() const { return m_pid; }

private:
    void reap(int timeoutMs);

    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
    std::vector<std::string> m_args;
};

// The peer shared by all tests of one program, started on first use; nullptr (and a test failure message in
// reason) when it cannot start.
UaPeer* sharedPeer(std::string* reason = nullptr);

}  // namespace pdtest
