// The OPC UA stack's trace file and switches. The present implementation only records the settings; the
// trace lines themselves come with the stack.
#pragma once

#include <cstdint>
#include <string>

namespace uastack {

// Opens the trace file (texts in UTF-8): trace level, entries per file, number of backup files. 0 on success.
int OpenTraceFile(uint32_t level, uint32_t maxEntries, uint32_t backupCount, const std::string& path,
                  const std::string& appName);
void CloseTraceFile();
void EnableSdkTrace(bool on);                            // the client SDK's trace output
void SetStackTraceSettings(bool on, uint32_t levelMask);  // the stack's own trace settings
void EnableStackTrace(bool on);                          // the stack's lines into the same trace file

struct TraceState {
    bool fileOpen = false;
    uint32_t level = 0;
    uint32_t maxEntries = 0;
    uint32_t backupCount = 0;
    std::string path;
    std::string appName;
    bool sdkTrace = false;
    bool stackTraceSettingsOn = false;
    uint32_t stackLevelMask = 0;
    bool stackTrace = false;
};
TraceState GetTraceState();

}  // namespace uastack
