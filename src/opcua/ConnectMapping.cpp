/*
 * Turns the configuration's mode texts and the PLC's mode and policy numbers into OPC UA security
 * values, and a failed connect's status into the gateway's result codes.
 */
#include "opcua/ConnectMapping.h"

#include "core/PdOpcErrorCode.h"
#include "uastack/crypto/SecurityPolicy.h"
#include "uastack/types/StatusCodes.h"

DWORD MessageSecurityModeFromText(const std::string& mode) {
    if (mode == "Sign") return OpcUa_MessageSecurityMode_Sign;
    if (mode == "SignAndEncrypt") return OpcUa_MessageSecurityMode_SignAndEncrypt;
    return OpcUa_MessageSecurityMode_None;
}

// Both 0 and 3 give SignAndEncrypt; 4, for example, falls to the default and gives Invalid.
DWORD MessageSecurityModeFromPlc(DWORD mode) {
    switch (mode) {
    case 0: return OpcUa_MessageSecurityMode_SignAndEncrypt;
    case 1: return OpcUa_MessageSecurityMode_None;
    case 2: return OpcUa_MessageSecurityMode_Sign;
    case 3: return OpcUa_MessageSecurityMode_SignAndEncrypt;
    default: return OpcUa_MessageSecurityMode_Invalid;
    }
}

std::string SecurityPolicyFromPlc(DWORD policy) {
    switch (policy) {
    case 1: return UaSecurityPolicyUri::None;
    // Written out in full because the stack's policy constants have no entry for it.
    case 2: return "http://opcfoundation.org/UA/SecurityPolicy#Basic128";
    case 3: return UaSecurityPolicyUri::Basic128Rsa15;
    case 4: return UaSecurityPolicyUri::Basic256;
    default: return "Invalid";
    }
}

// Any status not listed, Good included, gives PDOPC_E_CONNECT_FAILED; for example OpcUa_BadTimeout
// gives PDOPC_E_CONNECT_TIMEOUT and OpcUa_BadHostUnknown gives PDOPC_E_CONNECT_COMMUNICATION.
HRESULT ConnectResultFromStatus(OpcUa_StatusCode status) {
    switch (status) {
    case OpcUa_BadCertificateUntrusted: return PDOPC_E_CERTIFICATE;
    case OpcUa_BadCommunicationError:
    case OpcUa_BadResourceUnavailable:  // no descriptor or memory for a socket or a certificate file
    case OpcUa_BadInvalidArgument:
    case OpcUa_BadHostUnknown: return PDOPC_E_CONNECT_COMMUNICATION;
    case OpcUa_BadTimeout: return PDOPC_E_CONNECT_TIMEOUT;
    default: return PDOPC_E_CONNECT_FAILED;
    }
}
