/*
 * Keeps an interface's list of channels and the sensors and outputs placed on them, and gives the
 * default behaviour that device classes override. The list is built from a datasheet, and most
 * lookups then walk it and compare pointers, so a channel of another interface is refused. Sensors
 * and outputs move on and off channels through the remove and restore methods, which tell the rest
 * of the program through events on the shared TorvuHardware object. Links to devices are reached
 * only through virtual getters and setters, so connection checks and firmware lookups here work
 * with whichever driver a subclass holds.
 */
#include "Interfaces/TorvuInterface.h"

#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Outputs/TorvuOutput.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuSensor.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Zelka/IHardwareAccessory.h"

#include <QDomElement>
#include "Threads/ZMutex.h"
#include <QUuid>

#include <algorithm>
#include <utility>

TorvuInterface::TorvuInterface() : mUniqueID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID()) {}

// mChannels holds raw pointers, so the vector's own destruction would free neither the channels
// nor their outputs.
TorvuInterface::~TorvuInterface()
{
    DeleteChannels();
}

// Frees outputs before the channels that point to them. Sensors on the channels are not deleted
// here. The list ends up empty, so a second call does nothing.
void TorvuInterface::DeleteChannels()
{
    for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
        delete dynamic_cast<TorvuOutput*>(channel->mOutput);
        channel->mOutput = nullptr;
    }
    qDeleteAll(mChannels);
    mChannels.clear();
}

void TorvuInterface::BuildFromDatasheet(ZData::InterfaceType::Enum type)
{
    // The type is recorded and the old channels go before the lookup, so a type without a
    // datasheet leaves the interface with its type set and no channels.
    mInterfaceType = type;
    DeleteChannels();
    QDomElement datasheet;
    if (!DatasheetManager::instance()->GetInterfaceDatasheet(int(type), datasheet))
        return;
    ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
    // A missing attribute reads as an empty string, which toInt() turns into 0, so both flags are
    // off unless the datasheet sets them.
    mMutuallyExclusive = datasheet.attribute(QStringLiteral("MutuallyExclusive")).toInt() != 0;
    mHasSensorDisplayOrder = datasheet.attribute(QStringLiteral("HasSensorDisplayOrder")).toInt() != 0;
    for (QDomElement e = datasheet.firstChildElement(QStringLiteral("Channel")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Channel"))) {
        auto* channel = new TorvuInterfaceChannel();
        channel->mInterface = this;
        channel->mChannelID = e.attribute(QStringLiteral("ID")).toInt();
        if (mHasSensorDisplayOrder && e.hasAttribute(QStringLiteral("SensorDisplayOrder")))
            channel->mSensorDisplayOrder = e.attribute(QStringLiteral("SensorDisplayOrder")).toInt();
        channel->mPlugDetect = e.attribute(QStringLiteral("PlugDetect")).toInt() != 0;
        // Without plug detection nothing would report a connection, so such a channel counts as
        // connected from the start; one with detection starts disconnected.
        channel->mConnected = !channel->mPlugDetect;
        channel->mChannelType = Zelka::ChannelType::FromText(e.attribute(QStringLiteral("Type")));
        const QString idTag = e.attribute(QStringLiteral("ChannelIDTag"));
        // The channel's ID text comes from the tag if there is one, otherwise from the localized
        // qualifier, which is also marked as a title. With neither, the channel becomes
        // non-assignable.
        if (!idTag.isEmpty()) {
            channel->mChannelIDString = idTag;
        } else {
            const QString qualifier = e.attribute(QStringLiteral("ChannelQualifier"));
            const QString localized = qualifier.isEmpty() ? QString() : strings->GetLocalizedInterfaceName(qualifier);
            if (localized.isEmpty()) {
                channel->mAssignable = false;
            } else {
                channel->mChannelIDString = localized;
                channel->mIDStringIsTitle = true;
            }
        }
        QString name = strings->GetLocalizedInterfaceName(e.attribute(QStringLiteral("NameTag")));
        const int ordinal = e.attribute(QStringLiteral("Ordinal")).toInt();
        // A missing ordinal reads as 0 and leaves the name as it is. With ordinal 2, a name such
        // as "Port %1" becomes "Port 2". The marker is checked first because QString::arg warns
        // when there is nothing to replace.
        if (ordinal != 0 && name.contains(QLatin1String("%1")))
            name = name.arg(ordinal);
        channel->mChannelName = name;
        mChannels.append(channel);
    }
}

// Builds a new list of the same channel pointers under their interface type; the channels stay
// owned by this object.
Zelka::InterfaceChannelCollection TorvuInterface::Channels() const
{
    Zelka::InterfaceChannelCollection channels;
    channels.reserve(mChannels.size());
    for (TorvuInterfaceChannel* channel : mChannels)
        channels.append(channel);
    return channels;
}

QString TorvuInterface::GetDeviceKey() const
{
    return QUuid(mUniqueID).toString();
}

bool TorvuInterface::HasQualifiedName() const
{
    if (mQualifierString.isEmpty())
        return false;
    // A subtyped device qualifies with whatever non-empty qualifier it has. Otherwise only the
    // length and the hyphen count: "123-456" has 7 characters with '-' at index 3 and passes,
    // while "1234-56" fails.
    if (mSubType != ZData::InterfaceSubType::None)
        return true;
    return mQualifierString.size() == 7 && mQualifierString.at(3) == QLatin1Char('-');
}

Zelka::SensorCollection TorvuInterface::GetSensors() const
{
    TorvuSensorVector sensors;
    GetConnectedSensors(sensors);
    Zelka::SensorCollection list;
    list.reserve(sensors.size());
    for (TorvuSensor* sensor : qAsConst(sensors))
        list.append(sensor);
    return list;
}

// Filters the list from the virtual overload without arguments, so a subclass that overrides that
// one gets this selection too. The base list is empty, and null entries are skipped.
HardwareAccessoryCollection TorvuInterface::GetAccessories(Zelka::AccessoryDeviceType::Enum type) const
{
    HardwareAccessoryCollection matching;
    for (Zelka::IHardwareAccessory* accessory : GetAccessories()) {
        if (accessory && accessory->GetAccessoryDeviceType() == type)
            matching.append(accessory);
    }
    return matching;
}

bool TorvuInterface::IsTrelisInterface() const
{
    return IsTrelisInterfaceType(mInterfaceType);
}

bool TorvuInterface::IsTrelisInterfaceType(ZData::InterfaceType::Enum type)
{
    return ZData::DescribeInterfaceType(type).Has(ZData::InterfaceTypeInfo::Trelis);
}

// Being on a channel is enough to be listed; mConnected is not consulted here, unlike in
// IsSensorConnected.
void TorvuInterface::GetConnectedSensors(TorvuSensorVector& sensors) const
{
    sensors.clear();
    QVector<TorvuInterfaceChannel*> ordered = mChannels;
    // Sorts a copy, so mChannels keeps its positions, which other methods take as channel numbers.
    // The sort is stable: channels A, B, C with orders 2, 1, 1 come out as B, C, A.
    if (mHasSensorDisplayOrder)
        std::stable_sort(ordered.begin(), ordered.end(), [](TorvuInterfaceChannel* a, TorvuInterfaceChannel* b) {
            return a->mSensorDisplayOrder < b->mSensorDisplayOrder;
        });
    for (TorvuInterfaceChannel* channel : qAsConst(ordered)) {
        auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
        // A sensor may sit on several channels; it is listed once, at the place of its first
        // channel.
        if (sensor && !sensors.contains(sensor))
            sensors.append(sensor);
    }
}

TorvuInterfaceChannel* TorvuInterface::GetSensorChannel(TorvuSensor* sensor) const
{
    for (TorvuInterfaceChannel* channel : mChannels) {
        // The null test matters: a null sensor would otherwise match the first empty channel. For
        // a sensor on several channels the first in the list is returned.
        if (sensor && channel->mSensor == sensor)
            return channel;
    }
    return nullptr;
}

// The given pointer is only compared, not dereferenced, so null or another interface's channel
// simply gives false.
bool TorvuInterface::IsSensorConnected(Zelka::IInterfaceChannel* channel) const
{
    for (TorvuInterfaceChannel* own : mChannels) {
        if (own == channel)
            return own->mSensor && own->mConnected;
    }
    return false;
}

bool TorvuInterface::SupportsHardwareTrigger(const TorvuMeasurement*, bool* out)
{
    if (out)
        *out = false;
    return false;
}

ZData::InterfaceType::Enum TorvuInterface::ProductIDToIfaceID(int productId)
{
    // The wired interfaces; a wireless device's product id is its type, which the caller reads by the range.
    for (const ZData::InterfaceTypeInfo& row : ZData::InterfaceTypeRows::kRows)
        if (row.Has(ZData::InterfaceTypeInfo::FoundByProductID) && row.productId == productId)
            return row.type;
    return ZData::InterfaceType::NoInterface;
}

TorvuInterfaceChannel* TorvuInterface::GetOutputChannel(TorvuOutput* output) const
{
    for (TorvuInterfaceChannel* channel : mChannels) {
        if (output && channel->mOutput == output)
            return channel;
    }
    return nullptr;
}

bool TorvuInterface::StartSampling(int)
{
    return true;
}

void TorvuInterface::StopSampling() {}

void TorvuInterface::EnableAutoOutputs(int first, int last, bool enable)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    // During a trigger restart the outputs keep their present state instead of being switched off
    // and on again.
    if (hardware && hardware->mTriggerState.mRestarting)
        return;
    for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
        // Both ends of the range are included, and it is compared with channel ids, not list
        // positions.
        if (channel->mChannelID < first || channel->mChannelID > last)
            continue;
        auto* output = dynamic_cast<TorvuOutput*>(channel->mOutput);
        if (!output || output->GetOutputEnabledType() != Zelka::OutputEnabledType::Automatic)
            continue;
        // The reset comes before the output is enabled, so that it starts from zero. It is not
        // done when disabling.
        if (enable && output->GetZeroOnAutoEnable())
            output->ResetToZeroForAuto();
        output->SetOutputEnabled(enable);
    }
}

// Detaches through the virtual setters, so a subclass that overrides one clears its own pointer.
// The drivers are not deleted here, and a BLE link is not touched.
void TorvuInterface::ResetInterface()
{
    SetUsbDriver(nullptr);
    SetSerialDriver(nullptr);
}

bool TorvuInterface::IsConnectedToHardware() const
{
    return GetUsbDriver() || GetSerialDriver() || GetBLEDriver();
}

bool TorvuInterface::ConnectToHardware(const QString& address)
{
    // Without a link of its own the base reaches no device by address.
    return address.isEmpty() && IsConnectedToHardware();
}

bool TorvuInterface::RemoveSensor(Zelka::IInterfaceChannel* channel, bool keep, bool disconnect,
                                  Zelka::IInterfaceChannel*)
{
    if (!channel)
        return false;
    auto* sensor = dynamic_cast<TorvuSensor*>(channel->GetSensor());
    if (!sensor)
        return false;
    // Clears the sensor from all the channels it occupies, not just the given one, and notes them
    // so that the removed list knows where it was.
    Zelka::InterfaceChannelCollection used;
    for (TorvuInterfaceChannel* own : qAsConst(mChannels)) {
        if (own->mSensor == sensor) {
            used.append(own);
            own->SetSensor(nullptr);
        }
    }
    sensor->mChannels.clear();
    TorvuHardware* hardware = TorvuHardware::Instance();
    // An unplugged sensor keeps its measurements and waits in the unconnected list. Otherwise the
    // measurements are removed first, with keep passed on, and the sensor goes to the removed list
    // with its former channels.
    if (disconnect) {
        hardware->AddUnconnectedSensor(sensor);
    } else {
        sensor->RemoveAllMeasurements(keep);
        hardware->MoveSensorToRemovedList(sensor, used);
    }
    // The events are raised last, when the sensor is off its channels and in its new list, so
    // listeners see the finished state.
    Zelka::SensorEventArgs removed(sensor);
    hardware->SensorRemoved.Raise(*hardware, removed);
    Zelka::SensorEventArgs renamed(sensor);
    hardware->ChannelIDNameChanged.Raise(*hardware, renamed);
    NotifySensorMaxSampleRateChanged(sensor);
    return true;
}

void TorvuInterface::NotifySensorMaxSampleRateChanged(TorvuSensor* sensor)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    // With no listeners there is nothing to tell, so the event arguments are not built.
    if (!hardware || !sensor || !hardware->SensorMaxSampleRateChanged.HasDelegates())
        return;
    Zelka::SensorEventArgs args(sensor);
    hardware->SensorMaxSampleRateChanged.Raise(*hardware, args);
}

bool TorvuInterface::RestoreSensor(TorvuSensor* sensor, const Zelka::InterfaceChannelCollection& channels)
{
    if (!sensor)
        return false;
    bool placed = false;
    for (Zelka::IInterfaceChannel* channel : channels) {
        auto* own = dynamic_cast<TorvuInterfaceChannel*>(channel);
        // Channels of other interfaces are skipped rather than failing the call; one channel of
        // our own is enough to succeed. If none fits, the sensor's interface and measurements are
        // left alone.
        if (!own || !mChannels.contains(own))
            continue;
        own->SetSensor(sensor);
        // Keeps a channel from appearing twice in the sensor's own list.
        if (!sensor->mChannels.contains(own))
            sensor->mChannels.append(own);
        placed = true;
    }
    if (!placed)
        return false;
    // The owner is set before the measurements are restored and the events raised, so both find
    // the sensor already on this interface.
    sensor->SetInterface(this);
    sensor->RestoreAllMeasurements();
    TorvuHardware* hardware = TorvuHardware::Instance();
    Zelka::SensorEventArgs args(sensor);
    hardware->ChannelIDNameChanged.Raise(*hardware, args);
    NotifySensorMaxSampleRateChanged(sensor);
    return true;
}

Zelka::OutputCollection TorvuInterface::Outputs() const
{
    Zelka::OutputCollection outputs;
    for (TorvuInterfaceChannel* channel : mChannels) {
        if (channel->mChannelType == Zelka::ChannelType::Output && channel->mOutput)
            outputs.append(channel->mOutput);
    }
    return outputs;
}

bool TorvuInterface::AppendOutputChannel(Zelka::OutputDeviceType::Enum type, bool)
{
    auto* channel = new TorvuInterfaceChannel();
    channel->mInterface = this;
    // Read before the append, so the id equals the new channel's position: with 3 channels
    // present, the new one gets id 3.
    channel->mChannelID = mChannels.size();
    channel->mChannelType = Zelka::ChannelType::Output;
    channel->mConnected = true;
    auto* output = new TorvuOutput(type);
    output->SetOwner(this);
    channel->mOutput = output;
    mChannels.append(channel);
    return true;
}

bool TorvuInterface::RemoveOutput(Zelka::IInterfaceChannel* channel, bool keep)
{
    auto* own = dynamic_cast<TorvuInterfaceChannel*>(channel);
    // A null channel fails the cast and is refused here, as are a channel of another interface and
    // one without an output.
    if (!own || !mChannels.contains(own) || !own->mOutput)
        return false;
    own->RemoveOutput();
    if (!keep) {
        delete dynamic_cast<TorvuOutput*>(own->mOutput);
        own->mOutput = nullptr;
    }
    return true;
}

bool TorvuInterface::RestoreOutput(TorvuOutput* output, Zelka::IInterfaceChannel* channel)
{
    auto* own = dynamic_cast<TorvuInterfaceChannel*>(channel);
    if (!output || !own || !mChannels.contains(own))
        return false;
    own->mOutput = output;
    output->SetOwner(this);
    TorvuHardware* hardware = TorvuHardware::Instance();
    Zelka::OutputChangedEventArgs args(this, output->IsOutputEnabled());
    // Raised once the output is on its channel and has its owner. The output itself is the sender,
    // and the arguments carry its current enabled state.
    hardware->OutputAdded.Raise(*output, args);
    return true;
}

TorvuFirmwareDevice* TorvuInterface::FindFirmwareRecord() const
{
    TorvuFirmwareMgr* firmware = TorvuFirmwareMgr::Instance();
    // The record found through the USB driver takes precedence; the BLE driver is tried only when
    // there is none.
    TorvuFirmwareDevice* record = firmware->FindDevice(GetUsbDriver());
    return record ? record : firmware->FindDevice(GetBLEDriver());
}

QString TorvuInterface::GetFirmwareVersion() const
{
    TorvuFirmwareDevice* record = FindFirmwareRecord();
    return record ? record->GetFirmwareVersionString() : QString();
}

// Offered with TorvuInterface's interface; nothing here asks for it yet.
bool TorvuInterface::GetFirmwareInfo(TorvuFirmwareInfoList& info) const
{
    TorvuFirmwareDevice* record = FindFirmwareRecord();
    if (!record)
        return false;
    // The cast assigns only the list part of info, which is why mViaTethra is copied separately. A
    // record without parts still sets both but returns false.
    static_cast<QList<TorvuFirmwareInfo>&>(info) = record->mFirmwareInfo;
    info.mViaTethra = record->mViaTethra;
    return !info.isEmpty();
}

// Offered with TorvuInterface's interface; only the tests ask for it.
bool TorvuInterface::StartFirmwareUpgrade()
{
    TorvuFirmwareDevice* record = FindFirmwareRecord();
    if (!record)
        return false;
    // The state is tested and changed under one lock, so no other holder of it can act in between.
    // Only an idle record moves to kGo; a second call before it is idle again returns false.
    ZMutexLocker lock(&TorvuFirmwareMgr::Instance()->GetLock());
    if (record->mState != TorvuFirmwareDevice::kIdle)
        return false;
    record->mState = TorvuFirmwareDevice::kGo;
    return true;
}
