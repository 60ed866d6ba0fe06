/*
 * Each struct mirrors one service structure member for member and exposes description(), defined
 * by UA_STRUCT in ServiceTypes.cpp, through which the struct codec encodes and decodes it.
 * UaReadValueId also has a direct encoder that must stay in step with its description. Member
 * defaults set the values a fresh request starts with. The using-aliases at the end name the
 * vectors the service calls take and return.
 */
#pragma once
// Structures that service requests and results are made of, as the client API hands them in and out.
#include <vector>

#include "uastack/codec/StructCodec.h"

struct UaReadValueId {
    UaNodeId NodeId;
    // Defaults to the Value attribute, so a ReadValueId built with only a NodeId reads the node's
    // value.
    OpcUa_UInt32 AttributeId = OpcUa_Attributes_Value;
    UaString IndexRange;  // NumericRange text ("1:3,5"); null for none
    // encodeValue's fast path writes both the namespace index and the name of this member.
    UaQualifiedName DataEncoding;
    // Adding or reordering members here needs the same change in the UA_STRUCT list and in
    // encodeValue, which write the fields in this order.
    static const uastack::codec::StructDescription& description();
};

namespace uastack::codec {
// Every Read request carries one per value: written straight from its members instead of walking the
// description (the same bytes, as the description would write them).
void encodeValue(BinaryEncoder& e, const UaReadValueId& v);
}  // namespace uastack::codec

struct UaWriteValue {
    UaNodeId NodeId;
    OpcUa_UInt32 AttributeId = OpcUa_Attributes_Value;
    UaString IndexRange;
    UaDataValue Value;
    static const uastack::codec::StructDescription& description();
};

struct UaCallMethodRequest {
    UaNodeId ObjectId;
    UaNodeId MethodId;
    std::vector<UaVariant> InputArguments;
    static const uastack::codec::StructDescription& description();
};

struct UaCallMethodResult {
    OpcUa_StatusCode StatusCode = OpcUa_Good;
    std::vector<UaStatusCode> InputArgumentResults;
    std::vector<UaDiagnosticInfo> InputArgumentDiagnosticInfos;
    std::vector<UaVariant> OutputArguments;
    static const uastack::codec::StructDescription& description();
};

struct UaUpdateDataDetails {
    UaNodeId NodeId;
    // A default-constructed update inserts values rather than replacing them.
    OpcUa_PerformUpdateType PerformInsertReplace = OpcUa_PerformUpdateType_Insert;
    std::vector<UaDataValue> UpdateValues;
    static const uastack::codec::StructDescription& description();
};

struct UaHistoryUpdateResult {
    OpcUa_StatusCode StatusCode = OpcUa_Good;
    std::vector<UaStatusCode> OperationResults;
    std::vector<UaDiagnosticInfo> DiagnosticInfos;
    static const uastack::codec::StructDescription& description();
};

struct UaApplicationDescription {
    UaString ApplicationUri;
    UaString ProductUri;
    UaLocalizedText ApplicationName;
    OpcUa_ApplicationType ApplicationType = OpcUa_ApplicationType_Client;
    UaString GatewayServerUri;
    UaString DiscoveryProfileUri;
    std::vector<UaString> DiscoveryUrls;
    static const uastack::codec::StructDescription& description();
};

struct UaUserTokenPolicy {
    UaString PolicyId;
    OpcUa_UserTokenType TokenType = OpcUa_UserTokenType_Anonymous;
    UaString IssuedTokenType;
    UaString IssuerEndpointUrl;
    UaString SecurityPolicyUri;
    static const uastack::codec::StructDescription& description();
};

// compareServerEndpoints compares every member except ServerCertificate, and of Server only
// ApplicationUri, so a new member here may need adding to its key.
struct UaEndpointDescription {
    UaString EndpointUrl;
    UaApplicationDescription Server;
    UaByteString ServerCertificate;
    OpcUa_MessageSecurityMode SecurityMode = OpcUa_MessageSecurityMode_None;
    UaString SecurityPolicyUri;
    // buildIdentityToken picks the user name or anonymous policy from this list, taking the first
    // match in list order.
    std::vector<UaUserTokenPolicy> UserIdentityTokens;
    UaString TransportProfileUri;
    // Defaults to 0; it is part of the key compared between GetEndpoints and CreateSession.
    OpcUa_Byte SecurityLevel = 0;
    static const uastack::codec::StructDescription& description();
};

struct UaSignatureData {
    UaString Algorithm;
    UaByteString Signature;
    static const uastack::codec::StructDescription& description();
};

struct UaSignedSoftwareCertificate {
    UaByteString CertificateData;
    UaByteString Signature;
    static const uastack::codec::StructDescription& description();
};

struct UaAnonymousIdentityToken {
    UaString PolicyId;
    static const uastack::codec::StructDescription& description();
};

struct UaUserNameIdentityToken {
    UaString PolicyId;
    UaString UserName;
    // Holds the password itself when the token policy is None, otherwise the cipher text;
    // EncryptionAlgorithm is set only in the second case.
    UaByteString Password;
    UaString EncryptionAlgorithm;
    static const uastack::codec::StructDescription& description();
};

struct UaChannelSecurityToken {
    OpcUa_UInt32 ChannelId = 0;
    OpcUa_UInt32 TokenId = 0;
    UaDateTime CreatedAt;
    // The lifetime the server granted for the token; the channel renews at 75% of it.
    OpcUa_UInt32 RevisedLifetime = 0;
    static const uastack::codec::StructDescription& description();
};

using UaReadValueIds = std::vector<UaReadValueId>;
using UaWriteValues = std::vector<UaWriteValue>;
using UaDataValues = std::vector<UaDataValue>;
using UaStatusCodeArray = std::vector<UaStatusCode>;
using UaDiagnosticInfos = std::vector<UaDiagnosticInfo>;
using UaNodeIdArray = std::vector<UaNodeId>;
using UaVariantArray = std::vector<UaVariant>;
using UaUpdateDataDetailsArray = std::vector<UaUpdateDataDetails>;
using UaHistoryUpdateResults = std::vector<UaHistoryUpdateResult>;
using UaEndpointDescriptions = std::vector<UaEndpointDescription>;
using UaStringArray = std::vector<UaString>;
