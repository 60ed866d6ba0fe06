// Reading request fields: byte order, unaligned positions, and every read stopped at the end of the data
// without moving.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plccommands/RequestReader.h"

namespace {

// One read at position `at` of `bytes`: whether it succeeds, the value it yields (as text, so that one table
// holds every type) and where the position ends.
struct ReadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t at;
    // Each case wraps one reader call; the lambdas write `value` only when the read succeeds, so
    // every failing case expects an empty string.
    std::function<bool(RequestReader&, std::string&)> read;
    bool ok;
    std::string value;
    size_t endsAt;
};

// Binds a RequestReader member of the form bool(T&) as a template argument, so one helper covers
// all the numeric reads in the table.
template <typename T, bool (RequestReader::*Read)(T&)>
std::function<bool(RequestReader&, std::string&)> Field() {
    return [](RequestReader& r, std::string& out) {
        // Value-initialised so a read that fails and leaves `v` untouched still has no
        // indeterminate value.
        T v{};
        bool ok = (r.*Read)(v);
        if (ok) {
            // Floats go through double with 17 significant digits, enough to show a double
            // exactly; 1.5 and -2.25 print as "1.5" and "-2.25".
            if constexpr (std::is_floating_point<T>::value) {
                char text[64];
                std::snprintf(text, sizeof text, "%.17g", double(v));
                out = text;
            } else if constexpr (std::is_signed<T>::value) {
                out = std::to_string(int64_t(v));
            } else {
                out = std::to_string(uint64_t(v));
            }
        }
        return ok;
    };
}

// FixedString consumes all `width` bytes even when a NUL ends the text early; the NUL case ends at
// 5 with value "ab".
std::function<bool(RequestReader&, std::string&)> Fixed(size_t width) {
    return [width](RequestReader& r, std::string& out) { return r.FixedString(width, out); };
}

// String consumes the terminating NUL as well, so "hi" followed by NUL ends at position 3.
std::function<bool(RequestReader&, std::string&)> Text() {
    return [](RequestReader& r, std::string& out) { return r.String(out); };
}

TEST(RequestReaderTest, ReadsLittleEndianFieldsAndStopsAtTheEnd) {
    // Consecutive byte values make each little-endian result readable from its start offset; the
    // all-0xFF block gives the unsigned maximum or -1 for the signed reads.
    const std::vector<uint8_t> seq = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    const std::vector<uint8_t> ones(8, 0xFF);
    const ReadCase cases[] = {
        {"u8", seq, 0, Field<uint8_t, &RequestReader::U8>(), true, "1", 1},
        {"i8 negative", {0x80}, 0, Field<int8_t, &RequestReader::I8>(), true, "-128", 1},
        {"u16 unaligned", seq, 1, Field<uint16_t, &RequestReader::U16>(), true, "770", 3},  // 0x0302
        {"i16 -2", {0xFE, 0xFF}, 0, Field<int16_t, &RequestReader::I16>(), true, "-2", 2},
        {"u32 unaligned", seq, 3, Field<uint32_t, &RequestReader::U32>(), true, "117835012", 7},  // 0x07060504
        {"u32 max", ones, 0, Field<uint32_t, &RequestReader::U32>(), true, "4294967295", 4},
        {"i32 -1", ones, 4, Field<int32_t, &RequestReader::I32>(), true, "-1", 8},
        {"u64", seq, 1, Field<uint64_t, &RequestReader::U64>(), true, "650777868590383874", 9},  // 0x0908070605040302
        {"i64 -1", ones, 0, Field<int64_t, &RequestReader::I64>(), true, "-1", 8},
        {"f32 1.5", {0x00, 0x00, 0xC0, 0x3F}, 0, Field<float, &RequestReader::F32>(), true, "1.5", 4},
        {"f64 -2.25", {0, 0, 0, 0, 0, 0, 0x02, 0xC0}, 0, Field<double, &RequestReader::F64>(), true, "-2.25", 8},
        {"fixed string with NUL", {'a', 'b', 0, 'x', 'y'}, 0, Fixed(5), true, "ab", 5},
        {"fixed string filling its field", {'a', 'b', 'c'}, 0, Fixed(3), true, "abc", 3},
        {"fixed string of width 0", {'a'}, 0, Fixed(0), true, "", 0},
        {"string up to its NUL", {'h', 'i', 0, 'z'}, 0, Text(), true, "hi", 3},
        {"empty string", {0, 'z'}, 0, Text(), true, "", 1},
        // Reads that pass the end fail and leave the position where it was.
        {"u8 at the end", seq, 9, Field<uint8_t, &RequestReader::U8>(), false, "", 9},
        {"u16 one byte short", seq, 8, Field<uint16_t, &RequestReader::U16>(), false, "", 8},
        {"u32 three bytes left", seq, 6, Field<uint32_t, &RequestReader::U32>(), false, "", 6},
        {"u64 of 7 bytes", {1, 2, 3, 4, 5, 6, 7}, 0, Field<uint64_t, &RequestReader::U64>(), false, "", 0},
        {"f64 of 4 bytes", {1, 2, 3, 4}, 0, Field<double, &RequestReader::F64>(), false, "", 0},
        {"u32 of no data", {}, 0, Field<uint32_t, &RequestReader::U32>(), false, "", 0},
        {"fixed string past the end", {'a', 'b'}, 0, Fixed(3), false, "", 0},
        {"string without NUL", {'a', 'b'}, 0, Text(), false, "", 0},
        {"string at the end", {'a', 0}, 2, Text(), false, "", 2},
    };
    // A fresh reader per case; Seek must accept `at` even when it equals the size, as in the cases
    // that start at the end.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        RequestReader reader(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(reader.Seek(c.at));
        std::string value;
        EXPECT_EQ(c.ok, c.read(reader, value));
        EXPECT_EQ(c.value, value);
        // For every failing case `endsAt` equals `at`: a read that cannot complete does not
        // advance the position.
        EXPECT_EQ(c.endsAt, reader.Position());
    }
}

TEST(RequestReaderTest, FailedReadLeavesItsOutputUntouched) {
    const uint8_t data[] = {1, 2, 3};
    RequestReader reader(data, sizeof data);
    // Sentinel values show that a failed read writes nothing to its output, for numbers and
    // strings alike.
    uint32_t v = 0xCAFEBABE;
    EXPECT_FALSE(reader.U32(v));
    EXPECT_EQ(0xCAFEBABEu, v);
    std::string s = "kept";
    EXPECT_FALSE(reader.FixedString(4, s));
    EXPECT_EQ("kept", s);
}

TEST(RequestReaderTest, ARunOfReadsWalksTheRecordAndViewsBytesInPlace) {
    // u16 count, u32 handle, 3 bytes, a text with NUL.
    const uint8_t data[] = {0x02, 0x00, 0x78, 0x56, 0x34, 0x12, 0xA, 0xB, 0xC, 'o', 'k', 0};
    RequestReader reader(data, sizeof data);
    uint16_t count = 0;
    uint32_t handle = 0;
    const uint8_t* view = nullptr;
    std::string text;
    // The && chain stops at the first failure; 2 + 4 + 3 + 3 bytes (the text including its NUL)
    // consume all 12 bytes.
    ASSERT_TRUE(reader.U16(count) && reader.U32(handle) && reader.Bytes(3, view) && reader.String(text));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0x12345678u, handle);
    // The pointer form of Bytes returns a view into the caller's buffer at offset 6, after the
    // count and the handle, not a copy.
    EXPECT_EQ(data + 6, view);
    EXPECT_EQ("ok", text);
    EXPECT_EQ(0u, reader.Remaining());

    EXPECT_FALSE(reader.Skip(1));
    // Seek accepts the size itself, one past the last byte, but nothing beyond it.
    EXPECT_TRUE(reader.Seek(sizeof data));
    EXPECT_FALSE(reader.Seek(sizeof data + 1));
    EXPECT_TRUE(reader.Seek(2));
    // The vector form of Bytes copies the bytes; after the copy the position is 6.
    std::vector<uint8_t> copy;
    EXPECT_TRUE(reader.Bytes(4, copy));
    EXPECT_EQ((std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}), copy);
    EXPECT_FALSE(reader.Bytes(size_t(-1), copy));  // a huge count does not wrap around
    // Skip(6) landing exactly on 12 shows that the failed huge Bytes left the position at 6.
    EXPECT_TRUE(reader.Skip(6));
    EXPECT_FALSE(reader.Skip(size_t(-1)));
}

TEST(RequestReaderTest, NoDataReadsNothing) {
    RequestReader reader(nullptr, 16);  // a missing block has no bytes, whatever its size says
    // A null pointer yields size 0 whatever length is passed, so every read fails at once.
    EXPECT_EQ(0u, reader.Size());
    uint8_t b = 0;
    EXPECT_FALSE(reader.U8(b));
}

}  // namespace
