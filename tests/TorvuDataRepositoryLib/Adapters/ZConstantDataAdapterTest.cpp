/*
 * The adapter under test presents a single constant as a data set of one point, with x at 0 and
 * the constant as y. The fixture's two helpers run a set list of reads or edits and return the
 * error codes in call order, so one table row describes the adapter in a given state: over a live
 * constant, over a user defined one, or after its source is gone. The constant stays owned by the
 * test while the adapter gets a raw pointer, and a deletion event is what makes the adapter let go
 * of it.
 */
#include "Adapters/AdapterTestSupport.h"

#include "Adapters/ZConstantDataAdapter.h"
#include "FormatterDefaults.h"
#include "Sources/ZExperimentalConstant.h"

#include <QUuid>

#include <memory>

using ZData::DataError;

namespace {

constexpr DataError::Enum OK = DataError::NoError;
constexpr DataError::Enum NC = DataError::NoDataConnection;
constexpr DataError::Enum II = DataError::InvalidIndex;
constexpr DataError::Enum IO = DataError::InvalidOperation;
constexpr DataError::Enum RO = DataError::DataIsReadOnly;

class ZConstantDataAdapterTest : public ::testing::Test
{
protected:
    // Runs before each test body, so the formatter defaults are in place before an adapter is
    // asked for text.
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }

    // A constant of 9.81 with an adapter over it.
    std::unique_ptr<ZExperimentalConstant> MakeConstant(bool userDefined)
    {
        auto constant = std::make_unique<ZExperimentalConstant>(ExperimentUID(QUuid::createUuid()), userDefined);
        // The value is set before an adapter or log exists, so this change cannot show up among
        // the events a test records later.
        constant->SetDataValue(ZDataValue(9.81));
        return constant;
    }

    // Reads in a fixed order.
    static std::vector<DataError::Enum> ReadCodes(ZConstantDataAdapter& a)
    {
        ZDataValue v;
        ZStringValue t;
        // Range reads take the wanted count here and write back the count they delivered, so the
        // later calls pass n = 4 to restore it. The assignment yields n itself, which can bind to
        // the reference parameter.
        unsigned int n = 4;
        unsigned int index = 7;
        QVector<ZDataValue> values;
        // The elements of a braced list are evaluated from left to right, so the position of a
        // code in the result identifies its call. A call added here shifts the expected rows in
        // the tests.
        return {a.GetDataAtIndex(0, v),
                a.GetDataAtIndex(1, v),
                a.GetDataAtIndex(0, t),
                a.GetDataRangeAtIndex(0, n, values),
                a.GetDataRangeAtIndex(1, n = 4, values),
                a.GetDataByIndependentVar(ZDataValue(0.0), index, v),
                a.GetDataByIndependentVar(ZDataValue(0.5), index, v),
                a.GetDataByIndependentVar(ZDataValue(1e-12), index, t),
                a.GetCurrentDataValue(v),
                a.GetCurrentDataValue(t),
                a.GetIndependentValueAtIndex(0, v),
                a.GetIndependentValueAtIndex(1, v),
                a.GetIndependentDataRangeAtIndex(0, n = 4, values),
                a.GetIndependentDataRangeAtIndex(1, n = 4, values),
                a.EvaluateAt(ZDataValue(0.0), v),
                a.GetCurrentPreviewDataValue(v)};
    }
    // Edits in a fixed order; the values are usable numbers.
    static std::vector<DataError::Enum> EditCodes(ZConstantDataAdapter& a)
    {
        const ZDataValue x(0.0);
        const ZDataValue y(2.5);
        const ZStringValue t(QStringLiteral("3.5"));
        QVector<ZDataValue> xs{x};
        QVector<ZDataValue> ys{y};
        ExperimentUID id;
        return {a.ModifyDataAtIndex(0, x, y), a.ModifyDataAtIndex(1, x, y),
                a.ModifyDataAtIndex(0, x, t), a.SetDataAtIndex(0, x, y),
                a.SetDataAtIndex(1, x, t),    a.AppendDataValue(x, y),
                a.AppendDataValue(x, t),      a.InsertDataAtIndex(0, x, y),
                a.InsertDataAtIndex(0, x, t), a.ClearDataAtIndex(0),
                a.DeleteDataAtIndex(0),       a.ExcludeDataRange(id, 0, 0),
                a.IncludeDataRange(id, 0, 0), a.ReverseIncludeExcludeTransaction(id),
                a.AppendDataRange(xs, ys),    a.ClearAllData()};
    }
};

TEST_F(ZConstantDataAdapterTest, AConstantIsOnePointAtZero)
{
    auto constant = MakeConstant(false);
    ZConstantDataAdapter adapter(constant.get());
    EXPECT_EQ(adapter.GetDataSize(), 1u);
    EXPECT_EQ(adapter.GetDataInfo(), nullptr);
    EXPECT_EQ(adapter.GetNonPreviewDataSize(), 0u);
    ZDataValue v;
    EXPECT_EQ(adapter.GetDataAtIndex(0, v), OK);
    EXPECT_EQ(v.GetNumber(), 9.81);
    EXPECT_EQ(adapter.GetIndependentValueAtIndex(0, v), OK);
    EXPECT_EQ(v.GetNumber(), 0.0);
    // The two old values and the count of 10 must both give way: the read replaces the vector's
    // contents and cuts the count to the one point there is.
    QVector<ZDataValue> values{ZDataValue(1.0), ZDataValue(2.0)};
    unsigned int count = 10;
    EXPECT_EQ(adapter.GetDataRangeAtIndex(0, count, values), OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].GetNumber(), 9.81);
    unsigned int index = 7;
    // The lookup by x allows a small distance from 0: 1e-10 finds the point here and 1e-12 does in
    // ReadCodes, while 0.5 gives InvalidIndex.
    EXPECT_EQ(adapter.GetDataByIndependentVar(ZDataValue(1e-10), index, v), OK);
    EXPECT_EQ(index, 0u);
    ZStringValue text;
    EXPECT_EQ(adapter.GetCurrentDataValue(text), OK);
    // The text is converted back to a number, so the check does not depend on how many digits the
    // formatter writes.
    EXPECT_DOUBLE_EQ(text.GetText().toDouble(), 9.81);

    // Reads: value, value at 1, text, range, range at 1, by 0, by 0.5, text by ~0, current, current text,
    // independent, independent at 1, independent range, independent range at 1, evaluate, preview.
    EXPECT_EQ(ReadCodes(adapter),
              (std::vector<DataError::Enum>{OK, II, OK, OK, II, OK, II, OK, OK, OK, OK, II, OK, II, IO, NC}));
}

TEST_F(ZConstantDataAdapterTest, EditsReachOnlyAUserDefinedConstant)
{
    // Edits: modify, modify at 1, modify text, set, set text at 1, append, append text, insert, insert text,
    // clear, delete, exclude, include, reverse, append range, clear all.
    struct Case
    {
        bool userDefined;
        std::vector<DataError::Enum> codes;
        double value;
    };
    // For a user defined constant the successful edits write 2.5, then 3.5 from text, then 2.5
    // again through SetDataAtIndex, which leaves 2.5. Otherwise the same calls answer InvalidIndex
    // and 9.81 stays. Index 1 gives DataIsReadOnly in both rows, so that answer does not depend on
    // the kind of constant.
    const std::vector<Case> cases = {
        {true, {OK, RO, OK, OK, RO, IO, IO, IO, IO, IO, IO, IO, IO, IO, NC, NC}, 2.5},
        {false, {II, RO, II, II, RO, IO, IO, IO, IO, IO, IO, IO, IO, IO, NC, NC}, 9.81},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh constant, because EditCodes leaves a changed value behind.
        auto constant = MakeConstant(c.userDefined);
        ZConstantDataAdapter adapter(constant.get());
        EXPECT_EQ(EditCodes(adapter), c.codes) << "user defined " << c.userDefined;
        ZDataValue v;
        // The value is read from the constant itself and not through the adapter, which proves
        // whether the edits reached the source.
        constant->GetDataValue(v);
        EXPECT_EQ(v.GetNumber(), c.value);
    }

    auto constant = MakeConstant(true);
    ZConstantDataAdapter adapter(constant.get());
    // Besides plain words, an exponent without digits and the word nan are refused, although Qt's
    // own number parsing accepts nan.
    for (const QString& bad : {QString("abc"), QString("nan"), QString("1e")}) {
        EXPECT_EQ(adapter.ModifyDataAtIndex(0, ZDataValue(0.0), ZStringValue(bad)), DataError::InvalidValue)
            << bad.toStdString();
    }
    EXPECT_EQ(adapter.SetDataAtIndex(0, ZDataValue(0.0), ZStringValue(QStringLiteral("1.25"))), OK);
    ZDataValue v;
    EXPECT_EQ(adapter.GetDataAtIndex(0, v), OK);
    EXPECT_EQ(v.GetNumber(), 1.25);
}

TEST_F(ZConstantDataAdapterTest, AChangedConstantIsToldOnceAsAModification)
{
    auto constant = MakeConstant(true);
    ZConstantDataAdapter adapter(constant.get());
    ReaderEventLog log(adapter);
    constant->SetDataValue(ZDataValue(3.0));
    // Comparing the whole list also proves that one change gives exactly one event, not a repeated
    // one.
    EXPECT_EQ(log.lines, QStringList{"changed 0..0 action 3"});
    EXPECT_EQ(log.senders.front(), static_cast<ZData::IDataRead*>(&adapter));
}

TEST_F(ZConstantDataAdapterTest, ADeletedConstantLeavesNoData)
{
    auto constant = MakeConstant(true);
    ZConstantDataAdapter adapter(constant.get());
    ReaderEventLog log(adapter);
    ZData::ZDataSourceDeletedEventArgs args(constant.get(), true);
    // The constant object is still alive here; the event alone has to make the adapter drop its
    // source and stop listening, so the value set afterwards goes unreported.
    constant->RaiseSourceDeletedEvent(args);
    EXPECT_EQ(adapter.GetSource(), nullptr);
    constant->SetDataValue(ZDataValue(4.0));
    EXPECT_TRUE(log.lines.isEmpty());
    // Without a source the index is still checked, so index 1 keeps giving InvalidIndex, and the x
    // value at 0 can still be read because it does not come from the constant.
    EXPECT_EQ(ReadCodes(adapter),
              (std::vector<DataError::Enum>{NC, II, NC, NC, II, NC, II, NC, NC, NC, OK, II, OK, II, IO, NC}));
    EXPECT_EQ(EditCodes(adapter),
              (std::vector<DataError::Enum>{NC, RO, NC, NC, RO, IO, IO, IO, IO, IO, IO, IO, IO, IO, NC, NC}));

    // A constant destroyed under its adapter tells it in its destructor.
    auto doomed = MakeConstant(false);
    ZConstantDataAdapter orphan(doomed.get());
    doomed.reset();
    EXPECT_EQ(orphan.GetSource(), nullptr);
    ZDataValue v;
    // A pointer kept past the reset would dangle in this read; the cleared source turns it into a
    // plain error code.
    EXPECT_EQ(orphan.GetCurrentDataValue(v), NC);
}

TEST_F(ZConstantDataAdapterTest, KindAndChain)
{
    auto constant = MakeConstant(false);
    ZConstantDataAdapter adapter(constant.get());
    const ZAdapterToken token = adapter.GetAdapterToken();
    EXPECT_EQ(token.mAction, 0);
    // The type number is written out as a literal, so renumbering the enumeration would fail here.
    EXPECT_EQ(token.mAdapterType, 1001);
    EXPECT_EQ(token.mRank, 0);
    EXPECT_EQ(adapter.GetAdapterType(), ZData::DataAdapterType::Constant);
    EXPECT_EQ(adapter.CopyAdapter(), nullptr);
    EXPECT_TRUE(adapter.IsRemovable());
    EXPECT_EQ(adapter.GetNumberOfAdapterParameters(), 0);
    EXPECT_TRUE(adapter.PreservesRegularInterval());
    ProbeAdapter input(ZData::DataAdapterType::DataInput, ZDataAdapter::kDataInputRank);
    input.AddUpstreamAdapter(&adapter);
    ZDataValue v;
    EXPECT_EQ(input.GetDataAtIndex(0, v), OK);
    EXPECT_EQ(v.GetNumber(), 9.81);
    // The link is undone while both ends exist, so neither is destroyed with the other still
    // pointing at it.
    input.DisconnectFromUpstreamAdapter();

    // A null source is a valid start and reads like a constant that was deleted.
    ZConstantDataAdapter none(nullptr);
    EXPECT_EQ(none.GetDataAtIndex(0, v), NC);
}

} // namespace
