// How long pdrixtool waits for the answer to a connect. The gateway first asks the server for its endpoints
// (a call of up to 10 s), then opens the session within the connect time-out; a tool that gave up sooner would
// report "no answer" where the gateway is about to answer 0xE4DD0111 or 0xE4DD0110.
#pragma once

#include <algorithm>
#include <cstdint>

// The endpoint query's 10 s and some room for the gateway's certificate work and its command queue.
constexpr uint32_t kConnectAnswerExtraMs = 15000;
// The connect time-out of a simple connect, which carries none: the gateway's default.
constexpr uint32_t kGatewayDefaultConnectTimeoutMs = 5000;

// The longer of the wait the user asked for and what a connect with this time-out may take.
inline uint32_t ConnectAnswerWaitMs(uint32_t timeoutMs, uint32_t connectTimeoutMs) {
    return uint32_t(std::max<uint64_t>(timeoutMs, uint64_t(connectTimeoutMs) + kConnectAnswerExtraMs));
}
