// printf-style formatting with the device's conventions: in wide formats %s and %c take wide arguments and
// %S and %C narrow ones; in narrow formats %s takes narrow text and %S wide text.
// Both write at most `count` characters; when the text does not fit they return -1 and the buffer holds
// the first `count` characters (no NUL is added then), as on the device.
#pragma once

#include <cstdarg>

#include "platform/wintypes.h"

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
