/*
 * Builds the JSON description of the connected sensors, their measurements, the free channels and,
 * on request, the cameras. The listing filters the sensors, writes a profile for each one left,
 * adds flags and optional settings, and passes a nested array to EnumerateMeasurements. Free
 * channels and cameras are added after the sensor loop, and only when no single interface was
 * asked for. All values are built with the reply's allocator, because they end up inside the reply
 * and have to live as long as it does.
 */
#include "hardware/TorvuLibShim.h"
#include "request/JSONText.h"

#include "camera/CameraManager.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONDocument.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "JSON/JSONHelper.h"
#include "Repository/IRepository.h"
#include "Zelka/ICalibration.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <vector>

using JSONText::Text;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Sensors that the datasheets place in this group are left out of the listing. Without a datasheet
// manager no sensor is hidden this way.
const int kHiddenSensorGroup = 30;
// Compared with GetTrelisMeasType when just the calibratable measurements are wanted.
const int kUserCalMacro = 7;

} // namespace

// A null interfaceEUID means every interface; any other value limits the sensors to that interface
// and leaves out channels and cameras, even with enumCameras set. Without hardware the reply still
// holds an empty "sensorList".
void TorvuLibShim::GetSensorAndChannelList(bool enumAllMeas, bool enumCalMeas, bool enumCameras, bool getConfigInfo,
                                           ExperimentUID interfaceEUID, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value sensors(rapidjson::kArrayType);
    Zelka::IZelka* hardware = Zelka::Hardware();
    DatasheetManager* datasheets = DatasheetManager::instance();
    const Zelka::SensorCollection all = hardware ? hardware->GetSensors() : Zelka::SensorCollection();
    for (Zelka::ISensor* sensor : all) {
        if (!sensor)
            continue;
        const int id = sensor->GetSensorID();
        if (datasheets && datasheets->IsSensorInGroup(id, kHiddenSensorGroup))
            continue;
        // A sensor without an interface can't match a requested one, so it drops out here, yet it
        // stays in the unrestricted listing.
        if (!interfaceEUID.isNull()) {
            Zelka::IInterface* interface = sensor->GetInterface();
            if (!interface || interface->GetInterfaceEUID() != interfaceEUID)
                continue;
        }
        // A digital adapter turned into a timer has no record left to find.
        if (sensor->IsDigitalAdapter() && !GetSensorFromSensorEUID(sensor->GetUniqueID()))
            continue;

        rapidjson::Value entry(rapidjson::kObjectType);
        // Fills the shared part of the entry first; the members below are added on top of it.
        // RapidJSON's AddMember doesn't look for an existing name, so a name already in the
        // profile would appear twice.
        DataEngineHelper::ConstructSensorProfile(entry, sensor, allocator);
        const bool configurable = SensorHasConfigurableProperty(sensor);
        entry.AddMember("configureISE", id == ZData::SensorID::ISESensor, allocator);
        entry.AddMember("configureChannel", ZData::SensorID::IsConfigurableAdapter(id), allocator);
        entry.AddMember("configureSensor", configurable, allocator);
        entry.AddMember("calibrateSensor", ZData::SensorID::IsCalibratable(id), allocator);
        entry.AddMember("isDefaultSensorForInterface", sensor->IsDefaultSensorForInterface(), allocator);
        int timerType = 0;
        // The call also delivers timerType through its reference argument, so the value may be
        // used only inside this branch.
        if (IsConfigurableTimerSensor(id, timerType)) {
            entry.AddMember("sensorIsTimer", true, allocator);
            entry.AddMember("timerType", timerType, allocator);
            entry.AddMember("sensorType", 6, allocator);
            entry.AddMember("UKTimingConfigurationType", int(sensor->GetUKTimingConfigurationType()), allocator);
        }
        // Settings are reported just for sensors with a configurable property. Gain, constant and
        // sign appear only where the sensor has them, so a reader must accept that these members
        // can be absent.
        if (getConfigInfo && configurable) {
            entry.AddMember("shouldZeroOnStart", sensor->GetZeroOnStart(), allocator);
            entry.AddMember("supportsZeroing", sensor->SupportsZeroOnStart(), allocator);
            if (sensor->HasGainSettings())
                entry.AddMember("gainIndex", sensor->GetGainIndex(), allocator);
            double value = 0.0;
            QString name;
            // value and name are filled only when the call returns true; a sensor without a usable
            // constant gets neither member.
            if (GetSensorConstantValue(sensor, value, &name)) {
                entry.AddMember("sensorConstantValue", value, allocator);
                entry.AddMember("sensorConstantName", Text(name, allocator), allocator);
            }
            if (sensor->HasChangeSign())
                entry.AddMember("changeSign", sensor->GetChangeSign() ? 1 : 0, allocator);
        }
        rapidjson::Value measurements(rapidjson::kArrayType);
        // EnumerateMeasurements expects a shim record, so a temporary one wraps the hardware
        // pointer. This is enough because that method reads nothing but mSensor from it.
        VLSSensor record;
        record.mSensor = sensor;
        // enumAllMeas wins when both flags are set. With enumCalMeas alone, sensors that are
        // calibratable themselves keep an empty array, and the others list their measurements of
        // type 7. The "measurements" member is present in every case.
        if (enumAllMeas)
            EnumerateMeasurements(&record, false, measurements, allocator);
        else if (enumCalMeas && !ZData::SensorID::IsCalibratable(id))
            EnumerateMeasurements(&record, true, measurements, allocator);
        entry.AddMember("measurements", measurements, allocator);
        // PushBack moves the entry into the array and leaves it null, so every member has to be
        // added before this line.
        sensors.PushBack(entry, allocator);
    }

    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("sensorList", sensors, allocator);
    if (interfaceEUID.isNull()) {
        // Adds the channel arrays to the same result object as the sensors, which is why the
        // overload taking a plain object is used and not the one that writes its own "result".
        CheckHardwareChannels(true, true, result, allocator);
        if (enumCameras) {
            std::vector<std::string> names;
            CameraManager::getInstance()->getCameraList(names);
            rapidjson::Value cameras(rapidjson::kArrayType);
            // The index is the camera's position in the list just fetched, so the first camera
            // gets 0. The name is copied with the allocator, since the strings in names are gone
            // when this block ends.
            for (size_t i = 0; i < names.size(); ++i) {
                rapidjson::Value camera(rapidjson::kObjectType);
                camera.AddMember("cameraName",
                                 rapidjson::Value(names[i].c_str(), rapidjson::SizeType(names[i].size()), allocator),
                                 allocator);
                camera.AddMember("cameraIndex", int(i), allocator);
                camera.AddMember("previewASAP", false, allocator);
                cameras.PushBack(camera, allocator);
            }
            result.AddMember("cameraList", cameras, allocator);
        }
    }
    reply.AddMember("result", result, allocator);
}

// Appends to the given array without clearing it and returns true if at least one entry was added.
// A missing sensor, or one whose measurements are all filtered out, gives false and leaves the
// array as it was.
bool TorvuLibShim::EnumerateMeasurements(VLSSensor* sensor, bool calibratableOnly, rapidjson::Value& array,
                                         Allocator& allocator)
{
    if (!sensor || !sensor->mSensor)
        return false;
    ZData::IRepository* repository = ZData::Repository();
    bool appended = false;
    for (Zelka::IMeasurement* measurement : sensor->mSensor->Measurements(false)) {
        if (!measurement || measurement->GetSensor() != sensor->mSensor)
            continue;
        if (calibratableOnly && measurement->GetTrelisMeasType() != kUserCalMacro)
            continue;
        // The profile is built from the repository's data source, so a measurement without one is
        // skipped, and without a repository nothing is listed.
        ZData::IDataSource* source = repository ? repository->GetDataSource(measurement->GetExperimentUID()) : nullptr;
        if (!source)
            continue;
        Zelka::ICalibration* calibration = measurement->GetCalibration();
        // When an input calibration is selected, it replaces the measurement's own, and both the
        // unit name and the IsCalibratable flag below come from it.
        if (calibration && calibration->HasSelectedInputCalibration())
            calibration = calibration->GetSelectedInputCalibration();

        rapidjson::Value entry(rapidjson::kObjectType);
        DataEngineHelper::ConstructDataSourceProfile(entry, source, true, false, allocator);
        entry.AddMember("measurementId", measurement->GetID(), allocator);
        // Preferred type 0 counts as not calibratable, the same as having no calibration at all.
        // The unit name is then omitted, while the flag is still written as false.
        const bool calibratable = calibration && calibration->GetPreferredCalibrationType() != 0;
        if (calibratable)
            entry.AddMember("calibrationUnitName", Text(calibration->GetMeasurementUnitName(true), allocator),
                            allocator);
        entry.AddMember("IsCalibratable", calibratable, allocator);
        if (sensor->mSensor->GetSensorID() == ZData::SensorID::ISESensor) {
            // The profile already carries "enabled": one member, the measurement's own flag.
            if (rapidjson::Value* enabled = JSONHelper::FindMember(entry, "enabled"))
                enabled->SetBool(measurement->IsEnabled());
            else
                entry.AddMember("enabled", measurement->IsEnabled(), allocator);
            entry.AddMember("isISE", measurement->IsISE(), allocator);
        }
        // The member is present only for the default measurement; its absence means false.
        if (measurement->IsDefaultMeasurement())
            entry.AddMember("IsDefaultMeas", true, allocator);
        array.PushBack(entry, allocator);
        appended = true;
    }
    return appended;
}
