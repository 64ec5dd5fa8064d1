/*
 * Answers requests for live samples and sensor constants as JSON, tracks which sensors were
 * already suggested for calibration, and resets the hardware state. GetOneSample walks the shim's
 * own records under mMutex, while GetMeasurementSamples looks its measurements up in the
 * repository and does not take that lock. The methods that take request parameters check them
 * before they touch a sensor and answer bad ones with the invalid-parameters code. A sensor or
 * constant that cannot be found is reported as a false result instead.
 */
#include "hardware/TorvuLibShim.h"
#include "request/JSONText.h"

#include "hardware/RoverlyAccessories.h"
#include "hardware/SensorProperties.h"
#include "hardware/VLSSigGenOutput.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/ParamReader.h"

#include "Enumerations/ZSensorID.h"
#include "Formatting/ZNumberFormatter.h"
#include "Repository/IRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sources/ISensorMeasurement.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Zelka/ICalibration.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include "Threads/ZMutex.h"
#include <QUuid>

#include <algorithm>
#include <cmath>

using JSONText::Text;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Sets only the error code. Callers return right after it, so a refused reply carries no result
// member from them.
void Refuse(JSONDocument& reply)
{
    reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
}

// The first record's sensor with this unique id; null without one.
Zelka::ISensor* SensorWithEUID(const QList<VLSSensor*>& records, const QString& euid)
{
    for (VLSSensor* record : records)
        if (record->mSensor && record->mSensor->GetUniqueID().toString() == euid)
            return record->mSensor;
    return nullptr;
}

// The length is passed along so that a zero character inside the JSON string does not cut the text
// short.
QString StringOf(const rapidjson::Value& value)
{
    return QString::fromUtf8(value.GetString(), int(value.GetStringLength()));
}

// The calibration kinds that calibrate the offset (1, 2) and the slope (1, 3).
bool CalibratesOffset(int type)
{
    return type == 1 || type == 2;
}

bool CalibratesSlope(int type)
{
    return type == 1 || type == 3;
}

// The measurement must not be null. One that is not a TorvuMeasurement is read through its
// calibration, and without a calibration it reads as 0.0, which a caller cannot tell from a real
// zero.
double ReadOneValue(Zelka::IMeasurement* measurement)
{
    if (auto* torvu = dynamic_cast<TorvuMeasurement*>(measurement))
        return torvu->ReadOneValue();
    Zelka::ICalibration* calibration = measurement->GetCalibration();
    return calibration ? calibration->ReadMeasurementValue() : 0.0;
}

} // namespace

// Maps a value through the line given by the two calibration points, where the b coordinates are
// the input and the a coordinates the output. With points (a 1, b 10) and (a 3, b 20) the slope is
// 0.2, and a value of 15 gives 3 + (4 - 6) / 2 = 2, halfway between 1 and 3. A missing calibration
// or point gives 0.0.
double TorvuLibShim::GetRawSampleValue(Zelka::ICalibration* calibration, double value)
{
    if (!calibration)
        return 0.0;
    double a1 = 0.0, b1 = 0.0, a2 = 0.0, b2 = 0.0;
    if (!calibration->GetCalibrationPoint1(a1, b1) || !calibration->GetCalibrationPoint2(a2, b2))
        return 0.0;
    // Equal second coordinates give no line; such a calibration reads as none.
    if (b2 == b1)
        return 0.0;
    const double slope = (a2 - a1) / (b2 - b1);
    const double raw = slope * value + ((a2 + a1) - (b2 + b1) * slope) / 2.0;
    // Nearly equal b values can still overflow the division. JSON has no form for infinity or NaN,
    // so such a result is sent as 0.0.
    return std::isfinite(raw) ? raw : 0.0;
}

// Replies with one object for each reported sensor, and each object holds the measurements that
// belong to that sensor. The measurements are read while the reply is built, so the call lasts as
// long as those reads take.
void TorvuLibShim::GetOneSample(bool qualifyName, bool getCalInfo, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value sensors(rapidjson::kArrayType);
    Zelka::IZelka* hardware = Zelka::Hardware();
    ZData::IRepository* repository = ZData::Repository();
    // Held to the end of the method, because both mSensors and mMeasurements are walked and their
    // records dereferenced throughout.
    ZMutexLocker lock(&mMutex);
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::ISensor* sensor = record->mSensor;
        // A record that links to another one is left out, as is a record without a hardware
        // sensor.
        if (!sensor || record->mLinkedSensor)
            continue;
        Zelka::IInterface* interface = sensor->GetInterface();
        const int datasheetId = sensor->GetSensorID();
        rapidjson::Value object(rapidjson::kObjectType);
        object.AddMember("isOnboardSensor",
                         interface && interface->GetInterfaceType() == ZData::InterfaceType::OnBoardSensors, allocator);
        // Without an interface the member is still present and holds the null id, while deviceId
        // below is left out altogether.
        object.AddMember("interfaceEUID",
                         Text(interface ? interface->GetInterfaceEUID().toString() : QUuid().toString(), allocator),
                         allocator);
        object.AddMember("sensorId", record->mSensorId, allocator);
        if (interface)
            object.AddMember("deviceId", int(interface->GetInterfaceType()), allocator);
        object.AddMember("sensorEUID", Text(sensor->GetUniqueID().toString(), allocator), allocator);
        // The longer qualified name is used only when the hardware reports duplicates of this
        // sensor kind. Otherwise the record's own name is enough, even if the caller asked for
        // qualified names.
        if (qualifyName && hardware && hardware->CheckForDuplicateSensors(datasheetId)) {
            object.AddMember("sensorName",
                             Text(DataEngineHelper::GetOldOstranaSensorName(sensor, sensor->GetQualifiedName(), true),
                                  allocator),
                             allocator);
        } else {
            object.AddMember("sensorName", Text(record->mName, allocator), allocator);
        }
        object.AddMember("sensorIsOn", sensor->IsSensorTurnedOn(), allocator);
        object.AddMember("adapterState", record->mAdapterState, allocator);
        if (IsTimerSensor(datasheetId)) {
            object.AddMember("sensorIsTimer", true, allocator);
            object.AddMember("timerType", record->mTimerType, allocator);
            object.AddMember("UKTimingConfigurationType", int(sensor->GetUKTimingConfigurationType()), allocator);
        }
        object.AddMember("needsDatasheetSelection", ZData::SensorID::IsConfigurableAdapter(datasheetId), allocator);
        object.AddMember("dataSheetSelectionHasBeenDismissed", record->mDismissed, allocator);
        object.AddMember("shouldZeroOnStart", sensor->GetZeroOnStart(), allocator);
        object.AddMember("supportsZeroing", sensor->SupportsZeroOnStart(), allocator);
        // gainIndex and sensorConstantValue are optional members: a reader of the reply has to
        // test for them, since a sensor without gain settings or a constant omits them.
        if (sensor->HasGainSettings())
            object.AddMember("gainIndex", sensor->GetGainIndex(), allocator);
        double constant = 0.0;
        if (GetSensorConstantValue(sensor, constant, nullptr))
            object.AddMember("sensorConstantValue", constant, allocator);

        rapidjson::Value measurements(rapidjson::kArrayType);
        // mMeasurements is one flat list for all sensors, so it is scanned again for each sensor
        // and filtered by the owning record.
        for (VLSMeasurement* entry : qAsConst(mMeasurements)) {
            Zelka::IMeasurement* measurement = entry->mMeasurement;
            if (!measurement || entry->GetSensor() != record)
                continue;
            Zelka::ICalibration* calibration = nullptr;
            bool selectedInput = false;
            // Without getCalInfo the calibration stays null. The type below is then 0, and the
            // calibration members further down are left out.
            if (getCalInfo) {
                calibration = measurement->GetCalibration();
                // A calibration for the selected input takes the place of the measurement's own
                // one, and hasSelectedInputCal tells the reader which of the two was used.
                if (calibration && calibration->HasSelectedInputCalibration()) {
                    calibration = calibration->GetSelectedInputCalibration();
                    selectedInput = true;
                }
            }
            const int calibrationType = calibration ? calibration->GetPreferredCalibrationType() : 0;
            const int unitType = int(measurement->GetDefaultUnitType());
            int nameKey = 0;
            std::string unitName = GetUnitName(unitType, nameKey);
            // The resource name is a fallback for units that GetUnitName has no text for. Unit
            // type 0 is excluded, so a measurement without a unit keeps its empty name.
            if (unitName.empty() && unitType != 0)
                unitName = ZHWResourceInfo::Instance()
                               ->GetLocalizedUnitName(ZData::UnitType::Enum(unitType))
                               .toUtf8()
                               .toStdString();

            rapidjson::Value item(rapidjson::kObjectType);
            item.AddMember("fixedPrecisionDigitsCount", int(measurement->GetPrecision()), allocator);
            item.AddMember("measurementId", measurement->GetID(), allocator);
            item.AddMember("standardMeasurementId",
                           OstraMeasTypeFromMeridelMeasType(int(measurement->GetGenericMeasurementType())), allocator);
            item.AddMember("measType", measurement->GetTrelisMeasType(), allocator);
            item.AddMember("accuracy", measurement->GetAccuracy(), allocator);
            if (getCalInfo) {
                // The type is 0 when there is no calibration, so both flags are then sent as false
                // rather than omitted.
                item.AddMember("shouldCalibrateOffset", CalibratesOffset(calibrationType), allocator);
                item.AddMember("shouldCalibrateSlope", CalibratesSlope(calibrationType), allocator);
            }
            item.AddMember("measurementEUID", Text(measurement->GetExperimentUID().toString(), allocator), allocator);
            // The repository name needs qualifyName, a repository and a source that is known
            // there. If one of them is missing, the record's name is sent.
            ZData::ISensorMeasurement* source =
                qualifyName && repository ? repository->GetSensorMeasurement(measurement->GetExperimentUID()) : nullptr;
            if (source)
                item.AddMember("measurementName", Text(DataEngineHelper::GetDataSourceName(source), allocator),
                               allocator);
            else
                item.AddMember("measurementName", Text(entry->mName, allocator), allocator);
            item.AddMember("standardUnitId", OstraUnitIDFromMeridelUnitID(unitType), allocator);
            item.AddMember("measurementType", 1000, allocator);
            item.AddMember("enabled", measurement->IsEnabled(), allocator);
            item.AddMember("units", Text(unitName, allocator), allocator);
            item.AddMember("unitType", unitType, allocator);
            item.AddMember("unitName", Text(unitName, allocator), allocator);
            item.AddMember("isISE", measurement->IsISE(), allocator);
            item.AddMember("unitTranslationKey", nameKey, allocator);
            item.AddMember("time", 0, allocator);
            item.AddMember("sampleCount", 1, allocator);
            // The record's scale is applied before its offset: a reading of 10 with scale 2 and
            // offset 1 is sent as 21.
            const double value = ReadOneValue(measurement) * entry->mScale + entry->mOffset;
            item.AddMember("value", value, allocator);
            if (calibration && calibrationType != 0) {
                // The line is given the scaled and shifted value that was just sent, not the bare
                // reading, so calibrationY belongs to the "value" member of the same item.
                const double raw = GetRawSampleValue(calibration, value);
                // The text is limited to five significant figures, while calibrationY carries the
                // number unrounded.
                ZNumberFormatter formatter(raw, SignificantFigures, 5);
                item.AddMember("calibrationYFormatted", Text(formatter.GetTextualRepresentation(raw), allocator),
                               allocator);
                item.AddMember("calibrationY", raw, allocator);
                item.AddMember("hasSelectedInputCal", selectedInput, allocator);
                item.AddMember("calibrationUnitName", Text(calibration->GetMeasurementUnitName(true), allocator),
                               allocator);
            }
            // RapidJSON moves the item into the array and leaves the local value null, so every
            // member has to be added before this point. The same holds for the sensor object
            // below.
            measurements.PushBack(item, allocator);
        }
        object.AddMember("measurements", measurements, allocator);
        sensors.PushBack(object, allocator);
    }
    // The sensor list is wrapped in an outer array, so a reader finds the sensors at result[0].
    rapidjson::Value result(rapidjson::kArrayType);
    result.PushBack(sensors, allocator);
    reply.AddMember("result", result, allocator);
}

void TorvuLibShim::GetMeasurementSamples(rapidjson::Value const& params, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kArrayType);
    ParamReader read(params);
    const bool present = read.Optional("MeasurementIDList", ParamType::Any)
                         && read.Optional("UnitTypeList", ParamType::Any)
                         && read.Optional("GetCalInfo", ParamType::Any);
    // A missing parameter is answered with an empty list and not with an error. Only parameters
    // that are present but malformed are refused further down.
    if (!present) {
        reply.AddMember("result", result, allocator);
        return;
    }
    const rapidjson::Value* ids = read.Find("MeasurementIDList", ParamType::Array);
    const rapidjson::Value* units = read.Find("UnitTypeList", ParamType::Array);
    bool calibration = false;
    bool ignoreSciNot = false;
    read.Bool("GetCalInfo", calibration);
    read.Bool("IgnoreSciNot", ignoreSciNot);
    // Both list pointers are dereferenced below without a null test, so this check has to stay
    // ahead of them.
    if (read.Refused()) {
        Refuse(reply);
        return;
    }
    const rapidjson::SizeType n = ids->Size();
    const rapidjson::SizeType u = units->Size();
    // An empty unit list means the default unit for each measurement. Otherwise the shorter list
    // decides: three ids with two units give two profiles, and the third id is ignored.
    const rapidjson::SizeType count = u != 0 ? std::min(n, u) : n;
    // The entries are all checked before the first profile is built, so one bad entry refuses the
    // whole request and no partial list is sent.
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        if (!(*ids)[i].IsString() || (u != 0 && !(*units)[i].IsInt())) {
            Refuse(reply);
            return;
        }
    }
    ZData::IRepository* repository = ZData::Repository();
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        // Text that is not a valid UUID parses to a null id. It is not refused, but leaves the
        // measurement null.
        const ExperimentUID id{QUuid(StringOf((*ids)[i]))};
        ZData::ISensorMeasurement* measurement =
            !id.isNull() && repository ? repository->GetSensorMeasurement(id) : nullptr;
        ZData::UnitType::Enum unitType = ZData::UnitType::Unitless;
        if (u != 0)
            unitType = ZData::UnitType::Enum((*units)[i].GetInt());
        else if (measurement)
            unitType = measurement->GetDefaultUnit();
        rapidjson::Value profile(rapidjson::kObjectType);
        // Also called with a null measurement, so that the reply keeps one profile for each id and
        // a caller can match them by position.
        DataEngineHelper::ConstructSampleProfile(profile, measurement, unitType, calibration, ignoreSciNot, allocator);
        result.PushBack(profile, allocator);
    }
    reply.AddMember("result", result, allocator);
}

void TorvuLibShim::GetMeasurementConstantValue(rapidjson::Value const& params, JSONDocument& reply)
{
    ParamReader read(params);
    QString euid;
    int measId = 0;
    read.RequireString("sensorEUID", euid);
    read.RequireInt("measID", measId);
    if (read.Refused()) {
        Refuse(reply);
        return;
    }
    Allocator& allocator = reply.GetAllocator();
    ZMutexLocker lock(&mMutex);
    if (Zelka::ISensor* sensor = SensorWithEUID(mSensors, euid)) {
        for (Zelka::IMeasurement* constant : sensor->GetConstants()) {
            // A negative measID matches any constant, so the sensor's first one is returned. With
            // 0 or more the id has to be equal.
            if (!constant || (measId >= 0 && constant->GetID() != measId))
                continue;
            reply.AddMember("value", constant->GetConstantValue(), allocator);
            reply.AddMember("result", true, allocator);
            return;
        }
    }
    // Reached when the sensor or the constant is not found. The reply then has no value member, so
    // result has to be read first.
    reply.AddMember("result", false, allocator);
}

// The sensor id and the value are required, while measID may be left out. The outcome of the
// property rules is passed back as the result.
void TorvuLibShim::SetMeasurementConstantValue(rapidjson::Value const& params, JSONDocument& reply)
{
    ParamReader read(params);
    QString euid;
    double value = 0.0;
    read.RequireString("sensorEUID", euid);
    read.RequireNumber("value", value);
    if (read.Refused()) {
        Refuse(reply);
        return;
    }
    // A measurement id of another type reads as none.
    int measId = -1;
    ParamReader::Int(read.Optional("measID", ParamType::Int), measId);
    Allocator& allocator = reply.GetAllocator();
    bool result = false;
    ZMutexLocker lock(&mMutex);
    // The rules of a property on the sensor's configuration screen.
    for (VLSSensor* record : qAsConst(mSensors)) {
        if (!record->mSensor || record->mSensor->GetUniqueID().toString() != euid)
            continue;
        Zelka::MeasurementInfoCollection constants = record->mSensor->GetConstants();
        // Without a usable measID the id passed on is -1.
        result = SensorProperties::ProcessSensorPropertyValue(record, constants, measId, value, false, 0.0);
        // Only the first record with this id is changed. Without a match the result stays false.
        break;
    }
    reply.AddMember("result", result, allocator);
}

void TorvuLibShim::SeLockSensors(rapidjson::Value const& params, JSONDocument& reply)
{
    bool enabled = false;
    if (!ParamReader(params).RequireBool("enabled", enabled)) {
        Refuse(reply);
        return;
    }
    // Only the flag is stored here. The reply is true for locking and unlocking alike, so it
    // confirms the request and not the state.
    mSensorsLocked = enabled;
    reply.AddMember("result", true, reply.GetAllocator());
}

// Finds the first connected, switched-on and calibratable sensor that has not been suggested yet.
// The two outputs are written only when true is returned. The search does not mark the sensor, so
// it finds the same one again until ConnectedSensorRecommendedForCalibration is called with its
// id.
bool TorvuLibShim::HasConnectedSensorRecommendedForCalibration(ExperimentUID const& interfaceEUID,
                                                               ExperimentUID& sensorEUID, int& sensorId)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return false;
    for (Zelka::ISensor* sensor : hardware->GetSensors()) {
        if (!sensor || !sensor->IsSensorConnected() || !sensor->IsSensorTurnedOn())
            continue;
        const int id = sensor->GetSensorID();
        if (!ZData::SensorID::IsCalibratable(id))
            continue;
        Zelka::IInterface* interface = sensor->GetInterface();
        // A null interface id accepts sensors anywhere, including those without an interface. With
        // an id set, a sensor that has no interface is skipped.
        if (!interfaceEUID.isNull() && (!interface || interface->GetInterfaceEUID() != interfaceEUID))
            continue;
        // Prompts are remembered by interface name and sensor kind, so two sensors of one kind on
        // the same interface share one prompt. A sensor without an interface uses the empty name,
        // and the marking method has to build the same key.
        const QString key = interface ? interface->GetName() : QString();
        if (mCalibrationPromptTracker.GetPromptedForSensor(key, id))
            continue;
        sensorEUID = sensor->GetUniqueID();
        sensorId = id;
        return true;
    }
    return false;
}

// Marks the sensor as suggested rather than testing it. False means that no sensor has this id
// now, and nothing is marked.
bool TorvuLibShim::ConnectedSensorRecommendedForCalibration(ExperimentUID const& sensorEUID)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::ISensor* sensor = hardware ? hardware->GetSensor(sensorEUID) : nullptr;
    if (!sensor)
        return false;
    Zelka::IInterface* interface = sensor->GetInterface();
    mCalibrationPromptTracker.SetPromptedForSensor(interface ? interface->GetName() : QString(),
                                                   sensor->GetSensorID(), true);
    return true;
}

void TorvuLibShim::ResetHardware()
{
    {
        ZMutexLocker lock(&mMutex);
        // The output object is overwritten in place and not replaced, so pointers to it that are
        // held elsewhere stay valid.
        if (mSigGenOutput) {
            // Detached first, so that the defaults are not sent to a device.
            mSigGenOutput->mOutput = nullptr;
            mSigGenOutput->mOutputEnabled = false;
            *mSigGenOutput = VLSSigGenOutput();
            mSigGenOutput->Reset();
        }
    }
    // Outside the lock: the reset raises hardware events whose handlers take it.
    mDigitalPluginCount = 0;
    // Polling for firmware is switched off ahead of the reset and is not switched on again here.
    TorvuFirmwareMgr::Instance()->SetPollForUpdates(false);
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->ResetZelka();
    // Cleared after the reset, so that whatever its event handlers may have left in this state is
    // wiped too.
    mWorkbookInitialized = false;
    mHostSensorsBeingAdded.clear();
    RoverlyAccessories::sInstance.Reset();
}
