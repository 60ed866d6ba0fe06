/*
 * Splits an opc.tcp URL, with the scheme in any case, into host, port and path, and accepts a
 * bracketed IPv6 host. out is written only when every check passes.
 */
#include "uastack/transport/EndpointUrl.h"

#include <strings.h>

namespace uastack {

bool EndpointUrl::parse(const std::string& url, EndpointUrl& out) {
    static const char kScheme[] = "opc.tcp://";
    const size_t schemeLen = sizeof(kScheme) - 1;
    if (url.size() <= schemeLen || strncasecmp(url.c_str(), kScheme, schemeLen) != 0) return false;
    std::string rest = url.substr(schemeLen);
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    EndpointUrl r;
    if (slash != std::string::npos) r.path = rest.substr(slash);
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        r.host = authority.substr(1, close - 1);
        authority = authority.substr(close + 1);
        if (!authority.empty()) {
            if (authority[0] != ':') return false;
            r.port = authority.substr(1);
        }
    } else {
        const size_t colon = authority.rfind(':');
        r.host = authority.substr(0, colon);
        if (colon != std::string::npos) r.port = authority.substr(colon + 1);
    }
    if (r.host.empty() || r.port.empty() || r.port.size() > 5) return false;
    for (char c : r.port)
        if (c < '0' || c > '9') return false;
    // Only up to five digits reach this point, so stoul cannot fail here; the value must lie in
    // 1..65535.
    if (std::stoul(r.port) == 0 || std::stoul(r.port) > 65535) return false;
    out = r;
    return true;
}

}  // namespace uastack
