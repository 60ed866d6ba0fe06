/*
 * Builds the client side of secured tests and starts secured peers. ClientPki makes a folder tree
 * below one temporary folder and a new self-signed client certificate and key; securityInfo points
 * a session's certificate store at those folders and loads that certificate, and trust copies a
 * DER certificate into the trusted folder. startSecurePeer launches a peer with --secure and its
 * own PKI folder, and peerCertificate fetches the server certificate over an unsecured
 * GetEndpoints call.
 */
#include "uastack/SecurePeer.h"

#include <sys/stat.h>

#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/crypto/UaPkiRsaKeyPair.h"
#include "uastack/discovery/UaDiscovery.h"

namespace pdtest {

ClientPki::ClientPki() {
    const std::string base = dir.Path();
    // Parents come before their children in this list because each mkdir makes one level; the
    // results are not checked.
    for (const char* sub : {"/trusted", "/trusted/certs", "/trusted/crl", "/issuers", "/issuers/certs",
                            "/issuers/crl", "/own"})
        mkdir((base + sub).c_str(), 0700);
    trustedCerts = base + "/trusted/certs";
    trustedCrl = base + "/trusted/crl";
    issuerCerts = base + "/issuers/certs";
    issuerCrl = base + "/issuers/crl";
    certFile = base + "/own/client.der";
    keyFile = base + "/own/client.pem";
    // The same key and identity serve as subject and issuer, so the certificate is self-signed;
    // validTime 24 * 3600 is 86400 s, one day from now.
    UaPkiRsaKeyPair key(2048);
    UaPkiIdentity id;
    id.organization = "pdopcclient tests";
    id.commonName = "PdOpcUaClientTest";
    UaPkiCertificateInfo info;
    // The application URI in the certificate is kClientAppUri, the same value testConnectInfo
    // sends as sApplicationUri.
    info.uri = kClientAppUri;
    info.dnsNames = {"localhost"};
    info.validTime = 24 * 3600;
    UaPkiCertificate cert(info, id, key, id, key);
    cert.toDERFile(certFile);
    key.toPEMFile(keyFile);
}

UaClientSdk::SessionSecurityInfo ClientPki::securityInfo(const std::string& policyUri,
                                                         OpcUa_MessageSecurityMode mode) const {
    UaClientSdk::SessionSecurityInfo s;
    // The arguments go in the order trusted CRLs, trusted certificates, issuer CRLs, issuer
    // certificates.
    s.initializePkiProviderOpenSSL(trustedCrl, trustedCerts, issuerCrl, issuerCerts);
    s.loadClientCertificateOpenSSL(certFile, keyFile);
    s.sSecurityPolicy = UaString(policyUri);
    s.messageSecurityMode = mode;
    return s;
}

void ClientPki::trust(const UaByteString& der, const std::string& name) const {
    // The ByteString's bytes are parsed and written back as DER under name, which defaults to
    // server.der.
    const UaPkiCertificate cert = UaPkiCertificate::fromDER(UaBytes(der.bytes().begin(), der.bytes().end()));
    cert.toDERFile(trustedCerts + "/" + name);
}

std::unique_ptr<UaPeer> startSecurePeer(const std::string& pkiFolder, std::string& reason,
                                        const std::vector<std::string>& extra) {
    auto peer = std::make_unique<UaPeer>();
    std::vector<std::string> args = {"--secure", "--pki", pkiFolder};
    // Extra arguments go after --secure and --pki, so a caller can add its own certificate, key or
    // options.
    args.insert(args.end(), extra.begin(), extra.end());
    peer->setArguments(args);
    if (!peer->start()) {
        // On failure the reason is copied out before the unique_ptr destroys the peer.
        reason = peer->error();
        return nullptr;
    }
    return peer;
}

UaByteString peerCertificate(const std::string& url) {
    UaClientSdk::UaDiscovery discovery;
    UaClientSdk::ServiceSettings settings;
    UaClientSdk::SessionSecurityInfo none;
    UaEndpointDescriptions endpoints;
    // An empty ByteString means the call failed or returned no endpoints; callers check its size.
    // Otherwise the first endpoint's certificate is returned.
    if (discovery.getEndpoints(settings, UaString(url), none, endpoints).isBad() || endpoints.empty())
        return UaByteString();
    return endpoints[0].ServerCertificate;
}

}  // namespace pdtest
