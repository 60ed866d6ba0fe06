/*
 * Holds a controller's symbols in file order, each with a type, a zeroed or initial value and a
 * handle, plus a case-insensitive name index. Load reads text lines of name, type and optional
 * initial value, skips blank lines and '#' comments, and stops at the first bad line. Handles run
 * consecutively from kRixSimFirstHandle, shifted by a rotation that Renumber raises, and
 * FindByHandle inverts that shift.
 */
#include "rixsim/RixSimSymbols.h"

#include <cctype>
#include <sstream>

namespace {

std::string Trim(const std::string& s) {
    // Carriage returns are trimmed too, so files with CRLF line ends load.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    // The unsigned char cast keeps tolower defined for bytes above 127.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool RixSimSymbols::Load(const std::string& text, std::string& problem) {
    std::istringstream lines(text);
    std::string line;
    // The counter includes blank and comment lines, so a problem names the line of the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        std::string rest;
        std::getline(fields, rest);
        std::string why = type.empty() ? "a symbol needs a name and a type" : "";
        // Add reports its problem through why, which ends the load below.
        if (why.empty()) Add(name, type, Trim(rest), why);
        if (!why.empty()) {
            problem = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

bool RixSimSymbols::Add(const std::string& name, const std::string& typeName, const std::string& initial,
                        std::string& problem) {
    RixSimSymbol symbol;
    symbol.name = name;
    if (!RixSimParseType(typeName, symbol.type)) {
        problem = "unknown type " + typeName;
        return false;
    }
    symbol.value.assign(symbol.type.size, 0);
    if (!initial.empty() && !RixSimParseValue(symbol.type, initial, symbol.value)) {
        problem = "value " + initial + " does not fit " + typeName;
        return false;
    }
    // The index is keyed by the lower-cased name, so names differing only in case collide; it
    // stores the position the new symbol is about to take.
    if (!byName_.emplace(Lower(name), symbols_.size()).second) {
        problem = "symbol " + name + " is there twice";
        return false;
    }
    symbols_.push_back(std::move(symbol));
    // Unrotated, the handles before it stay as they are (a symbol file of many lines loads in linear time).
    if (rotation_ == 0) {
        symbols_.back().handle = kRixSimFirstHandle + uint32_t(symbols_.size() - 1);
    } else {
        // With a rotation in force every handle depends on the symbol count, so all are
        // renumbered.
        Number();
    }
    return true;
}

RixSimSymbol* RixSimSymbols::FindByName(const std::string& name) {
    auto it = byName_.find(Lower(name));
    return it == byName_.end() ? nullptr : &symbols_[it->second];
}

RixSimSymbol* RixSimSymbols::FindByHandle(uint32_t handle) {
    // Number() hands out kRixSimFirstHandle + (i + rotation_) % n to symbol i.
    const size_t n = symbols_.size();
    // The range check comes first, which also keeps the modulo below from dividing by zero when
    // there are no symbols.
    if (handle < kRixSimFirstHandle || handle - kRixSimFirstHandle >= n) return nullptr;
    // With n = 3 and rotation 1, handle kRixSimFirstHandle gives (0 + 3 - 1) % 3 = 2, the symbol
    // that Number gave that handle.
    const size_t i = (handle - kRixSimFirstHandle + n - rotation_ % n) % n;
    return &symbols_[i];
}

void RixSimSymbols::Renumber() {
    ++rotation_;
    Number();
}

void RixSimSymbols::Number() {
    const size_t n = symbols_.size();
    for (size_t i = 0; i < n; ++i) symbols_[i].handle = kRixSimFirstHandle + uint32_t((i + rotation_) % n);
}
