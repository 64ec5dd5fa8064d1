#pragma once

#include "FakeBLESensor.h"

#include <QByteArray>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QPair>
#include <QStringList>
#include <QVector>

// The boot loader of an accessory behind a FakeBLESensor, answering the
// sensor's accessory commands (42 and, with bursts, 63). Cart: the short
// form, 17-byte frames whose last reply byte acknowledges with 0xA5, with an
// address pointer over 0xF000 to 0xFFFF (512-byte erases, 16-byte reads and
// writes). Actuna: the same commands in the long form (port, parameter byte
// and reply length before the command; no acknowledge byte). CC2640: the
// long form with 4096-byte sector erases, page writes and reads as bursts,
// and the finish command, over a 0x20000-byte flash. Records the sensor's
// accessory-detection switches.
class FakeAccessoryLoader
{
public:
    enum class Kind { Cart, Actuna, Cc2640 };

    FakeAccessoryLoader(FakeBLESensor& sensor, Kind kind);
    ~FakeAccessoryLoader();
    FakeAccessoryLoader(const FakeAccessoryLoader&) = delete;
    FakeAccessoryLoader& operator=(const FakeAccessoryLoader&) = delete;

    // Bytes from 0xF000 (cart and Actuna) or 0 (CC2640); erased bytes read 0xFF.
    QByteArray Flash() const;
    void SetFlash(int offset, const QByteArray& bytes);
    // Every accessory command as hex text, the command byte first.
    QStringList Commands() const;
    // Command bytes of each kind, in order.
    int Count(int command) const;
    // Writes: accessory address and the 16 bytes (cart, Actuna) or page bytes (CC2640).
    QVector<QPair<int, QByteArray>> Writes() const;
    // Reads by address, in order.
    QVector<int> Reads() const;
    // Erased block or sector addresses, in order.
    QVector<int> Erases() const;
    // The program-mode guard value, the last seen; -1 before any.
    qint64 Guard() const;
    // The accessory-detection switches: "off" and "on", in order.
    QStringList Checks() const;
    // The finish command's bytes after its command byte (CC2640).
    QByteArray Finish() const;
    // Ports of the long-form commands.
    QVector<int> Ports() const;
    QVector<int> Parameters() const;

    // The occurrence-th (1-based) command with this byte acknowledges with ack (short form).
    void SetAck(int command, int occurrence, int ack);
    // The occurrence-th command with this byte fails as a request; 0: every one.
    void FailCommand(int command, int occurrence);
    // Reads that follow a write (before the next erase) return their first byte changed.
    void CorruptVerifyReads(bool on);
    // The detection switches fail.
    void FailChecks(bool on);

private:
    bool Handle(int channel, int code, const QByteArray& payload, QByteArray& reply, int& status);
    QByteArray Run(const QByteArray& command, int burstLength, bool& ok, int& ack);
    int FlashOffset(int address) const;

    FakeBLESensor& mSensor;
    Kind mKind;
    mutable ZMutex mMutex;
    QByteArray mFlash;
    int mPointer = 0xF200;
    QStringList mCommands;
    QMap<int, int> mCounts;
    QVector<QPair<int, QByteArray>> mWrites;
    QVector<int> mReads;
    QVector<int> mErases;
    qint64 mGuard = -1;
    QStringList mChecks;
    QByteArray mFinish;
    QVector<int> mPorts;
    QVector<int> mParameters;
    QMap<QPair<int, int>, int> mAcks;
    QMap<int, int> mFailures;
    bool mCorrupt = false;
    bool mWrittenSinceErase = false;
    bool mFailChecks = false;
};
