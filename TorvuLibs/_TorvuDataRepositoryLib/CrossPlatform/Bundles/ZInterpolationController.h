#pragma once

#include "Bundles/ZInterpolationTypes.h"
#include "Bundles/ZInterpolationWorker.h"
#include "Events/ZEvent.h"
#include "Events/ZEventHandlerHost.h"
#include "Timers/ZTimer.h"

class ThreadWithMessageQueue;

// Answers a bundle's requests for every value of one input where another
// input is at a position: a sorted position input at once, any other on a
// worker thread of its own. Every answer arrives through
// InterpolationCompleted on the controller's thread. Idle for 15 s after its
// last answer or cancel, it asks to be deleted (RequestDeletion).
//
// Threads: everything but the worker's jobs belongs to the creating thread,
// which must have a message queue for worker answers to arrive there.
// Cancelling, a request on other inputs than the running job's, and the
// destructor wait until the running job has returned, so that an input may
// be deleted right after its request was cancelled.
class ZInterpolationController : public ZEventHandlerHost
{
public:
    static constexpr quint64 sThreadtimeoutMS = 15000;
    static constexpr int sTimerIntervalMS = 1000;

    // Milliseconds of the wall clock. Tests put a clock of their own in its
    // place; null puts the system clock back.
    using MillisecondClock = qint64 (*)();
    static void SetMillisecondClock(MillisecondClock clock);
    static qint64 CurrentMilliseconds();

    ZInterpolationController();
    ~ZInterpolationController() override;
    ZInterpolationController(const ZInterpolationController&) = delete;
    ZInterpolationController& operator=(const ZInterpolationController&) = delete;

    ZEvent<ZInterpolationController&, ZData::ZInterpolatedValuesResultArgs&> InterpolationCompleted;
    ZEvent<ZInterpolationController&> RequestDeletion;

    void RequestListOfInterpolatedValues(ZData::InterpolationMethod::Enum method, ZDataInput* valueInput,
                                         ZDataInput* positionInput, const ZDataValue& position);
    void CancelInterpolation();
    // Leaves parameters unchanged when no request is pending.
    void GetInterpolationParameters(InterpolationParameters& parameters) const;
    void StartThread();
    void StartTimeoutTimer();
    void StopTimeoutTimer();
    void OnTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnDoneProcessing(InterpolationThreadCompletionArgs result);
    // Part of the operations this class offers; only the tests call it today.
    void SelfTerminate();

    // Read by the tests; the core never asks.
    bool HasThread() const { return mThread != nullptr; }
    // 0 while none is set.
    // Read by the tests; the core never asks.
    quint64 GetDeadline() const { return mDeadline; }
    bool IsTimeoutTimerActive() const { return mTimeoutTimer.IsActive(); }
    // Null until the first request that needs the worker.
    // Read by the tests; the core never asks.
    ZInterpolationWorker* GetWorker() const { return mWorker; }

private:
    void AnswerAtOnce(ZData::ZInterpolatedValuesResultArgs& result);
    void InterpolateAtOnce(const InterpolationParameters& request, ZData::ZInterpolatedValuesResultArgs& result);

    ThreadWithMessageQueue* mThread = nullptr;
    ZInterpolationWorker* mWorker = nullptr;
    InterpolationParameters* mParameters = nullptr;
    ZTimer mTimeoutTimer;
    quint64 mDeadline = 0;
};
