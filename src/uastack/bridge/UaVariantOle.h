// Conversions between the stack's UaVariant and OLE Automation's VARIANT.
//
//   Boolean VT_BOOL (VARIANT_TRUE for true; from a VARIANT any non-zero value is true), SByte VT_I1, Byte VT_UI1,
//   Int16 VT_I2, UInt16 VT_UI2, Int32 VT_I4, UInt32 VT_UI4, Int64 VT_I8, UInt64 VT_UI8, Float VT_R4,
//   Double VT_R8, String VT_BSTR, DateTime VT_DATE, Null VT_EMPTY.
//   To a VARIANT only: ByteString VT_ARRAY|VT_UI1, StatusCode VT_UI4, Guid, XmlElement, NodeId, ExpandedNodeId,
//   QualifiedName and LocalizedText their text in a VT_BSTR.
//   One-dimensional arrays convert element by element into a SAFEARRAY of the same VARTYPE and back (an array
//   of ByteStrings becomes VT_ARRAY|VT_VARIANT, each element a VT_ARRAY|VT_UI1).
//
// Everything else fails: matrices and null arrays, the built-in types after LocalizedText, and the VARTYPEs
// without a counterpart (VT_NULL, VT_CY, VT_DISPATCH, VT_ERROR, VT_VARIANT, VT_UNKNOWN, VT_DECIMAL, VT_INT,
// VT_UINT, VT_BYREF, SAFEARRAYs of more than one dimension, ...). Failures throw UaBridgeError; lack of memory
// throws UaBridgeError with BadOutOfMemory. The output is written only on success.
#pragma once

#include "platform/oleaut/oleaut.h"
#include "uastack/types/UaDataValue.h"

namespace uastack {

// `out` is replaced on success.
void uaVariantFromOle(const VARIANT& value, UaVariant& out);
// `out` is overwritten without being cleared first (hand in an empty VARIANT); the caller owns the result.
void uaVariantToOle(const UaVariant& value, VARIANT& out);

}  // namespace uastack
