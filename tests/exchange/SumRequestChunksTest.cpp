// Where sum requests are cut: in entry order, each request's data and its answer within the limit, an entry
// too large on its own left out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "exchange/SumRequestChunks.h"

namespace {

struct Case {
    const char* what;
    size_t limit;
    std::vector<std::pair<size_t, size_t>> entries;  // request bytes, answer bytes
    const char* chunks;                              // "begin-end ..." of the entries taken
    const char* refused;                             // positions in `entries` that were not taken
};

std::string Cut(const Case& c, std::string& refused) {
    SumRequestChunks chunks(c.limit);
    for (size_t i = 0; i < c.entries.size(); ++i) {
        if (!chunks.Add(c.entries[i].first, c.entries[i].second))
            refused += (refused.empty() ? "" : " ") + std::to_string(i);
    }
    std::string text;
    for (const SumRequestChunks::Chunk& chunk : chunks.Chunks())
        text += (text.empty() ? "" : " ") + std::to_string(chunk.begin) + "-" + std::to_string(chunk.end);
    return text;
}

TEST(SumRequestChunksTest, CutsInOrderWithRequestAndAnswerWithinTheLimit) {
    const Case cases[] = {
        {"nothing", 100, {}, "", ""},
        {"all within: one request", 100, {{12, 6}, {12, 6}, {12, 6}}, "0-3", ""},
        {"request data up to the limit exactly", 24, {{12, 4}, {12, 4}, {12, 4}}, "0-2 2-3", ""},
        {"answer up to the limit exactly", 100, {{12, 40}, {12, 60}, {12, 1}}, "0-2 2-3", ""},
        {"the answer cuts alone", 30, {{4, 12}, {4, 12}, {4, 12}}, "0-2 2-3", ""},
        {"an entry of the limit's size goes alone", 20, {{5, 1}, {20, 1}, {5, 1}}, "0-1 1-2 2-3", ""},
        {"too large alone: left out, the rest goes on", 20, {{8, 4}, {21, 4}, {8, 4}, {4, 21}, {4, 4}}, "0-3",
         "1 3"},
        {"only too large entries", 10, {{11, 0}, {0, 11}}, "", "0 1"},
    };
    for (const Case& c : cases) {
        std::string refused;
        EXPECT_EQ(Cut(c, refused), c.chunks) << c.what;
        EXPECT_EQ(refused, c.refused) << c.what;
    }
}

TEST(SumRequestChunksTest, DefaultLimitIsTheLinks) {
    SumRequestChunks chunks;
    EXPECT_TRUE(chunks.Add(kRixMaxData, kRixMaxData));
    EXPECT_FALSE(chunks.Add(kRixMaxData + 1, 0));
    EXPECT_TRUE(chunks.Add(1, 0));
    ASSERT_EQ(chunks.Chunks().size(), 2u);
}

}  // namespace
