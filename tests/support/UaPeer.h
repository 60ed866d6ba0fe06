#pragma once
// Starts the node-opcua test peer (tests/peer/server.js) as a child process, waits for its readiness line and
// stops it again. One peer per test program is enough (see sharedPeer()).
// Each peer has a folder of its own for its log and (unless the arguments name one with --pki) its PKI. A PKI
// folder without a certificate starts as a copy of the one made once per test run (peerPkiTemplate()), because
// making a certificate is the slow part of a peer's start-up.
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

#include "support/TempDir.h"

namespace pdtest {

// Generous: only a peer that never comes up should hit it, also on a loaded two-core machine.
constexpr int kPeerReadyTimeoutMs = 120000;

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
    // Returns false (with the reason and the last lines of the peer's log in error()) when it did not come up.
    bool start(int port = 0, int timeoutMs = kPeerReadyTimeoutMs);
    // SIGKILL, as a crash would do; the port stays the same for a restart.
    void kill();
    // SIGTERM and wait (bounded).
    void stop();
    bool restart(int timeoutMs = kPeerReadyTimeoutMs) { kill(); return start(m_port, timeoutMs); }

    bool running() const { return m_pid > 0; }
    int port() const { return m_port; }
    std::string endpointUrl() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_port); }
    const std::string& error() const { return m_error; }
    pid_t pid() const { return m_pid; }
    // What the peer wrote to standard error (node-opcua's log), over all its starts.
    std::string logFile() const;
    // The peer's report of every session that a client activated, oldest first: "<policy> <mode> anonymous" or
    // "<policy> <mode> user <name>" (server.js), over all its starts.
    std::vector<std::string> sessions() const;
    // The report of the first session activated after `before` reports, waited for up to timeoutMs; empty when
    // none came.
    std::string sessionAfter(size_t before, int timeoutMs = 30000) const;
    // The reason of every session that ended, oldest first: "CloseSession" when the client closed it (server.js),
    // over all its starts.
    std::vector<std::string> closedSessions() const;

private:
    void reap(int timeoutMs);
    std::string commandLine(const std::vector<std::string>& args) const;
    std::string failure(const std::string& what, const std::vector<std::string>& args) const;

    std::unique_ptr<TempDir> m_home;  // made on the first start, kept over restarts
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
    std::vector<std::string> m_args;
};

// The peer shared by all tests of one program, started on first use; nullptr (and a test failure message in
// reason) when it cannot start.
UaPeer* sharedPeer(std::string* reason = nullptr);

// The PKI folder the peers start from (server.js --make-pki), made now under a file lock when the test run has
// not made it yet; empty when it cannot be made (peers then make their own certificate).
std::string peerPkiTemplate();

// The last lines of a text file, for failure messages.
std::string lastLines(const std::string& path, int count);

}  // namespace pdtest
