/*
 * Reads the bound from PDOPC_ANSWER_BYTES, logs each problem with it and hands the bound to
 * uastack::AnswerBytes. It then installs two hooks: one logs a refusal, the other asks for an
 * allocator trim.
 */
#include "core/AnswerBytesLimit.h"

#include <string>

#include "core/AllocatorTrim.h"
#include "core/CPdOpcLogger.h"
#include "platform/rix/RixSettings.h"
#include "uastack/channel/AnswerBytes.h"

void AnswerBytesLimit::Load() {
    uint64_t limit = uastack::AnswerBytes::kDefaultLimit;
    // limit starts at the default, so an absent or rejected value leaves the default in place.
    for (const std::string& problem : RixNumberSettings({{kVariable, kMinLimit, uint64_t(1) << 40, limit}}))
        g_Logger.Log(1, "%s", problem.c_str());
    uastack::AnswerBytes::setLimit(limit);
    uastack::AnswerBytes::setHooks(
        [](uint64_t held, uint64_t wanted, uint64_t bound) {
            g_Logger.Log(1,
                         "Answers of OPC UA servers hold %llu bytes, the bound is %llu: an answer that needs %llu "
                         "more fails until they are given back",
                         static_cast<unsigned long long>(held), static_cast<unsigned long long>(bound),
                         static_cast<unsigned long long>(wanted));
        },
        [] { AllocatorTrim::Request(); });
}
