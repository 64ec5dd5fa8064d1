// Wireless interface: construction, connection state machine, driver callbacks and identity.
#include "Wireless/BLEInterface.h"

#include "BLE/IBLEDevice.h"
#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Outputs/TorvuOutput.h"
#include "Sensors/TorvuSensor.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include <QDebug>
#include <QDomElement>
#include <QElapsedTimer>
#include "Threads/ZMutex.h"

using ZData::InterfaceType;

namespace {

TorvuHardware* Hw()
{
    return TorvuHardware::Instance();
}

// Raises an interface event with the manager as its sender; without a manager nothing is raised.
void RaiseInterface(ZEvent<Zelka::IZelka&, Zelka::InterfaceEventArgs&>& event, BLEInterface* subject)
{
    TorvuHardware* hardware = Hw();
    if (!hardware)
        return;
    Zelka::InterfaceEventArgs args(subject);
    event.Raise(*hardware, args);
}

} // namespace

BLEInterface::BLEInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype)
{
    mInterfaceType = type;
    mSubType = subtype;
    mSampleBuffer = new unsigned char[kSampleBufferSize]();
    BuildFromDatasheet(type);
    QDomElement datasheet;
    if (DatasheetManager::instance()->GetInterfaceDatasheet(int(type), datasheet)) {
        // A missing or non-numeric attribute reads as 0, so such a device counts as one without
        // logging.
        mSupportsLogging = datasheet.attribute(QStringLiteral("SupportsLogging")).toInt(nullptr, 10) != 0;
        // The reported ids start with one entry per Channel element, holding the datasheet's
        // sensor id or 0 where the attribute is missing. Without a datasheet the list stays empty.
        for (QDomElement e = datasheet.firstChildElement(QStringLiteral("Channel")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Channel")))
            mReportedSensorIDs.append(e.attribute(QStringLiteral("SensorID")).toInt(nullptr, 10));
    }
}

BLEInterface::~BLEInterface()
{
    // Accessory events go out first, while the channels and the driver still exist. The connected
    // flag is cleared before them, so a handler asking HasAccessoryConnected already gets false,
    // and the disconnect is raised only for an accessory that was connected.
    if (mAccessoryDeviceType != Zelka::AccessoryDeviceType::NoAccessory) {
        const bool wasConnected = mAccessoryConnected;
        mAccessoryConnected = false;
        if (TorvuHardware* hardware = Hw()) {
            Zelka::AccessoryChangedEventArgs args(this, mAccessoryDeviceType);
            if (wasConnected)
                hardware->AccessoryDisconnected.Raise(*hardware, args);
            hardware->AccessoryRemoved.Raise(*hardware, args);
        }
    }
    qDebug("BLE Interface destroyed");
    mKeepWhenDisconnected = false;
    // The driver's removal callback during our own destruction reaches nothing.
    mDestroying = true;
    // With mDestroying set this deletes the driver but skips the notices to the channels' sensors.
    ResetInterface();
    delete[] mSampleBuffer;
    mSampleBuffer = nullptr;
    // Outputs on channels go with the channels; the map deletes only what it alone holds.
    for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
        auto* output = dynamic_cast<TorvuOutput*>(channel->mOutput);
        if (!output)
            continue;
        const Zelka::AccessoryDeviceType::Enum kind = output->GetAccessoryDeviceType();
        // The entry is dropped only if it is this very output; another accessory registered under
        // the same kind stays with the map.
        if (mAccessories.value(kind, nullptr) == static_cast<Zelka::IHardwareAccessory*>(output))
            mAccessories.remove(kind);
    }
}

// ---------------------------------------------------------------------------
// Driver life

bool BLEInterface::RunsOverUsb() const
{
    return mBLEDriver && mBLEDriver->GetUsbDriver();
}

// Gives null for a position out of range, for a channel without a sensor and for a sensor of
// another class, so callers may loop over positions and test only the result.
TorvuSensor* BLEInterface::ChannelSensor(int position) const
{
    if (position < 0 || position >= mChannels.size())
        return nullptr;
    return dynamic_cast<TorvuSensor*>(mChannels[position]->mSensor);
}

void BLEInterface::ForgetDriverInFirmware()
{
    TorvuBLEDriver* driver = mBLEDriver;
    if (!driver)
        return;
    // The firmware manager must not keep a driver that is about to go.
    TorvuFirmwareMgr* firmware = TorvuFirmwareMgr::Instance();
    // Over the cable the firmware record belongs to the USB device and may point to another
    // driver, so only a link to this driver is cleared. A wireless driver is itself the registered
    // device and is removed as a whole.
    if (UsbDriver* usb = driver->GetUsbDriver()) {
        TorvuFirmwareDevice* record = firmware->FindDevice(usb);
        if (record && record->GetBleDriver() == driver)
            record->SetBleDriver(nullptr);
    } else {
        firmware->OnDeviceRemoved(nullptr, driver);
    }
}

void BLEInterface::DeleteDriver()
{
    TorvuBLEDriver* driver = mBLEDriver;
    if (!driver)
        return;
    ForgetDriverInFirmware();
    // The member is cleared before the delete, so callbacks made during the driver's destruction
    // find no driver to use. mDeletingDriver makes OnInterfaceRemoved handle the removal at once
    // instead of leaving it to the next poll.
    mBLEDriver = nullptr;
    mDeletingDriver = true;
    delete driver;
    mDeletingDriver = false;
}

void BLEInterface::CleanupDriver()
{
    if (!mBLEDriver)
        return;
    if (!RunsOverUsb())
        TorvuFirmwareMgr::Instance()->OnDeviceRemoved(nullptr, mBLEDriver);
    ForgetAccessoryPort();
    DeleteDriver();
    if (mDestroying)
        return;
    // Without a driver no sensor is detected any more, so each channel is told that its sensor is
    // gone.
    for (int i = 0; i < mChannels.size(); ++i)
        OnAutoDetectSensorRemoved(i);
}

void BLEInterface::ResetInterface()
{
    qDebug("BLEInterface::ResetInterface");
    // Cleared before the driver goes, so handlers reached through its removal callback see an
    // unconnected interface.
    mConnected = false;
    CleanupDriver();
}

bool BLEInterface::IsConnectedToHardware() const
{
    // A driver alone is enough: this is already true between ConnectToHardware and
    // CompleteConnection, while mConnected is still false.
    return GetUsbDriver() || GetBLEDriver();
}

UsbDriver* BLEInterface::GetUsbDriver() const
{
    return mBLEDriver ? mBLEDriver->GetUsbDriver() : nullptr;
}

QString BLEInterface::GetSerialPortName() const
{
    // Empty while the device runs over its cable, as well as without a driver or a BLE device.
    if (!mBLEDriver || RunsOverUsb() || !mBLEDriver->GetBLEDevice())
        return QString();
    return mBLEDriver->GetPortName();
}

// Offered with BLEInterface's interface; only the tests ask for it.
QString BLEInterface::GetConnectionDebugInfo() const
{
    BleConnectionInfo info;
    if (!mBLEDriver || !mBLEDriver->GetBleConnectionInfo(info))
        return QString();
    return QStringLiteral("tx/rx=%1/%2 interval=%3ms heap=%4")
        .arg(info.mMaxSendPacket)
        .arg(info.mMaxRecvPacket)
        .arg(info.mConnIntervalMs)
        .arg(info.mHeap);
}

// ---------------------------------------------------------------------------
// Connecting

bool BLEInterface::ConnectToHardware(const QString& deviceName)
{
    // A driver from an earlier connection goes first, whether the name asks for another device or
    // for none.
    if (mBLEDriver) {
        mKeepWhenDisconnected = false;
        qDebug("BLEInterface disconnecting via ConnectTo Hardware");
        // Cleared before Disconnect, so that an end reported for an earlier link does not cut the
        // wait short. The wait gives up after kDisconnectWaitMs, 1000 ms, if no callback comes.
        mLinkDown = false;
        if (mBLEDriver->Disconnect() && !RunsOverUsb()) {
            // The link reports its end from its own thread; let that callback finish before the driver goes.
            QElapsedTimer waited;
            waited.start();
            while (!mLinkDown && waited.elapsed() < kDisconnectWaitMs)
                ZSystemUtility::SleepMilliseconds(1);
        }
        ResetInterface();
    }
    const int type = int(mInterfaceType);
    if (deviceName.isEmpty()) {
        ForgetAccessoryPort();
        mKeepWhenDisconnected = false;
        // On this type up to three reported ids go back to 0, so that none of the old device's ids
        // remain there. The lock is needed because the ids are shared with the driver's thread,
        // and qMin covers a shorter list.
        if (type == InterfaceType::WirelessActuna) {
            ZMutexLocker lock(&mReportLock);
            for (int i = 0; i < qMin(mReportedSensorIDs.size(), 3); ++i)
                mReportedSensorIDs[i] = 0;
        }
        // A requested disconnect also returns false, as no device is connected afterwards.
        return false;
    }
    TorvuBLEDriver* driver = CreateDriver(nullptr);
    if (!driver->Connect(deviceName)) {
        ForgetAccessoryPort();
        mKeepWhenDisconnected = false;
        DeleteDriver();
        return false;
    }
    mSyncStartOffset = -1;
    driver->RequestBatteryInfo();
    driver->GetDeviceName(0);
    // A device holding a log is not offered for a firmware update.
    if (!RunsOverUsb() && !DeviceHoldsLog(driver))
        TorvuFirmwareMgr::Instance()->OnDeviceAdded(nullptr, driver);
    for (int i = 0; i < mChannels.size(); ++i)
        UpdateFactoryCalData(i);
    GetRoverlyColor();
    RestoreConstantsFromDevice();
    // The port is active when bit 7 of the answer is clear: 0x05 & 0x80 is 0 and gives true, 0x85
    // & 0x80 is 0x80 and gives false.
    if (type == InterfaceType::WirelessRoverly)
        mAccessoryPortActive = (driver->SetAccessoryPort(0) & 0x80) == 0;
    SendRangesOrAdapterPeriod(mChannels.size());
    SendTypeSettings(driver);
    if (type == InterfaceType::WirelessWeather)
        mDeclinationPending = true;
    qDebug().noquote() << "BLEInterface successfully connected to " + deviceName;
    // The stored time lies 1000 seconds before the tick count, not at the moment of connecting: a
    // count of 5,000,000 ms is stored as second 4000.
    mLastTimeSync = QDateTime::fromMSecsSinceEpoch(ZSystemUtility::GetTickCountMilliseconds()).addSecs(-1000);
    AnnounceDriver(driver);
    // True means that the driver accepted the name and was set up; mConnected follows only when
    // the next poll runs CompleteConnection.
    return true;
}

void BLEInterface::SetUsbDriver(UsbDriver* usb)
{
    AttachUsbDriver(usb);
}

bool BLEInterface::AttachUsbDriver(UsbDriver* usb)
{
    if (mBLEDriver) {
        mKeepWhenDisconnected = false;
        // Must run before the USB driver is detached, because the firmware record is looked up
        // through it. The call inside DeleteDriver would come too late for that.
        ForgetDriverInFirmware();
        mBLEDriver->SetUsbDriver(nullptr, true);
        DeleteDriver();
    }
    // Forgetting the attachment counts as success here, unlike the empty name in
    // ConnectToHardware.
    if (!usb) {
        mConnected = false;
        ForgetAccessoryPort();
        return true;
    }
    mKeepWhenDisconnected = false;
    TorvuBLEDriver* driver = CreateDriver(usb);
    const int type = int(mInterfaceType);
    int major = 0;
    int minor = 0;
    driver->GetFirmwareVersion(major, minor, nullptr);
    driver->RequestBatteryInfo();
    // Called only to fill mLogMemorySize; the answer does not matter here, as the firmware record
    // is linked whether or not there is a log.
    DeviceHoldsLog(driver);
    if (TorvuFirmwareDevice* record = TorvuFirmwareMgr::Instance()->FindDevice(usb))
        record->SetBleDriver(driver);
    GetRoverlyColor();
    if (type == InterfaceType::WirelessRoverly)
        mAccessoryPortActive = (driver->SetAccessoryPort(0) & 0x80) == 0;
    for (int i = 0; i < mChannels.size(); ++i)
        UpdateFactoryCalData(i);
    RestoreConstantsFromDevice();
    // Over the cable only the first channel's range is sent.
    SendRangesOrAdapterPeriod(1);
    SendTypeSettings(driver);
    AnnounceDriver(driver);
    return true;
}

// Callers must have dropped the old driver, since mBLEDriver is simply overwritten. The event sink
// is set after the USB driver, so nothing raised while attaching it reaches this interface.
TorvuBLEDriver* BLEInterface::CreateDriver(UsbDriver* usb)
{
    auto* driver = new TorvuBLEDriver();
    if (usb)
        driver->SetUsbDriver(usb, true);
    driver->SetEventHandler(this);
    mBLEDriver = driver;
    return driver;
}

bool BLEInterface::DeviceHoldsLog(TorvuBLEDriver* driver)
{
    bool active = false;
    bool hasData = false;
    int count = 0;
    driver->GetLogStatus(active, hasData, count, mLogMemorySize);
    // A running log counts even while it is empty, whereas stored data needs a count: hasData with
    // a count of 0 is no log. If the driver fills in nothing, the initial values give false.
    return active || (hasData && count != 0);
}

void BLEInterface::SendRangesOrAdapterPeriod(int channels)
{
    if (mInterfaceType != InterfaceType::WirelessSensorAdapter3) {
        for (int i = 0; i < channels; ++i)
            SendCurrentRange(i, GetCurrentRangeIndex(i));
    } else if (TorvuSensor* first = ChannelSensor(0)) {
        // The sensor's present period is set again rather than changed. A first sensor that is no
        // digital adapter gets nothing.
        if (first->IsDigitalAdapter())
            first->SetSamplePeriod(first->GetSamplePeriod(true));
    }
}

// Until a counter profile has been set, both voltages are 0 and are sent as such.
void BLEInterface::SendTypeSettings(TorvuBLEDriver* driver)
{
    const int type = int(mInterfaceType);
    if (type == InterfaceType::WirelessProgna)
        driver->EnableRawData(2, 15);
    else if (type == InterfaceType::WirelessGeigerCounter)
        driver->GMSetVoltage(mGMVoltage1, mGMVoltage2);
}

void BLEInterface::AnnounceDriver(TorvuBLEDriver* driver)
{
    // Only the first seven characters are kept: "ABCDEFGHIJ" becomes "ABCDEFG", and a shorter name
    // stays whole. The name is set before the manager is told of the driver, so it can already be
    // read then.
    SetUniqueDeviceName(driver->GetDeviceName(1).left(7));
    if (TorvuHardware* hardware = Hw())
        hardware->OnDriverCreatedForInterface(this, true);
    if (mInterfaceType == InterfaceType::WirelessActuna)
        driver->RequestSensorID(0);
}

void BLEInterface::ForgetAccessoryPort()
{
    mAccessoryPortActive = false;
    mDetectedAccessory = 0;
}

// Offered with BLEInterface's interface; only the tests ask for it.
void BLEInterface::DisconnectFromHardwareWhenSafe()
{
    mDisconnectRequested = true;
}

// ---------------------------------------------------------------------------
// The connection poll

bool BLEInterface::CompleteConnection()
{
    // The caller must have checked mBLEDriver. If the device cannot be connected the driver is
    // deleted, so later polls do not retry until a new driver is created.
    IBLEDevice* device = mBLEDriver->GetBLEDevice();
    mConnected = device && device->Connect(5000);
    qDebug("TorvuBLEInterface: Connection %s", mConnected ? "succeeded" : "failed");
    if (!mConnected) {
        ForgetAccessoryPort();
        DeleteDriver();
        return false;
    }
    const int type = int(mInterfaceType);
    if (type == InterfaceType::WirelessSensorAdapter3) {
        if (TorvuSensor* first = ChannelSensor(0))
            first->InitMeasurementValidity();
    }
    if (RunsOverUsb()) {
        AddOrRemoveSensors();
        NotifyHardwareConnected();
    } else {
        const bool holdsLog = DeviceHoldsLog(mBLEDriver);
        AddOrRemoveSensors();
        if (holdsLog) {
            // With a log on the device the listeners decide: a yes announces the connection as
            // usual, a no removes the sensors and disconnects.
            TorvuHardware* hardware = Hw();
            Zelka::ConnectAndHarvestDataQueryEventArgs query(this, true, false);
            hardware->ShouldConnectAndHarvestData.Raise(*hardware, query);
            if (query.mAnswer)
                NotifyHardwareConnected();
            else
                RemoveInterfaceAndHardware();
        } else {
            NotifyHardwareConnected();
        }
    }
    // The driver is tested again because a refusal above has deleted it.
    if ((type == InterfaceType::WirelessActuna || type == InterfaceType::WirelessSensorAdapter3) && mBLEDriver)
        mBLEDriver->RequestSensorID(0);
    return true;
}

// Works in a fixed order: a reported removal, a requested disconnect, then a pending error, where
// the last two end the poll. Only after these come device events, the completion of a new
// connection, and the sensors and accessories.
void BLEInterface::PollForConnections()
{
    TorvuHardware* hardware = Hw();
    // Reading and clearing in one step keeps a removal that is reported during the handling for
    // the next poll.
    if (mRemovedPending.exchange(false))
        HandleInterfaceRemoved();
    if (mDisconnectRequested.exchange(false)) {
        // Served once: a later poll does not disconnect again.
        ConnectToHardware(QString());
        return;
    }
    if (mErrorPending) {
        // Copied once, so that an error arriving from the driver's thread cannot change the kind
        // between the event and the test below.
        const int kind = mErrorType;
        Zelka::ErrorEventArgs args(kind, int(mInterfaceType), true);
        hardware->Error.Raise(*hardware, args);
        // Kind 3 is only reported; every other kind also costs the driver.
        if (kind != 3) {
            qDebug("BLEInterface::PollForConnections deleting driver due to error");
            mKeepWhenDisconnected = false;
            ResetInterface();
        }
        // Cleared after the reset, so an error the driver reports while it is being deleted is not
        // served by the next poll.
        mErrorPending = false;
        return;
    }
    // Device events the driver left for the poll.
    CheckForTorvucodeEvent();
    CheckForGMEvent();
    if (!mConnected && mBLEDriver && !CompleteConnection())
        return;
    // Raised by each poll that gets here with a connection, not just on a change, so listeners
    // must cope with repeats.
    if (mConnected) {
        Zelka::BatteryStatusChangedEventArgs battery(this, mBatteryLow);
        hardware->BatteryStatusChanged.Raise(*hardware, battery);
    }
    AddOrRemoveSensors();
    CheckForMagneticDeclination();
    PollAccessoryPort();
    quint32 reconnected = 0;
    {
        // The mask is taken and cleared under the lock, but the events are raised after its
        // release, so a slow handler does not hold up the driver's callbacks.
        ZMutexLocker lock(&mReportLock);
        reconnected = mReconnectedChannels;
        mReconnectedChannels = 0;
    }
    // Every channel the device confirmed again is announced.
    for (int i = 0; i < 32 && reconnected; ++i) {
        // For a mask of 5 channels 0 and 2 are announced and the loop ends once the mask is 0. A
        // channel without a sensor loses its bit without an event.
        if (!(reconnected & (1u << i)))
            continue;
        reconnected &= ~(1u << i);
        if (TorvuSensor* sensor = ChannelSensor(i)) {
            Zelka::SensorEventArgs args(sensor);
            hardware->SensorConnected.Raise(*hardware, args);
        }
    }
}

void BLEInterface::NotifyHardwareConnected()
{
    TorvuHardware* hardware = Hw();
    // Listeners hear of the interface before its sensors, and user calibrations are restored only
    // after both.
    RaiseInterface(hardware->InterfaceConnected, this);
    for (int i = 0; i < mChannels.size(); ++i) {
        if (TorvuSensor* sensor = ChannelSensor(i)) {
            Zelka::SensorEventArgs args(sensor);
            hardware->SensorConnected.Raise(*hardware, args);
        }
    }
    // One byte of record 29 is read merely to learn whether the record can be read; its value is
    // not used. Only a failed read leads to UpdateStoredSensorProperties.
    if (mInterfaceType == InterfaceType::WirelessPH && ChannelSensor(0) && mBLEDriver) {
        quint8 stored = 0;
        int got = 0;
        if (!mBLEDriver->ReadNVR(29, &stored, 1, got))
            UpdateStoredSensorProperties();
    }
    RestoreUserCalsFromDevice();
}

void BLEInterface::RemoveInterfaceAndHardware()
{
    TorvuHardware* hardware = Hw();
    for (int i = 0; i < mChannels.size(); ++i) {
        TorvuSensor* sensor = ChannelSensor(i);
        // A sensor that may not be removed stays on its channel and is told of the lost connection
        // through the disconnect below.
        if (sensor && sensor->CanRemoveSensor())
            hardware->RemoveSensor(sensor, false, false, nullptr);
    }
    ConnectToHardware(QString());
}

bool BLEInterface::KeepDisconnectedInterface()
{
    // Any reference to the interface keeps it, without asking anyone.
    if (mReferenceCount != 0)
        return true;
    TorvuHardware* hardware = Hw();
    bool sensorsOk = true;
    bool outputsOk = true;
    for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
        if (auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor)) {
            if (!sensor->CanRemoveSensor())
                sensorsOk = false;
            continue;
        }
        auto* output = dynamic_cast<TorvuOutput*>(channel->mOutput);
        if (!output)
            continue;
        // An output with references blocks the release by itself; for an unreferenced one the
        // listeners are asked, and a single refusal is enough.
        if (output->GetReferenceCount() < 1) {
            Zelka::OutputQueryEventArgs query(output, true);
            hardware->CanRemoveOutput.Raise(*hardware, query);
            outputsOk = outputsOk && query.mAnswer;
        } else {
            outputsOk = false;
        }
    }
    Zelka::IOutput* lastOutput = mChannels.isEmpty() ? nullptr : mChannels.last()->mOutput;
    // Listeners are asked only when nothing else holds the interface: no sensor, output or
    // accessory, no connection being made and no restored state.
    if (sensorsOk && outputsOk && !hardware->mConnectingInterface && !mKeepWhenDisconnected
        && mAccessories.AccessoriesMayBeRemoved(this, lastOutput)) {
        Zelka::InterfaceQueryEventArgs query(this, true);
        hardware->ShouldKeepDisconnectedInterface.Raise(*hardware, query);
        // The answer is inverted: true from the listeners makes this return false, and
        // HandleInterfaceRemoved then releases the interface.
        return !query.mAnswer;
    }
    return true;
}

void BLEInterface::OnInterfaceRestored()
{
    qDebug("BLE Interface Restored");
    // Protects a restored interface from being released until a connect, a disconnect or an error
    // clears the flag.
    mKeepWhenDisconnected = true;
}

// ---------------------------------------------------------------------------
// Driver callbacks of the connection

void BLEInterface::HandleInterfaceRemoved()
{
    TorvuHardware* hardware = Hw();
    if (!hardware)
        return;
    // Listeners learn of the disconnect before the decision to keep or release, so the interface
    // is still in the manager's list when they run.
    RaiseInterface(hardware->InterfaceDisconnected, this);
    if (!KeepDisconnectedInterface())
        hardware->ReleaseInterface(this);
}

void BLEInterface::OnInterfaceRemoved()
{
    qDebug("BLEInterface OnInterfaceRemoved");
    if (mDestroying)
        return;
    if (mDeletingDriver) {
        HandleInterfaceRemoved();
        return;
    }
    mRemovedPending = true;
}

void BLEInterface::OnInterfaceConnected()
{
    qDebug("BLE OnInterfaceConnected");
}

void BLEInterface::OnInterfaceDisconnected(int code)
{
    qDebug().noquote() << "BLE OnInterfaceDisconnected with code " + QString::number(code);
    // Ends the wait in ConnectToHardware. A code of 0 does nothing more, while any other code is
    // served as error kind 1, which drops the driver.
    mLinkDown = true;
    // The firmware manager learns of it on the polling thread, when the error is served.
    if (code != 0) {
        // The kind is written before the flag, so a poll that sees the flag also finds a kind that
        // belongs to it.
        mErrorType = 1;
        mErrorPending = true;
    }
}

void BLEInterface::OnError(int code)
{
    qDebug().noquote() << "TorvuBLE Interface Error " + QString::number(code);
    // Code 123456 becomes kind 6, code 1 stays 1, and any other, such as 7, becomes 2. None of
    // them is 3, so the poll drops the driver in each case.
    mErrorType = code == 123456 ? 6 : (code == 1 ? 1 : 2);
    mErrorPending = true;
}

void BLEInterface::OnError(int, int kind)
{
    // Kind 3 passes through, and the poll then leaves the driver alive; every other kind becomes
    // 2, which drops it. The first argument is not used.
    mErrorType = kind == 3 ? 3 : 2;
    mErrorPending = true;
}


// ---------------------------------------------------------------------------
// Identity

// Offered with BLEInterface's interface; only the tests ask for it.
QString BLEInterface::GetUniqueDeviceID() const
{
    BleConnectionInfo info;
    if (!mBLEDriver || !mBLEDriver->GetBleConnectionInfo(info))
        return QString();
    // Only the low 24 bits count: 0x0101E240 becomes 0x01E240, which is 123456 and gives
    // "123-456". Zeros fill short groups, so 1234 gives "001-234", while the first group may grow
    // beyond three digits.
    const quint32 number = quint32(info.mSerialNumber) & 0xFFFFFFu;
    return QStringLiteral("%1-%2")
        .arg(number / 1000, 3, 10, QLatin1Char('0'))
        .arg(number % 1000, 3, 10, QLatin1Char('0'));
}

void BLEInterface::SetUniqueDeviceName(const QString& name)
{
    // An unchanged name raises no event, so reconnecting the same device stays quiet.
    if (name == mUniqueDeviceName)
        return;
    mUniqueDeviceName = name;
    SetQualifierString(name);
    RaiseInterface(Hw()->InterfaceIDNameChanged, this);
}

bool BLEInterface::HasVirtualDeviceName() const
{
    // The test for an empty name must come first, because at(0) needs at least one character.
    return !mUniqueDeviceName.isEmpty() && mUniqueDeviceName.at(0) == QLatin1Char('x');
}

void BLEInterface::SetVirtualDeviceName(const QString& name)
{
    // Unlike SetUniqueDeviceName this raises no event. HasVirtualDeviceName recognises the name
    // only if it starts with a lower-case x, and the next connection replaces it with the device's
    // own name.
    mUniqueDeviceName = name;
    SetQualifierString(name);
}

void BLEInterface::GetRoverlyColor()
{
    if (mInterfaceType != InterfaceType::WirelessRoverly || !mBLEDriver)
        return;
    quint8 byte = 0;
    int received = 0;
    mBLEDriver->ReadNVR(10, &byte, 1, received);
    // With no byte received, or a stored 0, the present subtype stays.
    if (received < 1 || byte == 0)
        return;
    // A byte of 1 gives subtype 1 and anything from 2 to 255 gives subtype 2.
    const auto subtype = ZData::InterfaceSubType::Enum(byte == 1 ? 1 : 2);
    if (subtype == mSubType)
        return;
    const int old = int(mSubType);
    mSubType = subtype;
    // The qualifier is reset before the manager generates the id strings, and the event comes
    // last, so its listeners find the new subtype and the new strings in place.
    SetQualifierString(QStringLiteral("?"));
    TorvuHardware* hardware = Hw();
    hardware->GenerateUniqueInterfaceIDStrings(QualifyReason::SubtypeChanged, false);
    Zelka::InterfaceSubtypeChangedEventArgs args(this, old, int(subtype));
    hardware->InterfaceSubtypeChanged.Raise(*hardware, args);
}
