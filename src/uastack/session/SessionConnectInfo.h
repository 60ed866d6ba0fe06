#pragma once
// Settings of UaSession::connect.
#include "uastack/services/ServiceTypes.h"

namespace UaClientSdk {

struct SessionConnectInfo {
    UaString sApplicationName;
    // Must equal the URI of our certificate on signed channels; empty there: taken from the certificate.
    UaString sApplicationUri;
    UaString sProductUri;
    UaString sSessionName;  // empty: the application name is used
    OpcUa_ApplicationType applicationType = OpcUa_ApplicationType_Client;
    // Requested session timeout in ms; values below 30000 are raised to 30000.
    OpcUa_Double nSessionTimeout = 1200000;
    UaStringArray localeIds;
    // Requested lifetime of the secure channel's token in ms; the channel renews at 75% of the revised value.
    OpcUa_UInt32 nSecureChannelLifetime = 3600000;
    // Time allowed for connecting, opening the secure channel and creating and activating the session, in ms.
    OpcUa_UInt32 nConnectTimeout = 5000;

    // Transport limits offered in Hello (the server may lower them).
    OpcUa_UInt32 nReceiveBufferSize = 65536;
    OpcUa_UInt32 nSendBufferSize = 65536;
    // Largest response accepted; decoding one may take up to decodeBudget() of memory (16 times its size plus
    // 1 MiB).
    OpcUa_UInt32 nMaxMessageSize = 4 * 1024 * 1024;
    OpcUa_UInt32 nMaxChunkCount = 0;  // 0: bounded by nMaxMessageSize only
};

constexpr OpcUa_Double kMinSessionTimeoutMs = 30000;

}  // namespace UaClientSdk
