#include "DataSets/ZDataSet.h"

#include "DataSets/ZDataSegment.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataNotifications.h"
#include "Numerics/ZDoubleHelper.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSetContainer.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <algorithm>
#include <cmath>

using ZData::DataError;
using Action = ZData::DataValueChangeAction;

namespace {

constexpr quint32 kNoIndex = 0xFFFFFFFFu;
constexpr unsigned int kPreviewAttribute = 0x400u;
// Measurements of this generic type shift their values with the time axis.
constexpr int kTimeGenericType = 1;

void ClearPreviewBit(ZDataValue& value) { value.SetState(value.GetState() & ~kPreviewAttribute); }

void SetPreviewBit(ZDataValue& value) { value.SetState(value.GetState() | kPreviewAttribute); }

// Storage positions reported by a segment as data-set indexes.
void ToSetIndexes(const ZDataSegment& segment, quint32& first, quint32& last)
{
    if (first == kNoIndex || last == kNoIndex) {
        first = kNoIndex;
        last = kNoIndex;
        return;
    }
    first += segment.GetStartIndex();
    last += segment.GetStartIndex();
}

} // namespace

// ---- keeping everything from a start time on ----

void ZDataSet::StartKeepingAllData(double keepStart, double preStartSpan)
{
    delete mKeepWindow;
    mKeepWindow = new KeepDataWindow;
    // Truncated toward zero to a multiple of a tenth of the measurement tolerance.
    const double step = ZData::MaxMeasurementEpsilon / 10.0;
    const double t = keepStart / step;
    double whole = 0.0;
    const double fraction = std::modf(t, &whole);
    mKeepWindow->mKeepStart = (t - fraction) * step;
    mKeepWindow->mPreStartSpan = preStartSpan;
    mDeletePreviewTimer.Start();
    DoDeletePreviewDataTask();
}

void ZDataSet::OnDeletePreviewDataTimer(ZTimer&, ZTimerElapsedEventArgs&) { DoDeletePreviewDataTask(); }

void ZDataSet::DoDeletePreviewDataTask()
{
    if (!mKeepWindow) {
        mDeletePreviewTimer.Stop();
        return;
    }
    ZRecursiveWriteLocker locker(mLock);
    ZDataSegment* segment = mSegments.isEmpty() ? nullptr : mSegments.last();
    IDataStorage* independent = segment ? segment->GetIndependentStorage() : nullptr;
    const unsigned int before = segment ? segment->GetSize() : 0;
    const double keepStart = mKeepWindow->mKeepStart;
    const double span = mKeepWindow->mPreStartSpan;
    const double target = span < keepStart ? keepStart - span : 0.0;
    const quint32 position = independent ? independent->GetNearestIndexOfAnyData(ZDataValue(target), true, true)
                                         : kNoIndex;

    if (position == kNoIndex) {
        // Nothing at or after the target yet: the timer tries again.
        locker.unlock();
    } else {
        mDeletePreviewTimer.Stop();
        const double offset =
            ZDoubleHelper::Compare(keepStart, 0.0, ZData::MaxMeasurementEpsilon) != 0 ? -keepStart : 0.0;
        mTimeZeroOffset = offset;
        mPreviewPhase = false;

        bool changed = false;
        quint32 last = kNoIndex;
        const quint32 start = segment->GetStartIndex();
        ZDataValue found;
        if (segment->GetIndependentVarAtIndex(start + position, found) == DataError::NoError) {
            segment->OffsetIndependentValues(offset);
            ZData::IDataMeasurement* measurement = GetContainingMeasurement();
            if (measurement && int(measurement->GetGenericMeasurementType()) == kTimeGenericType)
                segment->OffsetDependentValues(offset);
            const bool deleted =
                position == 0 || segment->DeleteDataRange(start, start + position - 1) == DataError::NoError;
            if (deleted) {
                quint32 convertedFirst = kNoIndex;
                quint32 convertedLast = kNoIndex;
                segment->ConvertAllPreviewDataToKeptData(convertedFirst, convertedLast);
                ToSetIndexes(*segment, convertedFirst, convertedLast);
                const quint32 end = segment->GetEndIndex();
                if (end == kNoIndex)
                    last = convertedLast;
                else
                    last = convertedLast == kNoIndex ? end : std::max(end, convertedLast);
                changed = true;
            }
        }
        locker.unlock();

        const double stop = mKeepWindow->mPendingStopTime != 0.0 ? mKeepWindow->mPendingStopTime : -1.0;
        delete mKeepWindow;
        mKeepWindow = nullptr;
        if (stop != -1.0)
            SetStopTime(stop);
        if (changed) {
            ZData::ZDataChangedEventArgs args(0, last, Action::Modified, true, true);
            RaiseDataChanged(args);
            return;
        }
    }
    if (before == 0) {
        // Listeners learn that the set previews without data.
        ZData::ZDataChangedEventArgs args(kNoIndex, kNoIndex, Action::Attribute_Preview, true, true);
        RaiseDataChanged(args);
    }
}

// ---- keeping single samples ----

DataError::Enum ZDataSet::KeepCurrentPreviewValue(unsigned int index, ZDataValue& independent)
{
    ZRecursiveWriteLocker locker(mLock);
    const unsigned int size = _GetDataSize(true);
    if (size == 0)
        return DataError::InvalidIndex;
    ZDataSegment* newest = FindSegment(size - 1);
    if (!newest)
        return DataError::InvalidIndex;
    ZDataValue dependent;
    const DataError::Enum read = newest->GetDataAtIndex(size - 1, dependent);
    if (read != DataError::NoError)
        return read;
    // No newer preview point since the last kept sample: that sample's value again.
    if (!(dependent.GetAttributes() & kPreviewAttribute))
        dependent = mLastKeptDependentValue;

    quint32 first = kNoIndex;
    quint32 last = kNoIndex;
    newest->DeleteAllPreviewData(first, last);
    ToSetIndexes(*newest, first, last);

    ClearPreviewBit(dependent);
    ClearPreviewBit(independent);
    mLastKeptIndependentValue = independent;

    DataError::Enum result = DataError::NoError;
    if (ZDataSegment* holder = FindSegment(index))
        result = holder->ModifyDataAtIndex(index, independent, dependent);
    else if (!mSegments.isEmpty())
        result = mSegments.last()->InsertDataAtIndex(index, independent, dependent);
    locker.unlock();
    if (result != DataError::NoError)
        return result;

    mLastKeptDependentValue = dependent;
    SetPreviewBit(mLastKeptDependentValue);
    first = first == kNoIndex ? index : std::min<quint32>(first, index);
    last = last == kNoIndex ? index : std::max<quint32>(last, index);
    ZData::ZDataChangedEventArgs args(first, last, Action::Modified, true, OwnerSwitching());
    RaiseDataChanged(args);
    return DataError::NoError;
}

// ---- deleting or keeping every preview point ----

void ZDataSet::DeleteAllPreviewData()
{
    ZRecursiveWriteLocker locker(mLock);
    mDeletePreviewTimer.Stop();
    delete mKeepWindow;
    mKeepWindow = nullptr;
    mLastKeptIndependentValue.SetEmpty();
    quint32 first = kNoIndex;
    quint32 last = kNoIndex;
    if (!mSegments.isEmpty()) {
        mSegments.last()->DeleteAllPreviewData(first, last);
        ToSetIndexes(*mSegments.last(), first, last);
    }
    locker.unlock();
    if (first != kNoIndex) {
        ZData::ZDataChangedEventArgs args(first, last, Action::Deleted, true, OwnerSwitching());
        RaiseDataChanged(args);
    }
}

void ZDataSet::ClearAllPreviewAttributes()
{
    ZRecursiveWriteLocker locker(mLock);
    quint32 first = kNoIndex;
    quint32 last = kNoIndex;
    if (!mSegments.isEmpty()) {
        mSegments.last()->ConvertAllPreviewDataToKeptData(first, last);
        ToSetIndexes(*mSegments.last(), first, last);
    }
    locker.unlock();
    const bool switching = OwnerSwitching();
    if (first != kNoIndex) {
        ZData::ZDataChangedEventArgs args(first, last, Action::Attribute_Preview, true, switching);
        RaiseDataChanged(args);
    } else if (switching) {
        ZData::ZDataChangedEventArgs args(kNoIndex, kNoIndex, Action::Attribute_Preview, true, true);
        RaiseDataChanged(args);
    }
}

// ---- the stop time ----

void ZDataSet::SetStopTime(double time)
{
    if (mPreviewPhase && mKeepWindow) {
        mKeepWindow->mPendingStopTime = time;
        return;
    }
    mStopTime = time;
    if (mIndependentVariableType != ZData::IndependentVariableType::Time)
        return;
    const ZDataValue stop(time);
    const quint32 i = _GetIndexOfNearestIndependentValue(stop, true, true, true);
    if (i == kNoIndex)
        return;
    ZDataValue at;
    _GetIndependentValueAtIndex(i, at, true);
    // A point exactly at the stop time stays.
    const quint32 from =
        ZDoubleHelper::Compare(at.GetValue(), time, ZData::MaxMeasurementEpsilon) == 0 ? i + 1 : i;
    unsigned int size = 0;
    {
        ZRecursiveReadLocker locker(mLock);
        size = _GetDataSize(true);
    }
    if (size > 0 && from <= size - 1) {
        ExperimentUID scratch;
        _DeleteDataRange(scratch, from, size - 1, false, false, true);
    }
}

unsigned int ZDataSet::ValidateNumPreviewPoints(unsigned int requested, unsigned int& start)
{
    ZRecursiveReadLocker locker(mLock);
    const unsigned int size = _GetDataSize(true);
    const unsigned int kept = std::min(_GetNonPreviewDataSize(), size);
    const unsigned int n = std::min(requested, size - kept);
    start = size - n;
    return n;
}
