/*
 * Builds the identity token that ActivateSession sends, wrapped in an extension object.
 * buildIdentityToken looks up the endpoint matching the channel's policy and mode. For a user name
 * it hands over to userNameToken, which picks a token policy, then either encrypts the password
 * against the server certificate and nonce or relies on an encrypting channel, and wipes its plain
 * copies. Every other identity type gets an anonymous token.
 */
#include "uastack/session/SessionIdentity.h"

#include "uastack/codec/ExtensionObjectCodec.h"
#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/crypto/UaUserTokenSecret.h"
#include "uastack/session/ServerEndpoints.h"
#include "uastack/trace/UaTrace.h"

namespace UaClientSdk {

using namespace uastack;

namespace {

OpcUa_StatusCode userNameToken(const SessionSecurityInfo& security, const UaEndpointDescription* endpoint,
                               const UaByteString& serverCertificate, const UaByteString& serverNonce,
                               UaExtensionObject& token) {
    // Token policies that name no security policy inherit this one.
    const std::string channelPolicy = security.sSecurityPolicy.str();
    const bool channelEncrypts = security.messageSecurityMode == OpcUa_MessageSecurityMode_SignAndEncrypt;
    const UaUserTokenPolicy* chosen = nullptr;
    const UaSecurityPolicy* tokenPolicy = nullptr;
    // Tells an endpoint that offers no user name policy apart from one whose policies all had to
    // be passed over.
    bool offered = false;
    // With no matching endpoint nothing is offered, and the call ends with
    // BadIdentityTokenInvalid.
    if (endpoint) {
        for (const auto& tp : endpoint->UserIdentityTokens) {
            if (tp.TokenType != OpcUa_UserTokenType_UserName) continue;
            offered = true;
            const std::string uri = tp.SecurityPolicyUri.isEmpty() ? channelPolicy : tp.SecurityPolicyUri.str();
            const UaSecurityPolicy* p = uaFindUserTokenSecurityPolicy(uri);
            // A policy the stack cannot encrypt with is skipped, and the next one is tried.
            if (!p) continue;
            // With channel policy Basic256Sha256 and mode Sign, an empty token URI resolves to
            // that policy and the password is encrypted. A token policy that resolves to None is
            // taken only on a SignAndEncrypt channel.
            if (p->isNone() && !channelEncrypts) continue;
            chosen = &tp;
            tokenPolicy = p;
            break;
        }
    }
    if (!chosen) {
        if (!offered) {
            UaTrace::trace(UaTraceLevel::Errors, "ActivateSession: the endpoint offers no user name token policy");
            return OpcUa_BadIdentityTokenInvalid;
        }
        UaTrace::trace(UaTraceLevel::Errors,
                       "ActivateSession: refused to send the password of user '%s': neither the server's user token "
                       "policy nor the channel (%s) would encrypt it",
                       security.userName().toUtf8(), channelPolicy.c_str());
        return OpcUa_BadSecurityPolicyRejected;
    }
    UaUserNameIdentityToken t;
    t.PolicyId = chosen->PolicyId;
    t.UserName = security.userName();
    if (tokenPolicy->isNone()) {
        // Only reached on a SignAndEncrypt channel: the channel's encryption protects the password.
        t.Password = UaByteString(reinterpret_cast<const OpcUa_Byte*>(security.password().str().data()),
                                  security.password().str().size());
    } else {
        const UaPkiCertificate cert = UaPkiCertificate::fromDER(
            UaBytes(serverCertificate.bytes().begin(), serverCertificate.bytes().end()));
        // A local copy, so the text handed to the encryption can be wiped afterwards.
        std::string password = security.password().str();
        UaEncryptedUserSecret secret;
        const std::uint32_t s = uaEncryptUserSecret(
            *tokenPolicy, cert, password, UaBytes(serverNonce.bytes().begin(), serverNonce.bytes().end()), secret);
        // Wiped before the status is checked, so the failure path leaves no copy either.
        uaSecureWipe(password);
        if (s != OpcUa_Good) {
            UaTrace::trace(UaTraceLevel::Errors, "ActivateSession: encrypting the user token failed: %s",
                           OpcUa_StatusCodeName(s));
            return s;
        }
        t.Password = UaByteString(secret.cipherText.data(), secret.cipherText.size());
        t.EncryptionAlgorithm = UaString(secret.encryptionAlgorithm);
    }
    UaTrace::trace(UaTraceLevel::Info, "ActivateSession: user name token for '%s', policyId '%s', %s",
                   security.userName().toUtf8(), chosen->PolicyId.toUtf8(),
                   tokenPolicy->isNone() ? "protected by the channel" : tokenPolicy->uri);
    // Once the token is built, the password bytes held in t are wiped.
    token = codec::toExtensionObject(t);
    uaSecureWipe(t.Password.bytes());
    return OpcUa_Good;
}

}  // namespace

OpcUa_StatusCode buildIdentityToken(const SessionSecurityInfo& security,
                                    const std::vector<UaEndpointDescription>& endpoints,
                                    const UaByteString& serverCertificate, const UaByteString& serverNonce,
                                    UaExtensionObject& token) {
    const UaEndpointDescription* endpoint =
        findEndpoint(endpoints, security.sSecurityPolicy.str(), security.messageSecurityMode);
    if (security.userIdentityType() == UserIdentityType::UserName)
        return userNameToken(security, endpoint, serverCertificate, serverNonce, token);
    UaAnonymousIdentityToken anonymous;
    // The fallback used when there is no matching endpoint or it lists no anonymous policy.
    anonymous.PolicyId = UaString("anonymous");
    if (endpoint)
        for (const auto& tp : endpoint->UserIdentityTokens)
            if (tp.TokenType == OpcUa_UserTokenType_Anonymous) {
                anonymous.PolicyId = tp.PolicyId;
                break;
            }
    token = codec::toExtensionObject(anonymous);
    return OpcUa_Good;
}

}  // namespace UaClientSdk
