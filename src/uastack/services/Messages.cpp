/*
 * Gives each message struct of Messages.h its codec description: each UA_STRUCT names the struct,
 * a number and the UA_FIELD list that its description() returns. Every list names every member of
 * its struct, in the order the struct declares them, so a member added to, removed from or moved
 * within a struct in Messages.h needs the matching change here, or the description no longer
 * matches the struct. ReadRequestOut and ReadResponseIn carry the same numbers, 631 and 634, and
 * the same field names as ReadRequest and ReadResponse, whose wire form they share.
 */
#include "uastack/services/Messages.h"

namespace uastack::services {

// RequestHeader's seven fields, AuthenticationToken to AdditionalHeader. This description and
// ResponseHeader's below are embedded in every other description in this file, since each request
// lists Header first and each response lists Header, or in ServiceFault ResponseHeader_, first; a
// mistake in either list therefore shows up in every message. CloseSecureChannelRequest,
// CloseSessionResponse and UnregisterNodesResponse consist of nothing but that header, and
// ServiceFault of nothing but a ResponseHeader.
UA_STRUCT(RequestHeader, 391, UA_FIELD(RequestHeader, AuthenticationToken), UA_FIELD(RequestHeader, Timestamp),
          UA_FIELD(RequestHeader, RequestHandle), UA_FIELD(RequestHeader, ReturnDiagnostics),
          UA_FIELD(RequestHeader, AuditEntryId), UA_FIELD(RequestHeader, TimeoutHint),
          UA_FIELD(RequestHeader, AdditionalHeader))

UA_STRUCT(ResponseHeader, 394, UA_FIELD(ResponseHeader, Timestamp), UA_FIELD(ResponseHeader, RequestHandle),
          UA_FIELD(ResponseHeader, ServiceResult), UA_FIELD(ResponseHeader, ServiceDiagnostics),
          UA_FIELD(ResponseHeader, StringTable), UA_FIELD(ResponseHeader, AdditionalHeader))

UA_STRUCT(ServiceFault, 397, UA_FIELD(ServiceFault, ResponseHeader_))

UA_STRUCT(OpenSecureChannelRequest, 446, UA_FIELD(OpenSecureChannelRequest, Header),
          UA_FIELD(OpenSecureChannelRequest, ClientProtocolVersion), UA_FIELD(OpenSecureChannelRequest, RequestType),
          UA_FIELD(OpenSecureChannelRequest, SecurityMode), UA_FIELD(OpenSecureChannelRequest, ClientNonce),
          UA_FIELD(OpenSecureChannelRequest, RequestedLifetime))

UA_STRUCT(OpenSecureChannelResponse, 449, UA_FIELD(OpenSecureChannelResponse, Header),
          UA_FIELD(OpenSecureChannelResponse, ServerProtocolVersion), UA_FIELD(OpenSecureChannelResponse, SecurityToken),
          UA_FIELD(OpenSecureChannelResponse, ServerNonce))

UA_STRUCT(CloseSecureChannelRequest, 452, UA_FIELD(CloseSecureChannelRequest, Header))

UA_STRUCT(GetEndpointsRequest, 428, UA_FIELD(GetEndpointsRequest, Header), UA_FIELD(GetEndpointsRequest, EndpointUrl),
          UA_FIELD(GetEndpointsRequest, LocaleIds), UA_FIELD(GetEndpointsRequest, ProfileUris))

UA_STRUCT(GetEndpointsResponse, 431, UA_FIELD(GetEndpointsResponse, Header), UA_FIELD(GetEndpointsResponse, Endpoints))

UA_STRUCT(CreateSessionRequest, 461, UA_FIELD(CreateSessionRequest, Header),
          UA_FIELD(CreateSessionRequest, ClientDescription), UA_FIELD(CreateSessionRequest, ServerUri),
          UA_FIELD(CreateSessionRequest, EndpointUrl), UA_FIELD(CreateSessionRequest, SessionName),
          UA_FIELD(CreateSessionRequest, ClientNonce), UA_FIELD(CreateSessionRequest, ClientCertificate),
          UA_FIELD(CreateSessionRequest, RequestedSessionTimeout), UA_FIELD(CreateSessionRequest, MaxResponseMessageSize))

UA_STRUCT(CreateSessionResponse, 464, UA_FIELD(CreateSessionResponse, Header), UA_FIELD(CreateSessionResponse, SessionId),
          UA_FIELD(CreateSessionResponse, AuthenticationToken), UA_FIELD(CreateSessionResponse, RevisedSessionTimeout),
          UA_FIELD(CreateSessionResponse, ServerNonce), UA_FIELD(CreateSessionResponse, ServerCertificate),
          UA_FIELD(CreateSessionResponse, ServerEndpoints), UA_FIELD(CreateSessionResponse, ServerSoftwareCertificates),
          UA_FIELD(CreateSessionResponse, ServerSignature), UA_FIELD(CreateSessionResponse, MaxRequestMessageSize))

UA_STRUCT(ActivateSessionRequest, 467, UA_FIELD(ActivateSessionRequest, Header),
          UA_FIELD(ActivateSessionRequest, ClientSignature), UA_FIELD(ActivateSessionRequest, ClientSoftwareCertificates),
          UA_FIELD(ActivateSessionRequest, LocaleIds), UA_FIELD(ActivateSessionRequest, UserIdentityToken),
          UA_FIELD(ActivateSessionRequest, UserTokenSignature))

UA_STRUCT(ActivateSessionResponse, 470, UA_FIELD(ActivateSessionResponse, Header),
          UA_FIELD(ActivateSessionResponse, ServerNonce), UA_FIELD(ActivateSessionResponse, Results),
          UA_FIELD(ActivateSessionResponse, DiagnosticInfos))

UA_STRUCT(CloseSessionRequest, 473, UA_FIELD(CloseSessionRequest, Header),
          UA_FIELD(CloseSessionRequest, DeleteSubscriptions))

UA_STRUCT(CloseSessionResponse, 476, UA_FIELD(CloseSessionResponse, Header))

UA_STRUCT(ReadRequest, 631, UA_FIELD(ReadRequest, Header), UA_FIELD(ReadRequest, MaxAge),
          UA_FIELD(ReadRequest, TimestampsToReturn), UA_FIELD(ReadRequest, NodesToRead))

UA_STRUCT(ReadRequestOut, 631, UA_FIELD(ReadRequestOut, Header), UA_FIELD(ReadRequestOut, MaxAge),
          UA_FIELD(ReadRequestOut, TimestampsToReturn), UA_FIELD(ReadRequestOut, NodesToRead))

UA_STRUCT(ReadResponse, 634, UA_FIELD(ReadResponse, Header), UA_FIELD(ReadResponse, Results),
          UA_FIELD(ReadResponse, DiagnosticInfos))

UA_STRUCT(ReadResponseIn, 634, UA_FIELD(ReadResponseIn, Header), UA_FIELD(ReadResponseIn, Results),
          UA_FIELD(ReadResponseIn, DiagnosticInfos))

UA_STRUCT(WriteRequest, 673, UA_FIELD(WriteRequest, Header), UA_FIELD(WriteRequest, NodesToWrite))

UA_STRUCT(WriteResponse, 676, UA_FIELD(WriteResponse, Header), UA_FIELD(WriteResponse, Results),
          UA_FIELD(WriteResponse, DiagnosticInfos))

UA_STRUCT(CallRequest, 712, UA_FIELD(CallRequest, Header), UA_FIELD(CallRequest, MethodsToCall))

UA_STRUCT(CallResponse, 715, UA_FIELD(CallResponse, Header), UA_FIELD(CallResponse, Results),
          UA_FIELD(CallResponse, DiagnosticInfos))

UA_STRUCT(RegisterNodesRequest, 560, UA_FIELD(RegisterNodesRequest, Header),
          UA_FIELD(RegisterNodesRequest, NodesToRegister))

UA_STRUCT(RegisterNodesResponse, 563, UA_FIELD(RegisterNodesResponse, Header),
          UA_FIELD(RegisterNodesResponse, RegisteredNodeIds))

UA_STRUCT(UnregisterNodesRequest, 566, UA_FIELD(UnregisterNodesRequest, Header),
          UA_FIELD(UnregisterNodesRequest, NodesToUnregister))

UA_STRUCT(UnregisterNodesResponse, 569, UA_FIELD(UnregisterNodesResponse, Header))

UA_STRUCT(HistoryUpdateRequest, 700, UA_FIELD(HistoryUpdateRequest, Header),
          UA_FIELD(HistoryUpdateRequest, HistoryUpdateDetails))

UA_STRUCT(HistoryUpdateResponse, 703, UA_FIELD(HistoryUpdateResponse, Header), UA_FIELD(HistoryUpdateResponse, Results),
          UA_FIELD(HistoryUpdateResponse, DiagnosticInfos))

}  // namespace uastack::services
