// Arbitrary response bytes of the CC26xx ROM boot loader, as the sensor's USB
// bridge hands them back, through DoCmd into the commands that read them.
//
// Input: one byte of choices (bits 0-1 the command, bit 2 the response read
// fails, bits 3-7 the memory-read count / 8 (at most 248)), then the response.
#include "Programmer/CC26xxBootloader.h"
#include "Usb/UsbDriver.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class ReplyingUsb : public UsbDriver
{
public:
    bool VendorRequestOut(int, int, int, const void*, int length) override { return length >= 2 && length <= 256; }
    bool VendorRequestIn(int, int, int, void* data, int length, int* received) override
    {
        const int count = mReply.size() < length ? mReply.size() : length;
        if (count > 0)
            std::memcpy(data, mReply.constData(), size_t(count));
        *received = count;
        return !mFail;
    }
    QByteArray mReply;
    bool mFail = false;
};

// One loader an input: each failing input would write its line.
void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (qInstallMessageHandler(QuietMessages), true);
    (void)quiet;
    if (size < 1)
        return 0;
    ReplyingUsb usb;
    usb.mReply = QByteArray(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    usb.mFail = (data[0] & 4) != 0;
    CC26xxBootloader loader;
    loader.SetDriver(&usb);
    switch (data[0] & 3) {
    case 0: {
        const int status = loader.GetStatus();
        Check(status >= -1 && status <= 255, "a status outside a byte");
        break;
    }
    case 1:
        loader.GetChipID();
        break;
    default: {
        const int count = (data[0] >> 3) * 8;
        unsigned char out[256];
        std::memset(out, 0xA5, sizeof(out));
        if (loader.MemoryRead(0, out, count))
            Check(loader.GetResponseLength() == count + 2, "a read of another length than asked");
        for (int i = count; i < 256; ++i)
            Check(out[i] == 0xA5, "a read wrote past its count");
        break;
    }
    }
    Check(loader.GetResponseLength() >= 0 && loader.GetResponseLength() <= CC26xxBootloader::kBufferSize,
          "a response length outside the buffer");
    return 0;
}
