/*
 * Turns calls on one peripheral into dongle commands sent through the scanner, and turns the
 * events routed back into stored state and sink calls. Connect sends a command on the caller's
 * thread, then sleeps until a handler on the scanner's event thread sets mProcedureCompleted.
 * Discovery events fill the lists that later translate ids to attribute handles, so sending,
 * reading and notifications depend on an earlier discovery. mMutex guards the lists and the flag;
 * mConnection is atomic and holds -1 without a link.
 */
#include "BLED/BLEDDevice.h"

#include <QDebug>
#include <QDeadlineTimer>
#include "Threads/ZMutex.h"
#include <cstring>

#include "BLE/IBLEDeviceEvents.h"
#include "BLED/BLEDScanner.h"

namespace {

// Applies to each wait, not to Connect as a whole: three services make five waits, so up to 30
// seconds.
const int kProcedureTimeoutMs = 6000;
// These are folded ids, compared with FoldUuid's result, so a change to the folding has to change
// them too.
const qint32 kBalanceService = 0x70C399CD;
const qint32 kBalanceCharacteristic = 0x6EC399CD;
const qint32 kHeartRateService = 3352;
const qint32 kHeartRateMeasurement = 14122;

QByteArray Reversed(const QByteArray& bytes)
{
    QByteArray out(bytes.size(), 0);
    for (int i = 0; i < bytes.size(); ++i)
        out[i] = bytes.at(bytes.size() - 1 - i);
    return out;
}

} // namespace

BLEDDevice::BLEDDevice(BLEDScanner* scanner, const quint8 (&address)[6], bool publicAddress)
    : mScanner(scanner)
    , mPublicAddress(publicAddress)
{
    std::memcpy(mAddress, address, sizeof mAddress);
}

BLEDDevice::~BLEDDevice()
{
    // Needs a live scanner, and with a link up it can block until the dongle answers the
    // disconnect command.
    Disconnect();
    ZMutexLocker locker(&mMutex);
    mWait.wakeAll();
}

qint32 BLEDDevice::FoldUuid(const QByteArray& littleEndianUuid)
{
    const QByteArray bigEndian = Reversed(littleEndianUuid);
    return IBLEDevice::ConvertUuid(reinterpret_cast<const unsigned char*>(bigEndian.constData()), bigEndian.size());
}

void BLEDDevice::ResumeDiscovery(bool wasScanning)
{
    if (!wasScanning)
        return;
    mScanner->SendCommand(BGAPI::Gap, BGAPI::GapEndProcedure, QByteArray());
    mScanner->SendCommand(BGAPI::Gap, BGAPI::GapDiscover, BGAPI::GapDiscoverPayload(1));
}

// Must not run on the scanner's event thread or with the scanner's list locked: the events that
// end each wait could then not be handled.
bool BLEDDevice::Connect(int /*timeoutMs*/)
{
    if (mConnection == -1) {
        const bool wasScanning = mScanner->IsScanning();
        {
            // Cleared before the command goes out, since the completing event can arrive before
            // the wait begins.
            ZMutexLocker locker(&mMutex);
            mProcedureCompleted = false;
        }
        mScanner->SendCommand(BGAPI::Gap, BGAPI::GapConnectDirect,
                              BGAPI::GapConnectDirectPayload(mAddress, mPublicAddress ? 0 : 1, 10, 50, 500, 0));
        if (!WaitForProcedureCompleted()) {
            qDebug("Timed out waiting for connection");
            ResumeDiscovery(wasScanning);
            return false;
        }
        bool discovered = false;
        {
            // The service list outlives a disconnect, so a reconnect through the same object skips
            // discovery.
            ZMutexLocker locker(&mMutex);
            discovered = !mServices.isEmpty();
        }
        if (discovered) {
            if (wasScanning)
                mScanner->SendCommand(BGAPI::Gap, BGAPI::GapDiscover, BGAPI::GapDiscoverPayload(1));
        } else {
            {
                ZMutexLocker locker(&mMutex);
                mProcedureCompleted = false;
            }
            // UUID 0x2800, low byte first. The explicit length is needed because the literal
            // starts with a zero byte and would otherwise read as empty.
            const QByteArray primaryService("\x00\x28", 2);
            mScanner->SendCommand(BGAPI::AttClient, BGAPI::AttReadByGroupType,
                                  BGAPI::AttReadByGroupTypePayload(static_cast<quint8>(mConnection.load()), 1, 0xFFFF,
                                                                   primaryService));
            if (!WaitForProcedureCompleted()) {
                qDebug("Timed out waiting for service discovery");
                ResumeDiscovery(wasScanning);
                return false;
            }
            QVector<Service> services;
            {
                // A copy, because the waits below need mMutex free for the handler that adds
                // characteristics.
                ZMutexLocker locker(&mMutex);
                services = mServices;
            }
            for (const Service& service : qAsConst(services)) {
                {
                    ZMutexLocker locker(&mMutex);
                    mProcedureCompleted = false;
                }
                mScanner->SendCommand(BGAPI::AttClient, BGAPI::AttFindInformation,
                                      BGAPI::AttFindInformationPayload(static_cast<quint8>(mConnection.load()),
                                                                       static_cast<quint16>(service.start),
                                                                       static_cast<quint16>(service.end)));
                if (!WaitForProcedureCompleted()) {
                    qDebug("Timed out waiting for characteristic discovery");
                    ResumeDiscovery(wasScanning);
                    return false;
                }
            }
            mReady = true;
            if (wasScanning)
                mScanner->SendCommand(BGAPI::Gap, BGAPI::GapDiscover, BGAPI::GapDiscoverPayload(1));
        }
    }
    // Set last, so on a first connection IsConnected stays false during discovery although
    // mConnection is already valid.
    mConnected = true;
    mLastSeen = Now();
    return true;
}

bool BLEDDevice::Disconnect()
{
    // mConnection is left for the disconnected event to clear; IsConnected turns false at once
    // through mConnected.
    const int connection = mConnection;
    if (connection != -1)
        mScanner->SendCommand(BGAPI::Connection, BGAPI::ConnectionDisconnect,
                              BGAPI::ConnectionDisconnectPayload(static_cast<quint8>(connection)));
    mConnected = false;
    mLastSeen = Now();
    return true;
}

bool BLEDDevice::IsConnected()
{
    return mConnection != -1 && mConnected;
}

// Writes 1, low byte first, to the handle after the value's: for a value at 0x0021 that is 0x0022.
// The given length keeps the trailing zero byte.
bool BLEDDevice::EnableNotifications(int charId, bool /*enable*/)
{
    const int handle = FindAttrHandle(charId);
    if (handle == 0)
        return false;
    // Every caller enables; the client configuration descriptor follows the value.
    mScanner->SendCommand(BGAPI::AttClient, BGAPI::AttWriteCommand,
                          BGAPI::AttWriteCommandPayload(static_cast<quint8>(mConnection.load()),
                                                        static_cast<quint16>(handle + 1), QByteArray("\x01\x00", 2)));
    return true;
}

bool BLEDDevice::SendData(int charId, const void* data, int length, bool /*withResponse*/)
{
    const int handle = FindAttrHandle(charId);
    const int connection = mConnection;
    if (handle == 0 || !mConnected || connection == -1 || !data || length < 0)
        return false;
    mScanner->SendCommand(BGAPI::AttClient, BGAPI::AttWriteCommand,
                          BGAPI::AttWriteCommandPayload(static_cast<quint8>(connection), static_cast<quint16>(handle),
                                                        QByteArray(static_cast<const char*>(data), length)));
    return true;
}

// Only asks for the value, which arrives later through ble_evt_attclient_attribute_value and
// OnRecvData.
bool BLEDDevice::RecvData(int charId, int /*parameter*/)
{
    const int handle = FindAttrHandle(charId);
    if (handle == 0)
        return false;
    mScanner->SendCommand(BGAPI::AttClient, BGAPI::AttReadByHandle,
                          BGAPI::AttReadByHandlePayload(static_cast<quint8>(mConnection.load()),
                                                        static_cast<quint16>(handle)));
    return true;
}

// Offered with BLEDDevice's interface; only the tests ask for it.
bool BLEDDevice::RecvData(int, void*, int, int&)
{
    return false;
}

int BLEDDevice::FindCharID(int handle)
{
    ZMutexLocker locker(&mMutex);
    for (const Characteristic& c : qAsConst(mCharacteristics)) {
        if (c.handle == handle)
            return c.id;
    }
    return 0;
}

// Zero can mean "not found" because valid attribute handles start at 1.
int BLEDDevice::FindAttrHandle(int charId)
{
    ZMutexLocker locker(&mMutex);
    for (const Characteristic& c : qAsConst(mCharacteristics)) {
        if (c.id == charId)
            return c.handle;
    }
    return 0;
}

bool BLEDDevice::WaitForProcedureCompleted()
{
    ZMutexLocker locker(&mMutex);
    // One deadline spans all wake-ups, so a stray wake cannot lengthen the wait.
    QDeadlineTimer deadline(kProcedureTimeoutMs);
    while (!mProcedureCompleted) {
        if (!mWait.wait(&mMutex, deadline))
            break;
    }
    return mProcedureCompleted;
}

QVector<qint32> BLEDDevice::ServiceIds()
{
    // The scanner calls this with its list locked, so the order is list first, then mMutex. Taking
    // the list's lock while holding mMutex could deadlock.
    ZMutexLocker locker(&mMutex);
    QVector<qint32> ids;
    for (const Service& s : qAsConst(mServices))
        ids.append(s.id);
    return ids;
}

QVector<qint32> BLEDDevice::CharacteristicIds()
{
    ZMutexLocker locker(&mMutex);
    QVector<qint32> ids;
    for (const Characteristic& c : qAsConst(mCharacteristics))
        ids.append(c.id);
    return ids;
}

void BLEDDevice::ble_evt_connection_status(const BGAPI::ConnectionStatusEvent& event)
{
    // Stored before the flag is set, so Connect finds the number when it wakes. Flags 5 has both
    // tested bits and ends the wait; flags 1 only records the connection.
    mConnection = event.connection;
    ZMutexLocker locker(&mMutex);
    if (!mProcedureCompleted && (event.flags & 1) && (event.flags & 4)) {
        mProcedureCompleted = true;
        mWait.wakeAll();
    }
}

void BLEDDevice::ble_evt_connection_disconnected(const BGAPI::DisconnectedEvent& event)
{
    mConnection = -1;
    mConnected = false;
    // Reason 0x0216 reaches the sinks as 0; others pass unchanged, such as 0x0213 as 531.
    const int reason = event.reason == 0x0216 ? 0 : event.reason;
    Dispatch([reason](IBLEDeviceEvents* sink) { sink->OnDisconnected(reason); });
}

// The event's result is not examined: the wait ends because the procedure finished, whatever its
// outcome.
void BLEDDevice::ble_evt_attclient_procedure_completed(const BGAPI::ProcedureCompletedEvent&)
{
    ZMutexLocker locker(&mMutex);
    if (!mProcedureCompleted) {
        mProcedureCompleted = true;
        mWait.wakeAll();
    }
}

void BLEDDevice::ble_evt_attclient_group_found(const BGAPI::GroupFoundEvent& event)
{
    const qint32 id = FoldUuid(event.uuid);
    // An id such as 0x4A123456 passes on its top byte. A service dropped here is never searched
    // for characteristics, since Connect walks only mServices.
    const bool accepted = ((static_cast<quint32>(id) >> 24) == 0x4A) || id == kBalanceService || id == kHeartRateService;
    if (!accepted)
        return;
    ZMutexLocker locker(&mMutex);
    mServices.append({id, event.start, event.end});
}

void BLEDDevice::ble_evt_attclient_find_information_found(const BGAPI::InformationFoundEvent& event)
{
    const QByteArray bigEndian = Reversed(event.uuid);
    const qint32 id = FoldUuid(event.uuid);
    // Tests the full UUID rather than the folded id. The size check comes first so that bytes 0
    // and 1 exist; short UUIDs can pass only through the two ids below.
    const bool makers = bigEndian.size() == 16 && static_cast<quint8>(bigEndian.at(0)) == 0x4A
        && static_cast<quint8>(bigEndian.at(1)) == 0x5C;
    if (!makers && id != kBalanceCharacteristic && id != kHeartRateMeasurement)
        return;
    ZMutexLocker locker(&mMutex);
    mCharacteristics.append({id, event.handle});
}

void BLEDDevice::ble_evt_attclient_attribute_value(const BGAPI::AttributeValueEvent& event)
{
    // Values from handles that discovery did not keep are dropped. The sink's pointer refers to
    // the event's own bytes, so it must copy what it wants to keep.
    const int id = FindCharID(event.handle);
    if (id != 0)
        Dispatch([id, &event](IBLEDeviceEvents* sink) {
            sink->OnRecvData(id, event.value.constData(), event.value.size());
        });
}

// Runs on the scanner's receive thread, before the waiting sender is released. A sink that sent a
// command from OnError would block the very thread that delivers responses.
void BLEDDevice::ble_rsp_attclient_attribute_write(const BGAPI::ConnectionResult& response)
{
    if (response.result != 0)
        Dispatch([&response](IBLEDeviceEvents* sink) { sink->OnError(response.result); });
}

void BLEDDevice::ble_rsp_attclient_read_by_handle(const BGAPI::ConnectionResult& response)
{
    if (response.result != 0)
        Dispatch([&response](IBLEDeviceEvents* sink) { sink->OnError(response.result); });
}

void BLEDDevice::OnSerialPortError(int /*code*/)
{
    // Cleared first so that Disconnect only updates the state and sends nothing over the failed
    // port.
    mConnection = -1;
    Disconnect();
    Dispatch([](IBLEDeviceEvents* sink) { sink->OnDisconnected(-1); });
}
