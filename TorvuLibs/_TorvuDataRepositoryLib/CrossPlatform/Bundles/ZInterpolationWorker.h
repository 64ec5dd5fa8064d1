#pragma once

#include "Bundles/ZInterpolationTypes.h"
#include "Callbacks/ZThreadCompletionArgs.h"
#include "Values/ZDataValue.h"

#include "Threads/ZMutex.h"
#include <QVector>
#include "Threads/ZWaitCondition.h"

template <typename T>
class ZThreadCompletionCallback;

// What one worker job delivers.
class InterpolationThreadCompletionArgs : public ZThreadCompletionArgs
{
public:
    int mError = 0;
    QVector<ZDataValue> mValues;
    ZDataValue mRequestedValue;
    int mMethod = 0;
    bool mHasSmallerIndependentValue = false;
    bool mHasLargerIndependentValue = false;
};

// Finds every crossing of a position by the position input's data, in index
// order, and the value input's interpolated value there. Jobs run one after
// another on the controller's worker thread.
//
// Threads: the controller's thread numbers, cancels and waits for jobs; the
// worker thread runs them. A cancel stops the running job at its next check
// and every job posted before it at its start, before it reads anything.
class ZInterpolationWorker
{
public:
    static constexpr unsigned int sProcessBlockSize = 5000;
    static constexpr unsigned int sReadBlockSize = 100000;

    ZInterpolationWorker() = default;
    ~ZInterpolationWorker();
    ZInterpolationWorker(const ZInterpolationWorker&) = delete;
    ZInterpolationWorker& operator=(const ZInterpolationWorker&) = delete;

    // One job; parameters.mJob is the number NextJob gave it.
    void StartProcessing(InterpolationParameters parameters);
    void Reset();
    // Cancels the running job and every job numbered so far.
    void Cancel();
    bool IsCancelled();
    // Deletes the old callback; null leaves none.
    void SetCompletionCallback(ZThreadCompletionCallback<InterpolationThreadCompletionArgs>* callback);
    void ReturnResult(InterpolationThreadCompletionArgs result);

    // The number of the next job to post.
    quint64 NextJob();
    // Blocks until no job runs.
    void WaitForRunningJob();
    // Whether the running job reads the input (any input for null).
    // Read by the tests; the core never asks.
    bool IsRunningJobReading(const ZDataInput* input);

private:
    void Deliver(int error, const ZDataValue& position, int method, bool smaller, bool larger);
    // Marks the job as running unless it was cancelled before it started.
    bool BeginJob(const InterpolationParameters& parameters);
    void EndJob();

    ZMutex mCallbackMutex;
    ZThreadCompletionCallback<InterpolationThreadCompletionArgs>* mCompletionCallback = nullptr;
    ZMutex mStateMutex;
    bool mCancelled = false;
    QVector<ZDataValue> mValues;

    // Under mStateMutex.
    quint64 mJobsNumbered = 0;
    quint64 mCancelledThrough = 0;
    quint64 mRunningJob = 0;
    const ZDataInput* mRunningInputs[2] = {nullptr, nullptr};
    ZWaitCondition mJobEnded;
};
