/*
 * Takes points from a live stream into a data set, splits them into frames, and replays recorded
 * points through a window of changing size. Stream events append to mReceivingSegment. While
 * frames are double buffered, that segment is the last of mSegments, and mCompletedSegment stands
 * outside the list and takes over each whole frame at its end. Replay moves no data: it only
 * changes mReplayDataSize, the number of leading points shown. Segment pointers and window size
 * change under the write lock, which is released before listeners are told.
 */
#include "DataSets/ZDataSet.h"

#include "DataSets/ZDataSegment.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataNotifications.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataReplayControl.h"
#include "Sources/IDataSetContainer.h"
#include "Storage/ZIntervalCache.h"
#include "Threads/ZRecursiveReadWriteLock.h"
#include "Zelka/IDataStreamProvider.h"

#include <algorithm>

using ZData::DataError;
using Action = ZData::DataValueChangeAction;

namespace {

// The largest quint32 marks a missing index. Test for it before adding one to a search result,
// because the sum would wrap round to 0.
constexpr quint32 kNoIndex = 0xFFFFFFFFu;
// Goes with points appended while mPreviewPhase is set; points appended at other times get 0.
constexpr unsigned int kPreviewAttribute = 0x400u;
// Keeps rounding noise from deciding on which side of a time limit a point falls.
constexpr double kTimeTolerance = 1e-9;

using NewDataDelegate =
    ZTwoArgDelegate<ZDataSet, ZDataSet, Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs&>;
using BurstDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, Zelka::IZelka&, Zelka::MeasurementEventArgs&>;
using ReplayDelegate =
    ZTwoArgDelegate<ZDataSet, ZDataSet, ZData::IDataReplayControl&, ZData::ZDataReplayTimeUpdatedEventArgs&>;

// The points are read as one array of doubles, time and value in turn.
static_assert(sizeof(ZPointEx<double>) == 2 * sizeof(double), "points must be two packed doubles");

// The independent interval storage of a segment, or null.
ZIntervalCache* IntervalStorage(const ZDataSegment* segment)
{
    if (!segment)
        return nullptr;
    IDataStorage* storage = segment->GetIndependentStorage();
    if (!storage || storage->GetStorageType() != ZData::DataStorageType::IntervalCache)
        return nullptr;
    return dynamic_cast<ZIntervalCache*>(storage);
}

// The value at index through the listed segment holding it; false when it is not a usable time.
bool ReadTime(const ZDataSegment* segment, unsigned int index, double& time)
{
    ZDataValue value;
    // On failure the caller's time stays as it was, so the result has to be tested before the time
    // is used.
    if (!segment || segment->GetIndependentVarAtIndex(index, value) != DataError::NoError || !value.IsValid())
        return false;
    time = value.GetValue();
    return true;
}

} // namespace

// ---- the data stream ----

void ZDataSet::ConnectToProvider(Zelka::IDataStreamProvider* provider)
{
    // A null provider leaves an existing connection in place; only a real one replaces it.
    if (!provider)
        return;
    // Dropping the old subscriptions first keeps a second connect to the same provider from
    // delivering every batch twice.
    DisconnectFromProvider();
    mDataStreamProvider = provider;
    provider->NewData.Subscribe(NewDataDelegate(this, &ZDataSet::OnNewData));
    provider->BurstStarted.Subscribe(BurstDelegate(this, &ZDataSet::OnBurstStarted));
    provider->BurstDone.Subscribe(BurstDelegate(this, &ZDataSet::OnBurstDone));
    provider->DefaultDataValue.Subscribe(NewDataDelegate(this, &ZDataSet::OnSetDefaultDataValue));
}

void ZDataSet::DisconnectFromProvider()
{
    if (Zelka::IDataStreamProvider* provider = mDataStreamProvider) {
        // The delegates are built anew here, so each must name the same object and method as its
        // partner in ConnectToProvider to be found. A new subscription there needs its counterpart
        // here.
        provider->NewData.Unsubscribe(NewDataDelegate(this, &ZDataSet::OnNewData));
        provider->BurstStarted.Unsubscribe(BurstDelegate(this, &ZDataSet::OnBurstStarted));
        provider->BurstDone.Unsubscribe(BurstDelegate(this, &ZDataSet::OnBurstDone));
        provider->DefaultDataValue.Unsubscribe(NewDataDelegate(this, &ZDataSet::OnSetDefaultDataValue));
        mDataStreamProvider = nullptr;
    }
    // This runs even with no provider connected, so the time limit set by a kept sample never
    // carries over to the next stream.
    mLastKeptDependentValue.SetEmpty();
    mLastKeptIndependentValue.SetEmpty();
}

void ZDataSet::OnNewData(Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs& args)
{
    const ZPointEx<double>* points = args.mPoints;
    // A null point array counts as an empty batch. The rest still runs, so a pending interval
    // restart is carried out even then.
    const unsigned int count = points ? args.mCount : 0;

    // Which points to take: none at or before a sample kept by hand, none after the stop time.
    const bool keptSample = mLastKeptIndependentValue.IsValid();
    const double keptTime = mLastKeptIndependentValue.GetValue();
    unsigned int first = 0;
    unsigned int accepted = 0;
    bool stopTimeReached = false;
    for (unsigned int i = 0; i < count; ++i) {
        // The offset holds the negated zero point, see SetTimeZeroOffset, so adding it gives the
        // time relative to that zero.
        const double t = points[i].x + mTimeZeroOffset;
        // With a kept time of 2, a stop time of 5, no offset and times 1 to 6, points 1 and 2 move
        // first to index 2, points 3, 4 and 5 give accepted = 3, and 6 ends the loop. The count
        // restarts at a skipped point because the append below takes one unbroken run.
        if (keptSample && ZDoubleHelper::Compare(t, keptTime, kTimeTolerance) <= 0) {
            first = i + 1;
            accepted = 0;
            continue;
        }
        const int c = ZDoubleHelper::Compare(t, mStopTime, kTimeTolerance);
        if (c > 0) {
            stopTimeReached = true;
            break;
        }
        // A point exactly at the stop time is still stored, but it already counts as reaching it.
        if (c == 0)
            stopTimeReached = true;
        ++accepted;
    }

    bool restartInterval = false;
    // The request is used up by the first batch whatever the storage type, but only interval
    // storage is cleared for it.
    if (mRestartIntervalOnData) {
        mRestartIntervalOnData = false;
        if (IntervalStorage(mReceivingSegment)) {
            ClearAllData();
            restartInterval = true;
        }
    }

    ZRecursiveWriteLocker locker(mLock);
    ZDataSegment* segment = mReceivingSegment;
    if (!segment)
        return;
    // The new interval is set after the old points are gone and before the first new one is
    // appended, so one spacing holds for the whole stretch.
    if (restartInterval && mContainer)
        if (ZIntervalCache* interval = IntervalStorage(segment))
            interval->SetInterval(mContainer->GetRegularInterval());
    // The first new index: after every listed point, also in a resumed stretch or a restarted set.
    const unsigned int before = _GetDataSize(true);
    DataError::Enum result = DataError::NoError;
    if (accepted > 0) {
        double* begin = const_cast<double*>(&points[first].x);
        // Time and value alternate, so three accepted points span six doubles, and the stride of 2
        // passed below steps from one point to the next.
        double* end = begin + 2 * accepted;
        result = segment->AppendRawDataRange(begin, end, int(accepted), 2, mPreviewPhase ? kPreviewAttribute : 0u);
    }
    const quint32 last = segment->GetEndIndex();
    // Released before the error, the change and the stop time are reported, so handlers do not run
    // under this lock.
    locker.unlock();

    // A full disk is told to the measurement as every writer tells it.
    if (result != DataError::NoError)
        ReportStorageError(result);
    // With 100 points before and 3 appended, the event covers 100 to 102. If nothing was added,
    // last is still 99, below before, and no event goes out.
    if (last != kNoIndex && before <= last) {
        ZData::ZDataChangedEventArgs changed(before, last, Action::Appended, true, OwnerSwitching());
        RaiseDataChanged(changed);
    }
    // The flag limits the report to one, although later batches past the stop time set
    // stopTimeReached again.
    if (stopTimeReached && !mStopTimeReported && mContainer) {
        mStopTimeReported = true;
        mContainer->_NotifyReceivedStopTime();
    }
}

void ZDataSet::OnSetDefaultDataValue(Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs& args)
{
    // The default comes from the value of the first point, its time being ignored; an empty event
    // gives 0, not an empty value.
    if (args.mPoints && args.mCount > 0)
        mDefaultDataValue = ZDataValue(args.mPoints[0].y);
    else
        mDefaultDataValue = ZDataValue(0.0);
}

void ZDataSet::OnBurstStarted(Zelka::IZelka&, Zelka::MeasurementEventArgs&) { StartDataFrame(); }

void ZDataSet::OnBurstDone(Zelka::IZelka&, Zelka::MeasurementEventArgs&) { EndDataFrame(); }

void ZDataSet::SetTimeZeroOffset(double offset)
{
    // Stored with its sign turned: an offset of 2.5 becomes -2.5, so a point at 3.0 is compared as
    // 0.5. Sets whose independent variable is not time ignore the call.
    if (mIndependentVariableType == ZData::IndependentVariableType::Time)
        mTimeZeroOffset = -offset;
}

// ---- frames ----

void ZDataSet::StartDataFrame()
{
    mInFrame = true;
    ZRecursiveWriteLocker locker(mLock);
    if (!mReceivingSegment)
        return;
    // Equal pointers mean no second buffer yet. The first frame makes one, and later frames reuse
    // the pair.
    if (mReceivingSegment == mCompletedSegment) {
        // A segment that cannot be made leaves the frames unbuffered.
        if (ZDataSegment* completed = CreateLikeSegment(mCompletedSegment)) {
            completed->SetStartIndex(0);
            mCompletedSegment = completed;
        }
    }
    if (mContainer)
        if (ZIntervalCache* interval = IntervalStorage(mReceivingSegment))
            if (interval->GetRegularInterval() != mContainer->GetRegularInterval())
                interval->SetInterval(mContainer->GetRegularInterval());
    // The frame clears the segment itself, so a restart still pending would only wipe its first
    // points again in OnNewData.
    mRestartIntervalOnData = false;
    mReceivingSegment->ClearAllData();
    ++mFrameCount;
    mReceivingSegment->SetFrameNumber(mFrameCount);
    locker.unlock();
    if (DataSetFrameStarted.HasDelegates())
        DataSetFrameStarted.Raise(*this);
}

ZDataSegment* ZDataSet::CreateLikeSegment(const ZDataSegment* model)
{
    // Copies the kinds of storage, not the points. If the container's regular interval has changed
    // since the model was made, the new segment follows the container. Null tells the caller to go
    // on without a second buffer.
    if (!model || !model->GetDependentStorage() || !model->GetIndependentStorage())
        return nullptr;
    IDataStorage* dependent = ZDataRepository::CreateDataStorageFromStorage(model->GetDependentStorage());
    IDataStorage* independent = nullptr;
    const ZIntervalCache* interval = IntervalStorage(model);
    if (interval && mContainer && interval->GetRegularInterval() != mContainer->GetRegularInterval())
        independent = ZDataRepository::CreateIntervalDataStorage(mContainer->GetRegularInterval());
    else
        independent = ZDataRepository::CreateDataStorageFromStorage(model->GetIndependentStorage());
    if (!dependent || !independent) {
        // One of the two may have been made; deleting the null one has no effect.
        delete dependent;
        delete independent;
        return nullptr;
    }
    return CreateSegment(dependent, independent);
}

void ZDataSet::EndDataFrame()
{
    mInFrame = false;
    {
        ZRecursiveWriteLocker locker(mLock);
        if (mReceivingSegment != mCompletedSegment && mCompletedSegment && !mSegments.isEmpty()) {
            // The two segments swap roles: the frame just received becomes the completed one.
            ZDataSegment* received = mSegments.takeLast();
            // The former completed segment goes last in the list and receives the next frame. Its
            // old points stay until StartDataFrame clears them.
            mSegments.append(mCompletedSegment);
            mCompletedSegment = received;
            mReceivingSegment = mSegments.last();
            AdjustSegmentIndexes();
            // AdjustSegmentIndexes works on the list, and the completed segment has just left it,
            // so its indexes are set to start at 0 here.
            mCompletedSegment->SetStartIndex(0);
        }
    }
    if (DataSetFrameEnded.HasDelegates())
        DataSetFrameEnded.Raise(*this);
}

void ZDataSet::StopDoubleBuffering()
{
    ZRecursiveWriteLocker locker(mLock);
    if (mReceivingSegment == mCompletedSegment || !mCompletedSegment || mSegments.isEmpty())
        return;
    // A partly received frame is dropped; the last complete one becomes the set's data.
    ZDataSegment* partial = mSegments.takeLast();
    mSegments.append(mCompletedSegment);
    // Equal pointers again mark the unbuffered state, and must do so before the partial segment
    // they no longer name is deleted.
    mReceivingSegment = mCompletedSegment;
    delete partial;
    AdjustSegmentIndexes();
}

// ---- replay ----

void ZDataSet::StartDataReplay(ZData::IDataReplayControl* control)
{
    if (!control || mReplaying || mIndependentVariableType != ZData::IndependentVariableType::Time)
        return;
    {
        // Readers on other threads see the window appear whole.
        ZRecursiveWriteLocker locker(mLock);
        mReplayControl = control;
        // Replay begins with all points visible and the time of the last one; an empty set leaves
        // the replay time empty.
        mReplayDataSize = _GetDataSize(true);
        mReplayTime.SetEmpty();
        ZDataValue last;
        if (ZDataSegment* segment = mReplayDataSize > 0 ? FindSegment(mReplayDataSize - 1) : nullptr)
            if (segment->GetIndependentVarAtIndex(mReplayDataSize - 1, last) == DataError::NoError)
                mReplayTime = last;
        mReplaying = true;
        mUpdating = true;
    }
    control->ReplayTimeUpdatedEvent.Subscribe(ReplayDelegate(this, &ZDataSet::OnReplayTimeUpdated));
}

void ZDataSet::OnReplayTimeUpdated(ZData::IDataReplayControl&, ZData::ZDataReplayTimeUpdatedEventArgs& args)
{
    if (!mReplaying)
        return;
    mReplayTime = args.mReplayTime;
    const double time = mReplayTime.GetValue();
    const quint32 oldSize = mReplayDataSize;

    ZRecursiveReadLocker reader(mLock);
    const unsigned int full = _GetDataSize(true);
    double firstTime = 0.0;
    double lastTime = 0.0;
    // The two ends are settled by comparison, since a nearest point search alone would not tell a
    // time outside the data from one at its edge.
    const bool beforeFirst = !mSegments.isEmpty()
        && ReadTime(mSegments.first(), mSegments.first()->GetStartIndex(), firstTime)
        && ZDoubleHelper::Compare(time, firstTime, kTimeTolerance) < 0;
    const bool afterLast = !beforeFirst && oldSize < full && full > 0
        && ReadTime(FindSegment(full - 1), full - 1, lastTime)
        && ZDoubleHelper::Compare(time, lastTime, kTimeTolerance) > 0;
    // The read lock is given up before the write lock below is requested by the same thread.
    reader.unlock();

    quint32 newSize = oldSize;
    if (beforeFirst) {
        newSize = 0;
    } else if (afterLast) {
        newSize = full;
    } else {
        const quint32 c = _GetIndexOfNearestIndependentValue(mReplayTime, false, true, true);
        // Without a match the window stays as it is.
        if (c == kNoIndex)
            return;
        newSize = c + 1;
    }
    if (newSize == oldSize)
        return;
    {
        ZRecursiveWriteLocker writer(mLock);
        mReplayDataSize = newSize;
    }
    // The window has changed before anyone is told, so handlers read what they are told of.
    const bool shrank = newSize < oldSize;
    // From 10 points down to 7, indexes 7 to 9 are reported as deleted; from 7 up to 10, the same
    // 7 to 9 are reported as appended. The points themselves stay in storage.
    ZData::ZDataChangedEventArgs changed(shrank ? newSize : oldSize, shrank ? oldSize - 1 : newSize - 1,
                                         shrank ? Action::Deleted : Action::Appended, false, false, false, true);
    RaiseDataChanged(changed);
}

void ZDataSet::StopDataReplay()
{
    if (!mReplaying)
        return;
    // Unsubscribing comes first so that no further time update arrives while the window is being
    // taken down.
    if (mReplayControl)
        mReplayControl->ReplayTimeUpdatedEvent.Unsubscribe(ReplayDelegate(this, &ZDataSet::OnReplayTimeUpdated));
    quint32 oldSize = 0;
    unsigned int full = 0;
    {
        ZRecursiveWriteLocker locker(mLock);
        mReplayControl = nullptr;
        full = _GetDataSize(true);
        oldSize = mReplayDataSize;
        mReplaying = false;
        mUpdating = false;
        mReplayTime.SetEmpty();
        mReplayDataSize = 0;
    }
    // The points hidden until now are announced as appended: a window of 40 out of 100 gives 40 to
    // 99.
    if (oldSize < full) {
        ZData::ZDataChangedEventArgs changed(oldSize, full - 1, Action::Appended, false, false, false, true);
        RaiseDataChanged(changed);
    }
}

void ZDataSet::ReevaluateReplayDataSize()
{
    if (!mReplaying)
        return;
    // An empty time means it has to be fetched from the control; if it is still empty afterwards,
    // the window keeps its size.
    if (mReplayTime.IsEmpty() && mReplayControl)
        mReplayTime = ZDataValue(mReplayControl->GetCurrentReplayTime());
    if (mReplayTime.IsEmpty())
        return;
    ZRecursiveWriteLocker locker(mLock);
    const quint32 c = _GetIndexOfNearestIndependentValue(mReplayTime, false, false, true);
    // A computed time storage answers indexes past its end for later times: the window never exceeds the points.
    const unsigned int full = _GetDataSize(true);
    // Index 120 in a set of 100 points gives a window of 100, and no match gives 0. No change
    // event is raised here, unlike in OnReplayTimeUpdated.
    mReplayDataSize = c == kNoIndex ? 0 : std::min<unsigned int>(c + 1, full);
}

void ZDataSet::UpdateReplayTime()
{
    if (!mReplaying)
        return;
    // Emptying the time forces ReevaluateReplayDataSize to ask the control for the current one
    // instead of using the last reported.
    mReplayTime.SetEmpty();
    ReevaluateReplayDataSize();
}
