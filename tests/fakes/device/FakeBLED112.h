#pragma once

#include <QByteArray>
#include <QVector>
#include <mutex>

#include "PtyDevice.h"

// A BLED112 dongle on a pseudo-terminal, listed as the dongle's serial node
// while it exists. It frames the commands it is sent, answers each with its
// response and plays the peripherals' side of connection and discovery.
class FakeBLED112
{
public:
    struct Command
    {
        quint8 cls;
        quint8 id;
        QByteArray payload;
    };
    struct Service
    {
        QByteArray uuid; // least significant byte first, as on the wire
        quint16 start;
        quint16 end;
    };
    struct Characteristic
    {
        QByteArray uuid;
        quint16 handle;
    };
    struct Peripheral
    {
        QByteArray address; // 6 bytes
        QVector<Service> services;
        QVector<Characteristic> characteristics;
        bool acceptsConnection = true;
    };

    FakeBLED112();
    ~FakeBLED112();

    PtyDevice& Device() { return mDevice; }

    void AddPeripheral(const Peripheral& peripheral);
    // Sends an event from the dongle.
    void SendEvent(quint8 cls, quint8 id, const QByteArray& payload);
    void SendScanResponse(qint8 rssi, const QByteArray& address, quint8 addressType, const QByteArray& advData);
    void SendAttributeValue(quint8 connection, quint16 handle, const QByteArray& value);
    void SendDisconnected(quint8 connection, quint16 reason);

    QVector<Command> Commands() const;
    void ClearCommands();
    // Waits until `count` commands of that class and id have arrived.
    bool WaitForCommands(quint8 cls, quint8 id, int count, int timeoutMs = 3000) const;
    int CountOf(quint8 cls, quint8 id) const;

    // The handle the next connection gets.
    quint8 mNextConnection = 0;
    // An answer of this result code to read-by-handle responses.
    quint16 mReadResult = 0;

private:
    void OnBytes(const QByteArray& bytes);
    void Handle(const Command& command);
    void Send(bool event, quint8 cls, quint8 id, const QByteArray& payload);

    PtyDevice mDevice;
    QByteArray mPending;
    mutable std::mutex mMutex;
    QVector<Command> mCommands;
    QVector<Peripheral> mPeripherals;
    QVector<int> mConnectionPeripheral; // peripheral index per connection handle
};
