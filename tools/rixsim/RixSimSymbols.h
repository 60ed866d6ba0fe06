// The symbols of one simulated controller: name, type, value and handle.
//
// A symbol file has one symbol per line: its name, its type (RixSimTypes.h) and, optionally, its initial value
// (the rest of the line, so a STRING value may hold blanks; without one the value is zero or empty). Blank
// lines and lines starting with '#' are skipped:
//
//     # name           type        initial value
//     MAIN.nCounter    INT         12
//     MAIN.sText       STRING(20)  hello world
//
// Names are looked up without regard to case, as controllers do. Handles are kRixSimFirstHandle and up, in file
// order; Renumber rotates them, so that after it each old handle names another symbol (when there are two or
// more), as a controller that was changed and restarted would.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rixsim/RixSimTypes.h"

constexpr uint32_t kRixSimFirstHandle = 0x100;

struct RixSimSymbol {
    std::string name;
    RixSimType type;
    std::vector<uint8_t> value;  // type.size bytes
    uint32_t handle = 0;
};

class RixSimSymbols {
public:
    // Adds the symbols of a symbol file. False with "line N: ..." at the first line that does not parse (the
    // symbols before it stay).
    bool Load(const std::string& text, std::string& problem);
    // False (with the reason) for an unknown type, a value that does not fit it, or a name already there.
    bool Add(const std::string& name, const std::string& typeName, const std::string& initial,
             std::string& problem);

    RixSimSymbol* FindByName(const std::string& name);
    RixSimSymbol* FindByHandle(uint32_t handle);
    const std::vector<RixSimSymbol>& All() const { return symbols_; }

    void Renumber();

private:
    void Number();

    std::vector<RixSimSymbol> symbols_;
    // Position in symbols_ by lower-case name: a controller of tens of thousands of symbols answers as fast as
    // a small one.
    std::unordered_map<std::string, size_t> byName_;
    uint32_t rotation_ = 0;
};
