#include "uastack/transport/TcpSocket.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "uastack/transport/LiveSockets.h"

namespace uastack {

namespace {

void closeSocket(int fd) {
    LiveSockets::remove(fd);
    ::close(fd);
}

// A socket that failed because the stack stopped tells so, whatever the socket call said.
OpcUa_StatusCode failure(OpcUa_StatusCode status) {
    return LiveSockets::stopped() ? OpcUa_BadShutdown : status;
}

OpcUa_StatusCode connectOne(const addrinfo* ai, const Deadline& deadline, int& fdOut) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) return OpcUa_BadCommunicationError;
    if (!LiveSockets::add(fd)) {
        ::close(fd);
        return OpcUa_BadShutdown;
    }
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
        closeSocket(fd);
        return failure(OpcUa_BadCommunicationError);
    }
    if (rc != 0) {
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            int n = ::poll(&p, 1, deadline.remainingMs());
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                closeSocket(fd);
                return OpcUa_BadTimeout;
            }
            if (n < 0) {
                closeSocket(fd);
                return OpcUa_BadCommunicationError;
            }
            break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            closeSocket(fd);
            return failure(OpcUa_BadCommunicationError);
        }
    }
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fdOut = fd;
    return OpcUa_Good;
}

}  // namespace

OpcUa_StatusCode TcpSocket::connect(const std::string& host, const std::string& port, const Deadline& deadline) {
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    // Every failure to resolve the name (unknown, or no name service reachable) means the host cannot be found.
    if (rc != 0 || list == nullptr) return rc == EAI_MEMORY || rc == EAI_SYSTEM ? OpcUa_BadCommunicationError
                                                                               : OpcUa_BadHostUnknown;
    OpcUa_StatusCode status = OpcUa_BadCommunicationError;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if (deadline.expired()) {
            status = OpcUa_BadTimeout;
            break;
        }
        status = connectOne(ai, deadline, m_fd);
        if (status == OpcUa_Good || status == OpcUa_BadTimeout || status == OpcUa_BadShutdown) break;
    }
    ::freeaddrinfo(list);
    m_recvTimeoutMs = m_sendTimeoutMs = -1;
    return status;
}

OpcUa_StatusCode TcpSocket::setTimeout(int option, int& cachedMs, const Deadline& deadline) {
    const int ms = deadline.remainingMs();
    if (ms <= 0) return OpcUa_BadTimeout;
    // The kernel time-out must never outlast the deadline, but a shorter one only costs an extra wake-up (the
    // callers then wait again). Whole seconds are set where possible, so that calls with the usual call time-out
    // find the last value still fitting and the exchange stays one send() and one recv() without setsockopt().
    // (Twice the cached value in 64 bits: a program's connect time-out may come near the largest int.)
    if (cachedMs < 0 || ms < cachedMs || ms > 2 * static_cast<int64_t>(cachedMs)) {
        const int set = ms >= 1000 ? ms / 1000 * 1000 : ms;
        timeval tv{set / 1000, (set % 1000) * 1000};
        if (::setsockopt(m_fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return OpcUa_BadCommunicationError;
        cachedMs = set;
    }
    return OpcUa_Good;
}

OpcUa_StatusCode TcpSocket::sendAll(const void* data, size_t len, const Deadline& deadline) {
    if (m_fd < 0) return OpcUa_BadConnectionClosed;
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        OpcUa_StatusCode s = setTimeout(SO_SNDTIMEO, m_sendTimeoutMs, deadline);
        if (s != OpcUa_Good) return s;
        ssize_t n = ::send(m_fd, p, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (deadline.expired()) return OpcUa_BadTimeout;
                continue;
            }
            return failure(OpcUa_BadConnectionClosed);
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return OpcUa_Good;
}

OpcUa_StatusCode TcpSocket::receiveSome(void* buf, size_t cap, size_t& got, const Deadline& deadline) {
    got = 0;
    if (m_fd < 0) return OpcUa_BadConnectionClosed;
    for (;;) {
        // A deadline already past still takes what has arrived, without waiting.
        const int flags = deadline.expired() ? MSG_DONTWAIT : 0;
        if (flags == 0) {
            OpcUa_StatusCode s = setTimeout(SO_RCVTIMEO, m_recvTimeoutMs, deadline);
            if (s != OpcUa_Good) return s;
        }
        ssize_t n = ::recv(m_fd, buf, cap, flags);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return OpcUa_Good;
        }
        if (n == 0) return failure(OpcUa_BadConnectionClosed);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (flags != 0 || deadline.expired()) return OpcUa_BadTimeout;
            continue;  // the kernel time-out was shorter than what is left; wait again
        }
        return failure(OpcUa_BadConnectionClosed);
    }
}

bool TcpSocket::readable() const {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    // A closed or failed connection counts too: the next receive reports it.
    return ::poll(&p, 1, 0) > 0;
}

void TcpSocket::close() {
    if (m_fd >= 0) {
        closeSocket(m_fd);
        m_fd = -1;
    }
}

}  // namespace uastack
