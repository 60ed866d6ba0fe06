// Frames gathered from bytes that arrive in pieces of any size.
#include <gtest/gtest.h>

#include "platform/rix/RixFrameReader.h"
#include "platform/rix/RixWire.h"

namespace {

// Encodes a read-state request carrying the given invoke id, so each frame can be told apart after
// decoding.
std::vector<uint8_t> StateRequest(uint32_t invokeId) {
    RixRequest r;
    r.kind = kRixKindReadState;
    r.invokeId = invokeId;
    return RixEncodeRequest(r);
}

TEST(RixFrameReader, FramesComeWholeWhateverThePiecesTheirBytesArriveIn) {
    std::vector<uint8_t> stream;
    for (uint32_t id = 1; id <= 3; ++id) {
        std::vector<uint8_t> f = StateRequest(id);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Pieces of 1, 3 and 7 bytes split the length fields and bodies at different points; the last
    // size hands over all three frames at once, so Feed must stop at the end of each frame and
    // report fewer bytes used than given.
    for (size_t piece : {size_t(1), size_t(3), size_t(7), stream.size()}) {
        SCOPED_TRACE(piece);
        RixFrameReader reader;
        std::vector<uint32_t> ids;
        for (size_t at = 0; at < stream.size();) {
            size_t size = std::min(piece, stream.size() - at);
            size_t used = 0;
            std::string reason;
            RixFrameReader::Step step = reader.Feed(stream.data() + at, size, used, reason);
            ASSERT_NE(step, RixFrameReader::Step::Malformed) << reason;
            // Every call must consume at least one byte, or this loop would never advance.
            ASSERT_GT(used, 0u);
            at += used;
            if (step == RixFrameReader::Step::Frame) {
                // A returned frame leaves the reader between frames; any other step means it is
                // partway through one.
                EXPECT_FALSE(reader.InFrame());
                std::vector<uint8_t> frame = reader.TakeFrame();
                RixRequest r;
                ASSERT_TRUE(RixDecodeRequest(frame.data(), frame.size(), r, reason)) << reason;
                ids.push_back(r.invokeId);
            } else {
                EXPECT_TRUE(reader.InFrame());
            }
        }
        EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    }
}

// A frame that announces the largest length holds a buffer that grows with its bytes, not with the
// announcement.
TEST(RixFrameReader, TheBufferGrowsWithTheBytesNotWithTheAnnouncedLength) {
    RixRequest r;
    r.kind = kRixKindIndication1;
    r.data.assign(kRixMaxData, 0x5A);
    std::vector<uint8_t> bytes = RixEncodeRequest(r);
    RixFrameReader reader;
    size_t at = 0;
    size_t used = 0;
    std::string reason;
    // The 4-byte length field plus the first 100 body bytes.
    ASSERT_EQ(reader.Feed(bytes.data(), 4 + 100, used, reason), RixFrameReader::Step::NeedMore);
    at += used;
    EXPECT_TRUE(reader.InFrame());
    EXPECT_LE(reader.BufferBytes(), 100u);
    const size_t piece = 4096;
    while (at < bytes.size()) {
        size_t size = std::min(piece, bytes.size() - at);
        RixFrameReader::Step step = reader.Feed(bytes.data() + at, size, used, reason);
        at += used;
        ASSERT_EQ(step, at == bytes.size() ? RixFrameReader::Step::Frame : RixFrameReader::Step::NeedMore);
        if (step == RixFrameReader::Step::NeedMore) {
            // `at - 4` counts the body bytes received so far; the buffer may be at most twice
            // that, e.g. after 4100 bytes fed it holds no more than 8192.
            ASSERT_LE(reader.BufferBytes(), 2 * (at - 4)) << at;
        }
    }
    std::vector<uint8_t> frame = reader.TakeFrame();
    // The frame excludes the length field, and its capacity shows that no room for the announced
    // length was kept.
    EXPECT_EQ(frame.size(), bytes.size() - 4);
    EXPECT_LE(frame.capacity(), bytes.size() - 4);
    EXPECT_TRUE(reader.TakeFrame().empty());
}

TEST(RixFrameReader, ALengthOutOfBoundsIsMalformed) {
    // One length below the smallest frame, one above the largest, and the largest 32-bit value;
    // only the 4-byte length field is fed, so the reader must reject the frame from the field
    // alone.
    for (uint32_t length : {uint32_t(kRixHeaderAfterLength - 1), kRixMaxFrameLength + 1, 0xFFFFFFFFu}) {
        uint8_t field[4];
        RixPutU32(field, length);
        RixFrameReader reader;
        size_t used = 0;
        std::string reason;
        EXPECT_EQ(reader.Feed(field, 4, used, reason), RixFrameReader::Step::Malformed) << length;
        EXPECT_FALSE(reason.empty());
    }
}

}  // namespace
