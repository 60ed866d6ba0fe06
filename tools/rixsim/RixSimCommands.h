// The simulator's text commands, one per line, as the command-line front reads them from its input. ADDR is a
// controller's address as in the route table (NETID:PORT). Each command answers one or more lines; a failed one
// answers "error <reason>".
//
//   get ADDR NAME               value <text>
//   set ADDR NAME TEXT          ok             (TEXT is the rest of the line)
//   handle ADDR NAME            handle 0x<hex>
//   dump [ADDR]                 <addr> <name> <type> 0x<handle> <value> per symbol, then "end"
//   requests ADDR               0x<index group> <index offset> <read length> <write length> per request, "end"
//   clear ADDR                  ok             (forgets the requests so far)
//   refuse ADDR | accept ADDR   ok
//   delay ADDR MS               ok
//   drop ADDR                   ok
//   restart ADDR [renumber]     ok
//   quit                        bye
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rixsim/RixSimController.h"

struct RixSimulator {
    std::vector<std::unique_ptr<RixSimController>> controllers;

    RixSimController* Find(const std::string& addrText);
};

// Runs one command line; `quit` is set by the quit command.
std::string RixSimRunCommand(RixSimulator& simulator, const std::string& line, bool& quit);
