// Conversions between wide text and the ANSI code page (Windows-1252) or UTF-8.
#pragma once

#include "platform/wintypes.h"

#define CP_ACP 0
#define CP_UTF8 65001

#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

// As on the device: cbMultiByte / cchWideChar -1 means NUL-terminated input (the NUL is converted and
// counted); an output size of 0 asks for the size needed; a too small buffer fails with
// ERROR_INSUFFICIENT_BUFFER. Characters the ANSI code page lacks become lpDefaultChar (default '?') and set
// *lpUsedDefaultChar; for CP_UTF8 both default-character arguments must be null.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
