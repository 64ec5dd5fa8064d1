/*
 * Drives a time set fed by a fake stream through its preview phase, in which points arrive marked
 * as preview and are later kept, replaced or deleted. Keeping from a start time cuts the older
 * points and moves time zero to that start; if no point has reached the start yet, a keep window
 * and a timer hold the request until the data arrives and the event loop runs. A stop time can cut
 * the set at once or wait in that window. The tests compare the points, the offset and the change
 * notices collected in a log.
 */
#include "DataSets/DataSetFixture.h"

#include "FakeDataMeasurementRepository.h"
#include "FakeDataStreamProvider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

using ZData::DataError;

namespace {

// Start value for an output argument. It is far above the indexes the tests use, so a call that
// does not write its result is noticed.
constexpr quint32 kNone = 0xFFFFFFFFu;

// A set that shows its pending keep window.
class KeepingSet : public ZDataSet
{
public:
    using ZDataSet::ZDataSet;
    // A null window means that no keep request is waiting. The tests ask for it again after each
    // step, since the set drops the window when keeping starts or is cancelled.
    const KeepDataWindow* Window() const { return mKeepWindow; }
    bool TimerRunning() const { return mDeletePreviewTimer.IsActive(); }
};

// A measurement of a chosen generic type, as the container reports it.
class TypedMeasurement : public FakeRepositoryMeasurement
{
public:
    // The type is a plain number so that a test can loop over values, as the time measurement test
    // does with 1 and 2.
    explicit TypedMeasurement(int type) : mType(type) {}
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override
    {
        return ZData::GenericMeasurementType::Enum(mType);
    }
    int mType;
};

class DataSetPreviewTest : public DataSetTest
{
protected:
    // A time set fed by the stream, in its preview phase.
    KeepingSet* Previewing(IDataStorage* independent = Numbers())
    {
        // mKeeping owns the set and callers get a plain pointer. The log is attached last, so
        // connecting and entering the preview phase leave no entries in it.
        mKeeping.push_back(std::make_unique<KeepingSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::None,
                                                        false, ZData::IndependentVariableType::Time, independent,
                                                        Numbers(), &mContainer));
        KeepingSet* set = mKeeping.back().get();
        set->ConnectToProvider(&mProvider);
        set->SetPreviewPhase(true);
        mLog.Attach(*set);
        return set;
    }
    // Points at first, first + 1, ... with the values 100 + time.
    void Send(double first, unsigned int count)
    {
        // The value tells the time at which a point was sent: the one sent at 5 has 105, even
        // after the time axis has moved. This shows which points survived a cut.
        mProvider.SendSeries(first, 1.0, count, [first](unsigned i) { return 100.0 + first + i; });
    }
    static std::vector<double> Absolute(ZDataSet& set)
    {
        std::vector<double> out;
        for (unsigned int i = 0; i < set.GetDataSize(); ++i) {
            ZDataValue v;
            // Absolute time is the run time with the zero offset taken out: with an offset of -5,
            // a point read as -1 gives 4.
            EXPECT_EQ(set.GetAbsoluteDataTime(i, v), DataError::NoError);
            out.push_back(v.GetNumber());
        }
        return out;
    }
    // Runs the event loop until the set stops waiting for its keep start, or a second passes.
    static void RunUntilKept(const KeepingSet& set)
    {
        // The waiting set checks for its start from a timer, so events must be processed for
        // keeping to begin. The limit turns a set that waits on into a failed expectation instead
        // of an endless loop.
        QElapsedTimer clock;
        clock.start();
        while (set.Window() && clock.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Members are destroyed in reverse order of declaration. The sets in mKeeping go first, while
    // the provider and the log they are tied to still exist, so this order has to stay.
    FakeDataStreamProvider mProvider;
    DataChangeLog mLog;
    std::vector<std::unique_ptr<KeepingSet>> mKeeping;
};

// ---- keeping all data from a start time ----

TEST_F(DataSetPreviewTest, KeepStartIsTruncatedTowardZeroToATenthOfTheTolerance)
{
    struct Case
    {
        double given;
        double kept;
    };
    // The step is 1e-10. 3.75e-10 becomes 3e-10, and -1.5e-10 becomes -1e-10, where rounding down
    // would give -2e-10. Larger values such as 1.25 are whole multiples of the step and stay.
    for (const Case c : {Case{3.75e-10, 3e-10}, Case{-1.5e-10, -1e-10}, Case{2.5e-10, 2e-10}, Case{1.25, 1.25},
                         Case{5.0, 5.0}}) {
        KeepingSet* set = Previewing();
        set->StartKeepingAllData(c.given, 0.5);
        ASSERT_NE(set->Window(), nullptr) << "an empty set keeps waiting";
        EXPECT_DOUBLE_EQ(set->Window()->mKeepStart, c.kept) << c.given;
        EXPECT_EQ(set->Window()->mPreStartSpan, 0.5);
        EXPECT_EQ(set->Window()->mPendingStopTime, 0.0);
        EXPECT_TRUE(set->TimerRunning());
        // Deleting the preview data also ends the waiting, so no timer of this case runs on into
        // the next one.
        set->DeleteAllPreviewData();
        EXPECT_EQ(set->Window(), nullptr);
        EXPECT_FALSE(set->TimerRunning());
    }
}

// Keep start 5 with a pre-start span of 1 over the preview points 0..10: 4..10 stay
// as 0..6, read as -1..5 and as 4..10 in absolute time; later points follow on.
TEST_F(DataSetPreviewTest, KeepingFromAStartMovesTimeZeroThereAndRoundTrips)
{
    struct Case
    {
        const char* name;
        IDataStorage* (*independent)();
    };
    // Each case names a function, so its storage is made only when its set is. The shift has to
    // give the same results for both kinds of storage.
    const Case cases[] = {{"buffer", [] { return DataSetTest::Numbers(); }},
                          {"interval", [] { return DataSetTest::Interval(1.0); }}};
    for (const Case& c : cases) {
        mLog.Clear();
        KeepingSet* set = Previewing(c.independent());
        Send(0.0, 11);
        EXPECT_EQ(set->GetNonPreviewDataSize(), 0u) << c.name;
        mLog.Clear();

        // The point at 5 is already there, so keeping happens inside the call and needs no event
        // loop. The first time kept is 5 - 1 = 4, which removes four of the eleven points.
        set->StartKeepingAllData(5.0, 1.0);
        EXPECT_EQ(set->Window(), nullptr) << c.name;
        EXPECT_FALSE(set->TimerRunning()) << c.name;
        EXPECT_FALSE(set->IsPreviewPhase()) << c.name;
        EXPECT_EQ(set->GetTimeZeroOffset(), -5.0) << c.name;
        EXPECT_EQ(set->GetDataSize(), 7u) << c.name;
        EXPECT_EQ(set->GetNonPreviewDataSize(), 7u) << c.name;
        EXPECT_EQ(Independent(*set), (std::vector<double>{-1, 0, 1, 2, 3, 4, 5})) << c.name;
        EXPECT_EQ(Absolute(*set), (std::vector<double>{4, 5, 6, 7, 8, 9, 10})) << c.name;
        EXPECT_EQ(Dependent(*set), (std::vector<double>{104, 105, 106, 107, 108, 109, 110})) << c.name;
        // The cut, the shift and the cleared preview marks are told as one change over the new
        // indexes 0..6.
        ASSERT_EQ(mLog.Lines(), (QStringList{"set 0..6 Modified", "read 0..6 Modified"})) << c.name;
        EXPECT_TRUE(mLog.entries[0].collection && mLog.entries[0].owner) << c.name;

        mLog.Clear();
        // The provider still sends stream time, 11; with the offset of -5 the set reads it as 6.
        Send(11.0, 1);
        EXPECT_EQ(Independent(*set).back(), 6.0) << c.name;
        EXPECT_EQ(Absolute(*set).back(), 11.0) << c.name;
        EXPECT_EQ(mLog.Lines(), (QStringList{"set 7..7 Appended", "read 7..7 Appended"})) << c.name;
        EXPECT_EQ(set->GetNonPreviewDataSize(), 8u) << "kept from now on";
        // Otherwise the points sent for the next case would reach this set as well and add to the
        // shared log.
        set->DisconnectFromProvider();
    }
}

TEST_F(DataSetPreviewTest, KeepingWaitsForAPointAtTheStartWhileTheEventLoopRuns)
{
    KeepingSet* set = Previewing();
    Send(0.0, 5); // up to 4.0
    mLog.Clear();
    set->StartKeepingAllData(5.0, 0.0);
    ASSERT_NE(set->Window(), nullptr);
    // The newest point is 4, below the start of 5. These passes give the timer a chance to fire
    // and show that it does not end the wait too early.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_NE(set->Window(), nullptr) << "still waiting";
    EXPECT_EQ(set->GetDataSize(), 5u);
    EXPECT_TRUE(set->IsPreviewPhase());
    EXPECT_TRUE(mLog.entries.empty()) << "nothing told while points exist";

    Send(5.0, 2);
    RunUntilKept(*set);
    EXPECT_EQ(set->Window(), nullptr);
    EXPECT_FALSE(set->TimerRunning());
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1}));
    // The first two lines come from the arrival of the new points and are skipped. The notice that
    // follows uses the new indexes, after 0 to 4 were removed and 5 and 6 became 0 and 1.
    EXPECT_EQ(mLog.Lines().mid(2), (QStringList{"set 0..1 Modified", "read 0..1 Modified"}));
}

TEST_F(DataSetPreviewTest, AnEmptySetTellsThatItPreviewsWithoutData)
{
    KeepingSet* set = Previewing();
    set->StartKeepingAllData(5.0, 0.0);
    ASSERT_GE(mLog.entries.size(), 2u);
    // The range -1..-1 stands for no points. Only the first two lines are compared, so further
    // notices during the wait do not matter.
    EXPECT_EQ(mLog.Lines().mid(0, 2), (QStringList{"set -1..-1 Attribute_Preview", "read -1..-1 Attribute_Preview"}));
    EXPECT_TRUE(mLog.entries[0].collection && mLog.entries[0].owner);
    set->DeleteAllPreviewData();
}

TEST_F(DataSetPreviewTest, ASpanBeyondTheStartOrAZeroStartDeletesNothing)
{
    struct Case
    {
        double start;
        double span;
        double offset;
    };
    // 5 - 7 = -2 lies before the first point, so nothing is cut, yet time zero still moves by -5.
    // A start of 5e-10 is within the tolerance of 1e-9 and counts as zero: the offset stays 0 and
    // the point at 0 is not removed.
    for (const Case c : {Case{5.0, 7.0, -5.0}, Case{0.0, 0.0, 0.0}, Case{5e-10, 0.0, 0.0}}) {
        KeepingSet* set = Previewing();
        Send(0.0, 11);
        set->StartKeepingAllData(c.start, c.span);
        EXPECT_EQ(set->GetDataSize(), 11u) << c.start;
        EXPECT_EQ(set->GetTimeZeroOffset(), c.offset) << c.start;
        EXPECT_EQ(set->GetNonPreviewDataSize(), 11u) << c.start;
        EXPECT_EQ(Independent(*set).front(), c.offset) << c.start;
        set->DisconnectFromProvider();
    }
}

TEST_F(DataSetPreviewTest, ATimeMeasurementShiftsItsValuesWithTheAxis)
{
    for (const int type : {1, 2}) {
        TypedMeasurement measurement(type);
        mContainer.mMeasurement = &measurement;
        KeepingSet* set = Previewing();
        Send(0.0, 11);
        set->StartKeepingAllData(5.0, 0.0);
        // The first point kept was sent at 5 with the value 105. Type 1 is the time measurement,
        // whose values move by -5 along with the axis and give 100; type 2 keeps 105.
        EXPECT_EQ(Dependent(*set).front(), type == 1 ? 100.0 : 105.0) << type;
        set->DisconnectFromProvider();
        // The measurement lives only for this pass, so the set is destroyed and the container's
        // pointer cleared before it goes out of scope.
        mKeeping.clear();
        mContainer.mMeasurement = nullptr;
    }
}

// ---- the stop time ----

TEST_F(DataSetPreviewTest, StopTimeRemovesTheLaterPointsAndKeepsOneExactlyOnIt)
{
    ZDataSet* set = MakeNumericSet({9.5, 10.0, 10.5, 11.0}, {1, 2, 3, 4}, &mContainer);
    mLog.Attach(*set);
    set->SetStopTime(10.0);
    EXPECT_EQ(set->GetStopTimeValue(), 10.0);
    EXPECT_EQ(Independent(*set), (std::vector<double>{9.5, 10.0}));
    EXPECT_FALSE(set->HasTransaction()) << "no undo record";

    // With no point on the stop time itself, the cut falls at the first later one, 10.2.
    ZDataSet* between = MakeNumericSet({9.5, 10.2, 10.5}, {1, 2, 3}, &mContainer);
    between->SetStopTime(10.0);
    EXPECT_EQ(Independent(*between), (std::vector<double>{9.5}));

    // A sensor's run is read-only; its stop time cuts all the same.
    ZDataSet* sensorRun = MakeSet(Numbers(), Numbers(), &mContainer, true);
    for (double t : {9.5, 10.0, 10.5})
        ASSERT_EQ(sensorRun->_AppendDataValue(ZDataValue(t), ZDataValue(1.0), true), DataError::NoError);
    sensorRun->SetStopTime(10.0);
    EXPECT_EQ(Independent(*sensorRun), (std::vector<double>{9.5, 10.0}));

    ZDataSet* earlier = MakeNumericSet({1.0, 2.0}, {1, 2}, &mContainer);
    earlier->SetStopTime(10.0);
    EXPECT_EQ(earlier->GetDataSize(), 2u);

    // Another kind of set only stores the stop time.
    auto wavelengths = std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::None,
                                                  false, ZData::IndependentVariableType::Wavelength, Numbers(),
                                                  Numbers(), nullptr);
    // 500 lies far above the stop time of 10, but it is a wavelength and not a time, so the point
    // stays.
    wavelengths->AppendDataValue(ZDataValue(500.0), ZDataValue(1.0));
    wavelengths->SetStopTime(10.0);
    EXPECT_EQ(wavelengths->GetStopTimeValue(), 10.0);
    EXPECT_EQ(wavelengths->GetDataSize(), 1u);
}

TEST_F(DataSetPreviewTest, AStopTimeGivenWhileWaitingIsAppliedOnceKeepingStarts)
{
    KeepingSet* set = Previewing();
    Send(0.0, 5);
    set->StartKeepingAllData(5.0, 0.0);
    // While the set waits, time zero has not moved yet, so the stop time is parked in the window
    // and the set's own one remains at MaxTimeValue.
    set->SetStopTime(3.0); // in run time: 3 s after the keep start
    EXPECT_EQ(set->Window()->mPendingStopTime, 3.0);
    EXPECT_EQ(set->GetStopTimeValue(), ZData::MaxTimeValue);

    Send(5.0, 6); // 5..10
    RunUntilKept(*set);
    EXPECT_EQ(set->GetStopTimeValue(), 3.0);
    // The points 5 to 10 become 0 to 5, then the stop time of 3 cuts 4 and 5. This cut sends no
    // stop notice to the container; the refused point at 11 - 5 = 6 does.
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(mContainer.mStopTimeNotices, 0);
    Send(11.0, 1); // 6 s in run time
    EXPECT_EQ(set->GetDataSize(), 4u);
    EXPECT_EQ(mContainer.mStopTimeNotices, 1);
}

// ---- keeping samples by hand ----

TEST_F(DataSetPreviewTest, AKeptSampleReplacesThePreviewPoints)
{
    KeepingSet* set = Previewing();
    // Points sent outside the preview phase are kept ones. They form the front part of the set,
    // which the preview operations must leave alone.
    set->SetPreviewPhase(false);
    Send(0.0, 3);
    set->SetPreviewPhase(true);
    Send(3.0, 5); // preview 3..7, newest value 107
    mLog.Clear();

    // 0x400 is the preview bit, put on the caller's value to see it cleared. The newest preview
    // value, 107, is stored at time 3 and the other preview points go. The notice spans the old
    // range 3..7, though only index 3 is left of it.
    ZDataValue time(0x400u, 3.0);
    ASSERT_EQ(set->KeepCurrentPreviewValue(3, time), DataError::NoError);
    EXPECT_EQ(time.GetAttributes(), 0u) << "the caller's value loses the preview bit";
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{100, 101, 102, 107}));
    EXPECT_EQ(set->GetNonPreviewDataSize(), 4u);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 3..7 Modified", "read 3..7 Modified"}));
    ZDataValue current;
    ASSERT_EQ(set->GetCurrentPreviewDataValue(current), DataError::NoError);
    EXPECT_EQ(current.GetNumber(), 107.0) << "the remembered sample";

    // Again without a new preview point: the same value at the next index.
    mLog.Clear();
    ZDataValue next(4.0);
    ASSERT_EQ(set->KeepCurrentPreviewValue(4, next), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{100, 101, 102, 107, 107}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 4..4 Modified", "read 4..4 Modified"}));

    // A new preview point is taken next; points at or before the sample are refused meanwhile.
    Send(4.0, 2); // 4.0 dropped, 5.0 preview
    // Five kept points and the preview point at 5 make six. Its value 105 then takes the place of
    // the remembered 107 as the next sample.
    EXPECT_EQ(set->GetDataSize(), 6u);
    ZDataValue later(5.0);
    ASSERT_EQ(set->KeepCurrentPreviewValue(5, later), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{100, 101, 102, 107, 107, 105}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

TEST_F(DataSetPreviewTest, KeepingASampleOfAnEmptySetIsRefused)
{
    KeepingSet* set = Previewing();
    ZDataValue time(1.0);
    EXPECT_EQ(set->KeepCurrentPreviewValue(0, time), DataError::InvalidIndex);
    EXPECT_TRUE(mLog.entries.empty());
}

// ---- deleting or keeping every preview point ----

TEST_F(DataSetPreviewTest, DeletingPreviewDataRemovesOnlyPreviewPoints)
{
    KeepingSet* set = Previewing();
    set->SetPreviewPhase(false);
    Send(0.0, 3);
    mLog.Clear();
    set->DeleteAllPreviewData();
    EXPECT_TRUE(mLog.entries.empty()) << "no preview point, nothing told";

    set->SetPreviewPhase(true);
    Send(3.0, 4);
    // The start of 50 is beyond the newest point at 6, so the set waits with a window and a timer;
    // deleting the preview points has to cancel both.
    set->StartKeepingAllData(50.0, 0.0);
    mLog.Clear();
    set->DeleteAllPreviewData();
    EXPECT_EQ(set->Window(), nullptr);
    EXPECT_FALSE(set->TimerRunning());
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2}));
    // The notice names the indexes that the removed points had before the deletion.
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 3..6 Deleted", "read 3..6 Deleted"}));
    EXPECT_TRUE(mLog.entries[0].collection);
}

TEST_F(DataSetPreviewTest, KeepingAllPreviewDataClearsTheirMark)
{
    KeepingSet* set = Previewing();
    Send(0.0, 4);
    mContainer.mSwitching = true;
    mLog.Clear();
    // The points stay in place and only lose their mark, so the notice names an attribute change
    // and not Modified.
    set->ClearAllPreviewAttributes();
    EXPECT_EQ(set->GetNonPreviewDataSize(), 4u);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..3 Attribute_Preview", "read 0..3 Attribute_Preview"}));
    EXPECT_TRUE(mLog.entries[0].collection && mLog.entries[0].owner);

    // Nothing left to keep: told only while the owner switches.
    struct Case
    {
        bool switching;
        QStringList told;
    };
    const Case cases[] = {{false, {}},
                          {true, {"set -1..-1 Attribute_Preview", "read -1..-1 Attribute_Preview"}}};
    for (const Case& c : cases) {
        mContainer.mSwitching = c.switching;
        mLog.Clear();
        set->ClearAllPreviewAttributes();
        EXPECT_EQ(mLog.Lines(), c.told) << c.switching;
    }
}

TEST_F(DataSetPreviewTest, ThePreviewPointsToShowAreTheNewestOnes)
{
    KeepingSet* set = Previewing();
    set->SetPreviewPhase(false);
    Send(0.0, 3);
    set->SetPreviewPhase(true);
    Send(3.0, 5);
    struct Case
    {
        unsigned int requested;
        unsigned int count;
        unsigned int start;
    };
    // There are 8 points, of which 3..7 are preview. A request of 2 starts at 8 - 2 = 6; a request
    // of 9 is cut to the 5 there are and starts at 3; a request of 0 starts at 8, one past the
    // end.
    for (const Case c : {Case{2, 2, 6}, Case{5, 5, 3}, Case{9, 5, 3}, Case{0, 0, 8}}) {
        unsigned int start = kNone;
        EXPECT_EQ(set->ValidateNumPreviewPoints(c.requested, start), c.count) << c.requested;
        EXPECT_EQ(start, c.start) << c.requested;
    }
}

} // namespace
