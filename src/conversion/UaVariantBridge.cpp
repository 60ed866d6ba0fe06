/*
 * Wraps the stack's OLE conversions in try blocks, so any exception becomes
 * PDOPC_E_VALUE_CONVERSION. `out` is written only after the whole conversion has succeeded.
 */
#include "conversion/UaVariantBridge.h"

#include "core/PdOpcErrorCode.h"
#include "uastack/bridge/UaVariantOle.h"

HRESULT VariantToUaVariant(VARIANT value, UaVariant* out) {
    try {
        UaVariant converted;
        uastack::uaVariantFromOle(value, converted);
        UaVariant copy(converted);
        *out = std::move(copy);
        return S_OK;
    } catch (...) {
        return PDOPC_E_VALUE_CONVERSION;
    }
}

HRESULT UaVariantToVariant(const UaVariant& value, VARIANT* out) {
    // These shapes return S_OK before any conversion is tried, and `out` stays as it was.
    if (value.isMatrix() || (value.isArray() && value.isNullArray())) return S_OK;
    try {
        VARIANT converted;
        VariantInit(&converted);
        if (value.type() == OpcUaType_ByteString) {
            UaByteString bytes;
            // A ByteString that is null or cannot be read becomes a null BSTR and is not passed to
            // the stack.
            if (value.toByteString(bytes) != OpcUa_Good || bytes.isNull()) {
                converted.vt = VT_BSTR;
                converted.bstrVal = nullptr;
            } else {
                uastack::uaVariantToOle(value, converted);
            }
        } else {
            uastack::uaVariantToOle(value, converted);
        }
        *out = converted;  // the 16 bytes move over; nothing is left to clear
        return S_OK;
    } catch (...) {
        return PDOPC_E_VALUE_CONVERSION;
    }
}
