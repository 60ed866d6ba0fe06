// UTF-8 <-> BSTR for the VARIANT conversions.
#pragma once

#include <string>

#include "platform/oleaut/oleaut.h"
#include "uastack/types/UaString.h"

namespace uastack {

// A new BSTR of the UTF-8 text (a null string gives a null BSTR). Throws UaBridgeError for text that is no
// UTF-8 (BadEncodingError) or without memory (BadOutOfMemory).
BSTR uaBstrFromUtf8(const UaString& text);
BSTR uaBstrFromUtf8(const std::string& text);
// The UTF-8 text of a BSTR (a null BSTR is the empty text). Throws UaBridgeError for unpaired surrogates.
UaString uaUtf8FromBstr(BSTR text);

}  // namespace uastack
