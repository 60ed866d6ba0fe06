// Names and text as the reader hands them to handlers: expat's UTF-8 turned into wide text, and expat's
// namespace-expanded names ("uri SEP local [SEP prefix]") split into URI, local name and qualified name.
#pragma once

#include <string>

#include "platform/wintypes.h"

// Separates the parts of an expanded name; it cannot occur in XML 1.0 text, so it cannot occur in a URI.
constexpr char kSaxNamespaceSeparator = '\x01';

struct SaxName {
    std::wstring uri;
    std::wstring local;
    std::wstring qualified;
};

std::wstring SaxWiden(const char* utf8, int length = -1);
SaxName SaxSplitName(const char* expanded);
