/*
 * Routes debugger text either to a sink installed by tests or, by default, to standard error as
 * UTF-8. The sink sits in one process-wide DebugOutput behind a single mutex. OutputDebugStringW
 * copies the sink under that mutex and calls the copy outside it, then takes the mutex again only
 * around the stderr write.
 */
#include "platform/kernel/debug.h"

#include <cstdio>
#include <mutex>

#include "platform/kernel/codepage.h"

namespace {

struct DebugOutput {
    std::mutex lock;
    std::function<void(const std::wstring&)> sink;
};

DebugOutput& Output() {
    static DebugOutput* output = new DebugOutput;  // never destroyed: threads may log during exit
    return *output;
}

}  // namespace

void PdSetDebugOutputSink(std::function<void(const std::wstring&)> sink) {
    std::lock_guard<std::mutex> guard(Output().lock);
    Output().sink = std::move(sink);
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
    if (lpOutputString == nullptr) return;
    std::function<void(const std::wstring&)> sink;
    {
        std::lock_guard<std::mutex> guard(Output().lock);
        sink = Output().sink;
    }
    if (sink) {
        sink(std::wstring(lpOutputString));  // outside the lock: a sink may write debug output itself
        return;
    }
    // With a length of -1, len counts the terminating NUL, so 1 means empty text; len - 1 bytes
    // are written so the NUL is left out.
    int len = WideCharToMultiByte(CP_UTF8, 0, lpOutputString, -1, nullptr, 0, nullptr, nullptr);
    if (len <= 1) return;
    std::string text(size_t(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, lpOutputString, -1, &text[0], len, nullptr, nullptr);
    std::lock_guard<std::mutex> guard(Output().lock);  // whole texts, never interleaved
    std::fwrite(text.data(), 1, size_t(len - 1), stderr);
    std::fflush(stderr);
}
