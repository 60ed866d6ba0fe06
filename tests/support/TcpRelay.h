#pragma once
// A TCP relay on 127.0.0.1 that forwards every connection to a target port and records the bytes that pass in
// each direction, so that tests can look at what went over the wire.
#include <mutex>
#include <string>
#include <thread>

namespace pdtest {

class TcpRelay {
public:
    TcpRelay() = default;
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // Listens on a free port of 127.0.0.1 and forwards to 127.0.0.1:targetPort. False when it cannot listen.
    bool start(int targetPort);
    void stop();
    int port() const { return m_port; }

    // Everything sent by the clients (toServer) and by the target (toClient) so far.
    std::string toServer() const;
    std::string toClient() const;
    void clear();

private:
    void run();

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    int m_target = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::string m_toServer;
    std::string m_toClient;
};

}  // namespace pdtest
