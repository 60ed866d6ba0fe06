// Sequence numbers of secure channel chunks. Each direction counts up by one per chunk; a number may wrap
// around only after it has passed 4294966271 (UInt32 maximum minus 1024), and the first number after the wrap
// is below 1024.
#pragma once

#include <cstdint>

constexpr std::uint32_t UaSequenceNumberWrapLimit = 4294966271u;

// The sender's side: 1, 2, ... up to the UInt32 maximum, then 1 again. Not thread-safe (the channel sends
// under its own lock).
class UaSequenceNumberCounter {
public:
    explicit UaSequenceNumberCounter(std::uint32_t first = 1) : m_next(first) {}
    std::uint32_t next()
    {
        std::uint32_t current = m_next;
        m_next = current == 0xFFFFFFFFu ? 1u : current + 1u;
        return current;
    }

private:
    std::uint32_t m_next;
};

// The receiver's check of the number that follows 'last'.
inline bool uaIsNextSequenceNumber(std::uint32_t last, std::uint32_t received)
{
    if (last > UaSequenceNumberWrapLimit && received < 1024u)
        return true;
    return last != 0xFFFFFFFFu && received == last + 1u;
}
