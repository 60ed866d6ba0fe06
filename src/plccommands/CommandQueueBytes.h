// The process-wide bound on the bytes that commands hold from the moment they are accepted until they are
// destroyed: each command's copy of the request data, the answer buffer of its read length, and a fixed share
// for the command object. A request whose command would pass the bound is not taken on: the dispatcher
// answers it at once like a request without memory for its command. So requesters that send faster than
// commands finish cannot grow the gateway without end.
//
// The bound is $PDOPC_COMMAND_QUEUE_BYTES, read when the command sink registers, or kDefaultLimit.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

class CommandQueueBytes {
public:
    static constexpr const char* kVariable = "PDOPC_COMMAND_QUEUE_BYTES";
    static constexpr uint64_t kDefaultLimit = 64ull * 1024 * 1024;
    static constexpr uint64_t kMinLimit = 64 * 1024;
    static constexpr uint64_t kPerCommand = 512;

    // Sets the bound from the variable; a value that is not a number from kMinLimit to 2^40 is logged and
    // the default is used.
    static void LoadLimit();
    static void SetLimit(uint64_t bytes);
    static uint64_t Limit();
    // Bytes that commands hold now.
    static uint64_t Held();

    // What a command of these lengths holds.
    static uint64_t CostOf(ULONG readLength, ULONG writeLength);
    // Takes the bytes when they fit under the bound (true), else takes nothing (false). The first refusal
    // after the holdings were low is logged.
    static bool TryTake(uint64_t bytes);
    static void Give(uint64_t bytes);
};
