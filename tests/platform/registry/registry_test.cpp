/*
 * Tests a registry emulation kept in a text file in the registry export form. Each fixture gives
 * the store a fresh temporary folder through PdSetRegistryFilePath, and setting the path again
 * makes the next call read the file anew. Tests write through RegCreateKeyExW and RegSetValueExW,
 * then inspect the file text, the folder and the values read back. They cover byte counts,
 * hand-edited and damaged files, rewrites done by replacing the file, a failed write, the choice
 * of file path and threads writing one key at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace {

// Nested path used by most tests; its parent keys get sections of their own in the file.
const wchar_t kKey[] = L"Software\\Morvane\\Pendra OPC UA Client";

class Registry : public ::testing::Test {
protected:
    // mkdtemp gives each test its own folder, so no test sees a file another left behind.
    void SetUp() override {
        char pattern[] = "/tmp/pdregXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/registry.ini";
        PdSetRegistryFilePath(file_);
    }
    // The empty path returns the store to its default choice before the folder is removed, so
    // nothing later writes into the deleted folder.
    void TearDown() override {
        PdSetRegistryFilePath("");
        std::filesystem::remove_all(dir_);
    }

    std::string FileText(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writes to disk past the API, then sets the path again, since a store that had already read
    // the file would otherwise keep its old content.
    void PutFile(const std::string& text) const {
        std::ofstream(file_, std::ios::binary) << text;
        PdSetRegistryFilePath(file_);  // read again on next use
    }
    // Sorted so that comparing with an expected vector does not depend on directory order.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Uses EXPECT rather than ASSERT, which cannot be used in a function returning a value; on
    // failure the caller gets a null key.
    HKEY Create(const wchar_t* path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }
    // The byte count includes the terminating NUL, so "ab" is passed as 3 * sizeof(WCHAR).
    static LONG SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD((text.size() + 1) * sizeof(WCHAR)));
    }
    static LONG SetNumber(HKEY key, const wchar_t* name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // Reads a text value as the gateway does: a WCHAR buffer of 260 characters.
    static LONG GetText(HKEY key, const wchar_t* name, std::wstring& text, DWORD* bytes = nullptr) {
        // One element more than the 260 offered, so a value filling all 260 without a NUL still
        // leaves text = buf terminated.
        wchar_t buf[261] = {};
        DWORD cb = 260 * sizeof(WCHAR);
        LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
        // On ERROR_MORE_DATA cb holds the size needed, which the test checks.
        if (bytes != nullptr) *bytes = cb;
        text = buf;
        return rc;
    }

    std::string dir_;
    std::string file_;
};

TEST_F(Registry, FirstWriteCreatesTheFileInExportForm) {
    HKEY key = nullptr;
    // Opening a key that does not exist fails and sets the handle to null.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_TRUE(FolderEntries().empty());  // reading writes nothing

    DWORD disposition = 0;
    key = Create(kKey, &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    ASSERT_EQ(FolderEntries(), std::vector<std::string>{"registry.ini"});
    // The gateway writes its defaults with the size of their WCHAR arrays.
    EXPECT_EQ(RegSetValueExW(key, L"logfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"pdopcclient.txt"),
                             sizeof(L"pdopcclient.txt")),
              ERROR_SUCCESS);
    EXPECT_EQ(SetNumber(key, L"logmode", 0), ERROR_SUCCESS);
    // Quotes, a backslash and a character outside ASCII check escaping: the file shows quotes and
    // backslash with a backslash before them and U+20AC as its three UTF-8 bytes.
    EXPECT_EQ(SetText(key, L"quote", L"a \"b\" C:\\x \x20AC"), ERROR_SUCCESS);
    RegCloseKey(key);

    std::string text = FileText(file_);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Morvane\\Pendra OPC UA Client]\n"
                        "\"logfile\"=\"pdopcclient.txt\"\n"
                        "\"logmode\"=dword:00000000\n"
                        "\"quote\"=\"a \\\"b\\\" C:\\\\x \xE2\x82\xAC\"\n"),
              std::string::npos)
        << text;
    // The parent key is written as its own section, though nothing was set in it.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Morvane]\n"), std::string::npos);

    // Key names match without regard to case, and so do value names, as LogFile shows.
    key = Create(L"SOFTWARE\\morvane\\pendra opc ua CLIENT", &disposition);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    std::wstring value;
    EXPECT_EQ(GetText(key, L"LogFile", value), ERROR_SUCCESS);
    EXPECT_EQ(value, L"pdopcclient.txt");
    RegCloseKey(key);
    // A handle closed once is refused the second time.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ByteCountsAndTheMoreDataRule) {
    HKEY key = Create(kKey);
    // 16 characters with the NUL, as sizeof gives them and as a WCHAR buffer takes them.
    const DWORD logfileBytes = 16 * sizeof(WCHAR);
    ASSERT_EQ(RegSetValueExW(key, L"logfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"pdopcclient.txt"),
                             logfileBytes),
              ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, L"logmode", 6), ERROR_SUCCESS);
    // 300 characters are more than GetText's 260-character buffer.
    ASSERT_EQ(SetText(key, L"long", std::wstring(300, L'x')), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, L"full", std::wstring(259, L'y')), ERROR_SUCCESS);  // 260 characters with its NUL
    ASSERT_EQ(SetText(key, L"one", L"1"), ERROR_SUCCESS);

    DWORD type = 0, cb = 0;
    // With no data buffer the call only reports type and stored size.
    EXPECT_EQ(RegQueryValueExW(key, L"logfile", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);  // size query
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(cb, logfileBytes);

    std::wstring text;
    EXPECT_EQ(GetText(key, L"logfile", text, &cb), ERROR_SUCCESS);
    EXPECT_EQ(text, L"pdopcclient.txt");
    EXPECT_EQ(cb, logfileBytes);
    EXPECT_EQ(GetText(key, L"full", text, &cb), ERROR_SUCCESS);
    EXPECT_EQ(text, std::wstring(259, L'y'));
    EXPECT_EQ(GetText(key, L"long", text, &cb), ERROR_MORE_DATA);
    // The size needed: 300 characters plus the NUL.
    EXPECT_EQ(cb, 301 * sizeof(WCHAR));
    EXPECT_EQ(GetText(key, L"missing", text), ERROR_FILE_NOT_FOUND);

    // Read without looking at the type, as the gateway does.
    struct {
        const wchar_t* name;
        LONG rc;
        DWORD cb;
        DWORD value;
    } numbers[] = {
        {L"logmode", ERROR_SUCCESS, 4, 6},
        {L"logfile", ERROR_MORE_DATA, logfileBytes, 0xAAAAAAAA},  // text is too large for a number: untouched
        {L"one", ERROR_SUCCESS, 4, 0x31},               // the device's bytes: '1', NUL
    };
    // value is preset so that an untouched buffer can be seen, and cb is reset on each pass
    // because the call overwrites it.
    for (const auto& n : numbers) {
        DWORD value = 0xAAAAAAAA;
        cb = sizeof value;
        EXPECT_EQ(RegQueryValueExW(key, n.name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &cb), n.rc);
        EXPECT_EQ(cb, n.cb);
        EXPECT_EQ(value, n.value);
    }
    // A number read as text: its bytes, and no overrun of a small text buffer.
    wchar_t small[3] = {L'#', L'#', L'#'};
    cb = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, L"logmode", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 4u);
    // small[1] keeping its mark shows that only the value's 4 bytes were written, though the
    // buffer took more.
    EXPECT_EQ(small[0], wchar_t(6));
    EXPECT_EQ(small[1], L'#');
    RegCloseKey(key);
}

TEST_F(Registry, HandEditedFileReadsBack) {
    // The file mixes a byte order mark, a comment, CRLF and LF endings, spaces around a section
    // and around '=', a lowercase root, upper-case DWORD, a short dword, a default value, hex
    // continued on the next line and "C:\data" with a single backslash, which is kept as written.
    PutFile("\xEF\xBB\xBF; written by hand\r\n"
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Ident]\r\n"
              "\"Name\"=\"Press 7 \\\"north\\\" \xC3\xA4\"\r\n"
              "  [hkey_local_machine\\software\\Morvane\\Pendra OPC UA Client]  \n"
              "\"logfile\" = \"logs\\\\gw.txt\"\n"
              "\"logmode\"=DWORD:0000000A\n"
              "\"path\"=\"C:\\data\"\n"
              "@=\"default\"\n"
              "\"blob\"=hex:01,ff,\\\n"
              "   10\n"
              "\"tracelogmode\"=dword:1\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Ident", 0, 0, &key), ERROR_SUCCESS);
    std::wstring text;
    EXPECT_EQ(GetText(key, L"Name", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"Press 7 \"north\" \x00E4");
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key), ERROR_SUCCESS);
    EXPECT_EQ(GetText(key, L"logfile", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"logs\\gw.txt");
    EXPECT_EQ(GetText(key, L"path", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"C:\\data");
    // A null value name reads the '@' default value.
    EXPECT_EQ(GetText(key, nullptr, text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"default");
    DWORD value = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExW(key, L"logmode", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 10u);
    // cb is still 4 from the previous successful read, so it need not be set again.
    EXPECT_EQ(RegQueryValueExW(key, L"tracelogmode", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    BYTE blob[8];
    DWORD type = 0;
    cb = sizeof blob;
    EXPECT_EQ(RegQueryValueExW(key, L"blob", nullptr, &type, blob, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    // The continued hex line joins with the first: three bytes.
    EXPECT_EQ(std::vector<BYTE>(blob, blob + cb), (std::vector<BYTE>{0x01, 0xFF, 0x10}));
    RegCloseKey(key);
}

TEST_F(Registry, UnusualValuesSurviveARewrite) {
    HKEY key = Create(kKey);
    const std::wstring multiLine = L"line1\nline2";
    const std::wstring astral = L"\x0001F600 \x4E2D";
    const BYTE odd[3] = {1, 2, 3};
    ASSERT_EQ(SetText(key, L"multi", multiLine), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, L"astral", astral), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"bin", 0, REG_BINARY, odd, 3), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"none", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
    // A newline is accepted inside data but not in a value name.
    ASSERT_EQ(RegSetValueExW(key, L"bad\nname", 0, REG_NONE, nullptr, 0), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);

    PdSetRegistryFilePath(file_);  // forget and read the file again
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key), ERROR_SUCCESS);
    std::wstring text;
    EXPECT_EQ(GetText(key, L"multi", text), ERROR_SUCCESS);
    EXPECT_EQ(text, multiLine);
    DWORD cb = 0;
    EXPECT_EQ(GetText(key, L"astral", text, &cb), ERROR_SUCCESS);
    EXPECT_EQ(text, astral);
    EXPECT_EQ(cb, 4 * sizeof(WCHAR));  // 3 characters and NUL: a WCHAR holds the pair the file keeps
    BYTE bytes[8];
    DWORD type = 0;
    cb = sizeof bytes;
    EXPECT_EQ(RegQueryValueExW(key, L"bin", nullptr, &type, bytes, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 3u);
    EXPECT_EQ(bytes[2], 3);
    // A size query of a REG_NONE value gives its type and zero bytes.
    EXPECT_EQ(RegQueryValueExW(key, L"none", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_NONE));
    EXPECT_EQ(cb, 0u);
    RegCloseKey(key);
}

TEST_F(Registry, DamagedFileIsReportedOnceActsEmptyAndIsKeptAside) {
    // The bad dword is on the file's second line, which the report must name.
    const std::string damaged = "[HKEY_LOCAL_MACHINE\\Software]\n\"logmode\"=dword:nonsense\n";
    PutFile(damaged);
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    // A second open fails the same way but must not repeat the report, checked by the file path
    // being found only once.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(file_), std::string::npos) << report;
    EXPECT_NE(report.find("line 2"), std::string::npos) << report;
    EXPECT_EQ(report.find(file_), report.rfind(file_)) << "reported more than once: " << report;
    EXPECT_EQ(FileText(file_), damaged);  // not touched by reading

    // The first write after damage leaves the damaged text at the path with ".damaged" added and
    // writes a new file.
    key = Create(kKey);
    ASSERT_EQ(SetNumber(key, L"logmode", 2), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(FileText(file_ + ".damaged"), damaged);

    testing::internal::CaptureStderr();
    // Reading the new file gives no report, so the store no longer counts as damaged.
    PdSetRegistryFilePath(file_);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key), ERROR_SUCCESS);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    RegCloseKey(key);

    // A value outside any key, an unknown root, an unclosed bracket, an unterminated string, bytes
    // that are not UTF-8 and bad hex digits: each makes the file act empty and report "damaged".
    for (const char* bad : {"\"value\"=\"outside a key\"\n", "[HKEY_CURRENT_USER\\x]\n", "[HKEY_LOCAL_MACHINE\\x\n",
                            "[HKEY_LOCAL_MACHINE\\x]\n\"a\"=\"unterminated\n", "[HKEY_LOCAL_MACHINE\\x]\n\xFF\xFE\n",
                            "[HKEY_LOCAL_MACHINE\\x]\n\"a\"=hex:1,2zz\n"}) {
        PutFile(bad);
        testing::internal::CaptureStderr();
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"x", 0, 0, &key), ERROR_FILE_NOT_FOUND) << bad;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos) << bad;
    }
}

TEST_F(Registry, RewritesReplaceTheFileWholeAndOnlyOnChange) {
    HKEY key = Create(kKey);
    ASSERT_EQ(SetNumber(key, L"logmode", 1), ERROR_SUCCESS);
    struct stat first, second, third;
    ASSERT_EQ(stat(file_.c_str(), &first), 0);
    // An unchanged value leaves the file alone, so its inode stays the same.
    ASSERT_EQ(SetNumber(key, L"logmode", 1), ERROR_SUCCESS);  // same value: no rewrite
    ASSERT_EQ(stat(file_.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    ASSERT_EQ(SetNumber(key, L"logmode", 2), ERROR_SUCCESS);
    ASSERT_EQ(stat(file_.c_str(), &third), 0);
    EXPECT_NE(first.st_ino, third.st_ino);  // a new file renamed over the old one, never rewritten in place
    // The temporary file used for the replacement is gone after the rename.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"registry.ini"});  // no temporary file left
    RegCloseKey(key);
}

TEST_F(Registry, AFailedWriteChangesNothing) {
    // A folder that does not exist makes every write fail.
    PdSetRegistryFilePath(dir_ + "/missing-folder/registry.ini");
    HKEY key = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_CANTWRITE);
    // The captured report is dropped so it does not fill the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(key, nullptr);
    // The failed create left nothing in memory either: the key is still not found.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryPath, EnvironmentOrExecutableFolder) {
    // No explicit path, so the environment variable or the executable's folder decides.
    PdSetRegistryFilePath("");
    const char* saved = std::getenv("PDOPC_REGISTRY");
    std::string keep = saved != nullptr ? saved : "";
    setenv("PDOPC_REGISTRY", "/tmp/elsewhere.ini", 1);
    // The environment variable wins when it is set.
    EXPECT_EQ(PdRegistryFilePath(), "/tmp/elsewhere.ini");
    unsetenv("PDOPC_REGISTRY");
    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::string folder = PdNativePath(exe);
    // The folder is the executable path up to its last '/'.
    folder.resize(folder.rfind('/'));
    EXPECT_EQ(PdRegistryFilePath(), folder + "/registry.ini");
    // Restores the variable if it was set before the test.
    if (saved != nullptr) setenv("PDOPC_REGISTRY", keep.c_str(), 1);
}

// Per-thread index handed through CreateThread's LPVOID argument.
struct Writer {
    int index;
};

// Each thread writes 10 names unique to its index and reads each back at once; return values 1, 2
// and 3 name the step that failed, so the exit code shows where.
DWORD WINAPI WriteValues(LPVOID p) {
    int index = static_cast<Writer*>(p)->index;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Race", 0, nullptr, 0, 0, nullptr, &key, nullptr) != 0) return 1;
    for (DWORD i = 0; i < 10; ++i) {
        std::wstring name = L"v" + std::to_wstring(index) + L"_" + std::to_wstring(i);
        if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != 0) return 2;
        DWORD back = 0, cb = 4;
        if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &cb) != 0 ||
            back != i)
            return 3;
    }
    RegCloseKey(key);
    return 0;
}

// Same fixture under its own name, giving the thread test its own folder and file.
class RegistryConcurrency : public Registry {};

TEST_F(RegistryConcurrency, WritersOnOneKeyLoseNothing) {
    const int kThreads = 4;
    Writer writers[kThreads];
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        writers[i].index = i;
        threads[i] = CreateThread(nullptr, 0, WriteValues, &writers[i], 0, nullptr);
    }
    // Waits for all threads, up to 60 seconds.
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 60000), WAIT_OBJECT_0);
    for (HANDLE t : threads) {
        DWORD code = 99;
        // code is preset to 99 so that a failed GetExitCodeThread cannot pass as 0.
        GetExitCodeThread(t, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(t);
    }
    // Setting the path again forces a read from disk, so a value held only in memory would be
    // missing.
    PdSetRegistryFilePath(file_);  // everything must be in the file
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Race", 0, 0, &key), ERROR_SUCCESS);
    for (int t = 0; t < kThreads; ++t) {
        for (DWORD i = 0; i < 10; ++i) {
            std::wstring name = L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i);
            // back is preset to 99 so a read that writes nothing fails the check.
            DWORD back = 99, cb = 4;
            EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &cb), 0);
            EXPECT_EQ(back, i);
        }
    }
    RegCloseKey(key);
}

}  // namespace
