/*
 * Gives each test a fresh view model with helpers to add fake sensors, send requests and read back
 * what the page would receive. SetUp builds from the bottom up: strings and run naming, thread
 * queue, hardware and repository, experiment control with its settings, then the script sink and
 * the model; TearDown takes the model down first. Requests travel as text through Reply and
 * Result, while page events are cut out of the recorded scripts by Events. Locale, naming,
 * numbered ids and the experiment control are shared by the whole process, so they are reset or
 * put back around each test.
 */
#pragma once

// The experiment-control view model over the real repository and experiment
// control on the fake hardware manager, its page events recorded, and a
// string dictionary holding the configure-item names 20532 to 20539 and the
// accessory-type names.
#include "../../TorvuDataRepositoryLib/Repository/HardwareRepositoryFixture.h"
#include "../../TorvuDataRepositoryLib/Storage/StagingFolder.h"

#include "OstraTestSupport.h"
#include "RecordingJavascriptSink.h"

#include "viewmodels/ExperimentControlViewModel.h"
#include "support/LocaleManager.h"
#include "engine/OstraNameSpaceFactory.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "ExperimentControl/ZExperimentControl.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Settings/ZExperimentSettings.h"
#include "Threads/ZThreadMessengerManager.h"

#include "TestEnvironment.h"
#include "ThreadQueue.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

class ExperimentControlViewModelTest : public HardwareEventTest
{
protected:
    // Plain pointers to the fakes; the struct deletes nothing. Its mHardware is the sensor's
    // announced measurement, unlike the fixture's mHardware, which is the hardware manager.
    struct Sensor
    {
        OstranaTest::FakeSensor* mSensor;
        OstranaTest::FakeMeasurement* mHardware;
    };

    void SetUp() override
    {
        // A control of this thread: one an earlier test's data-engine thread made (and left, as
        // the program does) would carry its timer into that finished thread.
        ExperimentControls::ZExperimentControl::DestroyInstance();
        ASSERT_TRUE(mResources.isValid());
        QFile::remove(OstraTest::SupportFolder() + QStringLiteral("/.locale.json"));
        // Some names carry quotes on purpose, so that texts built from them show whether they are
        // escaped. "Run %d" is what makes the first run appear as "Run 1".
        ASSERT_TRUE(OstraTest::WriteFile(
                mResources.path() + QStringLiteral("/Strings/Ostra_enu.json"),
                "{\"3\":\"enu\",\"20202\":\"Run %d\",\"20532\":\"x1\",\"20533\":\"x10\",\"20534\":\"x100\",\"20535\":\"Large \\\"pulley\\\"\","
                "\"20536\":\"Small\",\"20537\":\"Medium\",\"20538\":\"Wide\",\"20539\":\"Rim\","
                "\"33017\":\"Fan \\\"B\\\"\",\"113530\":\"Cart\",\"113511\":\"Display\",\"42102\":\"Motor\"}"));
        LocaleManager::destroyInstance();
        // Runs are named as the application names them.
        mSavedNaming = Namespaces::ZNamespaceFactory::sInstance;
        // The former factory is only set aside, not deleted. TearDown deletes this replacement and
        // puts the former one back.
        Namespaces::ZNamespaceFactory::sInstance = new OstraNameSpaceFactory;
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
        Namespaces::ZNumberedObjectID::Reset();
        HardwareEventTest::SetUp();
        // The base SetUp leaves a sensor behind. Without removing it, the test that expects a
        // refused start would have a connected sensor, and sensor lists would hold one entry too
        // many.
        mHardware->RemoveSensor(mSensor->GetUniqueID());
        mSensor = nullptr;
        mControl = ExperimentControls::ZExperimentControl::Instance();
        mControl->Startup();
        // Settings have to exist before the model is constructed: the tests read the 20 Hz common
        // rate and Continuous mode from them straight after SetUp.
        mControl->CreateSettings(1, true);
        mSink = std::make_unique<RecordingJavascriptSink>();
        mModel = std::make_unique<ExperimentControlViewModel>(ExperimentUID(QUuid::createUuid()));
    }
    void TearDown() override
    {
        // The model goes before the sink that records its scripts, and both go before the control
        // is destroyed.
        mModel.reset();
        mSink.reset();
        ExperimentControls::ZExperimentControl::DestroyInstance();
        mControl = nullptr;
        HardwareEventTest::TearDown();
        Namespaces::ZNumberedObjectID::Reset();
        mQueue.reset();
        delete Namespaces::ZNamespaceFactory::sInstance;
        Namespaces::ZNamespaceFactory::sInstance = mSavedNaming;
        LocaleManager::destroyInstance();
    }

    // A connected sensor with one announced measurement, added to the settings by the manager's event.
    Sensor AddSensor(const QString& name, int sensorID = 0, double period = 0.1)
    {
        OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), name, sensorID);
        sensor->mSamplePeriod = period;
        sensor->mDefaultPeriod = period;
        sensor->mFastestPeriod = 0.001;
        sensor->mSlowestPeriod = 3600.0;
        OstranaTest::FakeMeasurement* hardware = Announce(sensor, name + " value", "1", 2);
        hardware->mRegularInterval = period;
        Zelka::SensorEventArgs args(sensor);
        // Raised last, so listeners find the periods and the measurement filled in. Whatever a
        // test changes on the returned sensor comes after this event.
        mHardware->SensorAdded.Raise(*mHardware, args);
        return Sensor{sensor, hardware};
    }

    ExperimentControls::ZExperimentSettings* Settings() const
    {
        // The cast is unchecked; the result is null when the control has no current settings.
        return static_cast<ExperimentControls::ZExperimentSettings*>(mControl->GetCurrentSettings());
    }

    // The whole reply to one request.
    std::string Reply(const std::string& params)
    {
        rapidjson::Document document;
        // EXPECT, because the fatal ASSERT forms cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(JSONText::Parse(document, params)) << params;
        JSONDocument reply("e");
        mModel->HandleRequest(document, reply);
        return reply.GetString();
    }
    // The reply's "result", or an empty object.
    rapidjson::Document Result(const std::string& params)
    {
        const std::string text = Reply(params);
        rapidjson::Document document;
        EXPECT_TRUE(JSONText::Parse(document, text)) << text;
        rapidjson::Document result;
        // A new Document holds null, and looking up members is only valid on an object; this lets
        // callers use HasMember even on an error reply.
        result.SetObject();
        // A deep copy into the result's own allocator, since the parsed document is destroyed on
        // return.
        if (const rapidjson::Value* value = JSONText::FindMember(document, "result"))
            result.CopyFrom(*value, result.GetAllocator());
        return result;
    }
    static bool IsInvalidParams(const std::string& reply)
    {
        return reply.find("\"code\": -32602") != std::string::npos && reply.find("\"result\"") == std::string::npos;
    }
    // False also when the member is missing or no boolean, so a false result alone does not tell a
    // refusal from an error reply.
    static bool ReturnValue(const rapidjson::Document& result)
    {
        return result.HasMember("ReturnValue") && result["ReturnValue"].IsBool() && result["ReturnValue"].GetBool();
    }

    // The arguments of every page event of that name, in order.
    QStringList Events(const QString& name) const
    {
        QStringList found;
        // Including the quotes on both sides makes the name match as a whole argument, not as part
        // of a longer event name.
        const QString marker = QStringLiteral("','") + name + QStringLiteral("',{");
        for (const QString& script : mSink->Scripts()) {
            const int at = script.indexOf(marker);
            if (at < 0)
                continue;
            const int begin = at + marker.size();
            // Drops the closing "});", so a script ending in "','QuitScopeMode',{X});" yields just
            // X.
            found << script.mid(begin, script.size() - begin - QStringLiteral("});").size());
        }
        return found;
    }

    static std::string Braced(const ExperimentUID& id) { return id.toString(QUuid::WithBraces).toStdString(); }

    QTemporaryDir mResources;
    // Must stay declared after mResources: members are initialised in order of declaration, and
    // this one takes the folder's path.
    OstraTest::ResourcesFolderSetting mSetting{mResources.path()};
    StagingFolder mStaging;
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
    ExperimentControls::ZExperimentControl* mControl = nullptr;
    std::unique_ptr<RecordingJavascriptSink> mSink;
    std::unique_ptr<ExperimentControlViewModel> mModel;
    Namespaces::ZNamespaceFactory* mSavedNaming = nullptr;
};
