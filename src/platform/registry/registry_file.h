// The registry file on disk: read whole, written whole and atomically.
#pragma once

#include <string>

#include "platform/registry/registry_data.h"

namespace pdregistry {

struct LoadResult {
    enum Status { Loaded, Missing, Damaged, Unreadable } status = Missing;
    Keys keys;            // when Loaded
    std::string raw;      // the file's bytes when Damaged
    std::string problem;  // what is wrong, when Damaged or Unreadable
};

LoadResult LoadRegistryFile(const std::string& path);

// Replaces the file with `text` so that a crash leaves either the old or the new file: a temporary file in
// the same folder is written, flushed to disk and renamed over it. False with `problem` set on failure.
bool SaveRegistryFile(const std::string& path, const std::string& text, std::string& problem);

// Keeps a copy of a damaged file next to it ("<path>.damaged") before it is replaced. Best effort.
void KeepDamagedFile(const std::string& path, const LoadResult& damaged);

// "registry.ini" in the executable's folder.
std::string DefaultRegistryFilePath();

}  // namespace pdregistry
