// A TCP relay on 127.0.0.1 between a client under test and a peer. It counts the connections it accepts (so that
// a test can prove that nothing was sent) and records the bytes that pass in each direction (so that a test can
// look at what went over the wire). In silent mode it accepts connections and never answers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pdtest {

class TcpRelay {
public:
    // Listens on a free port of 127.0.0.1 and forwards every connection to 127.0.0.1:targetPort.
    // targetPort 0: silent mode. A connection whose target cannot be reached is held open silently too.
    explicit TcpRelay(int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // False when the relay could not listen.
    bool ok() const { return m_listen >= 0; }
    int port() const { return m_port; }
    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_port); }
    int connections() const { return m_connections.load(); }
    // Cuts every open connection (the listener stays).
    void cutAll();

    // Everything sent by the clients (toServer) and by the target (toClient) so far.
    std::string toServer() const;
    std::string toClient() const;
    void clear();

private:
    void acceptLoop();
    void pump(int client, int server);
    void record(bool toServer, const char* data, size_t len);

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::vector<int> m_open;  // sockets of open connections, guarded by m_lock
    std::vector<std::thread> m_pumps;
    std::thread m_acceptor;
    mutable std::mutex m_recordLock;
    std::string m_toServer;  // guarded by m_recordLock
    std::string m_toClient;  // guarded by m_recordLock
};

}  // namespace pdtest
