// The graph's lock under bundle events, the run plumbing of the view-model
// base on real bundles, the x connection of user-entered y data and the
// connect errors, all over the real repository.
#include "GraphEngineFixture.h"

#include "FakeBundleOwner.h"

#include "Bundles/IDataBundle2D.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <cstdlib>

namespace {

// Counts the bundle events raised while a graph operation runs.
class BundleEventCounter : public ZEventHandlerHost
{
public:
    // Subscribes to three kinds of event on one bundle. The handlers do nothing but count, so they
    // cannot disturb the lock under test.
    void Watch(ZData::IDataBundle& bundle)
    {
        bundle.InputDataSourceChangedEvent.Subscribe(SourceDelegate(this, &BundleEventCounter::OnSource));
        bundle.BundleDataChangedEvent.Subscribe(DataDelegate(this, &BundleEventCounter::OnData));
        bundle.StatisticsChangedEvent.Subscribe(StatsDelegate(this, &BundleEventCounter::OnStats));
    }
    // One total for all three events. The test separates its phases by subtracting the count
    // reached earlier.
    int mCount = 0;

private:
    using SourceDelegate = ZTwoArgDelegate<BundleEventCounter, BundleEventCounter, ZData::IDataBundle&,
                                           ZData::ZInputDataSourceChangedEventArgs&>;
    using DataDelegate = ZTwoArgDelegate<BundleEventCounter, BundleEventCounter, ZData::IDataBundle&,
                                         ZData::ZBundleDataChangedEventArgs&>;
    using StatsDelegate =
            ZTwoArgDelegate<BundleEventCounter, BundleEventCounter, ZData::IDataBundle&, ZData::ZDataStatsEventArgs&>;
    void OnSource(ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs&) { ++mCount; }
    void OnData(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&) { ++mCount; }
    void OnStats(ZData::IDataBundle&, ZData::ZDataStatsEventArgs&) { ++mCount; }
};

// Builds the exact script expected for a new run. The source is inserted as given, so it must be
// spelled the way the event spells the view model's id, braces included.
QString RunAdded(const QString& source, const ZDataToken& measurement, unsigned int run)
{
    return QStringLiteral("(new EventManager()).Raise('%1','RunAdded',{MeasurementEUID:\"%2\",RunNumber:%3});")
            .arg(source, measurement.GetDataSourceID().toString(QUuid::WithBraces), QString::number(run));
}

// Serves both to construct the view model and, unchanged, as the source in the expected scripts.
const char* const kViewModelID = "{11111111-2222-4333-8444-555555555555}";

} // namespace

class GraphLockTest : public GraphDataTest
{
};

// Follows runs through a view model that is made directly and not through the handler, on bundles
// the test creates itself. Because the handler does not know this view model, the fixture has to
// detach and release everything through Release.
class RunPlumbingTest : public GraphDataTest
{
protected:
    void TearDown() override
    {
        // Must come before the base tear-down: it needs the repository and a running engine
        // thread, and the view model should go while the script sink still exists.
        EXPECT_TRUE(RunOnEngine([this] { Release(); }));
        GraphDataTest::TearDown();
    }
    // A graph made directly, as a plain view model following bundles of its own.
    void MakeViewModel() { mViewModel = std::make_unique<GraphViewModel>(ExperimentUID(QLatin1String(kViewModelID))); }
    ZData::IDataBundle2D* NewBundle()
    {
        ZData::IDataBundle2D* bundle = mRepository->CreateDataBundle2D(&mOwner);
        // Remembered so that Release can hand the bundle back. The pointer given to the test is
        // good until then.
        mOwned.push_back(bundle);
        return bundle;
    }
    ZDataToken Column(const char* name)
    {
        return mRepository->AddUserEnteredData(QLatin1String(name), ZData::DataType::Numeric, true);
    }
    // The "RunAdded" scripts for measurement raised since before.
    int RunsAdded(int before, const ZDataToken& measurement, unsigned int run) const
    {
        return mSink->Scripts().mid(before).count(RunAdded(QLatin1String(kViewModelID), measurement, run));
    }
    // Each bundle is detached from the view model before it is released, and the view model goes
    // last because detaching needs it. Afterwards the list is empty and the pointer null, so a
    // second call, as in the tear-down after a test that released already, does nothing.
    void Release()
    {
        for (ZData::IDataBundle2D* bundle : mOwned) {
            Clear(bundle);
            mRepository->ReleaseBundleInterface(bundle);
        }
        mOwned.clear();
        mViewModel.reset();
    }
    void Clear(ZData::IDataBundle2D* bundle)
    {
        // A bundle may be owned while no view model exists, in which case there is nothing to
        // detach.
        if (mViewModel)
            mViewModel->ClearHandlingOfRunAndDataSetEvents(bundle);
    }

    FakeBundleOwner mOwner;
    std::vector<ZData::IDataBundle2D*> mOwned;
    std::unique_ptr<GraphViewModel> mViewModel;
};

class GraphConnectTest : public GraphDataTest
{
};

// Connecting, changing the x measurement and a new quick calculation all hold
// the graph's non-recursive lock while bundles raise events synchronously;
// none of the handlers those events reach may take the lock again. A second
// take would hang the engine thread, which the bounded wait reports.
TEST_F(GraphLockTest, BundleEventsRaisedInsideAConnectTakeNoLock)
{
    // Kept outside the lambda so that the counts can be judged after the engine thread has come
    // back.
    int duringConnect = 0;
    int duringXChange = 0;
    // The outcome is stored instead of asserted, because a timeout needs its own ending: the usual
    // tear-down would wait for the stuck thread.
    const bool finished = RunOnEngine([&] {
        // Made, subscribed and gone on the engine thread, beside the bundles it watches.
        BundleEventCounter counter;
        Record(1);
        Record(2);
        Build();
        const std::string first =
                Text(Result(Graph("\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + mYAxis + "\"")), "DataInterfaceID");
        ASSERT_FALSE(first.empty());
        ZData::IDataBundle2D* bundle = Model()->GetBundle2D(ExperimentUID(QString::fromStdString(first)));
        ASSERT_NE(bundle, nullptr);
        // Watched only after its own connect, so the counter starts at 0 for the second connect.
        counter.Watch(*bundle);

        // A second data interface while the first raises its own events.
        const rapidjson::Document second =
                Result(Graph("\"Function\":4,\"RunNumber\":2,\"AxisID\":\"" + mYAxis + "\""));
        ASSERT_TRUE(second.HasMember("DataInterfaceID"));
        duringConnect = counter.mCount;

        // The x measurement moves: every bundle reconnects input 0 under the lock.
        const ZDataToken other = mRepository->AddUserEnteredData(QStringLiteral("Width"), ZData::DataType::Numeric, true);
        const rapidjson::Document x = Result(Graph("\"Function\":1,\"MeasurementEUID\":\""
                                                   + Braced(other.GetDataSourceID()) + "\",\"UnitType\":"
                                                   + std::to_string(int(other.GetUnitOfMeasure()))));
        EXPECT_TRUE(x["MeasurementChanged"].GetBool());
        // The counter runs on through both phases, so the events of the connect are subtracted to
        // leave those of the x change.
        duringXChange = counter.mCount - duringConnect;

        // A new quick calculation releases the bundles under the lock.
        Graph("\"Function\":3,\"AxisID\":\"" + mYAxis + "\",\"MeasurementEUID\":\"" + Braced(mColumn.GetDataSourceID())
              + "\",\"UnitType\":" + std::to_string(int(mColumn.GetUnitOfMeasure())) + ",\"PlotAreaID\":\"" + mArea
              + "\",\"AppliedQC\":1");
        EXPECT_TRUE(Model()->GetBundles().isEmpty());
    });
    if (!finished) {
        ADD_FAILURE() << "the engine thread did not come back: the graph's lock was taken twice";
        // A hung engine thread cannot be stopped; end here instead of hanging in the tear-down.
        std::_Exit(1);
    }
    // The test means something only if events really were raised while the lock was held. With
    // none during the x change, a handler that takes the lock would go unnoticed.
    EXPECT_GT(duringXChange, 0) << "the x change raised no bundle event: the test would prove nothing";
}

TEST_F(RunPlumbingTest, AReplacedWatchedMeasurementMovesRunAdded)
{
    ASSERT_TRUE(RunOnEngine([this] {
        MakeViewModel();
        const ZDataToken before = Column("Before");
        const ZDataToken after = Column("After");
        Record(1);
        ZData::IDataBundle2D* bundle = NewBundle();
        ASSERT_NE(bundle, nullptr);
        // The input is connected before the view model starts to follow the bundle, so the
        // measurement has to be picked up from the existing connection.
        bundle->ConnectInputToData(1, before);
        mViewModel->SetupToHandleRunAndDataSetEvents(bundle, 1);

        int mark = mSink->Count();
        Record(2);
        // Shows that the old measurement is followed to begin with; otherwise its silence after
        // the replacement would prove nothing.
        EXPECT_EQ(RunsAdded(mark, before, 2), 1) << mSink->Scripts().join('\n').toStdString();

        // The bundle is not reconnected by the test. The view model has to notice the replacement
        // by itself, take up the new measurement and let go of the old one.
        mRepository->ReplaceDataSource(before.GetDataSourceID(), after.GetDataSourceID(), false);
        ASSERT_EQ(bundle->GetDataTokenForInput(1).GetDataSourceID(), after.GetDataSourceID())
                << "the bundle follows the replacement";
        mark = mSink->Count();
        Record(3);
        EXPECT_EQ(RunsAdded(mark, after, 3), 1) << mSink->Scripts().mid(mark).join('\n').toStdString();
        EXPECT_EQ(RunsAdded(mark, before, 3), 0) << "the replaced measurement is no longer followed";
    }));
}

TEST_F(RunPlumbingTest, TheWatchedIndexSelectsTheInputsFollowed)
{
    struct Case
    {
        // The index handed to SetupToHandleRunAndDataSetEvents. The column is on input 1, so 1 and
        // the value for all inputs see its runs, while 0 does not.
        int watched;
        int runsAdded;
    };
    // 0xFFFFFFFF follows every input; another index only its own.
    const Case cases[] = {{int(0xFFFFFFFF), 1}, {1, 1}, {0, 0}};
    ASSERT_TRUE(RunOnEngine([this, &cases] {
        // Runs on through the cases as 1, 2, 3, because all of them record into the same
        // repository.
        unsigned int run = 1;
        for (const Case& c : cases) {
            MakeViewModel();
            const ZDataToken column = Column("Height");
            ZData::IDataBundle2D* bundle = NewBundle();
            ASSERT_NE(bundle, nullptr);
            // Following starts while input 1 is still unconnected, so the view model must also
            // react to a measurement that is connected later.
            mViewModel->SetupToHandleRunAndDataSetEvents(bundle, c.watched);
            bundle->ConnectInputToData(1, column);
            const int mark = mSink->Count();
            Record(run);
            EXPECT_EQ(RunsAdded(mark, column, run), c.runsAdded) << "watched index " << c.watched;
            ++run;
            // Ends the round completely. Otherwise MakeViewModel would replace the view model
            // while the old bundle was still attached to it.
            Release();
        }
    }));
}

TEST_F(RunPlumbingTest, TwoBundlesOnOneMeasurementRaiseOnce)
{
    ASSERT_TRUE(RunOnEngine([this] {
        MakeViewModel();
        const ZDataToken column = Column("Height");
        ZData::IDataBundle2D* first = NewBundle();
        ZData::IDataBundle2D* second = NewBundle();
        ASSERT_TRUE(first && second);
        first->ConnectInputToData(1, column);
        second->ConnectInputToData(1, column);
        mViewModel->SetupToHandleRunAndDataSetEvents(first, 1);
        // Both bundles now lead to the same measurement, yet one new run may be announced only
        // once, not once per bundle.
        mViewModel->SetupToHandleRunAndDataSetEvents(second, 1);
        int mark = mSink->Count();
        Record(1);
        EXPECT_EQ(RunsAdded(mark, column, 1), 1) << mSink->Scripts().mid(mark).join('\n').toStdString();

        // The second bundle still shows the measurement when the first goes.
        mViewModel->ClearHandlingOfRunAndDataSetEvents(first);
        mark = mSink->Count();
        Record(2);
        EXPECT_EQ(RunsAdded(mark, column, 2), 1) << "the remaining bundle is still followed";

        mViewModel->ClearHandlingOfRunAndDataSetEvents(second);
        mark = mSink->Count();
        Record(3);
        // With the last bundle detached nothing shows the measurement any more, so run 3 must pass
        // without an event.
        EXPECT_EQ(RunsAdded(mark, column, 3), 0);
    }));
}

TEST_F(GraphConnectTest, UserEnteredYOnATimeXUsesTheIndexAndFollowsAnXChange)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Record(1);
        Build();
        GraphViewModel* graph = Model();
        ASSERT_NE(graph, nullptr);
        // Bounds set by hand, so that the checks after the x change can tell whether they were
        // kept.
        ASSERT_TRUE(graph->_SetAxisBounds(ExperimentUID(QString::fromStdString(mXAxis)), 0.0, 10.0));
        const std::string id =
                Text(Result(Graph("\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + mYAxis + "\"")), "DataInterfaceID");
        // This one pointer is used to the end of the test: an x change reconnects input 0 of the
        // existing bundle and does not make a new one.
        ZData::IDataBundle2D* bundle = graph->GetBundle2D(ExperimentUID(QString::fromStdString(id)));
        ASSERT_NE(bundle, nullptr);
        // The bundle shows an independent measurement through a proxy of its kind.
        const auto index = ZData::DataSourceType::IndexMeasurement;
        ASSERT_EQ(mRepository->GetIndexDataToken().GetDataSourceType(), index);
        EXPECT_EQ(bundle->GetDataTokenForInput(0).GetDataSourceType(), index) << "user-entered y on time x: row index";

        // A user-entered x is no time: input 0 takes the x measurement itself.
        const ZDataToken width = mRepository->AddUserEnteredData(QStringLiteral("Width"), ZData::DataType::Numeric, true);
        const rapidjson::Document x = Result(Graph("\"Function\":1,\"MeasurementEUID\":\""
                                                   + Braced(width.GetDataSourceID()) + "\",\"UnitType\":"
                                                   + std::to_string(int(width.GetUnitOfMeasure()))));
        EXPECT_TRUE(x["MeasurementChanged"].GetBool());
        EXPECT_EQ(bundle->GetDataTokenForInput(0).GetDataSourceID(), width.GetDataSourceID());
        EXPECT_EQ(graph->GetBundles().size(), 1) << "the data interface stays";
        // Moving to another measurement leaves the numbers as they are, unlike a change of unit on
        // the same measurement, which converts them.
        EXPECT_DOUBLE_EQ(graph->GetXAxisInfo().mMinimum, 0.0) << "bounds kept";
        EXPECT_DOUBLE_EQ(graph->GetXAxisInfo().mMaximum, 10.0);

        // Back to time: the index again.
        const ZDataToken time = mRepository->GetTimeDataToken();
        Graph("\"Function\":1,\"MeasurementEUID\":\"" + Braced(time.GetDataSourceID()) + "\",\"UnitType\":"
              + std::to_string(int(time.GetUnitOfMeasure())));
        EXPECT_EQ(bundle->GetDataTokenForInput(0).GetDataSourceType(), index);
    }));
}

TEST_F(GraphConnectTest, ConnectErrorsAgainstTheRealRepository)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Record(1);
        Build();
        // A y axis on a measurement the repository does not know.
        const std::string unknown = Text(
                Result(Graph("\"Function\":2,\"UnitType\":0,\"PlotAreaID\":\"" + mArea
                             + "\",\"MeasurementEUID\":\"{99999999-2222-4333-8444-555555555555}\"")),
                "AxisID");
        // The axis is created and gets an id although its measurement is unknown. The error
        // appears only when a run is connected to it.
        ASSERT_FALSE(unknown.empty());
        struct Case
        {
            std::string axis;
            int code;
        };
        // The codes fall into three groups. Text that is empty, not an id or the null id gives 6;
        // a well-formed id that belongs to no y axis gives 18, and so does the x axis; a real y
        // axis with an unknown measurement gives 21.
        const Case cases[] = {
            {"", 6},
            {"not an id", 6},
            {"{00000000-0000-0000-0000-000000000000}", 6},
            {"{12345678-2222-4333-8444-555555555555}", 18},
            {mXAxis, 18},
            {unknown, 21},
        };
        // Run 1 exists in all cases, so the code returned is due to the axis and not to the run
        // number.
        for (const Case& c : cases) {
            EXPECT_EQ(Graph("\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + c.axis + "\""),
                      "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {\n        \"ConnectError\": "
                              + std::to_string(c.code) + "\n    }\n}")
                    << c.axis;
        }
        EXPECT_TRUE(Model()->GetBundles().isEmpty()) << "no failed connect leaves a bundle";
    }));
}
