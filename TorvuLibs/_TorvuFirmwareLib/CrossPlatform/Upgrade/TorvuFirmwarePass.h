/*
 * Ties a programmer, a driver and a USB transport together for as long as one object lives. The
 * constructor links them and sends the programmer's sleeps, and if asked its percent, to the
 * device record; the destructor takes the pointers and the subscription back. Device and USB
 * driver are borrowed, so both must outlive the object.
 */
#pragma once

#include "Events/ZDelegate.h"
#include "Programmer/TrelisProgrammer.h"
#include "Trelis/TrelisDriver.h"
#include "Upgrade/TorvuFirmwareDevice.h"

// A programmer on a driver of the record's USB transport whose percent
// reaches the record for the length of one pass (unless followPercent is
// false).
class TorvuFirmwarePass
{
public:
    TorvuFirmwarePass(TorvuFirmwareDevice* device, UsbDriver* usb, bool followPercent = true)
        : mDriver(false)
        , mDevice(device)
        , mFollowPercent(followPercent)
    {
        mDriver.mUsbDriver = usb;
        mProgrammer.mTrelisDriver = &mDriver;
        mProgrammer.SetSleepFunction([device](unsigned int ms) { device->Sleep(ms); });
        if (mFollowPercent)
            mProgrammer.ProgrammerPercent.Subscribe(Delegate());
    }
    ~TorvuFirmwarePass()
    {
        // Unsubscribe gets a delegate built afresh from mDevice, so mDevice and mFollowPercent
        // must keep their values from constructor to destructor.
        if (mFollowPercent)
            mProgrammer.ProgrammerPercent.Unsubscribe(Delegate());
        mProgrammer.mTrelisDriver = nullptr;
        mDriver.mUsbDriver = nullptr;
    }
    TorvuFirmwarePass(const TorvuFirmwarePass&) = delete;
    TorvuFirmwarePass& operator=(const TorvuFirmwarePass&) = delete;

    TrelisDriver& Driver() { return mDriver; }
    TrelisProgrammer& Programmer() { return mProgrammer; }

private:
    ZOneArgDelegate<TorvuFirmwareDevice, TorvuFirmwareDevice, int> Delegate()
    {
        return ZOneArgDelegate<TorvuFirmwareDevice, TorvuFirmwareDevice, int>(
                mDevice, &TorvuFirmwareDevice::OnProgrammerPercent);
    }

    TrelisDriver mDriver;
    TrelisProgrammer mProgrammer;
    TorvuFirmwareDevice* mDevice;
    bool mFollowPercent;
};

