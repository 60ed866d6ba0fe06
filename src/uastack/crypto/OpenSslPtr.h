// Owning pointers over OpenSSL objects, so that every early return frees what it made.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// Binds the free function into the type, so each alias below needs no deleter object passed at
// construction.
template <typename T, void (*Free)(T*)>
struct UaOpenSslFree {
    // unique_ptr calls this only for a non-null pointer, so Free never sees null from it.
    void operator()(T* p) const { Free(p); }
};

// Frees the whole chain of BIOs starting at this one, not just the first.
inline void uaBioFree(BIO* bio) { BIO_free_all(bio); }

using UaX509Ptr = std::unique_ptr<X509, UaOpenSslFree<X509, X509_free>>;
using UaX509CrlPtr = std::unique_ptr<X509_CRL, UaOpenSslFree<X509_CRL, X509_CRL_free>>;
using UaX509StorePtr = std::unique_ptr<X509_STORE, UaOpenSslFree<X509_STORE, X509_STORE_free>>;
using UaX509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, UaOpenSslFree<X509_STORE_CTX, X509_STORE_CTX_free>>;
using UaX509NamePtr = std::unique_ptr<X509_NAME, UaOpenSslFree<X509_NAME, X509_NAME_free>>;
using UaEvpPkeyPtr = std::unique_ptr<EVP_PKEY, UaOpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using UaEvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, UaOpenSslFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using UaEvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, UaOpenSslFree<EVP_MD_CTX, EVP_MD_CTX_free>>;
using UaEvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, UaOpenSslFree<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using UaEvpMacPtr = std::unique_ptr<EVP_MAC, UaOpenSslFree<EVP_MAC, EVP_MAC_free>>;
using UaEvpMacCtxPtr = std::unique_ptr<EVP_MAC_CTX, UaOpenSslFree<EVP_MAC_CTX, EVP_MAC_CTX_free>>;
using UaBignumPtr = std::unique_ptr<BIGNUM, UaOpenSslFree<BIGNUM, BN_free>>;
using UaBioPtr = std::unique_ptr<BIO, UaOpenSslFree<BIO, uaBioFree>>;
using UaGeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, UaOpenSslFree<GENERAL_NAMES, GENERAL_NAMES_free>>;
