/*
 * Puts a TrelisProgrammer on a driver whose USB link is a fake device, so a test can run a job
 * without hardware and without waiting. Load hands over an image and a bank mask; the pauses and
 * percent values of the job then collect in sleeps and percent.mValues in the order they came.
 */
#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Files/TorvuFirmwareFile.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Programmer/TrelisProgrammer.h"
#include "Trelis/TrelisDriver.h"

#include <vector>

// Records the percent values a programmer raises.
class PercentRecorder : public ZEventHandlerHost
{
public:
    void Attach(TrelisProgrammer& programmer)
    {
        programmer.ProgrammerPercent.Subscribe(ZOneArgDelegate<PercentRecorder, PercentRecorder, int>(
                this, &PercentRecorder::OnPercent));
    }
    void OnPercent(int value) { mValues.push_back(value); }
    std::vector<int> mValues;
};

// A programmer on a wired driver over a fake device; its sleeps are recorded, not slept.
struct WiredProgrammerJob
{
    explicit WiredProgrammerJob(const FakeTrelisUsbDevice::Config& config = FakeTrelisUsbDevice::Config())
        : device(config), driver(false)
    {
        driver.mUsbDriver = &device.Usb();
        programmer.mTrelisDriver = &driver;
        // This lambda and the pointers above refer to the object's own members, so a job must stay
        // where it was built and not be copied.
        programmer.SetSleepFunction([this](unsigned int ms) { sleeps.push_back(int(ms)); });
        percent.Attach(programmer);
    }
    void Load(const QByteArray& image, unsigned char bankMask = 0)
    {
        TorvuFirmwareFile file;
        file.mImage = image;
        file.mBankMask = bankMask;
        programmer.SetFirmware(file);
    }

    FakeTrelisUsbDevice device;
    TrelisDriver driver;
    TrelisProgrammer programmer;
    PercentRecorder percent;
    std::vector<int> sleeps;
};
