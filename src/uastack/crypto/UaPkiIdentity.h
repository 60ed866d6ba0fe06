// The name entries of a certificate's subject or issuer, and what else goes into a new certificate.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// Entries are written in this order, empty ones left out: DC, C, ST, L, O, OU, CN.
struct UaPkiIdentity {
    std::string domainComponent;
    std::string country;
    std::string state;
    std::string locality;
    std::string organization;
    std::string organizationUnit;
    std::string commonName;

    bool operator==(const UaPkiIdentity& o) const
    {
        return domainComponent == o.domainComponent && country == o.country && state == o.state &&
               locality == o.locality && organization == o.organization &&
               organizationUnit == o.organizationUnit && commonName == o.commonName;
    }
    bool operator!=(const UaPkiIdentity& o) const { return !(*this == o); }
};

struct UaPkiCertificateInfo {
    std::string uri;                      // subjectAltName URI (the application URI); empty: none
    std::vector<std::string> dnsNames;    // subjectAltName DNS names; empty entries are left out
    std::vector<std::string> ipAddresses; // subjectAltName IP addresses (IPv4 or IPv6 text)
    long validTime = 0;                   // seconds from validFrom
    std::time_t validFrom = 0;            // start of validity; 0: the moment of creation
};

enum class UaPkiSignatureHash { Sha1, Sha256 };
