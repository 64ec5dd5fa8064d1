#pragma once

#include "Usb/FakeUsbDriver.h"

#include <QByteArray>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QVector>

#include <functional>

// The CC26xx ROM serial boot loader as a sensor's USB bridge forwards it:
// packets arrive in OUT request 251 with index 0x3200 (value 1 when a
// response read follows), responses leave in IN request 251 with that index.
// Checks each packet's size and checksum; answers ping, bank erase, download,
// send data (into its flash), get status, get chip id and memory read.
class FakeCc26xxRom
{
public:
    // gate, when given, is asked before every request and may fail it.
    explicit FakeCc26xxRom(FakeUsbDriver& usb, std::function<bool()> gate = {}, int flashSize = 0x20000);

    QByteArray Flash() const;
    void SetFlash(int address, const QByteArray& bytes);
    // Every packet received, as sent.
    QVector<QByteArray> Packets() const;
    // Data sizes of the send-data packets, in order.
    QVector<int> SendDataSizes() const;
    int BankErases() const;
    int AutoBauds() const;
    quint32 DownloadAddress() const;
    quint32 DownloadSize() const;

    void SetChipId(quint32 id);
    // The n-th (1-based) send-data packet leaves this status.
    void SetSendDataStatus(int n, int status);
    // Packets of this command byte (0x55 for the auto-baud bytes) are refused.
    void RefuseCommand(int command);
    // The next response read returns these bytes as they are.
    void SetNextResponse(const QByteArray& bytes);

    static constexpr int kIndex = 0x3200;
    static constexpr int kSuccess = 0x40;
    static constexpr int kUnknownCommand = 0x41;
    static constexpr int kInvalidCommand = 0x42;
    static constexpr int kInvalidAddress = 0x43;
    static constexpr int kFlashFail = 0x44;

private:
    bool HandleOut(const FakeUsbDriver::VendorCall& call);
    bool HandleIn(QByteArray& reply);
    void Respond(const QByteArray& data);

    mutable ZMutex mMutex;
    std::function<bool()> mGate;
    QByteArray mFlash;
    QVector<QByteArray> mPackets;
    QVector<int> mSendSizes;
    QMap<int, int> mSendStatus;
    QVector<int> mRefused;
    int mBankErases = 0;
    int mAutoBauds = 0;
    quint32 mChipId = 0x2B9BE02F;
    int mStatus = kSuccess;
    bool mDownloading = false;
    quint32 mDownloadAddress = 0;
    quint32 mDownloadSize = 0;
    quint32 mWritePointer = 0;
    QByteArray mResponse;
    bool mHaveResponse = false;
    QByteArray mForcedResponse;
    bool mForce = false;
};
