// The gateway's single log: printf-style lines to standard output, the log file and the debugger output.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/wintypes.h"

class CPdOpcLogger {
public:
    // No constructor: g_Logger must be usable (and silent) before any constructor of the process has run,
    // so every member is constant-initialised.
    ~CPdOpcLogger();

    void Init(DWORD mode, const wchar_t* file);
    void Log(DWORD level, const char* format, ...);
    void LogW(DWORD level, const wchar_t* format, ...);
    void AppendToFile(const char* line);
    void WriteToDebugger(const char* line);

    DWORD GetMode() const { return m_dwMode.load(std::memory_order_relaxed); }

private:
    std::atomic<DWORD> m_dwMode{0};  // 1 standard output, 2 log file, 4 debugger output
    wchar_t* m_strFile = nullptr;    // owned; guarded by m_fileLock
    // Serialises the file output: each line still opens the file without sharing, and without this lock
    // a second thread's open would fail and its line would be lost.
    std::mutex m_fileLock;
};

extern CPdOpcLogger g_Logger;
