// A graph over the real repository on the data-engine thread: y axes on a
// measurement with runs, data interfaces, x unit changes and run events.
#include "GraphEngineFixture.h"

#include "Callbacks/ZCallbackWithOutput1.h"
#include "request/ThreadDispatcher.h"

#include <QDomDocument>

// Sends the same connect request (Function 4) twice for run 1 on one axis. The second reply must
// carry the id of the first, and the graph must still hold one bundle. Two bad run numbers then
// show that a refused connect answers with ConnectError and no interface id.
TEST_F(GraphDataTest, ConnectingARunTwiceGivesOneDataInterface)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Record(1);
        Build();
        const std::string connect = "\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + mYAxis + "\"";
        const rapidjson::Document first = Result(Graph(connect));
        ASSERT_TRUE(first.IsObject() && first.HasMember("DataInterfaceID")) << Graph(connect);
        EXPECT_TRUE(first.HasMember("DataColor"));
        EXPECT_TRUE(first.HasMember("DataSymbol"));
        const rapidjson::Document second = Result(Graph(connect));
        EXPECT_EQ(Text(first, "DataInterfaceID"), Text(second, "DataInterfaceID"));
        ASSERT_NE(Model(), nullptr);
        // Counted as well as compared by id, because equal ids alone would not show that the
        // second request left an extra bundle in the graph.
        EXPECT_EQ(Model()->GetBundles().size(), 1);

        // The whole reply text is compared, so indentation and stray members count too. Run 0
        // gives code 4, while run 7, which was not recorded, gives 32.
        EXPECT_EQ(Graph("\"Function\":4,\"RunNumber\":0,\"AxisID\":\"" + mYAxis + "\""),
                  "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {\n        \"ConnectError\": 4\n    }\n}");
        EXPECT_EQ(Graph("\"Function\":4,\"RunNumber\":7,\"AxisID\":\"" + mYAxis + "\""),
                  "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {\n        \"ConnectError\": 32\n    }\n}");
    }));
}

TEST_F(GraphDataTest, ANewRunOfAShownMeasurementRaisesRunAdded)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Record(1);
        Build();
        // The mark is taken after run 1 and Build, so only scripts raised by recording run 2 are
        // searched. The event must come although no run was connected to the y axis: showing the
        // measurement is enough.
        const int before = mSink->Count();
        Record(2);
        const QString expected = QStringLiteral("(new EventManager()).Raise('%1','RunAdded',{MeasurementEUID:\"%2\",RunNumber:2});")
                                         .arg(QString::fromStdString(mGraph),
                                              mColumn.GetDataSourceID().toString(QUuid::WithBraces));
        EXPECT_EQ(mSink->Scripts().mid(before).count(expected), 1) << mSink->Scripts().join('\n').toStdString();
    }));
}

TEST_F(GraphDataTest, AnXUnitChangeConvertsTheBoundsAndRaisesThem)
{
    ASSERT_TRUE(RunOnEngine([this] {
        // Seconds and milliseconds, as the datasheet catalogue defines them.
        QDomDocument units;
        ASSERT_TRUE(units.setContent(QStringLiteral("<Units><UnitGroup ID=\"1\"><Unit ID=\"0\" Tag=\"s\" Scale=\"1\" "
                                                    "Offset=\"0\"/><Unit ID=\"1\" Tag=\"ms\" Scale=\"1000\" "
                                                    "Offset=\"0\"/></UnitGroup></Units>")));
        // Both units must be known before the axis changes from one to the other. The bounds
        // follow the ratio of the scales: 10 s * 1000 / 1 = 10000 ms, and 0 stays 0 because both
        // offsets are 0.
        ZUnitManager::LoadUnitDefinitions(units.documentElement());
        Record(1);
        Build();
        GraphViewModel* graph = Model();
        ASSERT_NE(graph, nullptr);
        // Gives the axis known bounds to convert. The mark is taken on the next line, after this
        // call, so that an event for these bounds is not counted with those of the unit change.
        ASSERT_TRUE(graph->_SetAxisBounds(ExperimentUID(QString::fromStdString(mXAxis)), 0.0, 10.0));
        const int before = mSink->Count();
        const ZDataToken time = mRepository->GetTimeDataToken();
        // Names the same time measurement as Build did, with unit type 257 in place of 256. Only
        // the unit differs, so UnitChanged alone may be true and the axis must be altered in
        // place, not replaced.
        const rapidjson::Document x = Result(Graph("\"Function\":1,\"MeasurementEUID\":\"" + Braced(time.GetDataSourceID())
                                                   + "\",\"UnitType\":257"));
        EXPECT_FALSE(x["MeasurementChanged"].GetBool());
        EXPECT_TRUE(x["UnitChanged"].GetBool());
        EXPECT_FALSE(x["QCChanged"].GetBool());
        EXPECT_EQ(Text(x, "AxisID"), mXAxis) << "the x axis keeps its id";
        EXPECT_DOUBLE_EQ(graph->GetXAxisInfo().mMinimum, 0.0);
        EXPECT_DOUBLE_EQ(graph->GetXAxisInfo().mMaximum, 10000.0);
        const QStringList raised = mSink->Scripts().mid(before);
        // Exactly one script may be raised: the converted bounds are announced once and nothing
        // else is sent with them.
        ASSERT_EQ(raised.size(), 1);
        EXPECT_EQ(raised.at(0), QStringLiteral("(new EventManager()).Raise('%1','AxisBoundsChanged',{\"AxisBoundsChangedInfoList\": "
                                               "[{AxisID:\"%2\",AxisBoundsMinimum:0.000000,AxisBoundsMaximum:10000.000000}]});")
                                        .arg(QString::fromStdString(mGraph), QString::fromStdString(mXAxis)));

        // The same measurement and unit again: nothing changes.
        const rapidjson::Document again = Result(Graph("\"Function\":1,\"MeasurementEUID\":\"" + Braced(time.GetDataSourceID())
                                                       + "\",\"UnitType\":257"));
        EXPECT_FALSE(again["MeasurementChanged"].GetBool());
        EXPECT_FALSE(again["UnitChanged"].GetBool());
        EXPECT_EQ(mSink->Count(), before + 1);
    }));
}

TEST_F(GraphDataTest, ANewQuickCalculationDeletesTheInterfacesAndDestructionReleasesTheRest)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Record(1);
        Build();
        const std::string id = Text(Result(Graph("\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + mYAxis + "\"")),
                                    "DataInterfaceID");
        ASSERT_FALSE(id.empty());
        // Taken after the connect, so that the list compared below holds only what the new quick
        // calculation raises.
        const int before = mSink->Count();
        // Repeats the axis, measurement, unit and plot area that Build used and adds AppliedQC 1,
        // where Build's reply reported -1. That isolates the quick calculation as the one thing
        // that changes.
        const rapidjson::Document changed = Result(Graph(
                "\"Function\":3,\"AxisID\":\"" + mYAxis + "\",\"MeasurementEUID\":\"" + Braced(mColumn.GetDataSourceID())
                + "\",\"UnitType\":" + std::to_string(int(mColumn.GetUnitOfMeasure())) + ",\"PlotAreaID\":\"" + mArea
                + "\",\"AppliedQC\":1"));
        EXPECT_TRUE(changed["QCChanged"].GetBool());
        EXPECT_FALSE(changed["MeasurementChanged"].GetBool());
        ASSERT_TRUE(changed["RunList"].IsArray());
        // Run 1 is the one run recorded and connected, so it must be listed even though its data
        // interface is now deleted.
        ASSERT_EQ(changed["RunList"].Size(), 1u);
        EXPECT_EQ(changed["RunList"][0].GetUint(), 1u);
        EXPECT_TRUE(Model()->GetBundles().isEmpty());
        // Compares the full list of scripts, so a second event, or another id next to the deleted
        // one, fails the test.
        EXPECT_EQ(mSink->Scripts().mid(before),
                  QStringList{QStringLiteral("(new EventManager()).Raise('%1','DataInterfacesDeleted',{AxisID:\"%2\",DataInterfaces:[\"%3\"]});")
                                      .arg(QString::fromStdString(mGraph), QString::fromStdString(mYAxis),
                                           QString::fromStdString(id))});
        // Connected again, then the graph goes with its bundle.
        Graph("\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + mYAxis + "\"");
        EXPECT_EQ(Model()->GetBundles().size(), 1);
        Answer("DeleteViewModel", "{\"ViewModelID\":\"" + mGraph + "\"}");
        // The graph was the one view model made here, so deleting it must leave the handler empty.
        EXPECT_EQ(ViewModelHandler::sInstance->GetViewModelIDs().size(), 0);
        const int after = mSink->Count();
        // Run 2 belongs to the measurement the graph showed, which would have raised RunAdded
        // while the graph lived. A subscription that outlived the graph would show up here as a
        // script with its id.
        Record(2);
        for (const QString& script : mSink->Scripts().mid(after))
            EXPECT_FALSE(script.contains(QString::fromStdString(mGraph))) << "a destroyed graph raises nothing";
    }));
}

// Sends a request through the real dispatcher instead of calling the handler directly. Replies
// come back later through OnReply, so the tests wait for them rather than read a return value.
class ViewModelDispatchTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // Started before the callback is set, because the callback is stored on the dispatcher
        // instance.
        ThreadDispatcher::Start();
        ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
                new ZCallbackWithOutput1<ViewModelDispatchTest, ViewModelDispatchTest, std::string>(
                        this, &ViewModelDispatchTest::OnReply));
    }
    void TearDown() override
    {
        // Open requests must finish first: their replies go to OnReply on this object, which is
        // about to be torn down.
        ASSERT_TRUE(OstranaTest::WaitUntil([] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }));
        ThreadDispatcher::Stop();
        // The handler is deleted on the engine thread, so this has to happen before the base
        // tear-down.
        EXPECT_TRUE(RunOnEngine([] { ViewModelHandler::DeleteInstance(); }));
        EngineFixture::TearDown();
    }
    void OnReply(std::string reply) { mReplies.push_back(reply); }

    std::vector<std::string> mReplies;
};

TEST_F(ViewModelDispatchTest, TheDispatcherRoutesViewModelHandlerToTheEngineThread)
{
    StartController();
    // None says only that the request was accepted. The handler's answer is checked separately
    // once it has arrived.
    ASSERT_EQ(ThreadDispatcher::DispatchRequest(
                      R"({"id":"1","object":"ViewModelHandler","method":"ViewModelRequest","params":{}})"),
              ThreadDispatcherError::None);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mReplies.empty(); }, 10000));
    // The empty params name no view model, so the handler answers with ConnectError 14. Getting
    // that code under id 1 shows that the request reached the handler and that the reply found its
    // way back.
    EXPECT_EQ(mReplies[0],
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"1\",\n    \"result\": {\n        \"ConnectError\": 14\n    }\n}");
}
