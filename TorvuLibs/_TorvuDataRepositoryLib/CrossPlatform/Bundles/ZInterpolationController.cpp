/*
 * Finds the values of one input at a given position of another and reports them through
 * InterpolationCompleted. A request is checked first, then either answered directly by
 * InterpolateAtOnce, when the position input is sorted and unbuffered, or posted as a job to a
 * worker on its own thread, whose result comes back through OnDoneProcessing. Both paths end by
 * starting an idle countdown, which a new request stops; when it runs out, RequestDeletion is
 * raised. mParameters remembers the request last given to the worker, which decides whether a new
 * request must wait for the running job.
 */
#include "Bundles/ZInterpolationController.h"

#include "Bundles/ZDataInput.h"
#include "Bundles/ZInterpolationHelper.h"
#include "Callbacks/ZCallback.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "DataSets/IDataInfo.h"
#include "Numerics/ZDoubleHelper.h"
#include "System/ZSystemUtility.h"
#include "Threads/ZThreadCompletionCallback.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <algorithm>

using ZData::DataError;
using ZData::ZInterpolatedValuesResultArgs;

namespace {

using TimerDelegate =
    ZTwoArgDelegate<ZInterpolationController, ZInterpolationController, ZTimer&, ZTimerElapsedEventArgs&>;
using CompletionTarget = ZCallbackWithOutput1<ZInterpolationController, ZInterpolationController,
                                              InterpolationThreadCompletionArgs>;
using JobCall = ZCallback1V<ZInterpolationWorker, ZInterpolationWorker, InterpolationParameters>;

// Stands for "no row" in index results and for "read failed" in ReadPairs.
constexpr unsigned int kNone = 0xFFFFFFFFu;
constexpr unsigned int kReadBlock = ZInterpolationWorker::sReadBlockSize;

qint64 SystemMilliseconds() { return ZSystemUtility::GetTickCountMilliseconds(); }
// One clock for the whole process: replacing it affects the deadlines of all controllers.
ZInterpolationController::MillisecondClock sClock = &SystemMilliseconds;

// Compares the input pointers alone; method and position may differ.
bool SameInputs(const InterpolationParameters& a, ZDataInput* valueInput, ZDataInput* positionInput)
{
    return a.mValueInput == valueInput && a.mPositionInput == positionInput;
}

// Values that differ by no more than the helper's tolerance can count as equal, so a hit need not
// match bit for bit.
int Compare(const ZDataValue& a, const ZDataValue& b)
{
    return ZDoubleHelper::Compare(a.GetValue(), b.GetValue(), ZInterpolationHelper::sEpsilon);
}

// Reads count values of both inputs from first; the number both delivered, or
// kNone on a read error.
unsigned int ReadPairs(ZDataInput* positionInput, ZDataInput* valueInput, unsigned int first, unsigned int count,
                       QVector<ZDataValue>& xs, QVector<ZDataValue>& ys)
{
    xs.clear();
    ys.clear();
    unsigned int positionCount = count;
    unsigned int valueCount = count;
    if (positionInput->GetDataRangeAtIndex(first, positionCount, xs) != DataError::NoError
        || valueInput->GetDataRangeAtIndex(first, valueCount, ys) != DataError::NoError)
        return kNone;
    // The smallest of the reported counts and the actual list sizes, so an index below it is valid
    // in both lists. If the positions deliver 100 rows and the values 80, the result is 80.
    return std::min({positionCount, valueCount, unsigned(xs.size()), unsigned(ys.size())});
}

} // namespace

// Used by the tests; nothing in the core calls it.
void ZInterpolationController::SetMillisecondClock(MillisecondClock clock)
{
    sClock = clock ? clock : &SystemMilliseconds;
}

qint64 ZInterpolationController::CurrentMilliseconds() { return sClock(); }

ZInterpolationController::ZInterpolationController() : mTimeoutTimer(TimerRepeat::Repeating)
{
    mTimeoutTimer.SetInterval(sTimerIntervalMS);
    mTimeoutTimer.Elapsed.Subscribe(TimerDelegate(this, &ZInterpolationController::OnTimerElapsed));
    // The timer runs from the start, but its ticks do nothing while mDeadline is 0; the countdown
    // begins with StartTimeoutTimer.
    mTimeoutTimer.Start();
}

ZInterpolationController::~ZInterpolationController()
{
    delete mParameters;
    mParameters = nullptr;
    mTimeoutTimer.Stop();
    mTimeoutTimer.Elapsed.Unsubscribe(TimerDelegate(this, &ZInterpolationController::OnTimerElapsed));
    if (mThread) {
        // The worker exists whenever the thread does, since StartThread creates both. Its callback
        // is removed before the wait, so a job that ends now does not report to a controller being
        // destroyed.
        mWorker->Cancel();
        mWorker->SetCompletionCallback(nullptr);
        // A running job stops at its next check; queued ones never start.
        mThread->Quit();
        mThread->Wait();
        delete mThread;
        mThread = nullptr;
    }
    // Deleted after the wait, because jobs on the thread run on this object.
    delete mWorker;
    mWorker = nullptr;
}

void ZInterpolationController::StartThread()
{
    // Later calls keep the existing thread and worker, so one pair serves all requests.
    if (mThread)
        return;
    mThread = new ThreadWithMessageQueue;
    mThread->start(QThread::InheritPriority);
    mWorker = new ZInterpolationWorker;
    mWorker->SetCompletionCallback(new ZThreadCompletionCallback<InterpolationThreadCompletionArgs>(
        new CompletionTarget(this, &ZInterpolationController::OnDoneProcessing), false));
}

void ZInterpolationController::StartTimeoutTimer()
{
    // Calling it again moves the deadline. Started at 100000 ms, it is 115000, and the first tick
    // at or after that time asks for the deletion.
    mDeadline = quint64(CurrentMilliseconds()) + sThreadtimeoutMS;
    mTimeoutTimer.Start();
}

void ZInterpolationController::StopTimeoutTimer()
{
    mDeadline = 0;
    mTimeoutTimer.Stop();
}

void ZInterpolationController::OnTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    if (mDeadline == 0 || quint64(CurrentMilliseconds()) < mDeadline)
        return;
    // The countdown is cleared before the event, so it asks just once, and no member is used after
    // a handler has run.
    mDeadline = 0;
    mTimeoutTimer.Stop();
    if (RequestDeletion.HasDelegates())
        RequestDeletion.Raise(*this);
}

void ZInterpolationController::SelfTerminate()
{
    // Asks at once, whatever the deadline, and leaves the countdown as it is.
    if (RequestDeletion.HasDelegates())
        RequestDeletion.Raise(*this);
}

void ZInterpolationController::GetInterpolationParameters(InterpolationParameters& parameters) const
{
    // The stored request stays after the worker has answered it; a cancel or the destructor
    // removes it. Requests answered at once are not stored.
    if (mParameters)
        parameters = *mParameters;
}

void ZInterpolationController::CancelInterpolation()
{
    delete mParameters;
    mParameters = nullptr;
    if (mWorker) {
        mWorker->Cancel();
        // The caller may delete an input of the request next.
        mWorker->WaitForRunningJob();
    }
    StartTimeoutTimer();
}

void ZInterpolationController::AnswerAtOnce(ZInterpolatedValuesResultArgs& result)
{
    // The countdown starts after the event, so a handler must not delete the controller directly;
    // RequestDeletion is the place for that.
    if (InterpolationCompleted.HasDelegates())
        InterpolationCompleted.Raise(*this, result);
    StartTimeoutTimer();
}

void ZInterpolationController::RequestListOfInterpolatedValues(ZData::InterpolationMethod::Enum method,
                                                               ZDataInput* valueInput, ZDataInput* positionInput,
                                                               const ZDataValue& position)
{
    // No deletion may be asked for while a request is under way. The ways out of this method start
    // the countdown again, the worker path through OnDoneProcessing.
    StopTimeoutTimer();
    // Checked before the inputs, so an invalid position is reported as InvalidValue even when no
    // data is connected.
    if (method == ZData::InterpolationMethod::Undefined || !position.IsValid()) {
        ZInterpolatedValuesResultArgs result(DataError::InvalidValue, method, position, false);
        AnswerAtOnce(result);
        return;
    }
    if (!valueInput || !valueInput->IsConnectedToData() || !positionInput) {
        ZInterpolatedValuesResultArgs result(DataError::NoDataConnection, method, position, false);
        AnswerAtOnce(result);
        return;
    }

    InterpolationParameters request;
    request.mMethod = method;
    request.mValueInput = valueInput;
    request.mPositionInput = positionInput;
    request.mPosition = position;

    // An unconnected position input is not refused here: it has no info and so takes the worker
    // path.
    ZData::IDataInfo* info = positionInput->IsConnectedToData() ? positionInput->GetDataInfo() : nullptr;
    // The direct search relies on ascending positions, where the neighbours of the nearest row
    // enclose the position.
    if (info && !positionInput->IsBuffered() && info->IsDependentDataSortedAscending()) {
        ZInterpolatedValuesResultArgs result(DataError::NoError, method, position, false);
        InterpolateAtOnce(request, result);
        AnswerAtOnce(result);
        return;
    }

    StartThread();
    // A job still running for other inputs must be over before they may be
    // deleted; only this request's inputs stay in use.
    const bool otherInputs = mParameters && !SameInputs(*mParameters, valueInput, positionInput);
    mWorker->Cancel();
    if (otherInputs)
        mWorker->WaitForRunningJob();
    // Numbered before it is stored and posted, so both carry the same job.
    request.mJob = mWorker->NextJob();
    if (!mParameters)
        mParameters = new InterpolationParameters;
    *mParameters = request;
    mThread->PostWork(ZCallback(new JobCall(mWorker, &ZInterpolationWorker::StartProcessing, request)));
}

void ZInterpolationController::InterpolateAtOnce(const InterpolationParameters& request,
                                                 ZInterpolatedValuesResultArgs& result)
{
    ZDataInput* positionInput = request.mPositionInput;
    ZDataInput* valueInput = request.mValueInput;
    const ZDataValue& position = request.mPosition;
    // Preset for the early returns below; finding a point changes it to NoError.
    result.mError = DataError::ValueNotFound;

    const unsigned int nearest = positionInput->GetIndexOfNearestIndependentValue(position, false, false);
    if (nearest == kNone)
        return;

    // The previous point: the last usable point at or before the nearest
    // index. The input's nearest index lies at or before the position, so
    // for a position input on its own time axis this point brackets it.
    QVector<ZDataValue> xs, ys;
    unsigned int previous = kNone;
    ZDataValue x0, y0;
    unsigned int end = nearest + 1;
    while (end > 0 && previous == kNone) {
        // Reads backwards in blocks so that a usable row close by costs one read. If a block held
        // 100 rows and nearest were 249, the reads would cover rows 150 to 249, 50 to 149 and 0 to
        // 49.
        const unsigned int first = end > kReadBlock ? end - kReadBlock : 0;
        const unsigned int n = ReadPairs(positionInput, valueInput, first, end - first, xs, ys);
        if (n == kNone)
            return;
        // Counts down without going below zero, and an empty read simply falls through to the
        // block before. A row counts when both its position and its value are usable.
        for (unsigned int i = n; i-- > 0;) {
            if (ZInterpolationHelper::IsUsable(xs[int(i)]) && ZInterpolationHelper::IsUsable(ys[int(i)])) {
                previous = first + i;
                x0 = xs[int(i)];
                y0 = ys[int(i)];
                break;
            }
        }
        end = first;
    }
    if (previous == kNone)
        return;

    // Judged by row number: positions ascend, so any row before this one counts as smaller, usable
    // or not.
    result.mHasSmallerIndependentValue = previous > 0;
    // On a hit the stored value is returned as it is and no later point is needed. With 10 rows, a
    // hit in row 9 has no larger neighbour, one in row 8 has.
    if (Compare(x0, position) == 0) {
        result.mValues.append(y0);
        result.mHasLargerIndependentValue = previous < positionInput->GetDataSize() - 1;
        result.mError = DataError::NoError;
        return;
    }

    // Limited to the shorter input, since a row needs both a position and a value.
    const unsigned int size = std::min(positionInput->GetDataSize(), valueInput->GetDataSize());
    // Starts after nearest, not after previous: the rows between them were already found unusable.
    for (unsigned int first = nearest + 1; first < size;) {
        const unsigned int n = ReadPairs(positionInput, valueInput, first, std::min(size - first, kReadBlock), xs, ys);
        // An empty read must end the search, because first would not advance and the loop would
        // never finish.
        if (n == kNone || n == 0)
            return;
        for (unsigned int i = 0; i < n; ++i) {
            if (!ZInterpolationHelper::IsUsable(xs[int(i)]) || !ZInterpolationHelper::IsUsable(ys[int(i)]))
                continue;
            // The first usable row after the position closes the interval, so this path gives at
            // most one value. Without such a row the result stays ValueNotFound.
            result.mValues.append(
                ZInterpolationHelper::Interpolate(request.mMethod, position, x0, xs[int(i)], y0, ys[int(i)]));
            result.mHasLargerIndependentValue = true;
            result.mError = DataError::NoError;
            return;
        }
        // Advances by the rows received, not by those asked for, so a short read skips nothing.
        first += n;
    }
}

void ZInterpolationController::OnDoneProcessing(InterpolationThreadCompletionArgs result)
{
    if (InterpolationCompleted.HasDelegates()) {
        ZInterpolatedValuesResultArgs args(result.mError, result.mMethod, result.mRequestedValue, true);
        args.mValues = result.mValues;
        args.mHasSmallerIndependentValue = result.mHasSmallerIndependentValue;
        args.mHasLargerIndependentValue = result.mHasLargerIndependentValue;
        InterpolationCompleted.Raise(*this, args);
    }
    // Started even when nobody listens to the answer; otherwise an idle controller would never ask
    // to be deleted.
    StartTimeoutTimer();
}
