/*
 * Reads and writes whole files as raw bytes, checks a path with stat and splits CR LF text into
 * lines.
 */
#include "support/Files.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace pdtest {

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // For a missing file the stream has no content to insert, so the result is the empty string.
    content << in.rdbuf();
    return content.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // Steps past both CR and LF: "a\r\nb" gives "a" and "b", "a\r\n" gives only "a" with no
        // empty last line, and an empty text gives no lines.
        start = end + 2;
    }
    return lines;
}

}  // namespace pdtest
