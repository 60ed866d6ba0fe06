/*
 * Fetches a peer's endpoints and writes the first endpoint's certificate as DER into the gateway's
 * trusted certificate folder.
 */
#include "support/PeerTrust.h"

#include <filesystem>
#include <string>

#include "support/Files.h"
#include "uastack/Platform.h"
#include "uastack/discovery/UaDiscovery.h"

namespace pdtest {

bool TrustPeerCertificate(const UaPeer& peer, const GatewayProcess& gateway) {
    // The platform layer is held only around the endpoint query and is cleaned up before the file
    // work.
    UaPlatformLayer::init();
    UaClientSdk::UaDiscovery discovery;
    UaClientSdk::ServiceSettings settings;
    UaEndpointDescriptions endpoints;
    discovery.getEndpoints(settings, UaString(peer.endpointUrl()), {}, endpoints);
    UaPlatformLayer::cleanup();
    // Only the first endpoint's certificate is used; a peer that cannot be reached yields no
    // endpoints and so false.
    if (endpoints.empty() || endpoints[0].ServerCertificate.size() == 0) return false;
    const std::string folder = gateway.Dir().Path() + "/PKI/CA/trusted/certs";
    std::filesystem::create_directories(folder);
    const UaByteString& der = endpoints[0].ServerCertificate;
    const std::string file = folder + "/peer.der";
    WriteFileBytes(file, std::string(reinterpret_cast<const char*>(der.data()), size_t(der.size())));
    // Success is judged by the file existing afterwards, because WriteFileBytes reports no error
    // of its own.
    return FileExists(file);
}

}  // namespace pdtest
