// The components' own diagnostics (malformed frames, lost peers, route table problems). One line per event;
// by default on standard error, prefixed "pdrix: ".
#pragma once

#include <functional>
#include <string>

void RixLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test support: every line goes to the sink instead (an empty function restores standard error).
void RixSetLogSink(std::function<void(const std::string&)> sink);

// Every line (without the prefix) also goes to the copy, wherever it goes besides: the user of the components
// keeps them in a log of its own (an empty function ends that).
void RixSetLogCopy(std::function<void(const std::string&)> copy);
