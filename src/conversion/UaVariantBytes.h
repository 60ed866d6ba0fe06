// PLC byte images of OPC UA values, as the commands that work on node and method handles exchange them with
// controller programs: little-endian values in the width of their built-in type, texts with a NUL, a DateTime
// as unsigned 32-bit seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <vector>

#include "uastack/types/UaDataValue.h"  // completes UaVariant

// Fills `out` from the image data[0 .. length) for a target of the given data type (a built-in type id, or
// 289 for Counter), value rank (-1 scalar, 1 array, 2 or more matrix) and dimensions (ignored for scalars).
//   Scalars: a fixed-width type from the first bytes of its width (fewer bytes fail); String from all bytes as
//   ANSI text up to the first NUL; DateTime from exactly 4 bytes; ByteString holds all bytes.
//   Arrays and matrices: dimensions that multiply to 0 give an empty variant; an empty list counts as one
//   element. Fixed-width elements follow the length (leftover bytes ignored); a matrix must get exactly the
//   product of its dimensions from the bytes. String and ByteString elements take equal slots of
//   length / count bytes, at most one element per byte; DateTime slots must be 4 bytes.
// Results: Good; BadInternalError (out untouched) for a null image or one that does not fit the target's shape;
// BadNotSupported (out untouched) for value rank 0 or below -1; BadTypeMismatch (out cleared) for a data type
// without an image at that value rank.
OpcUa_StatusCode BytesToUaVariant(const OpcUa_Byte* data, OpcUa_UInt32 length, UaVariant* out,
                                  OpcUa_Int32 valueRank, OpcUa_Int32 dataType,
                                  const std::vector<OpcUa_UInt32>& dimensions);

// The bytes, at most, that the variant BytesToUaVariant builds from an image of `length` bytes for such a
// target holds in memory: its elements and what each of them allocates. A String or ByteString element takes
// far more than its slot of the image (an object and an allocation of its own), so a small image with many
// elements can hold many times its bytes. 0 for a target without an image.
OpcUa_UInt64 BytesToUaVariantSize(OpcUa_UInt32 length, OpcUa_Int32 valueRank, OpcUa_Int32 dataType,
                                  const std::vector<OpcUa_UInt32>& dimensions);

// Writes the image of `value` (scalar, array, or matrix of up to three dimensions) into out. On entry *length
// is the room in out for a scalar, a String array or a ByteString array, and the exact size expected for an
// array or matrix of a fixed-width type or DateTime; on success it is the number of bytes written, except for
// String arrays (equal slots of *length / count bytes, each text with a NUL) where it keeps its value.
//   Scalars: BadInvalidArgument when the room is too small; a DateTime needs exactly 4 bytes (BadTypeMismatch)
//   and a value no later than 2106-02-06 06:28:15 (BadOutOfRange).
//   Arrays and matrices: BadTypeMismatch when the size is not as required, an element does not fit, or the
//   type has no array image. A failing getter's status is returned unchanged.
// Bytes written before a failure stay written.
OpcUa_StatusCode UaVariantToBytes(const UaVariant& value, OpcUa_Byte* out, OpcUa_UInt32* length);
