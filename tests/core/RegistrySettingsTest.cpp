/*
 * Checks CPdOpcClientConfig::ReadRegistrySettings against a registry that the platform layer keeps
 * in a temporary ini file. It covers defaults written on first run, stored values used and kept,
 * too-long or wrongly typed values replaced by defaults, the 260-character text limit, and the
 * trace switched on only by a tracelogmode of 1. The fixture points the registry at its own file
 * in SetUp and closes the trace in TearDown. Its helpers read and write values under the client's
 * key.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/CPdOpcClientConfig.h"
#include "platform/kernel/files.h"
#include "platform/registry/registry.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "uastack/trace/UaTrace.h"

namespace {

// The key the client reads its settings from, under HKEY_LOCAL_MACHINE.
const wchar_t kKey[] = L"Software\\Morvane\\Pendra OPC UA Client";

// The folder of this test program in the device's form, with its trailing backslash.
std::wstring ExpectedInstallDir() {
    char buffer[4096] = {};
    // readlink writes no NUL. The size leaves one byte spare, and a failure gives an empty path.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string path(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    // Keeps everything up to and including the last slash, so the folder ends with a separator
    // before DevicePath converts it.
    return pdtest::Widen(pdtest::DevicePath(path.substr(0, path.rfind('/') + 1)));
}

class RegistrySettingsTest : public ::testing::Test {
protected:
    // Each test gets its own registry file in its own temporary folder, so values never carry
    // over.
    void SetUp() override { PdSetRegistryFilePath(dir.File("registry.ini")); }
    void TearDown() override {
        PdSetRegistryFilePath("");
        // Closed so that a trace switched on by one test does not stay on for the next.
        UaTrace::closeTrace();
    }

    HKEY OpenKey() {
        HKEY key = nullptr;
        // Creates the key if it is missing, so the helpers work before ReadRegistrySettings has
        // run.
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        return key;
    }
    void SetText(const wchar_t* name, const std::wstring& text) {
        HKEY key = OpenKey();
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    void SetNumber(const wchar_t* name, DWORD value) {
        HKEY key = OpenKey();
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
    // (type, text) of a stored text value; type REG_NONE when it is missing.
    std::pair<DWORD, std::wstring> GetText(const wchar_t* name) {
        HKEY key = OpenKey();
        wchar_t buffer[1024] = {};
        DWORD type = REG_NONE;
        // Offers 1000 of the buffer's 1024 zeroed characters, so the unused rest keeps the text
        // terminated.
        DWORD size = 1000 * sizeof(wchar_t);
        LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        // A missing value comes back as REG_NONE with empty text, so only the type tells it apart
        // from a stored empty text.
        if (result != ERROR_SUCCESS) return {REG_NONE, L""};
        return {type, buffer};
    }
    std::pair<DWORD, DWORD> GetNumber(const wchar_t* name) {
        HKEY key = OpenKey();
        DWORD value = 0xDEADBEEF;
        DWORD type = REG_NONE;
        DWORD size = sizeof(value);
        LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS) return {REG_NONE, 0};
        return {type, value};
    }

    pdtest::TempDir dir;
    CPdOpcClientConfig config;
};

TEST_F(RegistrySettingsTest, FirstRunWritesTheDefaults) {
    // With an empty registry every value is missing, so the defaults are used and written back.
    ASSERT_EQ(S_OK, config.ReadRegistrySettings());

    std::wstring installDir = ExpectedInstallDir();
    EXPECT_EQ(installDir, config.GetInstallDir());
    EXPECT_EQ(installDir + L"clientconfig.xml", config.GetConfigFile());
    EXPECT_EQ(installDir + L"pdopcclient.txt", config.GetLogFile());
    EXPECT_EQ(0u, config.GetLogMode());

    // Stored file names are relative; the config joins them to the install folder, as the getters
    // above show.
    EXPECT_EQ(std::make_pair(DWORD(REG_SZ), std::wstring(L"pdopcclient.txt")), GetText(L"logfile"));
    EXPECT_EQ(std::make_pair(DWORD(REG_DWORD), DWORD(0)), GetNumber(L"logmode"));
    EXPECT_EQ(std::make_pair(DWORD(REG_SZ), std::wstring(L"pdopcclient-trace.txt")), GetText(L"tracelogfile"));
    EXPECT_EQ(std::make_pair(DWORD(REG_DWORD), DWORD(0)), GetNumber(L"tracelogmode"));
    EXPECT_FALSE(UaTrace::isTraceOn(UaTraceLevel::Errors));
}

TEST_F(RegistrySettingsTest, StoredValuesAreUsedAndKept) {
    SetText(L"logfile", L"logs\\run.txt");
    SetNumber(L"logmode", 6);
    ASSERT_EQ(S_OK, config.ReadRegistrySettings());

    // The stored relative name is appended to the install folder as written, backslash included.
    EXPECT_EQ(ExpectedInstallDir() + L"logs\\run.txt", config.GetLogFile());
    EXPECT_EQ(6u, config.GetLogMode());
    EXPECT_EQ(L"logs\\run.txt", GetText(L"logfile").second);
    EXPECT_EQ(6u, GetNumber(L"logmode").second);
}

TEST_F(RegistrySettingsTest, UnreadableValuesAreReplacedByTheirDefaults) {
    SetText(L"logfile", std::wstring(300, L'x'));    // more than 260 characters
    SetText(L"logmode", L"a number as text");         // more than 4 bytes
    SetText(L"tracelogmode", L"also text");
    ASSERT_EQ(S_OK, config.ReadRegistrySettings());

    EXPECT_EQ(ExpectedInstallDir() + L"pdopcclient.txt", config.GetLogFile());
    EXPECT_EQ(0u, config.GetLogMode());
    // The bad values are overwritten with defaults of the right type.
    EXPECT_EQ(std::make_pair(DWORD(REG_SZ), std::wstring(L"pdopcclient.txt")), GetText(L"logfile"));
    EXPECT_EQ(std::make_pair(DWORD(REG_DWORD), DWORD(0)), GetNumber(L"logmode"));
    EXPECT_EQ(std::make_pair(DWORD(REG_DWORD), DWORD(0)), GetNumber(L"tracelogmode"));
}

// 260 characters, the NUL included (520 bytes on the device), is the most a text value may hold.
TEST_F(RegistrySettingsTest, TextOfAtMost520BytesIsRead) {
    // 259 characters plus the NUL is the longest text still read.
    std::wstring longest(259, L'y');
    SetText(L"logfile", longest);
    ASSERT_EQ(S_OK, config.ReadRegistrySettings());
    EXPECT_EQ(ExpectedInstallDir() + longest, config.GetLogFile());

    // One character more and the whole value is replaced by the default, not cut short.
    SetText(L"logfile", longest + L'y');  // 261 characters
    ASSERT_EQ(S_OK, config.ReadRegistrySettings());
    EXPECT_EQ(ExpectedInstallDir() + L"pdopcclient.txt", config.GetLogFile());
}

TEST_F(RegistrySettingsTest, TraceIsSwitchedOnOnlyByOne) {
    // 0, 2 and all bits set each leave the trace off, and the stored value is kept as written.
    for (DWORD mode : {0u, 2u, 0xFFFFFFFFu}) {
        SetNumber(L"tracelogmode", mode);
        ASSERT_EQ(S_OK, config.ReadRegistrySettings());
        EXPECT_FALSE(UaTrace::isTraceOn(UaTraceLevel::Errors)) << mode;
        EXPECT_EQ(mode, GetNumber(L"tracelogmode").second);
    }

    // The trace file lies in the installation folder: here the folder of this test program.
    const std::string traceName = "registry-settings-test-trace.txt";
    std::wstring installDir = ExpectedInstallDir();
    // Turns the device-form path into a host path, so std::remove and the file read can reach it.
    std::string tracePath = PdNativePath((installDir + std::wstring(traceName.begin(), traceName.end())).c_str());
    // Removes any file from an earlier run, so the later search sees only this run's line.
    std::remove(tracePath.c_str());
    SetText(L"tracelogfile", std::wstring(traceName.begin(), traceName.end()));
    SetNumber(L"tracelogmode", 1);
    ASSERT_EQ(S_OK, config.ReadRegistrySettings());
    // Mode 1 switches on both the client trace and the stack trace, down to the Data level.
    EXPECT_TRUE(UaTrace::isTraceOn(UaTraceLevel::Data));
    EXPECT_TRUE(UaTrace::isStackTraceOn(UaTraceLevel::Data));
    UaTrace::trace(UaTraceLevel::Info, "registry switched the trace on");
    // Closed before reading, so the file holds the traced line.
    UaTrace::closeTrace();
    EXPECT_NE(std::string::npos, pdtest::ReadFileBytes(tracePath).find("registry switched the trace on"));
    std::remove(tracePath.c_str());
}

}  // namespace
