/*
 * Opens an OPC UA TCP connection by socket connect, Hello and Acknowledge, then hands out received
 * chunks from one reusable buffer. open records the buffer limits both sides agreed on.
 * receiveChunk reads a header, checks it, and fills the buffer until the whole chunk is there,
 * then returns a pointer into that buffer.
 */
#include "uastack/transport/TcpConnection.h"

#include <algorithm>
#include <cstring>

namespace uastack {

OpcUa_StatusCode TcpConnection::open(const std::string& host, const std::string& port, const std::string& endpointUrl,
                                     const TcpLimits& requested, const Deadline& deadline) {
    close();
    m_ours = requested;
    // Requested sizes are clamped to kMinBufferSize..kMaxBufferSize. The receive buffer holds two
    // chunks of the agreed size, so unread bytes of a following chunk can stay behind the current
    // one.
    m_ours.receiveBufferSize = std::min(std::max(requested.receiveBufferSize, kMinBufferSize), kMaxBufferSize);
    m_ours.sendBufferSize = std::min(std::max(requested.sendBufferSize, kMinBufferSize), kMaxBufferSize);
    m_rx.assign(2 * static_cast<size_t>(m_ours.receiveBufferSize), 0);
    m_rxStart = m_rxEnd = 0;

    OpcUa_StatusCode s = m_socket.connect(host, port, deadline);
    if (s != OpcUa_Good) return s;
    const std::vector<OpcUa_Byte> hello = encodeHello(m_ours, endpointUrl);
    s = m_socket.sendAll(hello.data(), hello.size(), deadline);
    if (s == OpcUa_Good) {
        Chunk ack;
        s = receiveChunk(ack, deadline);
        if (s == OpcUa_Good && ack.header.type != TcpMessageType::Acknowledge) s = OpcUa_BadTcpMessageTypeInvalid;
        if (s == OpcUa_Good && !decodeAcknowledge(ack.data + kTcpHeaderSize, ack.size - kTcpHeaderSize, m_server))
            s = OpcUa_BadDecodingError;
        // The server may lower but not raise what we asked for, and must take chunks of at least 8192 bytes.
        if (s == OpcUa_Good && (m_server.receiveBufferSize < kMinBufferSize || m_server.sendBufferSize < kMinBufferSize))
            s = OpcUa_BadConnectionRejected;
        if (s == OpcUa_Good) {
            // Chunks go out no larger than both what the server takes and what we said we would send.
            m_server.receiveBufferSize = std::min(m_server.receiveBufferSize, m_ours.sendBufferSize);
            m_server.sendBufferSize = std::min(m_server.sendBufferSize, m_ours.receiveBufferSize);
        }
    }
    // A failed step closes the socket again before the status is returned.
    if (s != OpcUa_Good) close();
    return s;
}

void TcpConnection::close() {
    m_socket.close();
    m_rxStart = m_rxEnd = 0;
}

OpcUa_StatusCode TcpConnection::fill(size_t needed, const Deadline& deadline) {
    // Moving the unread bytes to the front keeps m_rxStart + needed within the buffer, so each
    // receiveSome below has room until the needed bytes are there.
    if (m_rxStart > 0 && m_rxStart + needed > m_rx.size()) {
        std::memmove(m_rx.data(), m_rx.data() + m_rxStart, m_rxEnd - m_rxStart);
        m_rxEnd -= m_rxStart;
        m_rxStart = 0;
    }
    while (m_rxEnd - m_rxStart < needed) {
        size_t got = 0;
        OpcUa_StatusCode s = m_socket.receiveSome(m_rx.data() + m_rxEnd, m_rx.size() - m_rxEnd, got, deadline);
        if (s != OpcUa_Good) return s;
        m_rxEnd += got;
    }
    return OpcUa_Good;
}

OpcUa_StatusCode TcpConnection::receiveChunk(Chunk& out, const Deadline& deadline) {
    if (m_rxStart == m_rxEnd) m_rxStart = m_rxEnd = 0;
    OpcUa_StatusCode s = fill(kTcpHeaderSize, deadline);
    if (s != OpcUa_Good) return s;
    const TcpHeader h = parseTcpHeader(m_rx.data() + m_rxStart);
    if (h.type == TcpMessageType::Unknown || h.type == TcpMessageType::Hello || h.type == TcpMessageType::ReverseHello)
        return OpcUa_BadTcpMessageTypeInvalid;
    if (h.chunkType != 'F' && h.chunkType != 'C' && h.chunkType != 'A') return OpcUa_BadTcpMessageTypeInvalid;
    if (h.size < kTcpHeaderSize) return OpcUa_BadTcpMessageTypeInvalid;
    if (h.size > m_ours.receiveBufferSize) return OpcUa_BadTcpMessageTooLarge;
    s = fill(h.size, deadline);
    if (s != OpcUa_Good) return s;
    out.header = h;
    // out.data points into m_rx and stays valid only until the next receiveChunk, which may move
    // or overwrite those bytes.
    out.data = m_rx.data() + m_rxStart;
    out.size = h.size;
    m_rxStart += h.size;
    return OpcUa_Good;
}

}  // namespace uastack
