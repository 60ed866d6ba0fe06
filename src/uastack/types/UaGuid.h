#pragma once
#include <string>

#include "uastack/types/UaPrimitives.h"

struct UaGuid {
    OpcUa_UInt32 data1 = 0;
    OpcUa_UInt16 data2 = 0;
    OpcUa_UInt16 data3 = 0;
    OpcUa_Byte data4[8] = {};

    bool isNull() const;
    // "72962B91-FA75-4AE6-8D28-B404DC7DAF63"
    std::string toString() const;
    // Accepts the form above, optionally in braces; false on anything else.
    static bool fromString(const std::string& text, UaGuid& out);

    bool operator==(const UaGuid& o) const;
    bool operator!=(const UaGuid& o) const { return !(*this == o); }
    bool operator<(const UaGuid& o) const;
};
