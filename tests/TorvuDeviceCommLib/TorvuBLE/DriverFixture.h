/*
 * Runs a real TorvuBLEDriver against an in-memory sensor and keeps two records a test can check:
 * the events the driver raised and the packets it wrote. Start wires scanner, sensor, driver and
 * sink together in that order, then connects unless told not to. Events arrive in the sink as text
 * lines behind a mutex, while written packets are read back from the fake sensor after a flush.
 * TearDown releases the driver before the scanner it was connected through.
 */
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <mutex>

#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "TorvuBLE/ITorvuBLEDriverEvents.h"
#include "TorvuBLE/TorvuBLEDriver.h"

// Records every driver event as a line of text.
class RecordingSink : public ITorvuBLEDriverEvents
{
public:
    void OnRecvBatteryInfo(int v1, int v2, bool low, bool f0, bool f2) override
    {
        // Booleans go through the integer overload of arg, so they are recorded as 1 or 0, as in
        // "battery 3897 87 1 1 0".
        Add(QString("battery %1 %2 %3 %4 %5").arg(v1).arg(v2).arg(low).arg(f0).arg(f2));
    }
    void OnRecvSensorID(int index, int id) override { Add(QString("sensor %1 %2").arg(index).arg(id)); }
    void OnSyncDone() override { Add("sync done"); }
    void OnInterfaceConnected() override { Add("connected"); }
    void OnInterfaceDisconnected(int reason) override { Add(QString("disconnected %1").arg(reason)); }
    void OnInterfaceRemoved() override { Add("removed"); }
    void OnAccessoryDetected(bool present) override { Add(QString("accessory %1").arg(present)); }
    void OnError(int charId, int code) override { Add(QString("error %1 %2").arg(charId).arg(code)); }
    void OnError(int code) override { Add(QString("error %1").arg(code)); }
    void OnBurstBegin(int channel, int size) override { Add(QString("burst begin %1 %2").arg(channel).arg(size)); }
    void OnBurstEnd(int channel) override { Add(QString("burst end %1").arg(channel)); }
    void OnTorvucodeEvent(int evt, int code) override { Add(QString("script %1 %2").arg(evt).arg(code)); }
    void OnMeltTempEvent(int evt) override { Add(QString("melt %1").arg(evt)); }
    void OnGMEvent(int evt) override { Add(QString("geiger %1").arg(evt)); }
    void OnOverload() override { Add("overload"); }

    QStringList Events()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }
    bool WaitFor(const QString& event, int ms = 2000)
    {
        // The whole line must match, not a part of it. Each poll takes the mutex only while Events
        // copies the list, so other threads can still add lines during the wait.
        return OstranaTest::WaitUntil([&] { return Events().contains(event); }, ms);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.clear();
    }

private:
    void Add(const QString& e)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.append(e);
    }
    std::mutex mMutex;
    QStringList mEvents;
};

// A driver connected through the fake scanner to one fake sensor.
class DriverTest : public ::testing::Test
{
protected:
    bool Start(const FakeBLESensorConfig& config = FakeBLESensorConfig(), bool connect = true)
    {
        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        mSensor = new FakeBLESensor(config);
        mScanner->AddSensor(mSensor);
        mDriver = std::make_unique<TorvuBLEDriver>();
        // Driver time limits shrink to 5%, so a 1000 ms limit expires after about 50 ms and the
        // timeout tests stay quick.
        mDriver->SetTimingPercent(5);
        mDriver->SetEventHandler(&mSink);
        if (!connect)
            return true;
        const bool ok = mDriver->Connect(config.mName);
        mSensor->Flush();
        // Connecting writes packets of its own. Flushing and then clearing them lets a test count
        // from zero.
        mSensor->ClearWrites();
        return ok;
    }

    void TearDown() override
    {
        // The pointer is still null if a test never called Start.
        if (mSensor)
            mSensor->Flush();
        mDriver.reset();
        mScanner.reset();
        mSensor = nullptr;
    }

    // Generic command packets written, as hex, with their channel.
    QStringList CommandsHex()
    {
        mSensor->Flush();
        QStringList out;
        for (const auto& w : mSensor->WritesTo(TorvuBLEProtocol::kIndexCommand))
            out.append(QString("%1:%2").arg(TorvuBLEProtocol::ChannelOf(w.mCharId))
                           .arg(QString::fromLatin1(w.mBytes.toHex())));
        return out;
    }

    // Declared before the driver, so it is destroyed after it and can still take events raised by
    // the driver's destructor.
    RecordingSink mSink;
    std::unique_ptr<FakeBLEScanner> mScanner;
    FakeBLESensor* mSensor = nullptr;
    std::unique_ptr<TorvuBLEDriver> mDriver;
};
