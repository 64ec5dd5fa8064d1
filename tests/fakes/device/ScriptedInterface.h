/*
 * Plays a wired interface from public fields that a test sets before the calls and reads after
 * them. The result fields decide what connecting, preparing, starting and exporting return, while
 * counters and the optional log show which calls came and in what order. Raw data takes one path:
 * a test queues blocks in mBlocks, and each PollForData passes the front one to the connected
 * sensors.
 */
#pragma once

#include "FakeWiredInterface.h"
#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuSensor.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <deque>

namespace OstranaTest {

// A wired interface whose device a test scripts: whether it is connected,
// which USB driver it holds, whether preparation and start succeed; it writes
// its calls into a log ("prepare 3", "start 3 65534", "stop 3", ...) and
// hands one queued raw block per data poll to the sensor of each channel.
class ScriptedInterface : public FakeWiredInterface
{
public:
    explicit ScriptedInterface(ZData::InterfaceType::Enum type, QStringList* log = nullptr)
        : FakeWiredInterface(type), mLog(log)
    {
    }

    bool IsConnectedToHardware() const override { return mConnected; }
    void SetUsbDriver(UsbDriver* driver) override { mUsbDriver = driver; }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }
    TorvuBLEDriver* GetBLEDriver() const override { return mBleDriver; }
    bool ExportLoggedData(bool) override
    {
        Log("export");
        return mExportOk;
    }
    QString GetSerialPortName() const override { return mPortName; }
    bool ConnectToHardware(const QString& address) override
    {
        Log("connect " + address);
        // An empty address changes nothing, so the call still returns true if the interface was
        // already connected.
        if (!address.isEmpty())
            mConnected = true;
        return mConnected;
    }
    bool PreStartSampling() override
    {
        Log("prepare");
        return mPrepareOk;
    }
    bool StartSampling(int startFrame) override
    {
        Log(QStringLiteral("start %1").arg(startFrame));
        // Kept apart from the log, so the frames are there even when no log was given.
        mStartFrames << startFrame;
        TorvuSensorVector sensors;
        GetConnectedSensors(sensors);
        // The sensors are started even when mStartOk makes the call report failure.
        for (TorvuSensor* sensor : qAsConst(sensors))
            sensor->StartSampling();
        return mStartOk;
    }
    void StopSampling() override { Log("stop"); }
    void PollForData() override
    {
        ++mDataPolls;
        // The poll is counted before this check, so empty polls show in mDataPolls too.
        if (mBlocks.empty())
            return;
        // The block leaves the queue but stays alive in this local while the sensors read it. With
        // two blocks and two sensors, the first poll gives the first block to both sensors.
        QByteArray block = mBlocks.front();
        mBlocks.pop_front();
        TorvuSensorVector sensors;
        GetConnectedSensors(sensors);
        for (TorvuSensor* sensor : qAsConst(sensors))
            sensor->ProcessData(reinterpret_cast<unsigned char*>(block.data()), block.size(), false);
    }
    void PollForConnections() override { ++mConnectionPolls; }
    void KeepAlive() override { ++mKeepAlives; }
    void Sleep() override { ++mSleeps; }
    void Resume() override { ++mResumes; }

    // Not owned: the list must outlive this object. Null turns logging off.
    QStringList* mLog;
    bool mConnected = true;
    bool mPrepareOk = true;
    bool mStartOk = true;
    UsbDriver* mUsbDriver = nullptr;
    TorvuBLEDriver* mBleDriver = nullptr;
    bool mExportOk = true;
    QString mPortName;
    QList<int> mStartFrames;
    std::deque<QByteArray> mBlocks;
    int mDataPolls = 0;
    int mConnectionPolls = 0;
    int mKeepAlives = 0;
    int mSleeps = 0;
    int mResumes = 0;

private:
    void Log(const QString& what)
    {
        if (!mLog)
            return;
        // A call made while the manager restarts sampling says so.
        TorvuHardware* hardware = TorvuHardware::Instance();
        // The hardware instance may be null, in which case the entry gets no suffix.
        const bool restarting = hardware && hardware->mTriggerState.mRestarting;
        *mLog << (QStringLiteral("%1 %2").arg(what).arg(int(mInterfaceType)) + (restarting ? " restarting" : ""))
                     .simplified();
    }
};

} // namespace OstranaTest
