// How a simulated controller answers a ReadWrite request against its symbols. All integers little-endian.
//
// Index groups and their layouts (n is the index offset of a sum request, its number of entries):
//
//   0xF003 handle by name   write data: the symbol name (trailing NULs ignored); read length >= 4.
//                           Answer: the u32 handle.
//   0xF005 value by handle  index offset: the handle. With write data: writes it to the start of the value.
//                           Else: answers the first read-length bytes of the value.
//   0xF080 sum read         write data: n entries {u32 index group, u32 index offset, u32 length}.
//                           Answer: n u32 results, then each entry's slot of its length (zeros when it failed).
//   0xF081 sum write        write data: n entries {u32 index group, u32 index offset, u32 length}, then the
//                           entries' data one after the other. Answer: n u32 results.
//   0xF082 sum read-write   write data: n entries {u32 index group, u32 index offset, u32 read length,
//                           u32 write length}, then the entries' write data one after the other.
//                           Answer: n pairs {u32 result, u32 length answered}, then the answered bytes of the
//                           entries one after the other (a failed entry answers none).
//
// The entries of a sum request are 0xF005 (read, write) and 0xF003 (read-write) requests as above.
//
// Results: 0 success; 0x701 index group not served (request or entry); 0x705 sizes that do not fit (data shorter
// than its entries say, a read length too small for the answer, a value longer than the symbol, n = 0);
// 0x710 unknown symbol name; 0x711 unknown handle. A request that fails as a whole answers no data; the
// entries of a sum request fail one by one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rixclient/RixControllerStandIn.h"
#include "rixsim/RixSimSymbols.h"

enum RixSimIndexGroup : uint32_t {
    kRixSimHandleByName = 0xF003,
    kRixSimValueByHandle = 0xF005,
    kRixSimSumRead = 0xF080,
    kRixSimSumWrite = 0xF081,
    kRixSimSumReadWrite = 0xF082,
};

enum RixSimResult : uint32_t {
    kRixSimOk = 0,
    kRixSimNotServed = 0x701,
    kRixSimBadSize = 0x705,
    kRixSimUnknownName = 0x710,
    kRixSimUnknownHandle = 0x711,
};

// What a request asked for, for the tests: its index group, offset and lengths, and for handle and sum requests
// the names and handles it named, in entry order.
struct RixSimRecord {
    uint32_t indexGroup = 0;
    uint32_t indexOffset = 0;
    uint32_t readLength = 0;
    uint32_t writeLength = 0;
    std::vector<std::string> names;
    std::vector<uint32_t> handles;
};

RixStandInReply RixSimAnswer(RixSimSymbols& symbols, const RixStandInRequest& request, RixSimRecord& record);
