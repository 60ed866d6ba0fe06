#pragma once
// Discovery client: GetEndpoints over a channel of its own (security None, no session).
#include "uastack/session/ServiceSettings.h"
#include "uastack/session/SessionSecurityInfo.h"

namespace UaClientSdk {

class UaDiscovery {
public:
    // Connects to discoveryUrl, asks for its endpoints and closes again, all within serviceSettings.callTimeout.
    // securityInfo is accepted for the shape of the call; discovery always uses security None.
    UaStatus getEndpoints(ServiceSettings& serviceSettings, const UaString& discoveryUrl,
                          const SessionSecurityInfo& securityInfo, UaEndpointDescriptions& endpointDescriptions);
};

}  // namespace UaClientSdk
