// The debugger output. By default its lines go to standard error; tests can capture them.
#pragma once

#include <functional>
#include <string>

#include "platform/wintypes.h"

// A null pointer writes nothing.
void OutputDebugStringW(LPCWSTR lpOutputString);

// Test support: every OutputDebugStringW text goes to the sink instead (an empty function restores stderr).
void PdSetDebugOutputSink(std::function<void(const std::wstring&)> sink);
