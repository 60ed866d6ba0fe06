#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "core/CPdOpcLogger.h"
#include "platform/kernel/debug.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"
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

// A file the log creates is its owner's and its group's to read only, whatever the umask would allow, from its
// first moment: it is created so, not changed afterwards (no attribute change is seen on the folder), so no
// other user can open it in between and keep reading.
TEST_F(LoggerTest, ANewFileIsReadableByOwnerAndGroupOnly) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_LE(0, watch);
    ASSERT_LE(0, inotify_add_watch(watch, dir.Path().c_str(), IN_ATTRIB | IN_CREATE));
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

    // Every event is in the queue once the calls have returned.
    alignas(inotify_event) char events[4096];
    const ssize_t length = read(watch, events, sizeof events);
    close(watch);
    ASSERT_LT(0, length) << "no creation seen";
    bool created = false;
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        created = created || (event->mask & IN_CREATE);
        EXPECT_FALSE(event->mask & IN_ATTRIB) << "the new file's mode was changed after its creation";
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    EXPECT_TRUE(created);
}

// The file stays within its bound: a line that would pass it moves the file to its one backup and starts a new
// file, so every line goes to the current file, no line is lost between the two, and both stay 0640.
TEST_F(LoggerTest, AFullFileMovesToItsBackupAndTheLineStartsANewOne) {
    constexpr DWORD kBound = 64 * 1024;
    const std::string backupPath = logPath + ".1";
    const mode_t umaskBefore = umask(0);
    CPdOpcLogger logger;
    logger.Init(2, pdtest::Widen(logPath).c_str());
    logger.SetMaxFileBytes(kBound);
    const std::string filler(200, 'f');
    int last = -1;
    // Four bounds' worth of lines, each checked: the file holds at most the bound and ends with the line.
    for (int i = 0; i < int(4 * kBound / 210); ++i) {
        logger.Log(1, "%06d %s", i, filler.c_str());
        last = i;
        struct stat st {};
        ASSERT_EQ(0, stat(logPath.c_str(), &st));
        ASSERT_LE(st.st_size, off_t(kBound)) << "line " << i;
    }
    umask(umaskBefore);
    const std::vector<std::string> backup = pdtest::SplitCrLf(pdtest::ReadFileBytes(backupPath));
    const std::vector<std::string> current = FileLines();
    ASSERT_FALSE(backup.empty());
    ASSERT_FALSE(current.empty());
    EXPECT_LE(pdtest::ReadFileBytes(backupPath).size(), size_t(kBound));
    EXPECT_GT(pdtest::ReadFileBytes(backupPath).size() + 512, size_t(kBound)) << "the backup was not full";
    // The backup's lines and then the current file's are the last lines logged, one after the other.
    std::vector<std::string> both = backup;
    both.insert(both.end(), current.begin(), current.end());
    const int first = last - int(both.size()) + 1;
    for (size_t k = 0; k < both.size(); ++k) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%06d ", first + int(k));
        ASSERT_EQ(expected + filler, both[k]) << "line " << k << " of backup and file";
    }
    for (const std::string& path : {logPath, backupPath}) {
        struct stat st {};
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(0640u, st.st_mode & 0777) << path;
    }
}

// The bound comes from the environment; a value outside its range is logged, and the default holds instead.
TEST_F(LoggerTest, TheBoundFromTheEnvironmentIsUsedOrItsProblemLogged) {
    struct Case {
        const char* value;
        bool usable;
    };
    for (const Case& c : {Case{"65536", true}, Case{"0", false}, Case{"65535", false}, Case{"4294967296", false},
                          Case{"16 MiB", false}}) {
        pdtest::TempDir caseDir;
        logPath = caseDir.File("log.txt");
        pdtest::ScopedEnv env({{CPdOpcLogger::kFileBytesVariable, c.value}});
        CPdOpcLogger logger;
        logger.Init(2, pdtest::Widen(logPath).c_str());
        logger.LoadFileBound();
        // 160 lines of 500 characters: past the smallest bound, far within the default.
        const std::string filler(500, 'f');
        for (int i = 0; i < 160; ++i) logger.Log(1, "%s", filler.c_str());
        const std::vector<std::string> lines = FileLines();
        ASSERT_LE(3u, lines.size()) << c.value;
        if (c.usable) {
            EXPECT_TRUE(pdtest::FileExists(logPath + ".1")) << c.value;
        } else {
            EXPECT_EQ(std::string("PDOPC_LOG_FILE_BYTES=\"") + c.value +
                          "\" is not a number from 65536 to 4294967295; 16777216 is used",
                      lines[2]);
            EXPECT_FALSE(pdtest::FileExists(logPath + ".1")) << c.value;
        }
    }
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
