#include "platform/rix/RixSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/rix/RixWire.h"

namespace {

// Bounds each blocking send through SO_SNDTIMEO; this is the 10 s that RixSendAll's description
// names.
constexpr int kSendTimeoutSeconds = 10;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// TCP_NODELAY lets small frames leave at once instead of waiting to be coalesced with later bytes.
void PrepareStream(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{};
    tv.tv_sec = kSendTimeoutSeconds;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads exactly n bytes. 1: done, 0: the peer closed before the first byte, -1: closed or failed midway.
int ReadExact(int fd, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, p + got, n - got, 0);
        if (r > 0) {
            got += size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            // recv returning zero means the peer closed. That, or any failure other than EINTR,
            // ends the read, and `got` tells a close between frames from one cut off inside.
            return got == 0 ? 0 : -1;
        }
    }
    return 1;
}

}  // namespace

int RixListenLoopback(uint16_t port, uint16_t& boundPort, int& err) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = Loopback(port);
    socklen_t len = sizeof sa;
    // getsockname reads back the real port, which is how a requested port 0 turns into the one the
    // system chose.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        err = errno;
        close(fd);
        return -1;
    }
    boundPort = ntohs(sa.sin_port);
    err = 0;
    return fd;
}

int RixAccept(int listener) {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            PrepareStream(fd);
            return fd;
        }
        // ECONNABORTED is a connection dropped before it was taken, so the next waiting one is
        // tried instead of failing.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return -1;
    }
}

int RixAcceptNonBlocking(int listener) {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            PrepareStream(fd);
            return fd;
        }
        if (errno != EINTR && errno != ECONNABORTED) return -1;
    }
}

int RixConnectLoopback(uint16_t port, int timeoutMs, int& err) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    sockaddr_in sa = Loopback(port);
    // The socket is non-blocking so the wait below can be bounded by timeoutMs; on loopback the
    // connect may also succeed at once and skip the wait.
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
            close(fd);
            return -1;
        }
        pollfd pfd{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&pfd, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        int soError = 0;
        socklen_t len = sizeof soError;
        if (ready == 0) {
            soError = ETIMEDOUT;
        } else if (ready < 0) {
            soError = errno;
        } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
            soError = errno;
        }
        if (soError != 0) {
            err = soError;
            close(fd);
            return -1;
        }
    }
    int flags = fcntl(fd, F_GETFL);
    // Back to blocking, since RixSendAll and RixReadFrame expect blocking calls on this socket.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    PrepareStream(fd);
    err = 0;
    return fd;
}

bool RixSendAll(int fd, const uint8_t* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error result instead of SIGPIPE. A
        // zero or failed send, including one that hits the send time-out, ends with false.
        ssize_t r = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (r > 0) {
            sent += size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

long RixSendNonBlocking(int fd, const uint8_t* data, size_t size) {
    for (;;) {
        ssize_t r = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r >= 0) return long(r);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

long RixReceiveNonBlocking(int fd, uint8_t* data, size_t size) {
    for (;;) {
        ssize_t r = recv(fd, data, size, MSG_DONTWAIT);
        if (r > 0) return long(r);
        // recv returning zero is the peer's close, mapped to -1 so that 0 can mean nothing has
        // arrived yet.
        if (r == 0) return -1;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

RixReadStatus RixReadFrame(int fd, std::vector<uint8_t>& frame, std::string& reason) {
    uint8_t lengthField[4];
    int r = ReadExact(fd, lengthField, 4);
    if (r <= 0) return RixReadStatus::Closed;
    uint32_t length = RixGetU32(lengthField);
    if (!RixCheckFrameLength(length, reason)) return RixReadStatus::Malformed;
    // The buffer grows step by step with what arrives, so that an announced length costs nothing ahead of its
    // bytes.
    constexpr size_t kFirstStep = 64 * 1024;
    frame.clear();
    size_t got = 0;
    while (got < length) {
        // Each step is at most what has already arrived (and at least 64 KiB), so the buffer never
        // more than doubles ahead of real bytes. For length 300000 the steps are 65536, 65536,
        // 131072, then 37856.
        size_t step = std::min(size_t(length) - got, std::max(got, kFirstStep));
        frame.resize(got + step);
        if (ReadExact(fd, frame.data() + got, step) != 1) return RixReadStatus::Closed;
        got += step;
    }
    return RixReadStatus::Frame;
}

void RixShutdown(int fd) {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void RixClose(int fd) {
    if (fd >= 0) close(fd);
}
