/*
 * These tests pin down how adapters form a doubly linked chain, from a source at the upstream end
 * to an input at the downstream end, sorted by rank. Adapters are inserted from either end and
 * walk to their place; change and frame events travel downstream, while searches go both ways. The
 * fixture links a source and an input, and its Add method puts further adapters between them.
 * Links are raw pointers, so a test has to take its local adapters out of the chain before they go
 * out of scope.
 */
#include "Adapters/AdapterTestSupport.h"

#include <QDomDocument>

#include <memory>

using ZData::DataAdapterType;
using ZData::DataError;

namespace {

// All bits set stands for "no such index", since 0 is a valid one.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

// A chain of a source (rank 0) and an input (the highest rank), to which
// adapters are added through the input as the bundle input does it.
class ZDataAdapterTest : public ::testing::Test
{
protected:
    // The constructor body runs after the members are built, so both ends exist by now. Each test
    // starts with the two ranks 0 and kDataInputRank.
    ZDataAdapterTest() { mInput.AddUpstreamAdapter(&mSource); }
    ~ZDataAdapterTest() override
    {
        // Unlink from the bottom so that no adapter outlives a neighbour it refers to.
        for (ZDataAdapter* a = &mInput; a;) {
            // The neighbour must be fetched first, because disconnecting clears the link that the
            // walk follows.
            ZDataAdapter* up = a->GetUpstreamAdapter();
            a->DisconnectFromUpstreamAdapter();
            a = up;
        }
    }
    ProbeAdapter* Add(unsigned int rank, DataAdapterType::Enum type = DataAdapterType::Offset)
    {
        // The vector may move its pointers when it grows, but the adapters themselves stay where
        // they are on the heap, so chain links and returned pointers remain valid.
        mAdapters.push_back(std::make_unique<ProbeAdapter>(type, rank));
        mInput.AddUpstreamAdapter(mAdapters.back().get());
        return mAdapters.back().get();
    }

    ProbeAdapter mSource{DataAdapterType::DataSet, 0, true};
    ProbeAdapter mInput{DataAdapterType::DataInput, ZDataAdapter::kDataInputRank};
    // Declared last and therefore destroyed first among the members, while mInput and mSource
    // still exist. The destructor body has cut the links by then.
    std::vector<std::unique_ptr<ProbeAdapter>> mAdapters;
};

TEST_F(ZDataAdapterTest, AddedAdaptersSortByRank)
{
    struct Case
    {
        std::vector<unsigned int> added;
        std::vector<unsigned int> chain;
    };
    const unsigned int in = ZDataAdapter::kDataInputRank;
    // Each row gives the order of adding and the resulting ranks from source to input. With 300,
    // 50, 10 the last adapter passes both 300 and 50 on its way up and ends next to the source: 0,
    // 10, 50, 300. The last row shows that equal ranks are kept side by side, not merged or
    // refused.
    const std::vector<Case> cases = {
        {{50, 300, 10}, {0, 10, 50, 300, in}}, {{300, 50, 10}, {0, 10, 50, 300, in}},
        {{10, 50, 300}, {0, 10, 50, 300, in}}, {{46, 45, 1, 49, 75}, {0, 1, 45, 46, 49, 75, in}},
        {{300, 300}, {0, 300, 300, in}},
    };
    for (const Case& c : cases) {
        // Each case builds its own chain instead of using the fixture's, so adapters of an earlier
        // row cannot affect the next one.
        ProbeAdapter source(DataAdapterType::DataSet, 0, true);
        ProbeAdapter input(DataAdapterType::DataInput, in);
        input.AddUpstreamAdapter(&source);
        std::vector<std::unique_ptr<ProbeAdapter>> added;
        for (unsigned int rank : c.added) {
            added.push_back(std::make_unique<ProbeAdapter>(DataAdapterType::Offset, rank));
            input.AddUpstreamAdapter(added.back().get());
        }
        EXPECT_EQ(ChainRanks(input), c.chain);
        // The added adapters are destroyed before the input and the source, so the local chain is
        // taken apart first, as in the fixture's destructor.
        for (ZDataAdapter* a = &input; a;) {
            ZDataAdapter* up = a->GetUpstreamAdapter();
            a->DisconnectFromUpstreamAdapter();
            a = up;
        }
    }
}

TEST_F(ZDataAdapterTest, ATieSitsDirectlyBelowItsEqual)
{
    ProbeAdapter* offset = Add(300);
    // Coming from the input, the second adapter of rank 50 passes 300 and stops below the first
    // 50, because a place further up needs a strictly lower rank. Equal ranks thus stand in the
    // order they were added, counted from the source.
    ProbeAdapter* first = Add(50);
    ProbeAdapter* second = Add(50);
    EXPECT_EQ(first->GetDownstreamAdapter(), second);
    EXPECT_EQ(second->GetDownstreamAdapter(), offset);
    EXPECT_EQ(first->GetUpstreamAdapter(), &mSource);
    // The third goes between second and offset, so the rule holds for a whole run of equals and
    // not just for a pair.
    ProbeAdapter* third = Add(50);
    EXPECT_EQ(second->GetDownstreamAdapter(), third);
    EXPECT_EQ(ChainRanks(mInput), (std::vector<unsigned int>{0, 50, 50, 50, 300, ZDataAdapter::kDataInputRank}));
}

TEST_F(ZDataAdapterTest, AnAdapterRefusesAnUpstreamAdapterOfItsRankOrAbove)
{
    ProbeAdapter converter(DataAdapterType::UnitConverter, 50);
    // An upstream adapter needs a strictly lower rank, so for a converter of rank 50 both the
    // equal 50 and the higher 300 are turned away.
    for (unsigned int rank : {50u, 300u}) {
        ProbeAdapter other(DataAdapterType::Offset, rank);
        AdapterLogCapture log;
        converter.AddUpstreamAdapter(&other);
        // The letter d after each number belongs to the expected message; for rank 300 it ends in
        // "added pri = 300d".
        EXPECT_EQ(log.Captured(), QStringList{QString("ERROR: ZDataAdapter::AddUpstreamAdapter: my pri = 50d, "
                                                      "added pri = %1d")
                                                  .arg(rank)});
        // A refusal must leave both sides untouched, since a link set on one side alone would
        // break later walks.
        EXPECT_EQ(converter.GetUpstreamAdapter(), nullptr);
        EXPECT_EQ(other.GetDownstreamAdapter(), nullptr);
    }
    AdapterLogCapture log;
    converter.AddUpstreamAdapter(nullptr);
    // A null adapter is ignored without an error message, unlike one with an unsuitable rank.
    EXPECT_TRUE(log.Captured().isEmpty());
}

TEST_F(ZDataAdapterTest, DownstreamAddsFollowTheRanksBelow)
{
    ProbeAdapter* offset = Add(300);
    // Asked of the source, the adapter walks down to its place.
    ProbeAdapter converter(DataAdapterType::UnitConverter, 50);
    // Below the source stands the adapter of rank 300, so the new one of rank 50 is placed between
    // the two.
    mSource.AddDownstreamAdapter(&converter);
    EXPECT_EQ(ChainRanks(mInput), (std::vector<unsigned int>{0, 50, 300, ZDataAdapter::kDataInputRank}));
    // A lone adapter takes the new one below it without comparing ranks.
    ProbeAdapter lone(DataAdapterType::Offset, 300);
    ProbeAdapter lower(DataAdapterType::Smooth, 49);
    // Rank 49 ends up downstream of rank 300 here, so the chain is sorted only as far as the
    // insertions compare ranks.
    lone.AddDownstreamAdapter(&lower);
    EXPECT_EQ(lower.GetUpstreamAdapter(), &lone);
    EXPECT_EQ(lone.GetDownstreamAdapter(), &lower);
    lone.AddDownstreamAdapter(nullptr);
    EXPECT_EQ(lone.GetDownstreamAdapter(), &lower);
    // Both locals leave their chains before they are destroyed. The converter sits in the
    // fixture's chain, which outlives this test body, and the fixture's destructor would otherwise
    // walk into a dead object.
    lower.RemoveAdapter();
    converter.RemoveAdapter();
    EXPECT_EQ(offset->GetUpstreamAdapter(), &mSource);
}

TEST_F(ZDataAdapterTest, FindAndLastWalkBothWays)
{
    ProbeAdapter* converter = Add(50, DataAdapterType::UnitConverter);
    ProbeAdapter* offset = Add(300, DataAdapterType::Offset);
    // The second argument picks the direction: true searches upstream and false downstream. A type
    // that is nowhere on the way gives null.
    EXPECT_EQ(mInput.FindDataAdapter(DataAdapterType::Smooth, true), nullptr);
    // The search begins with the adapter it is called on, so the input finds itself.
    EXPECT_EQ(mInput.FindDataAdapter(DataAdapterType::DataInput, true), &mInput);
    EXPECT_EQ(mInput.FindDataAdapter(DataAdapterType::UnitConverter, true), converter);
    EXPECT_EQ(mInput.FindDataAdapter(DataAdapterType::DataSet, true), &mSource);
    EXPECT_EQ(mInput.FindDataAdapter(DataAdapterType::UnitConverter, false), nullptr);
    EXPECT_EQ(mSource.FindDataAdapter(DataAdapterType::Offset, false), offset);
    // The source lies upstream of the converter, so looking downstream misses it even though it is
    // in the same chain.
    EXPECT_EQ(converter->FindDataAdapter(DataAdapterType::DataSet, false), nullptr);
    EXPECT_EQ(offset->GetLastAdapter(true), &mSource);
    EXPECT_EQ(converter->GetLastAdapter(false), &mInput);
    // At the end of a chain the last adapter is the adapter itself, so the result here is not
    // null.
    EXPECT_EQ(mInput.GetLastAdapter(false), &mInput);
}

TEST_F(ZDataAdapterTest, RemovingTheMiddleAdapterRelinksItsNeighbours)
{
    ProbeAdapter* low = Add(10);
    ProbeAdapter* middle = Add(50);
    ProbeAdapter* high = Add(300);
    middle->RemoveAdapter();
    EXPECT_EQ(middle->GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(middle->GetDownstreamAdapter(), nullptr);
    EXPECT_EQ(high->GetUpstreamAdapter(), low);
    EXPECT_EQ(low->GetDownstreamAdapter(), high);
    // The pointers alone do not prove that events pass the gap, so a change raised above the
    // removed adapter has to arrive below it too.
    ReaderEventLog log(*high);
    low->Change(1, 2, 3);
    EXPECT_EQ(log.lines, QStringList{"changed 1..2 action 3"});
    // The removed adapter hears nothing any more.
    ReaderEventLog removed(*middle);
    mSource.Change(4, 4, 1);
    EXPECT_TRUE(removed.lines.isEmpty());

    // The bottom adapter leaves no link behind in the one above.
    ProbeAdapter lone(DataAdapterType::Offset, 300);
    ProbeAdapter top(DataAdapterType::Smooth, 49);
    lone.AddUpstreamAdapter(&top);
    lone.RemoveAdapter();
    EXPECT_EQ(top.GetDownstreamAdapter(), nullptr);
    EXPECT_EQ(lone.GetUpstreamAdapter(), nullptr);
}

TEST_F(ZDataAdapterTest, EventsTravelDownEveryAdapterInTurn)
{
    Add(10);
    ProbeAdapter* offset = Add(300);
    // One log listens at the end of the chain and one in the middle. Their equal lists show that
    // each adapter passes every event on once and in order.
    ReaderEventLog atInput(mInput);
    ReaderEventLog atOffset(*offset);
    mSource.Change(0, 9, 1);
    mSource.BeginFrame();
    mSource.EndFrame();
    const QStringList expected{"changed 0..9 action 1", "frame begin", "frame end"};
    EXPECT_EQ(atInput.lines, expected);
    EXPECT_EQ(atOffset.lines, expected);
    // Each adapter raises as the reader itself.
    EXPECT_EQ(atInput.senders.front(), static_cast<ZData::IDataRead*>(&mInput));
    EXPECT_EQ(atOffset.senders.front(), static_cast<ZData::IDataRead*>(offset));
}

TEST_F(ZDataAdapterTest, AnAdapterWithoutUpstreamAnswersTheDefaults)
{
    ProbeAdapter lone(DataAdapterType::Offset, 300);
    EXPECT_EQ(lone.GetDataInfo(), nullptr);
    // The read and the edit interface both have GetDataInfo; the cast makes this call go through
    // the edit side.
    EXPECT_EQ(static_cast<ZData::IDataEdit&>(lone).GetDataInfo(), nullptr);
    EXPECT_EQ(lone.GetDataSize(), 0u);
    EXPECT_EQ(lone.GetNonPreviewDataSize(), 0u);
    // Starting from 7 shows that both outputs are really set to 0 and not just left alone.
    unsigned int size = 7;
    unsigned int kept = 7;
    lone.GetPreviewDataInfo(size, kept);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(lone.GetIndexOfNearestIndependentValue(ZDataValue(1.0), true, false), kNoIndex);
    EXPECT_EQ(lone.GetIndexOfIndependentData(ZDataValue(1.0)), kNoIndex);
    ZDataValue transformed(2.5);
    // With nothing upstream to convert it, the value comes back as it was.
    lone.TransformAttributeValueOut(transformed);
    EXPECT_EQ(transformed.GetNumber(), 2.5);

    ZDataValue v;
    ZStringValue t;
    unsigned int n = 3;
    unsigned int index = 0;
    QVector<ZDataValue> values;
    QVector<ZStringValue> texts;
    ExperimentUID id;
    const ZDataValue x(1.0);
    // The calls run in list order, and a failure prints the position counted from 0. Positions 0
    // to 14 are reads, and 15 is the first edit, SetDataAtIndex with a number.
    const std::vector<DataError::Enum> codes = {
        lone.GetDataAtIndex(0, v), lone.GetDataAtIndex(0, t), lone.GetDataRangeAtIndex(0, n, values),
        lone.GetDataRangeAtIndex(0, n, texts), lone.GetDataByIndependentVar(x, index, v),
        lone.GetDataByIndependentVar(x, index, t), lone.GetCurrentDataValue(v), lone.GetCurrentDataValue(t),
        lone.GetCurrentPreviewDataValue(v), lone.GetCurrentPreviewDataValue(t), lone.GetDefaultDataValue(v),
        lone.EvaluateAt(x, v), lone.GetIndependentValueAtIndex(0, v), lone.GetIndependentDataRangeAtIndex(0, n, values),
        lone.GetAbsoluteDataTime(0, v),
        // Edits
        lone.SetDataAtIndex(0, x, x), lone.SetDataAtIndex(0, x, t), lone.SetDataByOrderedIndependentValue(x, x),
        lone.AppendDataValue(x, x), lone.AppendDataValue(x, t), lone.AppendDataRange(values, values),
        lone.InsertDataAtIndex(0, x, x), lone.InsertDataAtIndex(0, x, t),
        lone.InsertDataRangeAtIndex(0, values, values), lone.ModifyDataAtIndex(0, x, x),
        lone.ModifyDataAtIndex(0, x, t), lone.ModifyDataRangeAtIndex(0, values),
        lone.ModifyDataRangeAtIndex(0, values, values), lone.ClearDataAtIndex(0), lone.ClearDataRangeAtIndex(0, 1),
        lone.ClearAllData(), lone.DeleteDataAtIndex(0), lone.DeleteDataRange(id, 0, 1, false),
        lone.RecoverDeletedDataBlock(id), lone.ExcludeDataRange(id, 0, 1), lone.IncludeDataRange(id, 0, 1),
        lone.ReverseIncludeExcludeTransaction(id)};
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], DataError::NoDataConnection) << "operation " << i;
}

TEST_F(ZDataAdapterTest, TheRankIsFixedWhileLinked)
{
    ProbeAdapter* offset = Add(300);
    // A linked adapter ignores a new rank, because its place was chosen by the old one and nothing
    // would sort it again. Once removed, it accepts the same call.
    offset->SetRank(20);
    EXPECT_EQ(offset->GetRank(), 300u);
    offset->RemoveAdapter();
    offset->SetRank(20);
    EXPECT_EQ(offset->GetRank(), 20u);
}

TEST_F(ZDataAdapterTest, TheRankIsSavedAndOpened)
{
    QDomDocument document;
    QDomElement element = document.createElement("DataAdapter");
    ProbeAdapter smooth(DataAdapterType::Smooth, 49);
    smooth.Save(element);
    EXPECT_EQ(element.attribute("DataAdapterRank"), "49");
    // The starting rank of 7 differs from the saved 49, so a match afterwards can only come from
    // the element.
    ProbeAdapter opened(DataAdapterType::Smooth, 7);
    opened.Open(element);
    EXPECT_EQ(opened.GetRank(), 49u);
    QDomElement bare = document.createElement("DataAdapter");
    // An element without the attribute resets the rank to 0; the 49 opened before is not kept.
    opened.Open(bare);
    EXPECT_EQ(opened.GetRank(), 0u);
}

TEST_F(ZDataAdapterTest, TheChainAboveAnInputIsSavedFromTheInputUpwards)
{
    Add(50, DataAdapterType::UnitConverter);
    Add(75, DataAdapterType::QuickCalc);
    Add(300, DataAdapterType::Offset);
    QDomDocument document;
    QDomElement element = document.createElement("Input");
    ZDataAdapter::SaveChainAdapters(mInput, element);
    // The input and the source write no element of their own, so three children are expected. They
    // run from the input towards the source: 300, 75, 50.
    QStringList saved;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        saved << e.tagName() + " " + e.attribute("DataAdapterType") + " " + e.attribute("DataAdapterRank");
    EXPECT_EQ(saved, (QStringList{"DataAdapter 1007 300", "DataAdapter 1006 75", "DataAdapter 1003 50"}));
}

} // namespace
