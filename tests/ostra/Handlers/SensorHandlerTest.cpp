// The sensor request table: the road to the method, the answers to missing
// and mistyped parameters, the settings with their page events, and the
// tools the page may offer.
#include "Handlers/SensorHandlerFixture.h"

#include "hardware/VLSSigGenOutput.h"
#include "hardware/SensorProperties.h"
#include "request/ThreadDispatcher.h"
#include "Handlers/DispatchedRequests.h"

#include "Zelka/InterfaceEventArgs.h"

#include <cmath>
#include <limits>

using SensorTest::Json;

namespace {

// Drives the sensor request table with JSON text and checks the reply, the page events and the
// state left on the engine. Most tests plug a catalogue sensor into a fake interface, send a
// request through Ask or Result and then read the sensor back on the engine thread, because a
// reply of false does not always mean that nothing was written. Events are checked by comparing
// the page's scripts from before and after a request. The constant here is a well-formed id that
// the tests give to no sensor, which separates an unknown sensor from a missing or mistyped id.
const std::string kUnknown = "{00000000-0000-0000-0000-0000000000ff}";

} // namespace

// Adds a switch for the hardware layer's running flag. A test that turns it off has to turn it on
// again, since requests are cut short while it is off.
class SensorHandlerTest : public SensorHandlerFixture
{
protected:
    // Stops (or restarts) the hardware layer's running flag; the manager itself stays.
    void SetHardwareRunning(bool running)
    {
        OnEngine([running] { Zelka::SetZelkaSubsystemRunning(running); });
    }
};

TEST_F(SensorHandlerTest, WithTheHardwareLayerStoppedEveryRequestGetsTheBareReplyAndALine)
{
    SetHardwareRunning(false);
    OstraTest::StdoutCapture out;
    // Three kinds of request are sent, one valid, one with an unknown name and one with a mistyped
    // parameter, to show that the running check comes before both the method lookup and the
    // parameter check.
    const rapidjson::Document sample = Ask("getOneSample", R"({"qualifyName":true,"getCalInfo":false})");
    const rapidjson::Document unknown = Ask("noSuchMethod");
    const rapidjson::Document mistyped = Ask("checkHardwareChannels", R"({"checkDigital":3})");
    const QByteArray text = out.Text();
    // Turned on again before the checks, so that the fixture is torn down with the layer running
    // whatever they find.
    SetHardwareRunning(true);
    EXPECT_TRUE(IsBare(sample)) << Json(sample);
    EXPECT_TRUE(IsBare(unknown)) << Json(unknown);
    EXPECT_TRUE(IsBare(mistyped)) << "not even a rejection: " << Json(mistyped);
    // One line for each of the three requests. With no "Unsupported" line, the unknown name was
    // not even looked up.
    EXPECT_EQ(text.count("Zelka not running, early out\n"), 3) << text.toStdString();
    EXPECT_FALSE(text.contains("Unsupported"));
}

TEST_F(SensorHandlerTest, MethodNamesAreExactAndAnUnknownOneIsLoggedWithItsObject)
{
    // The names differ from real ones by letter case, by one added or dropped character, or are
    // empty. The parameters suit checkHardwareChannels, so a lookup that ignored case would show
    // up as a result.
    for (const char* method : {"checkhardwareChannels", "CheckHardwareChannels", "calibrateWirelessTurbidityPoint",
                               "SeLockSensors", "getOneSample2", "getOneSampl", ""}) {
        SCOPED_TRACE(method);
        // A new capture for each name lets the whole output be compared, which also proves that
        // nothing else was printed.
        OstraTest::StdoutCapture out;
        const rapidjson::Document reply = Ask(method, R"({"checkDigital":true,"checkAnalog":true})");
        EXPECT_TRUE(IsBare(reply)) << Json(reply);
        EXPECT_EQ(out.Text(),
                  QByteArray("!!!!!!!!!!!!! Unsupported Handler Function: SensorHandler:") + method + "\n");
    }
    // The two names the table keeps as they are.
    EXPECT_EQ(Result("seLockSensors", R"({"enabled":true})"), "true");
    EXPECT_TRUE(OnEngineValue<bool>([this] { return mShim->mSensorsLocked; }));
    // The empty string means a reply without a result: the name is found, but the sensor is
    // unknown.
    EXPECT_EQ(Result("CalibrateWirelessTurbidityPoint", R"({"sensorEUID":")" + kUnknown + R"(","whichPoint":1})"), "");
}

TEST_F(SensorHandlerTest, TheEnvelopeDecidesBeforeAnyMethod)
{
    OstraTest::StdoutCapture out;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_EQ(PageRequest::Parse("{not json"), nullptr);
    // No reply at all, as opposed to the bare envelope: the completion is not called, so AskText
    // returns an empty string.
    EXPECT_EQ(AskText("{not json"), "") << "no reply";
    rapidjson::Document noParams;
    noParams.Parse(AskText(R"({"id":"a","object":"SensorHandler","method":"resetAdapters"})").c_str());
    rapidjson::Document listParams;
    listParams.Parse(AskText(R"({"id":"b","object":"SensorHandler","method":"resetAdapters","params":[]})").c_str());
    rapidjson::Document numberMethod;
    numberMethod.Parse(AskText(R"({"id":"c","object":"SensorHandler","method":5,"params":{}})").c_str());
    EXPECT_FALSE(out.Text().contains("error parsing jsonRequest"));
    // Missing params, params that are a list and a method that is a number are all refused with
    // the invalid-parameters code, even though resetAdapters needs no parameters.
    EXPECT_TRUE(IsRejected(noParams)) << Json(noParams);
    EXPECT_TRUE(IsRejected(listParams));
    EXPECT_TRUE(IsRejected(numberMethod));
    // A rejection still carries the request's id, so the page can match it to its call.
    EXPECT_EQ(Json(noParams["id"]), "\"a\"");
}

TEST_F(SensorHandlerTest, RequestsThroughTheDispatcherRunAsObjectSeven)
{
    // Goes through the real dispatch path, unlike Ask, which hands the text straight to the
    // handler.
    DispatchedRequests requests;
    const rapidjson::Document reply = DispatchedRequests::Parsed(requests.Ask("SensorHandler", "resetAdapters"));
    EXPECT_EQ(Json(reply), R"({"jsonrpc":"2.0","id":"r1","result":true})");
    EXPECT_EQ(HandlerID::SensorHandler, 7);
    // The handler touches sensors without handing the work over itself, so its requests have to be
    // run on the data-engine thread.
    EXPECT_TRUE(HandlerID::RunsOnDataEngineThread(HandlerID::SensorHandler));
}

// Per row: the parameters missing (the row's own answer), of another type
// (a rejection) and naming no sensor.
TEST_F(SensorHandlerTest, EachRowAnswersMissingMistypedAndUnknownParameters)
{
    // A member without braces, so that rows can append further members to it.
    const std::string unknown = R"("sensorEUID":")" + kUnknown + "\"";
    // One request and the answer it must get. No sensor is plugged in here, so no row can succeed
    // by finding one.
    struct Case
    {
        const char* method;
        std::string params;
        // "bare", "error", or the "result" as compact JSON.
        std::string expected;
    };
    // The rows differ on purpose. A wrong type is usually an error, but getOneSample answers it
    // with the bare envelope. Timer variables that are not an array are ignored and leave the
    // answer true, while an array for an unknown sensor gives false. A timing configuration given
    // as an array needs three numbers, so [1,2] is an error, yet an object in its place is
    // ignored. A calibration coordinate of another type is accepted, so {"x":"a","y":null} ends in
    // false for want of a sensor.
    const Case cases[] = {
        {"checkHardwareChannels", "{}", "error"},
        {"checkHardwareChannels", R"({"checkDigital":true})", "error"},
        {"checkHardwareChannels", R"({"checkDigital":1,"checkAnalog":true})", "error"},
        {"getSensorAndChannelList", R"({"enumAllMeas":true,"enumCalMeas":true,"enumCameras":false})", "error"},
        {"getSensorAndChannelList", R"({"enumAllMeas":true,"enumCalMeas":true,"enumCameras":false,"getConfigInfo":0})",
         "error"},
        {"getAssociatedSensorList", "{}", "[]"},
        {"getSensorConfigInfo", "{}", "bare"},
        {"getSensorConfigInfo", R"({"sensorEUID":5})", "error"},
        {"getSensorConfigInfo", "{" + unknown + "}", "{}"},
        {"setSensorConfigInfo", "{" + unknown + "}", "bare"},
        {"setSensorConfigInfo", "{" + unknown + R"(,"sensorConfigInfo":{"changeSign":true}})", "false"},
        {"setSensorConfigInfo", "{" + unknown + R"(,"sensorConfigInfo":[]})", "error"},
        {"zeroSensor", "{}", "false"},
        {"zeroSensor", R"({"sensorEUID":true})", "error"},
        {"zeroSensor", "{" + unknown + "}", "false"},
        {"zeroSensor", R"({"sensorEUID":"not an id"})", "false"},
        {"setZeroEnabledStatus", "{" + unknown + "}", "false"},
        {"setZeroEnabledStatus", "{" + unknown + R"(,"enabledStatus":true})", "false"},
        {"setZeroEnabledStatus", "{" + unknown + R"(,"enabledStatus":"on"})", "error"},
        {"toggleChangeSign", "{}", "false"},
        {"toggleChangeSign", "{" + unknown + "}", "false"},
        {"toggleChangeSign", R"({"sensorEUID":[]})", "error"},
        {"setChangeSign", "{" + unknown + R"(,"changeSign":true})", "false"},
        {"setChangeSign", "{" + unknown + R"(,"changeSign":1})", "error"},
        {"getOneSample", "{}", "bare"},
        {"getOneSample", R"({"qualifyName":1,"getCalInfo":true})", "bare"},
        {"getMeasurementSamples", "{}", "[]"},
        {"seLockSensors", "{}", "error"},
        {"getMeasurementConstantValue", "{}", "error"},
        {"getMeasurementConstantValue", "{" + unknown + R"(,"measID":1})", "false"},
        {"setMeasurementConstantValue", "{" + unknown + R"(,"value":1})", "false"},
        {"setMeasurementConstantValue", "{" + unknown + R"(,"value":"1"})", "error"},
        {"configureAdapterAsSensor", "{}", "bare"},
        {"configureAdapterAsSensor", "{" + unknown + R"(,"sensorId":7})", "bare"},
        {"configureAdapterAsSensor", "{" + unknown + R"(,"sensorId":7,"gainValue":"10"})", "error"},
        {"configureAdapterAsSensor", "{" + unknown + R"(,"sensorId":7,"useLaserSwitch":1})", "error"},
        {"configureAdapterAsSensor", "{" + unknown + R"(,"sensorId":7.5})", "error"},
        {"configureChannelAsSensor", R"({"channelID":98})", "bare"},
        {"configureChannelAsSensor", R"({"channelID":"98","sensorId":7})", "error"},
        {"configureChannelAsSensor", R"({"channelID":98,"sensorId":7,"gainValue":1.5})", "error"},
        {"setAnalogSensorGain", "{}", "bare"},
        {"setAnalogSensorGain", "{" + unknown + R"(,"gainValue":10})", "bare"},
        {"setAnalogSensorGain", "{" + unknown + R"(,"gainValue":"10"})", "error"},
        {"enumerateISEMeasurements", "{" + unknown + "}", "bare"},
        {"configureISEMeasurement", "{" + unknown + R"(,"disableMeasIndex":1,"enableMeasIndex":2})", "bare"},
        {"configureISEMeasurement", "{" + unknown + R"(,"disableMeasIndex":1,"enableMeasIndex":"2"})", "error"},
        {"getTimerProperties", "{}", "true"},
        {"getTimerProperties", "{" + unknown + "}", "false"},
        {"getTimerProperties", R"({"sensorEUID":3})", "error"},
        {"setTimerProperties", "{}", "true"},
        {"setTimerProperties", "{" + unknown + R"(,"timerVariables":null})", "true"},
        {"setTimerProperties", "{" + unknown + R"(,"timerVariables":{}})", "error"},
        {"setTimerProperties", "{" + unknown + R"(,"timerVariables":{},"timerType":1})", "true"},
        {"setTimerProperties", "{" + unknown + R"(,"timerVariables":{},"timerType":"1"})", "error"},
        {"setTimerProperties", "{" + unknown + R"(,"timerVariables":[1,"a"],"timerType":1})", "error"},
        {"setTimerProperties", "{" + unknown + R"(,"timerVariables":[1],"timerType":1})", "false"},
        {"setTimerProperties",
         "{" + unknown + R"(,"timerVariables":{},"timerType":1,"UKTimingConfiguration":[1,2]})", "error"},
        {"setTimerProperties",
         "{" + unknown + R"(,"timerVariables":{},"timerType":1,"UKTimingConfiguration":[1,2,"3"]})", "error"},
        {"setTimerProperties",
         "{" + unknown + R"(,"timerVariables":{},"timerType":1,"UKTimingConfiguration":{"a":1}})", "true"},
        {"resetAdapters", R"({"anything":1})", "true"},
        {"hasWirelessDongle", "{}", "false"},
        {"dismissAdapterSensor", "{" + unknown + "}", "bare"},
        {"dismissAdapterSensor", "{" + unknown + R"(,"inHomeScreen":true})", "bare"},
        {"dismissAdapterSensor", R"({"channelID":198,"inHomeScreen":"yes"})", "error"},
        {"getCalibrationSettingsForSensorMeasurement", "{" + unknown + "}", "bare"},
        {"getCalibrationSettingsForSensorMeasurement", "{" + unknown + R"(,"measId":1})", "false"},
        {"getCalibrationSettingsForSensorMeasurement", "{" + unknown + R"(,"measId":1.5})", "error"},
        {"getCalibrationSettingsForSensorMeasurementEUID", "{" + unknown + R"(,"measurementEUID":"x"})", "false"},
        {"getCalibrationSettingsForSensorMeasurementEUID", "{" + unknown + R"(,"measurementEUID":1})", "error"},
        {"testForRecommendCalibration", "{}", R"({"promptForCal":false})"},
        {"calibrationRecommended", "{}", "false"},
        {"calibrationRecommended", "{" + unknown + "}", "false"},
        {"calibrateSensorMeasurement", "{}", "false"},
        {"calibrateSensorMeasurement", R"({"offsetPoint":null})", "false"},
        {"calibrateSensorMeasurement", R"({"offsetPoint":{"x":1}})", "error"},
        {"calibrateSensorMeasurement", R"({"offsetPoint":5})", "error"},
        {"calibrateSensorMeasurement", R"({"scalePoint":{"y":1}})", "error"},
        {"calibrateSensorMeasurement", R"({"offsetPoint":{"x":"a","y":null}})", "false"},
        {"calibrateSensorMeasurementWithEUIDs", "{" + unknown + R"(,"measurementEUID":"x"})", "false"},
        {"calibrateWirelessCO2", "{}", "bare"},
        {"calibrateWirelessCO2", "{" + unknown + "}", "bare"},
        {"calibrateWirelessColorimeter", "{" + unknown + "}", "bare"},
        {"CalibrateWirelessTurbidityPoint", "{" + unknown + R"(,"whichPoint":1.5})", "error"},
        {"restoreFactoryConstantForSensor", "{}", R"({"result":false})"},
        {"restoreFactoryConstantForSensor", "{" + unknown + "}", R"({"result":false})"},
        {"restoreFactoryCalibrationForSensor", "{}", "false"},
        {"calibrateOdoSingle", "{}", "error"},
        {"calibrateOdoDualPt1", R"({"sensorEUID":5})", "error"},
        {"calibrateOdoDualPt2", "{" + unknown + "}", "bare"},
        {"getOdoSalinity", "{}", "error"},
        {"getOdoSalinity", "{" + unknown + "}", "bare"},
        {"setOdoSalinity", "{" + unknown + "}", "error"},
        {"setOdoSalinity", "{" + unknown + R"(,"salinity":"35"})", "error"},
        {"setOdoSalinity", "{" + unknown + R"(,"salinity":35})", "bare"},
        {"getDeclination", R"({"sensorEUID":5})", R"({"Declination":0.0,"DeclinationTranslation":"Declination"})"},
        {"setOdoCapCoefficient", "{" + unknown + "}", "error"},
        {"setOdoCapCoefficient", "{" + unknown + R"(,"coefficient":5})", "error"},
        {"setOdoCapCoefficient", "{" + unknown + R"(,"coefficient":"00"})", "bare"},
        {"getSensorConfigurationInformation", "{}", "error"},
        {"getSensorConfigurationInformation", R"({"sensorID":"7"})", "error"},
        {"getSensorConfigurationInformation", R"({"sensorID":99999})", R"({"params":[]})"},
        {"isWritingDataToFile", "{}", "false"},
        {"syncHWSensorAdded", "{}", "error"},
        {"syncHWSensorAdded", R"({"sensorXml64":7})", "error"},
        {"isQriInterfaceConnected", "{}", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params);
        const rapidjson::Document reply = Ask(c.method, c.params);
        // The two words cannot be mistaken for results, because a result that is a string would
        // appear with quotation marks in its JSON text.
        if (c.expected == "bare") {
            EXPECT_TRUE(IsBare(reply)) << Json(reply);
        } else if (c.expected == "error") {
            EXPECT_TRUE(IsRejected(reply)) << Json(reply);
        } else {
            // Fatal, because rapidjson must not be asked for a member that does not exist.
            ASSERT_TRUE(reply.HasMember("result")) << Json(reply);
            EXPECT_EQ(Json(reply["result"]), c.expected);
            EXPECT_FALSE(reply.HasMember("error"));
        }
    }
}

TEST_F(SensorHandlerTest, ARejectedRequestChangesNothing)
{
    // The cart has the constants 101 and 102, at 1 and 2 in the catalogue, so a write that came
    // too early would be visible.
    TorvuSensor* gate = PlugAlone(2033);
    ASSERT_NE(gate, nullptr);
    // The timer constants would be written first, were the timing configuration not mistyped.
    const rapidjson::Document reply =
            Ask("setTimerProperties", Named(gate, R"("timerVariables":[7,8],"timerType":1,"UKTimingConfiguration":[1,2,true])"));
    EXPECT_TRUE(IsRejected(reply));
    // Still 1.0 and not 7, so the parameters are checked as a whole before the first write.
    EXPECT_EQ(OnEngineValue<double>([&] { return gate->GetMeasurement(101)->GetConstantValue(); }), 1.0);
}

TEST_F(SensorHandlerTest, ChangeSignIsAnnouncedWithTheSensorsIdEvenWhenNothingChanged)
{
    // The event's source is the id of the experiment-control view model, so the registry has to
    // exist before the request.
    const ExperimentUID control = MakeViewModels();
    TorvuSensor* probe = PlugAlone(7);
    // The id is placed inside a script, so it needs single quotes of its own.
    const QString quoted = QStringLiteral("'%1'").arg(probe->GetUniqueID().toString());
    // Earlier steps may already have raised scripts, so the checks look just at those from this
    // position on.
    const int before = Scripts().size();
    EXPECT_EQ(Result("setChangeSign", Named(probe, R"("changeSign":true)")), "true");
    EXPECT_EQ(Result("setChangeSign", Named(probe, R"("changeSign":true)")), "true") << "the value it already has";
    const QString on = Event(control, QStringLiteral("ChangeSignChanged"),
                             QStringLiteral("SensorEUID: %1, changeSign: 1").arg(quoted));
    // Two requests with the same value give two identical events, so an event is not proof that
    // the value changed.
    EXPECT_EQ(Scripts().mid(before), (QStringList{on, on}));
    EXPECT_TRUE(OnEngineValue<bool>([probe] { return probe->GetChangeSign(); }));

    EXPECT_EQ(Result("toggleChangeSign", Named(probe)), "true");
    // The switch was on, so toggling reports 0.
    EXPECT_EQ(Scripts().last(), Event(control, QStringLiteral("ChangeSignChanged"),
                                      QStringLiteral("SensorEUID: %1, changeSign: 0").arg(quoted)));
    EXPECT_FALSE(OnEngineValue<bool>([probe] { return probe->GetChangeSign(); }));
}

TEST_F(SensorHandlerTest, ZeroOnStartIsAnnouncedAndASensorWithoutTheSwitchIsOnlySet)
{
    const ExperimentUID control = MakeViewModels();
    // Sensor 8 lacks the catalogue's CanChangeSign attribute, which sensor 7 has.
    TorvuSensor* plain = PlugAlone(8);
    const QString quoted = QStringLiteral("'%1'").arg(plain->GetUniqueID().toString());
    const int before = Scripts().size();
    EXPECT_EQ(Result("setZeroEnabledStatus", Named(plain, R"("enabledStatus":false)")), "true");
    EXPECT_FALSE(OnEngineValue<bool>([plain] { return plain->GetZeroOnStart(); }));
    EXPECT_EQ(Scripts().mid(before),
              QStringList{Event(control, QStringLiteral("ZeroOnStartChanged"),
                                QStringLiteral("SensorEUID: %1, ZeroOnStart: 0").arg(quoted))});

    // No change-sign switch: toggling does nothing, setting still announces the value read back.
    EXPECT_EQ(Result("toggleChangeSign", Named(plain)), "false");
    // The count has not moved, so a refused toggle raises no event.
    EXPECT_EQ(Scripts().size(), before + 1);
    // The answer is true although the sign does not change. The event below shows the real state,
    // 0, because it carries the value read back and not the one requested.
    EXPECT_EQ(Result("setChangeSign", Named(plain, R"("changeSign":true)")), "true");
    EXPECT_EQ(Scripts().last(), Event(control, QStringLiteral("ChangeSignChanged"),
                                      QStringLiteral("SensorEUID: %1, changeSign: 0").arg(quoted)));
}

TEST_F(SensorHandlerTest, WithoutTheExperimentControlViewModelTheEventsComeFromTheNullId)
{
    // MakeViewModels is left out on purpose, so there is no view model to supply a source id.
    TorvuSensor* probe = PlugAlone(7);
    const int before = Scripts().size();
    EXPECT_EQ(Result("setZeroEnabledStatus", Named(probe, R"("enabledStatus":true)")), "true");
    // Fatal, because the next check reads the last script and would otherwise look at an older
    // one.
    ASSERT_EQ(Scripts().size(), before + 1);
    EXPECT_TRUE(Scripts().last().startsWith(
            QStringLiteral("(new EventManager()).Raise('{00000000-0000-0000-0000-000000000000}','ZeroOnStartChanged',")));
}

TEST_F(SensorHandlerTest, TheConfigurationObjectReportsTheLastOfItsFirstFourSteps)
{
    TorvuSensor* turns = PlugAlone(21131);
    TorvuSensor* probe = PlugAlone(7);
    struct Case
    {
        // The JSON value placed after "sensorConfigInfo":, written with its own braces.
        std::string config;
        std::string result;
    };
    // Only the resolution: set, but the answer stays false.
    EXPECT_EQ(Result("setSensorConfigInfo", Named(turns, R"("sensorConfigInfo":{"resolution":720})")), "false");
    // The resolution is stored even though the request answered false, so a caller cannot take
    // that answer as proof that nothing changed.
    EXPECT_EQ(OnEngineValue<int>([turns] { return turns->GetResolution(); }), 720);
    // A rotation distance needs the linear-scale member beside it.
    EXPECT_EQ(Result("setSensorConfigInfo", Named(turns, R"("sensorConfigInfo":{"rtnDistance":0.3})")), "false");
    // The distance alone is passed over, so the sensor keeps its earlier value.
    EXPECT_NE(OnEngineValue<double>([turns] { return turns->GetRotationDistance(); }), 0.3);
    EXPECT_EQ(Result("setSensorConfigInfo",
                     Named(turns, R"("sensorConfigInfo":{"rtnLinScale":1,"rtnDistance":0.3,"changeSign":false})")),
              "true");
    // The request also held changeSign, so its answer of true does not by itself show that the
    // distance was set; this reads it back.
    EXPECT_EQ(OnEngineValue<double>([turns] { return turns->GetRotationDistance(); }), 0.3);

    // Each step that runs overwrites the answer of the one before. With changeSign and gainValue
    // the probe, which has no gains, ends in false; adding shouldZero runs a later step and turns
    // it to true. A changeSign of 1 is no boolean, so that step is skipped and the initial false
    // stands. An empty property list still counts as a step and answers false.
    const Case cases[] = {
        {R"({"changeSign":true})", "true"},
        {R"({"changeSign":1})", "false"},
        {R"({"changeSign":1,"shouldZero":false})", "true"},
        {R"({"changeSign":true,"propertyInfoList":[]})", "false"},
        {R"({"changeSign":true,"gainValue":10})", "false"},
        {R"({"changeSign":true,"gainValue":10,"shouldZero":true})", "true"},
        {R"({"propertyInfoList":"not a list"})", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_EQ(Result("setSensorConfigInfo", Named(probe, R"("sensorConfigInfo":)" + c.config)), c.result);
    }
}

TEST_F(SensorHandlerTest, PropertiesFindTheirConstantOrFallBackToDistanceOrGain)
{
    TorvuSensor* cart = PlugAlone(2033);
    TorvuSensor* rotary = PlugAlone(2047);
    TorvuSensor* turns = PlugAlone(21131);
    // As a loaded sensor has them: its linear scales.
    OnEngine([turns] { turns->SetSpecialSettings(); });
    TorvuSensor* plain = PlugAlone(8);
    // Sends a property list as the only member of the configuration, so the answer comes from the
    // list and not from another step.
    const auto Set = [this](TorvuSensor* sensor, const std::string& list) {
        return Result("setSensorConfigInfo", Named(sensor, R"("sensorConfigInfo":{"propertyInfoList":)" + list + "}"));
    };
    const auto Constant = [this](TorvuSensor* sensor, int id) {
        return OnEngineValue<double>([=] { return sensor->GetMeasurement(id)->GetConstantValue(); });
    };

    // -1 names the first constant; the cart only ever takes its constant 102.
    EXPECT_EQ(Set(cart, R"([{"measID":-1,"value":4.5}])"), "true");
    // The catalogue lists 101 before 102, yet the value arrives in 102 and 101 keeps its 1.0.
    EXPECT_EQ(Constant(cart, 102), 4.5);
    EXPECT_EQ(Constant(cart, 101), 1.0);
    EXPECT_EQ(Set(cart, R"([{"measID":101,"value":9}])"), "false") << "101 is no property of the cart";

    // The rotary sensor takes the constant and its rotation distance; the custom value only reaches the constant.
    EXPECT_EQ(Set(rotary, R"([{"measID":101,"value":0.7,"customValue":0.9}])"), "true");
    EXPECT_EQ(Constant(rotary, 101), 0.9);
    EXPECT_EQ(OnEngineValue<double>([rotary] { return rotary->GetRotationDistance(); }), 0.7);
    EXPECT_EQ(Constant(rotary, 100), 0.7) << "its distance constant follows the rotation distance";

    // Without a constant: the linear scale takes the value, a plain sensor nothing.
    EXPECT_EQ(Set(turns, R"([{"measID":5,"value":0.2}])"), "true");
    EXPECT_EQ(OnEngineValue<double>([turns] { return turns->GetRotationDistance(); }), 0.2);
    EXPECT_EQ(Set(plain, R"([{"measID":5,"value":0.2}])"), "false");

    // Elements without both members are skipped; the last qualifying one answers.
    EXPECT_EQ(Set(cart, R"([{"measID":102,"value":3},{"measID":"x","value":1},{"value":2}])"), "true");
    EXPECT_EQ(Constant(cart, 102), 3.0);
    // Neither element qualifies: one has no value, the other an id that is not whole. With nothing
    // applied the answer stays false.
    EXPECT_EQ(Set(cart, R"([{"measID":102},{"measID":1.5,"value":1}])"), "false");
    // The second element fails and decides the answer, but the first is not undone: 102 holds 6
    // afterwards.
    EXPECT_EQ(Set(cart, R"([{"measID":102,"value":6},{"measID":7,"value":1}])"), "false");
    EXPECT_EQ(Constant(cart, 102), 6.0);
}

// An amplifier (20000 to 20299) without a matching constant takes the value,
// truncated toward zero, as its analog gain; a value no int holds sets nothing.
TEST_F(SensorHandlerTest, AnAmplifiersPropertyBecomesItsGainTruncatedTowardZero)
{
    TorvuSensor* amplifier = PlugAlone(20005);
    // A precondition for the whole table, since without gain settings the values below would have
    // nowhere to go.
    ASSERT_TRUE(OnEngineValue<bool>([amplifier] { return amplifier->HasGainSettings(); }));
    // The index is the gain index expected after the row. The rows share one amplifier, so a
    // refused value expects the index left by the row before it.
    struct Case
    {
        const char* value;
        const char* result;
        int index;
    };
    // The values 10, 100 and 1000 select the indexes 1, 2 and 3, and the other accepted values
    // select 0. 10.9 is cut to 10 and gives index 1, and -0.5 is cut to 0 and is accepted. -2.9
    // becomes -2, which is refused, so the index stays at the 2 set by "100". 2147483647.5 still
    // fits an int after truncation, while 2147483648 does not.
    const Case cases[] = {
        {"10.9", "true", 1},   {"1000.99", "true", 3}, {"2.9", "true", 0},    {"100", "true", 2},
        {"-2.9", "false", 2},  {"-0.5", "true", 0},    {"1e12", "false", 0},  {"-1e12", "false", 0},
        {"2147483647.5", "true", 0}, {"2147483648", "false", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Result("setSensorConfigInfo",
                         Named(amplifier, std::string(R"("sensorConfigInfo":{"propertyInfoList":[{"measID":3,"value":)")
                                                  + c.value + "}]}")),
                  c.result);
        EXPECT_EQ(OnEngineValue<int>([amplifier] { return amplifier->GetGainIndex(); }), c.index);
    }
    // The constant request follows the same rules.
    OnEngine([amplifier] { amplifier->SetGainIndex(2); });
    EXPECT_EQ(Result("setMeasurementConstantValue", Named(amplifier, R"("value":1e12)")), "false");
    // 10.5 is cut to 10, which moves the index from 2 to 1.
    EXPECT_EQ(Result("setMeasurementConstantValue", Named(amplifier, R"("value":10.5)")), "true");
    EXPECT_EQ(OnEngineValue<int>([amplifier] { return amplifier->GetGainIndex(); }), 1);
    // Values no request can carry.
    OnEngine([this, amplifier] {
        // JSON has no form for NaN or the infinities, so these values are passed directly to the
        // function that the requests end in.
        VLSSensor* record = mShim->GetSensorFromSensorEUID(amplifier->GetUniqueID());
        // An empty collection means that no constant can match, which leads the call to the gain.
        Zelka::MeasurementInfoCollection none;
        for (double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()})
            EXPECT_FALSE(SensorProperties::ProcessSensorPropertyValue(record, none, 3, value, false, 0.0));
        // Still the index that the 10.5 above selected, so none of the three values reached the
        // gain.
        EXPECT_EQ(amplifier->GetGainIndex(), 1);
        // A null record is refused and not dereferenced.
        EXPECT_FALSE(SensorProperties::ProcessSensorPropertyValue(nullptr, none, 3, 1.0, false, 0.0));
    });
}

TEST_F(SensorHandlerTest, TimerPropertiesAreReadAndWritten)
{
    TorvuSensor* cart = PlugAlone(2033);
    TorvuSensor* plain = PlugAlone(8);
    // A sensor without timer constants gives an empty list and still true, whereas a request
    // without any sensor, further down, has no list at all.
    EXPECT_EQ(Json(Ask("getTimerProperties", Named(plain))),
              R"({"jsonrpc":"2.0","id":"s1","timerVariables":[],"result":true})");
    EXPECT_EQ(Json(Ask("getTimerProperties", Named(cart))),
              R"({"jsonrpc":"2.0","id":"s1","timerVariables":[1.0,2.0],"result":true})");
    EXPECT_EQ(Json(Ask("getTimerProperties")), R"({"jsonrpc":"2.0","id":"s1","result":true})");
    // Not an array: nothing is called and the answer stays true.
    EXPECT_EQ(Result("setTimerProperties", Named(cart, R"("timerVariables":"x","timerType":3)")), "true");
    EXPECT_EQ(OnEngineValue<double>([cart] { return cart->GetMeasurement(101)->GetConstantValue(); }), 1.0);
    // A timing configuration outside the table answers for the whole request.
    EXPECT_EQ(Result("setTimerProperties",
                     Named(cart, R"("timerVariables":"x","timerType":3,"UKTimingConfiguration":[9,9,9])")),
              "false");
}

TEST_F(SensorHandlerTest, AdaptersAndZeroingReachTheShim)
{
    // Has to come before the first sensor is plugged in, since the answer depends on there being
    // none.
    EXPECT_EQ(Result("zeroAllSensors"), "false") << "no sensors";
    TorvuSensor* probe = PlugAlone(7);
    const std::string zeroed = Result("zeroSensor", Named(probe));
    // Both answers are accepted; the check is just that the request reaches the shim and gives a
    // boolean.
    EXPECT_TRUE(zeroed == "true" || zeroed == "false") << zeroed;
    EXPECT_EQ(Result("initializeSensors"), "true") << "sensors, none waiting";
    EXPECT_EQ(Result("configureChannelAsSensor", R"({"channelID":98,"sensorId":7})"), "false")
            << "no universal interface";
    // A sensor that is no adapter is not turned into another.
    const rapidjson::Document adapted = Ask("configureAdapterAsSensor", Named(probe, R"("sensorId":8)"));
    // The value of the result is left open. What matters is that no sensorEUID comes back, since
    // that would announce a converted sensor.
    ASSERT_TRUE(adapted.HasMember("result")) << Json(adapted);
    EXPECT_FALSE(adapted.HasMember("sensorEUID"));
    EXPECT_TRUE(IsBare(Ask("dismissAdapterSensor", R"({"channelID":198,"inHomeScreen":false})")));
    EXPECT_TRUE(IsBare(Ask("dismissAdapterSensor", Named(probe, R"("inHomeScreen":true)"))));
    // The reply is the bare envelope whether or not a sensor was found, so the effect is read from
    // the shim's own record.
    EXPECT_TRUE(OnEngineValue<bool>([this, probe] { return mShim->GetSensorFromSensorEUID(probe->GetUniqueID())->mDismissed; }));
}

TEST_F(SensorHandlerTest, TheToolsThePageMayOfferComeFromTheInterfacesInAFixedOrder)
{
    // Compared as text, so the order of the members is checked along with their values.
    const char* none = R"({"sigGenAllowed":false,"scopeAllowed":false,"fftAllowed":false,"breezelAllowed":false,)"
                       R"("rotavoAllowed":false,"vectorDisplayAllowed":false,"lobrexAllowed":false,)"
                       R"("meltTempAllowed":false,"gmCounterAllowed":false,"compassAllowed":false})";
    // Without any interface each of the tools is refused.
    EXPECT_EQ(Result("querySensorDisplayAllowed"), none);

    struct Case
    {
        int type;
        // The names of the permitted tools joined by commas in reply order; empty when the
        // interface permits none.
        const char* allowed;
    };
    const Case cases[] = {
        {1031, "scopeAllowed,fftAllowed"}, {1040, "fftAllowed"},      {1052, "scopeAllowed,fftAllowed"},
        {1053, ""},                        {1036, "fftAllowed,compassAllowed"}, {1064, "gmCounterAllowed"},
        {1065, "meltTempAllowed"},         {1030, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // One interface at a time: it is removed at the end of the row, or its tools would be
        // added to those of the next row.
        FakeWiredInterface* interface = AddInterface(c.type);
        const rapidjson::Document reply = Ask("querySensorDisplayAllowed");
        QStringList allowed;
        // Walks the members in the order of the reply, so the joined names also depend on that
        // order.
        for (auto it = reply["result"].MemberBegin(); it != reply["result"].MemberEnd(); ++it)
            if (it->value.GetBool())
                allowed << QString::fromLatin1(it->name.GetString());
        EXPECT_EQ(allowed.join(','), QString::fromLatin1(c.allowed));
        OnEngine([this, interface] { mHardware->RemoveInterface(interface, false, false); });
    }
}

TEST_F(SensorHandlerTest, TheComputersSoundSensorAllowsTheScopeOnlyWhileItIsOn)
{
    FakeWiredInterface* computer = AddInterface(23);
    TorvuSensor* sound = Plug(computer, 2014);
    // Plug has already recorded the failure; leaving here avoids using a null sensor further down.
    if (!sound)
        return;
    // Asks again on each call, so a change of the sensor's state shows without setting anything up
    // anew.
    const auto Scope = [this] { return Ask("querySensorDisplayAllowed")["result"]["scopeAllowed"].GetBool(); };
    EXPECT_TRUE(Scope());
    // The sensor stays plugged in and is just turned off, so its mere presence does not permit the
    // scope.
    OnEngine([sound] { sound->SetSensorTurnedOn(false); });
    EXPECT_FALSE(Scope());
}

TEST_F(SensorHandlerTest, AnAttachedSignalGeneratorAllowsGeneratorScopeAndSpectrum)
{
    OnEngine([this] {
        // Built by hand instead of with AddInterface, because both channels should be in place
        // before the interface is registered and announced.
        auto* interface = new FakeWiredInterface(ZData::InterfaceType::Enum(1051));
        interface->mConnectedToHardware = true;
        interface->AddChannel(4, QStringLiteral("V"), false, Zelka::ChannelType::JXAnalog);
        interface->AppendOutputChannel(Zelka::OutputDeviceType::Enum(9), false);
        mHardware->AddInterface(static_cast<TorvuInterface*>(interface));
        Zelka::InterfaceEventArgs args(interface);
        // Registering the interface is followed by an explicit connection event, and the check
        // after it confirms that the shim now has its output device.
        Zelka::Hardware()->InterfaceConnected.Raise(*Zelka::Hardware(), args);
    });
    // Fatal, because without an existing and enabled output the replies below would say nothing
    // about the generator.
    ASSERT_TRUE(OnEngineValue<bool>([this] {
        return mShim->mSigGenOutput->GetOutputDeviceExists() && mShim->mSigGenOutput->mOutputEnabled;
    }));
    const rapidjson::Document reply = Ask("querySensorDisplayAllowed");
    EXPECT_TRUE(reply["result"]["sigGenAllowed"].GetBool());
    EXPECT_TRUE(reply["result"]["scopeAllowed"].GetBool());
    EXPECT_TRUE(reply["result"]["fftAllowed"].GetBool());
    // Cached as not available: the interfaces decide.
    OnEngine([this] { mShim->mSigGenOutput->mOutputEnabled = false; });
    // The interface is still attached, but with the shim's flag cleared the generator is no longer
    // offered.
    EXPECT_FALSE(Ask("querySensorDisplayAllowed")["result"]["sigGenAllowed"].GetBool());
}

TEST_F(SensorHandlerTest, DeclinationConstantsAndStrings)
{
    TorvuSensor* constants = PlugAlone(3000);
    // The number is the datasheet id, not the id of a plugged sensor. Measurement 11 has a Value
    // but is RawAnalog, so it is left out. "not a number" is reported as 0.0 and does not drop its
    // entry, and the type "Const" counts the same as "Constant".
    EXPECT_EQ(Result("getSensorConfigurationInformation", R"({"sensorID":3000})"),
              R"({"params":[{"name":"Mass","units":"kg","value":2.5},{"name":"Length","units":"m","value":0.0},)"
              R"({"name":"Width","units":"cm","value":4.0}]})");
    EXPECT_EQ(Result("getDeclination", Named(constants)), R"({"Declination":0.0,"DeclinationTranslation":"Declination"})");
    EXPECT_EQ(Result("getSensorPropertyStrings"),
              R"([{"stringID":2369,"stringValue":"MotionRange"},{"stringID":2370,"stringValue":"MotionLong"},)"
              R"({"stringID":2371,"stringValue":"MotionShort"}])");
    // The flag is set directly on the shim, so the answer is tested without a file being written.
    OnEngine([this] { mShim->mWritingDataToFile = true; });
    EXPECT_EQ(Result("isWritingDataToFile"), "true");
}

TEST_F(SensorHandlerTest, TheFirstQriInterfaceDecides)
{
    // Added before the second interface, which is connected throughout. The answer follows this
    // one's state, false and then true, so a connected interface later in the list does not make
    // up for a disconnected first one.
    FakeWiredInterface* first = AddInterface(26);
    AddInterface(25);
    OnEngine([first] { first->mConnectedToHardware = false; });
    EXPECT_EQ(Result("isQriInterfaceConnected"), "false");
    OnEngine([first] { first->mConnectedToHardware = true; });
    EXPECT_EQ(Result("isQriInterfaceConnected"), "true");
}
