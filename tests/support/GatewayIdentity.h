// The subject the gateway gives its own application certificate, written out here rather than taken from the
// product code so that tests compare against an independent statement of it.
#pragma once

#include <string>

#include "uastack/crypto/UaPkiCertificate.h"

namespace pdtest {

inline UaPkiIdentity GatewayCertificateIdentity(const std::string& device) {
    UaPkiIdentity id;
    id.domainComponent = device;
    id.country = "DE";
    id.state = "KSV";
    id.locality = "Brenvik";
    id.organization = "Morvane";
    id.organizationUnit = "Ua";
    id.commonName = "PdOpcUaClient";
    return id;
}

}  // namespace pdtest
