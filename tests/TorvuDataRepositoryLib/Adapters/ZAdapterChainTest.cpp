/*
 * Runs a small numeric data set through real adapters and checks the order of the chain, the
 * values that come out and the edits that go back in. The fixture links the set's adapter to an
 * input at the bottom; each test then adds the adapters it needs, which are placed between the two
 * by rank. Values flow down from the set to the input, edits flow up the same links, and change
 * events arrive at the input as well.
 */
#include "Adapters/AdapterTestSupport.h"
#include "DataSets/DataSetFixture.h"

#include "Adapters/ZAdapterOffset.h"
#include "Adapters/ZDataSetAdapter.h"
#include "Adapters/ZFrameAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Units/ZUnitManager.h"

#include <QDomDocument>

using ZData::DataAdapterType;
using ZData::DataError;

namespace {

// The high byte matches the unit group defined in SetUp (0x0B is 11) and the low byte the unit ID,
// so 0x0B01 is unit 1 of group 11.
constexpr auto kMetre = ZData::UnitType::Enum(0x0B00);
constexpr auto kCentimetre = ZData::UnitType::Enum(0x0B01);

// A data set read through the real adapter kinds, as a bundle input builds its chain.
class ZAdapterChainTest : public DataSetTest
{
protected:
    void SetUp() override
    {
        DataSetTest::SetUp();
        QDomDocument document;
        ASSERT_TRUE(document.setContent(
            QStringLiteral("<Units><UnitGroup ID=\"11\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/>"
                           "<Unit ID=\"1\" Tag=\"cm\" Scale=\"100\" Offset=\"0\"/></UnitGroup></Units>")));
        ZUnitManager::LoadUnitDefinitions(document.documentElement());
        mSet = MakeNumericSet({0.0, 1.0, 2.0}, {1.0, 2.0, 3.0});
        mSource = std::make_unique<ZDataSetAdapter>(mSet);
        mInput.AddUpstreamAdapter(mSource.get());
        mConverter.GetConverter().SetInUnit(kMetre);
        mConverter.GetConverter().SetOutUnit(kCentimetre);
    }
    void TearDown() override
    {
        for (ZDataAdapter* a = &mInput; a;) {
            // Read before disconnecting, which drops the link the loop needs to climb on.
            ZDataAdapter* up = a->GetUpstreamAdapter();
            a->DisconnectFromUpstreamAdapter();
            a = up;
        }
        DataSetTest::TearDown();
    }

    ProbeDataSet* mSet = nullptr;
    std::unique_ptr<ZDataSetAdapter> mSource;
    ZUnitConverterAdapter mConverter;
    ZAdapterOffset mOffset{DataAdapterType::Offset, 2.5};
    ZFrameAdapter mFrame{false, true};
    ProbeAdapter mInput{DataAdapterType::DataInput, ZDataAdapter::kDataInputRank};
};

TEST_F(ZAdapterChainTest, TheRealKindsSortByTheirRanks)
{
    ProbeAdapter selection(DataAdapterType::Selection, 10);
    // Added in the order 50, 300, 10, yet the chain sorts by rank; the frame adapter added later
    // lands between 10 and 50.
    mInput.AddUpstreamAdapter(&mConverter);
    mInput.AddUpstreamAdapter(&mOffset);
    mInput.AddUpstreamAdapter(&selection);
    EXPECT_EQ(ChainRanks(mInput), (std::vector<unsigned int>{0, 10, 50, 300, ZDataAdapter::kDataInputRank}));
    mInput.AddUpstreamAdapter(&mFrame);
    EXPECT_EQ(ChainRanks(mInput), (std::vector<unsigned int>{0, 10, 46, 50, 300, ZDataAdapter::kDataInputRank}));
    EXPECT_EQ(mInput.FindDataAdapter(DataAdapterType::Frame, true), &mFrame);
    mFrame.RemoveAdapter();
    selection.RemoveAdapter();
    EXPECT_EQ(ChainRanks(mInput), (std::vector<unsigned int>{0, 50, 300, ZDataAdapter::kDataInputRank}));

    // The unit converter asked for another converter refuses it.
    ZUnitConverterAdapter second;
    AdapterLogCapture log;
    // An adapter of equal rank is not linked: the call logs both ranks and leaves second without a
    // neighbour.
    mConverter.AddUpstreamAdapter(&second);
    EXPECT_EQ(log.Captured(), QStringList{"ERROR: ZDataAdapter::AddUpstreamAdapter: my pri = 50d, added pri = 50d"});
    EXPECT_EQ(second.GetDownstreamAdapter(), nullptr);
}

TEST_F(ZAdapterChainTest, ValuesAreConvertedThenOffsetAndEditsGoBack)
{
    mInput.AddUpstreamAdapter(&mOffset);
    mInput.AddUpstreamAdapter(&mConverter);
    ZDataValue v;
    EXPECT_EQ(mInput.GetDataAtIndex(1, v), DataError::NoError);
    // Point 1 holds 2.0 m, which becomes 200 cm and then 202.5. Offsetting first would give 450.
    EXPECT_DOUBLE_EQ(v.GetNumber(), 202.5);
    ZDataValue bound(3.0);
    mInput.TransformAttributeValueOut(bound);
    EXPECT_DOUBLE_EQ(bound.GetNumber(), 302.5);
    // The offset passes edits unchanged; the converter takes them back to metres.
    EXPECT_EQ(mInput.AppendDataValue(ZDataValue(3.0), ZDataValue(400.0)), DataError::NoError);
    // 400 cm is stored as 4 m. Had the offset been taken off first, it would be 3.975.
    EXPECT_DOUBLE_EQ(Dependent(*mSet).back(), 4.0);
    // Changes of the set reach the input through every adapter.
    ReaderEventLog log(mInput);
    // The set already holds four points, the appended one included, so the new one has index 4.
    // The log subscribed after that earlier edit and does not show it.
    AppendPoints(*mSet, 4.0, 1, 5.0);
    EXPECT_EQ(log.lines, QStringList{"changed 4..4 action 1"});

    QDomDocument document;
    QDomElement element = document.createElement("Input");
    ZDataAdapter::SaveChainAdapters(mInput, element);
    QStringList saved;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        saved << e.attribute("DataAdapterType");
    // Saved from the input upwards: the offset (1007) precedes the converter (1003), and neither
    // the input nor the source is written.
    EXPECT_EQ(saved, (QStringList{"1007", "1003"}));
}

} // namespace
