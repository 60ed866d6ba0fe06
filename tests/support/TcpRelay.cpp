#include "support/TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace pdtest {

namespace {
struct Pair {
    int client;
    int server;
};

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

TcpRelay::~TcpRelay() { stop(); }

bool TcpRelay::start(int targetPort) {
    m_target = targetPort;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 8) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void TcpRelay::stop() {
    if (m_thread.joinable()) {
        char c = 1;
        (void)!write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

std::string TcpRelay::toServer() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_toServer;
}

std::string TcpRelay::toClient() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_toClient;
}

void TcpRelay::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_toServer.clear();
    m_toClient.clear();
}

void TcpRelay::run() {
    std::vector<Pair> pairs;
    char buf[65536];
    for (;;) {
        std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        if (fds[0].revents) break;
        const size_t polled = pairs.size();
        if (fds[1].revents & POLLIN) {
            int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                int s = connectTo(m_target);
                if (s < 0)
                    close(c);
                else
                    pairs.push_back({c, s});
            }
        }
        std::vector<Pair> alive;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Pair p = pairs[i];
            bool open = true;
            for (int side = 0; side < 2 && open && i < polled; ++side) {
                const pollfd& f = fds[2 + 2 * i + static_cast<size_t>(side)];
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = recv(f.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    (side == 0 ? m_toServer : m_toClient).append(buf, static_cast<size_t>(n));
                }
                open = sendAll(side == 0 ? p.server : p.client, buf, static_cast<size_t>(n));
            }
            if (open) {
                alive.push_back(p);
            } else {
                close(p.client);
                close(p.server);
            }
        }
        pairs.swap(alive);
    }
    for (const Pair& p : pairs) {
        close(p.client);
        close(p.server);
    }
}

}  // namespace pdtest
