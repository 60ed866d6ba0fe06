// The NodeId of a controller program's request: namespace index (u16), an unused u16, identifier type (u32:
// 1 String, 2 Numeric, 3 Guid, 4 ByteString as base64 text), identifier length (u32), then the identifier
// bytes without terminator (in a list request they stand apart, in slots).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plccommands/RequestReader.h"
#include "uastack/types/UaNodeId.h"
#include "platform/wintypes.h"

struct NodeIdRecordHeader {
    uint16_t NamespaceIndex = 0;
    uint32_t IdentifierType = 0;
    uint32_t Length = 0;
};

// One entry of a list request: its header, and its identifier, which stands apart in the entry's slot.
struct NodeIdListEntry {
    NodeIdRecordHeader header;
    const uint8_t* identifier = nullptr;
};

// The 12 header bytes at the reader's position.
bool ReadNodeIdHeader(RequestReader& in, NodeIdRecordHeader& header);
// A whole record at the reader's position: the header and its Length identifier bytes.
bool ReadNodeIdRecord(RequestReader& in, NodeIdRecordHeader& header, const uint8_t*& identifier);

// `count` headers at the reader's position, then the slots of slotSize + 1 bytes that follow them, each
// holding its entry's identifier at its start. False when a header or an identifier passes the end.
bool ReadNodeIdList(RequestReader& in, uint16_t count, uint32_t slotSize, std::vector<NodeIdListEntry>& entries);

// The longest identifiers that a NodeId may carry: a String of 4096 characters, a ByteString of 4096 bytes.
constexpr size_t kMaxStringIdentifierChars = 4096;
constexpr size_t kMaxOpaqueIdentifierBytes = 4096;

// The characters of UTF-8 text. Every byte that is not part of a well-formed sequence (a stray continuation
// byte, an overlong form, a surrogate, a cut-off sequence) counts as one character of its own, as a decoder
// that replaces it would see it: no run of such bytes passes a bound on characters for free.
size_t Utf8Characters(const std::string& text);

// The NodeId of a header and its identifier bytes. S_OK, or PDOPC_E_NODEID_TYPE for a type outside 1 to 4 or
// an identifier longer than a NodeId may carry (nothing is made of it, so nothing of it is filed or sent).
// A GUID or base64 text that does not parse gives the null GUID or null ByteString (the server then decides).
HRESULT MakeNodeId(const NodeIdRecordHeader& header, const uint8_t* identifier, UaNodeId& out);

// Decimal text as the C library's strtol reads it with base 10, from the given bytes only, clamped to the signed
// 32-bit range and taken as unsigned ("-1" gives 4294967295, "12ab" 12, "abc" 0).
uint32_t NumericIdentifier(const uint8_t* text, size_t length);
