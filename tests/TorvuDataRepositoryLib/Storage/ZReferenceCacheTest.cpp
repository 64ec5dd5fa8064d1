#include "NumberBits.h"
#include "StagingFolder.h"

#include "FakeDataRead.h"
#include "Storage/ZReferenceCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using ZData::DataError;

namespace {

constexpr quint32 kNone = 0xFFFFFFFFu;

ZDataValue Ref(double index)
{
    return ZDataValue(0x200u, index);
}

class ReferenceCacheTest : public StagingFolderTest
{
protected:
    void SetUp() override
    {
        StagingFolderTest::SetUp();
        mData.mValues = FakeDataRead::Ramp(20, 100.0); // index i reads 100 + i
        ASSERT_TRUE(mCache.Initialize(0));
    }
    void Records(std::initializer_list<ZDataValue> records)
    {
        for (const ZDataValue& r : records)
            ASSERT_EQ(mCache.AddData(r), DataError::NoError);
    }

    FakeDataRead mData;
    ZReferenceCache mCache{&mData};
};

} // namespace

TEST_F(ReferenceCacheTest, SingleReadsFollowTheReference)
{
    Records({Ref(10), ZDataValue(5.0), Ref(25)});
    ZDataValue v;
    EXPECT_EQ(mCache.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 110.0);
    EXPECT_EQ(mCache.GetDataAtIndex(1, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 5.0) << "a gap reads as its record";
    EXPECT_EQ(mCache.GetDataAtIndex(2, v), DataError::InvalidIndex) << "the data's own answer";
    EXPECT_EQ(mCache.GetDataAtIndex(3, v), DataError::InvalidIndex);
    ZStringValue t;
    EXPECT_EQ(mCache.GetDataAtIndex(0, t), DataError::InvalidOperation);

    ZReferenceCache unbound(nullptr);
    ASSERT_TRUE(unbound.Initialize(0));
    unbound.AddData(Ref(1));
    EXPECT_EQ(unbound.GetDataAtIndex(0, v), DataError::UnitializedStorage);
}

TEST_F(ReferenceCacheTest, RangeReadsAskTheDataOnce)
{
    Records({Ref(10), ZDataValue(5.0), Ref(12), Ref(30)});
    QVector<ZDataValue> out;
    unsigned count = 10;
    EXPECT_EQ(mCache.GetDataRangeAtIndex(0, count, out), DataError::NoError);
    ASSERT_EQ(mData.mRangeReads.size(), 1u);
    EXPECT_EQ(mData.mRangeReads[0], std::make_pair(10u, 21u));
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].GetNumber(), 110.0);
    EXPECT_EQ(out[1].GetNumber(), 5.0);
    EXPECT_EQ(out[2].GetNumber(), 112.0);

    mData.mFailReads = true;
    count = 4;
    EXPECT_EQ(mCache.GetDataRangeAtIndex(0, count, out), DataError::StorageBufferError);
}

TEST_F(ReferenceCacheTest, ReferencesThatCannotBeReplacedInTheMiddleBecomeEmpty)
{
    Records({Ref(18), Ref(25), ZDataValue(1.0), Ref(19)});
    QVector<ZDataValue> out;
    unsigned count = 4;
    EXPECT_EQ(mCache.GetDataRangeAtIndex(0, count, out), DataError::NoError);
    ASSERT_EQ(count, 3u) << "the unreplaced reference at the end is dropped";
    EXPECT_EQ(out[0].GetNumber(), 118.0);
    EXPECT_TRUE(out[1].IsEmpty()) << "the reference that stopped the replacing";
    EXPECT_EQ(out[2].GetNumber(), 1.0);

    ZReferenceCache gaps(&mData);
    ASSERT_TRUE(gaps.Initialize(0));
    gaps.AddData(ZDataValue(3.0));
    count = 1;
    EXPECT_EQ(gaps.GetDataRangeAtIndex(0, count, out), DataError::NoError);
    EXPECT_TRUE(mData.mRangeReads.size() == 1u) << "no reference, no read";
}

TEST_F(ReferenceCacheTest, NonPreviewSizeCountsTheLeadingKeptValues)
{
    Records({Ref(0), Ref(1), Ref(2), Ref(3)});
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 4u) << "not collecting preview data";
    mData.mCollectingPreview = true;
    mData.mValues[2] = ZDataValue(0x400u, 102.0);
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 2u);
    mData.mHasInfo = false;
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 0u);
}

TEST_F(ReferenceCacheTest, ReferenceLookups)
{
    Records({Ref(10), ZDataValue(0.0), Ref(12)});
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(1, true), 12u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(1, false), 10u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(5, false), 12u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(5, true), kNone);
    EXPECT_EQ(mCache.GetIndexOfValidReference(ZDataValue(12.0)), 2u);
    EXPECT_EQ(mCache.GetIndexOfValidReference(ZDataValue(11.0)), kNone);
    EXPECT_EQ(mCache.GetLastValidReferenceIndex(), 12u);
    EXPECT_EQ(mCache.GetLastValidReferenceIndex(1), 10u);

    ZReferenceCache empty(&mData);
    EXPECT_EQ(empty.GetLastValidReferenceIndex(), kNone);
    EXPECT_EQ(empty.GetReferenceIndexAtIndex(0, false), kNone);
}

TEST_F(ReferenceCacheTest, OnlyAppendsAndRangeDeletionsWrite)
{
    Records({Ref(1), Ref(2), Ref(3)});
    QVector<ZDataValue> values{Ref(4)};
    EXPECT_EQ(mCache.InsertDataAtIndex(0, Ref(0)), DataError::InvalidOperation);
    EXPECT_EQ(mCache.ModifyDataAtIndex(0, Ref(0)), DataError::InvalidOperation);
    EXPECT_EQ(mCache.ModifyDataRangeAtIndex(0, values), DataError::InvalidOperation);
    EXPECT_EQ(mCache.DeleteDataAtIndex(0), DataError::InvalidOperation);
    EXPECT_EQ(mCache.DeleteDataRange(0, 1), DataError::NoError);
    EXPECT_EQ(mCache.AddDataRange(values), DataError::NoError);
    EXPECT_EQ(mCache.GetDataSize(), 2u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(0, true), 3u);
    EXPECT_EQ(mCache.Clone(), nullptr);
    std::unique_ptr<ZStorageCacheBase> like(mCache.CreateLikeCache());
    EXPECT_FALSE(like->IsMapped());
    EXPECT_EQ(like->GetStorageType(), ZData::DataStorageType::ReferenceCache);
}

namespace {

ZDataValue RecordOf(unsigned int state, double number)
{
    ZDataValue v;
    v.SetState(state);
    v.SetNumber(number);
    return v;
}

// Records of every sort: references the codes hold alone and all the others.
std::vector<ZDataValue> MixedRecords()
{
    return {Ref(0),
            Ref(1),
            Ref(1073741823.0),
            Ref(1073741824.0),
            Ref(4000000000.0),
            Ref(2.5),
            Ref(-0.0),
            Ref(-3.0),
            RecordOf(0x201u, std::nan("")),
            RecordOf(0x601u, 7.0),
            RecordOf(0x601u, 1073741824.0),
            RecordOf(0x203u, 5.0),
            RecordOf(0x10000201u, 9.0),
            ZDataValue(),
            RecordOf(0u, 5.0),
            RecordOf(0u, -0.0),
            RecordOf(0x101u, 1.5),
            ZDataValue(3.0),
            RecordOf(0x600u, 4.0)};
}

void ExpectRecords(const ZReferenceCache& cache, const std::vector<ZDataValue>& expected)
{
    ASSERT_EQ(cache.GetDataSize(), expected.size());
    for (unsigned int i = 0; i < expected.size(); ++i) {
        const ZDataValue r = cache.Record(i);
        ASSERT_EQ(r.GetState(), expected[i].GetState()) << i;
        ASSERT_EQ(BitsOf(r.GetNumber()), BitsOf(expected[i].GetNumber())) << i;
    }
}

// The records added as alignment adds them: codes, and the records of their own apart.
DataError::Enum AppendAsCodes(ZReferenceCache& cache, const std::vector<ZDataValue>& records)
{
    std::vector<quint32> codes;
    std::vector<quint32> states;
    std::vector<double> numbers;
    for (const ZDataValue& r : records) {
        quint32 code = 0;
        if (ZReferenceCache::CodeOf(r, code)) {
            codes.push_back(code);
        } else {
            codes.push_back(ZReferenceCache::kOtherCode + quint32(states.size()));
            states.push_back(r.GetState());
            numbers.push_back(r.GetNumber());
        }
    }
    return cache.AppendCodes(codes.data(), unsigned(codes.size()), states.data(), numbers.data(),
                             unsigned(states.size()));
}

// The records added as bits where they are gaps and references going up by one, else as codes.
DataError::Enum AppendAsRun(ZReferenceCache& cache, const std::vector<ZDataValue>& records)
{
    std::vector<quint64> bits((records.size() + 63) / 64 + 1, 0);
    quint32 first = 0;
    unsigned int codes = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        quint32 code = 0;
        if (!ZReferenceCache::CodeOf(records[i], code))
            return AppendAsCodes(cache, records);
        if (code == ZReferenceCache::kGapCode)
            continue;
        if (code >= ZReferenceCache::kPreviewCode || (codes > 0 && code != first + codes))
            return AppendAsCodes(cache, records);
        if (codes == 0)
            first = code;
        bits[i / 64] |= quint64(1) << (i % 64);
        ++codes;
    }
    // Bits past the positions are no business of the cache's.
    bits.back() = ~quint64(0);
    if (records.size() % 64 != 0)
        bits[records.size() / 64] |= ~quint64(0) << (records.size() % 64);
    return cache.AppendRun(bits.data(), unsigned(records.size()), first, codes);
}

// The records added one of four ways: one by one, as one range, as codes, or as bits.
DataError::Enum AddOneWay(ZReferenceCache& cache, const std::vector<ZDataValue>& records, unsigned int way)
{
    if (way == 3)
        return AppendAsRun(cache, records);
    if (way == 0) {
        for (const ZDataValue& r : records) {
            const DataError::Enum added = cache.AddData(r);
            if (added != DataError::NoError)
                return added;
        }
        return DataError::NoError;
    }
    if (way == 1)
        return cache.AddDataRange(records.data(), unsigned(records.size()));
    return AppendAsCodes(cache, records);
}

// Positions first..last go from the cache and from its model alike.
void DeleteFromBoth(ZReferenceCache& cache, std::vector<ZDataValue>& model, unsigned int first, unsigned int last)
{
    ASSERT_EQ(cache.DeleteDataRange(first, last), DataError::NoError);
    model.erase(model.begin() + first, model.begin() + std::min<size_t>(model.size(), size_t(last) + 1));
    ExpectRecords(cache, model);
}

} // namespace

TEST_F(ReferenceCacheTest, EveryRecordComesBackBitForBitHoweverItWasAdded)
{
    const std::vector<ZDataValue> records = MixedRecords();
    for (const ZDataValue& r : records)
        ASSERT_EQ(mCache.AddData(r), DataError::NoError);
    QVector<ZDataValue> range(records.begin(), records.end());
    ASSERT_EQ(mCache.AddDataRange(range), DataError::NoError);
    ASSERT_EQ(mCache.AddDataRange(records.data(), unsigned(records.size())), DataError::NoError);
    // As codes: those with a code of their own by it, the rest as records of their own.
    ASSERT_EQ(AppendAsCodes(mCache, records), DataError::NoError);
    // Bare numbers, as the records of real values; their side-list places follow the others'.
    const double bare[] = {5.0, -0.0, std::nan(""), 1e300, -0.5};
    ASSERT_EQ(mCache.AppendNumbers(bare, 5), DataError::NoError);
    std::vector<ZDataValue> expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), records.begin(), records.end());
    for (const double x : bare)
        expected.push_back(ZDataValue(x));
    ExpectRecords(mCache, expected);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(0, true), 0u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(3, true), 1073741824u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(11, false), 0u) << "an imaginary reference reads as index 0";
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(13, false), 9u);

    mCache.ClearCache();
    EXPECT_EQ(mCache.GetDataSize(), 0u);
    ASSERT_EQ(mCache.AddData(Ref(4)), DataError::NoError);
    ExpectRecords(mCache, {Ref(4)});
}

TEST_F(ReferenceCacheTest, DeletionsKeepTheRecordsAroundThem)
{
    const std::vector<ZDataValue> kinds = MixedRecords();
    std::vector<ZDataValue> model;
    unsigned int seed = 7;
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 40; ++round) {
        const unsigned int n = 1 + next() % 60;
        std::vector<ZDataValue> added;
        for (unsigned int i = 0; i < n; ++i)
            added.push_back(next() % 3 ? Ref(double(next() % 1000)) : kinds[next() % kinds.size()]);
        ASSERT_EQ(mCache.AddDataRange(added.data(), n), DataError::NoError);
        model.insert(model.end(), added.begin(), added.end());
        // A run from the middle or the tail goes.
        const unsigned int first = next() % unsigned(model.size());
        const unsigned int last = round % 3 ? first + next() % 20 : unsigned(model.size()) + 5;
        DeleteFromBoth(mCache, model, first, last);
    }
    EXPECT_EQ(mCache.DeleteDataRange(unsigned(model.size()), unsigned(model.size()) + 3), DataError::InvalidIndex);
    EXPECT_EQ(mCache.DeleteDataRange(3, 2), DataError::InvalidIndex);
}

TEST_F(ReferenceCacheTest, RunsOfCodesAndRecordsOfOneStateComeBackAsAdded)
{
    // The shapes an aligned column mostly has, kept in less room: references
    // to one index after another, and records of their own of one state.
    // Every way of adding goes on with them or ends them, and so do a record
    // of another sort, deletions within and behind them, and clearing.
    const std::vector<ZDataValue> kinds = MixedRecords();
    unsigned int seed = 11;
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE(trial);
        mCache.ClearCache();
        std::vector<ZDataValue> model;
        const bool lines = trial % 2 == 1;
        const unsigned int firstIndex = next() % 50;
        const unsigned int lineState = trial % 4 < 2 ? 0x101u : 0x301u;
        unsigned int made = 0;
        for (int round = 0; round < 14; ++round) {
            const unsigned int n = 1 + next() % 40;
            std::vector<ZDataValue> added;
            for (unsigned int i = 0; i < n; ++i, ++made)
                added.push_back(lines ? RecordOf(lineState, 0.5 * made) : Ref(double(firstIndex + made)));
            if (next() % 6 == 0)
                added[next() % n] = next() % 2 ? kinds[next() % kinds.size()] : RecordOf(lineState ^ 0x800u, 1.0);
            const unsigned int way = next() % 5;
            if (way < 3 || way == 4) {
                ASSERT_EQ(AddOneWay(mCache, added, way == 4 ? 3u : way), DataError::NoError);
            } else {
                // Bare numbers: records of their own too, of the real state.
                std::vector<double> numbers;
                for (unsigned int i = 0; i < n; ++i)
                    numbers.push_back(0.25 * double(made + i));
                ASSERT_EQ(mCache.AppendNumbers(numbers.data(), n), DataError::NoError);
                added.clear();
                for (const double x : numbers)
                    added.push_back(ZDataValue(x));
            }
            model.insert(model.end(), added.begin(), added.end());
            ExpectRecords(mCache, model);
            if (next() % 3 == 0) {
                const unsigned int first = next() % unsigned(model.size());
                const bool tail = next() % 2 == 0;
                const unsigned int last = tail ? unsigned(model.size()) + 2 : first + next() % 5;
                DeleteFromBoth(mCache, model, first, last);
                // References behind the tail's new end go on from there.
                if (tail)
                    made = unsigned(model.size());
            }
        }
    }
    mCache.ClearCache();
    ASSERT_EQ(mCache.AddDataRange(kinds.data(), unsigned(kinds.size())), DataError::NoError);
    ExpectRecords(mCache, kinds);
}

TEST_F(ReferenceCacheTest, GapsBetweenTheCodesOfARunComeBackAsAdded)
{
    // An interleaved column: references to one index after another, or
    // records of their own of one state, with gaps between them in turn or
    // anywhere, added in blocks long enough to be taken many at a time from
    // any place. A record that does not go on with them (an index skipped or
    // again, another sort) ends them wherever it lies; so do deletions.
    const std::vector<ZDataValue> kinds = MixedRecords();
    unsigned int seed = 23;
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(trial);
        mCache.ClearCache();
        std::vector<ZDataValue> model;
        const bool own = trial % 3 == 2;
        // Every other or every third position a gap, or any third of them.
        const unsigned int every = 2 + trial % 3;
        const bool anywhere = trial % 5 == 4;
        const unsigned int firstIndex = next() % 50;
        unsigned int made = 0;
        for (int round = 0; round < 10; ++round) {
            const unsigned int n = 1 + next() % 300;
            std::vector<ZDataValue> added;
            for (unsigned int i = 0; i < n; ++i) {
                const bool gap = anywhere ? next() % 3 == 0 : (model.size() + i) % every != 0;
                if (gap) {
                    added.push_back(ZDataValue());
                } else {
                    added.push_back(own ? RecordOf(0x101u, 0.5 * made) : Ref(double(firstIndex + made)));
                    ++made;
                }
            }
            if (next() % 4 == 0) {
                ZDataValue& odd = added[next() % n];
                switch (next() % 3) {
                case 0:
                    odd = own ? RecordOf(0x101u, 0.5 * (made + 3)) : Ref(double(firstIndex + made + 3));
                    break;
                case 1:
                    odd = own ? RecordOf(0x301u, 1.0) : Ref(double(firstIndex));
                    break;
                default:
                    odd = kinds[next() % kinds.size()];
                }
            }
            // As codes or bits most of the time: the ways alignment adds them.
            const unsigned int way = next() % 5;
            ASSERT_EQ(AddOneWay(mCache, added, std::min(way, 3u)), DataError::NoError);
            model.insert(model.end(), added.begin(), added.end());
            ExpectRecords(mCache, model);
            if (next() % 4 == 0) {
                const unsigned int first = next() % unsigned(model.size());
                const bool tail = next() % 2 == 0;
                const unsigned int last = tail ? unsigned(model.size()) + 2 : first + next() % 5;
                DeleteFromBoth(mCache, model, first, last);
                // What comes behind the tail's new end goes on from its
                // last code, or from as many as there are positions: an index
                // ahead, unless no gap came before.
                if (tail)
                    made = next() % 2 ? unsigned(model.size())
                                      : unsigned(std::count_if(model.begin(), model.end(),
                                                               [](const ZDataValue& r) { return !r.IsEmpty(); }));
            }
        }
        // Bare numbers behind them: records of their own too.
        const double bare[] = {1.5, -2.0};
        ASSERT_EQ(mCache.AppendNumbers(bare, 2), DataError::NoError);
        model.push_back(ZDataValue(1.5));
        model.push_back(ZDataValue(-2.0));
        ExpectRecords(mCache, model);
    }
}

TEST_F(ReferenceCacheTest, RoomIsCountedAsAFileOfRecordsWouldCountIt)
{
    // Initialize(0) leaves room for 1000 records; an append that reaches past
    // the room doubles it, and room past 4 GiB of records is refused for good
    // until the cache is cleared.
    EXPECT_EQ(mCache.GetCapacityIndex(), 999);
    EXPECT_FALSE(mCache.IsMapped()) << "no file";
    std::vector<ZDataValue> block(1000, Ref(1));
    ASSERT_EQ(mCache.AddDataRange(block.data(), 999), DataError::NoError);
    EXPECT_EQ(mCache.GetCapacityIndex(), 999);
    ASSERT_EQ(mCache.AddData(Ref(2)), DataError::NoError);
    EXPECT_EQ(mCache.GetCapacityIndex(), 999);
    ASSERT_EQ(mCache.AddData(Ref(3)), DataError::NoError);
    EXPECT_EQ(mCache.GetCapacityIndex(), 1999);

    EXPECT_FALSE(mCache.EnsureCapacity(200000000u));
    EXPECT_TRUE(mCache.HasStorageFailed());
    EXPECT_EQ(mCache.AddDataRange(block.data(), 900), DataError::NoError) << "within the room";
    EXPECT_EQ(mCache.AddDataRange(block.data(), 900), DataError::FileSystemError);
    const std::vector<quint32> codes(1000, 5u);
    EXPECT_EQ(mCache.AppendCodes(codes.data(), 1000, nullptr, nullptr, 0), DataError::FileSystemError);
    EXPECT_EQ(mCache.GetDataSize(), 1901u);
    mCache.ClearCache();
    EXPECT_FALSE(mCache.HasStorageFailed());
    EXPECT_EQ(mCache.AddDataRange(block.data(), 1000), DataError::NoError);
    EXPECT_EQ(mCache.AddDataRange(block.data(), 1000), DataError::NoError);
    EXPECT_EQ(mCache.GetCapacityIndex(), 3999);
}

TEST_F(ReferenceCacheTest, BlockReadsHandOverWhatRangeReadsGive)
{
    // Coded references (0x201, 0x601 with the preview bit) make the leading
    // run; the data's rows carry states of their own, which the reads pass on.
    const auto coded = [](unsigned int first, unsigned int n, unsigned int state = 0x201u) {
        std::vector<ZDataValue> records;
        for (unsigned int i = 0; i < n; ++i)
            records.push_back(ZDataValue(state, double(first + i)));
        return records;
    };
    const auto joined = [](std::initializer_list<std::vector<ZDataValue>> parts) {
        std::vector<ZDataValue> records;
        for (const std::vector<ZDataValue>& part : parts)
            records.insert(records.end(), part.begin(), part.end());
        return records;
    };
    const std::vector<std::vector<ZDataValue>> shapes = {
            coded(0, 10),
            coded(5, 12),
            coded(15, 10), // the last five reach past the data
            coded(25, 3),  // none of them is there
            coded(2, 6, 0x601u),
            joined({coded(3, 2), {ZDataValue()}, coded(5, 3), {ZDataValue()}, coded(8, 1)}),
            joined({coded(0, 4), {ZDataValue(7.5)}, coded(4, 3)}),
            joined({coded(0, 3), {Ref(12)}, coded(9, 2), coded(11, 2, 0x601u)}),
            joined({coded(6, 2), coded(8, 2, 0x601u)}),
            {ZDataValue(1.0), ZDataValue(0x10001u, 2.0)},
    };
    mData.mValues[3] = ZDataValue(0x10001u, 103.0);
    mData.mValues[7] = ZDataValue();
    mData.mValues[9] = ZDataValue(0x401u, 109.0);
    const auto expectSame = [](ZReferenceCache& cache, size_t shape) {
        const unsigned int size = cache.GetDataSize();
        for (unsigned int first = 0; first <= size; ++first)
            for (const unsigned int wanted : {1u, 2u, 5u, size, size + 3}) {
                SCOPED_TRACE(testing::Message() << "shape " << shape << " first " << first << " count " << wanted);
                QVector<ZDataValue> range;
                unsigned int rangeCount = wanted;
                const DataError::Enum rangeCode = cache.GetDataRangeAtIndex(first, rangeCount, range);
                QVector<ZDataValue> blocks;
                auto sink = MakeDataBlockSink([&blocks](const ZDataBlock& block) {
                    block.AppendTo(blocks);
                    return true;
                });
                unsigned int blockCount = wanted;
                ASSERT_EQ(cache.ReadBlocks(first, blockCount, sink), rangeCode);
                if (rangeCode != DataError::NoError)
                    continue;
                ASSERT_EQ(blockCount, rangeCount);
                ASSERT_EQ(blocks.size(), range.size());
                for (int i = 0; i < range.size(); ++i) {
                    EXPECT_EQ(blocks[i].GetState(), range[i].GetState()) << i;
                    EXPECT_EQ(BitsOf(blocks[i].GetNumber()), BitsOf(range[i].GetNumber())) << i;
                }
            }
    };
    for (size_t shape = 0; shape < shapes.size(); ++shape) {
        mCache.ClearCache();
        for (const ZDataValue& r : shapes[shape])
            ASSERT_EQ(mCache.AddData(r), DataError::NoError);
        expectSame(mCache, shape);
        mData.mFailReads = true;
        expectSame(mCache, shape);
        mData.mFailReads = false;
    }

    ZReferenceCache unbound(nullptr);
    ASSERT_TRUE(unbound.Initialize(0));
    for (const ZDataValue& r : coded(0, 4))
        unbound.AddData(r);
    expectSame(unbound, shapes.size());
    unsigned int none = 0;
    auto ignore = MakeDataBlockSink([](const ZDataBlock&) { return true; });
    EXPECT_EQ(mCache.ReadBlocks(50, none, ignore), DataError::NoError) << "nothing wanted, nothing read";
}

TEST_F(ReferenceCacheTest, RoomGrownManyTimesOverKeepsEveryRecord)
{
    // Blocks of records of their own of two states (a side list of states and
    // numbers), then references that end the run: every array grows from
    // nothing well past the size where the allocator moves pages instead of
    // copying them, and again after a cut back to almost nothing.
    std::vector<ZDataValue> model;
    auto add = [&](unsigned int n) {
        std::vector<ZDataValue> added;
        for (unsigned int i = 0; i < n; ++i) {
            const unsigned int k = unsigned(model.size()) + i;
            added.push_back(k % 3 == 0 ? Ref(double(k % 7)) : RecordOf(k % 2 ? 0x101u : 0x301u, 0.5 * k));
        }
        ASSERT_EQ(AppendAsCodes(mCache, added), DataError::NoError);
        model.insert(model.end(), added.begin(), added.end());
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (unsigned int block = 0; block < 120; ++block)
            add(4000 + block);
        ExpectRecords(mCache, model);
        DeleteFromBoth(mCache, model, 3, unsigned(model.size()) + 1);
    }
}
