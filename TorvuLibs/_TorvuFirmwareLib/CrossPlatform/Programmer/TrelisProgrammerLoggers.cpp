// The Rovant and RVN handheld loggers.
#include "Programmer/TrelisProgrammer.h"

#include "Trelis/TrelisDriver.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

// Transfer unit for both logger families. The bank size has to stay a multiple of it, or the bank
// skipping in WriteRovantFirmwareToFlash would no longer land on bank starts.
constexpr int kBlock = 4096;
constexpr int kRovantBank = 0x4000;
// With the 500 ms wait this allows about 20 seconds for the erase.
constexpr int kRovantEraseTries = 40;
constexpr unsigned int kRovantEraseWaitMs = 500;
constexpr long kStagingRam = 0x20040000;
constexpr long kRvnBootRam = 0x20000000;
constexpr int kRvnRamMaximum = 0x1000000;
// Copy status before the device has started. The polling code takes other non-negative values as
// bytes still to be copied, with 0 for finished, and negative ones as failure.
constexpr int kCopyNotBegun = 0x7FFFFFFF;
constexpr unsigned int kCopyPollMs = 1000;

void WriteText(TrelisDriver& driver, int position, const QByteArray& text)
{
    driver.WriteLCD(position, text.constData(), text.size());
}

} // namespace

// Erases the flash, waits until it reads blank, clears the RAM and then checks, writes and
// verifies each block of the enabled banks. Progress goes both to the caller and to the logger's
// own display, with the text at position 0 and the percentage at 16.
bool TrelisProgrammer::WriteRovantFirmwareToFlash()
{
    if (!mTrelisDriver)
        return SetLastError(NoDriver);
    if (mFirmware.isEmpty())
        return SetLastError(BadImageSize);
    TrelisDriver& driver = *mTrelisDriver;
    Percent(5);
    WriteText(driver, 0, "Erasing");
    if (!driver.EraseFlash())
        return SetLastError(EraseFailed);

    bool erased = false;
    for (int i = 0; i < kRovantEraseTries && !erased; ++i) {
        WriteText(driver, 16, QByteArray::number(i * 100 / 14) + "%  ");
        unsigned char first = 0;
        unsigned char second = 0;
        int received = 0;
        // The erase is still running when EraseFlash returns, so the first flash byte is polled.
        // Both reads must succeed and give 0xFF, so one stray value does not end the wait.
        const bool ok1 = driver.ReadFlash(&first, 0, 1, &received);
        const bool ok2 = driver.ReadFlash(&second, 0, 1, &received);
        if (ok1 && ok2 && first == 0xFF && first == second) {
            erased = true;
            break;
        }
        Sleep(kRovantEraseWaitMs);
        Percent(5 + i);
    }
    if (!erased)
        return SetLastError(Timeout);
    if (!ClearTrelisRAM())
        return SetLastError(RamClearFailed);

    Percent(25);
    WriteText(driver, 0, "Program");
    const int length = mFirmware.size();
    QByteArray readBack(kBlock, '\0');
    int p = 0;
    while (p < length) {
        // Each bit of the mask enables one 16 KB bank. With a mask of 0x5, banks 0 and 2 are
        // written and p jumps from 0x4000 to 0x8000. The jump is only taken at a bank's first
        // block, because the mask gives the same answer throughout a bank.
        if (!(mBankMask & (1u << (p / kRovantBank)))) {
            p += kRovantBank;
            continue;
        }
        WriteText(driver, 16, QByteArray::number(qint64(p) * 100 / length) + "%  ");
        const int n = std::min(kBlock, length - p);
        int received = 0;
        if (!driver.ReadFlash(readBack.data(), p, n, &received))
            return SetLastError(ReadFailed);
        // Every byte must be erased before the block is written, so an incomplete erase shows up
        // here and not as a verify error.
        for (int i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(readBack.at(i)) != 0xFF)
                return SetLastError(BlankCheckFailed);
        }
        if (!driver.WriteFlash(mFirmware.constData() + p, p, n))
            return SetLastError(WriteFailed);
        if (!driver.ReadFlash(readBack.data(), p, n, &received))
            return SetLastError(ReadFailed);
        if (std::memcmp(readBack.constData(), mFirmware.constData() + p, size_t(n)) != 0)
            return SetLastError(VerifyFailed);
        Percent(25 + int(qint64(75) * p / length));
        p += n;
    }
    Percent(100);
    WriteText(driver, 0, "Success!");
    // Blanks the percentage left on the display.
    WriteText(driver, 16, "     ");
    return SetLastError(NoError);
}

bool TrelisProgrammer::WriteRovantRVNMSP430Firmware()
{
    return WriteStagedCopy(StagedTarget::Msp430, true);
}

bool TrelisProgrammer::WriteFPGAConfigDataToRVN()
{
    return WriteStagedCopy(StagedTarget::Fpga, true);
}

bool TrelisProgrammer::WriteRovantRVNFirmwareToFlash(bool verify)
{
    return WriteStagedCopy(StagedTarget::MainFlash, verify);
}

// Loads the image into staging RAM, optionally reads it back, and then has the device copy it to
// the target by itself. Two polling phases follow, one until the copy begins and one until no
// bytes remain. The target decides the size limit, destination, timeouts and progress weights.
bool TrelisProgrammer::WriteStagedCopy(StagedTarget target, bool verify)
{
    if (!mTrelisDriver)
        return SetLastError(NoDriver);
    const qint64 s = mFirmware.size();
    const bool msp = target == StagedTarget::Msp430;
    const bool fpga = target == StagedTarget::Fpga;
    const qint64 maximum = msp ? 32767 : fpga ? 0x7FFFF : 0x7FFFFF;
    if (s < 1 || s > maximum)
        return SetLastError(BadImageSize);
    TrelisDriver& driver = *mTrelisDriver;

    // Progress weights: load L, wait E, copy C.
    qint64 L = 0;
    qint64 E = 100;
    qint64 C = 0;
    if (fpga) {
        // The weights are whole percentages from integer division. For 400000 bytes, u is 5 + 8 +
        // 18 = 31, which gives L = 19, C = 25 and E = 16.
        const qint64 u = 5 + s / 50000 + 3 * (s / 64000);
        L = 100 * (s / 64000) / u;
        C = 100 * (s / 50000) / u;
        E = 500 / u;
    } else if (!msp) {
        const qint64 u = 120 + s / 100000 + s / 64000;
        L = 100 * (s / 64000) / u;
        C = 100 * (s / 100000) / u;
        E = 12000 / u;
    }
    Percent(0);

    for (qint64 o = 0; o < s; o += kBlock) {
        const int n = int(std::min<qint64>(kBlock, s - o));
        auto* data = reinterpret_cast<unsigned char*>(mFirmware.data()) + o;
        if (!driver.LoadFirmware(n, kStagingRam + long(o), data))
            return SetLastError(StagedLoadFailed);
        Percent(int(L * o / s));
    }

    QByteArray buffer(kBlock, '\0');
    // Serves both the staging RAM and the finished flash. It sets the last error itself, so
    // callers only pass the false on. The buffer is cleared before each read so that old bytes
    // cannot match.
    const auto readBack = [&](long base, qint64 offsetValue) -> bool {
        for (qint64 p = 0; p < s; p += kBlock) {
            const int n = int(std::min<qint64>(kBlock, s - p));
            buffer.fill('\0');
            if (!driver.ReadFirmware(n, base + long(p), reinterpret_cast<unsigned char*>(buffer.data())))
                return SetLastError(StagedReadFailed);
            if (std::memcmp(buffer.constData(), mFirmware.constData() + p, size_t(n)) != 0)
                return SetLastError(VerifyFailed);
            Percent(int(offsetValue + L * p / s));
        }
        return true;
    };
    if (verify && !readBack(kStagingRam, fpga ? L : 0))
        return false;

    const std::uint32_t length = std::uint32_t(s + 4);
    bool requested = false;
    // Source and length are the same for all targets; only call and destination differ. The flash
    // destination must agree with the base address of the final read-back.
    if (msp)
        requested = driver.CopyRamToRVNMSP430(0x8000, std::uint32_t(kStagingRam), length);
    else if (fpga)
        requested = driver.CopyRamToFPGA(0, std::uint32_t(kStagingRam), length);
    else
        requested = driver.CopyRamToFlash(0x10000000, std::uint32_t(kStagingRam), length);
    if (!requested)
        return SetLastError(EraseFailed);

    // One poll a second, so 15 or 180 seconds until the copy must have begun. Any status other
    // than kCopyNotBegun ends this phase, including 0, so a copy that finished between two polls
    // is not missed.
    const int pollsA = msp || fpga ? 15 : 180;
    bool begun = false;
    for (int k = 0; k < pollsA; ++k) {
        int status = 0;
        if (!driver.GetCopyStatus(&status) || status < 0)
            return SetLastError(EraseFailed);
        if (status != kCopyNotBegun) {
            begun = true;
            break;
        }
        Percent(int(msp ? 20 * k : fpga ? 2 * L + E * k / 5 : L + E * k / 120));
        Sleep(kCopyPollMs);
    }
    if (!begun)
        return SetLastError(Timeout);

    const int pollsB = msp || fpga ? 40 : 200;
    bool complete = false;
    for (int k = 0; k < pollsB; ++k) {
        int status = 0;
        if (!driver.GetCopyStatus(&status) || status < 0)
            return SetLastError(ReadFailed);
        if (status == 0) {
            complete = true;
            break;
        }
        // The status counts down. With C = 25, a size of 400000 and 100000 bytes left, the copy
        // adds 18.
        Percent(int(msp ? 100 : (fpga ? 2 * L : L) + E + C * (s - status) / s));
        Sleep(kCopyPollMs);
    }
    // The co-processor and FPGA copies finish on their own.
    if (!complete && !msp && !fpga)
        return SetLastError(Timeout);

    // Only the main flash is compared after the copy. For the other two targets the comparison
    // covers the staged data alone.
    if (target == StagedTarget::MainFlash && verify && !readBack(0x10000000, 2 * L + E + C))
        return false;
    Percent(100);
    return true;
}

// Loads the image to RAM and starts it there, without reading it back. The driver is used below
// with no further null test, so the guard on the first line has to cover that. Execution begins
// where the first byte was loaded, and only after every block has arrived.
bool TrelisProgrammer::WriteFirmwareToRVNRAM()
{
    if (!CanWriteImageOfAtMost(kRvnRamMaximum))
        return false;
    for (int o = 0; o < mFirmware.size(); o += kBlock) {
        const int n = std::min(kBlock, mFirmware.size() - o);
        auto* data = reinterpret_cast<unsigned char*>(mFirmware.data()) + o;
        if (!mTrelisDriver->LoadFirmware(n, kRvnBootRam + o, data))
            return SetLastError(WriteFailed);
    }
    if (!mTrelisDriver->ExecuteCode(std::uint32_t(kRvnBootRam)))
        return SetLastError(PrepareFailed);
    return SetLastError(NoError);
}
