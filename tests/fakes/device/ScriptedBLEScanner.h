#pragma once

#include "BLE/IBLEScanner.h"

#include <QVector>

// A scanner that lists the device records a test writes and counts the
// sleep and resume calls. Install() puts it in the system scanner's place
// until it is destroyed.
class ScriptedBLEScanner : public IBLEScanner
{
public:
    ~ScriptedBLEScanner() override
    {
        if (mInstalled && IBLEScanner::GetInstance() == this)
            IBLEScanner::ReplaceInstance(nullptr);
    }
    void Install()
    {
        IBLEScanner::ReplaceInstance(this);
        mInstalled = true;
    }

    bool StartScan() override { return mScanning = true; }
    bool StopScan() override
    {
        mScanning = false;
        return true;
    }
    bool IsScanning() const override { return mScanning; }
    bool DoSyncAdvert(const QString&) override { return true; }
    void GetAvailableDevices(QVector<BLEDeviceInfo>& out) override { out += mDevices; }
    IBLEDevice* GetBLEDevice(const QString&) override { return nullptr; }
    void Reset() override { mDevices.clear(); }
    void Sleep() override { ++mSleeps; }
    void Resume() override { ++mResumes; }
    void ClearDeviceList(IBLEDevice*) override {}
    bool IsBLEOnAndAuthorized() const override { return true; }

    QVector<BLEDeviceInfo> mDevices;
    int mSleeps = 0;
    int mResumes = 0;
    bool mScanning = false;

private:
    bool mInstalled = false;
};
