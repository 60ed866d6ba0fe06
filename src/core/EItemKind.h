// The item kind that the read and write paths dispatch on.
#pragma once

#include <cstdint>

enum EItemKind : uint32_t {
    ItemKindNone = 0,  // the base alone
    ItemKindRix = 1,   // controller-protocol item
    ItemKindUa = 2,    // OPC UA item
};
