// Points the gateway's log at a file of a temporary folder for one test and reads it back.
#pragma once

#include <string>

#include "core/CPdOpcLogger.h"
#include "support/Files.h"
#include "support/TempDir.h"

class LogCapture {
public:
    LogCapture() { g_Logger.Init(2, pdtest::Widen(m_dir.File("log.txt")).c_str()); }
    ~LogCapture() { g_Logger.Init(0, L""); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Path() const { return m_dir.File("log.txt"); }
    std::string Text() const { return pdtest::ReadFileBytes(Path()); }
    bool HasLine(const std::string& line) const { return LineCount(line) != 0; }
    // How often the whole line stands in the log.
    size_t LineCount(const std::string& line) const {
        const std::string text = "\n" + Text();  // the line may be the log's first
        const std::string whole = "\n" + line + "\r\n";
        size_t count = 0;
        for (size_t at = text.find(whole); at != std::string::npos; at = text.find(whole, at + 1)) ++count;
        return count;
    }

private:
    pdtest::TempDir m_dir;
};
