/*
 * Runs two adapters, one over a frequency measurement and one over an index measurement, against
 * fakes whose values follow from a formula, so an expected number can be worked out by hand. A
 * read enters the adapter, goes on to the fake, and leaves a name in the fake's call list, which
 * lets a test tell a forwarded read from one the adapter answered itself. The first test compares
 * tables of result codes, with a measurement attached and with a null one. The second checks the
 * numbers and the effect of disconnecting, and the third checks the place of these adapters in a
 * chain.
 */
#include "Adapters/AdapterTestSupport.h"

#include "Adapters/ZFrequencyDataSetAdapter.h"
#include "Adapters/ZIndexDataSetAdapter.h"
#include "Sources/ZFrequencyMeasurement.h"
#include "Sources/ZIndexMeasurement.h"
#include "StubDataInfo.h"

#include <QStringList>

#include <algorithm>

using ZData::DataError;

namespace {

// The largest 32-bit value means "no index". The lookup by independent value answers it for the
// four adapters below, and the nearest lookup does so when there is no measurement.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
constexpr DataError::Enum OK = DataError::NoError;
constexpr DataError::Enum NC = DataError::NoDataConnection;
constexpr DataError::Enum IO = DataError::InvalidOperation;

// Generated values: index i holds `scale * (i + 1)`; every read is counted by name.
template <typename Base> class GeneratedValues : public Base
{
public:
    explicit GeneratedValues(unsigned int size, double scale) : mSize(size), mScale(scale) {}

    ZData::IDataInfo* GetDataInfo() override { return &mInfo; }
    unsigned int GetDataSize() override { return mSize; }
    // An index past the end leaves the value as it was and returns InvalidIndex. With scale 0.5,
    // index 2 gives 0.5 * 3 = 1.5.
    DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override
    {
        mCalls << "value";
        if (index >= mSize)
            return DataError::InvalidIndex;
        value = mScale * (index + 1);
        return OK;
    }
    // Goes through the numeric overload, so one text read logs "text" and then "value". When the
    // index is bad, the output is still overwritten, with the text form of a default value.
    DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override
    {
        mCalls << "text";
        ZDataValue v;
        const DataError::Enum result = GetDataAtIndex(index, v);
        value = ZStringValue(v);
        return result;
    }
    // The independent value is one-based: x = 3.0 gives index 2. The index is written before the
    // range check, so it changes even when the read fails; x = 0.0 wraps to the largest unsigned
    // value and comes back as InvalidIndex. The conversion to unsigned needs an x that is not
    // negative.
    DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value) override
    {
        mCalls << "by x";
        index = unsigned(x.GetNumber()) - 1;
        return GetDataAtIndex(index, value);
    }
    DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZStringValue& value) override
    {
        mCalls << "text by x";
        index = unsigned(x.GetNumber()) - 1;
        return GetDataAtIndex(index, value);
    }
    // The current value is the last one. With a size of 0 the subtraction would wrap, and the
    // bounds check in GetDataAtIndex would then answer InvalidIndex.
    DataError::Enum GetCurrentDataValue(ZDataValue& value) override { return GetDataAtIndex(mSize - 1, value); }
    DataError::Enum GetCurrentDataValue(ZStringValue& value) override { return GetDataAtIndex(mSize - 1, value); }
    // Has no range check. It agrees with the stored values at x = index + 1, so x = 4.0 with scale
    // 0.5 gives 2.0, the value at index 3.
    DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override
    {
        mCalls << "evaluate";
        value = x.GetNumber() * mScale;
        return OK;
    }

    unsigned int mSize;
    double mScale;
    StubDataInfo mInfo;
    // Names of the reads in the order they arrived. Tests clear it and then check that it stays
    // empty to prove that a read was not forwarded.
    QStringList mCalls;
};

class FakeFrequencies : public GeneratedValues<ZFrequencyMeasurement>
{
public:
    FakeFrequencies() : GeneratedValues(8, 0.5) {}
};

// Holds the six values 1.0 to 6.0, so a value is its index plus one.
class FakeIndexes : public GeneratedValues<ZIndexMeasurement>
{
public:
    FakeIndexes() : GeneratedValues(6, 1.0) {}
    // One less than the full size, so a test can tell which of the two sizes the adapter asked
    // for: 5 here against 6.
    unsigned int GetNonPreviewDataSize() override { return mSize - 1; }
    // The count is the number wanted on the way in and the number delivered on the way out.
    // Starting at 4 with 10000 wanted gives min(10000, 6 - 4) = 2 and the values 5.0 and 6.0.
    DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values) override
    {
        mCalls << "range";
        if (first >= mSize)
            return DataError::InvalidIndex;
        // The check above keeps first below the size, so the subtraction cannot wrap; adding first
        // and count instead could overflow for a huge count.
        count = std::min(count, mSize - first);
        values.clear();
        for (unsigned int i = 0; i < count; ++i)
            values.append(ZDataValue(first + i + 1.0));
        return OK;
    }
    // Not a search, just a formula that shows whether x and the first flag arrive: 3.0 with true
    // gives 4, with false 3. The last flag is ignored.
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool) override
    {
        mCalls << "nearest";
        return unsigned(x.GetNumber()) + (atOrAfter ? 1 : 0);
    }
};

// The codes of every read, in a fixed order.
std::vector<DataError::Enum> ReadCodes(ZDataAdapter& a)
{
    ZDataValue v;
    ZStringValue t;
    unsigned int n = 2;
    unsigned int index = 0;
    QVector<ZDataValue> values;
    QVector<ZStringValue> texts;
    // An x of 2.0 maps to index 1, which lies inside both fakes.
    const ZDataValue x(2.0);
    // A braced list is evaluated from left to right, so these calls run in the written order. The
    // count is an in-out argument, and "n = 2" sets it again before a range read while still
    // passing n itself by reference.
    return {a.GetDataAtIndex(1, v),
            a.GetDataAtIndex(1, t),
            a.GetDataRangeAtIndex(1, n, values),
            a.GetDataRangeAtIndex(1, n = 2, texts),
            a.GetDataByIndependentVar(x, index, v),
            a.GetDataByIndependentVar(x, index, t),
            a.GetCurrentDataValue(v),
            a.GetCurrentDataValue(t),
            a.GetCurrentPreviewDataValue(v),
            a.EvaluateAt(x, v),
            a.GetIndependentValueAtIndex(1, v),
            a.GetIndependentDataRangeAtIndex(1, n = 2, values)};
}

// The codes of every edit, in a fixed order.
std::vector<DataError::Enum> EditCodes(ZDataAdapter& a)
{
    const ZDataValue x(1.0);
    const ZStringValue t(QStringLiteral("1"));
    QVector<ZDataValue> xs{x};
    QVector<ZDataValue> ys{x};
    ExperimentUID id;
    // The order must match the comment beside the expected tables below, since the vectors are
    // compared position by position.
    return {a.SetDataAtIndex(0, x, x),
            a.SetDataAtIndex(0, x, t),
            a.SetDataByOrderedIndependentValue(x, x),
            a.AppendDataValue(x, x),
            a.AppendDataValue(x, t),
            a.AppendDataRange(xs, ys),
            a.InsertDataAtIndex(0, x, x),
            a.InsertDataAtIndex(0, x, t),
            a.InsertDataRangeAtIndex(0, xs, ys),
            a.ModifyDataAtIndex(0, x, x),
            a.ModifyDataAtIndex(0, x, t),
            a.ModifyDataRangeAtIndex(0, ys),
            a.ModifyDataRangeAtIndex(0, xs, ys),
            a.ClearDataAtIndex(0),
            a.ClearDataRangeAtIndex(0, 1),
            a.ClearAllData(),
            a.DeleteDataAtIndex(0),
            a.DeleteDataRange(id, 0, 1, false),
            a.RecoverDeletedDataBlock(id),
            a.ExcludeDataRange(id, 0, 1),
            a.IncludeDataRange(id, 0, 1),
            a.ReverseIncludeExcludeTransaction(id)};
}

TEST(ZGeneratedDataSetAdapterTest, EachAdapterAnswersItsCodes)
{
    FakeFrequencies frequencies;
    FakeIndexes indexes;
    ZFrequencyDataSetAdapter frequency(&frequencies);
    ZIndexDataSetAdapter index(&indexes);
    // A null measurement is a valid construction: the adapter exists and answers NoDataConnection
    // to the twelve reads in ReadCodes.
    ZFrequencyDataSetAdapter lonelyFrequency(nullptr);
    ZIndexDataSetAdapter lonelyIndex(nullptr);

    struct Case
    {
        const char* name;
        ZDataAdapter* adapter;
        std::vector<DataError::Enum> reads;
        std::vector<DataError::Enum> edits;
    };
    // Edits: set, set text, ordered, append, append text, append range, insert, insert text,
    // insert range, modify, modify text, modify dependent range, modify range, clear, clear range,
    // clear all, delete, delete range, recover, exclude, include, reverse.
    const std::vector<DataError::Enum> frequencyEdits = {IO, IO, NC, IO, IO, NC, IO, IO, IO, IO, IO,
                                                         NC, NC, IO, NC, NC, IO, NC, NC, NC, NC, NC};
    // Differs from the frequency table in the last three entries: exclude, include and reverse are
    // InvalidOperation here and NoDataConnection there.
    const std::vector<DataError::Enum> indexEdits = {IO, IO, NC, IO, IO, NC, IO, IO, IO, IO, IO,
                                                     NC, NC, IO, NC, NC, IO, NC, NC, IO, IO, IO};
    // Reads: value, text, range, text range, by x, text by x, current, current text, preview,
    // evaluate, independent, independent range.
    const std::vector<Case> cases = {
        {"frequency", &frequency, {OK, OK, NC, NC, OK, OK, OK, OK, NC, OK, NC, NC}, frequencyEdits},
        {"index", &index, {OK, OK, OK, NC, OK, OK, OK, OK, NC, OK, NC, NC}, indexEdits},
        {"frequency alone", &lonelyFrequency, std::vector<DataError::Enum>(12, NC), frequencyEdits},
        {"index alone", &lonelyIndex, std::vector<DataError::Enum>(12, NC), indexEdits},
    };
    // The edit tables are shared between the attached and the lonely adapter of a kind, so a
    // refused edit gives the same code whether or not a measurement is there.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadCodes(*c.adapter), c.reads) << c.name;
        EXPECT_EQ(EditCodes(*c.adapter), c.edits) << c.name;
        EXPECT_EQ(c.adapter->GetAdapterType(), ZData::DataAdapterType::DataSet) << c.name;
        EXPECT_EQ(c.adapter->GetRank(), 0u) << c.name;
        EXPECT_EQ(c.adapter->GetIndexOfIndependentData(ZDataValue(1.0)), kNoIndex) << c.name;
    }
    EXPECT_EQ(lonelyIndex.GetDataInfo(), nullptr);
    EXPECT_EQ(lonelyIndex.GetDataSize(), 0u);
    EXPECT_EQ(lonelyIndex.GetNonPreviewDataSize(), 0u);
    EXPECT_EQ(lonelyIndex.GetIndexOfNearestIndependentValue(ZDataValue(1.0), true, false), kNoIndex);
    EXPECT_EQ(lonelyFrequency.GetDataSize(), 0u);
}

TEST(ZGeneratedDataSetAdapterTest, ReadsAreTheMeasurementsValues)
{
    FakeIndexes indexes;
    ZIndexDataSetAdapter index(&indexes);
    EXPECT_EQ(index.GetDataInfo(), &indexes.mInfo);
    EXPECT_EQ(index.GetDataSize(), 6u);
    EXPECT_EQ(index.GetNonPreviewDataSize(), 5u);
    ZDataValue v;
    EXPECT_EQ(index.GetCurrentDataValue(v), OK);
    EXPECT_EQ(v.GetNumber(), 6.0);
    QVector<ZDataValue> values;
    // Far more than exists; the call must bring it down to the two values left from index 4.
    unsigned int count = 10000;
    EXPECT_EQ(index.GetDataRangeAtIndex(4, count, values), OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values.last().GetNumber(), 6.0);
    EXPECT_EQ(index.GetIndexOfNearestIndependentValue(ZDataValue(3.0), true, false), 4u);
    ZStringValue text;
    EXPECT_EQ(index.GetDataAtIndex(2, text), OK);
    EXPECT_FALSE(text.IsEmpty());
    // The adapter has to use the measurement's own text read rather than format the number itself.
    EXPECT_TRUE(indexes.mCalls.contains("text"));
    // After disconnecting, the adapter answers as if it had been built with a null measurement,
    // although the fake is still alive.
    index.DisconnectFromDataSet();
    EXPECT_EQ(index.GetDataAtIndex(2, v), NC);
    EXPECT_EQ(index.GetDataSize(), 0u);

    FakeFrequencies frequencies;
    ZFrequencyDataSetAdapter frequency(&frequencies);
    unsigned int at = 0;
    // x = 3.0 is index 2, and 0.5 * 3 = 1.5; the index found must come back through the adapter
    // too.
    EXPECT_EQ(frequency.GetDataByIndependentVar(ZDataValue(3.0), at, v), OK);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(v.GetNumber(), 1.5);
    EXPECT_EQ(frequency.EvaluateAt(ZDataValue(4.0), v), OK);
    EXPECT_EQ(v.GetNumber(), 2.0);
    // Reads the measurement does not serve never reach it.
    frequencies.mCalls.clear();
    count = 2;
    EXPECT_EQ(frequency.GetDataRangeAtIndex(0, count, values), NC);
    EXPECT_EQ(frequency.GetNonPreviewDataSize(), 0u);
    EXPECT_TRUE(frequencies.mCalls.isEmpty());
    frequency.DisconnectFromDataSet();
    EXPECT_EQ(frequency.EvaluateAt(ZDataValue(4.0), v), NC);
}

// A generated source is the top of its chain. Offering it an upstream adapter must leave it with
// none, while a downstream adapter can still link to it and read through it.
TEST(ZGeneratedDataSetAdapterTest, GeneratedSourcesTakeNothingAbove)
{
    FakeIndexes indexes;
    ZIndexDataSetAdapter index(&indexes);
    ProbeAdapter input(ZData::DataAdapterType::DataInput, ZDataAdapter::kDataInputRank);
    input.AddUpstreamAdapter(&index);
    ProbeAdapter above(ZData::DataAdapterType::Selection, 10);
    index.AddUpstreamAdapter(&above);
    EXPECT_EQ(index.GetUpstreamAdapter(), nullptr);
    // The probe has no data of its own in this test, so the 6 comes up from the index measurement
    // through the link.
    EXPECT_EQ(input.GetDataSize(), 6u);
    // Removing must undo the link from both ends; otherwise the probe would keep a pointer to an
    // adapter that has left the chain.
    index.RemoveAdapter();
    EXPECT_EQ(input.GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(index.GetDownstreamAdapter(), nullptr);
    EXPECT_EQ(index.GetAdapterToken().mAdapterType, 1000);
    // These adapters are not copied: the result is null, and a caller of CopyAdapter has to allow
    // for that.
    EXPECT_EQ(index.CopyAdapter(), nullptr);
}

} // namespace
