// Wireless interface: the cart's accessory port, the accessories chosen by the user, and the output
// settings of every wireless device with outputs.
#include "Wireless/BLEInterface.h"

#include "Hardware/TorvuHardware.h"
#include "Outputs/TorvuOutput.h"
#include "Resources/ZHWResourceInfo.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Wireless/BLEAccessory.h"
#include "Zelka/IHardwareAccessory.h"

using ZData::InterfaceType;

namespace {

using Kind = Zelka::AccessoryDeviceType;
using DeviceType = Zelka::OutputDeviceType;

// Fan and motor are driven through a TorvuOutput on the interface's last channel. They take the
// output path in DetectAccessory, and their map entries are outputs rather than BLEAccessory
// objects.
bool IsOutputAccessory(Kind::Enum type)
{
    return type == Kind::BreezelFan || type == Kind::RotavoMotor;
}

// Launcher and display have no output behind them; a BLEAccessory in the map stands for them.
bool IsPlainAccessory(Kind::Enum type)
{
    return type == Kind::LobrexLauncher || type == Kind::VectrolDisplay;
}

// Maps anything that is not the fan to the motor, so the kind has to pass IsOutputAccessory first,
// as it does at both call sites.
DeviceType::Enum OutputTypeOf(Kind::Enum type)
{
    return type == Kind::BreezelFan ? DeviceType::BreezelFan : DeviceType::RotavoMotor;
}

QString AccessoryName(Kind::Enum type)
{
    return ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(
        type == Kind::BreezelFan ? QStringLiteral("BreezelAccessory") : QStringLiteral("RotavoAccessory"));
}

using OutputEvent = ZEvent<Zelka::IOutput&, Zelka::OutputChangedEventArgs&> Zelka::IZelka::*;
using AccessoryEvent = ZEvent<Zelka::IZelka&, Zelka::AccessoryChangedEventArgs&> Zelka::IZelka::*;

// The event is passed as a pointer to member, so one helper serves the added, connected,
// disconnected and removed events. With no hardware object or no output nothing is raised, and the
// caller's own state change still goes ahead. The output is passed by reference, so it has to be
// alive during the call: raise before deleting.
void RaiseOutput(OutputEvent event, TorvuOutput* output, BLEInterface* owner, bool flag)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (!hardware || !output)
        return;
    Zelka::OutputChangedEventArgs args(owner, flag);
    (hardware->*event).Raise(*output, args);
}

void RaiseAccessory(AccessoryEvent event, BLEInterface* owner, Kind::Enum type)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (!hardware)
        return;
    Zelka::AccessoryChangedEventArgs args(owner, type);
    (hardware->*event).Raise(*hardware, args);
}

// False when a subscriber refuses.
bool AskAccessoryRemoval(BLEInterface* owner, Kind::Enum type)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    // With no hardware object there is nobody to ask, so the removal is allowed.
    if (!hardware)
        return true;
    Zelka::AccessoryQueryEventArgs query(owner, type, true);
    hardware->CanRemoveAccessory.Raise(*hardware, query);
    return query.mAnswer;
}

// The value a setting sends: the level while enabled, 0 while off.
int Level(const TorvuOutput* output)
{
    // The conversion drops the fraction: a level of 2.9 is sent as 2, and 0.9 as 0.
    return output->IsOutputEnabled() ? int(output->GetOutputVoltage()) : 0;
}

// Same rule as Level, applied to the frequency: the whole part while enabled, 0 while off.
int Tone(const TorvuOutput* output)
{
    return output->IsOutputEnabled() ? int(output->GetOutputFrequency()) : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Queries

Zelka::AccessoryDeviceType::Enum BLEInterface::GetAccessoryDeviceType() const
{
    // What the port reported wins over the registered kind. Once the poll has cleared
    // mDetectedAccessory, this falls back to the registered kind, which is how
    // HandleAccessoryUndetected still learns what was unplugged.
    return mDetectedAccessory != 0 ? Kind::Enum(mDetectedAccessory) : mAccessoryDeviceType;
}

bool BLEInterface::InterfaceHasConnectedAccessory() const
{
    // Looks at the registered kind, not the detected one. Both conditions are needed: a kind may
    // stay registered after unplugging, and one chosen by the user may not be plugged in yet.
    return mAccessoryConnected && mAccessoryDeviceType > 0;
}

bool BLEInterface::InterfaceHasOutput() const
{
    // mAccessoryOutputChannel is -1 when no channel is assigned. It is taken from a channel ID but
    // used as an index, so IDs have to match positions in mChannels. The upper bound covers a list
    // that has shrunk since the value was stored.
    return mAccessoryOutputChannel >= 0 && mAccessoryOutputChannel < mChannels.size()
        && mChannels[mAccessoryOutputChannel]->mOutput;
}

HardwareAccessoryCollection BLEInterface::GetAccessories(Zelka::AccessoryDeviceType::Enum type) const
{
    // NoAccessory acts as a wildcard and returns the whole map. For a real kind the result holds
    // one entry at most, and is empty when the kind is absent or stored as null.
    if (type == Kind::NoAccessory)
        return GetAccessories();
    HardwareAccessoryCollection found;
    if (Zelka::IHardwareAccessory* entry = mAccessories.value(type, nullptr))
        found.append(entry);
    return found;
}

HardwareAccessoryCollection BLEInterface::GetAccessories() const
{
    HardwareAccessoryCollection all;
    for (Zelka::IHardwareAccessory* entry : mAccessories) {
        if (entry)
            all.append(entry);
    }
    return all;
}

// Lists outputs that sit on a channel. An accessory output waiting in mAccessories without a
// channel is not included.
Zelka::OutputCollection BLEInterface::Outputs() const
{
    Zelka::OutputCollection outputs;
    for (TorvuInterfaceChannel* channel : mChannels) {
        if (channel->mOutput)
            outputs.append(channel->mOutput);
    }
    return outputs;
}

// ---------------------------------------------------------------------------
// The accessory port in the connection poll

void BLEInterface::OnAccessoryDetected(bool present)
{
    // Just records the port state; PollAccessoryPort acts on it at its next run.
    mAccessoryPortActive = present;
}

void BLEInterface::UndetectAccessory()
{
    if (!InterfaceHasConnectedAccessory())
        return;
    // The accessory goes first, then its output. The first call clears mAccessoryConnected, so
    // repeated polls of an empty port stop at the check above and raise no further events.
    HandleAccessoryUndetected();
    if (InterfaceHasOutput())
        HandleAccessoryOutputUndetected();
}

// Turns the port state into detect and undetect calls. An empty port clears the detected kind; an
// active one is identified once, and the answer is kept until the port is seen inactive. A
// connected accessory therefore costs no further identify commands.
void BLEInterface::PollAccessoryPort()
{
    if (mInterfaceType != InterfaceType::WirelessRoverly)
        return;
    if (!mAccessoryPortActive) {
        // Cleared before UndetectAccessory so that GetAccessoryDeviceType falls back to the
        // registered kind, and so that the next active poll identifies the port afresh.
        mDetectedAccessory = 0;
        UndetectAccessory();
        return;
    }
    if (mDetectedAccessory == 0) {
        quint8 identify[4] = {0xA5, 0x00, 0x00, 0x00};
        // The reply arrives in the same buffer, with the kind in byte 1. Without a driver, or when
        // the transfer fails, the result is 0 and is handled like an empty port.
        int reported = mBLEDriver && mBLEDriver->XferAccessoryCmd(identify, 4) ? identify[1] : 0;
        // Kinds the system does not know count as nothing plugged in; the next poll asks again.
        if (reported > Kind::RotavoMotor)
            reported = 0;
        mDetectedAccessory = reported;
        if (reported == 0) {
            UndetectAccessory();
            return;
        }
    }
    // Reached on each poll with a known kind, so this check keeps a connected accessory from being
    // detected again. It also retries when an earlier detection ended without a connection, for
    // instance because there were no channels.
    if (!InterfaceHasConnectedAccessory())
        DetectAccessory(Kind::Enum(mDetectedAccessory));
}

// Prepares the map entry or channel for the plugged-in kind, then hands over to the handlers that
// raise the events. For a fan or motor the last channel matters: a foreign output there is retired
// first, then an output kept from an earlier connection is put back, and only then is detection
// reported.
void BLEInterface::DetectAccessory(Zelka::AccessoryDeviceType::Enum type)
{
    if (IsOutputAccessory(type)) {
        if (mChannels.isEmpty())
            return;
        TorvuInterfaceChannel* last = mChannels.last();
        auto* present = dynamic_cast<TorvuOutput*>(last->mOutput);
        if (present && present->GetOutputDeviceType() != OutputTypeOf(type)) {
            // HandleAccessoryOutputUndetected works on mAccessoryOutputChannel and returns at once
            // while it is -1, so the channel holding the other accessory's output is assigned
            // first.
            if (mAccessoryOutputChannel < 0)
                mAccessoryOutputChannel = last->GetChannelID();
            HandleAccessoryOutputUndetected();
            // The other accessory's channel may have gone with its output.
            last = mChannels.isEmpty() ? nullptr : mChannels.last();
        }
        TorvuOutput* kept = mAccessories.GetOutputFromMap(type);
        // Applies when the last channel has no output but the map still holds one for this kind.
        // Reusing that object preserves its settings and whatever refers to it.
        if (last && !last->mOutput && kept) {
            if (last->mChannelType == Zelka::ChannelType::Output) {
                last->mOutput = kept;
            } else {
                // The kept output returns on an output channel of its own, never on a sensor channel.
                auto* channel = new TorvuInterfaceChannel();
                channel->mInterface = this;
                // Taken before the append, so the ID equals the new channel's index: with three
                // channels, IDs 0 to 2, the new one gets 3. mAccessoryOutputChannel depends on
                // this match.
                channel->mChannelID = mChannels.size();
                channel->mChannelType = Zelka::ChannelType::Output;
                channel->mConnected = true;
                channel->mOutput = kept;
                mChannels.append(channel);
            }
            kept->SetOwner(this);
        }
        // The output comes first: HandleAccessoryDetected looks for it on the last channel to
        // resend its setting, and AccessoryConnected subscribers then find it in place.
        HandleAccessoryOutputDetected(type);
        HandleAccessoryDetected(type);
        return;
    }
    if (!IsPlainAccessory(type))
        return;
    Zelka::IHardwareAccessory* entry = mAccessories.value(type, nullptr);
    // The entry is in the map before the events below are raised, so a subscriber asking
    // GetAccessories already sees it. An entry from an earlier connection is reused.
    if (!entry) {
        entry = new BLEAccessory(this, type);
        mAccessories.insert(type, entry);
    }
    HandleAccessoryDetected(type);
    if (auto* accessory = dynamic_cast<BLEAccessory*>(entry))
        accessory->SetConnected(true);
}

void BLEInterface::HandleAccessoryDetected(Zelka::AccessoryDeviceType::Enum type)
{
    if (type == Kind::NoAccessory)
        return;
    // A different kind replaces the registered one. AccessoryRemoved for the old kind is raised
    // only if nothing refers to it and no subscriber refuses; the new kind is registered either
    // way. Plugging the same kind back in skips this block and gives just AccessoryConnected.
    if (type != mAccessoryDeviceType) {
        const Kind::Enum registered = mAccessoryDeviceType;
        if (registered != Kind::NoAccessory && !mAccessories.AccessoryHasReferences(registered)
            && AskAccessoryRemoval(this, registered))
            RaiseAccessory(&Zelka::IZelka::AccessoryRemoved, this, registered);
        mAccessoryDeviceType = Kind::Enum(mDetectedAccessory);
        RaiseAccessory(&Zelka::IZelka::AccessoryAdded, this, type);
    }
    if (mAccessoryConnected)
        return;
    // Set before the event, so subscribers already see the accessory as connected. The check above
    // limits AccessoryConnected to one per plug-in.
    mAccessoryConnected = true;
    RaiseAccessory(&Zelka::IZelka::AccessoryConnected, this, type);
    if (!IsOutputAccessory(type) || mChannels.isEmpty())
        return;
    // A fan or motor plugged in again gets its setting sent anew.
    auto* output = dynamic_cast<TorvuOutput*>(mChannels.last()->mOutput);
    if (output && output->IsOutputEnabled()) {
        output->SetOutputEnabled(false);
        // Blocks the calling thread for 100 ms between the off and on settings.
        ZSystemUtility::SleepMilliseconds(100);
        output->SetOutputEnabled(true);
    }
}

// Unplugging has two stages. Disconnection is always reported if the accessory was connected;
// removal follows only when nothing refers to the accessory and no subscriber objects. Otherwise
// the kind stays registered, and plugging it in again merely reconnects it.
void BLEInterface::HandleAccessoryUndetected()
{
    const Kind::Enum type = GetAccessoryDeviceType();
    if (type == Kind::NoAccessory)
        return;
    if (mAccessoryConnected) {
        mAccessoryConnected = false;
        if (auto* accessory = dynamic_cast<BLEAccessory*>(mAccessories.value(type, nullptr)))
            accessory->SetConnected(false);
        RaiseAccessory(&Zelka::IZelka::AccessoryDisconnected, this, type);
    }
    // Something still uses it: it stays registered.
    if (mAccessories.AccessoryHasReferences(type))
        return;
    if (!AskAccessoryRemoval(this, type))
        return;
    RaiseAccessory(&Zelka::IZelka::AccessoryRemoved, this, type);
    // Only the registration is dropped. The map entry stays, so DetectAccessory can reuse it when
    // this kind returns.
    mAccessoryDeviceType = Kind::NoAccessory;
}

// Decides what becomes of an output that has just lost its channel. A motor output displaced by a
// fan is parked under the motor kind, or left alone if it is already there. An output that is no
// accessory, or whose slot is held by another object, is announced as removed and deleted. The
// caller must have replaced the channel's pointer beforehand.
void BLEInterface::ReleaseDisplacedOutput(TorvuOutput* displaced)
{
    if (!displaced)
        return;
    const Kind::Enum kind = displaced->GetAccessoryDeviceType();
    Zelka::IHardwareAccessory* face = displaced;
    if (kind != Kind::NoAccessory) {
        // An accessory output waits in the map for its accessory to come back.
        if (mAccessories.value(kind, nullptr) == face)
            return;
        if (!mAccessories.value(kind, nullptr)) {
            mAccessories.insert(kind, displaced);
            return;
        }
    }
    // Nothing could reach it any more.
    RaiseOutput(&Zelka::IZelka::OutputRemoved, displaced, this, true);
    delete displaced;
}

// Gives the accessory an output on the last channel and reports it connected. Four cases are tried
// in order: a channel is already assigned, the last channel has the right output, it has a
// different one, or it has none. Except in the first case, mAccessoryOutputChannel ends up at the
// channel used.
void BLEInterface::HandleAccessoryOutputDetected(Zelka::AccessoryDeviceType::Enum type)
{
    if (!IsOutputAccessory(type) || mChannels.isEmpty())
        return;
    const DeviceType::Enum expected = OutputTypeOf(type);
    TorvuInterfaceChannel* last = mChannels.last();
    auto* present = dynamic_cast<TorvuOutput*>(last->mOutput);
    if (mAccessoryOutputChannel != -1) {
        if (present && !present->GetAccessoryConnected()) {
            // The event comes before the flag changes, here and in the other cases, so a
            // subscriber calling GetAccessoryConnected still reads the old state.
            RaiseOutput(&Zelka::IZelka::OutputConnected, present, this, true);
            present->SetAccessoryConnected(true);
        }
        return;
    }
    // The usual way back for an output that was in use when its accessory was unplugged: it stayed
    // on the channel, so it is only assigned and reconnected.
    if (present && present->GetOutputDeviceType() == expected) {
        mAccessoryOutputChannel = last->GetChannelID();
        RaiseOutput(&Zelka::IZelka::OutputConnected, present, this, true);
        present->SetAccessoryConnected(true);
        return;
    }
    // The output is swapped in place, so the channel list keeps its length and IDs. One waiting in
    // the map is preferred over a new one, and OutputAdded is raised only for a new one.
    if (present) {
        TorvuOutput* output = mAccessories.GetOutputFromMap(type);
        const bool created = !output;
        if (created) {
            output = new TorvuOutput(expected);
            output->SetOwner(this);
            output->SetOutputName(AccessoryName(type));
            mAccessories.insert(type, output);
        }
        // The channel gets its new output before the old one is released, because
        // ReleaseDisplacedOutput may delete it.
        last->mOutput = output;
        ReleaseDisplacedOutput(present);
        mAccessoryOutputChannel = last->GetChannelID();
        if (created)
            RaiseOutput(&Zelka::IZelka::OutputAdded, output, this, true);
        RaiseOutput(&Zelka::IZelka::OutputConnected, output, this, true);
        output->SetAccessoryConnected(true);
        return;
    }
    // Passing false skips the registration in AppendOutputChannel; the name, map entry and events
    // follow below. The last channel has to be fetched again because the list has grown.
    AppendOutputChannel(expected, false);
    last = mChannels.last();
    auto* added = dynamic_cast<TorvuOutput*>(last->mOutput);
    mAccessoryOutputChannel = last->GetChannelID();
    if (!added)
        return;
    added->SetOutputName(AccessoryName(type));
    mAccessories.insert(type, added);
    RaiseOutput(&Zelka::IZelka::OutputAdded, added, this, true);
    RaiseOutput(&Zelka::IZelka::OutputConnected, added, this, true);
    added->SetAccessoryConnected(true);
}

// Reports the accessory's output as disconnected, then removes output and channel together if
// nothing refers to the output and CanRemoveOutput is not refused. Otherwise both stay, marked
// disconnected, for the next detection to pick up. The channel assignment is cleared in both
// cases.
void BLEInterface::HandleAccessoryOutputUndetected()
{
    if (mAccessoryOutputChannel < 0 || mAccessoryOutputChannel >= mChannels.size())
        return;
    TorvuInterfaceChannel* channel = mChannels[mAccessoryOutputChannel];
    auto* output = dynamic_cast<TorvuOutput*>(channel->mOutput);
    if (!output) {
        // The channel lost its output elsewhere; the next detection starts afresh.
        mAccessoryOutputChannel = -1;
        return;
    }
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (!hardware)
        return;
    if (output->GetAccessoryConnected()) {
        RaiseOutput(&Zelka::IZelka::OutputDisconnected, output, this, true);
        output->SetAccessoryConnected(false);
    }
    if (output->GetReferenceCount() == 0) {
        Zelka::OutputQueryEventArgs query(output, true);
        hardware->CanRemoveOutput.Raise(*hardware, query);
        if (query.mAnswer) {
            // Channel and output leave the list and the map before OutputRemoved is raised, so
            // subscribers no longer find them through this interface, yet the object is still
            // valid during the event. The channel's pointer is cleared so it never refers to a
            // deleted output.
            mChannels.removeAt(mAccessoryOutputChannel);
            mAccessories.RemoveOutputFromMap(output);
            RaiseOutput(&Zelka::IZelka::OutputRemoved, output, this, true);
            channel->mOutput = nullptr;
            delete output;
            delete channel;
        }
    }
    mAccessoryOutputChannel = -1;
}

// ---------------------------------------------------------------------------
// Accessories chosen by the user

bool BLEInterface::SetAccessory(Zelka::AccessoryDeviceType::Enum type)
{
    // Copied up front because the member is overwritten below while the events still need the old
    // kind.
    const Kind::Enum registered = mAccessoryDeviceType;
    if (IsPlainAccessory(type) && type != registered) {
        if (registered != Kind::NoAccessory) {
            if (mAccessoryConnected)
                RaiseAccessory(&Zelka::IZelka::AccessoryDisconnected, this, registered);
            RaiseAccessory(&Zelka::IZelka::AccessoryRemoved, this, registered);
        }
        mAccessoryDeviceType = type;
        if (!mAccessories.value(type, nullptr))
            mAccessories.insert(type, new BLEAccessory(this, type));
        RaiseAccessory(&Zelka::IZelka::AccessoryAdded, this, type);
        return true;
    }
    if (type == Kind::NoAccessory) {
        if (registered == Kind::NoAccessory)
            return false;
        if (mAccessoryConnected) {
            mAccessoryConnected = false;
            RaiseAccessory(&Zelka::IZelka::AccessoryDisconnected, this, registered);
        }
        RaiseAccessory(&Zelka::IZelka::AccessoryRemoved, this, registered);
        mAccessoryDeviceType = Kind::NoAccessory;
        return true;
    }
    // A fan or motor is only registered: no map entry is made, no event is raised, and the result
    // is false. Its output reaches the map through AppendOutputChannel, RestoreOutput or
    // detection.
    if (IsOutputAccessory(type))
        mAccessoryDeviceType = type;
    return false;
}

bool BLEInterface::AddAccessory(Zelka::AccessoryDeviceType::Enum type)
{
    // Uses the detected kind when there is one, so adding what is already plugged in succeeds
    // without any event.
    const Kind::Enum current = GetAccessoryDeviceType();
    if (current == type)
        return true;
    if (current == Kind::NoAccessory)
        return SetAccessory(type);
    // Beside the accessory already there; the registered kind stays.
    if (!mAccessories.value(type, nullptr))
        mAccessories.insert(type, new BLEAccessory(this, type));
    RaiseAccessory(&Zelka::IZelka::AccessoryAdded, this, type);
    return true;
}

bool BLEInterface::RemoveAccessory(Zelka::AccessoryDeviceType::Enum type)
{
    if (!mAccessories.contains(type))
        return false;
    if (mAccessoryConnected && GetAccessoryDeviceType() == type)
        RaiseAccessory(&Zelka::IZelka::AccessoryDisconnected, this, type);
    RaiseAccessory(&Zelka::IZelka::AccessoryRemoved, this, type);
    // Taken out of the map before the delete, so no dangling entry remains. The cast limits the
    // delete to BLEAccessory objects; for an output entry it yields null, and deleting null does
    // nothing.
    Zelka::IHardwareAccessory* entry = mAccessories.take(type);
    delete dynamic_cast<BLEAccessory*>(entry);
    return false;
}

// ---------------------------------------------------------------------------
// Accessory outputs and the channel list

bool BLEInterface::AppendOutputChannel(Zelka::OutputDeviceType::Enum type, bool registerAccessory)
{
    // The base class builds the channel and its output; this override adds the accessory
    // bookkeeping, and only when the append succeeded and registration was asked for.
    const bool appended = TorvuInterface::AppendOutputChannel(type, registerAccessory);
    if (!appended || !registerAccessory || mChannels.isEmpty())
        return appended;
    if (auto* output = dynamic_cast<TorvuOutput*>(mChannels.last()->mOutput)) {
        const Kind::Enum kind = output->GetAccessoryDeviceType();
        mAccessoryDeviceType = kind;
        // Only fan and motor outputs are accessories; an entry under 0 would outlive its output.
        if (kind != Kind::NoAccessory)
            mAccessories.insert(kind, output);
    }
    return appended;
}

// The accessory bookkeeping is undone before the base class removes the output, while the entry
// can still be asked for its kind. If the base class refuses, map entry and registered kind are
// put back as they were.
bool BLEInterface::RemoveOutput(Zelka::IInterfaceChannel* channel, bool keep)
{
    auto* own = dynamic_cast<TorvuInterfaceChannel*>(channel);
    Zelka::IHardwareAccessory* entry = mAccessories.RemoveOutputFromMap(own ? own->mOutput : nullptr);
    const Kind::Enum kind = entry ? entry->GetAccessoryDeviceType() : Kind::NoAccessory;
    const Kind::Enum registered = mAccessoryDeviceType;
    if (kind == mAccessoryDeviceType)
        mAccessoryDeviceType = Kind::NoAccessory;
    const bool removed = TorvuInterface::RemoveOutput(channel, keep);
    if (!removed) {
        if (entry)
            mAccessories.insert(kind, entry);
        mAccessoryDeviceType = registered;
    }
    return removed;
}

// Handles an output known only through the accessory map: it drops the entry and raises
// OutputRemoved. The object is not deleted here and the channels are not touched. An output not in
// the map gives false and no event.
bool BLEInterface::RemoveOutput(Zelka::IOutput* output)
{
    if (!mAccessories.RemoveOutputFromMap(output))
        return false;
    if (TorvuHardware* hardware = TorvuHardware::Instance()) {
        Zelka::OutputChangedEventArgs args(this, false);
        hardware->OutputRemoved.Raise(*output, args);
    }
    return true;
}

// Puts back an output removed earlier, with its accessory entry and, if none is registered, its
// kind. Without a channel the map entry and OutputAdded are all that happens. With one, the base
// class does the channel part, and its failure rolls both changes back.
bool BLEInterface::RestoreOutput(TorvuOutput* output, Zelka::IInterfaceChannel* channel)
{
    if (!output)
        return false;
    const Kind::Enum kind = output->GetAccessoryDeviceType();
    const Kind::Enum registered = mAccessoryDeviceType;
    // Remembered for the rollback, since the insert below replaces any entry of the same kind.
    Zelka::IHardwareAccessory* replaced = mAccessories.value(kind, nullptr);
    const bool stored = kind != Kind::NoAccessory;
    if (stored)
        mAccessories.insert(kind, output);
    if (registered == Kind::NoAccessory)
        mAccessoryDeviceType = kind;
    if (!channel) {
        RaiseOutput(&Zelka::IZelka::OutputAdded, output, this, true);
        return true;
    }
    if (TorvuInterface::RestoreOutput(output, channel))
        return true;
    if (stored) {
        if (replaced)
            mAccessories.insert(kind, replaced);
        else
            mAccessories.remove(kind);
    }
    mAccessoryDeviceType = registered;
    return false;
}

// ---------------------------------------------------------------------------
// Output settings as device commands

bool BLEInterface::SetOutputEnabled(TorvuOutput* output)
{
    if (!mBLEDriver || !output)
        return false;
    const int deviceType = int(output->GetOutputDeviceType());
    switch (int(mInterfaceType)) {
    case InterfaceType::WirelessLightSource: mBLEDriver->LightSourceSetParam(16, 1); return SetOutputVoltage(output);
    case InterfaceType::WirelessRoverly:
    case InterfaceType::WirelessMotorController:
    case InterfaceType::WirelessGeigerCounter: return SetOutputVoltage(output);
    case InterfaceType::WirelessACDCModule:
        // Waveform, frequency and voltage go out before the enable command, so the output does not
        // start with old settings. Their results are ignored; the return value is that of the
        // enable command.
        SetOutputWaveform(output);
        SetOutputFrequency(output);
        SetOutputVoltage(output);
        return mBLEDriver->FuncGenSetOutputEnable(output->IsOutputEnabled());
    case InterfaceType::WirelessProgna:
        if (deviceType == 13)
            return SetOutputVoltage(output);
        return deviceType == 14 && SetOutputFrequency(output);
    case InterfaceType::WirelessActuna: return deviceType == 14 && SetOutputFrequency(output);
    case InterfaceType::WirelessMeltTemperature:
        return deviceType >= 16 && deviceType <= 18 && SetOutputVoltage(output);
    default: return false;
    }
}

bool BLEInterface::SetOutputWaveform(TorvuOutput* output)
{
    if (!mBLEDriver || !output || mInterfaceType != InterfaceType::WirelessACDCModule)
        return false;
    int code = 0;
    switch (output->GetWaveform()) {
    case Zelka::OutputWaveType::Sine: code = 2; break;
    case Zelka::OutputWaveType::Square: code = 1; break;
    case Zelka::OutputWaveType::Triangle: code = 3; break;
    case Zelka::OutputWaveType::DC: code = 4; break;
    // An unsupported waveform sends nothing, so the device keeps its current one.
    default: return false;
    }
    return mBLEDriver->FuncGenSetWaveform(code);
}

bool BLEInterface::SetOutputFrequency(TorvuOutput* output)
{
    if (!mBLEDriver || !output)
        return false;
    const int deviceType = int(output->GetOutputDeviceType());
    switch (int(mInterfaceType)) {
    case InterfaceType::WirelessProgna: {
        if (deviceType != 14)
            return false;
        const int tone = Tone(output);
        // Whole tones of 2 or less are sent as 0: 2.9 becomes 2 and then 0, while 440 goes out
        // unchanged.
        return mBLEDriver->PrognaSetSoundFrequency(tone > 2 ? tone : 0);
    }
    case InterfaceType::WirelessACDCModule:
        // Sent in thousandths of the output's unit: 1.5 becomes 1500. The enabled state is not
        // considered here, since this device has a separate enable command.
        return mBLEDriver->FuncGenSetFrequency(int(output->GetOutputFrequency() * 1000.0));
    case InterfaceType::WirelessActuna: {
        if (deviceType != 14)
            return false;
        const int tone = Tone(output);
        // Same scheme with a higher limit: 19 becomes 0, 20 is sent as it is.
        return mBLEDriver->ActunaSetSoundFrequency(tone > 19 ? tone : 0);
    }
    default: return false;
    }
}

bool BLEInterface::SetOutputVoltage(TorvuOutput* output)
{
    if (!mBLEDriver || !output)
        return false;
    const int deviceType = int(output->GetOutputDeviceType());
    const bool enabled = output->IsOutputEnabled();
    const double level = output->GetOutputVoltage();
    switch (int(mInterfaceType)) {
    // Also in thousandths, 2.5 becoming 2500, and also sent while the output is off;
    // FuncGenSetOutputEnable does the switching.
    case InterfaceType::WirelessACDCModule: return mBLEDriver->FuncGenSetVoltage(int(level * 1000.0));
    case InterfaceType::WirelessMotorController:
        // Ordinals count from 1 and the driver's index from 0, so the output with ordinal 1 drives
        // motor 0.
        return mBLEDriver->STEMMotorControl(output->GetOrdinal() - 1, Level(output));
    case InterfaceType::WirelessProgna:
        return deviceType == 13 && mBLEDriver->PrognaSetLED(output->GetOrdinal() + 24, Level(output));
    case InterfaceType::WirelessRoverly: {
        const Kind::Enum kind = output->GetAccessoryDeviceType();
        // The command goes out only if the output's kind is the one plugged in. An output whose
        // accessory is absent returns false, and HandleAccessoryDetected resends its setting on
        // reconnection.
        if (mDetectedAccessory == Kind::BreezelFan && kind == Kind::BreezelFan) {
            // Bounded before the conversion: a thrust far out of range must not overflow it.
            const int speed = enabled ? int(qBound(-100.0, level, 100.0)) : 0;
            // One signed byte in two's complement: a speed of -30 is sent as 0xE2.
            quint8 frame[2] = {0xA6, quint8(qint8(speed))};
            return mBLEDriver->XferAccessoryCmd(frame, 2);
        }
        if (mDetectedAccessory == Kind::RotavoMotor && kind == Kind::RotavoMotor) {
            // Tenths of the level, limited to 1000 either way, so levels beyond 100 have no
            // further effect. The limit is applied to the double before it becomes an int.
            const int speed = enabled ? int(qBound(-1000.0, level * 10.0, 1000.0)) : 0;
            const quint16 word = quint16(qint16(speed));
            // Two's complement with the low byte first: a level of -25 gives -250, which is
            // 0xFF06, sent as 0x06, 0xFF.
            quint8 frame[3] = {0xB1, quint8(word & 0xFF), quint8(word >> 8)};
            return mBLEDriver->XferAccessoryCmd(frame, 3);
        }
        return false;
    }
    case InterfaceType::WirelessLightSource: {
        if (mChannels.size() < 3)
            return false;
        TorvuInterfaceChannel* channel = GetOutputChannel(output);
        const int id = channel ? channel->GetChannelID() : -1;
        // Channel IDs 1 and 2 select themselves; any other ID, or an output without a channel,
        // selects 0. Two parameters follow from it: for channel 2, parameter 3 is set to 255 and
        // parameter 6 to the level, limited to 0 to 255. The result is that of the second command.
        const int d = id == 1 ? 1 : (id == 2 ? 2 : 0);
        mBLEDriver->LightSourceSetParam(d + 1, 255);
        const int value = enabled ? qBound(0, int(level), 255) : 0;
        return mBLEDriver->LightSourceSetParam(d | 4, value);
    }
    case InterfaceType::WirelessGeigerCounter: return mBLEDriver->GMSetVoltage(Level(output), Level(output));
    case InterfaceType::WirelessMeltTemperature:
        switch (deviceType) {
        case 17: return mBLEDriver->MeltTempSetFan(Level(output));
        case 18: return mBLEDriver->MeltTempSetHeater(Level(output));
        case 16: return mBLEDriver->MeltTempSetTemperature(Level(output));
        default: return false;
        }
    default: return false;
    }
}
