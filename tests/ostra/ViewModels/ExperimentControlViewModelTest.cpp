// The experiment-control view model: its requests, their malformed forms, and
// the sampling-options texts the page runs as script.
#include "ViewModels/ExperimentControlViewModelFixture.h"

#include "Conditions/ICondition.h"
#include "Enumerations/ZDataParameter.h"
#include "Parameters/IDataParameterControl.h"
#include "Sources/IDataTimer.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// A whole "SamplingOptions" member; the conditions and sensors as given.
std::string Options(const std::string& start = R"({"Enabled":false,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null},"PreRecordTime":0,"TriggerOnSensor":false})",
                    const std::string& stop = R"({"Enabled":false,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null}})",
                    const std::string& sensors = "[]", int mode = 1)
{
    // Gives a bare member without outer braces, to be pasted into a request. Unit 7936 is Hertz,
    // so the common rate is 10 Hz. Mode 1 is Continuous and 2 is Manual. By default both
    // conditions are disabled and no sensor is listed.
    return "\"SamplingOptions\":{\"CommonSampleRate\":{\"Value\":10,\"UnitType\":7936},\"RecordingMode\":"
           + std::to_string(mode) + ",\"UseCommonSampleRate\":true,\"TargetSensor\":\"\",\"StartCondition\":" + start
           + ",\"StopCondition\":" + stop + ",\"SensorsSamplingOptions\":" + sensors + "}";
}

// Options as the page's recording start sends them, without sensors.
SamplingOptionsLite Continuous()
{
    // Matches the defaults of the text form above, Continuous at a common 10 Hz, for tests that
    // call the model directly.
    SamplingOptionsLite options;
    options.mRecordingMode = ZData::RecordingMode::Continuous;
    options.mUseCommonSampleRate = true;
    options.mCommonSampleRate = SamplingRate(10.0, ZData::UnitType::Hertz);
    return options;
}

// Request 3 starts a recording. The options go in as text, so malformed ones can be sent through
// the same path.
std::string Start(const std::string& options = Options())
{
    return R"({"ViewModelID":"x","Function":3,"RunningCode":false,"RemoteRecording":false,)" + options + "}";
}

} // namespace

// Pins the choice of unit on both sides of its turning points. With 256 for seconds and 7936 for
// Hertz, 1 s is shown in Hertz but 2 s stays in seconds; 1 Hz stays in Hertz but 0.5 Hz is shown
// in seconds.
TEST(PreferedSampleRateUnitsTest, ChoosesTheUnitThePageShowsARateIn)
{
    struct Case
    {
        double value;
        int unit;
        int expected;
    } const cases[] = {
            {1.0, 256, 7936},     {2.0, 256, 256},     {2.0, 259, 259},      {3.0, 260, 260}, {500.0, 7936, 7936},
            {20.0, 7937, 7937},   {25.0, 260, 256},    {999.9995, 7936, 256}, {1.0, 7936, 7936},
            {0.5, 7936, 256},     {5.0, 7938, 7938},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(PreferedSampleRateUnits::Get(SamplingRate(c.value, ZData::UnitType::Enum(c.unit))))
                  , c.expected)
                << c.value << " " << c.unit;
    // A default-constructed rate must give a unit as well, and it gives seconds.
    EXPECT_EQ(int(PreferedSampleRateUnits::Get(SamplingRate())), 256);
}

// Codes without an action are not treated as malformed: they get a plain success. The text is
// compared whole, so indentation and member order count, and the id "e" is the one Reply puts in.
TEST_F(ExperimentControlViewModelTest, FunctionZeroAndUnknownCodesAnswerOnlyReturnValueTrue)
{
    const std::string bare = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"e\",\n    \"result\": {\n"
                             "        \"ReturnValue\": true\n    }\n}";
    for (const char* code : {"0", "1", "99", "-4"})
        EXPECT_EQ(Reply(std::string(R"({"ViewModelID":"x","Function":)") + code + "}"), bare) << code;
}

// A request is malformed when a member is missing or has the wrong type, and then gets the
// invalid-params error instead of a ReturnValue. The checks at the end show that nothing was
// applied before the form was found to be bad.
TEST_F(ExperimentControlViewModelTest, MalformedRequestsGetTheErrorReplyAndChangeNothing)
{
    // With a connected sensor a recording could start, so the start requests below fail for their
    // form and not for lack of a sensor.
    const Sensor sensor = AddSensor("Force");
    const std::string id = Braced(sensor.mSensor->GetUniqueID());
    // The cases cover a missing or fractional Function, missing members, text in place of numbers,
    // paired lists of different lengths such as one id with two rates, and list elements of the
    // wrong type such as 1 for a state.
    const char* const cases[] = {
            R"({"ViewModelID":"x"})",
            R"({"ViewModelID":"x","Function":"3"})",
            R"({"ViewModelID":"x","Function":2.5})",
            R"({"ViewModelID":"x","Function":5,"RunNumber":1})",
            R"({"ViewModelID":"x","Function":5,"TargetRuns":0,"RunNumber":1.5})",
            R"({"ViewModelID":"x","Function":7,"ConditionAction":0,"ConditionValueThreshold":"1"})",
            R"({"ViewModelID":"x","Function":9,"SampleRate":10})",
            R"({"ViewModelID":"x","Function":10,"RecordingMode":2,"UnitType":7936})",
            R"({"ViewModelID":"x","Function":13,"RunNumber":1,"RunName":7})",
            R"({"ViewModelID":"x","Function":17,"TargetSensor":null})",
            R"({"ViewModelID":"x","Function":18,"Value":1})",
            R"({"ViewModelID":"x","Function":21,"SensorEUIDs":["a"],"SensorRates":[1,2],"RunNumber":1})",
            R"({"ViewModelID":"x","Function":21,"SensorEUIDs":[1],"SensorRates":[1],"RunNumber":1})",
            R"({"ViewModelID":"x","Function":23,"SensorEUIDs":["a","b"],"States":[true]})",
            R"({"ViewModelID":"x","Function":23,"SensorEUIDs":["a"],"States":[1]})",
            R"({"ViewModelID":"x","Function":3,"RunningCode":false,"RemoteRecording":true,"SamplingOptions":{}})",
            R"({"ViewModelID":"x","Function":19,"SamplingOptions":7})",
    };
    for (const char* params : cases)
        EXPECT_TRUE(IsInvalidParams(Reply(params))) << params;

    // Deep forms of the options: a sensor element that is no pair, a threshold without its unit.
    const std::string badOptions[] = {
            Options(R"({"Enabled":false,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null},"PreRecordTime":0,"TriggerOnSensor":false})",
                    R"({"Enabled":false,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null}})",
                    "[[1]]", 2),
            Options(R"({"Enabled":true,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":3},"PreRecordTime":0,"TriggerOnSensor":false})"),
            Options(R"({"Enabled":true,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null}})"),
            Options(R"({"Enabled":false,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null},"PreRecordTime":0,"TriggerOnSensor":false})",
                    R"({"Enabled":false,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null}})",
                    "[[0,{\"SensorEUID\":\"" + id + "\",\"CurrentRate\":{\"Value\":5}}]]", 2),
    };
    // Each text goes through both the apply request and the start request, which must be equally
    // strict. The four faults are a sensor element that is no pair, a threshold of 3 without a
    // unit, a start condition without its pre-record members, and a sensor rate without a unit. A
    // null threshold, as in the defaults, needs no unit.
    for (const std::string& options : badOptions) {
        EXPECT_TRUE(IsInvalidParams(Reply(R"({"ViewModelID":"x","Function":19,)" + options + "}"))) << options;
        EXPECT_TRUE(IsInvalidParams(Reply(Start(options)))) << options;
    }
    // Two of the bad texts ask for mode 2, so Continuous here means that not even the mode in
    // front of the fault was taken over.
    EXPECT_EQ(Settings()->GetRecordingMode(), ZData::RecordingMode::Continuous);
    EXPECT_EQ(mControl->GetState(), ExperimentControls::State::Idle);
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
}

TEST_F(ExperimentControlViewModelTest, ConstructionSetsTwentyHertzCommonAndContinuous)
{
    // The test does nothing before reading: these are the values SetUp leaves once the model
    // exists.
    EXPECT_EQ(Settings()->GetCommonSamplingRate(), SamplingRate(20.0, ZData::UnitType::Hertz));
    EXPECT_EQ(Settings()->GetRecordingMode(), ZData::RecordingMode::Continuous);
    EXPECT_EQ(mModel->GetViewModelType(), ViewModelType::ExperimentControl);
}

TEST_F(ExperimentControlViewModelTest, StartRefusedAppliesNothingAndHasNoRunNumber)
{
    // No connected sensor: recording cannot start.
    const rapidjson::Document result = Result(Start(Options(
            R"({"Enabled":false,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null},"PreRecordTime":0,"TriggerOnSensor":false})",
            R"({"Enabled":false,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null}})", "[]", 2)));
    // The options asked for mode 2, yet the settings stay Continuous: whether a recording can
    // start is decided before the options are applied. RunNumber is left out altogether rather
    // than sent as 0.
    EXPECT_FALSE(ReturnValue(result));
    EXPECT_FALSE(result.HasMember("RunNumber"));
    EXPECT_EQ(Settings()->GetRecordingMode(), ZData::RecordingMode::Continuous);
    EXPECT_FALSE(ReturnValue(Result(R"({"ViewModelID":"x","Function":4})")));
}

TEST_F(ExperimentControlViewModelTest, ARecordingRunsFromStartToStopWithTheTimeEvents)
{
    const Sensor force = AddSensor("Force");
    // The start request does not read a RunNumber, so one of the wrong type does not make it
    // malformed. The number in the reply comes from the control.
    const rapidjson::Document started = Result(
            R"({"ViewModelID":"x","Function":3,"RunningCode":false,"RemoteRecording":false,"RunNumber":"ignored",)"
            + Options() + "}");
    ASSERT_TRUE(ReturnValue(started));
    ASSERT_TRUE(started.HasMember("RunNumber"));
    // SetUp resets the numbered ids, so the first run of each test is number 1.
    EXPECT_EQ(started["RunNumber"].GetInt(), 1);
    EXPECT_EQ(mControl->GetState(), ExperimentControls::State::Recording);
    EXPECT_TRUE(mModel->IsRefreshTimerRunning());
    // Two events, not one, show that the refresh timer keeps firing and that the time is not just
    // sent once at the start.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Events("ExperimentTimeChanged").size() >= 2; }, 3000));
    EXPECT_TRUE(Events("ExperimentTimeChanged").first().startsWith("Time: "));

    // A run that a value reached is kept at the stop.
    force.mHardware->SendPoints({{0.0, 1.0}});
    EXPECT_TRUE(ReturnValue(Result(R"({"ViewModelID":"x","Function":4})")));
    // A true reply to the stop does not yet mean the control is Idle, so the state is waited for.
    // The second stop below is then refused, as there is nothing left to stop.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return mControl->GetState() == ExperimentControls::State::Idle; }, 2000));
    EXPECT_FALSE(mModel->IsRefreshTimerRunning());
    EXPECT_FALSE(ReturnValue(Result(R"({"ViewModelID":"x","Function":4})")));

    // The page's view of one run.
    mModel->UpdateClientState();
    const QStringList updates = Events("SamplingOptionsUpdated");
    // Exactly one update shows that neither the start nor the stop raised one. ASSERT is used
    // because the next lines index the list.
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates[0].startsWith("SamplingOptions: {  CanStartRecording: true, RecordingMode: 1, "))
            << updates[0].toStdString();
    // The event text is script, so its keys carry no quotes. Request 14 below answers the same run
    // as JSON, as an object keyed by the run number written as text.
    EXPECT_TRUE(updates[0].endsWith("]},RunInfos: [{runNumber:1,runName:\"Run 1\"}],CurrentRun: 1"))
            << updates[0].toStdString();

    const std::string all = Reply(R"({"ViewModelID":"x","Function":14})");
    EXPECT_NE(all.find("\"AllRunInfo\": {\n            \"1\": {\n                \"runNumber\": 1,\n"
                       "                \"runName\": \"Run 1\"\n            }\n        },\n"
                       "        \"ReturnValue\": true"),
              std::string::npos)
            << all;
}

TEST_F(ExperimentControlViewModelTest, RunsAreDeletedAndRenamedByNumber)
{
    const Sensor force = AddSensor("Force");
    // Without a run, each of the three targets must be refused, not answered as a deletion of
    // nothing.
    for (const char* target : {"0", "1", "2"})
        EXPECT_FALSE(ReturnValue(Result(std::string(R"({"ViewModelID":"x","Function":5,"RunNumber":1,"TargetRuns":)")
                                        + target + "}")))
                << "no runs, target " << target;
    // No run: whatever run parameters exist, none is listed.
    const rapidjson::Document none = Result(R"({"ViewModelID":"x","Function":14})");
    // Either answer is accepted, but only a true one has to carry the list, so the member is
    // looked up only then.
    if (ReturnValue(none))
        EXPECT_EQ(none["AllRunInfo"].MemberCount(), 0u);
    int run = 0;
    ASSERT_TRUE(mModel->StartRecording(false, false, Continuous(), run));
    force.mHardware->SendPoints({{0.0, 1.0}});
    ASSERT_TRUE(mModel->StopRecording());
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mControl->GetState() == ExperimentControls::State::Idle; }, 2000));

    // An empty name and an unknown run number are both refused. The name accepted next has quotes
    // and a line break, and the control must store it unchanged.
    EXPECT_FALSE(ReturnValue(Result(R"({"ViewModelID":"x","Function":13,"RunNumber":1,"RunName":""})")));
    EXPECT_FALSE(ReturnValue(Result(R"({"ViewModelID":"x","Function":13,"RunNumber":7,"RunName":"A"})")));
    EXPECT_TRUE(ReturnValue(Result(R"({"ViewModelID":"x","Function":13,"RunNumber":1,"RunName":"Fall \"1\"\n"})")));
    EXPECT_EQ(mControl->GetRunName(1), QStringLiteral("Fall \"1\"\n"));
    mModel->UpdateClientState();
    EXPECT_TRUE(Events("SamplingOptionsUpdated").last().contains("runName:\"Fall \\\"1\\\"\\u000a\""))
            << Events("SamplingOptionsUpdated").last().toStdString();

    // Two different refusals: target 0 needs an existing run and there is no run 4, while 3 is not
    // a known target even though run 1 exists.
    EXPECT_FALSE(ReturnValue(Result(R"({"ViewModelID":"x","Function":5,"TargetRuns":0,"RunNumber":4})")));
    EXPECT_FALSE(ReturnValue(Result(R"({"ViewModelID":"x","Function":5,"TargetRuns":3,"RunNumber":1})")));
    // Taken just before the deletion, because the recording has already raised a varying number of
    // time events. The deletion must add exactly one.
    const int timeEvents = Events("ExperimentTimeChanged").size();
    EXPECT_TRUE(ReturnValue(Result(R"({"ViewModelID":"x","Function":5,"TargetRuns":0,"RunNumber":1})")));
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
    EXPECT_EQ(Events("ExperimentTimeChanged").size(), timeEvents + 1);
}

// Conditions are bound to a source: the data timer for time, a measurement id otherwise. The test
// sets both kinds while Idle, tries again during a recording, and at last clears the stop
// condition once the control is Idle again.
TEST_F(ExperimentControlViewModelTest, TimeAndMeasurementConditionsOnlyChangeWhileIdle)
{
    const Sensor sensor = AddSensor("Force");
    Conditions::ICondition* start = Settings()->GetStartCondition();
    Conditions::ICondition* stop = Settings()->GetStopCondition();
    const ExperimentUID timer = ZData::RepositoryRunControl()->GetDataTimer()->GetID();

    ASSERT_TRUE(mModel->SetTimeCondition(ConditionAction::StartCondition, ZPhysicalQuantity(2.0, ZData::UnitType::Minutes)));
    EXPECT_TRUE(start->GetActive());
    EXPECT_EQ(start->GetDataSourceID(), timer);
    // The threshold is converted, 2 minutes to 120 seconds, while the offset keeps the number 2 as
    // it was given.
    EXPECT_DOUBLE_EQ(start->GetValueThreshold().GetValue(), 120.0);
    EXPECT_EQ(start->GetValueThreshold().GetUnit(), ZData::UnitType::Seconds);
    EXPECT_DOUBLE_EQ(start->GetValueOffset().GetValue(), 2.0);
    EXPECT_EQ(start->GetBehavior(), ZData::TriggerMode::PositiveEdge);
    EXPECT_DOUBLE_EQ(start->GetDataLength().mPreTrigger.GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(start->GetDataLength().mPostTrigger.GetValue(), 0.0);

    // Request 7: a threshold of unit 0 keeps its value; a stop condition's offset is 0.
    EXPECT_TRUE(ReturnValue(Result(R"({"ViewModelID":"x","Function":7,"ConditionAction":1,"ConditionValueThreshold":5})")));
    EXPECT_DOUBLE_EQ(stop->GetValueThreshold().GetValue(), 5.0);
    EXPECT_DOUBLE_EQ(stop->GetValueOffset().GetValue(), 0.0);

    // A source the repository does not have: refused, still bound.
    const ExperimentUID unknown(QUuid::createUuid());
    // False reports that the source was not found, but the condition has been bound to that id all
    // the same, so a caller cannot read false as "nothing changed".
    EXPECT_FALSE(mModel->SetMeasurementCondition(ConditionAction::StopCondition, unknown,
                                                 ZPhysicalQuantity(1.0, ZData::UnitType::Unitless),
                                                 ZData::TriggerMode::IsAbove, false, ZDataValue(0.0)));
    EXPECT_EQ(stop->GetDataSourceID(), unknown);
    const ExperimentUID measurement = sensor.mHardware->GetExperimentUID();
    // The same operation through request 8 with a known measurement. Behaviour 4 is read as
    // IsAbove, and the time span of 0.5 ends up as the pre-trigger length.
    EXPECT_TRUE(ReturnValue(Result("{\"ViewModelID\":\"x\",\"Function\":8,\"MeasurementEUID\":\"" + Braced(measurement)
                                   + "\",\"ConditionAction\":0,\"ConditionValueThreshold\":1.5,"
                                     "\"ConditionValueBehavior\":4,\"ConditionKeepPreStartData\":true,"
                                     "\"ConditionPreStartDataTimeSpan\":0.5}")));
    EXPECT_EQ(start->GetDataSourceID(), measurement);
    EXPECT_EQ(start->GetBehavior(), ZData::TriggerMode::IsAbove);
    EXPECT_TRUE(start->GetKeepPreTriggeredData());
    EXPECT_DOUBLE_EQ(start->GetDataLength().mPreTrigger.GetValue(), 0.5);

    // Outside Idle nothing changes, and the page still hears true.
    EXPECT_TRUE(mModel->ClearCondition(ConditionAction::StartCondition));
    // Gives the stop condition a known state to compare with during the recording: active, on the
    // timer, threshold 100.
    EXPECT_TRUE(mModel->SetTimeCondition(ConditionAction::StopCondition, ZPhysicalQuantity(100.0, ZData::UnitType::Seconds)));
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    // The clear request answers true although the condition stays active. Setting a time condition
    // in the same state, further down, returns false, so the two calls report an ignored change
    // differently.
    EXPECT_TRUE(ReturnValue(Result(R"({"ViewModelID":"x","Function":6,"ConditionAction":1})")));
    EXPECT_TRUE(stop->GetActive());
    EXPECT_EQ(stop->GetDataSourceID(), timer);
    EXPECT_FALSE(mModel->SetTimeCondition(ConditionAction::StopCondition, ZPhysicalQuantity(1.0, ZData::UnitType::Seconds)));
    EXPECT_DOUBLE_EQ(stop->GetValueThreshold().GetValue(), 100.0);
    EXPECT_TRUE(mModel->StopRecording());
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mControl->GetState() == ExperimentControls::State::Idle; }, 2000));
    EXPECT_TRUE(mModel->ClearCondition(ConditionAction::StopCondition));
    EXPECT_FALSE(stop->GetActive());
    // Clearing also removes the source, not just the active flag.
    EXPECT_TRUE(stop->GetDataSourceID().isNull());
}

// Sends one set of options in which some parts must take effect and others must be passed over
// without making the whole request fail.
TEST_F(ExperimentControlViewModelTest, AppliedOptionsSetModeRatesAndConditions)
{
    const Sensor first = AddSensor("Force");
    const Sensor second = AddSensor("Motion");
    const std::string id = Braced(second.mSensor->GetUniqueID());
    // The sensor list has three pairs. The first has text where the others have 0, which is
    // accepted since only the second element matters here. The first two name the same sensor,
    // with 1 Hz and then 50 Hz. The third names a sensor that does not exist and is skipped, and
    // the reply is still true.
    const std::string options = Options(
            R"({"Enabled":true,"Type":0,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":3,"UnitType":256},"PreRecordTime":0,"TriggerOnSensor":true})",
            R"({"Enabled":true,"Type":2,"TriggerMode":0,"MeasurementEUID":"","Threshold":{"Value":null}})",
            "[[\"ignored\",{\"SensorEUID\":\"" + id + "\",\"CurrentRate\":{\"Value\":1,\"UnitType\":7936}}],"
            "[0,{\"SensorEUID\":\"" + id + "\",\"CurrentRate\":{\"Value\":50,\"UnitType\":7936}}],"
            "[0,{\"SensorEUID\":\"{00000000-0000-0000-0000-000000000001}\",\"CurrentRate\":{\"Value\":5,\"UnitType\":7936}}]]",
            2);
    EXPECT_TRUE(ReturnValue(Result(R"({"ViewModelID":"x","Function":19,)" + options + "}")));
    EXPECT_EQ(Settings()->GetRecordingMode(), ZData::RecordingMode::Manual);
    EXPECT_TRUE(Settings()->GetStartCondition()->GetActive());
    EXPECT_DOUBLE_EQ(Settings()->GetStartCondition()->GetValueThreshold().GetValue(), 3.0);
    // Type 2 changes nothing.
    EXPECT_FALSE(Settings()->GetStopCondition()->GetActive());
    // The later pair wins.
    EXPECT_EQ(Settings()->GetSensorSettings().value(second.mSensor->GetUniqueID())->GetSamplingRate(),
              SamplingRate(50.0, ZData::UnitType::Hertz));
    // The rate reaches the sensor as a period: 50 Hz becomes 1/50 = 0.02 s.
    EXPECT_DOUBLE_EQ(second.mSensor->mSamplePeriod, 0.02);
    // The sensor that is not listed gets no period written at all, although the options also carry
    // a common rate.
    EXPECT_TRUE(first.mSensor->mPeriodsSet.empty());
}

// A well-formed id that no sensor has is answered with ReturnValue false, not with the error reply
// that malformed requests get.
TEST_F(ExperimentControlViewModelTest, SensorRequestsAnswerForKnownSensorsOnly)
{
    const Sensor force = AddSensor("Force");
    const Sensor motion = AddSensor("Motion");
    const std::string forceId = Braced(force.mSensor->GetUniqueID());
    const std::string unknown = "{00000000-0000-0000-0000-0000000000aa}";

    EXPECT_FALSE(ReturnValue(Result("{\"ViewModelID\":\"x\",\"Function\":16,\"SensorEUID\":\"" + unknown
                                    + "\",\"SampleRate\":5,\"UnitType\":7936}")));
    EXPECT_TRUE(ReturnValue(Result("{\"ViewModelID\":\"x\",\"Function\":16,\"SensorEUID\":\"" + forceId
                                   + "\",\"SampleRate\":5,\"UnitType\":7936}")));
    EXPECT_FALSE(ReturnValue(Result("{\"ViewModelID\":\"x\",\"Function\":17,\"TargetSensor\":\"" + unknown + "\"}")));
    EXPECT_TRUE(ReturnValue(Result("{\"ViewModelID\":\"x\",\"Function\":17,\"TargetSensor\":\"" + forceId + "\"}")));
    EXPECT_EQ(Settings()->GetTargetSensor(), force.mSensor->GetUniqueID());

    const rapidjson::Document none = Result("{\"ViewModelID\":\"x\",\"Function\":22,\"SensorEUID\":\"" + unknown + "\"}");
    EXPECT_FALSE(ReturnValue(none));
    // The reply's own "result" object contains a member that is also called "result", the list of
    // rates. It is left out for an unknown sensor, not sent empty.
    EXPECT_FALSE(none.HasMember("result"));
    const rapidjson::Document rates = Result("{\"ViewModelID\":\"x\",\"Function\":22,\"SensorEUID\":\"" + forceId + "\"}");
    EXPECT_TRUE(ReturnValue(rates));
    ASSERT_TRUE(rates.HasMember("result") && rates["result"].IsArray());
    // Fatal on purpose, because the next line reads element 0.
    ASSERT_GT(rates["result"].Size(), 0u);
    EXPECT_TRUE(rates["result"][0].HasMember("Value") && rates["result"][0].HasMember("UnitType"));

    // Two empty lists are a valid request with nothing to do, and count as success.
    EXPECT_TRUE(ReturnValue(Result(R"({"ViewModelID":"x","Function":23,"SensorEUIDs":[],"States":[]})")));
    // The unknown id stands between two known ones. The reply is false, yet both neighbours are
    // switched off: a failure is remembered but does not end the loop, so false can mean partly
    // applied.
    EXPECT_FALSE(ReturnValue(Result("{\"ViewModelID\":\"x\",\"Function\":23,\"SensorEUIDs\":[\"" + forceId + "\",\""
                                    + unknown + "\",\"" + Braced(motion.mSensor->GetUniqueID())
                                    + "\"],\"States\":[false,true,false]}")));
    EXPECT_FALSE(force.mSensor->IsSensorTurnedOn());
    EXPECT_FALSE(motion.mSensor->IsSensorTurnedOn());
}

TEST_F(ExperimentControlViewModelTest, HarvestingTakesAnInterfacesLoggedData)
{
    OstranaTest::FakeInterface* logger = mHardware->AddInterface(ZData::InterfaceType::Enum(1024), "A");
    const Sensor sensor = AddSensor("Force");
    // Linking the sensor to the logger as a channel is what makes it part of the harvest for that
    // interface.
    logger->AddChannel(sensor.mSensor);
    logger->mDeleteLoggedDataOk = true;

    // An unknown interface is no failure: the reply is true, repeats the run number that was sent
    // and has two empty lists. A caller has to look at the lists to see that nothing was
    // harvested.
    const rapidjson::Document unknown = Result(
            R"({"ViewModelID":"x","Function":20,"InterfaceEUID":"{00000000-0000-0000-0000-0000000000bb}","RunNumber":9,"DeleteLoggedData":true})");
    EXPECT_TRUE(ReturnValue(unknown));
    EXPECT_EQ(unknown["RunNumber"].GetInt(), 9);
    EXPECT_EQ(unknown["SensorEUIDs"].Size(), 0u);
    EXPECT_EQ(unknown["SensorRates"].Size(), 0u);

    const rapidjson::Document harvested = Result("{\"ViewModelID\":\"x\",\"Function\":20,\"InterfaceEUID\":\""
                                                 + Braced(logger->GetInterfaceEUID())
                                                 + "\",\"RunNumber\":0,\"DeleteLoggedData\":true}");
    EXPECT_TRUE(ReturnValue(harvested));
    // The request sent 0, and the reply gives the number of the run created for the data, the
    // first one of this test.
    EXPECT_EQ(harvested["RunNumber"].GetInt(), 1);
    ASSERT_EQ(harvested["SensorEUIDs"].Size(), 1u);
    EXPECT_EQ(std::string(harvested["SensorEUIDs"][0].GetString()), Braced(sensor.mSensor->GetUniqueID()));
    // Despite the name, the value is the sample period in seconds: 0.1, not 10 Hz.
    EXPECT_DOUBLE_EQ(harvested["SensorRates"][0].GetDouble(), 0.1);
    // The order matters as well: the logged data is deleted first, and the logging zero is cleared
    // after that.
    EXPECT_EQ(logger->mLoggingCalls, QStringList({"DeleteLoggedData", "ClearLoggingZero(true)"}));

    // Remote data: a missing sensor is skipped.
    const rapidjson::Document remote = Result("{\"ViewModelID\":\"x\",\"Function\":21,\"SensorEUIDs\":[\""
                                              + Braced(sensor.mSensor->GetUniqueID())
                                              + "\",\"nothing\"],\"SensorRates\":[0.5,1],\"RunNumber\":4}");
    EXPECT_TRUE(ReturnValue(remote));
    // The 4 in the request is not used as the number. The data goes into a new run, which is 2
    // after the harvested run 1.
    EXPECT_EQ(remote["RunNumber"].GetInt(), 2);
    // The entry in SensorRates is taken as a period too, so 0.5 is written to the sensor as it
    // stands.
    EXPECT_DOUBLE_EQ(sensor.mSensor->mSamplePeriod, 0.5);

    int run = 0;
    ASSERT_TRUE(mModel->StartRecording(false, false, Continuous(), run));
    // The same interface that was harvested before is now refused, because a recording is in
    // progress.
    EXPECT_FALSE(ReturnValue(Result("{\"ViewModelID\":\"x\",\"Function\":20,\"InterfaceEUID\":\""
                                    + Braced(logger->GetInterfaceEUID()) + "\",\"RunNumber\":0,\"DeleteLoggedData\":false}")));
    mModel->StopRecording();
}

// The null interface id lists the measurements of all sensors here; a real id narrows the list to
// measurements on that interface that support a hardware trigger.
TEST_F(ExperimentControlViewModelTest, ConditionMeasurementsListPerInterface)
{
    OstranaTest::FakeInterface* node = mHardware->AddInterface(ZData::InterfaceType::Enum(1024), "A");
    const Sensor force = AddSensor("Force");
    const Sensor motion = AddSensor("Motion");
    node->AddChannel(force.mSensor);
    // Only this measurement gets trigger support. The second one on the same sensor does not, so
    // the filtered list shows that the check is made per measurement, not per sensor.
    force.mHardware->mSupportsHardwareTrigger = true;
    OstranaTest::FakeMeasurement* second = force.mSensor->AddMeasurement(NewHardwareID(), "Second");
    (void)second;
    OstranaTest::FakeSensor* gate = mHardware->AddSensor(NewHardwareID(), "Gate", 0);
    gate->mPhotogateTimer = true;
    gate->AddMeasurement(NewHardwareID(), "State");

    const rapidjson::Document all = Result(R"({"ViewModelID":"x","Function":24,"InterfaceEUID":"{00000000-0000-0000-0000-000000000000}"})");
    ASSERT_TRUE(ReturnValue(all));
    const rapidjson::Value& list = all["result"]["MeasurementList"];
    // Four entries: the announced measurements of Force and Motion, Second, and State. The list is
    // grouped by sensor in the order they were added, so Force's first one is at 0 and State is at
    // 3.
    ASSERT_EQ(list.Size(), 4u);
    EXPECT_TRUE(all["result"]["associatedSensorList"].IsArray());
    EXPECT_TRUE(list[0]["SupportsTrigger"].GetBool());
    EXPECT_TRUE(list[0].HasMember("MeasurementUnit"));
    EXPECT_EQ(std::string(list[3]["MeasurementName"].GetString()), "State");

    const rapidjson::Document one = Result("{\"ViewModelID\":\"x\",\"Function\":24,\"InterfaceEUID\":\""
                                           + Braced(node->GetInterfaceEUID()) + "\"}");
    const rapidjson::Value& triggerable = one["result"]["MeasurementList"];
    // Only Force's first measurement is left. Second lacks trigger support, and neither Motion nor
    // Gate was added to the node as a channel.
    ASSERT_EQ(triggerable.Size(), 1u);
    EXPECT_EQ(std::string(triggerable[0]["MeasurementEUID"].GetString()), Braced(force.mHardware->GetExperimentUID()));
    (void)motion;
}

// The page gets conditions as script text with numeric types and modes. The flag passed as second
// argument tells a start condition from a stop condition: only the start form ends with
// PreRecordTime and TriggerOnSensor.
TEST_F(ExperimentControlViewModelTest, ConditionTextsShowTypesAndModesAsThePageExpects)
{
    Conditions::ICondition* start = Settings()->GetStartCondition();
    Conditions::ICondition* stop = Settings()->GetStopCondition();
    const std::string none = "{00000000-0000-0000-0000-000000000000}";
    // A condition that was never bound is written as type 0, time, with the null id and mode 2.
    EXPECT_EQ(mModel->StartStopConditionToJSON(start, true).toStdString(),
              "{  Enabled: false, Type: 0, MeasurementEUID: \"" + none
                      + "\", TriggerMode: 2, Threshold: { Value: 0, UnitType: 0}, PreRecordTime: 0, TriggerOnSensor: false}");
    // Equals is written as 5. Binding the condition to an id other than the timer's turns the type
    // into 1, even though no measurement with that id exists.
    start->SetBehavior(ZData::TriggerMode::Equals);
    const ExperimentUID measurement(QUuid::createUuid());
    start->SetDataSource(measurement);
    start->SetKeepPreTriggeredData(true);
    // Given in milliseconds to show the conversion: 250 ms is written as a PreRecordTime of 0.25
    // seconds.
    start->SetDataLength(Conditions::ConditionBuffers(ZDuration(250.0, ZData::UnitType::Milliseconds),
                                                      ZDuration(0.0, ZData::UnitType::Seconds)));
    EXPECT_EQ(mModel->StartStopConditionToJSON(start, true).toStdString(),
              "{  Enabled: false, Type: 1, MeasurementEUID: \"" + Braced(measurement)
                      + "\", TriggerMode: 5, Threshold: { Value: 0, UnitType: 0}, PreRecordTime: 0.25, TriggerOnSensor: false}");

    // A stop condition on the time measurement is written as a time condition on the data timer.
    const ExperimentUID timer = ZData::RepositoryRunControl()->GetDataTimer()->GetID();
    // The time measurement's id goes in, but the text must show the data timer's id and type 0, so
    // the id on the page can differ from the one stored in the condition.
    stop->SetDataSource(mRepository->GetTimeDataToken().GetDataSourceID());
    stop->SetActive(true);
    stop->SetBehavior(ZData::TriggerMode::Immediate);
    stop->SetValueThreshold(ZPhysicalQuantity(10.0, ZData::UnitType::Seconds));
    EXPECT_EQ(mModel->StartStopConditionToJSON(stop, false).toStdString(),
              "{  Enabled: true, Type: 0, MeasurementEUID: \"" + Braced(timer)
                      + "\", TriggerMode: 2, Threshold: { Value: 10, UnitType: 256}}");
}

TEST_F(ExperimentControlViewModelTest, NumbersWithoutAValueAreScriptWords)
{
    Conditions::ICondition* start = Settings()->GetStartCondition();
    // JSON has no word for NaN or infinity. The texts are run as script, where NaN and Infinity
    // are valid names, so they can be written as they are.
    start->SetValueThreshold(ZPhysicalQuantity(std::nan(""), ZData::UnitType::Seconds));
    EXPECT_TRUE(mModel->StartStopConditionToJSON(start, true).contains("Threshold: { Value: NaN, UnitType: 256}"));
    EXPECT_EQ(SamplingOptionsText::Rate(SamplingRate(std::numeric_limits<double>::infinity(), ZData::UnitType::Hertz)),
              QStringLiteral("{Value: Infinity, UnitType: 7936}"));
    // Small numbers may take the exponent form, which script also reads as a number; 0.05 stays in
    // plain form.
    EXPECT_EQ(SamplingOptionsText::Number(1e-05), QStringLiteral("1e-05"));
    EXPECT_EQ(SamplingOptionsText::Number(0.05), QStringLiteral("0.05"));
}

TEST_F(ExperimentControlViewModelTest, SensorTextsAreWholeAndEscaped)
{
    const Sensor sensor = AddSensor("Force \"A\"\\\nB", 2018, 0.05);
    // The limits are chosen so that the units differ: 120 s stays in seconds, 0.001 s is shown as
    // 1 kHz, and the default of 0.05 s as 20 Hz.
    sensor.mSensor->mSlowestPeriod = 120.0;
    sensor.mSensor->mFastestPeriod = 0.001;
    sensor.mSensor->mSupportsZeroOnStart = true;
    const std::string id = Braced(sensor.mSensor->GetUniqueID());
    EXPECT_EQ(mModel->SensorSamplingOptionsToJSON(sensor.mSensor).toStdString(),
              "{  SensorEUID: \"" + id
                      + "\", SensorID: 2018, Name: \"Force \\\"A\\\"\\\\\\u000aB\", Qualifier: \"\", IsConnected: true, "
                        "IsTurnedOn: true, IsOnboard:   false, SlowestSampleRate: {Value: 120, UnitType: 256}, "
                        "FastestSampleRate: {Value: 1, UnitType: 7937}, DefaultSampleRate: {Value: 20, UnitType: 7936}, "
                        "CurrentRate: {Value: 20, UnitType: 7936}, CanChangeSampleRate: true, SupportsZeroing: 1, "
                        "MustZeroOnStart: 1}");
    // Built from an id and a rate alone, so the name and the limits in the text have to be looked
    // up from the sensor. This form does not pick a display unit: 0.001 s stays 0.001 s.
    // CurrentRate is the 2 s passed in, not the sensor's own 0.05 s.
    const SamplingOptionsLite::SensorSamplingOptions record(sensor.mSensor->GetUniqueID(),
                                                            SamplingRate(2.0, ZData::UnitType::Seconds));
    EXPECT_EQ(record.ToJSON().toStdString(),
              "{ SensorEUID: \"" + id
                      + "\",Name: \"Force \\\"A\\\"\\\\\\u000aB\",Qualifier: \"\",SlowestSampleRate: {Value: 120, "
                        "UnitType: 256},FastestSampleRate: {Value: 0.001, UnitType: 256},DefaultSampleRate: {Value: "
                        "0.05, UnitType: 256},CurrentRate: {Value: 2, UnitType: 256},IsOnboard: false,IsConnected: "
                        "true,CanChangeSampleRate: true,Enabled:true}");
    // Default-constructed ids are written as the null id in braces and not as empty text.
    const SamplingOptionsLite::ScopeSamplingOptions scope(true, ExperimentUID(), ExperimentUID(),
                                                          SamplingRate(20.0, ZData::UnitType::Hertz));
    EXPECT_EQ(scope.ToJSON().toStdString(),
              "{ Enabled: true,SensorEUID: \"{00000000-0000-0000-0000-000000000000}\",MeasurementEUID: "
              "\"{00000000-0000-0000-0000-000000000000}\",SampleRate: {Value: 20, UnitType: 7936}}");
}

TEST_F(ExperimentControlViewModelTest, SamplingOptionsTextLeavesOutTheTimeSensorAndConvertsTheCommonRate)
{
    // The sensor is connected and in the settings, yet the list of sensors in the text must be
    // empty: id 23008 marks the time sensor, which is left out.
    const Sensor clock = AddSensor("Clock", 23008);
    // Half a second per sample equals 2 Hz, which is the form the text must show.
    Settings()->SetCommonSamplingRate(SamplingRate(0.5, ZData::UnitType::Seconds));
    Settings()->SetTargetSensor(clock.mSensor->GetUniqueID());
    mHardware->mSoundRates = {8000, 44100};
    const QString text = mModel->SamplingOptionsToJSON();
    EXPECT_TRUE(text.endsWith(", SoundSampleRates: [8000,44100], SensorsSamplingOptions: []}")) << text.toStdString();
    EXPECT_TRUE(text.contains(", UseCommonSampleRate: false, ")) << text.toStdString();
    EXPECT_TRUE(text.contains(", CommonSampleRate: {Value: 2, UnitType: 7936}, ")) << text.toStdString();
    // The converted rate is stored back.
    EXPECT_EQ(Settings()->GetCommonSamplingRate().GetUnit(), ZData::UnitType::Hertz);
}

TEST_F(ExperimentControlViewModelTest, CapabilitiesComeFromConstantsLinearScaleOrTheSensorId)
{
    // The baseline: no constants, no special id, so everything is false and the Configure members
    // are missing altogether.
    const Sensor plain = AddSensor("Plain", 2000);
    EXPECT_EQ(mModel->SensorCapabilitiesToJSON(plain.mSensor).toStdString(),
              "{calibrateSensor: false, configureSensor: false, configureISE: false, zeroSensor: false, "
              "hasChangeSign: false, hasConfigureItems: false}");

    const Sensor constant = AddSensor("Drop", 2021);
    // AddSensor has already announced one measurement, so the constant is the second one: the
    // search must go through all measurements instead of stopping at the first.
    OstranaTest::FakeMeasurement* choice = constant.mSensor->AddMeasurement(NewHardwareID(), "Counter");
    choice->mConstant = true;
    choice->mID = 7;
    choice->mConstantNames = QStringList{"One \"a\"", "Two"};
    choice->mConstantChoices = {1.5, 2.0};
    constant.mSensor->mHasChangeSign = true;
    // ConfigureID is the id of the constant measurement, and its own names and choices fill the
    // lists. changeSign appears only because mHasChangeSign is set; the baseline text above has no
    // such member.
    EXPECT_EQ(mModel->SensorCapabilitiesToJSON(constant.mSensor).toStdString(),
              "{calibrateSensor: false, configureSensor: false, configureISE: true, zeroSensor: false, "
              "hasChangeSign: true, changeSign: false, hasConfigureItems: true, ConfigureID: 7, ConfigureItems: "
              "[\"One \\\"a\\\"\", \"Two\"], ConfigureValues: [1.5, 2]}");

    const Sensor rotary = AddSensor("Rotary", 1131);
    // A rotation distance makes the sensor offer the pulley list, whose names come from strings
    // 20535 to 20539. No measurement stands behind these items, so ConfigureID is -1.
    rotary.mSensor->mRotationDistance = 0.1;
    EXPECT_EQ(mModel->SensorCapabilitiesToJSON(rotary.mSensor).toStdString(),
              "{calibrateSensor: false, configureSensor: false, configureISE: false, zeroSensor: false, "
              "hasChangeSign: false, hasConfigureItems: true, ConfigureID: -1, ConfigureItems: [\"Large "
              "\\\"pulley\\\"\",\"Small\",\"Medium\",\"Wide\",\"Rim\"], ConfigureValues: [0.0798,0.03,0.09,0.15,0.175]}");

    // Here the sensor id alone brings in the ranges, named by strings 20532 to 20534, with 1, 10
    // and 100 as their values. ConfigureID is -1 again.
    const Sensor ranged = AddSensor("Amplifier", 20050);
    EXPECT_EQ(mModel->SensorCapabilitiesToJSON(ranged.mSensor).toStdString(),
              "{calibrateSensor: false, configureSensor: false, configureISE: false, zeroSensor: false, "
              "hasChangeSign: false, hasConfigureItems: true, ConfigureID: -1, ConfigureItems: "
              "[\"x1\",\"x10\",\"x100\"], ConfigureValues: [1,10,100]}");
}

TEST_F(ExperimentControlViewModelTest, MeasurementOptionsOfKnownAndUnknownIds)
{
    const ExperimentUID unknown(QUuid::createUuid());
    // An unknown id still yields a complete object, with zeros, empty names and false flags, so
    // the page finds each member either way. Only the id that was asked for is kept.
    EXPECT_EQ(SamplingOptionsLite::MeasurementOptions(unknown).ToJSON().toStdString(),
              "{ MeasurementEUID: '" + Braced(unknown)
                      + "',MeasurementID: 0,SensorEUID: '{00000000-0000-0000-0000-000000000000}',Name: \"\",ShortName: "
                        "\"\",DefaultUnit: 0,DataUnit: 0,DefaultUnitName: \"\",UnitName: \"\",CalibrationName: "
                        "\"\",MinValue: {Value: 0, Units: 0},MaxValue: {Value: 0, Units: 0},CanCalibrateMeasurement: "
                        "false,IsEnabled: false,IsISEMeasurement: false}");
    const Sensor sensor = AddSensor("Force");
    sensor.mHardware->mID = 3;
    sensor.mHardware->mMaximum = 50.0;
    const QString known = SamplingOptionsLite::MeasurementOptions(sensor.mHardware->GetExperimentUID()).ToJSON();
    EXPECT_TRUE(known.contains(",MeasurementID: 3,SensorEUID: '" + QString::fromStdString(Braced(sensor.mSensor->GetUniqueID()))
                               + "',"))
            << known.toStdString();
    // The maximum comes from the measurement, while its unit is written as -1; for the unknown id
    // above it was 0.
    EXPECT_TRUE(known.contains(",MaxValue: {Value: 50, Units: -1},CanCalibrateMeasurement: false,IsEnabled: true,"))
            << known.toStdString();
}

TEST_F(ExperimentControlViewModelTest, TheHandshakeSendsOneSensorAddedPerSensor)
{
    AddSensor("Force", 2018);
    AddSensor("Plain", 3000);
    // Both sensors were added before the handshake, and their own hardware events must not reach
    // the page: the exact count of 2 below includes anything sent earlier.
    EXPECT_FALSE(mModel->IsHandshakeComplete());
    EXPECT_TRUE(ReturnValue(Result(R"({"ViewModelID":"x","Function":15})")));
    EXPECT_TRUE(mModel->IsHandshakeComplete());
    const QStringList added = Events("SensorAdded");
    ASSERT_EQ(added.size(), 2);
    EXPECT_TRUE(added[0].startsWith(" SamplingOptions: {  CanStartRecording: true")) << added[0].toStdString();
    // The flag depends on the sensor id: 2018 gives 1 and 3000 gives 0. It is written as a number,
    // not as true or false.
    EXPECT_TRUE(added[0].endsWith("MustZeroOnStart: 1}, IsBLESensor: 1")) << added[0].toStdString();
    EXPECT_TRUE(added[1].endsWith(", IsBLESensor: 0"));
}

TEST_F(ExperimentControlViewModelTest, FastMonitorModeFollowsTheCurrentSettingsRecordingMode)
{
    // Fetched once and read three times, so the changes must reach this same trigger object. The
    // test only changes the settings; no call to the model is needed.
    Zelka::IFrameMode* trigger = mHardware->GetTriggerState();
    EXPECT_FALSE(trigger->GetFastMonitorMode());
    Settings()->SetRecordingMode(ZData::RecordingMode::FastMonitor);
    EXPECT_TRUE(trigger->GetFastMonitorMode());
    Settings()->SetRecordingMode(ZData::RecordingMode::Manual);
    EXPECT_FALSE(trigger->GetFastMonitorMode());
}

// Calls the adjustment directly, without a scope being open, and so checks the choice of rate
// apart from the counting of scopes.
TEST_F(ExperimentControlViewModelTest, ScopeRatesAreTheFastestUpToTwentyKilohertz)
{
    const Sensor slow = AddSensor("Slow");
    slow.mSensor->mFastestPeriod = 0.01;
    const Sensor fast = AddSensor("Fast");
    fast.mSensor->mFastestPeriod = 2e-5;
    mModel->AdjustSampleRatesForScope();
    EXPECT_DOUBLE_EQ(slow.mSensor->mSamplePeriod, 0.01);
    EXPECT_DOUBLE_EQ(fast.mSensor->mSamplePeriod, 5e-5);
    // The settings must follow the sensor: the possible 50 kHz is held at 20 kHz in both places,
    // here as a rate and above as a period of 5e-5 s.
    EXPECT_EQ(Settings()->GetSensorSettings().value(fast.mSensor->GetUniqueID())->GetSamplingRate(),
              SamplingRate(20.0, ZData::UnitType::KiloHertz));
    EXPECT_FALSE(mHardware->GetTriggerState()->GetFastMonitorMode());
    // Each sensor once.
    mModel->AdjustSampleRateForScope(slow.mSensor->GetUniqueID());
    EXPECT_DOUBLE_EQ(slow.mSensor->mSamplePeriod, 0.01);
}
