/*
 * Checks how a bundle reads, searches, edits and deletes the data of single inputs, addressed by
 * input number. WithValues() fills a run with chosen values at whole-number times, and Find() and
 * At() turn the bundle's output parameters into results that are easy to compare. The search tests
 * cover sorted and unsorted data, excluded values and unusable targets. The edit and delete tests
 * separate direct edits, which leave no undo step, from DeleteData, which records one step per
 * batch. Most mistakes in the input number come back as an error code, not as a failure of the
 * call.
 */
#include "Bundles/BundleFixture.h"

#include <cmath>
#include <limits>

using ZData::DataError;

namespace {

// The index a search reports when it finds no value.
constexpr unsigned int kNone = 0xFFFFFFFFu;

class BundleInputAccessTest : public BundleTest
{
protected:
    // A measurement whose run holds the values at the times 0, 1, 2, ...
    SourceMeasurement* WithValues(const std::vector<double>& values, ZDataSet** setOut = nullptr)
    {
        SourceMeasurement* source = AddSource();
        ZDataSet* set = source->AddRun(1);
        QVector<ZDataValue> times;
        QVector<ZDataValue> ys;
        for (size_t i = 0; i < values.size(); ++i) {
            times.append(ZDataValue(double(i)));
            ys.append(ZDataValue(values[i]));
        }
        EXPECT_EQ(set->AppendDataRange(times, ys), DataError::NoError);
        if (setOut)
            *setOut = set;
        return source;
    }
    // Value at an index of input 0, -1 for none.
    double At(unsigned int index)
    {
        ZDataValue value;
        // The -1 can stand for a failed read only because the values read through this helper are
        // not negative.
        return B().GetDataFromInput(0, index, value) == DataError::NoError ? value.GetValue() : -1.0;
    }

    // Everything one search reports; value is NaN when the search left its output value empty.
    struct Closest
    {
        DataError::Enum code;
        double value;
        unsigned int index;
        bool more;
    };
    Closest Find(double target, bool upward, unsigned int input = 0)
    {
        ZDataValue value;
        ZStringValue text;
        // The index starts at 0, so a kNone seen by a test was written by the search itself.
        Closest out{DataError::NoError, std::numeric_limits<double>::quiet_NaN(), 0, false};
        out.code = B().FindClosestDataValueInInput(input, ZDataValue(target), upward, value, text, out.index, out.more);
        if (!value.IsEmpty())
            out.value = value.GetValue();
        return out;
    }
};

// Sorted values 1 ... 5: the next value above or below the target, never one within 1e-9 of it.
TEST_F(BundleInputAccessTest, ClosestValueInSortedData)
{
    ASSERT_EQ(Add(WithValues({1, 2, 3, 4, 5})), 0u);
    // Confirms that the input counts as sorted; the test on unsorted data asserts the opposite.
    ASSERT_TRUE(B().GetInputDataInfo(0)->IsDependentDataSortedAscending());
    struct Case
    {
        double target;
        bool upward;
        DataError::Enum code;
        double value;
        unsigned int index;
        bool more;
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    // The two ends differ: searching down from 0.5 is an InvalidIndex error, while searching up
    // from 6.0 succeeds with index kNone. A value equal to the target does not count, so 3.0
    // upward gives 4.0 at index 3, and 5.0 upward gives nothing. The last member is true in each
    // case that finds a value, even at the first or last index.
    const Case cases[] = {
        {3.0, true, DataError::NoError, 4.0, 3, true},     {3.0, false, DataError::NoError, 2.0, 1, true},
        {2.5, true, DataError::NoError, 3.0, 2, true},     {0.5, true, DataError::NoError, 1.0, 0, true},
        {0.5, false, DataError::InvalidIndex, none, kNone, false},
        {6.0, true, DataError::NoError, none, kNone, false}, {6.0, false, DataError::NoError, 5.0, 4, true},
        {5.0, true, DataError::NoError, none, kNone, false}, {3.0 + 1e-10, true, DataError::NoError, 4.0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << (c.upward ? " up" : " down"));
        const Closest found = Find(c.target, c.upward);
        EXPECT_EQ(found.code, c.code);
        EXPECT_EQ(found.index, c.index);
        EXPECT_EQ(found.more, c.more);
        // NaN compares unequal to itself, so a missing value needs its own check.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(found.value));
        else
            EXPECT_DOUBLE_EQ(found.value, c.value);
    }
}

TEST_F(BundleInputAccessTest, AnExcludedValueIsSteppedOver)
{
    ZDataSet* set = nullptr;
    ASSERT_EQ(Add(WithValues({1, 2, 3, 4, 5}, &set)), 0u);
    ExperimentUID id;
    // Takes out index 2, the value 3.0. From 2.5 upward the search would have stopped there and
    // must now go on to 4.0 at index 3; from 3.5 downward it must reach 2.0 at index 1.
    ASSERT_EQ(B().GetInput(0)->ExcludeData(id, 2, 2), DataError::NoError);
    Closest found = Find(2.5, true);
    EXPECT_EQ(found.code, DataError::NoError);
    EXPECT_EQ(found.index, 3u);
    EXPECT_DOUBLE_EQ(found.value, 4.0);
    found = Find(3.5, false);
    EXPECT_EQ(found.index, 1u);
    EXPECT_DOUBLE_EQ(found.value, 2.0);
}

TEST_F(BundleInputAccessTest, UnusableTargetsAndBadInputs)
{
    ASSERT_EQ(Add(WithValues({1, 2, 3})), 0u);
    ASSERT_EQ(B().AddDataInput(ZDataToken()), 1u);
    // A target that is not a number is not an error, and neither is the empty one below; the
    // search just finds nothing.
    EXPECT_EQ(Find(std::numeric_limits<double>::quiet_NaN(), true).code, DataError::NoError);
    ZDataValue value;
    ZStringValue text;
    // Both outputs start with values that differ from the expected ones, which proves that the
    // call resets them even without a usable target.
    unsigned int index = 0;
    bool more = true;
    EXPECT_EQ(B().FindClosestDataValueInInput(0, ZDataValue(), true, value, text, index, more), DataError::NoError);
    EXPECT_EQ(index, kNone);
    EXPECT_FALSE(more);
    // Input 7 does not exist, whereas input 1 exists but has no source; the two get different
    // codes.
    EXPECT_EQ(Find(1.0, true, 7).code, DataError::InputIndexInvalid);
    EXPECT_EQ(Find(1.0, true, 1).code, DataError::NoDataConnection);
}

// Every value of an unsorted input takes part, read in blocks of 100000.
TEST_F(BundleInputAccessTest, ClosestValueInUnsortedDataLooksAtEveryBlock)
{
    std::vector<double> values;
    values.reserve(250000);
    // Since 7919 shares no factor with 250000, this runs through each even number from 0 to 499998
    // once, in scattered order. The largest product, 249999 * 7919, is just below 2 billion and
    // still fits a 32-bit int.
    for (int i = 0; i < 250000; ++i)
        values.push_back(double((i * 7919) % 250000) * 2.0);
    // The only values between 1000.5 and 1001.5 lie in the last block.
    values[240001] = 1001.0;
    // An even neighbour such as 998 lies further from 999.9, so the downward search must pick this
    // value out of the first block.
    values[10] = 999.75;
    ASSERT_EQ(Add(WithValues(values)), 0u);
    ASSERT_FALSE(B().GetInputDataInfo(0)->IsDependentDataSortedAscending());
    // The even value 1002 would be the answer if the search stopped early; 1001.0 at index 240001
    // is closer and lies in the third block.
    Closest found = Find(1000.5, true);
    EXPECT_EQ(found.code, DataError::NoError);
    EXPECT_EQ(found.index, 240001u);
    EXPECT_DOUBLE_EQ(found.value, 1001.0);
    found = Find(999.9, false);
    EXPECT_EQ(found.index, 10u);
    EXPECT_DOUBLE_EQ(found.value, 999.75);
    EXPECT_TRUE(found.more);
}

TEST_F(BundleInputAccessTest, EditsGoToTheInputAndBadPositionsAreRefused)
{
    ASSERT_EQ(Add(WithValues({1, 2, 3})), 0u);
    EXPECT_EQ(B().GetDataSizeForInput(0), 3u);
    // The size query has no error code, so an input that does not exist simply has 0 values.
    EXPECT_EQ(B().GetDataSizeForInput(4), 0u);
    EXPECT_EQ(B().SetDataAtIndexForInput(0, 1, ZDataValue(1.0), ZDataValue(20.0)), DataError::NoError);
    EXPECT_DOUBLE_EQ(At(1), 20.0);
    // The time -1 goes in front of time 0 at index 0, which keeps the times ascending.
    EXPECT_EQ(B().InsertDataAtIndexForInput(0, 0, ZDataValue(-1.0), ZDataValue(0.5)), DataError::NoError);
    EXPECT_EQ(B().GetDataSizeForInput(0), 4u);
    // The range is refused because it begins behind its end. The next call, 0 to 0, is valid and
    // removes exactly one value.
    EXPECT_EQ(B().DeleteDataRangeAtIndexForInput(0, 3, 1), DataError::InvalidIndex);
    EXPECT_EQ(B().DeleteDataRangeAtIndexForInput(0, 0, 0), DataError::NoError);
    EXPECT_EQ(B().GetDataSizeForInput(0), 3u);
    // Not recorded for undo.
    EXPECT_EQ(B().GetDeleteHistoryDepth(), 0);
    ZDataValue value;
    // Input 9 does not exist. Each of the four functions reports that itself, whatever the index
    // or values passed with it.
    EXPECT_EQ(B().GetDataFromInput(9, 0, value), DataError::InputIndexInvalid);
    EXPECT_EQ(B().SetDataAtIndexForInput(9, 0, value, value), DataError::InputIndexInvalid);
    EXPECT_EQ(B().ClearDataRangeAtIndexForInput(9, 0, 1), DataError::InputIndexInvalid);
    EXPECT_EQ(B().DeleteDataRangeAtIndexForInput(9, 0, 1), DataError::InputIndexInvalid);
}

// Ranges of one input merge and go from the highest to the lowest, so that
// each deletion leaves the indexes of the next ones in place.
TEST_F(BundleInputAccessTest, DeleteDataMergesRangesAndDeletesFromTheTop)
{
    // A batch and the ranges of original values, both ends included, that must survive it.
    struct Case
    {
        QList<ZData::ZInputBatchInfo> batch;
        std::vector<std::pair<unsigned int, unsigned int>> kept;
    };
    using Batch = ZData::ZInputBatchInfo;
    // In the first case 10 to 20 and 15 to 30 merge into 10 to 30, leaving 39 values. The third
    // lists its ranges out of order: deleting 10 to 20 first would move the value 40 down to index
    // 29. In the last, 5 to 45 merges with 40 to 50 although one is given in rows and the other in
    // data indexes, and the entry for the absent input 9 is passed over without an error.
    const Case cases[] = {
        {{Batch(0, 10, 20, false), Batch(0, 15, 30, false)}, {{0, 9}, {31, 59}}},
        {{Batch(0, 10, 20, false), Batch(0, 40, 50, false)}, {{0, 9}, {21, 39}, {51, 59}}},
        {{Batch(0, 10, 20, false), Batch(0, 40, 50, false), Batch(0, 25, 30, false)},
         {{0, 9}, {21, 24}, {31, 39}, {51, 59}}},
        {{Batch(0, 40, 50, false), Batch(0, 5, 45, true), Batch(9, 0, 1, false)}, {{0, 4}, {51, 59}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch.size());
        mBundle = std::make_unique<FakeDataBundle>();
        std::vector<double> values;
        // Each value equals its original index, so the values left after the deletion tell which
        // positions were removed.
        for (int i = 0; i < 60; ++i)
            values.push_back(double(i));
        ASSERT_EQ(Add(WithValues(values)), 0u);
        EXPECT_EQ(B().DeleteData(c.batch), DataError::NoError);
        std::vector<double> expected;
        for (const auto& range : c.kept)
            for (unsigned int v = range.first; v <= range.second; ++v)
                expected.push_back(double(v));
        std::vector<double> left;
        for (unsigned int i = 0; i < B().GetDataSizeForInput(0); ++i)
            left.push_back(At(i));
        EXPECT_EQ(left, expected);
        // The depth is 1 even when the batch was deleted in several separate blocks.
        EXPECT_EQ(B().GetDeleteHistoryDepth(), 1);

        // One undo step brings every block back.
        EXPECT_EQ(B().ReverseLastDeleteData(), DataError::NoError);
        EXPECT_EQ(B().GetDataSizeForInput(0), 60u);
        // Samples both ends and the places where the cases delete, to see that the blocks returned
        // to their old positions.
        for (unsigned int i : {0u, 10u, 30u, 45u, 59u})
            EXPECT_DOUBLE_EQ(At(i), double(i));
        EXPECT_EQ(B().GetDeleteHistoryDepth(), 0);
    }
}

TEST_F(BundleInputAccessTest, ATimeInputInTheBatchDoesNotFailIt)
{
    ZDataSet* set = nullptr;
    ASSERT_EQ(Add(WithValues({1, 2, 3, 4, 5, 6}, &set)), 0u);
    ZData::IDataSource* master = mRepository->GetMasterTimeMeasurement()->GetDataSourceInterface();
    ASSERT_EQ(B().AddDataInput(master->GetDataToken()), 1u);
    // Makes sure the second input really is of the time type, as the tolerance tested here applies
    // to that type.
    ASSERT_EQ(B().GetSourceTypeOfInput(1), ZData::DataSourceType::TimeMeasurement);
    // Both entries name indexes 1 to 2, but only input 0 loses data: 6 values become 4.
    const QList<ZData::ZInputBatchInfo> batch{{0, 1, 2, false}, {1, 1, 2, false}};
    EXPECT_EQ(B().DeleteData(batch), DataError::NoError);
    EXPECT_EQ(B().GetDataSizeForInput(0), 4u);
    // A failure that is not the time input's is reported.
    const QList<ZData::ZInputBatchInfo> bad{{1, 0, 0, false}, {0, 7, 9, false}};
    EXPECT_EQ(B().DeleteData(bad), DataError::InvalidIndex);
}

TEST_F(BundleInputAccessTest, AnEmptyBatchIsStillOneUndoStep)
{
    ASSERT_EQ(Add(WithValues({1, 2, 3})), 0u);
    EXPECT_EQ(B().DeleteData({}), DataError::NoError);
    // A step is recorded although nothing was deleted, so callers that count steps need not treat
    // an empty batch specially.
    EXPECT_EQ(B().GetDeleteHistoryDepth(), 1);
    EXPECT_EQ(B().ReverseLastDeleteData(), DataError::NoError);
    EXPECT_EQ(B().GetDeleteHistoryDepth(), 0);
    // An empty stack reports nothing.
    EXPECT_EQ(B().ReverseLastDeleteData(), DataError::NoError);
}

} // namespace
