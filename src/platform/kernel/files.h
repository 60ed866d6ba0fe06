// Files and folders. Paths are given in the device's form: both '\' and '/' separate folders.
#pragma once

#include "platform/wintypes.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// Sharing is enforced among the opens of this process: an open whose access the current opens do not share
// fails with ERROR_SHARING_VIOLATION.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPVOID lpSecurityAttributes,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPVOID lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPVOID lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL FlushFileBuffers(HANDLE hFile);

BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// Fails with ERROR_ALREADY_EXISTS when the folder exists, ERROR_PATH_NOT_FOUND when its parent is missing.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPVOID lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
DWORD GetFileAttributesW(LPCWSTR lpFileName);

// Makes a file readable and writable by its owner only (mode 0600). New files are created with mode 0644;
// code that writes secrets (private keys) calls this right after CreateFileW, before writing a byte.
BOOL PdSetOwnerOnly(LPCWSTR lpFileName);
// Makes a file readable and writable by its owner and readable by its group (mode 0640): for files that
// others must not read but the owner's group may.
BOOL PdSetOwnerWriteGroupRead(LPCWSTR lpFileName);
// CreateFileW for such files: a file that the call creates has mode 0640 from its first moment, so no other
// user can open it in between (an open descriptor would keep reading whatever a later chmod says).
HANDLE PdCreateFileOwnerWriteGroupRead(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                       DWORD dwCreationDisposition);

// The Linux path of a device path: separators become '/'. Exposed for the other platform stand-ins.
#include <string>
std::string PdNativePath(LPCWSTR lpPath);
// A device path as the system spells it, for what people read (log lines): with '/' between folders, as the
// user finds the file. File calls keep taking the device path.
std::wstring PdSystemPath(const std::wstring& path);
