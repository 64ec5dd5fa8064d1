// The registry of interfaces and sensors: adding, removing, restoring and deleting them.
#include "Enumerations/ZSensorID.h"
#include "Hardware/TorvuHardware.h"

#include "Catalogue/DatasheetManager.h"
#include "DigitalEvents/TorvuDigitalInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Interfaces/TrelisInterface.h"
#include "Outputs/TorvuOutput.h"
#include "Sensors/TorvuSensor.h"
#include "Serial/USBToSerialDriver.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Usb/UsbDriver.h"

#include <QDomDocument>

using ZData::InterfaceType;

// Interfaces.

TorvuInterface* TorvuHardware::AddUnconnectedInterface(ZData::InterfaceType::Enum type,
                                                       ZData::InterfaceSubType::Enum subtype, bool flag,
                                                       bool virtualName)
{
    // A null result leaves before the list or the current interface is touched, so callers must
    // check for null.
    TorvuInterface* created = CreateInterface(type, subtype, flag);
    if (!created)
        return nullptr;
    // The virtual name has to be set before AddInterface, which generates the ID strings and
    // raises InterfaceAdded; delegates then meet an interface that is already named.
    if (virtualName && InterfaceType::IsWirelessSensorInterface6(created->GetInterfaceType()))
        created->SetVirtualDeviceName(GenerateNewVirtualWirelessQualifierString(true));
    AddInterface(created);
    SetCurrentInterface(created->GetInterfaceType());
    return created;
}

// Registers the interface first and then offers it to RedetectUnusedTorvuUsbDevice, so by the time
// a waiting USB device is looked for, the interface is already in mInterfaces.
TorvuInterface* TorvuHardware::_AddInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                             bool virtualName)
{
    TorvuInterface* created = AddUnconnectedInterface(type, subtype, true, virtualName);
    if (created)
        RedetectUnusedTorvuUsbDevice(created);
    return created;
}

// Refuses null and the DigitalAdapters type with false and changes nothing. The digital-adapter
// interface enters the list through GetTrelisDigitalInterface(true) instead.
bool TorvuHardware::AddInterface(TorvuInterface* hardwareInterface)
{
    if (!hardwareInterface || hardwareInterface->GetInterfaceType() == InterfaceType::DigitalAdapters)
        return false;
    mInterfaces.append(hardwareInterface);
    // A live interface must not stay in the removed or released lists. Left in
    // mReleasedInterfaces, it would be deleted by the next DeleteReleasedInterfaces while
    // mInterfaces still pointed to it.
    RemoveInterfaceFromRemovedInterfaceList(hardwareInterface);
    mReleasedInterfaces.removeAll(hardwareInterface);
    GenerateUniqueInterfaceIDStrings(QualifyReason::Added, false);
    HandleAddedRoverlyPreferredColor(hardwareInterface);
    // While a document is opening, the interface is listed, gets its ID strings and has its colour
    // handled, but neither the interface nor its outputs are announced.
    if (InterfaceAdded.HasDelegates() && !mIsOpeningDocument) {
        RaiseInterfaceEvent(InterfaceAdded, hardwareInterface);
        SendOutputAdded(hardwareInterface);
    }
    return true;
}

// Puts back an interface that already exists, together with the sensors and outputs it had. It
// appends without looking for an earlier entry, so the interface must not be in mInterfaces when
// this is called. Returns null for an object that is not a TorvuInterface.
Zelka::IInterface* TorvuHardware::AddInterface(Zelka::IInterface* hardwareInterface, Zelka::SensorChannelMap map)
{
    auto* torvu = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (!torvu)
        return nullptr;
    mInterfaces.append(torvu);
    // True only if the interface was waiting in mRemovedInterfaces, which RemoveInterface fills
    // when both disconnect and keep are set. The outputs further down are restored only in that
    // case.
    const bool cameBack = RemoveInterfaceFromRemovedInterfaceList(torvu);
    mReleasedInterfaces.removeAll(torvu);
    torvu->OnInterfaceRestored();
    GenerateUniqueInterfaceIDStrings(QualifyReason::Added, false);
    // Raised before the sensors are restored, so delegates know the interface before they hear
    // SensorRestored for what is plugged into it.
    RaiseInterfaceEvent(InterfaceAdded, torvu);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        auto* sensor = dynamic_cast<TorvuSensor*>(it.key());
        if (!sensor)
            continue;
        // RemoveInterface with a channel map parks sensors as unconnected; this undoes that before
        // the sensor goes back to its channels.
        mUnconnectedSensors.removeOne(sensor);
        if (torvu->RestoreSensor(sensor, it.value()))
            RaiseSensorEvent(SensorRestored, sensor);
    }
    if (cameBack && !mRemovedOutputs.isEmpty()) {
        // keys() returns a separate list, so the loop stays valid if RestoreOutput takes entries
        // out of mRemovedOutputs.
        const QList<TorvuOutput*> outputs = mRemovedOutputs.keys();
        for (TorvuOutput* output : outputs) {
            if (output->GetOwner() == torvu)
                RestoreOutput(output);
        }
    }
    RedetectUnusedTorvuUsbDevice(torvu);
    return torvu;
}

// Looks for a reusable interface in order of fit: a cart holding the reported accessory, then the
// same type and subtype, then the same type with another subtype. A new one is made only when
// these fail. An empty name skips the search of the list.
TorvuInterface* TorvuHardware::AddInterfaceIfNotExists(ZData::InterfaceType::Enum type,
                                                       ZData::InterfaceSubType::Enum subtype, const QString& name)
{
    // A cart goes back to the interface that holds the accessory it reports.
    if (type == InterfaceType::WirelessRoverly) {
        const int accessory = GetAttachedAccessoryID(name);
        if (accessory != 0) {
            if (TorvuInterface* cart = GetBestRoverlyMatch(subtype, name, Zelka::AccessoryDeviceType::Enum(accessory)))
                return cart;
        }
    }
    TorvuInterface* remembered = nullptr;
    if (!name.isEmpty()) {
        for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
            if (hardwareInterface->GetInterfaceType() != type)
                continue;
            // A different port name rules out an interface only while it is connected. A
            // disconnected one of the right type can be reused whatever port it had before.
            if (name != hardwareInterface->GetSerialPortName() && hardwareInterface->IsConnectedToHardware())
                continue;
            if (hardwareInterface->GetSubType() == subtype)
                return hardwareInterface;
            // The search goes on for an exact subtype, so the last candidate wins. With two usable
            // interfaces of subtypes A and B, in that order, a request for C returns B, while a
            // request for A returns the first at once.
            remembered = hardwareInterface;
        }
    }
    if (remembered)
        return remembered;
    // A virtual name is asked for only when the device gave no name of its own and the type is a
    // wireless sensor interface.
    return _AddInterface(type, subtype, name.isEmpty() && InterfaceType::IsWirelessSensorInterface6(type));
}

// Takes the interface out of the live list without deleting it. Null, a foreign type or an
// interface that is not listed ends the call with nothing changed, so a second removal does no
// harm.
void TorvuHardware::RemoveInterface(Zelka::IInterface* hardwareInterface, bool disconnect, bool keep)
{
    auto* torvu = dynamic_cast<TorvuInterface*>(hardwareInterface);
    const int index = torvu ? mInterfaces.indexOf(torvu) : -1;
    if (index < 0)
        return;
    // While mIsDeletingInterfaces is set, the entry stays in mInterfaces and the ID strings are
    // left alone, but the rest of the removal still runs.
    if (!mIsDeletingInterfaces) {
        mInterfaces.removeAt(index);
        GenerateUniqueInterfaceIDStrings(QualifyReason::Removed, false);
    }
    // keep stores the interface for a later return only together with disconnect. With disconnect
    // false, the drivers stay in place and nothing goes into mRemovedInterfaces.
    if (disconnect) {
        torvu->ConnectToHardware(QString());
        torvu->SetUsbDriver(nullptr);
        if (keep)
            mRemovedInterfaces.append(torvu);
    }
    // With no delegate on InterfaceRemoved the call ends here, and the outputs and the accessory
    // are not handled.
    if (!InterfaceRemoved.HasDelegates())
        return;
    // The vector is copied because removing outputs may change mChannels during the loop.
    const QVector<TorvuInterfaceChannel*> channels = torvu->mChannels;
    for (TorvuInterfaceChannel* channel : channels) {
        if (!channel || channel->mChannelType != Zelka::ChannelType::Output || !channel->mOutput)
            continue;
        // The registry's own RemoveOutput is tried first; the interface removes the output from
        // its channel only if that returns false.
        if (!RemoveOutput(channel->mOutput, keep))
            torvu->RemoveOutput(channel, keep);
    }
    if (torvu->GetAccessoryDeviceType() != Zelka::AccessoryDeviceType::NoAccessory)
        RemoveAccessoryFromInterface(torvu->GetAccessoryDeviceType(), torvu);
    RaiseInterfaceRemoved(torvu, true);
}

// Detaches the sensors in the map before removing the interface. Most kinds are parked as
// unconnected, from where AddInterface with the same map can fetch them back; photogate timers and
// unused digital adapters are not parked.
void TorvuHardware::RemoveInterface(Zelka::IInterface* hardwareInterface, Zelka::SensorChannelMap map, bool keep)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        auto* sensor = dynamic_cast<TorvuSensor*>(it.key());
        if (!sensor)
            continue;
        // Has to happen while the interface is still in mInterfaces, since RemoveInterface is
        // called only after this loop.
        if (sensor->IsDatasheetPhotogateTimer()) {
            RemoveSensor(sensor, true, nullptr);
            continue;
        }
        if (sensor->IsDigitalAdapter()) {
            bool used = false;
            // Passing false asks for the adapter's inputs without putting the digital-adapter
            // interface into mInterfaces as a side effect.
            const Zelka::InterfaceChannelCollection inputs =
                GetTrelisDigitalInterface(false)->GetChannelsForDigitalAdapter(sensor);
            for (Zelka::IInterfaceChannel* channel : inputs) {
                auto* input = static_cast<TorvuInterfaceChannel*>(channel);
                // An adapter counts as used if one of its inputs has a sensor, a nonzero probe ID
                // or custom timers. With two inputs, one empty and one with probe ID 3, the
                // adapter is parked.
                if (input->mSensor || input->mDigitalProbeID != 0 || input->HasCustomTimers())
                    used = true;
            }
            if (!used)
                continue;
        }
        // The sensor leaves its channels here (the channel fields are cleared below); it must not
        // keep them, as the interface may be deleted by its caller.
        sensor->mChannels.clear();
        if (!mUnconnectedSensors.contains(sensor))
            AddUnconnectedSensor(sensor);
    }
    auto* torvu = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (!torvu)
        return;
    // Copied before the removal and read after it, so the channel objects must survive
    // RemoveInterface.
    const QVector<TorvuInterfaceChannel*> channels = torvu->mChannels;
    RemoveInterface(torvu, true, keep);
    for (TorvuInterfaceChannel* channel : channels) {
        Zelka::ISensor* sensor = channel->mSensor;
        if (!sensor)
            continue;
        // Cleared before the event, so a delegate finds the channel already empty. The event goes
        // out per channel: a sensor on two channels is reported twice.
        channel->mSensor = nullptr;
        Zelka::SensorEventArgs args(sensor);
        SensorDisconnected.Raise(*this, args);
    }
}

// The result tells AddInterface whether the interface is coming back from a kept removal.
bool TorvuHardware::RemoveInterfaceFromRemovedInterfaceList(TorvuInterface* hardwareInterface)
{
    return mRemovedInterfaces.removeOne(hardwareInterface);
}

// Takes an interface off the live list but puts off its deletion: it waits in mReleasedInterfaces
// until DeleteReleasedInterfaces runs, and adding it again before then rescues it.
void TorvuHardware::ReleaseInterface(TorvuInterface* hardwareInterface)
{
    // Only an interface that this call takes out of the live list is left to nobody else.
    const bool listed = hardwareInterface && !mIsDeletingInterfaces && mInterfaces.contains(hardwareInterface);
    // listed must be worked out before this call, because afterwards the interface is no longer in
    // mInterfaces.
    RemoveInterface(hardwareInterface, false, false);
    if (listed && !mReleasedInterfaces.contains(hardwareInterface))
        mReleasedInterfaces.append(hardwareInterface);
}

void TorvuHardware::DeleteReleasedInterfaces(bool announce)
{
    // The list is copied and emptied before the loop. If a SensorRemoved delegate leads back here,
    // the nested call finds an empty list and cannot delete the same interfaces twice.
    const QVector<TorvuInterface*> released = mReleasedInterfaces;
    mReleasedInterfaces.clear();
    for (TorvuInterface* hardwareInterface : released) {
        if (announce) {
            TorvuSensorVector sensors;
            hardwareInterface->GetConnectedSensors(sensors);
            for (TorvuSensor* sensor : qAsConst(sensors)) {
                // Sensors in the unconnected or removed lists live on there, so they are not
                // announced as gone.
                if (!mUnconnectedSensors.contains(sensor) && !mRemovedSensors.contains(sensor)) {
                    Zelka::SensorEventArgs args(sensor);
                    SensorRemoved.Raise(*sInstance, args);
                }
            }
        }
        // The order matters: the events carry sensor pointers and come first, then the channel
        // sensors go while the interface still exists, and the interface goes last.
        DeleteChannelSensors(hardwareInterface);
        delete hardwareInterface;
    }
}

// Cuts the interface loose from an unplugged driver and, unless it wants to be kept, deletes it
// with its sensors. The driver itself is not deleted here, but a serial port wrapped around it is.
void TorvuHardware::OnDeviceRemoved(UsbDriver* driver)
{
    TorvuFirmwareMgr::Instance()->OnDeviceRemoved(driver, nullptr);
    ISerialPort* port = nullptr;
    if (driver && driver->GetProductID() == 0x100) {
        for (int i = 0; i < mUsbSerialPorts.size(); ++i) {
            auto* adapter = dynamic_cast<USBToSerialDriver*>(mUsbSerialPorts[i]);
            if (adapter && adapter->GetUsbDriver() == driver) {
                // The port leaves the list now but is deleted only at the end, because an
                // interface may still use it as its serial driver.
                port = mUsbSerialPorts.takeAt(i);
                break;
            }
        }
    }
    TorvuInterface* found = nullptr;
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        // Without this stop, a null driver would match the first interface that has no USB driver.
        if (!driver)
            break;
        // An interface may hold the device directly or through the serial port built on it, so
        // both are compared. The test for a null port keeps interfaces without a serial driver
        // from matching.
        if ((port && hardwareInterface->GetSerialDriver() == port) || hardwareInterface->GetUsbDriver() == driver) {
            found = hardwareInterface;
            break;
        }
    }
    if (found) {
        // An interface with a BLE driver raises neither InterfaceDisconnected nor InterfaceRemoved
        // here, although it can still be deleted below.
        const bool wireless = found->GetBLEDriver() != nullptr;
        found->SetSerialDriver(nullptr);
        found->SetUsbDriver(nullptr);
        if (!wireless) {
            Zelka::InterfaceEventArgs args(found);
            InterfaceDisconnected.Raise(*sInstance, args);
        }
        GetTorvuDigitalInterface()->UpdateCustomTimerMeasurementValidity();
        SetSensorConnected(found, false);
        // A kept interface stays in mInterfaces with its sensors, where AddInterfaceIfNotExists
        // can hand it out again.
        if (!found->KeepDisconnectedInterface()) {
            const QVector<TorvuInterfaceChannel*> channels = found->mChannels;
            for (TorvuInterfaceChannel* channel : channels) {
                auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
                if (!sensor)
                    continue;
                Zelka::SensorEventArgs args(sensor);
                // Raised while the sensor still exists, as the event arguments point to it.
                SensorRemoved.Raise(*sInstance, args);
                if (mTrelisDigitalInterface)
                    mTrelisDigitalInterface->RemoveAdapter(sensor);
                // A sensor on several channels goes once; its other channels are cleared with it.
                for (TorvuInterfaceChannel* other : channels) {
                    if (other->mSensor == sensor)
                        other->mSensor = nullptr;
                }
                delete sensor;
            }
            // The interface leaves the list before the ID strings are regenerated, so they are
            // worked out for the remaining interfaces. It is deleted only after InterfaceRemoved.
            mInterfaces.removeOne(found);
            GenerateUniqueInterfaceIDStrings(QualifyReason::Removed, false);
            if (!wireless) {
                Zelka::InterfaceRemovedEventArgs args(found, true);
                InterfaceRemoved.Raise(*sInstance, args);
            }
            // Losing its driver may have released it already; it goes here instead.
            mReleasedInterfaces.removeAll(found);
            delete found;
        }
    }
    // Null when no port matched, which delete accepts. By now the interface found above has
    // dropped its pointer to the port.
    delete port;
}

// Creates the interface on first use and returns the same one afterwards. With addToList it is
// appended at most once and directly, so no InterfaceAdded is raised and no ID strings are
// generated.
TrelisDigitalInterface* TorvuHardware::GetTrelisDigitalInterface(bool addToList)
{
    if (!mTrelisDigitalInterface)
        mTrelisDigitalInterface = new TrelisDigitalInterface();
    if (addToList && !mInterfaces.contains(mTrelisDigitalInterface))
        mInterfaces.append(mTrelisDigitalInterface);
    return mTrelisDigitalInterface;
}

bool TorvuHardware::QueryInterfaceSupported(ZData::InterfaceType::Enum type)
{
    Zelka::InterfaceSupportQueryEventArgs args(type, type != InterfaceType::OnBoardSensors);
    // Delegates answer through the argument object, which is read after the event; with no
    // delegate, the value it was built with stands.
    CanSupportInterface.Raise(*sInstance, args);
    return args.mSupported;
}

void TorvuHardware::OnDriverCreatedForInterface(Zelka::IInterface* hardwareInterface, bool created)
{
    // The ID strings are regenerated only when a driver was really created and it is a BLE one.
    // The other calls here pass false as the second argument.
    auto* torvu = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (torvu && created && torvu->GetBLEDriver())
        GenerateUniqueInterfaceIDStrings(QualifyReason::DriverCreated, true);
}

bool TorvuHardware::IsJXInterface(ZData::InterfaceType::Enum type)
{
    return ZData::DescribeInterfaceType(type).IsJX();
}

bool TorvuHardware::IsTrelisType(ZData::InterfaceType::Enum type)
{
    return ZData::DescribeInterfaceType(type).Has(ZData::InterfaceTypeInfo::TrelisFamily);
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::UnchangedJXInterface(ZData::InterfaceType::Enum type) const
{
    return IsJXInterface(type) && GetInterfaceOfType(type);
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::FindComputerInterface(TorvuInterface** out) const
{
    // Clears the caller's pointer so that no old value is read after the false result; out itself
    // may be null.
    if (out)
        *out = nullptr;
    return false;
}

// Sensors.

TorvuSensor* TorvuHardware::CreateSensor(QDomElement& datasheet)
{
    // The caller owns the returned sensor. A datasheet that cannot be built from gives null, and
    // the half-built sensor is deleted.
    auto* sensor = new TorvuSensor();
    if (!sensor->BuildFromDatasheet(datasheet)) {
        delete sensor;
        return nullptr;
    }
    // Remembers the latest sensor made with this ID; a newer one takes its place.
    if (sensor->GetSensorID() == ZData::SensorID::FixedID)
        mFixedIdSensor = sensor;
    return sensor;
}

TorvuSensor* TorvuHardware::CreateSensor(int id)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    // A failed lookup returns before a sensor is allocated, so there is nothing to free.
    if (!DatasheetManager::instance()->GetDatasheet(id, element))
        return nullptr;
    return CreateSensor(element);
}

TorvuSensor* TorvuHardware::AddUnconnectedSensor(int id)
{
    TorvuSensor* sensor = CreateSensor(id);
    if (!sensor)
        return nullptr;
    // An adapter gets its entry in the digital-adapter interface before the added events go out,
    // so delegates find it complete. Passing true also lists that interface.
    if (sensor->IsDigitalAdapter())
        GetTrelisDigitalInterface(true)->AddAdapter(sensor, -1);
    AddUnconnectedSensor(sensor);
    sensor->SendSensorAndMeasurementAddedEvents();
    return sensor;
}

TorvuSensor* TorvuHardware::AddSensor(QDomElement& element)
{
    bool ok = false;
    int id = element.attribute(QStringLiteral("ID")).toInt(&ok, 10);
    // A missing or non-decimal ID becomes 0: "12" gives 12, while "12a" and "0x1F" give 0. The
    // result then depends on whether 0 has a datasheet.
    if (!ok)
        id = 0;
    // Reading the sensor's own settings from the element is the persistence part's; the id made it.
    return AddUnconnectedSensor(id);
}

// Only takes the sensor off the list. It raises no event and deletes nothing, unlike RemoveSensor,
// so the sensor is the caller's to place.
bool TorvuHardware::RemoveUnconnectedSensor(TorvuSensor* sensor)
{
    if (!sensor)
        return false;
    return mUnconnectedSensors.removeOne(sensor);
}

TorvuSensor* TorvuHardware::RemoveUnconnectedSensor(int id)
{
    // With the wildcard, the first non-null sensor is taken whatever its ID. For waiting IDs 5 and
    // 9, a plain request for 9 takes the second, while the wildcard takes 5.
    const bool wildcard = id == ZData::SensorID::AnalogAdapter && DatasheetManager::instance()->IsSensorInGroup(id, 6);
    for (int i = 0; i < mUnconnectedSensors.size(); ++i) {
        TorvuSensor* sensor = mUnconnectedSensors[i];
        if (sensor && (wildcard || sensor->GetSensorID() == id))
            return mUnconnectedSensors.takeAt(i);
    }
    return nullptr;
}

// Looks for the sensor in three places in turn: the unconnected list, the live interfaces and, if
// keep is false, the sensors removed earlier. Returns false if it is found in none of them.
bool TorvuHardware::RemoveSensor(Zelka::ISensor* sensor, bool keep, bool disconnect, Zelka::IInterfaceChannel* channel)
{
    auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
    if (!torvu)
        return false;
    const int index = mUnconnectedSensors.indexOf(torvu);
    if (index >= 0) {
        mUnconnectedSensors.removeAt(index);
        torvu->RemoveAllMeasurements(keep);
        Zelka::SensorEventArgs args(torvu);
        SensorRemoved.Raise(*this, args);
        if (keep) {
            // The empty channel collection records that the sensor was on no interface, which
            // makes RestoreSensor return it to the unconnected list.
            mRemovedSensors.insert(torvu, {});
        } else {
            // An unconnected adapter may still hold an entry of the digital-adapter interface.
            if (torvu->IsDigitalAdapter() && mTrelisDigitalInterface
                && mTrelisDigitalInterface->GetAdapterIndex(torvu) != -1)
                mTrelisDigitalInterface->RemoveAdapter(torvu);
            delete torvu;
        }
        return true;
    }
    bool handled = false;
    // A copy is needed because GetTrelisDigitalInterface(true) may append to mInterfaces during
    // the loop. The loop does not stop at the first hit, so a sensor known to several interfaces
    // is removed from each.
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces) {
        TorvuSensorVector connected;
        hardwareInterface->GetConnectedSensors(connected);
        if (!connected.contains(torvu))
            continue;
        if (torvu->IsDigitalAdapter()) {
            TrelisDigitalInterface* digital = GetTrelisDigitalInterface(true);
            // The index must be read before RemoveAdapter drops the entry. RestoreSensor uses it
            // to put the adapter back in its old place, so one taken from index 2 returns to 2.
            mRemovedAdapterPositions.insert(torvu, digital->GetAdapterIndex(torvu));
            digital->RemoveAdapter(torvu);
        }
        hardwareInterface->RemoveSensor(hardwareInterface->GetSensorChannel(torvu), keep, disconnect, channel);
        handled = true;
    }
    if (handled)
        return true;
    // Finally discards a sensor that an earlier call kept. No further SensorRemoved is raised for
    // it.
    if (!keep && mRemovedSensors.contains(torvu)) {
        RemoveSensorFromRemovedList(torvu);
        delete torvu;
        return true;
    }
    return false;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::DisconnectSensor(Zelka::ISensor* sensor, bool keep, Zelka::IInterfaceChannel* channel)
{
    auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
    if (torvu && torvu->IsSensorConnected()) {
        // The mark lets a later RestoreSensor onto an interface know that it should announce the
        // sensor as connected again.
        torvu->mMarkedAsDisconnected = true;
        Zelka::SensorEventArgs args(torvu);
        SensorDisconnected.Raise(*sInstance, args);
    }
    return RemoveSensor(sensor, keep, true, channel);
}

bool TorvuHardware::RemoveSensorFromRemovedList(TorvuSensor* sensor)
{
    return mRemovedSensors.remove(sensor) > 0;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::DeleteRemovedSensor(ExperimentUID id)
{
    for (auto it = mRemovedSensors.begin(); it != mRemovedSensors.end(); ++it) {
        TorvuSensor* sensor = it.key();
        if (sensor->GetUniqueID() != id)
            continue;
        if (sensor->GetSensorID() == ZData::SensorID::TwoInputDigitalAdapter) {
            RemoveDigitalAdapter(sensor);
            Zelka::SensorEventArgs args(sensor);
            SensorRemoved.Raise(*sInstance, args);
        }
        // This invalidates the iterator, so the sensor pointer was copied beforehand and the
        // method returns straight after.
        RemoveSensorFromRemovedList(sensor);
        delete sensor;
        return true;
    }
    return false;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::RestoreSensor(Zelka::ISensor* sensor)
{
    auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
    if (!torvu)
        return false;
    if (mUnconnectedSensors.contains(torvu))
        RemoveUnconnectedSensor(torvu);
    if (!mRemovedSensors.contains(torvu))
        return false;
    TorvuInterface* owner = torvu->GetTorvuInterface();
    // The remembered owner may be gone by now. contains compares only pointer values, so an
    // interface that is no longer listed is dropped without being accessed.
    if (owner && !mInterfaces.contains(owner))
        owner = nullptr;
    // Copied out before the entry is erased, as the channels are needed to reattach the sensor.
    const Zelka::InterfaceChannelCollection channels = mRemovedSensors.value(torvu);
    RemoveSensorFromRemovedList(torvu);
    if (owner && !channels.isEmpty()) {
        owner->RestoreSensor(torvu, channels);
        if (torvu->IsDigitalAdapter()) {
            auto stored = mRemovedAdapterPositions.find(torvu);
            if (stored != mRemovedAdapterPositions.end()) {
                GetTrelisDigitalInterface(true)->AddAdapterAtPosition(torvu, stored.value());
                mRemovedAdapterPositions.erase(stored);
            } else {
                GetTrelisDigitalInterface(true)->AddAdapter(torvu, 0);
            }
        }
    } else {
        // Without a live owner or recorded channels, the sensor comes back as unconnected and
        // still counts as restored.
        torvu->RestoreAllMeasurements();
        mUnconnectedSensors.append(torvu);
    }
    Zelka::SensorEventArgs args(torvu);
    SensorRestored.Raise(*sInstance, args);
    return true;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::RestoreSensor(Zelka::ISensor* sensor, Zelka::IInterface* hardwareInterface,
                                  Zelka::InterfaceChannelCollection channels)
{
    auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
    for (TorvuInterface* live : qAsConst(mInterfaces)) {
        for (TorvuInterfaceChannel* channel : qAsConst(live->mChannels)) {
            // A sensor that already sits on a live channel and is physically connected is left
            // where it is.
            if (sensor && channel->mSensor == sensor && torvu && torvu->IsTrelisSensorPhysicallyConnected())
                return false;
        }
    }
    if (!torvu)
        return false;
    auto* owner = dynamic_cast<TorvuInterface*>(hardwareInterface);
    if (owner && !channels.isEmpty()) {
        const bool marked = torvu->mMarkedAsDisconnected;
        const bool wasUnconnected = mUnconnectedSensors.removeOne(torvu);
        const bool restored = owner->RestoreSensor(torvu, channels);
        // The sensor left the unconnected list for the attempt; if the interface refuses it, it
        // goes back so that it is not lost.
        if (wasUnconnected && !restored)
            mUnconnectedSensors.append(torvu);
        if (torvu->GetSensorID() == ZData::SensorID::TwoInputDigitalAdapter) {
            auto stored = mRemovedAdapterPositions.find(torvu);
            if (stored != mRemovedAdapterPositions.end()) {
                GetTrelisDigitalInterface(true)->AddAdapterAtPosition(torvu, stored.value());
                mRemovedAdapterPositions.erase(stored);
            } else {
                GetTrelisDigitalInterface(true)->AddAdapter(torvu, 0);
            }
        }
        if (!restored)
            return false;
        mUnconnectedSensors.removeOne(torvu);
        RaiseSensorEvent(SensorRestored, torvu);
        // SensorConnected follows SensorRestored only for a sensor that DisconnectSensor had
        // marked and that is connected now.
        if (marked) {
            torvu->mMarkedAsDisconnected = false;
            if (torvu->IsSensorConnected()) {
                Zelka::SensorEventArgs args(torvu);
                SensorConnected.Raise(*sInstance, args);
            }
        }
        return true;
    }
    torvu->RestoreAllMeasurements();
    mUnconnectedSensors.append(torvu);
    // False here means the sensor was not put on an interface; it has still been restored as
    // unconnected.
    return false;
}

bool TorvuHardware::RemoveDigitalAdapter(Zelka::ISensor* sensor)
{
    auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
    if (!torvu)
        return false;
    // The loop checks that the digital-adapter interface is listed; while it is not, the adapter's
    // entry stays and the result is false.
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        if (hardwareInterface->GetInterfaceType() == InterfaceType::DigitalAdapters && mTrelisDigitalInterface
            && mTrelisDigitalInterface->GetAdapterIndex(torvu) != -1) {
            mTrelisDigitalInterface->RemoveAdapter(torvu);
            mTrelisDigitalInterface->CountAdapters();
            return true;
        }
    }
    return false;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
void TorvuHardware::OnSensorAddedOrRemoved()
{
    StaggerInterferingSensors();
    // Copied so that an interface reacting to the call may change mInterfaces without upsetting
    // the loop.
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces)
        hardwareInterface->OnSensorAddedOrRemoved();
}
