// Drives the BLE sensor driver against a sensor that plays back the input:
// unsolicited notifications on any characteristic, and commands whose
// answers (responses, events, burst data and burst status) come from the
// input as well.
//
// Input: a sequence of steps. A step is an operation byte; operation 0 is a
// notification (channel, index, length byte, bytes); the others run one
// driver call. Every command the driver writes takes one answer from the
// input: a header byte (bits 0-1: events before the closing message, bit 2:
// a status byte follows), the events (channel byte, length byte, bytes), then
// the closing message's payload (length byte, bytes). The closing message is
// the response to the command, or the burst status where a burst awaits one,
// so that no wait runs into its timeout.
#include "BLE/IBLEDevice.h"
#include "TorvuBLE/ITorvuBLEDriverEvents.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

#include <QVector>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace TorvuBLEProtocol;

namespace {

// A failed check aborts the process, which is how the fuzzing engine learns of a broken rule. One
// Input cursor is shared by Step, which takes operations and arguments from it, and by
// PlaybackSensor, which takes answers from it inside the driver's writes, so the meaning of a byte
// depends on everything read before it. Deliver notes each message's length in the Sink before
// passing it to the driver, and the Sink's callbacks judge events against that length. Every input
// gets a new driver, sensor and sink, so no state carries over between inputs.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Once the bytes run out, Next gives 0 instead of failing. A command written after that still gets
// an answer: header 0 means no events and status 0, and the length byte 0 means an empty payload.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool AtEnd() const { return mAt >= mSize; }
    int Next() { return mAt < mSize ? mData[mAt++] : 0; }
    // A length byte and that many bytes, in an exact-size buffer.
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

// Every event the driver passes on must come from a message long enough to
// hold it.
class Sink : public ITorvuBLEDriverEvents
{
public:
    // Length of the message being delivered, set by Deliver before the driver's handler runs. The
    // checks below rely on events being raised during that call; before the first delivery it is
    // 0, so an event that needs bytes would abort.
    int mLength = 0;
    void OnRecvBatteryInfo(int, int, bool, bool, bool) override { Check(mLength >= 6); }
    void OnRecvSensorID(int index, int sensorId) override
    {
        // Each entry needs two more bytes after a first one: index 0 needs 3 bytes, index 1 needs
        // 5 and index 2 needs 7. The ID range is that of an unsigned 16-bit value.
        Check(index >= 0 && 2 * index + 3 <= mLength);
        Check(sensorId >= 0 && sensorId <= 0xFFFF);
    }
    void OnSyncDone() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int) override {}
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetected(bool) override { Check(mLength >= 2); }
    void OnError(int, int) override {}
    void OnError(int) override {}
    void OnBurstBegin(int channel, int) override { Check(channel >= 0 && channel <= 3 && mLength >= 5); }
    void OnBurstEnd(int channel) override { Check(channel >= 0 && channel <= 3); }
    void OnTorvucodeEvent(int, int) override { Check(mLength >= 3); }
    void OnMeltTempEvent(int) override { Check(mLength >= 2); }
    void OnGMEvent(int) override { Check(mLength >= 2); }
    void OnOverload() override { Check(mLength >= 2); }
};

class PlaybackSensor : public IBLEDevice
{
public:
    PlaybackSensor(Input& input, Sink& sink) : mInput(input), mSink(sink) {}

    // Without a registered handler the bytes are dropped, though the caller has already taken them
    // from the input. The length must be stored before OnRecvData, because the sink can be called
    // before that returns.
    void Deliver(int charId, const std::vector<quint8>& bytes)
    {
        if (!mEventHandler)
            return;
        mSink.mLength = int(bytes.size());
        // An empty message goes in as a null pointer with length 0, so the handler must test the
        // length before it reads.
        mEventHandler.load()->OnRecvData(charId, bytes.empty() ? nullptr : bytes.data(), int(bytes.size()));
    }

    bool Connect(int) override { return true; }
    bool IsConnected() override { return true; }
    // Answers are delivered from within the write, so the closing message has reached the driver's
    // handler by the time this returns.
    bool SendData(int charId, const void* data, int length, bool) override
    {
        const quint8* bytes = static_cast<const quint8*>(data);
        // An acknowledgement takes nothing from the input and gets no answer, so it does not shift
        // the bytes meant for later commands.
        if (IndexOf(quint32(charId)) == kIndexAck) {
            // u32 mask and a sequence number.
            Check(length == 5 && bytes[4] <= 31);
            return true;
        }
        // Other characteristics and empty writes report success but draw no answer.
        if (IndexOf(quint32(charId)) != kIndexCommand || length < 1)
            return true;
        Check(length <= kMaxCommandPacket);
        const int code = bytes[0];
        // A header of 6, binary 110, gives two events and then a status byte from the input; bits
        // above bit 2 are ignored.
        const int header = mInput.Next();
        // Events only: a sample packet would be acknowledged from inside
        // this write, which no transport does.
        for (int i = 0; i < (header & 3); ++i)
            Deliver(int(CharId(mInput.Next() & 7, kIndexEvents)), mInput.Chunk());
        // START_BURST_XFER is closed by a burst status only when its second byte is 1. With
        // another value, or with no second byte, it gets an ordinary response.
        const bool burst = code == BURST_DATA_DONE || (code == START_BURST_XFER && length > 1 && bytes[1] == 1);
        std::vector<quint8> closing;
        if (burst) {
            closing.push_back(kMsgBurstStatus);
        } else {
            // A response starts with three bytes: its kind, the status and the code of the command
            // it answers. The payload follows from byte 3.
            closing.push_back(kMsgResponse);
            // Read after the events and before the payload. With bit 2 clear no byte is taken and
            // the status is 0.
            closing.push_back(quint8((header & 4) ? mInput.Next() : 0));
            closing.push_back(quint8(code));
        }
        const std::vector<quint8> payload = mInput.Chunk();
        closing.insert(closing.end(), payload.begin(), payload.end());
        // A short burst status is filled up with zeros to seven bytes: a one-byte payload becomes
        // the kind, that byte and five zeros. Responses are not filled up, so the driver also
        // meets truncated ones.
        if (burst && closing.size() < 7)
            closing.resize(7, 0);
        // The closing message comes on channel 0, while the events before it may name channels 0
        // to 7.
        Deliver(int(CharId(0, kIndexEvents)), closing);
        return true;
    }

private:
    Input& mInput;
    Sink& mSink;
};

// The return value is ignored, but count must be set on every path, since the starting -1 fails
// the check. With a maxLength of 20 and records of 8 bytes, the allowed counts are 0, 8 and 16.
void CheckQueue(TorvuBLEDriver& driver, Input& input)
{
    const int channel = input.Next() & 3;
    const int record = 1 + (input.Next() & 7);
    const int maxLength = input.Next() * 4;
    // At least one byte is allocated, so that data() points at storage even when the requested
    // length is 0. The other operations size their buffers the same way.
    std::vector<quint8> buffer(size_t(qMax(1, maxLength)));
    int count = -1;
    driver.ReadSampleData(channel, buffer.data(), maxLength, record, count);
    Check(count >= 0 && count <= maxLength && count % record == 0);
}

// The operation byte is taken modulo 20, so 20 acts like 0 and only 19 reaches the default branch.
// Many operations judge results only after a reported success; the ones that check regardless
// state what must hold after a failure too.
void Step(TorvuBLEDriver& driver, PlaybackSensor& sensor, Input& input)
{
    switch (input.Next() % 20) {
    case 0: {
        const int channel = input.Next();
        const int index = input.Next();
        // Channel and index are not masked here, so unexpected characteristics and sample packets
        // can reach the driver. This runs outside any write, where an acknowledgement sent in
        // reply does no harm to the order of answers.
        sensor.Deliver(int(CharId(channel, index)), input.Chunk());
        break;
    }
    case 1: {
        // The -1 values fall outside the checked range, so a call that reports success without
        // setting them is caught.
        int major = -1, minor = -1;
        QString text;
        if (driver.GetFirmwareVersion(major, minor, &text))
            Check(major >= 0 && major <= 255 && minor >= 0 && minor <= 255);
        break;
    }
    case 2: {
        BleConnectionInfo info;
        driver.GetBleConnectionInfo(info);
        // Checked whatever the call returned: a refused or truncated reply must still leave packet
        // sizes no smaller than the default.
        Check(info.mMaxRecvPacket >= kDefaultPacketSize && info.mMaxSendPacket >= kDefaultPacketSize);
        break;
    }
    case 3: {
        const int count = input.Next() & 31;
        std::vector<quint8> buffer(size_t(qMax(1, count)));
        int received = -1;
        if (driver.ReadNVR(input.Next(), buffer.data(), count, received))
            Check(received >= 0 && received <= count);
        break;
    }
    case 4: {
        bool active = false, nvr = false;
        int count = 0, memory = 0;
        driver.GetLogStatus(active, nvr, count, memory);
        break;
    }
    case 5: {
        quint32 first = 0, second = 0;
        driver.SyncReadSysTStamp(&first, &second);
        break;
    }
    case 6: {
        QVector<quint32> stamps;
        if (driver.SyncReadScanTStamps(input.Next() & 1, stamps))
            Check(stamps.size() == 4);
        break;
    }
    case 7:
        Check(driver.GetDeviceName(0).size() <= kMaxResponsePayload);
        break;
    case 8: {
        const int length = input.Next() & 15;
        std::vector<quint8> buffer(size_t(qMax(1, length)));
        driver.ReadOneSample(input.Next() & 3, buffer.data(), length);
        break;
    }
    case 9: {
        // Sizes run from 1 to 1021 in steps of four; a byte of 10 gives 41. They are always odd,
        // so a transfer never divides evenly into packets of an even size.
        const int size = 1 + ((input.Next() << 2) & 0x3FF);
        std::vector<quint8> buffer(static_cast<size_t>(size));
        driver.DoBurstReadTransfer(buffer.data(), size);
        break;
    }
    case 10: {
        const int size = 1 + ((input.Next() << 2) & 0x3FF);
        std::vector<quint8> block(static_cast<size_t>(size), 0x5A);
        driver.DoBurstWriteTransfer(block.data(), size);
        break;
    }
    case 11: {
        // The two lengths are independent and either may be 0, which covers transfers that only
        // send or only receive.
        const int outLength = input.Next() % 40;
        const int inLength = input.Next() % 40;
        std::vector<quint8> out(size_t(qMax(1, outLength)), 0x11);
        std::vector<quint8> in(size_t(qMax(1, inLength)));
        driver.XferTrelisSpiData(input.Next() & 3, out.data(), outLength, in.data(), inLength);
        break;
    }
    case 12: {
        const int commandLength = 1 + input.Next() % 17;
        const int replyLength = input.Next() % 20;
        std::vector<quint8> command(size_t(commandLength), 0x22);
        std::vector<quint8> reply(size_t(qMax(1, replyLength)));
        driver.XferAccessoryCmd(0, input.Next(), command.data(), commandLength, reply.data(), replyLength, 0);
        break;
    }
    case 13: {
        // Nothing is compared in this case: it runs the reply parsing for crashes and bad memory
        // access. Each command these calls write takes its own answer from the input.
        int a = 0, b = 0, c = 0, d = 0;
        driver.ActunaGetStepperInfo(a, b, c, d);
        int id1 = 0, id2 = 0, id3 = 0;
        driver.ActunaGetAccessoryID(&id1, &id2, &id3);
        bool running = false, flag = false;
        int value = 0;
        driver.ActunaGetTorvucodeStatus(running, value, flag);
        break;
    }
    case 14: {
        const int maxLength = input.Next() % 80;
        std::vector<quint8> buffer(size_t(qMax(1, maxLength)));
        int received = -1;
        if (driver.CO2ReadData(buffer.data(), maxLength, &received))
            Check(received >= 0 && received <= maxLength);
        int version = 0;
        driver.CO2ProbeGetFWVersion(&version);
        break;
    }
    case 15: {
        double coefficients[9] = {};
        driver.ODOGetCapCoefficients(coefficients);
        int first = 0, second = 0;
        QString serial;
        driver.ODOGetVersions(first, second, serial);
        double x = 0, y = 0;
        driver.ODOReadSample(x, y);
        driver.ODOGetUserCal(x, y);
        driver.ODOGetPressure();
        break;
    }
    case 16: {
        bool flag = false;
        int value = 0;
        driver.GMGetStatus(&flag, &value);
        driver.GetMotionSensorTemperature();
        driver.GetPholexStatus();
        driver.SoilMoistureGetProbeID();
        driver.GetGpsSatCount();
        driver.GetWeatherMagFieldSensor();
        driver.GetFirmwareGeneration();
        break;
    }
    case 17: {
        int result = 0;
        driver.XferBurstRam(input.Next() & 1, input.Next(), 0x1000, input.Next() * 4, &result);
        break;
    }
    case 18: {
        const int channel = input.Next() & 3;
        const int settings = input.Next();
        // One byte feeds both calls, and bit 7 is used twice. For 0x85 the compression arguments
        // are 1 and 66 and the trigger mode is 1.
        driver.SetCompressionParams(channel, settings & 1, settings >> 1);
        driver.SetTriggerMode(channel, settings & 0x80 ? 1 : 0, 0, 0, 0, 0);
        driver.StartSampling(nullptr, 0);
        break;
    }
    default:
        CheckQueue(driver, input);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A local static is initialised once per process, so the handler is installed on the first
    // input only.
    static bool quiet = (qInstallMessageHandler(QuietMessages), true);
    (void)quiet;
    Input input(data, size);
    Sink sink;
    PlaybackSensor sensor(input, sink);
    // Declared last and so destroyed first, while the sensor and sink it points to still exist.
    TorvuBLEDriver driver;
    // Fixed pauses shrink to a millisecond; every wait ends with its answer.
    driver.SetTimingPercent(1);
    // Set before the sensor, so that an event raised while the sensor is being attached has a
    // receiver.
    driver.SetEventHandler(&sink);
    driver.SetBLEDriver(&sensor);
    // Each step consumes at least its operation byte, so the loop always advances; the limit of 64
    // bounds the time one input can take.
    for (int steps = 0; steps < 64 && !input.AtEnd(); ++steps)
        Step(driver, sensor, input);
    // The sensor is detached while it is still alive, and the sink stays set to receive events
    // this may raise.
    driver.SetBLEDriver(nullptr);
    return 0;
}
