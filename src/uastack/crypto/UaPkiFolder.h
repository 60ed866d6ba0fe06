// Reads the certificates and revocation lists that a store folder holds (DER or PEM files).
#pragma once

#include <string>
#include <vector>

#include "uastack/crypto/OpenSslPtr.h"

// Every certificate of every regular file in the folder; files that hold none are passed over.
// A missing folder is an empty one. When the folder or one of its files could not be read for want of
// descriptors or memory, *resourcesShort is set to true (what could be read is still returned).
std::vector<UaX509Ptr> uaLoadFolderCertificates(const std::string& folder, bool* resourcesShort = nullptr);
std::vector<UaX509CrlPtr> uaLoadFolderCrls(const std::string& folder, bool* resourcesShort = nullptr);

// Keeps at most `keep` of the folder's regular files whose names end with `suffix`: the oldest (by last write
// time, then by name) are removed first, never the file named `newest` (the one just written). Returns the
// number of files removed.
size_t uaTrimFolder(const std::string& folder, const std::string& suffix, size_t keep, const std::string& newest);
