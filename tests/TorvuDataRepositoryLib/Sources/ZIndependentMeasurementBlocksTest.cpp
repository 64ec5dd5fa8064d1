// The time axis's merge of its sources and its insert of source blocks,
// record for record against the step-by-step forms they replace: the k-way
// scan that compares every source at every step, and the search and insert
// of one value after the other through the set's window.
#include "NumberBits.h"
#include "NumberRange.h"
#include "DataSets/DataSetFixture.h"
#include "Sources/AxisFixture.h"

#include "Numerics/ZDoubleHelper.h"
#include "Sources/DataSetCache.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using ZData::DataError;

// The number is kept and only the kind in the state changes, so the merge and the insert meet an
// ordinary number under an unusual state.
ZDataValue Imaginary(double number)
{
    ZDataValue value(number);
    value.SetState(ZDataValue::KindImaginary);
    return value;
}

ZDataValue With(unsigned int attributes, double number) { return ZDataValue(attributes, number); }

QVector<ZDataValue> Values(const std::vector<double>& numbers)
{
    QVector<ZDataValue> out;
    for (double x : numbers)
        out.append(ZDataValue(x));
    return out;
}

// A state word and the bits of the number: what a record holds.
struct Record
{
    // Comparing bits is stricter than comparing doubles: 0.0 and -0.0 differ, and a NaN equals
    // itself when its bits agree.
    unsigned int state;
    quint64 bits;
    bool operator==(const Record& other) const { return state == other.state && bits == other.bits; }
};

Record RecordOf(const ZDataValue& value)
{
    return {value.GetState(), BitsOf(value.GetNumber())};
}

std::vector<Record> Records(const QVector<ZDataValue>& values)
{
    std::vector<Record> out;
    for (const ZDataValue& value : values)
        out.push_back(RecordOf(value));
    return out;
}

// Reads one whole column of a set, the independent or the dependent one, straight from the set.
// Values still waiting in a cache are therefore not seen until that cache is flushed.
std::vector<Record> Column(ZDataSet& set, bool independent)
{
    const unsigned int n = set.GetDataSizeFullAccess();
    QVector<ZDataValue> values;
    // Goes in as the number of values wanted and comes back as the number delivered, to which the
    // list is then cut.
    unsigned int count = n;
    // An empty set is not asked for a range; it gives an empty list.
    if (n > 0) {
        const DataError::Enum error = independent ? set._GetIndependentDataRangeAtIndex(0, count, values, true)
                                                  : set._GetDataRangeAtIndex(0, count, values, true);
        EXPECT_EQ(error, DataError::NoError);
        values.resize(int(count));
    }
    return Records(values);
}

::testing::AssertionResult SameRecords(const std::vector<Record>& actual, const std::vector<Record>& expected)
{
    // Checked first, so that the loop below can index both lists by the same position.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
    // Stops at the first difference, since after one missing or extra record the rest would differ
    // as well.
    for (size_t i = 0; i < actual.size(); ++i)
        if (!(actual[i] == expected[i]))
            return ::testing::AssertionFailure() << "at " << i << ": state " << actual[i].state << " bits "
                                                 << actual[i].bits << " against state " << expected[i].state
                                                 << " bits " << expected[i].bits;
    return ::testing::AssertionSuccess();
}

// The merge as one scan of every source per step: the first source whose
// value is not above the least by the tolerance gives the record, every
// source within the tolerance of it moves on, and a source whose value is
// within the tolerance of nothing (a NaN) moves on by itself.
std::vector<Record> ScannedMerge(const std::vector<QVector<ZDataValue>>& sources, double tolerance)
{
    // The position of the next unread value of each source; a source whose position has reached
    // its size takes no further part.
    std::vector<int> at(sources.size(), 0);
    std::vector<Record> out;
    for (;;) {
        int minimum = -1;
        double value = 0.0;
        for (size_t i = 0; i < sources.size(); ++i) {
            if (at[i] >= sources[i].size())
                continue;
            const double current = sources[i][at[i]].GetValue();
            // A later source wins only when it is lower by more than the tolerance, so near ties
            // stay with the earlier source and its attributes. With a tolerance of 1e-9, 2.0 in
            // the first source is kept against 2.0 - 6e-10 in the second.
            if (minimum < 0 || ZDoubleHelper::Compare(current, value, tolerance) < 0) {
                minimum = int(i);
                value = current;
            }
        }
        // No source had a value left, which is the only way out of the loop.
        if (minimum < 0)
            return out;
        // Taken before the positions move, because it reads the chosen source at its present
        // position.
        out.push_back(RecordOf(sources[size_t(minimum)][at[size_t(minimum)]]));
        bool moved = false;
        for (size_t i = 0; i < sources.size(); ++i)
            if (at[i] < sources[i].size()
                && ZDoubleHelper::Compare(sources[i][at[i]].GetValue(), value, tolerance) == 0) {
                // A source moves by one value at most in a step, so two close values within the
                // same source both come out, one step after the other.
                ++at[i];
                moved = true;
            }
        // A NaN does not compare equal even to itself, so no source would have moved and the same
        // step would repeat for ever.
        if (!moved)
            ++at[size_t(minimum)];
    }
}

// Interleaved times as the recording sources give them: source s holds
// 4i + s, every tenth shared, every seventh of the third a hair off the
// first's, some with attributes.
std::vector<QVector<ZDataValue>> Interleaved(int sources, int count)
{
    std::vector<QVector<ZDataValue>> out(static_cast<size_t>(sources));
    for (int s = 0; s < sources; ++s)
        for (int i = 0; i < count; ++i) {
            // In thousandths: source 1 at i = 3 gives 13, so 0.013, while at i = 10 every source
            // gives 0.04 unless the next line moves it.
            double x = (i % 10 == 0 ? 4.0 * i : 4.0 * i + s) * 1e-3;
            if (s == 2 && i % 7 == 0)
                x = 4.0 * i * 1e-3 + 7e-10;
            // Every thirteenth value of sources 1, 2 and 3 carries 0x500, 0x200 and 0x700, while
            // source 0 has none. Where times coincide, the attributes show whose record was kept.
            const unsigned int attributes = i % 13 == 0 ? 0x400u * unsigned(s % 2) + 0x100u * unsigned(s) : 0u;
            out[size_t(s)].append(ZDataValue(attributes, x));
        }
    return out;
}

class AxisBlocksTest : public AxisTest
{
protected:
    // The repository's own axis is used, because registering a source there is what makes it
    // merge.
    ZTimeMeasurement* Master() const { return mRepository->GetMasterTimeMeasurement(); }
};

TEST_F(AxisBlocksTest, TheMergeOfTheSourcesGivesTheRecordsOfTheScanOfEverySource)
{
    // Handed to the scan, so that it folds near values by the axis's measure and not by one of its
    // own.
    const double tolerance = ZData::MaxMeasurementResolution / 10.0;
    struct Case
    {
        const char* what;
        std::vector<QVector<ZDataValue>> sources;
    };
    // In the first case neighbours are close but the ends are not. With a tolerance of 1e-9, 1.0
    // takes 1.0 + 6e-10 with it but not 1.0 + 1.2e-9, which becomes a record of its own. The
    // out-of-order case matters because neither form sorts: each only compares the values at the
    // heads of the sources.
    std::vector<Case> cases = {
        {"chains within the tolerance",
         {Values({1.0, 2.0, 3.0, 4.0}), Values({1.0 + 6e-10, 2.0 - 6e-10, 3.0 + 9e-10, 4.0}),
          Values({1.0 + 1.2e-9, 2.0 + 5e-10, 3.0 + 1.8e-9, 4.0 - 9e-10})}},
        {"equal times of several sources keep the first source's attributes",
         {{With(0x400, 1.0), With(0, 2.0)}, {With(0x100, 1.0), With(0x400, 2.0), With(0x200, 3.0)}}},
        {"one source", {Values({0.5, 1.5, 2.5})}},
        {"empty and one-value sources", {Values({}), Values({7.0}), Values({})}},
        {"a source out of order", {Values({3.0, 1.0, 2.0}), Values({2.5, 0.5})}},
        {"an imaginary time", {{ZDataValue(1.0), Imaginary(2.0), ZDataValue(3.0)}, Values({2.0})}},
        {"long interleaved sources across the read and write blocks", Interleaved(4, 130000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sources of one case share this ID and so meet in one set of the axis; a new ID for
        // each case keeps the cases apart.
        const ExperimentUID run = QUuid::createUuid();
        std::vector<SourceMeasurement*> sources;
        ZDataSet* first = nullptr;
        for (const QVector<ZDataValue>& values : c.sources) {
            auto* source = new SourceMeasurement();
            ZDataSet* set = source->AddRun(1, 0.0, run);
            first = first ? first : set;
            // The one list serves as both columns of the source's set.
            QVector<ZDataValue> copy = values;
            if (!copy.isEmpty())
                ASSERT_EQ(set->_ModifyDataRangeAtIndex(0, copy, copy, true, true), DataError::NoError);
            sources.push_back(source);
        }
        // Registered only after all of them are filled, so that the axis meets complete sets and
        // merges them instead of following single changes.
        for (SourceMeasurement* source : sources)
            mRepository->AddDataSource(source);
        ZDataSet* own = Master()->GetDataSet(run);
        ASSERT_NE(own, nullptr);
        const std::vector<Record> expected = ScannedMerge(c.sources, tolerance);
        EXPECT_TRUE(SameRecords(Column(*own, true), expected));
        // On a time axis the dependent column repeats the times, so both columns are held against
        // the same records.
        EXPECT_TRUE(SameRecords(Column(*own, false), expected));
        // Filled again from the start, the set comes out the same.
        Master()->FillDataSet(run);
        EXPECT_TRUE(SameRecords(Column(*own, true), expected));
        // The master axis outlives the case, and sources left behind would stay associated with it
        // during the next one.
        for (SourceMeasurement* source : sources)
            mRepository->RemoveDataSourceFromList(source->GetID(), false);
    }
}

// The insert of a block as it was: one value after the other, each searched
// for from where the one before went and inserted into the window.
void InsertValueByValue(ZIndependentMeasurement& axis, DataSetCache& cache, ZDataSet& source, unsigned int first,
                        unsigned int last)
{
    // The index that stands for no position at all.
    constexpr unsigned int kNone = 0xFFFFFFFFu;
    // Copies the range in blocks of limited length. The signed 64-bit index can step past the last
    // position even when that is the largest unsigned value, where a 32-bit one would wrap to
    // zero.
    auto appendAll = [&]() {
        for (qint64 index = first; index <= qint64(last);) {
            unsigned int count = unsigned(std::min<qint64>(DataSetCache::kBlockLength, qint64(last) - index + 1));
            QVector<ZDataValue> block;
            if (source._GetIndependentDataRangeAtIndex(unsigned(index), count, block, true) != DataError::NoError)
                return false;
            block.resize(int(count));
            cache.AppendDataRange(block, block);
            index += count;
        }
        return true;
    };
    // There is nothing to search in an empty set, so the blocks go in as they are, without sorting
    // or folding, and are flushed only if every read succeeded.
    if (cache.GetSize() == 0) {
        if (appendAll())
            cache.FlushCache();
        return;
    }
    for (qint64 blockStart = first; blockStart <= qint64(last);) {
        unsigned int count = unsigned(std::min<qint64>(DataSetCache::kBlockLength, qint64(last) - blockStart + 1));
        QVector<ZDataValue> block;
        if (source._GetIndependentDataRangeAtIndex(unsigned(blockStart), count, block, true) != DataError::NoError)
            return;
        block.resize(int(count));
        blockStart += count;
        // The search state and the hint start afresh with each block, so the places found in one
        // block do not steer the next.
        cache.SetLastAdvance(-1);
        unsigned int hint = 0;
        for (int i = 0; i < block.size(); ++i) {
            bool exists = false;
            bool append = false;
            // Three outcomes are acted on: the value goes behind everything stored, it is there
            // already, or it belongs at the index. With none of them the value is passed over and
            // the hint stays.
            const unsigned int index = axis.FindInsertPoint(&cache, block[i], hint, exists, append);
            if (append) {
                // From the first value that belongs at the end, the rest of the block follows
                // without a search. With 40 as the last stored time, the block 0.5, 35, 50 has two
                // values inserted and only 50 appended.
                QVector<ZDataValue> rest = block.mid(i);
                cache.AppendDataRange(rest, rest);
                break;
            }
            if (exists) {
                hint = index + 1;
            } else if (index != kNone) {
                // A failed insert gives up the rest of this block only; the outer loop goes on to
                // the next.
                if (cache.InsertDataAtIndex(index, block[i], block[i]) != DataError::NoError)
                    break;
                // The search for the next value starts behind the one just placed, which suits
                // ascending input.
                hint = index + 1;
            }
        }
    }
    // Brings what the cache still holds into the set, where the comparison reads it.
    cache.FlushCache();
}

// Makes a time set that stands alone, without a measurement behind it. A fatal assertion cannot be
// used in a function that returns a value, so a failed fill is reported and the set is returned
// all the same.
std::unique_ptr<ZDataSet> NewSet(const QVector<ZDataValue>& values = {})
{
    auto set = std::make_unique<ZDataSet>(QUuid::createUuid(), 1, ZData::DataParameter::DataGroup::Run, true,
                                          ZData::IndependentVariableType::Time, SourceMeasurement::Numbers(),
                                          SourceMeasurement::Numbers(), nullptr);
    QVector<ZDataValue> copy = values;
    if (!copy.isEmpty())
        EXPECT_EQ(set->_ModifyDataRangeAtIndex(0, copy, copy, true, true), DataError::NoError);
    return set;
}

// One block to insert: which source it comes from and its first and last index, both included.
struct Step
{
    int source;
    unsigned int first;
    unsigned int last;
};

// Takes the sources in turn, as a recording would deliver them: for blocks of 100 the steps run
// 0-99 of source 0, 0-99 of source 1, and so on, then 100-199 of source 0. The minimum cuts the
// last block short when the count is no multiple of the block length.
std::vector<Step> Blocks(int sources, unsigned int count, unsigned int block)
{
    std::vector<Step> steps;
    for (unsigned int first = 0; first < count; first += block)
        for (int s = 0; s < sources; ++s)
            steps.push_back({s, first, std::min(count, first + block) - 1});
    return steps;
}

TEST_F(AxisBlocksTest, BlocksGoInAsTheirValuesOneAfterTheOtherWould)
{
    struct Case
    {
        const char* what;
        std::vector<QVector<ZDataValue>> sources;
        std::vector<Step> steps;
    };
    std::vector<QVector<ZDataValue>> recorded(3);
    for (int s = 0; s < 3; ++s)
        for (unsigned int i = 0; i < 3000; ++i) {
            // A repeatable scatter from 0 to 999 x 4e-7, just under 0.0004; the unsigned product
            // is meant to wrap. The sources lie 0.001 apart and the values of each 0.003, so the
            // scatter never changes their order.
            const double jitter = double((i * 2654435761u + unsigned(s) * 40503u) % 1000u) * 4e-7;
            recorded[size_t(s)].append(ZDataValue(0.3 * (i / 100) + 0.003 * (i % 100) + 0.001 * s + jitter));
        }
    // The near-tie case has stored times 1.5e-9 apart and a new one between them, 0.8e-9 from the
    // lower and 0.7e-9 from the upper, so the search must settle on the same neighbour in both
    // forms. In the window case each of the 15000 new times falls between two stored ones, so
    // every one is a real insert.
    std::vector<Case> cases = {
        {"an empty target, then recorded blocks across the growth of its storage", recorded, Blocks(3, 3000, 100)},
        {"values within the tolerance of stored ones",
         {Values({1.0, 2.0, 3.0, 4.0, 5.0}), Values({1.0 + 5e-10, 2.5, 3.0 - 9e-10, 3.5, 5.0 - 2e-10, 6.0})},
         {{0, 0, 4}, {1, 0, 5}}},
        {"at the start, in the middle and at the end",
         {Values({10.0, 20.0, 30.0}), Values({1.0, 2.0}), Values({15.0, 25.0}), Values({31.0, 40.0}),
          Values({0.5, 35.0, 50.0})},
         {{0, 0, 2}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 2}}},
        {"a value within the tolerance of two stored ones",
         {{ZDataValue(1.0), ZDataValue(1.0 + 1.5e-9), ZDataValue(2.0)}, Values({0.5, 1.0 + 0.8e-9, 1.7})},
         {{0, 0, 2}, {1, 0, 2}}},
        {"preview values meet kept ones and kept ones preview ones",
         {Values({1.0, 2.0, 3.0, 4.0}), {With(0x400, 2.0), With(0x400, 2.5), With(0, 3.0)},
          {With(0, 2.5), With(0x400, 3.0 + 1e-10), With(0x100, 3.5)}},
         {{0, 0, 3}, {1, 0, 2}, {2, 0, 2}}},
        {"values out of order, empty and imaginary",
         {Values({1.0, 2.0, 3.0, 4.0}), {ZDataValue(3.5), ZDataValue(2.5), ZDataValue(), Imaginary(1.5),
                                          ZDataValue(1.25), ZDataValue(1.75)}},
         {{0, 0, 3}, {1, 0, 5}}},
        {"a block that fills the window",
         {Values(Range(0.0, 1.0, 100000)), Values(Range(50000.5, 1.0, 15000))},
         {{0, 0, 99999}, {1, 0, 14999}}},
        {"values far from the window in a long set",
         {Values(Range(0.0, 1.0, 150000)), Values({-1.0}), Values({10.5, 120000.5, 149999.5, 200000.0})},
         {{0, 0, 149999}, {1, 0, 0}, {2, 0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One axis serves both forms: it inserts the blocks itself and lends its search to the
        // value-by-value form.
        ZTimeMeasurement axis(QUuid::createUuid(), false);
        std::vector<std::unique_ptr<ZDataSet>> sources;
        for (const QVector<ZDataValue>& values : c.sources)
            sources.push_back(NewSet(values));
        std::unique_ptr<ZDataSet> blocks = NewSet();
        std::unique_ptr<ZDataSet> oneByOne = NewSet();
        // Attached before the first step, so the announcements of every insert are compared along
        // with the records.
        DataChangeLog blockLog;
        DataChangeLog oneByOneLog;
        blockLog.Attach(*blocks);
        oneByOneLog.Attach(*oneByOne);
        {
            // Kept for all steps of a case, so its window carries over from one block to the next.
            // The inner scope ends it while its set still exists.
            DataSetCache cache(*oneByOne);
            for (const Step& step : c.steps) {
                SCOPED_TRACE(::testing::Message() << "source " << step.source << " from " << step.first);
                ZDataSet& source = *sources[size_t(step.source)];
                axis.InsertDataIntoDataSet(*blocks, source, step.first, step.last);
                InsertValueByValue(axis, cache, source, step.first, step.last);
                // Compared after every step rather than at the end, so a failure names the block
                // that caused it.
                ASSERT_TRUE(SameRecords(Column(*blocks, true), Column(*oneByOne, true)));
                ASSERT_TRUE(SameRecords(Column(*blocks, false), Column(*oneByOne, false)));
                // Listeners must not be able to tell the two forms apart: the same changes have to
                // be announced in the same order.
                ASSERT_EQ(blockLog.Lines(), oneByOneLog.Lines());
            }
        }
        // The axis keeps a cache for the set it inserted into. It is dropped here because the set,
        // declared later, is destroyed before the axis.
        axis.RemoveDataSetCacheFromList(blocks->GetSetID());
        EXPECT_EQ(blocks->GetDataSizeFullAccess(), oneByOne->GetDataSizeFullAccess());
    }
}

} // namespace
