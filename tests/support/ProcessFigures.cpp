/*
 * Reads memory, CPU time and descriptor counts of a process from /proc. ResidentPeakSampler polls
 * ResidentKiB on its own thread and keeps the maximum until Stop joins the thread. The sanitizer
 * checks are decided at compile time.
 */
#include "support/ProcessFigures.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace pdtest {

long ResidentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line such as "VmRSS:    12345 kB" gives 12345: stol skips the blanks and stops at "
        // kB".
        if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
    }
    return -1;
}

namespace {
// GCC defines the __SANITIZE_ macros, while Clang offers __has_feature; the nested #if keeps
// __has_feature away from compilers that lack it.
bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
}  // namespace

bool ResidentMemoryBoundsApply() { return !SanitizerBuild(); }

bool DescriptorStarvationApplies() { return !SanitizerBuild(); }

double ProcessCpuUs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');  // the command name may hold blanks and parentheses
    if (close == std::string::npos) return 0;
    // Adding 2 skips ") ", so the first field read is the state.
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // Eleven fields are read and dropped, which leaves utime and stime as the next two.
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    // Clock ticks become microseconds: 250 ticks at 100 ticks per second give 2,500,000.
    return double(utime + stime) * 1e6 / double(sysconf(_SC_CLK_TCK));
}

int OpenDescriptors(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

ResidentPeakSampler::ResidentPeakSampler(int pid) : pid_(pid), peakKiB_(ResidentKiB(pid)) {
    thread_ = std::thread([this] {
        while (!stop_) {
            // A -1 from a process that has ended never lowers the peak; after construction only
            // this thread writes peakKiB_.
            peakKiB_ = std::max(peakKiB_.load(), ResidentKiB(pid_));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

long ResidentPeakSampler::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // A second call, such as the destructor's after an explicit Stop, finds the thread already
    // joined and returns the same peak.
    return peakKiB_;
}

}  // namespace pdtest
