// A wired sensor's SPI boot loader answering with arbitrary bytes: the
// version, the start address, the header and the flash reads of the whole
// PIC update, and every request's outcome.
//
// Input: a byte whose low 7 bits give the start address of the image's
// markers (words), then the replies in request order (out requests take one
// too: only whether it failed counts). A reply is a length byte (0xFF: the
// transfer fails) and up to that many bytes.
#include "Programmer/TrelisProgrammer.h"
#include "ReplayUsbDriver.h"
#include "Trelis/TrelisDriver.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

void PutWord(QByteArray& image, int index, int value)
{
    image[2 * index] = char(value & 0xFF);
    image[2 * index + 1] = char((value >> 8) & 0xFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        qInstallMessageHandler(QuietMessages);
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    const int start = data[0] & 0x7F;
    const int words = 301;
    QByteArray image(2 * words, '\x3F');
    PutWord(image, start + 2, 0x0123);
    PutWord(image, start + 3, 0x0ABC);
    PutWord(image, start + 6, 0x0107);

    OstranaFuzz::ReplayUsbDriver usb;
    usb.Load(data + 1, size - 1, 5, 1);
    usb.SetOutRequestsReplied(true);
    TrelisDriver driver(false);
    driver.mUsbDriver = &usb;
    TrelisProgrammer programmer;
    programmer.SetSleepFunction([](unsigned int) {});
    programmer.mTrelisDriver = &driver;
    programmer.mFirmware = image;
    const bool ok = programmer.WriteFirmwareToSpiPicDevice(1);
    if (ok)
        Check(programmer.GetLastError() == 0);
    else
        Check(programmer.GetLastError() != 0);
    Check(programmer.GetFirmware().size() == 2 * words);
    programmer.mTrelisDriver = nullptr;
    driver.mUsbDriver = nullptr;
    return 0;
}
