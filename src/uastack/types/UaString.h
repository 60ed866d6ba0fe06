/*
 * Value types for UTF-8 strings and byte strings that keep a null flag beside their contents, so a
 * null value and an empty one stay distinct in length(), equality and copies. Default construction
 * gives null; constructors taking text or bytes give non-null, except a null char pointer.
 */
#pragma once
// UTF-8 string and byte string values. Both distinguish null (length -1 on the wire) from empty.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "uastack/types/UaPrimitives.h"

class UaString {
public:
    UaString() = default;
    // A null pointer gives a null string; any other pointer, even one to "", gives a non-null one.
    UaString(const char* utf8) : m_null(utf8 == nullptr), m_text(utf8 ? utf8 : "") {}  // NOLINT
    UaString(const std::string& utf8) : m_null(false), m_text(utf8) {}                // NOLINT
    UaString(const char* data, size_t len) : m_null(false), m_text(data, len) {}
    // Most strings in requests and results are null or empty (index ranges, encodings, locales); copying those
    // skips std::string's out-of-line copy.
    UaString(const UaString& o) : m_null(o.m_null) {
        // When the source text is empty the member stays default-constructed, so an empty or null
        // source costs no copy.
        if (!o.m_text.empty()) m_text = o.m_text;
    }
    UaString(UaString&& o) noexcept = default;
    UaString& operator=(const UaString& o) {
        m_null = o.m_null;
        // Clearing rather than assigning keeps the target's buffer and mirrors the copy
        // constructor's shortcut.
        if (o.m_text.empty())
            m_text.clear();
        else
            m_text = o.m_text;
        return *this;
    }
    UaString& operator=(UaString&& o) noexcept = default;
    ~UaString() = default;

    bool isNull() const { return m_null; }
    // True for null as well, since a null string holds no text.
    bool isEmpty() const { return m_text.empty(); }
    // Worked: null gives length -1 and size 0; a non-null "" gives 0 and 0; "ab" gives 2 and 2.
    OpcUa_Int32 length() const { return m_null ? -1 : static_cast<OpcUa_Int32>(m_text.size()); }
    OpcUa_Int32 size() const { return m_null ? 0 : static_cast<OpcUa_Int32>(m_text.size()); }
    const char* toUtf8() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    // Leaves the string null, not empty; a non-null empty string comes from
    // UaString(std::string()).
    void clear() { m_text.clear(); m_null = true; }
    // Overwrites the text before it is cleared (for passwords), in a way the optimiser keeps.
    void wipe() {
        // Writes go through a volatile pointer so the zeroing is not dropped as dead stores; for
        // empty text the pointer is null and the loop does not run.
        volatile char* p = m_text.empty() ? nullptr : &m_text[0];
        for (size_t i = 0; i < m_text.size(); ++i) p[i] = 0;
        clear();
    }
    void assign(const char* data, size_t len) { m_text.assign(data, len); m_null = false; }

    bool operator==(const UaString& o) const { return m_null == o.m_null && m_text == o.m_text; }
    bool operator!=(const UaString& o) const { return !(*this == o); }
    // Orders by text alone, so a null and an empty string are equivalent here though == tells them
    // apart.
    bool operator<(const UaString& o) const { return m_text < o.m_text; }

private:
    bool m_null = true;
    std::string m_text;
};

class UaByteString {
public:
    UaByteString() = default;
    UaByteString(const OpcUa_Byte* data, size_t len) : m_null(false), m_bytes(data, data + len) {}
    explicit UaByteString(std::vector<OpcUa_Byte> bytes) : m_null(false), m_bytes(std::move(bytes)) {}
    UaByteString(const UaByteString& o) : m_null(o.m_null) {
        if (!o.m_bytes.empty()) m_bytes = o.m_bytes;
    }
    UaByteString(UaByteString&& o) noexcept = default;
    UaByteString& operator=(const UaByteString& o) {
        m_null = o.m_null;
        if (o.m_bytes.empty())
            m_bytes.clear();
        else
            m_bytes = o.m_bytes;
        return *this;
    }
    UaByteString& operator=(UaByteString&& o) noexcept = default;
    ~UaByteString() = default;

    bool isNull() const { return m_null; }
    OpcUa_Int32 length() const { return m_null ? -1 : static_cast<OpcUa_Int32>(m_bytes.size()); }
    OpcUa_Int32 size() const { return m_null ? 0 : static_cast<OpcUa_Int32>(m_bytes.size()); }
    const OpcUa_Byte* data() const { return m_bytes.data(); }
    const std::vector<OpcUa_Byte>& bytes() const { return m_bytes; }
    // Handing out the mutable bytes marks the value non-null even if the caller adds nothing.
    std::vector<OpcUa_Byte>& bytes() { m_null = false; return m_bytes; }
    void clear() { m_bytes.clear(); m_null = true; }
    void assign(const OpcUa_Byte* data, size_t len) { m_bytes.assign(data, data + len); m_null = false; }

    bool operator==(const UaByteString& o) const { return m_null == o.m_null && m_bytes == o.m_bytes; }
    bool operator!=(const UaByteString& o) const { return !(*this == o); }

private:
    bool m_null = true;
    std::vector<OpcUa_Byte> m_bytes;
};

// XmlElement travels like a ByteString but is its own built-in type.
struct UaXmlElement {
    UaByteString value;
    bool operator==(const UaXmlElement& o) const { return value == o.value; }
};
