#include "uastack/channel/ChannelSecurity.h"
#include "uastack/channel/SecurityNone.h"

namespace uastack {

OpcUa_StatusCode createChannelSecurity(const ChannelSecurityConfig& config, std::unique_ptr<ChannelSecurity>& out) {
    if (config.securityPolicyUri == kSecurityPolicyNone) {
        if (config.securityMode != OpcUa_MessageSecurityMode_None) return OpcUa_BadSecurityModeRejected;
        out = std::make_unique<SecurityNone>();
        return OpcUa_Good;
    }
    // Signing and encrypting policies are added here.
    return OpcUa_BadSecurityPolicyRejected;
}

}  // namespace uastack
