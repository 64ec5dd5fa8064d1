#pragma once

#include "FakeBLESensor.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QPair>
#include <QStringList>
#include <QVector>

// A YMODEM receiver (CRC mode) behind a FakeBLESensor's probe channel
// (command 53: write, read, flush, baud rates, power). Until the first block
// arrives, reads hand out the scripted ready replies one per read, then 'C'.
// Each whole block (SOH or STX, number, complement, data, CRC high byte
// first) is checked and answered with ACK, or NAK when broken or told to;
// EOT is answered with ACK.
class FakeYmodemProbe
{
public:
    struct Block
    {
        int header = 0;   // SOH or STX
        int number = 0;
        QByteArray data;
        bool valid = false;
    };

    explicit FakeYmodemProbe(FakeBLESensor& sensor);
    ~FakeYmodemProbe();
    FakeYmodemProbe(const FakeYmodemProbe&) = delete;
    FakeYmodemProbe& operator=(const FakeYmodemProbe&) = delete;

    void SetReadyReplies(const QList<QByteArray>& replies);
    // The next times receptions of the block number are answered NAK.
    void NakBlock(int number, int times);
    // Nothing is ever answered after a block.
    void SetSilent(bool silent);
    // Probe-channel operations of command 53 of this kind fail.
    void FailOperation(int operation);

    QVector<Block> Blocks() const;
    // Every write's bytes, in order.
    QVector<QByteArray> Writes() const;
    // "flush", "baud 9600", "baud 115200", "power off", "power on", "eot".
    QStringList Events() const;
    int Reads() const;

    static quint16 Crc(const QByteArray& data);

private:
    bool Handle(int code, const QByteArray& payload, QByteArray& reply, int& status);
    void Parse();

    FakeBLESensor& mSensor;
    mutable ZMutex mMutex;
    QList<QByteArray> mReady;
    QMap<int, int> mNaks;
    bool mSilent = false;
    QVector<int> mFailing;
    QByteArray mInput;
    QByteArray mOutput;
    bool mStarted = false;
    QVector<Block> mBlocks;
    QVector<QByteArray> mWrites;
    QStringList mEvents;
    int mReads = 0;
};

// The colorimeter's AS7262 flash (0x80000 bytes) behind a FakeBLESensor:
// erases of area 1, copies of area 5 between the flash and the burst RAM in
// both directions, and the hold parameter 10 of the custom commands.
class FakeAs7262
{
public:
    explicit FakeAs7262(FakeBLESensor& sensor);
    ~FakeAs7262();
    FakeAs7262(const FakeAs7262&) = delete;
    FakeAs7262& operator=(const FakeAs7262&) = delete;

    QByteArray Flash() const;
    void SetFlash(int address, const QByteArray& bytes);
    QVector<int> Erases() const;
    // Flash addresses of the copies from the burst RAM, in order.
    QVector<int> PageWrites() const;
    // Copies into the burst RAM: address and length.
    QVector<QPair<int, int>> RamLoads() const;
    // Values of parameter 10, in order.
    QVector<int> Holds() const;
    // The occurrence-th (1-based) command of this code fails; 0: every one.
    void FailCommand(int code, int occurrence);

private:
    bool Handle(int code, const QByteArray& payload, QByteArray& reply, int& status);

    FakeBLESensor& mSensor;
    mutable ZMutex mMutex;
    QByteArray mFlash;
    QVector<int> mErases;
    QVector<int> mPageWrites;
    QVector<QPair<int, int>> mRamLoads;
    QVector<int> mHolds;
    QMap<int, int> mCounts;
    QMap<int, int> mFailures;
};
