// The memory of a running child process, read through /proc, for tests that look for what the gateway must
// not keep (a password after its request).
#pragma once

#include <sys/types.h>

#include <string>

namespace pdtest {

// How often `bytes` occur in the readable memory of the process; -1 when its memory cannot be read at all
// (`why` then says why).
long OccurrencesInMemory(pid_t pid, const std::string& bytes, std::string* why);

}  // namespace pdtest
