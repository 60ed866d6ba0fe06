#pragma once
// The process-wide bound on the memory that received answers hold, across every session and thread: the bytes
// of a message while its chunks are put together, and what decoding it allocates. A single answer is bounded
// already (the largest message, decodeBudget()), but many sessions receive at once, and the values of an answer
// live on after the call, with the copies that their user makes of them. So:
//
//  - every answer takes its reassembly buffer and its decoded values from the bound while it arrives and is
//    decoded; one that would pass the bound fails (BadResponseTooLarge) and leaves its session usable;
//  - a thread that works with answers (a command, a group's cycle) keeps an AnswerBytesScope; while it exists,
//    what decoding on the thread takes, times (1 + the copies the scope declares), stays taken until the scope
//    ends, so the values and their copies are counted as long as they can be alive. Without a scope the bytes
//    go back when the call returns.
#include <cstdint>
#include <functional>

#include "uastack/codec/BinaryDecoder.h"

namespace uastack {

class AnswerBytes {
public:
    static constexpr uint64_t kDefaultLimit = 64ull * 1024 * 1024;
    // When what is held falls back to nothing after it has passed this, the drained hook runs (the owner gives
    // free memory back to the system there).
    static constexpr uint64_t kDrainedAfterBytes = 8ull * 1024 * 1024;

    static void setLimit(uint64_t bytes);
    static uint64_t limit();
    static uint64_t held();

    // Called (on the refusing thread) on the first refusal, and again on the first one after an answer went
    // through with the holdings at no more than half the bound (a server that sends one oversize answer after
    // the other is reported once); and when the holdings are back to nothing after they passed
    // kDrainedAfterBytes.
    using RefusalHook = std::function<void(uint64_t held, uint64_t wanted, uint64_t limit)>;
    using DrainedHook = std::function<void()>;
    static void setHooks(RefusalHook refused, DrainedHook drained);

    // Takes the bytes when they fit (true); else takes nothing (false).
    static bool tryTake(uint64_t bytes);
    static void give(uint64_t bytes);
    // An answer was decoded whole.
    static void answerFitted();
};

// See above. Scopes nest: the innermost one of the thread keeps what is taken.
class AnswerBytesScope {
public:
    // copies: how many copies of an answer's decoded values the thread's work may hold besides the values.
    explicit AnswerBytesScope(uint32_t copies);
    ~AnswerBytesScope();
    AnswerBytesScope(const AnswerBytesScope&) = delete;
    AnswerBytesScope& operator=(const AnswerBytesScope&) = delete;

    // The innermost scope of the calling thread, or null.
    static AnswerBytesScope* current();
    uint32_t copies() const { return m_copies; }
    uint64_t held() const { return m_held; }
    // Keeps bytes already taken from the bound until the scope ends.
    void keep(uint64_t bytes) { m_held += bytes; }

private:
    AnswerBytesScope* m_outer;
    uint32_t m_copies;
    uint64_t m_held = 0;
};

// What one answer takes from the bound while it is received and decoded: the decoder's reserve, plus the
// reassembly buffer. The decoded part passes to the thread's scope (times its copies) at keep(), or goes back
// with the reassembly part when the charge ends.
class AnswerCharge : public codec::DecodeReserve {
public:
    AnswerCharge() : m_scope(AnswerBytesScope::current()) {}
    ~AnswerCharge() override;
    AnswerCharge(const AnswerCharge&) = delete;
    AnswerCharge& operator=(const AnswerCharge&) = delete;

    // Decoded bytes: taken times (1 + the scope's copies).
    bool take(size_t bytes) override;
    // Bytes of the reassembly buffer, taken as they are (and given back as it shrinks).
    bool takeBuffer(uint64_t bytes);
    void giveBuffer(uint64_t bytes);
    // True once a take was refused.
    bool refused() const { return m_refused; }
    // The decoded values are in the caller's hands now: their bytes stay taken until the thread's scope ends.
    void keep();

private:
    AnswerBytesScope* m_scope;
    uint64_t m_decoded = 0;
    uint64_t m_buffer = 0;
    bool m_refused = false;
};

}  // namespace uastack
