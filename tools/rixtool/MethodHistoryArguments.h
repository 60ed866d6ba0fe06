// pdrixtool's readable arguments for method calls and history updates, and the readable form of their answers.
//
// Method arguments:
//   in:TYPE=VALUE            scalar input, e.g. in:int32=5, in:double=2.5, in:string=hello, in:datetime=1700000000
//   in:TYPE[D1xD2..]=V,V,..  array (one dimension) or matrix input, e.g. in:int32[3]=1,2,3, in:double[2x3]=1,2,3,4,5,6
//   out:TYPE:AREA            expected output and the bytes its area reserves, e.g. out:double:8, out:any:80
//   out:TYPE[SHAPE]:AREA     SHAPE: [] any length, [5], [2x3] required dimensions, [*] any rank
// TYPE: boolean sbyte byte int16 uint16 int32 uint32 int64 uint64 float double string datetime bytestring, and
// for outputs also any. A datetime is seconds since 1970-01-01 UTC, a bytestring hex digits.
//
// History values: VALUE@TIME or VALUE@TIME#STATUS, TIME as 2024-01-02T03:04:05Z (with up to 7 decimals) or as
// seconds since 1970, STATUS a status code number (default 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rixclient/RixMethodHistory.h"

bool ParseMethodArgument(const std::string& text, bool& isInput, RixMethodArgument& out, std::string& error);
// The answer room a call with these expected outputs needs: 8 + 24 per output + the areas (8 with none).
uint32_t MethodCallReadLength(const std::vector<RixMethodArgument>& outputs);
// One line per output: "output I: TYPE rank R dims A B C length L value V"; `outputs` are the expected outputs
// of the request (their areas say where each value stands).
std::string DescribeMethodCallAnswer(const std::vector<uint8_t>& data, const std::vector<RixMethodArgument>& outputs);

// The perform-update type by name (insert, replace, update, remove) or number.
bool ParsePerformUpdateType(const std::string& text, uint32_t& out);
// A history value of the given type; its bytes are padded to valueSize unless that is 0.
bool ParseHistoryValue(const std::string& text, const std::string& type, uint32_t valueSize, RixHistoryValue& out,
                       std::string& error);
// The PLC byte size of one value of the type (strings and bytestrings: 0, the caller chooses).
uint32_t HistoryValueSize(const std::string& type);
// One line per status word: "value I: 0x........".
std::string DescribeHistoryUpdateAnswer(const std::vector<uint8_t>& data, uint32_t count);
