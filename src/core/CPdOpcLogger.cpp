#include "core/CPdOpcLogger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/rix/RixSettings.h"

namespace {

// A line is at most this many characters of text, followed by CR, LF and NUL.
constexpr size_t kMaxText = 509;
constexpr size_t kLineUnits = kMaxText + 3;

// Number of characters the formatter left in the buffer: it returns -1 when the text was cut, and the
// buffer was zeroed before, so an unterminated or failed result is measured instead of trusted.
template <typename Ch>
size_t TextLength(const Ch* buffer, int formatted) {
    if (formatted >= 0 && static_cast<size_t>(formatted) <= kMaxText) return static_cast<size_t>(formatted);
    size_t n = 0;
    while (n < kMaxText && buffer[n] != 0) ++n;
    return n;
}

template <typename Ch>
void EndLine(Ch* buffer, size_t length) {
    buffer[length] = '\r';
    buffer[length + 1] = '\n';
    buffer[length + 2] = 0;
}

void WriteToConsole(const char* line) {
    std::printf("%s", line);
    std::fflush(stdout);
}

}  // namespace

CPdOpcLogger::~CPdOpcLogger() {
    std::lock_guard<std::mutex> guard(m_fileLock);
    m_dwMode.store(0);
    delete[] m_strFile;
    m_strFile = nullptr;
}

void CPdOpcLogger::Init(DWORD mode, const wchar_t* file) {
    m_dwMode.store(mode);
    {
        std::lock_guard<std::mutex> guard(m_fileLock);
        delete[] m_strFile;
        const wchar_t* source = file ? file : L"";
        size_t length = std::wcslen(source);
        m_strFile = new wchar_t[length + 1];
        std::wmemcpy(m_strFile, source, length + 1);
    }
    Log(3, "-------------------------------------");
    Log(3, "Logger initialized...");
}

void CPdOpcLogger::LoadFileBound() {
    uint64_t bound = kDefaultFileBytes;
    for (const std::string& problem : RixNumberSettings({{kFileBytesVariable, kMinFileBytes, kMaxFileBytes, bound}}))
        Log(1, "%s", problem.c_str());
    SetMaxFileBytes(static_cast<DWORD>(bound));
}

void CPdOpcLogger::SetMaxFileBytes(DWORD bytes) {
    std::lock_guard<std::mutex> guard(m_fileLock);
    m_dwMaxFileBytes = bytes;
}

void CPdOpcLogger::Log(DWORD /*level*/, const char* format, ...) {
    DWORD mode = GetMode();
    if ((mode & 7) == 0) return;
    // A line that cannot get its buffer is dropped: the log never fails towards its caller.
    char* line = static_cast<char*>(std::calloc(kLineUnits, sizeof(char)));
    if (!line) return;
    va_list args;
    va_start(args, format);
    int formatted = _vsnprintf(line, kMaxText, format, args);
    va_end(args);
    EndLine(line, TextLength(line, formatted));

    if (mode & 1) WriteToConsole(line);
    if (mode & 2) AppendToFile(line);
    if (mode & 4) WriteToDebugger(line);
    std::free(line);
}

void CPdOpcLogger::LogW(DWORD /*level*/, const wchar_t* format, ...) {
    DWORD mode = GetMode();
    if ((mode & 3) == 0) return;  // wide lines never go to the debugger output
    wchar_t* line = static_cast<wchar_t*>(std::calloc(kLineUnits, sizeof(wchar_t)));
    if (!line) return;
    va_list args;
    va_start(args, format);
    int formatted = _vsnwprintf(line, kMaxText, format, args);
    va_end(args);
    size_t length = TextLength(line, formatted);
    EndLine(line, length);

    // Two bytes per UTF-16 unit, the NUL included, as the device sizes it.
    int bytes = static_cast<int>(2 * (length + 3));
    char* narrow = static_cast<char*>(std::calloc(static_cast<size_t>(bytes), sizeof(char)));
    if (narrow && WideCharToMultiByte(CP_ACP, 0, line, -1, narrow, bytes, nullptr, nullptr) > 0) {
        if (mode & 1) WriteToConsole(narrow);
        if (mode & 2) AppendToFile(narrow);
    }
    std::free(narrow);
    std::free(line);
}

void CPdOpcLogger::AppendToFile(const char* line) {
    std::lock_guard<std::mutex> guard(m_fileLock);
    if (!m_strFile) return;
    const DWORD length = static_cast<DWORD>(std::strlen(line));
    HANDLE file = OpenLogFile(OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return;  // the line is lost; the next one tries again
    const DWORD size = GetFileSize(file, nullptr);
    if (size != INVALID_FILE_SIZE && size > 0 && size > m_dwMaxFileBytes - std::min(length, m_dwMaxFileBytes)) {
        // A flood of failing commands must not fill the controller's storage: the full file becomes the
        // backup and the line starts a new one.
        CloseHandle(file);
        file = StartNewFile();
        if (file == INVALID_HANDLE_VALUE) return;
    }
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, line, length, &written, nullptr);
    CloseHandle(file);
}

HANDLE CPdOpcLogger::OpenLogFile(DWORD disposition) {
    // The log tells which servers and sessions the gateway uses: it is created not for everyone to read,
    // from its first moment on.
    return PdCreateFileOwnerWriteGroupRead(m_strFile, GENERIC_WRITE, 0, disposition);
}

HANDLE CPdOpcLogger::StartNewFile() {
    const size_t length = std::wcslen(m_strFile);
    wchar_t* backup = static_cast<wchar_t*>(std::calloc(length + 3, sizeof(wchar_t)));
    if (backup) {
        std::wmemcpy(backup, m_strFile, length);
        std::wmemcpy(backup + length, L".1", 3);
        DeleteFileW(backup);
        MoveFileW(m_strFile, backup);
        std::free(backup);
    }
    // Without its backup (no memory, a backup that cannot be replaced) the full file starts again: the bound
    // holds whatever happens to the backup.
    return OpenLogFile(CREATE_ALWAYS);
}

void CPdOpcLogger::WriteToDebugger(const char* line) {
    int units = static_cast<int>(std::strlen(line) + 1);
    wchar_t* wide = static_cast<wchar_t*>(std::calloc(static_cast<size_t>(units), sizeof(wchar_t)));
    if (wide && MultiByteToWideChar(CP_ACP, 0, line, -1, wide, units) > 0) {
        OutputDebugStringW(wide);
    } else {
        OutputDebugStringW(nullptr);
    }
    std::free(wide);
}
