/*
 * Follows data and notifications through the chain of adapters above a ZDataInput. The input sits
 * at the bottom with the highest rank and the data set's adapter at the top with rank 0; reads
 * climb the chain and pass the adapters between, while changes and frames come down to the owner
 * and the listeners. Adapters are created with new and handed over to the input, which deletes
 * them in RemoveAndDeleteAdapter or DeleteAllAdapters. One test lets a worker thread read while
 * another thread changes the chain.
 */
#include "Bundles/InputFixture.h"

#include "Adapters/AdapterTestSupport.h"
#include "Adapters/ZAdapterOffset.h"
#include "Adapters/ZUnitConverterAdapter.h"

#include <QDomDocument>

#include <atomic>
#include <thread>

using ZData::DataAdapterType;
using ZData::DataError;

namespace {

// Lists the ranks in the order data flows: GetLastAdapter(true) gives the far upstream end, and
// the walk goes down to the input, which has nothing below it.
std::vector<unsigned int> RanksFromTop(ZDataInput& input)
{
    std::vector<unsigned int> ranks;
    for (ZDataAdapter* a = input.GetLastAdapter(true); a; a = a->GetDownstreamAdapter())
        ranks.push_back(a->GetRank());
    return ranks;
}

TEST(InputChainEndTest, AnInputIsTheLastAdapterOfItsChainAndIsNeverCopiedOrRemoved)
{
    ZDataInput input(nullptr);
    EXPECT_EQ(input.GetRank(), 2147483647u);
    EXPECT_EQ(input.GetAdapterType(), DataAdapterType::DataInput);
    EXPECT_EQ(input.CopyAdapter(), nullptr);
    EXPECT_FALSE(input.IsRemovable());
    EXPECT_EQ(input.GetNumberOfAdapterParameters(), 0);
    EXPECT_TRUE(input.PreservesRegularInterval());
    const ZAdapterToken token = input.GetAdapterToken();
    EXPECT_EQ(token.mAction, 0);
    EXPECT_EQ(token.mAdapterType, int(DataAdapterType::DataInput));
    // The rank is the largest signed 32-bit value: it puts the input below the other adapters and
    // still fits the token's int.
    EXPECT_EQ(token.mRank, 2147483647);
    EXPECT_EQ(input.mBundleIndex, 0xFFFFFFFFu);
    EXPECT_EQ(input.mTrackingMode, ZData::InputLatestDataSetTrackingMode::TrackLatest);
    // Without a chain there is nothing to read.
    ZDataValue value;
    EXPECT_EQ(input.GetDataSize(), 0u);
    EXPECT_EQ(input.GetDataAtIndex(0, value), DataError::NoDataConnection);
    EXPECT_EQ(input.GetCurrentDataValue(value), DataError::NoDataConnection);
    EXPECT_FALSE(input.IsConnectedToData());
}

TEST_F(InputTest, RanksAddedThroughAnInputLineUpBetweenTheDataSetAndTheInput)
{
    ZDataInput& input = Connected(5);
    ASSERT_TRUE(input.IsConnectedToData());
    // Added out of order on purpose: the chain sorts 50, 300 and 10 by rank, not by time of
    // adding.
    for (unsigned int rank : {50u, 300u, 10u})
        input.AddUpstreamAdapter(new ProbeAdapter(DataAdapterType::Smooth, rank));
    EXPECT_EQ(RanksFromTop(input), (std::vector<unsigned int>{0, 10, 50, 300, 2147483647u}));
    EXPECT_EQ(input.GetLastAdapter(true)->GetAdapterType(), DataAdapterType::DataSet);
}

TEST_F(InputTest, TheChainAboveAnInputSavesOffsetThenUnitConverter)
{
    ZDataInput& input = Connected(3);
    input.AddUpstreamAdapter(new ZUnitConverterAdapter);
    input.AddUpstreamAdapter(new ZAdapterOffset(DataAdapterType::Offset, 1.5));
    QDomDocument document;
    QDomElement element = document.createElement("Input");
    ZDataAdapter::SaveChainAdapters(input, element);
    QStringList types;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        EXPECT_EQ(child.tagName(), "DataAdapter");
        types << child.attribute("DataAdapterType");
    }
    // Just the two added adapters are saved; the data set's adapter and the input itself get no
    // element.
    EXPECT_EQ(types, QStringList({"1007", "1003"}));
}

TEST_F(InputTest, ReadsGoThroughTheChainAndTheOwnerHearsOfChanges)
{
    ZDataInput& input = Connected(4);
    ZDataValue value;
    ASSERT_EQ(input.GetDataAtIndex(2, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 4.0);
    input.AddUpstreamAdapter(new ZAdapterOffset(DataAdapterType::Offset, 1.0));
    ASSERT_EQ(input.GetDataAtIndex(2, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 5.0);
    EXPECT_EQ(input.GetDataSize(), 4u);

    // Forgets the calls recorded so far, so the count of 1 belongs to the append alone.
    mOwner.calls.clear();
    ASSERT_EQ(mSet->AppendDataValue(ZDataValue(4.0), ZDataValue(8.0)), DataError::NoError);
    EXPECT_EQ(mOwner.Count("DataValuesChanged"), 1);
    EXPECT_EQ(input.GetDataSize(), 5u);
}

TEST_F(InputTest, DeletingAllAdaptersLeavesTheInputAlone)
{
    ZDataInput& input = Connected(3);
    input.AddUpstreamAdapter(new ZAdapterOffset(DataAdapterType::Offset, 1.0));
    input.AddUpstreamAdapter(new ZUnitConverterAdapter);
    input.DeleteAllAdapters();
    // The data set's adapter goes too, so the input has lost its connection and must be connected
    // again before it can read.
    EXPECT_EQ(input.GetUpstreamAdapter(), nullptr);
    EXPECT_FALSE(input.IsConnectedToData());
}

// A worker keeps reading through an input while the bundle's thread takes
// adapters out, deletes them, adds new ones and reconnects; the sanitizers
// watch for a read of a deleted adapter.
TEST_F(InputTest, AWorkerReadsSafelyWhileTheBundleThreadDeletesAdapters)
{
    ZDataInput& input = Connected(200);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread worker([&]() {
        ZDataValue value;
        QVector<ZDataValue> values;
        while (!stop.load()) {
            // Results are ignored: in a round that disconnects, a read may find no data and fail.
            // What matters is that it meets no deleted adapter.
            input.GetDataAtIndex(unsigned(reads.load() % 200), value);
            unsigned int count = 50;
            values.clear();
            input.GetDataRangeAtIndex(10, count, values);
            input.GetIndependentValueAtIndex(5, value);
            input.GetDataSize();
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 400; ++round) {
        auto* offset = new ZAdapterOffset(DataAdapterType::Offset, double(round));
        input.AddUpstreamAdapter(offset);
        input.AddUpstreamAdapter(new ZUnitConverterAdapter);
        // Takes the offset out while the converter stays, so converters pile up until a tenth
        // round deletes the whole chain and reconnects. No ASSERT may return from this loop, since
        // destroying a thread that was not joined ends the program.
        input.RemoveAndDeleteAdapter(offset);
        if (round % 10 == 0) {
            input.DisconnectFromData();
            input.DeleteAllAdapters();
            input.ConnectToData(mSource, mSet->GetSetID(), false);
        }
    }
    // The 400 rounds can be over before the worker has run at all; waiting for 50 reads makes sure
    // it took part.
    while (reads.load() < 50)
        std::this_thread::yield();
    stop = true;
    worker.join();
    EXPECT_TRUE(input.IsConnectedToData());
    ZDataValue value;
    ASSERT_EQ(input.GetDataAtIndex(3, value), DataError::NoError);
}

} // namespace

namespace {

TEST(InputChainEndTest, ChangesAndFramesFromTheChainReachTheOwnerAndTheInputsListeners)
{
    RecordingInputOwner owner;
    ZDataInput input(&owner);
    auto* source = new ProbeAdapter(DataAdapterType::DataSet, 0, true);
    input.AddUpstreamAdapter(source);
    ReaderEventLog log(input);
    source->BeginFrame();
    EXPECT_FALSE(input.mFrameComplete);
    source->Change(2, 5, ZData::DataValueChangeAction::Modified);
    source->EndFrame();
    EXPECT_TRUE(input.mFrameComplete);
    EXPECT_EQ(owner.calls, QStringList({"FrameStarted", "DataValuesChanged 2 5 3", "FrameDone"}));
    EXPECT_EQ(log.lines, QStringList({"frame begin", "changed 2..5 action 3", "frame end"}));
    // The change is passed on with the adapter that reported it; frames with the input.
    ASSERT_EQ(log.senders.size(), 3u);
    EXPECT_EQ(log.senders[0], static_cast<ZData::IDataRead*>(&input));
    EXPECT_EQ(log.senders[1], static_cast<ZData::IDataRead*>(source));
    unsigned int first = 0;
    // The three variables start from other values to show that the call overwrites them.
    unsigned int count = 9;
    double trigger = 1.0;
    input.GetSoftFrameBounds(first, count, trigger);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(trigger, 0.0);
    // Deletes source as well, while the owner and the log still exist.
    input.DeleteAllAdapters();
}

TEST_F(InputTest, BufferedReferencesReadThroughTheChainAsItIsNow)
{
    ZDataInput& input = Connected(5);
    input.CreateOrClearBufferedStorage(false);
    // The literal 4.0 equals 2 * 2 at index 2, so the first read cannot tell a reference from a
    // copy; the 5.0 after adding the offset can.
    input.AddBufferedData(ZDataValue(4.0), 2);
    input.FlushCache();
    ZDataValue value;
    ASSERT_EQ(input.GetDataAtIndex(0, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 4.0);
    auto* offset = new ZAdapterOffset(DataAdapterType::Offset, 1.0);
    input.AddUpstreamAdapter(offset);
    ASSERT_EQ(input.GetDataAtIndex(0, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 5.0);
    input.RemoveAndDeleteAdapter(offset);
    ASSERT_EQ(input.GetDataAtIndex(0, value), DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 4.0);
}

} // namespace
