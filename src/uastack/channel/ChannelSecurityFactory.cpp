/*
 * Chooses the channel's security from the config. An unknown policy URI is rejected. The None
 * policy accepts only mode None and gets SecurityNone. Any other policy accepts only Sign or
 * SignAndEncrypt and is built by SecuritySigned::create.
 */
#include "uastack/channel/ChannelSecurity.h"
#include "uastack/channel/SecurityNone.h"
#include "uastack/channel/SecuritySigned.h"
#include "uastack/crypto/SecurityPolicy.h"

namespace uastack {

OpcUa_StatusCode createChannelSecurity(const ChannelSecurityConfig& config, std::unique_ptr<ChannelSecurity>& out) {
    const UaSecurityPolicy* policy = uaFindChannelSecurityPolicy(config.securityPolicyUri);
    if (!policy) return OpcUa_BadSecurityPolicyRejected;
    if (policy->isNone()) {
        if (config.securityMode != OpcUa_MessageSecurityMode_None) return OpcUa_BadSecurityModeRejected;
        out = std::make_unique<SecurityNone>();
        return OpcUa_Good;
    }
    // For a signing policy, mode None and any out-of-range mode value are rejected here.
    if (config.securityMode != OpcUa_MessageSecurityMode_Sign &&
        config.securityMode != OpcUa_MessageSecurityMode_SignAndEncrypt)
        return OpcUa_BadSecurityModeRejected;
    return SecuritySigned::create(*policy, config, out);
}

}  // namespace uastack
