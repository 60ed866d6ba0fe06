/*
 * Converts the registry file between its UTF-8 text form and the Keys structure. ParseRegistryText
 * decodes the bytes, splits them into lines, joins continued hex lines, and reads key lines and
 * value lines in order; each value goes into the most recent key. ParseData, with the quote and
 * hex readers, turns one value's data text into a Value. FormatRegistryText goes the other way,
 * choosing for each value the quoted, dword or hex form. The two are kept symmetric so that a
 * written file reads back into the same values.
 */
#include "platform/registry/registry_text.h"

#include <cstdio>

#include "platform/kernel/codepage.h"
#include "platform/registry/registry.h"

namespace pdregistry {
namespace {

// The only root accepted. Key lines must name it, and it is left out of the stored paths, which
// are relative to it.
const wchar_t kRoot[] = L"HKEY_LOCAL_MACHINE";

// Empty text returns at once. Otherwise a first call measures the UTF-8 length and a second fills
// the string.
std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int len = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], len, nullptr, nullptr);
    return out;
}

// Puts a backslash before each backslash and quote, the two escapes ReadQuoted undoes; e.g. C:\a"b
// becomes "C:\\a\"b".
std::wstring Quote(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out.push_back(L'\\');
        out.push_back(c);
    }
    out.push_back(L'"');
    return out;
}

// REG_SZ data that reads back unchanged from a quoted text: printable characters and one final NUL.
bool IsPlainText(const Value& v, std::wstring& text) {
    // The data must be whole UTF-16 units ending in one two-byte NUL; e.g. bytes 61 00 00 00 give
    // the text "a", while a REG_SZ without the final NUL goes to the hex form.
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
    size_t n = v.data.size();
    if (v.data[n - 2] != 0 || v.data[n - 1] != 0) return false;
    text = FromUtf16(v.data.data(), n - 2);
    // Control characters, an embedded NUL among them, and surrogate halves also send the value to
    // the hex form, since a quoted line could not carry them back unchanged.
    for (wchar_t c : text)
        if (uint32_t(c) < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // Converting back must give the same length, a last check that the text stands for exactly
    // these bytes.
    return ToUtf16(text).size() == n - 2;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return int(c - L'0');
    if (c >= L'a' && c <= L'f') return int(c - L'a') + 10;
    if (c >= L'A' && c <= L'F') return int(c - L'A') + 10;
    return -1;
}

// A number of at most `maxDigits` hex digits, the whole of `s`.
bool ReadHexNumber(const std::wstring& s, size_t maxDigits, DWORD& out) {
    // Empty text or more than maxDigits digits fails, so eight digits at most keep the value
    // within a DWORD and two within a byte.
    if (s.empty() || s.size() > maxDigits) return false;
    out = 0;
    for (wchar_t c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        out = out * 16 + DWORD(d);
    }
    return true;
}

void TrimSpaces(std::wstring& s) {
    size_t b = s.find_first_not_of(L" \t");
    size_t e = s.find_last_not_of(L" \t");
    // Only spaces and tabs are removed from both ends; an all-blank string becomes empty.
    s = b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
}

// A quoted text starting at s[i] == '"'; moves i past the closing quote. Only \\ and \" are escapes; any
// other backslash stands for itself, so a hand-written "C:\data" still reads as meant.
bool ReadQuoted(const std::wstring& s, size_t& i, std::wstring& out) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == L'"') {
            ++i;
            return true;
        }
        if (s[i] == L'\\' && i + 1 < s.size() && (s[i + 1] == L'\\' || s[i + 1] == L'"')) ++i;
        out.push_back(s[i]);
    }
    return false;
}

// Reads comma-separated bytes of one or two hex digits, with spaces or tabs around them, appending
// to out; e.g. "01, 2,ff" gives 01 02 FF. Empty text gives no bytes, and a trailing comma is
// accepted.
bool ReadHexBytes(const std::wstring& s, std::vector<BYTE>& out) {
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i;
        if (i >= s.size()) break;
        size_t start = i;
        while (i < s.size() && HexDigit(s[i]) >= 0) ++i;
        DWORD value;
        // An empty item, as in ",,", or three digits, as in "123", fails here.
        if (!ReadHexNumber(s.substr(start, i - start), 2, value)) return false;
        out.push_back(BYTE(value));
        while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i;
        if (i < s.size()) {
            // Anything but a comma after a byte, such as "01 02", fails.
            if (s[i] != L',') return false;
            ++i;
        }
    }
    return true;
}

bool ParseData(const std::wstring& text, Value& value) {
    // A quoted value becomes REG_SZ: its UTF-16 bytes, then two zero bytes for the final NUL that
    // IsPlainText expects.
    if (!text.empty() && text[0] == L'"') {
        size_t i = 0;
        std::wstring s;
        // Nothing may follow the closing quote.
        if (!ReadQuoted(text, i, s) || i != text.size()) return false;
        value.type = REG_SZ;
        value.data = ToUtf16(s);
        value.data.push_back(0);
        value.data.push_back(0);
        return true;
    }
    std::wstring lower = Fold(text);
    // The prefixes are matched on the folded text, but the digits are read from the original,
    // which HexDigit accepts in either case.
    if (lower.compare(0, 6, L"dword:") == 0) {
        std::wstring digits = text.substr(6);
        TrimSpaces(digits);
        DWORD v;
        if (!ReadHexNumber(digits, 8, v)) return false;
        value.type = REG_DWORD;
        // Stored low byte first; e.g. dword:00000010 gives 10 00 00 00.
        value.data = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
        return true;
    }
    size_t colon = text.find(L':');
    // Any other data must start with hex and contain a colon.
    if (lower.compare(0, 3, L"hex") != 0 || colon == std::wstring::npos) return false;
    std::wstring kind = lower.substr(3, colon - 3);
    // The text between hex and the colon picks the type; "hex:" leaves it empty and means
    // REG_BINARY.
    if (kind.empty()) {
        value.type = REG_BINARY;
    } else {
        // Otherwise it must be a hex type number in parentheses, so hex(7):41,00 gives type 7 with
        // bytes 41 00, and hex():00 fails.
        if (kind.size() < 3 || kind.front() != L'(' || kind.back() != L')') return false;
        if (!ReadHexNumber(kind.substr(1, kind.size() - 2), 8, value.type)) return false;
    }
    value.data.clear();
    return ReadHexBytes(text.substr(colon + 1), value.data);
}

}  // namespace

bool ParseRegistryText(const std::string& bytes, Keys& keys, std::string& error) {
    // A UTF-8 byte order mark at the start is dropped before decoding.
    std::string body = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    std::wstring text;
    if (!body.empty()) {
        // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail with length 0 instead of being replaced.
        // An empty body skips decoding and yields no keys.
        int len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, body.data(), int(body.size()), nullptr, 0);
        if (len <= 0) {
            error = "not UTF-8 text";
            return false;
        }
        text.resize(size_t(len));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, body.data(), int(body.size()), &text[0], len);
    }
    std::wstring currentKey;
    bool inKey = false;
    size_t lineNumber = 0;
    size_t pos = 0;
    // Keys added before the failing line stay in keys.
    auto fail = [&](const char* what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (pos < text.size()) {
        // Lines end at \n. The \r of a CRLF ending is dropped below, and a last line without \n is
        // still read.
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        TrimSpaces(line);
        // Long hex data may go on over lines that end in a backslash.
        while (!line.empty() && line.back() == L'\\' && line.find(L"=hex") != std::wstring::npos &&
               pos < text.size()) {
            // The backslash is dropped and the next line, trimmed, is appended directly.
            line.pop_back();
            end = text.find(L'\n', pos);
            if (end == std::wstring::npos) end = text.size();
            std::wstring next = text.substr(pos, end - pos);
            pos = end + 1;
            // Each joined line is counted, so an error names the last physical line of the joined
            // one.
            ++lineNumber;
            if (!next.empty() && next.back() == L'\r') next.pop_back();
            TrimSpaces(next);
            line += next;
        }
        // Blank lines, comments and the two export headers are skipped.
        if (line.empty() || line[0] == L';' || line == L"Windows Registry Editor Version 5.00" || line == L"REGEDIT4")
            continue;
        if (line[0] == L'[') {
            if (line.back() != L']') return fail("a key line must end with ']'");
            std::wstring path = line.substr(1, line.size() - 2);
            // The root name's length without the array's terminating NUL. The root must match in
            // folded form and be followed by nothing or a backslash, so [HKEY_LOCAL_MACHINEX]
            // fails.
            size_t rootLength = sizeof kRoot / sizeof kRoot[0] - 1;
            if (Fold(path.substr(0, rootLength)) != Fold(kRoot) ||
                (path.size() > rootLength && path[rootLength] != L'\\'))
                return fail("keys must lie below HKEY_LOCAL_MACHINE");
            // [HKEY_LOCAL_MACHINE] gives the empty path of the root key;
            // [HKEY_LOCAL_MACHINE\Software\X] gives Software\X.
            path = path.size() > rootLength ? path.substr(rootLength + 1) : std::wstring();
            // A trailing or doubled backslash would leave an empty key name.
            if (!path.empty() && (path.back() == L'\\' || path.find(L"\\\\") != std::wstring::npos))
                return fail("empty key name");
            // The following value lines go into this key's folded entry, and a key line repeated
            // later adds to that same entry.
            AddKey(keys, path);
            currentKey = Fold(path);
            inKey = true;
            continue;
        }
        // Value lines before the first key line fail.
        if (!inKey) return fail("value outside any key");
        Value value;
        size_t i = 0;
        // @ names the default value, whose name stays empty. Otherwise ReadQuoted reads the name
        // and moves i past its closing quote.
        if (line[0] == L'@') {
            i = 1;
        } else if (line[0] != L'"' || !ReadQuoted(line, i, value.name)) {
            return fail("a value line must start with a quoted name or @");
        }
        std::wstring rest = line.substr(i);
        TrimSpaces(rest);
        if (rest.empty() || rest[0] != L'=') return fail("'=' expected after the value name");
        rest = rest.substr(1);
        TrimSpaces(rest);
        if (!ParseData(rest, value)) return fail("value data not understood");
        // Values are stored under their folded name, so a later line whose name folds to the same
        // text replaces the earlier value.
        keys[currentKey].values[Fold(value.name)] = std::move(value);
    }
    return true;
}

std::string FormatRegistryText(const Keys& keys) {
    // Each header line starts with ';', so reading the file back skips it.
    std::wstring out = L"; Registry of the Pendra OPC UA Client (HKEY_LOCAL_MACHINE). UTF-8; may be edited by hand\n"
                       L"; while the gateway is stopped.\n";
    for (const auto& entry : keys) {
        const Key& key = entry.second;
        // The root key is written only when it has values. Other keys are written even when empty,
        // so their key lines keep them.
        if (key.path.empty() && key.values.empty()) continue;
        out += L"\n[";
        out += kRoot;
        if (!key.path.empty()) out += L"\\" + key.path;
        out += L"]\n";
        for (const auto& v : key.values) {
            const Value& value = v.second;
            // An empty name is written as @, which the reader turns back into the empty name.
            out += value.name.empty() ? L"@" : Quote(value.name);
            out += L"=";
            std::wstring text;
            // The quoted form is used only when IsPlainText finds that it reads back unchanged.
            if (IsPlainText(value, text)) {
                out += Quote(text);
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                char hex[9];
                // Rebuilt low byte first, the reverse of ParseData. DWORD data of any other size
                // falls to the hex form.
                DWORD d = DWORD(value.data[0]) | (DWORD(value.data[1]) << 8) | (DWORD(value.data[2]) << 16) |
                          (DWORD(value.data[3]) << 24);
                std::snprintf(hex, sizeof hex, "%08x", unsigned(d));
                out += L"dword:";
                for (const char* p = hex; *p; ++p) out.push_back(wchar_t(*p));
            } else {
                char head[24];
                // Everything else is hex, "hex:" for REG_BINARY and e.g. "hex(7):" for other
                // types, so the type survives.
                if (value.type == REG_BINARY)
                    std::snprintf(head, sizeof head, "hex:");
                else
                    std::snprintf(head, sizeof head, "hex(%x):", unsigned(value.type));
                for (const char* p = head; *p; ++p) out.push_back(wchar_t(*p));
                for (size_t k = 0; k < value.data.size(); ++k) {
                    char b[4];
                    // Two digits per byte, a comma after all but the last, all on one line; e.g.
                    // 41,00.
                    std::snprintf(b, sizeof b, k + 1 < value.data.size() ? "%02x," : "%02x", value.data[k]);
                    for (const char* p = b; *p; ++p) out.push_back(wchar_t(*p));
                }
            }
            out += L"\n";
        }
    }
    // The ASCII pieces were widened one char at a time, so the whole text is converted to UTF-8
    // once here.
    return Utf8(out);
}

}  // namespace pdregistry
