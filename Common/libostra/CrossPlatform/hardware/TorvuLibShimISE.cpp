/*
 * Writes a sensor's ISE measurements into a JSON reply, switches one of them off and another on,
 * and tests whether a measurement fits a requested type and unit. Each entry point goes through
 * the record's pointer to the Zelka object and treats a missing record or pointer as an ordinary
 * case with its own return value. Measurement types and units exist in two numbering schemes, and
 * the converters of the same class sit between them, so a change in those tables affects both the
 * listing and the matching.
 */
#include "hardware/TorvuLibShim.h"
#include "request/JSONText.h"

#include "request/JSONDocument.h"

#include "Repository/IRepository.h"
#include "Sources/ISensorMeasurement.h"
#include "Zelka/ICalibration.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include "Threads/ZMutex.h"

using JSONText::Text;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Takes the second-lowest byte of the unit code, so codes that differ in the low byte alone count
// as one family: 11008 and 11009 both give 43.
int UnitFamily(int unitType)
{
    return (unitType >> 8) & 0xff;
}

} // namespace

// A null sensor, or one without hardware, still yields an empty "result" array and true, so
// callers can't use the return value to detect a missing sensor. The loop may dereference sensor
// unchecked because the collection is empty whenever sensor is null.
bool TorvuLibShim::EnumerateISEMeasurements(VLSSensor* sensor, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    const Zelka::MeasurementCollection measurements =
        sensor && sensor->mSensor ? sensor->mSensor->ISEMeasurements() : Zelka::MeasurementCollection();
    ZMutexLocker lock(&mMutex);
    for (Zelka::IMeasurement* measurement : measurements) {
        // The collection may hold a measurement that belongs to another sensor; the ownership test
        // keeps it out of this sensor's list.
        if (!measurement || measurement->GetSensor() != sensor->mSensor)
            continue;
        Zelka::ICalibration* calibration = measurement->GetCalibration();
        const int preferred = calibration ? calibration->GetPreferredCalibrationType() : 0;
        const int unitType = int(measurement->GetUnitType());
        // Starts at 0 because GetUnitName may leave it unset, and the value goes into the reply
        // either way.
        int nameKey = 0;
        const std::string unitName = GetUnitName(unitType, nameKey);

        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("measurementId", measurement->GetID(), allocator);
        entry.AddMember("measurementEUID", Text(measurement->GetExperimentUID().toString(), allocator), allocator);
        entry.AddMember("measurementName", Text(measurement->GetName(), allocator), allocator);
        entry.AddMember("fixedPrecisionDigitsCount", int(measurement->GetPrecision()), allocator);
        entry.AddMember("standardMeasurementId",
                        OstraMeasTypeFromMeridelMeasType(int(measurement->GetGenericMeasurementType())), allocator);
        entry.AddMember("measType", measurement->GetTrelisMeasType(), allocator);
        entry.AddMember("accuracy", measurement->GetAccuracy(), allocator);
        // Preferred type 1 asks for offset and slope, 2 for offset alone and 3 for slope alone.
        // Without a calibration preferred is 0, so both flags are false.
        entry.AddMember("shouldCalibrateOffset", preferred == 1 || preferred == 2, allocator);
        entry.AddMember("shouldCalibrateSlope", preferred == 1 || preferred == 3, allocator);
        entry.AddMember("standardUnitId", OstraUnitIDFromMeridelUnitID(unitType), allocator);
        entry.AddMember("measurementType", 1000, allocator);
        entry.AddMember("isISE", measurement->IsISE(), allocator);
        entry.AddMember("enabled", measurement->IsEnabled(), allocator);
        entry.AddMember("units", Text(unitName, allocator), allocator);
        entry.AddMember("unitType", unitType, allocator);
        entry.AddMember("unitName", Text(unitName, allocator), allocator);
        entry.AddMember("calibrationUnitName",
                        Text(calibration ? calibration->GetMeasurementUnitName(true) : QString(), allocator),
                        allocator);
        // 0 stands for a unit without string-table key (11008 sets none).
        entry.AddMember("unitTranslationKey", nameKey, allocator);
        entry.AddMember("time", 0, allocator);
        entry.AddMember("sampleCount", 1, allocator);
        list.PushBack(entry, allocator);
    }
    reply.AddMember("result", list, allocator);
    return true;
}

// Disables one measurement, enables the other, then has the interface store the result. Having no
// hardware counts as success, since there is nothing to configure.
bool TorvuLibShim::ConfigureISEMeasurement(VLSSensor* sensor, int disableMeasId, int enableMeasId)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    if (!hardware)
        return true;
    ZData::IRepository* repository = ZData::Repository();
    // Must be worked out before the disabling call that takes it. It stays false when there is no
    // repository or the measurement has no recorded data sets.
    bool keepsData = false;
    for (Zelka::IMeasurement* measurement : hardware->ISEMeasurements()) {
        if (!measurement || measurement->GetID() != disableMeasId || !repository)
            continue;
        ZData::ISensorMeasurement* recorded = repository->GetSensorMeasurement(measurement->GetExperimentUID());
        if (recorded && recorded->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) > 0)
            keepsData = true;
    }
    // A measurement with recorded data stays visible.
    hardware->ConfigureSensorMeasurmentEnabled(disableMeasId, false, keepsData, false, true);
    hardware->ConfigureSensorMeasurmentEnabled(enableMeasId, true, true, false, true);
    // Comes after both changes so that the stored properties reflect the final pair of states.
    if (Zelka::IInterface* interface = hardware->GetInterface())
        interface->UpdateStoredSensorProperties();
    return true;
}

// Compares in the Ostra numbering, with two types handled before the general conversion. Without a
// hardware measurement nothing matches.
bool TorvuLibShim::IsMeasurementPotentialMatch(int standardMeasurementId, int unitId, VLSMeasurement* measurement)
{
    Zelka::IMeasurement* hardware = measurement ? measurement->mMeasurement : nullptr;
    if (!hardware)
        return false;
    const int type = int(hardware->GetGenericMeasurementType());
    // The type table has no entry for 68 and would return -3, so it is matched here against 29 or
    // 30. The unit family must agree as well, since the type alone leaves both ids open.
    if (type == 68)
        return (standardMeasurementId == 29 || standardMeasurementId == 30)
            && UnitFamily(MeridelUnitIDFromOstraUnitID(unitId)) == UnitFamily(int(hardware->GetUnitType()));
    // The table turns 9 into 8 alone; this case also accepts 48 and 56.
    if (type == 9)
        return standardMeasurementId == 8 || standardMeasurementId == 48 || standardMeasurementId == 56;
    return OstraMeasTypeFromMeridelMeasType(type) == standardMeasurementId;
}
