#pragma once

#include "Usb/FakeUsbDriver.h"

#include <QByteArray>
#include "Threads/ZMutex.h"
#include <QStringList>
#include <QVector>

// A wired sensor's PIC boot loader on one channel of a wired-port device,
// behind request 198 (raw SPI writes OUT, reads IN): the version request
// with its mode letter, the boot-mode request, the main firmware's start
// address, flash reads, erases (erased words read 0x3FFF) and two-part
// writes, and the reboot. Words below the start address are never changed.
class FakeSpiPicSensor
{
public:
    struct Config
    {
        int channel = 0;
        int words = 2048;           // flash size in words
        int start = 0x200;          // main firmware start (word address)
        char mode = 'F';
        bool bootRequestWorks = true;
        int major = 2;
        int minor = 5;
    };

    explicit FakeSpiPicSensor(FakeUsbDriver& usb, const Config& config);

    QVector<quint16> Flash() const;
    void SetFlash(int address, const QVector<quint16>& words);
    // A word that reads this value after every erase.
    void SetStuckWord(int address, quint16 value);
    char Mode() const;
    // Every SPI write, as hex text ("b7 38 20 00 02"), data writes as "data %d" with their byte count.
    QStringList Commands() const;
    // Erase and write requests: word address and count.
    QVector<QPair<int, int>> Erases() const;
    QVector<QPair<int, int>> Writes() const;
    // Data of the write requests, in order.
    QVector<QByteArray> WriteData() const;
    int Reboots() const;

    // Counts the requests; the n-th from now (1-based) fails. 0 turns it off.
    void FailAtRequest(int n);
    int RequestCount() const;

private:
    bool OnWrite(const QByteArray& bytes);
    bool OnRead(int length, QByteArray& reply);
    bool Gate();

    mutable ZMutex mMutex;
    Config mConfig;
    QVector<quint16> mFlash;
    QVector<QPair<int, quint16>> mStuck;
    char mMode;
    QByteArray mPending;
    int mWriteAddress = -1;
    int mWriteCount = 0;
    QStringList mCommands;
    QVector<QPair<int, int>> mErases;
    QVector<QPair<int, int>> mWrites;
    QVector<QByteArray> mWriteData;
    int mReboots = 0;
    int mRequests = 0;
    int mFailAt = 0;
};
