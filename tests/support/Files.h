// Whole-file reads and writes and line splitting for tests.
#pragma once

#include <string>
#include <vector>

namespace pdtest {

std::string ReadFileBytes(const std::string& path);  // empty when the file is missing
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Lines ended by CR LF; a last line without CR LF is returned as it is.
std::vector<std::string> SplitCrLf(const std::string& text);

}  // namespace pdtest
