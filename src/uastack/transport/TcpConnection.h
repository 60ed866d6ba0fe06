#pragma once
// An opc.tcp connection: the socket, the Hello/Acknowledge handshake with the negotiated limits, and the
// receiving of whole chunks.
//
// Received bytes collect in one buffer twice the negotiated chunk size, so a single recv() usually brings a
// whole response; a chunk handed out stays valid until the next call to receiveChunk.
#include <string>
#include <vector>

#include "uastack/transport/TcpMessages.h"
#include "uastack/transport/TcpSocket.h"

namespace uastack {

struct Chunk {
    TcpHeader header;
    const OpcUa_Byte* data = nullptr;  // the whole chunk, header included
    size_t size = 0;
};

class TcpConnection {
public:
    // Connects and performs Hello/Acknowledge. Statuses: those of TcpSocket::connect, BadTimeout, the status of
    // an Error message from the server, BadTcpMessageTypeInvalid / BadDecodingError for a malformed answer,
    // BadConnectionClosed.
    OpcUa_StatusCode open(const std::string& host, const std::string& port, const std::string& endpointUrl,
                          const TcpLimits& requested, const Deadline& deadline);
    void close();
    bool isOpen() const { return m_socket.isOpen(); }

    OpcUa_StatusCode send(const OpcUa_Byte* data, size_t len, const Deadline& deadline) {
        return m_socket.sendAll(data, len, deadline);
    }
    // Receives one whole chunk of a secure conversation message (MSG, OPN, CLO) or an ERR message. A chunk larger
    // than our receive buffer size or smaller than a header is BadTcpMessageTooLarge / BadTcpMessageTypeInvalid.
    // BadTimeout when the deadline comes before the chunk is whole: its bytes so far stay for the next receive.
    // With the deadline already past it takes only what has arrived.
    OpcUa_StatusCode receiveChunk(Chunk& out, const Deadline& deadline);
    // True when bytes of a next chunk are at hand or arriving (or the connection has ended).
    bool hasIncoming() const { return m_rxEnd > m_rxStart || m_socket.readable(); }

    // Limits in force after open(): what we accept (ours) and what the server accepts (theirs).
    const TcpLimits& ourLimits() const { return m_ours; }
    const TcpLimits& serverLimits() const { return m_server; }

private:
    OpcUa_StatusCode fill(size_t needed, const Deadline& deadline);

    TcpSocket m_socket;
    TcpLimits m_ours;
    TcpLimits m_server;
    std::vector<OpcUa_Byte> m_rx;
    size_t m_rxStart = 0;
    size_t m_rxEnd = 0;
};

}  // namespace uastack
