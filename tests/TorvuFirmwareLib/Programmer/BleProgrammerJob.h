/*
 * Puts a real programmer and wireless driver on top of a fake sensor, ready for a test once
 * construction ends. Construction installs the scanner, adds the sensor, connects by its name and
 * then hooks up the programmer. Check connected first, since a failed connection does not throw.
 */
#pragma once

#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "Programmer/TrelisProgrammer.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "WiredProgrammerJob.h"

#include <memory>
#include <vector>

// A programmer on a wireless sensor's driver over a fake sensor; its sleeps
// are recorded, not slept.
class BleProgrammerJob
{
public:
    explicit BleProgrammerJob(int maxPacket = 40)
    {
        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        FakeBLESensorConfig config;
        config.mMaxSendPacket = maxPacket;
        config.mMaxRecvPacket = maxPacket;
        sensor = new FakeBLESensor(config);
        mScanner->AddSensor(sensor);
        driver = std::make_unique<TorvuBLEDriver>();
        driver->SetTimingPercent(5);
        connected = driver->Connect(config.mName);
        sensor->Flush();
        programmer.mBLEDriver = driver.get();
        programmer.SetSleepFunction([this](unsigned int ms) { sleeps.push_back(int(ms)); });
        percent.Attach(programmer);
    }
    ~BleProgrammerJob()
    {
        // The flush comes first, then the driver goes before the scanner whose sensor it was
        // connected to.
        sensor->Flush();
        driver.reset();
        mScanner.reset();
    }
    // The sleep function captures this, so a copy would record into the original.
    BleProgrammerJob(const BleProgrammerJob&) = delete;
    BleProgrammerJob& operator=(const BleProgrammerJob&) = delete;

    bool connected = false;
    FakeBLESensor* sensor = nullptr;
    std::unique_ptr<TorvuBLEDriver> driver;
    TrelisProgrammer programmer;
    PercentRecorder percent;
    std::vector<int> sleeps;

private:
    std::unique_ptr<FakeBLEScanner> mScanner;
};
