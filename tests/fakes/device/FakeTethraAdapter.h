#pragma once

#include <QByteArray>
#include <QVector>
#include <functional>
#include <mutex>

#include "PtyDevice.h"

// A Tethra adapter on a pseudo-terminal, listed as the paired Bluetooth
// serial node "cu.<name>" while it exists. It checks and records every
// tunnelled request and answers from a handler, with the adapter's own
// packet framing.
class FakeTethraAdapter
{
public:
    struct Request
    {
        bool deviceToHost = false;
        int request = 0;
        int length = 0;
        int value = 0;
        int index = 0;
        QByteArray data;
        int transaction = 0;
        bool toggle = false;
        bool checksumOk = false;
    };
    // Fills the answer body; false sends no answer.
    using Handler = std::function<bool(const Request& request, QByteArray& body)>;

    explicit FakeTethraAdapter(const QString& deviceName = QStringLiteral("Tethra2-0042"));
    ~FakeTethraAdapter();

    PtyDevice& Device() { return mDevice; }
    QString DeviceName() const { return mName; }

    void SetHandler(Handler handler);
    QVector<Request> Requests() const;
    QVector<QByteArray> Packets() const;
    void ClearRequests();

    // An adapter packet carrying tunnel data. The body length field may claim
    // more than the body (claimedLength >= 0).
    static QByteArray TunnelPacket(bool fromAdapterRequest, int code, const QByteArray& body,
                                   int words = 0, int claimedLength = -1);
    // Writes a packet in parts, a few milliseconds apart.
    void SendInParts(const QByteArray& packet, int parts);

private:
    void OnBytes(const QByteArray& bytes);

    PtyDevice mDevice;
    QString mName;
    QByteArray mPending;
    mutable std::mutex mMutex;
    Handler mHandler;
    QVector<Request> mRequests;
    QVector<QByteArray> mPackets;
};
