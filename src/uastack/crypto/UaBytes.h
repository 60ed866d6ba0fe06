// Byte strings of the security layer (certificates, nonces, keys, cipher texts).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using UaBytes = std::vector<unsigned char>;

// Overwrites the bytes (in a way the optimiser keeps) and empties the vector. For keys, nonces and passwords.
void uaSecureWipe(UaBytes& bytes);
void uaSecureWipe(std::string& text);

// Upper-case hexadecimal text of the bytes, without separators.
std::string uaHexUpper(const UaBytes& bytes);
