// The device registry (HKEY_LOCAL_MACHINE), kept in one hand-editable text file (format in
// registry/registry_text.h).
// Byte counts of REG_SZ data are what code written for the device computes from its buffers: characters times
// sizeof(WCHAR), the terminating NUL included (sizeof a WCHAR array, (wcslen + 1) * sizeof(WCHAR)), so a caller
// divides a count by sizeof(WCHAR) to get characters. The data pointer of a REG_SZ value is a WCHAR buffer. The
// file keeps the text as the device does (UTF-16).
#pragma once

#include <string>

#include "platform/wintypes.h"

typedef struct PdRegKey* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPVOID lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// A value whose data exceed *lpcbData fails with ERROR_MORE_DATA and sets *lpcbData to the size needed; a
// null lpData asks for the size. A REG_SZ value goes into a WCHAR buffer of *lpcbData / sizeof(WCHAR)
// characters (no NUL is added beyond the data). Into a buffer of 4 bytes or less (a DWORD), and for every other
// type, the value's bytes are copied as they are on the device (so a one-character text read as a number gives
// its code).
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
// For REG_SZ, lpData is a WCHAR buffer of cbData / sizeof(WCHAR) characters. A change is written to the file at once;
// when that fails the change is undone and the result is ERROR_CANTWRITE. Value names may not hold control
// characters (ERROR_INVALID_PARAMETER). RegCreateKeyExW likewise.
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegCloseKey(HKEY hKey);

// Where the registry lives: $PDOPC_REGISTRY when set, else "registry.ini" in the executable's folder.
std::string PdRegistryFilePath();
// Test support: use this file from now on (an empty path goes back to the default), dropping what was read.
void PdSetRegistryFilePath(const std::string& path);
