// Loading of the configuration file into the central configuration object.
#include "core/CPdOpcClientConfig.h"

// No configuration is read yet: the gateway runs without configured sessions, servers and groups, and still
// serves the controller programs' commands.
HRESULT CPdOpcClientConfig::LoadCurrentConfigXML(const std::wstring& /*path*/) { return S_OK; }
