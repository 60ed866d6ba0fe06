// Makes a gateway in a temporary installation folder trust the certificate of an OPC UA test peer, so that
// its sessions can connect with every security policy and mode.
#pragma once

#include "support/GatewayProcess.h"
#include "support/UaPeer.h"

namespace pdtest {

// Asks the peer for its endpoints and puts its certificate into the gateway's trust list. Call before the
// gateway starts. False when the peer gave no certificate.
bool TrustPeerCertificate(const UaPeer& peer, const GatewayProcess& gateway);

}  // namespace pdtest
