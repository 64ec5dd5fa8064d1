/*
 * Drives the dongle over its serial port and keeps the list of peripherals it hears. A receive
 * thread opens the port and splits the byte stream into messages: responses release the one sender
 * waiting in BgLibOutput, while events are queued for a second thread, whose handlers may
 * therefore send commands themselves. Scan events create or refresh devices; connection and
 * attribute events go to the device they belong to. A third thread switches to active scanning for
 * a few seconds at a time. StartScan must have opened the port before commands have an effect, and
 * mStop ends the two message loops.
 */
#include "BLED/BLEDScanner.h"

#include <QDebug>
#include <QDeadlineTimer>
#include "Threads/ZMutex.h"
#include <cstring>

#include "BLE/IBLEDevice.h"
#include "BLED/BGAPI.h"
#include "BLED/BLEDDevice.h"
#include "Serial/SerialPort.h"
#include "System/ZSystemUtility.h"

namespace {

BLEDScanner* sInstance = nullptr;

// Holds the largest message: 4 header bytes plus at most 255 payload bytes, 259 in all.
const int kRecvBufferSize = 288;
const int kResponseTimeoutMs = 5000;
// In Bluetooth's 0.625 ms units the dongle listens 31.25 ms out of every 46.875 ms. The window may
// not exceed the interval.
const quint16 kScanInterval = 75;
const quint16 kScanWindow = 50;
// Sent low byte first, so the bytes 6B 00 in an advertisement match.
const quint16 kPolarCompanyId = 107;
// Most bytes a name can take in one advertisement: 31 less the length,
// type and digit bytes.
const int kMaxAdvertisedNameBytes = 28;

QByteArray Utf8Within(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    // The byte at the cut is the first one dropped, and it exists because the text is longer than
    // the limit. With a limit of 28 and a two-byte character at 27 and 28, the cut moves back to
    // 27 and the whole character goes.
    int cut = maxBytes;
    // Never split a multi-byte character.
    while (cut > 0 && (static_cast<quint8>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

} // namespace

BLEDScanner* BLEDScanner::GetInstance()
{
    if (!sInstance)
        sInstance = new BLEDScanner;
    return sInstance;
}

// Clearing the pointer lets a later GetInstance build a fresh scanner.
void BLEDScanner::FreeInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

BLEDScanner::BLEDScanner()
    : mRecvThread([this] { RecvThreadProc(); })
    , mRecvBuffer(new unsigned char[kRecvBufferSize])
    , mEventThread([this] { EventThreadProc(); })
    , mActiveScanThread([this] { ActiveScanThreadProc(); })
{
}

BLEDScanner::~BLEDScanner()
{
    // Devices may still disconnect through the dongle, whose responses are
    // routed under the list's mutex: delete them outside it.
    QVector<IBLEDevice*> devices;
    {
        ZMutexLocker locker(&mMutex);
        devices.swap(mDevices);
    }
    while (!devices.isEmpty())
        delete devices.takeLast();

    // Closed only after the devices above are gone, since their disconnect commands need an open
    // port and a running receive thread.
    if (ISerialPort* port = mSerialPort.load()) {
        if (port->IsPortOpen())
            port->ClosePort();
    }
    // Set before the wake below, so the event loop sees it when it rechecks its condition.
    mStop = true;
    mActiveScanCountdown = 0;
    WakeEventThread();
    mEventThread.wait(kResponseTimeoutMs);
    {
        // Releases a thread still waiting for a response that can no longer arrive, so the joins
        // below need not sit out its timeout.
        ZMutexLocker locker(&mResponseMutex);
        mAwaitingResponse = false;
        mResponseCondition.wakeAll();
    }
    mRecvThread.wait(kResponseTimeoutMs);
    // No thread object may go while it runs.
    mActiveScanThread.wait();
    mEventThread.wait();
    mRecvThread.wait();
    // Devices the event thread listed while the first ones went.
    qDeleteAll(mDevices);
    // Destroying these late devices may still call SendCommand, which finds the port closed and
    // returns. The port object therefore has to outlive them and is deleted last.
    mDevices.clear();
    delete[] mRecvBuffer;
    delete mSerialPort.exchange(nullptr);
}

// Blocks while the port opens and the dongle answers. It joins both loops when restarting them, so
// it must not be called from a callback running on either one.
bool BLEDScanner::StartScan()
{
    // Looked up on each start, and before the receive thread runs, because that thread opens the
    // port by this name.
    mPortName = SerialPort::GetBluegigaSerialPortName();
    qDebug("Dongle serial port name: %s", qPrintable(mPortName));
    if (mPortName.isEmpty())
        return false;
    if (mStop || !mRecvThread.isRunning() || !mEventThread.isRunning()) {
        // Loops left from a failed run (or one that could not open the port)
        // end on the stop flag before a fresh pair starts; clearing the flag
        // under a loop that is still winding down would keep it alive with
        // no receive loop behind it.
        mStop = true;
        WakeEventThread();
        mEventThread.wait();
        mRecvThread.wait();
        mStop = false;
        mRecvThread.start(QThread::InheritPriority);
        mEventThread.start(QThread::InheritPriority);
    }
    // Tested after the loops, so that an earlier scan state cannot keep dead loops from being
    // restarted.
    if (mScanning)
        return true;
    ZBLEScanner::StartScan();
    // The receive thread opens the port, so its success is polled here: 20 tries of 100 ms, about
    // two seconds.
    for (int i = 0; i < 20; ++i) {
        ISerialPort* port = mSerialPort.load();
        if (port && port->IsPortOpen())
            break;
        ZSystemUtility::SleepMilliseconds(100);
    }
    ISerialPort* port = mSerialPort.load();
    if (port && port->IsPortOpen()) {
        mPolarSeen = false;
        // Parameters go first because discovery uses those in force when it starts. The last
        // argument, 0, selects passive scanning.
        SendCommand(BGAPI::Gap, BGAPI::GapSetScanParameters, BGAPI::GapSetScanParametersPayload(kScanInterval, kScanWindow, 0));
        SendCommand(BGAPI::Gap, BGAPI::GapDiscover, BGAPI::GapDiscoverPayload(1));
        return true;
    }
    qDebug("BLEDScanner::StartScan: Failed to open BLED device");
    // The event loop may still be waiting on an empty queue although the receive thread has given
    // up. The flag and the wake end it, and the next StartScan joins both.
    mStop = true;
    mScanning = false;
    WakeEventThread();
    return false;
}

// Stops only the scanning. The port and both message loops stay up, so existing connections keep
// working.
bool BLEDScanner::StopScan()
{
    if (mScanning) {
        ZBLEScanner::StopScan();
        mActiveScanCountdown = 0;
        // The active scan thread sends commands of its own as it ends, so it gets up to a second
        // to finish before the final end command.
        mActiveScanThread.wait(1000);
        SendCommand(BGAPI::Gap, BGAPI::GapEndProcedure, QByteArray());
    }
    return true;
}

// Offered with BLEDScanner's interface; only the tests ask for it.
bool BLEDScanner::DoSyncAdvert(const QString& name)
{
    // The length byte counts type, name and digit: "AB" gives 04 09 41 42 30. A 28-byte name gives
    // length 30 and fills all 31 bytes.
    const QByteArray nameBytes = Utf8Within(name, kMaxAdvertisedNameBytes);
    QByteArray data;
    data.append(static_cast<char>(2 + nameBytes.size()));
    data.append('\x09');
    data.append(nameBytes);
    data.append('0');
    SendCommand(BGAPI::Gap, BGAPI::GapSetAdvData, BGAPI::GapSetAdvDataPayload(0, data));
    SendCommand(BGAPI::Gap, BGAPI::GapSetAdvParameters, BGAPI::GapSetAdvParametersPayload(50, 50, 7));
    SendCommand(BGAPI::Gap, BGAPI::GapSetMode, BGAPI::GapSetModePayload(4, 0));
    for (char digit = '0'; digit <= '9'; ++digit) {
        // Only the last byte changes, so the name stays the same while the digit counts from 0 to
        // 9, each for at least 200 ms.
        data[data.size() - 1] = digit;
        SendCommand(BGAPI::Gap, BGAPI::GapSetAdvData, BGAPI::GapSetAdvDataPayload(0, data));
        ZSystemUtility::SleepMilliseconds(200);
    }
    SendCommand(BGAPI::Gap, BGAPI::GapSetMode, BGAPI::GapSetModePayload(0, 0));
    return true;
}

// Appends to the caller's list and then sorts all of it, including entries already there. Expired
// devices go first, under the same lock, so none of them is reported.
void BLEDScanner::GetAvailableDevices(QVector<BLEDeviceInfo>& out)
{
    ZMutexLocker locker(&mMutex);
    RemoveExpiredDevices();
    for (int i = mDevices.size() - 1; i >= 0; --i) {
        auto* device = static_cast<BLEDDevice*>(mDevices.at(i));
        BLEDeviceInfo info = MakeDeviceInfo(device, device->IsConnected());
        info.mServiceIds = device->ServiceIds();
        info.mCharacteristicIds = device->CharacteristicIds();
        out.append(info);
    }
    SortByName(out);
}

BLEDDevice* BLEDScanner::FindBLEDevice(const quint8 (&address)[6])
{
    ZMutexLocker locker(&mMutex);
    for (IBLEDevice* d : qAsConst(mDevices)) {
        auto* device = static_cast<BLEDDevice*>(d);
        if (std::memcmp(device->Address(), address, 6) == 0)
            return device;
    }
    return nullptr;
}

// Connection numbers in messages are unsigned bytes, so a lookup from one never matches an
// unconnected device, which holds -1.
BLEDDevice* BLEDScanner::FindBLEDevice(int connection)
{
    ZMutexLocker locker(&mMutex);
    for (IBLEDevice* d : qAsConst(mDevices)) {
        auto* device = static_cast<BLEDDevice*>(d);
        if (device->Connection() == connection)
            return device;
    }
    return nullptr;
}

void BLEDScanner::SendCommand(quint8 messageClass, quint8 messageId, const QByteArray& payload)
{
    const QByteArray header = BGAPI::EncodeHeader(false, messageClass, messageId, payload.size());
    BgLibOutput(header.size(), reinterpret_cast<const unsigned char*>(header.constData()), payload.size(),
                reinterpret_cast<const unsigned char*>(payload.constData()));
}

// Sends one message and blocks until the dongle responds or five seconds pass. It must not run on
// the receive thread, which is the one that delivers the response. A closed port or a timeout is
// not reported to the caller.
void BLEDScanner::BgLibOutput(int headerLength, const unsigned char* header, int payloadLength,
                              const unsigned char* payload)
{
    ISerialPort* port = mSerialPort.load();
    if (!port || !port->IsPortOpen())
        return;
    // Held until the response is in. Responses are not matched to commands by id, so having one
    // command outstanding at a time is what pairs them. It also keeps header and payload together
    // on the wire.
    ZMutexLocker sendLocker(&mSendMutex);
    {
        // Raised before writing: a quick response could otherwise clear the flag first and leave
        // the sender waiting for nothing.
        ZMutexLocker locker(&mResponseMutex);
        mAwaitingResponse = true;
    }
    port->WriteData(header, headerLength);
    if (payloadLength > 0)
        port->WriteData(payload, payloadLength);
    ZMutexLocker locker(&mResponseMutex);
    QDeadlineTimer deadline(kResponseTimeoutMs);
    while (mAwaitingResponse) {
        if (!mResponseCondition.wait(&mResponseMutex, deadline))
            break;
    }
    if (mAwaitingResponse)
        qDebug("BLEDScanner::BgLibOutput: Timed out waiting for response");
}

// Returns 1 when all bytes are in, 0 when stopping and -1 when the port fails. Short reads
// accumulate: if 3 of 4 bytes arrive, the next read asks for 1 at offset 3. A count of zero
// succeeds at once, which covers messages without a payload.
int BLEDScanner::ReadExactly(unsigned char* buffer, int count)
{
    ISerialPort* port = mSerialPort.load();
    int got = 0;
    while (got < count) {
        if (mStop)
            return 0;
        int n = 0;
        if (!port->ReadData(buffer + got, count - got, &n, 100))
            return -1;
        if (n > 0)
            got += n;
        else
            ZSystemUtility::SleepMilliseconds(1);
    }
    return 1;
}

void BLEDScanner::RecvThreadProc()
{
    // The port object is created on the first run and reused by later ones, which merely reopen
    // it.
    ISerialPort* port = mSerialPort.load();
    if (!port) {
        port = new SerialPort;
        mSerialPort = port;
    }
    if (!port->OpenPort(mPortName)) {
        qDebug("BLEDScanner::run: Could not open serial port %s", qPrintable(mPortName));
        return;
    }
    if (!port->SetParams(115200, ISerialPort::NoParity, 8, 1)) {
        qDebug("BLEDScanner::run: Could not set baud rate");
        port->ClosePort();
        return;
    }
    while (!mStop) {
        int read = ReadExactly(mRecvBuffer, BGAPI::kHeaderLength);
        const BGAPI::Header header = BGAPI::DecodeHeader(mRecvBuffer);
        // The payload lands directly behind the header, so the buffer holds the complete message.
        if (read == 1)
            read = ReadExactly(mRecvBuffer + BGAPI::kHeaderLength, header.payloadLength);
        if (read == 0)
            return;
        if (read < 0) {
            FailSerialPort();
            return;
        }
        const int total = BGAPI::kHeaderLength + header.payloadLength;
        if (header.isEvent) {
            // A copy, because the next message overwrites the buffer while this one waits in the
            // queue.
            const QByteArray message(reinterpret_cast<const char*>(mRecvBuffer), total);
            ZMutexLocker locker(&mEventMutex);
            // A procedure's completion releases a waiting connection or
            // discovery step ahead of queued advertisements and data, but
            // never ahead of the discovery results it completes.
            if (header.messageClass == BGAPI::AttClient && header.messageId == BGAPI::AttProcedureCompleted) {
                // The insert position is just behind the last discovery result or earlier
                // completion. With scan, group, scan, value queued, it becomes 2 and the order
                // scan, group, completion, scan, value. Counting earlier completions keeps them in
                // order.
                int at = 0;
                for (int i = 0; i < mEventQueue.size(); ++i) {
                    const QByteArray& queued = mEventQueue.at(i);
                    if (static_cast<quint8>(queued.at(2)) == BGAPI::AttClient
                        && (static_cast<quint8>(queued.at(3)) == BGAPI::AttGroupFound
                            || static_cast<quint8>(queued.at(3)) == BGAPI::AttFindInformationFound
                            || static_cast<quint8>(queued.at(3)) == BGAPI::AttProcedureCompleted))
                        at = i + 1;
                }
                mEventQueue.insert(at, message);
            } else {
                mEventQueue.append(message);
            }
            mEventCondition.wakeAll();
        } else {
            // Handled before the sender is released, so an error reaches the device's sinks before
            // SendCommand returns.
            DispatchResponse(header.messageClass, header.messageId,
                             QByteArray(reinterpret_cast<const char*>(mRecvBuffer) + BGAPI::kHeaderLength,
                                        header.payloadLength));
            ZMutexLocker locker(&mResponseMutex);
            mAwaitingResponse = false;
            mResponseCondition.wakeAll();
        }
    }
}

// Runs on the receive thread. The port is closed first, so a command sent while the devices go
// returns at once instead of waiting for a response this thread can no longer read.
void BLEDScanner::FailSerialPort()
{
    qDebug("BLEDScanner::ReadNextPacket: read data failed");
    if (ISerialPort* port = mSerialPort.load())
        port->ClosePort();
    mStop = true;
    mScanning = false;
    WakeEventThread();
    {
        ZMutexLocker locker(&mResponseMutex);
        mAwaitingResponse = false;
        mResponseCondition.wakeAll();
    }
    // All devices report the failure before the first is deleted. The sinks are called with the
    // list locked, so they must not wait for a thread that needs it.
    ZMutexLocker locker(&mMutex);
    for (IBLEDevice* device : qAsConst(mDevices))
        static_cast<BLEDDevice*>(device)->OnSerialPortError(-1);
    while (!mDevices.isEmpty())
        delete mDevices.takeLast();
}

void BLEDScanner::WakeEventThread()
{
    // Taking the mutex keeps the wake from falling between the loop's test of mStop and its wait,
    // where it would be lost. Callers set mStop beforehand.
    ZMutexLocker locker(&mEventMutex);
    mEventCondition.wakeAll();
}

void BLEDScanner::EventThreadProc()
{
    while (!mStop) {
        QByteArray message;
        {
            // Held only to take one message. Handling runs unlocked, so the receive thread can go
            // on queueing and delivering responses.
            ZMutexLocker locker(&mEventMutex);
            while (mEventQueue.isEmpty() && !mStop)
                mEventCondition.wait(&mEventMutex);
            if (mStop)
                break;
            message = mEventQueue.takeFirst();
        }
        if (!mStop && message.size() > 3) {
            DispatchEvent(static_cast<quint8>(message.at(2)), static_cast<quint8>(message.at(3)),
                          message.mid(BGAPI::kHeaderLength));
        }
    }
    // Leftover events are dropped so that a later run does not start with messages from this one.
    ZMutexLocker locker(&mEventMutex);
    mEventQueue.clear();
}

// Passes two attribute responses to their device. The others carry nothing further here and serve
// only to release the sender, which the caller does afterwards.
void BLEDScanner::DispatchResponse(quint8 messageClass, quint8 messageId, const QByteArray& payload)
{
    if (messageClass == BGAPI::AttClient
        && (messageId == BGAPI::AttReadByHandle || messageId == BGAPI::AttAttributeWrite)) {
        BGAPI::ConnectionResult response;
        if (!BGAPI::Parse(payload, response))
            return;
        BLEDDevice* device = FindBLEDevice(response.connection);
        if (!device)
            return;
        if (messageId == BGAPI::AttReadByHandle)
            device->ble_rsp_attclient_read_by_handle(response);
        else
            device->ble_rsp_attclient_attribute_write(response);
        return;
    }
    if (!BGAPI::IsKnownResponse(messageClass, messageId))
        qDebug("Warning: Message not found:%d:%d", messageClass, messageId);
}

void BLEDScanner::DispatchEvent(quint8 messageClass, quint8 messageId, const QByteArray& payload)
{
    if (messageClass == BGAPI::System && messageId == BGAPI::SystemBoot) {
        // A dongle that has just booted will not answer a command sent before, so the waiting
        // sender is let go.
        ZMutexLocker locker(&mResponseMutex);
        mAwaitingResponse = false;
        mResponseCondition.wakeAll();
        return;
    }
    if (messageClass == BGAPI::Connection && messageId == BGAPI::ConnectionStatus) {
        BGAPI::ConnectionStatusEvent event;
        if (BGAPI::Parse(payload, event)) {
            // Found by address, because the device learns its connection number from this very
            // event.
            if (BLEDDevice* device = FindBLEDevice(event.address))
                device->ble_evt_connection_status(event);
        }
        return;
    }
    if (messageClass == BGAPI::Connection && messageId == BGAPI::ConnectionDisconnected) {
        OnDisconnected(payload);
        return;
    }
    if (messageClass == BGAPI::Gap && messageId == BGAPI::GapScanResponse) {
        OnScanResponse(payload);
        return;
    }
    if (messageClass == BGAPI::AttClient) {
        switch (messageId) {
        case BGAPI::AttProcedureCompleted: {
            BGAPI::ProcedureCompletedEvent event;
            if (BGAPI::Parse(payload, event)) {
                if (BLEDDevice* device = FindBLEDevice(event.connection))
                    device->ble_evt_attclient_procedure_completed(event);
            }
            return;
        }
        case BGAPI::AttGroupFound: {
            BGAPI::GroupFoundEvent event;
            if (BGAPI::Parse(payload, event)) {
                if (BLEDDevice* device = FindBLEDevice(event.connection))
                    device->ble_evt_attclient_group_found(event);
            }
            return;
        }
        case BGAPI::AttFindInformationFound: {
            BGAPI::InformationFoundEvent event;
            if (BGAPI::Parse(payload, event)) {
                if (BLEDDevice* device = FindBLEDevice(event.connection))
                    device->ble_evt_attclient_find_information_found(event);
            }
            return;
        }
        case BGAPI::AttAttributeValue: {
            BGAPI::AttributeValueEvent event;
            if (BGAPI::Parse(payload, event)) {
                if (BLEDDevice* device = FindBLEDevice(event.connection))
                    device->ble_evt_attclient_attribute_value(event);
            }
            return;
        }
        default:
            break;
        }
    }
    if (!BGAPI::IsKnownEvent(messageClass, messageId))
        qDebug("Warning: Event not found:%d:%d", messageClass, messageId);
}

// After reasons 0x0213, 0x0216 and 0x023E the device stays listed and can be connected again;
// after others, such as 0x0208, it is removed and deleted.
void BLEDScanner::OnDisconnected(const QByteArray& payload)
{
    BGAPI::DisconnectedEvent event;
    if (!BGAPI::Parse(payload, event))
        return;
    ZMutexLocker locker(&mMutex);
    for (int i = 0; i < mDevices.size(); ++i) {
        auto* device = static_cast<BLEDDevice*>(mDevices.at(i));
        if (device->Connection() != event.connection)
            continue;
        // Comes before any deletion, so the sinks still hear of the disconnect. It also resets the
        // connection, which keeps the destructor from sending a command.
        device->ble_evt_connection_disconnected(event);
        if (event.reason != 0x0213 && event.reason != 0x0216 && event.reason != 0x023E) {
            mDevices.remove(i);
            delete device;
        }
        return;
    }
}

// Walks the advertisement's fields, then refreshes the sender's device or lists a new one. A
// return inside the walk discards the advertisement whole, including fields already read.
void BLEDScanner::OnScanResponse(const QByteArray& payload)
{
    BGAPI::ScanResponseEvent event;
    if (!BGAPI::Parse(payload, event))
        return;

    QString name;
    int interfaceType = 0;
    int subType = 0;
    bool hasLoggedData = false;
    bool flagB = false;
    bool nameValid = false;
    bool hasTxPower = false;
    int txPower = 0;

    const QByteArray& data = event.data;
    int at = 0;
    while (at < data.size()) {
        // The length counts the type byte but not itself. For 02 0A FC the type is 0A, the field
        // is the single byte FC, a power of -4, and the walk moves on by 3.
        const int length = static_cast<quint8>(data.at(at));
        if (length == 0) {
            ++at;
            continue;
        }
        if (at + 1 + length > data.size())
            return; // runs past the advertisement
        const int type = static_cast<quint8>(data.at(at + 1));
        const QByteArray field = data.mid(at + 2, length - 1);
        if (type == 0xFF) {
            // Too short a field gives -1, which cannot equal a company id, so the advertisement is
            // rejected below.
            const int company = field.size() >= 2
                ? (static_cast<quint8>(field.at(0)) | (static_cast<quint8>(field.at(1)) << 8))
                : -1;
            if (company != kPolarCompanyId)
                return;
            mPolarSeen = true;
            // Supplies a placeholder name. nameValid stays false, so a device already listed under
            // its advertised name keeps it.
            IBLEDevice::ProcessName(QStringLiteral("Polar"), name, interfaceType, subType, hasLoggedData, flagB);
        } else if (type == 0x0A) {
            if (!field.isEmpty()) {
                txPower = static_cast<qint8>(field.at(0));
                hasTxPower = true;
            }
        } else if (type == 0x09) {
            // A zero byte ends the name early; what follows it is padding.
            const int nul = field.indexOf('\0');
            const QString advertised = QString::fromUtf8(nul >= 0 ? field.left(nul) : field);
            if (!IBLEDevice::ProcessName(advertised, name, interfaceType, subType, hasLoggedData, flagB))
                return;
            nameValid = true;
        }
        at += length + 1;
    }

    // Stays set until the next StartScan, so later advertisements from other senders repeat this
    // check too. Active scanning runs while a device carries the placeholder name, as a scan
    // response may bring the real one; once none does, the countdown is cut short.
    if (mPolarSeen) {
        bool polarListed = false;
        {
            ZMutexLocker locker(&mMutex);
            for (IBLEDevice* device : qAsConst(mDevices)) {
                if (device->mName == QLatin1String("Polar"))
                    polarListed = true;
            }
        }
        if (!polarListed && mActiveScanThread.isRunning()) {
            mActiveScanCountdown = 0;
        } else if (polarListed && !mActiveScanThread.isRunning()) {
            // Set before the thread starts, since the thread reads it to decide how long to run.
            mActiveScanCountdown = 5;
            mActiveScanThread.start(QThread::InheritPriority);
        }
    }

    const quint64 now = IBLEDevice::Now();
    {
        // Updated under the list's lock: the scanner going away deletes the devices it takes off the list.
        ZMutexLocker locker(&mMutex);
        for (IBLEDevice* listed : qAsConst(mDevices)) {
            auto* device = static_cast<BLEDDevice*>(listed);
            if (std::memcmp(device->Address(), event.sender, 6) != 0)
                continue;
            device->mLastSeen = now;
            // Only an advertised name refreshes these fields; a packet without one merely updates
            // the time and perhaps the signal strength.
            if (nameValid) {
                device->mInterfaceSubType = subType;
                device->mStatusFlagB = flagB;
                device->mHasLoggedData = hasLoggedData;
                device->mName = name;
            }
            if (hasTxPower)
                device->SetRSSI(event.rssi, txPower);
            return;
        }
    }
    // A known device is refreshed even without a name, but an unknown one is not listed until a
    // name is available.
    if (name.isEmpty())
        return;
    // Filled in completely before it joins the list, so other threads never see it half set. The
    // search and the append can lock separately because devices are added here, on the event
    // thread.
    auto* device = new BLEDDevice(this, event.sender, event.addressType == 0);
    device->mName = name;
    device->mInterfaceType = interfaceType;
    device->mInterfaceSubType = subType;
    device->mHasLoggedData = hasLoggedData;
    device->mStatusFlagB = flagB;
    device->mLastSeen = now;
    device->mExpiryTimeout = 5000;
    device->SetRSSI(event.rssi, hasTxPower ? txPower : 0);
    ZMutexLocker locker(&mMutex);
    mDevices.append(device);
}

void BLEDScanner::ActiveScanThreadProc()
{
    if (!mScanning)
        return;
    qDebug("Start active scan");
    // Discovery is stopped and restarted around the change so that the new parameters take effect;
    // the same is done below to return to passive scanning.
    SendCommand(BGAPI::Gap, BGAPI::GapEndProcedure, QByteArray());
    SendCommand(BGAPI::Gap, BGAPI::GapSetScanParameters, BGAPI::GapSetScanParametersPayload(kScanInterval, kScanWindow, 1));
    SendCommand(BGAPI::Gap, BGAPI::GapDiscover, BGAPI::GapDiscoverPayload(1));
    // fetch_sub returns the value before the subtraction: from 5 it yields 5, 4, 3, 2, 1 and then
    // 0, which makes five passes. A countdown set to 0 from outside ends the loop at the next
    // test.
    while (mActiveScanCountdown.fetch_sub(1) >= 1) {
        // One second per count; ends early when scanning stops.
        for (int i = 0; i < 20 && mScanning && !mStop; ++i)
            ZSystemUtility::SleepMilliseconds(50);
    }
    qDebug("Stop active scan");
    SendCommand(BGAPI::Gap, BGAPI::GapEndProcedure, QByteArray());
    SendCommand(BGAPI::Gap, BGAPI::GapSetScanParameters, BGAPI::GapSetScanParametersPayload(kScanInterval, kScanWindow, 0));
    // Once scanning has been stopped, discovery must not be started again.
    if (mScanning)
        SendCommand(BGAPI::Gap, BGAPI::GapDiscover, BGAPI::GapDiscoverPayload(1));
}
