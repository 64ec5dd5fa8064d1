#pragma once

#include <QStringList>

#include "BLE/ZBLEScanner.h"

class FakeBLESensor;

// A scanner listing fake sensors. Install() puts it in the system scanner's
// place (IBLEScanner::GetInstance) until it is destroyed.
class FakeBLEScanner : public ZBLEScanner
{
public:
    FakeBLEScanner();
    ~FakeBLEScanner() override;

    void Install();
    // Takes ownership, as a scanner owns the devices it lists.
    void AddSensor(FakeBLESensor* sensor);
    // Any other device, owned likewise.
    void AddDevice(IBLEDevice* device);
    int DeviceCount();

    bool DoSyncAdvert(const QString& name) override;
    void GetAvailableDevices(QVector<BLEDeviceInfo>& out) override;

    QStringList mAdvertised;

private:
    bool mInstalled = false;
};
