#pragma once

#include <QBluetoothDeviceInfo>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QObject>
#include "Threads/ZMutex.h"
#include <QTimer>
#include <QVector>

class LinuxBLEDevice;

// The delegate of one peripheral on the callback thread: owns the Qt
// controller and service objects and routes their callbacks to the device.
class LinuxBLEPeripheral : public QObject
{
    Q_OBJECT
public:
    LinuxBLEPeripheral(LinuxBLEDevice* device, const QBluetoothDeviceInfo& info);
    ~LinuxBLEPeripheral() override;

    // The device is going away; later callbacks reach nobody.
    void Detach();

    // Callback thread only.
    void ConnectToDevice();
    void DisconnectFromDevice();
    void DiscoverServices();
    void DiscoverCharacteristics();
    void StartWatchdog();
    void StopWatchdog();
    QVector<QLowEnergyService*> Services() const { return mServices; }
    void ReleaseServices();

private:
    template <typename F> void WithDevice(F f);
    void OnControllerError(QLowEnergyController::Error error);
    void OnServiceError(QLowEnergyService* service, QLowEnergyService::ServiceError error);

    ZRecursiveMutex mDeviceMutex;
    LinuxBLEDevice* mDevice;
    QLowEnergyController* mController = nullptr;
    QVector<QLowEnergyService*> mServices;
    QTimer mWatchdog;
    int mPendingError = 0;
    bool mConnecting = false;
};
