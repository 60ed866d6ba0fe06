// Reads the certificates and revocation lists that a store folder holds (DER or PEM files).
#pragma once

#include <string>
#include <vector>

#include "uastack/crypto/OpenSslPtr.h"

// Every certificate of every regular file in the folder; files that hold none are passed over.
// A missing folder is an empty one.
std::vector<UaX509Ptr> uaLoadFolderCertificates(const std::string& folder);
std::vector<UaX509CrlPtr> uaLoadFolderCrls(const std::string& folder);
