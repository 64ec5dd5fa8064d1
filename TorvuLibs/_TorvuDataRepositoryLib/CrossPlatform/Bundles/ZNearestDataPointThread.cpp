#include "Bundles/ZNearestDataPointThread.h"

#include "Bundles/IDataBundle2D.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Numerics/ZDoubleHelper.h"
#include "Selections/ZSelection.h"
#include "System/ZSystemUtility.h"

#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

namespace {

constexpr unsigned int kUnknownSize = 0xFFFFFFFFu;

bool IsExcluded(const ZDataValue& value) { return (value.GetState() & ZSelection::kExcludedBit) != 0; }

int Compare(double a, double b) { return ZDoubleHelper::Compare(a, b, ZData::MaxMeasurementEpsilon); }

} // namespace

ZNearestDataPointThread::ZNearestDataPointThread() { Initialize(); }

void ZNearestDataPointThread::Initialize()
{
    mWaitMutex = new QMutex;
    mLock = new QReadWriteLock(QReadWriteLock::NonRecursive);
}

ZNearestDataPointThread::~ZNearestDataPointThread()
{
    QuitAndWait();
    {
        QMutexLocker lock(&mCompletionLock);
        delete mCompletionCallback;
        mCompletionCallback = nullptr;
    }
    delete mWaitMutex;
    mWaitMutex = nullptr;
    delete mLock;
    mLock = nullptr;
}

void ZNearestDataPointThread::QuitAndWait()
{
    SetStop(true);
    {
        QMutexLocker lock(mWaitMutex);
        mQuit = true;
    }
    WakeThread();
    // A pass checks the stop flag before every point; waiting without a limit
    // keeps the thread from outliving the object it runs in.
    wait();
}

bool ZNearestDataPointThread::IsQuitting() const
{
    QMutexLocker lock(mWaitMutex);
    return mQuit;
}

void ZNearestDataPointThread::run()
{
    for (;;) {
        {
            // The pending flag is tested under the wait mutex, so a request
            // made between two passes is never missed.
            QMutexLocker lock(mWaitMutex);
            while (!mQuit && !mRequestPending)
                mWakeCondition.wait(mWaitMutex);
            if (mQuit)
                return;
            mRequestPending = false;
        }
        for (;;) {
            if (GetBundle())
                CalculateNearestDataPoint();
            if (!GetRestartPending())
                break;
            SetRestartPending(false);
            if (GetStop() || IsQuitting())
                break;
            ZSystemUtility::SleepMilliseconds(kPauseMs);
        }
    }
}

void ZNearestDataPointThread::SetBundle(ZData::IDataBundle2D* bundle)
{
    QWriteLocker lock(mLock);
    mBundle = bundle;
}

void ZNearestDataPointThread::DoFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold)
{
    SetHoldSearch(hold);
    SetPointToFind(x, y, scaleX, scaleY);
    SetDataChanged(false);
    SetStop(false);
    {
        QMutexLocker lock(mWaitMutex);
        mRequestPending = true;
    }
    WakeThread();
}

void ZNearestDataPointThread::StopNearestDataPointThread() { Stop(); }

void ZNearestDataPointThread::Stop()
{
    SetStop(true);
    WakeThread();
}

void ZNearestDataPointThread::WakeThread()
{
    QMutexLocker lock(mWaitMutex);
    mWakeCondition.wakeAll();
}

double ZNearestDataPointThread::GetDataPointDistanceAtIndex(int) { return ZDoubleHelper::Max; }

void ZNearestDataPointThread::SetCompletionCallback(ICallbackWithOutput<NearestDataPointFoundArgs>* callback)
{
    QMutexLocker lock(&mCompletionLock);
    delete mCompletionCallback;
    mCompletionCallback = callback;
}

void ZNearestDataPointThread::Report(const NearestDataPointFoundArgs& result)
{
    QMutexLocker lock(&mCompletionLock);
    if (mCompletionCallback)
        mCompletionCallback->Invoke(result);
}

NearestDataPointFoundArgs ZNearestDataPointThread::StoredResult(bool found) const
{
    QReadLocker lock(mLock);
    NearestDataPointFoundArgs result;
    result.mIndex = mFoundIndex;
    result.mX = mFoundX;
    result.mY = mFoundY;
    result.mExtra1 = mExtra1;
    result.mExtra2 = mExtra2;
    result.mFound = found;
    result.mHoldSearch = mHoldSearch;
    return result;
}

bool ZNearestDataPointThread::Abandoned() const
{
    QReadLocker lock(mLock);
    return mStop || mRestartPending;
}

void ZNearestDataPointThread::CalculateNearestDataPoint()
{
    ZData::IDataBundle2D* bundle = GetBundle();
    if (!bundle) {
        Report(StoredResult(false));
        return;
    }
    unsigned int n = bundle->GetAlignedDataSize();
    if (n == kUnknownSize)
        return;
    SetDataSize(n);
    if (GetHoldSearch() || Abandoned())
        return;

    double best = ZDoubleHelper::Max;
    double minX = ZDoubleHelper::Max;
    double maxX = -ZDoubleHelper::Max;
    bool found = false;
    unsigned int first = 0;
    QVector<ZDataValue> xs, ys;
    while (n > 0) {
        if (Abandoned())
            return;
        unsigned int count = std::min(n, kBlockSize);
        if (bundle->GetDataPointRangeAtIndex(first, count, xs, ys) != ZData::DataError::NoError) {
            SetRestartPending(true);
            return;
        }
        const unsigned int read = std::min({count, unsigned(xs.size()), unsigned(ys.size())});
        for (unsigned int j = 0; j < read; ++j) {
            double pointX, pointY, scaleX, scaleY;
            {
                QReadLocker lock(mLock);
                if (mStop || mRestartPending)
                    return;
                if (mDataChanged) {
                    lock.unlock();
                    Report(StoredResult(false));
                    return;
                }
                pointX = mPointX;
                pointY = mPointY;
                scaleX = mScaleX;
                scaleY = mScaleY;
            }
            const ZDataValue& xv = xs[int(j)];
            const ZDataValue& yv = ys[int(j)];
            const double x = xv.GetValue();
            const double y = yv.GetValue();
            if (Compare(x, minX) < 0)
                minX = x;
            if (Compare(x, maxX) > 0)
                maxX = x;
            if (IsExcluded(xv) || IsExcluded(yv))
                continue;
            const double dx = (pointX - x) * scaleX;
            const double dy = (pointY - y) * scaleY;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                SetFoundPoint(int(first + j), x, y);
                found = true;
                best = d;
            }
        }
        first += read;
        n -= std::min(n, read);
        ZSystemUtility::SleepMilliseconds(kPauseMs);
    }

    NearestDataPointFoundArgs result = StoredResult(found);
    if (found) {
        result.mHasSmallerIndependentValue = minX != ZDoubleHelper::Max && Compare(minX, result.mX) < 0;
        result.mHasLargerIndependentValue = maxX != -ZDoubleHelper::Max && Compare(maxX, result.mX) > 0;
    }
    Report(result);
}

ZData::IDataBundle2D* ZNearestDataPointThread::GetBundle() const
{
    QReadLocker lock(mLock);
    return mBundle;
}

double ZNearestDataPointThread::GetPointX() const
{
    QReadLocker lock(mLock);
    return mPointX;
}

double ZNearestDataPointThread::GetPointY() const
{
    QReadLocker lock(mLock);
    return mPointY;
}

double ZNearestDataPointThread::GetScaleX() const
{
    QReadLocker lock(mLock);
    return mScaleX;
}

double ZNearestDataPointThread::GetScaleY() const
{
    QReadLocker lock(mLock);
    return mScaleY;
}

// Read by the tests; the core never asks.
unsigned int ZNearestDataPointThread::GetDataSize() const
{
    QReadLocker lock(mLock);
    return mDataSize;
}

bool ZNearestDataPointThread::GetHoldSearch() const
{
    QReadLocker lock(mLock);
    return mHoldSearch;
}

bool ZNearestDataPointThread::GetDataChanged() const
{
    QReadLocker lock(mLock);
    return mDataChanged;
}

bool ZNearestDataPointThread::GetStop() const
{
    QReadLocker lock(mLock);
    return mStop;
}

bool ZNearestDataPointThread::GetRestartPending() const
{
    QReadLocker lock(mLock);
    return mRestartPending;
}

void ZNearestDataPointThread::SetPointToFind(double x, double y, double scaleX, double scaleY)
{
    QWriteLocker lock(mLock);
    mPointX = x;
    mPointY = y;
    mScaleX = scaleX;
    mScaleY = scaleY;
}

void ZNearestDataPointThread::SetDataSize(unsigned int size)
{
    QWriteLocker lock(mLock);
    mDataSize = size;
}

void ZNearestDataPointThread::SetFoundPoint(int index, double x, double y)
{
    QWriteLocker lock(mLock);
    mFoundIndex = index;
    mFoundX = x;
    mFoundY = y;
}

void ZNearestDataPointThread::SetHoldSearch(bool hold)
{
    QWriteLocker lock(mLock);
    mHoldSearch = hold;
}

void ZNearestDataPointThread::SetDataChanged(bool changed)
{
    QWriteLocker lock(mLock);
    mDataChanged = changed;
}

void ZNearestDataPointThread::SetStop(bool stop)
{
    QWriteLocker lock(mLock);
    mStop = stop;
}

void ZNearestDataPointThread::SetRestartPending(bool pending)
{
    QWriteLocker lock(mLock);
    mRestartPending = pending;
}
