/*
 * Pins down which values an offset adapter shifts and which it passes on. Dependent values read
 * through it gain the offset, some lookups by x have it taken off the key first, and edits and
 * independent values go through unchanged. Most tests hang the fixture's adapter, with offset 2.5,
 * below a source handed to Chain. That source is either a real data set or a stub that records the
 * key it was asked for.
 */
#include "Adapters/AdapterTestSupport.h"
#include "DataSets/DataSetFixture.h"

#include "Adapters/ZAdapterOffset.h"
#include "Adapters/ZDataSetAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Formatting/ZNumberFormatter.h"

#include <QDomDocument>

#include <memory>

using ZData::DataAdapterType;
using ZData::DataError;

namespace {

// Answers 4.0 as the preview value and as every evaluation, remembering the x it was asked for.
class AnsweringAdapter : public ProbeAdapter
{
public:
    AnsweringAdapter() : ProbeAdapter(DataAdapterType::DataSet, 0, true) {}
    DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override
    {
        value = 4.0;
        return DataError::NoError;
    }
    DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override
    {
        mAskedX = x;
        value = 4.0;
        return DataError::NoError;
    }
    // This lookup and the next return different fixed indexes, 3 and 4, so a test can tell which
    // of them was forwarded.
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool, bool) override
    {
        mAskedX = x;
        return 3;
    }
    unsigned int GetIndexOfIndependentData(const ZDataValue& x) override
    {
        mAskedX = x;
        return 4;
    }
    // Holds the key of the latest lookup or evaluation, whichever of the three came last; preview
    // reads leave it alone.
    ZDataValue mAskedX;
};

class ZAdapterOffsetTest : public DataSetTest
{
protected:
    void TearDown() override
    {
        // Unlinked while mSource is still alive and before the base fixture tears down.
        mOffset.DisconnectFromUpstreamAdapter();
        DataSetTest::TearDown();
    }
    // Hands ownership of the source to mSource and returns it under its concrete type, so that a
    // test can inspect it. The reference is taken before the move empties the pointer. Call it
    // once per test: a second call destroys the source that mOffset was linked to.
    template <typename Source> Source& Chain(std::unique_ptr<Source> source)
    {
        Source& s = *source;
        mSource = std::move(source);
        mOffset.AddUpstreamAdapter(&s);
        return s;
    }

    std::unique_ptr<ZDataAdapter> mSource;
    ZAdapterOffset mOffset{DataAdapterType::Offset, 2.5};
};

TEST_F(ZAdapterOffsetTest, DependentValuesAreShifted)
{
    ProbeDataSet* set = MakeNumericSet({0.0, 1.0, 2.0}, {1.0, 1.0, 1.0});
    // Leaves an empty point in the middle; the reads below must return it empty and not as 2.5.
    EXPECT_EQ(set->ClearDataAtIndex(1), DataError::NoError);
    Chain(std::make_unique<ZDataSetAdapter>(set));
    ZDataValue v;
    EXPECT_EQ(mOffset.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 3.5);
    EXPECT_EQ(mOffset.GetDataAtIndex(1, v), DataError::NoError);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(mOffset.GetCurrentDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 3.5);
    unsigned int index = 0;
    // The key is not shifted here: 2.0 finds the point at x = 2, while 2.0 - 2.5 would not.
    EXPECT_EQ(mOffset.GetDataByIndependentVar(ZDataValue(2.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(v.GetNumber(), 3.5);
    QVector<ZDataValue> values;
    unsigned int count = 3;
    EXPECT_EQ(mOffset.GetDataRangeAtIndex(0, count, values), DataError::NoError);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0].GetNumber(), 3.5);
    EXPECT_TRUE(values[1].IsEmpty());
    EXPECT_EQ(values[2].GetNumber(), 3.5);
    // Independent values are not shifted, and an upstream error is returned unchanged.
    EXPECT_EQ(mOffset.GetIndependentValueAtIndex(2, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 2.0);
    EXPECT_EQ(mOffset.GetDataAtIndex(9, v), DataError::InvalidIndex);
    ZDataValue bound(1.0);
    mOffset.TransformAttributeValueOut(bound);
    EXPECT_EQ(bound.GetNumber(), 3.5);
}

TEST_F(ZAdapterOffsetTest, KeyedReadsAskUpstreamWithoutTheOffset)
{
    AnsweringAdapter& source = Chain(std::make_unique<AnsweringAdapter>());
    // The source is asked for 10.0 - 2.5 = 7.5, and its index comes back as it is.
    EXPECT_EQ(mOffset.GetIndexOfNearestIndependentValue(ZDataValue(10.0), true, false), 3u);
    EXPECT_EQ(source.mAskedX.GetNumber(), 7.5);
    EXPECT_EQ(mOffset.GetIndexOfIndependentData(ZDataValue(10.0)), 4u);
    EXPECT_EQ(source.mAskedX.GetNumber(), 7.5);
    ZDataValue v;
    // The offset acts twice: it is taken off the key (10.0 to 7.5) and added to the answer (4.0 to
    // 6.5).
    EXPECT_EQ(mOffset.EvaluateAt(ZDataValue(10.0), v), DataError::NoError);
    EXPECT_EQ(source.mAskedX.GetNumber(), 7.5);
    EXPECT_EQ(v.GetNumber(), 6.5);
    // An empty key is passed as it is.
    mOffset.GetIndexOfIndependentData(ZDataValue());
    EXPECT_TRUE(source.mAskedX.IsEmpty());

    EXPECT_EQ(mOffset.GetCurrentPreviewDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 6.5);
    ZStringValue text;
    // The stub overrides just the numeric form, yet the text read is shifted too. Parsing the text
    // back keeps the check independent of the number format.
    EXPECT_EQ(mOffset.GetCurrentPreviewDataValue(text), DataError::NoError);
    EXPECT_EQ(ZNumberFormatter::StringToNumber(text.GetText()), 6.5);
}

TEST_F(ZAdapterOffsetTest, EditsPassUnchanged)
{
    ProbeDataSet* set = MakeNumericSet({0.0}, {1.0});
    Chain(std::make_unique<ZDataSetAdapter>(set));
    EXPECT_EQ(mOffset.AppendDataValue(ZDataValue(1.0), ZDataValue(5.0)), DataError::NoError);
    EXPECT_EQ(mOffset.ModifyDataAtIndex(0, ZDataValue(0.0), ZDataValue(2.0)), DataError::NoError);
    // 5.0 is stored as given, so reading it back through the adapter would yield 7.5.
    EXPECT_EQ(Dependent(*set), (std::vector<double>{2.0, 5.0}));
}

TEST_F(ZAdapterOffsetTest, AnEditTokenChangesTheOffset)
{
    ProbeDataSet* set = MakeNumericSet({0.0}, {1.0});
    Chain(std::make_unique<ZDataSetAdapter>(set));
    const ZAdapterToken edit = ZAdapterToken::CreateEditOffsetAdapterToken(-1.25);
    ASSERT_EQ(mOffset.GetNumberOfAdapterParameters(), 1);
    // The token's parameter replaces the offset and does not add to it: 1.0 - 1.25 = -0.25, where
    // adding to 2.5 would have given 2.25.
    mOffset.SetAdapterParameter1(edit.mParameter1);
    ZDataValue v;
    EXPECT_EQ(mOffset.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), -0.25);
    EXPECT_EQ(mOffset.GetAdapterToken().mParameter1, QVariant(-1.25));
}

TEST_F(ZAdapterOffsetTest, KindsTokensCopiesAndTheSavedForm)
{
    struct Case
    {
        DataAdapterType::Enum type;
        double offset;
    };
    // The three kinds differ in what GetAdapterType reports, but share rank 300 and the token type
    // 1007.
    for (const Case& c : {Case{DataAdapterType::Offset, 2.5}, Case{DataAdapterType::BundleOffset, -3.0},
                          Case{DataAdapterType::DateTimeOffset, 1.6e9}}) {
        ZAdapterOffset offset(c.type, c.offset);
        EXPECT_EQ(offset.GetAdapterType(), c.type);
        EXPECT_EQ(offset.GetRank(), 300u);
        const ZAdapterToken token = offset.GetAdapterToken();
        EXPECT_EQ(token.mAction, 0);
        EXPECT_EQ(token.mAdapterType, 1007);
        EXPECT_EQ(token.mRank, 300);
        EXPECT_EQ(token.mParameter1, QVariant(c.offset));
        std::unique_ptr<ZDataAdapter> copy(offset.CopyAdapter());
        ASSERT_NE(copy, nullptr);
        // A copy keeps the offset but not the kind: copies of BundleOffset and DateTimeOffset
        // adapters report plain Offset.
        EXPECT_EQ(copy->GetAdapterType(), DataAdapterType::Offset);
        EXPECT_EQ(copy->GetRank(), 300u);
        EXPECT_EQ(static_cast<ZAdapterOffset*>(copy.get())->GetOffset(), c.offset);
    }
    ZAdapterOffset opened;
    EXPECT_EQ(opened.GetAdapterType(), DataAdapterType::Offset);
    EXPECT_EQ(opened.GetOffset(), 0.0);
    QDomDocument document;
    QDomElement element = document.createElement("DataAdapter");
    ZAdapterOffset saved(DataAdapterType::BundleOffset, -1.25);
    saved.Save(element);
    EXPECT_EQ(element.attribute("DataAdapterRank"), "300");
    // Opening overwrites the 0.0 of the default constructor with the saved offset.
    opened.Open(element);
    EXPECT_EQ(opened.GetOffset(), -1.25);
    EXPECT_EQ(opened.GetRank(), 300u);
    QDomElement bare = document.createElement("DataAdapter");
    // Missing attributes read as zero and do not keep the former state, so both the offset and the
    // rank of 300 are lost.
    opened.Open(bare);
    EXPECT_EQ(opened.GetOffset(), 0.0);
    EXPECT_EQ(opened.GetRank(), 0u);
}

TEST_F(ZAdapterOffsetTest, WithoutUpstreamTheReadsHaveNoData)
{
    ZAdapterOffset lone;
    ZDataValue v;
    ZStringValue t;
    unsigned int n = 1;
    unsigned int index = 0;
    QVector<ZDataValue> values;
    // Each read that returns a code must report the missing connection, and so must an edit. The
    // variables are there because the calls take their results and counts by reference.
    const std::vector<DataError::Enum> codes = {lone.GetDataAtIndex(0, v),
                                                lone.GetDataRangeAtIndex(0, n, values),
                                                lone.GetDataByIndependentVar(ZDataValue(1.0), index, v),
                                                lone.GetCurrentDataValue(v),
                                                lone.GetCurrentPreviewDataValue(v),
                                                lone.GetCurrentPreviewDataValue(t),
                                                lone.EvaluateAt(ZDataValue(1.0), v),
                                                lone.AppendDataValue(ZDataValue(1.0), ZDataValue(1.0))};
    for (DataError::Enum code : codes)
        EXPECT_EQ(code, DataError::NoDataConnection);
    // The index lookups have no error code to return, so 0xFFFFFFFF stands for not found.
    EXPECT_EQ(lone.GetIndexOfNearestIndependentValue(ZDataValue(1.0), true, false), 0xFFFFFFFFu);
    EXPECT_EQ(lone.GetIndexOfIndependentData(ZDataValue(1.0)), 0xFFFFFFFFu);
    ZDataValue bound(1.0);
    lone.TransformAttributeValueOut(bound);
    EXPECT_EQ(bound.GetNumber(), 1.0);
}

TEST_F(ZAdapterOffsetTest, AChainOfSetConverterOffsetAndInputSavesTheOffsetFirst)
{
    ProbeDataSet* set = MakeRamp(3);
    ZDataSetAdapter source(set);
    ProbeAdapter input(DataAdapterType::DataInput, ZDataAdapter::kDataInputRank);
    ZUnitConverterAdapter converter;
    input.AddUpstreamAdapter(&source);
    input.AddUpstreamAdapter(&mOffset);
    // Added last, but its rank of 50 places it above the offset's 300; saving from the input
    // upwards therefore meets the offset first.
    input.AddUpstreamAdapter(&converter);
    QDomDocument document;
    QDomElement element = document.createElement("Input");
    ZDataAdapter::SaveChainAdapters(input, element);
    QStringList types;
    for (QDomElement e = element.firstChildElement("DataAdapter"); !e.isNull(); e = e.nextSiblingElement("DataAdapter"))
        types << e.attribute("DataAdapterType");
    EXPECT_EQ(types, (QStringList{"1007", "1003"}));
    EXPECT_EQ(element.firstChildElement().attribute("Offset").toDouble(), 2.5);
    // The source, input and converter are locals, while mOffset belongs to the fixture and
    // outlives them. The links are cut here so that mOffset is not left pointing at destroyed
    // neighbours when TearDown runs.
    input.DisconnectFromUpstreamAdapter();
    mOffset.DisconnectFromUpstreamAdapter();
    converter.DisconnectFromUpstreamAdapter();
}

} // namespace
