/*
 * Tests an adapter that shows a function of the stored values, such as a square, root or
 * logarithm, and stores the inverse of what is written through it. A read fetches from the
 * upstream array and then converts; an edit converts first and then passes the result up, so the
 * tests look at both the shown number and the source's array. Further tests cover imaginary and
 * empty values, an unset type, failing upstreams, saving and copying. The last two check how names
 * and units are formatted from a table held in static state, which has to be emptied again after
 * use.
 */
#include "ArraySourceAdapter.h"

#include "Adapters/ZQuickCalcAdapter.h"
#include "Adapters/ZQuickCalcProcessor.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using ZData::DataError;
using ZData::QuickCalcType;

namespace {

// Builds a value such as 2i: the number stays 2.0 and the state alone marks it as imaginary.
ZDataValue Imaginary(double number)
{
    ZDataValue v(number);
    v.SetState(ZDataValue::KindImaginary);
    return v;
}

class ZQuickCalcAdapterTest : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the link is cut while both ends exist. The pointer
    // is null in tests that build their own adapter, and those must disconnect it themselves.
    void TearDown() override
    {
        if (mAdapter)
            mAdapter->DisconnectFromUpstreamAdapter();
    }
    // The ramp supplies one x per value, counting from 0, and its y values are then replaced by
    // the given ones. A second call destroys the earlier adapter, so a reference returned before
    // it must not be used afterwards.
    ZQuickCalcAdapter& Make(int type, QVector<ZDataValue> values = {})
    {
        mAdapter = std::make_unique<ZQuickCalcAdapter>(75u, QuickCalcType::Enum(type));
        mSource.Ramp(unsigned(values.size()));
        mSource.mY = values;
        mAdapter->InsertAdapter(&mSource);
        return *mAdapter;
    }

    ArraySourceAdapter mSource;
    std::unique_ptr<ZQuickCalcAdapter> mAdapter;
};

// Formats registered for a test and removed after it: the table is shared.
class QuickCalcFormats
{
public:
    // Types without an entry here, such as the cube, keep their names unchanged. The delimiter
    // settings put brackets round a unit that contains one of the four listed characters.
    QuickCalcFormats()
    {
        ZQuickCalcAdapter::SetQuickCalcFormat(QuickCalcType::Squared, QString::fromUtf8("%1\u00b2"));
        ZQuickCalcAdapter::SetQuickCalcFormat(QuickCalcType::InverseSq, QString::fromUtf8("1/%1\u00b2"));
        ZQuickCalcAdapter::SetQuickCalcFormat(QuickCalcType::NaturalLog, QStringLiteral("ln(%1)"));
        ZQuickCalcAdapter::SetQuickCalcFormat(QuickCalcType::Negate, QStringLiteral("-%1"));
        ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(QStringLiteral("/*^ "));
        ZQuickCalcAdapter::SetUnitDelimiterFormatString(QStringLiteral("(%1)"));
    }
    // Leaves the scope even when an assertion ends the test early, so later tests see no formats.
    // The loop runs over types 1 to 7 and so also clears one that a test set for itself.
    ~QuickCalcFormats()
    {
        for (int type = 1; type <= 7; ++type)
            ZQuickCalcAdapter::SetQuickCalcFormat(QuickCalcType::Enum(type), QString());
        ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(QString());
        ZQuickCalcAdapter::SetUnitDelimiterFormatString(QString());
    }
};

} // namespace

TEST_F(ZQuickCalcAdapterTest, EachKindReadsItsFunctionAndStoresItsInverse)
{
    // Each row is a type, the stored number and the number shown. For type 5, 2.0 is shown as 1 /
    // (2 * 2) = 0.25, and writing 0.25 back must store 2.0 again.
    const struct {
        int type;
        double stored;
        double shown;
    } cases[] = {
        {1, 3.0, 9.0}, {2, 2.0, 8.0}, {3, 16.0, 4.0}, {4, 4.0, 0.25}, {5, 2.0, 0.25}, {6, 2.5, -2.5},
        {7, std::exp(2.0), 2.0},
    };
    for (const auto& c : cases) {
        ZQuickCalcAdapter& a = Make(c.type, {ZDataValue(c.stored)});
        ZDataValue v;
        ASSERT_EQ(a.GetDataAtIndex(0, v), DataError::NoError) << c.type;
        EXPECT_NEAR(v.GetValue(), c.shown, 1e-12) << c.type;
        ASSERT_EQ(a.SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(c.shown)), DataError::NoError);
        // Compared with a tolerance because roots, exponentials and logarithms round.
        EXPECT_NEAR(mSource.mY[0].GetValue(), c.stored, 1e-12) << c.type;
        // The processor is handed over to the caller, so the unique_ptr deletes it.
        std::unique_ptr<ZQuickCalcProcessor> processor(
            ZQuickCalcAdapter::CreateProcessor(QuickCalcType::Enum(c.type)));
        EXPECT_EQ(processor->GetQuickCalcType(), c.type);
    }
}

TEST_F(ZQuickCalcAdapterTest, RootsOfNegativeAndImaginaryValues)
{
    // The root of -4 is 2i: the read succeeds and the imaginary state carries the sign
    // information. An empty value stays empty and is no error either.
    ZQuickCalcAdapter& root = Make(3, {ZDataValue(4.0), ZDataValue(-4.0), ZDataValue()});
    ZDataValue v;
    EXPECT_EQ(root.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 2.0);
    EXPECT_EQ(root.GetDataAtIndex(1, v), DataError::NoError);
    EXPECT_TRUE(v.IsImaginary());
    EXPECT_DOUBLE_EQ(v.GetNumber(), 2.0);
    EXPECT_EQ(root.GetDataAtIndex(2, v), DataError::NoError);
    EXPECT_TRUE(v.IsEmpty());

    // The square of 2i is the real -4; a cube leaves an imaginary value alone.
    ZQuickCalcAdapter& square = Make(1, {Imaginary(2.0)});
    EXPECT_EQ(square.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_TRUE(v.IsReal());
    EXPECT_DOUBLE_EQ(v.GetValue(), -4.0);
    ZQuickCalcAdapter& cube = Make(2, {Imaginary(2.0)});
    EXPECT_EQ(cube.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_TRUE(v.IsImaginary());
    EXPECT_DOUBLE_EQ(v.GetNumber(), 2.0);
}

TEST_F(ZQuickCalcAdapterTest, ANegativeShownRootIsStoredAsItsSquareMarkedNegative)
{
    // Squaring -3 gives 9 and loses the sign, and the root would then read 3. The extra state bit
    // 0x800 on the stored 9 keeps it, so the next read gives -3 again.
    ZQuickCalcAdapter& root = Make(3, {ZDataValue(1.0)});
    ASSERT_EQ(root.SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(-3.0)), DataError::NoError);
    EXPECT_DOUBLE_EQ(mSource.mY[0].GetValue(), 9.0);
    EXPECT_NE(mSource.mY[0].GetState() & 0x800u, 0u);
    ZDataValue v;
    EXPECT_EQ(root.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), -3.0);

    ZQuickCalcAdapter& inverse = Make(4, {ZDataValue(1.0)});
    // Appending and range edits go through the inverse too: a shown 0.5 is stored as 2.0, and
    // shown 0.25 and 4.0 are stored as 4.0 and 0.25.
    EXPECT_EQ(inverse.AppendDataValue(ZDataValue(1.0), ZDataValue(0.5)), DataError::NoError);
    EXPECT_DOUBLE_EQ(mSource.mY[1].GetValue(), 2.0);
    QVector<ZDataValue> shown{ZDataValue(0.25), ZDataValue(4.0)};
    EXPECT_EQ(inverse.ModifyDataRangeAtIndex(0, shown), DataError::NoError);
    EXPECT_DOUBLE_EQ(mSource.mY[0].GetValue(), 4.0);
    EXPECT_DOUBLE_EQ(mSource.mY[1].GetValue(), 0.25);
}

// The default adapter has type -1 and no function to apply. The source holds 2, 3 and 4, so a
// single read reports InvalidValue yet still hands over the raw 3, while a range read succeeds
// with raw numbers.
TEST_F(ZQuickCalcAdapterTest, WithoutAValidTypeSingleReadsAreInvalidButRangesSucceedUnprocessed)
{
    auto adapter = std::make_unique<ZQuickCalcAdapter>();
    EXPECT_EQ(adapter->GetRank(), 75u);
    EXPECT_EQ(int(adapter->GetQuickCalcType()), -1);
    mSource.Ramp(3, 2.0);
    adapter->InsertAdapter(&mSource);
    ZDataValue v;
    EXPECT_EQ(adapter->GetDataAtIndex(1, v), DataError::InvalidValue);
    EXPECT_DOUBLE_EQ(v.GetValue(), 3.0);
    unsigned int count = 3;
    QVector<ZDataValue> values;
    EXPECT_EQ(adapter->GetDataRangeAtIndex(0, count, values), DataError::NoError);
    ASSERT_EQ(values.size(), 3);
    EXPECT_DOUBLE_EQ(values[2].GetValue(), 4.0);
    // Edits pass unchanged.
    EXPECT_EQ(adapter->SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(7.0)), DataError::NoError);
    EXPECT_DOUBLE_EQ(mSource.mY[0].GetValue(), 7.0);

    // Setting the type through the parameter takes effect on the linked adapter at once: 3 is
    // shown as 27 and 4 as 64.
    adapter->SetAdapterParameter1(QVariant(2));
    EXPECT_EQ(adapter->GetDataAtIndex(1, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 27.0);
    EXPECT_EQ(adapter->GetDataRangeAtIndex(0, count, values), DataError::NoError);
    EXPECT_DOUBLE_EQ(values[2].GetValue(), 64.0);
    // This adapter is a local, unknown to TearDown, so it has to be unlinked before it goes out of
    // scope.
    adapter->DisconnectFromUpstreamAdapter();
}

TEST_F(ZQuickCalcAdapterTest, UpstreamFailuresAndAMissingUpstreamAreReported)
{
    ZQuickCalcAdapter lonely(75, QuickCalcType::Squared);
    ZDataValue v;
    unsigned int count = 2;
    QVector<ZDataValue> values;
    EXPECT_EQ(lonely.GetDataAtIndex(0, v), DataError::NoDataConnection);
    EXPECT_EQ(lonely.GetDataRangeAtIndex(0, count, values), DataError::NoDataConnection);
    EXPECT_EQ(lonely.SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(1.0)), DataError::NoDataConnection);
    EXPECT_EQ(lonely.ModifyDataRangeAtIndex(0, values), DataError::NoDataConnection);

    ZQuickCalcAdapter& a = Make(1, {ZDataValue(2.0)});
    EXPECT_EQ(a.GetDataAtIndex(5, v), DataError::InvalidIndex);
    // The upstream's error code must come through unchanged rather than be replaced by one of the
    // adapter's own.
    mSource.mFailRanges = true;
    EXPECT_EQ(a.GetDataRangeAtIndex(0, count, values), DataError::StorageBufferError);
}

TEST_F(ZQuickCalcAdapterTest, OtherReadsAreProcessedToo)
{
    ZQuickCalcAdapter& a = Make(6, {ZDataValue(1.0), ZDataValue(2.0), ZDataValue(3.0)});
    ZDataValue v;
    unsigned int index = 0;
    // x = 1.0 is index 1 with a stored 2, shown as -2. The index passes through without
    // conversion.
    EXPECT_EQ(a.GetDataByIndependentVar(ZDataValue(1.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 1u);
    EXPECT_DOUBLE_EQ(v.GetValue(), -2.0);
    EXPECT_EQ(a.GetCurrentDataValue(v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), -3.0);
    EXPECT_EQ(a.EvaluateAt(ZDataValue(0.0), v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), -1.0);
    ZDataValue bound(5.0);
    // Works in place on a single number that did not come from the chain, with the same function
    // that reads use.
    a.TransformAttributeValueOut(bound);
    EXPECT_DOUBLE_EQ(bound.GetValue(), -5.0);
    // Independent values are not touched.
    EXPECT_EQ(a.GetIndependentValueAtIndex(2, v), DataError::NoError);
    EXPECT_DOUBLE_EQ(v.GetValue(), 2.0);
}

TEST_F(ZQuickCalcAdapterTest, SavedOpenedCopiedAndDescribed)
{
    ZQuickCalcAdapter saved(80, QuickCalcType::InverseSq);
    QDomDocument doc;
    QDomElement element = doc.createElement("DataAdapter");
    saved.Save(element);
    EXPECT_EQ(element.attribute("QuickCalcType"), "5");
    EXPECT_EQ(element.attribute("DataAdapterRank"), "80");
    // Starts from the default rank and an invalid type, so the 80 and the type checked below can
    // have come from the element alone.
    ZQuickCalcAdapter opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetRank(), 80u);
    EXPECT_EQ(opened.GetQuickCalcType(), QuickCalcType::InverseSq);
    mSource.Ramp(1, 2.0);
    opened.InsertAdapter(&mSource);
    ZDataValue v;
    EXPECT_EQ(opened.GetDataAtIndex(0, v), DataError::NoError);
    // The stored 2.0 read as 0.25 shows that opening also made the function usable, not just the
    // type number.
    EXPECT_DOUBLE_EQ(v.GetValue(), 0.25);
    opened.DisconnectFromUpstreamAdapter();

    std::unique_ptr<ZDataAdapter> copy(saved.CopyAdapter());
    auto* quick = dynamic_cast<ZQuickCalcAdapter*>(copy.get());
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->GetRank(), 80u);
    EXPECT_EQ(quick->GetQuickCalcType(), QuickCalcType::InverseSq);

    const ZAdapterToken token = saved.GetAdapterToken();
    EXPECT_EQ(token.mAction, ZAdapterToken::Describe);
    EXPECT_EQ(token.mAdapterType, int(ZData::DataAdapterType::QuickCalc));
    EXPECT_EQ(token.mRank, 80);
    EXPECT_EQ(token.mParameter1.toInt(), 5);
    // Evenly spaced numbers do not stay so: 1, 2, 3 become 1, 0.25 and about 0.11.
    EXPECT_FALSE(saved.PreservesRegularInterval());
}

// Depends on no formats being registered, which is why the helper class clears them. A logarithm
// has no unit, so "m" becomes empty even without a format, while a negated value keeps its unit.
TEST(ZQuickCalcNameTest, WithoutFormatsNamesStayButALogarithmHasNoUnit)
{
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(QuickCalcType::Squared, "x", false), "x");
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(QuickCalcType::NaturalLog, "m", true), "");
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(QuickCalcType::Negate, "m", true), "m");
}

TEST(ZQuickCalcNameTest, FormatsAreFilledEvenWhenADigitLikeCharacterFollowsTheMarker)
{
    QuickCalcFormats formats;
    // Brackets go round a unit, not a name: "m/s" as a unit becomes (m/s)², as a name m/s².
    // Negating leaves the unit "N" alone, an empty unit stays empty, and a name that is itself
    // "%1" is inserted once and not filled again.
    const struct {
        int type;
        const char* name;
        bool unit;
        const char* expected;
    } cases[] = {
        {1, "x", false, "x\u00b2"},
        {1, "m/s", true, "(m/s)\u00b2"},
        {1, "m/s", false, "m/s\u00b2"},
        {5, "Hz", true, "1/Hz\u00b2"},
        {7, "Force", false, "ln(Force)"},
        {7, "N", true, ""},
        {6, "Force", false, "-Force"},
        {6, "N", true, "N"},
        {2, "x", false, "x"},
        {1, "", true, ""},
        {1, "%1", false, "%1\u00b2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ZQuickCalcAdapter::FormatQuickCalcName(QuickCalcType::Enum(c.type), QString::fromUtf8(c.name), c.unit),
            QString::fromUtf8(c.expected))
            << c.type << " " << c.name;
    // Other markers are left as they are.
    ZQuickCalcAdapter::SetQuickCalcFormat(QuickCalcType::Cubed, QStringLiteral("%2 %12 %1\u00b3"));
    EXPECT_EQ(ZQuickCalcAdapter::FormatQuickCalcName(QuickCalcType::Cubed, "x", false),
              QString::fromUtf8("%2 %12 x\u00b3"));
}
