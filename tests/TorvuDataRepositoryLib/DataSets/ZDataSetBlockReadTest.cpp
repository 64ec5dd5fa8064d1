/*
 * Checks that reading a data set block by block through a sink delivers what the vector range
 * reads deliver. ReadBlocks runs one block read and collects its values, its final count and the
 * number of blocks; ExpectSameAsRange holds that against the range read of the same span. The
 * tests run this comparison over several shapes of set: a single segment, a resumed run, a limited
 * replay window, and computed or text columns.
 */
#include "DataSets/DataSetFixture.h"

#include "DataSets/ZDataBlock.h"

#include <cstring>

using ZData::DataError;

namespace {

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match itself, neither of which == on
// doubles does.
quint64 Bits(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// What a block read delivered, value by value, and in how many blocks.
struct Collected
{
    DataError::Enum result = DataError::NoError;
    unsigned int count = 0;
    int blocks = 0;
    QVector<ZDataValue> values;
};

using BlockRead = DataError::Enum (ZDataSet::*)(unsigned int, unsigned int&, ZDataBlockSink&);
using RangeRead = DataError::Enum (ZDataSet::*)(unsigned int, unsigned int&, QVector<ZDataValue>&);

// stopAfter: the sink ends the read after that many blocks (0: never).
Collected ReadBlocks(ZDataSet& set, BlockRead read, unsigned int first, unsigned int count, int stopAfter = 0)
{
    Collected c;
    auto sink = MakeDataBlockSink([&](const ZDataBlock& block) {
        ++c.blocks;
        // Taken before AppendTo, so element i of this block lands at values[at + i].
        const int at = c.values.size();
        block.AppendTo(c.values);
        // Every form of reading a block gives the same values.
        for (unsigned int i = 0; i < block.Size(); ++i)
            EXPECT_EQ(block.At(i).GetState(), c.values[at + int(i)].GetState());
        // Returning false ends the read. The block is already counted and stored by then, so
        // stopAfter = 1 still delivers one block.
        return stopAfter == 0 || c.blocks < stopAfter;
    });
    // The count goes in as the number wanted and comes back as the number delivered.
    c.count = count;
    c.result = (set.*read)(first, c.count, sink);
    return c;
}

class ZDataSetBlockReadTest : public DataSetTest
{
protected:
    // Block and range read of the same span deliver the same values, bit for bit.
    void ExpectSameAsRange(ZDataSet& set, BlockRead blocks, RangeRead range, unsigned int first, unsigned int count)
    {
        QVector<ZDataValue> expected;
        unsigned int expectedCount = count;
        const DataError::Enum expectedResult = (set.*range)(first, expectedCount, expected);
        const Collected got = ReadBlocks(set, blocks, first, count);
        EXPECT_EQ(got.result, expectedResult) << first << "+" << count;
        // After an error just the result code is compared; count and values are left out.
        if (expectedResult != DataError::NoError)
            return;
        EXPECT_EQ(got.count, expectedCount) << first << "+" << count;
        // The ASSERT guards the indexing below. It leaves this helper alone, so the remaining
        // spans are still checked.
        ASSERT_EQ(got.values.size(), expected.size()) << first << "+" << count;
        for (int i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got.values[i].GetState(), expected[i].GetState()) << first << "+" << i;
            EXPECT_EQ(Bits(got.values[i].GetNumber()), Bits(expected[i].GetNumber())) << first << "+" << i;
        }
    }
    void ExpectAllSpansSameAsRange(ZDataSet& set)
    {
        const unsigned int n = set.GetDataSizeFullAccess();
        // {8, 4} straddles index 10, where the resumed run changes segment. {n - 1, 0xFFFFFFFF}
        // makes first + count wrap in 32 bits: with n = 20 the sum is 18. The set must not be
        // empty, or n - 1 wraps too.
        const unsigned int spans[][2] = {{0, 1}, {0, n}, {0, n + 5}, {3, 4}, {8, 4}, {9, 2}, {n - 1, 1},
                                         {n - 1, 0xFFFFFFFFu}, {n, 1}, {n + 3, 2}, {5, 0}};
        for (const auto& s : spans) {
            ExpectSameAsRange(set, &ZDataSet::ReadDataBlocks, &ZDataSet::GetDataRangeAtIndex, s[0], s[1]);
            ExpectSameAsRange(set, &ZDataSet::ReadIndependentBlocks, &ZDataSet::GetIndependentDataRangeAtIndex, s[0],
                              s[1]);
            ExpectSameAsRange(set, &ZDataSet::ReadDataBlocksFullAccess, &ZDataSet::GetDataRangeAtIndexFullAccess,
                              s[0], s[1]);
            ExpectSameAsRange(set, &ZDataSet::ReadIndependentBlocksFullAccess,
                              &ZDataSet::GetIndependentDataRangeAtIndexFullAccess, s[0], s[1]);
        }
    }
};

} // namespace

TEST_F(ZDataSetBlockReadTest, ASegmentIsReadInPlaceInOneBlock)
{
    ZDataSet* set = MakeRamp(20, 0.1);
    ExpectAllSpansSameAsRange(*set);
    const Collected c = ReadBlocks(*set, &ZDataSet::ReadDataBlocks, 2, 10);
    EXPECT_EQ(c.blocks, 1);
    EXPECT_EQ(c.count, 10u);
    // Ten values from index 2 end at index 11, hence 11 * 0.1.
    EXPECT_EQ(c.values.at(9).GetNumber(), 11 * 0.1);
}

TEST_F(ZDataSetBlockReadTest, AResumedRunIsReadASegmentAtATime)
{
    ZDataSet* set = MakeRamp(10);
    set->AddNewSegment(Numbers(), Numbers());
    AppendPoints(*set, 20.0, 10, 100.0);
    ExpectAllSpansSameAsRange(*set);
    // Indexes 8 and 9 close the first segment, 10 and 11 open the second, so four values need two
    // blocks.
    const Collected c = ReadBlocks(*set, &ZDataSet::ReadIndependentBlocks, 8, 4);
    EXPECT_EQ(c.blocks, 2);
    EXPECT_EQ(c.count, 4u);
    // A reader that stops after the first block gets that block only, and the count says so.
    const Collected stopped = ReadBlocks(*set, &ZDataSet::ReadDataBlocks, 8, 4, 1);
    // Being stopped by the sink is not an error.
    EXPECT_EQ(stopped.result, DataError::NoError);
    EXPECT_EQ(stopped.count, 2u);
    EXPECT_EQ(stopped.values.size(), 2);
}

TEST_F(ZDataSetBlockReadTest, AResumedRunThatHasNotReceivedYet)
{
    ZDataSet* set = MakeRamp(10);
    set->AddNewSegment(Numbers(), Numbers());
    ExpectAllSpansSameAsRange(*set);
}

TEST_F(ZDataSetBlockReadTest, TheReplayWindowCutsAsTheRangeReadsCut)
{
    ProbeDataSet* set = MakeRamp(300);
    set->ShowOnly(100);
    // The starts lie on both sides of the limit of 100: 95 + 10 crosses it, 99 is the last index
    // below it, and 295 + 10 also runs past the 300 points.
    for (unsigned int first : {0u, 95u, 99u, 100u, 150u, 295u})
        for (unsigned int count : {1u, 10u, 400u}) {
            ExpectSameAsRange(*set, &ZDataSet::ReadDataBlocks, &ZDataSet::GetDataRangeAtIndex, first, count);
            ExpectSameAsRange(*set, &ZDataSet::ReadIndependentBlocks, &ZDataSet::GetIndependentDataRangeAtIndex,
                              first, count);
            ExpectSameAsRange(*set, &ZDataSet::ReadDataBlocksFullAccess, &ZDataSet::GetDataRangeAtIndexFullAccess,
                              first, count);
        }
}

TEST_F(ZDataSetBlockReadTest, ComputedAndTextStoragesAreCopied)
{
    ZDataSet* regular = MakeSet(Interval(0.5), Numbers());
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(regular->AppendDataValue(ZDataValue(0.5 * i), ZDataValue(i * 3.0)), DataError::NoError);
    ExpectAllSpansSameAsRange(*regular);
    ZDataSet* texts = MakeSet(Numbers(), Texts());
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(texts->AppendDataValue(ZDataValue(double(i)), ZStringValue(QString::number(i * 2))),
                  DataError::NoError);
    ExpectAllSpansSameAsRange(*texts);
}
