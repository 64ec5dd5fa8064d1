#pragma once

#include <QBluetoothDeviceDiscoveryAgent>
#include <QObject>
#include <atomic>

class LinuxBLEScanner;

// Scans and advertises for the system scanner on its callback thread.
class LinuxBLECentral : public QObject
{
    Q_OBJECT
public:
    explicit LinuxBLECentral(LinuxBLEScanner* scanner);
    ~LinuxBLECentral() override;

    // Callback thread only.
    void Setup();
    void StartScan();
    void StopScan();
    void ClearManager();
    void Advertise(const QString& localName);
    void StopAdvertising();

    // Any thread.
    bool IsBLEOnAndAuthorized() const { return mAdapterUsable; }

private:
    void OnDiscovered(const QBluetoothDeviceInfo& info);

    LinuxBLEScanner* mScanner;
    QBluetoothDeviceDiscoveryAgent* mAgent = nullptr;
    QObject* mAdvertiser = nullptr;
    std::atomic<bool> mAdapterUsable{false};
};
