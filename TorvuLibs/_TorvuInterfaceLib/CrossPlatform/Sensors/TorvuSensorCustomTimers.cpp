/*
 * Creates, hides, restores and deletes a sensor's custom timer measurements, and reads the
 * sensor's identity from its element. A new measurement is wired to its macro, queue and detector
 * before it joins the sensor's list, and the macro list is rebuilt whenever a measurement joins or
 * leaves. A hidden measurement stays in that list with its internal flag set, which is how a later
 * restore still finds it.
 */
#include "Sensors/TorvuSensor.h"

#include "DigitalEvents/DigitalEventDetector.h"
#include "DigitalEvents/TorvuMacroCustomTimer.h"
#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuMeasurement.h"

#include <QDomElement>
#include <QUuid>

namespace {
const int kGenericTimerMeasurement = 1;
const int kTimeUnit = 256;
} // namespace

TorvuMeasurement* TorvuSensor::CreateCustomTimerMeasurement(const QString& name, bool notify)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    auto* measurement = new TorvuMeasurement();
    measurement->mSensor = this;
    measurement->mID = mMeasurements.size() + 1;
    measurement->mGenericType = ZData::GenericMeasurementType::Enum(kGenericTimerMeasurement);
    measurement->mUnitType = ZData::UnitType::Enum(kTimeUnit);
    measurement->mDefaultUnit = ZData::UnitType::Enum(kTimeUnit);
    measurement->mVisible = true;
    // With two measurements present, an unnamed new one gets ID 3 and the name "Custom Timer #3".
    measurement->mName = name.isEmpty() ? QStringLiteral("Custom Timer #") + QString::number(measurement->mID) : name;

    auto* macro = new TorvuMacroCustomTimer(measurement);
    macro->mQueue.mMeasurement = measurement;
    // The queue holds a pointer into the hardware object, so it follows later changes of the
    // trigger state; it is null when there is no hardware.
    macro->mQueue.mTriggerState = hardware ? &hardware->mTriggerState : nullptr;
    macro->mDetector->mMeasurement = measurement;
    measurement->mMacro = macro;
    mMeasurements.append(measurement);

    // Raised once the measurement is in the list with its macro attached, so listeners receive a
    // complete object.
    if (notify && hardware) {
        Zelka::SensorEventArgs args(this);
        hardware->BeginAddingMeasurements.Raise(*hardware, args);
        Zelka::MeasurementAddedEventArgs added(measurement, false);
        hardware->MeasurementAdded.Raise(*hardware, added);
        hardware->EndAddingMeasurements.Raise(*hardware, args);
    }
    mMacroManager.BuildMacroList(mMeasurements);
    return measurement;
}

bool TorvuSensor::RemoveCustomTimerMeasurement(TorvuMeasurement* measurement, bool keep)
{
    if (!measurement || !mMeasurements.contains(measurement))
        return false;
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (keep) {
        // Already hidden counts as success, without a second removal event.
        if (measurement->mInternal)
            return true;
        measurement->mInternal = true;
        Zelka::MeasurementRemovedEventArgs args(measurement, true);
        hardware->MeasurementRemoved.Raise(*hardware, args);
        return true;
    }
    // Listeners are told while the object is still alive and listed; it is deleted only after the
    // macro list has been rebuilt without it.
    Zelka::MeasurementRemovedEventArgs args(measurement, false);
    hardware->MeasurementRemoved.Raise(*hardware, args);
    mMeasurements.removeOne(measurement);
    mMacroManager.BuildMacroList(mMeasurements);
    delete measurement;
    return true;
}

bool TorvuSensor::RestoreCustomTimerMeasurement(TorvuMeasurement* measurement)
{
    if (!measurement || !mMeasurements.contains(measurement))
        return false;
    if (measurement->mInternal) {
        measurement->mInternal = false;
        TorvuHardware* hardware = TorvuHardware::Instance();
        Zelka::MeasurementEventArgs args(measurement);
        hardware->MeasurementRestored.Raise(*hardware, args);
    }
    return true;
}

bool TorvuSensor::OpenBasicAttributes(QDomElement& element)
{
    mSensorID = element.attribute(QStringLiteral("ID")).toInt();
    mUniqueID = ExperimentUID(QUuid(element.attribute(QStringLiteral("EUID"))));
    mName = element.attribute(QStringLiteral("Name"));
    return true;
}
