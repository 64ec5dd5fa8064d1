// A graph of a sensor while experiment control really records: Waiting for
// a start condition, Recording once the condition is met, and back to Idle.
// Only the move from Waiting into Recording reaches the page as a recording
// state, values appended while recording are not announced, and Idle starts
// the next bounds check from row 0.
#include "ViewModels/DisplayFixture.h"

#include "viewmodels/GraphViewModel.h"

#include "Bundles/IDataBundle2D.h"

#include <QCoreApplication>
#include <memory>

// Drives a GraphViewModel through JSON requests while experiment control records from a simulated
// sensor, and checks the page events the graph raises. SetUp builds the graph, a plot area, a time
// x axis and a size in pixels, and keeps the returned IDs because later requests have to name
// them. A test adds a sensor, gives it a y axis with Axis, moves the recording state, and reads
// the scripts in mSink through GraphEvents. Restart swaps that sink, so a check after it covers
// later events only. TearDown ends a recording still under way before the graph goes.
class GraphRecordingTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: the repository asked for the time column below is
        // inherited from it.
        DisplayTest::SetUp();
        mGraph = std::make_unique<GraphViewModel>(ExperimentUID(QUuid::createUuid()));
        mArea = JSONText::StringMember(AskResult(*mGraph, R"({"Function":39,"PlotAreaID":null})"), "PlotAreaID");
        const ZDataToken time = mRepository->GetTimeDataToken();
        mXAxis = JSONText::StringMember(AskResult(*mGraph, "{\"Function\":1,\"MeasurementEUID\":\""
                                                                   + Braced(time.GetDataSourceID())
                                                                   + "\",\"UnitType\":256,\"AxisID\":null}"),
                                        "AxisID");
        AskResult(*mGraph, "{\"Function\":41,\"PlotAreaID\":\"" + mArea
                                   + "\",\"XPixelOffset\":0,\"YPixelOffset\":0,\"PixelHeight\":200,\"PixelWidth\":1000}");
    }
    void TearDown() override
    {
        // A failed ASSERT can leave the test while still Waiting or Recording, so the activity is
        // stopped here, while the graph still exists.
        if (mControl && mControl->GetState() != ExperimentControls::State::Idle)
            mControl->StopActivity();
        mGraph.reset();
        DisplayTest::TearDown();
    }
    std::string Axis(const Sensor& sensor)
    {
        return JSONText::StringMember(
                AskResult(*mGraph, "{\"Function\":2,\"UnitType\":" + std::to_string(int(sensor.mHardware->GetUnitType()))
                                           + ",\"PlotAreaID\":\"" + mArea + "\",\"MeasurementEUID\":\""
                                           + Braced(sensor.mHardware->GetExperimentUID()) + "\"}"),
                "AxisID");
    }
    // The graph's page events, each as its name and arguments.
    QStringList GraphEvents() const
    {
        // Scripts raised by other view models are skipped by matching this graph's ID. What is
        // left starts at the event name and loses the closing "});", for example
        // "RecordingStateChanged',{RecordingState:2,PreviousRecordingState:1".
        QStringList found;
        const QString source = QStringLiteral("Raise('") + mGraph->GetViewModelEUID().toString(QUuid::WithBraces)
                               + QStringLiteral("','");
        for (const QString& script : mSink->Scripts()) {
            const int at = script.indexOf(source);
            if (at >= 0)
                found << script.mid(at + source.size()).chopped(QStringLiteral("});").size());
        }
        return found;
    }
    void Restart()
    {
        // The old sink is destroyed before its successor is made, so the two do not exist side by
        // side.
        mSink.reset();
        mSink = std::make_unique<RecordingJavascriptSink>();
    }

    std::unique_ptr<GraphViewModel> mGraph;
    std::string mArea;
    std::string mXAxis;
};

TEST_F(GraphRecordingTest, WaitingThenRecordingThenIdleAsTheStartConditionMovesThem)
{
    const Sensor force = AddSensor("Force", 2001);
    // The y axis has to exist before recording starts, as the data interface of run 1 is asked for
    // by this axis further down.
    const std::string axis = Axis(force);
    // Started as the page starts it: continuous, with a start condition on the sensor.
    SamplingOptionsLite options;
    options.mRecordingMode = ZData::RecordingMode::Continuous;
    options.mUseCommonSampleRate = true;
    options.mCommonSampleRate = SamplingRate(10.0, ZData::UnitType::Hertz);
    options.mStartCondition.mEnabled = true;
    options.mStartCondition.mType = 1;
    options.mStartCondition.mMeasurementEUID = force.mHardware->GetExperimentUID();
    // With a threshold of 100 and IsAbove, a value of 1 keeps the run waiting and a value of 150
    // starts it.
    options.mStartCondition.mThreshold = ZPhysicalQuantity(100.0, ZData::UnitType::Unitless);
    options.mStartCondition.mTriggerMode = ZData::TriggerMode::IsAbove;
    int run = 0;
    ASSERT_TRUE(mModel->StartRecording(false, false, options, run));
    ASSERT_EQ(mControl->GetState(), ExperimentControls::State::Waiting);
    EXPECT_TRUE(mGraph->IsExperimentRunning());
    const std::string dataInterface = JSONText::StringMember(
            AskResult(*mGraph, "{\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + axis + "\"}"), "DataInterfaceID");
    ASSERT_FALSE(dataInterface.empty()) << Ask(*mGraph, "{\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + axis + "\"}");
    // The ID from the reply leads to the bundle itself, whose row count later shows when appended
    // values have arrived.
    ZData::IDataBundle2D* bundle = mGraph->GetBundle2D(ExperimentUID(QString::fromStdString(dataInterface)));
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(GraphEvents().filter(QStringLiteral("RecordingStateChanged")).isEmpty()) << "Idle to Waiting";

    // The condition met: Waiting to Recording is told, once.
    Restart();
    force.mHardware->SendPoints({{0.0, 1.0}, {0.1, 150.0}});
    // The state and its event are waited for separately, since the control may already be
    // Recording before the script reaches the sink.
    ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Recording; }));
    ASSERT_TRUE(Settle([&] { return !GraphEvents().filter(QStringLiteral("RecordingStateChanged")).isEmpty(); }));
    // Comparing the whole list also catches a second announcement of the same change.
    EXPECT_EQ(GraphEvents().filter(QStringLiteral("RecordingStateChanged")),
              QStringList({QStringLiteral("RecordingStateChanged',{RecordingState:2,PreviousRecordingState:1")}));

    // Values kept while recording are not announced.
    const unsigned int before = bundle->GetAlignedDataSize();
    Restart();
    force.mHardware->SendPoints({{0.2, 151.0}, {0.3, 152.0}, {0.4, 153.0}});
    // Waiting for three more rows than before makes sure the values were really taken in;
    // otherwise the absence of events would prove nothing.
    ASSERT_TRUE(Settle([&] { return bundle->GetAlignedDataSize() >= before + 3; })) << bundle->GetAlignedDataSize();
    // Delivers what is still queued, so a late announcement would be in the sink before the checks
    // below.
    QCoreApplication::processEvents();
    // Data events are allowed here only when they speak of pre-recording or of modified data; a
    // plain append must not show up.
    for (const QString& event : GraphEvents().filter(QStringLiteral("DataInterfaceDataChanged")))
        EXPECT_TRUE(event.contains(QStringLiteral("PreRecording:1")) || event.contains(QStringLiteral("ModifiedData:1")))
                << event.toStdString();
    EXPECT_TRUE(GraphEvents().filter(QStringLiteral("RecordingStateChanged")).isEmpty());

    // Back to Idle: nothing told, and the next bounds check starts from row 0 with no extremes.
    Restart();
    mControl->StopActivity();
    ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Idle; }));
    EXPECT_FALSE(mGraph->IsExperimentRunning());
    EXPECT_TRUE(GraphEvents().filter(QStringLiteral("RecordingStateChanged")).isEmpty());
    const GraphViewModel::AxisInfo y = mGraph->GetYAxisInfos().value(ExperimentUID(QString::fromStdString(axis)));
    // -1 is the index before row 0, so the next check begins at row 0.
    EXPECT_EQ(y.mLastCheckedIndex, -1);
    // An empty range: the minimum starts at the largest double and the maximum at the lowest, so a
    // finite value inside those limits replaces both.
    EXPECT_EQ(y.mDataMinimum.GetValue(), DBL_MAX);
    EXPECT_EQ(y.mDataMaximum.GetValue(), -DBL_MAX);
    EXPECT_EQ(mGraph->GetXAxisInfo().mDataMaximum.GetValue(), -DBL_MAX);

}

// Starts through the control directly, with no sampling options. The state is Recording at once,
// so the move from Waiting that would be told does not happen.
TEST_F(GraphRecordingTest, ARecordingWithoutStartConditionIsNoWaitingAndTellsNoState)
{
    const Sensor force = AddSensor("Force", 2001);
    Axis(force);
    // Drops the events of building the graph and its axis, leaving only those of the run.
    Restart();
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    ASSERT_EQ(mControl->GetState(), ExperimentControls::State::Recording);
    force.mHardware->SendPoints({{0.0, 1.0}, {0.1, 2.0}});
    mControl->StopActivity();
    ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Idle; }));
    // Lets queued events arrive before their absence is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(GraphEvents().filter(QStringLiteral("RecordingStateChanged")).isEmpty())
            << GraphEvents().join('\n').toStdString();
}
