#pragma once

#include <QBluetoothDeviceInfo>
#include <QLowEnergyCharacteristic>
#include "Threads/ZMutex.h"
#include <QPointer>
#include <QVector>
#include "Threads/ZWaitCondition.h"
#include <atomic>

#include "BLE/IBLEDevice.h"

class LinuxBLEScanner;
class LinuxBLEPeripheral;
class QLowEnergyService;
class QThread;

// A peripheral reached through the system's Bluetooth stack (BlueZ, through
// Qt Bluetooth). Its Qt objects live on the scanner's callback thread; the
// driver's calls are handed to that thread without waiting for it.
class LinuxBLEDevice : public IBLEDevice
{
public:
    LinuxBLEDevice(LinuxBLEScanner* scanner, QThread* callbackThread,
                   const QBluetoothDeviceInfo& info);
    ~LinuxBLEDevice() override;

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool EnableNotifications(int charId, bool enable) override;
    bool SendData(int charId, const void* data, int length, bool withResponse) override;
    bool RecvData(int charId, void* buffer, int size, int& received) override;
    bool RecvData(int charId, int parameter) override;
    void OnError(int code) override;

    // Handlers called by the peripheral delegate on the callback thread.
    void OnLinuxConnect(int code);
    void OnLinuxDisconnect(int code);
    void OnLinuxDiscoverServices(int code);
    void OnLinuxDiscoverCharacteristics(QLowEnergyService* service, int code);
    void CheckForDiscoveryCompletion();
    void BuildCharacteristicList();
    void ReleaseCharacteristicList();
    void OnLinuxValue(const QLowEnergyCharacteristic& characteristic, const QByteArray& value,
                      int code);
    void OnLinuxWritten(const QLowEnergyCharacteristic& characteristic, int code);
    void OnLinuxNotificationState();
    void OnDiscoveryTimeout();

    static qint32 ConvertUuid(const QBluetoothUuid& uuid);
    static bool IsAcceptedService(qint32 id);

    QBluetoothDeviceInfo DeviceInfo() const { return mInfo; }
    bool IsPeripheralConnected() const;
    QVector<qint32> ServiceIds() const;
    QVector<qint32> CharacteristicIds() const;

private:
    struct CharacteristicRecord
    {
        qint32 mId;
        QLowEnergyCharacteristic mCharacteristic;
        QPointer<QLowEnergyService> mService;
    };
    bool FindCharacteristic(int charId, CharacteristicRecord& out) const;

    LinuxBLEScanner* mScanner;
    QThread* mCallbackThread;
    QBluetoothDeviceInfo mInfo;
    LinuxBLEPeripheral* mPeripheral = nullptr;
    mutable ZMutex mListMutex;
    QVector<qint32> mServiceIds;
    QVector<CharacteristicRecord> mCharacteristics;
    ZMutex mNotifyMutex;
    ZWaitCondition mNotifyCondition;
    bool mNotifyAnswered = false;

public:
    // Controller state as the callback thread last saw it.
    std::atomic<int> mPeripheralState{0};
};
