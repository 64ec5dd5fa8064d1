#pragma once

#include "Stapl/jamstub.h"

#include <functional>

class TorvuFirmwareDevice;
class TrelisDriver;

// Sends the player's clocks through a link's wired-port driver and reports
// the blocks sent as the device record's progress.
class CJamCommon
{
public:
    CJamCommon(TorvuFirmwareDevice* device, TrelisDriver* driver);

    // One clock; the TDO bit, 0 when nothing was sent. Waits 1 ms.
    int jam_jtag_io(int tms, int tdi);
    // count clocks as one block (the driver splits it); tdo may be null.
    // Reports progress; waits 1 ms.
    int jam_jtag_block_io(long count, unsigned char* tms, unsigned char* tdi, unsigned char* tdo);

    // The pause after every transfer; the device record's by default.
    void SetSleepFunction(std::function<void(unsigned int ms)> sleep);

    TorvuFirmwareDevice* mDevice;
    TrelisDriver* mDriver;
    int mBlockCounter = 0;
    int mExpectedBlocks = 0;
    int mLastPercent = 0;
    // Cleared by the first failed transfer; later transfers are skipped.
    bool mLinkOk = true;

private:
    void Wait();

    std::function<void(unsigned int)> mSleep;
};

// The player of one family action, on a link's driver.
class CJam : public CJAM, public CJamCommon
{
public:
    CJam(TorvuFirmwareDevice* device, TrelisDriver* driver);

    int jam_jtag_io(int tms, int tdi, int read_tdo) override;
    int jam_jtag_block_io(long count, unsigned char* tms, unsigned char* tdi, unsigned char* tdo) override;
};
