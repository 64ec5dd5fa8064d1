// The sensor tool (kind 16) on the started engine: the melting-point
// apparatus's profile, camera and commands, its snapshots into the staging
// images folder and the run's snapshot set, the Geiger counter's voltage,
// beeper and one-interval recording, the stops the hardware asks for, and the
// "MeltTempState" and "GMCounterState" elements.
#include "ViewModels/SnapshotToolsFixture.h"

#include "DataSets/ZVideoSnapshotSet.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/SensorEventArgs.h"

#include <QDomDocument>
#include <QDomElement>
#include <QImageReader>
#include <QRegularExpression>

#include <memory>

namespace {

// The text of a null id. In an answer it means that no sensor or source is held; in a request of
// code 4 it asks the tool to search for a counter by itself.
const std::string kNullId = "{00000000-0000-0000-0000-000000000000}";
// Anchored at both ends, so a folder in front of the name or a second suffix fails the match. The
// hex digits must be lowercase.
const QRegularExpression kCaptureName(QString::fromLatin1(
        R"(^Capture Image\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}\.png$)"));

} // namespace

// Fixture with two melting-point sensors on interfaces of type 1065, one counter on an interface
// of type 1064, and the sensor tool itself. Tests send requests through the helpers below, raise
// hardware events on the engine thread and then compare the tool's state with the calls the fake
// interfaces and the fake camera recorded.
class SensorToolTest : public SnapshotToolsTest
{
protected:
    void SetUp() override
    {
        SnapshotToolsTest::SetUp();
        // The sensors are plugged in before the tool is created, so the tool's first search can
        // already find them.
        OnEngine([this] {
            mMeltA = AddProfileInterface(1065);
            mMeltB = AddProfileInterface(1065);
            mCounterInterface = AddProfileInterface(1064);
            ASSERT_NE(Plug(mMeltA, 2, kMeltSensorID), nullptr);
            ASSERT_NE(Plug(mMeltB, 2, kMeltSensorID), nullptr);
            mCounter = Plug(mCounterInterface, 2, kCounterSensorID);
            ASSERT_NE(mCounter, nullptr);
            mCounterID = mCounter->GetUniqueID();
            // Code 7 should hand the hardware this very measurement, the counter's first one, so
            // its id is kept for comparison.
            mCounterMeasurement = mCounter->Measurements(true).value(0)->GetExperimentUID();
            // The shim's order decides which melt sensor a search finds first.
            for (VLSSensor* record : mShim->mSensors)
                if (record->mSensor && record->mSensor->GetInterface()
                    && int(record->mSensor->GetInterface()->GetInterfaceType()) == 1065) {
                    mFirstMelt = record->mSensor->GetUniqueID();
                    break;
                }
            // The other melt sensor is whichever of the two is not the first found. Working it out
            // from the ids keeps the tests independent of the order in which the interfaces were
            // plugged in.
            mSecondMelt = mMeltA->Channels().at(2)->GetSensor()->GetUniqueID() == mFirstMelt
                                  ? mMeltB->Channels().at(2)->GetSensor()->GetUniqueID()
                                  : mMeltA->Channels().at(2)->GetSensor()->GetUniqueID();
        });
        mControlID = Create(7);
        mToolID = Create(16);
        ASSERT_FALSE(mToolID.empty());
    }

    // Reads or changes the tool on the engine thread.
    void WithTool(const std::function<void(SensorToolViewModel&)>& work)
    {
        // The tool is looked up by its id on every call and used only inside the engine call, so
        // tests hold no pointer to it between steps. The work must not keep the reference it is
        // given.
        OnEngine([&] {
            SensorToolViewModel* tool = Find<SensorToolViewModel>(mToolID);
            ASSERT_NE(tool, nullptr);
            work(*tool);
        });
    }
    // Tells only whether the id belongs to mMeltA's sensor; an id that is not A's, even an unknown
    // or null one, gives mMeltB. Pass mFirstMelt or mSecondMelt.
    OstranaTest::FakeProfileInterface* MeltInterfaceOf(const ExperimentUID& sensor) const
    {
        return mMeltA->Channels().at(2)->GetSensor()->GetUniqueID() == sensor ? mMeltA : mMeltB;
    }
    std::string Melt(int function, const ExperimentUID& sensor, const std::string& more = std::string())
    {
        return Ask(mToolID, "{\"Function\":" + std::to_string(function) + ",\"sensorEUID\":\"" + Braced(sensor) + "\""
                                    + more + "}");
    }
    // The extra members are spliced in just before the closing brace, so a non-empty text must
    // begin with a comma. Function 3 with ,"cameraIndex":0 becomes
    // {"Function":3,"sensorEUID":"{...}","cameraIndex":0}.
    rapidjson::Document MeltResult(int function, const ExperimentUID& sensor, const std::string& more = std::string())
    {
        return Result(mToolID, "{\"Function\":" + std::to_string(function) + ",\"sensorEUID\":\"" + Braced(sensor)
                                       + "\"" + more + "}");
    }
    // Takes the complete parameters, because some tests ask with a null or unknown sensor id.
    // CounterParams builds them for the plugged counter.
    rapidjson::Document Counter(const std::string& params) { return Result(mToolID, params); }
    // As with MeltResult, a non-empty extra text has to start with its own comma; an empty one
    // leaves just the function and the sensor, which is how a missing flag is tested.
    std::string CounterParams(int function, const std::string& more) const
    {
        return "{\"Function\":" + std::to_string(function) + ",\"sensorEUID\":\"" + Braced(mCounterID) + "\"" + more
               + "}";
    }
    // Sends code 5. std::to_string writes a double with six decimals, so 520 goes out as
    // 520.000000 and 650.5 as 650.500000. The answer is dropped; tests look at the calls the
    // interface recorded or ask again with code 4.
    void SetMode(int mode, double first, double second, bool stopRamp)
    {
        Counter(CounterParams(5, ",\"mode\":" + std::to_string(mode) + ",\"param1\":" + std::to_string(first)
                                         + ",\"param2\":" + std::to_string(second)
                                         + ",\"stopRamp\":" + (stopRamp ? "true" : "false")));
    }
    // Raises the command on the engine thread, as if the interface had sent it. For kind 3 the
    // value is the snapshot interval in seconds; the tests pass 0 for the kinds that need none.
    void RaiseMelt(Zelka::IInterface* from, int kind, int value)
    {
        OnEngine([&] {
            Zelka::MeltTempCommandEventArgs args(from, kind, value, 0.0);
            mHardware->MeltTempCommandInvoked.Raise(*mHardware, args);
        });
    }
    // The measurement the hardware holds for recording one interval, or a null id when none is
    // set. It is read from the hardware and not from the tool, so it shows what was really
    // applied.
    ExperimentUID OneIntervalMeasurement()
    {
        ExperimentUID id;
        OnEngine([&] { id = mHardware->GetRecordOneIntervalMeasurement(); });
        return id;
    }
    // The state need not be idle the moment StopActivity returns, so this waits up to five seconds
    // for it. Tests that record several times rely on the wait, since the next recording starts
    // from idle.
    void StopRecording()
    {
        OnEngine([this] { mControl->StopActivity(); });
        ASSERT_TRUE(OstranaTest::WaitUntil([&] { return State() == ExperimentControls::State::Idle; }, 5000));
    }
    using SnapshotToolsTest::Text;
    // Declaring a Text here would hide the base class's overloads, hence the using line above.
    // With both visible, Text(Text(object, name)) first reads the member as a std::string and then
    // converts it for Qt.
    static std::string Text(const rapidjson::Value& object, const char* name)
    {
        return JSONText::StringMember(object, name);
    }
    // A member of a result; a marker value (or a failure) when it is missing or of another type.
    static int Int(const rapidjson::Value& object, const char* name)
    {
        const rapidjson::Value* value = JSONText::FindMember(object, name);
        // -999 is none of the modes or run numbers the tests expect, so a missing member shows up
        // as a failed comparison. A value written with a fraction is not an int here and gives the
        // marker too.
        return value && value->IsInt() ? value->GetInt() : -999;
    }
    static double Number(const rapidjson::Value& object, const char* name)
    {
        const rapidjson::Value* value = JSONText::FindMember(object, name);
        // Accepts whole numbers as well, so a voltage written as 698 compares equal to 698.0.
        return value && value->IsNumber() ? value->GetDouble() : -999.0;
    }
    static bool Flag(const rapidjson::Value& object, const char* name)
    {
        const rapidjson::Value* value = JSONText::FindMember(object, name);
        if (!value || !value->IsBool()) {
            // A bool has no spare value to serve as a marker, so the failure is recorded here and
            // the test goes on with false.
            ADD_FAILURE() << "no flag " << name;
            return false;
        }
        return value->GetBool();
    }

    // The interfaces are kept as fakes, since the tests read the profile calls they record and set
    // the answer they give to the next one.
    OstranaTest::FakeProfileInterface* mMeltA = nullptr;
    OstranaTest::FakeProfileInterface* mMeltB = nullptr;
    OstranaTest::FakeProfileInterface* mCounterInterface = nullptr;
    // Kept as a pointer because some tests remove this sensor from channel 2 and one puts the same
    // object back.
    TorvuSensor* mCounter = nullptr;
    ExperimentUID mCounterID;
    ExperimentUID mCounterMeasurement;
    // First in the shim's order, which need not be the sensor on mMeltA. Use MeltInterfaceOf to
    // reach its interface.
    ExperimentUID mFirstMelt;
    ExperimentUID mSecondMelt;
    std::string mControlID;
    std::string mToolID;
};

TEST_F(SensorToolTest, OneKeptViewModelServesTheToolsAndRejectsMistypedParameters)
{
    EXPECT_EQ(Create(16), mToolID) << "one sensor tool for every request";
    // The delete request must have no effect: the tool is persistent, and the lookup that follows
    // has to find it under the same id.
    Handle("DeleteViewModel", "{\"ViewModelID\":\"" + mToolID + "\"}");
    WithTool([](SensorToolViewModel& tool) { EXPECT_TRUE(tool.IsPersistent()); });

    EXPECT_EQ(Ask(mToolID, "{}").find("\"result\""), std::string::npos) << "no function, no result";
    EXPECT_TRUE(IsInvalidParams(Ask(mToolID, R"({"Function":"0"})")));
    // A function code the tool does not know is no error; it answers with an empty result object.
    EXPECT_NE(Ask(mToolID, R"({"Function":8})").find("\"result\": {}"), std::string::npos);

    const std::string melt = ",\"sensorEUID\":\"" + Braced(mFirstMelt) + "\"";
    const std::string counter = ",\"sensorEUID\":\"" + Braced(mCounterID) + "\"";
    // Each entry lacks a needed parameter or gives one of the wrong type. Missing and mistyped are
    // not the same for the optional ones: videoMeasEUID and recordOneInterval may be left out, as
    // other tests do, but a number in their place is rejected.
    const std::string rejected[] = {
            R"({"Function":0})",
            R"({"Function":0,"sensorEUID":5})",
            "{\"Function\":1" + melt + "}",
            "{\"Function\":1" + melt + ",\"profile\":7}",
            R"({"Function":2})",
            "{\"Function\":3" + melt + ",\"cameraIndex\":\"0\"}",
            "{\"Function\":3" + melt + ",\"cameraIndex\":0,\"videoMeasEUID\":1}",
            "{\"Function\":4" + counter + "}",
            "{\"Function\":5" + counter + R"(,"mode":2,"param1":"1","param2":2,"stopRamp":true})",
            "{\"Function\":5" + counter + R"(,"mode":2.5,"param1":1,"param2":2,"stopRamp":true})",
            "{\"Function\":5" + counter + R"(,"mode":2,"param1":1,"param2":2,"stopRamp":1})",
            "{\"Function\":6" + counter + R"(,"enableBeeps":"yes"})",
            "{\"Function\":7" + counter + R"(,"recordOneInterval":1})",
    };
    for (const std::string& params : rejected)
        EXPECT_TRUE(IsInvalidParams(Ask(mToolID, params))) << params;
    // Several rejected requests named a real sensor, yet the state is still that of a new tool and
    // nothing reached the interfaces. Parameters therefore have to be checked before a value is
    // stored or sent.
    WithTool([this](SensorToolViewModel& tool) {
        EXPECT_TRUE(tool.GetMeltSensorID().isNull());
        EXPECT_EQ(tool.GetMeltProfile(), QLatin1String(SensorToolViewModel::kDefaultMeltProfile));
        EXPECT_EQ(tool.GetCameraIndex(), -1);
        EXPECT_TRUE(tool.GetMeltCameraSourceID().isNull());
        EXPECT_TRUE(tool.GetCounterSensorID().isNull());
        EXPECT_EQ(tool.GetCounterMode(), 0);
        EXPECT_FALSE(tool.GetRecordOneInterval());
        EXPECT_TRUE(tool.GetBeepsEnabled());
        EXPECT_TRUE(mMeltA->mProfileCalls.isEmpty());
        EXPECT_TRUE(mCounterInterface->mProfileCalls.isEmpty());
        EXPECT_TRUE(mCounterInterface->mBeeperCalls.isEmpty());
    });
}

TEST_F(SensorToolTest, CodeZeroAnswersTheFirstMeltSensorAndRemembersIt)
{
    // A null id asks for a search. With two candidates the answer has to be the one that comes
    // first in the shim's order, which SetUp worked out.
    const rapidjson::Document found = MeltResult(0, ExperimentUID());
    EXPECT_EQ(Text(found, "sensorEUID"), Braced(mFirstMelt)) << "two melt sensors: the first one found";
    EXPECT_EQ(Text(found, "videoMeasEUID"), kNullId);
    EXPECT_EQ(Text(found, "profile"), SensorToolViewModel::kDefaultMeltProfile);
    WithTool([this](SensorToolViewModel& tool) { EXPECT_EQ(tool.GetMeltSensorID(), mFirstMelt); });

    // An id that no sensor has gives an empty object and must not disturb the sensor already held;
    // the search is not used as a fallback.
    const rapidjson::Document unknown = MeltResult(0, ExperimentUID::createUuid());
    EXPECT_TRUE(unknown.IsObject() && unknown.MemberCount() == 0);
    WithTool([this](SensorToolViewModel& tool) { EXPECT_EQ(tool.GetMeltSensorID(), mFirstMelt); });

    // Naming a connected sensor switches the tool to it, even though another one is held.
    EXPECT_EQ(Text(MeltResult(0, mSecondMelt), "sensorEUID"), Braced(mSecondMelt));
    WithTool([this](SensorToolViewModel& tool) { EXPECT_EQ(tool.GetMeltSensorID(), mSecondMelt); });
}

TEST_F(SensorToolTest, CodeOneKeepsTheProfileSendsItAndLooksForSnapshotSteps)
{
    MeltResult(0, mFirstMelt);
    OstranaTest::FakeProfileInterface* melt = MeltInterfaceOf(mFirstMelt);
    // The rows depend on their order, because a refused profile leaves the snapshot flag as the
    // row before set it. "3:10" is refused after "5:250;1:600" and stays false despite its step 3,
    // while "0:1200,270" is refused after ";;3;;" and stays true without one.
    const struct
    {
        const char* profile;
        bool sendable;
        bool snapshots;
    } cases[] = {
            {"1:600;3:5;4", true, true},
            {"5:250;1:600", true, false},
            {"3:10", false, false},   // not sent: the flag keeps its value
            {";;3;;", true, true},    // empty steps skipped, "3" alone still counts
            {"0:1200,270", false, true},
            {"13:1;2", true, false},  // a kind of its own, not 3
            {"30", true, true},       // any step beginning with "3"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        OnEngine([&] {
            // Cleared for each row, so that the comparison below sees exactly the one call this
            // profile caused.
            melt->mProfileCalls.clear();
            melt->mProfileAnswer = c.sendable;
        });
        const rapidjson::Document result =
                MeltResult(1, mFirstMelt, std::string(",\"profile\":\"") + c.profile + "\"");
        if (c.sendable) {
            EXPECT_EQ(Text(result, "sensorEUID"), Braced(mFirstMelt));
            EXPECT_EQ(Text(result, "videoMeasEUID"), kNullId);
            EXPECT_EQ(Text(result, "profile"), c.profile);
        } else {
            // A refusal by the interface is reported to the page as an empty object, not as an
            // error.
            EXPECT_TRUE(result.IsObject() && result.MemberCount() == 0);
        }
        // The tool ends the profile with a semicolon when it has none: "3:10" is sent as "3:10;",
        // while ";;3;;" already ends with one and goes out unchanged. Empty steps are skipped only
        // in the scan, not in what is sent.
        const QString sent = QStringLiteral("melt:") + QLatin1String(c.profile)
                             + (QByteArray(c.profile).endsWith(';') ? QString() : QStringLiteral(";"));
        EXPECT_EQ(melt->mProfileCalls, QStringList{sent});
        // Read after both outcomes, since the two values behave differently: the profile text
        // changes even on a refusal, the snapshot flag only when the interface took the profile.
        WithTool([&](SensorToolViewModel& tool) {
            EXPECT_EQ(tool.GetMeltProfile(), QLatin1String(c.profile)) << "kept even when not sent";
            EXPECT_EQ(tool.ProfileTakesSnapshots(), c.snapshots);
        });
    }
    // The unsent profile is what a save keeps.
    OnEngine([&] { melt->mProfileAnswer = false; });
    MeltResult(1, mFirstMelt, ",\"profile\":\"1:60\"");
    WithTool([](SensorToolViewModel& tool) {
        // Save needs no workbook; it appends its state to whatever element it is given, so a
        // document made on the spot is enough.
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("ViewModel"));
        tool.Save(element);
        EXPECT_EQ(element.firstChildElement(QStringLiteral("MeltTempState")).attribute(QStringLiteral("Profile")),
                  QStringLiteral("1:60"));
    });
}

TEST_F(SensorToolTest, CodeThreeMakesTheSnapshotSourceOnceAndRenamesItAfterTheCamera)
{
    TickCameras({"Front", "Back"});
    // The first code 3 creates the source and is the one time its id is in the answer. The later
    // ones below give an empty object.
    const rapidjson::Document created = MeltResult(3, mFirstMelt, R"(,"videoMeasEUID":"","cameraIndex":0)");
    const ExperimentUID source(Text(Text(created, "videoMeasEUID")));
    ASSERT_FALSE(source.isNull());
    // Looks the source up in the repository by id at each call, so a rename is seen where other
    // users of the source would see it and not just in the tool.
    auto nameOf = [&](const ExperimentUID& id) {
        QString name;
        OnEngine([&] {
            ZData::IVideoDataSource* video = mRepository->GetVideoDataSource(id);
            ASSERT_NE(video, nullptr);
            EXPECT_NE(video->GetVideoSnapshotDataSource(), nullptr) << "a snapshot source";
            name = video->GetLongName();
        });
        return name;
    };
    EXPECT_EQ(nameOf(source), QStringLiteral("Front"));
    WithTool([&](SensorToolViewModel& tool) {
        EXPECT_EQ(tool.GetMeltCameraSourceID(), source);
        EXPECT_EQ(tool.GetCameraIndex(), 0);
        EXPECT_EQ(tool.GetMeltSensorID(), mFirstMelt);
    });

    // With two cameras known, 7 and -1 match neither, and the source gets the plain name "Camera";
    // the index is kept as given all the same. The last row returns to camera 0, which the check
    // with the unknown sensor below relies on.
    const struct
    {
        int index;
        const char* name;
    } renames[] = {{1, "Back"}, {7, "Camera"}, {-1, "Camera"}, {0, "Front"}};
    for (const auto& r : renames) {
        SCOPED_TRACE(r.index);
        // The source id in the request is no valid id here, yet no second source is made: what
        // counts is that the tool already holds one.
        const rapidjson::Document again =
                MeltResult(3, mFirstMelt, ",\"videoMeasEUID\":\"x\",\"cameraIndex\":" + std::to_string(r.index));
        EXPECT_TRUE(again.IsObject() && again.MemberCount() == 0) << "made once";
        EXPECT_EQ(nameOf(source), QLatin1String(r.name));
        WithTool([&](SensorToolViewModel& tool) {
            EXPECT_EQ(tool.GetCameraIndex(), r.index);
            EXPECT_EQ(tool.GetMeltCameraSourceID(), source);
        });
    }
    // Without the melt sensor nothing changes.
    const rapidjson::Document missing = MeltResult(3, ExperimentUID::createUuid(), R"(,"cameraIndex":1)");
    EXPECT_TRUE(missing.IsObject() && missing.MemberCount() == 0);
    EXPECT_EQ(nameOf(source), QStringLiteral("Front"));
    WithTool([](SensorToolViewModel& tool) { EXPECT_EQ(tool.GetCameraIndex(), 0); });
    // Code 0 now reports the source where it gave the null id before, so a page that asks again
    // can find it.
    EXPECT_EQ(Text(MeltResult(0, mFirstMelt), "videoMeasEUID"), Braced(source));
}

TEST_F(SensorToolTest, MeltCommandsPromptTheRunnerStartAndStopSnapshotsAndEndTheRecording)
{
    TickCameras({"Front"});
    // Gives the tool a snapshot source and camera 0. The snapshot commands below depend on both.
    MeltResult(3, mFirstMelt, R"(,"cameraIndex":0)");
    StartRecording();
    Zelka::IInterface* melt = MeltInterfaceOf(mFirstMelt);
    OstranaTest::FakeProfileInterface* empty = nullptr;
    // A third interface of the right type but without a sensor, to show that the type alone is not
    // enough for a prompt.
    OnEngine([&] { empty = AddProfileInterface(1065); });

    RaiseMelt(melt, 2, 0);
    RaiseMelt(empty, 2, 0); // no sensor on it: no prompt
    ASSERT_TRUE(WaitForEvents(QStringLiteral("MeltTempProfilePrompt"), 1));
    // The whole list is compared, so an additional prompt for the interface without a sensor would
    // fail here.
    EXPECT_EQ(Events(QStringLiteral("MeltTempProfilePrompt")),
              QStringList{QStringLiteral("SensorUUID:\"%1\"").arg(Text(Braced(mFirstMelt)))});

    // These kinds must change nothing. They are raised with the value 3 to show that the value
    // alone does not start snapshots either.
    for (int kind : {0, 1, 5}) {
        RaiseMelt(melt, kind, 3);
        WithTool([&](SensorToolViewModel& tool) {
            EXPECT_FALSE(tool.AreSnapshotsRunning()) << kind;
            EXPECT_FALSE(tool.IsCameraRunning()) << kind;
        });
        EXPECT_EQ(State(), ExperimentControls::State::Recording) << kind;
    }
    EXPECT_TRUE(mCamera.Calls().isEmpty());
    EXPECT_TRUE(Images().isEmpty());

    // Kind 3 carries seconds and the tool keeps milliseconds: 2 becomes 2000. The first image must
    // exist as soon as the event has been handled, long before the interval has passed.
    RaiseMelt(melt, 3, 2);
    EXPECT_EQ(Images().size(), 1) << "one at once";
    WithTool([](SensorToolViewModel& tool) {
        EXPECT_TRUE(tool.AreSnapshotsRunning());
        EXPECT_EQ(tool.GetSnapshotInterval(), 2000);
        EXPECT_TRUE(tool.IsCameraRunning());
    });
    EXPECT_EQ(mCamera.Calls(), (QStringList{QStringLiteral("initialize(0)"), QStringLiteral("startCamera")}));
    RaiseMelt(melt, 3, 5); // running: a new interval and one more now
    EXPECT_EQ(Images().size(), 2);
    WithTool([](SensorToolViewModel& tool) { EXPECT_EQ(tool.GetSnapshotInterval(), 5000); });
    EXPECT_EQ(mCamera.Calls().size(), 2) << "the camera is started once";

    // Kind 4 ends the snapshots and also stops the camera, because this tool had started it. The
    // recording goes on until kind 6 arrives.
    RaiseMelt(melt, 4, 0);
    WithTool([](SensorToolViewModel& tool) {
        EXPECT_FALSE(tool.AreSnapshotsRunning());
        EXPECT_FALSE(tool.IsCameraRunning());
    });
    EXPECT_EQ(mCamera.Calls().value(2), QStringLiteral("stopCamera"));

    RaiseMelt(melt, 6, 0);
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return State() == ExperimentControls::State::Idle; }, 5000))
            << "the end of the profile stops the recording";
}

// After code 3 with camera 0, command 3 with 1 s while run 1 records: images
// at once and every second, listed in run 1's snapshot set, announced by a
// viewer connected to that source and run.
TEST_F(SensorToolTest, SnapshotsOfTheRunGoIntoTheStagingImagesFolderAndTheViewerAnnouncesThem)
{
    TickCameras({"Front", "Back"});
    const ExperimentUID source(
            Text(Text(MeltResult(3, mFirstMelt, R"(,"videoMeasEUID":"","cameraIndex":0)"), "videoMeasEUID")));
    ASSERT_FALSE(source.isNull());
    ASSERT_EQ(StartRecording(), 1u);
    // The frame has to be delivered before the command, since the first snapshot is taken at once.
    // Its size of 640 by 480 is what the files and the announcements are checked against.
    mCamera.Deliver(OstranaTest::FakeCameraDriver::Solid(640, 480, qRgb(250, 20, 20)));

    RaiseMelt(MeltInterfaceOf(mFirstMelt), 3, 1);
    QStringList images = Images();
    ASSERT_EQ(images.size(), 1) << "a snapshot at once";
    EXPECT_TRUE(kCaptureName.match(images.first()).hasMatch()) << images.first().toStdString();
    // QImageReader can tell a PNG's size from its header, which is enough here and avoids decoding
    // the image.
    QImageReader first(ImagesFolder() + images.first());
    EXPECT_EQ(first.size(), QSize(640, 480));
    ExperimentUID group;
    // Follows the path from the source to its snapshot data, then to the set of run 1. The set has
    // to carry the run's own group id, because that is how the snapshots are tied to the run.
    OnEngine([&] {
        group = mControl->GetUniqueRunGroupID(1);
        ZData::IVideoSnapshotDataSource* snapshots = mRepository->GetVideoDataSource(source)->GetVideoSnapshotDataSource();
        ZData::IDataInfo* run = snapshots->GetDataInfo(ZData::DataParameter::DataGroup::Run, 1);
        ASSERT_NE(run, nullptr) << "the first snapshot made run 1's set";
        EXPECT_EQ(run->GetSetID(), group);
        ZVideoSnapshotSet* set = snapshots->GetVideoSnapshotSet(run->GetSetID());
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->GetDataSize(), 1u);
        ZStringValue name;
        set->GetDataAtIndex(0, name);
        // The folder is left out of the set; the viewer's announcements, checked below, carry the
        // full path.
        EXPECT_EQ(name.GetText(), images.first()) << "the set keeps the bare name";
    });
    EXPECT_FALSE(group.isNull());

    // The viewer is created after the first snapshot, so the two announcements awaited below come
    // from the running interval. Fifteen seconds leave ample room for snapshots one second apart.
    const std::string viewer = Create(17);
    const rapidjson::Document connected =
            Result(viewer, "{\"Function\":2,\"MeasurementEUID\":\"" + Braced(source) + "\",\"RunNumber\":1}");
    EXPECT_EQ(Int(connected, "RunNumber"), 1);
    ASSERT_TRUE(WaitForEvents(QStringLiteral("NewVideoSnapshotAdded"), 2, 15000)) << "one more every second";

    // The groups are the source id, the time code, the folder and the bare file name. The raw
    // string needs its own delimiter because the pattern contains a closing bracket followed by a
    // quote, which would end a plain one.
    const QRegularExpression announced(
            QString::fromLatin1(R"re(^MeasurementEUID:"(\{[^"]+\})",RunNumber:1,TimeCode:"([^"]+)",width:640,height:480,)re"
                                R"re(fileName:"(.+)/(Capture Image\{[^"]+\}\.png)"$)re"));
    // Read again, because files have been added since the first look.
    images = Images();
    for (const QString& event : Events(QStringLiteral("NewVideoSnapshotAdded"))) {
        const QRegularExpressionMatch match = announced.match(event);
        ASSERT_TRUE(match.hasMatch()) << event.toStdString();
        EXPECT_EQ(match.captured(1), Text(Braced(source)));
        // The slash before the file name is matched outside the folder group, so it is put back
        // before comparing with ImagesFolder, which ends in one.
        EXPECT_EQ(match.captured(3) + QLatin1Char('/'), ImagesFolder());
        EXPECT_TRUE(images.contains(match.captured(4)));
        EXPECT_EQ(QImageReader(ImagesFolder() + match.captured(4)).size(), QSize(640, 480));
    }
    OnEngine([&] {
        ZVideoSnapshotSet* set = mRepository->GetVideoDataSource(source)->GetVideoSnapshotDataSource()->GetVideoSnapshotSet(group);
        ASSERT_NE(set, nullptr);
        // One snapshot from before the viewer connected and two announced ones make three. Another
        // may have been taken by now, so the count is a lower bound.
        EXPECT_GE(set->GetDataSize(), 3u);
    });
    // Ends the one-second snapshots, so that no more images are written while the test is being
    // taken down.
    RaiseMelt(MeltInterfaceOf(mFirstMelt), 4, 0);
}

TEST_F(SensorToolTest, TheRecordingStateStartsAndStopsOnlyTheCameraThisToolStarted)
{
    TickCameras({"Front"});
    MeltResult(3, mFirstMelt, R"(,"cameraIndex":0)");
    Zelka::IInterface* melt = MeltInterfaceOf(mFirstMelt);

    // A profile without snapshots leaves the camera alone; a camera started elsewhere stays on.
    MeltResult(1, mFirstMelt, R"(,"profile":"1:600")");
    // Started through the camera manager and not by the tool, so the tool must not count it as its
    // own.
    OnEngine([] { CameraManager::getInstance()->startCamera(); });
    StartRecording();
    StopRecording();
    // The single call is the one made by the test. A stopCamera after it would mean that the tool
    // had switched off a camera it did not start.
    EXPECT_EQ(mCamera.Calls(), QStringList{QStringLiteral("startCamera")});

    // A filming profile starts it on entering the recording, and leaving stops snapshots and camera.
    MeltResult(1, mFirstMelt, R"(,"profile":"3:10;4")");
    StartRecording();
    // Skips the call from the first part. From here the recorded calls are 0 startCamera, 1
    // initialize(0), 2 startCamera and, after the recording, 3 stopCamera.
    EXPECT_EQ(mCamera.Calls().mid(1), (QStringList{QStringLiteral("initialize(0)"), QStringLiteral("startCamera")}));
    WithTool([](SensorToolViewModel& tool) { EXPECT_TRUE(tool.IsCameraRunning()); });
    // The camera already runs from the start of the recording, so the command adds only the
    // snapshots. With ten seconds between them, only the immediate one is expected, which the
    // count of 1 below confirms.
    RaiseMelt(melt, 3, 10);
    WithTool([](SensorToolViewModel& tool) { EXPECT_TRUE(tool.AreSnapshotsRunning()); });
    StopRecording();
    WithTool([](SensorToolViewModel& tool) {
        EXPECT_FALSE(tool.AreSnapshotsRunning());
        EXPECT_FALSE(tool.IsCameraRunning());
    });
    EXPECT_EQ(mCamera.Calls().value(3), QStringLiteral("stopCamera"));
    const int images = Images().size();
    EXPECT_EQ(images, 1);

    // A camera that fails to open: no camera, and the snapshot command takes none.
    mCamera.SetStatus(-1);
    StartRecording();
    // The tool tries to open the camera but must not go on to startCamera when that fails.
    EXPECT_EQ(mCamera.Calls().mid(4), QStringList{QStringLiteral("initialize(0)")});
    WithTool([](SensorToolViewModel& tool) { EXPECT_FALSE(tool.IsCameraRunning()); });
    // The source, the index and the recording are all in place, so the missing camera is the one
    // thing that can hold the snapshots back.
    RaiseMelt(melt, 3, 1);
    WithTool([](SensorToolViewModel& tool) { EXPECT_FALSE(tool.AreSnapshotsRunning()); });
    EXPECT_EQ(Images().size(), images);
    StopRecording();
}

TEST_F(SensorToolTest, CounterCodesFourToSevenSetVoltageBeeperAndOneInterval)
{
    // A counter that cannot be found gives a result with the null id as its only member, so the
    // page can tell this apart from a full set of settings.
    const rapidjson::Document unknown = Counter(
            "{\"Function\":4,\"sensorEUID\":\"" + Braced(ExperimentUID::createUuid()) + "\",\"enableBeeps\":true}");
    EXPECT_EQ(unknown.MemberCount(), 1u);
    EXPECT_EQ(Text(unknown, "sensorEUID"), kNullId);

    // The search takes the plugged counter, and because it is new to the tool the page's beeper
    // flag is stored and sent. The voltages reported are those a new tool starts with.
    const rapidjson::Document info = Counter(R"({"Function":4,"sensorEUID":")" + kNullId + R"(","enableBeeps":false})");
    EXPECT_EQ(Text(info, "sensorEUID"), Braced(mCounterID));
    EXPECT_EQ(Int(info, "mode"), 0);
    EXPECT_DOUBLE_EQ(Number(info, "DCValue"), 500.58);
    EXPECT_DOUBLE_EQ(Number(info, "initValue"), 500.58);
    EXPECT_DOUBLE_EQ(Number(info, "finalValue"), 698.0);
    EXPECT_TRUE(Flag(info, "stopRamp"));
    EXPECT_FALSE(Flag(info, "enableBeeps"));
    EXPECT_FALSE(Flag(info, "recordOneInterval"));
    EXPECT_EQ(mCounterInterface->mBeeperCalls, QStringList{QStringLiteral("beeper:0")});
    // The same counter again: nothing applied, the page's flag not taken.
    EXPECT_FALSE(Flag(Counter(CounterParams(4, ",\"enableBeeps\":true")), "enableBeeps"));
    EXPECT_EQ(mCounterInterface->mBeeperCalls.size(), 1);

    // The rows build on each other, as each mode changes only its own values. Mode 1 stores the
    // first parameter as the DC value and sends it twice, "gm:0,520,520". Modes 2 and 3 store
    // start, end and stopRamp and send a ramp. Mode 0 sends zeros and stores only the mode, so
    // 520, 470 and 690 from earlier rows remain.
    const struct
    {
        int mode;
        double first;
        double second;
        bool stopRamp;
        const char* sent;
        double dc, start, final;
        bool stopAfter;
    } modes[] = {
            {1, 520, 1, false, "gm:0,520,520", 520, 500.58, 698, true},
            {2, 450, 650.5, false, "gm:1,450,650.5", 520, 450, 650.5, false},
            {3, 470, 690, true, "gm:1,470,690", 520, 470, 690, true},
            {0, 1, 2, false, "gm:0,0,0", 520, 470, 690, true},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        OnEngine([this] { mCounterInterface->mProfileCalls.clear(); });
        SetMode(m.mode, m.first, m.second, m.stopRamp);
        EXPECT_EQ(mCounterInterface->mProfileCalls, QStringList{QLatin1String(m.sent)});
        // The counter is already held, so code 4 is a plain read here and the enableBeeps it has
        // to carry is not taken.
        const rapidjson::Document now = Counter(CounterParams(4, ",\"enableBeeps\":true"));
        EXPECT_EQ(Int(now, "mode"), m.mode);
        EXPECT_DOUBLE_EQ(Number(now, "DCValue"), m.dc);
        EXPECT_DOUBLE_EQ(Number(now, "initValue"), m.start);
        EXPECT_DOUBLE_EQ(Number(now, "finalValue"), m.final);
        EXPECT_EQ(Flag(now, "stopRamp"), m.stopAfter);
    }
    EXPECT_EQ(Text(Counter(CounterParams(5, R"(,"mode":1,"param1":1.5,"param2":0,"stopRamp":true)")), "sensorEUID"),
              Braced(mCounterID));

    // One interval: the counter's first measurement, cleared again without the flag and by a ramp.
    EXPECT_EQ(Text(Counter(CounterParams(7, ",\"recordOneInterval\":true")), "sensorEUID"), Braced(mCounterID));
    // Checked in the hardware, because the tool's own flag would not show that the measurement was
    // handed over.
    EXPECT_EQ(OneIntervalMeasurement(), mCounterMeasurement);
    Counter(CounterParams(7, ""));
    EXPECT_TRUE(OneIntervalMeasurement().isNull()) << "a missing flag is false";
    Counter(CounterParams(7, ",\"recordOneInterval\":true"));
    SetMode(2, 400, 600, true);
    EXPECT_TRUE(OneIntervalMeasurement().isNull()) << "a ramp clears it";
    // The ramp resets the tool's flag as well as the hardware's measurement, so the page sees the
    // same state.
    EXPECT_FALSE(Flag(Counter(CounterParams(4, ",\"enableBeeps\":true")), "recordOneInterval"));

    EXPECT_EQ(Text(Counter(CounterParams(6, ",\"enableBeeps\":true")), "sensorEUID"), Braced(mCounterID));
    // The call at index 0 is the one from the first code 4. Finding this one at index 1 shows that
    // the requests in between did not touch the beeper.
    EXPECT_EQ(mCounterInterface->mBeeperCalls.value(1), QStringLiteral("beeper:1"));
    EXPECT_TRUE(Flag(Counter(CounterParams(4, ",\"enableBeeps\":false")), "enableBeeps"));

    // With no counter at all a search finds none.
    OnEngine([this] { ASSERT_TRUE(mHardware->RemoveSensor(mCounter, false, mCounterInterface->Channels().at(2))); });
    const rapidjson::Document none = Counter(R"({"Function":4,"sensorEUID":")" + kNullId + R"(","enableBeeps":true})");
    EXPECT_EQ(none.MemberCount(), 1u);
    EXPECT_EQ(Text(none, "sensorEUID"), kNullId);
}

TEST_F(SensorToolTest, ARefusedBeeperSettingWaitsForTheCounterToConnectAgain)
{
    Counter(CounterParams(7, ",\"recordOneInterval\":true"));
    OnEngine([this] {
        mCounterInterface->mBeeperAnswer = false;
        // Clears what code 7 has just set. If the hardware holds the measurement later on, it can
        // only be because the tool applied its settings again.
        mHardware->ClearRecordOneIntervalMeasurement();
    });
    Counter(R"({"Function":4,"sensorEUID":")" + kNullId + R"(","enableBeeps":false})");
    // The beeper goes first, and its refusal breaks off the rest: the settings stay pending and
    // the one-interval measurement is not set.
    WithTool([](SensorToolViewModel& tool) { EXPECT_TRUE(tool.AreSettingsPending()); });
    EXPECT_TRUE(OneIntervalMeasurement().isNull()) << "nothing after the refusal";

    OnEngine([this] {
        // The interface would accept the beeper now, so the missing second call shows that the
        // tool looks at which sensor connected.
        mCounterInterface->mBeeperAnswer = true;
        Zelka::SensorEventArgs other(mMeltA->Channels().at(2)->GetSensor());
        mHardware->SensorConnected.Raise(*mHardware, other);
    });
    EXPECT_EQ(mCounterInterface->mBeeperCalls, QStringList{QStringLiteral("beeper:0")}) << "another sensor: nothing";
    OnEngine([this] {
        Zelka::SensorEventArgs counter(mCounter);
        mHardware->SensorConnected.Raise(*mHardware, counter);
    });
    // The second call is the retry after the counter itself connected. It succeeds, so the
    // measurement follows and nothing remains pending.
    EXPECT_EQ(mCounterInterface->mBeeperCalls, (QStringList{QStringLiteral("beeper:0"), QStringLiteral("beeper:0")}));
    EXPECT_EQ(OneIntervalMeasurement(), mCounterMeasurement);
    WithTool([](SensorToolViewModel& tool) { EXPECT_FALSE(tool.AreSettingsPending()); });
}

// With record one interval in mode 1 the counting's end stops the recording
// 5 ms later; in mode 3 with stop for ramp false it does not.
TEST_F(SensorToolTest, TheEndOfTheCountingStopsTheRecordingAsItsModeSays)
{
    // Modes 0 and 1 stop according to the one-interval flag, modes 2 and 3 according to stopRamp.
    // Both values of the flag are tried for each mode.
    const struct
    {
        int mode;
        bool flag; // record one interval (modes 0, 1) or stop for ramp (2, 3)
        bool stops;
    } cases[] = {{1, true, true},  {3, false, false}, {0, true, true},  {0, false, false},
                 {1, false, false}, {2, true, true},  {2, false, false}, {3, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flag " << c.flag);
        // Modes 0 and 1 do not take stopRamp, so a fixed true is passed for them and their flag
        // goes out with code 7 below. For a ramp the flag is stopRamp itself, and setting the ramp
        // also clears a one-interval flag left by an earlier case.
        SetMode(c.mode, 450, 650, c.mode > 1 ? c.flag : true);
        if (c.mode <= 1)
            Counter(CounterParams(7, std::string(",\"recordOneInterval\":") + (c.flag ? "true" : "false")));
        StartRecording();
        bool pending = false;
        ExperimentControls::State::Enum right = ExperimentControls::State::Idle;
        // The event, the pending flag and the state belong to one engine call. The delayed stop
        // cannot slip in between them, so the state must still be recording even when a stop is
        // due.
        OnEngine([&] {
            Zelka::InterfaceEventArgs args(mCounterInterface);
            mHardware->GeigerCounterSamplingCompleted.Raise(*mHardware, args);
            SensorToolViewModel* tool = Find<SensorToolViewModel>(mToolID);
            pending = tool && tool->IsStopRecordingPending();
            right = mControl->GetState();
        });
        EXPECT_EQ(pending, c.stops);
        EXPECT_EQ(right, ExperimentControls::State::Recording) << "not at once";
        if (c.stops) {
            EXPECT_TRUE(OstranaTest::WaitUntil([&] { return State() == ExperimentControls::State::Idle; }, 5000));
        } else {
            // The case ends its recording by hand, because the next one has to start from idle.
            EXPECT_EQ(State(), ExperimentControls::State::Recording);
            StopRecording();
        }
    }
}

// Each mode saved and reopened sends its voltages again; a mode-2 ramp goes to 697.86.
TEST_F(SensorToolTest, TheCounterStateOfEachModeIsSavedAndReopened)
{
    // Makes the tool hold the counter first, with the beeper on. Without a held counter there
    // would be no GMCounterState to save.
    Counter(R"({"Function":4,"sensorEUID":")" + kNullId + R"(","enableBeeps":true})");
    // The last column is what reopening sends, not what setting the mode sent. The modes come in
    // rising order, so modes 0 and 1 still see the final value a new tool starts with.
    const struct
    {
        int mode;
        double first, second;
        bool stopRamp;
        bool record;
        bool beeps;
        const char* sent;
    } cases[] = {
            {0, 0, 0, true, true, true, "gm:0,0,0"},
            {1, 512.25, 0, true, true, false, "gm:0,512.25,512.25"},
            {2, 450.5, 650, false, false, true, "gm:1,450.5,697.86"},
            {3, 470, 690.75, true, false, false, "gm:1,470,690.75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetMode(c.mode, c.first, c.second, c.stopRamp);
        Counter(CounterParams(7, std::string(",\"recordOneInterval\":") + (c.record ? "true" : "false")));
        Counter(CounterParams(6, std::string(",\"enableBeeps\":") + (c.beeps ? "true" : "false")));
        OnEngine([&] {
            QDomDocument document;
            QDomElement element = document.createElement(QStringLiteral("ViewModel"));
            Find<SensorToolViewModel>(mToolID)->Save(element);
            const QDomElement saved = element.firstChildElement(QStringLiteral("GMCounterState"));
            ASSERT_FALSE(saved.isNull());
            EXPECT_TRUE(element.firstChildElement(QStringLiteral("MeltTempState")).isNull()) << "no melt sensor held";
            EXPECT_EQ(saved.attribute(QStringLiteral("SensorEUID")), mCounterID.toString(QUuid::WithBraces));
            EXPECT_EQ(saved.attribute(QStringLiteral("Mode")), QString::number(c.mode));
            // Modes 0 and 1 leave the flag at its initial true whatever the request says, so TRUE
            // is expected for them in any case.
            EXPECT_EQ(saved.attribute(QStringLiteral("StopForRamp")), QLatin1String(c.stopRamp || c.mode < 2 ? "TRUE" : "FALSE"));
            EXPECT_EQ(saved.attribute(QStringLiteral("Record1Interval")), QLatin1String(c.record ? "TRUE" : "FALSE"));
            EXPECT_EQ(saved.attribute(QStringLiteral("BeepsEnabled")), QLatin1String(c.beeps ? "TRUE" : "FALSE"));

            // The recorded calls and the hardware's measurement are cleared after the save, so
            // that everything checked below comes from Open alone.
            mCounterInterface->mProfileCalls.clear();
            mCounterInterface->mBeeperCalls.clear();
            mHardware->ClearRecordOneIntervalMeasurement();
            // A separate view model is opened, so its values can only come from the element and
            // not from the tool that saved them.
            SensorToolViewModel reopened{ExperimentUID::createUuid()};
            reopened.Open(element);
            EXPECT_EQ(mCounterInterface->mProfileCalls, QStringList{QLatin1String(c.sent)});
            EXPECT_EQ(mCounterInterface->mBeeperCalls, QStringList{QStringLiteral("beeper:%1").arg(c.beeps ? 1 : 0)});
            EXPECT_EQ(mHardware->GetRecordOneIntervalMeasurement(), c.record ? mCounterMeasurement : ExperimentUID());
            EXPECT_EQ(reopened.GetCounterSensorID(), mCounterID);
            EXPECT_EQ(reopened.GetCounterMode(), c.mode);
            EXPECT_EQ(reopened.GetRecordOneInterval(), c.record);
            EXPECT_EQ(reopened.GetBeepsEnabled(), c.beeps);
            // In mode 2 the value kept and the value sent differ: 650 is restored here although
            // the ramp went out to 697.86. Mode 3 sends the end it saved, 690.75.
            EXPECT_DOUBLE_EQ(reopened.GetFinalValue(), c.mode >= 2 ? c.second : 698.0) << "the saved final value";
        });
    }
}

TEST_F(SensorToolTest, TheMeltStateIsSavedAndReopenedAndAbsentValuesKeepTheirDefaults)
{
    TickCameras({"Front"});
    // The second sensor is used on purpose. A reopened tool that merely searched would end up with
    // the first one and fail the comparison.
    MeltResult(0, mSecondMelt);
    MeltResult(3, mSecondMelt, R"(,"cameraIndex":0)");
    MeltResult(1, mSecondMelt, R"(,"profile":"1:5;3:2;4")");
    OnEngine([&] {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("ViewModel"));
        SensorToolViewModel* tool = Find<SensorToolViewModel>(mToolID);
        tool->Save(element);
        const QDomElement saved = element.firstChildElement(QStringLiteral("MeltTempState"));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.attribute(QStringLiteral("SensorEUID")), mSecondMelt.toString(QUuid::WithBraces));
        EXPECT_EQ(saved.attribute(QStringLiteral("VideoMeasEUID")), tool->GetMeltCameraSourceID().toString(QUuid::WithBraces));
        EXPECT_EQ(saved.attribute(QStringLiteral("Profile")), QStringLiteral("1:5;3:2;4"));
        EXPECT_EQ(saved.attribute(QStringLiteral("CameraIndex")), QStringLiteral("0"));
        // An element is written only for a sensor the tool holds, and no counter has been asked
        // for in this test.
        EXPECT_TRUE(element.firstChildElement(QStringLiteral("GMCounterState")).isNull());

        OstranaTest::FakeProfileInterface* melt = MeltInterfaceOf(mSecondMelt);
        melt->mProfileCalls.clear();
        // The interface refuses the profile during Open. Unlike code 1, where a refusal leaves the
        // snapshot flag alone, opening scans the profile anyway, so the step "3:2" still counts.
        melt->mProfileAnswer = false;
        SensorToolViewModel reopened{ExperimentUID::createUuid()};
        reopened.Open(element);
        EXPECT_EQ(melt->mProfileCalls, QStringList{QStringLiteral("melt:1:5;3:2;4;")});
        EXPECT_EQ(reopened.GetMeltSensorID(), mSecondMelt);
        EXPECT_EQ(reopened.GetMeltCameraSourceID(), tool->GetMeltCameraSourceID());
        EXPECT_EQ(reopened.GetCameraIndex(), 0);
        EXPECT_TRUE(reopened.ProfileTakesSnapshots()) << "scanned even when the sensor did not take it";

        // Attributes that are missing or no numbers.
        QDomElement sparse = document.createElement(QStringLiteral("ViewModel"));
        QDomElement meltState = document.createElement(QStringLiteral("MeltTempState"));
        meltState.setAttribute(QStringLiteral("CameraIndex"), QStringLiteral("two"));
        sparse.appendChild(meltState);
        QDomElement counterState = document.createElement(QStringLiteral("GMCounterState"));
        // A number outside the four modes is kept as it is, but no voltages are sent for it. The
        // text "volts" is no number, so the DC value stays at 500.58; "two" likewise leaves the
        // camera index at -1.
        counterState.setAttribute(QStringLiteral("Mode"), QStringLiteral("9"));
        counterState.setAttribute(QStringLiteral("DCValue"), QStringLiteral("volts"));
        sparse.appendChild(counterState);
        mCounterInterface->mProfileCalls.clear();
        SensorToolViewModel fresh{ExperimentUID::createUuid()};
        fresh.Open(sparse);
        EXPECT_TRUE(fresh.GetMeltSensorID().isNull());
        // The missing Profile attribute is read as empty text.
        EXPECT_TRUE(fresh.GetMeltProfile().isEmpty());
        EXPECT_EQ(fresh.GetCameraIndex(), -1);
        EXPECT_EQ(fresh.GetCounterMode(), 9);
        EXPECT_DOUBLE_EQ(fresh.GetDCValue(), 500.58);
        EXPECT_TRUE(mCounterInterface->mProfileCalls.isEmpty()) << "mode 9 sends nothing";
    });
}

TEST_F(SensorToolTest, TheCountersBeeperStateReachesThePage)
{
    OstranaTest::FakeProfileInterface* bare = nullptr;
    OnEngine([&] {
        bare = AddProfileInterface(1064);
        // The interface without a counter comes in the middle, so an event sent for it would show
        // up between the two expected ones. The casts give the pairs one common type, which the
        // braced list needs for its element type to be deduced.
        for (auto pair : {std::make_pair(static_cast<Zelka::IInterface*>(mCounterInterface), false),
                          std::make_pair(static_cast<Zelka::IInterface*>(bare), true),
                          std::make_pair(static_cast<Zelka::IInterface*>(mCounterInterface), true)}) {
            Zelka::InterfaceStateChangedEventArgs args(pair.first, pair.second);
            mHardware->GeigerCounterBeeperStateChanged.Raise(*mHardware, args);
        }
    });
    ASSERT_TRUE(WaitForEvents(QStringLiteral("GMCounterBeepStateChange"), 2));
    const QString sensor = Text(Braced(mCounterID));
    // The page is told the counter's sensor id and not the interface, which is why an interface
    // without a sensor has nothing to report.
    EXPECT_EQ(Events(QStringLiteral("GMCounterBeepStateChange")),
              (QStringList{QStringLiteral("SensorUUID:\"%1\", state: 0").arg(sensor),
                           QStringLiteral("SensorUUID:\"%1\", state: 1").arg(sensor)}));
    WithTool([](SensorToolViewModel& tool) { EXPECT_TRUE(tool.GetBeepsEnabled()); });
}

TEST_F(SensorToolTest, GoingClearsTheOneIntervalMeasurementItSet)
{
    OnEngine([this] {
        // Made by the test and not by the engine, so that the test decides when it is destroyed.
        // The kept tool could not be used for this, as it is persistent.
        auto tool = std::make_unique<SensorToolViewModel>(ExperimentUID::createUuid());
        rapidjson::Document params;
        ASSERT_TRUE(JSONText::Parse(params, "{\"Function\":7,\"sensorEUID\":\"" + Braced(mCounterID)
                                                    + "\",\"recordOneInterval\":true}"));
        JSONDocument reply("r");
        tool->HandleRequest(params, reply);
        EXPECT_EQ(mHardware->GetRecordOneIntervalMeasurement(), mCounterMeasurement);
        // Destroys the view model here, still on the engine thread, so the hardware can be checked
        // directly afterwards. A measurement left behind would outlive the tool that asked for it.
        tool.reset();
        EXPECT_TRUE(mHardware->GetRecordOneIntervalMeasurement().isNull());
    });
}

// A workbook opened before its counter connects: the counter gets the saved
// settings when it connects, instead of never.
TEST_F(SensorToolTest, ACounterStateOpenedBeforeTheCounterConnectsIsAppliedWhenItConnects)
{
    OnEngine([this] {
        // The counter is gone before the state is opened, so its saved id cannot be found at that
        // moment.
        ASSERT_TRUE(mHardware->RemoveSensor(mCounter, true, mCounterInterface->Channels().at(2)));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("ViewModel"));
        QDomElement state = document.createElement(QStringLiteral("GMCounterState"));
        state.setAttribute(QStringLiteral("SensorEUID"), mCounterID.toString(QUuid::WithBraces));
        state.setAttribute(QStringLiteral("Mode"), QStringLiteral("1"));
        state.setAttribute(QStringLiteral("Record1Interval"), QStringLiteral("TRUE"));
        state.setAttribute(QStringLiteral("BeepsEnabled"), QStringLiteral("FALSE"));
        element.appendChild(state);
        SensorToolViewModel* tool = Find<SensorToolViewModel>(mToolID);
        tool->Open(element);
        // The settings are kept as pending instead of being dropped, and nothing is sent to the
        // interface until the sensor is there.
        EXPECT_TRUE(tool->AreSettingsPending());
        EXPECT_TRUE(mCounterInterface->mBeeperCalls.isEmpty());

        ASSERT_TRUE(mHardware->RestoreSensor(mCounter));
        // The connection is announced through the event, which is what makes the tool apply
        // pending settings. The single beeper call shows that they go out once, followed by the
        // one-interval measurement.
        Zelka::SensorEventArgs connected(mCounter);
        mHardware->SensorConnected.Raise(*mHardware, connected);
        EXPECT_EQ(mCounterInterface->mBeeperCalls, QStringList{QStringLiteral("beeper:0")});
        EXPECT_EQ(mHardware->GetRecordOneIntervalMeasurement(), mCounterMeasurement);
        EXPECT_FALSE(tool->AreSettingsPending());
    });
}
