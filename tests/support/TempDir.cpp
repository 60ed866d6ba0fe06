/*
 * Makes a unique folder under the system temporary directory with mkdtemp and removes it
 * recursively, ignoring errors, on destruction.
 */
#include "support/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace pdtest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pdtest-XXXXXX").string();
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string DevicePath(const std::string& linuxPath) {
    std::string out = linuxPath;
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

// Each char becomes a wchar_t of the same value, so only ASCII text keeps its meaning.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace pdtest
