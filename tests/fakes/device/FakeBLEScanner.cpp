/*
 * Lets a test stand in for the system's Bluetooth scanner with devices it adds itself; Install
 * swaps it in, and the destructor removes it only while it is still the current instance, so a
 * scanner installed later stays.
 */
#include "FakeBLEScanner.h"

#include "Threads/ZMutex.h"

#include "FakeBLESensor.h"

FakeBLEScanner::FakeBLEScanner() = default;

FakeBLEScanner::~FakeBLEScanner()
{
    if (mInstalled && IBLEScanner::GetInstance() == this)
        IBLEScanner::ReplaceInstance(nullptr);
}

void FakeBLEScanner::Install()
{
    IBLEScanner::ReplaceInstance(this);
    mInstalled = true;
}

void FakeBLEScanner::AddSensor(FakeBLESensor* sensor)
{
    ZMutexLocker lock(&mMutex);
    mDevices.append(sensor);
}

void FakeBLEScanner::AddDevice(IBLEDevice* device)
{
    ZMutexLocker lock(&mMutex);
    mDevices.append(device);
}

int FakeBLEScanner::DeviceCount()
{
    ZMutexLocker lock(&mMutex);
    return mDevices.size();
}

bool FakeBLEScanner::DoSyncAdvert(const QString& name)
{
    for (int i = 0; i < 8; ++i)
        mAdvertised.append(name + QString::number(i));
    return true;
}

// Expired devices are dropped first. Entries are appended to out, and the sort is given the whole
// list.
void FakeBLEScanner::GetAvailableDevices(QVector<BLEDeviceInfo>& out)
{
    ZMutexLocker lock(&mMutex);
    RemoveExpiredDevices();
    for (int i = mDevices.size() - 1; i >= 0; --i)
        out.append(MakeDeviceInfo(mDevices.at(i), mDevices.at(i)->mConnected));
    SortByName(out);
}
