#pragma once

#include "Usb/FakeUsbDriver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QStringList>
#include <QVector>

// How a fake module is built.
struct FakeIwrapModuleConfig
{
    QByteArray version = "5.0.2 build 901";
    QByteArray address = "00:07:80:ab:12:34";
    QByteArray name = "WT12";
    int baudRate = 115200;
    bool localTable = true;
    int slotCount = 8;
    int signature = 0xB7E5;
    int writeGuard = 0x1234;
    int clearGuard = 0x4321;
};

// A link's iWRAP Bluetooth module behind the serial FIFO (request 251, index
// 0x1400): text commands end with a line feed and are answered into the
// FIFO. Answers "INFO", "SET" (every kept setting, the address, the name,
// the pairings and the baud rate), "SET CONTROL", "SET BT PAIR" with or
// without "KEYTYPE", clears pairings on "SET BT PAIR *", keeps other "SET"
// lines by their first three words and changes its rate on "CONTROL BAUD"
// (it then hears and answers only while the link's UART, request 0x2F00,
// runs at the same rate). The link's local pairing table sits behind
// 0x3000 + slot (32-byte slots; writes and clears need their guard value)
// and 0x3100 (the 16-byte stats). After "BOOT 0001" the module speaks BCSP:
// it sends the link-establishment messages one by one, each after the host
// echoed the one before, and keeps every frame the host wrote.
class FakeIwrapModule
{
public:
    struct Pairing
    {
        QByteArray address;  // "00:07:80:aa:bb:cc"
        QByteArray key;      // 32 hexadecimal digits
        int keyType = -1;    // -1: not reported
    };

    using Config = FakeIwrapModuleConfig;

    explicit FakeIwrapModule(FakeUsbDriver& usb, const Config& config = Config());
    FakeIwrapModule(const FakeIwrapModule&) = delete;
    FakeIwrapModule& operator=(const FakeIwrapModule&) = delete;

    // Command lines as received, without their line ends.
    QStringList Commands() const;
    // Every FIFO write as it came.
    QList<QByteArray> FifoWrites() const;
    // Kept "SET" lines by their first three words.
    QMap<QByteArray, QByteArray> Settings() const;
    QByteArray Name() const;
    int BaudRate() const;
    int LinkBaudRate() const;
    void SetLinkBaudRate(int rate);
    QList<Pairing> Pairings() const;
    void AddPairing(const Pairing& pairing);
    // Raw lines added to the next replies of "SET" and its pair listings.
    void AddRawPairLine(const QByteArray& line);
    // The whole answer of one command, instead of the module's own.
    void SetReply(const QByteArray& command, const QByteArray& reply);
    // Bytes handed out on the next FIFO reads.
    void QueueFifoBytes(const QByteArray& bytes);

    // Local pairing table.
    QByteArray Slot(int slot) const;
    void SetSlot(int slot, const QByteArray& entry);
    int Sequence() const;
    QVector<int> SlotWrites() const;
    QVector<int> SlotClears() const;

    // Parity and accessory-protocol switches, in order: "parity %d", "iap %d".
    QStringList Switches() const;
    bool InBcsp() const;
    // Frames the host wrote in BCSP mode, unescaped, delimiters removed.
    QList<QByteArray> BcspFrames() const;

    // Counts the requests this fake answers; the n-th from now (1-based)
    // fails. 0 turns failing off.
    void FailAtRequest(int n);
    int RequestCount() const;

    // A BCSP frame as it goes on the wire.
    static QByteArray Frame(const QByteArray& header3, const QByteArray& payload, bool crc);

private:
    bool Gate();
    bool OnFifoOut(const QByteArray& bytes);
    bool OnFifoIn(int length, QByteArray& reply);
    void RunCommand(const QByteArray& line);
    void Answer(const QByteArray& text);
    QByteArray PairLines(bool keyType) const;
    QByteArray Stats() const;
    void OnBcspBytes(const QByteArray& bytes);
    void SendNextLinkMessage();
    bool Hears() const { return mBaud == mLinkBaud; }

    mutable ZMutex mMutex;
    Config mConfig;
    QByteArray mLine;
    QByteArray mOutput;
    QStringList mCommands;
    QList<QByteArray> mFifoWrites;
    QMap<QByteArray, QByteArray> mSettings;
    QByteArray mName;
    int mBaud;
    int mLinkBaud;
    QList<Pairing> mPairings;
    QList<QByteArray> mRawPairLines;
    QMap<QByteArray, QByteArray> mReplies;
    QVector<QByteArray> mSlots;
    int mSequence = 1;
    QVector<int> mSlotWrites;
    QVector<int> mSlotClears;
    QStringList mSwitches;
    int mParity = 0;
    bool mBcsp = false;
    QByteArray mBcspInput;
    QList<QByteArray> mBcspFrames;
    int mLinkMessage = 0;
    int mRequests = 0;
    int mFailAt = 0;
};
