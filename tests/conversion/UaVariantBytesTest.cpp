// PLC byte images to and from OPC UA variants: every built-in type that has an image, as scalar, array and
// matrix, and the images that do not fit their target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/ByteImages.h"
#include "conversion/UaVariantBytes.h"

namespace {

using Dims = std::vector<OpcUa_UInt32>;

// Builds a scalar UaVariant of the built-in type Id, for use as an input or an expected value.
template <int Id>
UaVariant Scalar(UaElementType<Id> v) {
    UaVariant out;
    out.setScalar<Id>(std::move(v));
    return out;
}
// Builds a one-dimensional array UaVariant of type Id.
template <int Id>
UaVariant Array(std::vector<UaElementType<Id>> v) {
    UaVariant out;
    out.setArray<Id>(std::move(v));
    return out;
}
// Builds a matrix. The EXPECT makes a shape that does not match the element count fail right here,
// not later in a puzzling comparison.
template <int Id>
UaVariant Matrix(std::vector<UaElementType<Id>> v, std::vector<OpcUa_Int32> dims) {
    UaVariant out;
    EXPECT_EQ(out.setMatrix<Id>(std::move(v), std::move(dims)), OpcUa_Good);
    return out;
}
// DateTime at the given whole Unix second. Negative values lie before 1970.
UaDateTime At(OpcUa_Int64 seconds) { return UaDateTime::fromUnixSeconds(seconds); }
// ByteString holding the bytes of the hex text. An empty text gives an empty ByteString, not a
// null one.
UaByteString Blob(const std::string& hex) {
    std::vector<BYTE> b = Bytes(hex);
    return UaByteString(b.data(), b.size());
}

// What a failing conversion must leave in `out` when it is to stay untouched.
UaVariant Marker() { return Scalar<OpcUaType_Int32>(0x5A5A5A5A); }
// Cases with BadTypeMismatch expect this, because they clear `out`. Other failures expect
// Marker(), because they leave it alone.
UaVariant Empty() { return UaVariant(); }

// The value rank for a scalar. Arrays use 1 and matrices use their number of dimensions.
const OpcUa_Int32 kScalar = -1;

// One decode row: the image, the value rank, the data type and dimensions to decode it as, the
// expected status, and the UaVariant expected in `out`.
struct ToVariantCase {
    std::string what;
    std::string image;  // hex
    OpcUa_Int32 valueRank;
    OpcUa_Int32 dataType;
    Dims dims;
    OpcUa_StatusCode status;
    UaVariant expected;  // Marker() for untouched
};

// Decodes each image into `out` preset with Marker(), then compares the status and the value.
void CheckToVariant(const std::vector<ToVariantCase>& cases) {
    for (const ToVariantCase& c : cases) {
        std::vector<BYTE> image = Bytes(c.image);
        // The length passed excludes this byte. A conversion that reads one byte too far would
        // decode 0xCC into its value and fail the comparison.
        image.push_back(0xCC);  // a byte behind the image that must never be read
        UaVariant out = Marker();
        OpcUa_StatusCode status = BytesToUaVariant(image.data(), OpcUa_UInt32(image.size() - 1), &out, c.valueRank,
                                                   c.dataType, c.dims);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// Scalars are little-endian. A Boolean keeps its raw byte, so 07 stays 7. Data type 289 decodes as
// a UInt32. An image longer than the type's width gives its first bytes. A ByteString takes the
// whole image, and an empty image gives an empty ByteString.
TEST(BytesToUaVariant, ScalarsOfEveryType) {
    CheckToVariant({
        {"Boolean 0", "00", kScalar, OpcUaType_Boolean, {}, OpcUa_Good, Scalar<OpcUaType_Boolean>(0)},
        {"Boolean keeps its byte", "07", kScalar, OpcUaType_Boolean, {}, OpcUa_Good, Scalar<OpcUaType_Boolean>(7)},
        {"SByte", "FF", kScalar, OpcUaType_SByte, {}, OpcUa_Good, Scalar<OpcUaType_SByte>(-1)},
        {"Byte", "FF", kScalar, OpcUaType_Byte, {}, OpcUa_Good, Scalar<OpcUaType_Byte>(255)},
        {"Int16", "FE FF", kScalar, OpcUaType_Int16, {}, OpcUa_Good, Scalar<OpcUaType_Int16>(-2)},
        {"UInt16", "FE FF", kScalar, OpcUaType_UInt16, {}, OpcUa_Good, Scalar<OpcUaType_UInt16>(65534)},
        {"Int32", "FE FF FF FF", kScalar, OpcUaType_Int32, {}, OpcUa_Good, Scalar<OpcUaType_Int32>(-2)},
        {"UInt32", "02 01 00 00", kScalar, OpcUaType_UInt32, {}, OpcUa_Good, Scalar<OpcUaType_UInt32>(258)},
        {"Counter is a UInt32", "02 01 00 00", kScalar, 289, {}, OpcUa_Good, Scalar<OpcUaType_UInt32>(258)},
        {"Int64", "FE FF FF FF FF FF FF FF", kScalar, OpcUaType_Int64, {}, OpcUa_Good, Scalar<OpcUaType_Int64>(-2)},
        {"UInt64", "00 00 00 00 00 00 00 80", kScalar, OpcUaType_UInt64, {}, OpcUa_Good,
         Scalar<OpcUaType_UInt64>(0x8000000000000000ull)},
        {"Float", "00 00 C0 3F", kScalar, OpcUaType_Float, {}, OpcUa_Good, Scalar<OpcUaType_Float>(1.5f)},
        {"Double", "00 00 00 00 00 00 04 C0", kScalar, OpcUaType_Double, {}, OpcUa_Good,
         Scalar<OpcUaType_Double>(-2.5)},
        {"longer image: the first bytes", "2A 00 00 00 FF FF", kScalar, OpcUaType_Int32, {}, OpcUa_Good,
         Scalar<OpcUaType_Int32>(42)},
        {"ByteString: all bytes", "01 00 02", kScalar, OpcUaType_ByteString, {}, OpcUa_Good,
         Scalar<OpcUaType_ByteString>(Blob("01 00 02"))},
        {"empty ByteString", "", kScalar, OpcUaType_ByteString, {}, OpcUa_Good,
         Scalar<OpcUaType_ByteString>(UaByteString(std::vector<OpcUa_Byte>()))},
    });
}

// The ANSI bytes are changed to UTF-8: E4 becomes C3 A4 and 80 becomes E2 82 AC. The text stops at
// the first NUL, or covers every byte when there is none.
TEST(BytesToUaVariant, StringsAreAnsiTextUpToTheFirstNul) {
    CheckToVariant({
        {"text ends at NUL", "61 62 00 63 64", kScalar, OpcUaType_String, {}, OpcUa_Good,
         Scalar<OpcUaType_String>(UaString("ab"))},
        {"no NUL: all bytes", "61 62 63", kScalar, OpcUaType_String, {}, OpcUa_Good,
         Scalar<OpcUaType_String>(UaString("abc"))},
        {"empty image", "", kScalar, OpcUaType_String, {}, OpcUa_Good, Scalar<OpcUaType_String>(UaString(""))},
        {"ANSI a-umlaut and euro sign become UTF-8", "E4 80", kScalar, OpcUaType_String, {}, OpcUa_Good,
         Scalar<OpcUaType_String>(UaString("\xC3\xA4\xE2\x82\xAC"))},
    });
}

// The image must be exactly 4 bytes, read as unsigned seconds since 1970. So 00 00 00 80 is
// 2147483648, not a negative time. Unlike other scalars, a longer image is refused here.
TEST(BytesToUaVariant, DateTimeIsSecondsSince1970) {
    CheckToVariant({
        {"epoch", "00 00 00 00", kScalar, OpcUaType_DateTime, {}, OpcUa_Good, Scalar<OpcUaType_DateTime>(At(0))},
        {"00:02:08", "80 00 00 00", kScalar, OpcUaType_DateTime, {}, OpcUa_Good, Scalar<OpcUaType_DateTime>(At(128))},
        {"2038-01-19 03:14:07", "FF FF FF 7F", kScalar, OpcUaType_DateTime, {}, OpcUa_Good,
         Scalar<OpcUaType_DateTime>(At(2147483647))},
        {"2038-01-19 03:14:08 (unsigned)", "00 00 00 80", kScalar, OpcUaType_DateTime, {}, OpcUa_Good,
         Scalar<OpcUaType_DateTime>(At(2147483648LL))},
        {"2106-02-07 06:28:15", "FF FF FF FF", kScalar, OpcUaType_DateTime, {}, OpcUa_Good,
         Scalar<OpcUaType_DateTime>(At(4294967295LL))},
        {"3 bytes", "00 00 00", kScalar, OpcUaType_DateTime, {}, OpcUa_BadInternalError, Marker()},
        {"5 bytes", "00 00 00 00 00", kScalar, OpcUaType_DateTime, {}, OpcUa_BadInternalError, Marker()},
    });
}

// A scalar image with fewer bytes than its type's width fails with BadInternalError, and `out`
// keeps the marker.
TEST(BytesToUaVariant, ScalarImageShorterThanItsTypeFails) {
    CheckToVariant({
        {"Boolean from nothing", "", kScalar, OpcUaType_Boolean, {}, OpcUa_BadInternalError, Marker()},
        {"Int16 from 1 byte", "FE", kScalar, OpcUaType_Int16, {}, OpcUa_BadInternalError, Marker()},
        {"Int32 from 3 bytes", "01 02 03", kScalar, OpcUaType_Int32, {}, OpcUa_BadInternalError, Marker()},
        {"Counter from 2 bytes", "01 02", kScalar, 289, {}, OpcUa_BadInternalError, Marker()},
        {"Double from 7 bytes", "00 00 00 00 00 00 F0", kScalar, OpcUaType_Double, {}, OpcUa_BadInternalError,
         Marker()},
    });
}

// Types with no image, including Counter as an array, give BadTypeMismatch and clear `out`. Value
// ranks other than -1 and positive ones give BadNotSupported and leave the marker.
TEST(BytesToUaVariant, UnsupportedTypesAndValueRanks) {
    CheckToVariant({
        {"Guid scalar", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", kScalar, OpcUaType_Guid, {},
         OpcUa_BadTypeMismatch, Empty()},
        {"data type 0", "00", kScalar, 0, {}, OpcUa_BadTypeMismatch, Empty()},
        {"negative data type", "00", kScalar, -6, {}, OpcUa_BadTypeMismatch, Empty()},
        {"XmlElement", "00", kScalar, OpcUaType_XmlElement, {}, OpcUa_BadTypeMismatch, Empty()},
        {"Counter array", "01 00 00 00", 1, 289, {1}, OpcUa_BadTypeMismatch, Empty()},
        {"Guid array", "00", 1, OpcUaType_Guid, {1}, OpcUa_BadTypeMismatch, Empty()},
        {"value rank 0", "01 00", 0, OpcUaType_Int16, {1}, OpcUa_BadNotSupported, Marker()},
        {"value rank -2", "01 00", -2, OpcUaType_Int16, {1}, OpcUa_BadNotSupported, Marker()},
        {"value rank -3", "01 00", -3, OpcUaType_Int16, {1}, OpcUa_BadNotSupported, Marker()},
    });
}

// For fixed-width types the element count is the smaller of the dimension and bytes / width: 14
// bytes give 3 Int32 and leave 2 bytes over, 8 bytes give 2, and 1 byte for Int16 gives an empty
// array. Strings, DateTimes and ByteStrings split the image into equal slots of length / count. 30
// bytes / 3 gives 10-byte slots, and a slot with no NUL gives all 10 characters. For DateTime, 9 /
// 2 = 4 per slot. An empty dimension list gives one String element or a count taken from the
// bytes.
TEST(BytesToUaVariant, ArraysOfEveryType) {
    CheckToVariant({
        {"Boolean", "01 00 05", 1, OpcUaType_Boolean, {3}, OpcUa_Good, Array<OpcUaType_Boolean>({1, 0, 5})},
        {"SByte", "80 7F", 1, OpcUaType_SByte, {2}, OpcUa_Good, Array<OpcUaType_SByte>({-128, 127})},
        {"Byte", "80 7F", 1, OpcUaType_Byte, {2}, OpcUa_Good, Array<OpcUaType_Byte>({128, 127})},
        {"Int16", "FE FF 03 00", 1, OpcUaType_Int16, {2}, OpcUa_Good, Array<OpcUaType_Int16>({-2, 3})},
        {"UInt16", "FE FF 03 00", 1, OpcUaType_UInt16, {2}, OpcUa_Good, Array<OpcUaType_UInt16>({65534, 3})},
        {"Int32 of 3 from 12 bytes", "01 00 00 00 02 00 00 00 FF FF FF FF", 1, OpcUaType_Int32, {3}, OpcUa_Good,
         Array<OpcUaType_Int32>({1, 2, -1})},
        {"Int32 of 3 from 14 bytes: leftover ignored", "01 00 00 00 02 00 00 00 FF FF FF FF 09 09", 1,
         OpcUaType_Int32, {3}, OpcUa_Good, Array<OpcUaType_Int32>({1, 2, -1})},
        {"Int32 of 3 from 8 bytes: the count follows the bytes", "01 00 00 00 02 00 00 00", 1, OpcUaType_Int32, {3},
         OpcUa_Good, Array<OpcUaType_Int32>({1, 2})},
        {"UInt32 of 4 from 16 bytes", "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00", 1, OpcUaType_UInt32, {4},
         OpcUa_Good, Array<OpcUaType_UInt32>({1, 2, 3, 4})},
        {"Int64", "FF FF FF FF FF FF FF FF", 1, OpcUaType_Int64, {1}, OpcUa_Good, Array<OpcUaType_Int64>({-1})},
        {"UInt64", "FF FF FF FF FF FF FF FF", 1, OpcUaType_UInt64, {1}, OpcUa_Good,
         Array<OpcUaType_UInt64>({~0ull})},
        {"Float", "00 00 C0 3F 00 00 80 BF", 1, OpcUaType_Float, {2}, OpcUa_Good,
         Array<OpcUaType_Float>({1.5f, -1.0f})},
        {"Double", "00 00 00 00 00 00 04 C0", 1, OpcUaType_Double, {1}, OpcUa_Good, Array<OpcUaType_Double>({-2.5})},
        {"String: 3 slots of 10 bytes", "61 00 EE EE EE EE EE EE EE EE 62 63 00 EE EE EE EE EE EE EE "
                                        "64 65 66 67 68 69 6A 6B 6C 6D",
         1, OpcUaType_String, {3}, OpcUa_Good, Array<OpcUaType_String>({"a", "bc", "defghijklm"})},
        {"DateTime", "00 00 00 00 80 00 00 00", 1, OpcUaType_DateTime, {2}, OpcUa_Good,
         Array<OpcUaType_DateTime>({At(0), At(128)})},
        {"DateTime: 9 bytes for 2 still give slots of 4", "00 00 00 00 80 00 00 00 01", 1, OpcUaType_DateTime, {2},
         OpcUa_Good, Array<OpcUaType_DateTime>({At(0), At(128)})},
        {"ByteString: 2 slots of 2", "01 02 03 04", 1, OpcUaType_ByteString, {2}, OpcUa_Good,
         Array<OpcUaType_ByteString>({Blob("01 02"), Blob("03 04")})},
        {"fixed width, too few bytes for one element", "01", 1, OpcUaType_Int16, {1}, OpcUa_Good,
         Array<OpcUaType_Int16>({})},
        {"empty dimension list: one String element", "61 62", 1, OpcUaType_String, {}, OpcUa_Good,
         Array<OpcUaType_String>({"ab"})},
        {"empty dimension list: Int16 follow the bytes", "01 00 02 00", 1, OpcUaType_Int16, {}, OpcUa_Good,
         Array<OpcUaType_Int16>({1, 2})},
    });
}

// A matrix has one dimension per rank, and the product of its dimensions times the width must
// equal the image exactly. For example, 2 x 3 Doubles need 48 bytes. String slots are length /
// product: 8 / 4 = 2.
TEST(BytesToUaVariant, MatricesOfEveryType) {
    // Six little-endian Doubles, 1.0 to 6.0, eight bytes each.
    const std::string six = "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 00 00 00 00 00 00 08 40 "
                            "00 00 00 00 00 00 10 40 00 00 00 00 00 00 14 40 00 00 00 00 00 00 18 40";
    CheckToVariant({
        {"Double 2x3 from 48 bytes", six, 2, OpcUaType_Double, {2, 3}, OpcUa_Good,
         Matrix<OpcUaType_Double>({1, 2, 3, 4, 5, 6}, {2, 3})},
        {"Byte 2x3", "01 02 03 04 05 06", 2, OpcUaType_Byte, {2, 3}, OpcUa_Good,
         Matrix<OpcUaType_Byte>({1, 2, 3, 4, 5, 6}, {2, 3})},
        {"Boolean 2x1x2 (rank 3)", "01 00 00 01", 3, OpcUaType_Boolean, {2, 1, 2}, OpcUa_Good,
         Matrix<OpcUaType_Boolean>({1, 0, 0, 1}, {2, 1, 2})},
        {"Int16 2x2", "01 00 02 00 03 00 FF FF", 2, OpcUaType_Int16, {2, 2}, OpcUa_Good,
         Matrix<OpcUaType_Int16>({1, 2, 3, -1}, {2, 2})},
        {"String 2x2 slots of 2", "61 00 62 63 00 00 64 00", 2, OpcUaType_String, {2, 2}, OpcUa_Good,
         Matrix<OpcUaType_String>({"a", "bc", "", "d"}, {2, 2})},
        {"DateTime 1x2", "0A 00 00 00 14 00 00 00", 2, OpcUaType_DateTime, {1, 2}, OpcUa_Good,
         Matrix<OpcUaType_DateTime>({At(10), At(20)}, {1, 2})},
        {"ByteString 2x1", "01 02", 2, OpcUaType_ByteString, {2, 1}, OpcUa_Good,
         Matrix<OpcUaType_ByteString>({Blob("01"), Blob("02")}, {2, 1})},
        {"UInt64 1x1", "01 00 00 00 00 00 00 00", 2, OpcUaType_UInt64, {1, 1}, OpcUa_Good,
         Matrix<OpcUaType_UInt64>({1}, {1, 1})},
    });
}

// A zero anywhere in the dimension list gives Good and an empty variant before the type or bytes
// are checked. So a Counter array with {0} is not refused, although {1} is.
TEST(BytesToUaVariant, DimensionsThatMultiplyToZeroGiveAnEmptyVariant) {
    CheckToVariant({
        {"{0}", "01 02", 1, OpcUaType_Byte, {0}, OpcUa_Good, Empty()},
        {"{2, 0}", "01 02", 2, OpcUaType_Byte, {2, 0}, OpcUa_Good, Empty()},
        {"Counter {0}: the count comes first", "", 1, 289, {0}, OpcUa_Good, Empty()},
        {"zero after a product that overflows", "01", 3, OpcUaType_String, {0xFFFFFFFF, 0xFFFFFFFF, 0}, OpcUa_Good,
         Empty()},
    });
}

// Each DateTime slot must be exactly 4 bytes: 6 / 2 = 3 and 10 / 2 = 5 both fail. Strings and
// ByteStrings need at least one byte per element, so 3 elements from 2 bytes fail, as do 65536 x
// 65536 from 3 bytes and a product beyond 64 bits. A matrix must match its bytes exactly (5 or 7
// bytes for 6 Bytes fail), needs dimensions, and refuses a dimension that does not fit 31 bits.
TEST(BytesToUaVariant, ImagesThatDoNotFitTheShapeFail) {
    CheckToVariant({
        {"DateTime slot of 3", "00 00 00 00 00 00", 1, OpcUaType_DateTime, {2}, OpcUa_BadInternalError, Marker()},
        {"DateTime slot of 5", "00 00 00 00 00 00 00 00 00 00", 1, OpcUaType_DateTime, {2}, OpcUa_BadInternalError,
         Marker()},
        {"String: more elements than bytes", "61 62", 1, OpcUaType_String, {3}, OpcUa_BadInternalError, Marker()},
        {"String: huge count", "61 62", 1, OpcUaType_String, {0xFFFFFFFF}, OpcUa_BadInternalError, Marker()},
        {"String: product overflows 64 bits", "61 62", 3, OpcUaType_String, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
         OpcUa_BadInternalError, Marker()},
        {"ByteString: more elements than bytes", "", 1, OpcUaType_ByteString, {1}, OpcUa_BadInternalError,
         Marker()},
        {"ByteString matrix: product exceeds the bytes", "01 02 03", 2, OpcUaType_ByteString, {65536, 65536},
         OpcUa_BadInternalError, Marker()},
        {"matrix 2x3 from 5 bytes", "01 02 03 04 05", 2, OpcUaType_Byte, {2, 3}, OpcUa_BadInternalError, Marker()},
        {"matrix 2x3 from 7 bytes", "01 02 03 04 05 06 07", 2, OpcUaType_Byte, {2, 3}, OpcUa_BadInternalError,
         Marker()},
        {"matrix 2x2 Int32 from 12 bytes", "01 00 00 00 02 00 00 00 03 00 00 00", 2, OpcUaType_Int32, {2, 2},
         OpcUa_BadInternalError, Marker()},
        {"matrix without dimensions", "01", 2, OpcUaType_Byte, {}, OpcUa_BadInternalError, Marker()},
        {"matrix dimension beyond 31 bits", "01 02", 2, OpcUaType_Byte, {0x80000000u, 1}, OpcUa_BadInternalError,
         Marker()},
    });
}

// A null image fails even with length 0, and `out` keeps the marker.
TEST(BytesToUaVariant, NullImageFails) {
    UaVariant out = Marker();
    EXPECT_EQ(BytesToUaVariant(nullptr, 0, &out, kScalar, OpcUaType_Int32, {}), OpcUa_BadInternalError);
    EXPECT_EQ(out, Marker());
}

// What a decoded value holds: one object per element, and for String and ByteString elements an allocation
// of their own of at least 32 bytes, however few bytes of the image they take.
TEST(BytesToUaVariantSize, CountsEveryElementAndWhatItAllocates) {
    // BytesToUaVariantSize gives the memory a decode would hold without decoding. Fixed-width
    // types count the bytes that fill whole elements, so 14 bytes of Int32 count 12. A DateTime
    // counts its object, not its 4 image bytes. Each String or ByteString counts its object plus
    // its own allocation: 112 for a 100-byte ByteString, 32 for a one-byte one, and 48 for a
    // 10-byte String slot. Inputs that decoding refuses or that yield nothing count 0.
    const OpcUa_UInt64 byteString = sizeof(UaByteString), text = sizeof(UaString);
    struct Case {
        std::string what;
        OpcUa_UInt32 length;
        OpcUa_Int32 valueRank;
        OpcUa_Int32 dataType;
        Dims dims;
        OpcUa_UInt64 size;
    };
    const std::vector<Case> cases = {
        {"Int32 array: the bytes that fill elements", 14, 1, OpcUaType_Int32, {3}, 12},
        {"Double matrix", 48, 2, OpcUaType_Double, {2, 3}, 48},
        {"Byte scalar", 1, kScalar, OpcUaType_Byte, {}, 1},
        {"DateTime array: 8 bytes an element", 12, 1, OpcUaType_DateTime, {3}, 3 * sizeof(UaDateTime)},
        {"ByteString scalar of 100 bytes", 100, kScalar, OpcUaType_ByteString, {}, byteString + 112},
        {"one-byte ByteStrings", 1000000, 1, OpcUaType_ByteString, {1000000}, 1000000 * (byteString + 32)},
        {"one-byte ByteStrings of a matrix", 1000, 3, OpcUaType_ByteString, {10, 10, 10}, 1000 * (byteString + 32)},
        {"Strings of 10-byte slots, as UTF-8 up to 31 bytes", 100, 1, OpcUaType_String, {10}, 10 * (text + 48)},
        {"more slots than bytes: refused, holds nothing", 10, 1, OpcUaType_ByteString, {11}, 0},
        {"dimensions that multiply to 0", 10, 1, OpcUaType_ByteString, {0}, 0},
        {"no image for the type", 16, kScalar, OpcUaType_Guid, {}, 0},
        {"value rank 0", 4, 0, OpcUaType_Int32, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesToUaVariantSize(c.length, c.valueRank, c.dataType, c.dims), c.size) << c.what;
}

// One encode row. Room is the capacity passed in through the length argument. Length is the value
// the call is expected to leave there, which on most failures is the room unchanged.
struct ToBytesCase {
    std::string what;
    UaVariant value;
    OpcUa_UInt32 room;
    OpcUa_StatusCode status;
    std::string bytes;  // the first `length` bytes after the call ("EE" where nothing was written)
    OpcUa_UInt32 length;
};

// Every room in the cases is at most this size, so bytes past the room can be checked as well.
const size_t kBufferSize = 48;

// Fills the buffer with 0xEE, passes the room as the in/out length, and checks status, length and
// the leading bytes. It then checks that every byte past the room is still 0xEE.
void CheckToBytes(const std::vector<ToBytesCase>& cases) {
    for (const ToBytesCase& c : cases) {
        ASSERT_LE(c.room, kBufferSize) << c.what;
        std::vector<BYTE> out(kBufferSize, 0xEE);
        OpcUa_UInt32 length = c.room;
        OpcUa_StatusCode status = UaVariantToBytes(c.value, out.data(), &length);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
        EXPECT_EQ(Hex(out.data(), Bytes(c.bytes).size()), c.bytes) << c.what;
        for (size_t i = c.room; i < kBufferSize; ++i) ASSERT_EQ(out[i], 0xEE) << c.what << ": written beyond the room";
    }
}

// A scalar needs room for its width. More room is fine: Int16 with room 8 writes 2 bytes and
// reports 2. Less room gives BadInvalidArgument and writes nothing. Guid, StatusCode and the empty
// variant have no image.
TEST(UaVariantToBytes, ScalarsOfEveryType) {
    CheckToBytes({
        {"Boolean true", Scalar<OpcUaType_Boolean>(1), 1, OpcUa_Good, "01", 1},
        {"Boolean, no room", Scalar<OpcUaType_Boolean>(1), 0, OpcUa_BadInvalidArgument, "EE", 0},
        {"SByte", Scalar<OpcUaType_SByte>(-1), 4, OpcUa_Good, "FF EE", 1},
        {"Byte", Scalar<OpcUaType_Byte>(0x80), 1, OpcUa_Good, "80", 1},
        {"Int16 -2 with room 8", Scalar<OpcUaType_Int16>(-2), 8, OpcUa_Good, "FE FF EE", 2},
        {"UInt16", Scalar<OpcUaType_UInt16>(0x1234), 2, OpcUa_Good, "34 12", 2},
        {"Int32 with room 3", Scalar<OpcUaType_Int32>(1), 3, OpcUa_BadInvalidArgument, "EE EE EE", 3},
        {"UInt32", Scalar<OpcUaType_UInt32>(258), 4, OpcUa_Good, "02 01 00 00", 4},
        {"Int64 -1", Scalar<OpcUaType_Int64>(-1), 8, OpcUa_Good, "FF FF FF FF FF FF FF FF", 8},
        {"UInt64", Scalar<OpcUaType_UInt64>(0x8000000000000001ull), 8, OpcUa_Good, "01 00 00 00 00 00 00 80", 8},
        {"Float", Scalar<OpcUaType_Float>(1.5f), 4, OpcUa_Good, "00 00 C0 3F", 4},
        {"Double", Scalar<OpcUaType_Double>(-2.5), 9, OpcUa_Good, "00 00 00 00 00 00 04 C0 EE", 8},
        {"Double with room 7", Scalar<OpcUaType_Double>(-2.5), 7, OpcUa_BadInvalidArgument, "EE", 7},
        {"Guid", Scalar<OpcUaType_Guid>(UaGuid()), 16, OpcUa_BadTypeMismatch, "EE", 16},
        {"StatusCode", Scalar<OpcUaType_StatusCode>(UaStatusCode{0}), 4, OpcUa_BadTypeMismatch, "EE", 4},
        {"empty variant", Empty(), 4, OpcUa_BadTypeMismatch, "EE", 4},
    });
}

// Strings are written as UTF-8 plus a NUL. "äb" is 3 bytes plus the NUL, so room 4 fits and room 3
// fails. The text ends at an embedded NUL, reporting 3. A null String writes just the NUL.
TEST(UaVariantToBytes, StringsAreUtf8WithNul) {
    CheckToBytes({
        {"a-umlaut b with room 4", Scalar<OpcUaType_String>(UaString("\xC3\xA4" "b")), 4, OpcUa_Good,
         "C3 A4 62 00", 4},
        {"a-umlaut b with room 3", Scalar<OpcUaType_String>(UaString("\xC3\xA4" "b")), 3, OpcUa_BadInvalidArgument,
         "EE EE EE", 3},
        {"text up to its first NUL", Scalar<OpcUaType_String>(UaString(std::string("ab\0cd", 5))), 8, OpcUa_Good,
         "61 62 00 EE", 3},
        {"null String is empty", Scalar<OpcUaType_String>(UaString()), 1, OpcUa_Good, "00", 1},
        {"empty String, no room", Scalar<OpcUaType_String>(UaString("")), 0, OpcUa_BadInvalidArgument, "EE", 0},
    });
}

// A ByteString writes its raw bytes with no terminator. Null and empty ones write nothing and
// report length 0.
TEST(UaVariantToBytes, ByteStringsAreTheirBytes) {
    CheckToBytes({
        {"two bytes", Scalar<OpcUaType_ByteString>(Blob("01 02")), 8, OpcUa_Good, "01 02 EE", 2},
        {"exactly the room", Scalar<OpcUaType_ByteString>(Blob("01 02")), 2, OpcUa_Good, "01 02", 2},
        {"longer than the room", Scalar<OpcUaType_ByteString>(Blob("01 02 03")), 2, OpcUa_BadInvalidArgument,
         "EE EE", 2},
        {"null ByteString", Scalar<OpcUaType_ByteString>(UaByteString()), 8, OpcUa_Good, "EE", 0},
        {"empty ByteString", Scalar<OpcUaType_ByteString>(Blob("")), 8, OpcUa_Good, "EE", 0},
    });
}

// The room must be exactly 4. Both 8 and 3 give BadTypeMismatch, not the BadInvalidArgument that
// other scalars give. Fractions of a second are truncated toward zero, so minus half a second
// writes 0 and -1 s writes FF FF FF FF. One second past the stated latest value gives
// BadOutOfRange.
TEST(UaVariantToBytes, DateTimeIsFourBytesOfSeconds) {
    const OpcUa_Int64 latest = 0x02364795AA3C2980LL;  // 2106-02-06 06:28:15
    CheckToBytes({
        {"1970-01-01 00:00:10", Scalar<OpcUaType_DateTime>(At(10)), 4, OpcUa_Good, "0A 00 00 00", 4},
        {"room 8", Scalar<OpcUaType_DateTime>(At(10)), 8, OpcUa_BadTypeMismatch, "EE", 8},
        {"room 3", Scalar<OpcUaType_DateTime>(At(10)), 3, OpcUa_BadTypeMismatch, "EE", 3},
        {"2106-02-06 06:28:15", Scalar<OpcUaType_DateTime>(UaDateTime(latest)), 4, OpcUa_Good, "7F AE FE FF", 4},
        {"2106-02-06 06:28:16", Scalar<OpcUaType_DateTime>(UaDateTime(latest + 10000000)), 4, OpcUa_BadOutOfRange,
         "EE", 4},
        {"fractions are truncated", Scalar<OpcUaType_DateTime>(UaDateTime(At(10).ticks() + 9999999)), 4, OpcUa_Good,
         "0A 00 00 00", 4},
        {"before 1970: two's complement", Scalar<OpcUaType_DateTime>(At(-1)), 4, OpcUa_Good, "FF FF FF FF", 4},
        {"half a second before 1970 truncates to 0", Scalar<OpcUaType_DateTime>(UaDateTime(At(0).ticks() - 5000000)),
         4, OpcUa_Good, "00 00 00 00", 4},
        {"the earliest DateTime", Scalar<OpcUaType_DateTime>(UaDateTime(INT64_MIN)), 4, OpcUa_Good, "1B 99 5A 8A",
         4},
    });
}

// For arrays the room must equal count x width exactly: 3 Int32 need 12, and 16 or 8 give
// BadTypeMismatch. An empty array with room 0 succeeds. DateTime elements keep only the low 32
// bits of their seconds, so 2^32 + 5 is written as 05 with no range error.
TEST(UaVariantToBytes, ArraysOfEveryType) {
    CheckToBytes({
        {"Boolean", Array<OpcUaType_Boolean>({1, 0, 1}), 3, OpcUa_Good, "01 00 01", 3},
        {"SByte", Array<OpcUaType_SByte>({-1, 2}), 2, OpcUa_Good, "FF 02", 2},
        {"Byte", Array<OpcUaType_Byte>({1, 2}), 2, OpcUa_Good, "01 02", 2},
        {"Int16", Array<OpcUaType_Int16>({-2, 3}), 4, OpcUa_Good, "FE FF 03 00", 4},
        {"UInt16", Array<OpcUaType_UInt16>({65534}), 2, OpcUa_Good, "FE FF", 2},
        {"Int32 of 3 with 12", Array<OpcUaType_Int32>({1, 2, -1}), 12, OpcUa_Good,
         "01 00 00 00 02 00 00 00 FF FF FF FF", 12},
        {"Int32 of 3 with 16", Array<OpcUaType_Int32>({1, 2, -1}), 16, OpcUa_BadTypeMismatch, "EE", 16},
        {"Int32 of 3 with 8", Array<OpcUaType_Int32>({1, 2, -1}), 8, OpcUa_BadTypeMismatch, "EE", 8},
        {"UInt32", Array<OpcUaType_UInt32>({258}), 4, OpcUa_Good, "02 01 00 00", 4},
        {"Int64", Array<OpcUaType_Int64>({-1}), 8, OpcUa_Good, "FF FF FF FF FF FF FF FF", 8},
        {"UInt64", Array<OpcUaType_UInt64>({1}), 8, OpcUa_Good, "01 00 00 00 00 00 00 00", 8},
        {"Float", Array<OpcUaType_Float>({1.5f}), 4, OpcUa_Good, "00 00 C0 3F", 4},
        {"Double", Array<OpcUaType_Double>({-2.5}), 8, OpcUa_Good, "00 00 00 00 00 00 04 C0", 8},
        {"empty Int32 array, room 0", Array<OpcUaType_Int32>({}), 0, OpcUa_Good, "EE", 0},
        {"DateTime", Array<OpcUaType_DateTime>({At(10), At(-1)}), 8, OpcUa_Good, "0A 00 00 00 FF FF FF FF", 8},
        {"DateTime after 2106: low 32 bits", Array<OpcUaType_DateTime>({At(4294967296LL + 5)}), 4, OpcUa_Good,
         "05 00 00 00", 4},
        {"DateTime with room 5", Array<OpcUaType_DateTime>({At(10)}), 5, OpcUa_BadTypeMismatch, "EE", 5},
        {"Guid array", Array<OpcUaType_Guid>({UaGuid()}), 16, OpcUa_BadTypeMismatch, "EE", 16},
    });
}

// Each string gets a slot of room / count bytes and must fit there with its NUL; the bytes after
// the NUL are not written. Room 11 for two gives slots of 5, but the reported length is 11. Room 6
// gives slots of 3, too small for "bcd", and the call fails after "a" is already written. An empty
// array fails, as does a slot of 0.
TEST(UaVariantToBytes, StringArraysUseEqualSlots) {
    CheckToBytes({
        {"a and bcd in slots of 5", Array<OpcUaType_String>({"a", "bcd"}), 10, OpcUa_Good,
         "61 00 EE EE EE 62 63 64 00 EE", 10},
        {"room 6: bcd does not fit a slot of 3", Array<OpcUaType_String>({"a", "bcd"}), 6, OpcUa_BadTypeMismatch,
         "61 00 EE EE", 6},
        {"room 11: slots of 5, the last byte untouched", Array<OpcUaType_String>({"a", "bcd"}), 11, OpcUa_Good,
         "61 00 EE EE EE 62 63 64 00 EE EE", 11},
        {"null element is empty", Array<OpcUaType_String>({UaString(), "x"}), 4, OpcUa_Good, "00 EE 78 00", 4},
        {"empty array", Array<OpcUaType_String>({}), 4, OpcUa_BadTypeMismatch, "EE", 4},
        {"room 1 for two: no slot", Array<OpcUaType_String>({"", ""}), 1, OpcUa_BadTypeMismatch, "EE", 1},
    });
}

// ByteString elements are written one after another with no separators or slots, and a null
// element adds nothing. When the next element does not fit, the call fails after the earlier
// elements are written.
TEST(UaVariantToBytes, ByteStringArraysRunTogether) {
    CheckToBytes({
        {"{01 02, null, 03} with 8", Array<OpcUaType_ByteString>({Blob("01 02"), UaByteString(), Blob("03")}), 8,
         OpcUa_Good, "01 02 03 EE", 3},
        {"exactly the room", Array<OpcUaType_ByteString>({Blob("01 02"), Blob("03")}), 3, OpcUa_Good, "01 02 03", 3},
        {"longer than the room", Array<OpcUaType_ByteString>({Blob("01 02"), Blob("03 04")}), 3,
         OpcUa_BadTypeMismatch, "01 02 EE", 3},
        {"empty array", Array<OpcUaType_ByteString>({}), 3, OpcUa_BadTypeMismatch, "EE", 3},
    });
}

// Up to three dimensions are written, and 4 are refused. Fixed-width matrices must fill the room
// exactly, so 6 Bytes with room 7 fail. String elements use slots of room / product: 12 / 4 = 3.
// ByteStrings run together, so 3 bytes under room 8 succeed.
TEST(UaVariantToBytes, MatricesUpToThreeDimensions) {
    CheckToBytes({
        {"Byte 2x3", Matrix<OpcUaType_Byte>({1, 2, 3, 4, 5, 6}, {2, 3}), 6, OpcUa_Good, "01 02 03 04 05 06", 6},
        {"Byte 2x3 with room 7", Matrix<OpcUaType_Byte>({1, 2, 3, 4, 5, 6}, {2, 3}), 7, OpcUa_BadTypeMismatch, "EE",
         7},
        {"Int16 1x2x1", Matrix<OpcUaType_Int16>({1, -1}, {1, 2, 1}), 4, OpcUa_Good, "01 00 FF FF", 4},
        {"4 dimensions", Matrix<OpcUaType_Byte>({1}, {1, 1, 1, 1}), 1, OpcUa_BadTypeMismatch, "EE", 1},
        {"Boolean 1x2", Matrix<OpcUaType_Boolean>({0, 1}, {1, 2}), 2, OpcUa_Good, "00 01", 2},
        {"SByte 1x1", Matrix<OpcUaType_SByte>({-2}, {1, 1}), 1, OpcUa_Good, "FE", 1},
        {"UInt16 1x1", Matrix<OpcUaType_UInt16>({2}, {1, 1}), 2, OpcUa_Good, "02 00", 2},
        {"Int32 1x1", Matrix<OpcUaType_Int32>({2}, {1, 1}), 4, OpcUa_Good, "02 00 00 00", 4},
        {"UInt32 1x1", Matrix<OpcUaType_UInt32>({2}, {1, 1}), 4, OpcUa_Good, "02 00 00 00", 4},
        {"Int64 1x1", Matrix<OpcUaType_Int64>({2}, {1, 1}), 8, OpcUa_Good, "02 00 00 00 00 00 00 00", 8},
        {"UInt64 1x1", Matrix<OpcUaType_UInt64>({2}, {1, 1}), 8, OpcUa_Good, "02 00 00 00 00 00 00 00", 8},
        {"Float 1x1", Matrix<OpcUaType_Float>({1.5f}, {1, 1}), 4, OpcUa_Good, "00 00 C0 3F", 4},
        {"Double 2x1", Matrix<OpcUaType_Double>({1, 2}, {2, 1}), 16, OpcUa_Good,
         "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40", 16},
        {"String 2x2 in slots of 3", Matrix<OpcUaType_String>({"a", "bc", "", "d"}, {2, 2}), 12, OpcUa_Good,
         "61 00 EE 62 63 00 00 EE EE 64 00 EE", 12},
        {"DateTime 1x2", Matrix<OpcUaType_DateTime>({At(10), At(20)}, {1, 2}), 8, OpcUa_Good,
         "0A 00 00 00 14 00 00 00", 8},
        {"ByteString 2x1", Matrix<OpcUaType_ByteString>({Blob("01"), Blob("02 03")}, {2, 1}), 8, OpcUa_Good,
         "01 02 03", 3},
    });
}

TEST(UaVariantToBytes, NullBufferFails) {
    OpcUa_UInt32 length = 4;
    // A null output buffer fails before anything is checked against the room.
    EXPECT_EQ(UaVariantToBytes(Scalar<OpcUaType_Int32>(1), nullptr, &length), OpcUa_BadInternalError);
}

// Images that a conversion accepts come back unchanged through the other.
TEST(UaVariantBytes, RoundTripOfEveryTypeAndShape) {
    // Each image must decode with Good and then encode back, with the same room, to the same
    // bytes. The room equals the image size, which the exact-fit rules for DateTime, arrays and
    // matrices need. String images carry their NUL so that "ab" plus its terminator fills the room
    // exactly.
    struct Trip {
        std::string image;
        OpcUa_Int32 valueRank;
        OpcUa_Int32 dataType;
        Dims dims;
    };
    const std::vector<Trip> trips = {
        {"01", kScalar, OpcUaType_Boolean, {}},
        {"FE", kScalar, OpcUaType_SByte, {}},
        {"FE", kScalar, OpcUaType_Byte, {}},
        {"FE FF", kScalar, OpcUaType_Int16, {}},
        {"FE FF", kScalar, OpcUaType_UInt16, {}},
        {"01 02 03 84", kScalar, OpcUaType_Int32, {}},
        {"01 02 03 84", kScalar, OpcUaType_UInt32, {}},
        {"01 02 03 04 05 06 07 88", kScalar, OpcUaType_Int64, {}},
        {"01 02 03 04 05 06 07 88", kScalar, OpcUaType_UInt64, {}},
        {"00 00 C0 3F", kScalar, OpcUaType_Float, {}},
        {"00 00 00 00 00 00 04 C0", kScalar, OpcUaType_Double, {}},
        {"61 62 00", kScalar, OpcUaType_String, {}},
        {"FF FF FF 7F", kScalar, OpcUaType_DateTime, {}},
        {"01 02 03", kScalar, OpcUaType_ByteString, {}},
        {"01 00 01 01", 1, OpcUaType_Boolean, {4}},
        {"01 FF", 1, OpcUaType_SByte, {2}},
        {"01 FF", 1, OpcUaType_Byte, {2}},
        {"01 00 FF FF", 1, OpcUaType_Int16, {2}},
        {"01 00 FF FF", 1, OpcUaType_UInt16, {2}},
        {"01 00 00 00 FF FF FF FF", 1, OpcUaType_Int32, {2}},
        {"01 00 00 00 FF FF FF FF", 1, OpcUaType_UInt32, {2}},
        {"01 00 00 00 00 00 00 00", 1, OpcUaType_Int64, {1}},
        {"01 00 00 00 00 00 00 00", 1, OpcUaType_UInt64, {1}},
        {"00 00 C0 3F", 1, OpcUaType_Float, {1}},
        {"00 00 00 00 00 00 04 C0", 1, OpcUaType_Double, {1}},
        {"61 00 62 00", 1, OpcUaType_String, {2}},
        {"01 00 00 00 02 00 00 00", 1, OpcUaType_DateTime, {2}},
        {"01 02 03 04", 1, OpcUaType_ByteString, {2}},
        {"01 00 01 01 00 01", 2, OpcUaType_Boolean, {2, 3}},
        {"01 02 03 04 05 06", 2, OpcUaType_SByte, {2, 3}},
        {"01 02 03 04 05 06", 3, OpcUaType_Byte, {1, 2, 3}},
        {"01 00 02 00 03 00 04 00", 2, OpcUaType_Int16, {2, 2}},
        {"01 00 02 00 03 00 04 00", 2, OpcUaType_UInt16, {2, 2}},
        {"01 00 00 00 02 00 00 00", 2, OpcUaType_Int32, {1, 2}},
        {"01 00 00 00 02 00 00 00", 2, OpcUaType_UInt32, {2, 1}},
        {"01 00 00 00 00 00 00 00", 2, OpcUaType_Int64, {1, 1}},
        {"01 00 00 00 00 00 00 00", 2, OpcUaType_UInt64, {1, 1}},
        {"00 00 C0 3F 00 00 80 BF", 2, OpcUaType_Float, {1, 2}},
        {"00 00 00 00 00 00 04 C0", 2, OpcUaType_Double, {1, 1}},
        {"61 00 62 00 63 00", 2, OpcUaType_String, {3, 1}},
        {"01 00 00 00 02 00 00 00", 2, OpcUaType_DateTime, {2, 1}},
        {"01 02 03 04", 2, OpcUaType_ByteString, {2, 2}},
    };
    for (const Trip& t : trips) {
        std::string what = t.image + " rank " + std::to_string(t.valueRank) + " type " + std::to_string(t.dataType);
        std::vector<BYTE> image = Bytes(t.image);
        UaVariant value;
        ASSERT_EQ(BytesToUaVariant(image.data(), OpcUa_UInt32(image.size()), &value, t.valueRank, t.dataType, t.dims),
                  OpcUa_Good)
            << what;
        EXPECT_EQ(value.type(), t.dataType) << what;
        // Arrays report rank 1, scalars -1, and matrices the number of their dimensions.
        EXPECT_EQ(value.valueRank(), t.valueRank == 1 ? 1 : t.valueRank == kScalar ? -1 : OpcUa_Int32(t.dims.size()))
            << what;
        std::vector<BYTE> out(image.size(), 0xEE);
        OpcUa_UInt32 length = OpcUa_UInt32(out.size());
        ASSERT_EQ(UaVariantToBytes(value, out.data(), &length), OpcUa_Good) << what;
        // Only the reported length is compared, so this also checks that the encoder counts every
        // byte it wrote.
        EXPECT_EQ(Hex(out.data(), length), t.image) << what;
    }
}

}  // namespace
