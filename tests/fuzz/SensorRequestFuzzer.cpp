// Request text through the sensor request object on the started data engine,
// with sensors of a small catalogue plugged on wired fakes (a wireless one
// among them). An input starting with 0x01 names a method of the table by
// its second byte and builds random "params" from the rest, whose ids are
// those of the sensors, measurements and interfaces present; one starting
// with 0x02 sends the rest as the sensor XML of "syncHWSensorAdded"; any
// other input is the request text itself. Every request gets at most one reply,
// and a reply carries a result or the rejection, never both.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FakeWiredInterface.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "ScriptedBLEScanner.h"
#include "hardware/SensorHandler.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONText.h"

#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuSensor.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"

#include <QDomDocument>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using OstranaFuzz::RunOnEngine;

namespace {

// StartTurn runs before inputs 0, 256, 512 and so on. Within a turn the engine keeps what earlier
// requests changed, so an input's result can depend on the ones before it.
const int kInputsPerTurn = 256;
int gInputs = 0;
// Reset and read by the fuzz entry point but raised wherever a reply is invoked, which can be the
// engine's thread, hence atomic.
std::atomic<int> gReplies{0};

// The sensor ids and interface 1047 must match the tables in StartTurn, which plugs these sensors
// by number.
const char* const kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2" CanChangeSign="1"/></Sensor>
<Sensor ID="2047" Name="Rotary" DefaultRate="10Hz">
 <Measurement ID="7" Name="Position" Type="RawAnalog" DataSize="2"/>
 <Measurement ID="100" Name="Distance" Type="Constant" Value="0.1" ConstType="RMSLinear"/></Sensor>
<Sensor ID="2033" Name="Cart" DefaultRate="10Hz"><Measurement ID="1" Name="X" Type="RawAnalog" DataSize="2"/>
 <Measurement ID="101" Name="Mass" Type="Constant" Value="1"/></Sensor>
<Sensor ID="2041" Name="Colorimeter" DefaultRate="10Hz">
 <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
 <Measurement ID="2" Name="Red" Type="UserCal" Inputs="1" CalFlags="0,1,0,1" MeasType="Transmittance"/></Sensor>
<Sensor ID="236" Name="Oxygen" DefaultRate="10Hz">
 <Measurement ID="1" Name="DO" Type="RawAnalog" DataSize="2" UserCalType="Ysi"/>
 <Measurement ID="5" Name="Salinity" Type="Constant" Value="35" ConstType="Salinity"/></Sensor>
<Sensor ID="20005" Name="Amplifier" DefaultRate="10Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="301" Name="Force" DefaultRate="1000Hz" MaxRate="1000Hz" SupportsTrigger="1">
 <Measurement ID="1" Name="F" Type="RawAnalog" DataSize="2" SupportsTrigger="1"/></Sensor>
</Sensors>
<SensorGroups><Group ID="6" SensorIDs="20005"/></SensorGroups>
<GenericMeasurements><Measurement ID="21" Tag="Transmittance"/></GenericMeasurements>
<Interfaces><Interface ID="1047" SupportsLogging="1"><Channel ID="0" Type="Trelis" SensorID="301" ChannelIDTag="A"/></Interface>
</Interfaces></Datasheets>)";

// Keeps no state of its own: the count is global, so replies through a clone and through the first
// object add up to the same total.
class CheckedReply : public ICallbackWithOutput<HandlerArgs>
{
public:
    void Invoke(HandlerArgs args) override
    {
        ++gReplies;
        rapidjson::Document reply;
        if (!JSONText::Parse(reply, args.response) || !reply.IsObject() || !reply.HasMember("jsonrpc"))
            std::abort();
        // A reply with neither member passes here; only having both aborts.
        if (reply.HasMember("result") && reply.HasMember("error"))
            std::abort();
        // A rejection must carry an integer "code"; a missing one, a string or a fraction aborts.
        if (const rapidjson::Value* error = JSONText::FindMember(reply, "error")) {
            const rapidjson::Value* code = JSONText::FindMember(*error, "code");
            if (!code || !code->IsInt())
                std::abort();
        }
    }
    CheckedReply* Clone() const override { return new CheckedReply; }
};

// The handler's own table.
const std::vector<std::string>& Methods()
{
    // Built once, on the first call. The input's second byte indexes this list, so a change in the
    // table's order or length makes a stored input name another method.
    static const std::vector<std::string> methods = [] {
        std::vector<std::string> names = SensorHandler::MethodNames();
        return names;
    }();
    return methods;
}

// One byte modulo the count (70) picks a key, so byte 72 wraps to index 2, "interfaceEUID".
// Inserting a key shifts what stored inputs mean, and beyond 256 keys the last ones could not be
// reached. Spellings that differ only in case are separate keys.
const char* const kKeys[] = {
        "sensorEUID", "measurementEUID", "interfaceEUID", "EUID", "sensorID", "sensorId", "measID", "measId",
        "channelID", "deviceID", "deviceId", "name", "value", "changeSign", "enabledStatus", "shouldZero",
        "constantValue", "propertyInfoList", "sensorConfigInfo", "gainValue", "timerType", "timerVariables",
        "sampleRateArray", "sampleRates", "startCondition", "stopCondition", "triggerSensorList", "deferLogging",
        "calibrationType", "whichPoint", "offsetPoint", "scalePoint", "x", "y", "salinity", "coefficient",
        "sensorXml64", "sensorList", "sensorOnOffList", "checkAnalog", "checkDigital", "enumAllMeas",
        "enumCalMeas", "getCalInfo", "getConfigInfo", "forRemoteLogging", "resolution", "distance", "rtnDistance",
        "rtnLinScale", "stringID", "stringValue", "customValue", "promptForCal", "inHomeScreen", "qualifyName",
        "fileName", "fullFilePath", "useLaserSwitch", "timeStamp", "units", "enableMeasIndex", "disableMeasIndex",
        "Value", "Type", "Enabled", "ZeroOnStart", "Threshold", "TriggerMode", "PreRecordTime"};

// The ids an input may name: those of the sensors, measurements and
// interfaces present, and the saved elements of the turn's first sensors as
// Base64.
struct Present
{
    std::vector<std::string> sensors;
    std::vector<std::string> measurements;
    std::vector<std::string> interfaces;
};

// Filled once per turn, unlike the ids, which Look reads anew for each method request. A text here
// can therefore describe a sensor as it was before later requests changed it.
std::vector<std::string> gSensorTexts;

// Turns the ids into strings on the engine, so no sensor or interface pointer is used outside it.
// Without hardware the lists stay empty and Pick falls back to an empty string.
Present Look()
{
    Present present;
    // The lambda fills a local by reference, so this relies on RunOnEngine returning only after
    // the lambda has run.
    RunOnEngine([&] {
        TorvuHardware* hardware = TorvuHardware::Instance();
        if (!hardware)
            return;
        for (Zelka::ISensor* sensor : hardware->GetSensors()) {
            present.sensors.push_back(sensor->GetUniqueID().toString().toStdString());
            for (Zelka::IMeasurement* measurement : sensor->Measurements(true))
                present.measurements.push_back(measurement->GetExperimentUID().toString().toStdString());
        }
        for (Zelka::IInterface* hardwareInterface : hardware->GetInterfaces())
            present.interfaces.push_back(hardwareInterface->GetInterfaceEUID().toString().toStdString());
    });
    return present;
}

void KeepSensorTexts()
{
    // Drops the previous turn's elements, whose sensors belonged to the engine that was stopped.
    gSensorTexts.clear();
    RunOnEngine([] {
        for (Zelka::ISensor* sensor : TorvuHardware::Instance()->GetSensors()) {
            QDomDocument document;
            QDomElement element = document.createElement(QStringLiteral("Sensor"));
            document.appendChild(element);
            // A sensor that fails to save is left out. Base64 lets Quoted wrap the XML without
            // escaping its quotes and line breaks.
            if (sensor->Save(element))
                gSensorTexts.push_back(document.toString(1).toUtf8().toBase64().toStdString());
        }
    });
}

// Reads the input a byte at a time; zeros once it runs out.
struct Bytes
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // The zeros also end the generation: Object reads 0 members and closes as "{}", and Value
    // reads kind 0 and then writes false.
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

// Escapes nothing, so callers may pass only text without quotes, backslashes or control
// characters, such as ids, keys and Base64.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// An empty list gives "" and uses up no input byte.
std::string Pick(Bytes& in, const std::vector<std::string>& from)
{
    return from.empty() ? std::string("\"\"") : Quoted(from[in.Next() % from.size()]);
}

// Declared ahead because Object and Value call each other.
std::string Value(Bytes& in, const Present& present, int depth);

std::string Object(Bytes& in, const Present& present, int depth)
{
    std::string text = "{";
    // Gives 0 to 6 members. A key can be drawn twice, so objects with duplicate names occur.
    const int members = in.Next() % 7;
    for (int i = 0; i < members; ++i) {
        if (i)
            text += ",";
        text += Quoted(kKeys[in.Next() % (sizeof(kKeys) / sizeof(kKeys[0]))]) + ":" + Value(in, present, depth + 1);
    }
    return text + "}";
}

std::string Value(Bytes& in, const Present& present, int depth)
{
    // These entries carry their own JSON quotes and are returned as they are. "null" here is a
    // string, unlike the bare null of kind 7.
    static const char* const kTexts[] = {"\"\"", "\"{6b1c5a1e-0000-4000-8000-000000000001}\"", "\"Probe\"",
                                         "\"AAAAAAAAAAAAAAAA\"", "\"10Hz\"", "\"PHNlbnNvci8+\"", "\"null\"",
                                         "\"Wireless 1047\""};
    // Bounds the nesting. Kinds 12 to 14 are the containers and can be drawn only down to depth 3;
    // members of "params" start at depth 1. Byte 13 opens an object at depth 3 (13 % 15 = 13) but
    // at depth 4 gives a small integer (13 % 12 = 1).
    const uint8_t kind = in.Next() % (depth > 3 ? 12 : 15);
    switch (kind) {
    case 0: return in.Next() & 1 ? "true" : "false";
    // The cast makes half the byte values negative: 200 becomes -56.
    case 1: return std::to_string(static_cast<int8_t>(in.Next()));
    case 2: return std::to_string(static_cast<int32_t>(in.Next() << 24 | in.Next() << 16 | in.Next() << 8 | in.Next()));
    // The largest unsigned 32-bit value, which does not fit a signed int.
    case 3: return "4294967295";
    // Finite as a double, but beyond the range of a float and of the integer types.
    case 4: return "1.5e300";
    case 5: return "-0.25";
    case 6: return kTexts[in.Next() % (sizeof(kTexts) / sizeof(kTexts[0]))];
    case 7: return "null";
    case 8: return Pick(in, present.sensors);
    case 9: return Pick(in, present.measurements);
    case 10: return Pick(in, present.interfaces);
    case 11: return Pick(in, gSensorTexts);
    case 12: {
        std::string text = "[";
        const int elements = in.Next() % 5;
        for (int i = 0; i < elements; ++i)
            text += (i ? "," : "") + Value(in, present, depth + 1);
        return text + "]";
    }
    // Kinds 13 and 14 both land here, so an object is twice as likely as an array.
    default: return Object(in, present, depth);
    }
}

std::string MethodRequest(const uint8_t* data, size_t size)
{
    const Present present = Look();
    Bytes in{data, size};
    // Skips the 0x01 that selected this path; the next byte picks the method.
    in.Next();
    const std::string& method = Methods()[in.Next() % Methods().size()];
    return std::string("{\"id\":\"f\",\"object\":\"SensorHandler\",\"method\":\"") + method
           + "\",\"params\":" + Object(in, present, 0) + "}";
}

// A fresh engine with the sensors of the catalogue on two wired fakes and the
// force sensor on a wireless one.
void StartTurn()
{
    // Also runs on the first input, replacing the engine that LLVMFuzzerInitialize started.
    DataEngineController::Stop();
    DataEngineController::Start();
    RunOnEngine([] {
        DataEngineController::DoDeferredStart();
        TorvuHardware* hardware = TorvuHardware::Instance();
        if (!hardware)
            std::abort();
        // Entry i goes with entry i of the sensor lists below: the 1047 interface gets only sensor
        // 301, the two of type 3 share the rest.
        const int types[] = {3, 3, 1047};
        const std::vector<std::vector<int>> sensors = {{7, 2047, 2033, 2041}, {236, 20005}, {301}};
        for (int i = 0; i < 3; ++i) {
            auto* wired = new OstranaTest::FakeWiredInterface(ZData::InterfaceType::Enum(types[i]));
            wired->mConnectedToHardware = true;
            hardware->AddInterface(static_cast<TorvuInterface*>(wired));
            for (int sensorId : sensors[size_t(i)]) {
                // Each sensor gets a channel of its own, numbered by how many the interface had
                // before.
                TorvuInterfaceChannel* channel = wired->AddChannel(wired->mChannels.size());
                wired->AddSensor(Zelka::InterfaceChannelCollection{channel}, sensorId, false, false);
            }
        }
    });
    // Has to follow the plugging, otherwise there would be no sensors to save and Pick would have
    // no texts to offer.
    KeepSensorTexts();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString root = OstranaFuzz::MakeHome();
    OstranaFuzz::WriteOptionalResources(root, "{\"30001\": \"Title\"}");
    // The catalogue and the scanner below have to be in place before the engine controller starts.
    OstranaFuzz::WriteFile(root + QStringLiteral("/resources/Sensors/datasheets.xml"), QByteArray(kCatalogue));
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    // No radio is asked.
    static ScriptedBLEScanner scanner;
    scanner.Install();
    OstranaFuzz::StartEngineController(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The very first input starts a turn, so the hardware and the saved texts exist before any
    // request is built.
    if (gInputs++ % kInputsPerTurn == 0)
        StartTurn();
    std::string text;
    // A lone 0x01 or 0x02 has nothing after it and is sent as plain request text.
    if (size > 1 && data[0] == 0x01) {
        text = MethodRequest(data, size);
    } else if (size > 1 && data[0] == 0x02) {
        // The rest as the sensor XML a host sends back.
        const QByteArray xml(reinterpret_cast<const char*>(data) + 1, int(size - 1));
        // Base64 keeps the JSON well formed whatever the bytes are, so they reach the handler as
        // the parameter's content.
        text = "{\"id\":\"f\",\"object\":\"SensorHandler\",\"method\":\"syncHWSensorAdded\",\"params\":{\"sensorXml64\":\""
               + xml.toBase64().toStdString() + "\"}}";
    } else {
        // The explicit length keeps embedded zero bytes and gives an empty text for an empty
        // input.
        text = std::string(reinterpret_cast<const char*>(data), size);
    }
    // Cleared after a possible StartTurn and just before sending, so the count covers this
    // request.
    gReplies = 0;
    RunOnEngine([&text] { PageText::Send(&SensorHandler::handle, text, HandlerCallbackFunction(new CheckedReply)); });
    // No reply at all is accepted; only a second one aborts.
    if (gReplies > 1)
        std::abort(); // a request answered more than once
    return 0;
}
