/*
 * Turns a sensor id reported for a channel into a sensor object on that channel and announces it.
 * Unless a new sensor is demanded, the one already on the channel is reused if its id matches,
 * then, on an empty channel, a disconnected sensor of that id; failing both, one is created, which
 * a listener may refuse. Reuse raises SensorConnected, while creation sends the sensor and
 * measurement added events.
 */
#include "Interfaces/TorvuInterface.h"

#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuSensor.h"

#include <QDebug>

namespace {

void PlaceSensor(TorvuInterface* owner, TorvuInterfaceChannel* channel, TorvuSensor* sensor)
{
    channel->SetSensor(sensor);
    if (!sensor->mChannels.contains(channel))
        sensor->mChannels.append(channel);
    sensor->SetInterface(owner);
}

} // namespace

void TorvuInterface::OnAutoDetectSensorAdded(int channel, int sensorId, bool& added, bool alwaysCreate)
{
    // Cleared first, so that each early return below reports that nothing was added.
    added = false;
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (!hardware || channel < 0 || channel >= mChannels.size() || sensorId < 1 || !CanAutoAddSensor(channel, sensorId))
        return;
    TorvuInterfaceChannel* slot = mChannels.at(channel);
    if (!alwaysCreate) {
        auto* own = dynamic_cast<TorvuSensor*>(slot->mSensor);
        if (own && own->GetSensorID() == sensorId) {
            own->InitMeasurementValidity();
            Zelka::SensorEventArgs args(own);
            hardware->SensorConnected.Raise(*hardware, args);
            added = true;
            return;
        }
        if (!slot->mSensor) {
            if (TorvuSensor* waiting = hardware->FindDisconnectedSensor(sensorId)) {
                PlaceSensor(this, slot, waiting);
                waiting->InitMeasurementValidity();
                Zelka::SensorEventArgs args(waiting);
                hardware->SensorConnected.Raise(*hardware, args);
                added = true;
                return;
            }
        }
    }
    TorvuSensor* sensor = hardware->CreateSensor(sensorId);
    if (!sensor) {
        qDebug("Failed to read datasheet from the sensor (channel=%d, id=%d)\n", channel, sensorId);
        return;
    }
    // Asked before the sensor is put on the channel, so a refusal leaves no channel pointing to
    // the deleted sensor.
    if (hardware->mConfirmDetectedSensors) {
        Zelka::SensorQueryEventArgs query(sensor, true);
        hardware->CanAddDetectedSensor.Raise(*hardware, query);
        if (!query.mAnswer) {
            hardware->OnSensorDeleted(sensor);
            delete sensor;
            return;
        }
    }
    PlaceSensor(this, slot, sensor);
    // The adapter is registered before the added events go out, so a listener can already find its
    // input channels.
    if (sensor->IsDigitalAdapter())
        hardware->GetTrelisDigitalInterface(true)->AddAdapter(sensor, -1);
    sensor->InitMeasurementValidity();
    sensor->SendSensorAndMeasurementAddedEvents();
    added = true;
}
