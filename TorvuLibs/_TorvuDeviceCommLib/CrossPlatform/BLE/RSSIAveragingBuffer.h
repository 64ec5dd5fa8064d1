#pragma once

#include "Threads/ZMutex.h"
#include <QPair>
#include <QVector>

struct RSSIBufferStats
{
    int mCount = 0;
    int mAverage = -64;
    int mMinimum = -64;
    int mMaximum = -64;
};

// The last five (RSSI, transmit power) readings of a device.
class RSSIAveragingBuffer
{
public:
    static const int kCapacity = 5;

    RSSIAveragingBuffer();

    void PushValue(int rssi, int txPower);
    int GetAverageRSSI() const;
    int GetAverageTXPower() const;
    RSSIBufferStats GetBufferStats() const;
    // Keeps only the most recent reading.
    void Clear();

private:
    void PushLocked(int rssi, int txPower);

    int mNextIndex = 0;
    mutable ZMutex mMutex;
    QVector<QPair<int, int>> mSamples;
};
