// Sensors that a device reports on its channels, and sensors put on channels by hand.
#include "Interfaces/TorvuInterface.h"

#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDebug>

namespace {

// The event takes its arguments by reference, hence the local object. The hardware instance is
// dereferenced as the sender, so it must exist by then.
void RaiseSensorEvent(ZEvent<Zelka::IZelka&, Zelka::SensorEventArgs&>& event, TorvuSensor* sensor)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    Zelka::SensorEventArgs args(sensor);
    event.Raise(*hardware, args);
}

// Links both ways: the channel points to the sensor and the sensor lists the channel. The contains
// test keeps a channel from being listed twice.
void PlaceOnChannel(TorvuSensor* sensor, TorvuInterfaceChannel* channel)
{
    channel->SetSensor(sensor);
    if (!sensor->mChannels.contains(channel))
        sensor->mChannels.append(channel);
}

} // namespace

// Settles a reported id in order: keep the matching sensor on the channel, take a waiting one from
// the unconnected list, or create one. With alwaysCreate both reuse steps are skipped, so even a
// present sensor with the same id moves to the unconnected list and a new one takes its place.
void TorvuInterface::OnAutoDetectSensorAdded(int channel, int sensorId, bool& added, bool alwaysCreate)
{
    added = false;
    if (!TorvuHardware::Instance() || channel < 0 || channel >= mChannels.size() || sensorId < 1 || !CanAutoAddSensor(channel, sensorId))
        return;
    TorvuHardware* hardware = TorvuHardware::Instance();
    TorvuInterfaceChannel* own = mChannels[channel];
    auto* present = dynamic_cast<TorvuSensor*>(own->mSensor);
    if (!alwaysCreate && present && present->GetSensorID() == sensorId) {
        present->mMarkedAsDisconnected = false;
        present->InitMeasurementValidity();
        UpdateFactoryCalData(channel);
        RaiseSensorEvent(hardware->SensorConnected, present);
        added = true;
        return;
    }
    // A different sensor left on the channel goes to the unconnected list rather than being lost.
    if (present) {
        // One sensor may sit on several channels of this interface, so each of them must let go;
        // otherwise a channel would still point to a sensor now listed as unconnected.
        for (TorvuInterfaceChannel* other : qAsConst(mChannels)) {
            if (other->mSensor == present)
                other->SetSensor(nullptr);
        }
        present->mChannels.clear();
        present->mMarkedAsDisconnected = false;
        hardware->AddUnconnectedSensor(present);
        RaiseSensorEvent(hardware->SensorDisconnected, present);
    }
    if (!alwaysCreate) {
        if (TorvuSensor* waiting = hardware->RemoveUnconnectedSensor(sensorId)) {
            waiting->mMarkedAsDisconnected = false;
            PlaceOnChannel(waiting, own);
            waiting->InitMeasurementValidity();
            RaiseSensorEvent(hardware->SensorConnected, waiting);
            NotifySensorMaxSampleRateChanged(waiting);
            added = true;
            return;
        }
    }
    TorvuSensor* created = hardware->CreateSensor(sensorId);
    if (!created) {
        qDebug("Failed to read datasheet from the sensor (channel=%d, id=%d)\n", channel, sensorId);
        return;
    }
    // Without a listener nobody could answer, so the sensor is added unasked. A refusal comes
    // before the sensor is placed, so no channel points to it when it is deleted.
    if (hardware->mConfirmDetectedSensors && hardware->CanAddDetectedSensor.HasDelegates()) {
        Zelka::SensorQueryEventArgs query(created, true);
        hardware->CanAddDetectedSensor.Raise(*hardware, query);
        if (!query.mAnswer) {
            delete created;
            added = false;
            return;
        }
    }
    PlaceOnChannel(created, own);
    if (created->IsDigitalAdapter())
        hardware->GetTrelisDigitalInterface(true)->AddAdapter(created, -1);
    // Finds the sensor through its channel, so this must follow the placement.
    UpdateFactoryCalData(channel);
    created->SendSensorAndMeasurementAddedEvents();
    NotifySensorMaxSampleRateChanged(created);
    added = true;
}

// Returns true only when the sensor has been taken off and deleted, so pointers to it are invalid
// afterwards. A sensor that cannot be removed stays on its channel, and the result is false after
// a SensorDisconnected event.
bool TorvuInterface::OnAutoDetectSensorRemoved(int channel)
{
    if (channel < 0 || channel >= mChannels.size())
        return false;
    auto* sensor = dynamic_cast<TorvuSensor*>(mChannels[channel]->mSensor);
    if (!sensor)
        return false;
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (!sensor->CanRemoveSensor()) {
        RaiseSensorEvent(hardware->SensorDisconnected, sensor);
        return false;
    }
    for (TorvuInterfaceChannel* own : qAsConst(mChannels)) {
        if (own->mSensor == sensor)
            own->SetSensor(nullptr);
    }
    sensor->mChannels.clear();
    if (sensor->IsDigitalAdapter()) {
        if (TrelisDigitalInterface* digital = hardware->GetTrelisDigitalInterface())
            digital->RemoveAdapter(sensor);
    }
    sensor->RemoveAllMeasurements(false);
    // The event and the sample rate notice both take the sensor, so the delete has to come last.
    // Its channel list is already empty when listeners see it.
    RaiseSensorEvent(hardware->SensorRemoved, sensor);
    NotifySensorMaxSampleRateChanged(sensor);
    delete sensor;
    return true;
}

Zelka::ISensor* TorvuInterface::AddSensor(Zelka::IInterfaceChannel* channel, int sensorId, bool)
{
    return channel ? AddSensor(Zelka::InterfaceChannelCollection{channel}, sensorId, false, false) : nullptr;
}

TorvuSensor* TorvuInterface::AddSensor(const Zelka::InterfaceChannelCollection& channels, int sensorId, bool, bool)
{
    QVector<TorvuInterfaceChannel*> own;
    // Null channels and channels of other interfaces are dropped; with none left the result is
    // null.
    for (Zelka::IInterfaceChannel* channel : channels) {
        auto* mine = dynamic_cast<TorvuInterfaceChannel*>(channel);
        if (mine && mChannels.contains(mine))
            own.append(mine);
    }
    if (own.isEmpty())
        return nullptr;
    TorvuHardware* hardware = TorvuHardware::Instance();
    // Created before any channel is emptied, so an id that yields no sensor leaves the present
    // sensors where they are.
    TorvuSensor* sensor = hardware->CreateSensor(sensorId);
    if (!sensor)
        return nullptr;
    for (TorvuInterfaceChannel* channel : qAsConst(own)) {
        if (channel->mSensor)
            RemoveSensor(channel, false, true, nullptr);
        PlaceOnChannel(sensor, channel);
    }
    sensor->SendSensorAndMeasurementAddedEvents();
    NotifySensorMaxSampleRateChanged(sensor);
    return sensor;
}

void TorvuInterface::UpdateFactoryCalData(int channel)
{
    if (channel < 0 || channel >= mChannels.size())
        return;
    auto* sensor = dynamic_cast<TorvuSensor*>(mChannels[channel]->mSensor);
    if (!sensor)
        return;
    const int count = sensor->GetNumFactoryCalibrations();
    if (count > 0) {
        // For 3 calibrations at least 12 values are needed; with 11 nothing is applied.
        QVector<double> values;
        // Four points per calibration; a device that gives fewer leaves the datasheet's.
        if (ReadSensorFactoryCalData(channel, count, values) && values.size() >= count * 4)
            sensor->ApplyFactoryCalibrations(count, values.data());
    }
    // Runs even when there are no factory calibrations or reading them failed.
    for (TorvuMeasurement* measurement : qAsConst(sensor->mMeasurements))
        measurement->RetrieveInstrumentCalibrationsFromSensor();
}
