#pragma once

#include <QByteArray>
#include "Threads/ZMutex.h"
#include <QtGlobal>

// One sensor channel's receive window, stream decoder and sample queue.
class TorvuBLESensorInfo
{
public:
    TorvuBLESensorInfo();

    void Reset();
    // Decodes stream bytes (without the packet header) into mData.
    void ProcessData(const quint8* bytes, int length);
    void ApplyDelta();

    // Puts one sample packet through the window. Returns true when an
    // acknowledgement (sequence, mask) is to be sent now.
    bool ReceivePacket(const quint8* data, int length, int& ackSequence, quint32& ackMask);

    // Whole records from the queue; count receives the bytes taken.
    void ReadSampleData(void* buffer, int maxLength, int recordSize, int& count);
    int GetSampleDataCount();

    static const char* KindName(int kind);

    bool mCompressed = false;
    qint32 mShift = 0;
    qint32 mPrevValue = 0;
    qint32 mDelta = 0;
    qint32 mExtBytesExpected = 0;
    qint32 mExtBytesReceived = 0;
    quint32 mSignMask = 0;
    bool mTriggerMode = false;
    bool mBurstComplete = false;
    ZMutex mMutex;
    QByteArray mData;
    qint32 mBurstSize = -1;
    qint32 mLastProcessedSeq = 31;
    qint32 mLastReceivedSeq = 31;
    qint32 mPacketsSinceAck = 0;
    qint32 mWindowSize = 32;
    qint32 mSeqMask = 31;
    QByteArray mPendingPackets[32];

private:
    void ComputeAck(int& ackSequence, quint32& ackMask) const;
};
