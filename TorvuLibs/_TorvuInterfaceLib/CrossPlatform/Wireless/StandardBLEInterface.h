#pragma once

#include "BLE/IBLEDeviceEvents.h"
#include "Interfaces/TorvuInterface.h"
#include "Wireless/BleIfaceSampleThread.h"

#include "Threads/ZMutex.h"
#include <QString>
#include <QVector>
#include "Threads/ZWaitCondition.h"

#include <atomic>

class IBLEDevice;

// A standard BLE heart-rate monitor (interface type 24). The device notifies
// heart rates when it likes; the interface keeps the latest one and samples
// it on its own thread on a fixed grid of the sensor's period.
class StandardBLEInterface : public TorvuInterface, public IBLEDeviceEvents
{
public:
    explicit StandardBLEInterface(ZData::InterfaceType::Enum type);
    ~StandardBLEInterface() override;

    // An empty name disconnects and ends the reconnect attempts.
    bool ConnectToHardware(const QString& name) override;
    bool IsConnectedToHardware() const override;
    void PollForConnections() override;
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int startFrame) override;
    void StopSampling() override;
    double ReadOneValue(TorvuMeasurement* measurement) override;
    double ValidateSamplePeriod(TorvuSensor* sensor, double period, bool burst) override;
    bool KeepDisconnectedInterface() override;
    void ResetInterface() override;
    QString GetSerialPortName() const override;
    int GetBatteryPercent(bool* charging, bool* full) override { return mBatteryPercent; }
    bool GetIsBatteryLow() override { return mBatteryLow; }
    // The tests read the state through it; the product keeps it to itself.
    int GetErrorType() override { return mLastError; }

    // IBLEDeviceEvents, called on the BLE layer's thread.
    void OnRecvData(int charId, const void* data, int length) override;
    void OnError(int, int) override {}
    void OnError(int) override {}
    void OnConnected() override {}
    void OnDisconnected(int reason) override;

    void RemoveInterfaceAndHardware();
    void NotifyHardwareConnected();

    // Runs on the sample thread until it is told to stop.
    void SampleLoop();

    // The Heart Rate Measurement characteristic (0x2A37) as the device layer keys it.
    static constexpr int kHeartRateMeasurementKey = 0x372A;
    static constexpr int kReconnectIntervalMs = 2000;

    std::atomic<IBLEDevice*> mDevice{nullptr};
    std::atomic<IBLEDevice*> mForgetDevice{nullptr};
    QVector<double> mSampleValues;
    QVector<int> mSensorIDs;
    ZMutex mValuesLock;
    std::atomic<bool> mSampling{false};
    int mLastError = 0;
    bool mKeepWhenDisconnected = true;
    int mBatteryPercent = 0;
    bool mBatteryLow = false;
    qint64 mNextReconnectTick = 0;
    std::atomic<bool> mConnectedPending{false};
    std::atomic<bool> mDisconnectedPending{false};
    std::atomic<bool> mErrorPending{false};
    bool mReconnectWanted = false;
    BleIfaceSampleThread mSampleThread{this};
    std::atomic<bool> mStopThread{false};
    ZMutex mWaitLock;
    ZWaitCondition mWaitCondition;
    double mNextSampleTime = 0.0;
    std::atomic<int> mSamplePeriodMs{0};
    std::atomic<double> mLatestValue{0.0};

private:
    TorvuSensor* SensorOnFirstChannel() const;
    void RaiseChannelSensorEvents(bool connected);
    void DetachFromDevice(IBLEDevice* device);
    void ForgetDevice();
    void EndSampleThread();
};
