/*
 * Registers a field description for each service structure through UA_STRUCT, listing its members
 * in the order the generic struct codec reads and writes them. It also gives UaReadValueId a
 * hand-written encoder. That encoder writes the same bytes as the description for numeric NodeIds
 * and falls back to encodeStruct for every other kind. So the field lists here and the
 * member-by-member writes in encodeValue must change together.
 */
#include "uastack/services/ServiceTypes.h"

UA_STRUCT(UaReadValueId, 628, UA_FIELD(UaReadValueId, NodeId), UA_FIELD(UaReadValueId, AttributeId),
          UA_FIELD(UaReadValueId, IndexRange), UA_FIELD(UaReadValueId, DataEncoding))

namespace uastack::codec {

void encodeValue(BinaryEncoder& e, const UaReadValueId& v) {
    BinaryEncoder::Batch batch(e);
    // Only numeric NodeIds take the fast path. String, GUID or opaque identifiers go through the
    // description, and the fast path must match that output byte for byte.
    if (v.NodeId.identifierType() != OpcUa_IdentifierType_Numeric) {
        encodeStruct(e, UaReadValueId::description(), &v);
        return;
    }
    const UaString& range = v.IndexRange;
    const UaString& encodingName = v.DataEncoding.name();
    // Reserves the largest size this value can take: the numeric NodeId at its widest, 4 bytes of
    // AttributeId, a 4-byte length before the range text, 2 bytes of the encoding's namespace
    // index and a 4-byte length before its name. With range "1:3" and an unnamed encoding that is
    // kMaxNumericNodeIdSize + 17 bytes.
    OpcUa_Byte* p = e.reserve(kMaxNumericNodeIdSize + 4 + 4 + range.str().size() + 2 + 4 + encodingName.str().size());
    p = putNumericNodeId(p, v.NodeId.namespaceIndex(), v.NodeId.identifierNumeric(), 0);
    // AttributeId is copied as its 4 in-memory bytes, and the next call starts 4 bytes further on.
    std::memcpy(p, &v.AttributeId, 4);
    // putBytes is handed the null flag along with the text and returns the position after what it
    // wrote.
    p = putBytes(p + 4, range.isNull(), range.str().data(), range.str().size());
    // The QualifiedName goes out as its namespace index first, then its name.
    const OpcUa_UInt16 ns = v.DataEncoding.namespaceIndex();
    std::memcpy(p, &ns, 2);
    p = putBytes(p + 2, encodingName.isNull(), encodingName.str().data(), encodingName.str().size());
    // commit takes the final position, so only the bytes actually written count, not the whole
    // reservation.
    e.commit(p);
}

}  // namespace uastack::codec

UA_STRUCT(UaWriteValue, 670, UA_FIELD(UaWriteValue, NodeId), UA_FIELD(UaWriteValue, AttributeId),
          UA_FIELD(UaWriteValue, IndexRange), UA_FIELD(UaWriteValue, Value))

UA_STRUCT(UaCallMethodRequest, 706, UA_FIELD(UaCallMethodRequest, ObjectId), UA_FIELD(UaCallMethodRequest, MethodId),
          UA_FIELD(UaCallMethodRequest, InputArguments))

UA_STRUCT(UaCallMethodResult, 709, UA_FIELD(UaCallMethodResult, StatusCode),
          UA_FIELD(UaCallMethodResult, InputArgumentResults), UA_FIELD(UaCallMethodResult, InputArgumentDiagnosticInfos),
          UA_FIELD(UaCallMethodResult, OutputArguments))

UA_STRUCT(UaUpdateDataDetails, 682, UA_FIELD(UaUpdateDataDetails, NodeId),
          UA_FIELD(UaUpdateDataDetails, PerformInsertReplace), UA_FIELD(UaUpdateDataDetails, UpdateValues))

UA_STRUCT(UaHistoryUpdateResult, 697, UA_FIELD(UaHistoryUpdateResult, StatusCode),
          UA_FIELD(UaHistoryUpdateResult, OperationResults), UA_FIELD(UaHistoryUpdateResult, DiagnosticInfos))

UA_STRUCT(UaApplicationDescription, 310, UA_FIELD(UaApplicationDescription, ApplicationUri),
          UA_FIELD(UaApplicationDescription, ProductUri), UA_FIELD(UaApplicationDescription, ApplicationName),
          UA_FIELD(UaApplicationDescription, ApplicationType), UA_FIELD(UaApplicationDescription, GatewayServerUri),
          UA_FIELD(UaApplicationDescription, DiscoveryProfileUri), UA_FIELD(UaApplicationDescription, DiscoveryUrls))

UA_STRUCT(UaUserTokenPolicy, 306, UA_FIELD(UaUserTokenPolicy, PolicyId), UA_FIELD(UaUserTokenPolicy, TokenType),
          UA_FIELD(UaUserTokenPolicy, IssuedTokenType), UA_FIELD(UaUserTokenPolicy, IssuerEndpointUrl),
          UA_FIELD(UaUserTokenPolicy, SecurityPolicyUri))

UA_STRUCT(UaEndpointDescription, 314, UA_FIELD(UaEndpointDescription, EndpointUrl),
          UA_FIELD(UaEndpointDescription, Server), UA_FIELD(UaEndpointDescription, ServerCertificate),
          UA_FIELD(UaEndpointDescription, SecurityMode), UA_FIELD(UaEndpointDescription, SecurityPolicyUri),
          UA_FIELD(UaEndpointDescription, UserIdentityTokens), UA_FIELD(UaEndpointDescription, TransportProfileUri),
          UA_FIELD(UaEndpointDescription, SecurityLevel))

UA_STRUCT(UaSignatureData, 458, UA_FIELD(UaSignatureData, Algorithm), UA_FIELD(UaSignatureData, Signature))

UA_STRUCT(UaSignedSoftwareCertificate, 346, UA_FIELD(UaSignedSoftwareCertificate, CertificateData),
          UA_FIELD(UaSignedSoftwareCertificate, Signature))

UA_STRUCT(UaAnonymousIdentityToken, 321, UA_FIELD(UaAnonymousIdentityToken, PolicyId))

UA_STRUCT(UaUserNameIdentityToken, 324, UA_FIELD(UaUserNameIdentityToken, PolicyId),
          UA_FIELD(UaUserNameIdentityToken, UserName), UA_FIELD(UaUserNameIdentityToken, Password),
          UA_FIELD(UaUserNameIdentityToken, EncryptionAlgorithm))

UA_STRUCT(UaChannelSecurityToken, 443, UA_FIELD(UaChannelSecurityToken, ChannelId),
          UA_FIELD(UaChannelSecurityToken, TokenId), UA_FIELD(UaChannelSecurityToken, CreatedAt),
          UA_FIELD(UaChannelSecurityToken, RevisedLifetime))
