/*
 * Builds, tears down, names, filters and copies a data set, and holds the helpers that report its
 * changes. The constructor wraps a storage pair in one segment, which is listed, receives new data
 * and counts as completed at once; FindSegment later maps a data-set index to a segment through
 * start indexes that must follow the list order. Names and times of runs live in the run parameter
 * control, so a run's rename goes there first and comes back as an event. CopyDataSet and
 * NotifyLinkedSegmentDeleted change the segment list under mLock, and CopyDataSet releases it
 * before raising its event.
 */
#include "DataSets/ZDataSet.h"

#include "DataSets/ZDataSegment.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataNotifications.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSetContainer.h"
#include "Statistics/ZDataStats.h"
#include "Symbols/ZDataSymbol.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <QVariant>

using ZData::DataError;
using DataGroup = ZData::DataParameter::DataGroup;

namespace {

using TimerDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, ZTimer&, ZTimerElapsedEventArgs&>;
using RunNameDelegate = ZTwoArgDelegate<ZDataSet, ZDataSet, ZData::IDataParameterControl&,
                                        ZData::ZDataParameterValueChangedEventArgs&>;

// The data group of calibration runs.
constexpr int kCalibrationRunGroup = 1536;

} // namespace

// ---- construction and destruction ----

ZDataSet::ZDataSet(const ExperimentUID& id, const unsigned int& groupNumber, DataGroup::Enum group, bool readOnly,
                   ZData::IndependentVariableType::Enum type, IDataStorage* independent, IDataStorage* dependent,
                   IDataSetContainer* container)
    : mSetID(id), mDataGroupNumber(groupNumber), mDataGroup(group), mContainer(container),
      mIndependentVariableType(type), mReadOnly(readOnly)
{
    // Nothing called before the lock is created at the end may take it, since mLock is still null
    // until then. CreateSegment only walks the list, which is empty here, so the first segment
    // starts at index 0.
    CommonConstruction();
    ZDataSegment* segment = CreateSegment(dependent, independent);
    mSegments.append(segment);
    mReceivingSegment = segment;
    mCompletedSegment = segment;
    if (mDataGroup != DataGroup::None)
        if (ZData::IDataParameterControl* control = ZData::RunParameterControl())
            control->RunNameChanged.Subscribe(RunNameDelegate(this, &ZDataSet::OnRunNameChanged));
    mLock = new ZRecursiveReadWriteLock;
}

// Leaves the segment list empty and both segment pointers null, so code that runs before the set
// is filled has to cope with having no receiving segment.
ZDataSet::ZDataSet(IDataSetContainer* container) : mSetID(ZData::NullSetID), mContainer(container)
{
    CommonConstruction();
    mLock = new ZRecursiveReadWriteLock;
}

void ZDataSet::CommonConstruction()
{
    mStopTime = ZData::MaxTimeValue;
    mDeletePreviewTimer.SetInterval(0);
    // The timer is configured but left stopped, so creating a set schedules no deletion of preview
    // data.
    mDeletePreviewTimer.Stop();
    mDeletePreviewTimer.Elapsed.Subscribe(TimerDelegate(this, &ZDataSet::OnDeletePreviewDataTimer));
}

// The order matters: the timer is silenced first, listeners hear of the deletion while segments,
// symbol and lock still exist, and only then is the data freed.
ZDataSet::~ZDataSet()
{
    mDeletePreviewTimer.Stop();
    mDeletePreviewTimer.Elapsed.Unsubscribe(TimerDelegate(this, &ZDataSet::OnDeletePreviewDataTimer));
    if (DataSetDeleted.HasDelegates()) {
        ZData::ZDataSetDeletedEventArgs args(mSetID, this, false);
        DataSetDeleted.Raise(*this, args);
    }
    DisconnectFromProvider();
    if (ZData::IDataParameterControl* control = ZData::RunParameterControl())
        control->RunNameChanged.Unsubscribe(RunNameDelegate(this, &ZDataSet::OnRunNameChanged));

    // The completed segment may be the receiving one, a listed one or a separate one. Only a
    // separate one is deleted here; the others are covered by the list, and deleting them here as
    // well would free them twice.
    if (mCompletedSegment != mReceivingSegment && !mSegments.contains(mCompletedSegment))
        delete mCompletedSegment;
    mCompletedSegment = nullptr;
    mReceivingSegment = nullptr;
    qDeleteAll(mSegments);
    mSegments.clear();

    mSetID = ZData::NullSetID;
    qDeleteAll(mUndoStack);
    mUndoStack.clear();
    delete mStatistics;
    mStatistics = nullptr;

    // The lock outlives the segments because they hold this set as their owner, and
    // NotifyLinkedSegmentDeleted takes the lock.
    delete mKeepWindow;
    delete mLock;
    delete mSymbol;
}

ZDataSegment* ZDataSet::CreateSegment(IDataStorage* dependent, IDataStorage* independent)
{
    auto* segment = new ZDataSegment(dependent, independent, this);
    // After the last listed index; an empty segment covers none.
    quint32 start = 0;
    // With listed sizes 100 and 50 the new segment starts at 150. The caller must append it before
    // creating the next one, or both get the same start.
    for (ZDataSegment* listed : mSegments)
        start += listed->GetSize();
    segment->SetStartIndex(start);
    return segment;
}

// Searches the list in order and trusts the stored start indexes, so they must be adjusted after
// any change in the size or order of segments. Returns null for an index past the data.
ZDataSegment* ZDataSet::FindSegment(unsigned int index) const
{
    // kNoIndex is also the start index of a segment that has not been placed yet, so without this
    // test such a segment could match it.
    if (index == ZDataSegment::kNoIndex)
        return nullptr;
    for (ZDataSegment* segment : mSegments) {
        const quint32 start = segment->GetStartIndex();
        // Subtracting after the start check cannot wrap below zero, and it avoids computing start
        // + size, which could overflow. A segment with start 100 and size 50 matches 149 (49 < 50)
        // but not 150, and an empty segment matches nothing.
        if (start <= index && index - start < segment->GetSize())
            return segment;
    }
    return nullptr;
}

// Drops a segment whose linked source is gone. A listed segment is destroyed in here, so the
// caller must not touch the reference afterwards.
void ZDataSet::NotifyLinkedSegmentDeleted(ZDataSegment& segment)
{
    ZRecursiveWriteLocker locker(mLock);
    const bool listed = mSegments.removeOne(&segment);
    if (mReceivingSegment == &segment) {
        // Compared before the receiving pointer moves, because afterwards it could no longer be
        // seen that both pointers named the same segment.
        const bool same = mCompletedSegment == mReceivingSegment;
        mReceivingSegment = mSegments.isEmpty() ? nullptr : mSegments.last();
        if (same)
            mCompletedSegment = mReceivingSegment;
    }
    if (listed)
        delete &segment;
    // Removal leaves a gap in the numbering: with sizes 100, 50 and 20, dropping the second leaves
    // the third at start 150 although only 100 values now precede it.
    AdjustSegmentIndexes();
}

// ---- change reports ----

bool ZDataSet::OwnerSwitching() const { return mContainer && mContainer->_IsSwitchingFromPreStartMode(); }

void ZDataSet::RaiseDataChanged(ZData::ZDataChangedEventArgs& args)
{
    DataSetValuesChanged.Raise(*this, args);
    DataValuesChanged.Raise(*this, args);
}

void ZDataSet::NotifyDataChanged(quint32 first, quint32 last, quint32 action)
{
    ZData::ZDataChangedEventArgs args(first, last, action, false, OwnerSwitching());
    RaiseDataChanged(args);
}

// Hands the error back unchanged, so a writer can wrap its result in this call and return it
// directly. Other errors pass through without a notice.
DataError::Enum ZDataSet::ReportStorageError(DataError::Enum error)
{
    if ((error == DataError::FileSystemError || error == DataError::StorageBufferOverflow) && mContainer)
        mContainer->_NotifyStorageOverflow();
    return error;
}

void ZDataSet::NotifyStopTimeReached()
{
    if (!mContainer || mStopTimeReported)
        return;
    // Set before the container is called, so a nested call made from that notice returns at once.
    // Without a container the flag stays clear.
    mStopTimeReported = true;
    mContainer->_NotifyReceivedStopTime();
}

// ---- identity and state ----

ExperimentUID ZDataSet::GetSetID() const { return mSetID; }

bool ZDataSet::IsDataSetReadOnly() const { return mReadOnly; }

bool ZDataSet::IsDataSetARun() const { return mDataGroup == DataGroup::Run; }

bool ZDataSet::IsDataSetVisible() const { return true; }

ZData::IDataMeasurement* ZDataSet::GetContainingMeasurement() const
{
    return mContainer ? mContainer->GetDataMeasurementInterface() : nullptr;
}

// The set implements the read, filter and info interfaces itself, so these pointers live exactly
// as long as the set and must not be deleted by the caller.
ZData::IDataRead* ZDataSet::GetDataRead() { return this; }

ZData::IDataReadFilter* ZDataSet::GetDataFilter() { return this; }

ZData::IDataInfo* ZDataSet::GetDataInfo() { return this; }

ZData::IndependentVariableType::Enum ZDataSet::GetIndependentVariableType() const
{
    return mIndependentVariableType;
}

bool ZDataSet::IsSampled() const { return mContainer && mContainer->IsSampled(); }

double ZDataSet::GetSampleRate() const { return mContainer ? mContainer->GetSampleRate(mSetID) : 0.0; }

bool ZDataSet::IsCollectingData() const { return mCollecting; }

bool ZDataSet::IsDataSetUpdating() const { return mUpdating; }

bool ZDataSet::IsReplayingData() const { return mReplaying; }

bool ZDataSet::IsCollectingPreviewData() const
{
    // Needs both conditions: a container replaying in recording mode and a set that is collecting
    // at the moment.
    return mContainer && mContainer->IsReplayingInRecordingMode() && mCollecting;
}

DataGroup::Enum ZDataSet::GetDataGroup() const { return mDataGroup; }

unsigned int ZDataSet::GetDataGroupNumber() const { return mDataGroupNumber; }

quint64 ZDataSet::GetFrameCount() const { return mFrameCount; }

ZData::RecordingMode::Enum ZDataSet::GetRecordingMode() const
{
    ZData::IDataParameterControl* control = ZData::RunParameterControl();
    if (mDataGroup != DataGroup::Run || !control)
        return ZData::RecordingMode::None;
    // The run is looked up by set ID rather than taken from mDataGroupNumber; 0 means that no run
    // corresponds to the set.
    const unsigned int run = control->GetCorrespondingRunNumber(mSetID);
    if (run == 0)
        return ZData::RecordingMode::None;
    QVariant value;
    control->GetRunParameterValue(value, run, ZData::DataParameter::RecordingMode);
    return ZData::RecordingMode::Enum(value.toInt());
}

bool ZDataSet::IsSaved() const
{
    return mSetID != ZData::AutoSetID && int(mDataGroup) != kCalibrationRunGroup;
}

ZAggregateDataSet* ZDataSet::GetAggregateDataSet() { return nullptr; }

// ---- names ----

QString ZDataSet::GetName() const
{
    // For a run the parameter control has the first say, and mName is used only when there is no
    // control or its name is empty. Renaming a run through the control therefore leaves mName as
    // it was.
    if (mDataGroup == DataGroup::Run) {
        if (ZData::IDataParameterControl* control = ZData::RunParameterControl()) {
            QVariant value;
            control->GetRunParameterValue(value, mDataGroupNumber, ZData::DataParameter::RunName);
            const QString runName = value.toString();
            if (!runName.isEmpty())
                return runName;
        }
        return mName;
    }
    if (int(mDataGroup) == kCalibrationRunGroup) {
        ZData::IRepository* repository = ZData::Repository();
        const QString name = repository ? repository->GetCalibrationRunName() : QString(QLatin1String(ZData::kCalibrationRunName));
        // The group number replaces the placeholder in base 10 without padding: "Cal %1" with
        // number 3 gives "Cal 3". A name without the placeholder is used as it stands, since arg()
        // would have nothing to replace.
        return name.contains(QLatin1String("%1")) ? name.arg(mDataGroupNumber, 0, 10) : name;
    }
    return mName;
}

// Takes one of three paths: sets that are not runs store the name here, runs with a parameter set
// pass it to the control, and other runs store it only when a user-entered measurement tracks
// runs. In the remaining cases the call changes nothing.
void ZDataSet::SetName(const QString& name)
{
    if (mDataGroup != DataGroup::Run) {
        _SetName(name);
        return;
    }
    ZData::IDataParameterControl* control = ZData::RunParameterControl();
    if (control && control->RunParameterSetExists(mDataGroupNumber)) {
        // The new name comes back through OnRunNameChanged.
        QVariant value(name);
        control->SetRunParameterValue(mDataGroupNumber, ZData::DataParameter::RunName, value);
        return;
    }
    ZData::IDataMeasurement* measurement = GetContainingMeasurement();
    if (measurement && measurement->GetDataSourceType() == ZData::DataSourceType::UserEnteredDataMeasurement
        && measurement->DataSetsTrackRuns())
        _SetName(name);
}

void ZDataSet::_SetName(const QString& name)
{
    // An unchanged name raises no events, which also ends a loop in which a listener sets the same
    // name again.
    if (name == mName)
        return;
    mName = name;
    ZData::ZDataSetNameChangedEventArgs args(name);
    DataSetNameChanged.Raise(*this, args);
    if (ZData::IDataMeasurement* measurement = GetContainingMeasurement()) {
        ZData::ZDataSetUndeletedEventArgs recovered(mSetID, this);
        measurement->DataSetRecoveredEvent.Raise(*measurement, recovered);
    }
}

void ZDataSet::OnRunNameChanged(ZData::IDataParameterControl&, ZData::ZDataParameterValueChangedEventArgs& args)
{
    // The control reports renames of other rows too, so both the group and the row must match this
    // set.
    if (args.GetDataGroup() != mDataGroup || args.GetRowID() != mSetID)
        return;
    // The new name is taken from the event and mName is not touched, because GetName asks the
    // control for the name of a run.
    ZData::ZDataSetNameChangedEventArgs named(args.GetNewValue().toString());
    DataSetNameChanged.Raise(*this, named);
    if (ZData::IDataMeasurement* measurement = GetContainingMeasurement()) {
        ZData::ZDataSetUndeletedEventArgs recovered(mSetID, this);
        measurement->DataSetRecoveredEvent.Raise(*measurement, recovered);
    }
}

// ---- start and stop time ----

void ZDataSet::SetStartTimeToUse(const ZDateTime& time) { mStartTimeToUse = time; }

namespace {

// A run set's time parameter; invalid for other sets or when the run has none.
ZDateTime RunTime(DataGroup::Enum group, unsigned int run, const ExperimentUID& parameter)
{
    // The value is fetched on each call and nothing is cached, so a changed run parameter shows at
    // the next request.
    ZData::IDataParameterControl* control = ZData::RunParameterControl();
    if (group == DataGroup::Run && control) {
        QVariant value;
        control->GetRunParameterValue(value, run, parameter);
        if (value.isValid())
            return ZDateTime(value.toDateTime());
    }
    return ZDateTime();
}

} // namespace

ZDateTime ZDataSet::GetStartTime() const
{
    // A valid time given through SetStartTimeToUse wins over the run parameter, also for sets that
    // are not runs. Setting an invalid time brings the parameter back into use.
    if (mStartTimeToUse.IsValid())
        return mStartTimeToUse;
    return RunTime(mDataGroup, mDataGroupNumber, ZData::DataParameter::RunStartTime);
}

ZDateTime ZDataSet::GetStopTime() const
{
    return RunTime(mDataGroup, mDataGroupNumber, ZData::DataParameter::RunStopTime);
}

// ---- symbol and token ----

ZDataSymbol* ZDataSet::GetDataSetSymbol()
{
    // The symbol is created at the first request, so even asking for the colour alone through
    // GetDataSetColor creates and keeps one. The set owns the returned pointer.
    if (!mSymbol) {
        mSymbol = new ZDataSymbol;
        mSymbol->SetShape(ZDataSymbol::NextShapeOnly());
        // Without an owner the colour comes from the standard sequence.
        if (mContainer && mContainer->GetUsePreferredColor())
            mSymbol->SetColor(mContainer->GetNewDataSetColor());
        else
            mSymbol->SetColor(ZDataSymbol::NextColorOnly());
    }
    return mSymbol;
}

void ZDataSet::SetDataSetSymbol(const ZDataSymbol& symbol)
{
    if (mSymbol && *mSymbol == symbol)
        return;
    // An existing symbol is overwritten in place, so pointers handed out earlier by
    // GetDataSetSymbol stay valid and show the new look.
    if (mSymbol)
        *mSymbol = symbol;
    else
        mSymbol = new ZDataSymbol(symbol);
    ZData::ZDataSymbolChangedEventArgs args(*mSymbol);
    DataSymbolChanged.Raise(*this, args);
}

ZColor ZDataSet::GetDataSetColor() { return GetDataSetSymbol()->GetColor(); }

ZDataToken ZDataSet::GetDataToken() const
{
    ZDataToken token = mContainer ? mContainer->GetDataToken() : ZDataToken();
    // The container's token names the source and the set ID is added to it, giving the pair that
    // IsSameSet compares. Without a container a default token carries the set ID alone, and
    // IsSameSet then answers false.
    token.SetDataSetID(mSetID);
    return token;
}

bool ZDataSet::IsSameSet(const ZDataToken& token) const
{
    return mContainer && token.GetDataSourceID() == mContainer->GetID() && token.GetDataSetID() == mSetID;
}

// ---- data filters ----

bool ZDataSet::HasDataFilter() const { return mDataFilterMode != 0; }

unsigned int ZDataSet::GetDataFilterMode() const { return mDataFilterMode; }

// Stores the filter and tells the container, without changing any data. Mode 0 means no filter
// even when entries are given, because HasDataFilter looks at the mode alone.
void ZDataSet::SetDataFilter(unsigned int mode, const QList<unsigned int>& entries)
{
    mDataFilterMode = mode;
    mDataFilter = entries;
    if (mContainer)
        mContainer->_NotifyDataReadFilterChanged(mSetID);
}

unsigned int ZDataSet::GetDataFilter(QList<unsigned int>& entries) const
{
    entries = mDataFilter;
    return mDataFilterMode;
}

void ZDataSet::SetTrialDataFilter(unsigned int mode, const QVector<unsigned int>& entries)
{
    // Trial filters share mode and entries with the plain filter, so setting either one replaces
    // the other.
    SetDataFilter(mode, entries.toList());
}

unsigned int ZDataSet::GetTrialDataFilter(QVector<unsigned int>& entries) const
{
    entries = mDataFilter.toVector();
    return mDataFilterMode;
}

void ZDataSet::ClearDataFilter()
{
    mDataFilterMode = 0;
    mDataFilter.clear();
    if (mContainer)
        mContainer->_NotifyDataReadFilterChanged(mSetID);
}

// ---- copying ----

void ZDataSet::CopyDataSet(const ZDataSet& source, ExperimentUID id, bool copySymbol, bool copyGroupNumber,
                           bool copyName)
{
    // Copying a set onto itself would clear the very data it is about to read.
    if (&source == this)
        return;
    mSetID = id;
    mDataGroup = source.mDataGroup;
    if (copyGroupNumber)
        mDataGroupNumber = source.mDataGroupNumber;
    if (copyName)
        mName = source.mName;
    mIndependentVariableType = source.mIndependentVariableType;
    mReadOnly = source.mReadOnly;
    // The copy starts idle even when the source is collecting or updating at this moment.
    mCollecting = false;
    mUpdating = false;
    mDataStreamProvider = nullptr;
    // The statistics belong to the values held before the copy, so they are dropped; null means
    // there are none.
    delete mStatistics;
    mStatistics = nullptr;

    if (copySymbol && source.mSymbol) {
        if (mSymbol)
            *mSymbol = *source.mSymbol;
        else
            mSymbol = new ZDataSymbol(*source.mSymbol);
    }

    // Held until every segment is cloned, so the source's segment list stays the same while it is
    // walked.
    ZRecursiveReadLocker sourceLocker(source.mLock);
    if (source.mSegments.isEmpty())
        return;
    ZDataSegment* kept = nullptr;
    // Raises DataSetCleared, so it runs before this set's write lock is taken.
    if (!mSegments.isEmpty())
        ClearAllData();
    ZRecursiveWriteLocker locker(mLock);
    // Taken off the list so that it does not stand in front of the copies. On an empty list,
    // source segments of 100 and 50 values get the starts 0 and 100.
    if (!mSegments.isEmpty())
        kept = mSegments.takeLast();
    int appended = 0;
    for (ZDataSegment* segment : source.mSegments) {
        IDataStorage* independent = segment->GetIndependentStorage() ? segment->GetIndependentStorage()->Clone()
                                                                     : nullptr;
        IDataStorage* dependent = segment->GetDependentStorage() ? segment->GetDependentStorage()->Clone() : nullptr;
        // Each clone must be listed before the next CreateSegment call, which adds up the sizes in
        // the list. The storages are clones, so later edits to either set do not reach the other.
        mSegments.append(CreateSegment(dependent, independent));
        ++appended;
    }
    sourceLocker.unlock();
    bool report = false;
    if (appended == 0 && kept) {
        mSegments.append(kept);
    } else {
        delete kept;
        report = _GetDataSize(true) > 0 && DataSetValuesChanged.HasDelegates();
    }
    // Before anything is told: the kept segment may have been receiving.
    mReceivingSegment = mSegments.isEmpty() ? nullptr : mSegments.last();
    mCompletedSegment = mReceivingSegment;
    if (report) {
        // Read while the lock is still held, so the reported range fits the copied data. The
        // report flag implies a size above zero, so size - 1 cannot wrap.
        const unsigned int size = _GetDataSize(true);
        locker.unlock();
        ZData::ZDataChangedEventArgs args(0, size - 1, ZData::DataValueChangeAction::Appended,
                                          source.GetRecordingMode() != ZData::RecordingMode::None, OwnerSwitching());
        DataSetValuesChanged.Raise(*this, args);
    }
}

// Copies points of one segment, the completed or the receiving one, into two new storages that the
// caller must delete. The output pointers are written only on success, so after an error they hold
// what the caller put there.
DataError::Enum ZDataSet::_CopyDataStorageRangeAtIndex(unsigned int first, unsigned int count,
                                                       IDataStorage** independentOut, IDataStorage** dependentOut,
                                                       bool fromCompleted)
{
    if (!independentOut || !dependentOut)
        return DataError::InvalidOperation;
    ZRecursiveReadLocker locker(mLock);
    ZDataSegment* segment = fromCompleted ? mCompletedSegment : mReceivingSegment;
    if (!segment)
        return DataError::StorageBufferError;
    if (segment->GetEndIndex() < first || first < segment->GetStartIndex())
        return DataError::InvalidIndex;
    // Storages count from 0 within their segment: with a segment starting at 100, data-set index
    // 130 is position 30.
    const unsigned int position = first - segment->GetStartIndex();

    IDataStorage* independent = ZDataRepository::CreateDataStorageFromStorage(segment->GetIndependentStorage());
    IDataStorage* dependent = ZDataRepository::CreateDataStorageFromStorage(segment->GetDependentStorage());
    // The type of the target storage decides how values travel. The range reads take their count
    // by reference, so each case passes its own n and the captured count stays intact.
    auto copy = [position, count](IDataStorage* from, IDataStorage* to) -> DataError::Enum {
        if (!from || !to)
            return DataError::InvalidOperation;
        switch (to->GetStorageType()) {
        case ZData::DataStorageType::DataCache: {
            QVector<ZDataValue> values;
            unsigned int n = count;
            DataError::Enum result = from->GetDataRangeAtIndex(position, n, values);
            return result == DataError::NoError ? to->AddDataRange(values) : result;
        }
        case ZData::DataStorageType::StringCache: {
            QVector<ZStringValue> values;
            unsigned int n = count;
            DataError::Enum result = from->GetDataRangeAtIndex(position, n, values);
            return result == DataError::NoError ? to->AddDataRange(values) : result;
        }
        // An interval storage needs no list of values: the value at the first position is added,
        // then the size is set to count. The interval itself is not set here.
        case ZData::DataStorageType::IntervalCache: {
            ZDataValue start;
            DataError::Enum result = from->GetDataAtIndex(position, start);
            if (result == DataError::NoError)
                result = to->AddData(start);
            if (result == DataError::NoError)
                to->SetDataSize(count);
            return result;
        }
        // Nothing is read from the source here; the size alone describes the result.
        case ZData::DataStorageType::IndexCache:
            to->SetDataSize(count);
            return DataError::NoError;
        default:
            return DataError::InvalidOperation;
        }
    };
    DataError::Enum result = copy(segment->GetIndependentStorage(), independent);
    if (result == DataError::NoError)
        result = copy(segment->GetDependentStorage(), dependent);
    // A failure in either column discards both, so the caller never receives one column without
    // the other. Deleting a null storage is harmless.
    if (result != DataError::NoError) {
        delete independent;
        delete dependent;
        return result;
    }
    *independentOut = independent;
    *dependentOut = dependent;
    return DataError::NoError;
}
