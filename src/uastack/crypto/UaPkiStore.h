// Folder-based certificate store: validates a peer's certificate against the trust list (trusted certificates
// and their revocation lists) with the help of issuer certificates and issuer revocation lists. The folders are
// read at every validation, so a certificate copied into a folder counts from the next validation on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "uastack/crypto/UaBytes.h"
#include "uastack/crypto/UaPkiCertificate.h"

class UaPkiStore {
public:
    // Asked after a failed validation whether it may be overridden; answering false keeps the failure.
    using OverrideCallback = std::function<bool(const UaPkiCertificate& certificate, std::uint32_t status)>;

    UaPkiStore() = default;

    // Folder order as the client configures it. Paths may use '\' or '/'. Returns Good, BadInvalidArgument
    // for an empty path, or BadConfigurationError for a path that is not a folder.
    std::uint32_t open(const std::string& trustedCrlFolder, const std::string& trustedCertFolder,
                       const std::string& issuerCrlFolder, const std::string& issuerCertFolder);
    bool isOpen() const { return m_open; }

    // The server's certificate as DER; the bytes may carry the server's chain after its own certificate.
    // Returns Good or the first failure in this order of checks: BadCertificateInvalid (no certificate,
    // bad signature, also of a self-signed trusted certificate), BadCertificatePolicyCheckFailed (an RSA key
    // below 1024 bits or a signature hash weaker than SHA-1 in the chain), BadCertificateUntrusted (neither it
    // nor an issuer in its chain is trusted), BadCertificateUseNotAllowed (it is a CA, or its key usage lacks
    // digitalSignature or keyEncipherment, or its extended key usage lacks serverAuth),
    // BadCertificateIssuerUseNotAllowed, BadCertificateTimeInvalid, BadCertificateIssuerTimeInvalid,
    // BadCertificateRevoked, BadCertificateIssuerRevoked, BadCertificateRevocationUnknown and
    // BadCertificateIssuerRevocationUnknown (a CA of the chain without a revocation list in the store; a
    // self-signed certificate needs none). A store that is not open answers BadConfigurationError; one whose
    // folders cannot be read for want of descriptors or memory BadResourceUnavailable.
    std::uint32_t validate(const UaBytes& derChain) const;
    std::uint32_t validate(const unsigned char* der, size_t length) const;

    // validate, then the callback (when set) is asked about a failure; true turns the result into Good.
    std::uint32_t validate(const UaBytes& derChain, const OverrideCallback& mayOverride) const;

private:
    bool m_open = false;
    std::string m_trustedCrls;
    std::string m_trustedCerts;
    std::string m_issuerCrls;
    std::string m_issuerCerts;
};
