#pragma once
// opc.tcp://host[:port][/path]; the host may be a bracketed IPv6 address.
#include <string>

namespace uastack {

struct EndpointUrl {
    std::string host;
    std::string port = "4840";
    std::string path;

    // False for anything that is not an opc.tcp URL with a host.
    static bool parse(const std::string& url, EndpointUrl& out);
};

}  // namespace uastack
