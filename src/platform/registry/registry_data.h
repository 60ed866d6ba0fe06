// The registry's contents in memory: keys by path, values by name, both matched case-insensitively.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace pdregistry {

struct Value {
    std::wstring name;        // as first written
    DWORD type = 0;           // REG_SZ, REG_DWORD, REG_BINARY or any other number
    std::vector<BYTE> data;   // the device's bytes: UTF-16LE for REG_SZ, little-endian for REG_DWORD
};

struct Key {
    std::wstring path;                      // below HKEY_LOCAL_MACHINE, e.g. L"Software\\Morvane"; L"" is the root
    std::map<std::wstring, Value> values;   // by folded name
};

// Keys by folded path. A key's parents are always present too.
using Keys = std::map<std::wstring, Key>;

// The case-insensitive form of a key path or value name.
std::wstring Fold(const std::wstring& s);

// Adds the key and every missing parent; returns whether the key itself was new.
bool AddKey(Keys& keys, const std::wstring& path);

// UTF-16LE bytes of wide text (characters beyond U+FFFF as surrogate pairs), and back.
std::vector<BYTE> ToUtf16(const std::wstring& text);
std::wstring FromUtf16(const BYTE* data, size_t bytes);

}  // namespace pdregistry
