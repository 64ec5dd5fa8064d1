/*
 * Checks the numeric storage: reads, searches, inserts, deletions, exclusion, previews, clones,
 * raw writes and block reads. Most tests fill a storage through the fixture, make one change, and
 * compare the values, state words and counts read back. Two rules run through them: the
 * non-preview count must follow every change to bit 0x400, and the bits a block names must cover
 * those its records hold. The last tests follow that second rule through the kinds of write, a
 * full reread and a reopened file.
 */
#include "StagingFolder.h"

#include "Storage/ZDataCache.h"

#include <QDomDocument>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using ZData::DataError;
using Rec = IncludeExcludeRecoveryRec;

namespace {

class DataCacheTest : public StagingFolderTest
{
protected:
    // Maps the storage only on first use, so a test can call it again to append more values with
    // other attributes.
    void Fill(ZDataCache& cache, std::initializer_list<double> values, unsigned attributes = 0)
    {
        if (!cache.IsMapped())
            ASSERT_TRUE(cache.Initialize(10));
        for (double v : values)
            ASSERT_EQ(cache.AddData(ZDataValue(attributes, v)), DataError::NoError);
    }
    // An empty value is shown as -999, so expected lists can state gaps. A test must not store
    // -999 itself, or the two would look alike.
    std::vector<double> Numbers(const IDataStorage& s)
    {
        std::vector<double> out;
        for (unsigned i = 0; i < s.GetDataSize(); ++i) {
            ZDataValue v;
            EXPECT_EQ(s.GetDataAtIndex(i, v), DataError::NoError);
            out.push_back(v.IsEmpty() ? -999.0 : v.GetNumber());
        }
        return out;
    }
    // Gives the state words as read: 1 for a plain number, 0x401 for one stored with attribute
    // 0x400.
    std::vector<unsigned> Words(const IDataStorage& s)
    {
        std::vector<unsigned> out;
        for (unsigned i = 0; i < s.GetDataSize(); ++i) {
            ZDataValue v;
            s.GetDataAtIndex(i, v);
            out.push_back(v.GetState());
        }
        return out;
    }
};

} // namespace

TEST_F(DataCacheTest, ReadsOutsideTheDataAnswerInvalidIndex)
{
    ZDataCache cache(false);
    Fill(cache, {1, 2, 3});
    // Filled beforehand, so the check for emptiness shows that the failed read cleared it.
    ZDataValue v(5.0);
    EXPECT_EQ(cache.GetDataAtIndex(3, v), DataError::InvalidIndex);
    EXPECT_TRUE(v.IsEmpty());
    QVector<ZDataValue> range;
    unsigned count = 10;
    EXPECT_EQ(cache.GetDataRangeAtIndex(3, count, range), DataError::InvalidIndex);
    // The count goes in as the number wanted and comes back as the number given: 10 asked from
    // index 1 of three values returns 2.
    count = 10;
    EXPECT_EQ(cache.GetDataRangeAtIndex(1, count, range), DataError::NoError);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(range.size(), 2);
    EXPECT_EQ(range[1].GetNumber(), 3.0);
    ZStringValue text;
    EXPECT_EQ(cache.GetDataAtIndex(0, text), DataError::NoError);
    EXPECT_EQ(ZDataValue(text).GetNumber(), 1.0);
}

TEST_F(DataCacheTest, SearchesOnAscendingValues)
{
    ZDataCache cache(false);
    cache.SetEpsilon(1e-9);
    Fill(cache, {1, 2, 3});
    EXPECT_TRUE(cache.IsSortedAscending());
    bool found = true;
    // A value not found gets the index where it would be inserted: 2.5 belongs before 3, so 2.
    EXPECT_EQ(cache.FindIndexForValue(ZDataValue(2.5), found), 2u);
    EXPECT_FALSE(found);
    EXPECT_EQ(cache.FindIndexForValue(ZDataValue(2.0), found), 1u);
    EXPECT_TRUE(found);
    struct Case
    {
        double value;
        bool next, mustExist;
        quint32 index;
    };
    // Without next the search takes the lower neighbour, with it the upper: 2.5 gives 1 or 2.
    // Nothing lies below 0.5, so that fails even when the index need not exist. Above 3.5 the
    // answer is 3, one past the end, but only if the index need not exist. An exact 3.0 gives its
    // own index.
    for (const Case c : {Case{2.5, false, true, 1}, Case{2.5, true, true, 2}, Case{0.5, false, false, 0xFFFFFFFFu},
                         Case{3.5, true, true, 0xFFFFFFFFu}, Case{3.5, true, false, 3}, Case{3.0, true, true, 2}})
        EXPECT_EQ(cache.GetNearestIndexOfAnyData(ZDataValue(c.value), c.next, c.mustExist), c.index)
            << c.value << c.next << c.mustExist;
}

TEST_F(DataCacheTest, SearchesCompareTheValuesWithTheirOffset)
{
    ZDataCache cache(false);
    cache.SetEpsilon(1e-9);
    Fill(cache, {1, 2, 3});
    // From here the values read as 11, 12 and 13 while the stored ones stay 1, 2 and 3. A search
    // for 12 therefore hits index 1, and 2 is not found.
    cache.OffsetValues(10.0);
    ZDataValue v;
    cache.GetDataAtIndex(0, v);
    EXPECT_EQ(v.GetNumber(), 11.0);
    EXPECT_EQ(cache.GetIndexOfData(ZDataValue(12.0)), 1u);
    EXPECT_EQ(cache.GetIndexOfData(ZDataValue(2.0)), 0xFFFFFFFFu);
    bool found = false;
    EXPECT_EQ(cache.FindIndexForValue(ZDataValue(12.0), found), 1u);
    EXPECT_TRUE(found);
    // 12.5 has 12 below it at index 1, whereas 2.5 lies under the smallest offset value, 11, and
    // has no lower neighbour.
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(ZDataValue(12.5), false, true), 1u);
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(ZDataValue(2.5), false, true), 0xFFFFFFFFu);
    EXPECT_EQ(cache.ModifyDataAtIndex(0, ZDataValue(5.0)), DataError::NoError);
    cache.GetDataAtIndex(0, v);
    EXPECT_EQ(v.GetNumber(), 15.0) << "stored as given, read with the offset";
}

TEST_F(DataCacheTest, UnsortedAndEmptyStoragesHaveNoBinarySearch)
{
    ZDataCache equal(false);
    equal.SetEpsilon(1e-9);
    // Two equal neighbours are enough to count as unsorted, so the binary searches refuse while
    // the plain scan finds the first 2.
    Fill(equal, {1, 2, 2, 3});
    bool found = true;
    EXPECT_EQ(equal.FindIndexForValue(ZDataValue(2.0), found), 0xFFFFFFFFu);
    EXPECT_TRUE(found) << "left untouched";
    EXPECT_EQ(equal.GetNearestIndexOfAnyData(ZDataValue(2.0), false, false), 0xFFFFFFFFu);
    EXPECT_EQ(equal.GetIndexOfData(ZDataValue(2.0)), 1u) << "exact matches still scan";

    ZDataCache one(false), none(false);
    Fill(one, {4});
    ASSERT_TRUE(none.Initialize(0));
    EXPECT_TRUE(one.IsSortedAscending());
    EXPECT_FALSE(none.IsSortedAscending());
    // An empty storage answers differently from an unsorted one: it returns the insert position 0
    // and does set found to false.
    found = true;
    EXPECT_EQ(none.FindIndexForValue(ZDataValue(1.0), found), 0u);
    EXPECT_FALSE(found);

    ZDataCache descending(false);
    Fill(descending, {3, 2, 1});
    EXPECT_FALSE(descending.IsSortedAscending());
    // IsSortedAscending only answers no for a falling order; CheckSort is what settles the state
    // as Descending.
    descending.CheckSort();
    EXPECT_EQ(descending.GetSortState(), ZDataCache::Descending);
    // Appending 0 would keep 3, 2, 1 descending, yet the state is dropped and must be worked out
    // again by the next check.
    EXPECT_EQ(descending.AddData(ZDataValue(0.0)), DataError::NoError);
    EXPECT_EQ(descending.GetSortState(), ZDataCache::SortUnknown) << "every change forgets the order";
}

TEST_F(DataCacheTest, InsertingPastTheEndFillsWithEmptyValues)
{
    ZDataCache cache(false);
    Fill(cache, {1, 2, 3});
    // Index 5 with three values leaves 3 and 4 as empty values in between.
    EXPECT_EQ(cache.InsertDataAtIndex(5, ZDataValue(9.0)), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1, 2, 3, -999, -999, 9}));
    EXPECT_EQ(cache.InsertDataAtIndex(1, ZDataValue(0x400u, 7.0)), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1, 7, 2, 3, -999, -999, 9}));
    // Seven values less the one preview give 6: empty fillers count as non-preview.
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 6u);

    QVector<ZDataValue> two{ZDataValue(20.0), ZDataValue(21.0)};
    EXPECT_EQ(cache.InsertDataRangeAtIndex(0, two), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{20, 21, 1, 7, 2, 3, -999, -999, 9}));
    // Nine values and an insert at 11 leave gaps at 9 and 10, so the size is 13 and, less the
    // preview 7, the count is 12.
    EXPECT_EQ(cache.InsertDataRangeAtIndex(11, two), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 13u);
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 12u);
}

TEST_F(DataCacheTest, ClearingTheLastValuesTrimsTrailingEmptyValues)
{
    for (bool keep : {false, true}) {
        ZDataCache cache(keep);
        Fill(cache, {1, 2, 3});
        // Clearing the middle value trims nothing, since 3 still follows it. Clearing the last one
        // then removes both empty values and leaves one, unless the storage keeps trailing empty
        // values.
        ASSERT_EQ(cache.ModifyDataAtIndex(1, ZDataValue()), DataError::NoError);
        ASSERT_EQ(cache.ModifyDataAtIndex(2, ZDataValue()), DataError::NoError);
        EXPECT_EQ(cache.GetDataSize(), keep ? 3u : 1u) << keep;
        EXPECT_EQ(cache.GetNonPreviewDataSize(), cache.GetDataSize());
    }
}

TEST_F(DataCacheTest, RangeModificationsReplaceAndAppend)
{
    ZDataCache cache(false);
    Fill(cache, {1, 2, 3});
    QVector<ZDataValue> values{ZDataValue(0x400u, 8.0), ZDataValue(9.0)};
    // The preview 8 replaces the 3 and the 9 is appended, so of four values three are non-preview.
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(2, values), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1, 2, 8, 9}));
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 3u);
    // Writing at 6 with four values leaves gaps at 4 and 5. Of the eight values, those at 2 and 6
    // are previews, hence 6.
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(6, values), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1, 2, 8, 9, -999, -999, 8, 9}));
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 6u);
}

TEST_F(DataCacheTest, Deletions)
{
    ZDataCache cache(false);
    Fill(cache, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(cache.DeleteDataAtIndex(6), DataError::InvalidIndex);
    EXPECT_EQ(cache.DeleteDataAtIndex(0), DataError::NoError);
    // Reversed bounds are refused. So is a range starting at 5, because the deletion above left
    // five values.
    EXPECT_EQ(cache.DeleteDataRange(3, 2), DataError::InvalidIndex);
    EXPECT_EQ(cache.DeleteDataRange(5, 9), DataError::InvalidIndex);
    // Both bounds are included: indexes 1 and 2 of 1, 2, 3, 4, 5 go, leaving 1, 4, 5. A last index
    // past the end is cut, as the next deletion shows.
    EXPECT_EQ(cache.DeleteDataRange(1, 2), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1, 4, 5}));
    EXPECT_EQ(cache.DeleteDataRange(1, 100), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1}));
    // One record takes twelve bytes.
    EXPECT_EQ(cache.GetUsedBytes(), 12u);
}

TEST_F(DataCacheTest, ExclusionReportsTheRunsThatChanged)
{
    ZDataCache cache(false);
    Fill(cache, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    QVector<Rec> records;
    ASSERT_EQ(cache.ExcludeDataRange(3, 1, records), DataError::NoError);
    records.clear();
    // The second argument is a count here, so this covers 2 to 5. Index 3 is already excluded, and
    // only the runs 2-2 and 4-5 are reported. In a record, 1 stands for excluding and 2 for
    // including, followed by the first and last index.
    EXPECT_EQ(cache.ExcludeDataRange(2, 4, records), DataError::NoError);
    EXPECT_EQ(records, (QVector<Rec>{{1, 2, 2}, {1, 4, 5}}));
    records.clear();
    EXPECT_EQ(cache.IncludeDataRange(0, 10, records), DataError::NoError);
    EXPECT_EQ(records, (QVector<Rec>{{2, 2, 5}}));
    EXPECT_FALSE(cache.HasExcludedData());
    EXPECT_EQ(cache.ExcludeDataRange(10, 1, records), DataError::InvalidIndex);
    // The call adds to the list instead of replacing it, so it is cleared before each comparison;
    // the zero-length call below leaves the one record there.
    records.clear();
    EXPECT_EQ(cache.ExcludeDataRange(8, 5, records), DataError::NoError) << "cut at the end";
    EXPECT_EQ(records, (QVector<Rec>{{1, 8, 9}}));
    EXPECT_EQ(cache.ExcludeDataRange(0, 0, records), DataError::NoError);
    EXPECT_EQ(records.size(), 1);
}

TEST_F(DataCacheTest, ExclusionTests)
{
    ZDataCache cache(false);
    Fill(cache, {0, 1, 2, 3});
    QVector<Rec> records;
    cache.ExcludeDataRange(1, 2, records);
    struct Case
    {
        unsigned first, last;
        bool excluded, nonExcluded;
    };
    // Bounds are inclusive and a last index past the end is allowed: 2 to 9 sees the excluded 2
    // and the included 3. Reversed ranges and ranges beyond the data hold neither kind. A last
    // index of 0xFFFFFFFF also gives false twice, so it does not mean "to the end".
    for (const Case c : {Case{0, 0, false, true}, Case{1, 2, true, false}, Case{2, 9, true, true},
                         Case{2, 1, false, false}, Case{0, 0xFFFFFFFFu, false, false}, Case{5, 9, false, false}}) {
        EXPECT_EQ(cache.HasExcludedDataInRange(c.first, c.last), c.excluded) << c.first << "-" << c.last;
        EXPECT_EQ(cache.HasNonExcludedDataInRange(c.first, c.last), c.nonExcluded) << c.first << "-" << c.last;
    }
    EXPECT_TRUE(cache.HasExcludedData());
}

TEST_F(DataCacheTest, PreviewValues)
{
    ZDataCache cache(false);
    Fill(cache, {1, 2, 3});
    Fill(cache, {4, 5, 6}, 0x400u);
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 3u);

    // Cloned before the deletion below, so the clone still has its three previews to convert at
    // the end.
    std::unique_ptr<IDataStorage> clone(cache.Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetNonPreviewDataSize(), 3u);

    unsigned first = 0, last = 0;
    cache.DeleteAllPreviewData(first, last);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 5u);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1, 2, 3}));
    // With no previews left, both outputs become 0xFFFFFFFF and the data stays as it is.
    cache.DeleteAllPreviewData(first, last);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(cache.GetDataSize(), 3u);

    clone->ConvertAllPreviewDataToKeptData(first, last);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 5u);
    EXPECT_EQ(clone->GetNonPreviewDataSize(), 6u);
    // Converting takes bit 0x400 off the last three words and leaves only the number bit, so all
    // six are equal.
    EXPECT_EQ(Words(*clone), (std::vector<unsigned>(6, 1u)));
}

TEST_F(DataCacheTest, ACloneHasItsOwnFileAndNoOffset)
{
    ZDataCache cache(true);
    Fill(cache, {1, 2});
    cache.OffsetValues(3.0);
    cache.SetEpsilon(1e-3);
    std::unique_ptr<ZDataCache> clone(static_cast<ZDataCache*>(cache.Clone()));
    ASSERT_TRUE(clone);
    EXPECT_NE(clone->GetRelativePath(), cache.GetRelativePath());
    // The clone gets the stored values, not the offset ones: 1 and 2, where the original reads 4
    // and 5.
    EXPECT_EQ(Numbers(*clone), (std::vector<double>{1, 2}));
    EXPECT_EQ(clone->GetCurrentValueOffset(), 0.0);
    // The tolerance is not carried over: the clone has the machine epsilon of a double, not the
    // 1e-3 set above. The flag for trailing empty values is carried over.
    EXPECT_EQ(clone->GetEpsilon(), 2.220446049250313e-16);
    EXPECT_TRUE(clone->GetKeepTrailingEmptyValues());
    EXPECT_EQ(clone->AddData(ZDataValue(3.0)), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 2u);
}

TEST_F(DataCacheTest, RawAppendsTakeEveryStrideThDouble)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    double pairs[] = {0.0, 10.0, 1.0, 11.0, 2.0, 12.0};
    // Three values at a stride of two, starting at the second double, pick 10, 11 and 12. The
    // attribute goes into each word beside the number bit, giving 0x401, and as previews they
    // leave the non-preview count at 0.
    EXPECT_EQ(cache.AddRawDataRange(pairs + 1, pairs + 6, 3, 2, 0x400u), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(Words(cache), (std::vector<unsigned>(3, 0x401u)));
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 0u);
    EXPECT_EQ(cache.AddRawDataRange(pairs, pairs + 6, 3, 2, 0), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{10, 11, 12, 0, 1, 2}));
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 3u);
}

TEST_F(DataCacheTest, RawWritesOfTheTransportAreCounted)
{
    ZDataCache cache(false);
    Fill(cache, {1, 2});
    ASSERT_TRUE(cache.EnsureCapacity(3));
    // Records written straight into the mapping are not part of the data until the review below.
    // It takes the first byte and the byte after the last, raises the size to 4 and counts only
    // the 4.0 as non-preview.
    ZDataValue(0x400u, 3.0).StoreValueInBuffer(cache.GetDataPtr(2));
    ZDataValue(4.0).StoreValueInBuffer(cache.GetDataPtr(3));
    cache.ReviewNewRawDataBytesAfterWrite(cache.GetDataPtr(2), cache.GetDataPtr(4));
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 3u);
    EXPECT_EQ(cache.GetUsedBytes(), 48u);
    // Overwriting a record in place changes no size, but the count would stay at 3 without a
    // recount. Records 0 and 2 are now previews, which leaves 2.
    ZDataValue(0x400u, 1.0).StoreValueInBuffer(cache.GetDataPtr(0));
    cache.ReviewExistingRawDataBytesAfterWrite(4);
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 2u);
}

TEST_F(DataCacheTest, OperationsOnTextAreRefused)
{
    ZDataCache cache(false);
    Fill(cache, {1});
    QVector<ZStringValue> texts{ZStringValue(QStringLiteral("2"))};
    ZDataValue out;
    EXPECT_EQ(cache.AddDataRange(texts), DataError::InvalidOperation);
    EXPECT_EQ(cache.InsertDataRangeAtIndex(0, texts), DataError::InvalidOperation);
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(0, texts), DataError::InvalidOperation);
    EXPECT_EQ(cache.SetIntervalEndValue(ZDataValue(1.0), false), DataError::InvalidOperation);
    EXPECT_EQ(cache.EvaluateAt(ZDataValue(1.0), out), DataError::InvalidOperation);
    // Single texts are accepted, unlike ranges of them: "2.5" is stored as a number and "abc" as
    // an empty value.
    EXPECT_EQ(cache.AddData(ZStringValue(QStringLiteral("2.5"))), DataError::NoError);
    EXPECT_EQ(cache.AddData(ZStringValue(QStringLiteral("abc"))), DataError::NoError);
    EXPECT_EQ(Numbers(cache), (std::vector<double>{1, 2.5, -999}));
    EXPECT_EQ(cache.GetIndexOfData(ZStringValue(QStringLiteral("1"))), 0xFFFFFFFFu);
}

// Range reads of every length give the very values one-at-a-time reads give,
// whichever way the values were written (through the mapping or the file).
TEST_F(DataCacheTest, LongRangeReadsGiveTheValuesOfSingleReads)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    // Short appends store through the mapping, a long one through the file.
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(cache.AddData(ZDataValue(i % 3 ? 0u : 0x400u, 0.1 * i)), DataError::NoError);
    QVector<ZDataValue> block;
    // Mixes empty values, excluded ones (0x20000) and plain ones, with numbers on both sides of
    // zero, so that a range read cannot pass by getting only one kind right.
    for (int i = 0; i < 20000; ++i)
        block.append(i % 97 == 0 ? ZDataValue() : ZDataValue(i % 5 ? 0u : 0x20000u, std::sqrt(double(i)) - 70.0));
    ASSERT_EQ(cache.AddDataRange(block), DataError::NoError);
    // Changes through the mapping after the long write, on both sides of a chunk edge.
    for (unsigned index : {700u + 4095u, 700u + 4096u, 12345u})
        ASSERT_EQ(cache.ModifyDataAtIndex(index, ZDataValue(0x400u, -1.0 / 3.0)), DataError::NoError);
    // The offset must show in range reads just as in single reads.
    cache.OffsetValues(0.25);
    const unsigned size = cache.GetDataSize();
    ASSERT_EQ(size, 20700u);
    struct Case
    {
        unsigned first, count;
    };
    // Besides the whole storage, the ranges cross the seam at 700 between single appends and the
    // block, take in the changed records at 4795 and 4796, and run past the end, where 7000 is cut
    // to 5000.
    const Case cases[] = {{0, size}, {3, 9000}, {699, 2}, {4790, 4097}, {size - 5000, 7000}, {100, 2700}};
    for (const Case& c : cases) {
        unsigned count = c.count;
        QVector<ZDataValue> range;
        ASSERT_EQ(cache.GetDataRangeAtIndex(c.first, count, range), DataError::NoError);
        ASSERT_EQ(count, std::min(c.count, size - c.first));
        ASSERT_EQ(range.size(), int(count));
        for (unsigned i = 0; i < count; ++i) {
            ZDataValue single;
            ASSERT_EQ(cache.GetDataAtIndex(c.first + i, single), DataError::NoError);
            ASSERT_EQ(range[int(i)].GetState(), single.GetState()) << "from " << c.first << " at " << i;
            const double ours = range[int(i)].GetNumber();
            const double theirs = single.GetNumber();
            // Comparing bytes is stricter than comparing doubles: it tells 0.0 from -0.0 and lets
            // equal NaN patterns match.
            ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << "from " << c.first << " at " << i;
        }
    }
}

namespace {

// Whether a read of every record hands them over as a block that may have these state bits.
bool BlockMayHave(const ZDataCache& cache, unsigned bits)
{
    // Stays false when no block is handed over, so a true answer needs a block that was really
    // seen.
    bool may = false;
    unsigned count = cache.GetDataSize();
    auto sink = MakeDataBlockSink([&](const ZDataBlock& block) {
        may = block.MayHaveStateBits(bits);
        return false;
    });
    EXPECT_EQ(cache.ReadBlocks(0, count, sink), DataError::NoError);
    return may;
}

// Looked for together where a storage should have neither bit; 0x400 is the preview mark.
constexpr unsigned kMarks = 0x100u | 0x400u;

} // namespace

// A block names every bit its records' state words may have, so that a reader
// after a few bits can tell it need not read them; each kind of write names
// the bits it stores.
TEST_F(DataCacheTest, BlocksNameEveryStateBitTheirRecordsMayHave)
{
    struct Case
    {
        const char* what;
        std::function<void(ZDataCache&)> change;
        unsigned bits;
    };
    // Static so that the raw append's lambda can use it without a capture.
    static double pairs[] = {7.0, 8.0};
    const ZDataValue marked(0x401u, 9.0);
    const ZDataValue interpolated(0x101u, -9.0);
    const std::vector<Case> cases{
        {"an append", [&](ZDataCache& c) { c.AddData(interpolated); }, 0x100u},
        {"a range append",
         [&](ZDataCache& c) {
             QVector<ZDataValue> v{ZDataValue(4.0), marked};
             c.AddDataRange(v);
         },
         0x400u},
        {"a raw append", [](ZDataCache& c) { c.AddRawDataRange(pairs, pairs + 2, 2, 1, 0x400u); }, 0x400u},
        {"an insert", [&](ZDataCache& c) { c.InsertDataAtIndex(1, interpolated); }, 0x100u},
        {"a range insert",
         [&](ZDataCache& c) {
             QVector<ZDataValue> v{marked};
             c.InsertDataRangeAtIndex(0, v);
         },
         0x400u},
        {"a modification", [&](ZDataCache& c) { c.ModifyDataAtIndex(0, interpolated); }, 0x100u},
        {"a range modification past the end",
         [&](ZDataCache& c) {
             // Written at index 2 of three values, this replaces one and appends two, so the
             // marked value lies past the old end.
             QVector<ZDataValue> v{ZDataValue(5.0), ZDataValue(6.0), marked};
             c.ModifyDataRangeAtIndex(2, v);
         },
         0x400u},
        {"an exclusion",
         [](ZDataCache& c) {
             QVector<Rec> records;
             c.ExcludeDataRange(0, 1, records);
         },
         0x20000u},
        {"a raw write of the transport",
         [&](ZDataCache& c) {
             ASSERT_TRUE(c.EnsureCapacity(3));
             interpolated.StoreValueInBuffer(c.GetDataPtr(3));
             c.ReviewNewRawDataBytesAfterWrite(c.GetDataPtr(3), c.GetDataPtr(4));
         },
         0x100u},
        {"a staged append",
         [&](ZDataCache& c) {
             // The append takes the staged records as written.
             QVector<ZDataValue> v{ZDataValue(4.0), marked};
             ASSERT_TRUE(c.StageAppend(v.constData(), 0, 2));
             c.AddDataRange(v);
         },
         0x400u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZDataCache cache(false);
        Fill(cache, {1, 2, 3});
        // Checked before the change, so that a true answer afterwards can only come from the write
        // under test.
        EXPECT_FALSE(BlockMayHave(cache, kMarks)) << "plain values have no marks";
        c.change(cache);
        EXPECT_TRUE(BlockMayHave(cache, c.bits));
        // Collects the bits really stored, so each of them is checked and not just the one the
        // case lists. A bit held but not named would let a reader skip records it needs.
        unsigned all = 0;
        for (unsigned word : Words(cache))
            all |= word;
        for (unsigned bit = 0; bit < 32; ++bit)
            if (all & (1u << bit))
                EXPECT_TRUE(BlockMayHave(cache, 1u << bit)) << "bit " << bit;
    }
}

// An overwrite or deletion may leave a bit named that no record has any
// more; where every record is read again, the block names only what is stored.
TEST_F(DataCacheTest, ReadingEveryRecordAgainNamesOnlyTheBitsStored)
{
    ZDataCache cache(false);
    Fill(cache, {1, 2});
    Fill(cache, {3}, 0x400u);
    Fill(cache, {4}, 0x100u);
    unsigned first = 0, last = 0;
    // The conversion clears 0x400 in the third record, and the block stops naming it; the fourth
    // record keeps 0x100 named until it is deleted.
    cache.ConvertAllPreviewDataToKeptData(first, last);
    EXPECT_FALSE(BlockMayHave(cache, 0x400u));
    EXPECT_TRUE(BlockMayHave(cache, 0x100u));
    ASSERT_EQ(cache.DeleteDataRange(3, 3), DataError::NoError);
    EXPECT_FALSE(BlockMayHave(cache, kMarks));
    Fill(cache, {5}, 0x400u);
    // Clearing must also forget the named bits, or the 0x400 of the value 5 would still be named
    // for the plain 6.
    cache.ClearCache();
    Fill(cache, {6});
    EXPECT_FALSE(BlockMayHave(cache, kMarks));
}

// An opened file's records are not read on opening: until they are, a block may have any bit.
TEST_F(DataCacheTest, AnOpenedFilesBlocksMayHaveAnyBit)
{
    QDomDocument document;
    QDomElement element = document.createElement("Storage");
    {
        ZDataCache cache(false);
        Fill(cache, {1, 2, 3});
        cache.Save(element);
    }
    ZDataCache opened(false);
    opened.Open(element);
    ASSERT_EQ(opened.GetDataSize(), 3u);
    // True although the three saved values are plain: a false here would claim something about
    // records not yet read.
    EXPECT_TRUE(BlockMayHave(opened, kMarks));
    // After this deletion the block names only the bits of the two values left, which have no
    // marks.
    ASSERT_EQ(opened.DeleteDataRange(2, 2), DataError::NoError);
    EXPECT_FALSE(BlockMayHave(opened, kMarks));
}
