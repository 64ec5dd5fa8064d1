#pragma once

#include "Calculations/ZCalculationWorkOrder.h"
#include "Callbacks/ZThreadCompletionArgs.h"
#include "Enumerations/ZDataError.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Evaluation/ZCalcWorkerState.h"

#include <QList>
#include "Threads/ZMutex.h"
#include <QString>
#include <QThread>
#include <QVector>
#include "Threads/ZWaitCondition.h"

#include <atomic>
#include <vector>

class ICalculationThreadOwner;
class ZDataSet;
struct ZDataPoint2D;
template <typename T>
class ZThreadCompletionCallback;

namespace ZCalculationSupport {
class ICalculationExpression;
}
namespace ZData {
class IDataBundlenD;
}

// Computes the work orders of one calculated data set. The worker evaluates
// the expression over the bundle and hands finished orders back to the
// constructing thread, which alone writes the data set and tells the owner.
// An immediate thread has no worker: each order is computed and written at
// once on the caller's thread.
class ZCalculationThread : public QThread
{
public:
    // How long an idle worker waits for a new order before it looks whether its inputs are complete.
    static constexpr unsigned long kPollMs = 250;
    // Points the expression computes in one run; the bundle's inputs are read a block at a time within it.
    static constexpr unsigned int kPointsPerRun = 4096;

    ZCalculationThread(const QString& name, bool immediate, ICalculationThreadOwner* owner);
    // Waits until the worker has ended.
    ~ZCalculationThread() override;

    // Refused (false, nothing changed) while a worker has been started and not ended.
    bool StartWorkerThread(ZCalculationSupport::ICalculationExpression* expression, ZData::IDataBundlenD* bundle,
                           QVector<ZDataValue>& dependencyValues, ZDataSet* dataSet, ZDataSet* unused);
    void OnNewWorkOrder(ZData::DataValueChangeAction::Enum action, unsigned int startIndex, unsigned int endIndex,
                        bool switchingFromPreStartMode, bool timerMode);
    // Waits until the worker has ended; queued and computed orders are dropped.
    bool StopWorkerThread(bool unused = false);

    ZData::DataError::Enum ImmediatelyProcessWorkOrder(ZCalculationWorkOrder& order);
    ZData::DataError::Enum HandleCompletedWorkOrder(ZCalculationWorkOrder& order, ZDataSet* dataSet);
    // Writes the oldest computed order; nothing when there is none.
    void NotifyOutboxHasWorkOrder();
    void OnCalculationCompletion(ZThreadCompletionArgs& args);

    bool GetCalcInProgress() const;
    void SetCalcInProgress(bool running);
    // Read by the tests; the core never asks.
    bool IsImmediate() const { return mImmediate; }
    // True only while an order made during the switch from pre-start mode is written.
    bool IsSwitchingFromPreStartMode() const { return mSwitchingFromPreStartMode; }

protected:
    void run() override;

private:
    void CalculateValues();
    bool IsCalculationComplete();
    void ProcessCurrentWorkOrder();
    // Computes the points of an Appended, Inserted or Modified order run by run, straight into the
    // order's vectors; false when a stop interrupted it.
    bool ComputeRange(ZCalculationWorkOrder& order, bool watchStop);
    // A point that is the value of the whole data set, computed at index at of the order's
    // vectors, of which the first kept are the order's points.
    void UpdateSingleWorkOrderValue(ZCalculationWorkOrder& order, int& kept, int at);
    void SendCurrentWorkOrderToOutbox();
    // While the worker computes an appended range, the data set readies the room it will be written to, a
    // stretch at a time until a computed order waits to be written.
    void ReadyRoomForComputedAppends();
    // Starts the worker; the run flag is already set. A worker that is ending is waited for first.
    void LaunchWorker();
    // The worker: the first ready points of the appended order it computes are final.
    void HandOver(const ZCalculationWorkOrder& order, unsigned int ready);
    // The worker: the order's points handed over may change or go away.
    void EndHandover();
    // The data-engine thread: the data set stages the points handed over since the last time, while no
    // computed order waits to be written.
    void StageHandedOver();

    ZMutex mCallbackMutex;
    ZThreadCompletionCallback<ZThreadCompletionArgs&>* mCallback = nullptr;
    // Travels by reference with every notification; it outlives them.
    ZThreadCompletionArgs mCompletionArgs;
    // Written under mRunMutex; the worker's evaluation also reads it after every point without the lock.
    std::atomic<bool> mRunning{false};
    bool mImmediate;
    // Set by an accepted start, cleared by a stop: an order that arrives after
    // the worker ended on its own starts it again with the same work.
    bool mArmed = false;
    mutable ZMutex mRunMutex;
    ZMutex mInboxMutex;
    ZWaitCondition mInboxChanged;
    ZMutex mOutboxMutex;
    ZCalculationWorkOrder mCurrentWorkOrder;
    QList<ZCalculationWorkOrder> mInbox;
    // The last index of the appended order the worker computes, when it computes one (under mInboxMutex).
    bool mComputingAppend = false;
    ZData::ZDataIndex mComputingEnd = 0;
    QList<ZCalculationWorkOrder> mOutbox;
    // Points an appended order hands over at least at a time while it is computed.
    static constexpr unsigned int kHandoverPoints = 65536;
    // The finished points of the appended order the worker computes (under mOutboxMutex): the data set
    // stages them behind its last point while the rest is computed, so that writing the order once it is
    // done takes only what was not staged.
    struct Handover
    {
        bool active = false;
        // A notification is on its way.
        bool notified = false;
        const ZDataValue* xs = nullptr;
        const ZDataValue* ys = nullptr;
        ZData::ZDataIndex start = 0;
        unsigned int ready = 0;
        unsigned int staged = 0;
    };
    Handover mHandover;
    // Held while the data set reads handed-over points; the worker changes none of them without it.
    ZMutex mHandoverReadMutex;
    // The worker's order has handed points over.
    bool mHandingOver = false;
    // The order whose points the data set staged, on the data-engine thread (xs null when it may hold
    // staged points of no order known).
    const ZDataValue* mStagedXs = nullptr;
    ZData::ZDataIndex mStagedStart = 0;
    bool mMayHaveStaged = false;
    ICalculationThreadOwner* mOwner;
    ZCalculationSupport::ICalculationExpression* mExpression = nullptr;
    ZData::IDataBundlenD* mBundle = nullptr;
    QVector<ZDataValue> mDependencyValues;
    ZDataSet* mDataSet = nullptr;
    bool mSwitchingFromPreStartMode = false;
    // What evaluating changes stays here, never in the expression shared with other data sets' threads.
    ZCalcWorkerState mWorkerState;
    std::vector<int> mStatuses; // one run's statuses, reused
};
