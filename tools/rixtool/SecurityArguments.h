// The security policy and message security mode of pdrixtool's connect and sconnect: a name or the number
// the request carries.
#pragma once

#include <cstdint>
#include <string>

// none 1, basic128 2, basic128rsa15 3, basic256 4, or any other number as it is.
bool ParseSecurityPolicy(const std::string& text, uint32_t& out);
// none 1, sign 2, signandencrypt 3, or any other number as it is.
bool ParseSecurityMode(const std::string& text, uint32_t& out);
