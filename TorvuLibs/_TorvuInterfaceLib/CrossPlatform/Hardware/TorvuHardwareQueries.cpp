// Outputs, accessories, calibratable devices and the read-only queries over the registry.
#include "Hardware/TorvuHardware.h"

#include "Catalogue/DatasheetManager.h"
#include "DigitalEvents/TorvuDigitalInterface.h"
#include "Enumerations/ZSensorID.h"
#include "Identifiers/SensorNumberFactory.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Outputs/TorvuOutput.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Zelka/IHardwareAccessory.h"

namespace {

// Manages the outputs and accessories of carts and answers lookups over the registered interfaces
// and sensors. Removed outputs wait in mRemovedOutputs together with their channel, from where
// they are restored or deleted. Most sensor lookups are built on GetAllSensors or
// GetConnectedSensors, which gather a fresh list on each call, and on a linear search in which the
// first match wins. Sensors on the removed list are not part of those lists.
bool IsCartOutput(Zelka::OutputDeviceType::Enum type)
{
    return type == Zelka::OutputDeviceType::BreezelFan || type == Zelka::OutputDeviceType::RotavoMotor;
}

// The accessories of a cart that are no output.
bool IsCartAccessory(Zelka::AccessoryDeviceType::Enum type)
{
    return type == Zelka::AccessoryDeviceType::LobrexLauncher || type == Zelka::AccessoryDeviceType::VectrolDisplay;
}

// The interface must not be null; callers test it first and rely on short-circuit evaluation.
bool IsCart(const Zelka::IInterface* hardwareInterface)
{
    return hardwareInterface->GetInterfaceType() == ZData::InterfaceType::WirelessRoverly;
}

} // namespace

// Outputs and accessories.

Zelka::IOutput* TorvuHardware::AddOutputToInterface(Zelka::OutputDeviceType::Enum type,
                                                    Zelka::IInterface* hardwareInterface)
{
    // Only carts take these outputs, and only while they have none: a second call for the same
    // cart gives null until the first output is removed.
    if (!IsCartOutput(type) || !hardwareInterface || !IsCart(hardwareInterface))
        return nullptr;
    auto* torvu = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (!torvu || !torvu->Outputs().isEmpty() || !torvu->AppendOutputChannel(type, true))
        return nullptr;
    // The outputs are read again because AppendOutputChannel reports only success. The list was
    // empty before, so its first entry is the new output.
    const Zelka::OutputCollection outputs = torvu->Outputs();
    Zelka::IOutput* output = outputs.isEmpty() ? nullptr : outputs.first();
    if (!output)
        return nullptr;
    // Only the two types accepted by IsCartOutput get this far, so two names are enough. The name
    // is set before OutputAdded, so listeners see a named output.
    const QString key = int(type) == 7 ? QStringLiteral("BreezelAccessory") : QStringLiteral("RotavoAccessory");
    output->SetOutputName(ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(key));
    Zelka::OutputChangedEventArgs args(torvu, true);
    OutputAdded.Raise(*output, args);
    return output;
}

// With keep, the output moves to mRemovedOutputs and can come back through RestoreOutput. An
// output of another type or without an owner is refused.
bool TorvuHardware::RemoveOutput(Zelka::IOutput* output, bool keep)
{
    auto* torvu = dynamic_cast<TorvuOutput*>(output);
    if (!torvu || !IsCartOutput(torvu->GetOutputDeviceType()) || !torvu->GetOwner())
        return false;
    TorvuInterface* owner = torvu->GetOwner();
    if (TorvuInterfaceChannel* channel = owner->GetOutputChannel(torvu)) {
        // The channel is noted along with the output, so that RestoreOutput can hand both back to
        // the interface.
        if (keep)
            mRemovedOutputs.insert(torvu, channel);
        owner->RemoveOutput(channel, keep);
        // A kept output belongs to the removed list from now on, not to the channel.
        if (keep)
            channel->mOutput = nullptr;
        return true;
    }
    // The output sits on no channel of its owner. If the owner refuses to let it go, nothing is
    // recorded or deleted.
    if (!owner->RemoveOutput(output))
        return false;
    // The null channel tells RestoreOutput to find the interface through the output's own owner.
    if (keep)
        mRemovedOutputs.insert(torvu, nullptr);
    else
        delete torvu;
    return true;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::DeleteRemovedOutput(ExperimentUID id)
{
    for (auto it = mRemovedOutputs.begin(); it != mRemovedOutputs.end(); ++it) {
        if (it.key()->GetExperimentUID() != id)
            continue;
        // The pointer is copied out first, because the iterator is no longer valid after erase.
        // The entry goes before the object, so the list does not hold a deleted output.
        TorvuOutput* output = it.key();
        mRemovedOutputs.erase(it);
        delete output;
        return true;
    }
    return false;
}

bool TorvuHardware::RestoreOutput(Zelka::IOutput* output)
{
    auto* torvu = dynamic_cast<TorvuOutput*>(output);
    if (!torvu || !IsCartOutput(torvu->GetOutputDeviceType()) || !mRemovedOutputs.contains(torvu))
        return false;
    // Taken off the list before the interface is asked, so each path that does not hand the output
    // over has to insert it again, or nothing would hold it.
    Zelka::IInterfaceChannel* channel = mRemovedOutputs.take(torvu);
    TorvuInterface* owner = channel ? dynamic_cast<TorvuInterface*>(channel->GetInterface()) : torvu->GetOwner();
    // The owner must still be registered; an interface that has left the registry is not asked to
    // take its output back.
    if (owner && mInterfaces.contains(owner)) {
        if (owner->RestoreOutput(torvu, channel))
            return true;
        // Not taken back: the removed list keeps it rather than losing it.
        mRemovedOutputs.insert(torvu, channel);
        return false;
    }
    // With no registered interface to go to, the output stays on the removed list with its channel
    // for a later attempt. The result is true in this case as well.
    mRemovedOutputs.insert(torvu, channel);
    return true;
}

bool TorvuHardware::AddAccessoryToInterface(Zelka::AccessoryDeviceType::Enum type,
                                            Zelka::IInterface* hardwareInterface)
{
    auto* torvu = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (!torvu || !IsCartAccessory(type) || !IsCart(torvu))
        return false;
    // The first accessory becomes the main one through SetAccessory; a further one is added beside
    // it.
    if (torvu->HasAccessoryConnected())
        return torvu->AddAccessory(type);
    return torvu->SetAccessory(type);
}

bool TorvuHardware::RemoveAccessoryFromInterface(Zelka::AccessoryDeviceType::Enum type,
                                                 Zelka::IInterface* hardwareInterface)
{
    auto* torvu = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (!torvu || !IsCartAccessory(type) || !IsCart(torvu))
        return false;
    // The main accessory is replaced by NoAccessory, while one of the further accessories is
    // removed by its type.
    if (torvu->GetAccessoryDeviceType() == type)
        torvu->SetAccessory(Zelka::AccessoryDeviceType::NoAccessory);
    else
        torvu->RemoveAccessory(type);
    return false;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
void TorvuHardware::SetOutputVoltage(Zelka::IInterface* hardwareInterface, double volts)
{
    auto* torvu = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (!torvu || !mInterfaces.contains(torvu))
        return;
    const Zelka::OutputCollection outputs = torvu->Outputs();
    for (Zelka::IOutput* output : outputs) {
        // Outputs that are disabled or stand at 0 volts are left alone, so this changes a running
        // voltage but does not start an output that is at rest.
        if (output->IsOutputEnabled() && output->GetOutputVoltage() != 0.0)
            output->SetOutputVoltage(volts);
    }
}

// Empty channels do not match a null output, so null in gives null out.
Zelka::IInterfaceChannel* TorvuHardware::GetChannelForOutput(Zelka::IOutput* output) const
{
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        for (TorvuInterfaceChannel* channel : hardwareInterface->mChannels) {
            if (channel->mOutput && channel->mOutput == output)
                return channel;
        }
    }
    return nullptr;
}

// The two lists run in parallel: entry i of interfaces holds entry i of the result, and an
// interface with two matching outputs appears twice. The interfaces argument is not cleared, so it
// must come in empty for the positions to agree.
Zelka::OutputCollection TorvuHardware::GetOutputsForDeviceType(Zelka::OutputDeviceType::Enum type,
                                                               Zelka::InterfaceCollection& interfaces) const
{
    Zelka::OutputCollection result;
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        const Zelka::OutputCollection outputs = hardwareInterface->Outputs();
        for (Zelka::IOutput* output : outputs) {
            if (output->GetOutputDeviceType() != type)
                continue;
            result.append(output);
            interfaces.append(hardwareInterface);
        }
    }
    return result;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::IsExpansionPortActive() const
{
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        if (hardwareInterface->IsExpansionPortActive())
            return true;
    }
    return false;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::GetHasExpansionPortOutputEnabled() const
{
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        for (TorvuInterfaceChannel* channel : hardwareInterface->mChannels) {
            Zelka::IOutput* output = channel->mOutput;
            if (output && output->GetOutputDeviceType() == Zelka::OutputDeviceType::ExpansionPort
                && output->IsOutputEnabled())
                return true;
        }
    }
    return false;
}

// True means the name was already registered, false that it was added just now. A name is
// therefore held once however often it is registered.
bool TorvuHardware::RegisterCalibratableDevice(const QString& name)
{
    if (mCalibratableDevices.contains(name))
        return true;
    mCalibratableDevices.append(name);
    return false;
}

// True only when the name was registered.
bool TorvuHardware::UnregisterCalibratableDevice(const QString& name)
{
    return mCalibratableDevices.removeAll(name) > 0;
}

// The hardware layer holds no cameras.
QList<Zelka::IVideoSensor*> TorvuHardware::GetAllVideoSensors() const
{
    return {};
}

// Offered with TorvuHardware's interface; only the tests ask for it.
QList<Zelka::IVideoSensor*> TorvuHardware::GetConnectedVideoSensors() const
{
    return {};
}

// Offered with TorvuHardware's interface; only the tests ask for it.
QList<Zelka::IVideoSensor*> TorvuHardware::GetVisibleVideoSensors() const
{
    return {};
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::SetDefaultUnitsName(const QString& name)
{
    TorvuMeasurement::SetDefaultUnitsName(name);
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::SetEmptyCalibrationNameFormat(const QString& format)
{
    TorvuMeasurement::SetEmptyCalibrationNameFormat(format);
}

// Interface queries.

bool TorvuHardware::GetAllInterfaces(QVector<TorvuInterface*>& interfaces) const
{
    interfaces = mInterfaces;
    return true;
}

Zelka::InterfaceCollection TorvuHardware::GetInterfaces() const
{
    Zelka::InterfaceCollection interfaces;
    for (TorvuInterface* hardwareInterface : mInterfaces)
        interfaces.append(hardwareInterface);
    return interfaces;
}

Zelka::IInterface* TorvuHardware::GetInterface(ExperimentUID id) const
{
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        if (hardwareInterface->GetExperimentUID() == id)
            return hardwareInterface;
    }
    return nullptr;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
int TorvuHardware::GetInterfaceCount(ZData::InterfaceType::Enum type) const
{
    int count = 0;
    for (TorvuInterface* hardwareInterface : mInterfaces)
        count += hardwareInterface->GetInterfaceType() == type ? 1 : 0;
    return count;
}

TorvuInterface* TorvuHardware::GetInterfaceOfType(ZData::InterfaceType::Enum type) const
{
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        if (hardwareInterface->GetInterfaceType() == type)
            return hardwareInterface;
    }
    return nullptr;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
Zelka::ChannelType::Enum TorvuHardware::GetCurrentChannelType() const
{
    // Follows the current hardware type alone and does not look at the connected interfaces.
    return IsJXInterface(mCurrentHardwarType) ? Zelka::ChannelType::JXAnalog : Zelka::ChannelType::Trelis;
}

// Sensor queries.

void TorvuHardware::GetAllSensors(QVector<TorvuSensor*>& sensors) const
{
    sensors.clear();
    for (TorvuSensor* sensor : mUnconnectedSensors) {
        if (sensor)
            sensors.append(sensor);
    }
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        TorvuSensorVector connected;
        hardwareInterface->GetConnectedSensors(connected);
        for (TorvuSensor* sensor : qAsConst(connected)) {
            if (sensor)
                sensors.append(sensor);
        }
    }
    // The custom timer interface is held apart from mInterfaces, so the loop above does not reach
    // its sensor.
    if (mCustomTimerInterface && mCustomTimerInterface->GetCustomTimerSensor())
        sensors.append(mCustomTimerInterface->GetCustomTimerSensor());
}

// Replaces the contents of the list. Unlike GetAllSensors it adds no separate step for the custom
// timer sensor.
void TorvuHardware::GetConnectedSensors(QVector<TorvuSensor*>& sensors) const
{
    sensors.clear();
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        TorvuSensorVector connected;
        hardwareInterface->GetConnectedSensors(connected);
        sensors += connected;
    }
}

namespace {

Zelka::SensorCollection ToCollection(const QVector<TorvuSensor*>& sensors)
{
    Zelka::SensorCollection collection;
    for (TorvuSensor* sensor : sensors)
        collection.append(sensor);
    return collection;
}

} // namespace

Zelka::SensorCollection TorvuHardware::GetSensors() const
{
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    return ToCollection(sensors);
}

Zelka::SensorCollection TorvuHardware::GetConnectedSensors() const
{
    QVector<TorvuSensor*> sensors;
    GetConnectedSensors(sensors);
    return ToCollection(sensors);
}

Zelka::SensorCollection TorvuHardware::GetUnconnectedSensors() const
{
    return ToCollection(mUnconnectedSensors);
}

// Gives null for a sensor on the removed list; ValidateSensorExistence is the lookup that also
// knows those.
Zelka::ISensor* TorvuHardware::GetSensor(ExperimentUID id) const
{
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (sensor->GetUniqueID() == id)
            return sensor;
    }
    return nullptr;
}

Zelka::ISensor* TorvuHardware::GetSensor(int sensorID) const
{
    // This ID is answered from its own pointer, which is null while there is no such sensor and is
    // reset by OnSensorDeleted. The lists are not searched for it.
    if (sensorID == ZData::SensorID::FixedID)
        return mFixedIdSensor;
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (sensor->GetSensorID() == sensorID)
            return sensor;
    }
    return nullptr;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
Zelka::SensorCollection TorvuHardware::GetSensorsEnabledAndOn() const
{
    QVector<TorvuSensor*> sensors;
    GetConnectedSensors(sensors);
    Zelka::SensorCollection kept;
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (sensor->IsSensorEnabledAndOn())
            kept.append(sensor);
    }
    return kept;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
Zelka::SensorCollection TorvuHardware::GetConnectedSensorsNoDigitalAdapters() const
{
    QVector<TorvuSensor*> sensors;
    GetConnectedSensors(sensors);
    Zelka::SensorCollection kept;
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (!sensor->IsDigitalAdapter())
            kept.append(sensor);
    }
    return kept;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
Zelka::SensorCollection TorvuHardware::GetSensorsNoDigitalAdapters() const
{
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    Zelka::SensorCollection kept;
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (!sensor->IsDigitalAdapter())
            kept.append(sensor);
    }
    return kept;
}

// Leaves out digital adapters and sensors whose sample rate cannot be changed, so a sample rate
// can be applied to each sensor in the result.
Zelka::SensorCollection TorvuHardware::GetSensorsNoDigitalAdaptersNoFixedSampleRates() const
{
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    Zelka::SensorCollection kept;
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (!sensor->IsDigitalAdapter() && sensor->CanChangeSampleRate())
            kept.append(sensor);
    }
    return kept;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::CheckDuplicateSensorName(const QString& name) const
{
    // Asks the number factory instead of comparing the names of the sensors held here.
    return SensorNumberFactory::Instance()->SensorNameUsed(name);
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::AllSensorsTurnedOff() const
{
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    // One sensor that is on settles the answer. With no sensors at all the result is true.
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (sensor->IsSensorTurnedOn())
            return false;
    }
    return true;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::ValidateSensorExistence(ExperimentUID id, Zelka::ISensor* sensor) const
{
    // The ID and the pointer must belong together: a live sensor passed with another sensor's ID
    // is not accepted by this test.
    if (sensor && GetSensor(id) == sensor)
        return true;
    // Second chance for a removed sensor, again only under its own ID. A null sensor stays null
    // through the cast and gives false.
    auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
    return torvu && mRemovedSensors.contains(torvu) && torvu->GetUniqueID() == id;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::IsSensorInUnconnectedList(int id) const
{
    for (TorvuSensor* sensor : mUnconnectedSensors) {
        if (!sensor)
            continue;
        const int own = sensor->GetSensorID();
        if (own == id)
            return true;
        // Asking for a Photogate accepts other members of its family too, except the loner, which
        // is found only under its own ID.
        if (id == ZData::SensorID::Photogate && own != ZData::SensorID::PhotogateFamilyLoner
            && ZData::SensorID::InPhotogateFamily(own))
            return true;
    }
    return false;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::IsSensorInConnectedList(TorvuSensor* sensor) const
{
    QVector<TorvuSensor*> sensors;
    GetConnectedSensors(sensors);
    return sensor && sensors.contains(sensor);
}

// Offered with TorvuHardware's interface; only the tests ask for it.
TorvuSensor* TorvuHardware::FindDisconnectedSensor(int id)
{
    for (int i = 0; i < mUnconnectedSensors.size(); ++i) {
        TorvuSensor* sensor = mUnconnectedSensors[i];
        if (!sensor)
            continue;
        const int own = sensor->GetSensorID();
        // The method returns straight after takeAt, so the shifted positions do not disturb the
        // loop.
        if (own == id || (id == ZData::SensorID::Photogate && ZData::SensorID::InPhotogateFamily(own)))
            return mUnconnectedSensors.takeAt(i);
    }
    return nullptr;
}

// True from two connected sensors on, where the alternate ID counts as the same kind: one sensor
// with the ID and one with the alternate make 2. A single sensor is no duplicate of itself.
bool TorvuHardware::CheckForDuplicateSensors(const int& id) const
{
    const int alternate = DatasheetManager::instance()->FindMatchingAlternateSensorID(id);
    QVector<TorvuSensor*> sensors;
    GetConnectedSensors(sensors);
    int count = 0;
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (sensor->GetSensorID() == id || sensor->GetSensorID() == alternate)
            ++count;
    }
    return count >= 2;
}

// Two matching sensors on one interface give false; true needs matches on at least two different
// interfaces.
bool TorvuHardware::CheckForDuplicateSensorInOtherInterface(const int& id) const
{
    const int alternate = DatasheetManager::instance()->FindMatchingAlternateSensorID(id);
    QVector<TorvuSensor*> sensors;
    GetConnectedSensors(sensors);
    // Kept apart from the first pointer, because a sensor's interface may itself be null and could
    // not mark that a match was seen.
    bool found = false;
    Zelka::IInterface* first = nullptr;
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (sensor->GetSensorID() != id && sensor->GetSensorID() != alternate)
            continue;
        if (!found) {
            found = true;
            first = sensor->GetInterface();
        } else if (sensor->GetInterface() != first) {
            return true;
        }
    }
    return false;
}

// Measurements, outputs and channels.

Zelka::IMeasurement* TorvuHardware::GetMeasurement(ExperimentUID id) const
{
    // The ID is put to each sensor in turn, so measurements of unconnected sensors and of the
    // custom timer are found as well.
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        if (TorvuMeasurement* measurement = sensor->GetMeasurement(id))
            return measurement;
    }
    return nullptr;
}

// Replaces the contents of the list. Measurements stay grouped by sensor, in the order
// GetAllSensors gives.
void TorvuHardware::GetAllMeasurements(TorvuMeasurementVector& measurements) const
{
    measurements.clear();
    QVector<TorvuSensor*> sensors;
    GetAllSensors(sensors);
    for (TorvuSensor* sensor : qAsConst(sensors)) {
        TorvuMeasurementVector own;
        sensor->GetMeasurements(own);
        measurements += own;
    }
}

Zelka::MeasurementCollection TorvuHardware::GetMeasurements() const
{
    TorvuMeasurementVector measurements;
    GetAllMeasurements(measurements);
    Zelka::MeasurementCollection collection;
    for (TorvuMeasurement* measurement : qAsConst(measurements))
        collection.append(measurement);
    return collection;
}

Zelka::IOutput* TorvuHardware::GetOutput(ExperimentUID id) const
{
    // Outputs of the interfaces themselves are searched completely before any that belong to
    // accessories, so they win if both carry the ID.
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        const Zelka::OutputCollection outputs = hardwareInterface->Outputs();
        for (Zelka::IOutput* output : outputs) {
            if (output->GetExperimentUID() == id)
                return output;
        }
    }
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        const HardwareAccessoryCollection accessories = hardwareInterface->GetAccessories();
        for (Zelka::IHardwareAccessory* accessory : accessories) {
            // An accessory need not have an output; those without one are passed over.
            Zelka::IOutput* output = accessory ? accessory->GetOutputInterface() : nullptr;
            if (output && output->GetExperimentUID() == id)
                return output;
        }
    }
    return nullptr;
}

// Gives a list because one sensor can occupy several channels. A null sensor gives an empty list
// and does not match the empty channels.
Zelka::InterfaceChannelCollection TorvuHardware::FindSensorChannel(Zelka::ISensor* sensor) const
{
    Zelka::InterfaceChannelCollection channels;
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        for (TorvuInterfaceChannel* channel : hardwareInterface->mChannels) {
            if (sensor && channel->mSensor == sensor)
                channels.append(channel);
        }
    }
    return channels;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
Zelka::InterfaceChannelCollection TorvuHardware::FindSensorChannel(int id) const
{
    Zelka::InterfaceChannelCollection channels;
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        for (TorvuInterfaceChannel* channel : hardwareInterface->mChannels) {
            // Channels are matched by sensor ID, so the result can mix channels of different
            // sensors of one kind.
            if (channel->mSensor && channel->mSensor->GetSensorID() == id)
                channels.append(channel);
        }
    }
    return channels;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
Zelka::IInterfaceChannel* TorvuHardware::GetFreeInterfacePort(Zelka::ChannelType::Enum type) const
{
    if (int(type) == 5)
        return nullptr;
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        if (hardwareInterface->GetInterfaceType() == ZData::InterfaceType::WirelessActuna)
            continue;
        for (TorvuInterfaceChannel* channel : hardwareInterface->mChannels) {
            // Free means no sensor and no digital probe. The type must match exactly, and the
            // channel must be assignable and not belong to the expansion port.
            if (channel->mSensor || channel->mDigitalProbeID != 0 || channel->mChannelType != type
                || !channel->mAssignable || channel->IsQuentaExpansionPortChannel())
                continue;
            // This exclusion applies only when a JXAnalog channel is asked for.
            if (type == Zelka::ChannelType::JXAnalog && channel->IsAnalogMinMaxVoltageChannel())
                continue;
            return channel;
        }
    }
    return nullptr;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
Zelka::IInterfaceChannel* TorvuHardware::GetFreeDigitalAdapterChannel() const
{
    for (TorvuInterface* hardwareInterface : mInterfaces) {
        if (hardwareInterface->GetInterfaceType() != ZData::InterfaceType::DigitalAdapters)
            continue;
        // The first interface of this type decides: if it has no free channel or is of another
        // class, later ones are not tried.
        if (auto* digital = dynamic_cast<TrelisDigitalInterface*>(hardwareInterface))
            return digital->GetFreeChannel();
        return nullptr;
    }
    return nullptr;
}
