// The gateway's side of the bound on what the answers of OPC UA servers hold (uastack::AnswerBytes): the bound
// from $PDOPC_ANSWER_BYTES, read at start; the log line of a refusal; and the allocator giving its free memory
// back once large answers are gone.
#pragma once

#include <cstdint>

class AnswerBytesLimit {
public:
    static constexpr const char* kVariable = "PDOPC_ANSWER_BYTES";
    static constexpr uint64_t kMinLimit = 1024 * 1024;

    // Sets the bound from the variable (a value that is not a number from kMinLimit to 2^40 is logged and the
    // default is used) and installs the gateway's hooks.
    static void Load();
};
