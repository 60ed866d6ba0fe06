/*
 * Converts text between UTF-8 and BSTR with the Windows code-page functions, each in two passes:
 * the first sizes the result and the second fills it. Invalid input and a failed allocation throw
 * UaBridgeError.
 */
#include "uastack/bridge/OleText.h"

#include <vector>

#include "platform/kernel/codepage.h"
#include "uastack/bridge/UaBridgeError.h"

namespace uastack {

BSTR uaBstrFromUtf8(const UaString& text) {
    if (text.isNull()) return nullptr;
    return uaBstrFromUtf8(text.str());
}

BSTR uaBstrFromUtf8(const std::string& text) {
    // Lengths above 0x3FFFFFFF are refused before the cast to int that the conversion functions
    // need.
    if (text.size() > 0x3FFFFFFF) throw UaBridgeError(OpcUa_BadEncodingLimitsExceeded, "text too long");
    const int inLength = static_cast<int>(text.size());
    std::vector<WCHAR> wide;
    // Empty text skips the conversion: wide stays empty and SysAllocStringLen makes a zero-length
    // BSTR, not a null one.
    if (inLength > 0) {
        int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inLength, nullptr, 0);
        if (n <= 0) throw UaBridgeError(OpcUa_BadEncodingError, "text is no UTF-8");
        wide.resize(static_cast<size_t>(n));
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inLength, wide.data(), n) != n)
            throw UaBridgeError(OpcUa_BadEncodingError, "text is no UTF-8");
    }
    BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!result) throw UaBridgeError(OpcUa_BadOutOfMemory, "no memory for a BSTR");
    return result;
}

UaString uaUtf8FromBstr(BSTR text) {
    // SysStringLen gives 0 for a null BSTR, so a null BSTR and an empty one both become the empty
    // text.
    const UINT length = SysStringLen(text);
    if (length == 0) return UaString("");
    const int inLength = static_cast<int>(length);
    // Passing the length rather than -1 also converts embedded NULs and leaves no terminator in
    // the count n.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, inLength, nullptr, 0, nullptr, nullptr);
    if (n <= 0) throw UaBridgeError(OpcUa_BadEncodingError, "text does not convert to UTF-8");
    std::string narrow(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, inLength, &narrow[0], n, nullptr, nullptr) != n)
        throw UaBridgeError(OpcUa_BadEncodingError, "text does not convert to UTF-8");
    return UaString(narrow);
}

}  // namespace uastack
