// Basic types, result codes and constants of the device platform, as the gateway code uses them.
// Wide text is wchar_t (L"..." literals); where the device counts bytes of UTF-16 text (registry data), the
// platform functions count two bytes per character, as the device does.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define STDMETHODCALLTYPE
#define CALLBACK

// BOOL is an int, so any nonzero value counts as true, and a test against TRUE can miss true
// values.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
// sizeof(WCHAR) is the compiler's wchar_t size, which can differ from the two bytes per character
// the platform counts.
typedef wchar_t WCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// The pointer-sized integers let WPARAM and LPARAM carry a pointer.
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;
// HRESULT is signed, so the severity bit makes every failure negative; SUCCEEDED and FAILED rely
// on that.
typedef int32_t HRESULT;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
// Distinct incomplete struct types keep module and window handles from converting into each other.
typedef struct PdModule* HMODULE;
typedef HMODULE HINSTANCE;
typedef struct PdWindow* HWND;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

#ifndef TRUE
// Guarded so that a header which already defines TRUE or FALSE keeps its definition.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// All bits set, which is distinct from null; CreateFileW reports failure with this value, as
// SaxParseFile checks.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// A 64-bit count split into two 32-bit halves; ULARGE_INTEGER can join them into a QuadPart.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// LowPart comes first, so u overlays QuadPart correctly only on little-endian targets.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// ---- HRESULT ----------------------------------------------------------------------------------------------
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Goes through uint32_t so a constant such as 0x80004005u becomes a negative HRESULT.
#define PD_HR(x) static_cast<HRESULT>(static_cast<uint32_t>(x))

#define S_OK PD_HR(0x00000000u)
#define S_FALSE PD_HR(0x00000001u)
#define E_UNEXPECTED PD_HR(0x8000FFFFu)
#define E_NOTIMPL PD_HR(0x80004001u)
#define E_NOINTERFACE PD_HR(0x80004002u)
#define E_POINTER PD_HR(0x80004003u)
#define E_ABORT PD_HR(0x80004004u)
#define E_FAIL PD_HR(0x80004005u)
#define E_OUTOFMEMORY PD_HR(0x8007000Eu)
#define E_INVALIDARG PD_HR(0x80070057u)
#define E_ACCESSDENIED PD_HR(0x80070005u)
#define CLASS_E_NOAGGREGATION PD_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE PD_HR(0x80040111u)
#define REGDB_E_CLASSNOTREG PD_HR(0x80040154u)
#define CO_E_NOTINITIALIZED PD_HR(0x800401F0u)
#define RPC_E_CHANGED_MODE PD_HR(0x80010106u)
#define DISP_E_PARAMNOTFOUND PD_HR(0x80020004u)
#define DISP_E_TYPEMISMATCH PD_HR(0x80020005u)
#define DISP_E_BADVARTYPE PD_HR(0x80020008u)
#define DISP_E_OVERFLOW PD_HR(0x8002000Au)
#define DISP_E_BADINDEX PD_HR(0x8002000Bu)
#define DISP_E_ARRAYISLOCKED PD_HR(0x8002000Du)

#define FACILITY_WIN32 7
// Zero and values already negative as an HRESULT pass through unchanged. Any other value keeps its
// low 16 bits and gets facility 7 and the failure bit: ERROR_ACCESS_DENIED (5) becomes 0x80070005,
// which equals E_ACCESSDENIED.
inline HRESULT HRESULT_FROM_WIN32(DWORD x) {
    return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                        : PD_HR((x & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// ---- Win32 error numbers (GetLastError, registry results) --------------------------------------------------
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L

// ---- Thread messages -----------------------------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_USER 0x0400

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
