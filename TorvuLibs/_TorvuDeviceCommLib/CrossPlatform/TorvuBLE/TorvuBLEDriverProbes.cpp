// The UART bridge to the CO2 and optical dissolved-oxygen probes.
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <cstring>

using namespace TorvuBLEProtocol;

namespace {
// Drives a probe behind a UART bridge by sending one-byte bridge operations, each with optional
// data, through XferCO2ProbeRawCmd. Probe frames are written in small pieces by ProbeWrite, given
// a pause to be answered, and then collected by ProbeRead. The CO2 methods use their own frames,
// while the ODO methods exchange Modbus register frames and pick values out of the reply at fixed
// offsets. A successful read says only that the bridge answered, so callers check the length
// before using any byte.
enum BridgeOp { kWrite = 0, kRead = 1, kFlush = 2, kBaud9600 = 3, kBaud115200 = 4,
                kPowerOff = 5, kPowerOn = 6, kWriteRam = 7, kRamToUart = 8, kPressure = 9 };
// Limit on the data of one bridge command; the operation byte comes on top of it.
const int kMaxBridgeData = 59;
// Size of the pieces in which longer writes are sent, well below kMaxBridgeData.
const int kPiece = 16;

const quint8* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const quint8*>(a.constData());
}
}

// Offered with TorvuBLEDriver's interface; nothing here asks for it yet.
quint16 TorvuBLEDriver::CRC16(const quint8* data, int length)
{
    // The leading :: is needed to reach the global function. Without it the name would resolve to
    // this member, which would call itself without end.
    return ::CRC16(data, length);
}

// The operation goes first and the data follows. Lengths outside 0 to 59, or a positive length
// with a null pointer, are refused before anything is sent.
bool TorvuBLEDriver::XferCO2ProbeRawCmd(int operation, const quint8* data, int length)
{
    if (length < 0 || length > kMaxBridgeData || (length > 0 && !data))
        return false;
    QByteArray p(1, char(operation));
    if (length > 0)
        p.append(reinterpret_cast<const char*>(data), length);
    ZMutexLocker lock(&mMutex);
    return SendWaitInside(0, RW_CO2_RAW_CMD, p, 1000);
}

// Sends 40 bytes as pieces of 16, 16 and 8. A length of zero sends nothing and succeeds. Each
// piece is a separate locked command, and when one fails the earlier ones have already gone to the
// bridge.
bool TorvuBLEDriver::CO2WriteData(const void* data, int length)
{
    const quint8* b = static_cast<const quint8*>(data);
    for (int at = 0; at < length; at += kPiece) {
        if (!XferCO2ProbeRawCmd(kWrite, b + at, qMin(kPiece, length - at)))
            return false;
    }
    return true;
}

bool TorvuBLEDriver::CO2ReadData(void* buffer, int maxLength, int* received)
{
    // Cleared first, so that a failed read leaves 0 here and not an old count.
    if (received)
        *received = 0;
    // The count travels in a single byte, so a request for 300 asks for 255.
    const quint8 count = quint8(qBound(0, maxLength, 255));
    if (!XferCO2ProbeRawCmd(kRead, &count, 1))
        return false;
    const QByteArray reply = ResponsePayload();
    // The bridge may return fewer bytes than requested, even none, and the call still succeeds.
    // Callers have to look at received.
    const int n = qMin(reply.size(), maxLength);
    if (buffer && n > 0)
        std::memcpy(buffer, reply.constData(), size_t(n));
    if (received)
        *received = n;
    return true;
}

bool TorvuBLEDriver::CO2FlushData()
{
    return XferCO2ProbeRawCmd(kFlush, nullptr, 0);
}

// Accepts only the two rates that have a bridge operation; for others it returns false without
// sending anything.
bool TorvuBLEDriver::CO2ProbeSetBaudRate(int rate)
{
    if (rate == 9600)
        return XferCO2ProbeRawCmd(kBaud9600, nullptr, 0);
    if (rate == 115200)
        return XferCO2ProbeRawCmd(kBaud115200, nullptr, 0);
    return false;
}

bool TorvuBLEDriver::CO2ProbePowerOn()
{
    return XferCO2ProbeRawCmd(kPowerOn, nullptr, 0);
}

bool TorvuBLEDriver::CO2ProbePowerOff()
{
    return XferCO2ProbeRawCmd(kPowerOff, nullptr, 0);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::CO2WriteRam(const void* data, int length)
{
    const quint8* b = static_cast<const quint8*>(data);
    for (int at = 0; at < length; at += kPiece) {
        // The pieces carry no offset, only the operation and the data, so they have to be sent in
        // order.
        if (!XferCO2ProbeRawCmd(kWriteRam, b + at, qMin(kPiece, length - at))) {
            qDebug("CO2WriteRam transfer failed");
            return false;
        }
    }
    return true;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::CO2XferRamToUart(int count)
{
    QByteArray p;
    PutU16(p, quint32(count));
    return XferCO2ProbeRawCmd(kRamToUart, Bytes(p), p.size());
}

// True means that the frame was written to the bridge; no answer from the probe is read.
bool TorvuBLEDriver::CO2ProbeCalZero()
{
    return ProbeWrite(CO2CalZeroFrame());
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::CO2ProbeCalSpan(int span)
{
    return ProbeWrite(CO2CalSpanFrame(span));
}

bool TorvuBLEDriver::ProbeWrite(const QByteArray& frame)
{
    return CO2WriteData(frame.constData(), frame.size());
}

// Replaces reply with just the bytes received, so its size is the real count, between 0 and count.
// If the read fails, reply keeps its old content.
bool TorvuBLEDriver::ProbeRead(int count, QByteArray& reply)
{
    QByteArray buffer(count, char(0));
    int received = 0;
    if (!CO2ReadData(buffer.data(), count, &received))
        return false;
    buffer.truncate(received);
    reply = buffer;
    return true;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::CO2ProbeGetFWVersion(int* version)
{
    if (!version)
        return false;
    // The results of these two calls are not checked; the size and digit tests further down decide
    // whether the answer is usable. Flushing comes before the request so that older bytes are not
    // taken for its reply.
    CO2ProbeSetBaudRate(9600);
    CO2FlushData();
    if (!ProbeWrite(CO2FirmwareVersionFrame()))
        return false;
    // ProbeRead asks once and does not wait for more, so the probe needs this time to answer
    // first.
    Pause(500);
    QByteArray reply;
    if (!ProbeRead(64, reply))
        return false;
    if (reply.size() != 9)
        return false;
    int value = 0;
    // Bytes 2 to 5 are decimal digits: "0142" builds up as 0, 1, 14, 142. A non-digit ends the
    // method before *version is written.
    for (int i = 2; i <= 5; ++i) {
        const char c = reply.at(i);
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *version = value;
    return true;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
double TorvuBLEDriver::ODOGetPressure()
{
    if (!XferCO2ProbeRawCmd(kPressure, nullptr, 0)) {
        qDebug("Failed to read ODO pressure");
        return 0.0;
    }
    const QByteArray reply = ResponsePayload();
    // The value is a four-byte float at the start of the reply. This is a bridge operation with no
    // Modbus header, unlike the register reads below.
    if (reply.size() < 4) {
        qDebug("Not enough ODO pressure data returned");
        return 0.0;
    }
    return GetFloat(Bytes(reply));
}

// Sends a request, waits 100 ms and reads up to 32 bytes. Success does not promise a complete
// reply, which is why callers follow it with LongEnough.
bool TorvuBLEDriver::ODORegisterRead(const QByteArray& request, const char* what,
                                     QByteArray& reply)
{
    if (!ProbeWrite(request)) {
        qDebug("Failed to send '%s' cmd to ODO probe", what);
        return false;
    }
    Pause(100);
    if (!ProbeRead(32, reply)) {
        qDebug("Failed to read '%s' response from ODO probe", what);
        return false;
    }
    return true;
}

namespace {
// A register reply must hold every byte that is taken from it.
bool LongEnough(const QByteArray& reply, int needed, const char* what)
{
    if (reply.size() >= needed)
        return true;
    qDebug("ODO probe reply to '%s' has %d bytes, %d needed", what, reply.size(), needed);
    return false;
}
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::ODOGetVersions(int& first, int& second, QString& serial)
{
    CO2FlushData();
    QByteArray reply;
    if (!ODORegisterRead(ModbusReadRequest(0x07, 2), "Get Versions", reply)
        || !LongEnough(reply, 7, "Get Versions"))
        return false;
    const quint8* b = Bytes(reply);
    // Register data starts at byte 3, after the Modbus address, function and byte count, with the
    // high byte first: 0x01 and 0x2C make 300. Two registers need 3 + 2 * 2 = 7 bytes.
    first = b[3] << 8 | b[4];
    second = b[5] << 8 | b[6];
    // By now first and second are already set, so they can hold new values even if this second
    // request makes the method return false.
    if (!ODORegisterRead(ModbusReadRequest(0x09, 7), "Get Serial Number", reply)
        || !LongEnough(reply, 16, "Get Serial Number"))
        return false;
    // Takes bytes 4 to 15, hence the 16 needed above, and cuts at the first zero so that padding
    // does not end up in the string.
    QByteArray text = reply.mid(4, 12);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    serial = QString::fromLatin1(text);
    return true;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::ODOReadSample(double& first, double& second)
{
    CO2FlushData();
    QByteArray reply;
    if (!ODORegisterRead(ModbusReadRequest(0x26, 4), "Get One Sample", reply)
        || !LongEnough(reply, 11, "Get One Sample"))
        return false;
    // The two floats are handed out in reverse order: first comes from byte 7 and second from byte
    // 3. ODOGetUserCal hands them out in reply order.
    first = GetFloat(Bytes(reply) + 7);
    second = GetFloat(Bytes(reply) + 3);
    return true;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::ODOGetUserCal(double& first, double& second)
{
    CO2FlushData();
    QByteArray reply;
    if (!ODORegisterRead(ModbusReadRequest(0x11, 4), "Get User Cal", reply)
        || !LongEnough(reply, 11, "Get User Cal"))
        return false;
    first = GetFloat(Bytes(reply) + 3);
    second = GetFloat(Bytes(reply) + 7);
    return true;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::ODOGetCapCoefficients(double* coefficients)
{
    if (!coefficients)
        return false;
    for (int part = 0; part < 3; ++part) {
        // The layout gives the registers to ask for and the place in the caller's array for this
        // part. The array must have room for the highest mFirst + mCount, and parts read before a
        // failure stay stored.
        const CapCoefficientPart layout = CapCoefficientLayout(part);
        CO2FlushData();
        if (!ProbeWrite(ModbusReadRequest(layout.mRegisterHigh, layout.mRegisterCount))) {
            qDebug("Failed to send 'Read Cap Coefficient %d' cmd to ODO probe", part);
            return false;
        }
        Pause(500);
        QByteArray reply;
        if (!ProbeRead(32, reply)) {
            qDebug("Failed to read 'Read Cap Coefficient %d' response from ODO probe", part);
            return false;
        }
        // A reply of exactly 16 bytes is taken as the first half of a longer one, so the rest is
        // fetched with a second read.
        if (reply.size() == 16) {
            QByteArray more;
            if (!ProbeRead(16, more)) {
                qDebug("Failed to read 'Read Cap Coefficient %d' response from ODO probe", part);
                return false;
            }
            reply.append(more);
        }
        if (reply.size() >= 32)
            reply.truncate(32);
        // Three header bytes plus four per coefficient, and two more for the CRC below. Six
        // coefficients, for example, need 27 + 2 = 29 bytes.
        const int needed = 3 + 4 * layout.mCount;
        if (reply.size() < needed + 2) {
            qDebug("Failed to read 'Read Cap Coefficient %d' response from ODO probe", part);
            return false;
        }
        const quint8* b = Bytes(reply);
        const int crcAt = reply.size() - 2;
        // The CRC is in the last two bytes, low byte first, so 0x34 0x12 reads as 0x1234. It
        // covers everything before it. A mismatch is only logged, and the coefficients are stored
        // anyway.
        const quint16 theirs = quint16(b[crcAt] | b[crcAt + 1] << 8);
        const quint16 ours = ::CRC16(b, crcAt);
        if (theirs != ours)
            qDebug("Warning: 'Read Cap Coefficient %d': incorrect CRC from ODO probe: %04x/%04x",
                   part, theirs, ours);
        Pause(200);
        for (int i = 0; i < layout.mCount; ++i)
            coefficients[layout.mFirst + i] = GetFloat(b + 3 + 4 * i);
    }
    return true;
}

// Writes the coefficients in three frames. True means that every frame was sent; a missing or odd
// response from the probe is logged and does not stop the loop.
bool TorvuBLEDriver::ODOSetCapCoefficients(const double* coefficients)
{
    if (!coefficients)
        return false;
    for (int part = 0; part < 3; ++part) {
        CO2FlushData();
        const QByteArray frame = ModbusWriteCapCoefficients(part, coefficients);
        if (part < 2) {
            // The first two frames go out as 16 bytes and then the remainder, so the log can tell
            // which half failed. The last frame is sent with one call.
            if (!CO2WriteData(frame.constData(), kPiece)) {
                qDebug("Failed to send 'Write Cap Coefficient %d' cmd1 to ODO probe", part);
                return false;
            }
            if (!CO2WriteData(frame.constData() + kPiece, frame.size() - kPiece)) {
                qDebug("Failed to send 'Write Cap Coefficient %d' cmd2 to ODO probe", part);
                return false;
            }
        } else if (!CO2WriteData(frame.constData(), frame.size())) {
            qDebug("Failed to send 'Write Cap Coefficient %d' cmd1 to ODO probe", part);
            return false;
        }
        Pause(500);
        QByteArray reply;
        // At least two bytes are needed for the CRC, or crcAt would be negative. Replies of more
        // than 14 bytes are treated as a failed read.
        if (!ProbeRead(16, reply) || reply.size() < 2 || reply.size() > 14) {
            qDebug("Failed to read 'Write Cap Coefficient %d' response from ODO probe", part);
        } else {
            const quint8* b = Bytes(reply);
            const int crcAt = reply.size() - 2;
            const quint16 theirs = quint16(b[crcAt] | b[crcAt + 1] << 8);
            const quint16 ours = ::CRC16(b, crcAt);
            if (theirs != ours)
                qDebug("Warning: 'Write Cap Coefficient %d': incorrect CRC from ODO probe: "
                       "%04x/%04x",
                       part, theirs, ours);
        }
        Pause(200);
    }
    return true;
}
