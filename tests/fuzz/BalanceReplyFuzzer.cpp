// Feeds arbitrary text to the balance driver's line assembler as its serial
// line or BLE link delivers it, first with no reply awaited and then as the
// answer to a reading, which the driver turns into grams.
//
// Input: a split byte (bits 0-3: bytes per delivery less one, bit 4: the BLE
// path), then the bytes before the command and, after the first 0xFF, the
// balance's answer.
#include "Balance/OhausBalanceDriver.h"
#include "Serial/ISerialPort.h"

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

class Deliverer
{
public:
    Deliverer(OhausBalanceDriver& driver, int step, bool ble) : mDriver(driver), mStep(step), mBle(ble) {}
    void Deliver(const uint8_t* data, size_t size)
    {
        for (size_t at = 0; at < size; at += size_t(mStep)) {
            const size_t n = qMin(size_t(mStep), size - at);
            // An exact-size copy, so any read beyond the delivery is caught.
            std::vector<uint8_t> piece(data + at, data + at + n);
            if (mBle)
                mDriver.OnRecvData(OhausBalanceDriver::kDataCharId, piece.data(), int(n));
            else
                mDriver.OnRecvData(piece.data(), int(n));
        }
    }

private:
    OhausBalanceDriver& mDriver;
    int mStep;
    bool mBle;
};

// A serial line that answers each command with the input's reply bytes.
class AnsweringPort : public ISerialPort
{
public:
    Deliverer* mDeliverer = nullptr;
    const uint8_t* mReply = nullptr;
    size_t mReplySize = 0;
    QByteArray mWritten;

    bool OpenPort(const QString&) override { return true; }
    bool OpenPort() override { return true; }
    bool IsPortOpen() const override { return true; }
    bool SetParams(int, Parity, int, int) override { return true; }
    void ClosePort() override {}
    QString GetPortName() override { return QStringLiteral("ttyFuzz"); }
    QString GetHardwareID() override { return QString(); }
    void FlushOutput() override {}
    void PurgeInput() override {}
    void PurgeOutput() override {}
    bool ReadData(void*, int, int* bytesRead, int) override
    {
        if (bytesRead)
            *bytesRead = 0;
        return true;
    }
    bool WriteData(const void* data, int length) override
    {
        mWritten.append(static_cast<const char*>(data), length);
        if (mDeliverer)
            mDeliverer->Deliver(mReply, mReplySize);
        return true;
    }
    bool StartRecvThread(ISerialPortEvents*) override { return true; }
    bool StopRecvThread() override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (qInstallMessageHandler(QuietMessages), true);
    (void)quiet;
    if (size < 1)
        return 0;
    const int step = 1 + (data[0] & 0x0F);
    const bool ble = (data[0] & 0x10) != 0;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    const uint8_t* mark = static_cast<const uint8_t*>(std::memchr(rest, 0xFF, restSize));
    const size_t before = mark ? size_t(mark - rest) : restSize;

    AnsweringPort port;
    OhausBalanceDriver driver;
    driver.SetSerialPort(&port);
    Deliverer deliverer(driver, step, ble);
    // Lines while no reply is awaited are dropped.
    deliverer.Deliver(rest, before);
    if (mark) {
        port.mDeliverer = &deliverer;
        port.mReply = mark + 1;
        port.mReplySize = restSize - before - 1;
    }

    // A reading waits for a whole line: only ask when the answer ends one
    // (it may finish a line begun before the command).
    bool lineOpen = false;
    for (size_t i = 0; i < before; ++i)
        lineOpen = rest[i] != '\r' && rest[i] != '\n';
    bool lineEnds = false;
    for (size_t i = 0; i < port.mReplySize && !lineEnds; ++i) {
        const bool end = port.mReply[i] == '\r' || port.mReply[i] == '\n';
        lineEnds = end && lineOpen;
        lineOpen = !end;
    }
    if (!lineEnds) {
        deliverer.Deliver(port.mReply, port.mReplySize);
        return 0;
    }

    QString reply;
    const bool answered = driver.TakeOneReading(reply);
    Check(port.mWritten == QByteArray("P\r"));
    Check(answered);
    {
        // One line, at most 31 characters, lower case, no line ends.
        Check(!reply.isEmpty() && reply.size() <= 31);
        Check(reply == reply.toLower());
        Check(!reply.contains(QLatin1Char('\r')) && !reply.contains(QLatin1Char('\n')));
        double value = -1.0;
        const bool parsed = OhausBalanceDriver::ParseValue(reply, value);
        if (!parsed)
            Check(value == -1.0);
        double again = -2.0;
        Check(OhausBalanceDriver::ParseValue(reply, again) == parsed);
        if (parsed)
            Check((std::isnan(value) && std::isnan(again)) || value == again);
        driver.DetermineUnits(reply);
    }
    // The whole input as one reply line, whatever its length.
    double value = 0.0;
    OhausBalanceDriver::ParseValue(QString::fromLatin1(reinterpret_cast<const char*>(data), int(size)), value);
    return 0;
}
