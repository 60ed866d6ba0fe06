#pragma once
// A node-opcua peer with secured endpoints and a PKI folder of its own, and a client PKI in folders (own
// certificate and key, trust list, issuers) for the tests of signed and encrypted sessions.
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/UaPeer.h"
#include "uastack/session/SessionSecurityInfo.h"

namespace pdtest {

constexpr const char* kTestUser = "operator";
constexpr const char* kTestPassword = "s3cret-Pa55";
constexpr const char* kClientAppUri = "urn:pdopcclient:tests";

// Folders and files of the client side, below one temporary folder.
struct ClientPki {
    TempDir dir;
    std::string trustedCerts, trustedCrl, issuerCerts, issuerCrl, certFile, keyFile;
    ClientPki();  // makes the folders and a new client certificate with kClientAppUri
    // Security settings with the store over the folders and our certificate loaded.
    UaClientSdk::SessionSecurityInfo securityInfo(const std::string& policyUri, OpcUa_MessageSecurityMode mode) const;
    // Puts a DER certificate into the trust list.
    void trust(const UaByteString& der, const std::string& name = "server.der") const;
};

// Starts a secured peer with its own PKI folder (extra arguments appended); nullptr and reason on failure.
std::unique_ptr<UaPeer> startSecurePeer(const std::string& pkiFolder, std::string& reason,
                                        const std::vector<std::string>& extra = {});

// The server certificate of the peer's endpoints (GetEndpoints over None).
UaByteString peerCertificate(const std::string& url);

}  // namespace pdtest
