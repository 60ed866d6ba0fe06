/*
 * Fetches a server's endpoint descriptions by opening a secure channel with security None, sending
 * one GetEndpoints request and closing the channel again; a single deadline covers both the open
 * and the call.
 */
#include "uastack/discovery/UaDiscovery.h"

#include "uastack/channel/SecureChannel.h"
#include "uastack/services/Messages.h"

namespace UaClientSdk {

using namespace uastack;

UaStatus UaDiscovery::getEndpoints(ServiceSettings& serviceSettings, const UaString& discoveryUrl,
                                   const SessionSecurityInfo& /*securityInfo*/,
                                   UaEndpointDescriptions& endpointDescriptions) {
    // A zero callTimeout falls back to kDefaultCallTimeoutMs; the same value bounds the local
    // deadline and goes to the server as TimeoutHint.
    const OpcUa_UInt32 timeout = serviceSettings.callTimeout ? serviceSettings.callTimeout : kDefaultCallTimeoutMs;
    const Deadline deadline = Deadline::in(timeout);
    SecureChannelSettings cs;
    cs.endpointUrl = discoveryUrl.str();
    cs.security.securityPolicyUri = kSecurityPolicyNone;
    cs.security.securityMode = OpcUa_MessageSecurityMode_None;
    SecureChannel channel;
    OpcUa_StatusCode s = channel.open(cs, deadline);
    if (s != OpcUa_Good) return s;
    services::GetEndpointsRequest req;
    req.Header.Timestamp = UaDateTime::now();
    req.Header.RequestHandle = 1;
    req.Header.ReturnDiagnostics = serviceSettings.returnDiagnostics;
    req.Header.TimeoutHint = timeout;
    req.EndpointUrl = discoveryUrl;
    services::GetEndpointsResponse resp;
    s = channel.call(req, resp, deadline);
    // Closed before the status check, so the channel is released whether or not the call
    // succeeded.
    channel.close();
    if (s != OpcUa_Good) return s;
    serviceSettings.responseDiagnosticInfo = resp.Header.ServiceDiagnostics;
    serviceSettings.responseStringTable = resp.Header.StringTable;
    endpointDescriptions = std::move(resp.Endpoints);
    // A transport failure returns the channel status; otherwise diagnostics and endpoints are
    // copied out even when the server's ServiceResult, returned here, is bad.
    return resp.Header.ServiceResult;
}

}  // namespace UaClientSdk
