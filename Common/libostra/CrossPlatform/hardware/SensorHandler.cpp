/*
 * Answers the page's sensor requests: it lists, configures, zeroes and samples sensors, adapts
 * channels, and reports which displays and quick-start labs suit the connected hardware. dohandle
 * checks that the hardware layer runs and that params is an object, finds the method's row in
 * kMethods and lets AnswerCall run it. A method reads its parameters from call.params, returns if
 * they were refused, and only then works through TorvuLibShim or directly on a Zelka sensor or
 * interface, writing into call.reply. Sensors are named by id in each request and looked up again
 * through FindSensor.
 */
#include "hardware/SensorHandler.h"

#include "Enumerations/ZSensorID.h"
#include "hardware/RoverlyAccessories.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSigGenOutput.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"
#include "support/FileManager.h"
#include "support/LocaleManager.h"

#include "Catalogue/DatasheetManager.h"
#include "Codecs/ZBase64Helper.h"
#include "Resources/ZHWResourceInfo.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDomDocument>
#include <QDomElement>
#include <QVector>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

SensorHandler SensorHandler::sInstance;
bool SensorHandler::sWirelessDiscoveryStarted = false;

using Type = ParamType;
using JSONText::Text;

namespace {

// Device ids that need no interface of their own.
constexpr int kAnyDevice = -1701;
constexpr int kAccessoryLabs = -1138;
constexpr int kNoDevice = 0;

// An optional integer member: absent (or no number) leaves `present` false;
// a number that is no integer makes the answer false.
bool OptionalInt(const rapidjson::Value& object, const char* name, bool& present, int& value)
{
    // For example, 5 is taken, "5" counts as absent, and 5.5 or 3000000000 makes the answer false,
    // because IsInt holds only for whole numbers that fit an int. value is written only on
    // success, so the caller's starting value stays otherwise.
    present = false;
    const rapidjson::Value* member = JSONText::FindMember(object, name);
    if (!member || !member->IsNumber())
        return true;
    if (!member->IsInt())
        return false;
    present = true;
    value = member->GetInt();
    return true;
}

void AddResult(JSONDocument& reply, bool result)
{
    reply.AddMember("result", result, reply.GetAllocator());
}

// Dereferences the instance without a test, so it is only for methods reached through dohandle.
// FindSensor and GetDeviceQuickStartList fetch the instance themselves and test it for null.
TorvuLibShim& Shim()
{
    // dohandle answers early while there is none.
    return *TorvuLibShim::GetInstance();
}

} // namespace

// The string is the name the page sends, and it need not match the C++ name: "setChangeSign" runs
// SetChangeSignRequest, which leaves the name SetChangeSign to the functions that do the change. A
// method added to the class cannot be called by the page until it has a row here. MethodNames
// reads the same table, so the two stay in step.
const MethodRow<SensorHandler> SensorHandler::kMethods[] = {
    {"checkHardwareChannels", &SensorHandler::CheckHardwareChannels},
    {"getSensorAndChannelList", &SensorHandler::GetSensorAndChannelList},
    {"getAssociatedSensorList", &SensorHandler::GetAssociatedSensorList},
    {"getSensorConfigInfo", &SensorHandler::GetSensorConfigInfo},
    {"setSensorConfigInfo", &SensorHandler::SetSensorConfigInfo},
    {"initializeSensors", &SensorHandler::InitializeSensors},
    {"zeroAllSensors", &SensorHandler::ZeroAllSensors},
    {"zeroSensor", &SensorHandler::ZeroSensor},
    {"setZeroEnabledStatus", &SensorHandler::SetZeroEnabledStatus},
    {"toggleChangeSign", &SensorHandler::ToggleChangeSign},
    {"setChangeSign", &SensorHandler::SetChangeSignRequest},
    {"getOneSample", &SensorHandler::GetOneSample},
    {"getMeasurementSamples", &SensorHandler::GetMeasurementSamples},
    {"seLockSensors", &SensorHandler::SeLockSensors},
    {"getMeasurementConstantValue", &SensorHandler::GetMeasurementConstantValue},
    {"setMeasurementConstantValue", &SensorHandler::SetMeasurementConstantValue},
    {"configureAdapterAsSensor", &SensorHandler::ConfigureAdapterAsSensor},
    {"configureChannelAsSensor", &SensorHandler::ConfigureChannelAsSensor},
    {"setAnalogSensorGain", &SensorHandler::SetAnalogSensorGain},
    {"enumerateISEMeasurements", &SensorHandler::EnumerateISEMeasurements},
    {"configureISEMeasurement", &SensorHandler::ConfigureISEMeasurement},
    {"getTimerProperties", &SensorHandler::GetTimerProperties},
    {"setTimerProperties", &SensorHandler::SetTimerProperties},
    {"resetAdapters", &SensorHandler::ResetAdapters},
    {"hasWirelessDongle", &SensorHandler::HasWirelessDongle},
    {"startWirelessDiscovery", &SensorHandler::StartWirelessDiscovery},
    {"stopWirelessDiscovery", &SensorHandler::StopWirelessDiscovery},
    {"isBLEOnAndAuthorized", &SensorHandler::IsBLEOnAndAuthorized},
    {"getDeviceList", &SensorHandler::GetDeviceList},
    {"getDeviceQuickStartList", &SensorHandler::DeviceQuickStartList},
    {"connect", &SensorHandler::Connect},
    {"getConnectedDeviceInfo", &SensorHandler::GetConnectedDeviceInfo},
    {"disconnect", &SensorHandler::Disconnect},
    {"startRemoteDataLogging", &SensorHandler::StartRemoteDataLogging},
    {"getLoggedDataTimeStamp", &SensorHandler::GetLoggedDataTimeStamp},
    {"getLoggingDuration", &SensorHandler::GetLoggingDuration},
    {"eraseLoggedData", &SensorHandler::EraseLoggedData},
    {"getSensorEUIDs", &SensorHandler::GetSensorEUIDs},
    {"querySensorDisplayAllowed", &SensorHandler::QuerySensorDisplayAllowed},
    {"dismissAdapterSensor", &SensorHandler::DismissAdapterSensor},
    {"getCalibrationSettingsForSensorMeasurement", &SensorHandler::GetCalibrationSettings},
    {"getCalibrationSettingsForSensorMeasurementEUID", &SensorHandler::GetCalibrationSettingsByEUID},
    {"testForRecommendCalibration", &SensorHandler::TestForRecommendCalibration},
    {"calibrationRecommended", &SensorHandler::CalibrationRecommended},
    {"calibrateSensorMeasurement", &SensorHandler::CalibrateSensorMeasurement},
    {"calibrateSensorMeasurementWithEUIDs", &SensorHandler::CalibrateSensorMeasurementWithEUIDs},
    {"calibrateWirelessCO2", &SensorHandler::CalibrateWirelessCO2Request},
    {"calibrateWirelessColorimeter", &SensorHandler::CalibrateWirelessColorimeterRequest},
    {"CalibrateWirelessTurbidityPoint", &SensorHandler::CalibrateWirelessTurbidityPointRequest},
    {"restoreFactoryConstantForSensor", &SensorHandler::RestoreFactoryConstantForSensor},
    {"restoreFactoryCalibrationForSensor", &SensorHandler::RestoreFactoryCalibrationForSensor},
    {"calibrateOdoSingle", &SensorHandler::CalibrateOdoSingle},
    {"calibrateOdoDualPt1", &SensorHandler::CalibrateOdoDualPt1},
    {"calibrateOdoDualPt2", &SensorHandler::CalibrateOdoDualPt2},
    {"getOdoSalinity", &SensorHandler::GetOdoSalinity},
    {"setOdoSalinity", &SensorHandler::SetOdoSalinity},
    {"getDeclination", &SensorHandler::GetDeclination},
    {"setOdoCapCoefficient", &SensorHandler::SetOdoCapCoefficient},
    {"getSensorConfigurationInformation", &SensorHandler::GetSensorConfigurationInformation},
    {"getSensorPropertyStrings", &SensorHandler::GetSensorPropertyStrings},
    {"isWritingDataToFile", &SensorHandler::IsWritingDataToFile},
    {"syncHWSensorAdded", &SensorHandler::SyncHWSensorAdded},
    {"isQriInterfaceConnected", &SensorHandler::IsQriInterfaceConnected},
};

std::vector<std::string> SensorHandler::MethodNames()
{
    // The :: picks the free function, which this member's own name would otherwise hide.
    return ::MethodNames(kMethods);
}

void SensorHandler::handle(PageRequestPtr request, HandlerCallbackFunction callback)
{
    sInstance.dohandle(*request, std::move(callback));
}

void SensorHandler::dohandle(const PageRequest& request, HandlerCallbackFunction callback)
{
    JSONDocument reply(request.Id());
    MethodCall call(request, reply, callback);

    // The shim starts the hardware layer; without both there is nothing to ask.
    if (!Zelka::IsZelkaSubsystemRunning() || !TorvuLibShim::GetInstance()) {
        std::fputs("Zelka not running, early out\n", stdout);
        std::fflush(stdout);
        // No error code is set on this path: the page gets a reply made from its request id,
        // without a "result", whichever method it asked for.
        call.Send(reply.GetString());
        return;
    }
    const rapidjson::Value* params = request.Params();
    // params must be an object even for methods that read nothing from it, such as
    // getAssociatedSensorList. The test comes before the lookup, so an unknown method name sent
    // without params gets the invalid-params error and is not logged as unsupported.
    if (!request.MethodIsString() || !params || !params->IsObject()) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        call.Send(reply.GetString());
        return;
    }

    const std::string& name = request.Method();
    const MethodRow<SensorHandler>* row = FindMethod(kMethods, name);
    if (!row) {
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n", request.Object().c_str(), name.c_str());
        std::fflush(stdout);
    }
    // row can be null here: an unknown name is only logged above, and kReplies tells AnswerCall
    // how to reply to it.
    AnswerCall(*this, row, kReplies, call);
}

// Null means that there is no shim or no sensor with that id, and callers treat both alike. A
// sensor that is found can still have a null mSensor, which is why methods that use the hardware
// object test both pointers.
VLSSensor* SensorHandler::FindSensor(const ExperimentUID& id)
{
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    return shim ? shim->GetSensorFromSensorEUID(id) : nullptr;
}

// ---------------------------------------------------------------------------
// Sensor lists, configuration and adapters

void SensorHandler::CheckHardwareChannels(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    bool digital = false, analog = false;
    // Both flags are read before Refused is asked, so one test covers the two and the shim is not
    // called with half-read parameters.
    params.RequireBool("checkDigital", digital);
    params.RequireBool("checkAnalog", analog);
    if (params.Refused())
        return;
    Shim().CheckHardwareChannels(digital, analog, reply);
}

void SensorHandler::GetSensorAndChannelList(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    bool all = false, calibratable = false, cameras = false, config = false;
    params.RequireBool("enumAllMeas", all);
    params.RequireBool("enumCalMeas", calibratable);
    params.RequireBool("enumCameras", cameras);
    params.RequireBool("getConfigInfo", config);
    if (params.Refused())
        return;
    ExperimentUID interfaceId;
    QString text;
    // Unlike the four flags, the interface is optional. Without it interfaceId stays
    // default-constructed and goes to the shim that way.
    if (ParamReader::Text(params.Optional("interfaceEUID", Type::String), text))
        interfaceId = ExperimentUID(text);
    Shim().GetSensorAndChannelList(all, calibratable, cameras, config, interfaceId, reply);
}

void SensorHandler::GetAssociatedSensorList(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    rapidjson::Value list(rapidjson::kArrayType);
    Shim().GetAssociatedSensorList(list, reply);
    // AddMember moves list into the reply and leaves it null, so the shim has to fill it
    // beforehand.
    reply.AddMember("result", list, reply.GetAllocator());
}

void SensorHandler::GetSensorConfigInfo(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    if (params.Refused())
        return;
    // An id that is absent without being refused is no error; the reply just carries no sensor
    // information.
    if (named)
        Shim().GetSensorConfigurationInfo(sensorId, reply);
}

void SensorHandler::SetSensorConfigInfo(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    const rapidjson::Value* config = params.Find("sensorConfigInfo", Type::Object);
    if (params.Refused())
        return;
    if (!named || !config)
        return;

    VLSSensor* sensor = FindSensor(sensorId);
    // Either pointer can be null: an unknown id gives no sensor, and a known sensor may have no
    // hardware object. Both cases skip the block below and answer false.
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    bool result = false;
    if (hardware) {
        // Only members of their own type count; the answer is that of the last of the first four.
        const rapidjson::Value* changeSign = params.Optional(*config, "changeSign", Type::Bool);
        // Each later step that is present overwrites result instead of combining with it: a sign
        // change that fails, followed by a gain that succeeds, answers true. When none of the
        // first four members is given, result stays false.
        result = changeSign && SetChangeSign(sensor, changeSign->GetBool());
        if (const rapidjson::Value* gain = params.Optional(*config, "gainValue", Type::Int))
            result = Shim().SetAnalogSensorGain(hardware, gain->GetInt());
        if (const rapidjson::Value* zero = params.Optional(*config, "shouldZero", Type::Bool))
            result = SetZeroOnStartStatus(sensor, zero->GetBool());
        if (const rapidjson::Value* properties = params.Optional(*config, "propertyInfoList", Type::Array))
            result = ProcessSensorPropertyInfoList(sensor, params, *properties);
        if (const rapidjson::Value* resolution = params.Optional(*config, "resolution", Type::Int))
            hardware->SetResolution(resolution->GetInt());
        const rapidjson::Value* distance = params.Optional(*config, "rtnDistance", Type::Number);
        // The distance is applied only when an integer rtnLinScale comes with it. Like the
        // resolution, it leaves result as it was.
        if (params.Optional(*config, "rtnLinScale", Type::Int) && distance)
            hardware->SetRotationDistance(distance->GetDouble());
    }
    AddResult(reply, result);
}

void SensorHandler::InitializeSensors(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    Shim().InitializeSensors(reply);
}

void SensorHandler::ZeroAllSensors(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    AddResult(reply, Shim().ZeroAllZeroableSensors());
}

void SensorHandler::ZeroSensor(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    if (params.Refused())
        return;
    VLSSensor* sensor = named ? FindSensor(sensorId) : nullptr;
    // The chain answers false for a missing id, an unknown sensor and a sensor without hardware,
    // and otherwise passes on the hardware's own answer.
    AddResult(reply, sensor && sensor->mSensor && sensor->mSensor->ZeroSensor());
}

void SensorHandler::SetZeroEnabledStatus(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    bool enabled = false;
    const bool named = params.Id("sensorEUID", sensorId);
    const bool given = params.Bool("enabledStatus", enabled);
    if (params.Refused())
        return;
    // Without an id or a flag the answer is false and no sensor is looked up, since && stops
    // before FindSensor. This also keeps the starting value of enabled from being applied as if
    // the page had sent it.
    AddResult(reply, named && given && SetZeroOnStartStatus(FindSensor(sensorId), enabled));
}

void SensorHandler::ToggleChangeSign(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    if (params.Refused())
        return;
    VLSSensor* sensor = named ? FindSensor(sensorId) : nullptr;
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    // Only a sensor that has a changeable sign is flipped; for others the answer is false and no
    // event is raised.
    const bool toggled = hardware && hardware->HasChangeSign();
    if (toggled) {
        hardware->SetChangeSign(!hardware->GetChangeSign());
        // The event comes after the change and reads the sign back from the hardware, so listeners
        // get the value now in force. Raised earlier, it would carry the old one.
        RaiseSensorEvent("ChangeSignChanged", "changeSign", hardware->GetUniqueID(), hardware->GetChangeSign());
    }
    AddResult(reply, toggled);
}

void SensorHandler::SetChangeSignRequest(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    bool changeSign = false;
    const bool named = params.Id("sensorEUID", sensorId);
    const bool given = params.Bool("changeSign", changeSign);
    if (params.Refused())
        return;
    // Hands on the id rather than a sensor pointer, so no lookup is needed here. A request without
    // the flag answers false instead of setting the sign to changeSign's starting value.
    AddResult(reply, named && given && SetChangeSign(sensorId, changeSign));
}

void SensorHandler::GetOneSample(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    // Either missing or of another kind: nothing is read.
    bool qualifyName = false, calibrationInfo = false;
    // The flags are looked for with Optional, not RequireBool, so a missing one does not refuse
    // the request as it does in CheckHardwareChannels; the reply simply carries no sample.
    const bool complete = ParamReader::Bool(params.Optional("qualifyName", Type::Bool), qualifyName)
                          && ParamReader::Bool(params.Optional("getCalInfo", Type::Bool), calibrationInfo);
    if (complete)
        Shim().GetOneSample(qualifyName, calibrationInfo, reply);
}

void SensorHandler::GetMeasurementSamples(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    // The whole params object goes to the shim, as in the next three methods. No member is read or
    // refused here, so a change to what the page sends has to be made on the shim's side.
    Shim().GetMeasurementSamples(params.Whole(), reply);
}

void SensorHandler::SeLockSensors(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    Shim().SeLockSensors(params.Whole(), reply);
}

void SensorHandler::GetMeasurementConstantValue(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    Shim().GetMeasurementConstantValue(params.Whole(), reply);
}

void SensorHandler::SetMeasurementConstantValue(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    Shim().SetMeasurementConstantValue(params.Whole(), reply);
}

namespace {

// "result" and, for a sensor that was made, its id.
void AddAdapted(JSONDocument& reply, bool result, const ExperimentUID& created)
{
    // The id is tested apart from result: a sensor that was made is reported whatever result says,
    // and a null id adds no "sensorEUID" member.
    AddResult(reply, result);
    if (!created.isNull())
        reply.AddMember("sensorEUID", Text(created.toString(), reply.GetAllocator()), reply.GetAllocator());
}

} // namespace

void SensorHandler::ConfigureAdapterAsSensor(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID adapterId;
    int sensorId = 0, gain = -1;
    bool laser = false;
    const bool named = params.Id("sensorEUID", adapterId);
    const bool given = params.Int("sensorId", sensorId);
    // The return values of these two reads are dropped, which makes the members optional: when the
    // page leaves them out, AdaptSensor gets the starting values, -1 for the gain and false for
    // the laser switch.
    params.Int("gainValue", gain);
    params.Bool("useLaserSwitch", laser);
    if (params.Refused())
        return;
    VLSSensor* adapter = named && given ? FindSensor(adapterId) : nullptr;
    // A missing member or an unknown adapter leaves the reply without a "result", whereas
    // ZeroSensor answers false in that case.
    if (!adapter)
        return;
    ExperimentUID created;
    const bool result = Shim().AdaptSensor(adapter, sensorId, gain, laser, created);
    AddAdapted(reply, result, created);
}

void SensorHandler::ConfigureChannelAsSensor(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    int channel = 0, sensorId = 0, gain = -1;
    // The single & makes both reads happen. With && an absent channelID would skip the second
    // read, and a sensorId of the wrong type would then no longer refuse the request.
    const bool complete = params.Int("channelID", channel) & params.Int("sensorId", sensorId);
    params.Int("gainValue", gain);
    if (params.Refused())
        return;
    if (!complete)
        return;
    ExperimentUID created;
    // This overload goes by channel number, so no existing sensor is looked up first, and it takes
    // no laser switch.
    const bool result = Shim().AdaptSensor(channel, sensorId, gain, created);
    AddAdapted(reply, result, created);
}

void SensorHandler::SetAnalogSensorGain(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    int gain = 0;
    const bool complete = params.Id("sensorEUID", sensorId) & params.Int("gainValue", gain);
    if (params.Refused())
        return;
    VLSSensor* sensor = complete ? FindSensor(sensorId) : nullptr;
    // Nothing is added for an unknown sensor, so a "result" in the reply means that the shim was
    // asked.
    if (sensor)
        AddResult(reply, Shim().SetAnalogSensorGain(sensor->mSensor, gain));
}

void SensorHandler::EnumerateISEMeasurements(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    if (params.Refused())
        return;
    // A missing id and an unknown one end alike: the shim is not called and the reply gets no
    // measurements.
    if (VLSSensor* sensor = named ? FindSensor(sensorId) : nullptr)
        Shim().EnumerateISEMeasurements(sensor, reply);
}

void SensorHandler::ConfigureISEMeasurement(MethodCall& call)
{
    ParamReader& params = call.params;
    ExperimentUID sensorId;
    int disable = 0, enable = 0;
    // All three members are needed, because the shim takes the index to disable and the one to
    // enable in a single call. The & reads each of them even after one has failed. The method adds
    // no "result" on any path, so the page cannot tell from the reply whether a sensor was found.
    const bool complete = params.Id("sensorEUID", sensorId) & params.Int("disableMeasIndex", disable)
                          & params.Int("enableMeasIndex", enable);
    if (params.Refused())
        return;
    if (VLSSensor* sensor = complete ? FindSensor(sensorId) : nullptr)
        Shim().ConfigureISEMeasurement(sensor, disable, enable);
}

void SensorHandler::GetTimerProperties(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    if (params.Refused())
        return;
    if (!named) {
        // Without an id the answer is true but has no "timerVariables", so the page has to look
        // for the list itself and not go by "result" alone.
        AddResult(reply, true);
        return;
    }
    QVector<double> values;
    const bool found = Shim().GetTimerConstants(sensorId, values);
    // The list is added only when the shim found the constants; a false "result" therefore comes
    // without one.
    if (found) {
        rapidjson::Value list(rapidjson::kArrayType);
        for (double value : qAsConst(values))
            list.PushBack(value, reply.GetAllocator());
        reply.AddMember("timerVariables", list, reply.GetAllocator());
    }
    AddResult(reply, found);
}

void SensorHandler::SetTimerProperties(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    // The member is looked up without a type. One that is not an array has its values skipped, but
    // still lets the timing configuration below be set.
    const rapidjson::Value* variables = params.Present("timerVariables");
    if (params.Refused())
        return;
    bool result = true;
    // With either of them missing there is nothing to set: the request ends with "result" true,
    // before timerType is asked for.
    if (!named || !variables) {
        AddResult(reply, result);
        return;
    }
    int timerType = 0;
    // timerType is required only from here on. A refusal is not acted on at once; the Refused test
    // further down catches it before the shim is called.
    params.RequireInt("timerType", timerType);
    QVector<double> values;
    if (variables->IsArray()) {
        for (const rapidjson::Value& value : variables->GetArray()) {
            // Everything is checked before the first call to the shim, so a bad entry cannot leave
            // the timer half set: with [1, "x"] the request is refused and the 1 already collected
            // is dropped.
            if (!value.IsNumber()) {
                params.Refuse();
                return;
            }
            values.append(value.GetDouble());
        }
    }
    int timing[3] = {0, 0, 0};
    const rapidjson::Value* configuration = params.Present("UKTimingConfiguration");
    const bool hasTiming = configuration && configuration->IsArray();
    if (hasTiming) {
        // At least three integers are needed and only the first three are used: [1, 2] is refused,
        // while [1, 2, 3, 4] gives 1, 2 and 3. A member that is absent or is not an array is
        // skipped without a refusal.
        if (configuration->Size() < 3) {
            params.Refuse();
            return;
        }
        for (rapidjson::SizeType i = 0; i < 3; ++i) {
            if (!(*configuration)[i].IsInt()) {
                params.Refuse();
                return;
            }
            timing[i] = (*configuration)[i].GetInt();
        }
    }
    if (params.Refused())
        return;
    if (variables->IsArray())
        result = Shim().SetTimerConstants(timerType, sensorId, values);
    // When both are given, the constants are set first and this answer replaces theirs, so
    // "result" then speaks for the timing configuration.
    if (hasTiming)
        result = Shim().SetUKTimingConfiguration(sensorId, timing[0], timing[1], timing[2]);
    AddResult(reply, result);
}

void SensorHandler::ResetAdapters(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    AddResult(reply, true);
}

void SensorHandler::DismissAdapterSensor(MethodCall& call)
{
    ParamReader& params = call.params;
    ExperimentUID sensorId;
    int channel = 0;
    bool inHomeScreen = false;
    const bool named = params.Id("sensorEUID", sensorId);
    const bool onChannel = params.Int("channelID", channel);
    const bool home = params.Bool("inHomeScreen", inHomeScreen);
    if (params.Refused())
        return;
    // The sensor id wins when a channel is given too; the channel counts only without an id. Both
    // ways need inHomeScreen, and without it nothing is dismissed. No "result" is added in either
    // case.
    if (named && home)
        Shim().DismissAdapterSensor(sensorId, inHomeScreen);
    else if (onChannel && home)
        Shim().DismissAdapterSensor(channel, inHomeScreen);
}

void SensorHandler::QuerySensorDisplayAllowed(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    const Zelka::InterfaceCollection interfaces = Zelka::Hardware()->GetInterfaces();
    bool sigGen = false, scope = false, fft = false, compass = false, counter = false, meltTemp = false;
    VLSSigGenOutput* output = Shim().mSigGenOutput;
    // A signal generator output that exists and is enabled allows all three displays at once, so
    // the interfaces need not be searched for them. sigGen is set nowhere else, while scope and
    // fft can also come from the interfaces in the other branch.
    if (output && output->GetOutputDeviceExists() && output->mOutputEnabled) {
        sigGen = scope = fft = true;
    } else {
        for (Zelka::IInterface* interface : interfaces) {
            if (!interface)
                continue;
            const int type = int(interface->GetInterfaceType());
            // This range test rests on the order of the enumerators: a type from WirelessVoltage
            // to WirelessSound allows the FFT, and those named in the inner test allow the scope
            // as well. A new type placed between the two ends gets the FFT without a change here.
            if (type >= ZData::InterfaceType::WirelessVoltage && type <= ZData::InterfaceType::WirelessSound) {
                fft = true;
                if (type == ZData::InterfaceType::WirelessVoltage || type == ZData::InterfaceType::WirelessCurrent
                    || type == ZData::InterfaceType::WirelessCurrentModule
                    || type == ZData::InterfaceType::WirelessSound)
                    scope = true;
            }
            if (type != ZData::InterfaceType::OnBoardSensors)
                continue;
            for (Zelka::ISensor* sensor : interface->GetSensors()) {
                // On-board sensors count only through a sound sensor that is enabled and on; the
                // mere presence of the interface allows nothing.
                if (sensor && sensor->GetSensorID() == ZData::SensorID::SoundSensor && sensor->IsSensorEnabledAndOn())
                    scope = fft = true;
            }
        }
    }
    // This pass runs even with the signal generator on, because these three flags depend only on
    // the interface types. Once true, a flag stays true, so a later interface cannot clear it. A
    // null entry counts as type 0.
    for (Zelka::IInterface* interface : interfaces) {
        const int type = interface ? int(interface->GetInterfaceType()) : 0;
        compass = compass || type == ZData::InterfaceType::WirelessWeather;
        counter = counter || type == ZData::InterfaceType::WirelessGeigerCounter;
        meltTemp = meltTemp || type == ZData::InterfaceType::WirelessMeltTemperature;
    }
    RoverlyAccessories& accessories = RoverlyAccessories::sInstance;
    using Kind = Zelka::AccessoryDeviceType;
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value flags(rapidjson::kObjectType);
    flags.AddMember("sigGenAllowed", sigGen, allocator);
    flags.AddMember("scopeAllowed", scope, allocator);
    flags.AddMember("fftAllowed", fft, allocator);
    // The four accessory flags come from RoverlyAccessories and not from the interfaces walked
    // above.
    flags.AddMember("breezelAllowed", accessories.HasAccessoryAvailableForConfiguration(Kind::BreezelFan), allocator);
    flags.AddMember("rotavoAllowed", accessories.HasAccessoryAvailableForConfiguration(Kind::RotavoMotor), allocator);
    flags.AddMember("vectorDisplayAllowed", accessories.HasAccessoryAvailableForConfiguration(Kind::VectrolDisplay),
                    allocator);
    flags.AddMember("lobrexAllowed", accessories.HasAccessoryAvailableForConfiguration(Kind::LobrexLauncher), allocator);
    flags.AddMember("meltTempAllowed", meltTemp, allocator);
    flags.AddMember("gmCounterAllowed", counter, allocator);
    flags.AddMember("compassAllowed", compass, allocator);
    reply.AddMember("result", flags, allocator);
}

void SensorHandler::DeviceQuickStartList(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    // A rejected catalogue carries its own "error".
    GetDeviceQuickStartList(reply);
}

void SensorHandler::GetDeclination(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    double declination = 0.0;
    QString text;
    // A missing sensorEUID is not refused. The reply then gives 0.0 together with the translated
    // name, just as it does for an unknown sensor or one without the constant, so 0.0 alone does
    // not prove that a value was read.
    if (ParamReader::Text(params.Optional("sensorEUID", Type::String), text)) {
        VLSSensor* sensor = FindSensor(ExperimentUID(text));
        if (sensor && sensor->mSensor) {
            for (Zelka::IMeasurement* constant : sensor->mSensor->GetConstants()) {
                // The constant is picked by its id, not by its name or place in the list, and the
                // first match ends the search.
                if (constant && constant->GetID() == 100) {
                    declination = constant->GetConstantValue();
                    break;
                }
            }
        }
    }
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("Declination", declination, allocator);
    result.AddMember("DeclinationTranslation",
                     Text(ZHWResourceInfo::Instance()->GetLocalizedSensorMeasurementName(QStringLiteral("Declination")),
                          allocator),
                     allocator);
    reply.AddMember("result", result, allocator);
}

void SensorHandler::GetSensorConfigurationInformation(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    int sensorId = 0;
    params.RequireInt("sensorID", sensorId);
    if (params.Refused())
        return;
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    QDomElement datasheet;
    // A sensor id without a datasheet is no error; the page gets an empty "params" list.
    if (DatasheetManager::instance()->GetDatasheet(sensorId, datasheet)) {
        ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
        // Only direct children of the datasheet element are visited, in document order, and the
        // reply keeps that order.
        for (QDomElement measurement = datasheet.firstChildElement(QStringLiteral("Measurement"));
             !measurement.isNull(); measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
            // The sensor classes read constants as "Constant"; "Const" is the short form.
            const QString type = measurement.attribute(QStringLiteral("Type"));
            if (type != QLatin1String("Constant") && type != QLatin1String("Const"))
                continue;
            rapidjson::Value entry(rapidjson::kObjectType);
            entry.AddMember("name",
                            Text(strings->GetLocalizedSensorMeasurementName(measurement.attribute(QStringLiteral("NameTag"))),
                                 allocator),
                            allocator);
            entry.AddMember("units",
                            Text(strings->GetLocalizedUnitName(measurement.attribute(QStringLiteral("UnitType"))),
                                 allocator),
                            allocator);
            entry.AddMember("value", measurement.attribute(QStringLiteral("Value")).toDouble(), allocator);
            list.PushBack(entry, allocator);
        }
    }
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("params", list, allocator);
    reply.AddMember("result", result, allocator);
}

void SensorHandler::GetSensorPropertyStrings(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    // Each pair holds the id sent to the page and the tag its text is looked up by. The order of
    // the rows is the order of the reply.
    static const std::pair<int, const char*> kStrings[] = {
            {2369, "MotionRange"}, {2370, "MotionLong"}, {2371, "MotionShort"}};
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
    rapidjson::Value list(rapidjson::kArrayType);
    for (const auto& entry : kStrings) {
        rapidjson::Value item(rapidjson::kObjectType);
        item.AddMember("stringID", entry.first, allocator);
        item.AddMember("stringValue",
                       Text(strings->GetLocalizedSensorMeasurementName(QString::fromLatin1(entry.second)), allocator),
                       allocator);
        list.PushBack(item, allocator);
    }
    reply.AddMember("result", list, allocator);
}

void SensorHandler::IsWritingDataToFile(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    AddResult(reply, Shim().mWritingDataToFile);
}

void SensorHandler::SyncHWSensorAdded(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    const rapidjson::Value* text = params.Require("sensorXml64", Type::String);
    if (params.Refused())
        return;
    // text can be dereferenced from here on, because a missing or wrongly typed member has already
    // been refused above.
    const unsigned int length = text->GetStringLength();
    // Room for every whole group, a last short one and the terminator.
    std::vector<unsigned char> bytes(std::size_t(length) / 4 * 3 + 4);
    // With 10 characters the buffer has 10 / 4 * 3 + 4 = 10 bytes: 6 for the two whole groups and
    // 4 more for the rest. The decoder is not told the buffer's size, so the size computed above
    // must always cover what it writes.
    const unsigned int size = ZBase64Helper::Base64Decode(text->GetString(), length, bytes.data());
    QDomDocument document;
    // Only size bytes are used, as the buffer is larger than the decoded text. Text that is not
    // well-formed XML fails here, and then neither of the two calls below is made.
    if (document.setContent(QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), int(size)))) {
        QDomElement sensor = document.documentElement();
        // The shim gets the id before the hardware layer adds the sensor, so it already knows the
        // id when the addition takes effect. Swapping the two calls would lose that.
        Shim().NotifyHostSensorBeingAdded(ExperimentUID(sensor.attribute(QStringLiteral("EUID"))));
        Zelka::Hardware()->AddSensor(sensor);
    }
    // The host is told nothing of the outcome.
    AddResult(reply, true);
}

void SensorHandler::IsQriInterfaceConnected(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    bool connected = false;
    for (Zelka::IInterface* interface : Zelka::Hardware()->GetInterfaces()) {
        // A null entry gets type 0, which must match neither enumerator, since the branch below
        // dereferences the interface. The first interface of either type decides the answer, and
        // later ones are not looked at.
        const int type = interface ? int(interface->GetInterfaceType()) : 0;
        if (type == ZData::InterfaceType::OstraQri || type == ZData::InterfaceType::OstraQriSecond) {
            connected = interface->IsConnectedToHardware();
            break;
        }
    }
    AddResult(reply, connected);
}

// ---------------------------------------------------------------------------
// Quick-start labs

bool SensorHandler::GetDeviceQuickStartList(JSONDocument& reply)
{
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    FileManager* files = FileManager::getInstance();
    const std::string catalogueText = files->readTextFile(files->getApplicationResourcesPath() + "/quickStart.json");
    rapidjson::Document catalogue;
    const rapidjson::Value* devices = nullptr;
    if (!catalogueText.empty() && JSONText::Parse(catalogue, catalogueText))
        devices = JSONText::FindMember(catalogue, "QuickStart");
    rapidjson::Value labs(rapidjson::kArrayType);
    // A catalogue that is empty, does not parse or has no "QuickStart" array counts as having no
    // labs: the answer is an empty list and true. A wrongly typed member inside the array is
    // treated differently and rejects the whole request.
    if (!devices || !devices->IsArray()) {
        reply.AddMember("result", labs, allocator);
        return true;
    }

    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    LocaleManager* strings = LocaleManager::getInstance();
    const std::string folder = files->getApplicationExperimentsPath() + "/Quick Start Labs/";
    // Names of the files already taken, so that a lab listed under several devices appears once,
    // under the first entry that accepts it. A name goes in only after the item's constraints have
    // passed; a lab skipped under one device can therefore still be taken under a later one.
    std::set<std::string> taken;
    bool rejected = false;
    for (const rapidjson::Value& device : devices->GetArray()) {
        bool hasDevice = false;
        int deviceId = 0;
        // A DeviceID of 5.5 rejects the whole catalogue, while one that is absent or given as a
        // string only skips its entry.
        if (!OptionalInt(device, "DeviceID", hasDevice, deviceId)) {
            rejected = true;
            break;
        }
        if (!hasDevice)
            continue;
        // These three ids need no matching device, so their items are considered whatever is
        // connected. Each item's own constraints still apply.
        const bool special = deviceId == kAnyDevice || deviceId == kAccessoryLabs || deviceId == kNoDevice;
        // The shim is tested at each use because this function does not rely on dohandle's check.
        // Without a shim only the special ids pass, and of their items only those whose
        // constraints need no hardware.
        if (!special && !(shim && shim->OwnsSensorWithDeviceID(deviceId)))
            continue;
        const rapidjson::Value* items = JSONText::FindMember(device, "Items");
        if (!items || !items->IsArray())
            continue;
        for (const rapidjson::Value& item : items->GetArray()) {
            const rapidjson::Value* file = JSONText::FindMember(item, "ExperimentsFileName");
            if (!file)
                continue;
            if (!file->IsString()) {
                rejected = true;
                break;
            }
            const std::string name(file->GetString(), file->GetStringLength());
            // This test comes before the item's other members are read, so a repeat of a lab
            // already taken is skipped without checking them.
            if (taken.count(name))
                continue;
            int sensorId = 0, measurementId = 0, accessory = 0, titleKey = 0, descriptionKey = 0;
            bool hasSensor = false, hasMeasurement = false, hasAccessory = false, hasTitle = false,
                 hasDescription = false;
            // All five members are read before one is used. A number that is no integer therefore
            // rejects the catalogue even when the item's constraints would have skipped it, and
            // the outcome does not depend on the hardware connected.
            if (!OptionalInt(item, "SensorConstraint", hasSensor, sensorId)
                || !OptionalInt(item, "MeasurementConstraint", hasMeasurement, measurementId)
                || !OptionalInt(item, "AccessoryType", hasAccessory, accessory)
                || !OptionalInt(item, "TitleStringID", hasTitle, titleKey)
                || !OptionalInt(item, "DescStringID", hasDescription, descriptionKey)) {
                rejected = true;
                break;
            }
            // A constraint counts only when the item gives it. Mind the argument order: deviceId
            // comes second in this call and first in the measurement call below.
            if (hasSensor && !(shim && shim->OwnsEnabledSensorWithDeviceID(sensorId, deviceId)))
                continue;
            if (hasMeasurement && !(shim && shim->OwnsSensorWithMeasurementID(deviceId, measurementId)))
                continue;
            // The accessory type restricts only items listed under kAccessoryLabs; under other ids
            // it has to be well formed but has no effect.
            if (deviceId == kAccessoryLabs && hasAccessory
                && !(shim && shim->GetInterfaceWithAccessory(Zelka::AccessoryDeviceType::Enum(accessory))))
                continue;
            // Taken from here on, even when its file turns out to be missing.
            taken.insert(name);

            // The text found by TitleStringID wins. The catalogue's own "Title" steps in when the
            // id is absent or its text is empty, and with neither the title goes out empty.
            std::string title = hasTitle ? strings->getStringForKey(titleKey) : std::string();
            if (title.empty()) {
                const rapidjson::Value* fallback = JSONText::FindMember(item, "Title");
                if (fallback && fallback->IsString())
                    title.assign(fallback->GetString(), fallback->GetStringLength());
            }
            const std::string tooltip = hasDescription ? strings->getStringForKey(descriptionKey) : std::string();
            const std::string path = folder + name;
            // A lab without its file is left out of the list but does not reject the catalogue.
            if (!files->exists(path))
                continue;
            rapidjson::Value lab(rapidjson::kObjectType);
            lab.AddMember("fileName", JSONText::Text(name, allocator), allocator);
            lab.AddMember("fullFilePath", JSONText::Text(path, allocator), allocator);
            lab.AddMember("title", JSONText::Text(title, allocator), allocator);
            // The tooltip has no fallback text and is left out when empty, so the page has to
            // treat this member as optional.
            if (!tooltip.empty())
                lab.AddMember("tooltip", JSONText::Text(tooltip, allocator), allocator);
            lab.AddMember("deviceID", deviceId, allocator);
            labs.PushBack(lab, allocator);
        }
        // The break in the item loop leaves only that loop; rejected carries the stop on to the
        // device loop.
        if (rejected)
            break;
    }
    // Labs gathered before the bad member are dropped: the list is not attached to the reply,
    // which gets the error code instead. The page thus sees a complete list or none.
    if (rejected) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return false;
    }
    reply.AddMember("result", labs, allocator);
    return true;
}
