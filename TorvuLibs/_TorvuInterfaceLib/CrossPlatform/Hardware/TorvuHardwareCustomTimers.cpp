/*
 * Keeps track of which digital channels hold which custom timers, and settles the timers displaced
 * from their channels. Timers are stored on the channels themselves, so finding or removing one
 * means walking the channels of each interface in mInterfaces. For displaced timers,
 * AddUnconnectedCustomTimer saves a record per channel, AddCustomTimersToChannel or
 * RemoveDigitalChannelCustomTimers settles a record and updates a list of placed timers, and
 * ResolveUnconnectedCustomTimers drops the timers missing from that list. The records stay in
 * mUnconnectedCustomTimers until DeleteUnconnectedCustomTimers frees them, so that call belongs at
 * the end. The remaining code handles digital adapters, sensor removal and channel counts.
 */
#include "Hardware/TorvuHardware.h"

#include "Catalogue/DatasheetManager.h"
#include "Channels/TorvuInterfaceChannel.h"
#include "DigitalEvents/TorvuDigitalInterface.h"
#include "Enumerations/ZSensorID.h"
#include "Interfaces/TorvuInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

// Assigned before the adapter's calibration is read, so the caller's constant has a defined value
// even if that read supplies none.
const double kDefaultPhotogateSpacing = 0.015;

bool IsFourInputAdapter(const TorvuSensor* adapter)
{
    return ZData::SensorID::IsFourInputDigitalAdapter(adapter->GetSensorID());
}

} // namespace

// Does not create the interface, so the result is null until GetTorvuDigitalInterface has run
// once.
Zelka::IDigitalInterface* TorvuHardware::GetDigitalInterface() const
{
    return mCustomTimerInterface;
}

TorvuDigitalInterface* TorvuHardware::GetTorvuDigitalInterface()
{
    // Created on first use; later calls share the same object.
    if (!mCustomTimerInterface)
        mCustomTimerInterface = new TorvuDigitalInterface();
    return mCustomTimerInterface;
}

// A channel is listed once for each time it holds the timer: one that holds it twice appears twice
// in the result.
Zelka::InterfaceChannelCollection TorvuHardware::GetChannelsForCustomTimer(Zelka::ICustomTimer* timer)
{
    Zelka::InterfaceChannelCollection channels;
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels)) {
            const int occurrences = channel->GetCustomerTimers().count(timer);
            for (int i = 0; i < occurrences; ++i)
                channels.append(channel);
        }
    }
    return channels;
}

bool TorvuHardware::RemoveCustomTimersOnAllChannels(Zelka::ICustomTimer* timer)
{
    // The channels are collected before anything is removed; afterwards they could no longer be
    // found by their timers, and the event would carry an empty list.
    Zelka::CustomerTimerEventArgs args(timer, GetChannelsForCustomTimer(timer));
    bool removed = false;
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels)) {
            // Counted before the loop, because the calls inside it change the list being counted.
            const int occurrences = channel->GetCustomerTimers().count(timer);
            for (int i = 0; i < occurrences; ++i)
                removed = channel->RemoveCustomTimerMeasurement(timer);
        }
    }
    if (!removed)
        return false;
    CustomTimerRemoved.Raise(*this, args);
    return true;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::RestoreCustomTimersOnAllChannels(Zelka::ICustomTimer* timer,
                                                     const Zelka::InterfaceChannelCollection& channels)
{
    bool restored = false;
    // Walks the channels that exist now rather than the ones passed in, so a channel that has
    // since gone is skipped instead of being dereferenced.
    for (Zelka::IInterfaceChannel* channel : GetTorvuDigitalInterface()->GetAllDigitalChannels()) {
        if (channels.contains(channel))
            restored = static_cast<TorvuInterfaceChannel*>(channel)->AddCustomTimerMeasurement(timer);
    }
    if (!restored)
        return false;
    Zelka::CustomerTimerEventArgs args(timer, channels);
    CustomTimerRestored.Raise(*this, args);
    return true;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::SetDigitalProbeIDToChannel(int probeID, Zelka::IInterfaceChannel* channel)
{
    // The membership test comes before the cast, so a channel that is not one of the digital
    // channels never reaches it.
    if (!channel || !GetTorvuDigitalInterface()->GetAllDigitalChannels().contains(channel))
        return false;
    static_cast<TorvuInterfaceChannel*>(channel)->SetDigitalProbeID(probeID);
    return true;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::IsTimerConstantEditable(QVector<Zelka::IInterfaceChannel*> channels, int sensorID,
                                            int measurementID, double& constant)
{
    // True, meaning editable, is the answer for every case that does not apply. False is returned
    // only when the adapter fixes the spacing, and only then is the constant written.
    if (channels.size() < 2)
        return true;
    if (!channels[0] || !channels[1])
        return true;
    TrelisDigitalInterface* digital = Instance()->GetTrelisDigitalInterface(true);
    int firstPosition = -1;
    int secondPosition = -1;
    TorvuSensor* adapter = digital->GetAdapterAtChannel(channels[0]->GetChannelID(), firstPosition);
    digital->GetAdapterAtChannel(channels[1]->GetChannelID(), secondPosition);
    // Only a pair on the first two positions of a four-input adapter counts; channels at positions
    // 1 and 2, for example, leave the constant editable.
    if (!adapter || !IsFourInputAdapter(adapter) || firstPosition != 0 || secondPosition != 1)
        return true;

    // The element handed to the datasheet manager has to belong to a document, so a scratch one is
    // built to receive the measurements.
    QDomDocument document;
    QDomElement datasheet = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(datasheet);
    DatasheetManager::instance()->GetDatasheet(sensorID, datasheet);
    for (QDomElement child = datasheet.firstChildElement(QStringLiteral("Measurement")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
        // A missing or unreadable attribute converts to 0, so a measurement without the spacing
        // mark is passed over.
        if (child.attribute(QStringLiteral("ID")).toInt(nullptr, 10) != measurementID
            || child.attribute(QStringLiteral("IsPhotogateSpacing")).toInt(nullptr, 10) == 0)
            continue;
        constant = kDefaultPhotogateSpacing;
        digital->ReadPholexCal(adapter, constant);
        return false;
    }
    return true;
}

void TorvuHardware::AddUnconnectedCustomTimer(int channelIndex, TorvuInterfaceChannel* channel)
{
    if (!channel)
        return;
    // The record belongs to mUnconnectedCustomTimers; the timers and the sensor it points to do
    // not belong to the record.
    auto* record = new DigitalTimerChannel;
    record->mProbeID = channel->mDigitalProbeID;
    record->mChannelIndex = channelIndex;
    record->mSensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
    record->mTimers = channel->GetCustomerTimers();
    mUnconnectedCustomTimers.append(record);
}

Zelka::CustomTimerCollection TorvuHardware::FindUnconnectedCustomTimers() const
{
    Zelka::CustomTimerCollection timers;
    for (const DigitalTimerChannel* record : mUnconnectedCustomTimers) {
        for (Zelka::ICustomTimer* timer : record->mTimers) {
            // A timer that spans two channels has two records but is listed once, which the size
            // comparison in ResolveUnconnectedCustomTimers depends on.
            if (!timers.contains(timer))
                timers.append(timer);
        }
    }
    return timers;
}

TorvuInterfaceChannel* TorvuHardware::FindFreeDigitalChannel(TorvuInterface* hardwareInterface) const
{
    if (!hardwareInterface)
        return nullptr;
    for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels)) {
        // Free means no sensor, no probe ID and no timers. The first such channel in channel order
        // is taken.
        if (channel->mChannelType == Zelka::ChannelType::JXDigital && !channel->mSensor
            && channel->mDigitalProbeID == 0 && !channel->HasCustomTimers())
            return channel;
    }
    return nullptr;
}

void TorvuHardware::AddCustomTimersToChannel(TorvuInterfaceChannel* channel, DigitalTimerChannel* record,
                                             Zelka::CustomTimerCollection& placed)
{
    if (!channel || !record)
        return;
    // The probe ID is set inside the loop, so a record without timers leaves the channel
    // untouched. The saved index tells a timer which of its channels is being replaced.
    for (Zelka::ICustomTimer* timer : qAsConst(record->mTimers)) {
        channel->AddCustomTimerMeasurement(timer);
        channel->SetDigitalProbeID(record->mProbeID);
        timer->UpdateInterfaceChannel(record->mChannelIndex, channel);
        if (!placed.contains(timer))
            placed.append(timer);
    }
}

void TorvuHardware::RemoveDigitalChannelCustomTimers(DigitalTimerChannel* record, Zelka::CustomTimerCollection& placed)
{
    if (!record)
        return;
    // Withdraws the timers completely: a timer already placed on one channel for an earlier record
    // is taken off that channel too, so it is not left half connected.
    for (Zelka::ICustomTimer* timer : qAsConst(record->mTimers)) {
        placed.removeOne(timer);
        RemoveCustomTimersOnAllChannels(timer);
    }
}

// Expects both lists to be free of duplicates and placed to be a subset of all. With all holding
// A, B, C and placed holding A, C, sizes 3 and 2 differ, so B is removed and availability is then
// announced for A and C.
void TorvuHardware::ResolveUnconnectedCustomTimers(Zelka::CustomTimerCollection& all,
                                                   Zelka::CustomTimerCollection& placed)
{
    if (all.isEmpty())
        return;
    TorvuDigitalInterface* timers = GetTorvuDigitalInterface();
    if (placed.isEmpty()) {
        for (Zelka::ICustomTimer* timer : qAsConst(all))
            timers->RemoveCustomTimer(timer, false);
        return;
    }
    if (placed.size() < all.size()) {
        for (Zelka::ICustomTimer* timer : qAsConst(all)) {
            if (!placed.contains(timer))
                timers->RemoveCustomTimer(timer, false);
        }
    }
    for (Zelka::ICustomTimer* timer : qAsConst(placed)) {
        if (Zelka::IMeasurement* measurement = timer->GetMeasurement()) {
            Zelka::MeasurementEventArgs args(measurement);
            MeasurementAvailable.Raise(*this, args);
        }
    }
}

// Offered with TorvuHardware's interface; only the tests ask for it.
DigitalTimerChannel* TorvuHardware::GetSecondChannelOfTwoPortTimer(int first, TorvuSensor* sensor, int& index)
{
    // index is written only when a later record has the same sensor. Otherwise the record at first
    // is returned, or null if first is out of range.
    for (int i = first + 1; i < mUnconnectedCustomTimers.size(); ++i) {
        if (i >= 0 && mUnconnectedCustomTimers[i]->mSensor == sensor) {
            index = i;
            return mUnconnectedCustomTimers[i];
        }
    }
    if (first < 0 || first >= mUnconnectedCustomTimers.size())
        return nullptr;
    return mUnconnectedCustomTimers[first];
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::GetHasEnoughDigitalAnalogChannels(ZData::InterfaceType::Enum type)
{
    // Moves the digital adapter interface to the end of mInterfaces, an order that stays in place
    // after the call.
    const int position = mInterfaces.indexOf(mTrelisDigitalInterface);
    if (mTrelisDigitalInterface && position >= 0) {
        mInterfaces.remove(position);
        mInterfaces.append(mTrelisDigitalInterface);
    }
    int digital = 0;
    int analog = 0;
    for (int i = mInterfaces.size() - 1; i >= 0; --i) {
        for (TorvuInterfaceChannel* channel : qAsConst(mInterfaces[i]->mChannels)) {
            // Timers alone occupy a digital channel, while an analog channel counts only with a
            // sensor. Three analog and three digital channels in use, for example, fit Kiral but
            // exceed Kessa's two digital ones.
            const bool used = channel->mSensor || channel->HasCustomTimers();
            if (channel->mChannelType == Zelka::ChannelType::JXDigital && used)
                ++digital;
            else if (channel->mChannelType == Zelka::ChannelType::JXAnalog && channel->mSensor)
                ++analog;
        }
    }
    switch (type) {
    case ZData::InterfaceType::Kiral: return analog <= 3 && digital <= 4;
    case ZData::InterfaceType::Kessa: return analog <= 3 && digital <= 2;
    default: return false;
    }
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::RemoveSensorAndClearAllChannels(Zelka::ISensor* sensor, bool keep)
{
    if (sensor && GetConnectedSensors().contains(sensor)) {
        // Iterates over a copy, since clearing channels may change mInterfaces; the contains check
        // then skips an interface that left the list meanwhile.
        const QVector<TorvuInterface*> interfaces = mInterfaces;
        for (TorvuInterface* hardwareInterface : interfaces) {
            if (!mInterfaces.contains(hardwareInterface))
                continue;
            TorvuSensorVector connected;
            hardwareInterface->GetConnectedSensors(connected);
            const bool holds = std::any_of(connected.begin(), connected.end(),
                                           [sensor](TorvuSensor* held) { return held == sensor; });
            if (!holds)
                continue;
            auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
            if (!torvu)
                return false;
            if (torvu->IsDigitalAdapter()) {
                TrelisDigitalInterface* digital = GetTrelisDigitalInterface(true);
                // The position has to be read while the adapter is still registered, hence before
                // RemoveAdapter.
                mRemovedAdapterPositions[torvu] = digital->GetAdapterIndex(torvu);
                digital->RemoveAdapter(torvu);
            }
            hardwareInterface->RemoveSensorAndClearAllChannels(hardwareInterface->GetSensorChannel(torvu), keep);
        }
        return true;
    }
    // A sensor that is not connected is deleted only if it is in the removed list and the caller
    // does not want it kept.
    if (!sensor || keep)
        return false;
    auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
    if (!torvu || !mRemovedSensors.contains(torvu))
        return false;
    // Taken off the list before the delete, so the list never holds a dangling pointer.
    RemoveSensorFromRemovedList(torvu);
    delete torvu;
    return true;
}

bool TorvuHardware::RemoveTimersFromDigitalAdapter(Zelka::IInterfaceChannel* channel)
{
    if (!channel || !channel->GetInterface())
        return false;
    auto* adapter = dynamic_cast<TorvuSensor*>(channel->GetSensor());
    if (!adapter)
        return false;
    // The result reports that an adapter was found on the channel, not that it had any timers.
    Instance()->GetTrelisDigitalInterface(false)->RemoveTimersForDigitalAdapter(adapter);
    return true;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::RemoveDigitalAdaptersFromDisplacedList()
{
    // Runs backwards so that removing an entry does not shift the ones still to be visited.
    for (int i = mUnconnectedSensors.size() - 1; i >= 0; --i) {
        TorvuSensor* sensor = mUnconnectedSensors[i];
        if (!sensor || !sensor->IsDigitalAdapter())
            continue;
        if (mTrelisDigitalInterface)
            mTrelisDigitalInterface->RemoveAdapter(sensor);
        RemoveUnconnectedSensor(sensor);
    }
}

void TorvuHardware::DeleteUnconnectedCustomTimers()
{
    // Frees the records only, not their timers. The clear must follow, or the list would keep
    // pointers to deleted records.
    qDeleteAll(mUnconnectedCustomTimers);
    mUnconnectedCustomTimers.clear();
}
