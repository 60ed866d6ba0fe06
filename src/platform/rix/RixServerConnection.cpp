/*
 * Sends answer frames to one requester socket without ever blocking the caller. Send writes
 * directly only while nothing is queued, so frames go out in order; the rest is queued in
 * backlog_, and Flush drains it when the link's thread reports the socket writable. Every queued
 * byte is charged to the shared RixByteBudget and given back as it is written, or all at once on
 * close. WatchWritable adds EPOLLOUT interest only while a backlog exists, and lastProgress_ feeds
 * the stall check that lets the link's thread close a requester that stops reading.
 */
#include "platform/rix/RixServerConnection.h"

#include <sys/epoll.h>

#include "platform/rix/RixLog.h"
#include "platform/rix/RixSocket.h"

namespace {
constexpr size_t kJoinedFramesBytes = 64 * 1024;
}  // namespace

RixServerConnection::RixServerConnection(int fd, int epollFd, size_t backlogLimit, RixByteBudget& budget)
    : fd_(fd), epollFd_(epollFd), backlogLimit_(backlogLimit), budget_(budget) {}

RixServerConnection::~RixServerConnection() { RixClose(fd_); }

bool RixServerConnection::Send(std::vector<uint8_t> frame) {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return false;
    size_t sent = 0;
    if (backlog_.empty()) {
        long n = RixSendNonBlocking(fd_, frame.data(), frame.size());
        if (n < 0) {
            CloseLocked();
            return false;
        }
        sent = size_t(n);
        if (sent == frame.size()) return true;
        // Restarts the stall clock when answers begin to wait, even if the socket took nothing, so
        // SendStalled measures from this moment rather than from an old write.
        lastProgress_ = std::chrono::steady_clock::now();
    }
    size_t rest = frame.size() - sent;
    // Skipped while nothing waits, so a single frame larger than backlogLimit_ is still queued.
    // Example with limit 1000: 900 bytes waiting plus 200 more gives 1100, which closes the
    // connection.
    if (backlogBytes_ > 0 && backlogBytes_ + rest > backlogLimit_) {
        RixLog("requester connection closed: it leaves more than %zu bytes of answers untaken", backlogLimit_);
        CloseLocked();
        return false;
    }
    if (!budget_.TryTake(rest)) {
        RixLog("requester connection closed: answers held back for all requesters would pass %llu bytes",
               static_cast<unsigned long long>(budget_.Limit()));
        CloseLocked();
        return false;
    }
    backlogBytes_ += rest;
    if (backlog_.empty()) {
        // The partly written frame becomes the front, and sentOfFirst_ tells WriteBacklog where to
        // resume in it.
        sentOfFirst_ = sent;
        backlog_.push_back(std::move(frame));
    } else if (backlog_.back().size() + frame.size() <= kJoinedFramesBytes) {
        // Small answers share a buffer, so that a backlog of many costs about its bytes.
        backlog_.back().insert(backlog_.back().end(), frame.begin(), frame.end());
    } else {
        backlog_.push_back(std::move(frame));
    }
    WatchWritable(true);
    return true;
}

void RixServerConnection::Flush() {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return;
    if (!WriteBacklog()) {
        CloseLocked();
        return;
    }
    if (backlog_.empty()) WatchWritable(false);
}

bool RixServerConnection::WriteBacklog() {
    while (!backlog_.empty()) {
        std::vector<uint8_t>& first = backlog_.front();
        // Resumes inside the front buffer. A result of zero means the socket is full for now,
        // which is not a failure.
        long n = RixSendNonBlocking(fd_, first.data() + sentOfFirst_, first.size() - sentOfFirst_);
        if (n < 0) return false;
        if (n == 0) return true;
        lastProgress_ = std::chrono::steady_clock::now();
        sentOfFirst_ += size_t(n);
        backlogBytes_ -= size_t(n);
        // Budget is returned per byte written, so a half-drained backlog holds exactly its unsent
        // bytes.
        budget_.Give(uint64_t(n));
        if (sentOfFirst_ == first.size()) {
            backlog_.pop_front();
            sentOfFirst_ = 0;
        }
    }
    return true;
}

void RixServerConnection::WatchWritable(bool on) {
    if (watchingWritable_ == on) return;
    epoll_event event{};
    event.events = on ? uint32_t(EPOLLIN | EPOLLOUT) : uint32_t(EPOLLIN);
    event.data.ptr = this;
    // MOD keeps EPOLLIN and re-sets the connection's own address as data, because the link's
    // thread finds the connection by that pointer.
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd_, &event);
    watchingWritable_ = on;
}

bool RixServerConnection::SendStalled(std::chrono::steady_clock::time_point now, std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> guard(lock_);
    return !closed_ && !backlog_.empty() && now - lastProgress_ > timeout;
}

bool RixServerConnection::HasBacklog() {
    std::lock_guard<std::mutex> guard(lock_);
    return !backlog_.empty();
}

void RixServerConnection::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    CloseLocked();
}

void RixServerConnection::CloseLocked() {
    if (closed_) return;
    closed_ = true;
    backlog_.clear();
    // Returns everything still charged, so closing with a backlog leaves the shared budget as if
    // those bytes had been sent.
    budget_.Give(backlogBytes_);
    backlogBytes_ = 0;
    // Only shuts the socket down; the descriptor stays open until destruction, so its number
    // cannot be reused while the link's thread still has it registered.
    RixShutdown(fd_);
}

bool RixServerConnection::Closed() {
    std::lock_guard<std::mutex> guard(lock_);
    return closed_;
}
