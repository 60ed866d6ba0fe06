#include "plccommands/CommandQueueBytes.h"

#include <atomic>
#include <cstdlib>

#include "core/CPdOpcLogger.h"
#include "platform/rix/RixSettings.h"

namespace {
std::atomic<uint64_t> g_limit{CommandQueueBytes::kDefaultLimit};
std::atomic<uint64_t> g_held{0};
std::atomic<bool> g_refusing{false};  // since the last logged refusal, until the holdings are down to half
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

void CommandQueueBytes::SetLimit(uint64_t bytes) { g_limit = bytes; }

uint64_t CommandQueueBytes::Limit() { return g_limit; }

uint64_t CommandQueueBytes::Held() { return g_held; }

uint64_t CommandQueueBytes::CostOf(ULONG readLength, ULONG writeLength) {
    return uint64_t(readLength) + uint64_t(writeLength) + kPerCommand;
}

bool CommandQueueBytes::TryTake(uint64_t bytes) {
    uint64_t limit = g_limit;
    uint64_t held = g_held.load();
    do {
        if (bytes > limit || held > limit - bytes) {
            if (!g_refusing.exchange(true)) {
                g_Logger.Log(1, "Commands hold %llu bytes, the bound is %llu: requests are refused until they finish",
                             static_cast<unsigned long long>(held), static_cast<unsigned long long>(limit));
            }
            return false;
        }
    } while (!g_held.compare_exchange_weak(held, held + bytes));
    return true;
}

void CommandQueueBytes::Give(uint64_t bytes) {
    uint64_t left = g_held.fetch_sub(bytes) - bytes;
    if (left <= g_limit / 2) g_refusing = false;
}
