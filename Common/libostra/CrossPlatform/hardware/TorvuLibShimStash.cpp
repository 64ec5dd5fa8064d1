/*
 * Remembers how sensors were set up on channels and adapters, so that they can be created again
 * when hardware of the same type returns. StashHardwareConfiguration writes records into
 * mStashedConfiguration, grouped by interface pointer, and the Restore methods match them by
 * interface type, create the sensor with AdaptSensor and remove the record. Adapters, digital
 * channels and analog channels each have their own restore method, told apart by the record's two
 * flags. RemoveConflictingStashedSensors drops records that clash with sensors already present.
 */
#include "hardware/TorvuLibShim.h"

#include "Enumerations/ZSensorID.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <map>
#include <tuple>
#include <utility>

namespace {

// The stash keeps gain indexes; re-creating a sensor takes the gain value.
int GainValueOfIndex(int index)
{
    // Each index is a power of ten, so index 2 gives 100. Index 0 and any unlisted index give a
    // gain of 1.
    switch (index) {
    case 3:
        return 1000;
    case 2:
        return 100;
    case 1:
        return 10;
    default:
        return 1;
    }
}

int InterfaceTypeOf(Zelka::IInterface* interface)
{
    return interface ? int(interface->GetInterfaceType()) : -1;
}

// The stash key and list position of a match; a null interface means none. Both hold only until
// the stash is next changed.
struct StashedRecord
{
    Zelka::IInterface* interface = nullptr;
    int index = -1;
};

// The first record, in stash order, on an interface of the type that the test accepts.
template <typename Accepts>
StashedRecord FindStashedSensor(const std::map<Zelka::IInterface*, StashedInterface>& stash, int type,
                                Accepts accepts)
{
    // The map is ordered by pointer value, so among several interfaces of one type it is arbitrary
    // which comes first. Within one interface the oldest record wins.
    for (const auto& entry : stash) {
        if (entry.second.mInterfaceType != type)
            continue;
        for (int i = 0; i < entry.second.mSensors.size(); ++i)
            if (accepts(*entry.second.mSensors.at(i)))
                return {entry.first, i};
    }
    return {};
}

} // namespace

// With clearFirst false the records are added to those already kept. Nothing checks for
// duplicates, so stashing the same sensor twice leaves two records.
void TorvuLibShim::StashHardwareConfiguration(bool clearFirst)
{
    if (clearFirst)
        mStashedConfiguration.clear();
    for (Zelka::ISensor* sensor : HardwareSensors()) {
        if (!sensor)
            continue;
        const Zelka::InterfaceChannelCollection channels = sensor->GetInputChannels();
        Zelka::IInterfaceChannel* first = channels.isEmpty() ? nullptr : channels.first();
        if (!first)
            continue;
        const int index = first->GetChannelID();
        // An analog sensor on a JXAnalog channel sits directly on the universal interface. On any
        // other channel type it is recorded as plugged into an analog adapter.
        if (sensor->IsJXAnalogSensor()) {
            if (first->GetChannelType() == Zelka::ChannelType::JXAnalog)
                StashSensorConfiguration(sensor, false, ZData::InterfaceType::HaldaUniversal, index, 1, false);
            else
                StashSensorConfiguration(sensor, false, ZData::InterfaceType::AnalogAdapter, index, 1, true);
        }
        // A sensor may take both paths and then has two records.
        Zelka::IInterface* channelInterface = first->GetInterface();
        if (first->GetChannelType() == Zelka::ChannelType::JXDigital && channelInterface) {
            const ZData::InterfaceType::Enum type = channelInterface->GetInterfaceType();
            StashSensorConfiguration(sensor, true, type, index, channels.size(),
                                     type == ZData::InterfaceType::DigitalAdapters);
        }
    }
}

void TorvuLibShim::StashSensorConfiguration(Zelka::ISensor* sensor, bool onDigitalChannel,
                                            ZData::InterfaceType::Enum interfaceType, int channelIndex,
                                            int channelCount, bool onAdapter)
{
    // Two interface types are kept. For a sensor behind a digital adapter on a universal
    // interface, the record says DigitalAdapters, but it is filed under the universal interface,
    // whose type the restore methods search by.
    Zelka::IInterface* interface = GetActualSensorInterface(sensor);
    // Without an interface no restore could ever match the record.
    if (!interface)
        return;
    auto* record = new StashedSensor();
    record->mSensorID = sensor->GetSensorID();
    record->mOnDigitalChannel = onDigitalChannel;
    record->mOnAdapter = onAdapter;
    record->mChannelIndex = channelIndex;
    record->mChannelCount = channelCount;
    record->mInterfaceType = int(interfaceType);
    // The flag needs exactly one input channel with id 3. A sensor that spans several channels
    // does not set it, even if channel 3 is among them.
    if (interface->GetInterfaceType() == ZData::InterfaceType::WirelessPholex) {
        const Zelka::InterfaceChannelCollection channels = sensor->GetInputChannels();
        record->mOnChannel3 = channels.size() == 1 && channels.first() && channels.first()->GetChannelID() == 3;
    }
    // Digital records keep the constants in sensor order for SetTimerConstants, and the others
    // keep gain indexes.
    if (onDigitalChannel) {
        for (Zelka::IMeasurement* constant : sensor->GetConstants()) {
            if (constant)
                record->mConstants.append(constant->GetConstantValue());
        }
    } else {
        record->mGain = sensor->GetGainIndex();
        if (sensor->GetGainChannelCount() > 1)
            record->mSecondGain = sensor->GetSecondGainIndex();
    }
    auto entry = mStashedConfiguration.find(interface);
    if (entry == mStashedConfiguration.end()) {
        // Built in place, so StashedInterface needs neither a copy nor a move constructor.
        entry = mStashedConfiguration.emplace(std::piecewise_construct, std::forward_as_tuple(interface),
                                              std::forward_as_tuple())
                        .first;
        // The type is copied into the entry so that later lookups compare it without following the
        // key pointer.
        entry->second.mInterfaceType = int(interface->GetInterfaceType());
    }
    entry->second.mSensors.append(record);
}

Zelka::IInterface* TorvuLibShim::GetActualSensorInterface(Zelka::ISensor* sensor)
{
    Zelka::IInterface* own = sensor ? sensor->GetInterface() : nullptr;
    if (!own || own->GetInterfaceType() != ZData::InterfaceType::DigitalAdapters)
        return own;
    // Behind a digital adapter: the device the adapter hangs on.
    for (VLSSensor* record : QList<VLSSensor*>(mSensors)) {
        if (!record->mLinkedSensor || record->mLinkedSensor->mSensor != sensor)
            continue;
        // If the adapter record has no sensor or no interface, the search ends with the sensor's
        // own interface.
        Zelka::IInterface* carrier = record->mSensor ? record->mSensor->GetInterface() : nullptr;
        return carrier ? carrier : own;
    }
    return own;
}

StashedInterface& TorvuLibShim::GetStashedInterface(Zelka::IInterface* interface)
{
    // The lookup creates an empty entry for an unknown interface, so a call made only to look
    // still changes the stash.
    return mStashedConfiguration[interface];
}

QList<Zelka::IInterface*> TorvuLibShim::GetStashedInterfaces() const
{
    // A separate list, so that callers can erase entries while they walk the keys.
    QList<Zelka::IInterface*> keys;
    for (const auto& entry : mStashedConfiguration)
        keys.append(entry.first);
    return keys;
}

void TorvuLibShim::RemoveStashedSensor(Zelka::IInterface* interface, int index)
{
    auto entry = mStashedConfiguration.find(interface);
    if (entry == mStashedConfiguration.end())
        return;
    QList<StashedSensor*>& sensors = entry->second.mSensors;
    // An index outside the list, such as -1 from a failed search, deletes nothing.
    if (index >= 0 && index < sensors.size())
        delete sensors.takeAt(index);
    // Entries do not outlive their last record, so a reference to this list is invalid afterwards.
    // The restore methods rely on this when they test the stash for being empty.
    if (sensors.isEmpty())
        mStashedConfiguration.erase(entry);
}

void TorvuLibShim::RemoveStashedInterface(Zelka::IInterface* interface)
{
    mStashedConfiguration.erase(interface);
}

bool TorvuLibShim::RestoreAdapterFromStashedConfiguration(VLSSensor* adapter)
{
    if (!adapter || !adapter->mSensor || mStashedConfiguration.empty())
        return false;
    Zelka::ISensor* sensor = adapter->mSensor;
    const bool digital = sensor->IsDigitalAdapter();
    if (!digital && !sensor->IsAnalogAdapter())
        return false;
    Zelka::IInterface* own = sensor->GetInterface();
    if (!own)
        return false;
    // Only the interface type and the kind of adapter have to match. The channel is not compared,
    // so the first adapter to return takes the first fitting record.
    const StashedRecord found =
            FindStashedSensor(mStashedConfiguration, InterfaceTypeOf(own), [digital](const StashedSensor& record) {
                return record.mOnDigitalChannel == digital && record.mOnAdapter;
            });
    if (!found.interface)
        return false;
    // Tried once: the record goes whether or not the sensor could be made.
    const StashedSensor taken = *mStashedConfiguration.at(found.interface).mSensors.at(found.index);
    // The copy was made because this deletes the record. Deleting before the adapt keeps hardware
    // events raised by it from finding the record again.
    RemoveStashedSensor(found.interface, found.index);
    ExperimentUID created;
    if (AdaptSensor(adapter, taken.mSensorID, GainValueOfIndex(taken.mGain), taken.mOnChannel3, created))
        SetTimerConstants(taken.mSensorID, created, taken.mConstants);
    // True means that a record was used up, not that the sensor was created.
    return true;
}

bool TorvuLibShim::RestoreChannelFromStashedConfiguration(Zelka::IInterfaceChannel* channel)
{
    if (!channel || mStashedConfiguration.empty())
        return false;
    Zelka::IInterface* interface = channel->GetInterface();
    if (!interface)
        return false;
    const int number = channel->GetChannelID();
    const int type = InterfaceTypeOf(interface);
    // The universal interface's digital port is one page channel.
    const int target = (type == ZData::InterfaceType::HaldaUniversal && (number == 6 || number == 7)) ? 198 : number;
    // The search uses the channel's own number and the adapt uses the target: number 7 on a
    // universal interface matches a record with index 7 but is restored to 198.
    const StashedRecord found =
            FindStashedSensor(mStashedConfiguration, type, [number](const StashedSensor& record) {
                return record.mChannelIndex == number && !record.mOnAdapter && record.mOnDigitalChannel;
            });
    if (!found.interface)
        return false;
    const StashedSensor taken = *mStashedConfiguration.at(found.interface).mSensors.at(found.index);
    RemoveStashedSensor(found.interface, found.index);
    ExperimentUID created;
    if (AdaptSensor(target, taken.mSensorID, GainValueOfIndex(taken.mGain), created))
        SetTimerConstants(taken.mSensorID, created, taken.mConstants);
    return true;
}

bool TorvuLibShim::RestoreInterfaceAnalogChannels(Zelka::IInterface* interface)
{
    if (!interface || mStashedConfiguration.empty())
        return false;
    const int type = InterfaceTypeOf(interface);
    for (Zelka::IInterface* key : GetStashedInterfaces()) {
        auto entry = mStashedConfiguration.find(key);
        if (entry == mStashedConfiguration.end() || entry->second.mInterfaceType != type)
            continue;
        bool restored = false;
        // A copy: the adapt may raise hardware events while the list is walked.
        const QList<StashedSensor*> records = entry->second.mSensors;
        // Walks from the newest record to the oldest.
        for (int i = records.size() - 1; i >= 0; --i) {
            StashedSensor* record = records.at(i);
            // An earlier adapt may have removed the entry or this record. Contains compares
            // pointers only, so a deleted record is not dereferenced before it is skipped.
            auto current = mStashedConfiguration.find(key);
            if (current == mStashedConfiguration.end() || !current->second.mSensors.contains(record))
                continue;
            if (record->mOnDigitalChannel || record->mOnAdapter)
                continue;
            int channel = record->mChannelIndex;
            // On the universal interface AdaptSensor takes analog channels 2 and 3 as 98 and 99.
            // Other numbers pass unchanged.
            if (type == ZData::InterfaceType::HaldaUniversal && channel == 2)
                channel = 98;
            else if (type == ZData::InterfaceType::HaldaUniversal && channel == 3)
                channel = 99;
            ExperimentUID created;
            const int sensorId = record->mSensorID;
            const int gain = GainValueOfIndex(record->mGain);
            if (!AdaptSensor(channel, sensorId, gain, created))
                continue; // kept for a later connect
            restored = true;
            // Looked up again because the adapt may have changed the stash. If the record is
            // already gone, its index is -1 and the removal does nothing.
            current = mStashedConfiguration.find(key);
            if (current != mStashedConfiguration.end())
                RemoveStashedSensor(key, current->second.mSensors.indexOf(record));
        }
        // Stops after the first stashed interface that gave back at least one sensor, so records
        // of a second one of the same type wait for the next call.
        if (restored)
            return true;
    }
    return false;
}

void TorvuLibShim::RemoveConflictingStashedSensors()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (mStashedConfiguration.empty() || !hardware)
        return;
    bool timerPresent = false;
    int timerId = 0;
    bool configuredAdapterPresent = false;
    for (Zelka::ISensor* sensor : hardware->GetSensors()) {
        if (!sensor)
            continue;
        // The datasheet attribute, not the timer group.
        if (sensor->IsDatasheetPhotogateTimer()) {
            timerPresent = true;
            // With several timers present, the id of the last one counts.
            timerId = sensor->GetSensorID();
        } else if (sensor->IsAnalogAdapter() && sensor->GetSensorID() != ZData::SensorID::AnalogAdapter) {
            // An adapter that still has the plain AnalogAdapter id has no sensor chosen and
            // conflicts with nothing.
            configuredAdapterPresent = true;
        }
    }
    if (!timerPresent && !configuredAdapterPresent)
        return;
    for (Zelka::IInterface* key : GetStashedInterfaces()) {
        QList<StashedSensor*>& sensors = mStashedConfiguration.at(key).mSensors;
        // Backwards, so that removing a record does not shift those still to be visited.
        for (int i = sensors.size() - 1; i >= 0; --i) {
            const StashedSensor* record = sensors.at(i);
            const int kind = record->mInterfaceType;
            const bool analog = kind == ZData::InterfaceType::AnalogAdapter
                                || (kind == ZData::InterfaceType::HaldaUniversal && !record->mOnDigitalChannel);
            const bool digital = kind == ZData::InterfaceType::DigitalAdapters
                                 || (kind == ZData::InterfaceType::HaldaUniversal && record->mOnDigitalChannel);
            // Any configured adapter drops all analog records. A timer spares digital records with
            // its own id: with timer 5 present, a record for 5 stays and one for 7 goes.
            if ((analog && configuredAdapterPresent) || (digital && timerPresent && record->mSensorID != timerId))
                delete sensors.takeAt(i);
        }
        if (sensors.isEmpty())
            mStashedConfiguration.erase(key);
    }
}
