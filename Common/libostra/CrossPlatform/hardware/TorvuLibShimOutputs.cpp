/*
 * Finds interfaces and channels for outputs and adapters, switches output measurements, and moves
 * timers between input channels. Output calls start from the output's interface and search its
 * channels by number, while adapter calls start from the interface of type DigitalAdapters.
 * Adapters in mPendingDigitalAdapters wait until HandlePendingDigitalAdapter settles them for a
 * reported channel. The remaining methods walk the shim's own sensor records, so they see just the
 * hardware recorded there. Most lookups answer null, false or nothing at all when a link in the
 * chain is missing.
 */
#include "hardware/TorvuLibShim.h"

#include "Enumerations/ZSensorID.h"
#include "hardware/VLSSigGenOutput.h"
#include "request/EventManager.h"

#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

namespace {

// Accepts null and answers false, so callers can pass a lookup result straight in. With
// connectedOnly false, an interface known but not attached passes too.
bool IsUniversalInterface(Zelka::IInterface* interface, bool connectedOnly)
{
    return interface && interface->GetInterfaceType() == ZData::InterfaceType::HaldaUniversal
           && (!connectedOnly || interface->IsConnectedToHardware());
}

// Takes the first match in hardware order; with several universal interfaces the others are not
// considered.
Zelka::IInterface* FirstUniversalInterface(bool connectedOnly)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return nullptr;
    for (Zelka::IInterface* interface : hardware->GetInterfaces()) {
        if (IsUniversalInterface(interface, connectedOnly))
            return interface;
    }
    return nullptr;
}

} // namespace

Zelka::IInterface* GetTrelisDigitalInterface()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return nullptr;
    for (Zelka::IInterface* interface : hardware->GetInterfaces()) {
        if (interface && interface->GetInterfaceType() == ZData::InterfaceType::DigitalAdapters)
            return interface;
    }
    return nullptr;
}

// The event's payload is text with the id in single quotes, in the form deviceID:'...'.
void TorvuLibShim::SendOutputIgnoredEvent(Zelka::IOutput* output)
{
    if (!output)
        return;
    EventManager::RaiseFromCore(QStringLiteral("OutputIgnored"),
                                QStringLiteral("deviceID:'%1'").arg(output->GetExperimentUID().toString()));
}

// Searches only the interface that owns the output, so equal channel numbers on other interfaces
// can't be picked by mistake.
Zelka::IInterfaceChannel* TorvuLibShim::GetChannelForOutputMeasurement(Zelka::IOutput* output, int channelNumber)
{
    Zelka::IInterface* interface = output ? output->Interface() : nullptr;
    if (!interface)
        return nullptr;
    for (Zelka::IInterfaceChannel* channel : interface->Channels()) {
        if (channel && channel->GetChannelID() == channelNumber)
            return channel;
    }
    return nullptr;
}

void TorvuLibShim::OnHardwareReadFromExperimentXML()
{
    if (mSigGenOutput)
        mSigGenOutput->Refresh();
}

// A sensor already on the channel is switched in place. An empty channel gets a new sensor of the
// given id when enabling, and disabling it needs no work.
void TorvuLibShim::SetOutputMeasurementEnabled(Zelka::IOutput* output, int sensorId, int channelNumber, bool enabled)
{
    Zelka::IInterfaceChannel* channel = GetChannelForOutputMeasurement(output, channelNumber);
    if (!channel)
        return;
    if (Zelka::ISensor* sensor = channel->GetSensor()) {
        sensor->SetSensorEnabled(enabled);
        // The first measurement is switched along with the sensor, because
        // GetOutputMeasurementEnabled reads its state from there. SetDisabled takes the opposite
        // sense, hence the negation.
        Zelka::MeasurementCollection measurements = sensor->Measurements(false);
        if (!measurements.isEmpty()) {
            if (Zelka::IMeasurement* first = measurements.first())
                first->SetDisabled(!enabled);
        }
        return;
    }
    if (!enabled)
        return;
    if (Zelka::IInterface* interface = channel->GetInterface())
        interface->AddSensor(Zelka::InterfaceChannelCollection{channel}, sensorId, false, false);
}

// Reports the state of the first measurement, not of the sensor itself. An empty channel or a
// sensor without measurements counts as disabled.
bool TorvuLibShim::GetOutputMeasurementEnabled(Zelka::IOutput* output, int channelNumber)
{
    Zelka::IInterfaceChannel* channel = GetChannelForOutputMeasurement(output, channelNumber);
    Zelka::ISensor* sensor = channel ? channel->GetSensor() : nullptr;
    if (!sensor)
        return false;
    Zelka::MeasurementCollection measurements = sensor->Measurements(false);
    return !measurements.isEmpty() && measurements.first() && measurements.first()->IsEnabled();
}

Zelka::IInterface* TorvuLibShim::GetAnalogInterface(bool connectedOnly)
{
    return FirstUniversalInterface(connectedOnly);
}

Zelka::IInterface* TorvuLibShim::GetDigitalInterface(bool connectedOnly)
{
    return FirstUniversalInterface(connectedOnly);
}

bool TorvuLibShim::IsValidAnalogInterface(Zelka::IInterface* interface, bool connectedOnly)
{
    return IsUniversalInterface(interface, connectedOnly);
}

bool TorvuLibShim::IsValidDigitalInterface(Zelka::IInterface* interface, bool connectedOnly)
{
    return IsUniversalInterface(interface, connectedOnly);
}

// Channels 2 and 3 are the analog ports, the same numbers CheckHardwareChannels looks for. The
// interface need not be connected.
bool TorvuLibShim::IsValidAnalogChannel(Zelka::IInterface* interface, int channelNumber)
{
    return IsUniversalInterface(interface, false) && (channelNumber == 2 || channelNumber == 3);
}

// isFirst is true for channel 6 and false for 7. It is left untouched when the method returns
// false, so read it only after a true result.
bool TorvuLibShim::IsValidDigitalChannel(Zelka::IInterface* interface, int channelNumber, bool& isFirst)
{
    if (!IsUniversalInterface(interface, false) || (channelNumber != 6 && channelNumber != 7))
        return false;
    isFirst = channelNumber == 6;
    return true;
}

// Returns the channels that belong to the adapter, or every channel when all is set. positions
// receives each one's index in the interface's channel list, in step with the result: inputs at
// indexes 2 and 3 add 2 and 3. It is appended to, not cleared, so pass an empty vector.
Zelka::InterfaceChannelCollection TorvuLibShim::GetDigitalAdapterChannels(Zelka::IInterface* interface,
                                                                          Zelka::ISensor* adapter,
                                                                          QVector<int>& positions, bool all)
{
    Zelka::InterfaceChannelCollection kept;
    if (!interface)
        return kept;
    Zelka::InterfaceChannelCollection channels = interface->Channels();
    for (int i = 0; i < channels.size(); ++i) {
        Zelka::IInterfaceChannel* channel = channels.at(i);
        // With all set, no entry is tested, so the result can contain whatever the interface
        // lists, null entries included.
        if (!all) {
            int position = 0;
            if (!channel || channel->GetDigitalAdapter(position) != adapter)
                continue;
        }
        kept.append(channel);
        positions.append(i);
    }
    return kept;
}

// Settles the pending adapter that the channel belongs to. True means it has left the pending
// list, either because a sensor already sits on the channel or because the timer was moved there.
// False leaves the list unchanged.
bool TorvuLibShim::HandlePendingDigitalAdapter(Zelka::IInterfaceChannel* channel)
{
    if (mPendingDigitalAdapters.isEmpty() || !channel)
        return false;
    Zelka::IInterface* digital = GetTrelisDigitalInterface();
    if (!digital)
        return false;
    Zelka::ISensor* plugged = channel->GetSensor();
    for (int i = 0; i < mPendingDigitalAdapters.size(); ++i) {
        VLSSensor* record = mPendingDigitalAdapters.at(i);
        QVector<int> positions;
        Zelka::InterfaceChannelCollection inputs = GetDigitalAdapterChannels(digital, record->mSensor, positions, false);
        if (!inputs.contains(channel))
            continue;
        // The channel is already in use, so no timer has to move and the adapter is finished.
        // Removing during the loop works because the method returns at once.
        if (plugged) {
            mPendingDigitalAdapters.removeAt(i);
            return true;
        }
        // Nothing on the first input means nothing to move; the adapter stays pending.
        Zelka::ISensor* timer = inputs.first()->GetSensor();
        if (!timer)
            return false;
        // Moves the timer from the adapter's first input to the reported channel. With inputs A
        // and B, a timer on A and B reported, the timer ends up on B.
        Zelka::InterfaceChannelCollection from{inputs.first()};
        Zelka::InterfaceChannelCollection to{channel};
        bool moved = timer->ReassignInputChannels(from, to);
        // A refused move keeps the adapter pending, so a later call can try again.
        if (moved)
            mPendingDigitalAdapters.removeAt(i);
        return moved;
    }
    return false;
}

// Puts the new adapter's first input in place of the timer's last one. It applies only while that
// last input is unconnected, so a working input isn't taken away.
bool TorvuLibShim::ReassignPholexChannelToTimer(VLSSensor* newAdapter, VLSSensor* timer)
{
    if (!newAdapter || !timer || !timer->mSensor)
        return false;
    Zelka::InterfaceChannelCollection inputs = timer->mSensor->GetInputChannels();
    if (inputs.isEmpty())
        return false;
    if (inputs.last()->IsChannelConnected())
        return false;
    Zelka::IInterface* digital = GetTrelisDigitalInterface();
    if (!digital)
        return false;
    QVector<int> positions;
    Zelka::InterfaceChannelCollection adapterInputs =
        GetDigitalAdapterChannels(digital, newAdapter->mSensor, positions, false);
    if (adapterInputs.isEmpty())
        return false;
    // The earlier inputs keep their places and the list keeps its length: {a, b} with adapter
    // input x becomes {a, x}.
    Zelka::InterfaceChannelCollection moved = inputs;
    moved.removeLast();
    moved.append(adapterInputs.first());
    return timer->mSensor->ReassignInputChannels(inputs, moved);
}

// Searches by way of the recorded sensors, so an interface with none of them is not found.
Zelka::IInterface* TorvuLibShim::GetInterfaceWithAccessory(Zelka::AccessoryDeviceType::Enum type)
{
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::IInterface* interface = record->mSensor ? record->mSensor->GetInterface() : nullptr;
        if (interface && interface->GetAccessoryDeviceType() == type)
            return interface;
    }
    return nullptr;
}

// Delivers the first usable constant. value and name are written only on success, and name may be
// null when the caller wants just the number.
bool TorvuLibShim::GetSensorConstantValue(Zelka::ISensor* sensor, double& value, QString* name)
{
    if (!sensor)
        return false;
    for (Zelka::IMeasurement* constant : sensor->GetConstants()) {
        if (!constant)
            continue;
        // The TDS sensor reports only its constant 102.
        if (sensor->GetSensorID() == ZData::SensorID::TDSSensor && constant->GetID() != 102)
            continue;
        value = constant->GetConstantValue();
        if (name)
            *name = constant->GetName();
        return true;
    }
    return false;
}

void TorvuLibShim::SetOnboardSensorsEnabled(bool enabled)
{
    for (VLSSensor* record : qAsConst(mSensors)) {
        if (record->mSensor && record->mSensor->IsOnboardSensor())
            record->mSensor->SetSensorEnabled(enabled);
    }
}

// Tries every sensor that supports zeroing, even after one fails. True means at least one was
// zeroed, not all of them.
bool TorvuLibShim::ZeroAllZeroableSensors()
{
    bool zeroed = false;
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::ISensor* sensor = record->mSensor;
        if (!sensor || !sensor->SupportsZeroOnStart())
            continue;
        if (sensor->ZeroSensor())
            zeroed = true;
    }
    return zeroed;
}
