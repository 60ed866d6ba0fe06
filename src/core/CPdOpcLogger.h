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
    // The log file never grows past its bound: a line that would pass it first moves the file to its one
    // backup (the file's name followed by ".1", replacing the last backup), so the two together hold at most
    // twice that. The bound comes from the environment (kFileBytesVariable), read once the log is set up, so
    // that a value that cannot be used is logged (and kDefaultFileBytes stays).
    static constexpr const char* kFileBytesVariable = "PDOPC_LOG_FILE_BYTES";
    static constexpr DWORD kDefaultFileBytes = 16 * 1024 * 1024;
    static constexpr DWORD kMinFileBytes = 64 * 1024;
    static constexpr DWORD kMaxFileBytes = 0xFFFFFFFFu;
    void LoadFileBound();
    void SetMaxFileBytes(DWORD bytes);
    void Log(DWORD level, const char* format, ...);
    void LogW(DWORD level, const wchar_t* format, ...);
    void AppendToFile(const char* line);
    void WriteToDebugger(const char* line);

    DWORD GetMode() const { return m_dwMode.load(std::memory_order_relaxed); }

private:
    // Both are called with m_fileLock held.
    HANDLE OpenLogFile(DWORD disposition);
    HANDLE StartNewFile();  // the current file becomes the backup; opens the new, empty file

    std::atomic<DWORD> m_dwMode{0};  // 1 standard output, 2 log file, 4 debugger output
    wchar_t* m_strFile = nullptr;    // owned; guarded by m_fileLock
    DWORD m_dwMaxFileBytes = kDefaultFileBytes;  // guarded by m_fileLock
    // Serialises the file output: each line still opens the file without sharing, and without this lock
    // a second thread's open would fail and its line would be lost.
    std::mutex m_fileLock;
};

extern CPdOpcLogger g_Logger;
