// Commands only certain devices answer.
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <cstring>

using namespace TorvuBLEProtocol;

namespace {
// Turns device settings into small byte payloads, sends them through the driver and decodes the
// answer where one is wanted. In the first part, a payload starts with a sub-command number from
// Sub, gets its arguments from U8, U16 and U32, and goes out through CustomCommand; the later part
// uses separate command codes. The reply is held by the driver as shared state, so many methods
// that read one take mMutex before sending and keep it until ResponsePayload has been fetched.
// Longer SPI and accessory transfers are cut into pieces or paired with a burst transfer.
QByteArray Sub(int sub)
{
    return QByteArray(1, char(sub));
}
// Keeps just the low byte, so -1 is sent as 0xFF and 256 as 0. Returning p lets the last append
// sit directly inside the CustomCommand call.
QByteArray& U8(QByteArray& p, int v)
{
    p.append(char(v & 0xFF));
    return p;
}
QByteArray& U16(QByteArray& p, int v)
{
    PutU16(p, quint32(v));
    return p;
}
QByteArray& U32(QByteArray& p, int v)
{
    PutU32(p, quint32(v));
    return p;
}
// Views the reply as unsigned bytes, so a value above 127 does not turn negative when it is
// shifted or widened. The pointer is good only while the array lives and stays unmodified.
const quint8* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const quint8*>(a.constData());
}
}

// Sub numbers are reused between devices: 2 is a frequency in FuncGenSetFrequency, an LED in
// PrognaSetLED and a heater in MeltTempSetHeater. Nothing in the payload tells them apart, so the
// caller must know which device is connected.
bool TorvuBLEDriver::CustomCommand(const QByteArray& payload, int timeoutMs, bool lock)
{
    // With lock false no mutex is taken here. Methods that already hold mMutex use this, so that
    // the same lock spans both the command and the reading of its reply.
    if (!lock)
        return SendWaitInside(0, CUSTOM_CMD, payload, timeoutMs);
    // The lock is held for the whole wait, so another thread that needs mMutex can be held up for
    // as long as timeoutMs.
    ZMutexLocker locker(&mMutex);
    return SendWaitInside(0, CUSTOM_CMD, payload, timeoutMs);
}

bool TorvuBLEDriver::FuncGenSetWaveform(int waveform)
{
    QByteArray p = Sub(1);
    return CustomCommand(U8(p, waveform), 1000);
}
bool TorvuBLEDriver::FuncGenSetFrequency(int frequency)
{
    QByteArray p = Sub(2);
    return CustomCommand(U32(p, frequency), 1000);
}
bool TorvuBLEDriver::FuncGenSetVoltage(int voltage)
{
    QByteArray p = Sub(3);
    return CustomCommand(U32(p, voltage), 1000);
}
bool TorvuBLEDriver::FuncGenSetOutputEnable(bool enable)
{
    QByteArray p = Sub(4);
    return CustomCommand(U8(p, enable ? 1 : 0), 1000);
}
// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::FuncGenSetOffsetDAC(int value)
{
    QByteArray p = Sub(5);
    return CustomCommand(U16(p, value), 1000);
}
// Offered with TorvuBLEDriver's interface; nothing here asks for it yet.
bool TorvuBLEDriver::FuncGenSetLimitDAC(int value)
{
    QByteArray p = Sub(6);
    return CustomCommand(U16(p, value), 1000);
}
// Offered with TorvuBLEDriver's interface; nothing here asks for it yet.
bool TorvuBLEDriver::FuncGenSetMDAC(int value)
{
    QByteArray p = Sub(7);
    return CustomCommand(U16(p, value), 1000);
}
// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::FuncGenSetMeasSrc(int source)
{
    QByteArray p = Sub(8);
    return CustomCommand(U8(p, source), 1000);
}
// Here param itself is the sub number, so it selects the command on the device and only its low
// byte is sent.
bool TorvuBLEDriver::ColorimeterSetParam(int param, int value)
{
    QByteArray p = Sub(param);
    return CustomCommand(U8(p, value), 1000);
}
bool TorvuBLEDriver::PrognaSetLED(int index, int value)
{
    QByteArray p = Sub(2);
    U8(p, index);
    return CustomCommand(U8(p, value), 1000);
}
// The mask travels as 32 bits and a single brightness byte follows for the whole mask, whereas
// PrognaSetLED addresses one LED by index.
bool TorvuBLEDriver::PrognaSetLEDs(int mask, int brightness)
{
    QByteArray p = Sub(3);
    U32(p, mask);
    return CustomCommand(U8(p, brightness), 1000);
}
bool TorvuBLEDriver::PrognaSetSoundFrequency(int frequency)
{
    QByteArray p = Sub(4);
    return CustomCommand(U16(p, frequency), 1000);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::ActunaGetAccessoryID(int* id1, int* id2, int* id3)
{
    ZMutexLocker lock(&mMutex);
    // mMutex is already held, so CustomCommand is told not to take it. Holding it until the
    // payload is fetched keeps another locked command from replacing the reply in between.
    if (!CustomCommand(Sub(2), 1000, false))
        return false;
    const QByteArray reply = ResponsePayload();
    // Three 16-bit values take six bytes. The check comes before the outputs are written, so a
    // short reply leaves them as they were.
    if (reply.size() < 6)
        return false;
    const quint8* b = Bytes(reply);
    if (id1)
        *id1 = GetU16(b);
    if (id2)
        *id2 = GetU16(b + 2);
    if (id3)
        *id3 = GetU16(b + 4);
    return true;
}

bool TorvuBLEDriver::ActunaSetServoPWM(bool on1, int a1, int b1, bool on2, int a2, int b2)
{
    QByteArray p = Sub(3);
    // Both switches share one byte: bit 0 is on1 and bit 1 is on2. With both on the byte is 3,
    // with only the second on it is 2.
    U8(p, (on1 ? 1 : 0) | (on2 ? 2 : 0));
    U16(p, a1);
    U16(p, b1);
    U16(p, a2);
    U16(p, b2);
    return CustomCommand(p, 1000);
}

// c1 and c2 are 24-bit values split in two: the low 16 bits go beside the other arguments of their
// motor, and the top bytes follow at the very end. For c1 = 70000 (0x11170) the word is 0x1170 and
// the trailing byte is 1. ActunaGetStepperInfo joins its first two values in the same way.
bool TorvuBLEDriver::ActunaSetStepper(bool on1, int a1, int b1, int c1, bool on2, int a2, int b2,
                                      int c2)
{
    QByteArray p = Sub(4);
    U8(p, (on1 ? 1 : 0) | (on2 ? 2 : 0));
    U16(p, a1);
    U16(p, b1);
    U16(p, c1 & 0xFFFF);
    U16(p, a2);
    U16(p, b2);
    U16(p, c2 & 0xFFFF);
    U8(p, (c1 >> 16) & 0xFF);
    U8(p, (c2 >> 16) & 0xFF);
    return CustomCommand(p, 1000);
}

bool TorvuBLEDriver::ActunaSetSignals(int a, int b, const quint8* signals)
{
    QByteArray p = Sub(5);
    U8(p, a);
    U16(p, b);
    // When given, signals must point to at least eight bytes, since that many are copied without a
    // length argument. A null pointer sends eight zeros instead, so the payload keeps the same
    // size.
    if (signals)
        p.append(reinterpret_cast<const char*>(signals), 8);
    else
        p.append(8, char(0));
    return CustomCommand(p, 1000);
}

bool TorvuBLEDriver::ActunaGetStepperInfo(int& value1, int& value2, int& value3, int& value4)
{
    ZMutexLocker lock(&mMutex);
    if (!CustomCommand(Sub(8), 1000, false))
        return false;
    const QByteArray reply = ResponsePayload();
    if (reply.size() < 8) {
        qDebug("Error %d while asking for stepper info: cnt=%d", ResponseStatus(), reply.size());
        return false;
    }
    const quint8* b = Bytes(reply);
    value1 = GetU16(b);
    value2 = GetU16(b + 2);
    value3 = GetU16(b + 4);
    value4 = GetU16(b + 6);
    // The two extra bytes are optional: a reply of 8 or 9 bytes still succeeds, with value1 and
    // value2 limited to 16 bits. With ten bytes, b[8] and b[9] supply bits 16 to 23, so a low word
    // of 0x2345 and an extra byte of 0x01 give 0x012345. value3 and value4 stay at 16 bits.
    if (reply.size() >= 10) {
        value1 |= b[8] << 16;
        value2 |= b[9] << 16;
    }
    return true;
}

bool TorvuBLEDriver::ActunaStopAccessories()
{
    return CustomCommand(Sub(9), 1000);
}
bool TorvuBLEDriver::ActunaSetSoundFrequency(int frequency)
{
    QByteArray p = Sub(10);
    return CustomCommand(U16(p, frequency), 1000);
}
bool TorvuBLEDriver::EnableActunaAccessoryCheck(bool enable)
{
    QByteArray p = Sub(11);
    return CustomCommand(U8(p, enable ? 1 : 0), 1000);
}
// Offered with TorvuBLEDriver's interface; nothing here asks for it yet.
bool TorvuBLEDriver::ResetActunaI2CSwitch()
{
    return CustomCommand(Sub(12), 1000);
}

bool TorvuBLEDriver::GMSetVoltage(int a, int b)
{
    QByteArray p = Sub(1);
    U16(p, a);
    return CustomCommand(U16(p, b), 1000, false);
}
bool TorvuBLEDriver::GMEnableBeeper(bool enable)
{
    QByteArray p = Sub(2);
    return CustomCommand(U8(p, enable ? 1 : 0), 1000, false);
}
bool TorvuBLEDriver::GMGetStatus(bool* flag, int* value)
{
    if (!CustomCommand(Sub(4), 1000, false))
        return false;
    const QByteArray reply = ResponsePayload();
    // One byte for the flag and two for the value make three. Either output pointer may be null if
    // the caller does not want that part.
    if (reply.size() < 3)
        return false;
    const quint8* b = Bytes(reply);
    if (flag)
        *flag = b[0] != 0;
    if (value)
        *value = GetU16(b + 1);
    return true;
}

bool TorvuBLEDriver::STEMMotorControl(int mode, int value)
{
    QByteArray p = Sub(2);
    U8(p, mode);
    U8(p, 0xB2);
    U8(p, 0x00);
    U16(p, value);
    U8(p, 0);
    U8(p, 0);
    return CustomCommand(p, 1000);
}
// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::ForcePlatformZeroBeams()
{
    QByteArray p = Sub(0xA3);
    return CustomCommand(U8(p, 0x5C), 1000);
}
bool TorvuBLEDriver::ForcePlatformSetTriggerOffsets(int o1, int o2, int o3, int o4)
{
    QByteArray p = Sub(2);
    U16(p, o1);
    U16(p, o2);
    U16(p, o3);
    return CustomCommand(U16(p, o4), 1000);
}
bool TorvuBLEDriver::MeltTempSetHeater(int value)
{
    QByteArray p = Sub(2);
    return CustomCommand(U16(p, value), 1000);
}
bool TorvuBLEDriver::MeltTempSetFan(int value)
{
    QByteArray p = Sub(3);
    return CustomCommand(U8(p, value), 1000);
}
bool TorvuBLEDriver::MeltTempSetTemperature(int value)
{
    QByteArray p = Sub(4);
    return CustomCommand(U16(p, value), 1000);
}
bool TorvuBLEDriver::MeltTempSetRamp(int rate, int target)
{
    QByteArray p = Sub(6);
    U16(p, rate);
    return CustomCommand(U16(p, target), 1000);
}
bool TorvuBLEDriver::ChargeSensorDischarge()
{
    return CustomCommand(Sub(1), 1000, false);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
double TorvuBLEDriver::GetMotionSensorTemperature()
{
    ZMutexLocker lock(&mMutex);
    if (!CustomCommand(Sub(1), 1000, false))
        return 0.0;
    const QByteArray reply = ResponsePayload();
    if (reply.size() != 2)
        return 0.0;
    // The cast to qint16 restores the sign before scaling from hundredths: raw 0xFF38 is -200 and
    // gives -2.00. A failed command or a reply that is not exactly two bytes also returns 0.0, the
    // same result as a raw zero.
    return qint16(GetU16(Bytes(reply))) / 100.0;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
int TorvuBLEDriver::DoDropCounterCal()
{
    QByteArray p = Sub(1);
    U8(p, 0);
    ZMutexLocker lock(&mMutex);
    // This command is given 3000 ms to answer instead of the 1000 ms used by its neighbours.
    if (!CustomCommand(p, 3000, false))
        return -1;
    const QByteArray reply = ResponsePayload();
    // A reply of the wrong size gives 0, while -1 is kept for a command that failed. The 16-bit
    // result is unsigned, so it cannot collide with -1.
    return reply.size() == 2 ? GetU16(Bytes(reply)) : 0;
}

// Returns -1 when the command fails, 0 when the reply is not exactly two bytes, and otherwise the
// unsigned 16-bit status.
int TorvuBLEDriver::GetPholexStatus()
{
    ZMutexLocker lock(&mMutex);
    if (!CustomCommand(Sub(1), 1000, false))
        return -1;
    const QByteArray reply = ResponsePayload();
    return reply.size() == 2 ? GetU16(Bytes(reply)) : 0;
}

bool TorvuBLEDriver::SetPholexMode(int mode)
{
    QByteArray p = Sub(2);
    return CustomCommand(U16(p, mode), 1000);
}
bool TorvuBLEDriver::SetRMSLEDOffWhileNotSampling(bool off)
{
    QByteArray p = Sub(1);
    return CustomCommand(U8(p, off ? 1 : 0), 1000);
}
bool TorvuBLEDriver::ConfigLobrex(int a, bool flag, int b)
{
    QByteArray p = Sub(2);
    // Bit 7 carries the flag, which leaves 0 to 127 for a. For a = 5 with the flag set, the byte
    // is 0x85.
    U8(p, (a & 0xFF) | (flag ? 0x80 : 0));
    return CustomCommand(U16(p, b), 1000);
}
bool TorvuBLEDriver::ConfigVectrol(int mode, double x, double y)
{
    QByteArray p = Sub(4);
    U8(p, mode);
    PutFloat(p, x);
    PutFloat(p, y);
    return CustomCommand(p, 1000);
}
bool TorvuBLEDriver::EnableRoverlyAccessoryCheck(bool enable)
{
    QByteArray p = Sub(3);
    return CustomCommand(U8(p, enable ? 1 : 0), 1000);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
int TorvuBLEDriver::SoilMoistureGetProbeID()
{
    ZMutexLocker lock(&mMutex);
    if (!CustomCommand(Sub(1), 1000, false))
        return -1;
    const QByteArray reply = ResponsePayload();
    // Without the quint8 cast a byte such as 0xC8 could come out as -56 where char is signed,
    // instead of 200, and 0xFF would look like the -1 used for failure.
    return reply.isEmpty() ? -1 : quint8(reply.at(0));
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
int TorvuBLEDriver::GetWeatherMagFieldSensor()
{
    ZMutexLocker lock(&mMutex);
    if (!CustomCommand(Sub(1), 1000, false))
        return 0;
    const QByteArray reply = ResponsePayload();
    // Zero stands for a failed command and an empty reply as well as for a device that answers 0.
    return reply.isEmpty() ? 0 : quint8(reply.at(0));
}

// ---------------------------------------------------------------------------
// SPI tunnel, accessories, light source, calibration, GPS, device scripts

bool TorvuBLEDriver::XferSingleTrelisSpiData(int ch, const void* out, int outLength, void* in,
                                             int inLength)
{
    // The unsigned casts reject negative lengths too, since -1 becomes a huge number. One transfer
    // carries at most 16 bytes each way, and a positive outLength needs a buffer.
    if (unsigned(outLength) > 16 || unsigned(inLength) > 16 || (outLength > 0 && !out)) {
        qDebug("XferSingleTrelisSpiData: Rd/Wr count %d/%d is incorrect", outLength, inLength);
        return false;
    }
    // The payload starts with the number of bytes to read back, followed by the bytes to write, if
    // there are any.
    QByteArray p(1, char(inLength));
    if (outLength > 0)
        p.append(static_cast<const char*>(out), outLength);
    ZMutexLocker lock(&mMutex);
    // Channels count from 0 for the caller but from 1 in the message, so ch = 0 is sent as 1.
    if (!SendAndCheck(ch + 1, XFER_TRL_SPI_DATA, p, 1000, "reading Trelis SPI data"))
        return false;
    const QByteArray reply = ResponsePayload();
    // An empty reply still counts as success and leaves the caller's buffer untouched. Otherwise
    // the copy stops at the shorter of the requested and received lengths, so it cannot run past
    // the buffer.
    if (!reply.isEmpty() && in) {
        const int n = qMin(inLength, reply.size());
        std::memcpy(in, reply.constData(), size_t(n));
        // mRespLength has its own mutex, taken briefly inside mMutex. It records how many bytes
        // were really copied, which may be fewer than inLength; the boolean result does not tell
        // the caller that.
        ZMutexLocker respLock(&mRespMutex);
        mRespLength = n;
    }
    return true;
}

// Splits a long transfer into single ones of up to 16 bytes each way. Writing 40 bytes goes out as
// 16, 16 and 8. Writing 4 and reading 40 sends 4 and reads 16 in the first step, then reads 16 and
// 8. mMutex is taken for each piece and not for the whole, and a failure midway leaves the earlier
// pieces already transferred.
bool TorvuBLEDriver::XferTrelisSpiData(int ch, const void* out, int outLength, void* in,
                                       int inLength)
{
    // A write that needs more than one piece cannot be combined with a read, so at most one of the
    // two loops below has work to do.
    if (outLength > 16 && inLength != 0) {
        qDebug("XferTrelisSpiData: Write count %d is too long", outLength);
        return false;
    }
    outLength = qMax(0, outLength);
    inLength = qMax(0, inLength);
    const quint8* o = static_cast<const quint8*>(out);
    quint8* i = static_cast<quint8*>(in);
    int outDone = qMin(outLength, 16);
    int inDone = qMin(inLength, 16);
    // This first transfer is made even when both lengths are zero. A null out with a positive
    // length is refused here, before the loops do arithmetic on the pointer.
    if (!XferSingleTrelisSpiData(ch, o, outDone, i, inDone))
        return false;
    while (outDone < outLength) {
        const int n = qMin(outLength - outDone, 16);
        if (!XferSingleTrelisSpiData(ch, o + outDone, n, nullptr, 0))
            return false;
        outDone += n;
    }
    while (inDone < inLength) {
        const int n = qMin(inLength - inDone, 16);
        // With a null buffer the remaining bytes are still requested from the device, but nothing
        // is stored.
        if (!XferSingleTrelisSpiData(ch, nullptr, 0, i ? i + inDone : nullptr, n))
            return false;
        inDone += n;
    }
    return true;
}

// The buffer serves both ways: its length bytes are sent as the command and then overwritten by
// the same number of reply bytes. It is changed only on success, and surplus reply bytes are
// dropped.
bool TorvuBLEDriver::XferAccessoryCmd(quint8* buffer, int length)
{
    if (!buffer || length < 0)
        return false;
    ZMutexLocker lock(&mMutex);
    const QByteArray p(reinterpret_cast<const char*>(buffer), length);
    if (!SendAndCheck(0, XFER_ACCESSORY_CMD, p, 1000, "while sending accessory cmd"))
        return false;
    const QByteArray reply = ResponsePayload();
    if (reply.size() < length) {
        // The caller would read stale bytes as the accessory's answer.
        qDebug("Accessory reply of %d bytes is shorter than %d", reply.size(), length);
        return false;
    }
    std::memcpy(buffer, reply.constData(), size_t(length));
    return true;
}

// Returns the first reply byte as 0 to 255, or -1 if the command fails or the reply is empty.
int TorvuBLEDriver::SetAccessoryPort(int port)
{
    ZMutexLocker lock(&mMutex);
    if (!SendAndCheck(0, SET_ACCESSORY_PORT, QByteArray(1, char(port)), 1000,
                      "while setting accessory port"))
        return -1;
    const QByteArray reply = ResponsePayload();
    return reply.isEmpty() ? -1 : quint8(reply.at(0));
}

// Sends an accessory command of 1 to 17 bytes, optionally with a burst. A null reply makes the
// burst a write, done before the command; a non-null reply makes it a read, done after it.
bool TorvuBLEDriver::XferAccessoryCmd(int ch, int address, const void* command, int commandLength,
                                      void* reply, int replyLength, int burstLength)
{
    if (commandLength <= 0 || commandLength > 17 || !command || replyLength > 256
        || replyLength < 0 || burstLength < 0)
        return false;
    const quint8* cmd = static_cast<const quint8*>(command);
    if (!reply && burstLength != 0) {
        // The burst data is taken from directly behind the command bytes, so command must point to
        // commandLength + burstLength readable bytes.
        if (!DoBurstWriteTransfer(cmd + commandLength, burstLength))
            return false;
    }
    {
        ZMutexLocker lock(&mMutex);
        QByteArray p;
        int code;
        p.append(char(address));
        if (burstLength != 0) {
            code = XFER_EXT_ACCESSORY_CMD;
            p.append(char(burstLength & 0xFF));
            // The burst length is sent as 15 bits, low byte first, with the top bit marking a
            // read. Reading 300 bytes (0x012C) gives 0x2C and 0x81, and writing them gives 0x2C
            // and 0x01.
            p.append(char(((burstLength >> 8) & 0x7F) | (reply ? 0x80 : 0)));
        } else {
            code = XFER_ACCESSORY_CMD;
            p.append(char(replyLength & 0xFF));
        }
        p.append(reinterpret_cast<const char*>(cmd), commandLength);
        if (!SendWaitInside(ch, code, p, 1000)) {
            qDebug("Error %d while sending accessory cmd", ResponseStatus());
            return false;
        }
        if (reply && replyLength > 0 && replyLength <= 16) {
            const QByteArray r = ResponsePayload();
            // A short reply fails before anything is copied, so the caller's buffer keeps its old
            // content.
            if (r.size() < replyLength) {
                qDebug("Accessory reply of %d bytes is shorter than %d", r.size(), replyLength);
                return false;
            }
            std::memcpy(reply, r.constData(), size_t(replyLength));
        }
    }
    // The inner block has ended by now, so the lock taken for the command is released before the
    // burst read starts.
    if (reply && burstLength != 0)
        return DoBurstReadTransfer(reply, burstLength);
    return true;
}

bool TorvuBLEDriver::LightSourceSetParam(int param, int value)
{
    QByteArray p;
    p.append(char(param));
    p.append(char(value));
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, LIGHT_SOURCE_CMD, p);
}

bool TorvuBLEDriver::LightSourceSetParam(int param, const void* data, int length)
{
    QByteArray p(1, char(param));
    // At most 15 data bytes are sent, which with the param byte makes 16. Longer data is cut
    // without an error: 20 bytes go out as 15. Null data or a length of zero or less sends the
    // param byte alone.
    length = qBound(0, length, 15);
    if (data && length > 0)
        p.append(static_cast<const char*>(data), length);
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, LIGHT_SOURCE_CMD, p);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::LightSourceStartData()
{
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, LIGHT_SOURCE_CMD, QByteArray(1, char(14)));
}

// Shared by the three methods below, which pass 1 to start, 0 to stop and 2 to save. The channel
// is sent one higher than ch, as in the SPI transfer.
bool TorvuBLEDriver::LocalCalCommand(int ch, int value)
{
    ZMutexLocker lock(&mMutex);
    return SendWaitInside(ch + 1, LOCAL_CAL_CMD, QByteArray(1, char(value)), 1000);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::StartLocalCal(int ch)
{
    return LocalCalCommand(ch, 1);
}
// Offered with TorvuBLEDriver's interface; nothing here asks for it yet.
bool TorvuBLEDriver::StopLocalCal(int ch)
{
    return LocalCalCommand(ch, 0);
}
// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::SaveLocalCal(int ch)
{
    return LocalCalCommand(ch, 2);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
int TorvuBLEDriver::GetGpsSatCount()
{
    ZMutexLocker lock(&mMutex);
    if (!SendWaitInside(0, GPS_CMD, QByteArray(1, char(0)), 1000))
        return 0;
    const QByteArray reply = ResponsePayload();
    // A count of 0 can also mean that the command failed or the reply was empty.
    return reply.isEmpty() ? 0 : quint8(reply.at(0));
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::IsGpsCommunicating()
{
    ZMutexLocker lock(&mMutex);
    if (!SendWaitInside(0, GPS_CMD, QByteArray(1, char(1)), 1000))
        return false;
    const QByteArray reply = ResponsePayload();
    return !reply.isEmpty() && reply.at(0) != 0;
}

bool TorvuBLEDriver::ActunaExecuteTorvucode(bool a, bool b)
{
    QByteArray p;
    p.append(char(a ? 1 : 0));
    p.append(char(b ? 1 : 0));
    return SendWaitInside(0, EXECUTE_TORVUCODE, p, 1000);
}

bool TorvuBLEDriver::ActunaGetTorvucodeStatus(bool& running, int& value, bool& flag)
{
    if (!SendWaitInside(0, READ_TORVUCODE_STATUS, QByteArray(), 1000))
        return false;
    const QByteArray reply = ResponsePayload();
    // All three outputs are set only after this check, so on false the caller's variables keep
    // their earlier values.
    if (reply.size() < 3)
        return false;
    running = reply.at(0) != 0;
    value = quint8(reply.at(1));
    flag = reply.at(2) != 0;
    return true;
}
