/*
 * Turns method calls into command packets for a BLE device, reached directly or through a USB
 * bridge, and waits for replies where a command needs one. mMutex is held from sending a command
 * until its reply has been read, because there is one reply slot. mDeviceMutex guards the device
 * and USB pointers, and mRespMutex guards the slot and the link-lost flag; where they nest, they
 * are taken in that order. A status of -1 in the slot means no reply yet, 0 success, and other
 * values are reported as errors.
 */
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDeadlineTimer>
#include <QDebug>
#include "Threads/ZMutex.h"
#include <cstring>

#include "BLE/IBLEDevice.h"
#include "BLE/IBLEScanner.h"
#include "BLED/BLEDScanner.h"
#include "BLE/USBBLEDevice.h"
#include "Usb/UsbDriver.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLESensorInfo.h"

using namespace TorvuBLEProtocol;

TorvuBLEDriver::TorvuBLEDriver()
{
    for (auto& info : mSensorInfo)
        info = new TorvuBLESensorInfo;
}

TorvuBLEDriver::~TorvuBLEDriver()
{
    // A notification may be under way on the device's thread: wait until it has returned, outside this
    // driver's locks, which it may take.
    IBLEDevice* device = nullptr;
    {
        ZMutexLocker deviceLock(&mDeviceMutex);
        device = mDevice;
    }
    if (device)
        device->DetachEventHandler();
    {
        // Waits for a command still running on another thread to finish before device and records
        // go away.
        ZMutexLocker lock(&mMutex);
        ReleaseBridge();
        {
            // Detach first so that no new notification reaches the records.
            ZMutexLocker deviceLock(&mDeviceMutex);
            // A bridged device is already deleted by ReleaseBridge. One still set here is not
            // owned, so it is detached and marked free rather than deleted.
            if (mDevice) {
                mDevice->SetEventHandler(nullptr);
                mDevice->mInUse = false;
                mDevice = nullptr;
            }
        }
        for (auto& info : mSensorInfo) {
            delete info;
            info = nullptr;
        }
    }
    // Called after the locks are released, with the records already gone.
    if (mEventHandler)
        mEventHandler->OnInterfaceRemoved();
}

// Lets the tests set this up their own way; the product never changes it.
void TorvuBLEDriver::SetTimingPercent(int percent)
{
    mTimingPercent = qBound(1, percent, 1000);
}

// Scales a delay by mTimingPercent, in 64 bits so the product cannot overflow. A positive delay
// never becomes 0: 50 ms at 1 percent computes to 0 and is raised to 1.
int TorvuBLEDriver::Scaled(int ms) const
{
    if (ms <= 0)
        return 0;
    return qMax(1, int(qint64(ms) * mTimingPercent / 100));
}

int TorvuBLEDriver::ScaledWait(int ms) const
{
    // A reply wait ends as soon as the reply comes; shortening it below this
    // only turns a busy link into a failed command.
    const int kShortestWaitMs = 250;
    // At 10 percent a wait of 1000 ms would be 100 but stays at 250; a wait of 100 ms is already
    // below the floor and stays at 100.
    return qMax(qMin(ms, kShortestWaitMs), Scaled(ms));
}

void TorvuBLEDriver::Pause(int ms) const
{
    ZSystemUtility::SleepMilliseconds(unsigned(Scaled(ms)));
}

// Offered with TorvuBLEDriver's interface; nothing here asks for it yet.
const char* TorvuBLEDriver::GetGenericCmdName(int code)
{
    return TorvuBLEProtocol::GetGenericCmdName(code);
}

// Offered with TorvuBLEDriver's interface; nothing here asks for it yet.
void TorvuBLEDriver::DumpPacket(int, const void*, int)
{
}

void TorvuBLEDriver::SetEventHandler(ITorvuBLEDriverEvents* sink)
{
    // Waits for a running command to finish before the sink changes. The driver does not own the
    // sink.
    ZMutexLocker lock(&mMutex);
    mEventHandler = sink;
}

IBLEDevice* TorvuBLEDriver::GetBLEDevice()
{
    ZMutexLocker lock(&mDeviceMutex);
    return mDevice;
}

UsbDriver* TorvuBLEDriver::GetUsbDriver()
{
    ZMutexLocker lock(&mDeviceMutex);
    return mUsbDriver;
}

int TorvuBLEDriver::GetInterfaceID()
{
    ZMutexLocker lock(&mDeviceMutex);
    return mDevice ? mDevice->mInterfaceType : 0;
}

// Holds mDeviceMutex through SendData, so the device cannot be detached or deleted by
// ReleaseBridge during the write.
bool TorvuBLEDriver::WriteToDevice(quint32 charId, const void* data, int length)
{
    ZMutexLocker lock(&mDeviceMutex);
    if (!mDevice)
        return false;
    return mDevice->SendData(int(charId), data, length, false);
}

// Base of the command methods: builds the packet, arms the reply slot, writes, and waits if
// timeoutMs is not 0. The caller must hold mMutex, as a second command would reset the slot.
// needResponse just appears in the log text; the timeout decides whether there is a wait.
bool TorvuBLEDriver::SendGenericData(int channel, int code, const void* payload, int length,
                                     bool needResponse, int timeoutMs)
{
    {
        ZMutexLocker lock(&mDeviceMutex);
        if (!mDevice)
            return false;
    }
    const QByteArray packet = BuildGenericPacket(code, payload, length, mMaxSendPacket);
    {
        // Armed before the write, since a reply may arrive before WriteToDevice returns.
        ZMutexLocker lock(&mRespMutex);
        mRespStatus = -1;
        mRespLength = 0;
        mExpectedCmd = code;
    }
    if (!WriteToDevice(CharId(channel, kIndexCommand), packet.constData(), packet.size())) {
        qDebug("Failed to send generic data: ch=%d, gcmd=%d, size=%d, needResp=%d", channel, code,
               length, needResponse ? 1 : 0);
        return false;
    }
    // True here means no more than that the packet was written; the caller may still call
    // WaitForResponse for the reply.
    if (timeoutMs == 0)
        return true;
    const int status = WaitForResponse(timeoutMs);
    if (status != 0) {
        qDebug("Error %d response to generic BLE cmd 0x%02x (%s)", status, code,
               TorvuBLEProtocol::GetGenericCmdName(code));
        return false;
    }
    return true;
}

// Sleeps until the status leaves -1, the link is lost or the time is up. A reply that came before
// the call is found at once. The result is still -1 after a timeout or a lost link.
int TorvuBLEDriver::WaitForResponse(int timeoutMs)
{
    ZMutexLocker lock(&mRespMutex);
    QDeadlineTimer deadline(ScaledWait(timeoutMs));
    while (mRespStatus == -1 && !mLinkLost) {
        if (!mRespCondition.wait(&mRespMutex, deadline))
            break;
    }
    return mRespStatus;
}

// Returns -2 when the command could not be sent, which keeps that apart from -1, a missing reply,
// and from the status the device gave.
int TorvuBLEDriver::SendThenWait(int channel, int code, const QByteArray& payload, int timeoutMs)
{
    if (!SendGenericData(channel, code, payload.constData(), payload.size(), true, 0))
        return -2;
    return WaitForResponse(timeoutMs);
}

bool TorvuBLEDriver::SendAndCheck(int channel, int code, const QByteArray& payload, int timeoutMs,
                                  const char* what)
{
    const int status = SendThenWait(channel, code, payload, timeoutMs);
    // A failed write has already been logged by SendGenericData, so no second message follows.
    if (status == -2)
        return false;
    if (status != 0) {
        qDebug("Error %d %s", status, what);
        return false;
    }
    return true;
}

bool TorvuBLEDriver::SendNoWait(int channel, int code, const QByteArray& payload)
{
    return SendGenericData(channel, code, payload.constData(), payload.size(), false, 0);
}

// Differs from SendAndCheck in that SendGenericData does the waiting and logs an error itself,
// with the command's name.
bool TorvuBLEDriver::SendWaitInside(int channel, int code, const QByteArray& payload, int timeoutMs)
{
    return SendGenericData(channel, code, payload.constData(), payload.size(), true, timeoutMs);
}

// Copies the reply out of the shared slot. Call it before releasing mMutex, because the next
// command resets the length.
QByteArray TorvuBLEDriver::ResponsePayload()
{
    ZMutexLocker lock(&mRespMutex);
    return QByteArray(reinterpret_cast<const char*>(mRespData), mRespLength);
}

int TorvuBLEDriver::ResponseStatus()
{
    ZMutexLocker lock(&mRespMutex);
    return mRespStatus;
}

bool TorvuBLEDriver::SendData(int channel, int index, const void* data, int length,
                              bool needResponse)
{
    if (!WriteToDevice(CharId(channel, index), data, length)) {
        qDebug("Failed to send data: ch=%d, cmd=%d, size=%d, needResp=%d", channel, index, length,
               needResponse ? 1 : 0);
        return false;
    }
    return true;
}

bool TorvuBLEDriver::RequestData(int channel, int index, int size)
{
    bool ok = false;
    {
        ZMutexLocker lock(&mDeviceMutex);
        ok = mDevice && mDevice->RecvData(int(CharId(channel, index)), size);
    }
    if (!ok)
        qDebug("Failed to request data: ch=%d, cmd=%d, size=%d", channel, index, size);
    return ok;
}

bool TorvuBLEDriver::EnableNotifications(int channel, int index, bool enable)
{
    // The device may wait for the peer here; the transport's thread never
    // needs this lock to deliver data.
    ZMutexLocker lock(&mMutex);
    IBLEDevice* device = nullptr;
    {
        ZMutexLocker deviceLock(&mDeviceMutex);
        // Copied out so that mDeviceMutex is free while the device waits. mMutex, still held,
        // keeps OnDisconnected from detaching the device meanwhile.
        device = mDevice;
    }
    if (!device)
        return false;
    return device->EnableNotifications(int(CharId(channel, index)), enable);
}

// ---------------------------------------------------------------------------
// Connection

void TorvuBLEDriver::AttachDevice(IBLEDevice* device)
{
    // ReleaseBridge must have run before this: clearing mUsbDriver removes the mark by which a
    // bridged device is known as owned, and it would never be deleted.
    ZMutexLocker lock(&mDeviceMutex);
    mDevice = device;
    mUsbDriver = nullptr;
    {
        ZMutexLocker respLock(&mRespMutex);
        // Left set from an earlier disconnect, this flag would end each wait on the new device at
        // once.
        mLinkLost = false;
    }
}

void TorvuBLEDriver::ApplyConnectionInfo(const char* what)
{
    BleConnectionInfo info;
    // Without an answer the default packet size is used in both directions and extended packets
    // are off, so values from an earlier device do not linger.
    const bool ok = GetBleConnectionInfo(info);
    if (ok) {
        mMaxSendPacket = info.mMaxSendPacket;
        mMaxRecvPacket = info.mMaxRecvPacket;
        mExtendedPackets = info.mExtendedPackets;
    } else {
        mMaxSendPacket = kDefaultPacketSize;
        mMaxRecvPacket = kDefaultPacketSize;
        mExtendedPackets = false;
    }
    qDebug("%s: maxSendPkt=%d maxRecvPkt=%d ConnInterval=%dms heap=%d ExtdPkts=%d", what,
           mMaxSendPacket, mMaxRecvPacket, info.mConnIntervalMs, info.mHeap,
           mExtendedPackets ? 1 : 0);
}

// Deletes the device if it is a bridge made by SetUsbDriver, which a set mUsbDriver shows.
// Otherwise nothing changes, so it can be called before any attach.
void TorvuBLEDriver::ReleaseBridge()
{
    IBLEDevice* bridged = nullptr;
    {
        ZMutexLocker lock(&mDeviceMutex);
        if (!mUsbDriver)
            return;
        bridged = mDevice;
        // Cleared under the lock before the delete, so other methods find no device instead of a
        // dying one.
        mDevice = nullptr;
        mUsbDriver = nullptr;
    }
    // Outside the lock: its read thread may be delivering to this driver.
    if (bridged) {
        bridged->SetEventHandler(nullptr);
        delete bridged;
    }
}

// Replaces the current device with a bridge over usb, or just detaches when usb is null. With
// readName it also reads the device's two name parts, which can take several seconds if no reply
// comes.
void TorvuBLEDriver::SetUsbDriver(UsbDriver* usb, bool readName)
{
    if (!usb) {
        UsbDriver* old = nullptr;
        {
            ZMutexLocker lock(&mDeviceMutex);
            old = mUsbDriver;
        }
        // Sent while the old USB driver is still known; ReleaseBridge clears the pointer.
        if (old)
            old->VendorRequestOut(251, 1, 0x3500, nullptr, 0);
    }
    ReleaseBridge();
    AttachDevice(nullptr);
    if (!usb)
        return;

    auto* bridged = new USBBLEDevice;
    bridged->SetEventHandler(this);
    bridged->SetUsbDriver(usb);
    {
        // The bridge gets its handler and USB driver before it becomes visible to other methods.
        ZMutexLocker lock(&mDeviceMutex);
        mDevice = bridged;
        mUsbDriver = usb;
    }
    usb->VendorRequestOut(251, 0, 0x3500, nullptr, 0);

    if (!readName)
        return;
    QString name = GetDeviceName(0);
    // Up to three reads in total, with a scaled pause of 200 ms before each repeat.
    for (int attempt = 1; attempt < 3 && name.isEmpty(); ++attempt) {
        Pause(200);
        name = GetDeviceName(0);
    }
    QString second = name.isEmpty() ? QString() : GetDeviceName(1);
    // The second part ends before the first '>': "Probe" and "A1>x" give "Probe A1".
    const int marker = second.indexOf(QLatin1Char('>'));
    if (marker >= 0)
        second.truncate(marker);
    bridged->mName = name + QLatin1Char(' ') + second;
    qDebug("Device Name: '%s'", qPrintable(bridged->mName));
}

// Finds the device by name, connects, turns on notifications and reads the packet sizes. False
// means an empty name, no such device or a failed connection. Trouble with notifications or
// connection info is logged but does not fail the call.
bool TorvuBLEDriver::Connect(const QString& name)
{
    ReleaseBridge();
    AttachDevice(nullptr);
    mPortName = name;
    if (name.isEmpty())
        return false;

    IBLEDevice* device = nullptr;
    if (IBLEScanner* scanner = IBLEScanner::GetInstance())
        device = scanner->GetBLEDevice(name);
    // The second scanner is asked when the first does not exist or does not know the name.
    if (!device)
        device = BLEDScanner::GetInstance()->GetBLEDevice(name);
    if (!device) {
        qDebug() << "TorvuBLEDriver failed to find BLE device for " << name;
        return false;
    }
    AttachDevice(device);
    if (!device->Connect(5000)) {
        // Undoes the attach, so later commands fail at once for want of a device, and marks the
        // device free for others.
        ZMutexLocker lock(&mDeviceMutex);
        device->SetEventHandler(nullptr);
        device->mInUse = false;
        mDevice = nullptr;
        qDebug() << "TorvuBLEDriver failed to connect to " << name;
        return false;
    }
    device->SetEventHandler(this);

    bool deviceOk = EnableNotifications(0, kIndexEvents, true);
    bool channel1Ok = false;
    if (deviceOk) {
        // Stops at the first channel that refuses, so a device with two channels ends the loop at
        // channel 3. That is normal; a message appears when channel 0 or channel 1 fails.
        for (int channel = 1; channel <= 4; ++channel) {
            const bool ok = EnableNotifications(channel, kIndexSamples, true)
                && EnableNotifications(channel, kIndexEvents, true);
            if (channel == 1)
                channel1Ok = ok;
            if (!ok)
                break;
        }
    }
    if (!deviceOk || !channel1Ok)
        qDebug("TorvuBLEDriver could not enable notifications");

    ApplyConnectionInfo("BLE Connect");
    return true;
}

// Asks the device to drop the link but leaves mDevice set; OnDisconnected clears it.
bool TorvuBLEDriver::Disconnect()
{
    ZMutexLocker lock(&mDeviceMutex);
    if (!mDevice)
        return false;
    return mDevice->Disconnect();
}

// Attaches a device the caller already has, which stays the caller's to delete. Null detaches: the
// query in ApplyConnectionInfo then fails without waiting and the default sizes apply.
void TorvuBLEDriver::SetBLEDriver(IBLEDevice* device)
{
    ReleaseBridge();
    AttachDevice(device);
    if (device)
        device->SetEventHandler(this);
    ApplyConnectionInfo("SetBLEDriver");
}

bool TorvuBLEDriver::GetBleConnectionInfo(BleConnectionInfo& info)
{
    ZMutexLocker lock(&mMutex);
    // Reset first, so a failed query leaves default values and not the caller's old ones.
    info = BleConnectionInfo();
    if (!SendWaitInside(0, GET_USB_BLE_INFO, QByteArray(), 1000)) {
        const int status = ResponseStatus();
        // A positive status is an error the device sent; -1 just means that no reply came.
        if (status > 0)
            qDebug("Error %d while getting connection info", status);
        return false;
    }
    const QByteArray reply = ResponsePayload();
    ParseConnectionInfo(reinterpret_cast<const quint8*>(reply.constData()), reply.size(), info);
    return true;
}

void TorvuBLEDriver::OnConnected()
{
    if (mEventHandler)
        mEventHandler->OnInterfaceConnected();
}

void TorvuBLEDriver::OnDisconnected(int reason)
{
    // Wake a waiting command first; it holds mMutex until it returns.
    {
        ZMutexLocker respLock(&mRespMutex);
        mLinkLost = true;
        mRespCondition.wakeAll();
    }
    // Taken after the wakeup. In the other order this thread would wait here until the running
    // command timed out.
    ZMutexLocker lock(&mMutex);
    {
        ZMutexLocker deviceLock(&mDeviceMutex);
        if (mDevice) {
            // The device is marked free and loses its handler before the pointer is dropped; it is
            // not deleted here.
            mDevice->mInUse = false;
            mDevice->SetEventHandler(nullptr);
        }
        mDevice = nullptr;
    }
    if (mEventHandler)
        mEventHandler->OnInterfaceDisconnected(reason);
}

void TorvuBLEDriver::OnError(int charId, int code)
{
    qDebug().noquote() << "TorvuBLEDriver::OnError " + QString(mEventHandler ? "with" : "Without")
            + " event handler";
    if (mEventHandler)
        mEventHandler->OnError(charId, code);
}

void TorvuBLEDriver::OnError(int code)
{
    {
        // Cuts the device off from this driver before the sink hears of the error. The pointer
        // stays, so commands can still be sent.
        ZMutexLocker lock(&mDeviceMutex);
        if (mDevice)
            mDevice->SetEventHandler(nullptr);
    }
    if (mEventHandler)
        mEventHandler->OnError(code);
}

// ---------------------------------------------------------------------------
// Basic commands

bool TorvuBLEDriver::SendNop()
{
    // Needed even for a command without a reply: sending resets the reply slot, which would wipe
    // out an answer another thread is waiting for.
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, NOP, QByteArray());
}

// Sends six bytes: the period in four, then one each for size and flag. As with the other sends
// that wait for no reply, true means the packet was written, not that the device accepted it.
bool TorvuBLEDriver::SetSampleConfig(int ch, quint32 periodUs, int sampleSize, bool flag)
{
    QByteArray p;
    PutU32(p, periodUs);
    p.append(char(sampleSize));
    p.append(char(flag ? 1 : 0));
    ZMutexLocker lock(&mMutex);
    // Sensor numbers start at 0 while channel 0 is the device itself, so sensor 0 is addressed as
    // channel 1.
    return SendNoWait(ch + 1, SET_SAMPLE_PERIOD, p);
}

bool TorvuBLEDriver::SetSampleSize(int ch, int size)
{
    QByteArray p;
    PutU16(p, quint32(size));
    ZMutexLocker lock(&mMutex);
    return SendNoWait(ch + 1, SET_SAMPLE_SIZE, p);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::SetDeviceName(const QString& name)
{
    QString text = name;
    if (text.size() > 12) {
        text.truncate(12);
        qDebug("Device name truncated to 12 characters");
    }
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(0, WRITE_DEVICE_NAME, text.toUtf8(), 1000, "writing device name");
}

// Returns an empty string when the read fails, so callers cannot tell that from an empty name.
QString TorvuBLEDriver::GetDeviceName(int index)
{
    QByteArray p(1, char(index));
    ZMutexLocker lock(&mMutex);
    if (!SendAndCheck(0, READ_DEVICE_NAME, p, 1000, "reading device name"))
        return QString();
    QByteArray reply = ResponsePayload();
    // The name ends at the first zero byte; without one the whole reply is used.
    const int zero = reply.indexOf('\0');
    if (zero >= 0)
        reply.truncate(zero);
    return QString::fromLatin1(reply);
}

// Reads one sample and waits up to a scaled 1000 ms for it. On failure the buffer is left
// untouched.
bool TorvuBLEDriver::ReadOneSample(int ch, void* buffer, int length)
{
    // A request for 20 bytes becomes 16 and still succeeds, leaving the caller's last 4 bytes
    // unwritten; a negative length becomes 0.
    length = qBound(0, length, 16);
    QByteArray p(1, char(length));
    ZMutexLocker lock(&mMutex);
    const int status = SendThenWait(ch + 1, READ_ONE_SAMPLE, p, 1000);
    if (status == -2)
        return false;
    if (status != 0) {
        qDebug("Error %d while reading a sample", status);
        return false;
    }
    const QByteArray reply = ResponsePayload();
    if (reply.size() < length) {
        // Fewer bytes than asked for would leave the caller's buffer stale.
        qDebug("Error %d while reading a sample", status);
        return false;
    }
    if (buffer && length > 0)
        std::memcpy(buffer, reply.constData(), size_t(length));
    return true;
}

bool TorvuBLEDriver::StartSampling(const quint16* values, int count)
{
    // The records are reset before the command goes out, so samples of the new run do not meet
    // state from the last one.
    for (auto* info : mSensorInfo) {
        if (info)
            info->Reset();
    }
    QByteArray p;
    // At most eight values of two bytes are sent: a count of 3 gives 6 bytes. Null values or a
    // count of 0 gives an empty payload.
    for (int i = 0; i < qMin(count, 8) && values; ++i)
        PutU16(p, values[i]);
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, START_SAMPLING, p);
}

bool TorvuBLEDriver::StopSampling()
{
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, STOP_SAMPLING, QByteArray());
}

bool TorvuBLEDriver::RequestSensorID(int ch)
{
    ZMutexLocker lock(&mMutex);
    return SendNoWait(ch + 1, REQUEST_SENSOR_ID, QByteArray());
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::ForceDisconnectFromDevice()
{
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, DISCONNECT, QByteArray());
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::PowerOffDevice()
{
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, POWER_OFF, QByteArray());
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::IsSpiSensorDetected()
{
    ZMutexLocker lock(&mMutex);
    if (!SendAndCheck(0, IS_SPI_SENSOR_DETECTED, QByteArray(), 1000, "while detecting SPI sensor"))
        return false;
    const QByteArray reply = ResponsePayload();
    // False stands for a failed query as well as for a zero answer.
    return !reply.isEmpty() && reply.at(0) != 0;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::SetLeds(int leds)
{
    QByteArray p;
    PutU16(p, quint32(leds));
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, SET_LEDS, p);
}

// Needs a reply of at least two bytes, major then minor; text takes the rest up to a zero byte. A
// reply of 2, 5, 'r', 'c', 0 gives 2, 5 and "rc". On failure the outputs are unchanged.
bool TorvuBLEDriver::GetFirmwareVersion(int& major, int& minor, QString* text)
{
    ZMutexLocker lock(&mMutex);
    {
        ZMutexLocker respLock(&mRespMutex);
        mRespLength = 0;
        std::memset(mRespData, 0, sizeof mRespData);
    }
    const int status = SendThenWait(0, GET_FIRMWARE_VERSION, QByteArray(), 500);
    if (status == -2)
        return false;
    const QByteArray reply = ResponsePayload();
    if (status != 0 || reply.size() < 2) {
        qDebug("Error %d while getting firmware version", status);
        return false;
    }
    // Read as unsigned, so a version byte of 200 does not turn negative.
    major = quint8(reply.at(0));
    minor = quint8(reply.at(1));
    if (text) {
        QByteArray rest = reply.mid(2);
        const int zero = rest.indexOf('\0');
        if (zero >= 0)
            rest.truncate(zero);
        *text = QString::fromUtf8(rest);
    }
    return true;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::TestWatchdog()
{
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, TEST_WATCHDOG, QByteArray());
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::TestReset()
{
    ZMutexLocker lock(&mMutex);
    // Uses the same command as TestWatchdog; the single payload byte 1 sets the two apart.
    return SendNoWait(0, TEST_WATCHDOG, QByteArray(1, char(1)));
}

bool TorvuBLEDriver::RequestBatteryInfo()
{
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, REQUEST_BATTERY_INFO, QByteArray());
}

bool TorvuBLEDriver::SetRange(int ch, int range)
{
    // The range is the third byte, after two zeros: range 3 is sent as 0, 0, 3.
    QByteArray p(2, char(0));
    p.append(char(range));
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(ch + 1, SET_RANGE, p, 1000, "while calling SetRange");
}

bool TorvuBLEDriver::SetTriggerMode(int ch, int mode, int level, int preCount, int postCount,
                                    int input)
{
    // The mode is noted locally before the command is sent and stays noted if the send fails. The
    // bounds test protects the array; it does not stop the command.
    if (ch >= 0 && ch < 4 && mSensorInfo[ch])
        mSensorInfo[ch]->mTriggerMode = mode != 0;
    // Nine bytes in this fixed order: four values of two bytes, then one byte for the input.
    QByteArray p;
    PutU16(p, quint32(mode));
    PutU16(p, quint32(level));
    PutU16(p, quint32(preCount));
    PutU16(p, quint32(postCount));
    p.append(char(input));
    ZMutexLocker lock(&mMutex);
    return SendNoWait(ch + 1, SET_TRIGGER_MODE, p);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::LoadFlashCalData(int ch, bool flag)
{
    QByteArray p;
    p.append(char(flag ? 1 : 0));
    p.append(char(0));
    ZMutexLocker lock(&mMutex);
    if (!SendWaitInside(ch, LOAD_FLASH_CAL_DATA, p, 1000)) {
        qDebug("Error %d while loading flash cal data", ResponseStatus());
        return false;
    }
    return true;
}

bool TorvuBLEDriver::EnableRawData(int ch, quint32 mask)
{
    QByteArray p;
    PutU16(p, mask);
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(ch + 1, ENABLE_RAW_DATA, p, 1000, "while enabling raw data");
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::SetCompressionParams(int ch, bool enable, int shift)
{
    QByteArray p;
    p.append(char(enable ? 1 : 0));
    p.append(char(shift));
    ZMutexLocker lock(&mMutex);
    if (!SendWaitInside(ch + 1, SET_COMPRESSION, p, 2000))
        return false;
    // The record changes after the device has confirmed, so a refused command leaves the local
    // settings as they were.
    if (ch >= 0 && ch < 4 && mSensorInfo[ch]) {
        // Both fields change under the record's lock, so a reader that takes it sees a matching
        // pair.
        ZMutexLocker infoLock(&mSensorInfo[ch]->mMutex);
        mSensorInfo[ch]->mCompressed = enable;
        // Keeps the one byte that was sent: a shift of 0x103 is stored as 3.
        mSensorInfo[ch]->mShift = shift & 0xFF;
    }
    return true;
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::Locate()
{
    // No reply comes for this command; report whether it went out.
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, LOCATE, QByteArray(1, char(20)));
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::AckEvent(int value)
{
    QByteArray p;
    PutU32(p, quint32(value));
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, ACK_EVENT, p);
}

// Generation 1 is the fallback when the device gives an error, no reply or an empty one.
int TorvuBLEDriver::GetFirmwareGeneration()
{
    ZMutexLocker lock(&mMutex);
    if (!SendWaitInside(0, GET_FW_GENERATION, QByteArray(), 1000))
        return 1;
    const QByteArray reply = ResponsePayload();
    return reply.isEmpty() ? 1 : quint8(reply.at(0));
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::RequestInterfaceID()
{
    ZMutexLocker lock(&mMutex);
    // Asks for two bytes and returns without the value; the result tells whether the request was
    // made.
    return RequestData(0, kIndexInterfaceId, 2);
}
