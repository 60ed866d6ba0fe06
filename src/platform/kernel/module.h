// The executable's own file: its path in device form and its version resource.
#pragma once

#include "platform/wintypes.h"

// hModule must be null (the executable). The path has backslashes (/usr/bin/x becomes \usr\bin\x).
// Returns the number of characters copied without the NUL; when the buffer is too small the path is cut to
// nSize - 1 characters plus NUL and nSize is returned, with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The version resource of the executable, built from the project version. Any file name that names the
// running executable has one; other files have none (GetFileVersionInfoSizeW returns 0).
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;  // HIWORD major, LOWORD minor
    DWORD dwFileVersionLS;  // HIWORD patch, LOWORD build
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// Only the root block L"\\" is supported: *lplpBuffer points at the VS_FIXEDFILEINFO inside lpBlock.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

// Test support: makes the version resource unreadable (GetFileVersionInfoSizeW returns 0) while set.
void PdSetVersionResourceAvailable(bool available);
