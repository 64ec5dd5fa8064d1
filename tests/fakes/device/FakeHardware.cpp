/*
 * Keeps a test's sensors, measurements, interfaces and channels in memory and acts as the running
 * hardware manager from construction to destruction. AddSensor, AddInterface and AddChannel build
 * the model silently; calls such as AnnounceSensor, RemoveMeasurements and SetSensorConnected then
 * raise the events that listeners expect. The manager owns sensors and interfaces, while channels
 * point to sensors without owning them, so removal has to clear those pointers. A sensor removed
 * with keep set moves to a second list, where RestoreSensor can fetch it back and
 * DeleteRemovedSensor can destroy it.
 */
#include "FakeHardware.h"

#include <algorithm>

namespace OstranaTest {

namespace {

// The measurements the predicate keeps, in order.
template <typename Keep>
Zelka::MeasurementCollection Select(const std::vector<std::unique_ptr<FakeMeasurement>>& measurements, Keep keep)
{
    // The list only borrows the measurements; they stay owned by the sensor and die with it.
    Zelka::MeasurementCollection list;
    for (const auto& measurement : measurements)
        if (keep(*measurement))
            list.append(measurement.get());
    return list;
}

} // namespace

Zelka::ISensor* FakeMeasurement::GetSensor() const
{
    return mSensor;
}

void FakeMeasurement::ChangePreferredColor(bool hasColor, ZColor color)
{
    // Built before the fields change, so the event carries both the old and the new colour; the
    // fields are set before the raise, so a listener that asks the measurement gets the new one.
    Zelka::MeasurementPreferredColorChangedEventArgs args(this, mHasPreferredColor, hasColor, mPreferredColor, color);
    mHasPreferredColor = hasColor;
    mPreferredColor = color;
    MeasurementPreferredColorChanged.Raise(*this, args);
}

void FakeMeasurement::ChangeDigitsCount(int digits)
{
    // Stored before the raise for the same reason; the event is raised even when the count stays
    // the same.
    mPrecision = digits;
    Zelka::MeasurementNumFmtDigitsCountChangedEventArgs args(this, mOutputFormatMode, digits);
    MeasurementNumFmtDigitsCountChanged.Raise(*this, args);
}

Zelka::IInterface* FakeSensor::GetInterface() const
{
    // An explicitly set host interface wins over the one AddChannel recorded.
    if (mHostInterface)
        return mHostInterface;
    return mInterface;
}

Zelka::MeasurementCollection FakeSensor::Measurements(bool includeInternal) const
{
    return Select(mMeasurements,
                  [includeInternal](const FakeMeasurement& m) { return includeInternal || !m.mInternal; });
}

void FakeSensor::SetSensorTurnedOn(bool on)
{
    // Repeating the current state raises nothing, so listeners see one event per real change.
    if (on == mEnabledAndOn)
        return;
    mEnabledAndOn = on;
    // The event is raised on the currently installed manager, which need not be the one that owns
    // this sensor. With none installed only the flag changes.
    if (Zelka::IZelka* hardware = Zelka::Hardware()) {
        Zelka::SensorEventArgs args(this);
        if (on)
            hardware->SensorTurnedOn.Raise(*hardware, args);
        else
            hardware->SensorTurnedOff.Raise(*hardware, args);
    }
}

Zelka::MeasurementCollection FakeSensor::Constants() const
{
    // Internal constants are included here, whereas MeasurementsInfo leaves out both internal
    // measurements and constants.
    return Select(mMeasurements, [](const FakeMeasurement& m) { return m.mConstant; });
}

Zelka::MeasurementCollection FakeSensor::ISEMeasurements() const
{
    return Select(mMeasurements, [](const FakeMeasurement& m) { return m.mISE; });
}

bool FakeSensor::ConfigureSensorMeasurmentEnabled(int measurementID, bool enabled, bool visible, bool, bool)
{
    // Only the first measurement with this number changes, and no event tells of it. Visibility is
    // stored inverted, as mInternal; the last two arguments have no effect.
    for (const auto& measurement : mMeasurements) {
        if (measurement->mID == measurementID) {
            measurement->mEnabled = enabled;
            measurement->mInternal = !visible;
            return true;
        }
    }
    return false;
}

bool FakeSensor::ReassignInputChannels(Zelka::InterfaceChannelCollection& oldChannels,
                                       Zelka::InterfaceChannelCollection& newChannels)
{
    // Both checks come before the first change, so a refused call leaves the wiring as it was.
    if (oldChannels.size() != newChannels.size())
        return false;
    for (Zelka::IInterfaceChannel* channel : oldChannels) {
        if (!mInputChannels.contains(channel))
            return false;
    }
    for (int i = 0; i < oldChannels.size(); ++i) {
        // The new channel takes the slot of the old one, so the order of the sensor's inputs is
        // kept.
        mInputChannels[mInputChannels.indexOf(oldChannels.at(i))] = newChannels.at(i);
        // The old channel is released before the new one is claimed; a pair that names the same
        // channel twice therefore ends up attached. Channels of another class change only in
        // mInputChannels.
        if (auto* from = dynamic_cast<FakeInterfaceChannel*>(oldChannels.at(i)))
            from->mSensor = nullptr;
        if (auto* to = dynamic_cast<FakeInterfaceChannel*>(newChannels.at(i)))
            to->mSensor = this;
    }
    return true;
}

Zelka::MeasurementInfoCollection FakeSensor::MeasurementsInfo() const
{
    return Select(mMeasurements, [](const FakeMeasurement& m) { return !m.mInternal && !m.mConstant; });
}

FakeMeasurement* FakeSensor::AddMeasurement(const ExperimentUID& id, const QString& name)
{
    // Each measurement is allocated on its own, so the returned pointer stays good when the vector
    // grows.
    mMeasurements.push_back(std::make_unique<FakeMeasurement>(id, name, this));
    return mMeasurements.back().get();
}

Zelka::IInterface* FakeInterfaceChannel::GetInterface() const
{
    return mInterface;
}

Zelka::InterfaceChannelCollection FakeInterface::Channels() const
{
    Zelka::InterfaceChannelCollection list;
    for (const auto& channel : mChannels)
        list.append(channel.get());
    return list;
}

Zelka::SensorCollection FakeInterface::GetSensors() const
{
    Zelka::SensorCollection list;
    // A sensor that occupies several channels is listed once, at the place of its first channel.
    for (const auto& channel : mChannels)
        if (channel->mSensor && !list.contains(channel->mSensor))
            list.append(channel->mSensor);
    return list;
}

FakeInterfaceChannel* FakeInterface::AddChannel(FakeSensor* sensor)
{
    // Channels are numbered from 0 in the order they are added. A null sensor makes a free
    // channel, as AddOutputToInterface needs. A sensor put on two interfaces remembers the later
    // one.
    mChannels.push_back(std::make_unique<FakeInterfaceChannel>(this, sensor, int(mChannels.size())));
    if (sensor)
        sensor->mInterface = this;
    return mChannels.back().get();
}

Zelka::HardwareAccessoryCollection FakeInterface::GetAccessories(Zelka::AccessoryDeviceType::Enum type) const
{
    Zelka::HardwareAccessoryCollection found;
    // Null entries in the list are tolerated and skipped.
    for (Zelka::IHardwareAccessory* accessory : mAccessories)
        if (accessory && accessory->GetAccessoryDeviceType() == type)
            found.append(accessory);
    return found;
}

// The previous manager and running flag are read before this one takes over, so that the
// destructor can put them back and fakes can be nested.
FakeHardware::FakeHardware() : mPrevious(Zelka::Hardware()), mPreviousRunning(Zelka::IsZelkaSubsystemRunning())
{
    Zelka::SetHardware(this);
    Zelka::SetZelkaSubsystemRunning(true);
}

FakeHardware::~FakeHardware()
{
    // Before the interfaces they name.
    mCreatedOutputs.clear();
    // If another manager has been installed since, it stays in place; only the current manager
    // restores its predecessor.
    if (Zelka::Hardware() != this)
        return;
    Zelka::SetHardware(mPrevious);
    Zelka::SetZelkaSubsystemRunning(mPreviousRunning);
}

FakeSensor* FakeHardware::AddSensor(const ExperimentUID& id, const QString& name, int sensorID)
{
    // No event is raised and no channel is assigned: call AddChannel to wire the sensor and
    // AnnounceSensor to tell listeners.
    mSensors.push_back(std::make_unique<FakeSensor>(name, id, sensorID));
    return mSensors.back().get();
}

void FakeHardware::RemoveSensor(const ExperimentUID& sensorID)
{
    // A copy: the caller may pass the removed sensor's own identifier.
    const ExperimentUID id = sensorID;
    // Channels let go first, while the sensor still exists: the comparison reads its identifier,
    // and a pointer left behind would dangle after the erase.
    for (const auto& hardwareInterface : mInterfaces)
        for (const auto& channel : hardwareInterface->mChannels)
            if (channel->mSensor && channel->mSensor->mUniqueID == id)
                channel->mSensor = nullptr;
    // Destroys every sensor with this identifier, without an event and without keeping it for
    // RestoreSensor.
    mSensors.erase(std::remove_if(mSensors.begin(), mSensors.end(),
                                  [&id](const std::unique_ptr<FakeSensor>& s) { return s->mUniqueID == id; }),
                   mSensors.end());
}

FakeInterface* FakeHardware::AddInterface(ZData::InterfaceType::Enum type, const QString& qualifier)
{
    mInterfaces.push_back(std::make_unique<FakeInterface>(type, qualifier));
    return mInterfaces.back().get();
}

// Hands ownership to the caller, or null when the interface is not held here. The object does not
// move, so pointers to it stay good as long as the caller keeps it. No event is raised.
std::unique_ptr<FakeInterface> FakeHardware::TakeInterface(FakeInterface* hardwareInterface)
{
    auto it = std::find_if(mInterfaces.begin(), mInterfaces.end(),
                           [hardwareInterface](const std::unique_ptr<FakeInterface>& i) { return i.get() == hardwareInterface; });
    if (it == mInterfaces.end())
        return nullptr;
    std::unique_ptr<FakeInterface> taken = std::move(*it);
    mInterfaces.erase(it);
    return taken;
}

Zelka::ISensor* FakeHardware::GetSensor(ExperimentUID id) const
{
    for (const auto& sensor : mSensors)
        if (sensor->mUniqueID == id)
            return sensor.get();
    return nullptr;
}

Zelka::ISensor* FakeHardware::GetSensor(int sensorID) const
{
    // Several sensors may share a sensorID; the one added first is returned.
    for (const auto& sensor : mSensors)
        if (sensor->mSensorID == sensorID)
            return sensor.get();
    return nullptr;
}

Zelka::SensorCollection FakeHardware::GetSensors() const
{
    Zelka::SensorCollection sensors;
    for (const auto& sensor : mSensors)
        sensors.append(sensor.get());
    return sensors;
}

Zelka::SensorCollection FakeHardware::GetSensorsNoDigitalAdaptersNoFixedSampleRates() const
{
    Zelka::SensorCollection sensors;
    for (const auto& sensor : mSensors) {
        // A sensor must pass both tests: not a digital adapter, and free to change its sample
        // rate.
        if (!sensor->IsDigitalAdapter() && sensor->CanChangeSampleRate())
            sensors.append(sensor.get());
    }
    return sensors;
}

bool FakeHardware::CheckDuplicateSensorName(const QString& name) const
{
    // The match is exact, including case. Disconnected sensors count, those in mRemovedSensors do
    // not.
    for (const auto& sensor : mSensors) {
        if (sensor->mName == name)
            return true;
    }
    return false;
}

QList<Zelka::IVideoSensor*> FakeHardware::GetConnectedVideoSensors() const
{
    QList<Zelka::IVideoSensor*> connected;
    for (Zelka::IVideoSensor* sensor : mVideoSensors) {
        // Asks the video sensor itself, so SetVideoSensorConnected, which only raises an event,
        // does not change this result.
        if (sensor->IsConnected())
            connected.append(sensor);
    }
    return connected;
}

Zelka::IInterface* FakeHardware::GetInterface(ExperimentUID id) const
{
    for (const auto& hardwareInterface : mInterfaces) {
        if (hardwareInterface->mEUID == id)
            return hardwareInterface.get();
    }
    return nullptr;
}

Zelka::IOutput* FakeHardware::GetOutput(ExperimentUID id) const
{
    for (const auto& hardwareInterface : mInterfaces) {
        for (Zelka::IOutput* output : hardwareInterface->mOutputs) {
            if (output && output->GetExperimentUID() == id)
                return output;
        }
    }
    return nullptr;
}

Zelka::InterfaceCollection FakeHardware::GetInterfaces() const
{
    Zelka::InterfaceCollection interfaces;
    for (const auto& hardwareInterface : mInterfaces)
        interfaces.append(hardwareInterface.get());
    return interfaces;
}

bool FakeHardware::RemoveSensor(Zelka::ISensor* sensor, bool keep, Zelka::IInterfaceChannel*)
{
    auto it = std::find_if(mSensors.begin(), mSensors.end(),
                           [sensor](const std::unique_ptr<FakeSensor>& s) { return s.get() == sensor; });
    // A sensor already removed but kept can be removed a second time with keep false, which
    // destroys it and raises nothing. In other cases an unknown sensor gives false.
    if (it == mSensors.end()) {
        auto removed = std::find_if(mRemovedSensors.begin(), mRemovedSensors.end(),
                                    [sensor](const std::unique_ptr<FakeSensor>& s) { return s.get() == sensor; });
        if (keep || removed == mRemovedSensors.end())
            return false;
        mRemovedSensors.erase(removed);
        return true;
    }
    // Taken out of the list but still alive during the event: listeners can read the sensor, yet
    // GetSensor no longer finds it. Without keep it is destroyed when this method returns.
    std::unique_ptr<FakeSensor> taken = std::move(*it);
    mSensors.erase(it);
    for (const auto& hardwareInterface : mInterfaces)
        for (const auto& channel : hardwareInterface->mChannels)
            if (channel->mSensor == taken.get())
                channel->mSensor = nullptr;
    Zelka::SensorEventArgs args(taken.get());
    SensorRemoved.Raise(*this, args);
    if (keep)
        mRemovedSensors.push_back(std::move(taken));
    return true;
}

bool FakeHardware::DisconnectSensor(Zelka::ISensor* sensor, bool, Zelka::IInterfaceChannel*)
{
    for (const auto& own : mSensors) {
        if (own.get() != sensor)
            continue;
        // The sensor stays in the list and on its channels; only its connected flag changes and
        // SensorDisconnected is raised.
        SetSensorConnected(own.get(), false);
        return true;
    }
    return false;
}

bool FakeHardware::DeleteRemovedSensor(ExperimentUID id)
{
    // Looks only among the kept sensors, so a live sensor with this identifier is untouched and
    // gives false.
    auto it = std::find_if(mRemovedSensors.begin(), mRemovedSensors.end(),
                           [&id](const std::unique_ptr<FakeSensor>& s) { return s->mUniqueID == id; });
    if (it == mRemovedSensors.end())
        return false;
    mRemovedSensors.erase(it);
    return true;
}

bool FakeHardware::RestoreSensor(Zelka::ISensor* sensor)
{
    auto it = std::find_if(mRemovedSensors.begin(), mRemovedSensors.end(),
                           [sensor](const std::unique_ptr<FakeSensor>& s) { return s.get() == sensor; });
    if (it == mRemovedSensors.end())
        return false;
    // The sensor returns at the end of the list, not at its old place, and its channels are not
    // wired again. The object itself does not move, so the caller's pointer is still good for the
    // event.
    mSensors.push_back(std::move(*it));
    mRemovedSensors.erase(it);
    Zelka::SensorEventArgs args(sensor);
    SensorRestored.Raise(*this, args);
    return true;
}

bool FakeHardware::AllSensorsTurnedOff() const
{
    // With no sensors at all the answer is true.
    return std::none_of(mSensors.begin(), mSensors.end(),
                        [](const std::unique_ptr<FakeSensor>& s) { return s->mEnabledAndOn; });
}

bool FakeHardware::ValidateSensorExistence(ExperimentUID id, Zelka::ISensor* sensor) const
{
    // A live sensor must be the one GetSensor finds for this identifier; a kept removed sensor
    // counts as existing too. A null sensor gives false on both paths.
    if (sensor && GetSensor(id) == sensor)
        return true;
    return std::any_of(mRemovedSensors.begin(), mRemovedSensors.end(), [&](const std::unique_ptr<FakeSensor>& s) {
        return s.get() == sensor && s->mUniqueID == id;
    });
}

bool FakeHardware::RegisterCalibratableDevice(const QString& key)
{
    // The result tells whether the key was known before: the first call with a key returns false,
    // the second true.
    if (mCalibratableDevices.contains(key))
        return true;
    mCalibratableDevices.append(key);
    return false;
}

bool FakeHardware::CheckForDuplicateSensors(const int& sensorID) const
{
    int count = 0;
    for (const auto& sensor : mSensors)
        if (sensor->mConnected && sensor->GetSensorID() == sensorID)
            ++count;
    // The connected sensor in question counts itself, so a duplicate starts at two.
    return count >= 2;
}

Zelka::SensorCollection FakeHardware::GetConnectedSensors() const
{
    Zelka::SensorCollection sensors;
    for (const auto& sensor : mSensors) {
        if (sensor->mConnected)
            sensors.append(sensor.get());
    }
    return sensors;
}

Zelka::IMeasurement* FakeHardware::GetMeasurement(ExperimentUID id) const
{
    // Internal measurements are found as well, but not those of sensors waiting in
    // mRemovedSensors.
    for (const auto& sensor : mSensors) {
        for (const auto& measurement : sensor->mMeasurements) {
            if (measurement->mExperimentUID == id)
                return measurement.get();
        }
    }
    return nullptr;
}

Zelka::MeasurementCollection FakeHardware::GetMeasurements() const
{
    Zelka::MeasurementCollection list;
    for (const auto& sensor : mSensors)
        for (const auto& measurement : sensor->mMeasurements)
            list.append(measurement.get());
    return list;
}

Zelka::InterfaceChannelCollection FakeHardware::FindSensorChannel(Zelka::ISensor* sensor) const
{
    Zelka::InterfaceChannelCollection list;
    // A null sensor must give an empty list; without that test each free channel, whose sensor is
    // null, would match. A sensor on two channels yields both.
    for (const auto& hardwareInterface : mInterfaces)
        for (const auto& channel : hardwareInterface->mChannels)
            if (sensor && channel->mSensor == sensor)
                list.append(channel.get());
    return list;
}

bool FakeHardware::CheckForDuplicateSensorInOtherInterface(const int& sensorID) const
{
    const Zelka::IInterface* first = nullptr;
    // A separate flag is needed because the first connected match may have no interface. One match
    // with none and another on an interface count as different and give true; two on the same
    // interface give false.
    bool found = false;
    for (const auto& sensor : mSensors) {
        if (!sensor->mConnected || sensor->mSensorID != sensorID)
            continue;
        if (!found) {
            found = true;
            first = sensor->mInterface;
        } else if (sensor->mInterface != first) {
            return true;
        }
    }
    return false;
}

void FakeHardware::AnnounceSensor(FakeSensor* sensor)
{
    Zelka::SensorEventArgs args(sensor);
    // Listeners get SensorAdded first, then the measurements between the begin and end events.
    // Internal measurements are not announced.
    SensorAdded.Raise(*this, args);
    BeginAddingMeasurements.Raise(*this, args);
    for (Zelka::IMeasurement* measurement : sensor->Measurements(false))
        AddMeasurement(static_cast<FakeMeasurement*>(measurement), false);
    EndAddingMeasurements.Raise(*this, args);
}

void FakeHardware::AddMeasurement(FakeMeasurement* measurement, bool reAdded)
{
    Zelka::MeasurementAddedEventArgs args(measurement, reAdded);
    MeasurementAdded.Raise(*this, args);
}

void FakeHardware::RemoveMeasurements(FakeSensor* sensor, bool recoverable)
{
    // Only events are raised: the measurements stay in the sensor. Internal ones are included
    // here, although AnnounceSensor skips them.
    Zelka::SensorEventArgs args(sensor);
    BeginRemovingMeasurements.Raise(*this, args);
    for (Zelka::IMeasurement* measurement : sensor->Measurements(true))
        RemoveMeasurement(static_cast<FakeMeasurement*>(measurement), recoverable);
    EndRemovingMeasurements.Raise(*this, args);
}

void FakeHardware::RemoveMeasurement(FakeMeasurement* measurement, bool recoverable)
{
    Zelka::MeasurementRemovedEventArgs args(measurement, recoverable);
    MeasurementRemoved.Raise(*this, args);
}

void FakeHardware::RestoreMeasurement(FakeMeasurement* measurement)
{
    Zelka::MeasurementEventArgs args(measurement);
    MeasurementRestored.Raise(*this, args);
}

void FakeHardware::SetMeasurementValid(FakeMeasurement* measurement, bool valid)
{
    // A null measurement is allowed; the event is then raised without any state changing.
    if (measurement)
        measurement->mValid = valid;
    Zelka::MeasurementEventArgs args(measurement);
    (valid ? MeasurementValid : MeasurementInvalid).Raise(*this, args);
}

bool FakeHardware::AskCanRemoveMeasurement(FakeMeasurement* measurement)
{
    // The query is created with true here and with false for sensors and video sensors. The result
    // is what mAnswer holds once the listeners have run.
    Zelka::MeasurementQueryEventArgs args(measurement, true);
    CanRemoveMeasurement.Raise(*this, args);
    return args.mAnswer;
}

bool FakeHardware::AskCanRemoveSensor(FakeSensor* sensor)
{
    Zelka::SensorQueryEventArgs args(sensor, false);
    CanRemoveSensor.Raise(*this, args);
    return args.mAnswer;
}

void FakeHardware::SetSensorConnected(FakeSensor* sensor, bool connected)
{
    // Set before the raise so that listeners calling GetConnectedSensors see the new state. The
    // event comes even if the state was already the same.
    sensor->mConnected = connected;
    Zelka::SensorEventArgs args(sensor);
    (connected ? SensorConnected : SensorDisconnected).Raise(*this, args);
}

void FakeHardware::ChangeChannelIDName(FakeSensor* sensor)
{
    Zelka::SensorEventArgs args(sensor);
    ChannelIDNameChanged.Raise(*this, args);
}

void FakeHardware::ChangeInterfaceSubtype(FakeInterface* hardwareInterface, int subtype)
{
    // Built before the assignment, so the event holds the old subtype beside the new one.
    Zelka::InterfaceSubtypeChangedEventArgs args(hardwareInterface, hardwareInterface->mSubtype, subtype);
    hardwareInterface->mSubtype = subtype;
    InterfaceSubtypeChanged.Raise(*this, args);
}

void FakeHardware::AddVideoSensor(Zelka::IVideoSensor* sensor)
{
    // A sensor is stored once however often it is added, but each call raises the event. The
    // manager does not own video sensors, so the caller must keep them alive.
    if (sensor && !mVideoSensors.contains(sensor))
        mVideoSensors.append(sensor);
    Zelka::VideoSensorEventArgs args(sensor);
    VideoSensorAdded.Raise(*this, args);
}

void FakeHardware::RemoveVideoSensor(Zelka::IVideoSensor* sensor, bool recoverable)
{
    // Taken off the list before the raise, so a listener that asks for connected video sensors no
    // longer gets it.
    mVideoSensors.removeAll(sensor);
    Zelka::VideoSensorRemovedEventArgs args(sensor, recoverable);
    VideoSensorRemoved.Raise(*this, args);
}

void FakeHardware::RestoreVideoSensor(Zelka::IVideoSensor* sensor)
{
    if (sensor && !mVideoSensors.contains(sensor))
        mVideoSensors.append(sensor);
    Zelka::VideoSensorEventArgs args(sensor);
    VideoSensorRestored.Raise(*this, args);
}

void FakeHardware::SetVideoSensorConnected(Zelka::IVideoSensor* sensor, bool connected)
{
    // Only the event is raised; a test that needs the state to match must change the video sensor
    // too.
    Zelka::VideoSensorConnectionEventArgs args(sensor, connected);
    (connected ? VideoSensorConnected : VideoSensorDisconnected).Raise(*this, args);
}

bool FakeHardware::AskCanRemoveVideoSensor(Zelka::IVideoSensor* sensor)
{
    Zelka::VideoSensorQueryEventArgs args(sensor, false);
    CanRemoveVideoSensor.Raise(*this, args);
    return args.mAnswer;
}

void FakeHardware::AddVideoMeasurement(Zelka::IVideoMeasurement* measurement)
{
    Zelka::VideoMeasurementEventArgs args(measurement);
    VideoMeasurementAdded.Raise(*this, args);
}

void FakeHardware::RemoveVideoMeasurement(Zelka::IVideoMeasurement* measurement, bool recoverable)
{
    Zelka::VideoMeasurementRemovedEventArgs args(measurement, recoverable);
    VideoMeasurementRemoved.Raise(*this, args);
}

void FakeHardware::RestoreVideoMeasurement(Zelka::IVideoMeasurement* measurement)
{
    Zelka::VideoMeasurementEventArgs args(measurement);
    VideoMeasurementRestored.Raise(*this, args);
}

int FakeHardware::CountListeners() const
{
    // Only listeners on these events are counted; one on SensorRemoved or SensorRestored, for
    // example, does not add to the total.
    const ZEventBase* events[] = {
        &InterfaceSubtypeChanged,   &SensorAdded,           &SensorConnected,          &SensorDisconnected,
        &ChannelIDNameChanged,      &CanRemoveSensor,       &VideoSensorAdded,         &VideoSensorRemoved,
        &VideoSensorRestored,       &CanRemoveVideoSensor,  &VideoSensorConnected,     &VideoSensorDisconnected,
        &MeasurementAdded,          &MeasurementRemoved,    &MeasurementRestored,      &MeasurementValid,
        &MeasurementInvalid,        &CanRemoveMeasurement,  &BeginAddingMeasurements,  &EndAddingMeasurements,
        &BeginRemovingMeasurements, &EndRemovingMeasurements, &VideoMeasurementAdded,  &VideoMeasurementRemoved,
        &VideoMeasurementRestored,
    };
    int count = 0;
    for (const ZEventBase* event : events)
        count += event->GetDelegateCount();
    return count;
}

Zelka::IInterface* FakeHardware::AddInterfaceIfNotExists(ZData::InterfaceType::Enum type,
                                                      ZData::InterfaceSubType::Enum subtype, const QString& name)
{
    // Each creation call is logged before any check, so refused and reused requests show up in
    // mCreationCalls too.
    mCreationCalls << QStringLiteral("AddInterfaceIfNotExists(%1,%2)").arg(int(type)).arg(int(subtype));
    // A named interface is reused when type and name match, whatever its subtype: asking again
    // with another subtype returns the first one unchanged. An empty name makes a new interface
    // each time.
    if (!name.isEmpty()) {
        for (const auto& present : mInterfaces)
            if (present->mType == type && present->mName == name)
                return present.get();
    }
    FakeInterface* created = AddInterface(type, QString());
    created->mSubtype = int(subtype);
    created->mName = name;
    // Created without a device behind it, hence not connected.
    created->mConnected = false;
    return created;
}

bool FakeHardware::AddAccessoryToInterface(Zelka::AccessoryDeviceType::Enum type, Zelka::IInterface* hardwareInterface)
{
    mCreationCalls << QStringLiteral("AddAccessoryToInterface(%1)").arg(int(type));
    auto* cart = dynamic_cast<FakeInterface*>(hardwareInterface);
    // Only an interface of type 1029 takes an accessory, and only of type 2 or 3. A later accepted
    // call replaces the earlier accessory type.
    if (!cart || int(cart->mType) != 1029 || (int(type) != 2 && int(type) != 3))
        return false;
    cart->mAccessoryType = type;
    cart->mAccessoryConnected = true;
    return true;
}

Zelka::IOutput* FakeHardware::AddOutputToInterface(Zelka::OutputDeviceType::Enum type,
                                                   Zelka::IInterface* hardwareInterface)
{
    mCreationCalls << QStringLiteral("AddOutputToInterface(%1)").arg(int(type));
    auto* cart = dynamic_cast<FakeInterface*>(hardwareInterface);
    // The interface must be of type 1029 with an empty mOutputs list, and the output of type 7 or
    // 12; otherwise nothing is created.
    if (!cart || int(cart->mType) != 1029 || !cart->mOutputs.isEmpty() || (int(type) != 7 && int(type) != 12))
        return nullptr;
    // The manager owns the output and the channel only points to it, which lets
    // GetChannelForOutput find it.
    mCreatedOutputs.push_back(std::make_unique<FakeOutput>(cart, type));
    FakeOutput* output = mCreatedOutputs.back().get();
    FakeInterfaceChannel* channel = cart->AddChannel(nullptr);
    channel->mChannelType = Zelka::ChannelType::Enum(4);
    channel->mOutput = output;
    return output;
}

Zelka::ISensor* FakeHardware::AddUnconnectedSensor(int sensorID)
{
    mCreationCalls << QStringLiteral("AddUnconnectedSensor(%1)").arg(sensorID);
    // Sensor numbers on this list stand for a failed lookup: the call is logged but yields null.
    if (mSensorIDsWithoutDatasheet.contains(sensorID))
        return nullptr;
    // A fresh random identifier keeps two sensors with the same sensorID apart.
    FakeSensor* sensor =
            AddSensor(ExperimentUID(QUuid::createUuid()), QStringLiteral("Sensor %1").arg(sensorID), sensorID);
    mUnconnectedSensors.append(sensor);
    return sensor;
}

Zelka::ISensor* FakeHardware::AddSensor(QDomElement& element)
{
    bool ok = false;
    // A missing or non-numeric attribute fails the conversion; it is logged as 0 and yields null.
    const int sensorID = element.attribute(QStringLiteral("ID")).toInt(&ok);
    mCreationCalls << QStringLiteral("AddSensor(%1)").arg(ok ? sensorID : 0);
    if (!ok || mSensorIDsWithoutDatasheet.contains(sensorID))
        return nullptr;
    FakeSensor* sensor =
            AddSensor(ExperimentUID(QUuid::createUuid()), QStringLiteral("Sensor %1").arg(sensorID), sensorID);
    mUnconnectedSensors.append(sensor);
    return sensor;
}

Zelka::IInterfaceChannel* FakeHardware::GetChannelForOutput(Zelka::IOutput* output) const
{
    // Needed because channels without an output hold null and would match a null argument.
    if (!output)
        return nullptr;
    for (const auto& present : mInterfaces)
        for (const auto& channel : present->mChannels)
            if (channel->mOutput == output)
                return channel.get();
    return nullptr;
}

Zelka::OutputCollection FakeHardware::GetOutputsForDeviceType(Zelka::OutputDeviceType::Enum type,
                                                              Zelka::InterfaceCollection& interfaces) const
{
    Zelka::OutputCollection outputs;
    for (const auto& present : mInterfaces) {
        for (Zelka::IOutput* output : present->mOutputs) {
            if (output && output->GetOutputDeviceType() == type) {
                // The two lists grow together, so entry i of interfaces holds output i, and an
                // interface with two matching outputs appears twice. The list passed in is not
                // cleared, so start with an empty one.
                outputs.append(output);
                interfaces.append(present.get());
            }
        }
    }
    return outputs;
}

Zelka::SensorCollection FakeHardware::GetUnconnectedSensors() const
{
    Zelka::SensorCollection sensors;
    // mUnconnectedSensors is not trimmed when a sensor is removed, so each pointer is compared
    // with the live sensors before it is handed out. Only addresses are compared, because the
    // object may be gone.
    for (FakeSensor* sensor : mUnconnectedSensors) {
        for (const auto& owned : mSensors) {
            if (owned.get() == sensor) {
                sensors.append(sensor);
                break;
            }
        }
    }
    return sensors;
}

} // namespace OstranaTest

void OstranaTest::FakeMeasurement::SendPoints(const std::vector<std::pair<double, double>>& points)
{
    std::vector<ZPointEx<double>> block;
    for (const auto& point : points)
        block.emplace_back(point.first, point.second);
    // The event points into the local block, which is freed on return, so a listener must copy
    // points it wants to keep. An empty batch is sent as null with a count of 0.
    Zelka::ZNewDataEventArgs args(block.empty() ? nullptr : block.data(), unsigned(block.size()));
    mStream.NewData.Raise(mStream, args);
}

void OstranaTest::FakeMeasurement::SendSeries(double first, double step, unsigned int count)
{
    std::vector<std::pair<double, double>> points;
    // Each value is 1.0 and only the times vary: first 0, step 0.5 and count 3 send times 0, 0.5
    // and 1. Multiplying by i avoids the rounding error that repeated adding would build up.
    for (unsigned int i = 0; i < count; ++i)
        points.emplace_back(first + step * i, 1.0);
    SendPoints(points);
}
