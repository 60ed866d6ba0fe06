#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/CPdOpcLogger.h"
#include "platform/kernel/debug.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

const std::string kSeparator(37, '-');

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PdSetDebugOutputSink([this](const std::wstring& text) { debugger.push_back(text); });
    }
    void TearDown() override { PdSetDebugOutputSink(nullptr); }

    std::vector<std::string> FileLines() { return pdtest::SplitCrLf(pdtest::ReadFileBytes(logPath)); }

    pdtest::TempDir dir;
    std::string logPath = dir.File("pdopcclient.txt");
    std::vector<std::wstring> debugger;
};

// Each mode bit sends narrow lines to its output; wide lines reach standard output and the file only.
TEST_F(LoggerTest, ModesSelectOutputs) {
    struct Case {
        DWORD mode;
        bool console, file, debug;
    };
    const Case cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                          {4, false, false, true},  {6, false, true, true},  {7, true, true, true},
                          {8, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        pdtest::TempDir caseDir;
        logPath = caseDir.File("log.txt");
        debugger.clear();
        CPdOpcLogger logger;

        ::testing::internal::CaptureStdout();
        logger.Init(c.mode, pdtest::Widen(logPath).c_str());
        logger.Log(1, "narrow %s %i", "text", 42);
        logger.LogW(1, L"wide %s %x", L"text", 255u);
        std::string console = ::testing::internal::GetCapturedStdout();

        const std::string all = kSeparator + "\r\nLogger initialized...\r\nnarrow text 42\r\nwide text ff\r\n";
        EXPECT_EQ(c.console ? all : "", console);
        EXPECT_EQ(c.file ? all : "", pdtest::ReadFileBytes(logPath));
        EXPECT_EQ(c.file, pdtest::FileExists(logPath));
        std::vector<std::wstring> narrowOnly;
        if (c.debug) {
            narrowOnly = {pdtest::Widen(kSeparator) + L"\r\n", L"Logger initialized...\r\n", L"narrow text 42\r\n"};
        }
        EXPECT_EQ(narrowOnly, debugger);
    }
}

TEST_F(LoggerTest, TextIsCutAfter509Characters) {
    CPdOpcLogger logger;
    logger.Init(2, pdtest::Widen(logPath).c_str());
    for (size_t length : {508u, 509u, 510u, 600u}) {
        std::string text(length, 'n');
        std::wstring wide(length, L'w');
        logger.Log(1, "%s", text.c_str());
        logger.LogW(1, L"%s", wide.c_str());
    }
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(2u + 8u, lines.size());
    const size_t expected[] = {508, 509, 509, 509};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(expected[i], 'n'), lines[2 + 2 * i]);
        EXPECT_EQ(std::string(expected[i], 'w'), lines[3 + 2 * i]);
    }
}

TEST_F(LoggerTest, WideLinesAreWrittenInTheAnsiCodePage) {
    CPdOpcLogger logger;
    logger.Init(2, pdtest::Widen(logPath).c_str());
    logger.LogW(3, L"Gr\u00fc\u00dfe \u20ac");
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Gr\xfc\xdf" "e \x80", lines[2]);
}

TEST_F(LoggerTest, MissingFolderLosesOnlyTheFileLines) {
    CPdOpcLogger logger;
    std::string missing = dir.File("no-such-folder/log.txt");
    logger.Init(6, pdtest::Widen(missing).c_str());
    logger.Log(1, "still on the debugger");
    EXPECT_FALSE(pdtest::FileExists(missing));
    ASSERT_EQ(3u, debugger.size());
    EXPECT_EQ(L"still on the debugger\r\n", debugger[2]);
}

TEST_F(LoggerTest, SuccessiveRunsAppendToTheFile) {
    for (int run = 0; run < 2; ++run) {
        CPdOpcLogger logger;
        logger.Init(2, pdtest::Widen(logPath).c_str());
        logger.Log(3, "run %i", run);
    }
    std::vector<std::string> expected = {kSeparator, "Logger initialized...", "run 0",
                                         kSeparator, "Logger initialized...", "run 1"};
    EXPECT_EQ(expected, FileLines());
}

// A file the log creates is its owner's and its group's to read only, whatever the umask would allow.
TEST_F(LoggerTest, ANewFileIsReadableByOwnerAndGroupOnly) {
    const mode_t umaskBefore = umask(0);
    {
        CPdOpcLogger logger;
        logger.Init(2, pdtest::Widen(logPath).c_str());
        logger.Log(1, "line");
    }
    umask(umaskBefore);
    struct stat st {};
    ASSERT_EQ(0, stat(logPath.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(LoggerTest, LogsNothingBeforeInit) {
    CPdOpcLogger logger;
    ::testing::internal::CaptureStdout();
    logger.Log(1, "before init");
    logger.LogW(1, L"before init");
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(debugger.empty());
}

}  // namespace
