/*
 * Fills a session's security settings from the PKI files. InitializeCertificateStore opens the
 * four folders into one store and installs a validator bound to it. LoadClientCertificate puts the
 * client certificate, and optionally its key, into the settings.
 */
#include "opcua/SecuritySetup.h"

#include <memory>

#include "uastack/crypto/UaPkiCredentials.h"
#include "uastack/crypto/UaPkiStore.h"

OpcUa_StatusCode InitializeCertificateStore(UaClientSdk::SessionSecurityInfo& security,
                                            const std::string& trustedCrlFolder,
                                            const std::string& trustedCertFolder,
                                            const std::string& issuerCrlFolder,
                                            const std::string& issuerCertFolder) {
    // The store is shared with the validator lambda, which keeps it alive for as long as the
    // settings hold the validator.
    auto store = std::make_shared<UaPkiStore>();
    OpcUa_StatusCode status = store->open(trustedCrlFolder, trustedCertFolder, issuerCrlFolder, issuerCertFolder);
    if (OpcUa_IsBad(status)) return status;
    // The validator is replaced only after the store opened, so a failed open leaves any earlier
    // validator in place.
    security.serverCertificateValidator = [store](const UaByteString& certificate) -> OpcUa_StatusCode {
        return store->validate(certificate.data(), static_cast<size_t>(certificate.size()));
    };
    return OpcUa_Good;
}

OpcUa_StatusCode LoadClientCertificate(UaClientSdk::SessionSecurityInfo& security, const std::string& certificatePath,
                                       const std::string& privateKeyPath, bool withKey) {
    UaPkiCredentials credentials;
    if (withKey) {
        OpcUa_StatusCode status = uaLoadCredentials(certificatePath, privateKeyPath, credentials);
        if (OpcUa_IsBad(status)) return status;
    } else {
        // Without the key only the certificate is read, so the key assigned below is the default
        // of a fresh UaPkiCredentials.
        OpcUa_StatusCode status = uaLoadCertificate(certificatePath, credentials.certificate);
        if (OpcUa_IsBad(status)) return status;
    }
    // The certificate is encoded to DER again from its parsed form rather than copied from the
    // file's bytes.
    const UaBytes der = credentials.certificate.toDER();
    security.clientCertificate = UaByteString(der.data(), der.size());
    security.clientKey = credentials.privateKey;
    return OpcUa_Good;
}
