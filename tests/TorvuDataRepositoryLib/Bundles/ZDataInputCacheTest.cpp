/*
 * Exercises the two caches of a ZDataInput: the block of rows it reads ahead from the stream, and
 * the rows a caller buffers until they are flushed. The stream tests check where the block starts,
 * because the values alone would be right without a cache too. The buffer tests add rows, flush
 * them and read them back in place of the data set's own rows. Connected(n) gives n rows with
 * independent value i and data value 2 * i.
 */
#include "Bundles/InputFixture.h"

#include "Adapters/AdapterTestSupport.h"

using ZData::DataError;

namespace {

TEST_F(InputTest, StreamReadsFetchBlocksThatStartAHundredBeforeTheIndex)
{
    ZDataInput& input = Connected(300);
    ASSERT_TRUE(input.IsUsingBlockCache());
    struct Step
    {
        unsigned int index;
        unsigned int blockStart;
    };
    // 50 starts its own block (not one at 0); 150 lies in a block from 50;
    // 20 lies before the block and fetches again.
    const Step steps[] = {{50, 50}, {150, 50}, {20, 20}, {25, 20}};
    input.ClearReadCacheBuffers();
    for (const Step& s : steps) {
        // The block read for 50 may already hold row 150, so it is dropped to force a fetch; the
        // new one starts at 150 - 100 = 50. The last step must not fetch: 25 lies in the block
        // from 20, and a fetch would move the start.
        if (s.index == 150)
            input.ClearReadCacheBuffers();
        ZDataValue value;
        ASSERT_EQ(input.GetDataAtIndexFromDataStream(s.index, value), DataError::NoError) << s.index;
        EXPECT_DOUBLE_EQ(value.GetValue(), 2.0 * s.index);
        EXPECT_EQ(input.GetBlockStart(), s.blockStart) << s.index;
    }
    ZDataValue x;
    ASSERT_EQ(input.GetIndependentVarAtIndexFromDataStream(299, x), DataError::NoError);
    EXPECT_DOUBLE_EQ(x.GetValue(), 299.0);
}

TEST_F(InputTest, AReadPastTheDataKeepsTheBlockThereIs)
{
    ZDataInput& input = Connected(30);
    ZDataValue value;
    ASSERT_EQ(input.GetDataAtIndexFromDataStream(10, value), DataError::NoError);
    // Row 10 of 30 gives a block with the 20 rows left, 10 to 29. Row 30 is one past the end, and
    // its failed read must neither drop nor shrink that block.
    EXPECT_EQ(input.GetBlockStart(), 10u);
    EXPECT_EQ(input.GetBlockSize(), 20);
    ASSERT_EQ(input.GetDataAtIndexFromDataStream(29, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 58.0);
    EXPECT_EQ(input.GetDataAtIndexFromDataStream(30, value), DataError::InvalidIndex);
    EXPECT_EQ(input.GetBlockStart(), 10u);
    EXPECT_EQ(input.GetBlockSize(), 20);
}

TEST_F(InputTest, StreamSearchesFindOnlyEqualIndependentValues)
{
    ZDataInput& input = Connected(40);
    unsigned int index = 0;
    ZDataValue value;
    ASSERT_EQ(input.GetDataByIndependentVarFromDataStream(ZDataValue(12.0), index, value), DataError::NoError);
    EXPECT_EQ(index, 12u);
    EXPECT_DOUBLE_EQ(value.GetValue(), 24.0);
    EXPECT_EQ(input.GetDataByIndependentVarFromDataStream(ZDataValue(12.5), index, value), DataError::ValueNotFound);
    ZDataValue first;
    ZDataValue last;
    ASSERT_EQ(input.GetFirstIndependentValueFromDataStream(first), DataError::NoError);
    ASSERT_EQ(input.GetLastIndependentValueFromDataStream(last), DataError::NoError);
    EXPECT_DOUBLE_EQ(first.GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(last.GetValue(), 39.0);
}

TEST_F(InputTest, AnAppendKeepsTheBlockAndOtherChangesClearIt)
{
    ZDataInput& input = Connected(20);
    ZDataValue value;
    ASSERT_EQ(input.GetDataAtIndexFromDataStream(5, value), DataError::NoError);
    ASSERT_EQ(input.GetLastIndependentValueFromDataStream(value), DataError::NoError);
    // The new row goes in behind, so the block from 5 stays, but the last independent value, 19
    // when read just before, must now be 20.
    ASSERT_EQ(mSet->AppendDataValue(ZDataValue(20.0), ZDataValue(40.0)), DataError::NoError);
    EXPECT_EQ(input.GetBlockStart(), 5u);
    ASSERT_EQ(input.GetLastIndependentValueFromDataStream(value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 20.0);
    // Gives the write cache a row, as a size of 0 below would otherwise prove nothing. The
    // modified row 3 lies before the block's start at 5 and still clears the block; 0xFFFFFFFF
    // stands for no block.
    input.AddBufferedData(ZDataValue(1.0));
    ASSERT_EQ(mSet->ModifyDataAtIndex(3, ZDataValue(3.0), ZDataValue(-1.0)), DataError::NoError);
    EXPECT_EQ(input.GetBlockStart(), 0xFFFFFFFFu);
    EXPECT_EQ(input.GetWriteCacheSize(), 0);
}

TEST_F(InputTest, BufferedRowsAreReferencesOrLiterals)
{
    ZDataInput& input = Connected(10);
    input.CreateOrClearBufferedStorage(false);
    ZDataValue interpolated(0x100u, 3.25);
    ZDataValue preview(0x400u, 99.0);
    input.AddBufferedData(ZDataValue(5.0), 0xFFFFFFFFu);
    // Both rows come with index 7 but are kept differently: attribute 0x100 makes a literal that
    // returns its own 3.25, while 0x400 leaves a reference, so 99.0 is dropped and the read gives
    // 2 * 7 = 14.
    input.AddBufferedData(interpolated, 7);
    input.AddBufferedData(preview, 7);
    input.AddBufferedData(ZDataValue(2.0), 2);
    input.FlushCache();
    ASSERT_EQ(input.GetDataSize(), 4u);
    ZDataValue value;
    ASSERT_EQ(input.GetDataAtIndex(0, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 5.0);
    ASSERT_EQ(input.GetDataAtIndex(1, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 3.25);
    // References read the data set at their index.
    ASSERT_EQ(input.GetDataAtIndex(2, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 14.0);
    EXPECT_EQ(input.GetReferenceIndex(2, true), 7u);
    // Row 0 was added without an index, so the 7 comes from a later row.
    EXPECT_EQ(input.GetReferenceIndex(0, true), 7u);
    // This lookup goes from data set index to buffered row: index 2 was added as row 3, and index
    // 4 was not added.
    EXPECT_EQ(input.GetAlignedIndex(2), 3u);
    EXPECT_EQ(input.GetAlignedIndex(4), 0xFFFFFFFFu);
    EXPECT_EQ(input.GetDataAtIndex(4, value), DataError::InvalidIndex);
    unsigned int index = 0;
    EXPECT_EQ(input.GetDataByIndependentVar(ZDataValue(1.0), index, value), DataError::InvalidOperation);
    EXPECT_EQ(input.EvaluateAt(ZDataValue(1.0), value), DataError::InvalidOperation);
    // Clearing removes the rows but leaves the input in buffered mode, where index 2 has no row.
    // Deleting the storage lets indexes and size come from the data set again.
    input.ClearBufferedData();
    EXPECT_EQ(input.GetCurrentDataValue(value), DataError::InvalidIndex);
    EXPECT_EQ(input.GetAlignedIndex(2), 0xFFFFFFFFu);
    input.DeleteBufferedStorage();
    EXPECT_EQ(input.GetAlignedIndex(6), 6u);
    EXPECT_EQ(input.GetDataSize(), 10u);
}

TEST_F(InputTest, TheTenThousandAndFirstRowFlushesTheWriteCache)
{
    ZDataInput& input = Connected(2);
    input.CreateOrClearBufferedStorage(false);
    for (unsigned int i = 0; i < ZDataInput::sBlockReadSize; ++i)
        input.AddBufferedData(ZDataValue(double(i)));
    EXPECT_EQ(input.GetStoredRowCount(), 0u);
    EXPECT_EQ(input.GetWriteCacheSize(), 10000);
    // The cache holds 10000 rows without storing one; this row makes it write them out and then
    // stays in the cache alone.
    input.AddBufferedData(ZDataValue(-1.0));
    EXPECT_EQ(input.GetStoredRowCount(), 10000u);
    EXPECT_EQ(input.GetWriteCacheSize(), 1);
}

TEST_F(InputTest, ResettingKeepsTheRowsUpToTheIndex)
{
    struct Case
    {
        unsigned int index;
        unsigned int rowsLeft;
        unsigned int lastAligned;
    };
    // Rows 0 to index are kept, so index 2 leaves 3 rows. Index 4 is the last of the five: nothing
    // is cut off, and the last aligned index stays unset.
    const Case cases[] = {{0xFFFFFFFFu, 0, 0xFFFFFFFFu}, {2, 3, 2}, {3, 4, 3}, {4, 5, 0xFFFFFFFFu}};
    ZDataInput& input = Connected(2);
    for (const Case& c : cases) {
        input.CreateOrClearBufferedStorage(false);
        for (int i = 0; i < 5; ++i)
            input.AddBufferedData(ZDataValue(double(i)));
        input.FlushCache();
        EXPECT_EQ(input.ResetBufferedDataTo(c.index), DataError::NoError);
        EXPECT_EQ(input.GetAlignedDataSize(), c.rowsLeft) << c.index;
        EXPECT_EQ(input.mLastAlignedIndex, c.lastAligned) << c.index;
    }
}

TEST_F(InputTest, DoubleBufferedReadsShowTheOldRowsUntilTheSwap)
{
    ZDataInput& input = Connected(2);
    input.CreateOrClearBufferedStorage(true);
    input.AddBufferedData(ZDataValue(1.0));
    input.FlushCache();
    EXPECT_EQ(input.GetDataSize(), 0u);
    EXPECT_EQ(input.GetAlignedDataSize(), 1u);
    // Not flushed by hand: the 2 rows after the swap show that the swap takes the write cache
    // along.
    input.AddBufferedData(ZDataValue(2.0));
    input.SwapDataBuffers();
    EXPECT_EQ(input.GetDataSize(), 2u);
    EXPECT_EQ(input.GetAlignedDataSize(), 0u);
    input.EndDoubleBuffering();
    EXPECT_EQ(input.GetAlignedDataSize(), 2u);
}

TEST_F(InputTest, TextReadsFormatNumbersWithTheInputsFormatter)
{
    ZDataInput& input = Connected(3);
    ZStringValue text;
    ASSERT_EQ(input.GetDataAtIndex(1, text), DataError::NoError);
    ZStringValue expected;
    expected.FormatDataValue(ZDataValue(2.0), input.GetNumberFormatter());
    EXPECT_EQ(text.GetText(), expected.GetText());
    // Starts with one element to show that a range read appends: 1 + 2 = 3.
    QVector<ZStringValue> texts(1);
    unsigned int count = 2;
    ASSERT_EQ(input.GetDataRangeAtIndex(0, count, texts), DataError::NoError);
    EXPECT_EQ(texts.size(), 3);
}

} // namespace
