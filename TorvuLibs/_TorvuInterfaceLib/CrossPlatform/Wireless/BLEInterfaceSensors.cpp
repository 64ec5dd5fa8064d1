// Wireless interface: sensors from the ids the device reports, and sensors chosen by hand.
#include "Enumerations/ZSensorID.h"
#include "Wireless/BLEInterface.h"

#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuSensor.h"

#include <QDebug>
#include "Threads/ZMutex.h"

using ZData::InterfaceType;

// Tells whether a sensor id belongs to the set that shares one sample rate on the Actuna type;
// GetSensorsWithAssociatedSampleRates requires it of both sensors in a pair.
bool IsAssociativeActunaSensor(int sensorId)
{
    return ZData::SensorID::SharesActunaSampleRate(sensorId);
}

// Returns a copy taken under mReportLock, so a caller can walk it without the lock, though a later
// report may already have changed the original.
QVector<int> BLEInterface::GetReportedSensorIDs() const
{
    ZMutexLocker lock(&mReportLock);
    return mReportedSensorIDs;
}

// The tests read the state through it; the product keeps it to itself.
quint32 BLEInterface::GetRequestedChannels() const
{
    // Bit n stands for channel n, so only channels 0 to 31 can be tracked here.
    ZMutexLocker lock(&mReportLock);
    return mRequestedChannels;
}

// The tests read the state through it; the product keeps it to itself.
quint32 BLEInterface::GetReconnectedChannels() const
{
    ZMutexLocker lock(&mReportLock);
    return mReconnectedChannels;
}

// Only records what the device reported; AddOrRemoveSensors compares the record with the sensors
// in place and acts on it later.
void BLEInterface::OnRecvSensorID(int channel, int id)
{
    {
        ZMutexLocker lock(&mReportLock);
        if (channel < 0 || channel >= mReportedSensorIDs.size())
            return;
        // Channels from 32 up get an empty mask, which avoids an oversized shift. Their id is
        // still stored below, but no flag is kept for them.
        const quint32 bit = channel < 32 ? 1u << channel : 0u;
        // The channel's connected flag is set from this by the next poll.
        mIdReportedChannels |= bit;
        if (id != 0)
            mNonZeroIdChannels |= bit;
        else
            mNonZeroIdChannels &= ~bit;
        // A zero id must not wipe out a sensor chosen by hand. If channel 1 was requested with id
        // 12, a report of 0 leaves both the 12 and the request bit in place. A report of 12 clears
        // the bit and marks the channel as reconnected, and any other non-zero id clears it and
        // replaces the 12.
        if (id != 0 || !(mRequestedChannels & bit)) {
            const int old = mReportedSensorIDs[channel];
            const bool wasRequested = (mRequestedChannels & bit) != 0;
            mReportedSensorIDs[channel] = id;
            mRequestedChannels &= ~bit;
            if (wasRequested && id == old)
                mReconnectedChannels |= bit;
        }
    }
    qDebug("Sensor ID: %d", id);
}

// Brings the sensors in line with the reported ids, channel by channel. mReportLock is held only
// for short reads and writes of the report state, and is free during the add, remove and poll
// calls, so ids can change while a pass runs.
void BLEInterface::AddOrRemoveSensors()
{
    const int type = int(mInterfaceType);
    DatasheetManager* datasheets = DatasheetManager::instance();
    bool added = false;
    // Walks only the channels that exist in both lists, since both are indexed by i.
    const int count = qMin(mChannels.size(), GetReportedSensorIDs().size());
    for (int i = 0; i < count; ++i) {
        TorvuInterfaceChannel* channel = mChannels[i];
        TorvuSensor* sensor = ChannelSensor(i);
        const int current = sensor ? sensor->GetSensorID() : 0;
        int reported = 0;
        {
            ZMutexLocker lock(&mReportLock);
            const quint32 bit = i < 32 ? 1u << i : 0u;
            // The connected flag is left alone until the device has reported something for this
            // channel.
            if (mIdReportedChannels & bit)
                channel->mConnected = (mNonZeroIdChannels & bit) != 0;
            reported = mReportedSensorIDs[i];
            // An older analog sensor reports 221; the sensor chosen for the port stands.
            if (reported == ZData::SensorID::AnalogAdapter && current != 0 && datasheets->IsSensorInGroup(current, 4)) {
                // Writing the current id back makes the two ids equal, so the pass takes the
                // unchanged branch below instead of removing the chosen sensor.
                mReportedSensorIDs[i] = current;
                reported = current;
            }
        }
        // The sensor to poll for connections at the end of this step; it stays null when the
        // channel ends up empty.
        TorvuSensor* ofInterest = nullptr;
        if (reported == current) {
            // The same sensor has come back after being marked as disconnected, so it is revived
            // in place, and the current range is sent again for every channel, not just this one.
            if (sensor && sensor->IsSensorMarkedAsDisconnected() && reported != 0) {
                sensor->mMarkedAsDisconnected = false;
                OnAutoDetectSensorAdded(i, reported, added, false);
                for (int j = 0; j < mChannels.size(); ++j)
                    SendCurrentRange(j, GetCurrentRangeIndex(j));
            }
            ofInterest = sensor;
        } else {
            if (sensor) {
                // A sensor already marked was handled by an earlier pass and is not removed a
                // second time.
                if (sensor->IsSensorMarkedAsDisconnected()) {
                    ofInterest = sensor;
                } else {
                    const bool removed = OnAutoDetectSensorRemoved(i);
                    // Removal can leave the sensor on the channel. It is then marked, which lets a
                    // later report of the same id revive it.
                    if (TorvuSensor* still = ChannelSensor(i)) {
                        still->mMarkedAsDisconnected = true;
                        ofInterest = still;
                    } else {
                        ofInterest = removed ? nullptr : sensor;
                    }
                }
            }
            if (reported != 0) {
                if (TorvuSensor* left = ChannelSensor(i))
                    left->mMarkedAsDisconnected = false;
                // The last argument of the add call is the inverse of this: false for the
                // WirelessSensorAdapter3 type and for Actuna channels 0 to 2, true everywhere
                // else.
                const bool reuse = type == InterfaceType::WirelessSensorAdapter3
                                   || (type == InterfaceType::WirelessActuna && i <= 2);
                added = false;
                OnAutoDetectSensorAdded(i, reported, added, !reuse);
                // Success is judged by whether the channel now holds a sensor, not by the value
                // the call left in added.
                if (TorvuSensor* now = ChannelSensor(i)) {
                    added = true;
                    ofInterest = now;
                    if (now->IsDigitalAdapter())
                        now->SetSamplePeriod(now->GetSamplePeriod(true));
                    RestoreUserCalsFromDevice();
                    RestoreConstantsFromDevice();
                    SendCurrentRange(i, GetCurrentRangeIndex(i));
                    if (type == InterfaceType::WirelessActuna)
                        HandleActunaSensorAdded(now, channel);
                } else {
                    added = false;
                    // Nothing could be added, so the id is cleared. The next pass then compares 0
                    // with an empty channel and does not retry until the device reports again.
                    ZMutexLocker lock(&mReportLock);
                    if (i < mReportedSensorIDs.size())
                        mReportedSensorIDs[i] = 0;
                }
            }
        }
        if (type == InterfaceType::WirelessSensorAdapter3 && ofInterest) {
            ZMutexLocker lock(&mReportLock);
            // The id is read afresh because it may have been cleared or replaced since the start
            // of this step.
            const bool stillReported = i < mReportedSensorIDs.size() && mReportedSensorIDs[i] != 0;
            lock.unlock();
            if (stillReported)
                ofInterest->PollForConnections();
        }
    }
    // The last adding step of the pass decides.
    if (added && mMutuallyExclusive) {
        // Leaves just the sensor on channel 0 turned on, whichever channel was added last.
        for (int i = 0; i < mChannels.size(); ++i) {
            if (TorvuSensor* sensor = ChannelSensor(i))
                sensor->SetSensorTurnedOn(i == 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Sensors chosen by hand

TorvuSensor* BLEInterface::AddSensor(const Zelka::InterfaceChannelCollection& channels, int sensorId,
                                     bool requested, bool flag)
{
    TorvuSensor* sensor = TorvuInterface::AddSensor(channels, sensorId, false, flag);
    // With flag set, the report state stays untouched.
    if (flag)
        return sensor;
    ZMutexLocker lock(&mReportLock);
    for (Zelka::IInterfaceChannel* channel : channels) {
        const int id = channel ? channel->GetChannelID() : -1;
        if (id < 0 || id >= mReportedSensorIDs.size())
            continue;
        // Recording the chosen id keeps the next AddOrRemoveSensors pass from seeing a mismatch
        // and removing the new sensor.
        mReportedSensorIDs[id] = sensorId;
        if (requested && id < 32)
            mRequestedChannels |= 1u << id;
    }
    return sensor;
}

bool BLEInterface::RemoveSensor(Zelka::IInterfaceChannel* channel, bool keep, bool disconnect,
                                Zelka::IInterfaceChannel* hint)
{
    if (!channel)
        return false;
    const int id = channel->GetChannelID();
    {
        // The lock ends with this block, before the base class call.
        ZMutexLocker lock(&mReportLock);
        if (id < 0 || id >= mReportedSensorIDs.size())
            return false;
        const int type = int(mInterfaceType);
        // Clearing the id on these types stops the next pass from adding the removed sensor again,
        // and clearing the request bit lets a later zero report be stored.
        if (type == InterfaceType::WirelessActuna || type == InterfaceType::WirelessSensorAdapter3) {
            mReportedSensorIDs[id] = 0;
            if (id < 32)
                mRequestedChannels &= ~(1u << id);
        }
    }
    return TorvuInterface::RemoveSensor(channel, keep, disconnect, hint);
}

bool BLEInterface::RemoveSensor(Zelka::IInterfaceChannel* channel, Zelka::ISensor* sensor, bool keep)
{
    // A null sensor matches whatever is on the channel; otherwise it must be the one the channel
    // holds.
    if (!channel || (sensor && channel->GetSensor() != sensor))
        return false;
    return RemoveSensor(channel, keep, false, nullptr);
}

bool BLEInterface::RestoreSensor(TorvuSensor* sensor, const Zelka::InterfaceChannelCollection& channels)
{
    if (sensor && mInterfaceType == InterfaceType::WirelessActuna && channels.size() == 1 && channels.first()) {
        const int id = channels.first()->GetChannelID();
        // The id is stored before the base class restores the sensor, and the lock is released at
        // the end of this block.
        ZMutexLocker lock(&mReportLock);
        if (id >= 0 && id < mReportedSensorIDs.size())
            mReportedSensorIDs[id] = sensor->GetSensorID();
    }
    return TorvuInterface::RestoreSensor(sensor, channels);
}

bool BLEInterface::GetPossibleSensors(int channelId, NameValuePairVector& pairs)
{
    const int type = int(mInterfaceType);
    int group = -1;
    if (type == InterfaceType::WirelessActuna) {
        if (channelId == 0 || channelId == 1)
            group = 28;
        else if (channelId == 2)
            group = 29;
        // Overrides the choice above when the channel does not exist: with two channels, id 2
        // first gets group 29 and then drops back to -1.
        if (channelId >= mChannels.size())
            group = -1;
    } else if (type == InterfaceType::WirelessSensorAdapter3 && channelId >= 0 && channelId < mChannels.size()) {
        TorvuSensor* sensor = ChannelSensor(channelId);
        group = sensor && sensor->IsAnalogAdapter() ? 6 : 1;
    }
    if (group >= 0)
        DatasheetManager::instance()->GetSensorSummary(group, pairs);
    // The result is true even when no group applied and pairs was left as it came in.
    return true;
}

Zelka::SensorCollection BLEInterface::GetSensorsWithAssociatedSampleRates(TorvuSensor* sensor)
{
    Zelka::SensorCollection others;
    const int type = int(mInterfaceType);
    if (type == InterfaceType::WirelessAccelerationAltitude) {
        TorvuSensor* s0 = ChannelSensor(0);
        TorvuSensor* s1 = ChannelSensor(1);
        // Each of the two sensors is the other's partner only while both are enabled and on;
        // otherwise the result is empty.
        if (mChannels.size() >= 2 && s0 && s1 && s0->IsSensorEnabledAndOn() && s1->IsSensorEnabledAndOn()) {
            if (sensor == s0)
                others.append(s1);
            else if (sensor == s1)
                others.append(s0);
        }
        return others;
    }
    if (type == InterfaceType::WirelessDiffraction || type == InterfaceType::WirelessProgna
        || type == InterfaceType::WirelessActuna) {
        const bool associative = sensor && IsAssociativeActunaSensor(sensor->GetSensorID());
        for (int i = 0; i < mChannels.size(); ++i) {
            TorvuSensor* other = ChannelSensor(i);
            if (!other || other == sensor)
                continue;
            // On Actuna both sensors must be in the sharing set, while the other two types take
            // every other sensor present.
            if (type == InterfaceType::WirelessActuna
                && !(associative && IsAssociativeActunaSensor(other->GetSensorID())))
                continue;
            others.append(other);
        }
    }
    return others;
}

void BLEInterface::HandleActunaSensorAdded(TorvuSensor* sensor, TorvuInterfaceChannel* channel)
{
    if (!sensor || !channel)
        return;
    const int id = channel->GetChannelID();
    const int own = sensor->GetSensorID();
    if ((id != 0 && id != 1) || !ZData::SensorID::IsActunaMotor(own))
        return;
    TorvuSensor* other = ChannelSensor(id == 0 ? 1 : 0);
    if (!other || !ZData::SensorID::IsActunaMotor(other->GetSensorID()))
        return;
    // Adds as many references as the other motor holds: if it has 3, the new sensor gains 3 on top
    // of its own.
    for (int i = 0; i < other->GetReferenceCount(); ++i)
        sensor->AddReference();
}
