// The oscilloscope: trigger options into the hardware's trigger state, the
// plotted sensor's rate and the first data interface's frame mode; the
// switching off of unshown sensors while a recording is prepared; and the
// "Trigger" element of the experiment XML.
#include "ViewModels/DisplayFixture.h"

#include "viewmodels/ScopeViewModel.h"

#include "Interfaces/OnBoardSensorInterface.h"
#include "Sound/RecordingSoundDriver.h"

#include "Bundles/IDataBundle2D.h"
#include "Conditions/ICondition.h"
#include "FakeCondition.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Builds request 19 with a threshold of 0.25, mode 4 and one-shot on. The three arguments are
// spliced in as JSON text, so a source id has to bring its own quotation marks, and a test can
// pass null, a number or an array to get a mistyped member. By default the post-trigger length is
// 0.4 s and the rate 1000 Hz.
std::string Trigger(const std::string& dataLength = R"({"PreTrigger":0.01,"PostTrigger":0.4})",
                    const std::string& sampleRate = R"({"Value":1000,"UnitType":7936})",
                    const std::string& source = "\"\"")
{
    return std::string(R"({"Function":19,"TriggerOptions":{"SwitchingDataSource":)") + source
           + R"(,"Threshold":{"Value":0.25,"UnitType":4096},"TriggerMode":4,"FrameMode":1,"DataLength":)"
           + dataLength + R"(,"OneShot":true,"SampleRate":)" + sampleRate + "}}";
}

} // namespace

class ScopeTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        mScope = std::make_unique<ScopeViewModel>(ExperimentUID(QUuid::createUuid()));
        // Request 39 with a null id makes a plot area and answers with its id. AddAxis puts every
        // y axis into this area, so the id must be there before a test body runs.
        mArea = JSONText::StringMember(AskResult(*mScope, R"({"Function":39,"PlotAreaID":null})"), "PlotAreaID");
        ASSERT_FALSE(mArea.empty());
        const ZDataToken time = mRepository->GetTimeDataToken();
        // Request 1 puts time on the x axis for every test. The test of user-entered lines depends
        // on it: its line must use the index in spite of this axis.
        AskResult(*mScope, "{\"Function\":1,\"MeasurementEUID\":\"" + Braced(time.GetDataSourceID())
                                   + "\",\"UnitType\":256,\"AxisID\":null}");
    }
    void TearDown() override
    {
        // The scope goes before the base fixture does, in the reverse order of SetUp.
        mScope.reset();
        DisplayTest::TearDown();
    }

    // A y axis showing the measurement; its id.
    std::string AddAxis(const ExperimentUID& measurement, int unit)
    {
        // The unit is sent as a number, so callers cast the measurement's own unit type. An axis
        // made here shows the measurement but has no run connected; request 4 does that.
        return JSONText::StringMember(AskResult(*mScope, "{\"Function\":2,\"UnitType\":" + std::to_string(unit)
                                                                 + ",\"PlotAreaID\":\"" + mArea
                                                                 + "\",\"MeasurementEUID\":\"" + Braced(measurement)
                                                                 + "\"}"),
                                      "AxisID");
    }
    // A y axis with run 1 of the sensor connected: one data interface.
    void PlotSensorRun(const Sensor& sensor)
    {
        // The axis is made first, then the run is recorded and connected as run 1. The number is
        // fixed, so this has to be the first recording of a test.
        const std::string axis = AddAxis(sensor.mHardware->GetExperimentUID(), int(sensor.mHardware->GetUnitType()));
        RecordRun(sensor, {{0.0, 1.0}, {0.01, 2.0}});
        const rapidjson::Document connected =
                AskResult(*mScope, "{\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + axis + "\"}");
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(connected.IsObject() && connected.HasMember("DataInterfaceID")) << Ask(*mScope, "{}");
        ASSERT_EQ(mScope->GetBundles().size(), 1);
    }

    std::unique_ptr<ScopeViewModel> mScope;
    std::string mArea;
};

TEST_F(ScopeTest, TheFramesAreCompleteBelowHalfASecondOfPostTrigger)
{
    struct Case
    {
        // The limit of 0.5 s itself already belongs to the second group: 0.4999 gives complete
        // frames and 0.5 does not. NaN does not compare as less than the limit, so it falls into
        // the second group too.
        double post;
        ZData::FrameMode::Enum expected;
    } const cases[] = {{0.0, ZData::FrameMode::CompleteFrame},
                       {0.4, ZData::FrameMode::CompleteFrame},
                       {0.4999, ZData::FrameMode::CompleteFrame},
                       {0.5, ZData::FrameMode::AsDataIsAvailable},
                       {3.0, ZData::FrameMode::AsDataIsAvailable},
                       {std::nan(""), ZData::FrameMode::AsDataIsAvailable}};
    for (const Case& c : cases) {
        TriggerOptions options;
        options.mDataLength.mPostTrigger = ZDuration(c.post, ZData::UnitType::Seconds);
        EXPECT_EQ(mScope->GetFrameMode(options), c.expected) << c.post;
    }
    TriggerOptions imaginary;
    // The default post-trigger length of 0.0035 s is below the limit, so it is the state of the
    // value and not its number that decides here.
    imaginary.mDataLength.mPostTrigger.SetState(ZDataValue::KindImaginary);
    EXPECT_EQ(mScope->GetFrameMode(imaginary), ZData::FrameMode::AsDataIsAvailable);
}

// A sensor measurement on the first y axis: the rate and the periods come from its sensor.
TEST_F(ScopeTest, TriggerOptionsReachTheBundleTheSensorAndTheTriggerState)
{
    const Sensor sensor = AddSensor("Voltage", 2001, 0.01);
    // Limits of its own for the sensor, so that the reply can be seen to take them from it;
    // without a sensor on an axis both are 0, as the next test shows.
    sensor.mSensor->mFastestPeriod = 0.0001;
    sensor.mSensor->mSlowestPeriod = 60.0;
    PlotSensorRun(sensor);
    // The hardware is marked as sampling so that the trigger has something to stop and restart.
    // Both logs are emptied afterwards, because the recording in PlotSensorRun may have left
    // entries in them.
    mHardware->mSampling = true;
    mHardware->mSamplingCalls.clear();
    sensor.mSensor->mPeriodsSet.clear();

    const std::string reply = Ask(*mScope, Trigger());
    // The reply is compared with its order and indentation. SampleRate comes back in the unit of
    // the request, 1000 Hz, while the two limits are the sensor's periods in seconds.
    EXPECT_NE(reply.find("\"result\": {\n        \"SampleRate\": 1000.0,\n        \"FastestSampleRate\": 0.0001,\n"
                         "        \"SlowestSampleRate\": 60.0,\n        \"ReturnValue\": true\n    }"),
              std::string::npos)
            << reply;
    EXPECT_EQ(mScope->GetBundles().first()->GetBurstMode(), ZData::FrameMode::CompleteFrame);
    ExperimentControls::ISensorSettings* settings = Settings()->GetSensorSettings().value(sensor.mSensor->GetUniqueID());
    ASSERT_NE(settings, nullptr);
    // The settings hold a period, not a rate: 1000 Hz becomes 1 / 1000 = 0.001 s, and the unit
    // changes with it.
    EXPECT_DOUBLE_EQ(settings->GetSamplingRate().GetValue(), 0.001);
    EXPECT_EQ(settings->GetSamplingRate().GetUnit(), ZData::UnitType::Seconds);
    EXPECT_EQ(sensor.mSensor->mPeriodsSet, std::vector<double>({0.001})) << "through the trigger state";

    const TorvuTriggerState& trigger = mHardware->mTriggerState;
    EXPECT_EQ(trigger.mMode, int(ZData::TriggerMode::IsAbove));
    EXPECT_TRUE(trigger.GetScopeMode());
    // The request asked for 0.01 s before the trigger and for one shot. Neither reaches the
    // hardware state, but both are found in the options the scope keeps, checked further down.
    EXPECT_DOUBLE_EQ(trigger.mPreTriggerSize, 0.0) << "the pre-trigger length stays the page's";
    EXPECT_DOUBLE_EQ(trigger.mPostTriggerSize, 0.4);
    EXPECT_DOUBLE_EQ(trigger.mLevel, 0.25) << "not converted";
    EXPECT_FALSE(trigger.mOneShot);
    // The rate, the mode, the level and the lengths all change within a single stop and start. A
    // pair for each change would show up here as a longer list.
    EXPECT_EQ(mHardware->mSamplingCalls, QStringList({"stop", "start"})) << "stopped once around every change";

    const TriggerOptions& kept = mScope->GetTriggerOptions();
    EXPECT_TRUE(kept.mOneShot);
    EXPECT_DOUBLE_EQ(kept.mDataLength.mPreTrigger.GetValue(), 0.01);
    // The kept options have the rate in the unit the page sent; the conversion to a period is made
    // for the sensor only.
    EXPECT_EQ(kept.mSampleRate.GetUnit(), ZData::UnitType::Hertz);

    // Half a second of post-trigger data: the frames come as the data do.
    Ask(*mScope, Trigger(R"({"PreTrigger":0,"PostTrigger":0.5})", R"({"Value":0.002,"UnitType":256})"));
    EXPECT_EQ(mScope->GetBundles().first()->GetBurstMode(), ZData::FrameMode::AsDataIsAvailable);
    // This rate was sent in seconds, so 0.002 is already a period and reaches the sensor as it is.
    EXPECT_DOUBLE_EQ(sensor.mSensor->mPeriodsSet.back(), 0.002);
}

TEST_F(ScopeTest, WithoutASensorOnAnAxisThePeriodsAreZeroAndTheHardwareStillGetsTheTrigger)
{
    // No y axis has been added yet, so there is no sensor to ask for its periods. The rate is
    // returned as sent, 0.25 s, and both limits are 0.
    const std::string reply = Ask(*mScope, Trigger(R"({"PreTrigger":0,"PostTrigger":0.1})",
                                                   R"({"Value":0.25,"UnitType":256})"));
    EXPECT_NE(reply.find("\"SampleRate\": 0.25,\n        \"FastestSampleRate\": 0.0,\n        "
                         "\"SlowestSampleRate\": 0.0,\n        \"ReturnValue\": true"),
              std::string::npos)
            << reply;
    // The trigger goes to the hardware even though no axis has a sensor on it.
    EXPECT_EQ(mHardware->mTriggerState.mMode, int(ZData::TriggerMode::IsAbove));
    EXPECT_DOUBLE_EQ(mHardware->mTriggerState.mPostTriggerSize, 0.1);
    EXPECT_TRUE(mHardware->mSamplingCalls.isEmpty()) << "not sampling: nothing stopped or started";

    // A column on the axis is no sensor either.
    const ZDataToken column = mRepository->AddUserEnteredData(QStringLiteral("Height"), ZData::DataType::Numeric, true);
    // Now an axis exists, but the measurement on it is a user-entered column, which has no sensor
    // behind it. The result must be the same as with no axis at all.
    AddAxis(column.GetDataSourceID(), int(column.GetUnitOfMeasure()));
    const rapidjson::Document result = AskResult(*mScope, Trigger());
    EXPECT_DOUBLE_EQ(result["SampleRate"].GetDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(result["FastestSampleRate"].GetDouble(), 0.0);
    EXPECT_DOUBLE_EQ(result["SlowestSampleRate"].GetDouble(), 0.0);
}

// The built-in sound input takes only the rates it offers: the scope reports the one it uses.
TEST_F(ScopeTest, TheSoundSensorSnapsToARateItsInputOffers)
{
    OstranaTest::RecordingSoundDriver sound;
    // The request below asks for 20000 Hz. Of these rates 22050 is 2050 away and 8000 is 12000
    // away, so the result tells snapping from passing the rate through.
    sound.mRates = {8000, 22050, 44100};
    OnBoardSensorInterface onBoard;
    onBoard.SetSoundDriver(&sound);
    mHardware->mTriggerState.SetScopeMode(true);
    // The scope knows the sound sensor by this id; the other built-in sensor in the recording test
    // has a different one and is treated differently.
    const Sensor microphone = AddSensor("Microphone", ScopeViewModel::kSoundSensorID, 0.001);
    microphone.mSensor->mHostInterface = &onBoard;
    microphone.mSensor->mOnboard = true;
    // The fake sensor has its periods checked by the sound interface, which is how a requested
    // period turns into one the driver offers.
    microphone.mSensor->mValidatePeriod = [&onBoard](double period) { return onBoard.SnapSoundPeriod(period); };
    AddAxis(microphone.mHardware->GetExperimentUID(), int(microphone.mHardware->GetUnitType()));

    const rapidjson::Document result = AskResult(*mScope, Trigger(R"({"PreTrigger":0,"PostTrigger":0.05})",
                                                                  R"({"Value":20000,"UnitType":7936})"));
    EXPECT_DOUBLE_EQ(result["SampleRate"].GetDouble(), 22050.0) << "the nearest offered rate, in hertz";
    EXPECT_DOUBLE_EQ(microphone.mSensor->GetSamplePeriod(true), 1.0 / 22050);
    // One frame call and then one trigger call. The frame carries the post-trigger length and the
    // snapped period rather than the requested one; the trigger carries the mode and the threshold
    // of the request.
    ASSERT_EQ(sound.mLog.size(), 2);
    EXPECT_EQ(sound.mLog[0], QStringLiteral("frame 0.05 %1").arg(1.0 / 22050));
    EXPECT_EQ(sound.mLog[1], QStringLiteral("trigger 4 0.25"));

    // A period the input takes as it is stays the page's.
    const rapidjson::Document exact = AskResult(*mScope, Trigger(R"({"PreTrigger":0,"PostTrigger":0.05})",
                                                                 R"({"Value":8000,"UnitType":7936})"));
    // 8000 Hz is a period of 0.000125 s, which is on the list, so the number of the request comes
    // back unchanged.
    EXPECT_DOUBLE_EQ(exact["SampleRate"].GetDouble(), 8000.0);
}

TEST_F(ScopeTest, AMistypedOrIncompleteTriggerIsRefusedAndChangesNothing)
{
    // A valid trigger comes first and leaves 0.4 s as the post-trigger length. The refused
    // requests carry 0.1 or no length at all, so one that was applied even in part would change
    // the number checked in the loop.
    Ask(*mScope, Trigger());
    // Among these are a missing length, a text for a number, a fractional unit, a quantity without
    // its unit, a number as the source and an array in place of the options.
    const std::string wrong[] = {
        Trigger(R"({"PreTrigger":0.01})"),
        Trigger(R"({"PreTrigger":"0","PostTrigger":0.1})"),
        Trigger(R"({"PreTrigger":0,"PostTrigger":0.1})", R"({"Value":10,"UnitType":1.5})"),
        Trigger(R"({"PreTrigger":0,"PostTrigger":0.1})", R"({"Value":10})"),
        Trigger(R"({"PreTrigger":0,"PostTrigger":0.1})", R"({"Value":10,"UnitType":256})", "7"),
        R"({"Function":19,"TriggerOptions":[]})",
        R"({"Function":"19"})",
    };
    for (const std::string& request : wrong) {
        const std::string reply = Ask(*mScope, request);
        EXPECT_TRUE(IsInvalidParams(reply)) << request << "\n" << reply;
        EXPECT_DOUBLE_EQ(mScope->GetTriggerOptions().mDataLength.mPostTrigger.GetValue(), 0.4) << request;
    }
    // Leaving TriggerOptions out gives a reply without a result. Sending it as null counts as
    // mistyped and is refused, as the next test shows.
    EXPECT_FALSE(HasResult(Ask(*mScope, R"({"Function":19})"))) << "a missing member: nothing";
    EXPECT_FALSE(HasResult(Ask(*mScope, R"({"Function":0})")));
    EXPECT_FALSE(HasResult(Ask(*mScope, R"({})")));
}

TEST_F(ScopeTest, ATriggerWithAMemberOfItsQuantitiesOrLengthOfAnotherKindIsRefused)
{
    Ask(*mScope, Trigger());
    // Every member is checked for its kind: null does not stand for a number, a quantity or a
    // source id, an array does not stand for the lengths, and the number 1 does not stand for true
    // in OneShot.
    const std::string wrong[] = {
        Trigger(R"({"PreTrigger":0,"PostTrigger":null})"),
        Trigger(R"({"PreTrigger":0,"PostTrigger":0.1})", R"({"Value":"10","UnitType":256})"),
        Trigger(R"({"PreTrigger":0,"PostTrigger":0.1})", "null"),
        Trigger(R"([0,0.1])"),
        Trigger(R"({"PreTrigger":0,"PostTrigger":0.1})", R"({"Value":10,"UnitType":256})", "null"),
        R"({"Function":19,"TriggerOptions":{"SwitchingDataSource":"","Threshold":{"Value":0.25},"TriggerMode":4,)"
        R"("FrameMode":1,"DataLength":{"PreTrigger":0,"PostTrigger":0.1},"OneShot":true,)"
        R"("SampleRate":{"Value":10,"UnitType":256}}})",
        R"({"Function":19,"TriggerOptions":{"SwitchingDataSource":"","Threshold":{"Value":0.25,"UnitType":4096},)"
        R"("TriggerMode":4,"FrameMode":1,"DataLength":{"PreTrigger":0,"PostTrigger":0.1},"OneShot":1,)"
        R"("SampleRate":{"Value":10,"UnitType":256}}})",
        R"({"Function":19,"TriggerOptions":null})",
    };
    for (const std::string& request : wrong) {
        const std::string reply = Ask(*mScope, request);
        EXPECT_TRUE(IsInvalidParams(reply)) << request << "\n" << reply;
        // Again the 0.4 of the valid trigger, and not the 0.1 these requests carry.
        EXPECT_DOUBLE_EQ(mScope->GetTriggerOptions().mDataLength.mPostTrigger.GetValue(), 0.4) << request;
    }
}

TEST_F(ScopeTest, FollowingRecordingPreparationIsOneSubscription)
{
    ExperimentControls::IExperimentControl* control = mControl;
    // The count is taken first because other parts may follow this event as well; the test looks
    // at the difference only.
    const int before = control->PrepareHardwareForRecording.GetDelegateCount();
    EXPECT_EQ(Ask(*mScope, R"({"Function":44})").find("\"result\": {}") != std::string::npos, true);
    // Request 44 again while already subscribed. A second delegate would make the scope handle
    // each preparation twice.
    Ask(*mScope, R"({"Function":44})");
    EXPECT_EQ(control->PrepareHardwareForRecording.GetDelegateCount(), before + 1);
    Ask(*mScope, R"({"Function":45})");
    EXPECT_EQ(control->PrepareHardwareForRecording.GetDelegateCount(), before);
    // Request 45 without a subscription must not take away somebody else's delegate, so the count
    // stays at its start value.
    Ask(*mScope, R"({"Function":45})");
    EXPECT_EQ(control->PrepareHardwareForRecording.GetDelegateCount(), before);
    Ask(*mScope, R"({"Function":44})");
    // The scope is destroyed while it is subscribed. A delegate left behind would be called on an
    // object that no longer exists.
    mScope.reset();
    EXPECT_EQ(control->PrepareHardwareForRecording.GetDelegateCount(), before) << "gone with the view model";
}

TEST_F(ScopeTest, PreparingARecordingSwitchesOffWhatTheScopeDoesNotShow)
{
    const Sensor shown = AddSensor("Voltage", 2001);
    const Sensor trigger = AddSensor("Current", 2002);
    const Sensor other = AddSensor("Force", 2003);
    // A second measurement on the same sensor, to show that measurements are switched one by one
    // and the sensor is set along with each of them.
    OstranaTest::FakeMeasurement* second = Announce(other.mSensor, "Force two", "2", 2);
    const Sensor builtIn = AddSensor("Light", 2012);
    builtIn.mSensor->mOnboard = true;
    const Sensor microphone = AddSensor("Microphone", ScopeViewModel::kSoundSensorID);
    microphone.mSensor->mOnboard = true;
    // Only the Voltage measurement gets an axis. Every other one counts as not shown, including
    // the one that later becomes the switching source.
    AddAxis(shown.mHardware->GetExperimentUID(), int(shown.mHardware->GetUnitType()));
    // Without this request the scope does not follow the preparation of a recording, and nothing
    // below would be switched.
    Ask(*mScope, R"({"Function":44})");

    // No switching source: nothing is switched.
    Ask(*mScope, Trigger());
    RecordRun(shown, {{0.0, 1.0}});
    // The empty logs also matter for the second half, where each list is compared as a whole and
    // must hold the entries of the second recording only.
    for (OstranaTest::FakeMeasurement* m : {shown.mHardware, trigger.mHardware, other.mHardware, second})
        EXPECT_TRUE(m->mDisabledSet.empty()) << m->mName.toStdString();

    // The Current measurement becomes the switching source. It is on no axis, so it stays on for
    // being the source alone.
    Ask(*mScope, Trigger(R"({"PreTrigger":0,"PostTrigger":0.1})", R"({"Value":100,"UnitType":7936})",
                         "\"" + Braced(trigger.mHardware->GetExperimentUID()) + "\""));
    RecordRun(shown, {{0.0, 1.0}});
    EXPECT_EQ(shown.mHardware->mDisabledSet, std::vector<bool>({false}));
    EXPECT_EQ(trigger.mHardware->mDisabledSet, std::vector<bool>({false})) << "the source stays on";
    EXPECT_EQ(other.mHardware->mDisabledSet, std::vector<bool>({true}));
    EXPECT_EQ(second->mDisabledSet, std::vector<bool>({true}));
    // Both Force measurements are disabled, and the sensor is switched off once for each, hence
    // two entries of false.
    EXPECT_EQ(other.mSensor->mEnabledSet, std::vector<bool>({false, false})) << "once per measurement";
    EXPECT_EQ(shown.mSensor->mEnabledSet, std::vector<bool>({true}));
    EXPECT_TRUE(builtIn.mHardware->mDisabledSet.empty()) << "built-in sensors are never switched";
    EXPECT_TRUE(builtIn.mSensor->mEnabledSet.empty());
    // The microphone is marked as built in just like the light sensor; its id makes the
    // difference.
    EXPECT_EQ(microphone.mHardware->mDisabledSet, std::vector<bool>({true})) << "but the sound sensor is";
    EXPECT_EQ(microphone.mSensor->mEnabledSet, std::vector<bool>({false}));
}

// On a time axis user-entered values are plotted against their row number.
TEST_F(ScopeTest, AUserEnteredLineUsesTheIndexOnATimeAxis)
{
    ZUserEnteredDataMeasurement* column = Column(QStringLiteral("Height"), {1.0, 2.0});
    // The axis is made for the column itself, so the run connected below has to be one of the
    // column's own.
    const std::string axis = AddAxis(column->GetID(), int(column->GetDataToken().GetUnitOfMeasure()));
    QList<ZData::IDataInfo*> sets;
    column->GetDataSetList(sets, ZData::DataSetFilter::Enum(1));
    ASSERT_FALSE(sets.isEmpty());
    // The run number comes from the column's first data set instead of a fixed 1, since nothing
    // has been recorded in this test.
    const rapidjson::Document connected = AskResult(
            *mScope, "{\"Function\":4,\"RunNumber\":" + std::to_string(sets.first()->GetDataGroupNumber())
                             + ",\"AxisID\":\"" + axis + "\"}");
    ASSERT_EQ(mScope->GetBundles().size(), 1) << Ask(*mScope, "{}");
    // Input 1 is the column and input 0 the independent measurement. SetUp put time on the x axis,
    // yet input 0 has to be the index.
    EXPECT_EQ(int(mScope->GetBundles().first()->GetDataTokenForInput(1).GetDataSourceType()), 1001);
    // The bundle shows an independent measurement through a proxy of its kind.
    EXPECT_EQ(mScope->GetBundles().first()->GetDataTokenForInput(0).GetDataSourceType(),
              ZData::DataSourceType::IndexMeasurement);
}

TEST_F(ScopeTest, TheTriggerElementRoundTripsAndEveryOpenTellsThePage)
{
    const Sensor sensor = AddSensor("Voltage", 2001);
    // 0.125 is exact in binary, while 0.3 and 0.1 are not. The last two therefore show whether the
    // file keeps enough digits.
    Ask(*mScope, Trigger(R"({"PreTrigger":0.125,"PostTrigger":0.3})", R"({"Value":0.1,"UnitType":256})",
                         "\"" + Braced(sensor.mHardware->GetExperimentUID()) + "\""));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ViewModel"));
    mScope->Save(element);
    // The graph writes its part before the trigger is appended, so the trigger is the last child.
    const QDomElement trigger = element.lastChildElement();
    ASSERT_EQ(trigger.tagName(), QStringLiteral("Trigger"));
    EXPECT_EQ(element.firstChildElement().tagName(), QStringLiteral("YAxisList")) << "the graph's part first";
    EXPECT_EQ(trigger.attribute("TriggerEUID"), sensor.mHardware->GetExperimentUID().toString(QUuid::WithBraces));
    EXPECT_EQ(trigger.attribute("TriggerThreshold"), QStringLiteral("0.25"));
    EXPECT_EQ(trigger.attribute("TriggerThresholdUnitType"), QStringLiteral("4096"));
    EXPECT_EQ(trigger.attribute("TriggerMode"), QStringLiteral("4"));
    EXPECT_EQ(trigger.attribute("TriggerFrameMode"), QStringLiteral("1"));
    EXPECT_EQ(trigger.attribute("TriggerPreTriggerLength"), QStringLiteral("0.125"));
    // Seventeen significant digits, enough to get the same double back. The nearest double to 0.3
    // lies just below it, which gives this text.
    EXPECT_EQ(trigger.attribute("TriggerPostTriggerLength"), QStringLiteral("0.29999999999999999"));
    EXPECT_EQ(trigger.attribute("TriggerSampleRate"), QStringLiteral("0.10000000000000001"));
    EXPECT_EQ(trigger.attribute("TriggerSampleRateUnitType"), QStringLiteral("256"));
    // The one-shot flag was on when saving but is not written, so the reopened scope has it off.
    EXPECT_FALSE(trigger.hasAttribute("OneShot"));

    ScopeViewModel reopened{ExperimentUID(QUuid::createUuid())};
    const int updates = Events("TriggerOptionsUpdated").size();
    // The hardware is reset so that the 0.3 found after Open can only have come from Open, not
    // from the request above.
    mHardware->mTriggerState.HardReset();
    reopened.Open(element);
    const TriggerOptions& options = reopened.GetTriggerOptions();
    EXPECT_EQ(options.mSwitchingDataSource, sensor.mHardware->GetExperimentUID());
    // Compared for equality on purpose: a tolerance would hide digits lost in the file.
    EXPECT_EQ(options.mDataLength.mPostTrigger.GetValue(), 0.3) << "every digit read back";
    EXPECT_EQ(options.mSampleRate.GetValue(), 0.1);
    EXPECT_FALSE(options.mOneShot);
    EXPECT_DOUBLE_EQ(mHardware->mTriggerState.mPostTriggerSize, 0.3) << "applied at once";
    ASSERT_TRUE(Settle([&] { return Events("TriggerOptionsUpdated").size() == updates + 1; }));
    EXPECT_EQ(Events("TriggerOptionsUpdated").last(), QString()) << "no arguments";

    // An element without "Trigger" keeps the options and applies nothing; the page hears of it all the same.
    QDomElement bare = document.createElement(QStringLiteral("ViewModel"));
    // Reset once more, so that a length of 0 after the second Open proves that the kept options
    // were not sent to the hardware again.
    mHardware->mTriggerState.HardReset();
    reopened.Open(bare);
    EXPECT_EQ(reopened.GetTriggerOptions().mDataLength.mPostTrigger.GetValue(), 0.3);
    EXPECT_EQ(mHardware->mTriggerState.mPostTriggerSize, 0.0);
    // One event for each Open, the one without a trigger element included.
    EXPECT_TRUE(Settle([&] { return Events("TriggerOptionsUpdated").size() == updates + 2; }));
}

TEST(TriggerOptionsTest, ReadsWithoutAttributesAsZeroesAndFromAConditionAsItsFrameFlag)
{
    const TriggerOptions defaults;
    EXPECT_EQ(defaults.mTriggerMode, ZData::TriggerMode::Immediate);
    EXPECT_EQ(defaults.mFrameMode, ZData::FrameMode::CompleteFrame);
    EXPECT_DOUBLE_EQ(defaults.mDataLength.mPostTrigger.GetValue(), 0.0035);
    EXPECT_DOUBLE_EQ(defaults.mSampleRate.GetValue(), 0.05);
    EXPECT_EQ(defaults.mSampleRate.GetUnit(), ZData::UnitType::Seconds);

    QDomDocument document;
    // An element without attributes does not fall back to the defaults above. The mode is None
    // instead of Immediate, the frames are Off instead of complete, and the lengths and the rate
    // are 0 instead of 0.0035 and 0.05.
    const TriggerOptions bare(document.createElement(QStringLiteral("Trigger")));
    EXPECT_EQ(bare.mTriggerMode, ZData::TriggerMode::None);
    EXPECT_EQ(bare.mFrameMode, ZData::FrameMode::Off);
    EXPECT_DOUBLE_EQ(bare.mDataLength.mPostTrigger.GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(bare.mSampleRate.GetValue(), 0.0);
    EXPECT_EQ(int(bare.mSampleRate.GetUnit()), 0);
    EXPECT_TRUE(bare.mSwitchingDataSource.isNull());

    FakeCondition condition;
    // A condition has just a flag for its frames, so only two of the frame modes can come from it:
    // set means complete frames, cleared means off.
    condition.mFrameMode = true;
    EXPECT_EQ(TriggerOptions(&condition).mFrameMode, ZData::FrameMode::CompleteFrame);
    condition.mFrameMode = false;
    EXPECT_EQ(TriggerOptions(&condition).mFrameMode, ZData::FrameMode::Off);
}
