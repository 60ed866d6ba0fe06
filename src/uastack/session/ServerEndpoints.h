#pragma once
// What a connect learns about the server before it trusts it: its endpoints (GetEndpoints), the one for our
// policy and mode, and whether the server certificate of that endpoint belongs to the host we connect to and to
// the application the endpoint names.
#include <string>
#include <vector>

#include "uastack/services/ServiceTypes.h"
#include "uastack/transport/Deadline.h"

namespace UaClientSdk {

// GetEndpoints at url within the deadline. Good or the failure of the call.
OpcUa_StatusCode fetchServerEndpoints(const std::string& url, const uastack::Deadline& deadline,
                                      UaEndpointDescriptions& endpoints);

// The first endpoint with this policy and mode; null when there is none.
const UaEndpointDescription* findEndpoint(const std::vector<UaEndpointDescription>& endpoints,
                                          const std::string& policyUri, OpcUa_MessageSecurityMode mode);

// CreateSession's endpoints must be the ones GetEndpoints gave for the same endpoint URLs (compared as sets on
// URL, application URI, policy, mode, user token policies, transport profile and security level, the fields a
// server must fill in both). Good or BadSecurityChecksFailed.
OpcUa_StatusCode compareServerEndpoints(const std::vector<UaEndpointDescription>& fetched,
                                        const std::vector<UaEndpointDescription>& created);

// The host of endpointUrl must be one of the certificate's DNS names (case-insensitive) or IP addresses:
// Good or BadCertificateHostNameInvalid. Its URI must equal applicationUri: Good or BadCertificateUriInvalid.
// A certificate that cannot be read gives BadCertificateInvalid.
OpcUa_StatusCode checkCertificateHostName(const UaByteString& certificate, const std::string& endpointUrl);
OpcUa_StatusCode checkCertificateUri(const UaByteString& certificate, const UaString& applicationUri);

// Whether two DER byte strings (each possibly followed by a chain) start with the same certificate.
bool sameLeafCertificate(const UaByteString& a, const UaByteString& b);

}  // namespace UaClientSdk
