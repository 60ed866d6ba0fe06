// The gateway's connection, handle and read/write commands with readable arguments, for pdrixtool:
//   connect URL [--mode none|sign|signandencrypt|N] [--policy none|basic128rsa15|basic256|basic128|N]
//           [--user NAME --password PASSWORD] [--connect-timeout MS] [--session-timeout MS]
//   close CONN | nsindex CONN URI | nodehandle CONN NODEID | nodehandles CONN NODEID...
//   release CONN HANDLE... | methodhandle CONN OBJECT METHOD | releasemethod CONN HANDLE
//   read CONN HANDLE [--range R] [--length N] [--attribute ID] | write CONN HANDLE HEXDATA [--range R] [--attribute ID]
//   readlist CONN HANDLE[:SIZE[:RANGE]]...
#pragma once

#include <string>

#include "rixclient/GatewayCommands.h"
#include "rixclient/RixRequester.h"

struct GatewayCommandLine {
    std::string command;
    gwcmd::Request request;
    size_t entries = 0;  // list commands: how many entries the answer holds
    uint32_t connectTimeoutMs = 0;  // connect: the connect time-out the request carries
};

bool IsGatewayCommand(const std::string& command);
// The request of a command line (the words after the command); false with the problem for a bad one.
bool ParseGatewayCommand(const std::string& command, int argc, char** argv, GatewayCommandLine& out,
                         std::string& problem);
// Prints the answer readably; the exit status (0 result 0, 1 another result).
int PrintGatewayAnswer(const GatewayCommandLine& line, const RixReadWriteAnswer& answer);

extern const char* const kGatewayCommandUsage;
