// pdrixtool's methodcall and historyupdate commands: readable arguments become the request of index group
// 0x40000, and the answer is printed in readable form after its bytes.
//
//   methodcall CONNECTION METHODHANDLE [in:... | out:...]...
//   historyupdate CONNECTION NODEHANDLE insert|replace|update|remove TYPE VALUE@TIME[#STATUS]...
//
// The read length is what the answer needs: for a method call 8 + 24 per output + the output areas, for a
// history update 4 per value. Argument forms: MethodHistoryArguments.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MethodHistoryRequest {
    uint32_t offset = 0;
    uint32_t readLength = 0;
    std::vector<uint8_t> data;
    std::function<std::string(const std::vector<uint8_t>&)> describe;  // the answer data in readable form
};

bool IsMethodHistoryCommand(const std::string& command);
// args: the words after the command. False with the problem for a bad command line.
bool BuildMethodHistoryRequest(const std::string& command, int argc, char** argv, MethodHistoryRequest& out,
                               std::string& problem);

constexpr const char* kMethodHistoryUsage =
    "  methodcall CONN METHOD [in:TYPE[DIMS]=VALUES | out:TYPE[SHAPE]:AREA]...\n"
    "          AREA of an array output, whatever its SHAPE: exactly its elements times their bytes\n"
    "          (out:int32[]:20 for 5 elements, datetime 4 bytes each); strings: equal slots of AREA / elements\n"
    "          bytes, each with room for its text and NUL\n"
    "  historyupdate CONN NODE insert|replace|update|remove TYPE VALUE@TIME[#STATUS]...\n";
