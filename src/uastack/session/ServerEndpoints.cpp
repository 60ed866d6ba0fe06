/*
 * Implements the checks a connect runs on what the server reports about itself. It fetches the
 * server's endpoints through a GetEndpoints call bounded by the connect deadline and picks the
 * endpoint for a policy and mode. It compares those endpoints with the ones CreateSession returned
 * and checks the server certificate's host names, IP addresses and URI. Every certificate check
 * first parses the DER bytes and answers BadCertificateInvalid when that fails.
 */
#include "uastack/session/ServerEndpoints.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <tuple>

#include "uastack/crypto/UaPkiCertificate.h"
#include "uastack/discovery/UaDiscovery.h"
#include "uastack/transport/EndpointUrl.h"

namespace UaClientSdk {

namespace {

UaPkiCertificate leafOf(const UaByteString& der) {
    return UaPkiCertificate::fromDER(der.data(), static_cast<size_t>(der.size()));
}

// An IP address in its one text form, or empty when host is no IP address.
std::string canonicalAddress(const std::string& host) {
    // 16 bytes hold an IPv6 address, the larger of the two kinds.
    unsigned char bytes[16];
    char text[INET6_ADDRSTRLEN] = {};
    // Parsing and printing back gives one spelling per address, so "::0:1" and "::1" both become
    // "::1".
    if (inet_pton(AF_INET, host.c_str(), bytes) == 1 && inet_ntop(AF_INET, bytes, text, sizeof text)) return text;
    if (inet_pton(AF_INET6, host.c_str(), bytes) == 1 && inet_ntop(AF_INET6, bytes, text, sizeof text)) return text;
    return {};
}

// The fields of an endpoint that GetEndpoints and CreateSession must agree on.
using EndpointKey = std::tuple<std::string, std::string, int, std::string, std::string, int,
                               std::vector<std::tuple<std::string, int, std::string, std::string, std::string>>>;

// Token policies keep the order the server listed them in, so the same policies in another order
// give a different key; ServerCertificate is not part of the key.
EndpointKey keyOf(const UaEndpointDescription& ep) {
    std::vector<std::tuple<std::string, int, std::string, std::string, std::string>> tokens;
    for (const auto& t : ep.UserIdentityTokens)
        tokens.emplace_back(t.PolicyId.str(), static_cast<int>(t.TokenType), t.IssuedTokenType.str(),
                            t.IssuerEndpointUrl.str(), t.SecurityPolicyUri.str());
    return EndpointKey(ep.EndpointUrl.str(), ep.Server.ApplicationUri.str(), static_cast<int>(ep.SecurityMode),
                       ep.SecurityPolicyUri.str(), ep.TransportProfileUri.str(), ep.SecurityLevel,
                       std::move(tokens));
}

std::vector<EndpointKey> sortedKeys(const std::vector<UaEndpointDescription>& endpoints) {
    std::vector<EndpointKey> keys;
    for (const auto& ep : endpoints) keys.push_back(keyOf(ep));
    // Sorting lets the two lists be compared as multisets. Duplicates are kept, so an endpoint
    // listed twice on one side only makes the keys differ.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

OpcUa_StatusCode fetchServerEndpoints(const std::string& url, const uastack::Deadline& deadline,
                                      UaEndpointDescriptions& endpoints) {
    ServiceSettings settings;
    // A remaining time that converts to 0 would be read by ServiceSettings as the 10000 ms
    // default, so it is answered as a time-out here instead.
    settings.callTimeout = static_cast<OpcUa_UInt32>(deadline.remainingMs());
    if (settings.callTimeout == 0) return OpcUa_BadTimeout;
    UaDiscovery discovery;
    return discovery.getEndpoints(settings, UaString(url), SessionSecurityInfo(), endpoints).code();
}

const UaEndpointDescription* findEndpoint(const std::vector<UaEndpointDescription>& endpoints,
                                          const std::string& policyUri, OpcUa_MessageSecurityMode mode) {
    // Policy URIs are compared as exact strings, and the first match wins.
    for (const auto& ep : endpoints)
        if (ep.SecurityPolicyUri.str() == policyUri && ep.SecurityMode == mode) return &ep;
    return nullptr;
}

OpcUa_StatusCode compareServerEndpoints(const std::vector<UaEndpointDescription>& fetched,
                                        const std::vector<UaEndpointDescription>& created) {
    // Servers list in CreateSession only the endpoints of the URL the client used, GetEndpoints those of all
    // their host names: compare the endpoints of each URL that CreateSession names.
    std::vector<UaEndpointDescription> sameUrls;
    // A fetched endpoint is kept when any endpoint from CreateSession has its URL. With fetched
    // URLs A, A, B and created URLs A, A, the two A endpoints are compared and B is left out.
    for (const auto& ep : fetched)
        for (const auto& c : created)
            if (c.EndpointUrl == ep.EndpointUrl) {
                sameUrls.push_back(ep);
                break;
            }
    return sortedKeys(sameUrls) == sortedKeys(created) ? OpcUa_Good : OpcUa_BadSecurityChecksFailed;
}

OpcUa_StatusCode checkCertificateHostName(const UaByteString& certificate, const std::string& endpointUrl) {
    const UaPkiCertificate cert = leafOf(certificate);
    uastack::EndpointUrl url;
    // An unreadable certificate is reported ahead of an unparseable URL, which counts as a host
    // name mismatch.
    if (cert.isNull()) return OpcUa_BadCertificateInvalid;
    if (!uastack::EndpointUrl::parse(endpointUrl, url)) return OpcUa_BadCertificateHostNameInvalid;
    const std::string address = canonicalAddress(url.host);
    // An IP host is matched only against the certificate's IP addresses, both sides in canonical
    // form; DNS names are not tried for it.
    if (!address.empty()) {
        for (const std::string& ip : cert.ipAddresses())
            if (canonicalAddress(ip) == address) return OpcUa_Good;
        return OpcUa_BadCertificateHostNameInvalid;
    }
    // A host name must equal one of the certificate's DNS names, ignoring case.
    for (const std::string& name : cert.dnsNames())
        if (strcasecmp(name.c_str(), url.host.c_str()) == 0) return OpcUa_Good;
    return OpcUa_BadCertificateHostNameInvalid;
}

OpcUa_StatusCode checkCertificateUri(const UaByteString& certificate, const UaString& applicationUri) {
    const UaPkiCertificate cert = leafOf(certificate);
    if (cert.isNull()) return OpcUa_BadCertificateInvalid;
    return cert.subjectAltNameUri() == applicationUri.str() ? OpcUa_Good : OpcUa_BadCertificateUriInvalid;
}

bool sameLeafCertificate(const UaByteString& a, const UaByteString& b) {
    const UaPkiCertificate x = leafOf(a);
    const UaPkiCertificate y = leafOf(b);
    // Both must parse, and they are compared by their DER encodings as the certificate type writes
    // them back.
    return !x.isNull() && !y.isNull() && x.toDER() == y.toDER();
}

}  // namespace UaClientSdk
