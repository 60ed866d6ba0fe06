// Gathers the frames of one connection from its bytes as they arrive, in pieces of any size. A frame's
// buffer grows with the bytes that have arrived, never to the announced length ahead of them, and is handed
// over whole, so that a connection between frames holds no buffer. The time of a frame's first byte is kept,
// so that a frame that stops arriving midway can be given up. Requests may carry passwords: every buffer that
// held a frame's bytes is zeroed before it is freed, and so is the frame that TakeFrame hands over once it
// has been read (PdSecureFree).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RixFrameReader {
public:
    enum class Step { NeedMore, Frame, Malformed };

    RixFrameReader() = default;
    RixFrameReader(const RixFrameReader&) = delete;
    RixFrameReader& operator=(const RixFrameReader&) = delete;
    ~RixFrameReader();

    // Drops the frame arriving now, if any; the reader starts afresh.
    void Reset();

    // Takes bytes from data[0..size) up to the end of the current frame and sets `used` to how many it took.
    // Frame: TakeFrame() holds the frame's bytes after its length field. Malformed: the length field is out of
    // bounds (reason set); the connection is to be closed.
    Step Feed(const uint8_t* data, size_t size, size_t& used, std::string& reason);
    // The frame that Feed has just completed; the reader then starts on the next one.
    std::vector<uint8_t> TakeFrame();

    // Whether some bytes of a frame that is not complete have arrived, and since when.
    bool InFrame() const { return lengthGot_ > 0; }
    std::chrono::steady_clock::time_point FrameStarted() const { return started_; }
    // The bytes the reader's buffer takes up now.
    size_t BufferBytes() const { return body_.capacity(); }

private:
    uint8_t lengthField_[4] = {0, 0, 0, 0};
    size_t lengthGot_ = 0;  // 4 once the length field is complete; 0 between frames
    uint32_t length_ = 0;
    std::vector<uint8_t> body_;
    bool complete_ = false;
    std::chrono::steady_clock::time_point started_{};
};
