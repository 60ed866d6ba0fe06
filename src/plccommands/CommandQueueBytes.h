// The process-wide bound on the bytes that commands hold from the moment they are accepted until they are
// destroyed: each command's copy of the request data, the answer buffer of its read length, and a fixed share
// for the command object. A request whose command would pass the bound is not taken on: the dispatcher
// answers it at once like a request without memory for its command. So requesters that send faster than
// commands finish cannot grow the gateway without end.
//
// Values that a command decodes from its request (method inputs, written values, history values) are taken
// from the same bound while the command holds them (CommandBytesLease): a request of few bytes can decode to
// many times as many.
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
    // What values that take valueBytes in memory cost while a command sends them: the values, the copy that
    // the service request takes of them, and its encoding, which is never larger than a copy.
    static uint64_t CostOfDecoded(uint64_t valueBytes) { return 3 * valueBytes; }
    // Takes the bytes when they fit under the bound (true), else takes nothing (false). The first refusal
    // after the holdings were low is logged.
    static bool TryTake(uint64_t bytes);
    // Gives bytes back. When nothing is held any more after the commands held much, the allocator is asked to
    // give its free memory back to the system (AllocatorTrim), so that a burst of large commands does not keep
    // the gateway large.
    static void Give(uint64_t bytes);

    // What the commands held at most since the allocator last gave memory back; above this it does so again.
    static constexpr uint64_t kTrimAfterBytes = 8ull * 1024 * 1024;
};

// Bytes that a command takes from the bound for what it holds beyond its request and answer, given back
// when the lease ends.
class CommandBytesLease {
public:
    CommandBytesLease() = default;
    CommandBytesLease(const CommandBytesLease&) = delete;
    CommandBytesLease& operator=(const CommandBytesLease&) = delete;
    ~CommandBytesLease() {
        if (m_nHeld > 0) CommandQueueBytes::Give(m_nHeld);
    }

    // Takes the bytes when they fit under the bound (true), else takes nothing (false).
    bool Take(uint64_t bytes) {
        if (!CommandQueueBytes::TryTake(bytes)) return false;
        m_nHeld += bytes;
        return true;
    }

private:
    uint64_t m_nHeld = 0;
};
