/*
 * Tests the counter that numbers outgoing chunks and the check a receiver makes on each incoming
 * number, including where each may wrap past 0xFFFFFFFF.
 */
#include <gtest/gtest.h>

#include "uastack/crypto/UaSequenceNumbers.h"

TEST(UaSequenceNumbers, CounterWrapsOnlyAtTheTopAndToASmallNumber)
{
    UaSequenceNumberCounter counter;
    EXPECT_EQ(counter.next(), 1u);
    EXPECT_EQ(counter.next(), 2u);
    // The constructor value is handed out first; after 0xFFFFFFFF the counter continues at 1, not
    // 0.
    UaSequenceNumberCounter top(0xFFFFFFFEu);
    EXPECT_EQ(top.next(), 0xFFFFFFFEu);
    EXPECT_EQ(top.next(), 0xFFFFFFFFu);
    EXPECT_EQ(top.next(), 1u);
}

// As the cases expect, only last + 1 passes, 0 follows 0xFFFFFFFF, and a wrap to a small number
// passes from 4294966272 but not from 4294966271 and only below 1024.
TEST(UaSequenceNumbers, ReceiverAcceptsTheNextNumberOrALegalWrap)
{
    struct Case {
        std::uint32_t last, received;
        bool ok;
    } cases[] = {
        {1, 2, true},
        {1, 1, false},          // repeated
        {1, 3, false},          // gap
        {5, 4, false},          // back
        {4294966271u, 4294966272u, true},
        {4294966271u, 1, false}, // wrapped too early
        {4294966272u, 1, true},
        {4294966272u, 1023, true},
        {4294966272u, 1024, false},
        {0xFFFFFFFFu, 0, true},
        {0xFFFFFFFFu, 2000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uaIsNextSequenceNumber(c.last, c.received), c.ok) << c.last << " -> " << c.received;
}
