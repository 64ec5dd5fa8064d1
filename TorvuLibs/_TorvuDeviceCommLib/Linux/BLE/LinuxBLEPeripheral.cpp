/*
 * Turns Qt controller and service signals into LinuxBLEDevice handler calls. Each call goes
 * through WithDevice, which holds the mutex that Detach takes, so the device cannot vanish in the
 * middle of one. The usual path is connect, discover services, create service objects, discover
 * their details, then values and errors until the link drops and the service objects are deleted.
 * Errors are sorted by phase: before the connection stands, after it, or on a single service.
 */
#include "BLE/LinuxBLEPeripheral.h"

#include <QDebug>
#include "Threads/ZMutex.h"

#include "BLE/LinuxBLEDevice.h"

namespace {
const int kDiscoveryTimeoutMs = 10000;
}

LinuxBLEPeripheral::LinuxBLEPeripheral(LinuxBLEDevice* device, const QBluetoothDeviceInfo& info)
    : mDevice(device)
{
    // Parented to this object, so it follows when LinuxBLEDevice moves the peripheral to the
    // callback thread.
    mController = QLowEnergyController::createCentral(info, this);
    connect(mController, &QLowEnergyController::connected, this, [this] {
        mConnecting = false;
        mPendingError = 0;
        WithDevice([](LinuxBLEDevice* d) {
            // Stored before the handler runs, so that code called from it already sees the device
            // as connected.
            d->mPeripheralState = QLowEnergyController::ConnectedState;
            d->OnLinuxConnect(0);
        });
    });
    connect(mController, &QLowEnergyController::disconnected, this, [this] {
        // Qt's disconnected signal carries no reason, so the error remembered by OnControllerError
        // is used. Without one the code is 0, as after a requested disconnect.
        const int code = mPendingError;
        mPendingError = 0;
        // Done before the device is told. Its QPointers to the services become null, and writes
        // still queued for them do nothing.
        ReleaseServices();
        WithDevice([code](LinuxBLEDevice* d) {
            d->mPeripheralState = QLowEnergyController::UnconnectedState;
            d->OnLinuxDisconnect(code);
        });
    });
    connect(mController, &QLowEnergyController::stateChanged, this,
            [this](QLowEnergyController::ControllerState state) {
                WithDevice([state](LinuxBLEDevice* d) { d->mPeripheralState = state; });
            });
    connect(mController,
            static_cast<void (QLowEnergyController::*)(QLowEnergyController::Error)>(
                &QLowEnergyController::error),
            this, &LinuxBLEPeripheral::OnControllerError);
    connect(mController, &QLowEnergyController::discoveryFinished, this, [this] {
        WithDevice([](LinuxBLEDevice* d) { d->OnLinuxDiscoverServices(0); });
    });
    // One shot per discovery: it runs from StartWatchdog and, unless the device becomes ready or
    // disconnects within 10 seconds, makes the device drop the link.
    mWatchdog.setSingleShot(true);
    mWatchdog.setInterval(kDiscoveryTimeoutMs);
    connect(&mWatchdog, &QTimer::timeout, this, [this] {
        WithDevice([](LinuxBLEDevice* d) { d->OnDiscoveryTimeout(); });
    });
}

LinuxBLEPeripheral::~LinuxBLEPeripheral()
{
    ReleaseServices();
}

// Keeps the mutex for the whole handler call. It has to be recursive, because OnLinuxDisconnect
// may end in the device's deletion, whose destructor calls Detach on this same thread. For that
// reason mDevice is not touched again after the call.
template <typename F> void LinuxBLEPeripheral::WithDevice(F f)
{
    ZMutexLocker lock(&mDeviceMutex);
    if (mDevice)
        f(mDevice);
}

void LinuxBLEPeripheral::Detach()
{
    ZMutexLocker lock(&mDeviceMutex);
    mDevice = nullptr;
}

// While connecting, an error means a failed attempt and goes to OnLinuxConnect. Later, errors that
// can end the link are kept for the disconnected signal, and errors other than a remote close are
// also passed on as failed service discovery, which the device only logs.
void LinuxBLEPeripheral::OnControllerError(QLowEnergyController::Error error)
{
    const int code = int(error);
    if (mConnecting) {
        // The connection never stood.
        mConnecting = false;
        WithDevice([code](LinuxBLEDevice* d) { d->OnLinuxConnect(code); });
        return;
    }
    if (error == QLowEnergyController::UnknownError
        || error == QLowEnergyController::RemoteHostClosedError
        || error == QLowEnergyController::ConnectionError)
        mPendingError = code;
    if (error == QLowEnergyController::NoError)
        return;
    WithDevice([code](LinuxBLEDevice* d) {
        if (code != QLowEnergyController::RemoteHostClosedError)
            d->OnLinuxDiscoverServices(code);
    });
}

void LinuxBLEPeripheral::ConnectToDevice()
{
    if (!mController)
        return;
    // Set before the call, since an error may be signalled from within it and would then be taken
    // for a later failure.
    mConnecting = true;
    mController->connectToDevice();
}

void LinuxBLEPeripheral::DisconnectFromDevice()
{
    // After a requested disconnect, an error must no longer be reported as a failed connection
    // attempt.
    mConnecting = false;
    mWatchdog.stop();
    if (mController)
        mController->disconnectFromDevice();
}

void LinuxBLEPeripheral::DiscoverServices()
{
    if (mController)
        mController->discoverServices();
}

void LinuxBLEPeripheral::StartWatchdog()
{
    mWatchdog.start();
}

void LinuxBLEPeripheral::StopWatchdog()
{
    mWatchdog.stop();
}

void LinuxBLEPeripheral::ReleaseServices()
{
    for (QLowEnergyService* service : qAsConst(mServices))
        delete service;
    // The pointers are dangling after the loop, so the list is emptied before Services can hand
    // them out again.
    mServices.clear();
}

// Separates failed reads and writes from failed discovery. Qt's signal does not name the
// characteristic, so an empty one is passed on and the sink sees id 0.
void LinuxBLEPeripheral::OnServiceError(QLowEnergyService* service,
                                        QLowEnergyService::ServiceError error)
{
    const int code = int(error);
    if (error == QLowEnergyService::CharacteristicWriteError
        || error == QLowEnergyService::CharacteristicReadError
        || error == QLowEnergyService::DescriptorWriteError
        || error == QLowEnergyService::DescriptorReadError) {
        WithDevice([code](LinuxBLEDevice* d) {
            d->OnLinuxWritten(QLowEnergyCharacteristic(), code);
            // Releases a caller waiting in EnableNotifications, which would otherwise sit out its
            // full timeout after a failed descriptor write.
            d->OnLinuxNotificationState();
        });
        return;
    }
    WithDevice([service, code](LinuxBLEDevice* d) { d->OnLinuxDiscoverCharacteristics(service, code); });
}

void LinuxBLEPeripheral::DiscoverCharacteristics()
{
    // A repeated discovery starts from an empty list, so that no service is held or connected
    // twice.
    ReleaseServices();
    if (!mController)
        return;
    const QList<QBluetoothUuid> uuids = mController->services();
    for (const QBluetoothUuid& uuid : uuids) {
        QLowEnergyService* service = mController->createServiceObject(uuid, this);
        if (!service)
            continue;
        mServices.append(service);
        // A service that is not accepted stays in the list so that its id can be reported, but it
        // gets no handlers and its details are not requested.
        if (!LinuxBLEDevice::IsAcceptedService(LinuxBLEDevice::ConvertUuid(uuid)))
            continue;
        connect(service, &QLowEnergyService::stateChanged, this,
                [this, service](QLowEnergyService::ServiceState state) {
                    // The intermediate states are ignored; only a fully discovered service can
                    // complete the device's list.
                    if (state == QLowEnergyService::ServiceDiscovered)
                        WithDevice([service](LinuxBLEDevice* d) {
                            d->OnLinuxDiscoverCharacteristics(service, 0);
                        });
                });
        connect(service, &QLowEnergyService::characteristicChanged, this,
                [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                    WithDevice([&](LinuxBLEDevice* d) { d->OnLinuxValue(c, value, 0); });
                });
        // Read answers take the same route as notifications, so the device cannot tell the two
        // apart.
        connect(service, &QLowEnergyService::characteristicRead, this,
                [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                    WithDevice([&](LinuxBLEDevice* d) { d->OnLinuxValue(c, value, 0); });
                });
        connect(service, &QLowEnergyService::descriptorWritten, this,
                [this](const QLowEnergyDescriptor&, const QByteArray&) {
                    WithDevice([](LinuxBLEDevice* d) { d->OnLinuxNotificationState(); });
                });
        connect(service,
                static_cast<void (QLowEnergyService::*)(QLowEnergyService::ServiceError)>(
                    &QLowEnergyService::error),
                this, [this, service](QLowEnergyService::ServiceError error) {
                    OnServiceError(service, error);
                });
        // Comes last, after the handlers are connected, so that no state change or error of this
        // discovery is missed.
        service->discoverDetails();
    }
}
