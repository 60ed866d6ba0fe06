#pragma once
// The opc.tcp connection protocol messages (Hello, Acknowledge, Error) and the 8-byte header every message
// and chunk starts with.
#include <string>
#include <vector>

#include "uastack/types/StatusCodes.h"
#include "uastack/types/UaString.h"

namespace uastack {

constexpr size_t kTcpHeaderSize = 8;
constexpr OpcUa_UInt32 kMinBufferSize = 8192;
// Chunk sizes above this are not offered: the receive buffer is allocated at twice the chunk size.
constexpr OpcUa_UInt32 kMaxBufferSize = 4 * 1024 * 1024;

enum class TcpMessageType { Hello, Acknowledge, Error, ReverseHello, Message, Open, Close, Unknown };

struct TcpHeader {
    TcpMessageType type = TcpMessageType::Unknown;
    char chunkType = 0;  // 'F' final, 'C' intermediate, 'A' abort
    OpcUa_UInt32 size = 0;
};

// Reads the header at data (at least 8 bytes). Unknown message types give TcpMessageType::Unknown.
TcpHeader parseTcpHeader(const OpcUa_Byte* data);
void writeTcpHeader(OpcUa_Byte* out, const char type[3], char chunkType, OpcUa_UInt32 size);

struct TcpLimits {
    OpcUa_UInt32 protocolVersion = 0;
    OpcUa_UInt32 receiveBufferSize = 65536;
    OpcUa_UInt32 sendBufferSize = 65536;
    OpcUa_UInt32 maxMessageSize = 4 * 1024 * 1024;
    OpcUa_UInt32 maxChunkCount = 0;
};

std::vector<OpcUa_Byte> encodeHello(const TcpLimits& limits, const std::string& endpointUrl);
// Body after the header. False when it is too short.
bool decodeAcknowledge(const OpcUa_Byte* body, size_t len, TcpLimits& out);
// Error body: status code and reason. False when malformed.
bool decodeError(const OpcUa_Byte* body, size_t len, OpcUa_StatusCode& status, UaString& reason);

}  // namespace uastack
