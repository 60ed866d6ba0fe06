// A text file of trace entries that rotates: when it holds its maximum of entries it becomes path.1 (older
// backups move up to path.2 ... path.N, the oldest is dropped) and a new file starts. Not thread-safe by itself.
#pragma once

#include <cstdio>
#include <string>

class UaTraceFile {
public:
    UaTraceFile() = default;
    UaTraceFile(const UaTraceFile&) = delete;
    UaTraceFile& operator=(const UaTraceFile&) = delete;
    ~UaTraceFile() { close(); }

    // A file that already holds entries (from an earlier run) is rotated away first, so that it is kept.
    // maxEntries 0 means no limit. False when the file cannot be opened.
    bool open(const std::string& path, unsigned maxEntries, unsigned backupCount);
    void close();
    bool isOpen() const { return m_file != nullptr; }

    // Writes one line (a newline is added) and rotates when the file is full. A failed reopen after rotation
    // closes the file: the trace then stops.
    void writeEntry(const std::string& line);

private:
    void rotate();
    std::string backupName(unsigned index) const;

    std::FILE* m_file = nullptr;
    std::string m_path;
    unsigned m_maxEntries = 0;
    unsigned m_backups = 0;
    unsigned m_entries = 0;
};
