/*
 * Checks the two bounded containers used for calculation data. ZCalcDataSpan holds values under
 * consecutive indexes and, before an append, trims a requested index window to the part still to
 * be fetched. ZCalcDataHistory holds points limited by count or by the distance in x, dropping the
 * oldest first. The tests fill each past its limit and check which entries remain.
 */
#include "Evaluation/ZCalcDataHistory.h"
#include "Evaluation/ZCalcDataSpan.h"

#include <gtest/gtest.h>

namespace {

// Builds a span holding first to last, each value equal to its index, so a surviving value reveals
// its original position.
ZCalcDataSpan SpanHolding(uint64_t span, unsigned first, unsigned last)
{
    ZCalcDataSpan s(span);
    for (unsigned i = first; i <= last; ++i)
        s.AppendDataValue(i, ZDataValue(double(i)));
    return s;
}

struct AdjustCase
{
    // from and to are the window asked for; newFrom and newTo are what remains to be appended
    // after the call, and keptFirst and keptCount describe what the span still holds.
    unsigned heldFirst, heldLast, from, to;
    bool needed;
    unsigned newFrom, newTo, keptFirst, keptCount;
};

TEST(CalcDataSpan, AdjustIndicesForAppend)
{
    const AdjustCase cases[] = {
        {10, 14, 10, 14, false, 10, 14, 10, 5}, // full, same window
        {10, 14, 11, 15, true, 15, 15, 10, 5},  // full, shifted by one
        {10, 14, 12, 16, true, 12, 16, 0xFFFFFFFFu, 0}, // full, too far: start over
        {10, 12, 10, 14, true, 13, 14, 10, 3},  // not full: only the tail
        {10, 12, 11, 15, true, 13, 15, 11, 2},  // not full, inside: drop the head
    };
    for (const AdjustCase& c : cases) {
        ZCalcDataSpan s = SpanHolding(5, c.heldFirst, c.heldLast);
        unsigned from = c.from, to = c.to;
        bool needed = false;
        ASSERT_TRUE(s.AdjustIndicesForAppend(from, to, needed));
        EXPECT_EQ(needed, c.needed) << c.from;
        EXPECT_EQ(from, c.newFrom) << c.from;
        EXPECT_EQ(to, c.newTo) << c.from;
        EXPECT_EQ(s.GetValues().size(), size_t(c.keptCount)) << c.from;
        // With nothing kept there is no first index to compare.
        if (c.keptCount) {
            EXPECT_EQ(s.GetFirstIndex(), c.keptFirst) << c.from;
        }
    }
    ZCalcDataSpan s(5);
    unsigned from = 3, to = 8;
    bool needed = false;
    EXPECT_FALSE(s.AdjustIndicesForAppend(from, to, needed)); // wider than the span
    from = 4, to = 3;
    EXPECT_FALSE(s.AdjustIndicesForAppend(from, to, needed));
}

TEST(CalcDataSpan, AppendKeepsConsecutiveIndexes)
{
    ZCalcDataSpan s = SpanHolding(5, 10, 14);
    // The next expected index is 15, so 16 would leave a gap and is refused.
    EXPECT_FALSE(s.AppendDataValue(16, ZDataValue(1.0)));
    EXPECT_TRUE(s.AppendDataValue(15, ZDataValue(15.0)));
    EXPECT_EQ(s.GetFirstIndex(), 11u);
    EXPECT_EQ(s.GetNextExpectedIndex(), 16u);
    EXPECT_EQ(s.GetValues().front().GetNumber(), 11.0);

    // The span holds 11 to 15; adding two values pushes out 11 and 12.
    EXPECT_TRUE(s.AppendDataValues(16, {ZDataValue(16.0), ZDataValue(17.0)}));
    EXPECT_EQ(s.GetFirstIndex(), 13u);
    // Index 18 is the expected one, but six values exceed the span of five.
    EXPECT_FALSE(s.AppendDataValues(18, std::vector<ZDataValue>(6, ZDataValue(0.0))));
}

TEST(CalcDataHistory, BoundedBySpan)
{
    ZCalcDataHistory h(3);
    // The result tells whether the history is full, not whether the point was stored: it turns
    // true with the third point.
    EXPECT_FALSE(h.AddHistoryPoint(ZDataPoint2D(1.0, 10.0)));
    EXPECT_FALSE(h.AddHistoryPoint(ZDataPoint2D(2.0, 20.0)));
    EXPECT_TRUE(h.AddHistoryPoint(ZDataPoint2D(3.0, 30.0)));
    EXPECT_TRUE(h.AddHistoryPoint(ZDataPoint2D(4.0, 40.0)));
    HistoryPoint p;
    ASSERT_TRUE(h.GetOldestPoint(p));
    EXPECT_EQ(p.x.GetNumber(), 2.0);
    EXPECT_EQ(p.z.GetNumber(), 2.0); // z defaults to x
    ASSERT_TRUE(h.GetPreviousPoint(0, p));
    EXPECT_EQ(p.y.GetNumber(), 40.0);
    ASSERT_TRUE(h.GetPreviousPoint(2, p));
    EXPECT_EQ(p.y.GetNumber(), 20.0);
    EXPECT_FALSE(h.GetPreviousPoint(3, p));

    ZCalcDataHistory none(0);
    none.AddHistoryPoint(ZDataPoint2D(1.0, 1.0));
    EXPECT_EQ(none.GetCount(), 0u);
}

TEST(CalcDataHistory, InTimeAndUnconditionally)
{
    ZCalcDataHistory h;
    h.SetHistoryTimeSpan(ZDataValue(2.0));
    // At 4.5 the window of 2.0 reaches back to 2.5, so only 3.0 and 4.5 remain.
    for (double x : {0.0, 1.0, 2.0, 3.0, 4.5})
        EXPECT_TRUE(h.AddHistoryPointInTime(ZDataPoint2D(x, x)));
    HistoryPoint p;
    h.GetOldestPoint(p);
    EXPECT_EQ(p.x.GetNumber(), 3.0);
    EXPECT_EQ(h.GetCount(), 2u);

    ZCalcDataHistory u(1);
    // Instead of evicting, this call widens the span from 1 to 2 so both points stay.
    u.AddHistoryPointUnconditionally(ZDataPoint2D(1.0, 1.0));
    u.AddHistoryPointUnconditionally(ZDataPoint2D(2.0, 2.0));
    EXPECT_EQ(u.GetHistorySpan(), 2u);
    EXPECT_TRUE(u.GetPreviousPoint(1, p));
}

TEST(CalcDataHistory, EraseAndAttributes)
{
    ZCalcDataHistory h(4);
    h.AddHistoryPoint(ZDataPoint2D(1.0, ZDataValue(0x400u, 1.0)));
    h.AddHistoryPoint(ZDataPoint2D(2.0, ZDataValue(0x100u, 2.0)));
    h.AddHistoryPoint(ZDataPoint2D(3.0, 3.0));
    // The attributes of all points are combined by OR: 0x400 | 0x100 = 0x500.
    EXPECT_EQ(h.CompositeHistoryAttributes(), 0x500u);
    // Erases the points before the iterator, not the one it refers to, so passing the first
    // removes nothing.
    h.EraseIteratedPoints(h.Get1stHistoryPointIterator());
    EXPECT_EQ(h.GetCount(), 3u);
    auto it = h.Get1stHistoryPointIterator();
    ++it;
    h.EraseIteratedPoints(it);
    HistoryPoint p;
    h.GetOldestPoint(p);
    EXPECT_EQ(p.x.GetNumber(), 2.0);
    EXPECT_EQ(ZCalcDataHistory().CompositeHistoryAttributes(), 0u);
}

} // namespace
