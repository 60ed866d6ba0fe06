#include "opcua/PkiStore.h"

#include "uastack/types/StatusCodes.h"

// Placeholder until the certificate store arrives: the gateway starts without making its certificate.
OpcUa_StatusCode CreateOwnCertificate(const UaString&) { return OpcUa_Good; }
