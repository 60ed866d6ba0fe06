// OPC UA status codes (standard numeric values) that the security layer returns. Bit 31 marks a failure.
#pragma once

#include <cstdint>

namespace UaSecurityStatus {

// Zero, so isGood(Good) is true and isBad(Good) is false; each other constant here sets bit 31 and
// leaves its low 16 bits zero, so isBad holds for every one of them.
constexpr std::uint32_t Good = 0x00000000u;
constexpr std::uint32_t BadUnexpectedError = 0x80010000u;
constexpr std::uint32_t BadInternalError = 0x80020000u;
constexpr std::uint32_t BadOutOfMemory = 0x80030000u;
constexpr std::uint32_t BadResourceUnavailable = 0x80040000u;
constexpr std::uint32_t BadDecodingError = 0x80070000u;
constexpr std::uint32_t BadEncodingLimitsExceeded = 0x80080000u;
constexpr std::uint32_t BadCertificateInvalid = 0x80120000u;
// The status the chunk opening functions give for anything that does not verify.
constexpr std::uint32_t BadSecurityChecksFailed = 0x80130000u;
constexpr std::uint32_t BadCertificateTimeInvalid = 0x80140000u;
constexpr std::uint32_t BadCertificateIssuerTimeInvalid = 0x80150000u;
constexpr std::uint32_t BadCertificateHostNameInvalid = 0x80160000u;
constexpr std::uint32_t BadCertificateUriInvalid = 0x80170000u;
constexpr std::uint32_t BadCertificateUseNotAllowed = 0x80180000u;
constexpr std::uint32_t BadCertificateIssuerUseNotAllowed = 0x80190000u;
constexpr std::uint32_t BadCertificateUntrusted = 0x801A0000u;
constexpr std::uint32_t BadCertificateRevocationUnknown = 0x801B0000u;
constexpr std::uint32_t BadCertificateIssuerRevocationUnknown = 0x801C0000u;
constexpr std::uint32_t BadCertificateRevoked = 0x801D0000u;
constexpr std::uint32_t BadCertificateIssuerRevoked = 0x801E0000u;
constexpr std::uint32_t BadUserAccessDenied = 0x801F0000u;
constexpr std::uint32_t BadIdentityTokenInvalid = 0x80200000u;
constexpr std::uint32_t BadNonceInvalid = 0x80240000u;
constexpr std::uint32_t BadNotFound = 0x803E0000u;
constexpr std::uint32_t BadSecurityPolicyRejected = 0x80550000u;
// The only failure uaVerifySessionSignature returns, both for a wrong algorithm URI and for a
// signature that fails the RSA check.
constexpr std::uint32_t BadApplicationSignatureInvalid = 0x80580000u;
constexpr std::uint32_t BadConfigurationError = 0x80890000u;
constexpr std::uint32_t BadInvalidArgument = 0x80AB0000u;
constexpr std::uint32_t BadCertificateChainIncomplete = 0x810D0000u;
constexpr std::uint32_t BadCertificatePolicyCheckFailed = 0x81140000u;

// Tests bit 31 alone: for example 0x80130000 & 0x80000000 is nonzero, so BadSecurityChecksFailed
// counts as bad whatever its other bits hold.
constexpr bool isBad(std::uint32_t status) { return (status & 0x80000000u) != 0; }
// Needs bits 31 and 30 both clear, so a code with only bit 30 set, such as 0x40000000, is neither
// good nor bad; !isBad(x) therefore does not imply isGood(x).
constexpr bool isGood(std::uint32_t status) { return (status & 0xC0000000u) == 0; }

} // namespace UaSecurityStatus
