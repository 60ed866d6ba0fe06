// The registry file's text: the registry export form, UTF-8.
//
//   [HKEY_LOCAL_MACHINE\Software\Morvane\Pendra OPC UA Client]
//   "logfile"="pdopcclient.txt"
//   "logmode"=dword:00000000
//
// Text values are written between quotes with \\ and \" escaped; other data as hex:00,01 (REG_BINARY) or
// hex(type):.. . "@" names the key's default value. Lines starting with ';' are comments.
#pragma once

#include <string>

#include "platform/registry/registry_data.h"

namespace pdregistry {

// Reads the file's text into `keys`. On damage returns false and says where in `error`.
bool ParseRegistryText(const std::string& bytes, Keys& keys, std::string& error);
std::string FormatRegistryText(const Keys& keys);

}  // namespace pdregistry
