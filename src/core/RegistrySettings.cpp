// The registry part of the central configuration object: installation directory, the gateway's four
// registry values (defaults written back when missing or unreadable) and the paths derived from them.
#include <string>

#include "core/CPdOpcClientConfig.h"
#include "core/CPdOpcScopedLock.h"
#include "platform/atl/Conversions.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "uastack/trace/UaTrace.h"

namespace {

// Each name taken from this key is appended to the install folder. A missing or unreadable value
// is replaced by its default, and that default is written back.
const wchar_t kKey[] = L"Software\\Morvane\\Pendra OPC UA Client";
const wchar_t kDefaultLogFile[] = L"pdopcclient.txt";
const wchar_t kDefaultTraceFile[] = L"pdopcclient-trace.txt";
constexpr DWORD kMaxTextUnits = 260;

// Reads at most kMaxTextUnits units. The size passed leaves the last buffer unit untouched, so the
// text ends in NUL even when the value fills the buffer or was stored without one. A longer value
// fails the query and counts as unreadable.
bool ReadText(HKEY key, const wchar_t* name, std::wstring& out) {
    WCHAR buffer[kMaxTextUnits + 1] = {};  // the last unit always stays NUL
    DWORD type = 0;
    DWORD size = kMaxTextUnits * sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
        return false;
    }
    out = buffer;
    return true;
}

// On failure, out keeps the value it had before the call.
bool ReadNumber(HKEY key, const wchar_t* name, DWORD& out) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
        return false;
    }
    out = value;
    return true;
}

void WriteNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The trace API takes narrow strings, so the path goes to it as UTF-8.
std::string ToUtf8(const std::wstring& text) {
    return std::string(CW2A(text.c_str(), CP_UTF8));
}

// Opens the trace at traceFile and sends both SDK and stack tracing into it. It is called only
// when tracelogmode is 1.
void SwitchTraceOn(const std::wstring& traceFile) {
    UaTrace::openTrace(UaTraceLevel::Data, 10000, 5, ToUtf8(traceFile), "Pendra UA Client");
    UaTrace::setSdkTraceActive(true);
    UaTrace::setStackTraceSettings(true, 0xFFFFFFFFu);
    UaTrace::setStackTraceToFile(true);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folder of the executable. An executable in the root folder keeps the root separator, and a path
// without any separator gives an empty folder (files then lie in the current folder) rather than the
// executable's own name turned into a folder.
std::wstring FolderOf(const std::wstring& path) {
    size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return std::wstring();
    if (last == 0) return path.substr(0, 1);
    // For example, "C:\app\x.exe" gives "C:\app", with no trailing separator. ReadRegistrySettings
    // adds that separator later.
    return path.substr(0, last);
}

}  // namespace

HRESULT CPdOpcClientConfig::ReadRegistrySettings() {
    wchar_t modulePath[MAX_PATH] = {};
    // GetModuleFileNameW returns the buffer size when it cut the path. If it fails and returns 0,
    // the path stays empty and FolderOf gives an empty folder.
    if (GetModuleFileNameW(nullptr, modulePath, MAX_PATH) == MAX_PATH) return E_FAIL;  // possibly cut
    std::wstring installDir = FolderOf(modulePath);
    {
        // Stored before the key is opened, so GetInstallDir has a value even if the key cannot be
        // opened. At this point it has no trailing separator.
        CPdOpcScopedLock lock(&m_cs);
        m_strInstallDir = installDir;
    }

    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS) {
        // The call still succeeds without the key. Log file, log mode and config file keep their
        // previous values, and the install folder keeps no trailing separator.
        return S_OK;
    }
    // Turns the folder into a prefix for file names. "C:\app" becomes "C:\app\", while "\" and an
    // empty folder stay as they are, which leaves bare file names.
    if (!installDir.empty() && !IsSeparator(installDir.back())) installDir += L'\\';

    std::wstring logFile = installDir;
    std::wstring text;
    if (ReadText(key, L"logfile", text)) {
        logFile += text;
    } else {
        logFile += kDefaultLogFile;
        // sizeof counts the terminating NUL, so the REG_SZ data is written with it.
        RegSetValueExW(key, L"logfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDefaultLogFile),
                       sizeof(kDefaultLogFile));
    }

    DWORD logMode = 0;
    if (!ReadNumber(key, L"logmode", logMode)) {
        logMode = 0;
        WriteNumber(key, L"logmode", 0);
    }

    std::wstring traceFile = installDir;
    if (ReadText(key, L"tracelogfile", text)) {
        traceFile += text;
    } else {
        traceFile += kDefaultTraceFile;
        RegSetValueExW(key, L"tracelogfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDefaultTraceFile),
                       sizeof(kDefaultTraceFile));
    }

    DWORD traceMode = 0;
    // A missing value is written as 0. Only the value 1 opens the trace; any other value leaves it
    // closed.
    if (!ReadNumber(key, L"tracelogmode", traceMode)) {
        WriteNumber(key, L"tracelogmode", 0);
    } else if (traceMode == 1) {
        SwitchTraceOn(traceFile);
    }

    {
        // All derived values are published under one lock, so each getter returns either the old
        // or the new value of its field.
        CPdOpcScopedLock lock(&m_cs);
        m_strInstallDir = installDir;
        m_strLogFile = logFile;
        m_dwLogMode = logMode;
        // For example, an install folder of "C:\app\" gives "C:\app\clientconfig.xml".
        m_strConfigFile = installDir + L"clientconfig.xml";
    }
    RegCloseKey(key);
    return S_OK;
}

std::wstring CPdOpcClientConfig::GetInstallDir() {
    // Each getter returns a copy taken under m_cs, so it can run while ReadRegistrySettings is
    // updating the fields.
    CPdOpcScopedLock lock(&m_cs);
    return m_strInstallDir;
}

std::wstring CPdOpcClientConfig::GetConfigFile() {
    CPdOpcScopedLock lock(&m_cs);
    return m_strConfigFile;
}

std::wstring CPdOpcClientConfig::GetLogFile() {
    CPdOpcScopedLock lock(&m_cs);
    return m_strLogFile;
}

DWORD CPdOpcClientConfig::GetLogMode() {
    CPdOpcScopedLock lock(&m_cs);
    return m_dwLogMode;
}
