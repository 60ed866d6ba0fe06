// The components' own diagnostics (malformed frames, lost peers, route table problems). One line per event;
// by default on standard error, prefixed "pdrix: ".
#pragma once

#include <functional>
#include <string>

void RixLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test support: every line goes to the sink instead (an empty function restores standard error).
void RixSetLogSink(std::function<void(const std::string&)> sink);
