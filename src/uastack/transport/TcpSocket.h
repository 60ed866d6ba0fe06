#pragma once
// A TCP client socket whose every wait ends by a deadline.
//
// The socket stays in blocking mode with a receive time-out (SO_RCVTIMEO), so the usual exchange is one send()
// and one recv() with no poll() in between; the time-out is only set again when it has to shrink to meet the
// deadline. Connecting is non-blocking with poll(). Every socket is one of the LiveSockets while it exists: once
// the stack has stopped, its waits end at once and new connects fail, both with BadShutdown.
#include <cstddef>
#include <string>

#include "uastack/transport/Deadline.h"
#include "uastack/types/StatusCodes.h"

namespace uastack {

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket() { close(); }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Good, BadHostUnknown (name not resolvable), BadCommunicationError (refused, unreachable), BadTimeout,
    // BadShutdown.
    OpcUa_StatusCode connect(const std::string& host, const std::string& port, const Deadline& deadline);
    // Sends all bytes. BadConnectionClosed when the peer has gone, BadTimeout.
    OpcUa_StatusCode sendAll(const void* data, size_t len, const Deadline& deadline);
    // Receives at least one byte into buf. BadConnectionClosed on end of stream or reset, BadTimeout. With the
    // deadline already past it takes what has arrived and waits for nothing (BadTimeout when nothing has).
    OpcUa_StatusCode receiveSome(void* buf, size_t cap, size_t& got, const Deadline& deadline);
    // True when a receive would not wait: bytes have arrived, or the connection has ended.
    bool readable() const;
    void close();
    bool isOpen() const { return m_fd >= 0; }

private:
    OpcUa_StatusCode setTimeout(int option, int& cachedMs, const Deadline& deadline);

    int m_fd = -1;
    int m_recvTimeoutMs = -1;
    int m_sendTimeoutMs = -1;
};

}  // namespace uastack
