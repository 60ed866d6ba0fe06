// One requester connection of the server component. The link's thread reads its frames; any thread sends it
// answers. Sending never waits: what the socket does not take at once waits in the connection's backlog,
// which the link's thread writes out as the requester reads. A requester that leaves more answers untaken
// than the backlog holds, or than the link's buffer budget has left, has its connection closed at once; one
// that takes no bytes for the send time-out is closed by the link's thread. So a requester that does not read holds up neither the sender (a worker, say)
// nor other connections nor shutdown.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/rix/RixByteBudget.h"
#include "platform/rix/RixFrameReader.h"

class RixServerConnection {
public:
    // Takes the non-blocking socket; epollFd is the link's event set, in which the socket is registered with
    // the connection's own address as its data. The backlog's bytes are taken from `budget`, which must
    // outlive the connection.
    RixServerConnection(int fd, int epollFd, size_t backlogLimit, RixByteBudget& budget);
    ~RixServerConnection();
    RixServerConnection(const RixServerConnection&) = delete;
    RixServerConnection& operator=(const RixServerConnection&) = delete;

    // Sends one whole frame, or keeps what the socket does not take for later. False when the connection is
    // closed, or has just been closed because the frame failed or does not fit the backlog.
    bool Send(std::vector<uint8_t> frame);
    // The link's thread, when the socket takes more: writes the backlog as far as the socket takes it.
    void Flush();
    // Whether answers have waited longer than `timeout` without the requester taking any byte.
    bool SendStalled(std::chrono::steady_clock::time_point now, std::chrono::milliseconds timeout);
    bool HasBacklog();

    // Ends both directions (the link's thread then sees the end and lets go of the connection); the socket
    // itself is freed with the object.
    void Close();
    bool Closed();
    int Fd() const { return fd_; }

    // The link's thread only.
    RixFrameReader input;
    bool requested = false;  // a whole request has come
    std::chrono::steady_clock::time_point lastRequest = std::chrono::steady_clock::now();  // or the connect
    // Requests waiting for the sink's answer; guarded by the server core's lock.
    uint32_t inFlight = 0;

private:
    bool WriteBacklog();      // with lock_ held; false when the connection failed
    void WatchWritable(bool on);  // with lock_ held
    void CloseLocked();

    const int fd_;
    const int epollFd_;
    const size_t backlogLimit_;
    RixByteBudget& budget_;
    std::mutex lock_;  // everything below
    bool closed_ = false;
    std::deque<std::vector<uint8_t>> backlog_;
    size_t sentOfFirst_ = 0;  // bytes of backlog_.front() already sent
    size_t backlogBytes_ = 0;
    bool watchingWritable_ = false;
    std::chrono::steady_clock::time_point lastProgress_{};
};
