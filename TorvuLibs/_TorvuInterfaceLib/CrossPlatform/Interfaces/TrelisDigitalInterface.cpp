/*
 * Keeps one entry per digital adapter, made of the adapter and the input channels created for it,
 * and lists those channels together in mChannels. The entries are the master copy: adding or
 * removing an adapter changes them first and then rebuilds the flat list in entry order. Input
 * channels are created, owned and deleted here, while adapters and the sensors on the inputs are
 * only pointed to. Lookups go from an adapter to its channels or from a channel back to its
 * adapter and input position.
 */
#include "Interfaces/TrelisDigitalInterface.h"

#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuSensor.h"

TrelisDigitalInterface::TrelisDigitalInterface()
{
    mInterfaceType = ZData::InterfaceType::DigitalAdapters;
}

// Leaves mChannels empty before the base class destructor runs, so that no deleted channel is
// still listed.
TrelisDigitalInterface::~TrelisDigitalInterface()
{
    ClearAllInputs();
}

int TrelisDigitalInterface::InputCount(int sensorId)
{
    if (ZData::SensorID::IsFourInputDigitalAdapter(sensorId))
        return 4;
    if (ZData::SensorID::IsTwoInputDigitalAdapter(sensorId))
        return 2;
    return 0;
}

// Channel ids count up and are not reused: a four-input adapter added first gets 0 to 3 and a
// two-input one then gets 4 and 5. If the first is removed and added again it gets 6 to 9, so an
// id is not an index into mChannels. A sensor id with no inputs gives an entry without channels.
TrelisDigitalInterface::Entry TrelisDigitalInterface::MakeEntry(TorvuSensor* adapter)
{
    Entry entry;
    entry.mAdapter = adapter;
    const int inputs = InputCount(adapter->GetSensorID());
    for (int i = 0; i < inputs; ++i) {
        auto* channel = new TorvuInterfaceChannel();
        channel->mInterface = this;
        channel->mChannelID = mNextChannelID++;
        channel->mChannelType = Zelka::ChannelType::Trelis;
        channel->mConnected = true;
        entry.mInputs.append(channel);
    }
    return entry;
}

void TrelisDigitalInterface::RebuildChannelList()
{
    mChannels.clear();
    for (const Entry& entry : qAsConst(mEntries))
        mChannels += entry.mInputs;
}

void TrelisDigitalInterface::Insert(TorvuSensor* adapter, int index)
{
    if (!adapter || GetAdapterIndex(adapter) >= 0)
        return;
    const bool first = mEntries.isEmpty();
    // A position outside the list is clamped: with two entries, 7 becomes 2 and -1 becomes 0.
    mEntries.insert(qBound(0, index, mEntries.size()), MakeEntry(adapter));
    RebuildChannelList();
    // The pseudo-interface announces itself with its first adapter.
    TorvuHardware* hardware = TorvuHardware::Instance();
    // Raised after the rebuild, so listeners see the new channels. It is raised again if the list
    // has been emptied and an adapter is added anew.
    if (first && hardware && hardware->InterfaceAdded.HasDelegates()) {
        Zelka::InterfaceEventArgs args(this);
        hardware->InterfaceAdded.Raise(*hardware, args);
    }
}

void TrelisDigitalInterface::AddAdapter(TorvuSensor* adapter, int)
{
    Insert(adapter, mEntries.size());
}

void TrelisDigitalInterface::AddAdapterAtPosition(TorvuSensor* adapter, int position)
{
    Insert(adapter, position);
}

void TrelisDigitalInterface::RemoveAdapter(TorvuSensor* adapter)
{
    const int index = GetAdapterIndex(adapter);
    if (index < 0)
        return;
    Entry entry = mEntries.takeAt(index);
    // Rebuilt before the channels are deleted, so the flat list never points to a freed one.
    // Whether inputs are in use is not checked here; CanRemoveAdapter tells that.
    RebuildChannelList();
    qDeleteAll(entry.mInputs);
}

int TrelisDigitalInterface::GetAdapterIndex(TorvuSensor* adapter) const
{
    for (int i = 0; i < mEntries.size(); ++i) {
        if (adapter && mEntries[i].mAdapter == adapter)
            return i;
    }
    return -1;
}

TorvuSensor* TrelisDigitalInterface::GetDigitalAdapterForSensor(Zelka::IInterfaceChannel* channel, int& position)
{
    for (const Entry& entry : qAsConst(mEntries)) {
        // A channel of another class casts to null, which no entry holds, so it is not found and
        // position keeps the caller's value.
        const int at = entry.mInputs.indexOf(dynamic_cast<TorvuInterfaceChannel*>(channel));
        if (channel && at >= 0) {
            position = at;
            return entry.mAdapter;
        }
    }
    return nullptr;
}

TorvuSensor* TrelisDigitalInterface::GetDigitalAdapterForSensor(Zelka::IInterfaceChannel* channel)
{
    int position = 0;
    return GetDigitalAdapterForSensor(channel, position);
}

TorvuSensor* TrelisDigitalInterface::GetAdapterAtChannel(int channelId, int& position)
{
    for (const Entry& entry : qAsConst(mEntries)) {
        for (int i = 0; i < entry.mInputs.size(); ++i) {
            if (entry.mInputs[i]->mChannelID == channelId) {
                position = i;
                return entry.mAdapter;
            }
        }
    }
    return nullptr;
}

Zelka::InterfaceChannelCollection TrelisDigitalInterface::GetChannelsForDigitalAdapter(TorvuSensor* adapter) const
{
    Zelka::InterfaceChannelCollection channels;
    const int index = GetAdapterIndex(adapter);
    if (index >= 0) {
        for (TorvuInterfaceChannel* channel : mEntries[index].mInputs)
            channels.append(channel);
    }
    return channels;
}

TorvuInterfaceChannel* TrelisDigitalInterface::GetInputChannel(TorvuSensor* adapter, int input) const
{
    const int index = GetAdapterIndex(adapter);
    if (index < 0 || input < 0 || input >= mEntries[index].mInputs.size())
        return nullptr;
    return mEntries[index].mInputs[input];
}

TorvuInterfaceChannel* TrelisDigitalInterface::GetFreeChannel() const
{
    for (TorvuInterfaceChannel* channel : mChannels) {
        if (!channel->mSensor && channel->mDigitalProbeID == 0)
            return channel;
    }
    return nullptr;
}

bool TrelisDigitalInterface::CanRemoveAdapter(TorvuSensor* adapter) const
{
    const int index = GetAdapterIndex(adapter);
    // An adapter that is not held has no inputs here that could block its removal.
    if (index < 0)
        return true;
    for (TorvuInterfaceChannel* channel : mEntries[index].mInputs) {
        if (channel->mSensor || channel->mDigitalProbeID != 0)
            return false;
    }
    return true;
}

bool TrelisDigitalInterface::HasProbeUnassociatedWithAdapter(TorvuSensor* adapter) const
{
    for (const Entry& entry : mEntries) {
        // With a null adapter no entry is skipped, since Insert refuses null adapters.
        if (entry.mAdapter == adapter)
            continue;
        for (TorvuInterfaceChannel* channel : entry.mInputs) {
            if (channel->mSensor || channel->mDigitalProbeID != 0)
                return true;
        }
    }
    return false;
}

void TrelisDigitalInterface::ClearChannel(TorvuSensor* sensor)
{
    if (!sensor)
        return;
    bool held = false;
    for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
        if (channel->mSensor == sensor) {
            channel->SetSensor(nullptr);
            held = true;
        }
    }
    // Done once after the loop, because one sensor can hold several inputs. The sensor itself is
    // not deleted here.
    if (held)
        sensor->RemoveAllMeasurements(false);
}

void TrelisDigitalInterface::ClearAllInputs()
{
    for (Entry& entry : mEntries) {
        // Unlike ClearChannel, this detaches the sensors by plain assignment and does not remove
        // their measurements.
        for (TorvuInterfaceChannel* channel : qAsConst(entry.mInputs))
            channel->mSensor = nullptr;
        qDeleteAll(entry.mInputs);
    }
    mEntries.clear();
    mChannels.clear();
}

void TrelisDigitalInterface::RemoveTimersForDigitalAdapter(TorvuSensor* adapter)
{
    const int index = GetAdapterIndex(adapter);
    if (index < 0)
        return;
    for (TorvuInterfaceChannel* channel : mEntries[index].mInputs)
        channel->ClearCustomTimers();
}
