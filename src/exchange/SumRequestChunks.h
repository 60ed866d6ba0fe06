// Where the entries of one sum request are cut, in their order, so that neither the data of a request nor
// its answer passes the link's limit. Entries that fit together stay one request.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/rix/RixWire.h"

class SumRequestChunks {
public:
    // Entries [begin, end) of those added.
    struct Chunk {
        size_t begin;
        size_t end;
    };

    explicit SumRequestChunks(size_t limit = kRixMaxData) : m_limit(limit) {}

    // Appends the next entry with the bytes it adds to the request's data and to its answer. False, and the
    // entry is not counted, when it cannot fit in a request of its own.
    bool Add(size_t requestBytes, size_t answerBytes);

    const std::vector<Chunk>& Chunks() const { return m_chunks; }

private:
    const size_t m_limit;
    size_t m_requestBytes = 0;  // of the last chunk
    size_t m_answerBytes = 0;
    std::vector<Chunk> m_chunks;
};
