#pragma once
// Security settings of UaSession::connect: policy, mode, certificates and the user identity.
#include <functional>

#include "uastack/channel/ChannelSecurity.h"
#include "uastack/types/UaString.h"

namespace UaClientSdk {

enum class UserIdentityType { Anonymous = 0, UserName = 1 };

class SessionSecurityInfo {
public:
    SessionSecurityInfo() = default;

    UaString sSecurityPolicy = UaString(uastack::kSecurityPolicyNone);
    OpcUa_MessageSecurityMode messageSecurityMode = OpcUa_MessageSecurityMode_None;
    UaByteString clientCertificate;  // DER
    UaByteString clientPrivateKey;   // opaque bytes, handed to the channel security
    UaByteString serverCertificate;  // DER, taken from the chosen endpoint
    bool doServerCertificateVerify = true;
    // Validates the server certificate when the policy is not None; set by the certificate layer. A failure is
    // reported to UaSessionCallback::connectError, which may override it.
    std::function<OpcUa_StatusCode(const UaByteString& certificate)> serverCertificateValidator;

    void setAnonymousUserIdentity() {
        m_identity = UserIdentityType::Anonymous;
        m_userName.clear();
        m_password.clear();
    }
    void setUserPasswordUserIdentity(const UaString& userName, const UaString& password) {
        m_identity = UserIdentityType::UserName;
        m_userName = userName;
        m_password = password;
    }
    UserIdentityType userIdentityType() const { return m_identity; }
    const UaString& userName() const { return m_userName; }
    const UaString& password() const { return m_password; }

private:
    UserIdentityType m_identity = UserIdentityType::Anonymous;
    UaString m_userName;
    UaString m_password;
};

}  // namespace UaClientSdk
