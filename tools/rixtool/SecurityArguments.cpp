/*
 * Maps security policy and mode arguments to the numbers a request carries. A listed lowercase
 * name gives its fixed number. Any other text must be an unsigned number up to 0xFFFFFFFF, in
 * decimal or 0x hex, and passes unchanged. Names match exactly, so "Sign" fails.
 */
#include "rixtool/SecurityArguments.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace {

using Names = std::map<std::string, uint32_t>;

const Names kPolicies = {{"none", 1}, {"basic128", 2}, {"basic128rsa15", 3}, {"basic256", 4}};
const Names kModes = {{"none", 1}, {"sign", 2}, {"signandencrypt", 3}};

bool NameOrNumber(const Names& names, const std::string& text, uint32_t& out) {
    auto it = names.find(text);
    if (it != names.end()) {
        out = it->second;
        return true;
    }
    // Signs are refused here because strtoull would accept a minus and wrap it.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

}  // namespace

bool ParseSecurityPolicy(const std::string& text, uint32_t& out) { return NameOrNumber(kPolicies, text, out); }

bool ParseSecurityMode(const std::string& text, uint32_t& out) { return NameOrNumber(kModes, text, out); }
