/*
 * Keeps a hidden series of times in one data set, advanced by a clock timer, by the samples of a
 * connected sensor or, for remote data, by times from outside. Starting a collection first
 * restores the timer's own period, then may choose a sensor to follow, and only then starts the
 * base clock with the outcome. Samples from the followed stream move the current time, and the
 * stop check cuts it off at the stop time. The stream holds a delegate to this object, so stopping
 * and destruction both unsubscribe. A countdown is expressed as negative times before zero.
 */
#include "Sources/ZDataTimer.h"

#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Zelka/IDataStreamProvider.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <QDomElement>

#include <algorithm>

// Serves as the period at construction and as the upper limit for a period taken from a sensor.
const double ZDataTimer::sMaxPeriod = 0.1;
const double ZDataTimer::sDefaultReplayStep = 0.1;
// Given to the timer's own set and passed to both kinds of collection start in place of the
// caller's set number.
const quint32 ZDataTimer::sDataTimerSetNumber = 4294967292u;
const int ZDataTimer::sMinFastestPlaybackSpeedCode = 4;
const int ZDataTimer::sMaxFastestPlaybackSpeedCode = 20;

namespace {

using Mode = ZData::RecordingMode;
using StreamDelegate = ZTwoArgDelegate<ZDataTimer, ZDataTimer, Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs&>;

// The timer's own period when no sensor clocks it: one value per 50 ms tick.
double TimerPeriod() { return ZClockTimerBase::sMinTimerPeriod / ZClockTimerBase::sMSConversion; }

// One enabled measurement is enough; null entries are passed over.
bool HasMeasurementEnabledForData(const Zelka::ISensor* sensor)
{
    for (const Zelka::IMeasurement* measurement : sensor->Measurements(false))
        if (measurement && measurement->IsEnabled())
            return true;
    return false;
}

} // namespace

ZDataTimer::ZDataTimer(const ExperimentUID& id, ZTimeMeasurement* masterTime)
    : ZDataMeasurementInterfaceOf(id), mMasterTime(masterTime)
{
    mMeasurementName = QStringLiteral("!DataTimer!");
    mLongName = mMeasurementName;
    mNumberFormatter.SetFixedPrecision(3);
    mSingleDataSet = true;
    // There is no current set yet, so this sets the period without touching storage, and the set
    // below is then built from that period.
    SetSamplePeriod(sMaxPeriod);
    ZDataSource::SetVisible(false);
    mDataGroup = ZData::DataParameter::DataGroup::Other;
    auto* set = new ZDataSet(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), sDataTimerSetNumber,
                             ZData::DataParameter::DataGroup::Other, true, ZData::IndependentVariableType::Time,
                             ZDataRepository::CreateIntervalDataStorage(mSamplePeriod),
                             ZDataRepository::CreateIntervalDataStorage(mSamplePeriod), this);
    AddDataSetToList(set);
    mCurrentDataSet = set;
}

ZDataTimer::~ZDataTimer()
{
    mEventFiringSuspended = false;
    // Must come before the object goes away, or the stream would later call a delegate to a dead
    // timer. The master time is merely forgotten, not deleted.
    DisconnectFromDataProvider();
    DisconnectFromTimeSync();
    mMasterTime = nullptr;
    ClearDataSetList();
}

// Keeps the current set's interval in step with the period. If the set runs at 0.1 and 0.05 is
// asked for, both of its storages are replaced by ones spaced 0.05; an equal period leaves them as
// they are. The returned answer is the base class's and does not affect the replacement.
bool ZDataTimer::SetSamplePeriod(double period)
{
    const bool answer = ZClockTimerBase::SetSamplePeriod(period);
    if (mCurrentDataSet) {
        const double interval = mCurrentDataSet->GetIndependentDataInterval();
        if (interval != period || ZDoubleHelper::IsNan(interval) || ZDoubleHelper::IsNan(period))
            mCurrentDataSet->ReplaceStorage(ZDataRepository::CreateIntervalDataStorage(period),
                                            ZDataRepository::CreateIntervalDataStorage(period));
    }
    return answer;
}

// ---- collection ----

void ZDataTimer::StartCollectingData(const ExperimentUID&, DataGroup group, unsigned int,
                                     ZData::RecordingMode::Enum mode, double countdownTime, bool countdown,
                                     double stopTime, bool live)
{
    // Drops a stream left from an earlier run, then goes back to the timer defaults, which
    // SetupSamplePeriod may override. This has to happen before the base class starts, so that it
    // starts with the final period and timer choice.
    DisconnectFromDataProvider();
    SetSamplePeriod(TimerPeriod());
    mUseTimer = true;
    // In fast monitoring, or when the sensor clock is to be skipped, the 50 ms timer stays in
    // charge.
    if (mode != Mode::FastMonitor && !mSkipSensorClock)
        SetupSamplePeriod();
    // The set stays the timer's own whatever run is recorded.
    ZClockTimerBase::StartCollectingData(GetLatestDataSetID(), group, sDataTimerSetNumber, mode, countdownTime,
                                         countdown, stopTime, live);
    // Kept for StartKeepingData, which places the start of the series at minus this value.
    mCountdownTime = countdownTime;
    mStopTime = stopTime;
}

void ZDataTimer::ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode)
{
    ZClockTimerBase::ResumeCollectingData(id, mode);
    // Tests the mode held after the base call, not the argument. A resumed run has no countdown
    // and no stop time.
    if (mRecordingMode != Mode::FastMonitor)
        SetupSamplePeriod();
    mCountdownTime = 0.0;
    mStopTime = ZData::MaxTimeValue;
}

void ZDataTimer::StartKeepingData(double keepStart, double length, ZData::RecordingMode::Enum mode, double stopTime)
{
    ZDataMeasurement::StartKeepingData(keepStart, length, mode, stopTime);
    if (ZDataSet* set = mCurrentDataSet) {
        // The series starts afresh. With a countdown of 3 s the storage end and the start time
        // both become -3, so GetCurrentTimeValue answers -3 until a later time is stored.
        set->ClearAllData();
        mFirstTimeValue = ZDataValue(-keepStart);
        set->_SetReceiverIntervalStorageEndValue(ZDataValue(-mCountdownTime), ZDataValue(0.0), false, true);
        mStartTime = -mCountdownTime;
        mLastUpdate = CurrentMilliseconds();
    }
    // MaxTimeValue means that no stop time was given, in which case the one from
    // StartCollectingData stays in force.
    if (stopTime != ZData::MaxTimeValue)
        mStopTime = stopTime;
}

void ZDataTimer::StopCollectingData(double stopTime)
{
    ZClockTimerBase::StopCollectingData(stopTime);
    // The stream is released after the base class has handled the stop. The stop time and the
    // notify flag then return to their idle values, so the next run does not inherit a limit.
    DisconnectFromDataProvider();
    mStopTime = ZData::MaxTimeValue;
    mOKToNotifyStopTime = true;
}

void ZDataTimer::StartCollectingRemoteData(const ExperimentUID&, DataGroup group, unsigned int,
                                           ZData::RecordingMode::Enum mode)
{
    // Times arrive from the page through the substitute time source; no timer runs.
    SetSamplePeriod(TimerPeriod());
    // No sensor is looked for on this path either, so neither a timer nor a new stream
    // subscription drives the series.
    mUseTimer = false;
    mCountdownTime = 0.0;
    mStopTime = ZData::MaxTimeValue;
    ZClockTimerBase::StartCollectingData(GetLatestDataSetID(), group, sDataTimerSetNumber, mode, 0.0, false,
                                         ZData::MaxTimeValue, true);
}

void ZDataTimer::StopCollectinRemoteData() { StopCollectingData(ZData::MaxTimeValue); }

// ---- the followed sensor ----

void ZDataTimer::SetupSamplePeriod()
{
    // Without a repository, or without a suitable sensor further down, the period and timer choice
    // made by the caller stay in force.
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    ZDataSummaryDefinition request;
    // Asks for sensors with their data sources beneath them. Chaining is possible because both
    // codes are valid node types, so AddChildGroup does not return null.
    request.AddChildGroup(ZDataSummaryType::Sensor)->AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary summary;
    repository->GetDataSummaryList(summary, request, DataSummaryFilter::VisibleOnly, ZData::DataSetFilter::NormalSets,
                                   ZData::GenericMeasurementType::Enum(-1), ZData::UnitType::None, {});

    // An external sensor beats an on-board one; otherwise the faster one wins.
    const ZDataSummary* bestNode = nullptr;
    Zelka::ISensor* best = nullptr;
    for (int i = 0; i < summary.GetChildCount(); ++i) {
        const ZDataSummary* node = summary.GetChildAtIndex(i);
        Zelka::ISensor* sensor = node->GetSensor();
        // A sensor without listed sources offers no measurement to follow.
        if (!sensor || node->GetChildCount() == 0)
            continue;
        if (!sensor->IsSensorConnected() || !sensor->IsSensorEnabledAndOn() || sensor->IsPhotogateTimer())
            continue;
        const bool taken = !best || (!sensor->IsOnboardSensor() && best->IsOnboardSensor())
            || best->GetSamplePeriod(true) > sensor->GetSamplePeriod(true);
        // The scan for an enabled measurement comes last, so it runs only for a sensor that would
        // otherwise be taken.
        if (taken && HasMeasurementEnabledForData(sensor)) {
            best = sensor;
            bestNode = node;
        }
    }
    if (!best)
        return;

    for (int i = 0; i < bestNode->GetChildCount(); ++i) {
        // A null source or one that is not a sensor measurement ends as a null pointer here and is
        // skipped. The first enabled, valid, time-based measurement is used.
        auto* measurement = dynamic_cast<ZData::ISensorMeasurement*>(bestNode->GetChildAtIndex(i)->GetDataSource());
        Zelka::IMeasurement* hardware = measurement ? measurement->GetMeasurement() : nullptr;
        if (!hardware || !hardware->IsEnabled() || !hardware->IsValid()
            || hardware->GetIndependentVariableType() != ZData::IndependentVariableType::Time)
            continue;
        // One stream at a time: a resumed collection may choose another sensor.
        DisconnectFromDataProvider();
        mFollowedStream = hardware->GetDataStreamProvider();
        if (mFollowedStream)
            mFollowedStream->NewData.Subscribe(StreamDelegate(this, &ZDataTimer::OnNewData));
        const Zelka::ISensor* sensor = hardware->GetSensor() ? hardware->GetSensor() : best;
        const double period = sensor->GetSamplePeriod(true);
        // A sensor at 0.02 s gives a period of 0.02 and switches the timer off. One at 0.5 s is
        // capped to 0.1, and the timer stays in use between its slow samples.
        SetSamplePeriod(std::min(period, sMaxPeriod));
        // A sensor at least as fast as the longest period clocks the series alone.
        if (period <= sMaxPeriod)
            mUseTimer = false;
        break;
    }
}

void ZDataTimer::OnNewData(Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs& args)
{
    // An empty batch has no last point, and the index below would fall outside the array.
    if (!args.mPoints || args.mCount == 0)
        return;
    // Only the last point of a batch counts. Its x runs from the start of the stream, so with a
    // first time of -2 an x of 2.5 gives 0.5.
    const ZDataValue t = GetFirstTimeValue() + args.mPoints[args.mCount - 1].x;
    SetCurrentTimeValue(t, false);
}

void ZDataTimer::DisconnectFromDataProvider()
{
    if (!mFollowedStream)
        return;
    // The delegate is built anew, so it must name the same object and method as the one
    // subscribed. Clearing the pointer afterwards makes a repeated call harmless.
    mFollowedStream->NewData.Unsubscribe(StreamDelegate(this, &ZDataTimer::OnNewData));
    mFollowedStream = nullptr;
}

// ---- countdown and stop time ----

void ZDataTimer::SetCountdownTime(double countdown) { mFirstTimeValue = ZDataValue(-countdown); }

void ZDataTimer::ClearCountdownTime() { mFirstTimeValue = ZDataValue(0.0); }

// Returns true once the time has reached the stop time, within a small tolerance, and then
// replaces t. Replay has its own check, and recording modes other than Continuous are not limited
// here.
bool ZDataTimer::CheckStopTime(ZDataValue& t)
{
    if (mReplaying && mPlaying)
        return CheckReplayStopTime(t);
    if (mRecordingMode != Mode::Continuous)
        return false;
    if (ZDoubleHelper::Compare(t.GetValue(), mStopTime, ZData::MaxMeasurementEpsilon) < 0)
        return false;
    // While notification is held back the time stops one period short: with a stop at 10 and a
    // period of 0.05, t becomes 9.95 instead of 10.
    t = mOKToNotifyStopTime ? mStopTime : mStopTime - mSamplePeriod;
    return true;
}

void ZDataTimer::SetOKToNotifyStopTime(bool ok)
{
    if (ok == mOKToNotifyStopTime)
        return;
    mOKToNotifyStopTime = ok;
    // Delivers the stop time that CheckStopTime held back, provided a real limit is set and a
    // recording is active. StopCollectingData sets the flag directly and so does not trigger this.
    if (ok && mStopTime >= 0.0 && mStopTime < ZData::MaxTimeValue && mRecordingMode != Mode::None)
        SetCurrentTimeValue(ZDataValue(mStopTime), false);
}

// Answers no time earlier than the start time, which also stands in while nothing is stored.
ZDataValue ZDataTimer::GetCurrentTimeValue() const
{
    const ZDataValue last = GetLastStoredTimeValue();
    if (last.IsEmpty() || mStartTime > last.GetValue())
        return ZDataValue(mStartTime);
    return last;
}

ZDataValue ZDataTimer::GetFirstTimeValue() const
{
    // A replay may begin in the middle of a run, so its own start time takes precedence when one
    // is set.
    if (mReplaying && !mReplayStartTime.IsEmpty())
        return mReplayStartTime;
    return ZClockTimerBase::GetFirstTimeValue();
}

// ---- XML ----

void ZDataTimer::Save(QDomElement& element)
{
    ZClockTimerBase::SaveSamplePeriod(element, mSamplePeriod);
    ZDataSource::Save(element);
}

void ZDataTimer::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    // Sets the field directly, so the data set's storage is not rebuilt here; starting a
    // collection sets the period anew.
    mSamplePeriod = ZClockTimerBase::OpenSamplePeriod(element);
}
