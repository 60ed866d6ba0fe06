/*
 * Sets up how the server certificate is judged and loads the client's own certificate and key.
 * verifyServerCertificate uses a caller-set validator when there is one, and otherwise the store
 * opened by initializePkiProviderOpenSSL.
 */
#include "uastack/session/SessionSecurityInfo.h"

#include "uastack/crypto/UaPkiCredentials.h"

namespace UaClientSdk {

UaStatus SessionSecurityInfo::initializePkiProviderOpenSSL(const UaString& trustedCrlFolder,
                                                           const UaString& trustedCertFolder,
                                                           const UaString& issuerCrlFolder,
                                                           const UaString& issuerCertFolder) {
    auto store = std::make_shared<UaPkiStore>();
    const std::uint32_t s =
        store->open(trustedCrlFolder.str(), trustedCertFolder.str(), issuerCrlFolder.str(), issuerCertFolder.str());
    // A store that fails to open is dropped, and any store opened before stays in use.
    if (s != OpcUa_Good) return s;
    m_store = std::move(store);
    return OpcUa_Good;
}

UaStatus SessionSecurityInfo::loadClientCertificateOpenSSL(const UaString& certificateFile,
                                                           const UaString& privateKeyFile) {
    UaPkiCredentials credentials;
    const std::uint32_t s = uaLoadCredentials(certificateFile.str(), privateKeyFile.str(), credentials);
    // On failure the client certificate and key keep their previous values.
    if (s != OpcUa_Good) return s;
    const UaBytes der = credentials.certificate.toDER();
    clientCertificate = UaByteString(der.data(), der.size());
    clientKey = credentials.privateKey;
    return OpcUa_Good;
}

OpcUa_StatusCode SessionSecurityInfo::verifyServerCertificate(const UaByteString& certificate) const {
    if (serverCertificateValidator) return serverCertificateValidator(certificate);
    // Without a validator or an opened store, every certificate is reported untrusted.
    if (!m_store) return OpcUa_BadCertificateUntrusted;
    if (certificate.size() == 0) return OpcUa_BadCertificateInvalid;
    return m_store->validate(certificate.data(), static_cast<size_t>(certificate.size()));
}

}  // namespace UaClientSdk
