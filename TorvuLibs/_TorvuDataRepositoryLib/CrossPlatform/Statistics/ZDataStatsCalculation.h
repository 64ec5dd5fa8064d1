#pragma once

#include "Callbacks/ZThreadCompletionArgs.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Tokens/ZDataToken.h"
#include "Values/ZDataValue.h"

#include <QList>
#include "Threads/ZMutex.h"
#include "Threads/ZReadWriteLock.h"
#include <QString>
#include <QThread>
#include "Threads/ZWaitCondition.h"

#include <atomic>

template <typename T>
class ZThreadCompletionCallback;

namespace ZData {
class IDataBundle;
class IDataRead;
} // namespace ZData

// One result of the statistics worker: a copy of its statistics list, whether
// the pass covered every value, how far it got, and which full request it
// answers (the worker's count of full requests when that one was made).
class ZDataStatsCompleteArgs : public ZThreadCompletionArgs
{
public:
    ZDataStatsCompleteArgs() = default;
    ZDataStatsCompleteArgs(const QList<ZPhysicalQuantity>& statistics, bool complete, int percent,
                           quint32 request = 0)
        : mStatistics(statistics), mComplete(complete), mPercent(percent), mRequest(request)
    {
    }

    QList<ZPhysicalQuantity> mStatistics;
    bool mComplete = false;
    qint32 mPercent = 0;
    quint32 mRequest = 0;
};

// Computes the statistics of one bundle input on a thread of its own: scans
// the values in blocks of 10000, keeps running totals so that appended values
// only extend the result, polls every 200 ms while the data set is collecting
// or changing, and posts each result through the completion callback.
//
// Threads: the owner's thread calls the setters and the requests; the worker
// reads the readers' values from its own thread. It never asks the bundle,
// which the owner rewires and destroys on its own thread: a full request takes
// what a pass needs of the bundle there and then (the facts below), and the
// worker adopts them, with the readers and the selection, when it starts the
// pass over. Results, totals, counters and the requested facts live under the
// read-write lock; the request flags are atomics, looked at between blocks.
// Lock order: acknowledgement mutex, then wake mutex, then the read-write lock.
class ZDataStatsCalculation : public QThread
{
public:
    static constexpr unsigned int kBlockSize = 10000;
    static constexpr unsigned int kNone = 0xFFFFFFFFu;
    static constexpr unsigned long kPollMilliseconds = 200;
    // How long the destructor waits before it says so and waits on; tests shorten it.
    static inline std::atomic<unsigned long> sDestroyWaitMilliseconds{5000};

    explicit ZDataStatsCalculation(QString name);
    // Never returns while the thread still runs.
    ~ZDataStatsCalculation() override;

    // Replaces the callback (the old one is deleted); null clears it.
    void SetCompletionCallback(ZThreadCompletionCallback<ZDataStatsCompleteArgs>* callback);

    void SetInputs(ZData::IDataRead* dependent, unsigned int inputIndex, ZData::IDataRead* paired);
    // Offered with the calculation's interface; nothing here asks for it yet.
    void SetCalculationInputs(ZData::IDataRead* dependent, unsigned int inputIndex, ZData::IDataRead* paired);
    void SetCalculationBundle(ZData::IDataBundle* bundle);
    void SetSelectionID(const ExperimentUID& id);
    void BuildStats(const QList<ZPhysicalQuantity>& statistics);
    void SetUsePreviewData(bool use) { mUsePreviewData = use; }
    // While set, passes end at once and the loop goes idle; waits up to 500 ms
    // for a running pass to notice.
    void SetStopRecordingStats(bool stop);
    void SetQuit(bool quit) { mQuit = quit; }
    bool IsQuitting() const { return mQuit; }

    // 0 or 1 full recalculation, 3 values appended.
    void StatsThreadAction(int action);
    void RunStatFunction();
    // Asks the loop to end and waits up to 1000 ms for it.
    void StopThread();

    // How many full requests were made; each result carries the count its pass answers.
    quint32 GetRequestCount() const;

    ZPhysicalQuantity GetStatValue(int index) const;
    // Offered with the calculation's interface; nothing here asks for it yet.
    void SetStatValue(int index, double& value);
    QList<ZPhysicalQuantity> GetStatistics() const;
    // Read by the tests; the core never asks.
    unsigned int GetScanPosition() const;

protected:
    void run() override;

private:
    // What one pass reads besides the values, as the owner's thread saw it when
    // the pass was asked for.
    struct PassFacts
    {
        ZData::IDataRead* dependent = nullptr;
        ZData::IDataRead* paired = nullptr;
        unsigned int inputIndex = kNone;
        ExperimentUID selectionID;
        quint32 request = 0;
        bool haveBundle = false;
        // IsUsingSelections of the dependent input and of input 1.
        bool inputUsesSelections = false;
        bool secondUsesSelections = false;
        // The other input of a pair uses selections and is neither index nor time.
        bool otherUsesSelections = false;
        // Which selections decide whether two points lie in one selected segment.
        ZDataToken token;
        bool scoped = false;
        ExperimentUID scopeID;
    };

    // On the owner's thread: the facts of the next pass over from the start.
    void TakeRequestedFacts();
    void ResetStats();
    // Forgets what the running totals hold, so that a scan from 0 counts nothing twice.
    void ResetRunningTotals();
    // The same with the write lock already held.
    void ResetRunningTotalsLocked();
    bool ContinueCalculatingStats();
    void CalculateStats();
    static QList<ZPhysicalQuantity> CreateIntermediateStats();
    QList<ZPhysicalQuantity> CopyIntermediateStats() const;
    // Takes the list by value: a list handed over with std::move is set up in place and kept, not copied.
    void SetAllStatistics(QList<ZPhysicalQuantity> statistics, unsigned int position, unsigned int count,
                          double shift, double sum, double sumSq);
    static void CalculateArea(double& area, const ZDataValue& y1, const ZDataValue& y0, const ZDataValue& x1,
                              const ZDataValue& x0);
    // Asked of the bundle on the owner's thread only.
    bool IsUsingSelections(unsigned int input) const;
    bool IsInputIndexOrTime(unsigned int input) const;
    bool IsWithinOneSelectionSegment(unsigned int current, unsigned int previous) const;
    void StatsComplete(bool complete, int percent);
    void Post(const QList<ZPhysicalQuantity>& statistics, bool complete, int percent);
    bool HasCallback();
    void Wake();
    void StartOrWake();
    // Waits for a request while idle; true when the loop should go on.
    void WaitWhileIdle();
    void Poll();
    bool Interrupted() const { return mQuit || mRestartRequested || mStopRecording; }
    bool IsActive(ZData::IDataRead* reader) const;

    ZMutex mCallbackMutex;
    ZThreadCompletionCallback<ZDataStatsCompleteArgs>* mCallback = nullptr;

    QList<ZPhysicalQuantity> mResults;
    // Set by the owner; the bundle is asked only on the owner's thread.
    ZData::IDataRead* mDependent = nullptr;
    ZData::IDataRead* mPaired = nullptr;
    ZData::IDataBundle* mBundle = nullptr;
    // The facts of the latest full request (under the lock), and those of the
    // passes now, the worker thread's alone.
    PassFacts mRequested;
    PassFacts mFacts;
    // The sums are of the values less the shift, the first counted value,
    // which stays while the totals run: data far from 0 keeps its digits.
    double mShift = 0.0;
    double mSum = 0.0;
    double mSumSq = 0.0;

    std::atomic<bool> mAppendRequested{false};
    std::atomic<bool> mCalculating{false};
    std::atomic<bool> mIdle{false};
    std::atomic<bool> mQuit{false};
    std::atomic<bool> mRestartRequested{false};
    std::atomic<bool> mFinished{false};
    std::atomic<bool> mStopRecording{false};
    std::atomic<bool> mUsePreviewData{false};
    std::atomic<unsigned int> mAction{0};

    unsigned int mPosition = 0;
    unsigned int mCount = 0;
    unsigned int mTarget = 0;

    mutable ZReadWriteLock mLock;
    ZMutex mWakeMutex;
    ZWaitCondition mWake;
    QString mName;
    unsigned int mInputIndex = kNone;
    ZMutex mAckMutex;
    ZWaitCondition mAck;

    // The last counted point, for the area; the worker thread's alone.
    ZDataValue mPreviousPaired;
    ZDataValue mPreviousDependent;
    unsigned int mPreviousIndex = kNone;
    ExperimentUID mSelectionID;
};
