/*
 * Fixed-width aliases for the OPC UA primitive types, plus the built-in type ids. Also small
 * enumerations and constants for security modes, application types, timestamps, history updates,
 * user tokens and attribute ids, which the binary encoding and the variant use.
 */
#pragma once
// Primitive OPC UA types and the built-in type ids that the binary encoding and the variant use.
#include <cstdint>

typedef uint8_t OpcUa_Boolean;  // 0 false, any other value true
typedef int8_t OpcUa_SByte;
typedef uint8_t OpcUa_Byte;
typedef int16_t OpcUa_Int16;
typedef uint16_t OpcUa_UInt16;
typedef int32_t OpcUa_Int32;
typedef uint32_t OpcUa_UInt32;
typedef int64_t OpcUa_Int64;
typedef uint64_t OpcUa_UInt64;
typedef float OpcUa_Float;
typedef double OpcUa_Double;
typedef uint32_t OpcUa_StatusCode;

constexpr OpcUa_Boolean OpcUa_True = 1;
constexpr OpcUa_Boolean OpcUa_False = 0;

// The values double as indices. UaVariant's scalar and array storage variants list their
// alternatives in this same order, so storage index N holds the type with id N; renumbering or
// inserting an entry breaks that match.
enum OpcUa_BuiltInType : OpcUa_Byte {
    OpcUaType_Null = 0,
    OpcUaType_Boolean = 1,
    OpcUaType_SByte = 2,
    OpcUaType_Byte = 3,
    OpcUaType_Int16 = 4,
    OpcUaType_UInt16 = 5,
    OpcUaType_Int32 = 6,
    OpcUaType_UInt32 = 7,
    OpcUaType_Int64 = 8,
    OpcUaType_UInt64 = 9,
    OpcUaType_Float = 10,
    OpcUaType_Double = 11,
    OpcUaType_String = 12,
    OpcUaType_DateTime = 13,
    OpcUaType_Guid = 14,
    OpcUaType_ByteString = 15,
    OpcUaType_XmlElement = 16,
    OpcUaType_NodeId = 17,
    OpcUaType_ExpandedNodeId = 18,
    OpcUaType_StatusCode = 19,
    OpcUaType_QualifiedName = 20,
    OpcUaType_LocalizedText = 21,
    OpcUaType_ExtensionObject = 22,
    OpcUaType_DataValue = 23,
    OpcUaType_Variant = 24,
    OpcUaType_DiagnosticInfo = 25
};
// One past the highest id (DiagnosticInfo = 25), so a table indexed by built-in type id needs 26
// entries.
constexpr int OpcUa_BuiltInTypeCount = 26;

// Value ranks of a variant.
constexpr OpcUa_Int32 OpcUa_ValueRanks_Scalar = -1;
// Same as UaVariant::valueRank for an array; a matrix answers its dimension count, so it has no
// fixed constant here.
constexpr OpcUa_Int32 OpcUa_ValueRanks_OneDimension = 1;

enum OpcUa_MessageSecurityMode : OpcUa_Int32 {
    OpcUa_MessageSecurityMode_Invalid = 0,
    OpcUa_MessageSecurityMode_None = 1,
    OpcUa_MessageSecurityMode_Sign = 2,
    OpcUa_MessageSecurityMode_SignAndEncrypt = 3
};

enum OpcUa_ApplicationType : OpcUa_Int32 {
    OpcUa_ApplicationType_Server = 0,
    OpcUa_ApplicationType_Client = 1,
    OpcUa_ApplicationType_ClientAndServer = 2,
    OpcUa_ApplicationType_DiscoveryServer = 3
};

enum OpcUa_TimestampsToReturn : OpcUa_Int32 {
    OpcUa_TimestampsToReturn_Source = 0,
    OpcUa_TimestampsToReturn_Server = 1,
    OpcUa_TimestampsToReturn_Both = 2,
    OpcUa_TimestampsToReturn_Neither = 3
};

// Starts at 1: zero is not a named value here.
enum OpcUa_PerformUpdateType : OpcUa_Int32 {
    OpcUa_PerformUpdateType_Insert = 1,
    OpcUa_PerformUpdateType_Replace = 2,
    OpcUa_PerformUpdateType_Update = 3,
    OpcUa_PerformUpdateType_Remove = 4
};

enum OpcUa_UserTokenType : OpcUa_Int32 {
    OpcUa_UserTokenType_Anonymous = 0,
    OpcUa_UserTokenType_UserName = 1,
    OpcUa_UserTokenType_Certificate = 2,
    OpcUa_UserTokenType_IssuedToken = 3
};

// Attribute ids that the gateway reads.
enum OpcUa_AttributeId : OpcUa_UInt32 {
    // Only the attributes listed are named; the ids are not contiguous, so 5 to 12 have no name
    // here.
    OpcUa_Attributes_NodeId = 1,
    OpcUa_Attributes_NodeClass = 2,
    OpcUa_Attributes_BrowseName = 3,
    OpcUa_Attributes_DisplayName = 4,
    OpcUa_Attributes_Value = 13,
    OpcUa_Attributes_DataType = 14,
    OpcUa_Attributes_ValueRank = 15,
    OpcUa_Attributes_ArrayDimensions = 16
};

constexpr OpcUa_UInt32 OpcUaId_Server_NamespaceArray = 2255;
