#pragma once

// The sensor request object on the headless engine: the real data-engine
// thread with the hardware shim, the real hardware manager and the
// repository, sensors of the catalogue below on wired fakes, and requests
// handed to SensorHandler::dohandle on the engine thread as the dispatcher
// does. The test thread stands in for the GUI thread and the page.
#include "PageText.h"
#include "Engine/EngineFixture.h"
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "OstraTestSupport.h"
#include "RecordingJavascriptSink.h"
#include "Shim/ShimDeviceFakes.h"

#include "viewmodels/ViewModelHandler.h"
#include "hardware/SensorHandler.h"
#include "hardware/TorvuLibShim.h"
#include "request/JSONText.h"

#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Zelka/IZelka.h"

#include <QCoreApplication>

#include <functional>
#include <string>

using EngineTest::RunOnEngine;
using OstranaTest::FakeWiredInterface;

namespace SensorTest {

// Sensors of the request tests: a plain probe (7, with the change-sign
// switch), the rotary sensors 2047 and 21131 (measurement 7), the distance
// sensor 1130, the cart 2033, the CO2 probe 2035, the colorimeter 2041 and
// the turbidity sensor 2042 (calibrated measurements over a raw input), an
// oxygen probe 236, an amplifier 20005 with gains and wireless interfaces.
inline const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2" CanChangeSign="1"/></Sensor>
<Sensor ID="8" Name="Plain" DefaultRate="10Hz"><Measurement ID="1" Name="P" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2047" Name="Rotary" DefaultRate="10Hz">
 <Measurement ID="7" Name="Position" Type="RawAnalog" DataSize="2"/>
 <Measurement ID="100" Name="Distance" Type="Constant" Value="0.1" ConstType="RMSLinear"/>
 <Measurement ID="101" Name="Wheel" Type="Constant" Value="0.5"/></Sensor>
<Sensor ID="21131" Name="Turns" DefaultRate="10Hz"><Measurement ID="7" Name="Position" Type="RawAnalog" DataSize="2"/>
 <Measurement ID="8" Name="Angle" Type="UserCal" Inputs="7" CalFlags="0,1,0,1"/></Sensor>
<Sensor ID="1130" Name="Distance" DefaultRate="10Hz"><Measurement ID="1" Name="D" Type="RawAnalog" DataSize="2"/>
 <Measurement ID="6" Name="Sound" Type="Constant" Value="343" ConstType="SpeedOfSound"/></Sensor>
<Sensor ID="2033" Name="Cart" DefaultRate="10Hz"><Measurement ID="1" Name="X" Type="RawAnalog" DataSize="2"/>
 <Measurement ID="101" Name="Mass" Type="Constant" Value="1"/><Measurement ID="102" Name="Wheel" Type="Constant" Value="2"/></Sensor>
<Sensor ID="2035" Name="CO2" DefaultRate="10Hz"><Measurement ID="1" Name="C" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2041" Name="Colorimeter" DefaultRate="10Hz">
 <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
 <Measurement ID="2" Name="Red" Type="UserCal" Inputs="1" CalFlags="0,1,0,1" MeasType="Transmittance"/>
 <Measurement ID="3" Name="Blue" Type="UserCal" Inputs="1" CalFlags="0,1,0,1" MeasType="Transmittance"/>
 <Measurement ID="4" Name="Other" Type="UserCal" Inputs="1" CalFlags="0,1,0,1"/></Sensor>
<Sensor ID="2042" Name="Turbidity" DefaultRate="10Hz">
 <Measurement ID="1" Name="NTU" Type="UserCal" Inputs="2" CalFlags="0,1,0,1" MeasType="Turbidity"/>
 <Measurement ID="2" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/></Sensor>
<Sensor ID="2043" Name="Cloudy" DefaultRate="10Hz">
 <Measurement ID="1" Name="NTU" Type="UserCal" Inputs="2" CalFlags="0,1,0,1"/>
 <Measurement ID="2" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/></Sensor>
<Sensor ID="236" Name="Oxygen" DefaultRate="10Hz">
 <Measurement ID="1" Name="DO" Type="RawAnalog" DataSize="2" UserCalType="Ysi"/>
 <Measurement ID="5" Name="Salinity" Type="Constant" Value="35.1" ConstType="Salinity"/></Sensor>
<Sensor ID="20005" Name="Amplifier" DefaultRate="10Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1234" Name="Temp" DefaultRate="10Hz" MaxRate="1000Hz"><Measurement ID="1" Name="T" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="301" Name="Force" DefaultRate="1000Hz" MaxRate="1000Hz" SupportsTrigger="1" MaxBurstSamples="4000">
 <Measurement ID="1" Name="F" Type="RawAnalog" DataSize="2" SupportsTrigger="1"/></Sensor>
<Sensor ID="2014" Name="Sound" DefaultRate="10Hz"><Measurement ID="1" Name="S" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2086" Name="Quiet" DefaultRate="10Hz"><Measurement ID="1" Name="Q" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="3000" Name="Constants" DefaultRate="10Hz"><Measurement ID="1" Name="C" Type="RawAnalog" DataSize="2"/>
 <Measurement ID="10" NameTag="Mass" UnitType="kg" Type="Constant" Value="2.5"/>
 <Measurement ID="11" Name="Other" Type="RawAnalog" DataSize="2" Value="9"/>
 <Measurement ID="12" NameTag="Length" UnitType="m" Type="Constant" Value="not a number"/>
 <Measurement ID="13" NameTag="Width" UnitType="cm" Type="Const" Value="4"/></Sensor>
</Sensors>
<SensorGroups><Group ID="6" SensorIDs="20005"/></SensorGroups>
<GenericMeasurements><Measurement ID="21" Tag="Transmittance"/><Measurement ID="35" Tag="Turbidity"/></GenericMeasurements>
<Interfaces>
<Interface ID="1047" SupportsLogging="1" DiscoveryImage="Wireless1047.png"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="A"/></Interface>
<Interface ID="1028"><Channel ID="0" Type="Trelis" SensorID="301" ChannelIDTag="F"/></Interface>
<Interface ID="1025" SupportsLogging="0"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="T"/></Interface>
</Interfaces></Datasheets>)";

inline std::string Json(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

inline QString Text(const rapidjson::Value& value)
{
    return value.IsString() ? QString::fromUtf8(value.GetString(), int(value.GetStringLength())) : QString();
}

} // namespace SensorTest

class SensorHandlerFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        OstranaTest::InstallShimDeviceFakes();
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/datasheets.xml"),
                                         QByteArray(SensorTest::kCatalogue)));
        // The catalogue of an earlier test must not stay loaded.
        OstranaTest::HardwareCatalogueFolder::Reset();
        ASSERT_NO_FATAL_FAILURE(StartController());
        ASSERT_TRUE(Started());
        OnEngine([this] {
            mShim = TorvuLibShim::GetInstance();
            mHardware = TorvuHardware::Instance();
        });
        ASSERT_NE(mShim, nullptr);
        ASSERT_NE(mHardware, nullptr);
        SensorHandler::sWirelessDiscoveryStarted = false;
    }
    void TearDown() override
    {
        OnEngine([] { ViewModelHandler::DeleteInstance(); });
        SensorHandler::sWirelessDiscoveryStarted = false;
        EngineFixture::TearDown();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    void OnEngine(const std::function<void()>& work) { ASSERT_TRUE(RunOnEngine(work)); }
    template <typename T>
    T OnEngineValue(const std::function<T()>& read)
    {
        T value{};
        EXPECT_TRUE(RunOnEngine([&] { value = read(); }));
        return value;
    }

    static std::string Request(const std::string& method, const std::string& params, const std::string& id = "s1")
    {
        return R"({"id":")" + id + R"(","object":"SensorHandler","method":")" + method + R"(","params":)" + params
               + R"(,"sessionId":"system"})";
    }
    // The request text as the dispatcher hands it over, on the engine thread;
    // the reply text, or empty when none came.
    std::string AskText(const std::string& request)
    {
        OstraTest::CompletionRecord record;
        HandlerCallbackFunction completion = record.Completion();
        EXPECT_TRUE(RunOnEngine([&] { PageText::Send(&SensorHandler::handle, request, completion); }));
        const std::vector<HandlerArgs> calls = record.Calls();
        EXPECT_LE(calls.size(), 1u);
        return calls.empty() ? std::string() : calls.front().response;
    }
    rapidjson::Document Ask(const std::string& method, const std::string& params = "{}")
    {
        rapidjson::Document reply;
        const std::string text = AskText(Request(method, params));
        EXPECT_FALSE(text.empty()) << method;
        reply.Parse(text.c_str());
        return reply;
    }
    // "result" as compact JSON ("" without one).
    std::string Result(const std::string& method, const std::string& params = "{}")
    {
        const rapidjson::Document reply = Ask(method, params);
        const rapidjson::Value* result = JSONText::FindMember(reply, "result");
        return result ? SensorTest::Json(*result) : std::string();
    }
    // The reply carries the rejection and nothing else.
    static bool IsRejected(const rapidjson::Document& reply)
    {
        const rapidjson::Value* error = JSONText::FindMember(reply, "error");
        return error && error->IsObject() && error->HasMember("code") && (*error)["code"] == -32602
               && !reply.HasMember("result");
    }
    // Only the envelope.
    static bool IsBare(const rapidjson::Document& reply)
    {
        return reply.IsObject() && reply.MemberCount() == 2 && reply.HasMember("jsonrpc") && reply.HasMember("id");
    }

    // A connected wired interface owned by the hardware manager, with one
    // channel per sensor plugged later.
    FakeWiredInterface* AddInterface(int type = 3)
    {
        FakeWiredInterface* interface = nullptr;
        OnEngine([&] {
            interface = new FakeWiredInterface(ZData::InterfaceType::Enum(type));
            interface->mConnectedToHardware = true;
            mHardware->AddInterface(static_cast<TorvuInterface*>(interface));
        });
        return interface;
    }
    // A sensor of that datasheet id on a new channel of the interface.
    TorvuSensor* Plug(FakeWiredInterface* interface, int sensorId)
    {
        TorvuSensor* sensor = nullptr;
        OnEngine([&] {
            TorvuInterfaceChannel* channel = interface->AddChannel(interface->mChannels.size());
            sensor = interface->AddSensor(Zelka::InterfaceChannelCollection{channel}, sensorId, false, false);
        });
        EXPECT_NE(sensor, nullptr) << sensorId;
        return sensor;
    }
    // A sensor of its own interface.
    TorvuSensor* PlugAlone(int sensorId) { return Plug(AddInterface(), sensorId); }
    static std::string Id(Zelka::ISensor* sensor) { return sensor->GetUniqueID().toString().toStdString(); }
    static std::string Id(Zelka::IMeasurement* measurement)
    {
        return measurement->GetExperimentUID().toString().toStdString();
    }
    // {"sensorEUID":"<id>"} followed by more members.
    static std::string Named(Zelka::ISensor* sensor, const std::string& more = "")
    {
        return R"({"sensorEUID":")" + Id(sensor) + "\"" + (more.empty() ? "" : "," + more) + "}";
    }
    static TorvuMeasurement* Measurement(TorvuSensor* sensor, int id)
    {
        TorvuMeasurement* measurement = sensor->GetMeasurement(id);
        EXPECT_NE(measurement, nullptr) << id;
        return measurement;
    }

    // The view-model registry with an experiment-control view model; its id.
    ExperimentUID MakeViewModels()
    {
        ExperimentUID id;
        OnEngine([&] {
            if (!ViewModelHandler::sInstance)
                ViewModelHandler::sInstance = new ViewModelHandler();
            ViewModelHandler::sInstance->CreateViewModel(7, id);
        });
        return id;
    }
    // The page's scripts so far: those raised on the engine thread are queued to this thread.
    QStringList Scripts()
    {
        QCoreApplication::processEvents();
        return mSink.Scripts();
    }
    static QString Event(const ExperimentUID& source, const QString& name, const QString& arguments)
    {
        return QStringLiteral("(new EventManager()).Raise('%1','%2',{%3});").arg(source.toString(), name, arguments);
    }

    RecordingJavascriptSink mSink;
    TorvuLibShim* mShim = nullptr;
    TorvuHardware* mHardware = nullptr;
};
