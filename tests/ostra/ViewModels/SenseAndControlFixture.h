#pragma once

// The block-coding view model on the headless engine: the real data-engine
// thread, repository and Lua thread, a fake hardware manager whose devices
// record every call, and a page that records every event script.
#include "Engine/EngineFixture.h"
#include "FakeHardware.h"
#include "QtPrinters.h"
#include "RecordingJavascriptSink.h"

#include "blockcoding/SenseAndControlViewModel.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Enumerations/ZDataParameter.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "System/ZModuleInstance.h"
#include "Zelka/IZelka.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

using EngineTest::RunOnEngine;
using OstranaTest::FakeHardware;
using OstranaTest::FakeInterface;
using OstranaTest::FakeMeasurement;
using OstranaTest::FakeOutput;
using OstranaTest::FakeSensor;

namespace SenseTest {

// Output 6 has waveforms, can be driven and has a frequency; 7 and 12 can be
// driven (fan and motor); 8 has only a frequency; 9 is in no group.
const char kCatalogue[] = R"(<Datasheets><Sensors/>
<Units><UnitGroup ID="1" Tag="Length"><Unit ID="0" Tag="m" Scale="1"/><Unit ID="1" Tag="cm" Scale="100"/></UnitGroup></Units>
<Interfaces/>
<OutputGroups><Group ID="1" OutputIDs="6"/><Group ID="2" OutputIDs="6-7,12"/><Group ID="3" OutputIDs="6,8"/></OutputGroups>
</Datasheets>)";

const char kModelID[] = "{5e5e5e5e-0000-4000-8000-000000000015}";

struct PageEvent
{
    QString name;
    QString args;
};

inline QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

inline ExperimentUID Id(int n)
{
    return ExperimentUID(QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0'))));
}

// The members of a reply's "result", compact and in their order; "error <code>" for an error reply,
// "none" when the reply holds neither.
inline std::string Compact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
            writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

inline std::string ResultText(const rapidjson::Document& reply)
{
    if (const rapidjson::Value* error = JSONText::FindMember(reply, "error")) {
        const rapidjson::Value* code = JSONText::FindMember(*error, "code");
        return "error " + (code && code->IsInt() ? std::to_string(code->GetInt()) : std::string("?"));
    }
    if (const rapidjson::Value* result = JSONText::FindMember(reply, "result"))
        return Compact(*result);
    return "none";
}

} // namespace SenseTest

class SenseAndControlFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(mStaging.isValid());
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        mCatalogueXml = QByteArray(SenseTest::kCatalogue);
        WriteDictionary(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "TRUE",
            "20202": "Run %d", "32005": "Data Set", "113530": "Launcher \"L\""})"));
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        ASSERT_TRUE(RunOnEngine([this] {
            mRepository = static_cast<ZDataRepository*>(ZData::Repository());
            mSink = std::make_unique<RecordingJavascriptSink>();
            mHardware = std::make_unique<FakeHardware>();
        }));
        ASSERT_NE(mRepository, nullptr);
        if (mCreateModel)
            CreateModel();
    }
    void TearDown() override
    {
        EXPECT_TRUE(RunOnEngine([this] {
            mModel.reset();
            mOutputs.clear();
            mHardware.reset();
            mSink.reset();
        }));
        EngineFixture::TearDown();
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
    }

    void CreateModel()
    {
        ASSERT_TRUE(RunOnEngine([this] {
            mModel = std::make_unique<SenseAndControlViewModel>(ExperimentUID(QLatin1String(SenseTest::kModelID)));
        }));
    }

    // Engine thread: the reply to the params text (an object without "Function" when function is null).
    std::string Call(const std::string& params)
    {
        rapidjson::Document document;
        EXPECT_TRUE(JSONText::Parse(document, params)) << params;
        JSONDocument reply("t");
        mModel->HandleRequest(document, reply);
        return SenseTest::ResultText(reply);
    }
    // From the test thread.
    std::string Request(const std::string& params)
    {
        std::string text;
        EXPECT_TRUE(RunOnEngine([&] { text = Call(params); }));
        return text;
    }
    std::string Function(int function, const std::string& members = std::string())
    {
        return Request("{\"Function\":" + std::to_string(function) + (members.empty() ? "" : "," + members) + "}");
    }
    static std::string Quote(const QString& text) { return "\"" + text.toStdString() + "\""; }
    // The text as a JSON string literal.
    static std::string Json(const QString& text)
    {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2).toStdString();
    }
    static std::string IdMember(const char* name, const ExperimentUID& id)
    {
        return "\"" + std::string(name) + "\":" + Quote(SenseTest::Braced(id));
    }

    // Engine thread: a device of the type with that device-id text, not announced.
    FakeInterface* AddDevice(int type, const QString& deviceID = QString())
    {
        FakeInterface* device = mHardware->AddInterface(ZData::InterfaceType::Enum(type), deviceID);
        device->mName = QStringLiteral("D%1").arg(type);
        return device;
    }
    void Announce(FakeInterface* device)
    {
        Zelka::InterfaceEventArgs args(device);
        mHardware->InterfaceAdded.Raise(*mHardware, args);
    }
    // Engine thread: a sensor on a new channel of the device (or on none), with one measurement.
    FakeSensor* Plug(FakeInterface* device, int sensorID, const QString& name = QString(),
                     const ExperimentUID& measurement = ExperimentUID(QUuid::createUuid()))
    {
        FakeSensor* sensor = mHardware->AddSensor(ExperimentUID(QUuid::createUuid()),
                                                  name.isEmpty() ? QStringLiteral("S%1").arg(sensorID) : name, sensorID);
        if (device) {
            OstranaTest::FakeInterfaceChannel* channel = device->AddChannel(sensor);
            channel->mChannelType = Zelka::ChannelType::Enum(3);
            sensor->mInputChannels = {channel};
        }
        FakeMeasurement* added = sensor->AddMeasurement(measurement, sensor->mName + QStringLiteral(" M"));
        added->mUnit = ZData::UnitType::Enum(256);
        added->mDefaultUnit = ZData::UnitType::Enum(256);
        return sensor;
    }
    // Engine thread: the sensor's measurements become repository measurements (as the engine's own
    // manager would have them).
    void AddToRepository(FakeSensor* sensor)
    {
        for (const auto& measurement : sensor->mMeasurements) {
            Zelka::MeasurementAddedEventArgs args(measurement.get(), false);
            mRepository->OnMeasurementAdded(*mHardware, args);
        }
    }
    // Engine thread: an output of the type on a new output channel of the device.
    FakeOutput* AddOutput(FakeInterface* device, int type, const QString& name = QStringLiteral("Out"))
    {
        mOutputs.push_back(std::make_unique<FakeOutput>(device, Zelka::OutputDeviceType::Enum(type)));
        FakeOutput* output = mOutputs.back().get();
        output->mName = name;
        OstranaTest::FakeInterfaceChannel* channel = device->AddChannel(nullptr);
        channel->mChannelType = Zelka::ChannelType::Enum(4);
        channel->mOutput = output;
        return output;
    }

    // Page events of the view model raised since the last Mark().
    std::vector<SenseTest::PageEvent> Events()
    {
        QStringList scripts;
        EXPECT_TRUE(RunOnEngine([&] { scripts = mSink->Scripts(); }));
        const QString prefix = QStringLiteral("(new EventManager()).Raise('%1','").arg(QLatin1String(SenseTest::kModelID));
        std::vector<SenseTest::PageEvent> events;
        for (int i = mMark; i < scripts.size(); ++i) {
            const QString& script = scripts[i];
            if (!script.startsWith(prefix) || !script.endsWith(QStringLiteral("});")))
                continue;
            const int nameEnd = script.indexOf(QStringLiteral("',{"), prefix.size());
            if (nameEnd < 0)
                continue;
            events.push_back({script.mid(prefix.size(), nameEnd - prefix.size()),
                              script.mid(nameEnd + 3, script.size() - nameEnd - 3 - 3)});
        }
        return events;
    }
    QStringList EventNames()
    {
        QStringList names;
        for (const SenseTest::PageEvent& event : Events())
            names << event.name;
        return names;
    }
    void Mark()
    {
        EXPECT_TRUE(RunOnEngine([&] { mMark = mSink->Count(); }));
    }

    bool mCreateModel = true;
    QTemporaryDir mStaging;
    QDir mOldStaging;
    ZDataRepository* mRepository = nullptr;
    std::unique_ptr<RecordingJavascriptSink> mSink;
    std::unique_ptr<FakeHardware> mHardware;
    std::vector<std::unique_ptr<FakeOutput>> mOutputs;
    std::unique_ptr<SenseAndControlViewModel> mModel;
    int mMark = 0;
};
