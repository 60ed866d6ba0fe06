// The bytes that the link holds for all its connections together: requests still arriving and answers that
// wait for their requesters. Connections take from it as their buffers grow and give back as they shrink.
#pragma once

#include <atomic>
#include <cstdint>

class RixBufferBudget {
public:
    explicit RixBufferBudget(uint64_t limit) : limit_(limit) {}

    uint64_t Limit() const { return limit_; }
    uint64_t Held() const { return held_; }
    bool Over() const { return held_ > limit_; }

    // Takes the bytes when they fit (true); else takes nothing (false).
    bool TryTake(uint64_t bytes) {
        uint64_t held = held_.load();
        do {
            if (bytes > limit_ || held > limit_ - bytes) return false;
        } while (!held_.compare_exchange_weak(held, held + bytes));
        return true;
    }
    // Takes the bytes whether they fit or not (bytes that have already arrived).
    void Take(uint64_t bytes) { held_ += bytes; }
    void Give(uint64_t bytes) { held_ -= bytes; }

private:
    const uint64_t limit_;
    std::atomic<uint64_t> held_{0};
};
