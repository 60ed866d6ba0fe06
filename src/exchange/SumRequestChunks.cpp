/*
 * Cuts entries into chunks greedily, in order, opening a new chunk whenever the next entry would
 * push the current request or answer past the limit.
 */
#include "exchange/SumRequestChunks.h"

bool SumRequestChunks::Add(size_t requestBytes, size_t answerBytes) {
    if (requestBytes > m_limit || answerBytes > m_limit) return false;
    const size_t next = m_chunks.empty() ? 0 : m_chunks.back().end;
    if (m_chunks.empty() || requestBytes > m_limit - m_requestBytes || answerBytes > m_limit - m_answerBytes) {
        m_chunks.push_back(Chunk{next, next});
        m_requestBytes = 0;
        m_answerBytes = 0;
    }
    m_requestBytes += requestBytes;
    m_answerBytes += answerBytes;
    ++m_chunks.back().end;
    return true;
}
