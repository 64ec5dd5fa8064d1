// Answers the Quenta, Kiral and spectrometer drivers' requests with arbitrary
// replies through a USB transport that plays back the input, and checks what
// the drivers make of them.
//
// Input: operation bytes, each followed by the replies the operation reads.
// A reply is a length byte (0xFF: the transfer fails) and up to that many
// bytes; the transport hands over no more than the request asked for, as a
// real one does.
#include "Kiral/KiralUSBDriver.h"
#include "Quenta/QuentaDriver.h"
#include "ReplayUsbDriver.h"
#include "Spectrometer/OODriver.h"

#include <QVector>
#include <QtGlobal>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The first byte of an input picks one of three drivers, and the rest is loaded into a new
// ReplayUsbDriver. The chosen function takes operation bytes until the transport is at its end,
// while the driver's requests draw replies from the same bytes in between. A spectrometer driver
// is made per input; the Quenta and Kiral drivers are kept, so they may carry state from one input
// to the next.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

using OstranaFuzz::ReplayUsbDriver;

// The entry point indexes this with a remainder of 7, which must change along with the number of
// entries.
const int kSpectrometers[] = {0x1014, 0x1002, 0x1012, 0x101E, 0x1022, 0x1030, 0x0020};

void Spectrometer(ReplayUsbDriver& usb, int operation)
{
    OODriver driver;
    if (!driver.SetUsbDriver(&usb))
        return;
    // Read once after attaching, as the upper bound for every spectrum of this input.
    const int pixelCount = driver.GetPixelCount();
    while (!usb.AtEnd()) {
        switch (usb.NextByte() % 6) {
        case 0: {
            QVector<double> pixels;
            if (driver.ReadSpectrum(pixels)) {
                Check(pixels.size() >= 1 && pixels.size() <= pixelCount);
                // The upper limit is the largest 16-bit value divided by 40.95, about 1600.4.
                for (double p : pixels)
                    Check(std::isfinite(p) && p >= 0.0 && p <= 65535.0 / 40.95);
            }
            break;
        }
        case 1: {
            QString text;
            // The index comes from the input's first byte, so it stays the same for the whole
            // input.
            if (driver.GetInfo(operation & 0x0F, text))
                Check(text.size() <= 16);
            break;
        }
        case 2:
            Check(driver.GetSerialNumber().size() <= 63);
            break;
        case 3: {
            OOStatus status;
            driver.GetStatus(status);
            break;
        }
        case 4:
            Check(driver.GetAdcOffset() <= 0xFFFF && driver.GetLampIntensity(1) <= 0xFF);
            break;
        default:
            Check(driver.GetStoredAdcOffset() <= 0xFFFF && driver.GetStoredLampIntensity(0) <= 0xFF);
            break;
        }
    }
}

void Quenta(QuentaDriver& driver, ReplayUsbDriver& usb)
{
    while (!usb.AtEnd()) {
        switch (usb.NextByte() % 5) {
        case 0: {
            int value = 0;
            driver.GetParam(1, 2, value);
            break;
        }
        case 1:
            driver.AllocMemory(256);
            break;
        case 2: {
            int major = 0, minor = 0, build = 0;
            driver.GetFirmwareVersion(major, minor, build);
            // Checked even when the call fails, as the starting zeros pass. Each part must fit a
            // signed byte.
            Check(major >= -128 && major <= 127 && minor >= -128 && minor <= 127 && build >= -128 && build <= 127);
            break;
        }
        case 3: {
            HaldaFlashCalData cal;
            if (driver.ReadFlashCalData(cal))
                Check(cal.length == 48);
            break;
        }
        default: {
            unsigned char sample[8];
            int got = -1;
            // A success that leaves got at -1 fails here.
            if (driver.GetOneSample(1, sample, sizeof sample, &got))
                Check(got >= 0 && got <= int(sizeof sample));
            break;
        }
        }
    }
}

void Kiral(KiralUSBDriver& driver, ReplayUsbDriver& usb)
{
    while (!usb.AtEnd()) {
        // The value is unused, but taking it guarantees progress even if Inquiry reads nothing.
        usb.NextByte();
        QString vendor, product, revision;
        if (driver.Inquiry(vendor, product, revision)) {
            // These are the field widths of standard SCSI inquiry data; the strings may be
            // shorter.
            Check(vendor.size() <= 8 && product.size() <= 16 && revision.size() <= 4);
            Check(revision.startsWith(QLatin1Char('U')) || revision.startsWith(QLatin1Char('D')));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (qInstallMessageHandler(QuietMessages), true);
    (void)quiet;
    // Each driver with a thread is made once.
    static QuentaDriver* quenta = new QuentaDriver;
    static KiralUSBDriver* kiral = new KiralUSBDriver;
    if (size < 1)
        return 0;
    const int operation = data[0];
    ReplayUsbDriver usb;
    switch (operation % 3) {
    case 0: {
        // A first byte of 0x81 leads here, as 129 % 3 is 0; 43 % 7 then picks entry 1, 0x1002, and
        // the set top bit makes the last Load argument 2.
        const int model = kSpectrometers[(operation / 3) % 7];
        usb.Load(data + 1, size - 1, model, (operation & 0x80) ? 2 : 1);
        Spectrometer(usb, operation);
        break;
    }
    case 1:
        usb.Load(data + 1, size - 1, 0, 1);
        quenta->SetUsbDriver(&usb);
        Quenta(*quenta, usb);
        // The driver outlives usb, which is destroyed on return, so it must let go of it here.
        quenta->SetUsbDriver(nullptr);
        break;
    default:
        usb.Load(data + 1, size - 1, 0, 1);
        kiral->SetUsbDriver(&usb);
        Kiral(*kiral, usb);
        kiral->SetUsbDriver(nullptr);
        break;
    }
    return 0;
}
