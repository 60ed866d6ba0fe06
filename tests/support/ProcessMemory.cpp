/*
 * Counts how often a byte string occurs in another process's readable memory. ReadableRegions
 * lists the readable address ranges from /proc/<pid>/maps. OccurrencesInMemory reads each range
 * through /proc/<pid>/mem in 1 MiB chunks, carrying a tail from one chunk to the next so that a
 * match across a chunk border is still found.
 */
#include "support/ProcessMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace pdtest {

namespace {

struct Region {
    unsigned long begin = 0, end = 0;
};

std::vector<Region> ReadableRegions(pid_t pid) {
    std::vector<Region> regions;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, name;
        // For an anonymous mapping there is no name field, so name stays empty.
        fields >> range >> permissions >> offset >> device >> inode >> name;
        // The kernel's own pages cannot be read through the process's memory file.
        if (permissions.empty() || permissions[0] != 'r' || name == "[vvar]" || name == "[vsyscall]") continue;
        Region r;
        // A range such as "7f00-7f10" gives begin 0x7f00 and end 0x7f10, with the end exclusive.
        if (std::sscanf(range.c_str(), "%lx-%lx", &r.begin, &r.end) == 2 && r.end > r.begin) regions.push_back(r);
    }
    return regions;
}

}  // namespace

long OccurrencesInMemory(pid_t pid, const std::string& bytes, std::string* why) {
    // Reading another process's memory file requires the permission to trace that process.
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot open the process's memory: ") + std::strerror(errno);
        return -1;
    }
    constexpr size_t kChunk = 1 << 20;
    // Room for one full chunk plus the carried tail of at most bytes.size() - 1 bytes.
    std::vector<char> buffer(kChunk + bytes.size());
    long found = 0;
    bool readAny = false;
    for (const Region& r : ReadableRegions(pid)) {
        size_t carried = 0;  // the end of the chunk before, so that an occurrence across two chunks is found
        for (unsigned long at = r.begin; at < r.end;) {
            const size_t want = std::min<unsigned long>(kChunk, r.end - at);
            const ssize_t got = ::pread(fd, buffer.data() + carried, want, off_t(at));
            // A failed read skips the rest of that region only; carried starts at 0 for each
            // region, so no match spans two regions.
            if (got <= 0) break;  // pages that cannot be read (guard pages, devices)
            readAny = true;
            const char* first = buffer.data();
            const char* last = buffer.data() + carried + size_t(got);
            // Each search resumes one byte after the last hit, so overlapping occurrences count:
            // "aa" in "aaa" counts 2.
            for (const char* p = first; (p = std::search(p, last, bytes.begin(), bytes.end())) != last; ++p) ++found;
            // At most bytes.size() - 1 bytes are carried, too few to hold a whole match, so no
            // occurrence is counted twice; an 8-byte search carries 7.
            carried = std::min(bytes.size() - 1, carried + size_t(got));
            std::memmove(buffer.data(), last - carried, carried);
            at += size_t(got);
        }
    }
    ::close(fd);
    // -1 only when not a single page could be read; a partial read still yields a count.
    if (!readAny) {
        *why = "no page of the process could be read";
        return -1;
    }
    return found;
}

}  // namespace pdtest
