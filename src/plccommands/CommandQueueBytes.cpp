/*
 * Keeps the process-wide byte bound for commands in one RixByteBudget. Around it, this code logs
 * the first refusal of each refusing spell and tracks the highest holdings. When holdings return
 * to zero after a large burst, it asks the allocator to trim. Bytes accepted by TryTake are
 * expected back through Give in the same amounts.
 */
#include "plccommands/CommandQueueBytes.h"

#include <atomic>
#include <cstdlib>

#include "core/CPdOpcLogger.h"
#include "core/AllocatorTrim.h"
#include "platform/rix/RixByteBudget.h"
#include "platform/rix/RixSettings.h"

namespace {
RixByteBudget g_budget{CommandQueueBytes::kDefaultLimit};
std::atomic<bool> g_refusing{false};  // since the last logged refusal, until the holdings are down to half
std::atomic<uint64_t> g_mostHeld{0};   // since the allocator last gave memory back

// This compare-and-swap loop only ever raises g_mostHeld. A failed exchange reloads most, so the
// loop also ends when another thread has already stored a larger value.
void NoteHeld(uint64_t held) {
    uint64_t most = g_mostHeld.load();
    while (held > most && !g_mostHeld.compare_exchange_weak(most, held)) {
    }
}
}  // namespace

void CommandQueueBytes::LoadLimit() {
    uint64_t limit = kDefaultLimit;
    if (!RixNumberSetting(kVariable, kMinLimit, uint64_t(1) << 40, limit)) {
        g_Logger.Log(1, "%s=\"%s\" is not a number from %llu to %llu; %llu is used", kVariable,
                     std::getenv(kVariable), static_cast<unsigned long long>(kMinLimit),
                     static_cast<unsigned long long>(uint64_t(1) << 40), static_cast<unsigned long long>(limit));
    }
    SetLimit(limit);
}

void CommandQueueBytes::SetLimit(uint64_t bytes) { g_budget.SetLimit(bytes); }

uint64_t CommandQueueBytes::Limit() { return g_budget.Limit(); }

uint64_t CommandQueueBytes::Held() { return g_budget.Held(); }

uint64_t CommandQueueBytes::CostOf(ULONG readLength, ULONG writeLength) {
    // The lengths are widened before they are added, so two maximal ULONGs cannot wrap. For
    // example, reading 100 and writing 20 costs 100 + 20 + 512 = 632 bytes.
    return uint64_t(readLength) + uint64_t(writeLength) + kPerCommand;
}

bool CommandQueueBytes::TryTake(uint64_t bytes) {
    if (g_budget.TryTake(bytes)) {
        NoteHeld(g_budget.Held());
        return true;
    }
    // exchange returns the previous value, so only the first thread refused since the flag was
    // last cleared writes the log line.
    if (!g_refusing.exchange(true)) {
        g_Logger.Log(1, "Commands hold %llu bytes, the bound is %llu: requests are refused until they finish",
                     static_cast<unsigned long long>(g_budget.Held()),
                     static_cast<unsigned long long>(g_budget.Limit()));
    }
    return false;
}

void CommandQueueBytes::Give(uint64_t bytes) {
    const uint64_t held = g_budget.Give(bytes);
    // With the default 64 MiB bound, a new refusal is logged only after holdings have dropped to
    // 32 MiB or below.
    if (held <= g_budget.Limit() / 2) g_refusing = false;
    // Freed blocks stay in the workers' allocator arenas otherwise, each as large as its largest burst.
    if (held == 0 && g_mostHeld.load() >= kTrimAfterBytes && g_mostHeld.exchange(0) >= kTrimAfterBytes)
        AllocatorTrim::Request();
}
