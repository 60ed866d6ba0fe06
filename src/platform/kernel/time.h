// Time: Sleep, the system time as FILETIME (100 ns since 1601-01-01 UTC), the tick count.
#pragma once

#include "platform/wintypes.h"

void Sleep(DWORD dwMilliseconds);
void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime);
void GetSystemTime(SYSTEMTIME* lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);
DWORD GetTickCount();

// Test support: shifts the system time (GetSystemTimeAsFileTime, GetSystemTime) by the given number of
// 100 ns units, so that tests can place "now" anywhere (for instance just before a 32-bit millisecond wrap).
void PdSetSystemTimeOffset(LONGLONG offset100ns);
