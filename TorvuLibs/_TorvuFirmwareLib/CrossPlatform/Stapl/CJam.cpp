#include "Stapl/CJam.h"

#include "System/ZSystemUtility.h"
#include "Trelis/TrelisDriver.h"
#include "Upgrade/TorvuFirmwareDevice.h"

#include <cstring>

CJamCommon::CJamCommon(TorvuFirmwareDevice* device, TrelisDriver* driver) : mDevice(device), mDriver(driver) {}

// Lets the tests set this up their own way; the product never changes it.
void CJamCommon::SetSleepFunction(std::function<void(unsigned int)> sleep)
{
    mSleep = std::move(sleep);
}

void CJamCommon::Wait()
{
    if (mSleep)
        mSleep(1);
    else if (mDevice)
        mDevice->Sleep(1);
    else
        ZSystemUtility::SleepMilliseconds(1);
}

int CJamCommon::jam_jtag_io(int tms, int tdi)
{
    bool tdo = false;
    if (mLinkOk && mDriver)
        mLinkOk = mDriver->SendJTAGBit(tms != 0, tdi != 0, &tdo);
    Wait();
    return mLinkOk && tdo ? 1 : 0;
}

int CJamCommon::jam_jtag_block_io(long count, unsigned char* tms, unsigned char* tdi, unsigned char* tdo)
{
    bool sent = false;
    if (mLinkOk && mDriver) {
        mLinkOk = mDriver->SendJTAGBits(count, tms, tdi, tdo);
        sent = mLinkOk;
    }
    // What was not clocked out reads 0, not the data that would have gone out.
    if (!sent && tdo && count > 0)
        std::memset(tdo, 0, static_cast<size_t>((count + 7) / 8));

    if (mBlockCounter == 0)
        mLastPercent = 0;
    // Without an expected count there is no progress to report.
    const int percent = mExpectedBlocks > 0 ? int((long long)(mBlockCounter + 1) * 100 / mExpectedBlocks) : 0;
    ++mBlockCounter;
    if (mExpectedBlocks > 0 && percent > mLastPercent + 5) {
        if (mDevice)
            mDevice->OnProgrammerPercent(percent);
        mLastPercent = percent;
    }
    Wait();
    return 0;
}

CJam::CJam(TorvuFirmwareDevice* device, TrelisDriver* driver) : CJamCommon(device, driver) {}

int CJam::jam_jtag_io(int tms, int tdi, int)
{
    return CJamCommon::jam_jtag_io(tms, tdi);
}

int CJam::jam_jtag_block_io(long count, unsigned char* tms, unsigned char* tdi, unsigned char* tdo)
{
    return CJamCommon::jam_jtag_block_io(count, tms, tdi, tdo);
}
