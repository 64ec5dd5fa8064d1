// The signal-generator requests through the dispatcher to the shim's output
// wrapper on a started engine, with function generators of the two kinds
// coming and going on the data-engine thread.
#include "Engine/EngineFixture.h"
#include "FakeWiredInterface.h"
#include "Handlers/DispatchedRequests.h"
#include "HardwareCatalogueFolder.h"
#include "hardware/SignalGeneratorHandler.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSigGenOutput.h"
#include "hardware/SignalGenerator.h"

#include "Hardware/TorvuHardware.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IOutput.h"
#include "Zelka/IZelka.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/ISensor.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using EngineTest::RunOnEngine;
using OstranaTest::FakeWiredInterface;

namespace {

// The tests take their expected numbers from here: output 9 gives 1 to 5000 Hz with 100 as default
// and a DC range, output 6 goes up to 50000 Hz with 1000 as default and has no DC range. Sensors
// 20300 and 20305 are the ones the record flags bring.
const QByteArray kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="20300" Name="Output Voltage" DefaultRate="10Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="20305" Name="Output Current" DefaultRate="10Hz"><Measurement ID="1" Name="I" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><Outputs>
<Output ID="6" NameTag="SigGen"><Waveform Default="Sine" Waveforms="Sine,Square,Triangle"/>
<Frequency Default="1000" Min="0.001" Max="50000" Step="0.001"/><Amplitude Min="0" Max="10" Step="0.01"/></Output>
<Output ID="9" NameTag="Generator"><Waveform Default="Square" Waveforms="Sine,Square"/>
<Frequency Default="100" Min="1" Max="5000"/><Amplitude Min="0.5" Max="4"/><DCVoltage Min="-4" Max="4"/></Output>
</Outputs></Datasheets>)";

const char* const kObject = "SignalGeneratorHandler";

// Requests go in as JSON text through DispatchedRequests, while the wrapper, the shim and the fake
// interfaces are reached through RunOnEngine. A test can so compare what a reply says with what
// the engine side holds.
class SignalGeneratorHandlerTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The catalogue singletons of an earlier test would hide this one.
        OstranaTest::HardwareCatalogueFolder::Reset();
        // The catalogue has to be in the resource folder before the controller starts. Without it
        // the controller is not started, which the test of the derived fixture asserts first.
        if (!mWithoutEngine) {
            ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/datasheets.xml"), kCatalogue));
        }
        // A fatal failure inside StartController would otherwise only leave that function; this
        // makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(StartController());
        mRequests = std::make_unique<DispatchedRequests>();
    }
    void TearDown() override
    {
        // The request helper goes first, then the engine, and only then the removed interfaces, so
        // code on the engine thread that still holds one of them never sees it freed.
        mRequests.reset();
        EngineFixture::TearDown();
        for (FakeWiredInterface* interface : mRemoved)
            delete interface;
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    std::string Ask(const std::string& method, const std::string& params = "{}")
    {
        return mRequests->Ask(kObject, method, params);
    }
    // The reply's "result" as a bool; false when there is none.
    bool Result(const std::string& method, const std::string& params = "{}")
    {
        // A missing or non-boolean result also returns false, so the expectation is what tells a
        // malformed reply from a real false.
        const rapidjson::Document reply = DispatchedRequests::Parsed(Ask(method, params));
        EXPECT_TRUE(reply.IsObject() && reply.HasMember("result") && reply["result"].IsBool()) << method;
        return reply.IsObject() && reply.HasMember("result") && reply["result"].IsBool() && reply["result"].GetBool();
    }
    // A member of the reply's "SGInfo" or "SGConfig".
    rapidjson::Document Object(const std::string& method, const char* name)
    {
        rapidjson::Document reply = DispatchedRequests::Parsed(Ask(method));
        // The member is copied into the new document's own allocator, because the reply and its
        // memory end with this function. If the member is absent the document stays null and must
        // not be indexed by name.
        rapidjson::Document object;
        if (reply.IsObject() && reply.HasMember(name))
            object.CopyFrom(reply[name], object.GetAllocator());
        return object;
    }
    double Frequency() { return Object("getSGInfo", "SGInfo")["frequency"].GetDouble(); }

    // A function generator of the hardware manager with channels 4 and 5 for
    // the output's voltage and current sensors.
    FakeWiredInterface* AddGenerator(int interfaceType, int outputType)
    {
        // The outputType is the ID of an Output in the catalogue, which decides the ranges and
        // defaults the device shows.
        FakeWiredInterface* interface = nullptr;
        EXPECT_TRUE(RunOnEngine([&] {
            interface = new FakeWiredInterface(ZData::InterfaceType::Enum(interfaceType));
            // The interface is fully set up, with its channels and output, before the manager gets
            // it, so a listener never meets a half-built device.
            interface->mConnectedToHardware = true;
            interface->mOutputsAnswer = true;
            interface->AddChannel(4, QStringLiteral("V"), false, Zelka::ChannelType::JXAnalog);
            interface->AddChannel(5, QStringLiteral("I"), false, Zelka::ChannelType::JXAnalog);
            interface->AppendOutputChannel(Zelka::OutputDeviceType::Enum(outputType), false);
            TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(interface));
            // The event is raised by hand once the interface is in the manager, and the tests then
            // find the output attached to the wrapper as soon as this function returns.
            Zelka::InterfaceEventArgs args(interface);
            Zelka::Hardware()->InterfaceConnected.Raise(*Zelka::Hardware(), args);
        }));
        return interface;
    }
    // Taken out as an unplugged device is; its output goes with it.
    void RemoveGenerator(FakeWiredInterface* interface)
    {
        EXPECT_TRUE(RunOnEngine([&] { TorvuHardware::Instance()->RemoveInterface(interface, false, false); }));
        // The interface is kept for TearDown to delete; the caller must not delete it and must not
        // remove it twice.
        mRemoved.push_back(interface);
    }
    VLSSigGenOutput* Wrapper()
    {
        // Stays null while there is no shim, so the tests assert Started() before they use the
        // result.
        VLSSigGenOutput* wrapper = nullptr;
        EXPECT_TRUE(RunOnEngine([&] {
            if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
                wrapper = shim->mSigGenOutput;
        }));
        return wrapper;
    }
    // The sensor on the interface's channel, read on the engine thread.
    static Zelka::ISensor* SensorOn(FakeWiredInterface* interface, int channel)
    {
        // Null when no channel has the ID, or when the channel found has no sensor; callers check
        // before they use it.
        Zelka::ISensor* sensor = nullptr;
        EXPECT_TRUE(RunOnEngine([&] {
            for (Zelka::IInterfaceChannel* each : interface->Channels()) {
                if (each->GetChannelID() == channel)
                    sensor = each->GetSensor();
            }
        }));
        return sensor;
    }

    // Read by SetUp, so a derived fixture has to set it before it calls the base SetUp.
    bool mWithoutEngine = false;
    std::unique_ptr<DispatchedRequests> mRequests;
    std::vector<FakeWiredInterface*> mRemoved;
};

class SignalGeneratorWithoutShimTest : public SignalGeneratorHandlerTest
{
protected:
    void SetUp() override
    {
        mWithoutEngine = true;
        SignalGeneratorHandlerTest::SetUp();
    }
};

TEST_F(SignalGeneratorWithoutShimTest, EveryMethodAnswersFalseAndAddsNothing)
{
    ASSERT_FALSE(Started());
    // The parameters are all well formed, so a false answer comes from the absent shim and not
    // from the parameter checks that another test covers.
    const char* const methods[][2] = {
        {"getSGSupported", "{}"},
        {"getSGActive", "{}"},
        {"getSGCaps", "{}"},
        {"getSGInfo", "{}"},
        {"getSGConfig", "{}"},
        {"setSGWaveform", R"({"waveform": 2})"},
        {"setSGFrequency", R"({"frequency": 5.0, "messageIndex": 4294967295})"},
        {"setSGAmplitude", R"({"amplitude": 2.0, "messageIndex": 4294967295})"},
        {"setSGMaxFrequency", R"({"maxFrequency": 100.0})"},
        {"setSGState", R"({"signalEnabled": true, "autoEnabled": false})"},
        {"setSGConfig", R"({"recordVoltage": true, "recordCurrent": true, "autoEnabled": true})"},
        {"setSGSettings", R"({"waveform": 2, "frequency": 5.0, "amplitude": 2.0, "maxFrequency": 100.0,
                             "recordVoltage": true, "recordCurrent": true, "autoEnabled": true})"},
    };
    for (const auto& m : methods) {
        const std::string id = mRequests->Send(kObject, m[0], m[1]);
        // The whole text is compared, so a reply with an extra "SGCaps" or "SGInfo" member beside
        // the false would fail.
        EXPECT_EQ(mRequests->ReplyFor(id), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"" + id + "\",\n    \"result\": false\n}")
                << m[0];
    }
    // Without the shim the section stays empty.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("SigGenState"));
    // Called straight on the test thread, as no engine was started for RunOnEngine to use.
    SignalGenerator::Save(element);
    EXPECT_TRUE(element.attributes().isEmpty());
}

TEST_F(SignalGeneratorHandlerTest, WithoutADeviceTheCapsAreTheWrappersDefaults)
{
    ASSERT_TRUE(Started());
    const std::string reply = Ask("getSGCaps");
    // Only the part after the id is searched for, since the id differs per request. The result is
    // true although no device is attached: the caps then come from the wrapper, with an empty
    // object for the DC range.
    EXPECT_NE(reply.find("\"SGCaps\": {\n"
                         "        \"frequencyCaps\": {\n"
                         "            \"min\": 0.1,\n"
                         "            \"max\": 100000.0,\n"
                         "            \"cur\": 1000.0\n"
                         "        },\n"
                         "        \"amplitudeCaps\": {\n"
                         "            \"min\": 0.1,\n"
                         "            \"max\": 8.0,\n"
                         "            \"cur\": 1.0\n"
                         "        },\n"
                         "        \"dcVoltageCaps\": {},\n"
                         "        \"supportsRecordOutputOptions\": false\n"
                         "    },\n"
                         "    \"result\": true\n}"),
              std::string::npos)
            << reply;
    EXPECT_FALSE(Result("getSGSupported"));
    EXPECT_FALSE(Result("getSGActive"));

    // A fresh wrapper's section.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("SigGenState"));
    ASSERT_TRUE(RunOnEngine([&] { SignalGenerator::Save(element); }));
    // The count makes sure that nothing is written besides the four attributes checked below.
    EXPECT_EQ(element.attributes().count(), 4);
    for (const char* name : {"RecordVoltage", "RecordCurrent", "EnableOnRecord"})
        EXPECT_EQ(element.attribute(QString::fromLatin1(name)), QStringLiteral("FALSE")) << name;
    EXPECT_EQ(element.attribute(QStringLiteral("MaximumFrequency")), QStringLiteral("20000"));
}

TEST_F(SignalGeneratorHandlerTest, FrequencyAndAmplitudeMessagesApplyInTheirOrder)
{
    ASSERT_TRUE(Started());
    // The handler is a single instance whose last index outlives a test, so each test that sends
    // indexed messages sets it first.
    SignalGeneratorHandler& handler = SignalGeneratorHandler::sInstance;
    struct Case
    {
        // The fields are the index stored beforehand, the method, the index sent, the expected
        // answer, and whether the value must have changed.
        std::uint32_t last;
        const char* method;
        std::uint32_t index;
        bool result;
        bool applied;
    };
    // A message applies when its index is above the last one. An old frequency message is still
    // answered true, an old amplitude message false. The later rows cover the wrap past
    // 4294967295: after 4294967290 the indexes 3 and 49 apply but 50 does not, and index 0 applies
    // after 4294967245 but not after 4294967244.
    const Case cases[] = {
        {10, "setSGFrequency", 10, true, false},
        {10, "setSGFrequency", 11, true, true},
        {10, "setSGAmplitude", 10, false, false},
        {10, "setSGAmplitude", 9, false, false},
        {10, "setSGAmplitude", 12, true, true},
        {4294967290u, "setSGFrequency", 3, true, true},
        {4294967290u, "setSGFrequency", 49, true, true},
        {4294967290u, "setSGFrequency", 50, true, false},
        {4294967245u, "setSGAmplitude", 0, true, true},
        {4294967244u, "setSGAmplitude", 0, false, false},
    };
    double value = 100.0;
    for (const Case& c : cases) {
        handler.mLastMessageIndex = c.last;
        const bool frequency = std::string(c.method) == "setSGFrequency";
        const double before = frequency ? Frequency() : Object("getSGInfo", "SGInfo")["amplitude"].GetDouble();
        // Each row sends a new value, 101 for the first and 110 for the last, so an applied
        // message cannot be mistaken for an unchanged setting. The amplitude 105 is kept as sent
        // although the caps without a device end at 8.
        value += 1.0;
        const std::string params = std::string("{\"") + (frequency ? "frequency" : "amplitude")
                                   + "\": " + std::to_string(value) + ", \"messageIndex\": " + std::to_string(c.index)
                                   + "}";
        EXPECT_EQ(Result(c.method, params), c.result) << c.method << " " << c.last << " " << c.index;
        const double after = frequency ? Frequency() : Object("getSGInfo", "SGInfo")["amplitude"].GetDouble();
        EXPECT_EQ(after, c.applied ? value : before) << c.method << " " << c.last << " " << c.index;
        // A message that is not applied must leave the stored index alone, or it would shift what
        // counts as new for the next one.
        EXPECT_EQ(handler.mLastMessageIndex.load(), c.applied ? c.index : c.last) << c.index;
    }
}

TEST_F(SignalGeneratorHandlerTest, ParametersOfTheWrongKindChangeNothing)
{
    ASSERT_TRUE(Started());
    SignalGeneratorHandler::sInstance.mLastMessageIndex = 0;
    const std::string before = Ask("getSGInfo");
    const std::string beforeConfig = Ask("getSGConfig");
    // Each row has one fault: a wrong type, a missing member, or an index just outside 32 bits,
    // such as -1 or 4294967296. In the setSGSettings rows the good members beside it, such as
    // frequency 5.0, must not be applied either.
    const char* const bad[][2] = {
        {"setSGWaveform", R"({"waveform": "2"})"},
        {"setSGWaveform", R"({"waveform": 2.5})"},
        {"setSGWaveform", "{}"},
        {"setSGFrequency", R"({"frequency": 5.0})"},
        {"setSGFrequency", R"({"frequency": 5.0, "messageIndex": -1})"},
        {"setSGFrequency", R"({"frequency": 5.0, "messageIndex": 4294967296})"},
        {"setSGFrequency", R"({"frequency": "5", "messageIndex": 7})"},
        {"setSGAmplitude", R"({"messageIndex": 7})"},
        {"setSGMaxFrequency", R"({"maxFrequency": true})"},
        {"setSGState", R"({"signalEnabled": true})"},
        {"setSGState", R"({"signalEnabled": 1, "autoEnabled": false})"},
        {"setSGConfig", R"({"recordVoltage": true, "recordCurrent": true})"},
        {"setSGSettings", R"({"waveform": 3, "frequency": 5.0, "amplitude": 2.0, "maxFrequency": 100.0,
                             "recordVoltage": true, "recordCurrent": true})"},
        {"setSGSettings", R"({"waveform": 3, "frequency": 5.0, "amplitude": 2.0, "maxFrequency": "100",
                             "recordVoltage": true, "recordCurrent": true, "autoEnabled": true})"},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(Result(b[0], b[1])) << b[0] << " " << b[1];
    // Without "params" at all.
    const std::string id = "np";
    // Ask puts in a "params" member by default, so this request goes to the dispatcher as text,
    // with an id of its own to fetch the reply by.
    ASSERT_EQ(ThreadDispatcher::DispatchRequest(
                      "{\"id\":\"np\",\"object\":\"SignalGeneratorHandler\",\"method\":\"setSGWaveform\"}"),
              ThreadDispatcherError::None);
    EXPECT_NE(mRequests->ReplyFor(id).find("\"result\": false"), std::string::npos);

    // The replies carry different ids, so they are compared only from their "SGInfo" or "SGConfig"
    // member on.
    const auto body = [](const std::string& reply) { return reply.substr(reply.find("\"SG")); };
    EXPECT_EQ(body(Ask("getSGInfo")), body(before));
    EXPECT_EQ(body(Ask("getSGConfig")), body(beforeConfig));
    // The rows with messageIndex 7 failed on their other parameter, and their index must not have
    // been stored.
    EXPECT_EQ(SignalGeneratorHandler::sInstance.mLastMessageIndex.load(), 0u);

    // All seven good: true, and everything applied.
    EXPECT_TRUE(Result("setSGSettings", R"({"waveform": 3, "frequency": 5.0, "amplitude": 2.0, "maxFrequency": 100.0,
                                            "recordVoltage": true, "recordCurrent": false, "autoEnabled": true})"));
    rapidjson::Document info = Object("getSGInfo", "SGInfo");
    EXPECT_EQ(info["waveform"].GetInt(), 3);
    EXPECT_EQ(info["frequency"].GetDouble(), 5.0);
    EXPECT_EQ(info["amplitude"].GetDouble(), 2.0);
    EXPECT_EQ(info["maxFrequency"].GetDouble(), 100.0);
    // The autoEnabled of the settings comes back under the name autoState in the info.
    EXPECT_TRUE(info["autoState"].GetBool());
    EXPECT_EQ(SignalGeneratorHandler::sInstance.mLastMessageIndex.load(), 0u) << "no message index in the settings";
}

TEST_F(SignalGeneratorHandlerTest, AnUnknownMethodGetsTheBareEnvelope)
{
    // The capture must exist before the request is sent, since the message is printed while it is
    // handled. The name differs from getSGCaps only in the case of one letter.
    OstraTest::StdoutCapture out;
    const std::string reply = mRequests->ReplyFor(mRequests->Send(kObject, "getSgCaps"));
    EXPECT_EQ(reply.find("result"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"jsonrpc\": \"2.0\""), std::string::npos);
    EXPECT_TRUE(out.Text().contains("!!!!!!!!!!!!! Unsupported Handler Function: SignalGeneratorHandler:getSgCaps\n"));
}

TEST_F(SignalGeneratorHandlerTest, AGeneratorOfEitherKindIsDrivenAndReported)
{
    ASSERT_TRUE(Started());
    // The kind that cannot record its output.
    FakeWiredInterface* generator = AddGenerator(1051, 9);
    // Stops the test here if the output was not attached, because the lines below go through
    // mOutput.
    ASSERT_TRUE(Wrapper()->GetOutputDeviceExists());
    EXPECT_TRUE(Result("getSGSupported")) << "attached and its interface connected";
    rapidjson::Document caps = Object("getSGCaps", "SGCaps");
    EXPECT_FALSE(caps["supportsRecordOutputOptions"].GetBool());
    // With a device the range is that of output 9 in the catalogue, no longer the wrapper's 0.1 to
    // 100000.
    EXPECT_EQ(caps["frequencyCaps"]["min"].GetDouble(), 1.0);
    EXPECT_EQ(caps["frequencyCaps"]["max"].GetDouble(), 5000.0);
    EXPECT_EQ(caps["frequencyCaps"]["cur"].GetDouble(), 100.0) << "the device's own setting";
    EXPECT_EQ(caps["dcVoltageCaps"]["min"].GetDouble(), -4.0);
    EXPECT_EQ(caps["amplitudeCaps"]["max"].GetDouble(), 4.0);

    // The settings go to the device and stay in the wrapper once it is gone.
    SignalGeneratorHandler::sInstance.mLastMessageIndex = 0;
    EXPECT_TRUE(Result("setSGState", R"({"signalEnabled": true, "autoEnabled": false})"));
    EXPECT_TRUE(Result("setSGFrequency", R"({"frequency": 440.0, "messageIndex": 1})"));
    EXPECT_EQ(Wrapper()->mOutput->GetOutputFrequency(), 440.0);
    // The output object holding 440 is not enough: the fake's call list shows that the setting
    // also reached the interface.
    EXPECT_TRUE(generator->mOutputCalls.contains(QStringLiteral("frequency:440")));
    RemoveGenerator(generator);
    EXPECT_FALSE(Wrapper()->GetOutputDeviceExists());
    EXPECT_FALSE(Result("getSGSupported"));
    EXPECT_FALSE(Result("getSGActive"));
    // The wrapper keeps the 440 last set, although support and activity are reported false without
    // a device.
    EXPECT_EQ(Frequency(), 440.0);
    EXPECT_TRUE(Result("setSGFrequency", R"({"frequency": 880.0, "messageIndex": 2})")) << "no device is touched";
    EXPECT_EQ(Frequency(), 880.0);

    FakeWiredInterface* universal = AddGenerator(22, 6);
    ASSERT_TRUE(Wrapper()->GetOutputDeviceExists());
    // The 880 set while nothing was attached gives way to the default of output 6.
    EXPECT_EQ(Frequency(), 1000.0) << "an attached device's settings are shown";
    caps = Object("getSGCaps", "SGCaps");
    EXPECT_EQ(caps["frequencyCaps"]["max"].GetDouble(), 50000.0);
    // Output 6 has no DCVoltage entry in the catalogue, so the object is there but empty.
    EXPECT_TRUE(caps["dcVoltageCaps"].ObjectEmpty());
    EXPECT_TRUE(caps["supportsRecordOutputOptions"].GetBool());

    // On, then on while recording: the output goes off until a recording starts.
    EXPECT_TRUE(Result("setSGState", R"({"signalEnabled": true, "autoEnabled": false})"));
    EXPECT_TRUE(Result("getSGActive"));
    EXPECT_TRUE(Result("setSGState", R"({"signalEnabled": false, "autoEnabled": true})"));
    EXPECT_FALSE(Result("getSGActive"));
    EXPECT_TRUE(Object("getSGConfig", "SGConfig")["autoEnabled"].GetBool());
    EXPECT_TRUE(Object("getSGInfo", "SGInfo")["autoState"].GetBool());
    // The values checked here are 0 for off, 1 for on and 2 for on while recording.
    EXPECT_EQ(int(Wrapper()->GetOutputEnabledType()), 2);

    // Leaving on-while-recording keeps the output as it is: on gives 1, off 0; 1 stays.
    EXPECT_TRUE(Result("setSGState", R"({"signalEnabled": true, "autoEnabled": true})"));
    EXPECT_TRUE(Result("getSGActive"));
    EXPECT_TRUE(Result("setSGConfig", R"({"recordVoltage": false, "recordCurrent": false, "autoEnabled": false})"));
    EXPECT_EQ(int(Wrapper()->GetOutputEnabledType()), 1);
    // Sent again from type 1, autoEnabled false must not switch a running output off.
    EXPECT_TRUE(Result("setSGConfig", R"({"recordVoltage": false, "recordCurrent": false, "autoEnabled": false})"));
    EXPECT_EQ(int(Wrapper()->GetOutputEnabledType()), 1);
    // The same step from an output that is off: leaving on while recording then gives 0.
    EXPECT_TRUE(Result("setSGState", R"({"signalEnabled": false, "autoEnabled": true})"));
    EXPECT_TRUE(Result("setSGConfig", R"({"recordVoltage": false, "recordCurrent": false, "autoEnabled": false})"));
    EXPECT_EQ(int(Wrapper()->GetOutputEnabledType()), 0);

    // The record flags bring the output's voltage and current sensors and switch them.
    EXPECT_TRUE(Result("setSGConfig", R"({"recordVoltage": true, "recordCurrent": true, "autoEnabled": false})"));
    // Channels 4 and 5 are those AddGenerator created. The sensors are looked up only after the
    // request, which is what brings them.
    Zelka::ISensor* voltage = SensorOn(universal, 4);
    Zelka::ISensor* current = SensorOn(universal, 5);
    ASSERT_NE(voltage, nullptr);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(voltage->GetSensorID(), 20300);
    EXPECT_EQ(current->GetSensorID(), 20305);
    // Asks the shim on the engine thread whether the channel's measurement is enabled, so the
    // check does not rest on the flags the wrapper reports. An output must be attached when it is
    // called.
    const auto recorded = [&](int channel) {
        bool enabled = false;
        EXPECT_TRUE(RunOnEngine([&] {
            TorvuLibShim* shim = TorvuLibShim::GetInstance();
            enabled = shim->GetOutputMeasurementEnabled(shim->mSigGenOutput->mOutput, channel);
        }));
        return enabled;
    };
    EXPECT_TRUE(recorded(4));
    EXPECT_TRUE(recorded(5));
    // Switching only the voltage off shows that the two flags act on their own channels and not as
    // a pair.
    EXPECT_TRUE(Result("setSGConfig", R"({"recordVoltage": false, "recordCurrent": true, "autoEnabled": false})"));
    EXPECT_FALSE(recorded(4));
    EXPECT_TRUE(recorded(5));
    rapidjson::Document config = Object("getSGConfig", "SGConfig");
    EXPECT_FALSE(config["recordVoltage"].GetBool());
    EXPECT_TRUE(config["recordCurrent"].GetBool());
}

TEST_F(SignalGeneratorHandlerTest, TheSectionReadsBackAndOpeningSetsTheEnabledType)
{
    ASSERT_TRUE(Started());
    // These two settings give the section values other than the defaults, and 1234.5 is also the
    // maximum that the first row below must still find.
    EXPECT_TRUE(Result("setSGConfig", R"({"recordVoltage": true, "recordCurrent": false, "autoEnabled": true})"));
    EXPECT_TRUE(Result("setSGMaxFrequency", R"({"maxFrequency": 1234.5})"));
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("SigGenState"));
    ASSERT_TRUE(RunOnEngine([&] { SignalGenerator::Save(saved); }));
    EXPECT_EQ(saved.attribute(QStringLiteral("RecordVoltage")), QStringLiteral("TRUE"));
    EXPECT_EQ(saved.attribute(QStringLiteral("EnableOnRecord")), QStringLiteral("TRUE"));
    EXPECT_EQ(saved.attribute(QStringLiteral("MaximumFrequency")), QStringLiteral("1234.5"));

    struct Case
    {
        const char* attributes;
        int type;
        double maximum;
        bool voltage;
    };
    // The rows run in order on one wrapper. A missing MaximumFrequency keeps the earlier value, so
    // 1234.5 lasts until the second row sets 300, which then stays. A missing flag counts as
    // false: the second row turns the voltage off again. "1" and "TRUE" are read as true, "yes"
    // and lower-case "true" are not.
    const Case cases[] = {
        {R"(EnableOnRecord="1" RecordVoltage="1")", 2, 1234.5, true},
        {R"(EnableOnRecord="yes" MaximumFrequency="300")", 0, 300.0, false},
        {R"(EnableOnRecord="TRUE" RecordVoltage="true")", 2, 300.0, false},
        {"", 0, 300.0, false},
    };
    for (const Case& c : cases) {
        QDomDocument opened;
        // The empty row gives an element without attributes, as a section saved without the shim
        // would be.
        ASSERT_TRUE(opened.setContent(QStringLiteral("<SigGenState %1/>").arg(QString::fromUtf8(c.attributes))));
        QDomElement element = opened.documentElement();
        ASSERT_TRUE(RunOnEngine([&] { SignalGenerator::Open(element); }));
        // Opening replaces the enabled type outright: the second row takes it from 2 to 0.
        EXPECT_EQ(int(Wrapper()->GetOutputEnabledType()), c.type) << c.attributes;
        EXPECT_EQ(Wrapper()->mMaximumFrequency, c.maximum) << c.attributes;
        EXPECT_EQ(Wrapper()->getRecordOutputVoltage(), c.voltage) << c.attributes;
    }
}

TEST_F(SignalGeneratorHandlerTest, FrequencyRequestsOnFourThreadsMeetGeneratorsComingAndGoing)
{
    ASSERT_TRUE(Started());
    // With the index reset, the 48 messages below, numbered from 1, are all new when sent and far
    // from the wrap.
    SignalGeneratorHandler::sInstance.mLastMessageIndex = 0;
    FakeWiredInterface* generator = AddGenerator(22, 6);
    std::vector<std::string> ids;
    std::uint32_t index = 0;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 4; ++i) {
            // The frequency equals the message index, so message 12 asks for 12 Hz.
            ++index;
            ids.push_back(mRequests->Send(kObject, "setSGFrequency",
                                          "{\"frequency\": " + std::to_string(index) + ".0, \"messageIndex\": "
                                                  + std::to_string(index) + "}"));
        }
        // The replies are not awaited before the device is swapped, so requests may run before,
        // during or after the change.
        RemoveGenerator(generator);
        // Even rounds attach output 9 and odd rounds output 6. The last round is 11, so an output
        // 6 is attached at the end.
        generator = AddGenerator(round % 2 ? 22 : 1051, round % 2 ? 6 : 9);
    }
    // True does not mean applied here: a frequency message overtaken by a newer one is answered
    // true as well.
    for (const std::string& id : ids)
        EXPECT_NE(mRequests->ReplyFor(id).find("\"result\": true"), std::string::npos) << id;
    // The highest message was applied, whatever order they ran in; the next one goes to the device.
    EXPECT_EQ(SignalGeneratorHandler::sInstance.mLastMessageIndex.load(), index);
    // Sent with nothing else pending, so both the reported value and the device's own must be 7.5.
    EXPECT_TRUE(Result("setSGFrequency", "{\"frequency\": 7.5, \"messageIndex\": " + std::to_string(index + 1) + "}"));
    EXPECT_EQ(Frequency(), 7.5);
    EXPECT_EQ(Wrapper()->mOutput->GetOutputFrequency(), 7.5);
}

} // namespace
