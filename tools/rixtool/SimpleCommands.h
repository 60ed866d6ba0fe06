// pdrixtool's commands for the gateway's simple commands: sconnect, sdisconnect, sread, swrite.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rix/RixInterfaces.h"

// Runs `command` with its arguments (argv[0 .. argc)) against the gateway on 127.0.0.1:port. Returns -1 when
// `command` is none of the simple commands, else the tool's exit status.
int RunSimpleCommand(const std::string& command, int argc, char** argv, uint16_t port, const PdRixAddr& from,
                     uint32_t timeoutMs);

// Their lines of pdrixtool's usage.
extern const char* const kSimpleCommandUsage;
