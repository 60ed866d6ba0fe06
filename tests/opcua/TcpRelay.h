// A TCP relay on 127.0.0.1 between the session object and the peer that counts the connections it accepts,
// so that a test can prove that nothing was sent. In silent mode it accepts connections and never answers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pdtest {

class TcpRelay {
public:
    // targetPort 0: silent mode.
    explicit TcpRelay(int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    bool ok() const { return m_listen >= 0; }
    int port() const { return m_port; }
    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_port); }
    int connections() const { return m_connections.load(); }
    // Cuts every open connection (the listener stays).
    void cutAll();

private:
    void acceptLoop();
    void pump(int client, int server);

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
};

}  // namespace pdtest
