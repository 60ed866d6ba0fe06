/*
 * Declares the request and response structs the client exchanges with a server, each an aggregate
 * of public fields with defaults plus a static description() defined in Messages.cpp. Every
 * request opens with a RequestHeader named Header, every response with a ResponseHeader named
 * Header or, in ServiceFault, ResponseHeader_. A caller fills a request and hands it with an empty
 * response to the channel, as UaDiscovery does for GetEndpoints, then reads ServiceResult for the
 * service's own outcome. ReadRequestOut and ReadResponseIn replace Read's owning vectors with
 * arrays that stay with the caller.
 */
#pragma once
// Service requests and responses of the client, each with its description for the codec.
#include "uastack/services/ServiceTypes.h"

namespace uastack::services {

struct RequestHeader {
    UaNodeId AuthenticationToken;
    UaDateTime Timestamp;
    OpcUa_UInt32 RequestHandle = 0;
    // Taken from serviceSettings.returnDiagnostics in UaDiscovery; zero asks for no diagnostics.
    OpcUa_UInt32 ReturnDiagnostics = 0;
    UaString AuditEntryId;
    // Zero by default; UaDiscovery sends its call timeout here, the same value that bounds its
    // local deadline.
    OpcUa_UInt32 TimeoutHint = 0;
    UaExtensionObject AdditionalHeader;
    static const codec::StructDescription& description();
};

struct ResponseHeader {
    UaDateTime Timestamp;
    OpcUa_UInt32 RequestHandle = 0;
    // Defaults to OpcUa_Good; this is the service outcome, separate from the status the channel
    // call returns, and UaDiscovery returns it as its own result.
    OpcUa_StatusCode ServiceResult = OpcUa_Good;
    UaDiagnosticInfo ServiceDiagnostics;
    std::vector<UaString> StringTable;
    UaExtensionObject AdditionalHeader;
    static const codec::StructDescription& description();
};

struct ServiceFault {
    ResponseHeader ResponseHeader_;
    static const codec::StructDescription& description();
};

// The OpcUa_Int32 underlying type gives the enum a fixed 32-bit size; Issue (0) is the default of
// OpenSecureChannelRequest.
enum SecurityTokenRequestType : OpcUa_Int32 { SecurityTokenRequestType_Issue = 0, SecurityTokenRequestType_Renew = 1 };

struct OpenSecureChannelRequest {
    RequestHeader Header;
    OpcUa_UInt32 ClientProtocolVersion = 0;
    SecurityTokenRequestType RequestType = SecurityTokenRequestType_Issue;
    OpcUa_MessageSecurityMode SecurityMode = OpcUa_MessageSecurityMode_None;
    UaByteString ClientNonce;
    OpcUa_UInt32 RequestedLifetime = 0;
    static const codec::StructDescription& description();
};

struct OpenSecureChannelResponse {
    ResponseHeader Header;
    OpcUa_UInt32 ServerProtocolVersion = 0;
    UaChannelSecurityToken SecurityToken;
    UaByteString ServerNonce;
    static const codec::StructDescription& description();
};

struct CloseSecureChannelRequest {
    RequestHeader Header;
    static const codec::StructDescription& description();
};

struct GetEndpointsRequest {
    RequestHeader Header;
    UaString EndpointUrl;
    std::vector<UaString> LocaleIds;
    std::vector<UaString> ProfileUris;
    static const codec::StructDescription& description();
};

struct GetEndpointsResponse {
    ResponseHeader Header;
    std::vector<UaEndpointDescription> Endpoints;
    static const codec::StructDescription& description();
};

struct CreateSessionRequest {
    RequestHeader Header;
    UaApplicationDescription ClientDescription;
    UaString ServerUri;
    UaString EndpointUrl;
    UaString SessionName;
    UaByteString ClientNonce;
    UaByteString ClientCertificate;
    // The server's choice comes back in CreateSessionResponse.RevisedSessionTimeout.
    OpcUa_Double RequestedSessionTimeout = 0;
    OpcUa_UInt32 MaxResponseMessageSize = 0;
    static const codec::StructDescription& description();
};

struct CreateSessionResponse {
    ResponseHeader Header;
    UaNodeId SessionId;
    UaNodeId AuthenticationToken;
    OpcUa_Double RevisedSessionTimeout = 0;
    UaByteString ServerNonce;
    UaByteString ServerCertificate;
    std::vector<UaEndpointDescription> ServerEndpoints;
    std::vector<UaSignedSoftwareCertificate> ServerSoftwareCertificates;
    // The server's signature over the client certificate followed by the client nonce, the pair
    // uaVerifySessionSignature checks.
    UaSignatureData ServerSignature;
    OpcUa_UInt32 MaxRequestMessageSize = 0;
    static const codec::StructDescription& description();
};

struct ActivateSessionRequest {
    RequestHeader Header;
    // The client's signature over the server certificate followed by the latest server nonce, as
    // uaSignSessionData produces it.
    UaSignatureData ClientSignature;
    std::vector<UaSignedSoftwareCertificate> ClientSoftwareCertificates;
    std::vector<UaString> LocaleIds;
    // For a user-name token, its password field carries UaEncryptedUserSecret.cipherText.
    UaExtensionObject UserIdentityToken;
    UaSignatureData UserTokenSignature;
    static const codec::StructDescription& description();
};

struct ActivateSessionResponse {
    ResponseHeader Header;
    // The newest server nonce, which a later client signature or user secret must use instead of
    // the one from CreateSession.
    UaByteString ServerNonce;
    std::vector<UaStatusCode> Results;
    std::vector<UaDiagnosticInfo> DiagnosticInfos;
    static const codec::StructDescription& description();
};

struct CloseSessionRequest {
    RequestHeader Header;
    // True by default, so closing a session also asks the server to delete its subscriptions
    // unless the caller clears it.
    bool DeleteSubscriptions = true;
    static const codec::StructDescription& description();
};

struct CloseSessionResponse {
    ResponseHeader Header;
    static const codec::StructDescription& description();
};

struct ReadRequest {
    RequestHeader Header;
    OpcUa_Double MaxAge = 0;
    // Both by default, asking for source and server timestamps on each result.
    OpcUa_TimestampsToReturn TimestampsToReturn = OpcUa_TimestampsToReturn_Both;
    std::vector<UaReadValueId> NodesToRead;
    static const codec::StructDescription& description();
};

// The ReadRequest as the session sends it: the nodes stay in the caller's array instead of being copied into
// the request. Encodes exactly like ReadRequest; it is never decoded.
struct ReadRequestOut {
    RequestHeader Header;
    OpcUa_Double MaxAge = 0;
    OpcUa_TimestampsToReturn TimestampsToReturn = OpcUa_TimestampsToReturn_Both;
    // Refers to the caller's array, so that array must stay alive and unchanged until the request
    // has been encoded.
    codec::BorrowedArray<UaReadValueId> NodesToRead;
    static const codec::StructDescription& description();
};

struct ReadResponse {
    ResponseHeader Header;
    std::vector<UaDataValue> Results;
    std::vector<UaDiagnosticInfo> DiagnosticInfos;
    static const codec::StructDescription& description();
};

// The ReadResponse as the session receives it: results and diagnostic infos are decoded straight into the
// caller's arrays, reusing what they hold from the previous Read. Decodes exactly like ReadResponse.
struct ReadResponseIn {
    ResponseHeader Header;
    // Filled in the caller's array, which must stay alive until decoding ends; elements from the
    // previous Read are reused.
    codec::CallerArray<UaDataValue> Results;
    codec::CallerArray<UaDiagnosticInfo> DiagnosticInfos;
    static const codec::StructDescription& description();
};

struct WriteRequest {
    RequestHeader Header;
    std::vector<UaWriteValue> NodesToWrite;
    static const codec::StructDescription& description();
};

struct WriteResponse {
    ResponseHeader Header;
    std::vector<UaStatusCode> Results;
    std::vector<UaDiagnosticInfo> DiagnosticInfos;
    static const codec::StructDescription& description();
};

struct CallRequest {
    RequestHeader Header;
    std::vector<UaCallMethodRequest> MethodsToCall;
    static const codec::StructDescription& description();
};

struct CallResponse {
    ResponseHeader Header;
    std::vector<UaCallMethodResult> Results;
    std::vector<UaDiagnosticInfo> DiagnosticInfos;
    static const codec::StructDescription& description();
};

struct RegisterNodesRequest {
    RequestHeader Header;
    std::vector<UaNodeId> NodesToRegister;
    static const codec::StructDescription& description();
};

struct RegisterNodesResponse {
    ResponseHeader Header;
    std::vector<UaNodeId> RegisteredNodeIds;
    static const codec::StructDescription& description();
};

struct UnregisterNodesRequest {
    RequestHeader Header;
    std::vector<UaNodeId> NodesToUnregister;
    static const codec::StructDescription& description();
};

struct UnregisterNodesResponse {
    ResponseHeader Header;
    static const codec::StructDescription& description();
};

struct HistoryUpdateRequest {
    RequestHeader Header;
    std::vector<UaExtensionObject> HistoryUpdateDetails;
    static const codec::StructDescription& description();
};

struct HistoryUpdateResponse {
    ResponseHeader Header;
    std::vector<UaHistoryUpdateResult> Results;
    std::vector<UaDiagnosticInfo> DiagnosticInfos;
    static const codec::StructDescription& description();
};

}  // namespace uastack::services
