#pragma once
// Security settings of UaSession::connect: policy, mode, certificates, the store that validates the server's
// certificate, and the user identity.
#include <functional>
#include <memory>

#include "uastack/channel/ChannelSecurity.h"
#include "uastack/crypto/UaPkiStore.h"
#include "uastack/types/UaStatus.h"
#include "uastack/types/UaString.h"

namespace UaClientSdk {

enum class UserIdentityType { Anonymous = 0, UserName = 1 };

class SessionSecurityInfo {
public:
    SessionSecurityInfo() = default;
    SessionSecurityInfo(const SessionSecurityInfo&) = default;
    SessionSecurityInfo& operator=(const SessionSecurityInfo&) = default;
    ~SessionSecurityInfo() { m_password.wipe(); }

    UaString sSecurityPolicy = UaString(uastack::kSecurityPolicyNone);
    OpcUa_MessageSecurityMode messageSecurityMode = OpcUa_MessageSecurityMode_None;
    UaByteString clientCertificate;  // DER
    UaPkiRsaKeyPair clientKey;       // our private key, parsed (loadClientCertificateOpenSSL fills it)
    UaByteString clientPrivateKey;   // or its PEM text, for callers that set the key themselves
    // DER (possibly followed by the server's chain). Empty: the connect takes it from the server's endpoint of
    // the chosen policy and mode (GetEndpoints) when the policy needs one.
    UaByteString serverCertificate;
    bool doServerCertificateVerify = true;
    // Validates the server certificate when the policy is not None. When not set, the folder store set up with
    // initializePkiProviderOpenSSL validates; with neither, a secured connect fails with BadCertificateUntrusted.
    // A failure is reported to UaSessionCallback::connectError, which may override it.
    std::function<OpcUa_StatusCode(const UaByteString& certificate)> serverCertificateValidator;

    // Folder store over the trusted revocation lists, trusted certificates, issuer revocation lists and issuer
    // certificates (in this order). Good, BadInvalidArgument for an empty path, BadConfigurationError for a path
    // that is not a folder.
    UaStatus initializePkiProviderOpenSSL(const UaString& trustedCrlFolder, const UaString& trustedCertFolder,
                                          const UaString& issuerCrlFolder, const UaString& issuerCertFolder);
    // Loads our certificate (DER file) and private key (PEM file without pass phrase) into clientCertificate and
    // clientKey. Good, BadCertificateInvalid (certificate unreadable or key not its own) or
    // BadSecurityChecksFailed (key unreadable).
    UaStatus loadClientCertificateOpenSSL(const UaString& certificateFile, const UaString& privateKeyFile);
    // The folder store, null until initializePkiProviderOpenSSL succeeded.
    const UaPkiStore* pkiStore() const { return m_store.get(); }
    // Whether the server certificate is trusted: serverCertificateValidator, else the store. The connect then
    // checks that it names the host of the endpoint URL and the endpoint's application URI.
    OpcUa_StatusCode verifyServerCertificate(const UaByteString& certificate) const;

    void setAnonymousUserIdentity() {
        m_identity = UserIdentityType::Anonymous;
        m_userName.clear();
        m_password.wipe();
    }
    void setUserPasswordUserIdentity(const UaString& userName, const UaString& password) {
        m_identity = UserIdentityType::UserName;
        m_userName = userName;
        m_password.wipe();
        m_password = password;
    }
    UserIdentityType userIdentityType() const { return m_identity; }
    const UaString& userName() const { return m_userName; }
    const UaString& password() const { return m_password; }

private:
    UserIdentityType m_identity = UserIdentityType::Anonymous;
    UaString m_userName;
    UaString m_password;
    std::shared_ptr<UaPkiStore> m_store;
};

}  // namespace UaClientSdk
