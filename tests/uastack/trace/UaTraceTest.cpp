/*
 * Tests the process-wide trace: rotation into numbered backups, file permissions, line format,
 * which switches and levels let an entry through, behaviour when the file cannot be opened, and
 * concurrent writers. The fixture closes the trace before and after each test and resets the SDK
 * and stack switches, because they are global and would otherwise carry over into the next test.
 * Entries end in '#' and a number, so number() can identify a line whatever prefix the trace adds.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "uastack/crypto/TempFolder.h"
#include "uastack/trace/UaTrace.h"

namespace {

// The trace is process-wide: every test starts from a closed trace with the gateway's switches.
class UaTraceTest : public ::testing::Test {
protected:
    void SetUp() override { UaTrace::closeTrace(); }
    void TearDown() override
    {
        UaTrace::closeTrace();
        UaTrace::setSdkTraceActive(false);
        UaTrace::setStackTraceSettings(false, 0);
        UaTrace::setStackTraceToFile(false);
    }
    // Opens at the Data level and then switches on SDK tracing, stack tracing with every mask bit
    // set, and stack output to the file. The switches are set even when the open fails, and the
    // caller checks the returned result.
    bool openLikeTheGateway(unsigned entries, unsigned backups)
    {
        bool opened = UaTrace::openTrace(UaTraceLevel::Data, entries, backups, path, "Pendra UA Client");
        UaTrace::setSdkTraceActive(true);
        UaTrace::setStackTraceSettings(true, 0xFFFFFFFFu);
        UaTrace::setStackTraceToFile(true);
        return opened;
    }
    std::vector<std::string> lines(const std::string& file) const { return TempFolder::readLines(file); }
    // Takes the text after the last '#', which is the entry's number.
    static std::string number(const std::string& line) { return line.substr(line.rfind('#') + 1); }

    TempFolder dir;
    // Declared after dir so that dir already exists when this member is initialised.
    std::string path = dir / "trace.txt";
};

} // namespace

TEST_F(UaTraceTest, FullFilesRotateIntoTheConfiguredBackups)
{
    ASSERT_TRUE(openLikeTheGateway(5, 2));
    for (int i = 1; i <= 17; ++i)
        UaTrace::trace(UaTraceLevel::Info, "entry #%d", i);
    UaTrace::closeTrace();

    std::vector<std::string> current = lines(path), first = lines(path + ".1"), second = lines(path + ".2");
    ASSERT_EQ(current.size(), 2u);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(number(current[0]), "16");
    EXPECT_EQ(number(first[0]), "11");
    EXPECT_EQ(number(second[0]), "6");
    EXPECT_EQ(number(second[4]), "10");
    EXPECT_FALSE(std::filesystem::exists(path + ".3")) << "the oldest file is dropped";
}

TEST_F(UaTraceTest, AnEarlierRunsFileIsKeptAsTheFirstBackup)
{
    ASSERT_TRUE(openLikeTheGateway(100, 1));
    UaTrace::trace(UaTraceLevel::Info, "first run #1");
    // Opening again moves the first run's file to .1 before writing starts.
    ASSERT_TRUE(openLikeTheGateway(100, 1));
    UaTrace::trace(UaTraceLevel::Info, "second run #2");
    UaTrace::closeTrace();
    EXPECT_EQ(number(lines(path).at(0)), "2");
    EXPECT_EQ(number(lines(path + ".1").at(0)), "1");
}

// The trace names users and endpoints: each file it starts, the first and those after a rotation, is its
// owner's and its group's to read only, whatever the umask would allow.
TEST_F(UaTraceTest, FilesAreReadableByOwnerAndGroupOnly)
{
    // With a umask of 0, nothing limits the file mode, so 0640 can only come from the trace
    // setting it.
    const mode_t umaskBefore = umask(0);
    // Two entries per file, so the third entry forces a rotation, and both the first file and the
    // one started by the rotation are checked.
    const bool opened = openLikeTheGateway(2, 1);
    for (int i = 1; i <= 3; ++i)
        UaTrace::trace(UaTraceLevel::Info, "entry #%d", i);
    UaTrace::closeTrace();
    // The umask is restored before the ASSERT, because a failed ASSERT returns early and would
    // leave the umask at 0.
    umask(umaskBefore);
    ASSERT_TRUE(opened);
    for (const std::string& file : {path, path + ".1"}) {
        struct stat st {};
        ASSERT_EQ(0, ::stat(file.c_str(), &st)) << file;
        EXPECT_EQ(0640u, st.st_mode & 0777) << file;
    }
}

TEST_F(UaTraceTest, LinesCarryTimeApplicationSourceAndLevelAndStayOneLine)
{
    ASSERT_TRUE(openLikeTheGateway(100, 1));
    // The newline in the message must become a space, so that one entry stays one line.
    UaTrace::trace(UaTraceLevel::Errors, "session %s failed\nwith 0x%08X", "S1", 0x801A0000u);
    UaTrace::stackTrace(UaTraceLevel::Info, "channel %u opened", 7u);
    UaTrace::closeTrace();
    std::vector<std::string> all = lines(path);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].find("|Pendra UA Client|"), std::string::npos) << all[0];
    EXPECT_NE(all[0].find("|SDK|Error| session S1 failed with 0x801A0000"), std::string::npos) << all[0];
    EXPECT_NE(all[1].find("|STACK|Info| channel 7 opened"), std::string::npos) << all[1];
    // The line starts with the timestamp.
    EXPECT_EQ(all[0].substr(0, 2), "20");
}

TEST_F(UaTraceTest, SwitchesLevelAndMaskDecideWhatIsWritten)
{
    // Opens at the Info level with every switch still off from TearDown, so only what is switched
    // on below gets through.
    ASSERT_TRUE(UaTrace::openTrace(UaTraceLevel::Info, 100, 1, path, "app"));
    UaTrace::trace(UaTraceLevel::Errors, "sdk off #1");
    UaTrace::stackTrace(UaTraceLevel::Errors, "stack off #2");
    UaTrace::setSdkTraceActive(true);
    UaTrace::trace(UaTraceLevel::Info, "sdk on #3");
    // Data is above the Info level that was opened, so this entry is dropped.
    UaTrace::trace(UaTraceLevel::Data, "above the level #4");
    UaTrace::setStackTraceSettings(true, 0x1); // errors only
    // Stack tracing is on but not yet to the file, so this entry is dropped.
    UaTrace::stackTrace(UaTraceLevel::Errors, "settings without file switch #5");
    UaTrace::setStackTraceToFile(true);
    UaTrace::stackTrace(UaTraceLevel::Errors, "stack error #6");
    // Mask 0x1 lets only stack errors through, so a warning is dropped.
    UaTrace::stackTrace(UaTraceLevel::Warning, "masked #7");
    // An entry at the NoTrace level is never written.
    UaTrace::trace(UaTraceLevel::NoTrace, "no level #8");
    UaTrace::closeTrace();
    std::vector<std::string> all = lines(path);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(number(all[0]), "3");
    EXPECT_EQ(number(all[1]), "6");
}

TEST_F(UaTraceTest, UnopenableFileLeavesTheTraceOffQuietly)
{
    // The folder does not exist, so the open fails, and the trace stays off even after the SDK
    // switch is turned on.
    EXPECT_FALSE(UaTrace::openTrace(UaTraceLevel::Data, 10, 2, dir / "missing/trace.txt", "app"));
    UaTrace::setSdkTraceActive(true);
    EXPECT_FALSE(UaTrace::isTraceOn(UaTraceLevel::Errors));
    UaTrace::trace(UaTraceLevel::Errors, "goes nowhere");
    // An empty path fails to open as well.
    EXPECT_FALSE(UaTrace::openTrace(UaTraceLevel::Data, 10, 2, "", "app"));
}

TEST_F(UaTraceTest, DeviceFormPathAndNoBackups)
{
    // The backslash form opens the same file that path names.
    std::string devicePath = dir.path() + "\\trace.txt";
    ASSERT_TRUE(UaTrace::openTrace(UaTraceLevel::Data, 3, 0, devicePath, "app"));
    UaTrace::setSdkTraceActive(true);
    // 3 entries per file and no backups: the file starts over after entries 3 and 6, so only entry
    // 7 remains.
    for (int i = 1; i <= 7; ++i)
        UaTrace::trace(UaTraceLevel::Info, "entry #%d", i);
    UaTrace::closeTrace();
    std::vector<std::string> all = lines(path);
    ASSERT_EQ(all.size(), 1u) << "without backups a full file starts again";
    EXPECT_EQ(number(all[0]), "7");
    EXPECT_FALSE(std::filesystem::exists(path + ".1"));
}

TEST_F(UaTraceTest, LongMessagesAreWrittenWhole)
{
    ASSERT_TRUE(openLikeTheGateway(10, 1));
    std::string longText(5000, 'x');
    UaTrace::trace(UaTraceLevel::Info, "%s #1", longText.c_str());
    UaTrace::closeTrace();
    std::vector<std::string> all = lines(path);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].find(longText + " #1"), std::string::npos);
}

using UaTraceConcurrency = UaTraceTest;

// 4 threads write 300 entries each, alternating SDK and stack trace, and each entry has a unique
// number t * 300 + i. With 50 entries per file and 40 backups, up to 2050 entries fit, so none of
// the 1200 is rotated away.
TEST_F(UaTraceConcurrency, RacingWritersLoseNoEntryAndMixNoLines)
{
    constexpr int threads = 4, perThread = 300;
    ASSERT_TRUE(openLikeTheGateway(50, 40));
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                if (i % 2)
                    UaTrace::trace(UaTraceLevel::Info, "writer %d #%d", t, t * perThread + i);
                else
                    UaTrace::stackTrace(UaTraceLevel::Data, "writer %d #%d", t, t * perThread + i);
            }
        });
    for (std::thread& w : writers)
        w.join();
    UaTrace::closeTrace();

    std::set<std::string> seen;
    std::vector<std::string> files = {path};
    for (int i = 1; i <= 40; ++i)
        files.push_back(path + "." + std::to_string(i));
    for (const std::string& file : files)
        for (const std::string& line : lines(file)) {
            // "writer" found at the same position from both ends means it occurs once, so no two
            // entries share a line.
            EXPECT_EQ(line.find("writer"), line.rfind("writer")) << "mixed line: " << line;
            seen.insert(number(line));
        }
    // Every number must appear once, so no entry was lost.
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}
