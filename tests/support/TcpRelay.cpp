/*
 * Relays TCP connections on the loopback interface. The constructor binds a listener on a port the
 * system picks and starts one accept thread. That thread connects each accepted client to the
 * target port and hands both sockets to a pump thread of its own. Pumps copy bytes both ways and
 * append them to the two records under m_recordLock, while open sockets sit in m_open under m_lock
 * so that cutAll can shut them down from another thread. The destructor sets m_stop, wakes the
 * accept thread through the pipe, joins it, cuts every connection and only then joins the pumps.
 */
#include "support/TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace pdtest {

namespace {

// Returns a connected socket or -1; the accept loop treats -1 as silent mode for that one
// connection.
int ConnectTo(int port) {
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

bool SendAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE; partial
        // sends are resumed from where they stopped.
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(int targetPort) : m_target(targetPort) {
    // Without the wake pipe the constructor returns before listening, so ok() is false and no
    // thread starts.
    if (pipe2(m_wake, O_CLOEXEC) != 0) return;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding port 0 lets the system choose a free port, which getsockname then reads back into a.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    m_listen = fd;
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

TcpRelay::~TcpRelay() {
    m_stop = true;
    if (m_wake[1] >= 0) (void)!write(m_wake[1], "x", 1);
    // The acceptor is joined before cutAll so that no new pump or socket is added while
    // connections are cut and m_pumps is walked without the lock.
    if (m_acceptor.joinable()) m_acceptor.join();
    cutAll();
    for (auto& t : m_pumps) t.join();
    if (m_listen >= 0) close(m_listen);
    for (int fd : m_wake)
        if (fd >= 0) close(fd);
}

void TcpRelay::cutAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : m_open) shutdown(fd, SHUT_RDWR);
}

std::string TcpRelay::toServer() const {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_toServer;
}

std::string TcpRelay::toClient() const {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_toClient;
}

void TcpRelay::clear() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_toServer.clear();
    m_toClient.clear();
}

void TcpRelay::record(bool toServer, const char* data, size_t len) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    (toServer ? m_toServer : m_toClient).append(data, len);
}

void TcpRelay::acceptLoop() {
    while (!m_stop) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A failed poll or a wake byte only sends the loop back to recheck m_stop.
        if (poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) continue;
        int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++m_connections;
        int server = m_target ? ConnectTo(m_target) : -1;
        std::lock_guard<std::mutex> guard(m_lock);
        m_open.push_back(client);
        if (server >= 0) m_open.push_back(server);
        m_pumps.emplace_back([this, client, server] { pump(client, server); });
    }
}

// Copies and records bytes both ways until either side closes or the relay is cut; in silent mode only waits.
void TcpRelay::pump(int client, int server) {
    char buffer[16384];
    for (;;) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // The 200 ms time-out lets a pump notice m_stop even when no byte arrives; in silent mode
        // only the client socket is polled and its bytes are dropped.
        if (poll(p, server >= 0 ? 2 : 1, 200) < 0) break;
        if (m_stop) break;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                closed = true;
            } else if (server >= 0) {
                // The client side, i == 0, is recorded as toServer and forwarded to the server
                // socket.
                record(i == 0, buffer, static_cast<size_t>(n));
                closed = !SendAll(i == 0 ? server : client, buffer, static_cast<size_t>(n));
            }
        }
        if (closed) break;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : {client, server}) {
        if (fd < 0) continue;
        m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
        close(fd);
    }
}

}  // namespace pdtest
