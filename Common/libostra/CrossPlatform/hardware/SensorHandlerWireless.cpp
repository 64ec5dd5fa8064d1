/*
 * Answers requests about wireless interfaces: discovery, listing, connecting, logging on the
 * device itself and the sensors behind an interface. A handler reads its parameters from the call,
 * looks up the interface through Zelka and writes the answer into the reply under "result". When
 * the parameters are refused, it returns before adding a result. Devices are addressed by a number
 * hashed from their name, which GetDeviceList hands out and Connect looks up again; later requests
 * use the interface EUID found in the settings that Connect returns.
 */
#include "hardware/SensorHandler.h"

#include "request/ParamReader.h"
#include "hardware/TorvuLibShim.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "BLE/IBLEDevice.h"
#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZInterfaceType.h"
#include "Repository/IRepository.h"
#include "Sources/ISensorMeasurement.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Zelka/IFrameMode.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "Zelka/NamedConnection.h"

#include <QDomElement>
#include <QVector>
#include <QtDebug>

using Type = ParamType;
using JSONText::Text;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

bool IsWirelessType(int type)
{
    // Strictly inside the range: the sensor-port adapter and the last number do not count.
    return type > ZData::InterfaceType::WirelessSensorFirst && type < ZData::InterfaceType::WirelessSensorLast;
}

// The wireless driver's own record of the device, which names it; null when none.
IBLEDevice* DeviceRecord(Zelka::IInterface* interface)
{
    // Both steps can yield null, as an interface need not have a BLE driver and the driver need
    // not hold a device.
    TorvuBLEDriver* driver = interface ? interface->GetBLEDriver() : nullptr;
    return driver ? driver->GetBLEDevice() : nullptr;
}

// A wireless interface on its USB cable.
bool IsConnectedViaUSB(Zelka::IInterface* interface)
{
    // The null test has to come first, and the DeviceRecord test at the end is what lets
    // GetDeviceList read the record's name without a check of its own.
    return interface && IsWirelessType(int(interface->GetInterfaceType())) && interface->IsConnectedToHardware()
           && interface->GetUsbDriver() && DeviceRecord(interface);
}

// The device holds logged data; false when it cannot be asked.
bool HasLoggedData(Zelka::IInterface* interface, bool* asked = nullptr)
{
    // A device without data and one that gave no answer both return false; the optional asked flag
    // tells the two apart.
    TorvuBLEDriver* driver = interface ? interface->GetBLEDriver() : nullptr;
    bool logging = false, hasData = false;
    int count = 0, size = 0;
    const bool answered = driver && driver->GetLogStatus(logging, hasData, count, size);
    if (asked)
        *asked = answered;
    // The hasData flag alone is not enough: a device that reports a count of 0 is treated as
    // empty.
    return answered && count != 0 && hasData;
}

void AddResult(JSONDocument& reply, bool result)
{
    reply.AddMember("result", result, reply.GetAllocator());
}

// Gives null when the hardware layer is absent, so callers need a single null test for both cases.
Zelka::IInterface* FindInterface(const ExperimentUID& id)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    return hardware ? hardware->GetInterface(id) : nullptr;
}

// The number elements of an array; false for an element of another kind.
bool ReadRates(const rapidjson::Value& array, QVector<double>& rates)
{
    // GetArray needs a real array, so callers test IsArray first. On failure the numbers before
    // the bad element are already in rates; both callers then refuse the request and drop them.
    for (const rapidjson::Value& rate : array.GetArray()) {
        if (!rate.IsNumber())
            return false;
        rates.append(rate.GetDouble());
    }
    return true;
}

} // namespace

quint32 SensorHandler::DeviceIdFromName(const QString& name)
{
    // The firmware updater names devices by the same number.
    return quint32(TorvuFirmwareMgr::GetDeviceNameHash(name));
}

// Builds the description of one interface that Connect and GetConnectedDeviceInfo put into their
// replies. The strings are placed in the given allocator, so it must be that of the document the
// value ends up in. A null interface gives an empty object without any members.
rapidjson::Value SensorHandler::GetWirelessInterfaceSettings(int deviceId, Zelka::IInterface* interface,
                                                             Allocator& allocator)
{
    rapidjson::Value settings(rapidjson::kObjectType);
    if (!interface)
        return settings;
    const int type = int(interface->GetInterfaceType());
    const int subtype = int(interface->GetSubType());
    const bool logging = interface->HasLoggingSupport();
    const QString firmware = interface->GetFirmwareVersion();
    const int battery = interface->GetBatteryPercent(nullptr, nullptr);
    const bool low = interface->GetIsBatteryLow();
    settings.AddMember("InterfaceEUID", Text(interface->GetInterfaceEUID().toString(), allocator), allocator);
    settings.AddMember("InterfaceType", type, allocator);
    settings.AddMember("InterfaceSubType", subtype, allocator);
    settings.AddMember("DeviceId", deviceId, allocator);
    settings.AddMember("SupportsLogging", logging, allocator);
    // Connect overwrites this member by name after a successful connection, so it has to be
    // present for every non-null interface.
    settings.AddMember("IsConnected", interface->IsConnectedToHardware(), allocator);
    settings.AddMember("IsConnectedViaUSB", IsConnectedViaUSB(interface), allocator);
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    const QString icon = shim ? shim->GetInterfaceIconStringRelativeToHtmlPath(type, subtype) : QString();
    // IconName is left out, not sent empty, when there is no shim or no icon for this type and
    // subtype.
    if (!icon.isEmpty())
        settings.AddMember("IconName", Text(icon, allocator), allocator);
    settings.AddMember("FirmwareVersion", Text(firmware, allocator), allocator);
    settings.AddMember("BatteryLevelPercent", battery, allocator);
    settings.AddMember("IsBatteryLow", low, allocator);
    settings.AddMember("DisplayName", Text(interface->GetSerialPortName(), allocator), allocator);
    // The comparison includes WirelessSensorFirst itself, unlike IsWirelessType, so the
    // sensor-port adapter shows a battery too. The melt temperature type is the one exception
    // above that bound.
    settings.AddMember("ShowBattery",
                       type >= ZData::InterfaceType::WirelessSensorFirst
                           && type != ZData::InterfaceType::WirelessMeltTemperature,
                       allocator);
    // The balance has a type outside the wireless range and has to be named separately;
    // GetDeviceList applies the same rule.
    settings.AddMember("IsBLEDevice",
                       type >= ZData::InterfaceType::WirelessSensorFirst || type == ZData::InterfaceType::OhausBalance,
                       allocator);
    bool asked = false;
    const bool hasData = HasLoggedData(interface, &asked);
    // An absent HasLoggedData member means the device gave no answer, which is different from
    // false.
    if (asked)
        settings.AddMember("HasLoggedData", hasData, allocator);
    qDebug() << "SensorHandler:: interface logging" << logging << "firmware" << firmware << "battery" << battery
             << "low" << low;
    return settings;
}

void SensorHandler::HasWirelessDongle(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    AddResult(reply, Zelka::Hardware()->HasBluetoothDongle());
}

void SensorHandler::StartWirelessDiscovery(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    // The flag is shared with StopWirelessDiscovery and makes repeated requests harmless: only the
    // first one starts discovery, until a stop has cleared the flag. The reply is true in either
    // case.
    if (!sWirelessDiscoveryStarted) {
        Zelka::Hardware()->StartBluetoothDiscovery();
        sWirelessDiscoveryStarted = true;
    }
    AddResult(reply, true);
}

void SensorHandler::StopWirelessDiscovery(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    Zelka::IZelka* hardware = Zelka::Hardware();
    // Discovery that the hardware layer needs between measurements keeps running. The flag is then
    // left as it is, so a later start request does not start discovery a second time. The caller
    // gets true on both paths.
    if (!hardware->RequiresBluetoothDiscoveryWhenNotSampling()) {
        hardware->StopBluetoothDiscovery();
        sWirelessDiscoveryStarted = false;
        qDebug("SensorHandler:: Wireless discovery stopped");
    } else {
        qDebug("SensorHandler:: Dont stop discovery because it is required for autoconnect");
    }
    AddResult(reply, true);
}

void SensorHandler::IsBLEOnAndAuthorized(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    AddResult(reply, Zelka::Hardware()->IsBLEOnAndAuthorized());
}

// Merges two sources into one list: the connections reported by the hardware layer, then the
// wireless interfaces attached by USB cable. Entries are described from the NamedConnection alone,
// so a cabled interface is first turned into one.
void SensorHandler::GetDeviceList(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    Zelka::IZelka* hardware = Zelka::Hardware();
    QVector<Zelka::NamedConnection> connections;
    hardware->GetSerialPortStrings(nullptr, connections);
    // Remembers where the reported connections end. Nothing may be inserted before this position
    // or reordered later, because the index alone marks an entry as cabled.
    const int searched = connections.size();
    for (Zelka::IInterface* interface : hardware->GetInterfaces()) {
        if (!IsConnectedViaUSB(interface))
            continue;
        // Signal strength and distance are not filled in here, so a cabled device reports whatever
        // NamedConnection starts with.
        Zelka::NamedConnection cabled;
        cabled.mName = DeviceRecord(interface)->mName;
        cabled.mInterfaceType = int(interface->GetInterfaceType());
        cabled.mSubType = int(interface->GetSubType());
        cabled.mInUse = true;
        cabled.mHasLoggedData = HasLoggedData(interface);
        connections.append(cabled);
    }

    Allocator& allocator = reply.GetAllocator();
    TorvuLibShim& shim = *TorvuLibShim::GetInstance();
    rapidjson::Value devices(rapidjson::kArrayType);
    for (int i = 0; i < connections.size(); ++i) {
        const Zelka::NamedConnection& connection = connections.at(i);
        const int type = connection.mInterfaceType;
        const quint32 deviceId = DeviceIdFromName(connection.mName);
        // Connect begins with 0 as its wanted id when none is given, so a device whose name hashes
        // to 0 is not offered.
        if (type == 20 || deviceId == 0)
            continue;
        rapidjson::Value device(rapidjson::kObjectType);
        device.AddMember("DisplayName", Text(connection.mName, allocator), allocator);
        device.AddMember("IsConnected", connection.mInUse, allocator);
        // With three reported connections and one cabled interface, searched is 3: indexes 0 to 2
        // give false and index 3 gives true.
        device.AddMember("IsConnectedViaUSB", i >= searched, allocator);
        device.AddMember("DeviceId", deviceId, allocator);
        device.AddMember("RSSI", connection.mSignalStrength, allocator);
        device.AddMember("distance", connection.mDistance, allocator);
        device.AddMember("InterfaceType", type, allocator);
        device.AddMember("InterfaceSubType", connection.mSubType, allocator);
        const QString icon = shim.GetInterfaceIconStringRelativeToHtmlPath(type, connection.mSubType);
        if (!icon.isEmpty())
            device.AddMember("IconName", Text(icon, allocator), allocator);
        // Types below the wireless range get only the BLE flag, which is true for the balance
        // alone. The name, update and logged data members exist only for wireless types.
        if (type < ZData::InterfaceType::WirelessSensorFirst) {
            device.AddMember("IsBLEDevice", type == ZData::InterfaceType::OhausBalance, allocator);
        } else {
            device.AddMember("originalName", Text(connection.mName, allocator), allocator);
            device.AddMember("updateAvailable", true, allocator);
            device.AddMember("IsBLEDevice", true, allocator);
            // The adapter at WirelessSensorFirst is a BLE device but gets no HasLoggedData member.
            if (type > ZData::InterfaceType::WirelessSensorFirst)
                device.AddMember("HasLoggedData", connection.mHasLoggedData, allocator);
        }
        QDomElement datasheet;
        DatasheetManager::instance()->GetInterfaceDatasheet(type, datasheet);
        // An attribute that is missing or not a number converts to 0 and is reported as no logging
        // support.
        device.AddMember("SupportsLogging", datasheet.attribute(QStringLiteral("SupportsLogging")).toInt() != 0,
                         allocator);
        // PushBack moves the value, so device is null afterwards and must not be used again.
        devices.PushBack(device, allocator);
    }
    reply.AddMember("result", devices, allocator);
}

// Finds the device whose name hashes to the wanted id, makes sure an interface exists for it and
// connects. The reply has three forms: only IsConnected false when no device matches, the full
// settings on success, and the name with IsConnected false when connecting fails.
void SensorHandler::Connect(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    // A device id of another kind counts as none given.
    quint32 wanted = 0;
    // Both kinds are needed because the same id is sent in two forms. An id of 3000000000 leaves
    // GetDeviceList unsigned, but GetWirelessInterfaceSettings takes an int and sends it as
    // -1294967296; the cast to quint32 brings the latter back to 3000000000.
    if (const rapidjson::Value* id = params.Optional("deviceId", Type::Int))
        wanted = quint32(id->GetInt());
    else if (const rapidjson::Value* id = params.Optional("deviceId", Type::UInt))
        wanted = id->GetUint();
    Zelka::IZelka* hardware = Zelka::Hardware();
    QVector<Zelka::NamedConnection> connections;
    // The connections are read anew for each request, so an id from an earlier device list matches
    // only while its device is still reported.
    hardware->GetSerialPortStrings(nullptr, connections);
    const Zelka::NamedConnection* chosen = nullptr;
    for (const Zelka::NamedConnection& connection : qAsConst(connections)) {
        if (DeviceIdFromName(connection.mName) == wanted) {
            // This points into connections, so the vector must stay alive and unchanged until the
            // last use of chosen. The loop runs over a const view, which keeps the vector from
            // detaching. The first match wins if two names share a hash.
            chosen = &connection;
            break;
        }
    }
    Allocator& allocator = reply.GetAllocator();
    if (!chosen) {
        rapidjson::Value result(rapidjson::kObjectType);
        result.AddMember("IsConnected", false, allocator);
        reply.AddMember("result", result, allocator);
        return;
    }
    Zelka::IInterface* interface =
            hardware->AddInterfaceIfNotExists(ZData::InterfaceType::Enum(chosen->mInterfaceType),
                                              ZData::InterfaceSubType::Enum(chosen->mSubType), chosen->mName);
    if (interface && interface->ConnectToHardware(chosen->mName)) {
        rapidjson::Value result = GetWirelessInterfaceSettings(int(wanted), interface, allocator);
        // ConnectToHardware has just succeeded, so its result replaces whatever
        // IsConnectedToHardware reported while the settings were built.
        result["IsConnected"] = true;
        reply.AddMember("result", result, allocator);
        return;
    }
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("DisplayName", Text(chosen->mName, allocator), allocator);
    result.AddMember("IsConnected", false, allocator);
    reply.AddMember("result", result, allocator);
}

void SensorHandler::GetConnectedDeviceInfo(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    for (Zelka::IInterface* interface : Zelka::Hardware()->GetInterfaces()) {
        if (!interface || !interface->IsConnectedToHardware())
            continue;
        // Hashes the serial port name the way GetDeviceList hashes connection names, so equal
        // names give the same id bits, here as a signed number.
        list.PushBack(GetWirelessInterfaceSettings(int(DeviceIdFromName(interface->GetSerialPortName())), interface,
                                                   allocator),
                      allocator);
    }
    reply.AddMember("result", list, allocator);
}

void SensorHandler::Disconnect(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID interfaceId;
    const bool named = params.Id("interfaceEUID", interfaceId);
    if (params.Refused())
        return;
    // Without an id there is no lookup, and the answer is a plain false, not a refusal.
    Zelka::IInterface* interface = named ? FindInterface(interfaceId) : nullptr;
    // An empty name asks a wireless interface to let its device go.
    if (interface)
        interface->ConnectToHardware(QString());
    AddResult(reply, interface != nullptr);
}

// Starts logging on the device, optionally behind a hardware trigger. It works in three stages:
// read and check all parameters, set up the trigger if a usable start condition was given, then
// start logging. Keep that order, so that a refused request leaves both trigger and device
// unchanged.
void SensorHandler::StartRemoteDataLogging(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID interfaceId;
    bool defer = false;
    params.RequireId("interfaceEUID", interfaceId);
    params.RequireBool("deferLogging", defer);
    const rapidjson::Value* rates = params.Present("sampleRates");
    // Only a missing member is refused here. A sampleRates that is present but no array is
    // answered with false further down, and an array with an element that is no number is refused.
    if (!rates)
        params.Refuse();
    if (params.Refused())
        return;
    Zelka::IInterface* interface = FindInterface(interfaceId);
    if (!interface || !rates->IsArray()) {
        AddResult(reply, false);
        return;
    }
    QVector<double> periods;
    if (!ReadRates(*rates, periods)) {
        params.Refuse();
        return;
    }

    // Everything is read before the trigger state or the device is touched.
    double stopValue = 10000.0;
    if (const rapidjson::Value* stop = params.Optional("stopCondition", Type::Object)) {
        bool enabled = false;
        int type = 0;
        // Both are read, so either one missing rejects the request.
        const bool hasEnabled = ParamReader::Bool(params.Require(*stop, "Enabled", Type::Bool), enabled);
        const bool hasType = ParamReader::Int(params.Require(*stop, "Type", Type::Int), type);
        const bool complete = hasEnabled && hasType;
        if (complete && enabled && type == 0) {
            if (const rapidjson::Value* threshold = params.Require(*stop, "Threshold", Type::Object)) {
                ParamReader::Number(params.Require(*threshold, "Value", Type::Number), stopValue);
                // The unit is not used, but requiring it rejects a threshold that comes without
                // one.
                params.Require(*threshold, "UnitType", Type::Int);
            }
        }
    }
    // Doubles as the sign that a trigger is wanted: it is set only after the mode, pre-record time
    // and level have all been read.
    Zelka::IMeasurement* source = nullptr;
    int mode = 0;
    double preRecord = 0.0, level = 0.0;
    if (const rapidjson::Value* start = params.Optional("startCondition", Type::Object)) {
        bool enabled = false;
        int type = 0;
        const bool hasEnabled = ParamReader::Bool(params.Require(*start, "Enabled", Type::Bool), enabled);
        const bool hasType = ParamReader::Int(params.Require(*start, "Type", Type::Int), type);
        const bool complete = hasEnabled && hasType;
        QString measurementText;
        if (complete && enabled && type == 1
            && ParamReader::Text(params.Require(*start, "MeasurementEUID", Type::String), measurementText)) {
            ZData::IRepository* repository = ZData::Repository();
            ZData::ISensorMeasurement* measurement =
                    repository ? repository->GetSensorMeasurement(ExperimentUID(measurementText)) : nullptr;
            // A measurement that cannot be found is not an error. The source stays null, the
            // remaining trigger members are not even required, and logging starts without a
            // trigger.
            Zelka::IMeasurement* hardwareMeasurement = measurement ? measurement->GetMeasurement() : nullptr;
            bool hasMode = false, hasPreRecord = false;
            if (hardwareMeasurement) {
                hasMode = ParamReader::Int(params.Require(*start, "TriggerMode", Type::Int), mode);
                hasPreRecord =
                        ParamReader::Number(params.Require(*start, "PreRecordTime", Type::Number), preRecord);
            }
            // Modes 2 to 5 are accepted. With a mode of 1 or 6 the threshold is not looked at and
            // logging starts untriggered.
            if (hasMode && hasPreRecord && mode >= 2 && mode <= 5) {
                const rapidjson::Value* threshold = params.Require(*start, "Threshold", Type::Object);
                if (threshold && ParamReader::Number(params.Require(*threshold, "Value", Type::Number), level))
                    source = hardwareMeasurement;
            }
        }
    }
    // Covers both conditions at once, since a failed Require is only recorded while reading goes
    // on.
    if (params.Refused())
        return;

    if (source) {
        Zelka::IFrameMode* trigger = Zelka::Hardware()->GetTriggerState();
        trigger->SetHardwareConditionTriggering(true);
        trigger->SetOneShot(true);
        trigger->SetSource(source);
        trigger->SetLevel(level);
        trigger->SetMode(ZData::TriggerMode::Enum(mode));
        // A pre-record time of zero or less leaves the present pre-trigger size as it is.
        if (preRecord > 0.0)
            trigger->SetPreTriggerSize(preRecord);
        trigger->SetPostTriggerSize(stopValue);
    }
    // Comes last so that the trigger is already in place when the device starts. The reply is true
    // whatever the device makes of the call.
    interface->StartDataLogging(periods, defer);
    AddResult(reply, true);
}

void SensorHandler::GetLoggedDataTimeStamp(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID interfaceId;
    const bool named = params.Id("interfaceEUID", interfaceId);
    if (params.Refused())
        return;
    Zelka::IInterface* interface = named ? FindInterface(interfaceId) : nullptr;
    // An unknown or missing interface gives false and no timeStamp member.
    if (interface) {
        // Reads the log's state without stopping the logging.
        interface->ExportLoggedData(true);
        reply.AddMember("timeStamp", int64_t(interface->GetLoggingTimeStamp()), reply.GetAllocator());
    }
    AddResult(reply, interface != nullptr);
}

void SensorHandler::GetLoggingDuration(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID interfaceId;
    const bool named = params.Id("interfaceEUID", interfaceId);
    const rapidjson::Value* rates = params.Present("sampleRateArray");
    QVector<double> periods;
    // A value that is no array is not refused; the duration is then asked for with an empty list
    // of periods. An array holding anything but numbers refuses the request.
    if (rates && rates->IsArray() && !ReadRates(*rates, periods))
        params.Refuse();
    if (params.Refused())
        return;
    Zelka::IInterface* interface = named && rates ? FindInterface(interfaceId) : nullptr;
    if (interface) {
        // Here timeStamp carries the logging duration, not a point in time.
        reply.AddMember("timeStamp", int64_t(interface->GetLoggingDuration(periods)), reply.GetAllocator());
        reply.AddMember("lowBattery", interface->GetIsBatteryLow(), reply.GetAllocator());
    }
    AddResult(reply, interface != nullptr);
}

void SensorHandler::EraseLoggedData(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID interfaceId;
    const bool named = params.Id("interfaceEUID", interfaceId);
    if (params.Refused())
        return;
    Zelka::IInterface* interface = named ? FindInterface(interfaceId) : nullptr;
    // True once the interface exists, whatever the device made of it.
    if (interface && interface->DeleteLoggedData())
        interface->ClearLoggingZero(true);
    AddResult(reply, interface != nullptr);
}

// Lists the sensors of an interface as parallel arrays: position i in sensorList, sensorOnOffList
// and prefersNoLoggingList is the same sensor. The forRemoteLogging parameter selects a different
// trigger test and adds further members to the result.
void SensorHandler::GetSensorEUIDs(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID interfaceId;
    bool remote = false;
    const bool named = params.Id("interfaceEUID", interfaceId);
    params.Bool("forRemoteLogging", remote);
    if (params.Refused())
        return;
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // Without an id the result is an empty object, whereas an id that matches no interface yields
    // all members with empty sensor lists.
    if (!named) {
        reply.AddMember("result", result, allocator);
        return;
    }
    Zelka::IInterface* interface = FindInterface(interfaceId);
    const Zelka::SensorCollection sensors = interface ? interface->GetSensors() : Zelka::SensorCollection();
    rapidjson::Value ids(rapidjson::kArrayType), on(rapidjson::kArrayType), noLogging(rapidjson::kArrayType);
    rapidjson::Value triggers(rapidjson::kArrayType);
    bool supportsTrigger = false;
    for (Zelka::ISensor* sensor : sensors) {
        // Null sensors are skipped before anything is appended, which keeps the arrays the same
        // length.
        if (!sensor)
            continue;
        ids.PushBack(Text(sensor->GetUniqueID().toString(), allocator), allocator);
        on.PushBack(sensor->IsSensorEnabledAndOn(), allocator);
        // Pushed for every sensor, as false outside remote logging, so that the positions still
        // match.
        noLogging.PushBack(remote && ZData::InterfaceType::InterfaceSensorPrefersNotToLogRemoteData(sensor->GetSensorID()),
                           allocator);
        // Keeps a sensor from being listed twice: with three measurements that can trigger, its id
        // is still added once.
        bool listed = false;
        for (Zelka::IMeasurement* measurement : sensor->Measurements(false)) {
            if (!measurement)
                continue;
            if (remote) {
                if (measurement->GetCanSupportHardwareTrigger()) {
                    supportsTrigger = true;
                    if (!listed)
                        triggers.PushBack(Text(sensor->GetUniqueID().toString(), allocator), allocator);
                    listed = true;
                }
            } else if (!supportsTrigger && measurement->GetSupportsHardwareTrigger(nullptr)) {
                supportsTrigger = true;
            }
        }
    }
    result.AddMember("InterfaceEUID", Text(interfaceId.toString(), allocator), allocator);
    result.AddMember("sensorList", ids, allocator);
    result.AddMember("sensorOnOffList", on, allocator);
    result.AddMember("prefersNoLoggingList", noLogging, allocator);
    result.AddMember("supportsTrigger", supportsTrigger, allocator);
    if (remote) {
        result.AddMember("triggerSensorList", triggers, allocator);
        rapidjson::Value associated(rapidjson::kArrayType);
        TorvuLibShim::GetInstance()->GetAssociatedSensorList(associated, reply);
        result.AddMember("AssociatedSensorList", associated, allocator);
        // The null test is needed because an unknown interface also gets this far; it then reports
        // false.
        result.AddMember("DisdainsCommonSamplingRate",
                         interface && ZData::InterfaceType::InterfaceDisdainsCommonSamplingRate(interface->GetInterfaceType()),
                         allocator);
    }
    reply.AddMember("result", result, allocator);
}
