/*
 * Tears down and rebuilds the interfaces TorvuHardware holds, and picks the current interface type
 * from what is plugged in. A full reset discards interfaces, sensors, drivers and scanner state,
 * while the gentler interface reset parks sensors in use and custom timers in the unconnected
 * lists, from which a later assignment moves them onto a new Kiral or Kessa interface. Interfaces
 * and serial ports refer to each other by raw pointer, so interfaces must be gone or have dropped
 * their drivers before ResetUsbDrivers deletes the ports. Code that raises removal events does so
 * while the interface object still exists.
 */
#include "Hardware/TorvuHardware.h"

#include "BLE/IBLEScanner.h"
#include "BLED/BLEDScanner.h"
#include "Channels/TorvuInterfaceChannel.h"
#include "DigitalEvents/DigitalEventDetector.h"
#include "Enumerations/ZSensorID.h"
#include "Interfaces/KessaInterface.h"
#include "Interfaces/KiralInterface.h"
#include "Interfaces/TorvuInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Interfaces/TrelisInterface.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Serial/USBToSerialDriver.h"
#include "Usb/LibUsbDriverMgr.h"
#include "Usb/LinuxUsbDeviceDetector.h"
#include "Usb/UsbDriverMgrList.h"

#include <QDebug>

namespace {

using ZData::InterfaceType;

bool IsAuxiliaryType(InterfaceType::Enum type)
{
    return ZData::DescribeInterfaceType(type).Has(ZData::InterfaceTypeInfo::Auxiliary);
}

} // namespace

// Sampling and polling stop first so that neither works on objects being deleted; polling resumes
// at the end only if it was running on entry. The order is interfaces, then the lists that refer
// to them, then drivers and scanners.
void TorvuHardware::ResetZelka()
{
    if (mIsSampling)
        StopSampling(false, false);
    const bool wasPolling = IsZelkaPolling();
    if (wasPolling)
        StopPolling();
    mTriggerState.HardReset();
    ResetUnconnectedSensorList();
    DeleteTrelisDigitalInterface();
    ClearRecordOneIntervalMeasurement();
    // The list is copied here and written back at the end, so changes made to it during the
    // teardown do not last.
    const QStringList calibratable = mCalibratableDevices;

    mIsDeletingInterfaces = true;
    // This pass only announces and detaches, so handlers of the removal event still find living
    // objects in the list. Types from WirelessSensorFirst upwards get no event and no reset here
    // and are simply deleted in the next loop.
    for (int i = mInterfaces.size() - 1; i >= 0; --i) {
        TorvuInterface* hardwareInterface = mInterfaces[i];
        if (hardwareInterface->GetInterfaceType() < InterfaceType::WirelessSensorFirst) {
            RaiseInterfaceRemoved(hardwareInterface, false);
            hardwareInterface->ResetInterface();
            hardwareInterface->SetUsbDriver(nullptr);
            hardwareInterface->SetSerialDriver(nullptr);
        }
    }
    // Each interface leaves the list before it is deleted, so the list never holds a dangling
    // pointer while sensors and destructors run.
    while (!mInterfaces.isEmpty()) {
        TorvuInterface* hardwareInterface = mInterfaces.takeLast();
        DeleteChannelSensors(hardwareInterface);
        delete hardwareInterface;
    }
    mIsDeletingInterfaces = false;

    // Interfaces removed earlier are kept in their own list and are reset whatever their type; the
    // removal event is still limited to types below WirelessSensorFirst.
    while (!mRemovedInterfaces.isEmpty()) {
        TorvuInterface* hardwareInterface = mRemovedInterfaces.takeFirst();
        hardwareInterface->ResetInterface();
        if (hardwareInterface->GetInterfaceType() < InterfaceType::WirelessSensorFirst)
            RaiseInterfaceRemoved(hardwareInterface, false);
        DeleteChannelSensors(hardwareInterface);
        delete hardwareInterface;
    }
    DeleteReleasedInterfaces(false);
    DeleteTorvuDigitalInterface();
    ResetRemovedSensorList();
    ResetRemovedOutputList();
    ResetUsbDrivers();
    ResetBleScanner();
    DeleteUnconnectedCustomTimers();
    // A sensor deleted from a list above has cleared this already; it is deleted once.
    delete mFixedIdSensor;
    mFixedIdSensor = nullptr;

    // A serial interface waits for its device again.
    if (ZData::DescribeInterfaceType(mCurrentHardwarType).Has(ZData::InterfaceTypeInfo::WaitsAfterReset))
        AddInterface(mCurrentHardwarType, ZData::InterfaceSubType::None);
    mVirtualWirelessIndex = 1;
    // Raised before polling restarts, so handlers run before this reset sets detection going
    // again.
    if (ZelkaReset.HasDelegates()) {
        ZEventArgs args;
        ZelkaReset.Raise(*this, args);
    }
    if (wasPolling)
        StartPolling();
    mCalibratableDevices = calibratable;
}

// Deletes the serial ports and resets the driver managers. Interfaces do not own their serial
// port, so a caller must first delete them or set their drivers to null, as ResetZelka and
// AutoDetectInterface do.
void TorvuHardware::ResetUsbDrivers()
{
    // A USB serial driver has a thread of its own, which is ended before the object it belongs to
    // is deleted.
    for (ISerialPort* port : qAsConst(mUsbSerialPorts)) {
        if (auto* usbSerial = dynamic_cast<USBToSerialDriver*>(port))
            usbSerial->KillThread();
        delete port;
    }
    mUsbSerialPorts.clear();
    UsbDriverMgrList::sInstance.Reset(this, nullptr);
    mSerialPortManagers.Reset(this, nullptr);
    // Marking the devices as changed makes the next AutoDetectInterface request fresh checks from
    // the USB driver manager.
    if (LinuxUsbDeviceDetector::sInstance)
        LinuxUsbDeviceDetector::sInstance->SetDevicesChanged();
}

void TorvuHardware::ResetBleScanner()
{
    if (IBLEScanner* scanner = IBLEScanner::GetInstance())
        scanner->Reset();
    if (BLEDScanner* dongle = BLEDScanner::GetInstance())
        dongle->Reset();
}

// Offered with TorvuHardware's interface; only the tests ask for it.
TorvuSensor* TorvuHardware::FindDisconnectedSensorMatch(int sensorId, int& interfaceIndex, int& channelIndex)
{
    // The first match in interface order, then channel order, wins. Without a match the result is
    // null and both index arguments keep the values the caller gave them. The indices hold only
    // until the interface or channel lists change.
    for (int i = 0; i < mInterfaces.size(); ++i) {
        TorvuInterface* hardwareInterface = mInterfaces[i];
        for (int c = 0; c < hardwareInterface->mChannels.size(); ++c) {
            auto* sensor = dynamic_cast<TorvuSensor*>(hardwareInterface->mChannels[c]->mSensor);
            if (!sensor || sensor->IsSensorConnected())
                continue;
            // A request for AnalogAdapter also accepts a JX analog sensor on a Trelis interface,
            // even though its own datasheet id differs.
            const bool olderAnalog = sensorId == ZData::SensorID::AnalogAdapter && sensor->IsJXAnalogSensor()
                                     && hardwareInterface->IsTrelisInterface();
            if (sensor->GetDatasheetID() == sensorId || olderAnalog) {
                interfaceIndex = i;
                channelIndex = c;
                return sensor;
            }
        }
    }
    return nullptr;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::RemoveDisconnectedSensor(int interfaceIndex, int channelIndex)
{
    // Indices out of range are ignored. Only the channel's pointer is cleared: the sensor object
    // is not deleted here, so whoever holds it must still deal with it.
    if (interfaceIndex < 0 || interfaceIndex >= mInterfaces.size())
        return;
    TorvuInterface* hardwareInterface = mInterfaces[interfaceIndex];
    if (channelIndex < 0 || channelIndex >= hardwareInterface->mChannels.size())
        return;
    hardwareInterface->mChannels[channelIndex]->mSensor = nullptr;
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::FindAndRemoveDisconnectedInterfaces()
{
    // The index advances only past an interface that stays. With A, B, C and B disconnected,
    // removing B at index 1 moves C to index 1, which is looked at next.
    for (int i = 0; i < mInterfaces.size();) {
        TorvuInterface* hardwareInterface = mInterfaces[i];
        if (hardwareInterface->IsConnectedToHardware() || hardwareInterface->KeepDisconnectedInterface()
            || hardwareInterface == mTrelisDigitalInterface) {
            ++i;
            continue;
        }
        // Taken out of the list before the id strings are regenerated, so they are built from the
        // remaining interfaces; the object is deleted only after the event has been raised.
        mInterfaces.removeAt(i);
        GenerateUniqueInterfaceIDStrings(QualifyReason::Removed, false);
        RaiseInterfaceRemoved(hardwareInterface, true);
        DeleteChannelSensors(hardwareInterface);
        delete hardwareInterface;
    }
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::ResetTorvuInterfaces()
{
    // Moved to the end because the walk below runs backwards: the digital interface is then
    // visited first, and whether interfaces must be kept is known before one of them is deleted.
    if (mTrelisDigitalInterface && mInterfaces.removeOne(mTrelisDigitalInterface))
        mInterfaces.append(mTrelisDigitalInterface);
    DeleteUnconnectedCustomTimers();

    bool keepInterfaces = false;
    for (int i = mInterfaces.size() - 1; i >= 0; --i) {
        TorvuInterface* hardwareInterface = mInterfaces[i];
        const bool digitalAdapters = hardwareInterface == mTrelisDigitalInterface;
        // A copy, so that removing sensors from the interface cannot disturb the walk over its
        // channels.
        const QVector<TorvuInterfaceChannel*> channels = hardwareInterface->mChannels;
        for (int c = 0; c < channels.size(); ++c) {
            TorvuInterfaceChannel* channel = channels[c];
            auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
            if (!sensor) {
                // A channel without a sensor may still carry custom timers; they are parked with
                // their channel position so that they can be placed again later.
                if (channel->HasCustomTimers())
                    AddUnconnectedCustomTimer(c, channel);
                continue;
            }
            if (sensor->CanRemoveSensor() || sensor->IsQuentaExpansionPortDigitalSensor()) {
                if (digitalAdapters) {
                    TorvuSensor* adapter = mTrelisDigitalInterface->GetDigitalAdapterForSensor(channel);
                    // An adapter that is itself waiting for reconnection still needs its sensor,
                    // so the sensor stays in place. That single case keeps the interfaces visited
                    // afterwards from being deleted, although their sensors are still processed.
                    if (adapter && mUnconnectedSensors.contains(adapter)) {
                        keepInterfaces = true;
                        continue;
                    }
                    sensor->SetInterface(nullptr);
                    hardwareInterface->RemoveSensor(channel, false, false, nullptr);
                    mTrelisDigitalInterface->RemoveAdapter(sensor);
                    mTrelisDigitalInterface->ClearChannel(sensor);
                } else {
                    sensor->SetInterface(nullptr);
                    hardwareInterface->RemoveSensor(channel, false, false, nullptr);
                }
                continue;
            }
            // A sensor in use waits for the rebuilt interface.
            sensor->SetInterface(nullptr);
            // Parks the sensor for one channel, then clears the channel's pointer so that deleting
            // the channel later leaves no link to a sensor that lives on. A photogate timer is
            // parked per channel, together with the position; other sensors go to the unconnected
            // list.
            const auto keepInUse = [&](int position, TorvuInterfaceChannel* held) {
                if (sensor->IsDatasheetPhotogateTimer())
                    AddUnconnectedCustomTimer(position, held);
                else
                    AddUnconnectedSensor(sensor);
                held->mSensor = nullptr;
            };
            keepInUse(c, channel);
            // A sensor with several inputs also occupies the following channels. With two inputs
            // starting at channel 0, channel 1 is parked in the same turn and the walk goes on at
            // channel 2, so the sensor raises one disconnect event rather than two.
            const int inputs = sensor->GetNumInputs();
            for (int k = 1; k < inputs && c + k < channels.size(); ++k)
                keepInUse(c + k, channels[c + k]);
            if (inputs > 1)
                ++c;
            RaiseSensorEvent(SensorDisconnected, sensor);
        }
        if (keepInterfaces)
            continue;
        if (digitalAdapters) {
            // The digital interface only has its inputs cleared here. It is deleted after the
            // walk, because handling the other interfaces comes first.
            mTrelisDigitalInterface->ClearAllInputs();
            continue;
        }
        RaiseInterfaceRemoved(hardwareInterface, false);
        if (dynamic_cast<TrelisInterface*>(hardwareInterface))
            hardwareInterface->SetUsbDriver(nullptr);
        else
            hardwareInterface->SetSerialDriver(nullptr);
        if (hardwareInterface->GetInterfaceType() == InterfaceType::QuentaUniversal && mFixedIdSensor) {
            // The fixed-id sensor goes with its interface, out of whichever list the walk put it in.
            TorvuSensor* fixed = mFixedIdSensor;
            mUnconnectedSensors.removeAll(fixed);
            mRemovedSensors.remove(fixed);
            delete fixed;
            mFixedIdSensor = nullptr;
        }
        hardwareInterface->DeleteChannels();
        // Removing an entry here is harmless to the walk, since it moves towards index 0 and only
        // entries already visited shift.
        mInterfaces.removeOne(hardwareInterface);
        delete hardwareInterface;
    }

    if (!mUnconnectedCustomTimers.isEmpty()) {
        // Listeners learn that the measurements of parked timers have no source for now; a timer
        // without a measurement has nothing to report.
        for (Zelka::ICustomTimer* timer : FindUnconnectedCustomTimers()) {
            Zelka::IMeasurement* measurement = timer->GetMeasurement();
            if (!measurement)
                continue;
            Zelka::MeasurementEventArgs args(measurement);
            MeasurementUnavailable.Raise(*this, args);
        }
    }
    if (!keepInterfaces && mTrelisDigitalInterface) {
        RaiseInterfaceRemoved(mTrelisDigitalInterface, false);
        DeleteTrelisDigitalInterface();
    }
    // Waiting sensors must not keep pointers to channels or interfaces that were deleted above.
    for (TorvuSensor* sensor : qAsConst(mUnconnectedSensors)) {
        sensor->mChannels.clear();
        sensor->SetInterface(nullptr);
    }
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::AssignJXSensorsToInterface(Zelka::IInterface* target)
{
    // Taken before the loop empties the records, so that the final call can compare the timers
    // that were waiting with those that found a channel.
    Zelka::CustomTimerCollection pending = FindUnconnectedCustomTimers();
    Zelka::CustomTimerCollection placed;
    bool announce = true;
    auto* hardwareInterface = dynamic_cast<TorvuInterface*>(target);
    // Only these two classes receive parked records. For another target, null included, the loop
    // is skipped and the records stay parked. Both classes derive from TorvuInterface, so the cast
    // pointer is not null inside.
    if (dynamic_cast<KiralInterface*>(target) || dynamic_cast<KessaInterface*>(target)) {
        while (!mUnconnectedCustomTimers.isEmpty()) {
            DigitalTimerChannel* record = mUnconnectedCustomTimers.first();
            TorvuSensor* sensor = record->mSensor;
            if (sensor && sensor->IsJXAnalogSensor()) {
                for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels)) {
                    // A JX analog sensor takes the first JX analog channel that is neither an
                    // output nor already occupied.
                    if (channel->GetChannelType() != Zelka::ChannelType::JXAnalog || channel->IsJXAnalogOutput()
                        || channel->mSensor)
                        continue;
                    channel->SetSensor(sensor);
                    sensor->SetInterface(hardwareInterface);
                    sensor->mChannels.clear();
                    sensor->mChannels.append(channel);
                    RaiseSensorEvent(SensorConnected, sensor);
                    RaiseSensorEvent(ChannelIDNameChanged, sensor);
                    break;
                }
            } else if (sensor && (sensor->GetDatasheetID() < 21000 || sensor->GetDatasheetID() > 21999)) {
                // Datasheet ids outside 21000 to 21999 do not go onto a digital channel: 20999 and
                // 22000 return to the unconnected list, while 21000 and 21999 go on to the next
                // branch.
                mUnconnectedSensors.append(sensor);
            } else if (sensor) {
                TorvuInterfaceChannel* channel = FindFreeDigitalChannel(hardwareInterface);
                if (channel) {
                    channel->SetSensor(sensor);
                    channel->SetDigitalProbeID(record->mProbeID);
                    // The first record of a sensor replaces its old channel list and interface;
                    // further records of the same sensor only add their channel. This relies on
                    // records of one sensor standing next to each other.
                    if (announce) {
                        sensor->SetInterface(hardwareInterface);
                        sensor->mChannels.clear();
                        sensor->mChannels.append(channel);
                        sensor->UpdateTimerMeasurementValidity();
                        RaiseSensorEvent(ChannelIDNameChanged, sensor);
                    } else {
                        sensor->mChannels.append(channel);
                    }
                    // The records of one multi-input sensor announce it once.
                    const int next = mUnconnectedCustomTimers.size() > 1 ? 1 : -1;
                    announce = next < 0 || mUnconnectedCustomTimers[next]->mSensor != sensor;
                    // The detectors look up their channels again now that the sensor sits on a new
                    // one.
                    for (TorvuMeasurement* measurement : qAsConst(sensor->mMeasurements)) {
                        if (measurement->mMacro && measurement->mMacro->mDetector)
                            measurement->mMacro->mDetector->ResolveChannels(true);
                    }
                    AddCustomTimersToChannel(channel, record, placed);
                } else if (!record->mTimers.isEmpty() && !placed.isEmpty()) {
                    RemoveDigitalChannelCustomTimers(record, placed);
                }
            } else if (!record->mTimers.isEmpty()) {
                // A record without a sensor can still hold timers, and these take a free digital
                // channel by themselves.
                if (TorvuInterfaceChannel* channel = FindFreeDigitalChannel(hardwareInterface))
                    AddCustomTimersToChannel(channel, record, placed);
                else if (!placed.isEmpty())
                    RemoveDigitalChannelCustomTimers(record, placed);
            }
            mUnconnectedCustomTimers.removeFirst();
            delete record;
        }
    }
    ResolveUnconnectedCustomTimers(pending, placed);
}

// Offered with TorvuHardware's interface; only the tests ask for it.
void TorvuHardware::AutoDetectInterface(ZData::HardwareType::Enum lastUsed)
{
    mAutoDetecting = true;
    // The device flag is queried only if both singletons exist, so it is left alone when there is
    // no driver manager to act on it.
    if (LibUsbDriverMgr::sInstance && LinuxUsbDeviceDetector::sInstance
        && LinuxUsbDeviceDetector::sInstance->TakeDevicesChanged())
        LibUsbDriverMgr::sInstance->mChecksPending = 3;
    for (int i = 0; i < 5; ++i)
        PollForInterfaces();
    mAutoDetecting = false;

    QVector<TorvuInterface*> found;
    // Auxiliary interfaces have no say in which type becomes current, so with only those attached
    // the outcome is the same as with nothing plugged in.
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        if (!IsAuxiliaryType(hardwareInterface->GetInterfaceType()))
            found.append(hardwareInterface);
    }
    if (found.isEmpty()) {
        qDebug("no hardware connected: last used interface: %d", int(lastUsed));
        // With nothing to go by, the last used family decides. Kessa and Kiral also get an
        // interface object at once, Trelis only sets the type, and other values leave no current
        // type.
        switch (lastUsed) {
        case ZData::HardwareType::Trelis: mCurrentHardwarType = InterfaceType::VoltrinLink; break;
        case ZData::HardwareType::Kessa:
            mCurrentHardwarType = InterfaceType::Kessa;
            AddInterface(mCurrentHardwarType, ZData::InterfaceSubType::None);
            break;
        case ZData::HardwareType::Kiral:
            mCurrentHardwarType = InterfaceType::Kiral;
            AddInterface(mCurrentHardwarType, ZData::InterfaceSubType::None);
            break;
        default:
            mCurrentHardwarType = ZData::InterfaceType::NoInterface;
            break;
        }
        return;
    }
    if (found.size() == 1) {
        qDebug("1 interface connected: last used interface: %d", int(found.first()->GetInterfaceType()));
        mCurrentHardwarType = found.first()->GetInterfaceType();
        return;
    }

    bool hasTrelis = false;
    bool hasKessa = false;
    bool hasKiral = false;
    for (TorvuInterface* hardwareInterface : qAsConst(found)) {
        if (hardwareInterface->IsTrelisInterface())
            hasTrelis = true;
        else if (hardwareInterface->GetInterfaceType() == InterfaceType::Kessa)
            hasKessa = true;
        else if (hardwareInterface->GetInterfaceType() == InterfaceType::Kiral)
            hasKiral = true;
    }
    // VoltrinLink stands for the whole Trelis family here, whatever the exact types found.
    if (hasTrelis && !hasKessa && !hasKiral) {
        qDebug("hasTrelis mode: make sure mCurrentHardwarType is set.");
        mCurrentHardwarType = InterfaceType::VoltrinLink;
        return;
    }
    // Several interfaces without Trelis and without a Kessa and Kiral mix are not ambiguous, so
    // the first one found sets the type.
    if (!hasTrelis && !(hasKessa && hasKiral)) {
        mCurrentHardwarType = found.first()->GetInterfaceType();
    } else {
        qDebug("plugged in interfaces are ambiguous: %d", int(lastUsed));
        // Stays at -1 unless Kiral or Kessa was used last. If Trelis was last, non-Trelis
        // interfaces are removed; if Kiral was last, a Kessa and a VoltrinLink both go; with
        // another value nothing is removed.
        int keptType = -1;
        if (lastUsed == ZData::HardwareType::Kiral)
            keptType = InterfaceType::Kiral;
        else if (lastUsed == ZData::HardwareType::Kessa)
            keptType = InterfaceType::Kessa;
        if (keptType > 0)
            mCurrentHardwarType = ZData::InterfaceType::Enum(keptType);
        // The loop walks a copy because it takes entries out of the found list.
        const QVector<TorvuInterface*> candidates = found;
        for (TorvuInterface* hardwareInterface : candidates) {
            const int type = int(hardwareInterface->GetInterfaceType());
            const bool remove = lastUsed == ZData::HardwareType::Trelis ? !hardwareInterface->IsTrelisInterface()
                                                                        : keptType > 0 && type != keptType;
            if (!remove)
                continue;
            qDebug("keeping family %d, removing interface of type %d", keptType > 0 ? keptType : 1, type);
            found.removeOne(hardwareInterface);
            RemoveInterface(hardwareInterface, true, false);
            delete hardwareInterface;
        }
    }
    if (mCurrentHardwarType == ZData::InterfaceType::NoInterface)
        mCurrentHardwarType = InterfaceType::VoltrinLink;
    // The survivors drop their drivers before the ports are deleted below. The earlier outcomes,
    // such as a single interface, return before this point and keep their drivers.
    for (TorvuInterface* hardwareInterface : qAsConst(found)) {
        hardwareInterface->SetUsbDriver(nullptr);
        hardwareInterface->SetSerialDriver(nullptr);
    }
    ResetUsbDrivers();
    ResetBleScanner();
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::TrelisToJX(ZData::InterfaceType::Enum newType) const
{
    // The current type is taken as the old side of the change, so the question must be asked
    // before mCurrentHardwarType is updated. The same holds for JXToTrelis.
    return IsTrelisType(mCurrentHardwarType) && IsJXInterface(newType);
}

// Offered with TorvuHardware's interface; only the tests ask for it.
bool TorvuHardware::JXToTrelis(ZData::InterfaceType::Enum newType) const
{
    return IsJXInterface(mCurrentHardwarType) && IsTrelisType(newType);
}
