#pragma once

#include "FakeDataRead.h"

#include "Threads/ZMutex.h"
#include <QSet>
#include <QThread>
#include "Threads/ZWaitCondition.h"

#include <atomic>

// A data set that a worker thread reads while the test thread appends to it
// and switches its collecting flag. Reads can fail once, or wait at a gate
// until the test opens it; the threads that read are noted.
class FakeCollectingDataRead : public FakeDataRead
{
public:
    using FakeDataRead::FakeDataRead;

    unsigned int GetDataSize() override
    {
        ZMutexLocker lock(&mMutex);
        return unsigned(mValues.size());
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override
    {
        {
            ZMutexLocker lock(&mMutex);
            mReaders.insert(QThread::currentThread());
            ++mReadsStarted;
            while (mGateClosed)
                mGate.wait(&mMutex);
            if (mFailNextRead) {
                mFailNextRead = false;
                return ZData::DataError::StorageBufferError;
            }
        }
        ZMutexLocker lock(&mMutex);
        return FakeDataRead::GetDataRangeAtIndex(first, count, values);
    }
    using FakeDataRead::GetDataRangeAtIndex;

    bool IsCollectingData() const override { return mCollecting; }

    void Append(const QVector<ZDataValue>& more)
    {
        ZMutexLocker lock(&mMutex);
        mValues += more;
    }
    void FailNextRead()
    {
        ZMutexLocker lock(&mMutex);
        mFailNextRead = true;
    }
    void CloseGate()
    {
        ZMutexLocker lock(&mMutex);
        mGateClosed = true;
    }
    void OpenGate()
    {
        ZMutexLocker lock(&mMutex);
        mGateClosed = false;
        mGate.wakeAll();
    }
    QSet<QThread*> Readers()
    {
        ZMutexLocker lock(&mMutex);
        return mReaders;
    }
    int ReadsStarted()
    {
        ZMutexLocker lock(&mMutex);
        return mReadsStarted;
    }

    std::atomic<bool> mCollecting{false};

private:
    ZMutex mMutex;
    ZWaitCondition mGate;
    bool mGateClosed = false;
    bool mFailNextRead = false;
    int mReadsStarted = 0;
    QSet<QThread*> mReaders;
};
