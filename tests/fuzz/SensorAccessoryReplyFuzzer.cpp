// The programmer's routines behind a wireless sensor answered with arbitrary
// bytes: the CO2 probe's YMODEM receiver, the cart's and the Actuna's
// accessory boot loaders (with a CC2640 or without) and the AS7262 flash.
//
// Input: a selector byte (the routine), then one answer for every command
// the driver writes: a header byte (bits 0-1: events before the closing
// message, bit 2: a status byte follows), the events (channel byte, length
// byte, bytes), then the closing message's payload (length byte, bytes).
// Once the input is used up every command is answered with status 0 and no
// payload.
#include "BLE/IBLEDevice.h"
#include "Programmer/TrelisProgrammer.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace TorvuBLEProtocol;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

class Input
{
public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    int Next() { return mAt < mSize ? mData[mAt++] : 0; }
    std::vector<quint8> Chunk()
    {
        const size_t n = qMin(size_t(Next()), mSize - mAt);
        std::vector<quint8> chunk(mData + mAt, mData + mAt + n);
        mAt += n;
        return chunk;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

class PlaybackSensor : public IBLEDevice
{
public:
    explicit PlaybackSensor(Input& input) : mInput(input) {}

    void Deliver(int charId, const std::vector<quint8>& bytes)
    {
        if (mEventHandler)
            mEventHandler.load()->OnRecvData(charId, bytes.empty() ? nullptr : bytes.data(), int(bytes.size()));
    }
    bool Connect(int) override { return true; }
    bool IsConnected() override { return true; }
    bool SendData(int charId, const void* data, int length, bool) override
    {
        const quint8* bytes = static_cast<const quint8*>(data);
        if (IndexOf(quint32(charId)) != kIndexCommand || length < 1)
            return true;
        Check(length <= kMaxCommandPacket);
        const int code = bytes[0];
        const int header = mInput.Next();
        for (int i = 0; i < (header & 3); ++i)
            Deliver(int(CharId(mInput.Next() & 7, kIndexEvents)), mInput.Chunk());
        const bool burst = code == BURST_DATA_DONE || (code == START_BURST_XFER && length > 1 && bytes[1] == 1);
        std::vector<quint8> closing;
        if (burst) {
            closing.push_back(kMsgBurstStatus);
        } else {
            closing.push_back(kMsgResponse);
            closing.push_back(quint8((header & 4) ? mInput.Next() : 0));
            closing.push_back(quint8(code));
        }
        const std::vector<quint8> payload = mInput.Chunk();
        closing.insert(closing.end(), payload.begin(), payload.end());
        if (burst && closing.size() < 7)
            closing.resize(7, 0);
        Deliver(int(CharId(0, kIndexEvents)), closing);
        return true;
    }

private:
    Input& mInput;
};

QByteArray Pattern(int size, int from, int to)
{
    QByteArray image(size, '\xFF');
    for (int i = from; i < to && i < size; ++i)
        image[i] = char((i * 13 + 1) & 0xFF);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (qInstallMessageHandler(QuietMessages), true);
    (void)quiet;
    if (size < 1)
        return 0;
    Input input(data + 1, size - 1);
    PlaybackSensor sensor(input);
    TorvuBLEDriver driver;
    driver.SetTimingPercent(1);
    driver.SetBLEDriver(&sensor);
    TrelisProgrammer programmer;
    programmer.SetSleepFunction([](unsigned int) {});
    programmer.mBLEDriver = &driver;
    programmer.mLastError = 42;
    switch (data[0] % 5) {
    case 0: {
        programmer.mFirmware = Pattern(1500, 0, 1500);
        const bool ok = programmer.WriteFirmwareToWinsenProbe();
        if (ok)
            Check(programmer.GetFirmware().size() == 2048);
        Check(programmer.GetLastError() == 42);
        break;
    }
    case 1:
    case 2:
        programmer.mFirmware = Pattern(4096, 0x200, 0x240);
        if (data[0] % 5 == 1)
            programmer.WriteFirmwareToRoverlyAccessory();
        else
            programmer.WriteFirmwareToActunaAccessory(1);
        break;
    case 3:
        programmer.mFirmware = Pattern(0x20000, 0, 600);
        programmer.WriteFirmwareToActunaAccessory2640(1);
        Check(programmer.GetFirmware().size() == 0x20000);
        break;
    default:
        programmer.mFirmware = Pattern(0x80000, 0x7FF00, 0x80000);
        if (programmer.WriteFirmwareToAS7262())
            Check(programmer.GetLastError() == 42);
        programmer.DoesAS7262HaveFirmware();
        break;
    }
    programmer.mBLEDriver = nullptr;
    driver.SetBLEDriver(nullptr);
    return 0;
}
