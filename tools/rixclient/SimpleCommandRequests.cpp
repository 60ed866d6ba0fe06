/*
 * Builds the request byte buffers for the gateway's simple connect, disconnect, read and write
 * commands, and reads the u32 that begins an answer. Each builder zero-fills a fixed head and
 * writes its u32 fields little-endian with PutU32At. It then appends NUL-terminated strings and
 * data, and stores their offsets from the start of the buffer in head fields.
 */
#include "rixclient/SimpleCommandRequests.h"

namespace simplecmd {

namespace {

// Appends a string with its NUL and returns its offset.
uint32_t Append(std::vector<uint8_t>& request, const std::string& text) {
    // The offset is the buffer size before the string, so it counts from the start of the request,
    // head included.
    uint32_t offset = uint32_t(request.size());
    request.insert(request.end(), text.begin(), text.end());
    request.push_back(0);
    return offset;
}

std::vector<uint8_t> NodeHead(size_t headSize, uint32_t connection, uint32_t identifierType,
                              const std::string& namespaceUri, const std::string& identifier) {
    // Strings land right after the zeroed head: with headSize 16 and namespace "urn", the
    // namespace offset is 16 and the identifier offset is 20.
    std::vector<uint8_t> request(headSize, 0);
    PutU32At(request, 0, connection);
    PutU32At(request, 4, identifierType);
    PutU32At(request, 8, Append(request, namespaceUri));
    PutU32At(request, 12, Append(request, identifier));
    return request;
}

}  // namespace

void PutU32At(std::vector<uint8_t>& request, size_t position, uint32_t value) {
    // Grows a short buffer with zeros, which is how DisconnectRequest turns an empty vector into
    // one 4-byte field.
    if (request.size() < position + 4) request.resize(position + 4, 0);
    for (size_t i = 0; i < 4; ++i) request[position + i] = uint8_t(value >> (8 * i));
}

uint32_t U32Of(const std::vector<uint8_t>& answer) {
    if (answer.size() < 4) return 0;
    return uint32_t(answer[0]) | uint32_t(answer[1]) << 8 | uint32_t(answer[2]) << 16 | uint32_t(answer[3]) << 24;
}

std::vector<uint8_t> ConnectRequest(const std::string& url, uint32_t policy, uint32_t mode) {
    std::vector<uint8_t> request(32, 0);
    PutU32At(request, 16, policy);
    PutU32At(request, 20, mode);
    // Positions 0, 8 to 15 and 24 to 31 stay zero; the URL follows the 32-byte head.
    PutU32At(request, 4, Append(request, url));
    return request;
}

std::vector<uint8_t> DisconnectRequest(uint32_t connection) {
    std::vector<uint8_t> request;
    PutU32At(request, 0, connection);
    return request;
}

std::vector<uint8_t> ReadRequest(uint32_t connection, uint32_t identifierType, const std::string& namespaceUri,
                                 const std::string& identifier) {
    return NodeHead(16, connection, identifierType, namespaceUri, identifier);
}

std::vector<uint8_t> WriteRequest(uint32_t connection, uint32_t identifierType, const std::string& namespaceUri,
                                  const std::string& identifier, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> request = NodeHead(24, connection, identifierType, namespaceUri, identifier);
    PutU32At(request, 16, uint32_t(data.size()));
    // The data offset is the size after both strings: a 24-byte head plus "ns" and "id" with their
    // NULs puts the data at 30.
    PutU32At(request, 20, uint32_t(request.size()));
    request.insert(request.end(), data.begin(), data.end());
    return request;
}

}  // namespace simplecmd
