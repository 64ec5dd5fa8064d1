/*
 * Drives one BLE peripheral from two sides. Calls from the driver are queued to the callback
 * thread and mostly return at once, while the OnLinux handlers run there and pass results to the
 * event sink. After a connection, services and then characteristics are discovered; mReady is
 * raised only when the characteristic list is built, and that list is what sending, reading and
 * notifying look ids up in. mListMutex guards the lists and mNotifyMutex the wait for a
 * notification answer.
 */
#include "BLE/LinuxBLEDevice.h"
#include "Threads/ZInvoke.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMetaObject>
#include "Threads/ZMutex.h"
#include <QThread>

#include "BLE/IBLEDeviceEvents.h"
#include "BLE/LinuxBLEPeripheral.h"
#include "BLE/LinuxBLEScanner.h"
#include "System/ZSystemUtility.h"

namespace {
const int kNotifyWaitMs = 2000;
const int kPollMs = 20;
const qint32 kBalanceService = 0x70C399CD;
const qint32 kHeartRateService = 3352;
}

LinuxBLEDevice::LinuxBLEDevice(LinuxBLEScanner* scanner, QThread* callbackThread,
                               const QBluetoothDeviceInfo& info)
    : mScanner(scanner)
    , mCallbackThread(callbackThread)
    , mInfo(info)
{
    mPeripheral = new LinuxBLEPeripheral(this, info);
    // The peripheral is built without a parent because Qt refuses to move an object that has one.
    // The move has to come before any call is queued to it.
    if (callbackThread && mPeripheral->thread() != callbackThread)
        mPeripheral->moveToThread(callbackThread);
}

LinuxBLEDevice::~LinuxBLEDevice()
{
    // The order matters. The disconnect request is queued while the peripheral still exists,
    // Detach then waits for a callback running on another thread and blocks later ones, and only
    // after that is the peripheral handed over for deletion.
    Disconnect();
    mPeripheral->Detach();
    // Its Qt objects belong to the callback thread.
    mPeripheral->deleteLater();
    mScanner = nullptr;
}

qint32 LinuxBLEDevice::ConvertUuid(const QBluetoothUuid& uuid)
{
    // 0 stands for "no id" and is also what OnLinuxWritten reports when the characteristic is
    // unknown.
    if (uuid.isNull())
        return 0;
    const quint128 raw = uuid.toUInt128();
    return IBLEDevice::ConvertUuid(raw.data, 16);
}

bool LinuxBLEDevice::IsAcceptedService(qint32 id)
{
    // Accepts the whole family of ids whose top byte is 0x4A, for example 0x4A000001, plus two
    // single ids. The unsigned cast keeps the shift from copying the sign bit into the result.
    return (quint32(id) >> 24) == 0x4A || id == kBalanceService || id == kHeartRateService;
}

bool LinuxBLEDevice::IsPeripheralConnected() const
{
    // Read once, so that the three comparisons judge the same state even if the callback thread
    // changes it meanwhile.
    const int state = mPeripheralState;
    return state == QLowEnergyController::ConnectedState
        || state == QLowEnergyController::DiscoveringState
        || state == QLowEnergyController::DiscoveredState;
}

QVector<qint32> LinuxBLEDevice::ServiceIds() const
{
    // Returns a copy made under the lock, since the callback thread may clear or rebuild the list
    // at any moment.
    ZMutexLocker lock(&mListMutex);
    return mServiceIds;
}

QVector<qint32> LinuxBLEDevice::CharacteristicIds() const
{
    ZMutexLocker lock(&mListMutex);
    QVector<qint32> ids;
    for (const CharacteristicRecord& r : mCharacteristics)
        ids.append(r.mId);
    return ids;
}

// Copies the first record with this id, so the caller can go on without the lock. If an id occurs
// in two services, the one discovered first wins. On false the output is untouched.
bool LinuxBLEDevice::FindCharacteristic(int charId, CharacteristicRecord& out) const
{
    ZMutexLocker lock(&mListMutex);
    for (const CharacteristicRecord& r : mCharacteristics) {
        if (r.mId == charId) {
            out = r;
            return true;
        }
    }
    return false;
}

// Queues the connection and, for a positive timeout, polls until discovery has finished as well.
// With 0, true only means that the request was queued; a negative timeout also queues it but
// returns false. Do not wait on the callback thread: the queued request could not run while this
// loop sleeps there.
bool LinuxBLEDevice::Connect(int timeoutMs)
{
    qDebug("Connect to peripheral %s: state=%d", qPrintable(mName), int(mPeripheralState));
    if (IsPeripheralConnected() && mReady) {
        mConnected = true;
        return true;
    }
    LinuxBLEPeripheral* peripheral = mPeripheral;
    ZInvokeMethod(peripheral, [peripheral] { peripheral->ConnectToDevice(); },
                              Qt::QueuedConnection);
    if (timeoutMs == 0)
        return true;
    if (timeoutMs < 0)
        return false;
    // The time is counted in sleeps, not measured. A timeout of 50 checks at 0, 20 and 40 ms and
    // gives up after the third sleep, at about 60 ms.
    for (int elapsed = 0; elapsed < timeoutMs; elapsed += kPollMs) {
        if (mReady && IsPeripheralConnected()) {
            mConnected = true;
            return true;
        }
        ZSystemUtility::SleepMilliseconds(kPollMs);
    }
    return false;
}

bool LinuxBLEDevice::Disconnect()
{
    qDebug("Disconnect from peripheral: state=%d", int(mPeripheralState));
    // An attempt still in progress counts too, so that it is cancelled. The link goes down later,
    // and OnLinuxDisconnect does the cleanup then.
    if (IsPeripheralConnected() || mPeripheralState == QLowEnergyController::ConnectingState) {
        LinuxBLEPeripheral* peripheral = mPeripheral;
        ZInvokeMethod(peripheral, [peripheral] { peripheral->DisconnectFromDevice(); },
                                  Qt::QueuedConnection);
    }
    mConnected = false;
    return true;
}

bool LinuxBLEDevice::IsConnected()
{
    return IsPeripheralConnected() && mReady;
}

// Returns false only for an unknown characteristic. One without a client configuration descriptor,
// or whose service is gone, yields true with nothing written.
bool LinuxBLEDevice::EnableNotifications(int charId, bool enable)
{
    CharacteristicRecord record;
    if (!FindCharacteristic(charId, record))
        return false;
    const QLowEnergyDescriptor descriptor =
        record.mCharacteristic.descriptor(QBluetoothUuid::ClientCharacteristicConfiguration);
    QPointer<QLowEnergyService> service = record.mService;
    if (!descriptor.isValid() || !service)
        return true;
    // Taken before the write is queued: the answer handler needs the same mutex, so it cannot set
    // the flag before the reset below or signal before the wait has begun.
    ZMutexLocker lock(&mNotifyMutex);
    mNotifyAnswered = false;
    // The descriptor holds a 16-bit little-endian value, so the bytes 01 00 mean 1, notifications
    // on.
    const QByteArray value = enable ? QByteArray::fromHex("0100") : QByteArray::fromHex("0000");
    ZInvokeMethod(
        service.data(),
        [service, descriptor, value] {
            // The service may be deleted by a disconnect before this runs; the QPointer is then
            // null and the write is dropped.
            if (service)
                service->writeDescriptor(descriptor, value);
        },
        Qt::QueuedConnection);
    if (QThread::currentThread() == mCallbackThread)
        return true; // the answer cannot arrive while this thread waits
    // One deadline for the whole loop, so spurious wake-ups do not extend the wait beyond 2000 ms.
    QDeadlineTimer deadline(kNotifyWaitMs);
    while (!mNotifyAnswered) {
        if (!mNotifyCondition.wait(&mNotifyMutex, deadline))
            break;
    }
    // Callers rely on true here; the peer may still honour the request.
    if (!mNotifyAnswered)
        qDebug("EnableNotifications: no answer for characteristic 0x%08x within %d ms", charId,
               kNotifyWaitMs);
    return true;
}

// True means the write was queued, not that it arrived; a failure comes later through OnError. A
// length of 0 is accepted, but a null pointer is not, even then.
bool LinuxBLEDevice::SendData(int charId, const void* data, int length, bool withResponse)
{
    CharacteristicRecord record;
    if (!FindCharacteristic(charId, record) || !record.mService || !data || length < 0)
        return false;
    // A deep copy, because the write runs after this call returns and the caller may reuse its
    // buffer.
    const QByteArray bytes(static_cast<const char*>(data), length);
    QPointer<QLowEnergyService> service = record.mService;
    const QLowEnergyCharacteristic characteristic = record.mCharacteristic;
    const QLowEnergyService::WriteMode mode =
        withResponse ? QLowEnergyService::WriteWithResponse : QLowEnergyService::WriteWithoutResponse;
    ZInvokeMethod(
        service.data(),
        [service, characteristic, bytes, mode] {
            if (service)
                service->writeCharacteristic(characteristic, bytes, mode);
        },
        Qt::QueuedConnection);
    return true;
}

// Offered with LinuxBLEDevice's interface; only the tests ask for it.
bool LinuxBLEDevice::RecvData(int, void*, int, int&)
{
    return false;
}

// Only starts a read. The value arrives later through OnLinuxValue as an OnRecvData event, the
// same way as a notification.
bool LinuxBLEDevice::RecvData(int charId, int)
{
    CharacteristicRecord record;
    if (!FindCharacteristic(charId, record) || !record.mService)
        return false;
    QPointer<QLowEnergyService> service = record.mService;
    const QLowEnergyCharacteristic characteristic = record.mCharacteristic;
    ZInvokeMethod(
        service.data(),
        [service, characteristic] {
            if (service)
                service->readCharacteristic(characteristic);
        },
        Qt::QueuedConnection);
    return true;
}

// Answers the device-event interface; the radio layer reports errors with a characteristic.
void LinuxBLEDevice::OnError(int code)
{
    Disconnect();
    Dispatch([code](IBLEDeviceEvents* sink) { sink->OnError(code); });
}

// ---------------------------------------------------------------------------
// Callback thread

void LinuxBLEDevice::OnLinuxConnect(int code)
{
    if (code != 0) {
        qDebug("OnLinuxConnect: err=%d", code);
        mReady = false;
        // The connection itself failed, so there is no characteristic to name and the id is 0.
        Dispatch([code](IBLEDeviceEvents* sink) { sink->OnError(0, code); });
        return;
    }
    // An empty list means that discovery has not completed on this link. The watchdog starts
    // before discovery so that a peripheral that never answers is dropped.
    if (ServiceIds().isEmpty()) {
        mPeripheral->StartWatchdog();
        mPeripheral->DiscoverServices();
    }
    // Tells the sink that the link stands. Right after a fresh connection IsConnected is still
    // false, since discovery has only been requested.
    Dispatch([](IBLEDeviceEvents* sink) { sink->OnConnected(); });
}

void LinuxBLEDevice::OnLinuxDiscoverServices(int code)
{
    if (code != 0) {
        qDebug("Error %d discovering services for %s", code, qPrintable(mName));
        return;
    }
    mPeripheral->DiscoverCharacteristics();
    // Checked at once because a peripheral without accepted services triggers no later
    // characteristic callback and would otherwise never become ready.
    CheckForDiscoveryCompletion();
}

void LinuxBLEDevice::OnLinuxDiscoverCharacteristics(QLowEnergyService*, int code)
{
    if (code != 0) {
        qDebug("Error %d discovering characteristics for %s", code, qPrintable(mName));
        return;
    }
    CheckForDiscoveryCompletion();
}

// Runs after each discovered service and goes on only when the last accepted one is done. With
// accepted services A and B, the call for A returns early at B, and the call for B builds the
// list. Services that are not accepted are not waited for, as their details are never requested.
void LinuxBLEDevice::CheckForDiscoveryCompletion()
{
    for (QLowEnergyService* service : mPeripheral->Services()) {
        if (IsAcceptedService(ConvertUuid(service->serviceUuid()))
            && service->state() != QLowEnergyService::ServiceDiscovered)
            return;
    }
    // The list is complete before anyone sees mReady.
    BuildCharacteristicList();
    mPeripheral->StopWatchdog();
    mReady = true;
}

void LinuxBLEDevice::BuildCharacteristicList()
{
    // Called before locking, because it takes mListMutex itself.
    ReleaseCharacteristicList();
    ZMutexLocker lock(&mListMutex);
    const QVector<QLowEnergyService*> services = mPeripheral->Services();
    // Ids of all services are listed, but characteristics only of accepted ones, so a service id
    // may appear without any characteristic that can be used.
    for (QLowEnergyService* service : services)
        mServiceIds.append(ConvertUuid(service->serviceUuid()));
    for (QLowEnergyService* service : services) {
        if (!IsAcceptedService(ConvertUuid(service->serviceUuid())))
            continue;
        for (const QLowEnergyCharacteristic& c : service->characteristics())
            mCharacteristics.append({ConvertUuid(c.uuid()), c, QPointer<QLowEnergyService>(service)});
    }
}

void LinuxBLEDevice::ReleaseCharacteristicList()
{
    ZMutexLocker lock(&mListMutex);
    mServiceIds.clear();
    mCharacteristics.clear();
}

void LinuxBLEDevice::OnLinuxValue(const QLowEnergyCharacteristic& characteristic,
                                  const QByteArray& value, int code)
{
    if (!mEventHandler)
        return;
    const qint32 id = ConvertUuid(characteristic.uuid());
    if (code != 0) {
        qDebug() << "Error receiving data from characteristic id:" << id << "Error code =" << code;
        Dispatch([id, code](IBLEDeviceEvents* sink) { sink->OnError(id, code); });
        return;
    }
    Dispatch([id, &value](IBLEDeviceEvents* sink) { sink->OnRecvData(id, value.constData(), value.size()); });
}

void LinuxBLEDevice::OnLinuxWritten(const QLowEnergyCharacteristic& characteristic, int code)
{
    // Successful writes are not reported to the sink; only errors go further.
    if (!mEventHandler || code == 0)
        return;
    const qint32 id = characteristic.isValid() ? ConvertUuid(characteristic.uuid()) : 0;
    qDebug() << "Error writting to characteristic id:" << id << "Error code =" << code;
    Dispatch([id, code](IBLEDeviceEvents* sink) { sink->OnError(id, code); });
}

void LinuxBLEDevice::OnLinuxNotificationState()
{
    ZMutexLocker lock(&mNotifyMutex);
    // Set under the mutex so that a waiter cannot miss it between testing the flag and going to
    // sleep. Failed writes and disconnects come here too, so the flag means the wait is over, not
    // that the peer agreed.
    mNotifyAnswered = true;
    mNotifyCondition.wakeOne();
}

void LinuxBLEDevice::OnDiscoveryTimeout()
{
    // The timeout may already be on its way when discovery completes; a ready device must not be
    // dropped for it.
    if (mReady)
        return;
    qDebug().noquote() << "BLE device discovery timed out for device: " + mName;
    Disconnect();
}

void LinuxBLEDevice::OnLinuxDisconnect(int code)
{
    // Emptying the list also makes the next OnLinuxConnect discover the services again, as the old
    // service objects are gone.
    ReleaseCharacteristicList();
    mReady = false;
    mLastSeen = Now();
    // No notification-state answer comes any more; release a waiter.
    OnLinuxNotificationState();
    Dispatch([code](IBLEDeviceEvents* sink) { sink->OnDisconnected(code); });
    // May delete this device; nothing may follow.
    if (mScanner)
        mScanner->OnPeripheralDisconnected(this, code);
}
