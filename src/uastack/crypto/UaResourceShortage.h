// A file that cannot be opened or read because the system has no descriptor or memory left is no missing or
// bad certificate file: the security layer reports such failures as BadResourceUnavailable, so that a
// connect refused for want of descriptors is not taken for an untrusted or broken certificate.
#pragma once

#include <cerrno>

inline bool uaResourceShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}
