// A bound on bytes that many holders take from and give back to, from any thread: the link's buffers for
// all its connections together, and the bytes that the gateway's queued commands hold.
#pragma once

#include <atomic>
#include <cstdint>

class RixByteBudget {
public:
    explicit RixByteBudget(uint64_t limit) : limit_(limit) {}

    uint64_t Limit() const { return limit_; }
    void SetLimit(uint64_t limit) { limit_ = limit; }
    uint64_t Held() const { return held_; }
    bool Over() const { return held_ > limit_; }

    // Takes the bytes when they fit (true); else takes nothing (false).
    bool TryTake(uint64_t bytes) {
        uint64_t limit = limit_;
        uint64_t held = held_.load();
        do {
            if (bytes > limit || held > limit - bytes) return false;
        } while (!held_.compare_exchange_weak(held, held + bytes));
        return true;
    }
    // Takes the bytes whether they fit or not (bytes that are there already).
    void Take(uint64_t bytes) { held_ += bytes; }
    // Gives bytes back; returns what is held afterwards.
    uint64_t Give(uint64_t bytes) { return held_ -= bytes; }

private:
    std::atomic<uint64_t> limit_;
    std::atomic<uint64_t> held_{0};
};
