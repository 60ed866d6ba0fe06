// The answer of a method call: the outputs checked against the records the program expects, then written as
//   u32 output count, u32 0, one answer record per output, one area per output
// where an output's area is as long as its expected record's data length and begins with the value's PLC byte
// image (the rest of the area stays as the buffer was). A call without outputs is answered with the word 0.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/wintypes.h"
#include "plccommands/AnswerBuffer.h"
#include "plccommands/MethodArgumentRecord.h"
#include "uastack/types/UaDataValue.h"

// `outputs` are as many as `expected` (the caller checked). Writes into the first `room` bytes of the answer
// (at most its capacity) and sets its length. 0; PDOPC_E_OUTPUT_MISMATCH (type, rank or a required
// dimension differs), PDOPC_E_OUTPUT_DIMENSIONS (more than three dimensions), PDOPC_E_RESULT_MISMATCH (too
// little room, or a value that its area cannot take). Bytes written before a failure stay in the buffer.
HRESULT WriteMethodCallAnswer(const std::vector<MethodArgumentRecord>& expected, const std::vector<UaVariant>& outputs,
                              size_t room, AnswerBuffer& answer);
