#pragma once

#include "Threads/ZMutex.h"
#include <QVector>
#include "Threads/ZWaitCondition.h"
#include <atomic>

#include "BLE/IBLEDevice.h"
#include "BLED/BGAPI.h"

class BLEDScanner;

// A peripheral reached through the dongle. The scanner routes the events of
// its address and connection here; commands go out through the scanner's
// command path, which waits for each response.
class BLEDDevice : public IBLEDevice
{
public:
    struct Service { qint32 id; qint32 start; qint32 end; };
    struct Characteristic { qint32 id; qint32 handle; };

    BLEDDevice(BLEDScanner* scanner, const quint8 (&address)[6], bool publicAddress);
    ~BLEDDevice() override;

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool EnableNotifications(int charId, bool enable) override;
    bool SendData(int charId, const void* data, int length, bool withResponse) override;
    bool RecvData(int charId, int parameter) override;
    bool RecvData(int charId, void* buffer, int size, int& received) override;

    int FindCharID(int handle);
    int FindAttrHandle(int charId);
    bool WaitForProcedureCompleted();

    const quint8* Address() const { return mAddress; }
    // The tests read the state through it; the product keeps it to itself.
    bool IsPublicAddress() const { return mPublicAddress; }
    int Connection() const { return mConnection; }
    QVector<qint32> ServiceIds();
    QVector<qint32> CharacteristicIds();

    // Called by the scanner.
    void ble_evt_connection_status(const BGAPI::ConnectionStatusEvent& event);
    void ble_evt_connection_disconnected(const BGAPI::DisconnectedEvent& event);
    void ble_evt_attclient_procedure_completed(const BGAPI::ProcedureCompletedEvent& event);
    void ble_evt_attclient_group_found(const BGAPI::GroupFoundEvent& event);
    void ble_evt_attclient_find_information_found(const BGAPI::InformationFoundEvent& event);
    void ble_evt_attclient_attribute_value(const BGAPI::AttributeValueEvent& event);
    void ble_rsp_attclient_attribute_write(const BGAPI::ConnectionResult& response);
    void ble_rsp_attclient_read_by_handle(const BGAPI::ConnectionResult& response);
    void OnSerialPortError(int code);

    // A 128-bit or 16-bit UUID as BGAPI gives it (least significant byte
    // first), folded into the id the system transport uses.
    static qint32 FoldUuid(const QByteArray& littleEndianUuid);

private:
    void ResumeDiscovery(bool wasScanning);

    BLEDScanner* mScanner;
    quint8 mAddress[6];
    bool mPublicAddress = true;
    std::atomic<int> mConnection{-1};
    QVector<Service> mServices;
    QVector<Characteristic> mCharacteristics;
    ZWaitCondition mWait;
    ZMutex mMutex;
    bool mProcedureCompleted = false;
};
