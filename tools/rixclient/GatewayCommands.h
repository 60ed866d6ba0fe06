// Request data of the gateway's connection, handle and read/write commands (index group 0x40000), as a
// controller program lays them out: little-endian fields, texts without terminator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gwcmd {

constexpr uint32_t kIndexGroup = 0x40000;

// Index offsets.
enum : uint32_t {
    kConnect = 0x10,
    kClose = 0x11,
    kConnectEx = 0x12,
    kNamespaceIndex = 0x30,
    kNodeHandle = 0x40,
    kReleaseNodeHandle = 0x41,
    kNodeHandleList = 0x42,
    kReleaseNodeHandleList = 0x43,
    kRead = 0x50,
    kReadList = 0x51,
    kWrite = 0x60,
    kMethodHandle = 0x80,
    kReleaseMethodHandle = 0x81,
};

struct Request {
    uint32_t offset = 0;
    uint32_t readLength = 0;
    std::vector<uint8_t> data;
};

// A NodeId as the request carries it: identifier type 1 String, 2 Numeric (decimal text), 3 Guid (text),
// 4 ByteString (base64 text).
struct NodeIdText {
    uint16_t ns = 0;
    uint32_t type = 0;
    std::string id;
};
// "ns=2;s=Pump.Run", "i=85", "ns=2;g=<guid>", "ns=2;b=<base64>"; false for other text.
bool ParseNodeId(const std::string& text, NodeIdText& out);

struct RangePair {
    uint32_t from = 0, to = 0;
};
// "0:3,5" (a pair per comma, "n" for n:n); false for other text.
bool ParseRanges(const std::string& text, std::vector<RangePair>& out);

struct ListEntry {
    uint32_t handle = 0;
    uint32_t attribute = 13;
    uint32_t valueSize = 0;
    std::vector<RangePair> ranges;
};

// mode: 1 None, 2 Sign, 3 SignAndEncrypt; policy: 1 None, 2 "#Basic128", 3 Basic128Rsa15, 4 Basic256.
Request Connect(uint32_t mode, uint32_t policy, const std::string& url, const std::string& appName = "pdrixtool",
                uint32_t sessionTimeoutMs = 60000, uint32_t connectTimeoutMs = 5000);
Request ConnectEx(uint32_t mode, uint32_t policy, uint32_t identity, const std::string& user,
                  const std::string& password, const std::string& url, const std::string& appName = "pdrixtool",
                  uint32_t sessionTimeoutMs = 60000, uint32_t connectTimeoutMs = 5000);
Request Close(uint32_t connection);
Request NamespaceIndex(uint32_t connection, const std::string& uri);
Request NodeHandle(uint32_t connection, const NodeIdText& node);
// slotSize 0: the longest identifier.
Request NodeHandleList(uint32_t connection, const std::vector<NodeIdText>& nodes, uint32_t slotSize = 0);
Request ReleaseNodeHandle(uint32_t connection, uint32_t handle);
Request ReleaseNodeHandleList(uint32_t connection, const std::vector<uint32_t>& handles);
Request MethodHandle(uint32_t connection, const NodeIdText& object, const NodeIdText& method);
Request ReleaseMethodHandle(uint32_t connection, uint32_t handle);
Request Read(uint32_t connection, uint32_t handle, uint32_t readLength, const std::vector<RangePair>& ranges = {},
             uint32_t attribute = 13);
Request Write(uint32_t connection, uint32_t handle, const std::vector<uint8_t>& value,
              const std::vector<RangePair>& ranges = {}, uint32_t attribute = 13);
// maxPairs 0: the most pairs of any entry. The read length covers the records and all value slots.
Request ReadList(uint32_t connection, const std::vector<ListEntry>& entries, uint16_t maxPairs = 0);

// Little-endian u32 at a position of answer data (0 when the data are too short).
uint32_t AnswerU32(const std::vector<uint8_t>& data, size_t position);

}  // namespace gwcmd
