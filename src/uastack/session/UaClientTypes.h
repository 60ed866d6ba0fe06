#pragma once
// Enumerations the client API reports through its callbacks.
#include "uastack/types/UaPrimitives.h"

namespace UaClientSdk {
namespace UaClient {

enum ServerStatus {
    Disconnected = 0,
    Connected = 1,
    ConnectionWarningWatchdogTimeout = 2,
    ConnectionErrorApiReconnect = 3,
    ServerShutdown = 4,
    NewSessionCreated = 5
};

// What the stack was doing when connectError is reported.
enum ConnectServiceType {
    CertificateValidation = 0,
    OpenSecureChannel = 1,
    CreateSession = 2,
    ActivateSession = 3
};

}  // namespace UaClient
}  // namespace UaClientSdk
