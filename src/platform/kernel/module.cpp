/*
 * Reports the executable's path, taken from /proc/self/exe, in backslash form. It also supplies a
 * version resource built at compile time from the PD_FILE_VERSION_* values. The version calls
 * accept only a file name that resolves to the same path as the running executable. The block they
 * fill starts with a magic value that VerQueryValueW checks before handing out a pointer into it.
 * A process-wide atomic switch lets tests turn the resource off.
 */
#include "platform/kernel/module.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/handles.h"

#ifndef PD_FILE_VERSION_MAJOR
#error "PD_FILE_VERSION_MAJOR/MINOR/PATCH/BUILD come from the build (CMakeLists.txt)"
#endif

namespace {

// Atomic so a test can switch it from any thread while other threads query.
std::atomic<bool> g_versionAvailable{true};

const DWORD kBlockMagic = 0x50445652;  // marks a block that GetFileVersionInfoW filled

struct VersionBlock {
    DWORD magic;
    DWORD size;
    VS_FIXEDFILEINFO fixed;
};

std::string ExecutablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; an error
    // yields an empty path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n <= 0 ? std::string() : std::string(buf, size_t(n));
}

bool NamesTheExecutable(LPCWSTR name) {
    std::string path = PdNativePath(name);
    if (path.empty()) return false;
    // realpath resolves relative parts and links, so a relative name or a link to the binary also
    // matches; a file that does not exist fails here.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    bool same = ExecutablePath() == resolved;
    free(resolved);
    return same;
}

VersionBlock MakeBlock() {
    VersionBlock b{};
    b.magic = kBlockMagic;
    b.size = sizeof(VersionBlock);
    VS_FIXEDFILEINFO& f = b.fixed;
    f.dwSignature = 0xFEEF04BD;
    f.dwStrucVersion = 0x00010000;
    f.dwFileVersionMS = (DWORD(PD_FILE_VERSION_MAJOR) << 16) | DWORD(PD_FILE_VERSION_MINOR);
    f.dwFileVersionLS = (DWORD(PD_FILE_VERSION_PATCH) << 16) | DWORD(PD_FILE_VERSION_BUILD);
    // The product version is always the same as the file version.
    f.dwProductVersionMS = f.dwFileVersionMS;
    f.dwProductVersionLS = f.dwFileVersionLS;
    f.dwFileFlagsMask = 0x3F;
    f.dwFileOS = 0x00000004;    // 32-bit Windows API
    f.dwFileType = 0x00000001;  // application
    return b;
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    if (hModule != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string path = ExecutablePath();
    if (path.empty()) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    // UTF-8 never yields more wide units than bytes, so path.size() + 1 leaves room for the text
    // and its NUL.
    std::wstring wide(path.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], int(wide.size()));
    // n counts the NUL, so n - 1 characters are kept; a failed conversion leaves an empty string.
    wide.resize(n > 0 ? size_t(n - 1) : 0);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.size() < nSize) {
        wide.copy(lpFilename, wide.size());
        lpFilename[wide.size()] = 0;
        return DWORD(wide.size());
    }
    if (nSize > 0) {
        wide.copy(lpFilename, nSize - 1);
        lpFilename[nSize - 1] = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    // The out handle is zeroed first, even when the call fails.
    if (lpdwHandle != nullptr) *lpdwHandle = 0;
    if (!g_versionAvailable.load() || !NamesTheExecutable(lptstrFilename)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return sizeof(VersionBlock);
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    // Reusing the size check applies the same name rule and test switch, and that call sets the
    // last error.
    if (GetFileVersionInfoSizeW(lptstrFilename, nullptr) == 0) return FALSE;
    if (lpData == nullptr || dwLen < sizeof(VersionBlock)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    VersionBlock block = MakeBlock();
    // memcpy places the block without needing lpData to be aligned for VersionBlock.
    std::memcpy(lpData, &block, sizeof block);
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
    if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr || std::wcscmp(lpSubBlock, L"\\") != 0) {
        return FALSE;
    }
    DWORD magic;
    // Only a buffer that starts with kBlockMagic is accepted, so arbitrary memory is refused
    // before any field is used.
    std::memcpy(&magic, pBlock, sizeof magic);
    if (magic != kBlockMagic) return FALSE;
    auto* block = static_cast<const VersionBlock*>(pBlock);
    *lplpBuffer = const_cast<VS_FIXEDFILEINFO*>(&block->fixed);
    if (puLen != nullptr) *puLen = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

void PdSetVersionResourceAvailable(bool available) { g_versionAvailable.store(available); }
