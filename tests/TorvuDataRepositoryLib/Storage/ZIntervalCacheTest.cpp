/*
 * Checks a storage that computes its values from a start, a fixed interval and a count, and keeps
 * states such as excluded or preview per index. Because no value is stored on its own, writes can
 * move the start or change the count, and deletion must leave an unbroken sequence. Lookups turn a
 * value back into its grid position, while the states have to follow their indexes through
 * inserts, deletes, saving and cloning. The last tests convert the sequence into a data cache,
 * which keeps values and states but can also lose a value from the middle.
 */
#include "ComputedStorageSupport.h"
#include "StagingFolder.h"

#include "Storage/ZDataCache.h"
#include "Storage/ZIntervalCache.h"

#include <memory>

using ZData::DataError;
using Rec = IncludeExcludeRecoveryRec;

namespace {

constexpr quint32 kNone = 0xFFFFFFFFu;

// Interval 0.5 after AddData(10.0) four times: 10.0, 10.5, 11.0, 11.5.
std::unique_ptr<ZIntervalCache> FourValues()
{
    auto cache = std::make_unique<ZIntervalCache>(0.5);
    // The first value sets the start; the later ones add to the count and their own number is
    // ignored, which is why four times 10.0 gives a rising sequence.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cache->AddData(ZDataValue(10.0)), DataError::NoError);
    return cache;
}

} // namespace

TEST(IntervalCache, ValuesFollowTheStartAndTheInterval)
{
    auto cache = FourValues();
    EXPECT_EQ(NumbersOf(*cache), (std::vector<double>{10.0, 10.5, 11.0, 11.5}));
    EXPECT_EQ(RangeOf(*cache, 2, 10), (std::vector<double>{11.0, 11.5}));
    // Starts non-empty to show that a failed read clears the value.
    ZDataValue v(1.0);
    EXPECT_EQ(cache->GetDataAtIndex(4, v), DataError::InvalidIndex);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(cache->GetEpsilon(), 1e-9);
    EXPECT_TRUE(cache->IsComputed());
    EXPECT_EQ(cache->GetRegularInterval(), 0.5);
}

TEST(IntervalCache, Lookups)
{
    auto cache = FourValues();
    EXPECT_EQ(cache->GetIndexOfData(ZDataValue(11.0)), 2u);
    EXPECT_EQ(cache->GetIndexOfData(ZDataValue(11.2)), kNone);
    EXPECT_EQ(cache->GetIndexOfData(ZDataValue(12.0)), kNone);
    // 12.0 lies on the grid at (12.0 - 10.0) / 0.5 = 4, one past the last index. GetIndexOfAnyData
    // accepts such a position, GetIndexOfData does not.
    EXPECT_EQ(cache->GetIndexOfAnyData(ZDataValue(12.0)), 4u);
    EXPECT_EQ(cache->GetIndexOfAnyData(ZDataValue(9.0)), kNone);
    EXPECT_EQ(cache->GetIndexOfData(ZDataValue(11.0 - 1e-12)), 2u) << "a hair below a grid point counts as it";
    EXPECT_EQ(cache->GetNearestIndexOfAnyData(ZDataValue(11.2), false, true), 2u);
    EXPECT_EQ(cache->GetNearestIndexOfAnyData(ZDataValue(11.2), true, true), 3u);
    // The next grid point above 11.7 is 12.0 at index 4. With the last flag true the result must
    // be a stored index, so nothing is found; with false, 4 is returned.
    EXPECT_EQ(cache->GetNearestIndexOfAnyData(ZDataValue(11.7), true, true), kNone);
    EXPECT_EQ(cache->GetNearestIndexOfAnyData(ZDataValue(11.7), true, false), 4u);

    struct Case
    {
        double value;
        quint32 index;
        bool found;
    };
    // A value outside the sequence yields the position where it would be placed: 4 after the end,
    // 0 before the start.
    for (const Case c : {Case{12.0, 4, false}, Case{9.0, 0, false}, Case{11.0, 2, true}}) {
        // Set to the opposite of the expected answer, so the check fails if the call leaves it
        // alone.
        bool found = !c.found;
        EXPECT_EQ(cache->FindIndexForValue(ZDataValue(c.value), found), c.index) << c.value;
        EXPECT_EQ(found, c.found) << c.value;
    }
    // For 10.25, which is off the grid, the flag is not written. A caller has to test the index
    // before reading the flag.
    bool untouched = true;
    EXPECT_EQ(cache->FindIndexForValue(ZDataValue(10.25), untouched), kNone);
    EXPECT_TRUE(untouched);
}

TEST(IntervalCache, DeletionKeepsTheSequenceWithoutGaps)
{
    struct Case
    {
        unsigned first, last;
        DataError::Enum result;
        std::vector<double> values;
    };
    // A deletion must touch the first or the last value, since a hole in the middle cannot be
    // expressed by start, interval and count. Removing 0-1 moves the start to 11.0, removing 2-3
    // shortens the count. A last index of 9 is cut to the end, but a first index of 4 is already
    // outside and is refused.
    const Case cases[] = {
        {0, 0, DataError::NoError, {10.5, 11.0, 11.5}},
        {1, 1, DataError::InvalidOperation, {10.0, 10.5, 11.0, 11.5}},
        {2, 3, DataError::NoError, {10.0, 10.5}},
        {0, 1, DataError::NoError, {11.0, 11.5}},
        {2, 9, DataError::NoError, {10.0, 10.5}},
        {4, 5, DataError::InvalidIndex, {10.0, 10.5, 11.0, 11.5}},
        {0, 3, DataError::NoError, {}},
    };
    for (const Case& c : cases) {
        auto cache = FourValues();
        // The 0-0 case goes through the single-value call, the others through the range call, so
        // both paths share one table.
        const DataError::Enum result =
            c.first == c.last && c.first == 0 ? cache->DeleteDataAtIndex(0) : cache->DeleteDataRange(c.first, c.last);
        EXPECT_EQ(result, c.result) << c.first << "-" << c.last;
        EXPECT_EQ(NumbersOf(*cache), c.values) << c.first << "-" << c.last;
    }
    auto emptied = FourValues();
    emptied->DeleteDataRange(0, 3);
    // Once everything is deleted the start is forgotten too, so the next sequence is not tied to
    // 10.0.
    EXPECT_TRUE(emptied->GetStartValue().IsEmpty());
}

TEST(IntervalCache, SettingTheEndValue)
{
    auto cache = FourValues();
    // The new end gives (12.0 - 10.0) / 0.5 + 1 = 5 values. The value gained is marked as preview
    // and so is left out of GetNonPreviewDataSize.
    EXPECT_EQ(cache->SetIntervalEndValue(ZDataValue(12.0), true), DataError::NoError);
    EXPECT_EQ(cache->GetDataSize(), 5u);
    ZDataValue v;
    cache->GetDataAtIndex(4, v);
    EXPECT_EQ(v.GetState(), 0x401u);
    EXPECT_EQ(cache->GetNonPreviewDataSize(), 4u);
    EXPECT_EQ(cache->SetIntervalEndValue(ZDataValue(9.0), false), DataError::InvalidValue);
    // Shortening to 10.5 adds no value, so the preview flag marks nothing here.
    EXPECT_EQ(cache->SetIntervalEndValue(ZDataValue(10.5), true), DataError::NoError);
    EXPECT_EQ(cache->GetDataSize(), 2u);
    EXPECT_EQ(cache->GetNonPreviewDataSize(), 2u) << "the preview index went away with its value";

    ZIntervalCache empty(1.0);
    // Without a start the sequence begins at 0, and an end of 3.0 with interval 1.0 gives four
    // values.
    EXPECT_EQ(empty.SetIntervalEndValue(ZDataValue(3.0), false), DataError::NoError);
    EXPECT_EQ(NumbersOf(empty), (std::vector<double>{0, 1, 2, 3}));
}

TEST(IntervalCache, AttributesOfSingleValues)
{
    auto cache = FourValues();
    // The number 0.0 is ignored, but the state 0x400 is kept for index 4 and marks it as preview.
    EXPECT_EQ(cache->AddData(ZDataValue(0x400u, 0.0)), DataError::NoError);
    EXPECT_EQ(cache->GetNonPreviewDataSize(), 4u);
    QVector<Rec> records;
    // The second argument is a count: indexes 1 and 2 become excluded. A count of zero is refused
    // with InvalidIndex, just like a first index past the end.
    EXPECT_EQ(cache->ExcludeDataRange(1, 2, records), DataError::NoError);
    EXPECT_EQ(records, (QVector<Rec>{{1, 1, 2}}));
    EXPECT_EQ(cache->ExcludeDataRange(5, 1, records), DataError::InvalidIndex);
    EXPECT_EQ(cache->ExcludeDataRange(0, 0, records), DataError::InvalidIndex);
    EXPECT_TRUE(cache->HasExcludedData());
    EXPECT_TRUE(cache->HasExcludedDataInRange(2, 3));
    EXPECT_FALSE(cache->HasNonExcludedDataInRange(1, 2));
    QVector<ZDataValue> range;
    unsigned count = 5;
    cache->GetDataRangeAtIndex(0, count, range);
    EXPECT_EQ(range[1].GetState(), 0x20001u);
    EXPECT_EQ(range[4].GetState(), 0x401u);

    // An insert lengthens the sequence by one and gives its state to index 1. The excluded states
    // move from 1 and 2 to 2 and 3, and the preview state from 4 to 5.
    EXPECT_EQ(cache->InsertDataAtIndex(1, ZDataValue(0x10000u, 0.0)), DataError::NoError);
    EXPECT_EQ(cache->GetDataSize(), 6u);
    ZDataValue v;
    cache->GetDataAtIndex(1, v);
    EXPECT_EQ(v.GetState(), 0x10001u);
    cache->GetDataAtIndex(2, v);
    EXPECT_EQ(v.GetState(), 0x20001u) << "later attributes move up";

    unsigned first = 0, last = 0;
    // Reports the first and last index removed, here both 5 because of the insert above.
    cache->DeleteAllPreviewData(first, last);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 5u);
    EXPECT_EQ(cache->GetDataSize(), 5u);
}

TEST(IntervalCache, WritesMoveOnlyTheStart)
{
    ZIntervalCache cache(2.0);
    // Read as three rows of two columns, taking column 0: 100, 102 and 104. The 1.0, 2.0 and 3.0
    // in between are skipped.
    double raw[] = {100.0, 1.0, 102.0, 2.0, 104.0, 3.0};
    EXPECT_EQ(cache.AddRawDataRange(raw, raw + 6, 3, 2, 0), DataError::NoError);
    EXPECT_EQ(NumbersOf(cache), (std::vector<double>{100, 102, 104}));
    EXPECT_EQ(cache.ModifyDataAtIndex(0, ZDataValue(50.0)), DataError::NoError);
    EXPECT_EQ(NumbersOf(cache), (std::vector<double>{50, 52, 54}));
    EXPECT_EQ(cache.ModifyDataAtIndex(3, ZDataValue(50.0)), DataError::InvalidIndex);
    QVector<ZDataValue> values{ZDataValue(7.0), ZDataValue(8.0)};
    // Writing two values from index 2 reaches index 3, so the count grows to 4. The numbers 7.0
    // and 8.0 are dropped, because index 0 is not among those written.
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(2, values), DataError::NoError);
    EXPECT_EQ(NumbersOf(cache), (std::vector<double>{50, 52, 54, 56}));
    // The offset takes the place of the start instead of being added to it: 50 becomes 1, not 51.
    cache.OffsetValues(1.0);
    EXPECT_EQ(cache.GetCurrentValueOffset(), 1.0);
    EXPECT_EQ(NumbersOf(cache), (std::vector<double>{1, 3, 5, 7}));
    EXPECT_EQ(cache.AddData(ZStringValue(QStringLiteral("1"))), DataError::InvalidOperation);
    // Changing the interval empties the storage and resets the offset, so it has to be set before
    // values are added.
    cache.SetInterval(3.0);
    EXPECT_EQ(cache.GetDataSize(), 0u);
    EXPECT_EQ(cache.GetCurrentValueOffset(), 0.0);
}

TEST(IntervalCache, SaveOpenAndClone)
{
    auto cache = FourValues();
    QVector<Rec> records;
    cache->ExcludeDataRange(2, 1, records);
    // Combines the states for excluded and preview in one value, at index 4.
    cache->AddData(ZDataValue(0x20400u, 0.0));
    QDomDocument doc;
    QDomElement e = doc.createElement("S");
    cache->Save(e);
    EXPECT_EQ(e.attribute("CacheDataCount"), "5");
    EXPECT_EQ(e.attribute("IntervalCacheInterval").toDouble(), 0.5);
    EXPECT_EQ(e.attribute("CacheNumSigDigits"), "1");
    EXPECT_FALSE(e.firstChildElement("AttributeExceptionList").isNull());

    // Built without an interval, so the 0.5 must come from the saved element.
    ZIntervalCache opened;
    opened.Open(e);
    EXPECT_EQ(NumbersOf(opened), NumbersOf(*cache));
    EXPECT_EQ(opened.GetEpsilon(), 1e-9);
    EXPECT_EQ(opened.GetNonPreviewDataSize(), 4u);
    EXPECT_TRUE(opened.HasExcludedDataInRange(2, 2));

    std::unique_ptr<IDataStorage> clone(cache->Clone());
    EXPECT_EQ(NumbersOf(*clone), NumbersOf(*cache));
    EXPECT_EQ(clone->GetNonPreviewDataSize(), 4u);
    EXPECT_TRUE(clone->HasExcludedDataInRange(4, 4));
}

using IntervalToNumbersTest = StagingFolderTest;

TEST_F(IntervalToNumbersTest, ToDataCacheKeepsValuesAndAttributes)
{
    auto cache = FourValues();
    QVector<Rec> records;
    cache->ExcludeDataRange(1, 1, records);
    std::unique_ptr<ZDataCache> numbers(cache->ToDataCache());
    ASSERT_TRUE(numbers);
    EXPECT_EQ(NumbersOf(*numbers), NumbersOf(*cache));
    ZDataValue v;
    numbers->GetDataAtIndex(1, v);
    EXPECT_EQ(v.GetState(), 0x20001u);
    EXPECT_EQ(numbers->GetEpsilon(), 1e-9);
    EXPECT_EQ(numbers->GetNonPreviewDataSize(), 4u);
    // The same deletion inside the interval storage returns InvalidOperation.
    EXPECT_EQ(numbers->DeleteDataAtIndex(1), DataError::NoError) << "and can now lose a value inside";
}

TEST_F(IntervalToNumbersTest, TheStartStaysTheCopysOffset)
{
    auto cache = FourValues();
    std::unique_ptr<ZDataCache> numbers(cache->ToDataCache());
    ASSERT_TRUE(numbers);
    // The copy takes over the start as its offset, which is what lets a later offset move both
    // storages alike: 2.0 gives 2.0 to 3.5 in each, not 12.0 to 13.5.
    EXPECT_EQ(numbers->GetCurrentValueOffset(), 10.0);
    EXPECT_EQ(NumbersOf(*numbers), NumbersOf(*cache));
    // A new offset replaces the start, as it would have in the interval storage.
    numbers->OffsetValues(2.0);
    cache->OffsetValues(2.0);
    EXPECT_EQ(NumbersOf(*numbers), (std::vector<double>{2.0, 2.5, 3.0, 3.5}));
    EXPECT_EQ(NumbersOf(*numbers), NumbersOf(*cache));
}
