// Device detection and interface creation.
#include "Hardware/TorvuHardware.h"

#include "BLE/IBLEDevice.h"
#include "BLE/IBLEScanner.h"
#include "BLED/BLEDScanner.h"
#include "Interfaces/TorvuInterfaceFactory.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuSensor.h"
#include "Serial/IBTScanner.h"
#include "Serial/ISerialPort.h"
#include "Tethra/TethraUsbDriverMgr.h"
#include "Serial/USBToSerialDriver.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Usb/UsbDriver.h"
#include "Usb/UsbDriverMgrList.h"
#include "Usb/UsbVendorSettings.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Wireless/BLEInterface.h"

#include <QDebug>

#include <algorithm>
#include <vector>

namespace {

using ZData::InterfaceType;

// Takes a plain int because it is asked about USB product IDs as well as interface types.
bool IsWireless(int type)
{
    return InterfaceType::IsWirelessSensorInterface6(InterfaceType::Enum(type));
}

// The maker's product id of a USB-to-serial adapter, which brings no interface of its own.
constexpr int kUsbToSerialProductID = 256;

// The interface type of a USB device; 0 for one that gets none, -1 for a USB-to-serial adapter.
int TypeOfUsbDevice(UsbDriver* driver)
{
    const int vendor = driver->GetVendorID();
    if (vendor == UsbVendorSettings::kSpectrometerVendorID)
        return InterfaceType::OOSpectrometer;
    if (!UsbVendorSettings::IsMakerVendorID(vendor))
        return InterfaceType::NoInterface;
    const int product = driver->GetProductID();
    // Tested before the product ID is read as an interface type or mapped to one, because this
    // adapter only provides a port for some other device.
    if (product == kUsbToSerialProductID)
        return -1;
    // A wireless device's product id is its interface type.
    if (IsWireless(product))
        return product;
    return int(TorvuInterface::ProductIDToIfaceID(product));
}

} // namespace

// Returns null if the type cannot be made or does not go with the current hardware. The caller has
// to add a new interface to mInterfaces itself; the digital adapter interface is the exception,
// being obtained from its own getter and exempt from the family check.
TorvuInterface* TorvuHardware::CreateInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                               bool ignoreFamily)
{
    if (type == InterfaceType::DigitalAdapters)
        return GetTrelisDigitalInterface(true);
    TorvuInterface* created = MakeInterfaceOfType(type, subtype);
    if (!created || ignoreFamily || mAutoDetecting)
        return created;
    // The older serial interfaces go neither with each other nor with any other family.
    const ZData::InterfaceTypeInfo& made = ZData::DescribeInterfaceType(type);
    const ZData::InterfaceTypeInfo& current = ZData::DescribeInterfaceType(mCurrentHardwarType);
    // A JX interface is refused beside a different JX type or a Trelis type, but a second one of
    // the same type is accepted. Any other interface is refused only while the current type is JX.
    const bool refused = made.IsJX()
                             ? (current.IsJX() && mCurrentHardwarType != type) || IsTrelisType(mCurrentHardwarType)
                             : current.IsJX();
    if (refused) {
        qDebug().noquote() << QStringLiteral("Reject interface - current hardware type: %1 interface being deleted: %2")
                                  .arg(int(mCurrentHardwarType))
                                  .arg(int(made.family));
        // Nothing else refers to the new interface yet, so it has to be deleted here.
        delete created;
        return nullptr;
    }
    return created;
}

void TorvuHardware::SetCurrentInterface(ZData::InterfaceType::Enum type)
{
    // Such a type leaves the previous one in force, so it does not affect which families
    // CreateInterface accepts next.
    if (ZData::DescribeInterfaceType(type).Has(ZData::InterfaceTypeInfo::NeverCurrent))
        return;
    mCurrentHardwarType = type;
}

void TorvuHardware::OnDeviceAdded(UsbDriver* driver)
{
    OnDeviceReady(driver);
}

// Turns a USB device into a connected interface. A wireless device is first questioned over a
// temporary driver, then an existing interface without a connection is preferred, and only if
// there is none is a new one created, listed and announced. Each early return leaves the device
// without an interface.
void TorvuHardware::OnDeviceReady(UsbDriver* driver)
{
    if (!driver)
        return;
    const int number = TypeOfUsbDevice(driver);
    if (number == -1) {
        // The adapter only contributes a serial port; CheckForSerialDevices then finds out what is
        // attached to it and picks or creates the interface.
        auto* port = new USBToSerialDriver(true);
        port->SetUsbDriver(driver);
        mUsbSerialPorts.append(port);
        CheckForSerialDevices();
        return;
    }
    if (number <= 0)
        return;
    const auto type = ZData::InterfaceType::Enum(number);

    ZData::InterfaceSubType::Enum cartSubtype = ZData::InterfaceSubType::None;
    int cartAccessory = 0;
    // A device in the middle of a firmware upgrade is not questioned, so no commands are sent into
    // the upgrade.
    if (IsWireless(number) && !TorvuFirmwareMgr::Instance()->IsDeviceUpgrading(driver)) {
        // The probe only borrows the USB driver. It has to be detached with SetUsbDriver(nullptr,
        // false) on every way out, before an interface takes the driver over.
        TorvuBLEDriver probe;
        probe.SetUsbDriver(driver, false);
        BleConnectionInfo info;
        if (probe.GetBleConnectionInfo(info) && info.mReplyFlag) {
            qDebug("USB connection rejected due to possibly already being connected via BLE");
            probe.SetUsbDriver(nullptr, false);
            return;
        }
        if (type == InterfaceType::WirelessRoverly) {
            quint8 command[4] = {0xA5, 0, 0, 0};
            // The reply overwrites the command buffer. Only values 1 to 4 in its second byte are
            // taken as an accessory; anything else leaves 0, meaning none.
            if (probe.XferAccessoryCmd(command, 4) && command[1] >= 1 && command[1] <= 4)
                cartAccessory = command[1];
            quint8 colour = 0;
            int received = 0;
            // A stored 1 gives subtype 1 and any other nonzero value gives 2, so 5 becomes 2. Zero
            // or a failed read leaves the subtype at None.
            if (probe.ReadNVR(10, &colour, 1, received) && received > 0 && colour != 0)
                cartSubtype = ZData::InterfaceSubType::Enum(colour == 1 ? 1 : 2);
        }
        probe.SetUsbDriver(nullptr, false);
    }

    // Candidates are tried in order: the interface now being connected, then the best Roverly
    // match by subtype, port name and accessory, then the first unconnected interface of the type.
    TorvuInterface* waiting = nullptr;
    if (mConnectingInterface && mConnectingInterface->GetInterfaceType() == type)
        waiting = mConnectingInterface;
    if (!waiting && type == InterfaceType::WirelessRoverly
        && (cartSubtype != ZData::InterfaceSubType::None || cartAccessory != 0))
        waiting = GetBestRoverlyMatch(cartSubtype, driver->GetPortName(),
                                      Zelka::AccessoryDeviceType::Enum(cartAccessory));
    for (int i = 0; !waiting && i < mInterfaces.size(); ++i) {
        TorvuInterface* candidate = mInterfaces[i];
        // A wireless interface must be without a BLE driver as well, or one already in use over
        // Bluetooth would be given this USB device.
        if (candidate->GetInterfaceType() == type && !candidate->GetUsbDriver()
            && (!IsWireless(number) || !candidate->GetBLEDriver()))
            waiting = candidate;
    }
    if (!waiting) {
        // A device already reached through the Tethra adapter is not taken a second time directly.
        for (TorvuInterface* other : qAsConst(mInterfaces)) {
            UsbDriver* used = other->GetUsbDriver();
            if (other->GetInterfaceType() == type && used && used->GetTransportType() == 2
                && driver->GetTransportType() == 1)
                return;
        }
    }

    // Offers the device to the firmware manager. A wired device is offered at once; a wireless one
    // is held back while logging is active or stored data exists. A data flag with a count of 0
    // does not hold it back.
    auto firmwareCheck = [driver](TorvuInterface* hardwareInterface) {
        TorvuBLEDriver* wireless = hardwareInterface->GetBLEDriver();
        if (!wireless) {
            TorvuFirmwareMgr::Instance()->OnDeviceAdded(driver, nullptr);
            return;
        }
        bool active = false;
        bool hasData = false;
        int count = 0;
        int memory = 0;
        wireless->GetLogStatus(active, hasData, count, memory);
        // A device holding a log is not offered for an upgrade.
        if (!active && !(hasData && count != 0))
            TorvuFirmwareMgr::Instance()->OnDeviceAdded(driver, wireless);
    };

    if (waiting) {
        waiting->SetUsbDriver(driver);
        firmwareCheck(waiting);
        waiting->StopSampling();
        if (InterfaceConnected.HasDelegates()) {
            bool asked = false;
            // If the connection is turned down, the existing interface stays in the list with its
            // driver and just no connection is announced; only a newly created interface is
            // discarded in that case.
            if (OnTestConnectForLoggedData(waiting, true, asked)) {
                RaiseInterfaceEvent(InterfaceConnected, waiting);
                if (!dynamic_cast<BLEInterface*>(waiting))
                    SetSensorConnected(waiting, true);
            }
        }
        return;
    }

    // Checked before anything is created, so an unsupported device leaves no trace in the
    // interface list.
    if (!QueryInterfaceSupported(type))
        return;
    TorvuInterface* created = CreateInterface(type, ZData::InterfaceSubType::None, false);
    if (!created)
        return;
    // While auto-detecting, the current type is left alone, so a device found during the search
    // does not fix the hardware family.
    if (!mAutoDetecting)
        SetCurrentInterface(type);
    created->SetUsbDriver(driver);
    firmwareCheck(created);
    created->StopSampling();
    // The interface is listed and the ID strings are regenerated before InterfaceAdded is raised,
    // so handlers find it in place.
    mInterfaces.append(created);
    GenerateUniqueInterfaceIDStrings(QualifyReason::Added, false);
    HandleAddedRoverlyPreferredColor(created);
    if (InterfaceAdded.HasDelegates()) {
        RaiseInterfaceEvent(InterfaceAdded, created);
        SendOutputAdded(created);
    }
    if (InterfaceConnected.HasDelegates()) {
        // Three outcomes: if no question was asked, only the connection is announced; if asked and
        // accepted, the sensors are announced too; if asked and refused, the interface is removed
        // again.
        bool asked = false;
        const bool accepted = OnTestConnectForLoggedData(created, true, asked);
        if (!asked) {
            RaiseInterfaceEvent(InterfaceConnected, created);
        } else if (accepted) {
            RaiseInterfaceEvent(InterfaceConnected, created);
            SetSensorConnected(created, true);
        } else {
            // Removed without being kept: the interface is ours to delete.
            RemoveInterface(created, true, false);
            // The sensors are reached through the interface's channels, so they have to go before
            // the interface does.
            DeleteChannelSensors(created);
            delete created;
        }
    }
}

// Handles balances on a serial port. Only ports with one of the two hardware IDs below are
// considered. A listed balance without a connection is reused, so InterfaceAdded is raised only
// for a new one, and the current hardware type is not changed.
void TorvuHardware::OnDeviceAdded(ISerialPort* port)
{
    if (!port)
        return;
    const QString id = port->GetHardwareID();
    if (id != QLatin1String("FTDIBUS\\COMPORT&VID_0403&PID_6001")
        && id != QLatin1String("FTDIBUS\\COMPORT&VID_0403&PID_6015"))
        return;
    TorvuInterface* balance = nullptr;
    for (TorvuInterface* candidate : qAsConst(mInterfaces)) {
        if (candidate->GetInterfaceType() == InterfaceType::OhausBalance && !candidate->IsConnectedToHardware()) {
            balance = candidate;
            break;
        }
    }
    if (!balance) {
        balance = CreateInterface(InterfaceType::OhausBalance, ZData::InterfaceSubType::None, false);
        if (!balance)
            return;
        mInterfaces.append(balance);
        GenerateUniqueInterfaceIDStrings(QualifyReason::Added, false);
        RaiseInterfaceEvent(InterfaceAdded, balance);
    }
    balance->SetSerialDriver(port);
    if (InterfaceConnected.HasDelegates()) {
        RaiseInterfaceEvent(InterfaceConnected, balance);
        SetSensorConnected(balance, true);
    }
}

void TorvuHardware::OnDeviceRemoved(ISerialPort* port)
{
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        // Without the null check, a null port would match the first interface that has no serial
        // driver.
        if (!port || hardwareInterface->GetSerialDriver() != port)
            continue;
        // The interface stays in the list without its driver, so a port that appears later can be
        // attached to it.
        hardwareInterface->SetSerialDriver(nullptr);
        if (InterfaceDisconnected.HasDelegates()) {
            RaiseInterfaceEvent(InterfaceDisconnected, hardwareInterface);
            SetSensorConnected(hardwareInterface, false);
        }
        return;
    }
}

// Works in two passes: interfaces whose serial device no longer answers are detached first, then
// unused ports are probed. At most one port is attached per call, because the method returns after
// the first success.
bool TorvuHardware::CheckForSerialDevices()
{
    // A copy is walked because the event handlers called in the loop may change mInterfaces.
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces) {
        if (!hardwareInterface->GetSerialDriver() || hardwareInterface->ConnectToHardware(QString()))
            continue;
        hardwareInterface->SetSerialDriver(nullptr);
        RaiseInterfaceEvent(InterfaceDisconnected, hardwareInterface);
        SetSensorConnected(hardwareInterface, false);
        qDebug() << "Interface not responding to connection request";
    }
    for (ISerialPort* port : qAsConst(mUsbSerialPorts)) {
        const bool used = std::any_of(mInterfaces.begin(), mInterfaces.end(), [port](TorvuInterface* i) {
            return i->GetSerialDriver() == port;
        });
        // A port in use is not probed, which would disturb the traffic of the interface that owns
        // it.
        if (used)
            continue;
        const ZData::InterfaceType::Enum type = DetectTorvuSerialDevice(port);
        if (type == ZData::InterfaceType::NoInterface)
            continue;
        // An interface of the same type that lost its port is reconnected before a new one is
        // created, which keeps its channels and sensors.
        for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
            if (hardwareInterface->GetInterfaceType() == type && !hardwareInterface->GetSerialDriver()) {
                hardwareInterface->SetSerialDriver(port);
                RaiseInterfaceEvent(InterfaceConnected, hardwareInterface);
                SetSensorConnected(hardwareInterface, true);
                qDebug() << "Attached serial device to interface";
                return true;
            }
        }
        TorvuInterface* created = CreateInterface(type, ZData::InterfaceSubType::None, false);
        if (!created)
            continue;
        if (!mAutoDetecting)
            SetCurrentInterface(type);
        created->SetSerialDriver(port);
        mInterfaces.append(created);
        GenerateUniqueInterfaceIDStrings(QualifyReason::Added, false);
        RaiseInterfaceEvent(InterfaceAdded, created);
        RaiseInterfaceEvent(InterfaceConnected, created);
        qDebug() << "Created new interface for serial device";
        return true;
    }
    return true;
}

ZData::InterfaceType::Enum TorvuHardware::DetectTorvuSerialDevice(ISerialPort* port)
{
    return ProbeSerialPort(port);
}

void TorvuHardware::SetSensorConnected(TorvuInterface* hardwareInterface, bool connected)
{
    if (!hardwareInterface)
        return;
    // Copied because event handlers may change the interface's channels during the loop.
    const QVector<TorvuInterfaceChannel*> channels = hardwareInterface->mChannels;
    for (TorvuInterfaceChannel* channel : channels) {
        if (!channel->mSensor && !channel->HasCustomTimers())
            continue;
        // A channel that has only timers skips the sensor event but still raises the channel
        // event. An empty channel raises neither.
        if (auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor))
            RaiseSensorEvent(connected ? SensorConnected : SensorDisconnected, sensor);
        ZEvent<Zelka::IZelka&, Zelka::ChannelEventArgs&>& event =
            connected ? ChannelPluginDetected : ChannelUnplugDetected;
        if (event.HasDelegates()) {
            Zelka::ChannelEventArgs args(channel);
            event.Raise(*this, args);
        }
    }
}

// Appends to the caller's list without clearing it. A driver counts as unassigned when no
// interface in mInterfaces uses it.
void TorvuHardware::GetUnassignedUsbDrivers(QVector<UsbDriver*>& drivers)
{
    std::vector<UsbDriver*> all;
    UsbDriverMgrList::sInstance.GetAllDevices(all, 0);
    for (UsbDriver* driver : all) {
        const bool used = std::any_of(mInterfaces.begin(), mInterfaces.end(), [driver](TorvuInterface* i) {
            return i->GetUsbDriver() == driver;
        });
        if (!used)
            drivers.append(driver);
    }
}

bool TorvuHardware::RedetectUnusedTorvuUsbDevice(TorvuInterface* hardwareInterface)
{
    if (!hardwareInterface)
        return false;
    const ZData::InterfaceTypeInfo& row = ZData::DescribeInterfaceType(hardwareInterface->GetInterfaceType());
    // Only types marked for it can be found again by product ID; for the others the table's ID is
    // not used.
    if (!row.Has(ZData::InterfaceTypeInfo::RedetectedByProductID))
        return false;
    const int product = row.productId;
    QVector<UsbDriver*> unused;
    GetUnassignedUsbDrivers(unused);
    for (UsbDriver* driver : qAsConst(unused)) {
        if (driver->GetProductID() != product)
            continue;
        // Resets only the first unused device with a matching product ID. True means a match was
        // found and reset, not that an interface is connected again.
        UsbDriverMgrList::sInstance.Reset(this, driver);
        return true;
    }
    return false;
}

bool TorvuHardware::RequiresBluetoothDiscoveryWhenNotSampling() const
{
    return GetInterfaceOfType(ZData::InterfaceType::WirelessHeartRate) != nullptr;
}

bool TorvuHardware::HasBluetoothDongle() const
{
    // The scanner instance may be null, which gives the same answer as a scanner without a dongle.
    BLEDScanner* dongle = BLEDScanner::GetInstance();
    return dongle && dongle->HasDongle();
}

bool TorvuHardware::IsBLEOnAndAuthorized() const
{
    IBLEScanner* scanner = IBLEScanner::GetInstance();
    return scanner && scanner->IsBLEOnAndAuthorized();
}

// Asks a Bluetooth device directly which accessory it carries, connecting to it just for the
// question. The IBLEScanner is searched before the dongle. The result is 0 if the device is
// unknown, already driven, unreachable or does not answer the command.
int TorvuHardware::GetAttachedAccessoryID(const QString& name)
{
    IBLEScanner* scanner = IBLEScanner::GetInstance();
    IBLEDevice* device = scanner ? scanner->GetBLEDevice(name) : nullptr;
    if (!device) {
        BLEDScanner* dongle = BLEDScanner::GetInstance();
        device = dongle ? dongle->GetBLEDevice(name) : nullptr;
    }
    if (!device)
        return 0;
    // A device an interface already drives keeps its handler (and its claim): it is not asked.
    if (device->mEventHandler.load())
        return 0;
    if (!device->Connect(5000)) {
        // The lookup claimed the device; the interface that connects claims it again.
        device->mInUse = false;
        return 0;
    }
    // A driver of its own for the question; going away, it hands the device back unclaimed.
    TorvuBLEDriver probe;
    // Set only after Connect has succeeded, since the probe sends its command over this
    // connection.
    probe.SetBLEDriver(device);
    quint8 command[4] = {0xA5, 0, 0, 0};
    // The second byte of the buffer holds the accessory number once the exchange has succeeded;
    // before that it is just part of the command.
    return probe.XferAccessoryCmd(command, 4) ? command[1] : 0;
}

bool TorvuHardware::StartBluetoothDiscovery()
{
    // The dongle has priority: the other scanner is started only if there is no dongle scanner or
    // its scan does not start.
    if (BLEDScanner* dongle = BLEDScanner::GetInstance()) {
        if (dongle->StartScan())
            return true;
    }
    IBLEScanner* scanner = IBLEScanner::GetInstance();
    return scanner && scanner->StartScan();
}

bool TorvuHardware::StopBluetoothDiscovery()
{
    // Both scanners are stopped, because StartBluetoothDiscovery may have started either one. True
    // is returned even if neither exists.
    if (IBLEScanner* scanner = IBLEScanner::GetInstance())
        scanner->StopScan();
    if (BLEDScanner* dongle = BLEDScanner::GetInstance())
        dongle->StopScan();
    return true;
}

ZData::InterfaceType::Enum IfaceTypeFromBluetoothName(const QString& name)
{
    static const std::pair<const char*, InterfaceType::Enum> kWords[] = {{"Tethra", InterfaceType::Tethra2},
                                                                         {"OstraLink", InterfaceType::OstraLinkAir},
                                                                         {"Spectrometer", InterfaceType::Spectrometer},
                                                                         {"Polarimeter", InterfaceType::Polarimeter},
                                                                         {"Halda", InterfaceType::HaldaUniversal},
                                                                         {"Calvex",
                                                                          InterfaceType::WirelessTemperature}};
    // Matches anywhere in the name regardless of case, and the first word in the table wins: a
    // name containing both "Tethra" and "Spectrometer" gives Tethra2. The order of the table
    // therefore matters.
    for (const auto& word : kWords) {
        if (name.contains(QLatin1String(word.first), Qt::CaseInsensitive))
            return word.second;
    }
    return ZData::InterfaceType::NoInterface;
}

// Appends the possible connections in the order USB, paired Bluetooth devices, BLE devices.
// Entries already in the list are kept, so the caller has to pass an empty one for a fresh result.
void TorvuHardware::GetSerialPortStrings(Zelka::IInterface* hardwareInterface,
                                         QVector<Zelka::NamedConnection>& connections)
{
    if (hardwareInterface && hardwareInterface->GetInterfaceType() == InterfaceType::OhausBalance)
        return;
    // Without an interface only the devices of the searches are offered.
    if (hardwareInterface) {
        QVector<UsbDriver*> unused;
        GetUnassignedUsbDrivers(unused);
        for (UsbDriver* driver : qAsConst(unused)) {
            if (TorvuInterface::ProductIDToIfaceID(driver->GetProductID()) != hardwareInterface->GetInterfaceType())
                continue;
            Zelka::NamedConnection usb;
            usb.mName = GetConnectedViaUSBString();
            usb.mInterfaceType = int(hardwareInterface->GetInterfaceType());
            connections.append(usb);
            // One USB entry is enough: it carries only a general name and the type, so a second
            // device of that type would look exactly the same.
            break;
        }
    }
    QVector<BTDeviceInfo> paired;
    if (IBTScanner* classic = IBTScanner::GetInstance())
        classic->GetAvailableDevices(paired);
    for (const BTDeviceInfo& device : qAsConst(paired)) {
        const ZData::InterfaceType::Enum type = IfaceTypeFromBluetoothName(device.mName);
        // A paired device is recognised by its name alone, so one without a known word, such as a
        // headset, is left out.
        if (type == ZData::InterfaceType::NoInterface)
            continue;
        Zelka::NamedConnection entry;
        entry.mName = device.mName;
        entry.mInterfaceType = int(type);
        entry.mIsWirelessDevice = device.mAvailable;
        entry.mInUse = TethraUsbDriverMgr::sInstance && TethraUsbDriverMgr::sInstance->IsPortAssigned(device.mName);
        connections.append(entry);
    }
    QVector<BLEDeviceInfo> wireless;
    if (IBLEScanner* scanner = IBLEScanner::GetInstance())
        scanner->GetAvailableDevices(wireless);
    // The dongle adds its devices to the same list, so both sources go through one loop below.
    if (BLEDScanner* dongle = BLEDScanner::GetInstance())
        dongle->GetAvailableDevices(wireless);
    for (const BLEDeviceInfo& device : qAsConst(wireless)) {
        Zelka::NamedConnection entry;
        entry.mName = device.mName;
        // BLE devices report their own type, so unlike the paired ones they are not filtered by
        // name.
        entry.mInterfaceType = device.mInterfaceType;
        entry.mSubType = device.mInterfaceSubType;
        entry.mSignalStrength = device.mRSSI;
        entry.mDistance = device.mDistance;
        entry.mIsWirelessDevice = true;
        entry.mInUse = device.mConnected;
        entry.mHasLoggedData = device.mHasLoggedData;
        connections.append(entry);
    }
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::AttachToConnectedBluetoothDevices()
{
    QVector<BTDeviceInfo> paired;
    if (IBTScanner* classic = IBTScanner::GetInstance())
        classic->GetAvailableDevices(paired);
    // Every paired device is tried even after one has connected; the result is true if at least
    // one did.
    bool connected = false;
    for (const BTDeviceInfo& device : qAsConst(paired)) {
        if (UsbDriverMgrList::sInstance.ConnectDevice(this, device.mName))
            connected = true;
    }
    return connected;
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::DetachFromConnectedBluetoothDevices()
{
    return UsbDriverMgrList::sInstance.ResetAndDisconnect(this, nullptr);
}
