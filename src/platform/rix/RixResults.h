// Results that the controller-protocol components produce themselves (as opposed to the results that a
// controller or the sink gives).
#pragma once

#include "platform/wintypes.h"

// Win32 and socket error numbers behind them.
constexpr DWORD kRixErrorNotFound = 1168;           // ERROR_NOT_FOUND
constexpr DWORD kRixErrorAlreadyExists = 183;       // ERROR_ALREADY_EXISTS
constexpr DWORD kRixErrorBusy = 170;                // ERROR_BUSY
constexpr DWORD kRixErrorTimeout = 1460;            // ERROR_TIMEOUT
constexpr DWORD kRixErrorConnectionAborted = 1236;  // ERROR_CONNECTION_ABORTED
constexpr DWORD kRixErrorInvalidData = 13;          // ERROR_INVALID_DATA
constexpr DWORD kRixErrorInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
constexpr DWORD kRixErrorAddrInUse = 10048;         // WSAEADDRINUSE
constexpr DWORD kRixErrorConnRefused = 10061;       // WSAECONNREFUSED

// 0x80070490: ConnectTo to an address without a route; an answer for a request that is not waiting.
#define RIX_E_NO_ROUTE PD_HR(0x80070490u)
#define RIX_E_NO_SUCH_REQUEST PD_HR(0x80070490u)
// 0x8007274D: nothing listens at the route's endpoint (or at the requester's target port).
#define RIX_E_REFUSED PD_HR(0x8007274Du)
// 0x800705B4: no answer (or no connect) within the time-out.
#define RIX_E_TIMEOUT PD_HR(0x800705B4u)
// 0x800704D4: the connection was lost while the request was in flight.
#define RIX_E_CONNECTION_LOST PD_HR(0x800704D4u)
// 0x8007000D: the peer's answer does not fit the request (more bytes than the read length asked for).
#define RIX_E_BAD_ANSWER PD_HR(0x8007000Du)
// 0x8007007A: a sink answered with more bytes than the request's read length; sent to the requester
// without data in place of the answer.
#define RIX_E_ANSWER_TOO_LONG PD_HR(0x8007007Au)
// 0x800700B7: Register while this process already has a registration.
#define RIX_E_ALREADY_REGISTERED PD_HR(0x800700B7u)
// 0x80072740: Register when the TCP port is taken by another program.
#define RIX_E_PORT_IN_USE PD_HR(0x80072740u)
// 0x800700AA: sent in place of an answer when a connection has too many requests in flight.
#define RIX_E_BUSY PD_HR(0x800700AAu)

// HRESULT of a POSIX errno value (socket calls).
HRESULT RixHresultFromErrno(int err);
