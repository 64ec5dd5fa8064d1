/*
 * Runs a nearest-point search on a worker thread that sleeps between requests.
 * DoFindNearestDataPoint stores the position and flags under mLock, then marks a request under
 * mWaitMutex and wakes run(), which calls CalculateNearestDataPoint; that reads the bundle block
 * by block and hands its best point to Report. A pass that could not read its data sets the
 * restart flag, and the inner loop of run() repeats it after a pause. Stop abandons the current
 * pass, while QuitAndWait ends the loop itself and must finish before the locks are deleted.
 */
#include "Bundles/ZNearestDataPointThread.h"

#include "Bundles/IDataBundle2D.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Numerics/ZDoubleHelper.h"
#include "Selections/ZSelection.h"
#include "System/ZSystemUtility.h"

#include "Threads/ZMutex.h"
#include "Threads/ZReadWriteLock.h"

#include <algorithm>

namespace {

constexpr unsigned int kUnknownSize = 0xFFFFFFFFu;

bool IsExcluded(const ZDataValue& value) { return (value.GetState() & ZSelection::kExcludedBit) != 0; }

int Compare(double a, double b) { return ZDoubleHelper::Compare(a, b, ZData::MaxMeasurementEpsilon); }

} // namespace

ZNearestDataPointThread::ZNearestDataPointThread() { Initialize(); }

void ZNearestDataPointThread::Initialize()
{
    mWaitMutex = new ZMutex;
    mLock = new ZReadWriteLock;
}

ZNearestDataPointThread::~ZNearestDataPointThread()
{
    QuitAndWait();
    {
        ZMutexLocker lock(&mCompletionLock);
        delete mCompletionCallback;
        mCompletionCallback = nullptr;
    }
    delete mWaitMutex;
    mWaitMutex = nullptr;
    delete mLock;
    mLock = nullptr;
}

// The stop flag ends a running pass, and mQuit ends the loop. With the stop flag alone the worker
// would go back to sleep and wait() would not return.
void ZNearestDataPointThread::QuitAndWait()
{
    SetStop(true);
    {
        ZMutexLocker lock(mWaitMutex);
        mQuit = true;
    }
    WakeThread();
    // A pass checks the stop flag before every point; waiting without a limit
    // keeps the thread from outliving the object it runs in.
    wait();
}

bool ZNearestDataPointThread::IsQuitting() const
{
    ZMutexLocker lock(mWaitMutex);
    return mQuit;
}

void ZNearestDataPointThread::run()
{
    for (;;) {
        {
            // The pending flag is tested under the wait mutex, so a request
            // made between two passes is never missed.
            ZMutexLocker lock(mWaitMutex);
            while (!mQuit && !mRequestPending)
                mWakeCondition.wait(mWaitMutex);
            if (mQuit)
                return;
            // Cleared before the pass, so that a request made while it runs sets the flag again
            // and gets a pass of its own.
            mRequestPending = false;
        }
        for (;;) {
            if (GetBundle())
                CalculateNearestDataPoint();
            if (!GetRestartPending())
                break;
            // Cleared first, since a pass started with the flag set would abandon itself at once.
            SetRestartPending(false);
            if (GetStop() || IsQuitting())
                break;
            ZSystemUtility::SleepMilliseconds(kPauseMs);
        }
    }
}

// A pass fetches the pointer once at its start, so a bundle set meanwhile counts from the next
// pass.
void ZNearestDataPointThread::SetBundle(ZData::IDataBundle2D* bundle)
{
    ZWriteLocker lock(mLock);
    mBundle = bundle;
}

// The position is stored and the old stop mark cleared before the request is marked. A worker
// woken earlier could search for the old position or end at once on the stale stop.
void ZNearestDataPointThread::DoFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold)
{
    SetHoldSearch(hold);
    SetPointToFind(x, y, scaleX, scaleY);
    SetDataChanged(false);
    SetStop(false);
    {
        ZMutexLocker lock(mWaitMutex);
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
    ZMutexLocker lock(mWaitMutex);
    mWakeCondition.wakeAll();
}

double ZNearestDataPointThread::GetDataPointDistanceAtIndex(int) { return ZDoubleHelper::Max; }

void ZNearestDataPointThread::SetCompletionCallback(ICallbackWithOutput<NearestDataPointFoundArgs>* callback)
{
    // Report holds the same lock through Invoke, so the old callback is not deleted while the
    // worker is inside it.
    ZMutexLocker lock(&mCompletionLock);
    delete mCompletionCallback;
    mCompletionCallback = callback;
}

void ZNearestDataPointThread::Report(const NearestDataPointFoundArgs& result)
{
    ZMutexLocker lock(&mCompletionLock);
    if (mCompletionCallback)
        mCompletionCallback->Invoke(result);
}

// Copies the fields under one lock, so index and position belong to the same point. With found
// false they still hold the last stored point, possibly from an earlier pass.
NearestDataPointFoundArgs ZNearestDataPointThread::StoredResult(bool found) const
{
    ZReadLocker lock(mLock);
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
    ZReadLocker lock(mLock);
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
            // A failed read is taken as temporary: the flag makes run() repeat the whole pass from
            // the first point after kPauseMs.
            SetRestartPending(true);
            return;
        }
        const unsigned int read = std::min({count, unsigned(xs.size()), unsigned(ys.size())});
        for (unsigned int j = 0; j < read; ++j) {
            double pointX, pointY, scaleX, scaleY;
            {
                // The target is read anew for each point, all four values under one lock, so a
                // changed position is not seen half old and half new. The lock must be released
                // before SetFoundPoint asks for write access.
                ZReadLocker lock(mLock);
                if (mStop || mRestartPending)
                    return;
                if (mDataChanged) {
                    // StoredResult takes mLock itself, and the callback should not run while this
                    // thread holds it.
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
            // The square root is left out because it does not change which point is nearest. With
            // the target at (10, 5), scales 2 and 1 and a point at (7, 1), dx is 6, dy is 4 and d
            // is 52. On equal distances the lower index stays.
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
        // The last block is followed by a pause too: 25000 points are read as 10000, 10000 and
        // 5000, with three pauses of 10 ms.
        ZSystemUtility::SleepMilliseconds(kPauseMs);
    }

    NearestDataPointFoundArgs result = StoredResult(found);
    if (found) {
        // With x values from 0 to 9 and the best point at 0, just the larger flag is set; at 4
        // both are. Values within the measurement tolerance count as equal.
        result.mHasSmallerIndependentValue = minX != ZDoubleHelper::Max && Compare(minX, result.mX) < 0;
        result.mHasLargerIndependentValue = maxX != -ZDoubleHelper::Max && Compare(maxX, result.mX) > 0;
    }
    Report(result);
}

ZData::IDataBundle2D* ZNearestDataPointThread::GetBundle() const
{
    ZReadLocker lock(mLock);
    return mBundle;
}

double ZNearestDataPointThread::GetPointX() const
{
    ZReadLocker lock(mLock);
    return mPointX;
}

double ZNearestDataPointThread::GetPointY() const
{
    ZReadLocker lock(mLock);
    return mPointY;
}

double ZNearestDataPointThread::GetScaleX() const
{
    ZReadLocker lock(mLock);
    return mScaleX;
}

double ZNearestDataPointThread::GetScaleY() const
{
    ZReadLocker lock(mLock);
    return mScaleY;
}

// Read by the tests; the core never asks.
unsigned int ZNearestDataPointThread::GetDataSize() const
{
    ZReadLocker lock(mLock);
    return mDataSize;
}

bool ZNearestDataPointThread::GetHoldSearch() const
{
    ZReadLocker lock(mLock);
    return mHoldSearch;
}

bool ZNearestDataPointThread::GetDataChanged() const
{
    ZReadLocker lock(mLock);
    return mDataChanged;
}

bool ZNearestDataPointThread::GetStop() const
{
    ZReadLocker lock(mLock);
    return mStop;
}

bool ZNearestDataPointThread::GetRestartPending() const
{
    ZReadLocker lock(mLock);
    return mRestartPending;
}

void ZNearestDataPointThread::SetPointToFind(double x, double y, double scaleX, double scaleY)
{
    ZWriteLocker lock(mLock);
    mPointX = x;
    mPointY = y;
    mScaleX = scaleX;
    mScaleY = scaleY;
}

void ZNearestDataPointThread::SetDataSize(unsigned int size)
{
    ZWriteLocker lock(mLock);
    mDataSize = size;
}

void ZNearestDataPointThread::SetFoundPoint(int index, double x, double y)
{
    ZWriteLocker lock(mLock);
    mFoundIndex = index;
    mFoundX = x;
    mFoundY = y;
}

void ZNearestDataPointThread::SetHoldSearch(bool hold)
{
    ZWriteLocker lock(mLock);
    mHoldSearch = hold;
}

void ZNearestDataPointThread::SetDataChanged(bool changed)
{
    ZWriteLocker lock(mLock);
    mDataChanged = changed;
}

void ZNearestDataPointThread::SetStop(bool stop)
{
    ZWriteLocker lock(mLock);
    mStop = stop;
}

// Setting this during a pass makes the pass end without a report; run() then starts a fresh one
// unless a stop came too.
void ZNearestDataPointThread::SetRestartPending(bool pending)
{
    ZWriteLocker lock(mLock);
    mRestartPending = pending;
}
