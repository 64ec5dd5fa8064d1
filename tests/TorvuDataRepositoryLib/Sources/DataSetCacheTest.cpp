/*
 * Exercises a DataSetCache, which puts a movable window over a ZDataSet, and checks what it loads,
 * gathers and writes back. Tests build a set directly through Filled, put a cache over it and then
 * read, append or insert through the cache. Changes wait in the window, so comparing the set's own
 * size with the cache's shows what has been written so far. Before a test looks at the set's
 * contents, the window has to be written back, either by FlushCache or by growing past its limit.
 */
#include "DataSets/DataSetFixture.h"

#include "Sources/DataSetCache.h"

#include <algorithm>
#include <numeric>

namespace {

using ZData::DataError;

class DataSetCacheTest : public DataSetTest
{
protected:
    // A set holding the values first, first + step, ... in both storages.
    ZDataSet* Filled(unsigned int count, double first = 0.0, double step = 1.0)
    {
        ZDataSet* set = MakeSet(Numbers(), Numbers());
        QVector<ZDataValue> values(static_cast<int>(count));
        for (unsigned int i = 0; i < count; ++i)
            values[int(i)] = ZDataValue(first + i * step);
        // With a count of 0 nothing is written and the set stays empty. Otherwise both storages
        // get the same list, which is what lets SortedAndPaired compare them: Filled(5, 1.0) holds
        // 1, 2, 3, 4, 5 in each.
        if (count > 0)
            EXPECT_EQ(set->_ModifyDataRangeAtIndex(0, values, values, true, true), DataError::NoError);
        return set;
    }
    static QVector<ZDataValue> Values(std::initializer_list<double> numbers)
    {
        QVector<ZDataValue> out;
        for (double x : numbers)
            out.append(ZDataValue(x));
        return out;
    }
    // True when the independent values never decrease and the dependent ones equal them one for
    // one, so a value shifted or overwritten in just one storage shows. A value missing from both
    // would not, which is why tests check the set's size as well.
    static bool SortedAndPaired(ZDataSet& set)
    {
        const std::vector<double> independent = Independent(set);
        return std::is_sorted(independent.begin(), independent.end()) && independent == Dependent(set);
    }
};

TEST_F(DataSetCacheTest, StartsFromTheSetsSizeAndLastValue)
{
    ZDataSet* set = Filled(5, 1.0);
    DataSetCache cache(*set);
    ZDataValue last;
    EXPECT_EQ(cache.GetCurrentDataValue(last), DataError::NoError);
    EXPECT_EQ(last.GetValue(), 5.0);
    EXPECT_EQ(cache.GetSize(), 5u);
    // A start of -1 means that no window is loaded: the size and the last value were answered
    // without one.
    EXPECT_EQ(cache.GetWindowStart(), -1);
    EXPECT_EQ(cache.GetLastAdvance(), -1);
}

TEST_F(DataSetCacheTest, TheNoneIndexIsInvalidWithoutTouchingTheWindow)
{
    ZDataSet* set = Filled(5);
    DataSetCache cache(*set);
    ZDataValue value;
    // The largest unsigned value is refused before anything is loaded, so the start is still -1
    // afterwards. The valid read of index 3 then loads the whole set of five.
    EXPECT_EQ(cache.GetDataAtIndex(0xFFFFFFFFu, value), DataError::InvalidIndex);
    EXPECT_EQ(cache.GetWindowStart(), -1);
    EXPECT_EQ(cache.GetDataAtIndex(3, value), DataError::NoError);
    EXPECT_EQ(value.GetValue(), 3.0);
    EXPECT_EQ(cache.GetWindowStart(), 0);
    EXPECT_EQ(cache.GetWindowLength(), 5);
}

TEST_F(DataSetCacheTest, TheWindowIsCentredOnTheIndexAskedFor)
{
    ZDataSet* set = Filled(300000);
    DataSetCache cache(*set);
    struct Case
    {
        unsigned int index;
        int start;
    };
    // The window starts 50000 below the index but is kept inside the set. 10 and 49999 would start
    // below zero and give 0, 150000 gives 100000, and 299999 would give 249999 but is held at
    // 300000 - 100000 = 200000, so that the window keeps its full length.
    for (const Case& c : {Case{10, 0}, Case{49999, 0}, Case{50000, 0}, Case{150000, 100000}, Case{299999, 200000}}) {
        EXPECT_EQ(cache.CacheMoreData(c.index), DataError::NoError);
        EXPECT_EQ(cache.GetWindowStart(), c.start) << c.index;
        EXPECT_EQ(cache.GetWindowLength(), 100000) << c.index;
    }
}

TEST_F(DataSetCacheTest, AppendedValuesWaitInTheWindowUntilItHolds110001)
{
    ZDataSet* set = Filled(3);
    DataSetCache cache(*set);
    // Together with the set's three values this makes 110000 in the cache, while the window itself
    // holds only 109997.
    QVector<ZDataValue> block(110000 - 3);
    for (int i = 0; i < block.size(); ++i)
        block[i] = ZDataValue(3.0 + i);
    // The window begins at the end of the set and holds only what was appended.
    EXPECT_EQ(cache.AppendDataRange(block, block), DataError::NoError);
    EXPECT_EQ(cache.GetWindowStart(), 3);
    EXPECT_EQ(cache.GetFirstChangedIndex(), 3);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 3u);
    EXPECT_EQ(cache.GetSize(), 110000u);

    // These bring the window to exactly 110000 (109997 + 3), which is not yet enough to write. The
    // limit counts the window's own values, not the 110003 of the whole cache.
    QVector<ZDataValue> more = Values({1e6, 1e6 + 1, 1e6 + 2});
    EXPECT_EQ(cache.AppendDataRange(more, more), DataError::NoError);
    EXPECT_EQ(cache.GetWindowLength(), 110000);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 3u);
    // This is the window's 110001st value and sets off the write, after which the set holds 3 +
    // 109997 + 3 + 1 = 110004.
    QVector<ZDataValue> one = Values({2e6});
    EXPECT_EQ(cache.AppendDataRange(one, one), DataError::NoError);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 110004u);
    EXPECT_FALSE(cache.IsDirty());
    ZDataValue last;
    cache.GetCurrentDataValue(last);
    EXPECT_EQ(last.GetValue(), 2e6);
    EXPECT_TRUE(SortedAndPaired(*set));
}

TEST_F(DataSetCacheTest, AWindowOf110000AfterAnInsertIsWrittenBackByTheNextInsert)
{
    ZDataSet* set = Filled(100000);
    DataSetCache cache(*set);
    // Inserted at the window's end: the window loads the whole set and grows.
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(cache.InsertDataAtIndex(100000 + i, ZDataValue(100000.0 + i), ZDataValue(100000.0 + i)),
                  DataError::NoError);
    EXPECT_EQ(cache.GetWindowStart(), 0);
    EXPECT_EQ(cache.GetWindowLength(), 110000);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 100000u);
    EXPECT_TRUE(cache.IsDirty());
    // The 110001st value goes between 99999 and 100000, so the order holds while the limit is
    // passed, and the last value must still be 109999.
    ASSERT_EQ(cache.InsertDataAtIndex(100000, ZDataValue(99999.5), ZDataValue(99999.5)), DataError::NoError);
    EXPECT_FALSE(cache.IsDirty());
    EXPECT_EQ(set->GetDataSizeFullAccess(), 110001u);
    EXPECT_TRUE(SortedAndPaired(*set));
    ZDataValue last;
    set->_GetCurrentDataValue(last, true);
    EXPECT_EQ(last.GetValue(), 109999.0);
}

// A window in the middle of a long set gains values: the set's values after
// it move up instead of being overwritten.
TEST_F(DataSetCacheTest, InsertsFarFromTheEndKeepEveryValueAfterTheWindow)
{
    ZDataSet* set = Filled(150000);
    DataSetCache cache(*set);
    ASSERT_EQ(cache.InsertDataAtIndex(1001, ZDataValue(1000.5), ZDataValue(1000.5)), DataError::NoError);
    // The first insert moved the later values up by one, so 1001 now sits at index 1002 and 1001.5
    // belongs at 1003.
    ASSERT_EQ(cache.InsertDataAtIndex(1003, ZDataValue(1001.5), ZDataValue(1001.5)), DataError::NoError);
    EXPECT_EQ(cache.GetWindowStart(), 0);
    EXPECT_EQ(cache.FlushCache(), DataError::NoError);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 150002u);
    EXPECT_TRUE(SortedAndPaired(*set));
    const std::vector<double> values = Independent(*set);
    EXPECT_EQ(values[1001], 1000.5);
    EXPECT_EQ(values[1003], 1001.5);
    // Two inserts below it moved 99999 up to index 100001, the end of the grown window. The last
    // value, 149999, shows that the part beyond the window moved up too.
    EXPECT_EQ(values[100001], 99999.0);
    EXPECT_EQ(values.back(), 149999.0);
}

// Values appended after a window in the middle of the set belong after the
// whole set.
TEST_F(DataSetCacheTest, AnAppendAfterAWindowInTheMiddleGoesToTheEnd)
{
    ZDataSet* set = Filled(150000);
    DataSetCache cache(*set);
    ASSERT_EQ(cache.InsertDataAtIndex(1001, ZDataValue(1000.5), ZDataValue(1000.5)), DataError::NoError);
    // The window covers only the front of the set, so placing these directly behind it, at index
    // 100001, would put them before smaller values and break the order.
    QVector<ZDataValue> tail = Values({400000.0, 400001.0});
    EXPECT_EQ(cache.AppendDataRange(tail, tail), DataError::NoError);
    EXPECT_EQ(cache.FlushCache(), DataError::NoError);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 150003u);
    EXPECT_TRUE(SortedAndPaired(*set));
    EXPECT_EQ(Independent(*set).back(), 400001.0);
}

TEST_F(DataSetCacheTest, ModificationsReplaceInTheWindow)
{
    ZDataSet* set = Filled(10);
    DataSetCache cache(*set);
    // The number stays 4, so only the attribute bit 0x400 can show that the replacement reached
    // the set. The unchanged size of 10 shows that nothing was inserted instead.
    const ZDataValue preview(0x400, 4.0);
    EXPECT_EQ(cache.ModifyDataAtIndex(4, preview, preview), DataError::NoError);
    EXPECT_EQ(cache.GetFirstChangedIndex(), 4);
    EXPECT_EQ(cache.FlushCache(), DataError::NoError);
    ZDataValue stored;
    set->_GetDataAtIndex(4, stored, true);
    EXPECT_EQ(stored.GetAttributes() & 0x400, 0x400u);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 10u);
}

TEST_F(DataSetCacheTest, TheWindowAroundAValueIsFoundBelowInsideAndAbove)
{
    ZDataSet* set = Filled(300000);
    DataSetCache cache(*set);
    unsigned int low = 0;
    unsigned int high = 0;
    cache.CacheDataAroundDataValue(ZDataValue(), low, high);
    EXPECT_EQ(low, DataSetCache::kNoIndex);
    // 250000.25 lies between the values at 250000 and 250001, so the bounds must enclose both
    // indices.
    cache.CacheDataAroundDataValue(ZDataValue(250000.25), low, high);
    EXPECT_LE(low, 250000u);
    EXPECT_GE(high, 250001u);
    EXPECT_EQ(high, unsigned(cache.GetWindowStart() + cache.GetWindowLength() - 1));
    // A value below the whole set gives 0 as the low bound, and one above it gives the last index,
    // 299999, as the high bound.
    cache.CacheDataAroundDataValue(ZDataValue(-5.0), low, high);
    EXPECT_EQ(low, 0u);
    cache.CacheDataAroundDataValue(ZDataValue(1e9), low, high);
    EXPECT_EQ(high, 299999u);
}

TEST_F(DataSetCacheTest, AnInsertIntoAnEmptySetStartsItsWindow)
{
    ZDataSet* set = Filled(0);
    DataSetCache cache(*set);
    // Index 0 is already one past the end here and there is nothing to load, so the flush has to
    // write the window as the set's first content.
    EXPECT_EQ(cache.InsertDataAtIndex(0, ZDataValue(1.0), ZDataValue(1.0)), DataError::NoError);
    EXPECT_EQ(cache.FlushCache(), DataError::NoError);
    EXPECT_EQ(Independent(*set), std::vector<double>({1.0}));
}

} // namespace
