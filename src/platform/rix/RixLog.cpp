/*
 * Formats each line into a 512-byte buffer, so longer lines are cut, and hands it to the sink or
 * standard error, then to the copy.
 */
#include "platform/rix/RixLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logLock;
std::function<void(const std::string&)> g_logSink;
std::function<void(const std::string&)> g_logCopy;
}  // namespace

void RixLog(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // All three functions run under g_logLock, so lines never interleave, and a sink or copy that
    // calls RixLog would block on the same lock.
    std::lock_guard<std::mutex> guard(g_logLock);
    if (g_logSink) {
        g_logSink(text);
    } else {
        std::fprintf(stderr, "pdrix: %s\n", text);
    }
    if (g_logCopy) g_logCopy(text);
}

void RixSetLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_logSink = std::move(sink);
}

void RixSetLogCopy(std::function<void(const std::string&)> copy) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_logCopy = std::move(copy);
}
