// The stack's trace file. Two sources write into it: the client API layer ("SDK trace": sessions, services)
// and the protocol layer ("stack trace": transport, secure channel), each with its own switch. Thread-safe.
// Lines never carry passwords, keys or other secrets: callers trace names, ids, sizes and statuses only.
#pragma once

#include <cstdint>
#include <string>

enum class UaTraceLevel : unsigned {
    NoTrace = 0,
    Errors = 1,
    Warning = 2,
    Info = 3,
    InterfaceCall = 4,
    CtorDtor = 5,
    ProgramFlow = 6,
    Data = 7, // the most detailed
};

class UaTrace {
public:
    // Opens (or reopens) the trace file: entries up to 'level', at most maxEntriesPerFile entries per file
    // (0: no limit), backupFiles rotated copies path.1 .. path.N. The path may use '\' or '/'. False when the
    // file cannot be opened; the trace then stays off and every trace call does nothing.
    static bool openTrace(UaTraceLevel level, unsigned maxEntriesPerFile, unsigned backupFiles,
                          const std::string& path, const std::string& applicationName);
    static void closeTrace();
    static void setTraceLevel(UaTraceLevel level);

    // Client API layer lines (trace) on or off.
    static void setSdkTraceActive(bool active);
    // Protocol layer settings: on or off, and a mask of levels (bit level-1 lets that level through).
    static void setStackTraceSettings(bool active, std::uint32_t levelMask);
    // Sends the protocol layer's lines into the trace file.
    static void setStackTraceToFile(bool active);

    static bool isTraceOn(UaTraceLevel level);
    static bool isStackTraceOn(UaTraceLevel level);

    // One entry each; printf-style. Line breaks in the text become spaces, so one entry is one line.
    static void trace(UaTraceLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void stackTrace(UaTraceLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
};
