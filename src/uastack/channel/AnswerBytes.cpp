/*
 * Keeps one process-wide tally of answer bytes in atomics that every thread shares. tryTake adds
 * to the tally only when the bound allows it, and give subtracts. An AnswerCharge records what one
 * answer took; keep() passes the decoded part to the thread's innermost AnswerBytesScope, which
 * gives it back when the scope is destroyed, and the charge's destructor gives back whatever is
 * left. The hooks are called with g_hooksLock held, so setHooks never swaps them while one runs.
 */
#include "uastack/channel/AnswerBytes.h"

#include <atomic>
#include <mutex>

namespace uastack {

namespace {

std::atomic<uint64_t> g_limit{AnswerBytes::kDefaultLimit};
std::atomic<uint64_t> g_held{0};
// The high-water mark: give() resets it to 0 only when the tally reaches 0 with the mark at
// kDrainedAfterBytes or more.
std::atomic<uint64_t> g_mostHeld{0};   // since the holdings were last back to nothing
std::atomic<bool> g_refusing{false};  // since the last reported refusal, until an answer fits in half the bound

std::mutex g_hooksLock;
AnswerBytes::RefusalHook g_refused;
AnswerBytes::DrainedHook g_drained;

thread_local AnswerBytesScope* t_scope = nullptr;

// Raises the mark without a lock: a failed compare_exchange_weak reloads `most`, so the loop ends
// once any thread has stored a value at least as large.
void noteHeld(uint64_t held) {
    uint64_t most = g_mostHeld.load();
    while (held > most && !g_mostHeld.compare_exchange_weak(most, held)) {
    }
}

}  // namespace

void AnswerBytes::setLimit(uint64_t bytes) { g_limit = bytes; }
uint64_t AnswerBytes::limit() { return g_limit; }
uint64_t AnswerBytes::held() { return g_held; }

void AnswerBytes::setHooks(RefusalHook refused, DrainedHook drained) {
    std::lock_guard<std::mutex> guard(g_hooksLock);
    g_refused = std::move(refused);
    g_drained = std::move(drained);
}

bool AnswerBytes::tryTake(uint64_t bytes) {
    const uint64_t limit = g_limit;
    uint64_t held = g_held.load();
    do {
        // Written as held > limit - bytes so that held + bytes cannot overflow; testing bytes >
        // limit first keeps limit - bytes from wrapping. With a 64 MiB limit, 60 MiB held and 5
        // MiB wanted, 60 > 59 and the take is refused.
        if (bytes > limit || held > limit - bytes) {
            // Only the thread that flips the flag to true calls the hook.
            if (!g_refusing.exchange(true)) {
                std::lock_guard<std::mutex> guard(g_hooksLock);
                if (g_refused) g_refused(held, bytes, limit);
            }
            return false;
        }
    } while (!g_held.compare_exchange_weak(held, held + bytes));
    noteHeld(held + bytes);
    return true;
}

void AnswerBytes::answerFitted() {
    // Answers go through again with room to spare: the next refusal is reported again.
    if (g_refusing.load(std::memory_order_relaxed) && g_held <= g_limit / 2) g_refusing = false;
}

void AnswerBytes::give(uint64_t bytes) {
    if (bytes == 0) return;
    // Each caller must give back no more than it took, or the unsigned tally wraps.
    const uint64_t held = g_held -= bytes;
    // Freed answers stay in the allocator's arenas otherwise, each as large as its largest answer.
    if (held == 0 && g_mostHeld.load() >= kDrainedAfterBytes && g_mostHeld.exchange(0) >= kDrainedAfterBytes) {
        std::lock_guard<std::mutex> guard(g_hooksLock);
        if (g_drained) g_drained();
    }
}

// Pushes this scope onto the thread's chain; scopes must end in reverse order on the thread that
// made them.
AnswerBytesScope::AnswerBytesScope(uint32_t copies) : m_outer(t_scope), m_copies(copies) { t_scope = this; }

AnswerBytesScope::~AnswerBytesScope() {
    t_scope = m_outer;
    AnswerBytes::give(m_held);
}

AnswerBytesScope* AnswerBytesScope::current() { return t_scope; }

AnswerCharge::~AnswerCharge() { AnswerBytes::give(m_decoded + m_buffer); }

bool AnswerCharge::take(size_t bytes) {
    // With copies 2, a take of 1000 bytes charges 3000.
    const uint64_t charged = uint64_t(bytes) * (1 + (m_scope ? m_scope->copies() : 0));
    if (!AnswerBytes::tryTake(charged)) {
        m_refused = true;
        return false;
    }
    m_decoded += charged;
    return true;
}

bool AnswerCharge::takeBuffer(uint64_t bytes) {
    if (!AnswerBytes::tryTake(bytes)) {
        m_refused = true;
        return false;
    }
    m_buffer += bytes;
    return true;
}

void AnswerCharge::giveBuffer(uint64_t bytes) {
    AnswerBytes::give(bytes);
    m_buffer -= bytes;
}

void AnswerCharge::keep() {
    AnswerBytes::answerFitted();
    // Without a scope, the decoded bytes stay in m_decoded and the destructor gives them back.
    if (!m_scope) return;
    m_scope->keep(m_decoded);
    m_decoded = 0;
}

}  // namespace uastack
