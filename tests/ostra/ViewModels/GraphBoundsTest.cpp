// Axis bounds and live data of a graph over the real repository: widening
// with margins, the 250 ms throttle on a stepped clock, the first value
// centring a new axis, scale to fit and the page events of data changes.
#include "GraphLiveFixture.h"

#include "FakeBundleOwner.h"

#include "Bundles/ZBundleEventArgs.h"
#include "ExperimentControl/IExperimentControl.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"

#include <cmath>

// Drives a live graph through data rows, page requests and state changes, and compares the
// resulting axis bounds and page scripts with worked values. Every test body goes through
// RunOnEngine, and all but the last call Connect before using the model. The sink's count is taken
// before a step, so that a later look at the scripts sees only what that step raised. Time is
// gNow, moved by hand: a row put within 250 ms of the last bounds check widens nothing, so the
// order of clock steps and Put calls decides the outcome.
class GraphBoundsTest : public GraphLiveTest
{
};

TEST_F(GraphBoundsTest, WideningAddsMarginsOfTheRangeOrFixedUnits)
{
    struct Case
    {
        double minimum, maximum, dataMin, dataMax;
        bool absolute;
        double margin;
        double expectMin, expectMax;
    };
    // With relative padding the margin is a share of the widened range. Data 0 to 12 gives 12 *
    // 0.05 = 0.6, hence 12.6, and -2 to 12 gives 14 * 0.05 = 0.7 on both sides. With absolute
    // padding the margin is added as it is: a maximum of 5 that merely touches the bound moves to
    // 6, while the minimum touching 0 stays. Data inside the bounds, 2 to 8 in 0 to 10, changes
    // nothing.
    const Case cases[] = {
            {0, 10, 0, 12, false, 0.05, 0, 12.6},
            {0, 10, -2, 12, false, 0.05, -2.7, 12.7},
            {0, 5, 0, 5, true, 1.0, 0, 6},
            {0, 10, 2, 8, false, 0.05, 0, 10},
    };
    ASSERT_TRUE(RunOnEngine([&] {
        Connect();
        for (const Case& c : cases) {
            // Each case edits its own copy of the axis, so neither the model nor the next case
            // sees the bounds set here.
            GraphViewModel::AxisInfo axis = Model()->GetYAxisInfos().value(Id(mYAxis));
            axis.mMinimum = c.minimum;
            axis.mMaximum = c.maximum;
            axis.mDataMinimum = ZDataValue(c.dataMin);
            axis.mDataMaximum = ZDataValue(c.dataMax);
            axis.mAbsolutePadding = c.absolute;
            GraphViewModel::AxisBoundsChanges changes;
            Model()->CheckAxisInfoBounds(axis, c.margin, c.margin, changes);
            EXPECT_NEAR(axis.mMinimum, c.expectMin, 1e-12) << c.dataMin << " " << c.dataMax;
            EXPECT_NEAR(axis.mMaximum, c.expectMax, 1e-12) << c.dataMin << " " << c.dataMax;
            // An axis adds one entry even when both of its ends move, as in the second case, and
            // none when neither does.
            EXPECT_EQ(changes.size(), c.expectMax != c.maximum || c.expectMin != c.minimum ? 1 : 0);
            // The scale has to follow the new range over 200 pixels: 0 to 12.6 gives about 15.87
            // pixels per unit. It is compared only after a change, because the bounds were written
            // straight into the copy and nothing else brings its scale into line with them.
            if (!changes.isEmpty())
                EXPECT_NEAR(axis.mPixelsPerUnit, 200.0 / (c.expectMax - c.expectMin), 1e-9);
        }
        // Unset data extremes move nothing; an axis without a plot area is left alone.
        GraphViewModel::AxisInfo unset = Model()->GetYAxisInfos().value(Id(mYAxis));
        unset.mMinimum = 0;
        unset.mMaximum = 1;
        GraphViewModel::AxisBoundsChanges changes;
        Model()->CheckAxisInfoBounds(unset, 0.05, 0.05, changes);
        EXPECT_TRUE(changes.isEmpty());
        GraphViewModel::AxisInfo orphan;
        orphan.mMinimum = 0;
        orphan.mMaximum = 1;
        // 5 lies outside 0 to 1 and would widen an axis that has a plot area, so the unchanged
        // maximum comes from the absent plot area and not from the data.
        orphan.mDataMaximum = ZDataValue(5.0);
        Model()->CheckAxisInfoBounds(orphan, 0.05, 0.05, changes);
        EXPECT_EQ(orphan.mMaximum, 1.0);
        EXPECT_TRUE(changes.isEmpty());
    }));
}

TEST_F(GraphBoundsTest, TheFirstValueCentresTheAxisAndLaterRowsWidenAtMostEvery250Milliseconds)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect(true);
        int before = mSink->Count();
        Put(0, 5.0);
        // The first value centres the y axis; a later event of the same row ranges x.
        const QStringList first = Named(before, "AxisBoundsChanged");
        // Only a lower limit is set on the number of events, since the x axis may add its own. The
        // y event has to come first: the value 5 with one unit on either side gives 4 to 6.
        ASSERT_GE(first.size(), 1) << Since(before).join('\n').toStdString();
        EXPECT_EQ(first.at(0), Event("AxisBoundsChanged", QStringLiteral("\"AxisBoundsChangedInfoList\": [%1]")
                                                                  .arg(Bounds(mYAxis, "4.000000", "6.000000"))));
        EXPECT_GE(Named(before, "DataInterfaceDataChanged").size(), 1);

        // 100 ms later: no check. 300 ms after the first: all rows so far count.
        gNow += 400;
        // The 400 ms step is longer than the throttle interval, so row 1 is checked at once and
        // the maximum passes 20.
        before = mSink->Count();
        Put(1, 20.0);
        const double afterCheck = Model()->GetYAxisInfos().value(Id(mYAxis)).mMaximum;
        EXPECT_GT(afterCheck, 20.0);
        // Only 100 ms have gone by since the check at row 1, so row 2 is stored but leaves the
        // bounds as they are.
        gNow += 100;
        before = mSink->Count();
        Put(2, 40.0);
        EXPECT_TRUE(Named(before, "AxisBoundsChanged").isEmpty()) << "within 250 ms nothing widens";
        EXPECT_EQ(Model()->GetYAxisInfos().value(Id(mYAxis)).mMaximum, afterCheck);
        // Together with the previous step this makes 300 ms since the last check, so row 3
        // triggers the next one. Its own value of 30 is below 40, which means that a maximum of at
        // least 40 can only come from reading the skipped row as well.
        gNow += 200;
        before = mSink->Count();
        Put(3, 30.0);
        ASSERT_EQ(Named(before, "AxisBoundsChanged").size(), 1);
        // The skipped row 2 (40) counts: 4 .. 40 plus 5 % above; the minimum stays 4 at first value 5.
        const GraphViewModel::AxisInfo y = Model()->GetYAxisInfos().value(Id(mYAxis));
        EXPECT_GE(y.mMaximum, 40.0);
        // The index marks the last row already taken into account, here row 3, although row 2 had
        // no check of its own.
        EXPECT_EQ(y.mLastCheckedIndex, 3);
    }));
}

TEST_F(GraphBoundsTest, InitialScaleToFitOffLeavesTheFirstValueToThePeriodicCheck)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect(true);
        // The switch has to be set before the first row, because centring happens on the first
        // value. An empty result object in the reply shows that the request was accepted.
        EXPECT_NE(Graph(R"("Function":38,"DisableInitialScaleToFit":true)").find("\"result\": {}"), std::string::npos);
        // The x axis stays where the page locks it.
        EXPECT_NE(Graph("\"Function\":18,\"AxisID\":\"" + mXAxis + "\",\"AxisLocked\":true").find("\"result\": {}"),
                  std::string::npos);
        const int before = mSink->Count();
        Put(0, 5.0);
        // Without centring, both ends land on the value itself: the range is 5 to 5, and a
        // relative margin of a zero range adds nothing. With the x axis locked, the single event
        // belongs to the y axis.
        ASSERT_EQ(Named(before, "AxisBoundsChanged").size(), 1);
        EXPECT_EQ(Named(before, "AxisBoundsChanged").at(0),
                  Event("AxisBoundsChanged", QStringLiteral("\"AxisBoundsChangedInfoList\": [%1]")
                                                     .arg(Bounds(mYAxis, "5.000000", "5.000000"))));
    }));
}

TEST_F(GraphBoundsTest, AYAxisWidensToItsDataWithTheXAxisLocked)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        Graph("\"Function\":18,\"AxisID\":\"" + mXAxis + "\",\"AxisLocked\":true");
        // The fixed bounds of 0 to 10 must be in place before any data, so that the first value
        // lies inside them.
        EXPECT_EQ(Result(Graph("\"Function\":5,\"AxisID\":\"" + mYAxis
                               + "\",\"AxisBoundsMinimum\":0,\"AxisBoundsMaximum\":10.0"))["AxisID"].GetString(),
                  mYAxis);
        // The first value is inside; a later check sees 0 .. 12.
        Put(0, 0.0);
        // 300 ms exceeds the throttle interval; without this step the value 12 would be stored but
        // not checked. The range 0 to 12 then gets 12 * 0.05 = 0.6 on top, while the minimum
        // already holds the data and stays at 0.
        gNow += 300;
        const int before = mSink->Count();
        Put(1, 12.0);
        const QStringList raised = Named(before, "AxisBoundsChanged");
        ASSERT_EQ(raised.size(), 1) << Since(before).join('\n').toStdString();
        EXPECT_EQ(raised.at(0), Event("AxisBoundsChanged", QStringLiteral("\"AxisBoundsChangedInfoList\": [%1]")
                                                                   .arg(Bounds(mYAxis, "0.000000", "12.600000"))));
    }));
}

TEST_F(GraphBoundsTest, EventsAtTheSameTimeFromManyRowsAndTheRecordingStates)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        for (unsigned int row = 0; row < 10; ++row)
            Put(row, double(row));
        int before = mSink->Count();
        // Row 4 already has a value, so this counts as an edit and the expected event carries
        // ModifiedData:1.
        Put(4, 7.5);
        // An edit of an aligned row is reported through the queue.
        QElapsedTimer timer;
        timer.start();
        // The event arrives only when the event loop runs, so the loop keeps processing events
        // until it shows up. The limit of 5 seconds uses a real timer, because gNow moves only
        // when a test steps it.
        while (Named(before, "DataInterfaceDataChanged").isEmpty() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const QStringList changed = Named(before, "DataInterfaceDataChanged");
        EXPECT_TRUE(changed.contains(Event("DataInterfaceDataChanged",
                                           QStringLiteral("DataInterfaceID:\"%1\",ModifiedData:1,PreRecording:0,Count:9")
                                                   .arg(QString::fromStdString(mInterface)))))
                << changed.join('\n').toStdString();

        // Waiting to Recording is announced; the other changes into Recording are not.
        ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
        ASSERT_NE(control, nullptr);
        using State = ExperimentControls::State;
        const struct
        {
            int from, to;
            bool raised;
        } pairs[] = {{1, 2, true}, {0, 2, false}, {4, 2, false}, {2, 0, false}, {0, 1, false}, {2, 3, false}};
        // The order of the pairs matters for the checks after the loop: 2 to 0 resets the axis,
        // and since no row is put afterwards, the later pairs leave that reset visible.
        for (const auto& pair : pairs) {
            before = mSink->Count();
            // The arguments are built by hand and passed straight to the handler, so no real
            // recording has to start.
            ExperimentControls::ZExperimentControlEventArgs args(0, 0, State::Enum(pair.from), State::Enum(pair.to));
            Model()->OnRecordingStateChanged(*control, args);
            const QStringList raised = Named(before, "RecordingStateChanged");
            if (pair.raised) {
                ASSERT_EQ(raised.size(), 1);
                EXPECT_EQ(raised.at(0), Event("RecordingStateChanged", QStringLiteral("RecordingState:2,PreviousRecordingState:1")));
            } else {
                EXPECT_TRUE(raised.isEmpty()) << pair.from << " -> " << pair.to;
            }
        }
        // Back to Idle forgets the extremes and starts the next check at row 0.
        const GraphViewModel::AxisInfo y = Model()->GetYAxisInfos().value(Id(mYAxis));
        EXPECT_EQ(y.mLastCheckedIndex, -1);
        // The lowest finite double serves as the empty maximum, so that any larger value replaces
        // it.
        EXPECT_EQ(y.mDataMaximum.GetValue(), -DBL_MAX);
    }));
}

TEST_F(GraphBoundsTest, DeletingTheLastRunOfAnAxisRaisesDataInterfacesDeleted)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        const int before = mSink->Count();
        // The event is expected as soon as the call returns, without running the event loop.
        // Afterwards the interface must be gone both from the bundles and from the map of
        // interfaces per axis.
        mRepository->DeleteDataRun(Group::Run, 1, false, ZData::DeleteRunReason::UserDeletedRun);
        const QStringList deleted = Named(before, "DataInterfacesDeleted");
        ASSERT_EQ(deleted.size(), 1) << Since(before).join('\n').toStdString();
        EXPECT_EQ(deleted.at(0), Event("DataInterfacesDeleted", QStringLiteral("AxisID:\"%1\",DataInterfaces:[\"%2\"]")
                                                                        .arg(QString::fromStdString(mYAxis),
                                                                             QString::fromStdString(mInterface))));
        EXPECT_TRUE(Model()->GetBundles().isEmpty());
        EXPECT_FALSE(Model()->GetAxisDataInterfaces().contains(Id(mYAxis)));
    }));
}

TEST_F(GraphBoundsTest, ScaleToFitPadsEachAxisAndAConstantRunGetsARangeOfOne)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Connect();
        for (unsigned int row = 0; row < 5; ++row)
            Put(row, 3.0);
        // Scale to fit works from the statistics, so both inputs are recalculated and waited for
        // before the request is sent; input 1 holds the values and input 0 the index.
        Bundle()->RecalculateStats(1);
        Bundle()->RecalculateStats(0);
        WaitForStatistics();
        const int before = mSink->Count();
        // The request also covers loose input: the y axis lists a null next to its interface, and
        // the x axis has no interface list at all. Both must still be scaled.
        const std::string request = "\"Function\":13,\"ActiveRunInterfaceID\":\"" + mInterface
                                    + "\",\"ScaleToFitData\":[{\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceList\":[\""
                                    + mInterface + "\",null]},{\"AxisID\":\"" + mXAxis + "\"}]";
        const std::string reply = Graph(request);
        EXPECT_NE(reply.find("\"result\": {}"), std::string::npos) << reply;
        const GraphViewModel::AxisInfo y = Model()->GetYAxisInfos().value(Id(mYAxis));
        // A constant run has no extent, so the padding is taken from a range of one: 1 * 0.05 on
        // each side of 3. The axis itself ends up only 0.1 wide.
        EXPECT_NEAR(y.mMinimum, 2.95, 1e-12);
        EXPECT_NEAR(y.mMaximum, 3.05, 1e-12);
        const GraphViewModel::AxisInfo x = Model()->GetXAxisInfo();
        // The x statistics of the index input run 0 .. 4.
        EXPECT_NEAR(x.mMinimum, -0.2, 1e-12);
        // Five rows span 4, and 4 * 0.05 = 0.2 is added at each end. Both axes are then reported
        // in a single event.
        EXPECT_NEAR(x.mMaximum, 4.2, 1e-12);
        EXPECT_EQ(Named(before, "AxisBoundsChanged").size(), 1);
    }));
}

namespace {

// A graph whose experiment counts as running, as experiment control reports
// it between Waiting and the end of a recording.
class RunningGraph : public GraphViewModel
{
public:
    explicit RunningGraph(const ExperimentUID& id) : GraphViewModel(id) {}
    // Sets the inherited flag directly, so switching it raises no state event and resets no axis.
    void SetRunning(bool running) { mIsExperimentRunning = running; }
};

} // namespace

TEST_F(GraphBoundsTest, WhileRunningOnlyEditedPreRecordedAndUserEnteredDataAreAnnounced)
{
    ASSERT_TRUE(RunOnEngine([this] {
        const ExperimentUID id(QStringLiteral("{11111111-2222-4333-8444-555555555566}"));
        RunningGraph graph(id);
        FakeBundleOwner owner;
        // Both inputs take the time data, so this bundle has no user-entered column and stands for
        // measured data.
        ZData::IDataBundle2D* sensorLike = mRepository->CreateDataBundle2D(&owner);
        sensorLike->ConnectInputToData(0, mRepository->GetTimeDataToken());
        sensorLike->ConnectInputToData(1, mRepository->GetTimeDataToken());
        // The user-entered column on input 1 is what sets this bundle apart: its changes are
        // announced during a run even with both flags off.
        const ZDataToken column = mRepository->AddUserEnteredData(QStringLiteral("Mass"), ZData::DataType::Numeric, true);
        ZData::IDataBundle2D* typed = mRepository->CreateDataBundle2D(&owner);
        typed->ConnectInputToData(0, mRepository->GetIndexDataToken());
        typed->ConnectInputToData(1, column);
        const struct
        {
            // While nothing runs, a change is announced with no flag set. During a run at least
            // one of modified, preRecording or userEntered must hold, and each is tried alone.
            bool running, modified, preRecording, userEntered, raised;
        } cases[] = {
                {false, false, false, false, true}, {true, false, false, false, false}, {true, true, false, false, true},
                {true, false, true, false, true},   {true, false, false, true, true},
        };
        for (const auto& c : cases) {
            graph.SetRunning(c.running);
            const int before = mSink->Count();
            ZData::IDataBundle2D* bundle = c.userEntered ? typed : sensorLike;
            graph.RaiseBundleDataChangedEvent(*bundle, c.modified, c.preRecording, 9);
            // Takes every script since the count and not just those of one name, so a silent case
            // proves that nothing at all was raised.
            const QStringList raised = mSink->Scripts().mid(before);
            if (!c.raised) {
                EXPECT_TRUE(raised.isEmpty()) << c.modified << c.preRecording << c.userEntered;
                continue;
            }
            ASSERT_EQ(raised.size(), 1);
            // The script is spelled out in full because it must carry the id of this local graph
            // and not that of the fixture's model.
            EXPECT_EQ(raised.at(0),
                      QStringLiteral("(new EventManager()).Raise('%1','DataInterfaceDataChanged',{DataInterfaceID:\"%2\","
                                     "ModifiedData:%3,PreRecording:%4,Count:9});")
                              .arg(id.toString(QUuid::WithBraces), bundle->GetBundleID().toString(QUuid::WithBraces),
                                   QString::number(c.modified ? 1 : 0), QString::number(c.preRecording ? 1 : 0)));
        }
        // Both bundles are released while their owner, a local of this lambda passed by address,
        // still exists.
        mRepository->ReleaseBundleInterface(sensorLike);
        mRepository->ReleaseBundleInterface(typed);
    }));
}
