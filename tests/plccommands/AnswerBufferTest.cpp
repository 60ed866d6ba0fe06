// Building answer data: a zeroed block of the read length, little-endian fields, nothing written past its end.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "plccommands/AnswerBuffer.h"

namespace {

// Length() bytes are copied from Data(); a buffer with no block, as with read length 0, gives an
// empty vector.
std::vector<uint8_t> Bytes(const AnswerBuffer& b) {
    return b.Data() ? std::vector<uint8_t>(b.Data(), b.Data() + b.Length()) : std::vector<uint8_t>();
}

// Each put writes little-endian at the current position. A put that does not fit in what is left
// returns false and writes nothing, keeping earlier writes: the second u16 in 3 bytes leaves {1,
// 1}. Floats go out as IEEE 754 bits, 1.5f as 0x3FC00000. PutString needs room for its NUL;
// PutFixedString writes a zero-padded field of the given width, needs room in it for one NUL, and
// fails when wider than the block.
TEST(AnswerBufferTest, FieldsGoOutLittleEndianAndStopAtTheReadLength) {
    struct Case {
        const char* name;
        size_t capacity;
        std::function<bool(AnswerBuffer&)> write;
        bool ok;
        std::vector<uint8_t> bytes;  // the answer after the write
    };
    const Case cases[] = {
        {"u8", 1, [](AnswerBuffer& b) { return b.PutU8(0xAB); }, true, {0xAB}},
        {"u16", 2, [](AnswerBuffer& b) { return b.PutU16(0x1234); }, true, {0x34, 0x12}},
        {"u32", 4, [](AnswerBuffer& b) { return b.PutU32(0x12345678); }, true, {0x78, 0x56, 0x34, 0x12}},
        {"i32 -2", 4, [](AnswerBuffer& b) { return b.PutI32(-2); }, true, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"u64", 8, [](AnswerBuffer& b) { return b.PutU64(0x0102030405060708ull); }, true,
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"i64 -1", 8, [](AnswerBuffer& b) { return b.PutI64(-1); }, true, std::vector<uint8_t>(8, 0xFF)},
        {"f32 1.5", 4, [](AnswerBuffer& b) { return b.PutF32(1.5f); }, true, {0, 0, 0xC0, 0x3F}},
        {"f64 -2.25", 8, [](AnswerBuffer& b) { return b.PutF64(-2.25); }, true, {0, 0, 0, 0, 0, 0, 0x02, 0xC0}},
        {"string and NUL", 4, [](AnswerBuffer& b) { return b.PutString("abc"); }, true, {'a', 'b', 'c', 0}},
        {"fixed string padded", 5, [](AnswerBuffer& b) { return b.PutFixedString("ab", 5); }, true,
         {'a', 'b', 0, 0, 0}},
        {"bytes", 3, [](AnswerBuffer& b) { const uint8_t x[] = {7, 8}; return b.PutBytes(x, 2); }, true, {7, 8}},
        // Too long for what is left: nothing is written.
        {"u32 in 3 bytes", 3, [](AnswerBuffer& b) { return b.PutU32(1); }, false, {}},
        {"u8 in no room", 0, [](AnswerBuffer& b) { return b.PutU8(1); }, false, {}},
        {"second u16 in 3 bytes", 3, [](AnswerBuffer& b) { return b.PutU16(0x0101) && b.PutU16(0x0202); }, false,
         {1, 1}},
        {"string without room for its NUL", 3, [](AnswerBuffer& b) { return b.PutString("abc"); }, false, {}},
        {"fixed string without room for a NUL", 8, [](AnswerBuffer& b) { return b.PutFixedString("abcd", 4); },
         false, {}},
        {"fixed string wider than the block", 3, [](AnswerBuffer& b) { return b.PutFixedString("a", 4); }, false,
         {}},
        {"bytes past the end", 2,
         [](AnswerBuffer& b) { const uint8_t x[] = {1, 2, 3}; return b.PutBytes(x, 3); }, false, {}},
        {"no bytes", 0, [](AnswerBuffer& b) { return b.PutBytes(nullptr, 0); }, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capacity plays the request's read length.
        AnswerBuffer buffer(c.capacity);
        ASSERT_TRUE(buffer.Valid());
        // A failed write must leave the buffer as the bytes show: earlier fields kept, nothing of
        // the failed one.
        EXPECT_EQ(c.ok, c.write(buffer));
        EXPECT_EQ(c.bytes, Bytes(buffer));
    }
}

// The block is zeroed on creation. Seek moves the position without changing Length, which is the
// furthest byte written: two u16 at 4..8 and then a u32 at 0 give length 8. SetLength up to the
// capacity exposes the zeroed tail; going past the capacity fails for SetLength and for Seek.
TEST(AnswerBufferTest, BlockStartsZeroedAndACountCanBeFilledInLast) {
    AnswerBuffer buffer(10);
    ASSERT_NE(nullptr, buffer.Data());
    EXPECT_EQ(0u, buffer.Length());
    for (size_t i = 0; i < buffer.Capacity(); ++i) EXPECT_EQ(0, buffer.Data()[i]);

    ASSERT_TRUE(buffer.Seek(4));  // leave room for a count
    ASSERT_TRUE(buffer.PutU16(0xBBAA) && buffer.PutU16(0xDDCC));
    ASSERT_TRUE(buffer.Seek(0));
    ASSERT_TRUE(buffer.PutU32(2));
    EXPECT_EQ(8u, buffer.Length());  // the furthest field written, not the last position
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}), Bytes(buffer));

    EXPECT_TRUE(buffer.SetLength(10));  // the whole read length, zeroed tail included
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0}), Bytes(buffer));
    EXPECT_FALSE(buffer.SetLength(11));
    EXPECT_FALSE(buffer.Seek(11));
}

// Read length 0 is valid but has no block; position 0 is still reachable and any length past 0 is
// refused.
TEST(AnswerBufferTest, ReadLengthZeroHasNoBlock) {
    AnswerBuffer buffer(0);
    EXPECT_TRUE(buffer.Valid());
    EXPECT_EQ(nullptr, buffer.Data());
    EXPECT_EQ(0u, buffer.Length());
    EXPECT_TRUE(buffer.Seek(0));
    EXPECT_FALSE(buffer.SetLength(1));
}

}  // namespace
