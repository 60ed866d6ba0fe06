/*
 * Keeps the trace settings in one process-wide TraceState guarded by a mutex. Each setter changes
 * only its own fields, and nothing here opens or writes a file, so OpenTraceFile always returns 0.
 */
#include "uastack/trace/Trace.h"

#include <mutex>

namespace uastack {
namespace {
std::mutex g_lock;
TraceState g_state;
}  // namespace

int OpenTraceFile(uint32_t level, uint32_t maxEntries, uint32_t backupCount, const std::string& path,
                  const std::string& appName) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_state.fileOpen = true;
    g_state.level = level;
    g_state.maxEntries = maxEntries;
    g_state.backupCount = backupCount;
    g_state.path = path;
    g_state.appName = appName;
    return 0;
}

void CloseTraceFile() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Resets every field to its default, so closing also turns off the SDK and stack switches and
    // clears the level mask.
    g_state = TraceState();
}

void EnableSdkTrace(bool on) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_state.sdkTrace = on;
}

void SetStackTraceSettings(bool on, uint32_t levelMask) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_state.stackTraceSettingsOn = on;
    g_state.stackLevelMask = levelMask;
}

void EnableStackTrace(bool on) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_state.stackTrace = on;
}

TraceState GetTraceState() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_state;
}

}  // namespace uastack
