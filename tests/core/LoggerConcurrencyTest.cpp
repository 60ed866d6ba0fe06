/*
 * Eight threads each write 150 lines into one file-only logger, alternating narrow Log and wide
 * LogW. The file is then split at CRLF, and each expected text must appear as a whole line after
 * the two header lines that Init writes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/CPdOpcLogger.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// Lines from many threads at once all reach the log file, each one whole.
TEST(LoggerConcurrency, NoFileLineIsLostOrTorn) {
    pdtest::TempDir dir;
    std::string path = dir.File("log.txt");
    CPdOpcLogger logger;
    // Mode 2 sends lines to the file only.
    logger.Init(2, pdtest::Widen(path).c_str());

    constexpr int kThreads = 8;
    constexpr int kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 2) {
                    logger.Log(1, "thread %i line %i", t, i);
                } else {
                    logger.LogW(1, L"thread %i line %i", t, i);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<std::string> lines = pdtest::SplitCrLf(pdtest::ReadFileBytes(path));
    // Two header lines plus one per call gives 2 + 8 * 150 = 1202. A lost or merged line changes
    // the count, and a torn one is missing from the set.
    ASSERT_EQ(2u + kThreads * kLines, lines.size());
    // A set, because the order of lines across threads is not fixed.
    std::set<std::string> seen(lines.begin() + 2, lines.end());
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            EXPECT_TRUE(seen.count("thread " + std::to_string(t) + " line " + std::to_string(i)))
                << "thread " << t << " line " << i;
        }
    }
}

}  // namespace
