#pragma once

// The sensor tool and the snapshot viewer on the started data engine: the
// shim and the real hardware manager with a melt-temperature interface (1065)
// and a Geiger-counter interface (1064) on the wired-interface fake, the
// camera on the fake driver, a staging folder of the test's own, and the page
// events recorded. Requests go through the view-model handler.
#include "PageText.h"
#include "Engine/EngineFixture.h"
#include "Camera/FakeCameraDriver.h"
#include "FakeProfileInterface.h"
#include "HardwareCatalogueFolder.h"
#include "RecordingJavascriptSink.h"

#include "Camera/CameraAdapter.h"
#include "viewmodels/SensorToolViewModel.h"
#include "viewmodels/VideoSnapshotViewModel.h"
#include "viewmodels/ViewModelHandler.h"
#include "camera/CameraManager.h"
#include "hardware/TorvuLibShim.h"
#include "request/JSONText.h"

#include "ExperimentControl/IExperimentControl.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TorvuInterface.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Repository/ZDataRepository.h"
#include "Sensors/TorvuSensor.h"
#include "Sources/IVideoDataSource.h"
#include "System/ZModuleInstance.h"
#include "Zelka/IMeasurement.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

class SnapshotToolsTest : public EngineFixture
{
protected:
    static constexpr int kMeltSensorID = 2080;
    static constexpr int kCounterSensorID = 2079;

    void SetUp() override
    {
        EngineFixture::SetUp();
        OstranaTest::HardwareCatalogueFolder::Reset();
        ASSERT_TRUE(mStaging.isValid());
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        CameraAdapter::getInstance()->setDriver(&mCamera);
        mCatalogueXml = QByteArrayLiteral(R"(<Datasheets><Sensors>
<Sensor ID="2080" Name="Melt" DefaultRate="1Hz"><Measurement ID="1" Name="Temperature" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2079" Name="Counter" DefaultRate="1Hz"><Measurement ID="1" Name="Counts" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors></Datasheets>)");
        // Run numbers start at 1 for each test.
        Namespaces::ZNumberedObjectID::Reset();
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        mSink = std::make_unique<RecordingJavascriptSink>();
        OnEngine([this] {
            mShim = TorvuLibShim::GetInstance();
            mHardware = TorvuHardware::Instance();
            mControl = ExperimentControls::ExperimentControl();
            mRepository = dynamic_cast<ZDataRepository*>(ZData::Repository());
        });
        ASSERT_NE(mShim, nullptr);
        ASSERT_NE(mHardware, nullptr);
        ASSERT_NE(mControl, nullptr);
        ASSERT_NE(mRepository, nullptr);
    }

    void TearDown() override
    {
        EngineFixture::TearDown();
        mSink.reset();
        CameraAdapter::getInstance()->setDriver(nullptr);
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    void OnEngine(const std::function<void()>& work) { ASSERT_TRUE(EngineTest::RunOnEngine(work)); }

    // A connected profile interface of the type with channels 0 to 3.
    OstranaTest::FakeProfileInterface* AddProfileInterface(int type)
    {
        auto* added = new OstranaTest::FakeProfileInterface(ZData::InterfaceType::Enum(type));
        added->mConnectedToHardware = true;
        for (int id = 0; id <= 3; ++id)
            added->AddChannel(id, QStringLiteral("CH%1").arg(id));
        mHardware->AddInterface(static_cast<TorvuInterface*>(added));
        return added;
    }
    static TorvuSensor* Plug(OstranaTest::FakeWiredInterface* onto, int position, int id)
    {
        return onto->AddSensor(Zelka::InterfaceChannelCollection{onto->Channels().at(position)}, id, false, false);
    }

    // The handler's answer to one request, handled on the engine thread (call these from the test thread).
    static std::string Handle(const std::string& method, const std::string& params)
    {
        const std::string request =
                R"({"id":"t1","object":"ViewModelHandler","method":")" + method + R"(","params":)" + params + "}";
        OstraTest::CompletionRecord record;
        EXPECT_TRUE(EngineTest::RunOnEngine([&] { PageText::Send(&ViewModelHandler::handle,
                                                                 request, record.Completion()); }));
        const std::vector<HandlerArgs> calls = record.Calls();
        return calls.size() == 1 ? calls[0].response : std::string("<no single reply>");
    }
    // A new view model of the kind; its id text.
    static std::string Create(int type)
    {
        rapidjson::Document document = Parse(Handle("CreateViewModel", R"({"Type":)" + std::to_string(type) + "}"));
        const rapidjson::Value* result = JSONText::FindMember(document, "result");
        return result ? JSONText::StringMember(*result, "ViewModelID") : std::string();
    }
    // The whole reply of a request to the view model; params is an object's text.
    static std::string Ask(const std::string& id, const std::string& params)
    {
        std::string body = R"({"ViewModelID":")" + id + "\"";
        if (params.size() > 2)
            body += "," + params.substr(1);
        else
            body += "}";
        return Handle("ViewModelRequest", body);
    }
    static rapidjson::Document Parse(const std::string& text)
    {
        rapidjson::Document document;
        EXPECT_TRUE(JSONText::Parse(document, text)) << text;
        return document;
    }
    // The reply's "result"; null when it has none.
    static rapidjson::Document Result(const std::string& id, const std::string& params)
    {
        const std::string text = Ask(id, params);
        rapidjson::Document document = Parse(text);
        rapidjson::Document result;
        if (const rapidjson::Value* value = JSONText::FindMember(document, "result"))
            result.CopyFrom(*value, result.GetAllocator());
        return result;
    }
    static bool IsInvalidParams(const std::string& reply)
    {
        return reply.find("\"code\": -32602") != std::string::npos && reply.find("\"result\"") == std::string::npos;
    }
    template <class Model>
    static Model* Find(const std::string& id)
    {
        ViewModelHandler* handler = ViewModelHandler::sInstance;
        return handler ? dynamic_cast<Model*>(handler->Find(ExperimentUID(QString::fromStdString(id)))) : nullptr;
    }
    static std::string Braced(const ExperimentUID& id) { return id.toString(QUuid::WithBraces).toStdString(); }
    static QString Text(const std::string& text) { return QString::fromStdString(text); }

    // The arguments of the page events of that name, in order.
    QStringList Events(const QString& name) const
    {
        QStringList found;
        const QString marker = QStringLiteral("','") + name + QStringLiteral("',{");
        for (const QString& script : mSink->Scripts()) {
            const int at = script.indexOf(marker);
            if (at < 0)
                continue;
            const int begin = at + marker.size();
            found << script.mid(begin, script.size() - begin - QStringLiteral("});").size());
        }
        return found;
    }
    bool WaitForEvents(const QString& name, int count, int milliseconds = 10000) const
    {
        return OstranaTest::WaitUntil([&] { return Events(name).size() >= count; }, milliseconds);
    }

    QString ImagesFolder() const { return mStaging.path() + QStringLiteral("/images/"); }
    QStringList Images() const
    {
        return QDir(ImagesFolder()).entryList(QStringList{QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }
    // A PNG of that size in the images folder (the name may hold a sub folder).
    bool WriteImage(const QString& name, int width = 640, int height = 480) const
    {
        const QString path = ImagesFolder() + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(qRgb(10, 200, 30));
        return image.save(path, "PNG");
    }

    // The camera cache as a polling tick leaves it with these cameras.
    void TickCameras(const std::vector<std::string>& names)
    {
        mCamera.SetNames(names);
        OnEngine([] {
            ZTimer timer;
            ZTimerElapsedEventArgs args(0);
            CameraManager::getInstance()->OnCameraTimerElapsed(timer, args);
        });
    }

    // Starts a recording without sensors (the running-code flag); its run number.
    unsigned int StartRecording()
    {
        unsigned int run = 0;
        OnEngine([&] {
            mControl->SetRunningCode(true);
            Namespaces::ZNumberedObjectID id;
            EXPECT_TRUE(mControl->StartRecording(id));
            run = id.GetValue();
        });
        return run;
    }
    ExperimentControls::State::Enum State()
    {
        ExperimentControls::State::Enum state = ExperimentControls::State::Idle;
        OnEngine([&] { state = mControl->GetState(); });
        return state;
    }

    QTemporaryDir mStaging;
    QDir mOldStaging;
    OstranaTest::FakeCameraDriver mCamera{std::vector<std::string>{"Front", "Back"}};
    std::unique_ptr<RecordingJavascriptSink> mSink;
    TorvuLibShim* mShim = nullptr;
    TorvuHardware* mHardware = nullptr;
    ExperimentControls::IExperimentControl* mControl = nullptr;
    ZDataRepository* mRepository = nullptr;
};
