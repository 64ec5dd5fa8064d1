/*
 * Offers the clock as a measurement that works in one of two ways, chosen by mTracksRuns. When it
 * is true, start and stop go to the base clock, which makes the sets, and StartKeepingData ends
 * their preview. When it is false, start and stop are ignored and sets come from CreateDataSet,
 * numbered by mNextGroupNumber. In both ways a set's storages must have the spacing of
 * mSamplePeriod, so SetSamplePeriod rebuilds them all.
 */
#include "Sources/ZClockTimerMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/ZDataRepository.h"
#include "Storage/IDataStorage.h"
#include "Xml/DomUtils.h"

#include <QDomElement>

namespace {

// These names are part of the saved document, like the period keys of the base class.
const QString kTracksRuns = QStringLiteral("TracksRuns");
const QString kUseFixedLength = QStringLiteral("UseFixedLengthDataSets");
const QString kNextGroupNumber = QStringLiteral("NextGroupNumber");

// In these two modes a new set begins in its preview phase, and IsReplayingInRecordingMode can be
// true.
bool IsPreviewMode(ZData::RecordingMode::Enum mode)
{
    return mode == ZData::RecordingMode::PreStart || mode == ZData::RecordingMode::Manual;
}

} // namespace

ZClockTimerMeasurement::ZClockTimerMeasurement(const ExperimentUID& id, bool tracksRuns, bool fixedLength)
    : ZDataMeasurementInterfaceOf(id), mTracksRuns(tracksRuns), mUseFixedLengthDataSets(fixedLength),
      mNextGroupNumber(1)
{
    mDataGroup = ZData::DataParameter::DataGroup::NaturalIndependent;
    // Replaces the 1.0 s set by the base constructor. There are no sets yet, so a plain assignment
    // is enough.
    mSamplePeriod = 0.1;
}

ZClockTimerMeasurement::ZClockTimerMeasurement() : ZDataMeasurementInterfaceOf(ZData::NullDataSourceID) {}

ZClockTimerMeasurement::~ZClockTimerMeasurement()
{
    // Removals are told at once; nothing queued is delivered any more.
    mEventFiringSuspended = false;
    ClearDataSetList();
}

void ZClockTimerMeasurement::StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                                 ZData::RecordingMode::Enum mode, double countdownTime, bool countdown,
                                                 double stopTime, bool live)
{
    if (!mTracksRuns)
        return;
    ZClockTimerBase::StartCollectingData(id, group, number, mode, countdownTime, countdown, stopTime, live);
    // The set to mark exists only after the base start, so this check has to follow it.
    if (mCurrentDataSet && IsPreviewMode(mRecordingMode))
        mCurrentDataSet->SetPreviewPhase(true);
}

void ZClockTimerMeasurement::StopCollectingData(double stopTime)
{
    if (mTracksRuns)
        ZClockTimerBase::StopCollectingData(stopTime);
}

void ZClockTimerMeasurement::StartKeepingData(double keepStart, double length, ZData::RecordingMode::Enum mode,
                                              double stopTime)
{
    mRecordingMode = mode;
    // True only while the set is being switched over; it must be cleared again on the way out,
    // also when there is no current set.
    mSwitchingFromPreStart = true;
    if (ZDataSet* set = mCurrentDataSet) {
        const double interval = set->GetDependentDataInterval();
        double keepFrom = keepStart;
        // Rounds the start to the nearest multiple of the interval: 1.26 at 0.5 gives 2.52 + 0.5,
        // cut to 3, so 1.5. An interval of 0 would divide by zero, so the start is then used as
        // given.
        if (interval != 0.0)
            keepFrom = double(quint32(keepStart / interval + 0.5)) * interval;
        set->StartKeepingAllData(keepFrom, length);
        // Fixed-length sets get no new stop time, and mCollecting is left alone for them.
        if (!mUseFixedLengthDataSets) {
            set->SetStopTime(stopTime);
            mCollecting = true;
        }
    }
    mSwitchingFromPreStart = false;
}

bool ZClockTimerMeasurement::IsReplayingInRecordingMode() const
{
    return mTracksRuns && mCurrentDataSet && IsPreviewMode(mRecordingMode);
}

// Gives every set new storages with the new spacing, because AddTimeValues computes the next time
// from the set's size and mSamplePeriod together. A set that ended at 2.0 still ends at 2.0 when
// the spacing goes from 0.5 to 1.0. An unchanged period returns early and rebuilds nothing.
bool ZClockTimerMeasurement::SetSamplePeriod(double period)
{
    if (period == mSamplePeriod)
        return true;
    mSamplePeriod = period;
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids) {
        ZDataSet* set = GetDataSet(id);
        if (!set)
            continue;
        IDataStorage* independent = ZDataRepository::CreateIntervalDataStorage(period);
        IDataStorage* dependent = ZDataRepository::CreateIntervalDataStorage(period);
        // Every recorded set keeps its end, not only the fixed-length ones:
        // storages without an end would drop all its times.
        const unsigned int size = set->GetDataSize();
        ZDataValue end;
        // The size test comes first because size - 1 would wrap for an empty set. Such a set gets
        // storages without an end.
        if (size > 0 && set->GetDataAtIndex(size - 1, end) == ZData::DataError::NoError) {
            independent->SetIntervalEndValue(end, false);
            dependent->SetIntervalEndValue(end, false);
        }
        // Takes the dependent storage first, the reverse of the ZDataSet constructor.
        set->ReplaceStorage(dependent, independent);
    }
    return true;
}

// Used by the tests; nothing in the core calls it.
void ZClockTimerMeasurement::CreateDataSet(ExperimentUID& id, const QString& name)
{
    // Without an end value, a fixed-length set ends at 0.0. In run-tracking mode no set is made
    // and id keeps its value.
    if (!mTracksRuns)
        _CreateDataSet(id, name, 0.0);
}

// Used by the tests; nothing in the core calls it.
void ZClockTimerMeasurement::CreateDataSet(ExperimentUID& id, const QString& name, double endValue)
{
    if (!mTracksRuns)
        _CreateDataSet(id, name, endValue);
}

void ZClockTimerMeasurement::_CreateDataSet(ExperimentUID& id, const QString& nameFormat, double endValue)
{
    QString name;
    // With mNextGroupNumber at 3, "Set %1" becomes "Set 3". The number is raised only further
    // down, so name and group number agree.
    if (!nameFormat.isEmpty())
        name = nameFormat.arg(mNextGroupNumber);
    IDataStorage* independent = ZDataRepository::CreateIntervalDataStorage(mSamplePeriod);
    IDataStorage* dependent = ZDataRepository::CreateIntervalDataStorage(mSamplePeriod);
    // Otherwise endValue is ignored and the storages start without an end.
    if (mUseFixedLengthDataSets) {
        independent->SetIntervalEndValue(ZDataValue(endValue), false);
        dependent->SetIntervalEndValue(ZDataValue(endValue), false);
    }
    const ExperimentUID newID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    const unsigned int number = unsigned(mNextGroupNumber++);
    auto* set = new ZDataSet(newID, number, ZData::DataParameter::DataGroup::UserEnteredData, false,
                             ZData::IndependentVariableType::Time, independent, dependent, this);
    AddDataSetToList(set);
    if (!name.isEmpty())
        set->SetName(name);
    id = newID;
}

// Finds the smallest regular interval among the sets, so the finest set decides. The result never
// exceeds MaxMeasurementResolution, where the search starts, and that value is returned when no
// set has a regular interval.
double ZClockTimerMeasurement::GetResolution() const
{
    if (GetNumberOfDataSets(ZData::DataSetFilter::AllSets) == 0)
        return mSamplePeriod;
    double resolution = ZData::MaxMeasurementResolution;
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids) {
        const ZDataSet* set = GetDataSet(id);
        if (!set || !set->IndependentDataHasRegularInterval())
            continue;
        const double interval = set->GetIndependentDataInterval();
        if (ZDoubleHelper::Compare(interval, resolution, 2.220446049250313e-16) < 0)
            resolution = interval;
    }
    return resolution;
}

void ZClockTimerMeasurement::Save(QDomElement& element)
{
    DomUtils::WriteBool(element, kTracksRuns, mTracksRuns);
    DomUtils::WriteBool(element, kUseFixedLength, mUseFixedLengthDataSets);
    element.setAttribute(kNextGroupNumber, mNextGroupNumber);
    ZClockTimerBase::Save(element);
}

void ZClockTimerMeasurement::Open(QDomElement& element)
{
    ZClockTimerBase::Open(element);
    DomUtils::ReadBool(element, kTracksRuns, mTracksRuns);
    DomUtils::ReadBool(element, kUseFixedLength, mUseFixedLengthDataSets);
    // Restored so that numbering goes on after the sets already in the document. A missing
    // attribute gives 0.
    mNextGroupNumber = element.attribute(kNextGroupNumber).toInt();
}
