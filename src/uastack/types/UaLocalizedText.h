/*
 * Two small value types built on UaString: a QualifiedName pairs a namespace index with a name,
 * and a LocalizedText pairs a locale with a text. Both compare field by field and print without
 * escaping.
 */
#pragma once
// QualifiedName and LocalizedText.
#include "uastack/types/UaString.h"

class UaQualifiedName {
public:
    UaQualifiedName() = default;
    UaQualifiedName(const UaString& name, OpcUa_UInt16 ns) : m_ns(ns), m_name(name) {}
    OpcUa_UInt16 namespaceIndex() const { return m_ns; }
    const UaString& name() const { return m_name; }
    bool isNull() const { return m_ns == 0 && m_name.isEmpty(); }
    // Namespace 0 prints the bare name, and any other index adds a prefix, so index 2 with "Temp"
    // gives "2:Temp".
    std::string toString() const { return m_ns ? std::to_string(m_ns) + ":" + m_name.str() : m_name.str(); }
    bool operator==(const UaQualifiedName& o) const { return m_ns == o.m_ns && m_name.str() == o.m_name.str(); }
    bool operator!=(const UaQualifiedName& o) const { return !(*this == o); }

private:
    OpcUa_UInt16 m_ns = 0;
    UaString m_name;
};

class UaLocalizedText {
public:
    UaLocalizedText() = default;
    UaLocalizedText(const UaString& locale, const UaString& text) : m_locale(locale), m_text(text) {}
    const UaString& locale() const { return m_locale; }
    const UaString& text() const { return m_text; }
    // The locale is dropped from the text form.
    std::string toString() const { return m_text.str(); }
    bool operator==(const UaLocalizedText& o) const { return m_locale == o.m_locale && m_text == o.m_text; }
    bool operator!=(const UaLocalizedText& o) const { return !(*this == o); }

private:
    UaString m_locale;
    UaString m_text;
};
