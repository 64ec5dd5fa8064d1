/*
 * Decides where a property value from a configuration screen goes and writes it to the sensor. A
 * matching constant comes first, then the rotation distance, then the analog gain; the first that
 * applies ends the search.
 */
#include "hardware/SensorProperties.h"

#include "Enumerations/ZSensorID.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSensor.h"

#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <cmath>
#include <limits>

bool SensorProperties::TruncatedToInt(double value, int& out)
{
    if (!std::isfinite(value))
        return false;
    const double truncated = std::trunc(value);
    // The range is tested before the cast, as converting a double that does not fit an int is
    // undefined. So -2.9 gives -2 and 2147483647.5 still passes, while 2147483648.0 fails and
    // leaves out unchanged.
    if (truncated < double(std::numeric_limits<int>::min()) || truncated > double(std::numeric_limits<int>::max()))
        return false;
    out = int(truncated);
    return true;
}

bool SensorProperties::ProcessSensorPropertyValue(VLSSensor* sensor, Zelka::MeasurementInfoCollection& constants,
                                               int measId, double value, bool hasCustomValue, double customValue)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    if (!hardware)
        return false;
    const int datasheetId = hardware->GetSensorID();
    for (Zelka::IMeasurement* constant : constants) {
        // For the TDS sensor both tests apply: a measId of 5 matches nothing, while -1 or 102
        // finds constant 102.
        if (!constant || (measId >= 0 && constant->GetID() != measId)
            || (datasheetId == ZData::SensorID::TDSSensor && constant->GetID() != 102))
            continue;
        constant->SetConstantValue(hasCustomValue ? customValue : value);
        // The rotation distance takes the plain value even when the constant took the custom one.
        if (datasheetId == ZData::SensorID::WirelessRotarySensor)
            hardware->SetRotationDistance(value);
        return true;
    }
    if (hardware->HasLinearScaleSettings()) {
        hardware->SetRotationDistance(value);
        return true;
    }
    if (ZData::SensorID::IsAnalogWithGain(datasheetId)) {
        // A value that is no number or does not fit an int is no gain.
        int gain = 0;
        TorvuLibShim* shim = TorvuLibShim::GetInstance();
        return shim && TruncatedToInt(value, gain) && shim->SetAnalogSensorGain(hardware, gain);
    }
    return false;
}
