/*
 * Exercises the byte queue through its public calls only: bytes go in singly or as an array, come
 * out singly or in blocks, and the return value, reported count and fill state are checked after
 * each kind of call. The cases centre on the limits, such as a full queue, positions that wrap,
 * refused arguments and zero capacity.
 */
#include "Containers/CQueue.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<unsigned char>;

TEST(CQueue, AddingBeyondCapacityStopsAtFull)
{
    CQueue queue(4);
    unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    long added = -1;
    EXPECT_FALSE(queue.Add(data, 6, &added));
    EXPECT_EQ(added, 4);
    EXPECT_TRUE(queue.IsFull());
    EXPECT_FALSE(queue.Add(static_cast<unsigned char>(9)));
    EXPECT_EQ(queue.GetCount(), 4);
    for (int expected = 1; expected <= 4; ++expected)
        EXPECT_EQ(queue.Remove(), expected);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(CQueue, KeepsOrderAcrossTheBufferEnd)
{
    CQueue queue(5);
    Bytes seen;
    unsigned char next = 0;
    // Producer and consumer at different paces so both positions wrap often.
    for (int round = 0; round < 20; ++round) {
        // Three bytes go in and two come out, so the fill before each removal is 3, 4, 5 and then
        // stays at 5. From the fourth round only two bytes fit, giving 9 + 17 * 2 = 43 bytes in
        // total.
        for (int i = 0; i < 3 && !queue.IsFull(); ++i)
            ASSERT_TRUE(queue.Add(next++));
        unsigned char out[2] = {};
        long removed = 0;
        ASSERT_TRUE(queue.Remove(out, 2, &removed));
        seen.insert(seen.end(), out, out + removed);
    }
    while (!queue.IsEmpty())
        seen.push_back(static_cast<unsigned char>(queue.Remove()));
    ASSERT_EQ(seen.size(), size_t(next));
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], static_cast<unsigned char>(i));
}

TEST(CQueue, RemovesWholeBlocksOnly)
{
    struct Case { long queued; long wanted; int block; long removed; };
    // The smaller of queued and wanted is rounded down to a multiple of block: 10 queued, 20
    // wanted and block 3 give 9. A negative request counts as zero and still succeeds.
    const Case cases[] = {
        {7, 16, 4, 4},
        {10, 20, 3, 9},
        {2, 16, 3, 0},   // less than one block: nothing, still true
        {7, 0, 1, 0},
        {7, 5, 1, 5},
        {7, -3, 1, 0},
    };
    for (const Case& c : cases) {
        CQueue queue(16);
        for (long i = 0; i < c.queued; ++i)
            queue.Add(static_cast<unsigned char>(i));
        unsigned char out[32] = {};
        long removed = -1;
        EXPECT_TRUE(queue.Remove(out, c.wanted, &removed, c.block)) << c.queued << "/" << c.wanted;
        EXPECT_EQ(removed, c.removed) << c.queued << "/" << c.wanted;
        EXPECT_EQ(queue.GetCount(), c.queued - c.removed);
        for (long i = 0; i < c.removed; ++i)
            EXPECT_EQ(out[i], i);
    }
}

TEST(CQueue, RefusedRemovals)
{
    CQueue queue(4);
    EXPECT_EQ(queue.Remove(), -1);
    unsigned char byte = 7;
    EXPECT_FALSE(queue.Remove(&byte));
    EXPECT_EQ(byte, 7);

    queue.Add(static_cast<unsigned char>(42));
    EXPECT_FALSE(queue.Remove(nullptr));
    EXPECT_EQ(queue.GetCount(), 1);

    long removed = -1;
    EXPECT_FALSE(queue.Remove(nullptr, 1, &removed));
    // The refusal overwrites the -1, so a caller can rely on the count even when the call fails.
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(queue.GetCount(), 1);

    // A block size below 1 is refused rather than divided by.
    unsigned char out[4];
    EXPECT_FALSE(queue.Remove(out, 4, &removed, 0));
    EXPECT_EQ(queue.GetCount(), 1);
    EXPECT_EQ(queue.Remove(), 42);
}

TEST(CQueue, ClearOnAFullQueue)
{
    CQueue queue(3);
    unsigned char data[3] = {1, 2, 3};
    queue.Add(data, 3);
    queue.Remove();
    // The queue now holds 2, 3, 4 and is full with its start moved on, so Clear has to reset more
    // than an untouched queue would need.
    queue.Add(static_cast<unsigned char>(4)); // write position wrapped
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    long added = 0;
    EXPECT_TRUE(queue.Add(data, 3, &added));
    EXPECT_EQ(added, 3);
    EXPECT_TRUE(queue.IsFull());
    EXPECT_EQ(queue.Remove(), 1);
}

TEST(CQueue, AddingNothingSucceeds)
{
    CQueue queue(2);
    long added = -1;
    EXPECT_TRUE(queue.Add(nullptr, 0, &added));
    EXPECT_EQ(added, 0);
    // A null source is accepted only together with a zero length.
    EXPECT_FALSE(queue.Add(nullptr, 3, &added));
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(CQueue, ZeroCapacity)
{
    CQueue queue(0);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(queue.IsFull());
    EXPECT_FALSE(queue.Add(static_cast<unsigned char>(1)));
    EXPECT_EQ(queue.Remove(), -1);
}
