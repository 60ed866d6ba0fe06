#pragma once
// The user identity token of ActivateSession, built for the token policy the server offers on our endpoint.
#include <vector>

#include "uastack/session/SessionSecurityInfo.h"
#include "uastack/services/ServiceTypes.h"

namespace UaClientSdk {

// Anonymous: the endpoint's anonymous policyId. User name: the first UserName token policy of the endpoint
// whose security policy we can encrypt the password with (the token policy's URI, or the channel's when it
// names none); the password goes out only RSA-encrypted with the server certificate, or inside a
// SignAndEncrypt channel when the token policy is None. Where it would travel readable (token policy None on a
// channel that does not encrypt) the token is refused with BadSecurityPolicyRejected. No user name token
// policy: BadIdentityTokenInvalid.
OpcUa_StatusCode buildIdentityToken(const SessionSecurityInfo& security,
                                    const std::vector<UaEndpointDescription>& endpoints,
                                    const UaByteString& serverCertificate, const UaByteString& serverNonce,
                                    UaExtensionObject& token);

}  // namespace UaClientSdk
