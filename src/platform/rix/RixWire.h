// The loopback link between controller programs, this gateway and controllers: frames over TCP.
//
// Every integer is little-endian. A frame is
//
//   u32 length      number of bytes after this field: 14 + body size, at most 14 + kRixMaxBody
//   u16 kind        request kinds 1..10, answer kind = request kind | 0x8000
//   u32 invoke id   chosen by the requester, echoed in the answer; many requests may be in flight on one
//                   connection, answers come in any order and are matched by invoke id
//   u8[8] address   the requester's controller address (6 NetId bytes, u16 port), echoed in the answer
//   body            by kind:
//
//   kind                    request body                                answer body (after u32 result)
//   1, 2, 4, 5, 7, 8, 9     u32 n, n bytes                              1, 4, 8: nothing
//     (general requests)                                                2: u32 n, n bytes
//                                                                       5: four u32 values
//                                                                       7, 9: one u32 value
//   3  ReadWrite            u32 index group, u32 index offset,          u32 n, n bytes (n <= read length)
//                           u32 read length, u32 write length n, n bytes
//   6  ReadDeviceInfo       nothing                                     u8[4] version, u32 n, n bytes of the
//                                                                       device name in UTF-8
//   10 ReadState            nothing                                     four u32 values
//
// A frame is accepted only when its length is within bounds, its kind is one the receiver expects (requests
// at a server, answers at a client), every size field matches the bytes that follow and nothing is left over,
// and a ReadWrite read length is at most kRixMaxData. Any other frame closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rix/RixInterfaces.h"

constexpr uint32_t kRixMaxData = 1024 * 1024;            // data bytes in one request or answer
constexpr uint32_t kRixHeaderAfterLength = 2 + 4 + 8;    // kind, invoke id, address
constexpr uint32_t kRixMaxBody = kRixMaxData + 64;       // data plus the largest set of fixed fields
constexpr uint32_t kRixMaxFrameLength = kRixHeaderAfterLength + kRixMaxBody;

enum RixKind : uint16_t {
    kRixKindIndication1 = 1,
    kRixKindIndication2 = 2,
    kRixKindReadWrite = 3,
    kRixKindIndication4 = 4,
    kRixKindIndication5 = 5,
    kRixKindReadDeviceInfo = 6,
    kRixKindIndication7 = 7,
    kRixKindIndication8 = 8,
    kRixKindIndication9 = 9,
    kRixKindReadState = 10,
    kRixKindAnswer = 0x8000,
};

inline bool RixIsRequestKind(uint32_t kind) { return kind >= 1 && kind <= 10; }
inline bool RixIsGeneralKind(uint32_t kind) {
    return RixIsRequestKind(kind) && kind != kRixKindReadWrite && kind != kRixKindReadDeviceInfo &&
           kind != kRixKindReadState;
}

// A request as it travels. `data` is the general request's bytes or the ReadWrite write data.
struct RixRequest {
    uint16_t kind = 0;
    uint32_t invokeId = 0;
    PdRixAddr addr{};
    uint32_t indexGroup = 0;
    uint32_t indexOffset = 0;
    uint32_t readLength = 0;
    std::vector<uint8_t> data;
};

// An answer as it travels; `kind` is the request's kind (without kRixKindAnswer). Which fields count depends
// on the kind (see the table above).
struct RixAnswer {
    uint16_t kind = 0;
    uint32_t invokeId = 0;
    PdRixAddr addr{};
    uint32_t result = 0;
    uint32_t values[4] = {0, 0, 0, 0};
    uint8_t version[4] = {0, 0, 0, 0};
    std::vector<uint8_t> data;  // answer data, or the device name's UTF-8 bytes
};

// Whole frames, length field included.
std::vector<uint8_t> RixEncodeRequest(const RixRequest& request);
std::vector<uint8_t> RixEncodeAnswer(const RixAnswer& answer);

// Decoding of the bytes after the length field. False, with a reason, for a frame that breaks the rules.
bool RixDecodeRequest(const uint8_t* frame, size_t size, RixRequest& out, std::string& reason);
bool RixDecodeAnswer(const uint8_t* frame, size_t size, RixAnswer& out, std::string& reason);

// The length field's check: false, with a reason, when it is out of bounds.
bool RixCheckFrameLength(uint32_t length, std::string& reason);

// Little-endian u32 at p.
inline uint32_t RixGetU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void RixPutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// "a.b.c.d.e.f:port" of an address.
std::string RixAddrText(const PdRixAddr& addr);
// Parses "a.b.c.d.e.f" (six numbers 0..255) and, when withPort, ":port" (0..65535). False for other text.
bool RixParseAddr(const std::string& text, bool withPort, PdRixAddr& out);
