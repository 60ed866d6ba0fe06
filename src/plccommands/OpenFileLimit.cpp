/*
 * Raises the process's soft limit on open descriptors as far as the hard limit allows, but never
 * above the system's per-process maximum. The limit in force is returned, and a log line is
 * written when the link connections, the sessions and kOwnDescriptors together need more than that
 * limit.
 */
#include "plccommands/OpenFileLimit.h"

#include <sys/resource.h>

#include <fstream>

#include "core/CPdOpcLogger.h"

namespace {

// The most descriptors a process may have: a hard limit of "unlimited" still stops there.
uint64_t SystemMaximum() {
    std::ifstream in("/proc/sys/fs/nr_open");
    uint64_t most = 0;
    // An unreadable file or a value of zero falls back to the fixed number below.
    if (in >> most && most > 0) return most;
    return 1048576;  // the kernel's default
}

}  // namespace

uint64_t RaiseOpenFileLimit(uint64_t linkConnections, uint64_t sessions) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    rlim_t wanted = limit.rlim_max;
    // The target is the hard limit. An unlimited or larger hard limit is cut to the system
    // maximum, so the target is always a finite number.
    if (wanted == RLIM_INFINITY || wanted > SystemMaximum()) wanted = SystemMaximum();
    // An unlimited soft limit, or one already at or above the target, is left alone; the soft
    // limit is never lowered.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised{wanted, limit.rlim_max};
        // If setrlimit fails, rlim_cur keeps its old value, so the number returned is the limit
        // actually in force.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
    }
    // An unlimited soft limit counts as the system maximum here, so the comparison below is made
    // between finite numbers.
    const uint64_t soft = limit.rlim_cur == RLIM_INFINITY ? SystemMaximum() : uint64_t(limit.rlim_cur);
    const uint64_t needed = linkConnections + sessions + kOwnDescriptors;
    // A shortfall is only logged; the soft limit is returned either way.
    if (needed > soft) {
        g_Logger.Log(1, "Open files are limited to %llu, but %llu link connections, %llu sessions and %llu for the "
                        "gateway's own files need %llu: lower PDOPC_RIX_MAX_CONNECTIONS or PDOPC_MAX_SESSIONS, or "
                        "raise the limit",
                     static_cast<unsigned long long>(soft), static_cast<unsigned long long>(linkConnections),
                     static_cast<unsigned long long>(sessions), static_cast<unsigned long long>(kOwnDescriptors),
                     static_cast<unsigned long long>(needed));
    }
    return soft;
}
