/*
 * Runs the hardware side of the process: one TorvuHardware object owns the interfaces, their
 * sensors and the polling timers. Start creates and publishes it, Stop deletes it, and its
 * destructor takes everything down in a fixed order. While idle, the connection timer looks for
 * devices; while sampling, the data timer collects data and handles triggers. Sleep slows the
 * connection timer to keep devices alive until a deadline, and Resume restores the normal pace.
 * mHardwareLock covers device work and mBackgroundLock the background state.
 */
#include "Hardware/TorvuHardware.h"

#include "BLE/IBLEScanner.h"
#include "BLED/BLEDScanner.h"
#include "DigitalEvents/TorvuDigitalInterface.h"
#include "Wireless/BLEInterface.h"
#include "Events/ZDelegate.h"
#include "Interfaces/TorvuInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Outputs/TorvuOutput.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Serial/IBTScanner.h"
#include "Serial/ISerialPort.h"
#include "System/ZSystemUtility.h"
#include "Timers/ZTimer.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Usb/LibUsbDriverMgr.h"
#include "Usb/LinuxUsbDeviceDetector.h"
#include "Usb/UsbDriverMgrList.h"
#include "Zelka/IDigitalInterface.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <QSet>

#include <sys/resource.h>

namespace {

using TimerDelegate = ZTwoArgDelegate<TorvuHardware, TorvuHardware, ZTimer&, ZTimerElapsedEventArgs&>;

// One flag for the connection and the interface polls of the process.
bool sConnectionPollRunning = false;

quint64 Now()
{
    return quint64(ZSystemUtility::GetTickCountMilliseconds());
}

} // namespace

namespace Zelka {

void StartZelka(bool timerMode)
{
    TorvuHardware::Start(timerMode);
}

void StopZelka()
{
    TorvuHardware::Stop();
}

} // namespace Zelka

void TorvuHardware::Start(bool timerMode)
{
    // The limit on open file descriptors is only logged; it does not change how the start
    // proceeds.
    struct rlimit limit;
    const int rc = getrlimit(RLIMIT_NOFILE, &limit);
    qDebug().noquote() << QStringLiteral("getrlimit returned %1 with { rlim_cur = %2, rlim_max = %3 }")
                              .arg(rc)
                              .arg(qulonglong(limit.rlim_cur))
                              .arg(qulonglong(limit.rlim_max));
    Initialize(timerMode);
}

void TorvuHardware::Initialize(bool timerMode)
{
    // A second call keeps the existing object and ignores its own timerMode.
    if (sInstance)
        return;
    auto* hardware = new TorvuHardware(timerMode);
    // Set after the constructor has finished, so code that runs during construction cannot yet
    // reach the object through sInstance.
    sInstance = hardware;
    Zelka::SetHardware(hardware);
    Zelka::SetZelkaSubsystemRunning(true);
}

void TorvuHardware::Stop()
{
    TorvuHardware* hardware = sInstance;
    // The pointers are cleared after the delete, so handlers of events raised during teardown can
    // still find the object. With no instance the delete does nothing.
    delete hardware;
    sInstance = nullptr;
    Zelka::SetHardware(nullptr);
}

TorvuHardware::TorvuHardware(bool timerMode) : mTimerMode(timerMode)
{
    // Only the polling timers exist in this system; the thread mode polls by the same timers.
    mTimerMode = true;
    InitializeInstance();
    mIsRunning = true;
}

TorvuHardware::~TorvuHardware()
{
    ExitInstance();
}

void TorvuHardware::InitializeInstance()
{
    LinuxUsbDeviceDetector::StartUsbDeviceDetector();
    // The detector may not exist even after the start call. Startup then goes on without device
    // notifications.
    if (LinuxUsbDeviceDetector::sInstance)
        LinuxUsbDeviceDetector::sInstance->RegisterForDeviceNotifications();
    UsbDriverMgrList::sInstance.Init(true, false);
    StopSampling(false, false);
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::InitForConnections()
{
    LinuxUsbDeviceDetector::StartUsbDeviceDetector();
    if (LinuxUsbDeviceDetector::sInstance)
        LinuxUsbDeviceDetector::sInstance->RegisterForDeviceNotifications();
    return true;
}

void TorvuHardware::ExitInstance()
{
    {
        // Background activity is finished first, while the interfaces still exist for handlers of
        // its event. The lock is released before mHardwareLock is taken, so this method does not
        // hold both at once.
        ZMutexLocker background(&mBackgroundLock);
        DoBackgroundActivityFinish();
    }
    ZMutexLocker lock(&mHardwareLock);
    mIsRunning = false;
    Zelka::SetZelkaSubsystemRunning(false);
    // The timers go before the interfaces because their handlers walk mInterfaces.
    StopPolling();
    KillTimers();
    if (LinuxUsbDeviceDetector::sInstance)
        LinuxUsbDeviceDetector::sInstance->StopThread();
    StopSampling(false, false);
    DeleteTrelisDigitalInterface();
    ResetUnconnectedSensorList();
    mIsDeletingInterfaces = true;
    // Walking backwards keeps the remaining indices right as entries are removed.
    for (int i = mInterfaces.size() - 1; i >= 0; --i) {
        TorvuInterface* hardwareInterface = mInterfaces[i];
        if (hardwareInterface->GetInterfaceType() < ZData::InterfaceType::WirelessSensorFirst) {
            // The outputs are reset while the drivers are still set; after the next two lines the
            // interface has none.
            hardwareInterface->ResetExpansionPortOutputs();
            hardwareInterface->SetUsbDriver(nullptr);
            hardwareInterface->SetSerialDriver(nullptr);
        }
        // Taken off the list before its sensors are deleted, so the search in DeleteChannelSensors
        // covers only the other interfaces.
        mInterfaces.removeAt(i);
        DeleteChannelSensors(hardwareInterface);
        delete hardwareInterface;
    }
    mIsDeletingInterfaces = false;
    DeleteReleasedInterfaces(false);
    ResetRemovedInterfaceList();
    qDeleteAll(mUsbSerialPorts);
    mUsbSerialPorts.clear();
    DeleteTorvuDigitalInterface();
    DeleteUnconnectedCustomTimers();
    for (TorvuInterface* left : qAsConst(mInterfaces)) {
        DeleteChannelSensors(left);
        delete left;
    }
    mInterfaces.clear();
    // Runs after the interfaces are gone. DeleteChannelSensors leaves sensors in mRemovedSensors
    // alone, and this is where they are deleted.
    ResetRemovedSensorList();
    ResetRemovedOutputList();
    // Listed sensors are gone by now and cleared the reference; one that never joined a list goes here.
    delete mFixedIdSensor;
    mFixedIdSensor = nullptr;
    IBTScanner::FreeInstance();
    IBLEScanner::FreeInstance();
    BLEDScanner::FreeInstance();
    LinuxUsbDeviceDetector::StopUsbDeviceDetector();
}

void TorvuHardware::DeleteChannelSensors(TorvuInterface* hardwareInterface)
{
    // One sensor can sit on several channels. The set makes sure it is deleted once, while the
    // vector keeps the channel order. All channels of this interface are cleared before the first
    // delete.
    QSet<TorvuSensor*> sensors;
    QVector<TorvuSensor*> ordered;
    for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels)) {
        auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor);
        channel->mSensor = nullptr;
        if (sensor && !sensors.contains(sensor)) {
            sensors.insert(sensor);
            ordered.append(sensor);
        }
    }
    for (TorvuSensor* sensor : qAsConst(ordered)) {
        // A sensor kept elsewhere in the registry is deleted there.
        if (mUnconnectedSensors.contains(sensor) || mRemovedSensors.contains(sensor))
            continue;
        // The digital interface drops its adapter for the sensor before the sensor goes. When its
        // own sensors are being deleted this step is skipped.
        if (mTrelisDigitalInterface && hardwareInterface != mTrelisDigitalInterface)
            mTrelisDigitalInterface->RemoveAdapter(sensor);
        // A channel of another interface may refer to the same sensor and would be left with a
        // dangling pointer after the delete.
        for (TorvuInterface* other : qAsConst(mInterfaces)) {
            for (TorvuInterfaceChannel* channel : qAsConst(other->mChannels)) {
                if (channel->mSensor == sensor)
                    channel->mSensor = nullptr;
            }
        }
        delete sensor;
    }
}

void TorvuHardware::DeleteTrelisDigitalInterface()
{
    if (!mTrelisDigitalInterface)
        return;
    mTrelisDigitalInterface->ResetInterface();
    // Removed from both lists so that the loops that empty them later do not delete it a second
    // time.
    mInterfaces.removeAll(mTrelisDigitalInterface);
    mRemovedInterfaces.removeAll(mTrelisDigitalInterface);
    TrelisDigitalInterface* digital = mTrelisDigitalInterface;
    // Cleared before the sensors are deleted, so DeleteChannelSensors does not ask the interface
    // to remove adapters while it is being taken down.
    mTrelisDigitalInterface = nullptr;
    DeleteChannelSensors(digital);
    delete digital;
}

void TorvuHardware::DeleteTorvuDigitalInterface()
{
    delete mCustomTimerInterface;
    mCustomTimerInterface = nullptr;
}

void TorvuHardware::ResetUnconnectedSensorList()
{
    // The list is tested again on each pass and the sensor is taken off before its event is
    // raised, so a handler that changes the list does not upset the loop.
    while (!mUnconnectedSensors.isEmpty()) {
        TorvuSensor* sensor = mUnconnectedSensors.takeFirst();
        if (!sensor)
            continue;
        sensor->SetInterface(nullptr);
        sensor->mChannels.clear();
        sensor->RemoveAllMeasurements(true);
        // Without this, a sensor held in both places would be deleted again by
        // ResetRemovedSensorList.
        mRemovedSensors.remove(sensor);
        // Raised after the sensor is detached but before it is deleted; handlers must not keep the
        // pointer.
        RaiseSensorEvent(SensorRemoved, sensor);
        delete sensor;
    }
}

void TorvuHardware::ResetRemovedInterfaceList()
{
    while (!mRemovedInterfaces.isEmpty()) {
        TorvuInterface* hardwareInterface = mRemovedInterfaces.takeFirst();
        hardwareInterface->ResetInterface();
        // Only types below WirelessSensorFirst are announced. The event comes before the deletes,
        // so the interface and its sensors still exist for the handlers.
        if (hardwareInterface->GetInterfaceType() < ZData::InterfaceType::WirelessSensorFirst)
            RaiseInterfaceRemoved(hardwareInterface, true);
        DeleteChannelSensors(hardwareInterface);
        delete hardwareInterface;
    }
}

void TorvuHardware::ResetRemovedSensorList()
{
    while (!mRemovedSensors.isEmpty()) {
        // The map is ordered by pointer value, so sensors are deleted in no meaningful order. The
        // entry is removed first, so the map does not hold a deleted sensor.
        TorvuSensor* sensor = mRemovedSensors.firstKey();
        mRemovedSensors.remove(sensor);
        mRemovedAdapterPositions.remove(sensor);
        delete sensor;
    }
}

void TorvuHardware::ResetRemovedOutputList()
{
    while (!mRemovedOutputs.isEmpty()) {
        TorvuOutput* output = mRemovedOutputs.firstKey();
        mRemovedOutputs.remove(output);
        delete output;
    }
}

void TorvuHardware::RaiseInterfaceEvent(ZEvent<Zelka::IZelka&, Zelka::InterfaceEventArgs&>& event,
                                        TorvuInterface* subject)
{
    // The arguments are built only when someone listens. They live on the stack, so a handler can
    // use them only during the call.
    if (!event.HasDelegates())
        return;
    Zelka::InterfaceEventArgs args(subject);
    event.Raise(*this, args);
}

void TorvuHardware::RaiseSensorEvent(ZEvent<Zelka::IZelka&, Zelka::SensorEventArgs&>& event, Zelka::ISensor* sensor)
{
    if (!event.HasDelegates())
        return;
    Zelka::SensorEventArgs args(sensor);
    event.Raise(*this, args);
}

void TorvuHardware::RaiseBurstEvent(TorvuMeasurement* measurement, bool started)
{
    // These events belong to the measurement's own data stream, unlike the BurstDone that
    // PollForData raises on the hardware object. A measurement without a stream raises nothing.
    Zelka::IDataStreamProvider* stream = measurement->GetDataStreamProvider();
    if (!stream)
        return;
    ZEvent<Zelka::IZelka&, Zelka::MeasurementEventArgs&>& event = started ? stream->BurstStarted : stream->BurstDone;
    if (!event.HasDelegates())
        return;
    Zelka::MeasurementEventArgs args(measurement);
    event.Raise(*this, args);
}

void TorvuHardware::RaiseInterfaceRemoved(TorvuInterface* subject, bool flag)
{
    if (!InterfaceRemoved.HasDelegates())
        return;
    Zelka::InterfaceRemovedEventArgs args(subject, flag);
    InterfaceRemoved.Raise(*this, args);
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
void TorvuHardware::SetDerivativeSettings(const IDerivativeSettings& settings)
{
    // The values are copied one by one, so the caller's settings object need not outlive the call.
    mDerivativeSettings.SetAlgorithm(settings.GetAlgorithm());
    mDerivativeSettings.SetSpan(settings.GetSpan());
    mDerivativeSettings.SetIsAdaptive(settings.GetIsAdaptive());
}

// Timers.

void TorvuHardware::StartPolling()
{
    if (!mTimerMode)
        return;
    // Creation and subscription happen together and only once. A repeated StartPolling just sets
    // the interval and starts the timer again, so a handler is not called twice per tick.
    if (!mConnectionTimer) {
        mConnectionTimer = new ZTimer(TimerRepeat::Repeating);
        mConnectionTimer->Elapsed.Subscribe(TimerDelegate(this, &TorvuHardware::OnConnectionTimerElapsed));
    }
    mConnectionTimer->SetInterval(sConnectionPollInterval);
    mConnectionTimer->Start();
    if (!mDataTimer) {
        mDataTimer = new ZTimer(TimerRepeat::Repeating);
        mDataTimer->Elapsed.Subscribe(TimerDelegate(this, &TorvuHardware::OnDataTimerElapsed));
    }
    mDataTimer->SetInterval(sDataPollInterval);
    mDataTimer->Start();
    if (!mOnBoardSensorTimer) {
        // Single shot, because the on-board sensors need to be added only once; they come one
        // connection interval after polling starts.
        mOnBoardSensorTimer = new ZTimer(TimerRepeat::SingleShot);
        mOnBoardSensorTimer->Elapsed.Subscribe(TimerDelegate(this, &TorvuHardware::OnAddOnBoardSensorInterfaceTimer));
    }
    mOnBoardSensorTimer->SetInterval(sConnectionPollInterval);
    mOnBoardSensorTimer->Start();
}

void TorvuHardware::StopPolling()
{
    if (!mTimerMode)
        return;
    // The timers are stopped but kept with their subscriptions, so polling can be started again.
    // KillTimers is what deletes them.
    for (ZTimer* timer : {mConnectionTimer, mDataTimer, mOnBoardSensorTimer}) {
        if (timer)
            timer->Stop();
    }
}

bool TorvuHardware::IsZelkaPolling() const
{
    if (!mTimerMode)
        return false;
    // The on-board sensor timer is not counted, since it does no repeated polling.
    if (mConnectionTimer && mConnectionTimer->IsActive())
        return true;
    return mDataTimer && mDataTimer->IsActive();
}

void TorvuHardware::KillTimers()
{
    if (!mTimerMode)
        return;
    if (mConnectionTimer) {
        mConnectionTimer->Stop();
        // The delegate is built anew here; it matches the subscribed one by having the same object
        // and method.
        mConnectionTimer->Elapsed.Unsubscribe(TimerDelegate(this, &TorvuHardware::OnConnectionTimerElapsed));
        delete mConnectionTimer;
        mConnectionTimer = nullptr;
    }
    if (mDataTimer) {
        mDataTimer->Stop();
        mDataTimer->Elapsed.Unsubscribe(TimerDelegate(this, &TorvuHardware::OnDataTimerElapsed));
        delete mDataTimer;
        mDataTimer = nullptr;
    }
    if (mOnBoardSensorTimer) {
        mOnBoardSensorTimer->Stop();
        mOnBoardSensorTimer->Elapsed.Unsubscribe(
            TimerDelegate(this, &TorvuHardware::OnAddOnBoardSensorInterfaceTimer));
        delete mOnBoardSensorTimer;
        mOnBoardSensorTimer = nullptr;
    }
}

void TorvuHardware::OnConnectionTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    // Both repeating timers share mPollBusy. A tick that arrives while a poll is still running,
    // for instance from a handler that processes events, is dropped and the work waits for a later
    // tick.
    if (mPollBusy)
        return;
    mPollBusy = true;
    PollForConnections();
    mPollBusy = false;
}

void TorvuHardware::OnDataTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    if (mPollBusy)
        return;
    mPollBusy = true;
    PollForData();
    mPollBusy = false;
}

void TorvuHardware::OnAddOnBoardSensorInterfaceTimer(ZTimer& timer, ZTimerElapsedEventArgs&)
{
    timer.Stop();
    if (!QueryInterfaceSupported(ZData::InterfaceType::OnBoardSensors))
        return;
    // The timer fires again after each StartPolling, so an interface that is already there must
    // not be added twice.
    if (!GetInterfaceOfType(ZData::InterfaceType::OnBoardSensors))
        AddInterface(ZData::InterfaceType::OnBoardSensors, ZData::InterfaceSubType::None);
}

// Polls.

void TorvuHardware::PollForConnections()
{
    // Looking for devices is left out while sampling or while a file's configuration is open, and
    // a poll does not start inside another one.
    if (mIsSampling || mOpenFileConfiguration || sConnectionPollRunning)
        return;
    sConnectionPollRunning = true;
    {
        ZMutexLocker background(&mBackgroundLock);
        // Tested before KeepAlive: once the deadline has passed, activity ends and KeepAlive then
        // sends nothing. In timer mode this also stops the timers, but the current poll runs to
        // its end.
        if (mInBackground && mBackgroundActive && Now() > mBackgroundDeadline)
            DoBackgroundActivityFinish();
        KeepAlive();
    }
    // After a device change the bus is rescanned on the next three checks, not on every poll.
    if (LibUsbDriverMgr::sInstance && LinuxUsbDeviceDetector::sInstance
        && LinuxUsbDeviceDetector::sInstance->TakeDevicesChanged())
        LibUsbDriverMgr::sInstance->mChecksPending = 3;
    // Held from here to the end, so the events raised below run with this lock taken.
    ZMutexLocker lock(&mHardwareLock);
    DeleteReleasedInterfaces(true);
    UsbDriverMgrList::sInstance.CheckDevices(this);
    mSerialPortManagers.CheckDevices(this);
    CheckBLEDevices();
    TorvuFirmwareMgr::Instance()->PollForUpgrade(this);
    // A copy, since an interface's poll may add or remove entries. Qt's implicit sharing makes it
    // cheap, and a change to mInterfaces leaves this loop's list as it was.
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces)
        hardwareInterface->PollForConnections();
    bool syncDue = false;
    bool syncing = false;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ZSystemUtility::GetTickCountMilliseconds());
    for (TorvuInterface* hardwareInterface : qAsConst(mInterfaces)) {
        auto* wireless = dynamic_cast<BLEInterface*>(hardwareInterface);
        if (!wireless)
            continue;
        // Only an attached device can be synchronised.
        const QDateTime last = wireless->GetLastTimeSync();
        // Due when no valid time is known or the last one is more than 300 seconds old: 301 is
        // due, 300 is not.
        if (wireless->GetBLEDriver() && (!last.isValid() || last.secsTo(now) > 300))
            syncDue = true;
        if (wireless->IsTimeSyncInProgress())
            syncing = true;
    }
    // Completion is announced once, when no interface is still synchronising. The flag is cleared
    // before the event so that a handler can request another round. The check precedes
    // DoInterfaceTimeSync, so a sync started below is announced by a later poll at the earliest.
    if (!syncing && mTimeSyncPending) {
        mTimeSyncPending = false;
        if (BLETimeSync.HasDelegates()) {
            ZEventArgs args;
            BLETimeSync.Raise(*this, args);
        }
    }
    if (syncDue)
        DoInterfaceTimeSync();
    sConnectionPollRunning = false;
}

void TorvuHardware::PollForInterfaces()
{
    if (mIsSampling || mOpenFileConfiguration || sConnectionPollRunning)
        return;
    sConnectionPollRunning = true;
    {
        ZMutexLocker lock(&mHardwareLock);
        // A narrower check than PollForConnections: it covers USB drivers and firmware upgrades,
        // without keep-alives, serial ports, BLE devices or time sync.
        UsbDriverMgrList::sInstance.CheckDevices(this);
        TorvuFirmwareMgr::Instance()->PollForUpgrade(this);
    }
    sConnectionPollRunning = false;
}

void TorvuHardware::KeepAlive()
{
    const quint64 now = Now();
    // Polls come more often than keep-alives are due, so early calls end here. The callers hold
    // mBackgroundLock, which guards the background fields read below.
    if (now < mNextKeepAlive)
        return;
    int interval = sForegroundInterval;
    if (mInBackground) {
        // In the background with activity finished, nothing is sent and the due time stays as it
        // is.
        if (!mBackgroundActive)
            return;
        interval = sBackgroundInterval;
    }
    // Counted from now and not from the missed due time, so a late poll does not cause a burst of
    // catch-up messages.
    mNextKeepAlive = now + quint64(interval);
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces)
        hardwareInterface->KeepAlive();
}

void TorvuHardware::CheckBLEDevices()
{
    QVector<BLEDeviceInfo> devices;
    if (IBLEScanner* scanner = IBLEScanner::GetInstance())
        scanner->GetAvailableDevices(devices);
    if (BLEDScanner* dongle = BLEDScanner::GetInstance())
        dongle->GetAvailableDevices(devices);
    int attached = 0;
    for (const BLEDeviceInfo& device : qAsConst(devices)) {
        // At most two devices are attached in one pass, which bounds the time spent under the
        // lock; the others wait for a later poll. Devices skipped below do not count.
        if (attached >= 2)
            break;
        // A device that already has an event handler is in use and is left alone.
        if (!device.mConnected || device.mHasEventHandler)
            continue;
        TorvuInterface* hardwareInterface =
            AddInterfaceIfNotExists(ZData::InterfaceType::Enum(device.mInterfaceType),
                                    ZData::InterfaceSubType::Enum(device.mInterfaceSubType), device.mName);
        if (!hardwareInterface)
            continue;
        hardwareInterface->ConnectToHardware(device.mName);
        ++attached;
    }
}

void TorvuHardware::PollForData()
{
    if (!mIsSampling)
        return;
    ZMutexLocker lock(&mHardwareLock);
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces)
        hardwareInterface->PollForData();
    TorvuMeasurementVector measurements;
    GetAllMeasurements(measurements);
    if (mTriggerState.mTriggerFired && !mTriggerState.mTriggerHandled) {
        // Set before the events are raised, so the start of a burst is announced once per trigger.
        mTriggerState.mTriggerHandled = true;
        for (TorvuMeasurement* measurement : qAsConst(measurements)) {
            if (measurement->IsEnabled() && !mTriggerState.mHardwareConditionTriggering)
                RaiseBurstEvent(measurement, true);
        }
        // A second pass, so the macro queues learn of the trigger after the burst-start events.
        // Measurements that are not enabled are included here.
        for (TorvuMeasurement* measurement : qAsConst(measurements)) {
            if (measurement->mMacro)
                measurement->mMacro->mQueue.OnTrigger();
        }
    }
    if (mTriggerState.mTriggerHandled) {
        QVector<TorvuSensor*> sensors;
        GetAllSensors(sensors);
        bool complete = true;
        for (TorvuSensor* sensor : qAsConst(sensors)) {
            // Only sensors that are connected and enabled can hold up the end of the burst. If
            // there are none, complete stays true and the burst ends in this poll.
            if (sensor->IsSensorConnected() && sensor->IsSensorEnabledAndOn() && !sensor->mTriggerDataComplete) {
                complete = false;
                break;
            }
        }
        if (complete) {
            for (TorvuMeasurement* measurement : qAsConst(measurements)) {
                if (measurement->IsEnabled() && !mTriggerState.mHardwareConditionTriggering)
                    RaiseBurstEvent(measurement, false);
            }
            BurstDone.Raise(0);
            // Copied first because stopping the sampling may change the trigger state, and the
            // value is needed again afterwards.
            const bool oneShot = mTriggerState.mOneShot;
            if (!oneShot)
                mTriggerState.mRestarting = true;
            StopSampling(false, false);
            if (!oneShot) {
                StartSampling(false);
                mTriggerState.mRestarting = false;
            }
        }
    }
    // A null identifier means that no single-interval recording is asked for. Otherwise the first
    // measurement with this identifier decides, and the event carries its sensor's interface, or
    // null without a sensor.
    if (!mRecordOneIntervalMeasurement.isNull()) {
        for (TorvuMeasurement* measurement : qAsConst(measurements)) {
            if (measurement->GetExperimentUID() != mRecordOneIntervalMeasurement)
                continue;
            if (measurement->HasReceivedData() && GeigerCounterSamplingCompleted.HasDelegates()) {
                TorvuSensor* sensor = measurement->mSensor;
                Zelka::InterfaceEventArgs args(sensor ? sensor->GetTorvuInterface() : nullptr);
                GeigerCounterSamplingCompleted.Raise(*this, args);
            }
            break;
        }
    }
}

// Background.

void TorvuHardware::Sleep()
{
    if (IsInBackground())
        return;
    // Sampling ends before the interfaces and scanners are put to sleep.
    StopSampling(false, false);
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces)
        hardwareInterface->Sleep();
    if (IBLEScanner* scanner = IBLEScanner::GetInstance())
        scanner->Sleep();
    if (BLEDScanner* dongle = BLEDScanner::GetInstance())
        dongle->Sleep();
    if (mTimerMode && mConnectionTimer && mDataTimer) {
        // The connection timer keeps running at the slower pace because its poll sends the
        // keep-alives and watches the deadline. The data timer has nothing to do once sampling has
        // stopped.
        mConnectionTimer->Stop();
        mConnectionTimer->SetInterval(sBackgroundInterval);
        mConnectionTimer->Start();
        mDataTimer->Stop();
    }
    ZMutexLocker background(&mBackgroundLock);
    mInBackground = true;
    mBackgroundActive = true;
    const quint64 now = Now();
    // The deadline lies one device timeout before the end of the allowed background time, which
    // leaves room to finish.
    mBackgroundDeadline = now + quint64(sBackgroundActivityTimeout - sBLEDeviceTimeout);
    // Makes the call below send at once. The two flags must be set before it: they select the
    // background interval, and without mBackgroundActive nothing would be sent.
    mNextKeepAlive = now;
    KeepAlive();
}

void TorvuHardware::Resume()
{
    if (!IsInBackground())
        return;
    const QVector<TorvuInterface*> interfaces = mInterfaces;
    for (TorvuInterface* hardwareInterface : interfaces)
        hardwareInterface->Resume();
    if (IBLEScanner* scanner = IBLEScanner::GetInstance())
        scanner->Resume();
    if (BLEDScanner* dongle = BLEDScanner::GetInstance())
        dongle->Resume();
    {
        ZMutexLocker background(&mBackgroundLock);
        mNextKeepAlive = Now() + quint64(sForegroundInterval);
        // Raises the finished event unless the deadline has already done so. In timer mode it also
        // stops all polling timers, so the restart below has to come after it.
        DoBackgroundActivityFinish();
        mInBackground = false;
        // Woken threads find mInBackground already false once they get the lock.
        mBackgroundCondition.wakeAll();
    }
    if (mTimerMode && mConnectionTimer && mDataTimer) {
        mConnectionTimer->Stop();
        mConnectionTimer->SetInterval(sConnectionPollInterval);
        mConnectionTimer->Start();
        mDataTimer->Start();
    }
}

void TorvuHardware::DoBackgroundActivityFinish()
{
    // Called with mBackgroundLock held, so handlers of the event run under that lock. Clearing the
    // flag before the event makes a repeated call return here, so one background period reports
    // its end once.
    if (!mBackgroundActive)
        return;
    mBackgroundActive = false;
    // With a deadline of 0, the time comparison alone would be true at once; callers therefore
    // test mBackgroundActive as well.
    mBackgroundDeadline = 0;
    if (BackgroundActivityFinished.HasDelegates()) {
        ZEventArgs args;
        BackgroundActivityFinished.Raise(*this, args);
    }
    if (mTimerMode)
        StopPolling();
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
void TorvuHardware::DoBackgroundTick()
{
    ZMutexLocker background(&mBackgroundLock);
    // The same deadline test as in PollForConnections, without the keep-alive and the device
    // checks.
    if (mInBackground && mBackgroundActive && Now() > mBackgroundDeadline)
        DoBackgroundActivityFinish();
}

// Offered with TorvuHardware's interface; nothing here asks for it yet.
bool TorvuHardware::IsActiveInBackground()
{
    ZMutexLocker background(&mBackgroundLock);
    // False after the deadline even though the process is still in the background, which is what
    // IsInBackground reports.
    return mInBackground && mBackgroundActive;
}

bool TorvuHardware::IsInBackground()
{
    // Takes the lock itself, so Sleep and Resume ask before they lock.
    ZMutexLocker background(&mBackgroundLock);
    return mInBackground;
}
