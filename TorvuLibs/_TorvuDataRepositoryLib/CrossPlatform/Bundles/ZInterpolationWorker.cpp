/*
 * Scans two inputs row by row for the places where the position data meets or crosses a target,
 * and delivers the value data found there through the completion callback. A job passes through
 * BeginJob, Reset, the block loop of StartProcessing and Deliver, and is marked as ended only
 * after that. Cancelling works by job number, so one call reaches the running job and those still
 * queued. mStateMutex guards the job bookkeeping, while mCallbackMutex is held during the callback
 * so that it can't be deleted in the middle of a call.
 */
#include "Bundles/ZInterpolationWorker.h"

#include "Bundles/ZDataInput.h"
#include "Bundles/ZInterpolationHelper.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Numerics/ZDoubleHelper.h"
#include "Threads/ZThreadCompletionCallback.h"

#include "Threads/ZMutex.h"

#include <algorithm>

using ZData::DataError;

namespace {

// Looser than the test on the rows: the target may carry the excluded bit, which IsUsable turns
// down.
bool IsValidPosition(const ZDataValue& position)
{
    return position.IsValid();
}

int Compare(const ZDataValue& a, const ZDataValue& b, double epsilon)
{
    return ZDoubleHelper::Compare(a.GetValue(), b.GetValue(), epsilon);
}

} // namespace

// Doesn't wait for a running job, so the owner has to cancel and call WaitForRunningJob first.
ZInterpolationWorker::~ZInterpolationWorker()
{
    {
        ZMutexLocker lock(&mStateMutex);
        mValues.clear();
    }
    ZMutexLocker lock(&mCallbackMutex);
    delete mCompletionCallback;
    mCompletionCallback = nullptr;
}

void ZInterpolationWorker::Reset()
{
    ZMutexLocker lock(&mStateMutex);
    mValues.clear();
    mCancelled = false;
}

void ZInterpolationWorker::Cancel()
{
    ZMutexLocker lock(&mStateMutex);
    mCancelled = true;
    // With jobs 1 to 3 numbered and job 1 running, this stores 3: job 1 stops at its next check,
    // BeginJob refuses 2 and 3, and job 4 runs normally.
    mCancelledThrough = mJobsNumbered;
}

// The test for a nonzero mRunningJob matters because 0 means idle and would otherwise compare as
// cancelled against every mCancelledThrough.
bool ZInterpolationWorker::IsCancelled()
{
    ZMutexLocker lock(&mStateMutex);
    // A cancel between the job's start and its Reset still counts.
    return mCancelled || (mRunningJob != 0 && mRunningJob <= mCancelledThrough);
}

// The first number is 1, which leaves 0 free to mean no job. Jobs must be posted in number order
// for the comparison with mCancelledThrough to hold.
quint64 ZInterpolationWorker::NextJob()
{
    ZMutexLocker lock(&mStateMutex);
    return ++mJobsNumbered;
}

void ZInterpolationWorker::WaitForRunningJob()
{
    ZMutexLocker lock(&mStateMutex);
    // The loop tests again after each wake, since a wake may be spurious or another job may have
    // begun before the lock was regained. Jobs posted but not started aren't waited for, so cancel
    // them first if their inputs are about to go.
    while (mRunningJob != 0)
        mJobEnded.wait(&mStateMutex);
}

bool ZInterpolationWorker::IsRunningJobReading(const ZDataInput* input)
{
    ZMutexLocker lock(&mStateMutex);
    if (mRunningJob == 0)
        return false;
    // Only the addresses are compared; the inputs themselves aren't touched.
    return !input || mRunningInputs[0] == input || mRunningInputs[1] == input;
}

bool ZInterpolationWorker::BeginJob(const InterpolationParameters& parameters)
{
    ZMutexLocker lock(&mStateMutex);
    // The test and the marking share one lock, so a concurrent Cancel finds the job either refused
    // or already running. A job left at number 0 is refused even before the first cancel, because
    // mCancelledThrough starts at 0.
    if (parameters.mJob <= mCancelledThrough)
        return false;
    mRunningJob = parameters.mJob;
    mRunningInputs[0] = parameters.mValueInput;
    mRunningInputs[1] = parameters.mPositionInput;
    return true;
}

void ZInterpolationWorker::EndJob()
{
    ZMutexLocker lock(&mStateMutex);
    mRunningJob = 0;
    mRunningInputs[0] = mRunningInputs[1] = nullptr;
    mJobEnded.wakeAll();
}

void ZInterpolationWorker::SetCompletionCallback(ZThreadCompletionCallback<InterpolationThreadCompletionArgs>* callback)
{
    ZMutexLocker lock(&mCallbackMutex);
    delete mCompletionCallback;
    mCompletionCallback = callback;
}

void ZInterpolationWorker::ReturnResult(InterpolationThreadCompletionArgs result)
{
    // The lock stays held through Invoke, so SetCompletionCallback can't delete the callback while
    // it is in use.
    ZMutexLocker lock(&mCallbackMutex);
    if (mCompletionCallback)
        mCompletionCallback->Invoke(result);
}

void ZInterpolationWorker::Deliver(int error, const ZDataValue& position, int method, bool smaller, bool larger)
{
    InterpolationThreadCompletionArgs result;
    result.mError = error;
    result.mValues = mValues;
    result.mRequestedValue = position;
    result.mMethod = method;
    result.mHasSmallerIndependentValue = smaller;
    result.mHasLargerIndependentValue = larger;
    ReturnResult(result);
}

void ZInterpolationWorker::StartProcessing(InterpolationParameters parameters)
{
    // A job cancelled before it started never touches its inputs: they may
    // be gone by now.
    if (!BeginJob(parameters))
        return;
    // Ends the job on every return path below, after any delivery. A waiter in WaitForRunningJob
    // therefore wakes only when the callback has returned.
    struct JobEnd
    {
        ZInterpolationWorker* worker;
        ~JobEnd() { worker->EndJob(); }
    } jobEnd{this};

    Reset();
    const ZDataValue& target = parameters.mPosition;
    const int method = parameters.mMethod;
    if (method == ZData::InterpolationMethod::Undefined || !IsValidPosition(target)) {
        Deliver(DataError::InvalidValue, target, method, false, false);
        return;
    }
    ZDataInput* positionInput = parameters.mPositionInput;
    ZDataInput* valueInput = parameters.mValueInput;
    if (!positionInput || !valueInput || !positionInput->IsConnectedToData() || !valueInput->IsConnectedToData()) {
        Deliver(DataError::NoDataConnection, target, method, false, false);
        return;
    }
    if (positionInput->GetDataSize() == 0 || valueInput->GetDataSize() == 0) {
        // An empty input is no error, unlike data without a crossing, which ends as ValueNotFound.
        Deliver(DataError::NoError, target, method, false, false);
        return;
    }

    bool smaller = false;
    bool larger = false;
    bool havePrevious = false;
    ZDataValue xp, yp;
    QVector<ZDataValue> xs, ys;
    unsigned int start = 0;
    unsigned int checkpoint = sProcessBlockSize;
    for (;;) {
        // Values appended while the job runs are included.
        const unsigned int positionSize = positionInput->GetDataSize();
        const unsigned int valueSize = valueInput->GetDataSize();
        // Rows are paired by index, so the shorter input ends the scan. This also keeps the
        // unsigned subtractions below from wrapping.
        if (positionSize <= start || valueSize <= start)
            break;
        unsigned int count = std::min(std::min(positionSize - start, valueSize - start), sReadBlockSize);
        // The check falls between blocks only. Full blocks of 100000 rows are each preceded by
        // one, except the first; with reads of 2000 rows the first check comes at row 6000.
        if (start >= checkpoint) {
            if (IsCancelled())
                return;
            checkpoint = start + sProcessBlockSize;
        }
        unsigned int positionCount = count;
        unsigned int valueCount = count;
        xs.clear();
        ys.clear();
        DataError::Enum code = positionInput->GetDataRangeAtIndex(start, positionCount, xs);
        if (code == DataError::NoError)
            code = valueInput->GetDataRangeAtIndex(start, valueCount, ys);
        if (code != DataError::NoError) {
            // Values found before the failed read are delivered along with the error code.
            Deliver(code, target, method, smaller, larger);
            return;
        }
        const unsigned int n =
            std::min({positionCount, valueCount, unsigned(xs.size()), unsigned(ys.size())});
        // Without this an empty read would leave start unchanged and the loop would not end.
        if (n == 0)
            break;
        for (unsigned int i = 0; i < n; ++i) {
            const ZDataValue& x = xs[int(i)];
            const ZDataValue& y = ys[int(i)];
            // An unusable row is skipped but the previous point stays, so the gap is bridged:
            // positions 4, unusable, 6 still give a crossing at 5.
            if (!ZInterpolationHelper::IsUsable(x) || !ZInterpolationHelper::IsUsable(y))
                continue;
            const int side = Compare(x, target, ZData::MaxMeasurementEpsilon);
            if (side < 0)
                smaller = true;
            else if (side > 0)
                larger = true;
            if (Compare(x, target, ZInterpolationHelper::sEpsilon) == 0) {
                mValues.append(y);
                // Forgetting the previous point prevents a second answer for the same meeting.
                // With target 5 and positions 4, 5, 6, keeping 4 would make the pair 4 and 6 count
                // as a crossing too.
                havePrevious = false;
                continue;
            }
            if (havePrevious) {
                // Ordering the pair lets falling data cross as well, but Interpolate gets the
                // points in data order, so previous and next keep their meaning. For target 5
                // between (6, 10) and (4, 20), the linear result is -1 * -5 + 10 = 15.
                const ZDataValue& low = Compare(xp, x, ZInterpolationHelper::sEpsilon) < 0 ? xp : x;
                const ZDataValue& high = &low == &xp ? x : xp;
                if (Compare(low, target, ZInterpolationHelper::sEpsilon) < 0
                    && Compare(target, high, ZInterpolationHelper::sEpsilon) < 0)
                    mValues.append(ZInterpolationHelper::Interpolate(parameters.mMethod, target, xp, x, yp, y));
            }
            xp = x;
            yp = y;
            havePrevious = true;
        }
        start += n;
    }
    Deliver(mValues.isEmpty() ? DataError::ValueNotFound : DataError::NoError, target, method, smaller, larger);
}
