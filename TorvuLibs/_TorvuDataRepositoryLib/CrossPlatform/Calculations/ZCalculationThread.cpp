#include "Calculations/ZCalculationThread.h"

#include "Bundles/IDataBundlenD.h"
#include "Bundles/ZDataInput.h"
#include "Calculations/ICalculationThreadOwner.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Model/ICalculationExpression.h"
#include "Threads/ZThreadCompletionCallback.h"

#include <QDebug>
#include "Threads/ZMutex.h"

#include <algorithm>

using Action = ZData::DataValueChangeAction;

namespace {

// Result vectors of written orders, kept for the next orders of any
// calculation: a fresh vector of a long run faults in every page again.
class ResultBuffers
{
public:
    static ResultBuffers& Instance()
    {
        static ResultBuffers buffers;
        return buffers;
    }

    // For an empty vector of a long order the smallest kept one with room for wanted values, with its old
    // values. A short order takes none: it would hold a long order's room while that order has to fault in
    // a fresh vector.
    void Take(QVector<ZDataValue>& values, int wanted)
    {
        if (!values.isEmpty() || values.capacity() > 0 || wanted < kShortOrder)
            return;
        ZMutexLocker lock(&mMutex);
        int best = -1;
        for (int i = 0; i < mKept.size(); ++i) {
            const int room = mKept.at(i).capacity();
            if (room >= wanted && (best < 0 || room < mKept.at(best).capacity()))
                best = i;
        }
        if (best < 0)
            return;
        values.swap(mKept[best]);
        mKept.removeAt(best);
    }

    void Give(QVector<ZDataValue>& values)
    {
        // Only a vector nobody else holds. It keeps its size: growing it again would write every value twice.
        if (values.capacity() == 0 || !values.isDetached())
            return;
        ZMutexLocker lock(&mMutex);
        if (mKept.size() < kKept) {
            mKept.append(QVector<ZDataValue>());
            mKept.last().swap(values);
        }
    }

private:
    // Two orders' pairs: one computed while the other is written.
    static constexpr int kKept = 4;
    static constexpr int kShortOrder = int(ZCalculationThread::kPointsPerRun);
    ZMutex mMutex;
    QVector<QVector<ZDataValue>> mKept;
};

void GiveResultBuffers(ZCalculationWorkOrder& order)
{
    ResultBuffers::Instance().Give(order.mIndependentValues);
    ResultBuffers::Instance().Give(order.mDependentValues);
}

} // namespace

ZCalculationThread::ZCalculationThread(const QString& name, bool immediate, ICalculationThreadOwner* owner)
    : mCallback(new ZThreadCompletionCallback<ZThreadCompletionArgs&>(
          new ZCallbackWithOutput1<ZCalculationThread, ZCalculationThread, ZThreadCompletionArgs&>(
              this, &ZCalculationThread::OnCalculationCompletion),
          false)),
      mImmediate(immediate), mOwner(owner)
{
    // An immediate thread never runs a worker: nothing stops its computations.
    if (!mImmediate)
        mWorkerState.WatchRunFlag(&mRunning);
    // Results come back through the requesting thread's message queue; without
    // one they would be applied on the worker, beside the thread that owns the data.
    if (!mImmediate && !_ThreadWithMessageQueueQT::GetCurrentThread())
        qWarning().noquote() << QStringLiteral(
                                    "ZCalculationThread: calculation \"%1\" is asked for on a thread without a "
                                    "message queue; its results would arrive on the calculation thread")
                                    .arg(name);
}

ZCalculationThread::~ZCalculationThread()
{
    StopWorkerThread(false);
    ZMutexLocker lock(&mCallbackMutex);
    // Deleting it drops notifications still queued for this thread.
    delete mCallback;
    mCallback = nullptr;
}

bool ZCalculationThread::GetCalcInProgress() const
{
    ZMutexLocker lock(&mRunMutex);
    return mRunning;
}

void ZCalculationThread::SetCalcInProgress(bool running)
{
    ZMutexLocker lock(&mRunMutex);
    mRunning = running;
}

bool ZCalculationThread::StartWorkerThread(ZCalculationSupport::ICalculationExpression* expression,
                                           ZData::IDataBundlenD* bundle, QVector<ZDataValue>& dependencyValues,
                                           ZDataSet* dataSet, ZDataSet* /*unused*/)
{
    if (mImmediate) {
        mExpression = expression;
        mBundle = bundle;
        mDependencyValues = dependencyValues;
        mDataSet = dataSet;
        if (mExpression)
            mExpression->PrepareEvaluationForWorkers(mWorkerState);
        // Evaluated on this thread, at each order: the expression's own are read as they are then.
        mWorkerState.mPrepared = false;
        return true;
    }
    {
        // The flag is set here, not by the worker, so that a second start
        // before the worker runs cannot swap the work under it.
        ZMutexLocker inbox(&mInboxMutex);
        ZMutexLocker run(&mRunMutex);
        if (mRunning)
            return false;
        mRunning = true;
        mArmed = true;
    }
    // A worker that decided to end may still be leaving run().
    wait();
    mExpression = expression;
    mBundle = bundle;
    mDependencyValues = dependencyValues;
    mDataSet = dataSet;
    if (mExpression)
        mExpression->PrepareEvaluationForWorkers(mWorkerState);
    start();
    return true;
}

void ZCalculationThread::LaunchWorker()
{
    wait();
    if (mDataSet)
        mDataSet->SetDataSetUpdating(true);
    start();
}

void ZCalculationThread::OnNewWorkOrder(ZData::DataValueChangeAction::Enum action, unsigned int startIndex,
                                        unsigned int endIndex, bool switchingFromPreStartMode, bool timerMode)
{
    ZCalculationWorkOrder order(action, startIndex, endIndex, switchingFromPreStartMode, timerMode);
    if (mImmediate) {
        ImmediatelyProcessWorkOrder(order);
        GiveResultBuffers(order);
        return;
    }
    bool relaunch = false;
    {
        ZMutexLocker inbox(&mInboxMutex);
        if (mInbox.isEmpty() || !mInbox.last().MergeWorkOrderIfPossible(order))
            mInbox.append(order);
        {
            ZMutexLocker run(&mRunMutex);
            // The worker ended on its own just before this order came: it would wait for the next start.
            if (!mRunning && mArmed) {
                mRunning = true;
                relaunch = true;
            }
        }
        mInboxChanged.wakeAll();
    }
    if (relaunch)
        LaunchWorker();
}

bool ZCalculationThread::StopWorkerThread(bool /*unused*/)
{
    {
        ZMutexLocker inbox(&mInboxMutex);
        {
            ZMutexLocker run(&mRunMutex);
            mRunning = false;
            mArmed = false;
        }
        mInboxChanged.wakeAll();
    }
    // The worker finishes the index it computes; nothing may go away under it.
    wait();
    {
        ZMutexLocker inbox(&mInboxMutex);
        mInbox.clear();
    }
    QList<ZCalculationWorkOrder> dropped;
    {
        ZMutexLocker outbox(&mOutboxMutex);
        dropped.swap(mOutbox);
        mHandover = Handover();
    }
    mHandingOver = false;
    // What the data set staged is dropped before its next write.
    mStagedXs = nullptr;
    // Their vectors serve the next orders.
    for (ZCalculationWorkOrder& order : dropped)
        GiveResultBuffers(order);
    return true;
}

void ZCalculationThread::run() { CalculateValues(); }

void ZCalculationThread::CalculateValues()
{
    for (;;) {
        bool haveOrder = false;
        {
            ZMutexLocker inbox(&mInboxMutex);
            if (mInbox.isEmpty()) {
                if (!GetCalcInProgress())
                    break;
                mInboxChanged.wait(&mInboxMutex, kPollMs);
            }
            if (!mInbox.isEmpty()) {
                mCurrentWorkOrder = mInbox.takeFirst();
                haveOrder = true;
                mComputingAppend = mCurrentWorkOrder.mAction == Action::Appended;
                mComputingEnd = mCurrentWorkOrder.mEndIndex;
            }
        }
        if (haveOrder) {
            ProcessCurrentWorkOrder();
            ZMutexLocker inbox(&mInboxMutex);
            mComputingAppend = false;
        } else if (GetCalcInProgress()) {
            // The bundle is asked without holding the inbox lock; an order
            // that arrives meanwhile keeps the worker alive.
            const bool complete = IsCalculationComplete();
            ZMutexLocker inbox(&mInboxMutex);
            if (mInbox.isEmpty() && complete) {
                SetCalcInProgress(false);
                break;
            }
        }
        if (!GetCalcInProgress())
            break;
    }
    if (mDataSet)
        mDataSet->SetDataSetUpdating(false);
}

bool ZCalculationThread::IsCalculationComplete()
{
    if (!mBundle)
        return true;
    const unsigned int inputs = mBundle->GetNumberOfInputs();
    for (unsigned int i = 0; i < inputs; ++i) {
        ZData::IDataInfo* info = mBundle->GetInputDataInfo(i);
        if (info && (info->IsCollectingData() || info->IsDataSetUpdating()))
            return false;
    }
    return true;
}

bool ZCalculationThread::ComputeRange(ZCalculationWorkOrder& order, bool watchStop)
{
    if (!mExpression || order.mStartIndex > order.mEndIndex)
        return true;
    const ExperimentUID setID = mDataSet ? mDataSet->GetSetID() : ExperimentUID();
    const quint64 total = quint64(order.mEndIndex) - order.mStartIndex + 1;
    // At most one point per index; grown point by point the vectors were copied again and again.
    const int expected = int(std::min<quint64>(total, ZCalculationWorkOrder::kMaxIndexSpan));
    QVector<ZDataValue>& xs = order.mIndependentValues;
    QVector<ZDataValue>& ys = order.mDependentValues;
    // Points kept so far; a run's points are written behind them and only moved when one is left out.
    int kept = xs.size();
    // A kept vector comes with the size it had: the room behind the points is written only by the runs.
    ResultBuffers::Instance().Take(xs, kept + expected);
    ResultBuffers::Instance().Take(ys, kept + expected);
    xs.reserve(kept + expected);
    ys.reserve(kept + expected);
    auto finish = [&](bool result) {
        xs.resize(kept);
        ys.resize(kept);
        return result;
    };
    // A worker's appended order hands its points over while every one so far is a plain value: those
    // before the last handed over then stay as they are. Its vectors must never move while they are read,
    // so the whole order has to fit in the room they have.
    bool handOver = watchStop && order.mAction == Action::Appended && kept == 0 && mDataSet
                    && total <= quint64(std::min(xs.capacity(), ys.capacity()));
    int handed = 0;
    for (quint64 done = 0; done < total;) {
        const unsigned int first = order.mStartIndex + unsigned(done);
        const unsigned int count = unsigned(std::min<quint64>(kPointsPerRun, total - done));
        if (xs.size() < kept + int(count))
            xs.resize(kept + int(count));
        if (ys.size() < kept + int(count))
            ys.resize(kept + int(count));
        mStatuses.resize(count);
        ZCalcPointsOutput out;
        out.mStatuses = mStatuses.data();
        out.mXs = xs.data() + kept;
        out.mValues = ys.data() + kept;
        // The run ends early after a failed point or once the worker is told to stop.
        const unsigned evaluated = mExpression->OnEvaluatePoints(setID, first, count, mBundle, &mDependencyValues,
                                                                 order.mTimerMode, mWorkerState, out);
        ZDataValue* x = xs.data();
        ZDataValue* y = ys.data();
        const int from = kept;
        bool failed = false;
        // The points before the first that is not a plain value lie where they are kept.
        unsigned i = 0;
        while (i < evaluated && mStatuses[i] == 0)
            ++i;
        kept += int(i);
        handOver = handOver && i == evaluated;
        for (; i < evaluated; ++i) {
            const int status = mStatuses[i];
            const int at = from + int(i);
            if (status == 0) {
                if (kept != at) {
                    x[kept] = x[at];
                    y[kept] = y[at];
                }
                ++kept;
            } else if (status == 2) {
                UpdateSingleWorkOrderValue(order, kept, at);
            } else if (status >= 3) {
                // A failed point ends the order; what was computed before it is kept.
                failed = true;
                break;
            }
        }
        if (failed)
            return finish(true);
        if (watchStop && !GetCalcInProgress())
            return finish(false);
        if (handOver && kept - handed >= int(kHandoverPoints) && done + count < total) {
            HandOver(order, unsigned(kept));
            handed = kept;
        }
        if (evaluated < count)
            return finish(true);
        done += count;
    }
    return finish(true);
}

void ZCalculationThread::ProcessCurrentWorkOrder()
{
    switch (mCurrentWorkOrder.mAction) {
    case Action::Deleted:
    case Action::Attribute_Preview:
        SendCurrentWorkOrderToOutbox();
        return;
    case Action::Appended:
    case Action::Inserted:
    case Action::Modified:
        // An order interrupted by a stop is dropped.
        if (ComputeRange(mCurrentWorkOrder, true))
            SendCurrentWorkOrderToOutbox();
        else
            EndHandover();
        return;
    default:
        return;
    }
}

void ZCalculationThread::UpdateSingleWorkOrderValue(ZCalculationWorkOrder& order, int& kept, int at)
{
    // The first point may be handed over: it is read no more once it changes.
    if (mHandingOver)
        EndHandover();
    // The point goes first, appended when the order holds none yet.
    ZDataValue* x = order.mIndependentValues.data();
    ZDataValue* y = order.mDependentValues.data();
    x[0] = x[at];
    y[0] = y[at];
    kept = std::max(kept, 1);
    order.mSingleValue = true;
}

void ZCalculationThread::HandOver(const ZCalculationWorkOrder& order, unsigned int ready)
{
    bool notify = false;
    {
        ZMutexLocker outbox(&mOutboxMutex);
        const ZDataValue* xs = order.mIndependentValues.constData();
        if (!mHandover.active || mHandover.xs != xs || mHandover.start != order.mStartIndex) {
            mHandover.active = true;
            mHandover.xs = xs;
            mHandover.ys = order.mDependentValues.constData();
            mHandover.start = order.mStartIndex;
            mHandover.staged = 0;
        }
        mHandover.ready = ready;
        notify = !mHandover.notified;
        mHandover.notified = true;
    }
    mHandingOver = true;
    if (!notify)
        return;
    ZMutexLocker lock(&mCallbackMutex);
    if (mCallback && mCallback->GetMessenger()->GetTarget())
        mCallback->Invoke(mCompletionArgs);
}

void ZCalculationThread::EndHandover()
{
    if (!mHandingOver)
        return;
    ZMutexLocker reading(&mHandoverReadMutex);
    ZMutexLocker outbox(&mOutboxMutex);
    mHandover.active = false;
    mHandingOver = false;
}

void ZCalculationThread::StageHandedOver()
{
    if (mImmediate || !mDataSet)
        return;
    ZMutexLocker reading(&mHandoverReadMutex);
    Handover handover;
    {
        ZMutexLocker outbox(&mOutboxMutex);
        if (!mOutbox.isEmpty() || !mHandover.active || mHandover.ready <= mHandover.staged)
            return;
        handover = mHandover;
    }
    // Points of another order staged before are of no use now.
    if (mMayHaveStaged && (mStagedXs != handover.xs || mStagedStart != handover.start))
        mDataSet->DropStagedRange();
    const bool staged = mDataSet->StageAppendedRange(handover.start, handover.xs, handover.ys, handover.staged,
                                                     handover.ready - handover.staged);
    mMayHaveStaged = true;
    mStagedXs = staged ? handover.xs : nullptr;
    mStagedStart = handover.start;
    ZMutexLocker outbox(&mOutboxMutex);
    if (mHandover.active && mHandover.xs == handover.xs && mHandover.start == handover.start) {
        if (staged)
            mHandover.staged = handover.ready;
        else
            mHandover.active = false;
    }
}

void ZCalculationThread::SendCurrentWorkOrderToOutbox()
{
    {
        ZMutexLocker outbox(&mOutboxMutex);
        mOutbox.append(mCurrentWorkOrder);
    }
    // The handed-over points stay where they are until the order is written.
    mHandingOver = false;
    // The outbox's copy alone holds the points, so that they can be reused once written.
    mCurrentWorkOrder.mIndependentValues = QVector<ZDataValue>();
    mCurrentWorkOrder.mDependentValues = QVector<ZDataValue>();
    ZMutexLocker lock(&mCallbackMutex);
    // Without a queue on the owner's thread the order waits in the outbox:
    // the worker must never write the data set itself.
    if (mCallback && mCallback->GetMessenger()->GetTarget())
        mCallback->Invoke(mCompletionArgs);
}

void ZCalculationThread::OnCalculationCompletion(ZThreadCompletionArgs& /*args*/) { NotifyOutboxHasWorkOrder(); }

void ZCalculationThread::NotifyOutboxHasWorkOrder()
{
    ZCalculationWorkOrder order;
    bool computed = false;
    {
        ZMutexLocker outbox(&mOutboxMutex);
        mHandover.notified = false;
        // A stop may have emptied it while notifications were queued.
        if (!mOutbox.isEmpty()) {
            order = mOutbox.takeFirst();
            computed = true;
        }
    }
    if (computed) {
        HandleCompletedWorkOrder(order, mDataSet);
        GiveResultBuffers(order);
    }
    StageHandedOver();
    if (computed)
        ReadyRoomForComputedAppends();
}

void ZCalculationThread::ReadyRoomForComputedAppends()
{
    // Values readied at a time: about a megabyte of records.
    constexpr unsigned int kStep = 87381;
    if (mImmediate || !mDataSet)
        return;
    bool appending = false;
    ZData::ZDataIndex end = 0;
    {
        ZMutexLocker inbox(&mInboxMutex);
        if (mComputingAppend) {
            appending = true;
            end = mComputingEnd;
        }
        for (const ZCalculationWorkOrder& queued : qAsConst(mInbox)) {
            if (queued.mAction == Action::Appended) {
                appending = true;
                end = std::max(end, queued.mEndIndex);
            }
        }
    }
    if (!appending)
        return;
    const unsigned int size = mDataSet->GetDataSize();
    if (end < size)
        return;
    const unsigned int wanted = end - size + 1;
    for (unsigned int readied = 0; readied < wanted;) {
        {
            // A computed order is written at once: its write readies its own room; handed-over points
            // are staged at once.
            ZMutexLocker outbox(&mOutboxMutex);
            if (!mOutbox.isEmpty() || mHandover.notified)
                return;
        }
        readied += std::min(kStep, wanted - readied);
        mDataSet->ReadyRoomForAppending(readied);
    }
}

ZData::DataError::Enum ZCalculationThread::HandleCompletedWorkOrder(ZCalculationWorkOrder& order, ZDataSet* dataSet)
{
    ZData::DataError::Enum result = ZData::DataError::NoError;
    mSwitchingFromPreStartMode = order.mSwitchingFromPreStartMode;
    if (!mImmediate) {
        // The handover of the order ends with its write: its vectors then serve other orders.
        ZMutexLocker outbox(&mOutboxMutex);
        if (mHandover.active && mHandover.xs == order.mIndependentValues.constData()
            && mHandover.start == order.mStartIndex)
            mHandover.active = false;
    }
    if (dataSet && mMayHaveStaged) {
        // Only the plain append of the very points staged takes them as written.
        const bool ofOrder = order.mAction == Action::Appended && !order.mSingleValue
                             && mStagedXs == order.mIndependentValues.constData() && mStagedStart == order.mStartIndex;
        if (!ofOrder)
            dataSet->DropStagedRange();
        mMayHaveStaged = false;
        mStagedXs = nullptr;
    }
    if (dataSet) {
        if (order.mSingleValue && order.mAction != Action::Deleted) {
            result = dataSet->_ModifyDataRangeAtIndex(0, order.mIndependentValues, order.mDependentValues, true, true);
        } else {
            switch (order.mAction) {
            case Action::Appended:
                result = dataSet->_ModifyDataRangeAtIndex(order.mStartIndex, order.mIndependentValues,
                                                          order.mDependentValues, true, true);
                break;
            case Action::Inserted:
                result = dataSet->_ModifyDataRangeAtIndex(order.mStartIndex, order.mIndependentValues,
                                                          order.mDependentValues, false, true);
                break;
            case Action::Modified: {
                const bool truncate =
                    order.mSwitchingFromPreStartMode &&
                    (order.mDependentValues.isEmpty() ||
                     (order.mDependentValues.last().GetAttributes() & ZDataInput::kPreviewBit) == 0);
                result = dataSet->_ModifyDataRangeAtIndex(order.mStartIndex, order.mIndependentValues,
                                                          order.mDependentValues, truncate, true);
                break;
            }
            case Action::Deleted: {
                ExperimentUID transaction;
                result = dataSet->_DeleteDataRange(transaction, order.mStartIndex, order.mEndIndex, false, true, true);
                break;
            }
            case Action::Attribute_Preview:
                dataSet->ClearAllPreviewAttributes();
                break;
            default:
                break;
            }
        }
    }
    mSwitchingFromPreStartMode = false;
    if (mOwner && mOwner->OnWorkOrderCompleted(mBundle, dataSet, order.mStartIndex, order.mEndIndex))
        mOwner = nullptr;
    return result;
}

ZData::DataError::Enum ZCalculationThread::ImmediatelyProcessWorkOrder(ZCalculationWorkOrder& order)
{
    if (order.mAction == Action::Appended || order.mAction == Action::Inserted || order.mAction == Action::Modified)
        ComputeRange(order, false);
    return mDataSet ? HandleCompletedWorkOrder(order, mDataSet) : ZData::DataError::NoError;
}
