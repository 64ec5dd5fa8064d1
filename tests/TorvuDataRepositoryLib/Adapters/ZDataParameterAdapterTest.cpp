/*
 * The source adapters tested here show a parameter's value for one run or trial as a data set of a
 * single point. That value answers whatever index or x is asked, and the point cannot be edited.
 * Two helpers collect the codes of a set list of reads and edits, and a table compares them for
 * adapters with a value, without one and without any parameter access. The expected numbers come
 * from the fake access: 20.5 for run 1, 21 for run 2 and 7 for trial 3.
 */
#include "Adapters/AdapterTestSupport.h"

#include "Adapters/ZDataParameterBaseAdapter.h"
#include "FakeParameterAccess.h"

using ZData::DataError;

namespace {

constexpr DataError::Enum OK = DataError::NoError;
constexpr DataError::Enum NC = DataError::NoDataConnection;
constexpr DataError::Enum IO = DataError::InvalidOperation;

// Reads in a fixed order.
std::vector<DataError::Enum> ReadCodes(ZDataAdapter& a)
{
    ZDataValue v;
    ZStringValue t;
    unsigned int n = 2;
    unsigned int index = 9;
    QVector<ZDataValue> values;
    QVector<ZStringValue> texts;
    // Index 5, x 42 and x -3 lie well away from a single point at index 0, yet adapters with a
    // value are expected to answer them without an error.
    return {a.GetDataAtIndex(5, v),
            a.GetDataAtIndex(5, t),
            a.GetDataRangeAtIndex(0, n, values),
            a.GetDataRangeAtIndex(0, n = 2, texts),
            a.GetDataByIndependentVar(ZDataValue(42.0), index, v),
            a.GetDataByIndependentVar(ZDataValue(42.0), index, t),
            a.GetCurrentDataValue(v),
            a.GetCurrentDataValue(t),
            a.EvaluateAt(ZDataValue(-3.0), v),
            a.GetIndependentValueAtIndex(0, v)};
}

// Edits in a fixed order.
std::vector<DataError::Enum> EditCodes(ZDataAdapter& a)
{
    const ZDataValue x(0.0);
    const ZStringValue t(QStringLiteral("1"));
    QVector<ZDataValue> xs{x};
    QVector<ZDataValue> ys{x};
    ExperimentUID id;
    return {a.SetDataAtIndex(0, x, x),
            a.SetDataAtIndex(0, x, t),
            a.AppendDataValue(x, x),
            a.AppendDataValue(x, t),
            a.InsertDataAtIndex(0, x, x),
            a.InsertDataAtIndex(0, x, t),
            a.InsertDataRangeAtIndex(0, xs, ys),
            a.ModifyDataAtIndex(0, x, x),
            a.ModifyDataAtIndex(0, x, t),
            a.ClearDataAtIndex(0),
            a.DeleteDataAtIndex(0),
            a.ExcludeDataRange(id, 0, 0),
            a.IncludeDataRange(id, 0, 0),
            a.ReverseIncludeExcludeTransaction(id),
            a.AppendDataRange(xs, ys),
            a.ModifyDataRangeAtIndex(0, ys),
            a.ClearAllData(),
            a.RecoverDeletedDataBlock(id)};
}

TEST(ZDataParameterAdapterTest, RunAndTrialAdaptersAnswerTheirCodes)
{
    // Declared before the adapters, so it is destroyed after them and their pointers to it stay
    // valid.
    FakeParameterAccess access;
    ZDataParameterMeasurementRunAdapter run(&access, 1);
    ZDataParameterMeasurementTrialAdapter trial(&access, 3);
    ZDataParameterMeasurementRunAdapter missingRun(&access, 9);
    ZDataParameterMeasurementRunAdapter unset;
    ZDataParameterMeasurementTrialAdapter unsetTrial;
    ZDataParameterBaseAdapter base(&access);

    struct Case
    {
        const char* name;
        ZDataAdapter* adapter;
        std::vector<DataError::Enum> reads;
    };
    // Reads: value, text, range, text range, by x, text by x, current, current text, evaluate, independent.
    const std::vector<Case> cases = {
        {"run", &run, {OK, OK, OK, NC, OK, OK, OK, OK, OK, NC}},
        {"trial", &trial, {OK, OK, OK, NC, OK, OK, OK, OK, OK, NC}},
        {"run without a value", &missingRun, {NC, NC, NC, NC, NC, NC, NC, NC, NC, NC}},
        {"run without access", &unset, {NC, NC, NC, NC, NC, NC, NC, NC, NC, NC}},
        {"trial without access", &unsetTrial, {NC, NC, NC, NC, NC, NC, NC, NC, NC, NC}},
        {"base", &base, {NC, NC, NC, NC, NC, NC, NC, NC, NC, NC}},
    };
    // One list serves all adapters, so edit answers do not depend on a value being there. The
    // first 14 calls, up to ReverseIncludeExcludeTransaction, give InvalidOperation; the last four
    // give NoDataConnection.
    const std::vector<DataError::Enum> edits = {IO, IO, IO, IO, IO, IO, IO, IO, IO, IO, IO, IO, IO, IO, NC, NC, NC, NC};
    for (const Case& c : cases) {
        EXPECT_EQ(ReadCodes(*c.adapter), c.reads) << c.name;
        EXPECT_EQ(EditCodes(*c.adapter), edits) << c.name;
        // The size is 1 even where every read fails, so a caller must look at the code and not at
        // the size.
        EXPECT_EQ(c.adapter->GetDataSize(), 1u) << c.name;
        EXPECT_EQ(c.adapter->GetNonPreviewDataSize(), 1u) << c.name;
        EXPECT_EQ(c.adapter->GetAdapterType(), ZData::DataAdapterType::DataSet) << c.name;
        EXPECT_EQ(c.adapter->GetAdapterToken().mAdapterType, 1000) << c.name;
        EXPECT_EQ(c.adapter->GetRank(), 0u) << c.name;
    }
}

TEST(ZDataParameterAdapterTest, ThePointIsTheRunsValue)
{
    FakeParameterAccess access;
    ZDataParameterMeasurementRunAdapter run;
    // A default-built adapter set up by Initialize must behave like one that got the same
    // arguments in its constructor.
    run.Initialize(&access, 2);
    EXPECT_EQ(run.GetNumber(), 2u);
    EXPECT_EQ(run.GetDataInfo(), &access.mRunInfo);
    ZDataValue v;
    EXPECT_EQ(run.GetDataAtIndex(17, v), OK);
    EXPECT_EQ(v.GetNumber(), 21.0);
    // Any x evaluates to the run's value.
    EXPECT_EQ(run.EvaluateAt(ZDataValue(-100.0), v), OK);
    EXPECT_EQ(v.GetNumber(), 21.0);
    unsigned int index = 9;
    EXPECT_EQ(run.GetDataByIndependentVar(ZDataValue(5.0), index, v), OK);
    EXPECT_EQ(index, 0u);
    // A range of 5 appends the value five times to what the vector holds.
    QVector<ZDataValue> values{ZDataValue(-1.0)};
    // The count stays 5 although the data size is 1, and the old -1 is kept in front: 1 + 5 = 6
    // elements. Callers that reuse a vector have to clear it themselves.
    unsigned int count = 5;
    EXPECT_EQ(run.GetDataRangeAtIndex(3, count, values), OK);
    EXPECT_EQ(count, 5u);
    ASSERT_EQ(values.size(), 6);
    EXPECT_EQ(values[0].GetNumber(), -1.0);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(values[i].GetNumber(), 21.0);
    ZStringValue text;
    EXPECT_EQ(run.GetCurrentDataValue(text), OK);
    EXPECT_EQ(text.GetText(), "21");
    // After this the adapter reads as if it had never been given an access, although the access
    // itself still exists.
    run.DisconnectFromDataSet();
    EXPECT_EQ(run.GetDataInfo(), nullptr);
    EXPECT_EQ(run.GetDataAtIndex(0, v), NC);

    ZDataParameterMeasurementTrialAdapter trial(&access, 3);
    EXPECT_EQ(trial.GetDataInfo(), static_cast<ZData::IDataInfo*>(&access.mTrialInfo));
    EXPECT_EQ(trial.GetCurrentDataValue(v), OK);
    EXPECT_EQ(v.GetNumber(), 7.0);
    // A trial without a value has no data info either, so callers must expect null here.
    ZDataParameterMeasurementTrialAdapter missing(&access, 4);
    EXPECT_EQ(missing.GetDataInfo(), nullptr);
}

TEST(ZDataParameterAdapterTest, AParameterSourceTakesNothingAbove)
{
    FakeParameterAccess access;
    ZDataParameterMeasurementRunAdapter run(&access, 1);
    ProbeAdapter input(ZData::DataAdapterType::DataInput, ZDataAdapter::kDataInputRank);
    input.AddUpstreamAdapter(&run);
    ProbeAdapter above(ZData::DataAdapterType::Selection, 10);
    // The call leaves the run adapter as the top of its chain, and the input below goes on reading
    // 20.5 through it.
    run.AddUpstreamAdapter(&above);
    EXPECT_EQ(run.GetUpstreamAdapter(), nullptr);
    ZDataValue v;
    EXPECT_EQ(input.GetCurrentDataValue(v), OK);
    EXPECT_EQ(v.GetNumber(), 20.5);
    // Removing the source also clears the link held by the input, so neither end keeps a pointer
    // to the other.
    run.RemoveAdapter();
    EXPECT_EQ(input.GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(run.CopyAdapter(), nullptr);
    EXPECT_TRUE(run.IsRemovable());
}

} // namespace
