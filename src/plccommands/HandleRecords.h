// What the gateway keeps behind a node handle and a method handle of a controller program's connection.
//
// A record is complete before it enters its table and never changes there, so a command that looked one up
// keeps using its shared copy safely while another command releases the handle or closes the connection.
#pragma once

#include <cstdint>
#include <vector>

#include "uastack/types/UaNodeId.h"

struct NodeHandleRecord {
    uint32_t NodeClass = 0;
    UaNodeId NodeId;         // as RegisterNodes returned it; every service on the handle sends this one
    uint32_t DataType = 0;   // numeric identifier of the DataType attribute (its namespace is not kept)
    int32_t ValueRank = 0;
    std::vector<uint32_t> ArrayDimensions;
};

struct MethodHandleRecord {
    uint32_t CallerWord = 0;  // kept as given; nothing reads it
    UaNodeId Object;
    UaNodeId Method;
};

constexpr uint32_t kNodeClassVariable = 2;
