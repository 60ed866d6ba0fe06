#pragma once
// DiagnosticInfo as servers return it beside results; the inner info nests.
#include <memory>

#include "uastack/types/StatusCodes.h"
#include "uastack/types/UaString.h"

struct UaDiagnosticInfo {
    OpcUa_Int32 symbolicId = -1;
    OpcUa_Int32 namespaceUri = -1;
    OpcUa_Int32 locale = -1;
    OpcUa_Int32 localizedText = -1;
    UaString additionalInfo;
    bool hasInnerStatusCode = false;
    OpcUa_StatusCode innerStatusCode = OpcUa_Good;
    std::shared_ptr<const UaDiagnosticInfo> inner;  // immutable once decoded, so sharing is a deep copy in effect

    bool isEmpty() const {
        return symbolicId < 0 && namespaceUri < 0 && locale < 0 && localizedText < 0 && additionalInfo.isNull() &&
               !hasInnerStatusCode && !inner;
    }
    bool operator==(const UaDiagnosticInfo& o) const {
        return symbolicId == o.symbolicId && namespaceUri == o.namespaceUri && locale == o.locale &&
               localizedText == o.localizedText && additionalInfo == o.additionalInfo &&
               hasInnerStatusCode == o.hasInnerStatusCode && innerStatusCode == o.innerStatusCode &&
               ((!inner && !o.inner) || (inner && o.inner && *inner == *o.inner));
    }
};
