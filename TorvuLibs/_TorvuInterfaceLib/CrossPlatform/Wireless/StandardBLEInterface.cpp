/*
 * Turns heart rates that arrive irregularly into evenly spaced samples for the sensor on the first
 * channel. The BLE thread overwrites one atomic value, the sample thread copies it into a locked
 * queue at each due time, and PollForData drains that queue into the sensor. Connects and
 * disconnects are left as atomic flags, which PollForConnections turns into hardware events.
 * PreStartSampling has to come before StartSampling, because it sets the period the loop runs on
 * and clears old samples.
 */
#include "Wireless/StandardBLEInterface.h"

#include "BLE/IBLEDevice.h"
#include "BLE/IBLEScanner.h"
#include "BLED/BLEDScanner.h"
#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "System/ZSystemUtility.h"

#include <QDebug>
#include <QDomElement>
#include "Threads/ZMutex.h"

#include <cmath>

namespace {

// The sample grid and the reconnect attempts follow the system's one millisecond clock.
double NowMs()
{
    return double(ZSystemUtility::GetTickCountMilliseconds());
}

IBLEDevice* FindDevice(IBLEScanner* first, IBLEScanner* second, const QString& name)
{
    IBLEDevice* device = first ? first->GetBLEDevice(name) : nullptr;
    if (!device && second)
        device = second->GetBLEDevice(name);
    return device;
}

// The heart rate as 2 raw bytes, little-endian.
void EncodeValue(double value, unsigned char (&bytes)[2])
{
    // Fractions are cut off; 300 is 0x012C and becomes the bytes 0x2C, 0x01.
    const auto raw = quint16(qint16(int(value)));
    bytes[0] = quint8(raw & 0xFF);
    bytes[1] = quint8(raw >> 8);
}

} // namespace

StandardBLEInterface::StandardBLEInterface(ZData::InterfaceType::Enum type)
{
    BuildFromDatasheet(type);
    QDomElement datasheet;
    if (DatasheetManager::instance()->GetInterfaceDatasheet(int(type), datasheet)) {
        for (QDomElement e = datasheet.firstChildElement(QStringLiteral("Channel")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Channel")))
            mSensorIDs.append(e.attribute(QStringLiteral("SensorID")).toInt());
    }
}

StandardBLEInterface::~StandardBLEInterface()
{
    qDebug("StandardBLEInterface destroyed");
    mKeepWhenDisconnected = false;
    ResetInterface();
    EndSampleThread();
    // The exchange lets either this or OnDisconnected take the pointer, not both.
    if (IBLEDevice* device = mDevice.exchange(nullptr))
        DetachFromDevice(device);
}

TorvuSensor* StandardBLEInterface::SensorOnFirstChannel() const
{
    if (mChannels.isEmpty())
        return nullptr;
    return dynamic_cast<TorvuSensor*>(mChannels.first()->mSensor);
}

// Detaches only while the device still reports to this interface, so a handler set by another
// object stays in place. Null is accepted.
void StandardBLEInterface::DetachFromDevice(IBLEDevice* device)
{
    // Waits for a notification under way; the callbacks take none of our locks, so none may be held here.
    if (device && device->mEventHandler == this)
        device->DetachEventHandler();
}

void StandardBLEInterface::ForgetDevice()
{
    // Taking the pointer out first means one disconnect clears the device lists once. Both
    // scanners are told, as either may have supplied the device.
    IBLEDevice* device = mForgetDevice.exchange(nullptr);
    if (!device)
        return;
    if (IBLEScanner* scanner = IBLEScanner::GetInstance())
        scanner->ClearDeviceList(device);
    if (BLEDScanner* dongle = BLEDScanner::GetInstance())
        dongle->ClearDeviceList(device);
}

bool StandardBLEInterface::ConnectToHardware(const QString& name)
{
    // Cancels a forget still pending from an earlier disconnect, which could otherwise clear the
    // very device about to be connected.
    mForgetDevice = nullptr;
    // Set even if this attempt fails, but PollForConnections retries mDeviceName, which changes
    // only after a successful connect.
    mReconnectWanted = !name.isEmpty();
    if (IBLEDevice* device = mDevice.exchange(nullptr)) {
        DetachFromDevice(device);
        if (name.isEmpty()) {
            device->Disconnect();
            // Our handler is already detached, so the flag is set here instead of relying on
            // OnDisconnected.
            mDisconnectedPending = true;
        }
    }
    if (name.isEmpty())
        return false;
    IBLEDevice* device = FindDevice(IBLEScanner::GetInstance(), BLEDScanner::GetInstance(), name);
    if (!device) {
        qDebug().noquote() << QStringLiteral("StandardBLEInterface failed to find BLE device for ") + name;
        return false;
    }
    if (!device->Connect(5000)) {
        qDebug().noquote() << QStringLiteral("StandardBLEInterface failed to connect to BLE device ") + name;
        return false;
    }
    // The handler goes in before notifications are enabled, so the first heart rate has a
    // receiver.
    device->SetEventHandler(this);
    mDevice = device;
    device->EnableNotifications(kHeartRateMeasurementKey, true);
    qDebug().noquote() << QStringLiteral("StandardBLEInterface successfully connected to ") + name;
    mDeviceName = name;
    mConnectedPending = true;
    // A disconnect not yet reported is dropped, so a poll that reconnects raises just the
    // connected events.
    mDisconnectedPending = false;
    return true;
}

bool StandardBLEInterface::IsConnectedToHardware() const
{
    // Loaded once, since the BLE thread may clear mDevice between the check and the call.
    IBLEDevice* device = mDevice.load();
    return device && device->IsConnected();
}

void StandardBLEInterface::OnRecvData(int, const void* data, int length)
{
    if (!data || length < 2)
        return;
    const auto* bytes = static_cast<const quint8*>(data);
    // Bit 0 of the first byte selects a 16-bit little-endian rate: 01 2C 01 gives 300, while 00 48
    // gives 72 from a single byte.
    const bool wide = (bytes[0] & 1) != 0;
    if (wide && length < 3)
        return;
    const int value = wide ? bytes[1] | (bytes[2] << 8) : bytes[1];
    // A rate of 0 is ignored and the previous value stays.
    if (value != 0)
        mLatestValue = double(value);
}

void StandardBLEInterface::OnDisconnected(int)
{
    // Runs on the BLE thread, so it only swaps pointers and sets flags. PollForConnections raises
    // the events and forgets the device, and PollForData reports the error. Clearing
    // mConnectedPending keeps a connection that is already gone from being announced.
    IBLEDevice* device = mDevice.exchange(nullptr);
    DetachFromDevice(device);
    mForgetDevice = device;
    mConnectedPending = false;
    mDisconnectedPending = true;
    mErrorPending = true;
}

void StandardBLEInterface::RaiseChannelSensorEvents(bool connected)
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (!hardware)
        return;
    Zelka::InterfaceEventArgs args(this);
    (connected ? hardware->InterfaceConnected : hardware->InterfaceDisconnected).Raise(*hardware, args);
    for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
        if (!channel->mSensor)
            continue;
        Zelka::SensorEventArgs sensorArgs(channel->mSensor);
        (connected ? hardware->SensorConnected : hardware->SensorDisconnected).Raise(*hardware, sensorArgs);
    }
}

void StandardBLEInterface::PollForConnections()
{
    const qint64 now = ZSystemUtility::GetTickCountMilliseconds();
    // The next tick moves on whether or not a device is attached; after a check at 10000 the next
    // one can happen at 12001.
    if (mReconnectWanted && now > mNextReconnectTick) {
        mNextReconnectTick = now + kReconnectIntervalMs;
        IBLEDevice* attached = mDevice.load();
        if ((!attached || !attached->IsConnected()) && !mDeviceName.isEmpty()) {
            IBLEDevice* found = FindDevice(BLEDScanner::GetInstance(), IBLEScanner::GetInstance(), mDeviceName);
            if (found) {
                // The lookup claimed the record; the connection claims it again.
                found->mInUse = false;
                ConnectToHardware(mDeviceName);
            }
        }
    }
    if (!mSensorIDs.isEmpty()) {
        const QVector<int> ids = mSensorIDs;
        // Emptied before the loop, so the datasheet's sensors are added once even if adding one
        // leads to another poll. This comes before the events below, which reach sensors through
        // the channels.
        mSensorIDs.clear();
        for (int i = 0; i < ids.size(); ++i) {
            bool changed = false;
            OnAutoDetectSensorAdded(i, ids.at(i), changed, false);
        }
    }
    // Tested and cleared in one step, so a flag the BLE thread sets right afterwards is kept for
    // the next poll.
    if (mConnectedPending.exchange(false))
        RaiseChannelSensorEvents(true);
    if (mDisconnectedPending.exchange(false)) {
        RaiseChannelSensorEvents(false);
        ForgetDevice();
    }
}

bool StandardBLEInterface::PreStartSampling()
{
    TorvuSensor* sensor = SensorOnFirstChannel();
    if (!mDevice.load() || !sensor)
        return false;
    if (sensor->IsSensorEnabledAndOn()) {
        sensor->StartSampling();
        mSamplePeriodMs = int(sensor->GetSamplePeriod(true) * 1000.0);
        ZMutexLocker lock(&mValuesLock);
        mSampleValues.clear();
    } else {
        // A period of 0 parks the sample loop until it is told to stop.
        mSamplePeriodMs = 0;
    }
    return true;
}

bool StandardBLEInterface::StartSampling(int)
{
    if (!mDevice.load() || !SensorOnFirstChannel())
        return false;
    mErrorPending = false;
    mSampling = true;
    // The due time and the cleared stop flag must be in place before the thread starts; with the
    // flag still set from the last run, the loop would end at once.
    mNextSampleTime = NowMs();
    mStopThread = false;
    mSampleThread.start(QThread::InheritPriority);
    return true;
}

void StandardBLEInterface::SampleLoop()
{
    while (!mStopThread) {
        const double now = NowMs();
        const double due = mNextSampleTime;
        const int period = mSamplePeriodMs;
        // The next time is counted from the due time, not from now, so delays do not add up. With
        // a period of 1000 and a start at 5000, samples fall due at 5000, 6000 and 7000; a pass
        // beginning at 6003 waits 997. When the loop is behind, the wait is negative and it
        // samples immediately.
        mNextSampleTime = due + period;
        {
            ZMutexLocker lock(&mWaitLock);
            // Checked again under the lock that EndSampleThread holds while setting the flag, so
            // its wake-up cannot slip in between this check and the wait.
            if (mStopThread)
                break;
            if (!mSampling || period == 0) {
                mWaitCondition.wait(&mWaitLock);
            } else {
                const int wait = int(due - now);
                if (wait >= 0)
                    mWaitCondition.wait(&mWaitLock, ulong(wait));
            }
        }
        if (mStopThread)
            break;
        if (mSampling && mSamplePeriodMs != 0) {
            ZMutexLocker lock(&mValuesLock);
            // Without a new notification the same value is repeated; before the first heart rate
            // it is 0.
            mSampleValues.append(mLatestValue.load());
        }
    }
}

void StandardBLEInterface::EndSampleThread()
{
    {
        ZMutexLocker lock(&mWaitLock);
        mStopThread = true;
        mWaitCondition.wakeAll();
    }
    // The loop ends at its next check; it holds this object, so it must be gone before we are.
    mSampleThread.wait();
}

void StandardBLEInterface::StopSampling()
{
    // Returns once the thread has ended. The destructor's later call does not block, as waiting
    // for a finished thread returns at once.
    EndSampleThread();
}

void StandardBLEInterface::PollForData()
{
    if (mErrorPending.exchange(false)) {
        if (TorvuHardware* hardware = TorvuHardware::Instance()) {
            Zelka::ErrorEventArgs args(2, 0, true);
            hardware->Error.Raise(*hardware, args);
        }
        // A disconnect is reported once, and this poll delivers no samples.
        return;
    }
    TorvuSensor* sensor = SensorOnFirstChannel();
    if (!mDevice.load() || !sensor)
        return;
    for (;;) {
        double value = 0.0;
        {
            ZMutexLocker lock(&mValuesLock);
            // The newest sample stays queued until another follows: of 70, 72 and 75, the first
            // two are delivered and 75 waits. The lock is released before ProcessData, so the
            // sample thread is not held up meanwhile.
            if (mSampleValues.size() < 2)
                return;
            value = mSampleValues.takeFirst();
        }
        unsigned char bytes[2];
        EncodeValue(value, bytes);
        sensor->ProcessData(bytes, 2, false);
    }
}

double StandardBLEInterface::ReadOneValue(TorvuMeasurement* measurement)
{
    if (!mDevice.load() || !measurement || !measurement->mSensor || !GetSensorChannel(measurement->mSensor))
        return 0.0;
    unsigned char bytes[2];
    // Uses the latest heart rate directly, so it needs neither the queue nor a running sample
    // thread. The result is then read from the measurement's macro.
    EncodeValue(mLatestValue.load(), bytes);
    measurement->mSensor->ProcessData(bytes, 2, true);
    return measurement->mMacro ? measurement->mMacro->mPoint.y : 0.0;
}

double StandardBLEInterface::ValidateSamplePeriod(TorvuSensor* sensor, double period, bool)
{
    if (!sensor || !GetSensorChannel(sensor))
        return 0.0;
    // Cuts the period to whole microseconds; the 0.001 absorbs rounding error, so 1999999.9995
    // still counts as 2000000. Periods under one second are raised to 1.0, so 0.5 becomes 1.0 and
    // 2.5 stays.
    const double micro = std::floor(period * 1000000.0 + 0.001);
    return qMax(micro / 1000000.0, 1.0);
}

bool StandardBLEInterface::KeepDisconnectedInterface()
{
    for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
        auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
        if (sensor && !sensor->CanRemoveSensor())
            return true;
    }
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (hardware && hardware->mConnectingInterface)
        return true;
    // True until the destructor clears it, so a live interface is kept even when nothing above
    // requires it.
    return mKeepWhenDisconnected;
}

void StandardBLEInterface::ResetInterface()
{
    qDebug("StandardBLEInterface::ResetInterface");
}

QString StandardBLEInterface::GetSerialPortName() const
{
    IBLEDevice* device = mDevice.load();
    return device ? device->mName : QString();
}

// Offered with StandardBLEInterface's interface; nothing here asks for it yet.
void StandardBLEInterface::RemoveInterfaceAndHardware()
{
    TorvuHardware* hardware = TorvuHardware::Instance();
    if (hardware) {
        for (TorvuInterfaceChannel* channel : qAsConst(mChannels)) {
            auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
            if (sensor && sensor->CanRemoveSensor())
                hardware->RemoveSensor(sensor, false, nullptr);
        }
    }
    // The empty name disconnects the device and ends the reconnect attempts; sensors that refused
    // removal stay on their channels.
    ConnectToHardware(QString());
}

// Offered with StandardBLEInterface's interface; nothing here asks for it yet.
void StandardBLEInterface::NotifyHardwareConnected()
{
    // Raises the events immediately on the calling thread instead of leaving them to the next
    // poll.
    RaiseChannelSensorEvents(true);
}
