/*
 * Encodes and decodes the opc.tcp connection messages. parseTcpHeader and writeTcpHeader read and
 * write the 8-byte header: a three-letter type, a chunk type and a size. encodeHello builds a
 * whole Hello message and fills in its header last. decodeAcknowledge and decodeError read the
 * bodies that follow a header, and they write their outputs only after every field has decoded, so
 * a failed decode leaves the caller's values untouched.
 */
#include "uastack/transport/TcpMessages.h"

#include <cstring>

#include "uastack/codec/BinaryDecoder.h"
#include "uastack/codec/BinaryEncoder.h"

namespace uastack {

TcpHeader parseTcpHeader(const OpcUa_Byte* data) {
    static const struct {
        const char* tag;
        TcpMessageType type;
    } kTypes[] = {{"HEL", TcpMessageType::Hello},   {"ACK", TcpMessageType::Acknowledge},
                  {"ERR", TcpMessageType::Error},   {"RHE", TcpMessageType::ReverseHello},
                  {"MSG", TcpMessageType::Message}, {"OPN", TcpMessageType::Open},
                  {"CLO", TcpMessageType::Close}};
    TcpHeader h;
    for (const auto& t : kTypes)
        if (std::memcmp(data, t.tag, 3) == 0) h.type = t.type;
    h.chunkType = static_cast<char>(data[3]);
    std::memcpy(&h.size, data + 4, 4);
    return h;
}

void writeTcpHeader(OpcUa_Byte* out, const char type[3], char chunkType, OpcUa_UInt32 size) {
    std::memcpy(out, type, 3);
    out[3] = static_cast<OpcUa_Byte>(chunkType);
    std::memcpy(out + 4, &size, 4);
}

std::vector<OpcUa_Byte> encodeHello(const TcpLimits& limits, const std::string& endpointUrl) {
    // The vector starts with 8 reserved bytes for the header, which is written at the end, once
    // out.size() gives the total length including the header.
    std::vector<OpcUa_Byte> out(kTcpHeaderSize);
    codec::BinaryEncoder e(out);
    e.writeUInt32(limits.protocolVersion);
    e.writeUInt32(limits.receiveBufferSize);
    e.writeUInt32(limits.sendBufferSize);
    e.writeUInt32(limits.maxMessageSize);
    e.writeUInt32(limits.maxChunkCount);
    codec::encode(e, UaString(endpointUrl));
    writeTcpHeader(out.data(), "HEL", 'F', static_cast<OpcUa_UInt32>(out.size()));
    return out;
}

bool decodeAcknowledge(const OpcUa_Byte* body, size_t len, TcpLimits& out) {
    codec::BinaryDecoder d(body, len);
    TcpLimits l;
    if (!d.readLE(l.protocolVersion) || !d.readLE(l.receiveBufferSize) || !d.readLE(l.sendBufferSize) ||
        !d.readLE(l.maxMessageSize) || !d.readLE(l.maxChunkCount))
        return false;
    out = l;
    return true;
}

bool decodeError(const OpcUa_Byte* body, size_t len, OpcUa_StatusCode& status, UaString& reason) {
    codec::BinaryDecoder d(body, len);
    OpcUa_UInt32 code;
    UaString text;
    if (!d.readLE(code) || !codec::decode(d, text)) return false;
    status = code;
    reason = text;
    return true;
}

}  // namespace uastack
