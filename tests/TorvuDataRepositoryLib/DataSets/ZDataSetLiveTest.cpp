/*
 * Drives ZDataSet the way a live measurement and a replay transport would, and checks what it
 * stores, what it reports and what it tells its container. A test builds a set, connects it to
 * FakeDataStreamProvider and sends batches or frame marks; the points end up in the set's
 * receiving segment, and DataChangeLog records the announcements as text such as "set 0..2
 * Appended". The replay tests first record 300 points, leave the stream, and then let
 * FakeReplayControl move the visible window over them. One provider feeds whichever sets are
 * connected to it, so a test that builds several sets in a loop disconnects each before its local
 * container goes out of scope.
 */
#include "DataSets/DataSetFixture.h"

#include "FakeDataStreamProvider.h"
#include "FakeReplayControl.h"
#include "Storage/ZDataCache.h"

#include <QStringList>

#include <atomic>
#include <set>
#include <thread>

using ZData::DataError;
using Action = ZData::DataValueChangeAction;

namespace {

// The index a nearest-value search answers when no visible point qualifies.
constexpr quint32 kNone = 0xFFFFFFFFu;

// A numeric buffer whose appends fail with a chosen error, as a full disk or a full map would make them.
class RefusingStorage : public ZDataCache
{
public:
    explicit RefusingStorage(DataError::Enum error) : ZDataCache(false), mError(error) { Initialize(0); }
    // Returns before touching the buffer, so its size stays 0 and whatever the set must roll back
    // lies in the other buffer.
    DataError::Enum AddRawDataRange(double*, double*, int, int, unsigned int) override { return mError; }

private:
    DataError::Enum mError;
};

// Fixture for sets fed by a stream. MakeSet hands out plain pointers to sets held in mSets, so a
// pointer is dead once mSets is cleared.
class DataSetLiveTest : public DataSetTest
{
protected:
    // The sets go before the stream they listen to.
    void TearDown() override { mSets.clear(); }

    // A time set over a numeric independent and dependent buffer, connected to the stream.
    ZDataSet* Connected(IDataStorage* independent = Numbers(), IDataStorage* dependent = Numbers())
    {
        ZDataSet* set = MakeSet(independent, dependent, &mContainer);
        set->ConnectToProvider(&mProvider);
        // The log is attached last, so it starts empty and holds only what happens after the set
        // is connected.
        mLog.Attach(*set);
        return set;
    }
    // Reads through the full-access calls, so the result covers all stored points and not just the
    // ones a replay window shows.
    static std::vector<unsigned int> Attributes(ZDataSet& set, bool independent)
    {
        std::vector<unsigned int> out;
        for (unsigned int i = 0; i < set.GetDataSizeFullAccess(); ++i) {
            ZDataValue v;
            if (independent)
                set.GetIndependentValueAtIndexFullAccess(i, v);
            else
                set.GetDataAtIndexFullAccess(i, v);
            out.push_back(v.GetAttributes());
        }
        return out;
    }
    // Values of the completed frame.
    static std::vector<double> Completed(ZDataSet& set)
    {
        std::vector<double> out;
        for (unsigned int i = 0; i < set.GetDataSizeCompletedBuffer(); ++i) {
            ZDataValue v;
            set.GetDataAtIndexCompletedBuffer(i, v);
            out.push_back(v.GetNumber());
        }
        return out;
    }

    // C++ destroys the members of a derived fixture before those of its base. Without the clearing
    // in TearDown, the sets in the base would outlive this provider and disconnect from an object
    // that is already gone.
    FakeDataStreamProvider mProvider;
    DataChangeLog mLog;
};

// ---- connecting ----

TEST_F(DataSetLiveTest, ConnectingListensToOneProviderAtATime)
{
    // A local provider dies at the end of the test body, before TearDown runs. The set must
    // therefore have left it by then, which the clearing of mSets at the end sees to.
    FakeDataStreamProvider other;
    ZDataSet* set = Connected();
    EXPECT_TRUE(mProvider.HasSubscribers());
    set->ConnectToProvider(&other);
    EXPECT_FALSE(mProvider.HasSubscribers());
    EXPECT_TRUE(other.NewData.HasDelegates() && other.BurstStarted.HasDelegates() && other.BurstDone.HasDelegates()
                && other.DefaultDataValue.HasDelegates());
    set->ConnectToProvider(nullptr); // ignored
    EXPECT_TRUE(other.HasSubscribers());

    // The first provider sends to nobody now, so the size stays 0; the same point from the second
    // one makes it 1.
    mProvider.SendPoints({{1.0, 10.0}});
    EXPECT_EQ(set->GetDataSize(), 0u);
    other.SendPoints({{1.0, 10.0}});
    EXPECT_EQ(set->GetDataSize(), 1u);

    set->DisconnectFromProvider();
    EXPECT_FALSE(other.HasSubscribers());
    set->DisconnectFromProvider(); // nothing to leave
    set->ConnectToProvider(&other);
    mSets.clear();
    EXPECT_FALSE(other.HasSubscribers()) << "the destructor disconnects";
}

// ---- new data ----

TEST_F(DataSetLiveTest, EachBatchIsAppendedAndToldOnceAsACollectionChange)
{
    mContainer.mSwitching = true;
    ZDataSet* set = Connected();
    // The second batch holds two points and follows three, so its range is 3..4, counted over the
    // whole set and not within the batch. Each non-empty batch gives one "set" line and one "read"
    // line with the same range.
    mProvider.SendPoints({{0.0, 10.0}, {0.5, 11.0}, {1.0, 12.0}});
    mProvider.SendPoints({{1.5, 13.0}, {2.0, 14.0}});
    mProvider.SendPoints(std::vector<FakeDataStreamProvider::Point>{}); // an empty batch tells nothing

    EXPECT_EQ(Independent(*set), (std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{10, 11, 12, 13, 14}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..2 Appended", "read 0..2 Appended", "set 3..4 Appended",
                                         "read 3..4 Appended"}));
    for (const auto& e : mLog.entries) {
        EXPECT_TRUE(e.collection);
        EXPECT_TRUE(e.owner);
        EXPECT_FALSE(e.dependentOnly || e.replay);
    }
    // Outside the preview phase a live point carries no attribute at all.
    EXPECT_EQ(Attributes(*set, false), std::vector<unsigned int>(5, 0u));
}

TEST_F(DataSetLiveTest, HandlersReadTheNewPointsWhenTold)
{
    // A point must be readable by the time its change is announced. The handler reads mLastIndex
    // from inside the event: index 1 gives 2.0 after the first batch and index 2 gives 3.0 after
    // the second. Announcing before the size has grown would make these reads fail.
    ZDataSet* set = Connected();
    struct Reader : ZEventHandlerHost
    {
        void OnChanged(ZData::IDataRead& read, ZData::ZDataChangedEventArgs& args)
        {
            ZDataValue v;
            results.push_back(read.GetDataAtIndex(args.mLastIndex, v));
            values.push_back(v.GetNumber());
        }
        std::vector<DataError::Enum> results;
        std::vector<double> values;
    } reader;
    set->DataValuesChanged.Subscribe(
        ZTwoArgDelegate<Reader, Reader, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>(&reader,
                                                                                        &Reader::OnChanged));
    mProvider.SendPoints({{0.0, 1.0}, {1.0, 2.0}});
    mProvider.SendPoints({{2.0, 3.0}});
    EXPECT_EQ(reader.results, (std::vector<DataError::Enum>{DataError::NoError, DataError::NoError}));
    EXPECT_EQ(reader.values, (std::vector<double>{2.0, 3.0}));
}

TEST_F(DataSetLiveTest, PointsAfterTheStopTimeAreCutAndTheContainerIsToldOnce)
{
    // kept lists the times that survive the first batch, and notices is the count of stop notices
    // right after it, before the later batch at 12.0 is sent.
    struct Case
    {
        std::vector<double> times;
        std::vector<double> kept;
        int notices;
    };
    // The stop time is 10.0. The first case ends at 9.5, so nothing is told until the batch at
    // 12.0 arrives; the other cases reach the stop time in their first batch and must not tell
    // again. That is why the final count is 1 in each case.
    const Case cases[] = {
        {{9.0, 9.5}, {9.0, 9.5}, 0},
        {{9.5, 10.0 + 5e-10}, {9.5, 10.0 + 5e-10}, 1}, // on the stop time within 1e-9: kept and told
        {{9.5, 10.0, 10.5, 11.0}, {9.5, 10.0}, 1},
        {{10.5, 11.0}, {}, 1},
    };
    for (const Case& c : cases) {
        // A fresh container per case starts the notice count at zero.
        FakeDataSetContainer container;
        ZDataSet* set = MakeSet(Numbers(), Numbers(), &container);
        set->ConnectToProvider(&mProvider);
        set->SetStopTime(10.0);
        std::vector<FakeDataStreamProvider::Point> batch;
        for (double t : c.times)
            batch.emplace_back(t, 1.0);
        mProvider.SendPoints(batch);
        EXPECT_EQ(Independent(*set), c.kept) << c.times.front();
        EXPECT_EQ(container.mStopTimeNotices, c.notices) << c.times.front();
        mProvider.SendPoints({{12.0, 1.0}}); // later batches are cut too, told at most once
        EXPECT_EQ(Independent(*set), c.kept) << c.times.front();
        EXPECT_EQ(container.mStopTimeNotices, 1) << c.times.front();
        // The set stays in mSets after this pass while its container is destroyed. Left connected,
        // it would receive the next case's batch and could call into the dead container.
        set->DisconnectFromProvider();
    }
}

TEST_F(DataSetLiveTest, PointsAtOrBeforeASampleKeptByHandAreDropped)
{
    // Keeping a value replaces the two preview points with one row, the latest value 20.0 at the
    // given time 4.0. From then on 4.0 is a lower bound for live points, and the bound itself is
    // excluded.
    ZDataSet* set = Connected();
    set->SetPreviewPhase(true);
    mProvider.SendPoints({{1.0, 10.0}, {2.0, 20.0}});
    ZDataValue sampleTime(4.0);
    ASSERT_EQ(set->KeepCurrentPreviewValue(0, sampleTime), DataError::NoError);
    mLog.Clear();

    // 3.5 lies before the bound and 4.0 on it, so only 4.5 is stored. It gets index 1 because the
    // kept row holds index 0, and the announced range counts just the surviving point.
    mProvider.SendPoints({{3.5, 35.0}, {4.0, 40.0}, {4.5, 45.0}});
    EXPECT_EQ(Independent(*set), (std::vector<double>{4.0, 4.5}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{20.0, 45.0}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 1..1 Appended", "read 1..1 Appended"}));

    // Disconnecting forgets the kept sample.
    set->DisconnectFromProvider();
    set->ConnectToProvider(&mProvider);
    // 3.0 would have been dropped under the old bound of 4.0. It is now appended after 4.5, so the
    // stored times need not ascend across a reconnect.
    mProvider.SendPoints({{3.0, 30.0}});
    EXPECT_EQ(Independent(*set), (std::vector<double>{4.0, 4.5, 3.0}));
}

TEST_F(DataSetLiveTest, PreviewPhaseMarksTheNewPoints)
{
    // Switching the phase on affects later points only: the first keeps attribute 0, the next two
    // get 0x400 in both buffers. The non-preview size is then 3 - 2 = 1, while the plain size
    // still counts all three.
    ZDataSet* set = Connected();
    mProvider.SendPoints({{0.0, 1.0}});
    set->SetPreviewPhase(true);
    mProvider.SendPoints({{1.0, 2.0}, {2.0, 3.0}});
    EXPECT_EQ(Attributes(*set, false), (std::vector<unsigned int>{0u, 0x400u, 0x400u}));
    EXPECT_EQ(Attributes(*set, true), (std::vector<unsigned int>{0u, 0x400u, 0x400u}));
    EXPECT_EQ(set->GetNonPreviewDataSize(), 1u);
    EXPECT_EQ(set->GetDataSize(), 3u);
}

TEST_F(DataSetLiveTest, LivePointsAreStoredAsDeliveredWhileAppendsAndTheStopTimeUseTheOffset)
{
    // The getter returns the negated argument: setting 10.0 reads back as -10.0. That signed value
    // is what gets added to a time when it is shifted.
    ZDataSet* set = Connected();
    set->SetTimeZeroOffset(10.0);
    EXPECT_EQ(set->GetTimeZeroOffset(), -10.0);
    set->SetStopTime(5.0);

    // The stop time of 5.0 is compared with the shifted time, so 14.0 passes as 4 and 16.0 is cut
    // as 6. Comparing the stored times instead would cut all three.
    mProvider.SendPoints({{12.0, 1.0}, {14.0, 2.0}, {16.0, 3.0}}); // shifted: 2, 4, 6
    EXPECT_EQ(Independent(*set), (std::vector<double>{12.0, 14.0}));
    EXPECT_EQ(mContainer.mStopTimeNotices, 1);
    // The absolute time takes the offset back out of the stored time: 12.0 - (-10.0) = 22.0.
    ZDataValue absolute;
    ASSERT_EQ(set->GetAbsoluteDataTime(0, absolute), DataError::NoError);
    EXPECT_EQ(absolute.GetNumber(), 22.0);

    // Unlike a live point, an appended value is shifted before it is stored: 3.0 + (-10.0) = -7.0.
    // Taking the absolute time reverses this and gives 3.0 again.
    ASSERT_EQ(set->AppendDataValue(ZDataValue(3.0), ZDataValue(4.0)), DataError::NoError);
    EXPECT_EQ(Independent(*set), (std::vector<double>{12.0, 14.0, -7.0}));
    ASSERT_EQ(set->GetAbsoluteDataTime(2, absolute), DataError::NoError);
    EXPECT_EQ(absolute.GetNumber(), 3.0);

    // Only time sets take an offset.
    auto wavelengths = std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::None,
                                                  false, ZData::IndependentVariableType::Wavelength, Numbers(),
                                                  Numbers(), nullptr);
    wavelengths->SetTimeZeroOffset(10.0);
    EXPECT_EQ(wavelengths->GetTimeZeroOffset(), 0.0);
}

TEST_F(DataSetLiveTest, AFullStorageIsToldToTheMeasurementAndNothingIsAppended)
{
    // notices is the number of overflow notices expected for one refused batch. A full disk and a
    // full buffer count as overflow; a general buffer error also stops the append but is not
    // reported to the container.
    struct Case
    {
        DataError::Enum error;
        int notices;
    };
    for (const Case c : {Case{DataError::FileSystemError, 1}, Case{DataError::StorageBufferOverflow, 1},
                         Case{DataError::StorageBufferError, 0}}) {
        FakeDataSetContainer container;
        // Only the dependent buffer refuses. The independent one could already have taken its two
        // times, so the set must remove them again or the two buffers would differ in length.
        ZDataSet* set = MakeSet(Numbers(), new RefusingStorage(c.error), &container);
        set->ConnectToProvider(&mProvider);
        DataChangeLog log;
        log.Attach(*set);
        mProvider.SendPoints({{0.0, 1.0}, {1.0, 2.0}});
        EXPECT_EQ(container.mOverflowNotices, c.notices) << c.error;
        EXPECT_EQ(set->GetDataSizeFullAccess(), 0u) << c.error;
        EXPECT_EQ(set->GetReceivingSegment()->GetIndependentStorage()->GetDataSize(), 0u) << "undone";
        EXPECT_TRUE(log.entries.empty()) << c.error;
        // Both the container and the log are local to this pass, so the set has to stop listening
        // before they go.
        set->DisconnectFromProvider();
    }
}

TEST_F(DataSetLiveTest, RestartedIntervalClearsTheSetAndTellsTheNewPointsFromZero)
{
    // The container's interval differs from the 0.5 the storage was built with, which shows where
    // the restarted axis takes its spacing from.
    mContainer.mRegularInterval = 0.25;
    ZDataSet* set = Connected(Interval(0.5), Numbers());
    mProvider.SendSeries(0.0, 0.5, 5, [](unsigned i) { return double(i); });
    mLog.Clear();

    // The flag only arms the restart; the next batch carries it out. The five old points are
    // announced as cleared before the new ones are announced from index 0, so a listener can drop
    // its rows first. The new axis begins at the batch's first time: 7.0, then 7.0 + 0.25, then
    // 7.0 + 2 * 0.25 = 7.5.
    set->SetRestartIntervalOnData(true);
    mProvider.SendSeries(7.0, 0.25, 3, [](unsigned i) { return 100.0 + i; });
    EXPECT_EQ(mLog.Lines(), (QStringList{"cleared 0..4 Deleted", "set 0..2 Appended", "read 0..2 Appended"}));
    EXPECT_EQ(set->GetReceivingSegment()->GetIndependentStorage()->GetRegularInterval(), 0.25);
    EXPECT_EQ(Independent(*set), (std::vector<double>{7.0, 7.25, 7.5}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{100, 101, 102}));

    // Only once, and only for interval storages.
    mLog.Clear();
    mProvider.SendSeries(7.75, 0.25, 1, [](unsigned) { return 103.0; });
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 3..3 Appended", "read 3..3 Appended"}));
    ZDataSet* buffered = MakeSet(Numbers(), Numbers(), &mContainer);
    buffered->ConnectToProvider(&mProvider);
    buffered->SetRestartIntervalOnData(true);
    // Both sets are connected to mProvider, so this point reaches the interval set as well and
    // brings it to 3 + 1 + 1 = 5.
    mProvider.SendSeries(8.0, 0.25, 1, [](unsigned) { return 104.0; });
    EXPECT_EQ(buffered->GetDataSize(), 1u);
    EXPECT_EQ(set->GetDataSize(), 5u);
}

TEST_F(DataSetLiveTest, AResumedRunReceivesIntoItsNewSegment)
{
    // Indexes run on across segments while new points go to the last one. With ten points in the
    // first segment, the second starts at 10, five more points become 10..14, and index 12 is the
    // third point of the new segment, value 102.
    ZDataSet* set = Connected();
    mProvider.SendSeries(0.0, 1.0, 10, [](unsigned i) { return double(i); });
    set->AddNewSegment(Numbers(), Numbers());
    mLog.Clear();
    mProvider.SendSeries(20.0, 1.0, 5, [](unsigned i) { return 100.0 + i; });

    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 10}));
    EXPECT_EQ(set->GetReceivingSegment(), set->GetSegments().last());
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 10..14 Appended", "read 10..14 Appended"}));
    ZDataValue v;
    ASSERT_EQ(set->GetDataAtIndex(12, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 102.0);

    // A stretch that received nothing goes when collection stops.
    set->AddNewSegment(Numbers(), Numbers());
    set->DeleteTrailingEmptySegments();
    EXPECT_EQ(set->GetSegments().size(), 2);
    EXPECT_EQ(set->GetDataSize(), 15u);
}

TEST_F(DataSetLiveTest, DefaultValueIsTheFirstPointsValueOrZero)
{
    // The default value is empty until the provider sends one. It then follows the latest message:
    // the first point's value 7.5, and a real 0.0 rather than an empty value for a message without
    // points. None of this adds data to the set.
    ZDataSet* set = Connected();
    ZDataValue v;
    set->GetDefaultDataValue(v);
    EXPECT_TRUE(v.IsEmpty());
    mProvider.SendDefaultValue({{1.0, 7.5}, {2.0, 8.0}});
    set->GetDefaultDataValue(v);
    EXPECT_EQ(v.GetNumber(), 7.5);
    mProvider.SendDefaultValue({});
    EXPECT_EQ(set->GetDefaultDataValue(v), DataError::NoError);
    EXPECT_TRUE(v.IsReal());
    EXPECT_EQ(v.GetNumber(), 0.0);
    EXPECT_EQ(set->GetDataSize(), 0u);
}

// ---- frames ----

TEST_F(DataSetLiveTest, FramesAreDoubleBufferedInTwoSegmentsThatSwap)
{
    ZDataSet* set = Connected();
    int started = 0;
    int ended = 0;
    // Counts into a variable of the test through a reference, so one type serves both the start
    // and the end event.
    struct Counter : ZEventHandlerHost
    {
        explicit Counter(int& n) : count(n) {}
        void On(ZDataSet&) { ++count; }
        int& count;
    } onStart(started), onEnd(ended);
    set->DataSetFrameStarted.Subscribe(ZOneArgDelegate<Counter, Counter, ZDataSet&>(&onStart, &Counter::On));
    set->DataSetFrameEnded.Subscribe(ZOneArgDelegate<Counter, Counter, ZDataSet&>(&onEnd, &Counter::On));
    // These four points must not pass for a completed frame. After the first frame start the
    // completed buffer is empty and so is the receiving one.
    mProvider.SendSeries(0.0, 1.0, 4, [](unsigned i) { return double(i); }); // before any frame

    std::set<ZDataSegment*> segments;
    mProvider.SendBurstStarted();
    EXPECT_TRUE(set->IsInFrame());
    EXPECT_NE(set->GetCompletedSegment(), set->GetReceivingSegment());
    EXPECT_EQ(set->GetDataSizeCompletedBuffer(), 0u);
    EXPECT_EQ(set->GetDataSize(), 0u) << "the receiving segment starts empty";
    mProvider.SendSeries(0.0, 1.0, 3, [](unsigned i) { return 10.0 + i; });
    EXPECT_EQ(set->GetDataSizeCompletedBuffer(), 0u);
    mProvider.SendBurstDone();
    EXPECT_FALSE(set->IsInFrame());
    EXPECT_EQ(Completed(*set), (std::vector<double>{10, 11, 12}));

    // During the second frame the plain reads show the points arriving, while the completed buffer
    // still holds the first frame. Only the end of the frame exchanges the two, so a reader of the
    // completed buffer does not see a half-filled frame.
    mProvider.SendBurstStarted();
    mProvider.SendSeries(0.0, 1.0, 2, [](unsigned i) { return 20.0 + i; });
    EXPECT_EQ(Dependent(*set), (std::vector<double>{20, 21})) << "the list shows the frame being received";
    EXPECT_EQ(Completed(*set), (std::vector<double>{10, 11, 12}));
    mProvider.SendBurstDone();
    EXPECT_EQ(Completed(*set), (std::vector<double>{20, 21}));

    // Both segment pointers are collected after each frame. Reusing the same two buffers gives two
    // distinct pointers however many frames run. The segment list shows only one of them, and the
    // completed one starts at index 0.
    for (int frame = 0; frame < 3; ++frame) {
        mProvider.SendBurstStarted();
        EXPECT_EQ(set->GetReceivingSegment()->GetFrameNumber(), set->GetFrameCount());
        mProvider.SendSeries(0.0, 1.0, 1, [frame](unsigned) { return 30.0 + frame; });
        mProvider.SendBurstDone();
        segments.insert(set->GetReceivingSegment());
        segments.insert(set->GetCompletedSegment());
        EXPECT_EQ(set->GetCompletedSegment()->GetStartIndex(), 0u);
        EXPECT_EQ(set->GetSegments().size(), 1);
    }
    EXPECT_EQ(segments.size(), 2u) << "no segment is made per frame";
    EXPECT_EQ(Completed(*set), (std::vector<double>{32}));
    // Two frames before the loop and three inside it.
    EXPECT_EQ(set->GetFrameCount(), 5u);
    EXPECT_EQ(started, 5);
    EXPECT_EQ(ended, 5);
}

TEST_F(DataSetLiveTest, StoppingDoubleBufferingKeepsTheLastCompleteFrame)
{
    // Stopping in the middle of a frame must drop the partial value 99 and fall back to the
    // finished frame. Afterwards one segment serves as both receiving and completed, so plain and
    // completed reads agree.
    ZDataSet* set = Connected();
    mProvider.SendBurstStarted();
    mProvider.SendSeries(0.0, 1.0, 3, [](unsigned i) { return 10.0 + i; });
    mProvider.SendBurstDone();
    mProvider.SendBurstStarted();
    mProvider.SendSeries(0.0, 1.0, 1, [](unsigned) { return 99.0; }); // a partial frame

    set->StopDoubleBuffering();
    EXPECT_EQ(set->GetCompletedSegment(), set->GetReceivingSegment());
    EXPECT_EQ(set->GetSegments().size(), 1);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(Completed(*set), (std::vector<double>{10, 11, 12}));
    set->StopDoubleBuffering(); // nothing left to stop
    EXPECT_EQ(set->GetDataSize(), 3u);
}

TEST_F(DataSetLiveTest, FramesOfAnIntervalSetTakeTheContainersInterval)
{
    mContainer.mRegularInterval = 0.1;
    ZDataSet* set = Connected(Interval(0.5), Numbers());
    // Arming the restart before the frame checks that the first batch inside a frame does not
    // clear the set: the log below has no "cleared" line.
    set->SetRestartIntervalOnData(true);
    set->StartDataFrame();
    EXPECT_EQ(set->GetReceivingSegment()->GetIndependentStorage()->GetRegularInterval(), 0.1);
    // The completed segment was made like the old one, with the container's interval.
    EXPECT_EQ(set->GetCompletedSegment()->GetIndependentStorage()->GetRegularInterval(), 0.1);
    EXPECT_EQ(set->GetCompletedSegment()->GetDependentStorage()->GetStorageType(), ZData::DataStorageType::DataCache);
    mLog.Clear();
    mProvider.SendSeries(2.0, 0.1, 3, [](unsigned i) { return double(i); });
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..2 Appended", "read 0..2 Appended"})) << "a frame restarts nothing";
    set->EndDataFrame();
    // Ending the frame makes the received points readable as the completed buffer. Index 2 is at
    // 2.0 + 2 * 0.1, compared with a tolerance because 0.1 has no exact binary form.
    ZDataValue v;
    ASSERT_EQ(set->GetIndependentValueAtIndexCompletedBuffer(2, v), DataError::NoError);
    EXPECT_NEAR(v.GetNumber(), 2.2, 1e-12);
}

// ---- replay ----

class DataSetReplayTest : public DataSetLiveTest
{
protected:
    // 300 points at times 0, 1, ..., 299 with the values 1000 + i.
    ZDataSet* Recorded(IDataStorage* independent = Numbers())
    {
        // Index, time and value differ by fixed amounts, so an expected result can be read off the
        // index: point 150 is at time 150 with value 1150. Disconnecting afterwards leaves the
        // replay as the only thing that changes the visible size.
        ZDataSet* set = Connected(independent, Numbers());
        mProvider.SendSeries(0.0, 1.0, 300, [](unsigned i) { return 1000.0 + i; });
        set->DisconnectFromProvider();
        mLog.Clear();
        return set;
    }
    FakeReplayControl mControl;
};

TEST_F(DataSetReplayTest, TheWindowFollowsTheReplayTime)
{
    // The visible size is the number of points at or before the replay time. A move announces only
    // the difference from the previous window, Deleted when it shrinks and Appended when it grows,
    // though the stored points themselves stay.
    ZDataSet* set = Recorded();
    set->StartDataReplay(&mControl);
    EXPECT_TRUE(set->IsReplayingData());
    EXPECT_TRUE(set->IsDataSetUpdating());
    EXPECT_EQ(set->GetDataSize(), 300u) << "every point until the first update";
    EXPECT_TRUE(mLog.entries.empty());

    struct Step
    {
        double time;
        unsigned int visible;
        QStringList told;
    };
    // The steps depend on their order, since each range is relative to the step before. Time 99.0
    // shows 0..99, so 100..299 go; 99.4 passes no further point and tells nothing; 149.5 adds
    // 100..149. Before the first point the window is empty, and past the last it stops at 300. The
    // final step leaves 100 points visible for the checks after the loop.
    const Step steps[] = {
        {99.0, 100, {"set 100..299 Deleted", "read 100..299 Deleted"}},
        {99.4, 100, {}},
        {149.5, 150, {"set 100..149 Appended", "read 100..149 Appended"}},
        {-1.0, 0, {"set 0..149 Deleted", "read 0..149 Deleted"}},
        {-2.0, 0, {}},
        {0.0, 1, {"set 0..0 Appended", "read 0..0 Appended"}},
        {500.0, 300, {"set 1..299 Appended", "read 1..299 Appended"}},
        {500.5, 300, {}},
        {99.0, 100, {"set 100..299 Deleted", "read 100..299 Deleted"}},
    };
    for (const Step& s : steps) {
        mLog.Clear();
        mControl.SetTime(s.time);
        EXPECT_EQ(set->GetDataSize(), s.visible) << s.time;
        EXPECT_EQ(mLog.Lines(), s.told) << s.time;
        for (const auto& e : mLog.entries)
            EXPECT_TRUE(e.replay && !e.collection && !e.owner && !e.dependentOnly) << s.time;
    }

    // 100 of 300 visible.
    EXPECT_EQ(set->GetDataSizeFullAccess(), 300u);
    EXPECT_EQ(set->GetNonPreviewDataSize(), 100u);
    ZDataValue v;
    EXPECT_EQ(set->GetDataAtIndex(150, v), DataError::InvalidIndex);
    ASSERT_EQ(set->GetDataAtIndexFullAccess(150, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 1150.0);
    // Time 150.0 is stored but hidden. The search looks only inside the window, so one direction
    // ends at the last visible index 99 and the other finds nothing.
    EXPECT_EQ(set->GetIndexOfNearestIndependentValue(ZDataValue(150.0), false, true), 99u);
    EXPECT_EQ(set->GetIndexOfNearestIndependentValue(ZDataValue(150.0), true, true), kNone);

    mLog.Clear();
    // Stopping brings the hidden 200 points back and announces them as a replay change.
    set->StopDataReplay();
    EXPECT_FALSE(set->IsReplayingData());
    EXPECT_FALSE(set->IsDataSetUpdating());
    EXPECT_FALSE(mControl.HasSubscribers());
    EXPECT_EQ(set->GetDataSize(), 300u);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 100..299 Appended", "read 100..299 Appended"}));
    EXPECT_TRUE(mLog.entries.front().replay);
    mLog.Clear();
    // The set has already left the control, so neither a second stop nor a later time change has
    // an effect.
    set->StopDataReplay();
    mControl.SetTime(5.0);
    EXPECT_TRUE(mLog.entries.empty());
}

TEST_F(DataSetReplayTest, OnlyATimeSetWithAControlReplaysOnce)
{
    ZDataSet* set = Recorded();
    set->StartDataReplay(nullptr);
    EXPECT_FALSE(set->IsReplayingData());

    auto wavelengths = std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::None,
                                                  false, ZData::IndependentVariableType::Wavelength, Numbers(),
                                                  Numbers(), nullptr);
    wavelengths->StartDataReplay(&mControl);
    EXPECT_FALSE(wavelengths->IsReplayingData());
    EXPECT_FALSE(mControl.HasSubscribers());

    // A start during a running replay is ignored, so the set keeps following the first control.
    // Its time 10.0 shows points 0..10, which makes 11.
    FakeReplayControl second;
    set->StartDataReplay(&mControl);
    set->StartDataReplay(&second);
    EXPECT_FALSE(second.HasSubscribers());
    second.SetTime(10.0);
    EXPECT_EQ(set->GetDataSize(), 300u);
    mControl.SetTime(10.0);
    EXPECT_EQ(set->GetDataSize(), 11u);
    set->StopDataReplay();
}

TEST_F(DataSetReplayTest, ReevaluatingFetchesTheTransportsTimeWithoutTelling)
{
    ZDataSet* set = Recorded();
    set->ReevaluateReplayDataSize(); // not replaying: nothing
    set->UpdateReplayTime();
    EXPECT_EQ(set->GetDataSize(), 300u);

    set->StartDataReplay(&mControl);
    mControl.SetTime(99.0);
    mLog.Clear();
    // The control's time moves without an event, so the set still holds 99.0. Reevaluating works
    // from that held time and keeps 100 points; only UpdateReplayTime asks the control and gets to
    // 50, points 0..49. Neither call announces anything, so a caller must refresh its own view.
    mControl.SetTimeQuietly(49.0);
    set->ReevaluateReplayDataSize(); // the time it has is kept
    EXPECT_EQ(set->GetDataSize(), 100u);
    set->UpdateReplayTime();
    EXPECT_EQ(set->GetDataSize(), 50u);
    mControl.SetTimeQuietly(49.5);
    set->UpdateReplayTime();
    EXPECT_EQ(set->GetDataSize(), 50u) << "the point at or before the time";
    EXPECT_TRUE(mLog.entries.empty());
    set->StopDataReplay();
}

TEST_F(DataSetReplayTest, AComputedTimeAxisNeverShowsMoreThanItHolds)
{
    ZDataSet* set = Recorded(Interval(1.0));
    set->StartDataReplay(&mControl);
    mControl.SetTime(99.0);
    EXPECT_EQ(set->GetDataSize(), 100u);
    // On a computed axis with spacing 1.0, time 1000 works out to an index far beyond the 300
    // stored values. The window must be limited to what is stored, or reading the current value
    // would go past the end; limited, it is point 299 with 1299.
    mControl.SetTimeQuietly(1000.0);
    set->UpdateReplayTime();
    EXPECT_EQ(set->GetDataSize(), 300u);
    ZDataValue v;
    EXPECT_EQ(set->GetCurrentDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 1299.0);
    set->StopDataReplay();
}

// ---- threads ----

TEST_F(DataSetLiveTest, AWorkerReadsWhileBatchesArrive)
{
    ZDataSet* set = Connected();
    std::atomic<bool> done{false};
    std::atomic<int> inconsistent{0};
    // Each point's value equals its index, so the worker can check a read without sharing expected
    // data. The set only grows here, so the n points it has just reported must still be readable
    // by the next call.
    std::thread worker([&] {
        while (!done.load()) {
            const unsigned int n = set->GetDataSize();
            // With no points yet there is no last value to check, and n - 1 would wrap around.
            if (n == 0)
                continue;
            unsigned int count = n;
            QVector<ZDataValue> values;
            // The order of the tests matters: the last value is looked at only once the read has
            // succeeded and returned at least n points.
            if (set->GetDataRangeAtIndex(0, count, values) != DataError::NoError || count < n
                || values[int(n) - 1].GetNumber() != double(n - 1))
                ++inconsistent;
        }
    });
    for (unsigned int batch = 0; batch < 200; ++batch)
        mProvider.SendSeries(batch * 10.0, 1.0, 10, [batch](unsigned i) { return double(batch * 10 + i); });
    // The worker leaves its loop only on this flag, so it must be set before the join. The counter
    // is read after the join, when no more failures can be added.
    done = true;
    worker.join();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(set->GetDataSize(), 2000u);
}

} // namespace
