/*
 * Wraps a loopback socket to the gateway: requests are encoded and sent whole, and answers are
 * read frame by frame under a receive time-out set at connect time.
 */
#include "support/RawRequester.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>

#include "platform/rix/RixSocket.h"

namespace pdtest {

RawRequester::RawRequester(uint16_t port, int readTimeoutSeconds) : readTimeoutSeconds_(readTimeoutSeconds) {
    int err = 0;
    // On failure fd_ stays negative, which Open reports, and no time-out is set.
    fd_ = RixConnectLoopback(port, 5000, err);
    if (fd_ < 0) return;
    timeval timeout{readTimeoutSeconds, 0};
    // Each blocking receive now returns after readTimeoutSeconds without data, which makes Read
    // return false.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

RawRequester::~RawRequester() { RixClose(fd_); }

bool RawRequester::Send(const RixRequest& request) { return SendBytes(RixEncodeRequest(request)); }

bool RawRequester::SendBytes(const std::vector<uint8_t>& bytes) {
    return RixSendAll(fd_, bytes.data(), bytes.size());
}

bool RawRequester::Read(RixAnswer& answer) {
    std::vector<uint8_t> frame;
    std::string reason;
    if (RixReadFrame(fd_, frame, reason) != RixReadStatus::Frame) return false;
    return RixDecodeAnswer(frame.data(), frame.size(), answer, reason);
}

bool RawRequester::ClosedByPeer() {
    for (;;) {
        auto start = std::chrono::steady_clock::now();
        RixAnswer answer;
        if (Read(answer)) continue;
        // The clock restarts for each read, so skipped answers use no time. A read that fails well
        // inside the time-out means the link ended: with 10 s, a failure before 9 s counts as
        // closed. A read that lasted about the full time-out means silence instead.
        return std::chrono::steady_clock::now() - start < std::chrono::seconds(readTimeoutSeconds_) * 9 / 10;
    }
}

}  // namespace pdtest
