// Figures of a running process read from /proc, for tests and benchmarks that watch the gateway.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <thread>

namespace pdtest {

// The resident memory of a process in KiB, from /proc/<pid>/status (VmRSS); -1 when it cannot be read.
long ResidentKiB(int pid);
// False in sanitizer builds (of this program, and so of the gateway built with it), which hold freed memory
// back on purpose: there resident figures say nothing about the code's own bounds.
bool ResidentMemoryBoundsApply();
// False in sanitizer builds, whose run-time checks open descriptors of their own (a pipe to probe memory): a
// gateway without descriptors fails there in the checks, not in its own code.
bool DescriptorStarvationApplies();

// The process's user + system CPU time so far in microseconds, from /proc/<pid>/stat; 0 when it cannot be read.
double ProcessCpuUs(pid_t pid);
// The number of open file descriptors of a process, from /proc/<pid>/fd; -1 when it cannot be read.
int OpenDescriptors(pid_t pid);

// The largest resident memory of a process, sampled every 20 ms on a thread of its own from construction until
// Stop.
class ResidentPeakSampler {
public:
    explicit ResidentPeakSampler(int pid);
    ResidentPeakSampler(const ResidentPeakSampler&) = delete;
    ResidentPeakSampler& operator=(const ResidentPeakSampler&) = delete;
    ~ResidentPeakSampler() { Stop(); }
    // Ends the sampling; returns the peak in KiB.
    long Stop();

private:
    int pid_;
    std::atomic<long> peakKiB_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace pdtest
