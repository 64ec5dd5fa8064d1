/*
 * Checks the read side of ZDataSet: sizes, single values, ranges, lookups by time, order, regular
 * intervals and text output. Sets are filled by appending points and adding segments, then read
 * through calls that return a DataError and write their answer into reference arguments. Many
 * range readers use the count both as the number wanted and the number delivered, so the tests set
 * it again before they ask for another range. Two things make similar readers answer differently:
 * the replay window set by ShowOnly, and the kind of independent axis, since a regular one
 * computes an index where others search for it.
 */
#include "DataSets/DataSetFixture.h"

#include "Formatting/ZNumberFormatter.h"

using ZData::DataError;

namespace {

// The lookups report "no such point" with all bits set, because 0 is the valid index of the first
// point.
constexpr unsigned int kNone = 0xFFFFFFFFu;

// Unpacks a range into plain doubles so that one EXPECT_EQ checks both its length and its content.
// The comparison is exact, which works here because the values are small whole numbers.
std::vector<double> NumbersOf(const QVector<ZDataValue>& values)
{
    std::vector<double> out;
    for (const ZDataValue& v : values)
        out.push_back(v.GetNumber());
    return out;
}

class ZDataSetReadingTest : public DataSetTest
{
protected:
    // A run resumed once: 0..9 in the first segment (values 0..9 at times 0..9),
    // 10..19 in the second (values 100..109 at times 20..29).
    ProbeDataSet* MakeResumedRun()
    {
        // The first ten points must be in place before the segment is added: the new segment
        // starts at the index the set has reached, here 10, and points appended afterwards go into
        // it.
        ProbeDataSet* set = MakeRamp(10);
        set->AddNewSegment(Numbers(), Numbers());
        AppendPoints(*set, 20.0, 10, 100.0);
        return set;
    }
};

// Reading from an empty set fails with InvalidIndex and also clears the out value. The value is
// loaded with 7.0 before both reads, so a reader that returned early without touching it would be
// noticed.
TEST_F(ZDataSetReadingTest, EmptySetReadsNothing)
{
    ZDataSet* set = MakeSet(Numbers(), Numbers());
    EXPECT_EQ(set->GetDataSize(), 0u);
    EXPECT_EQ(set->GetNonPreviewDataSize(), 0u);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 0u);
    ZDataValue v(7.0);
    EXPECT_EQ(set->GetDataAtIndex(0, v), DataError::InvalidIndex);
    EXPECT_TRUE(v.IsEmpty());
    v = 7.0;
    EXPECT_EQ(set->GetCurrentDataValue(v), DataError::InvalidIndex);
    EXPECT_TRUE(v.IsEmpty());
    // One value is put in beforehand so that the final isEmpty() check shows that the old content
    // was dropped.
    QVector<ZDataValue> values{ZDataValue(1.0)};
    unsigned int count = 5;
    EXPECT_EQ(set->GetDataRangeAtIndex(0, count, values), DataError::InvalidIndex);
    // Asking for zero points succeeds even at index 0 of an empty set, where asking for five is an
    // InvalidIndex.
    count = 0;
    EXPECT_EQ(set->GetDataRangeAtIndex(0, count, values), DataError::NoError);
    EXPECT_TRUE(values.isEmpty());
}

// A range that starts inside the set is shortened to the points that exist: first 8 with count 5
// in a set of 10 delivers 10 - 8 = 2 points. A start at or behind the end is an error instead of
// an empty success.
TEST_F(ZDataSetReadingTest, RangesAreCutToWhatTheSetHolds)
{
    ZDataSet* set = MakeRamp(10);
    // The last row asks for 0xFFFFFFFF points from index 9. Adding the two as 32-bit numbers would
    // wrap round to 8, so the cut has to be made without relying on that sum.
    struct Case
    {
        unsigned int first;
        unsigned int count;
        DataError::Enum result;
        // The count after the call. On InvalidIndex it stays at the requested number, as the row
        // {10, 1} shows, so a caller has to look at the result before using the count.
        unsigned int delivered;
        std::vector<double> values;
    } cases[] = {
        {8, 5, DataError::NoError, 2, {8, 9}},
        {0, 3, DataError::NoError, 3, {0, 1, 2}},
        {10, 1, DataError::InvalidIndex, 1, {}},
        {9, 0xFFFFFFFFu, DataError::NoError, 1, {9}},
    };
    for (const Case& c : cases) {
        QVector<ZDataValue> values;
        unsigned int count = c.count;
        EXPECT_EQ(set->GetDataRangeAtIndex(c.first, count, values), c.result) << c.first;
        EXPECT_EQ(count, c.delivered) << c.first;
        EXPECT_EQ(NumbersOf(values), c.values) << c.first;
        // In this ramp the value equals the time, so the same expected list serves for the
        // independent reader.
        QVector<ZDataValue> times;
        count = c.count;
        EXPECT_EQ(set->GetIndependentDataRangeAtIndex(c.first, count, times), c.result) << c.first;
        EXPECT_EQ(NumbersOf(times), c.values) << c.first;
    }
}

// The set holds 300 points and shows 100. Readers that respect the window treat index 100 and
// above as missing, while the FullAccess variants reach up to 299. A caller has to choose the
// variant on purpose, because both return the same kinds of result.
TEST_F(ZDataSetReadingTest, ReplayWindowLimitsTheReplayLimitedReaders)
{
    ProbeDataSet* set = MakeRamp(300);
    set->ShowOnly(100);
    EXPECT_EQ(set->GetDataSize(), 100u);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 300u);
    EXPECT_EQ(set->GetNonPreviewDataSize(), 100u);
    // The ramp contains no preview points, so the size and the kept size are both cut to the same
    // 100.
    unsigned int size = 0;
    unsigned int kept = 0;
    set->GetPreviewDataInfo(size, kept);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(kept, 100u);

    ZDataValue v;
    // Index 150 lies behind the window but inside the stored 300 points, so only the FullAccess
    // call finds it.
    EXPECT_EQ(set->GetDataAtIndex(150, v), DataError::InvalidIndex);
    EXPECT_EQ(set->GetDataAtIndexFullAccess(150, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 150.0);
    EXPECT_EQ(set->GetIndependentValueAtIndex(150, v), DataError::InvalidIndex);
    EXPECT_EQ(set->GetIndependentValueAtIndexFullAccess(150, v), DataError::NoError);

    QVector<ZDataValue> times;
    // Times are cut at the window: from 95 there are 100 - 95 = 5 points left of the 10 wanted.
    unsigned int count = 10;
    EXPECT_EQ(set->GetIndependentDataRangeAtIndex(95, count, times), DataError::NoError);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(times.size(), 5);
    // The range reader is not cut to the window: it may deliver values behind it.
    QVector<ZDataValue> values;
    count = 10;
    EXPECT_EQ(set->GetDataRangeAtIndex(95, count, values), DataError::NoError);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(values.last().GetNumber(), 104.0);
    // With full access the limit is the stored size, so 300 - 295 = 5 points arrive.
    count = 10;
    EXPECT_EQ(set->GetDataRangeAtIndexFullAccess(295, count, values), DataError::NoError);
    EXPECT_EQ(count, 5u);

    // Time 150 is behind the window. With the second argument false the lookup falls back to the
    // last visible point, 99; with it true it reports kNone. Time 50 is visible and is found at
    // index 50 even with true.
    EXPECT_EQ(set->GetIndexOfNearestIndependentValue(ZDataValue(150.0), false, false), 99u);
    EXPECT_EQ(set->GetIndexOfNearestIndependentValue(ZDataValue(150.0), true, false), kNone);
    EXPECT_EQ(set->GetIndexOfNearestIndependentValue(ZDataValue(50.0), true, false), 50u);
    EXPECT_EQ(set->GetIndexOfIndependentData(ZDataValue(150.0)), kNone);
    // The current value is the last visible point, 99, not the last stored one, 299.
    EXPECT_EQ(set->GetCurrentDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 99.0);
    // The index is still written as 150 although the value is refused. A valid-looking index is
    // therefore no sign of success here; the returned DataError decides.
    unsigned int index = 0;
    EXPECT_EQ(set->GetDataByIndependentVar(ZDataValue(150.0), index, v), DataError::ValueNotFound);
    EXPECT_EQ(index, 150u);
    EXPECT_EQ(set->GetDataByIndependentVarFullAccess(ZDataValue(150.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 150u);
    EXPECT_EQ(set->GetDataSizeCompletedBuffer(), 100u);
}

// Indexes count through the segments without a gap, and a reader subtracts the start of the
// segment it lands in. Index 12 belongs to the segment that starts at 10, so it is that segment's
// point 2, with value 102 and time 22.
TEST_F(ZDataSetReadingTest, ResumedRunReadsAcrossItsSegments)
{
    ZDataSet* set = MakeResumedRun();
    EXPECT_EQ(set->GetDataSize(), 20u);
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 10}));
    ZDataValue v;
    EXPECT_EQ(set->GetDataAtIndex(12, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 102.0);
    // The lookup by time has to return the index within the whole set, 12, and not the position 2
    // inside the second segment.
    EXPECT_EQ(set->GetIndexOfIndependentData(ZDataValue(22.0)), 12u);
    unsigned int index = 0;
    EXPECT_EQ(set->GetDataByIndependentVar(ZDataValue(22.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 12u);
    EXPECT_EQ(v.GetNumber(), 102.0);

    QVector<ZDataValue> values;
    // Four points from index 8 straddle the border at 10: two come from the first segment (8, 9)
    // and two from the second (100, 101). The times must be split at the same place.
    unsigned int count = 4;
    EXPECT_EQ(set->GetDataRangeAtIndex(8, count, values), DataError::NoError);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{8, 9, 100, 101}));
    QVector<ZDataValue> times;
    count = 4;
    EXPECT_EQ(set->GetIndependentDataRangeAtIndex(8, count, times), DataError::NoError);
    EXPECT_EQ(NumbersOf(times), (std::vector<double>{8, 9, 20, 21}));
    // The text overload crosses the border as well: index 9 is in the first segment, 10 and 11 are
    // in the second.
    QVector<ZStringValue> texts;
    count = 3;
    EXPECT_EQ(set->GetDataRangeAtIndex(9, count, texts), DataError::NoError);
    EXPECT_EQ(texts.size(), 3);
    EXPECT_EQ(set->GetCurrentDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 109.0);
}

// The second segment exists but is empty, so the set still ends at index 10. The range from 8 runs
// into that empty segment and must end there with 10 - 8 = 2 points and NoError, instead of
// failing because the last segment has nothing to give.
TEST_F(ZDataSetReadingTest, RangePastTheEndOfAResumedRunThatHasNotReceivedYet)
{
    ZDataSet* set = MakeRamp(10);
    set->AddNewSegment(Numbers(), Numbers());
    QVector<ZDataValue> values;
    unsigned int count = 5;
    EXPECT_EQ(set->GetDataRangeAtIndex(8, count, values), DataError::NoError);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{8, 9}));
}

// Two rules are at work. A regular axis divides by the interval and rounds, without regard to how
// many points exist: 0.26 / 0.1 = 2.6 gives 3, and 100.0 gives 1000 in a set of ten points. An
// irregular axis returns the last point at or before the time, so 0.49 gives 0, 0.7 gives 1 and
// 5.0 stays at the last index, 2. A time before the first point gives kNone in both.
TEST_F(ZDataSetReadingTest, MaxIndexOfAnyTime)
{
    ZDataSet* regular = MakeSet(Interval(0.1), Numbers());
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(regular->AppendDataValue(ZDataValue(i * 0.1), ZDataValue(i)), DataError::NoError);
    ZDataSet* irregular = MakeNumericSet({0.0, 0.5, 1.2}, {1, 2, 3});
    ZDataSet* wavelengths = MakeSet(Numbers(), Numbers());
    // Built by hand to set the Wavelength type. Such an axis holds no times, so even 400.0, which
    // is stored exactly, is answered with kNone.
    mSets.push_back(std::make_unique<ProbeDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::None,
                                                   false, ZData::IndependentVariableType::Wavelength,
                                                   Numbers(), Numbers(), nullptr));
    wavelengths = mSets.back().get();
    wavelengths->AppendDataValue(ZDataValue(400.0), ZDataValue(1.0));
    struct Case
    {
        ZDataSet* set;
        double t;
        unsigned int expected;
    } cases[] = {
        {regular, 0.26, 3},   {regular, 100.0, 1000}, {regular, -1.0, kNone}, {irregular, 0.7, 1},
        {irregular, 1.2, 2},  {irregular, 5.0, 2},    {irregular, -0.1, kNone}, {irregular, 0.0, 0},
        {irregular, 0.49, 0}, {wavelengths, 400.0, kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.set->GetMaxIndexOfAnyTime(ZDataValue(c.t)), c.expected) << c.t;
}

// Three of the five points are visible, at 0.0, 0.5 and 1.2. For 2.5 the stored point at 2.0 would
// be the best match with index 3, but it is hidden, so the answer is 2.
TEST_F(ZDataSetReadingTest, MaxIndexOfAnyTimeWhileReplayingSearchesTheVisiblePoints)
{
    ProbeDataSet* set = MakeNumericSet({0.0, 0.5, 1.2, 2.0, 3.0}, {1, 2, 3, 4, 5});
    set->ShowOnly(3);
    EXPECT_EQ(set->GetMaxIndexOfAnyTime(ZDataValue(2.5)), 2u);
    EXPECT_EQ(set->GetMaxIndexOfAnyTime(ZDataValue(0.6)), 1u);
}

// Sorted means sorted inside the segments and rising from the last value of one to the first value
// of the next. At the border a rise has to be larger than the tolerance: going from 3 to 3 + 5e-10
// does not count as rising. An empty last segment has no first value to compare and leaves the
// answer unchanged.
TEST_F(ZDataSetReadingTest, DependentOrderAcrossSegments)
{
    struct Case
    {
        const char* what;
        std::vector<double> first;
        std::vector<double> second;
        bool expected;
    } cases[] = {
        {"rising across the border", {1, 2, 3}, {4, 5}, true},
        {"border within 1e-9", {1, 2, 3}, {3.0 + 5e-10, 4}, false},
        {"falling at the border", {1, 2, 3}, {2, 5}, false},
        {"sorted, then an empty last segment", {1, 2, 3}, {}, true},
        {"unsorted first segment", {3, 2, 1}, {}, false},
    };
    for (const Case& c : cases) {
        ZDataSet* set = MakeSet(Numbers(), Numbers());
        for (size_t i = 0; i < c.first.size(); ++i)
            set->AppendDataValue(ZDataValue(double(i)), ZDataValue(c.first[i]));
        // The segment is added even when the second list is empty, which is what produces the two
        // rows that end in an empty segment.
        set->AddNewSegment(Numbers(), Numbers());
        for (size_t i = 0; i < c.second.size(); ++i)
            set->AppendDataValue(ZDataValue(10.0 + i), ZDataValue(c.second[i]));
        EXPECT_EQ(set->IsDependentDataSortedAscending(), c.expected) << c.what;
    }
    // Without any segment there is nothing out of order, so the answer is true.
    ZDataSet unopened(nullptr);
    EXPECT_TRUE(unopened.IsDependentDataSortedAscending());
}

// A set counts as regular when its segments have interval storages with the same interval.
// Otherwise the interval is reported as 0.0, so 0.0 stands for "not regular" and must not be used
// as a divisor.
TEST_F(ZDataSetReadingTest, IndependentRegularityAcrossSegments)
{
    struct Case
    {
        const char* what;
        IDataStorage* first;
        // A null pointer leaves the set with its single first segment.
        IDataStorage* second;
        bool regular;
        double interval;
    } cases[] = {
        {"two of 0.1 s", Interval(0.1), Interval(0.1), true, 0.1},
        {"0.1 s and 0.2 s", Interval(0.1), Interval(0.2), false, 0.0},
        {"first a numeric buffer", Numbers(), Interval(0.1), false, 0.0},
        {"one of 0.25 s", Interval(0.25), nullptr, true, 0.25},
    };
    for (const Case& c : cases) {
        // The argument order differs between the two calls: MakeSet takes the independent storage
        // first, AddNewSegment takes it second. Swapping them would put the interval on the
        // dependent side.
        ZDataSet* set = MakeSet(c.first, Numbers());
        if (c.second)
            set->AddNewSegment(Numbers(), c.second);
        EXPECT_EQ(set->IndependentDataHasRegularInterval(), c.regular) << c.what;
        EXPECT_EQ(set->GetIndependentDataInterval(), c.interval) << c.what;
        EXPECT_FALSE(set->DependentDataHasRegularInterval()) << c.what;
        EXPECT_EQ(set->GetDependentDataInterval(), 0.0) << c.what;
    }
}

// The owner answers true throughout, so the two false results come from the set itself: one has a
// numeric buffer as its axis, the other has no owner to ask.
TEST_F(ZDataSetReadingTest, StartValueOnIntervalAsksTheOwnerOnlyForRegularSets)
{
    mContainer.mStartValueOnInterval = true;
    EXPECT_TRUE(MakeSet(Interval(0.1), Numbers(), &mContainer)->IsStartValueOnInterval());
    EXPECT_FALSE(MakeSet(Numbers(), Numbers(), &mContainer)->IsStartValueOnInterval());
    EXPECT_FALSE(MakeSet(Interval(0.1), Numbers(), nullptr)->IsStartValueOnInterval());
}

// With an interval of 0.5 the index is time / 0.5, so 1.0 gives index 2 and the value 20. The data
// lookup then checks the result against the four stored points.
TEST_F(ZDataSetReadingTest, LookupOnARegularAxisComputesTheIndex)
{
    ZDataSet* set = MakeSet(Interval(0.5), Numbers());
    for (int i = 0; i < 4; ++i)
        set->AppendDataValue(ZDataValue(i * 0.5), ZDataValue(10.0 * i));
    unsigned int index = 0;
    ZDataValue v;
    EXPECT_EQ(set->GetDataByIndependentVar(ZDataValue(1.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(v.GetNumber(), 20.0);
    EXPECT_EQ(set->GetDataByIndependentVar(ZDataValue(5.0), index, v), DataError::ValueNotFound);
    EXPECT_EQ(index, kNone);
    // This lookup skips the size check: 5.0 / 0.5 = 10 is returned although the last stored index
    // is 3. The caller has to check the range before reading with it.
    EXPECT_EQ(set->GetIndexOfAnyIndependentData(ZDataValue(5.0)), 10u);
    EXPECT_EQ(set->GetIndexOfAnyIndependentData(ZDataValue(1.5)), 3u);
}

// The offset is subtracted again to get the absolute time: the point at time 2 with offset -5
// gives 2 - (-5) = 7.
TEST_F(ZDataSetReadingTest, AbsoluteTimeUndoesTheTimeZeroOffset)
{
    ProbeDataSet* set = MakeRamp(3);
    set->SetOffset(-5.0);
    ZDataValue v;
    EXPECT_EQ(set->GetAbsoluteDataTime(2, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 7.0);
    EXPECT_EQ(set->GetAbsoluteDataTime(3, v), DataError::InvalidIndex);
    mSets.push_back(std::make_unique<ProbeDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::None,
                                                   false, ZData::IndependentVariableType::Wavelength,
                                                   Numbers(), Numbers(), nullptr));
    mSets.back()->AppendDataValue(ZDataValue(400.0), ZDataValue(1.0));
    // Index 0 exists, so InvalidOperation comes from the axis being a wavelength, not from the
    // index.
    EXPECT_EQ(mSets.back()->GetAbsoluteDataTime(0, v), DataError::InvalidOperation);
}

// A number is turned into text by the owner's formatter. Without an owner the read still returns
// NoError but the text is empty, so success alone does not promise something to show.
TEST_F(ZDataSetReadingTest, NumbersReadAsTextInTheOwnersFormat)
{
    ZDataSet* plain = MakeNumericSet({0.0}, {2.5});
    ZStringValue text(QStringLiteral("old"));
    EXPECT_EQ(plain->GetDataAtIndex(0, text), DataError::NoError);
    EXPECT_TRUE(text.GetText().isEmpty());

    // The expected text is asked from the same formatter, so the test does not depend on how it
    // writes 2.5. The isEmpty() check below keeps two empty strings from passing as equal.
    mContainer.mFormatter.SetNumericOutputFormatMode(1);
    mContainer.mFormatter.SetFixedPrecision(3);
    ZDataSet* owned = MakeNumericSet({0.0}, {2.5}, &mContainer);
    EXPECT_EQ(owned->GetDataAtIndex(0, text), DataError::NoError);
    EXPECT_EQ(text.GetText(), mContainer.mFormatter.GetTextualRepresentation(2.5));
    EXPECT_FALSE(text.GetText().isEmpty());
    unsigned int index = 0;
    EXPECT_EQ(owned->GetDataByIndependentVar(ZDataValue(0.0), index, text), DataError::NoError);
    EXPECT_EQ(text.GetText(), mContainer.mFormatter.GetTextualRepresentation(2.5));
    // A failed read clears the text left over from the previous call.
    EXPECT_EQ(owned->GetDataAtIndex(1, text), DataError::InvalidIndex);
    EXPECT_TRUE(text.GetText().isEmpty());

    // Stored text is returned as it is, even though the owner has a number format set.
    ZDataSet* texts = MakeSet(Numbers(), Texts(), &mContainer);
    ASSERT_EQ(texts->AppendDataValue(ZDataValue(0.0), ZStringValue(QStringLiteral("red"))), DataError::NoError);
    EXPECT_EQ(texts->GetDataAtIndex(0, text), DataError::NoError);
    EXPECT_EQ(text.GetText(), QStringLiteral("red"));
    EXPECT_EQ(texts->GetCurrentDataValue(text), DataError::NoError);
    EXPECT_EQ(text.GetText(), QStringLiteral("red"));
    EXPECT_EQ(texts->GetDependentStorageType(), ZData::BufferStorageType::String);
    EXPECT_EQ(owned->GetDependentStorageType(), ZData::BufferStorageType::Numeric);
}

// The newest preview point wins, then the kept sample, and with neither the result is
// ValueNotFound. An ordinary point does not count, as the second read shows.
TEST_F(ZDataSetReadingTest, CurrentPreviewValueIsTheNewestPreviewPointOrTheKeptSample)
{
    ProbeDataSet* set = MakeSet(Numbers(), Numbers());
    ZDataValue v;
    EXPECT_EQ(set->GetCurrentPreviewDataValue(v), DataError::ValueNotFound);
    set->AppendDataValue(ZDataValue(0.0), ZDataValue(1.0));
    EXPECT_EQ(set->GetCurrentPreviewDataValue(v), DataError::ValueNotFound);
    // The set holds no preview point yet, so the kept 8.0 is the answer until a preview point
    // arrives.
    set->SetLastKeptDependentValue(ZDataValue(0x400u, 8.0));
    EXPECT_EQ(set->GetCurrentPreviewDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 8.0);
    // Appended with state 0x400, this point takes over from the kept sample. It counts in
    // GetDataSize (2) but not in GetNonPreviewDataSize (1).
    set->AppendDataValue(ZDataValue(1.0), ZDataValue(0x400u, 3.0));
    EXPECT_EQ(set->GetCurrentPreviewDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 3.0);
    EXPECT_EQ(set->GetNonPreviewDataSize(), 1u);
    EXPECT_EQ(set->GetDataSize(), 2u);
    ZStringValue text;
    EXPECT_EQ(set->GetCurrentPreviewDataValue(text), DataError::NoError);
    EXPECT_EQ(ZDataValue(text).GetNumber(), 3.0);
}

// With a single segment, the completed buffer is the one still receiving, so its readers see the
// points at once. The ramp has the value 2 * i at time i, which makes the last of 20 points 19 * 2
// = 38.
TEST_F(ZDataSetReadingTest, CompletedBufferWithoutDoubleBufferingIsTheReceivingSegment)
{
    ZDataSet* set = MakeRamp(20, 2.0);
    EXPECT_EQ(set->GetDataSizeCompletedBuffer(), 20u);
    ZDataValue v;
    EXPECT_EQ(set->GetCurrentDataValueCompletedBuffer(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 38.0);
    EXPECT_EQ(set->GetDataAtIndexCompletedBuffer(3, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 6.0);
    EXPECT_EQ(set->GetDataAtIndexCompletedBuffer(20, v), DataError::InvalidIndex);
    EXPECT_EQ(set->GetIndependentValueAtIndexCompletedBuffer(4, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 4.0);
    QVector<ZDataValue> values;
    unsigned int count = 3;
    EXPECT_EQ(set->GetDataRangeAtIndexCompletedBuffer(18, count, values), DataError::NoError);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{36, 38}));
    // Unlike the dependent reader above, this one takes the count by value, so the number
    // delivered can be learned only from the size of the vector.
    EXPECT_EQ(set->GetIndependentDataRangeAtIndexCompletedBuffer(18, 3, values), DataError::NoError);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{18, 19}));
    EXPECT_EQ(set->GetDataRangeAtIndexCompletedBuffer(20, count, values), DataError::InvalidIndex);
    unsigned int index = 0;
    EXPECT_EQ(set->GetDataByIndependentVarCompletedBuffer(ZDataValue(5.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(v.GetNumber(), 10.0);
    // On a miss, this lookup resets the index to kNone and empties the value, so nothing of the
    // earlier hit at index 5 remains.
    EXPECT_EQ(set->GetDataByIndependentVarCompletedBuffer(ZDataValue(50.0), index, v), DataError::ValueNotFound);
    EXPECT_EQ(index, kNone);
    EXPECT_TRUE(v.IsEmpty());
}

// On an interval axis the index comes from the time, 3.0 / 1.0 = 3. Time 7.0 would be index 7, but
// the segment holds five points, so the lookup reports kNone.
TEST_F(ZDataSetReadingTest, CompletedBufferLookupOnARegularAxis)
{
    ZDataSet* set = MakeSet(Interval(1.0), Numbers());
    for (int i = 0; i < 5; ++i)
        set->AppendDataValue(ZDataValue(double(i)), ZDataValue(i * 10.0));
    unsigned int index = 0;
    ZDataValue v;
    EXPECT_EQ(set->GetDataByIndependentVarCompletedBuffer(ZDataValue(3.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(v.GetNumber(), 30.0);
    EXPECT_EQ(set->GetDataByIndependentVarCompletedBuffer(ZDataValue(7.0), index, v), DataError::ValueNotFound);
    EXPECT_EQ(index, kNone);
}

// These answers do not depend on the data. EvaluateAt is refused even for time 1.0, which the ramp
// contains, and the default value replaces the 4.0 with an empty one.
TEST_F(ZDataSetReadingTest, FixedAnswers)
{
    ZDataSet* set = MakeRamp(3);
    ZDataValue v(4.0);
    EXPECT_EQ(set->EvaluateAt(ZDataValue(1.0), v), DataError::InvalidOperation);
    EXPECT_EQ(set->GetDefaultDataValue(v), DataError::NoError);
    EXPECT_TRUE(v.IsEmpty());
    ZDataValue unchanged(0x400u, 2.0);
    set->TransformAttributeValueOut(unchanged);
    EXPECT_EQ(unchanged.GetState(), ZDataValue(0x400u, 2.0).GetState());
    EXPECT_TRUE(set->IndependentDataIsEverIncreasing());
}

} // namespace
