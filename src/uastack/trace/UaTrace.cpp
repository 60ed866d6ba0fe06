/*
 * Writes SDK and stack trace lines into one rotating UaTraceFile kept in a function-local static
 * state. The level and switches are atomics, so trace and stackTrace can decide without the mutex
 * whether a line is wanted. Only then is the line formatted and written under the mutex. A write
 * that leaves the file closed, as after a failed rotation, clears fileOpen, which turns every
 * later trace call off.
 */
#include "uastack/trace/UaTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "uastack/crypto/UaNativePath.h"
#include "uastack/trace/UaTraceFile.h"

namespace {

struct TraceState {
    std::mutex lock;
    UaTraceFile file;
    std::string applicationName;
    std::atomic<bool> fileOpen{false};
    std::atomic<unsigned> level{0};
    std::atomic<bool> sdkActive{false};
    std::atomic<bool> stackActive{false};
    std::atomic<bool> stackToFile{false};
    std::atomic<std::uint32_t> stackMask{0};
};

TraceState& state()
{
    static TraceState s;
    return s;
}

const char* levelName(UaTraceLevel level)
{
    switch (level) {
    case UaTraceLevel::Errors: return "Error";
    case UaTraceLevel::Warning: return "Warning";
    case UaTraceLevel::Info: return "Info";
    case UaTraceLevel::InterfaceCall: return "IfCall";
    case UaTraceLevel::CtorDtor: return "CtorDtor";
    case UaTraceLevel::ProgramFlow: return "Flow";
    case UaTraceLevel::Data: return "Data";
    case UaTraceLevel::NoTrace: break;
    }
    return "-";
}

// A level passes when it is in 1..32 and not above the configured level: with Info (3) set,
// Warning (2) passes and Data (7) does not. The bound of 32 keeps isStackTraceOn's shift by
// value-1 within a 32-bit mask.
bool levelPasses(UaTraceLevel level)
{
    auto value = static_cast<unsigned>(level);
    return value != 0 && value <= 32 && value <= state().level.load();
}

std::string format(const char* fmt, va_list args)
{
    // vsnprintf consumes the va_list, so the first pass measures on a copy and the original stays
    // usable for the second pass.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int length = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    // Text of 512 characters or more is printed again into a buffer sized from the measured
    // length, e.g. 700 characters into 701 bytes including the terminator.
    std::vector<char> big(static_cast<size_t>(length) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), static_cast<size_t>(length));
}

void writeEntry(const char* source, UaTraceLevel level, const char* fmt, va_list args)
{
    std::string text = format(fmt, args);
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();

    // The text and the UTC timestamp with milliseconds are made before the lock is taken. The line
    // then reads time|application|thread id|source|level| text.
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_usec / 1000));
    char thread[24];
    std::snprintf(thread, sizeof thread, "%ld", static_cast<long>(syscall(SYS_gettid)));

    TraceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // closeTrace may have run since the caller's check, so the file is checked again under the
    // lock.
    if (!s.file.isOpen())
        return;
    std::string line = std::string(stamp) + "|" + s.applicationName + "|" + thread + "|" + source + "|" +
                       levelName(level) + "| " + text;
    s.file.writeEntry(line);
    if (!s.file.isOpen())
        s.fileOpen = false;
}

} // namespace

bool UaTrace::openTrace(UaTraceLevel level, unsigned maxEntriesPerFile, unsigned backupFiles,
                        const std::string& path, const std::string& applicationName)
{
    TraceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.applicationName = applicationName;
    s.level = static_cast<unsigned>(level);
    // An empty path opens nothing. The level and application name are set even when the open
    // fails.
    bool opened = !path.empty() && s.file.open(uaNativePath(path), maxEntriesPerFile, backupFiles);
    s.fileOpen = opened;
    return opened;
}

void UaTrace::closeTrace()
{
    TraceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.file.close();
    s.fileOpen = false;
}

void UaTrace::setTraceLevel(UaTraceLevel level) { state().level = static_cast<unsigned>(level); }

void UaTrace::setSdkTraceActive(bool active) { state().sdkActive = active; }

void UaTrace::setStackTraceSettings(bool active, std::uint32_t levelMask)
{
    state().stackActive = active;
    state().stackMask = levelMask;
}

void UaTrace::setStackTraceToFile(bool active) { state().stackToFile = active; }

bool UaTrace::isTraceOn(UaTraceLevel level)
{
    TraceState& s = state();
    return s.fileOpen && s.sdkActive && levelPasses(level);
}

bool UaTrace::isStackTraceOn(UaTraceLevel level)
{
    TraceState& s = state();
    auto value = static_cast<unsigned>(level);
    // Bit value-1 of the mask must also be set: mask 0x4 lets only Info (3) through.
    return s.fileOpen && s.stackActive && s.stackToFile && levelPasses(level) &&
           (s.stackMask.load() & (1u << (value - 1))) != 0;
}

void UaTrace::trace(UaTraceLevel level, const char* format, ...)
{
    if (!isTraceOn(level))
        return;
    va_list args;
    va_start(args, format);
    writeEntry("SDK", level, format, args);
    va_end(args);
}

void UaTrace::stackTrace(UaTraceLevel level, const char* format, ...)
{
    if (!isStackTraceOn(level))
        return;
    va_list args;
    va_start(args, format);
    writeEntry("STACK", level, format, args);
    va_end(args);
}
