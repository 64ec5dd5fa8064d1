/*
 * Ties one interface port to what is attached to it: a sensor, a digital probe, an output or
 * custom timers. Questions about which sensors fit or are present pass to mInterface, and without
 * one they answer false or -1. Sensor and probe changes are stored in the channel first and then
 * announced through events of the TorvuHardware singleton, so listeners read the new state. The
 * channel holds plain pointers and deletes none of them.
 */
#include "Channels/TorvuInterfaceChannel.h"

#include "Catalogue/NameValuePairVector.h"
#include "DigitalEvents/TorvuDigitalInterface.h"
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TorvuInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuSensor.h"
#include "Strings/QStringHelper.h"
#include "Zelka/IDigitalInterface.h"
#include "Zelka/IOutput.h"

TorvuInterfaceChannel::~TorvuInterfaceChannel()
{
    // The checks let a channel be destroyed when the hardware singleton or its timer interface
    // does not exist. The call matters because the timer interface must not go on using a pointer
    // to a destroyed channel.
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (hardware && hardware->mCustomTimerInterface)
        hardware->mCustomTimerInterface->ForgetChannel(this);
}

int TorvuInterfaceChannel::InterfaceType() const
{
    // Answering 0 without an interface lets the type tests further down compare the result without
    // a null check of their own.
    return mInterface ? int(mInterface->GetInterfaceType()) : 0;
}

Zelka::IInterface* TorvuInterfaceChannel::GetInterface() const
{
    return mInterface;
}

void TorvuInterfaceChannel::SetSensor(Zelka::ISensor* sensor)
{
    mSensor = sensor;
    if (sensor) {
        // A sensor of another class is still stored, but it is not told its interface. The sensor
        // replaced by this call is not notified either.
        if (auto* torvuSensor = dynamic_cast<TorvuSensor*>(sensor))
            torvuSensor->SetInterface(mInterface);
        return;
    }
    TorvuHardware* hardware = TorvuHardware::Instance();
    // mSensor is already null here, so a listener that calls GetSensor on this channel gets null.
    Zelka::SensorClearedEventArgs args(this);
    hardware->SensorCleared.Raise(*hardware, args);
}

Zelka::ISensor* TorvuInterfaceChannel::GetDigitalAdapter(int& position)
{
    TorvuInterface* digital = TorvuHardware::Instance()->GetTrelisDigitalInterface();
    // Adapters are looked up just for channels of the Trelis digital interface itself. On this
    // path position is left as the caller set it.
    if (!digital || digital != mInterface)
        return nullptr;
    return digital->GetDigitalAdapterForSensor(this, position);
}

bool TorvuInterfaceChannel::RemoveOutput()
{
    if (!mOutput)
        return false;
    // The output is switched off before the removal is announced. mOutput itself is kept, which is
    // what allows RestoreOutput to bring the same output back.
    mOutput->SetOutputEnabled(false);
    Zelka::OutputChangedEventArgs args(mInterface, false);
    TorvuHardware::Instance()->OutputRemoved.Raise(*mOutput, args);
    return true;
}

// Offered with TorvuInterfaceChannel's interface; only the tests ask for it.
bool TorvuInterfaceChannel::RestoreOutput()
{
    if (!mOutput)
        return false;
    // The order is the reverse of RemoveOutput: listeners hear of the output before it is enabled.
    Zelka::OutputChangedEventArgs args(mInterface, false);
    TorvuHardware::Instance()->OutputAdded.Raise(*mOutput, args);
    mOutput->SetOutputEnabled(true);
    return true;
}

QString TorvuInterfaceChannel::GetUniqueIDString() const
{
    if (!mInterface)
        return mChannelIDString;
    const QString qualifier = mInterface->GetQualifierString();
    if (qualifier.isEmpty())
        return mChannelIDString;
    // The qualifier stands alone when the interface has a subtype or the channel has no text of
    // its own to join to it.
    if (mInterface->GetSubType() != ZData::InterfaceSubType::None || mChannelIDString.isEmpty())
        return qualifier;
    const int type = InterfaceType();
    // The channel's own text is enough while all probes belong to this device, or when there is no
    // digital interface to ask. Otherwise control falls through to the joined form at the end.
    if (type == ZData::InterfaceType::WirelessPholex) {
        Zelka::IDigitalInterface* timers = TorvuHardware::Instance()->GetDigitalInterface();
        if (!timers || timers->AllProbesBelongToDevice(mInterface, mSensor))
            return mChannelIDString;
    }
    if (type == ZData::InterfaceType::WirelessActuna)
        return mChannelIDString;
    // Both texts go into one arg call, so a percent sign followed by a digit inside the qualifier
    // is not taken for a placeholder.
    return ZHWResourceInfo::Instance()
        ->GetLocalizedInterfaceName(QStringLiteral("IfChanJoin"))
        .arg(qualifier, mChannelIDString);
}

bool TorvuInterfaceChannel::IsSensorOrProbeConnected()
{
    return mInterface ? mInterface->IsSensorConnected(this) : false;
}

// Offered with TorvuInterfaceChannel's interface; nothing here asks for it yet.
bool TorvuInterfaceChannel::GetValidSensors(QVector<int>& ids, QStringList& names)
{
    if (!mInterface)
        return false;
    NameValuePairVector pairs;
    const bool result = mInterface->GetPossibleSensors(mChannelID, pairs);
    // Entries are appended, so whatever the caller's lists already held stays in front. The pairs
    // are copied even when the interface returned false.
    for (const auto& pair : pairs) {
        ids.append(pair.second);
        names.append(pair.first);
    }
    return result;
}

// Offered with TorvuInterfaceChannel's interface; nothing here asks for it yet.
bool TorvuInterfaceChannel::GetPossibleSensors(NameValuePairVector& pairs)
{
    return mInterface ? mInterface->GetPossibleSensors(mChannelID, pairs) : false;
}

bool TorvuInterfaceChannel::AddSensor(int sensorId)
{
    return mInterface && mInterface->AddSensor(this, sensorId, false);
}

void TorvuInterfaceChannel::SetDigitalProbeID(int id)
{
    // Setting the same id again raises no event and does not rebuild the name, even if
    // GetUniqueIDString would now give another text.
    if (id == mDigitalProbeID)
        return;
    mDigitalProbeID = id;
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (id != 0) {
        mProbeName = QStringHelper::BuildDataName(ZHWResourceInfo::Instance()->GetLocalizedSensorName(id),
                                                  GetUniqueIDString(), false, false);
        if (TorvuInterface* digital = hardware->GetTrelisDigitalInterface()) {
            int position = -1;
            TorvuSensor* adapter = digital->GetAdapterAtChannel(mChannelID, position);
            // The name is wrapped in the Pholex format when the channel sits on a photogate
            // adapter at any position but 2.
            if (adapter && adapter->GetSensorID() == ZData::SensorID::PhotogateAdapter && position != 2)
                mProbeName = hardware->GetPholexFormatString().arg(mProbeName);
        }
    } else {
        mProbeName.clear();
    }
    // The id and the name are both final before the event goes out, so listeners can read either.
    // Clearing the probe with 0 is announced in the same way.
    Zelka::ProbeEventArgs args(id, this);
    hardware->DigitalProbeChanged.Raise(*hardware, args);
    if (mInterface)
        mInterface->OnSensorAddedOrRemoved();
}

// Offered with TorvuInterfaceChannel's interface; nothing here asks for it yet.
bool TorvuInterfaceChannel::CanWriteSensorIDToSensor()
{
    return mInterface ? mInterface->CanWriteSensorIDToSensor(mChannelID) : false;
}

// Offered with TorvuInterfaceChannel's interface; only the tests ask for it.
int TorvuInterfaceChannel::ReadSensorIDFromSensor()
{
    return mInterface ? mInterface->ReadSensorIDFromSensor(mChannelID) : -1;
}

// Offered with TorvuInterfaceChannel's interface; nothing here asks for it yet.
bool TorvuInterfaceChannel::WriteSensorIDToSensor(int sensorId)
{
    return mInterface ? mInterface->WriteSensorIDToSensor(mChannelID, sensorId) : false;
}

bool TorvuInterfaceChannel::AddCustomTimerMeasurement(Zelka::ICustomTimer* timer)
{
    // A timer is held once at most; adding it again changes nothing and still returns true.
    if (!mCustomTimers.contains(timer))
        mCustomTimers.append(timer);
    return true;
}

bool TorvuInterfaceChannel::RemoveCustomTimerMeasurement(Zelka::ICustomTimer* timer)
{
    // False means the timer was not in the list.
    return mCustomTimers.removeOne(timer);
}

bool TorvuInterfaceChannel::IsQuentaExpansionPortChannel() const
{
    return IsQuentaExpansionPortAnalogChannel() || IsQuentaExpansionPortDigitalChannel();
}

bool TorvuInterfaceChannel::IsQuentaExpansionPortAnalogChannel() const
{
    if (InterfaceType() != ZData::InterfaceType::QuentaUniversal || mChannelType != Zelka::ChannelType::JXAnalog)
        return false;
    // The ids form two separate runs, 8 to 10 and 45 to 47, so a single range test would let in
    // channels between them.
    switch (mChannelID) {
    case 8:
    case 9:
    case 10:
    case 45:
    case 46:
    case 47:
        return true;
    default:
        return false;
    }
}

bool TorvuInterfaceChannel::IsQuentaExpansionPortDigitalChannel() const
{
    // Both ends of the range count, which gives eight channels. The channel type must match as
    // well as the id.
    return InterfaceType() == ZData::InterfaceType::QuentaUniversal && mChannelType == Zelka::ChannelType::JXDigital
           && mChannelID >= 27 && mChannelID <= 34;
}

// Offered with TorvuInterfaceChannel's interface; only the tests ask for it.
void TorvuInterfaceChannel::SwapCustomTimers(Zelka::IInterfaceChannel* otherChannel)
{
    auto* other = dynamic_cast<TorvuInterfaceChannel*>(otherChannel);
    if (!other || other == this)
        return;
    // The probe is set here before it is cleared there, and each call raises its own
    // DigitalProbeChanged. If the other channel has no probe, this channel keeps the one it has.
    if (other->mDigitalProbeID != 0) {
        SetDigitalProbeID(other->mDigitalProbeID);
        other->SetDigitalProbeID(0);
    }
    // The loop runs over a copy and the source list is emptied first, so an event handler finds
    // the other channel already without timers.
    const Zelka::CustomTimerCollection timers = other->mCustomTimers;
    other->mCustomTimers.clear();
    TorvuHardware* hardware = TorvuHardware::Instance();
    for (Zelka::ICustomTimer* timer : timers) {
        mCustomTimers.append(timer);
        // The timer gets the id of the channel it leaves, to find its references to it, and the
        // channel that takes over. Null entries are moved but not called.
        if (timer)
            timer->UpdateInterfaceChannel(other->mChannelID, this);
        Zelka::ChannelSwappedEventArgs args(other, this);
        hardware->ChannelSwapped.Raise(*hardware, args);
    }
}

bool TorvuInterfaceChannel::IsVisibleAnalogChannel() const
{
    // Kiral and Kessa go by channel type and leave out outputs; the two Universal types go by id
    // alone, whatever the channel type.
    switch (InterfaceType()) {
    case ZData::InterfaceType::Kiral:
    case ZData::InterfaceType::Kessa: return mChannelType == Zelka::ChannelType::JXAnalog && !IsJXAnalogOutput();
    case ZData::InterfaceType::QuentaUniversal: return mChannelID >= 4 && mChannelID <= 7;
    case ZData::InterfaceType::HaldaUniversal: return mChannelID == 2 || mChannelID == 3;
    default:
        return false;
    }
}

bool TorvuInterfaceChannel::IsJXAnalogOutput() const
{
    // The match is on the text of mChannelName and is case-sensitive, so a name with "output" in
    // lower case does not count.
    return mChannelType == Zelka::ChannelType::JXAnalog && mChannelName.contains(QLatin1String("Output"));
}

// Offered with TorvuInterfaceChannels's interface; only the tests ask for it.
TorvuInterfaceChannel* TorvuInterfaceChannels::FindChannel(TorvuSensor* sensor) const
{
    // Without this check a null sensor would match the first channel that has no sensor.
    if (!sensor)
        return nullptr;
    for (TorvuInterfaceChannel* channel : *this) {
        if (channel && channel->mSensor == sensor)
            return channel;
    }
    return nullptr;
}
