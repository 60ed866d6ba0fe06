// Request data of the gateway's simple commands (index group 0x30000) as a controller program lays them out:
// little-endian u32 fields at fixed positions, then the strings (each with its NUL) and the data they point to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simplecmd {

constexpr uint32_t kIndexGroup = 0x30000;

// Index offsets.
enum : uint32_t { kConnect = 0x10, kDisconnect = 0x20, kRead = 0x30, kWrite = 0x40 };

// Identifier types of the node in a simple read or write.
enum : uint32_t { kStringId = 1, kNumericId = 2, kGuidId = 3 };

// Security policy numbers (1 None, 2 Basic128, 3 Basic128Rsa15, 4 Basic256) and message security mode numbers
// (1 None, 2 Sign, 3 SignAndEncrypt); other numbers are passed on as they are.
std::vector<uint8_t> ConnectRequest(const std::string& url, uint32_t policy, uint32_t mode);
std::vector<uint8_t> DisconnectRequest(uint32_t connection);
std::vector<uint8_t> ReadRequest(uint32_t connection, uint32_t identifierType, const std::string& namespaceUri,
                                 const std::string& identifier);
std::vector<uint8_t> WriteRequest(uint32_t connection, uint32_t identifierType, const std::string& namespaceUri,
                                  const std::string& identifier, const std::vector<uint8_t>& data);

// Overwrites the u32 at a position of a request (tests use it to break a field).
void PutU32At(std::vector<uint8_t>& request, size_t position, uint32_t value);
// The little-endian u32 at the start of an answer, 0 when it is shorter.
uint32_t U32Of(const std::vector<uint8_t>& answer);

}  // namespace simplecmd
