// A requester on the loopback link that writes and reads frames itself, so that it sees every answer as it
// comes and can send broken or unfinished frames, or leave its answers unread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rix/RixWire.h"

namespace pdtest {

class RawRequester {
public:
    // Every read waits at most readTimeoutSeconds.
    explicit RawRequester(uint16_t port, int readTimeoutSeconds = 10);
    ~RawRequester();
    RawRequester(const RawRequester&) = delete;
    RawRequester& operator=(const RawRequester&) = delete;

    bool Open() const { return fd_ >= 0; }

    bool Send(const RixRequest& request);
    bool SendBytes(const std::vector<uint8_t>& bytes);
    // The next answer; false when the connection closed, broke the rules or stayed silent for the read time-out.
    bool Read(RixAnswer& answer);
    // True when the other end has closed the connection (a read ends without a frame before the read
    // time-out). Answers that arrive first are skipped.
    bool ClosedByPeer();

private:
    int fd_ = -1;
    int readTimeoutSeconds_;
};

}  // namespace pdtest
