/*
 * Feed moves through two phases per frame, the 4-byte length field and then the body, and
 * TakeFrame hands the body over by swapping it out.
 */
#include "platform/rix/RixFrameReader.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/memory.h"
#include "platform/rix/RixWire.h"

RixFrameReader::~RixFrameReader() { PdSecureFree(body_); }

void RixFrameReader::Reset() {
    PdSecureFree(body_);
    lengthGot_ = 0;
    length_ = 0;
    complete_ = false;
    started_ = {};
}

RixFrameReader::Step RixFrameReader::Feed(const uint8_t* data, size_t size, size_t& used, std::string& reason) {
    used = 0;
    while (used < size) {
        if (lengthGot_ < 4) {
            // The start time is stamped at the first byte of the length field, so a stall anywhere
            // in the frame counts from there.
            if (lengthGot_ == 0) started_ = std::chrono::steady_clock::now();
            size_t take = std::min(4 - lengthGot_, size - used);
            std::memcpy(lengthField_ + lengthGot_, data + used, take);
            lengthGot_ += take;
            used += take;
            if (lengthGot_ < 4) return Step::NeedMore;
            length_ = RixGetU32(lengthField_);
            if (!RixCheckFrameLength(length_, reason)) return Step::Malformed;
            // The body starts from an empty buffer; anything still held is zeroed and released
            // first.
            PdSecureFree(body_);
            continue;
        }
        size_t take = std::min(size_t(length_) - body_.size(), size - used);
        size_t needed = body_.size() + take;
        if (needed > body_.capacity()) {
            // At most twice what has arrived, and never beyond the announced length. The smaller buffer is
            // zeroed before it goes.
            std::vector<uint8_t> larger;
            // For a 1000-byte frame arriving as 100 and then 50 bytes, the first reserve is
            // min(1000, max(100, 0)) = 100 and the second min(1000, max(150, 200)) = 200.
            larger.reserve(std::min(size_t(length_), std::max(needed, 2 * body_.capacity())));
            larger.assign(body_.begin(), body_.end());
            PdSecureFree(body_);
            body_.swap(larger);
        }
        body_.insert(body_.end(), data + used, data + used + take);
        used += take;
        if (body_.size() == length_) {
            // With lengthGot_ back at 0, the next Feed starts on a new length field.
            lengthGot_ = 0;
            complete_ = true;
            return Step::Frame;
        }
    }
    return Step::NeedMore;
}

std::vector<uint8_t> RixFrameReader::TakeFrame() {
    std::vector<uint8_t> frame;
    if (complete_) frame.swap(body_);
    complete_ = false;
    return frame;
}
