/*
 * Holds what the write routines share: the image and bank mask copied from a firmware file, the
 * last error, the replaceable pause and the unlock values. A routine checks driver and image
 * first, may pad the image, and returns through SetLastError so that result and recorded number
 * agree.
 */
#include "Programmer/TrelisProgrammer.h"

#include "Files/TorvuFirmwareFile.h"
#include "Programmer/FirmwareSettings.h"
#include "System/ZSystemUtility.h"
#include "Trelis/TrelisDriver.h"

#include <QtGlobal>

#include <vector>

#ifndef OSTRANA_USB_BRIDGE2_UNLOCK_VALUE
// The default 0 is below ReadValue's minimum of 1, so without a setting the getter reports that no
// value is configured.
#define OSTRANA_USB_BRIDGE2_UNLOCK_VALUE 0
#endif
#ifndef OSTRANA_TIVA_UNLOCK_VALUE
#define OSTRANA_TIVA_UNLOCK_VALUE 0
#endif

namespace {

// The blocks are 0x1000 apart, equal to kRamClearBlock, so they join without gaps.
constexpr long kRamClearAddresses[] = {0x1C000, 0x1D000, 0x1E000, 0x1F000};
constexpr int kRamClearBlock = 4096;

} // namespace

TrelisProgrammer::TrelisProgrammer() = default;

TrelisProgrammer::~TrelisProgrammer() = default;

void TrelisProgrammer::SetFirmware(TorvuFirmwareFile& file)
{
    mFirmware = file.mImage;
    mBankMask = file.mBankMask;
}

bool TrelisProgrammer::SetLastError(int error)
{
    if (error != 0)
        qWarning("TrelisProgrammer error #%d", error);
    mLastError = error;
    return error == 0;
}

bool TrelisProgrammer::ClearTrelisRAM()
{
    if (!mTrelisDriver)
        return SetLastError(NoDriver);
    const std::vector<char> zeros(kRamClearBlock, 0);
    for (long address : kRamClearAddresses) {
        if (!mTrelisDriver->WriteRam(zeros.data(), address, kRamClearBlock))
            return SetLastError(PrepareFailed);
    }
    return SetLastError(NoError);
}

void TrelisProgrammer::SetSleepFunction(std::function<void(unsigned int)> sleep)
{
    mSleep = std::move(sleep);
}

void TrelisProgrammer::Sleep(unsigned int ms)
{
    if (mSleep)
        mSleep(ms);
    else
        ZSystemUtility::SleepMilliseconds(ms);
}

bool TrelisProgrammer::CanWriteImageOfAtMost(int maximum)
{
    if (!mTrelisDriver)
        return SetLastError(NoDriver);
    if (mFirmware.isEmpty() || mFirmware.size() > maximum)
        return SetLastError(BadImageSize);
    // Success leaves mLastError as it was.
    return true;
}

void TrelisProgrammer::ExtendFirmware(int n)
{
    // n must not be 0. With n = 16, an image of 100 bytes has remainder 4 and gains 12 bytes,
    // giving 112.
    const int remainder = mFirmware.size() % n;
    if (remainder != 0)
        mFirmware.append(QByteArray(n - remainder, '\xFF'));
}

int TrelisProgrammer::GetUsbBridge2UnlockValue()
{
    return int(FirmwareSettings::ReadValue("Firmware/UsbBridge2UnlockValue", OSTRANA_USB_BRIDGE2_UNLOCK_VALUE, 0xFFFF));
}

int TrelisProgrammer::GetTivaUnlockValue()
{
    return int(FirmwareSettings::ReadValue("Firmware/TivaUnlockValue", OSTRANA_TIVA_UNLOCK_VALUE, 0xFFFF));
}
