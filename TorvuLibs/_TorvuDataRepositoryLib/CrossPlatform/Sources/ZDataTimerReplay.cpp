#include "Sources/ZDataTimer.h"

#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Numerics/ZDoubleHelper.h"
#include "Parameters/ZDataParameterManager.h"
#include "Sources/IDataTimeSyncAndControl.h"
#include "Sources/ZTimeMeasurement.h"

#include <QMap>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Source = ZData::IDataTimeSyncAndControl;
using SyncDelegate = ZTwoArgDelegate<ZDataTimer, ZDataTimer, Source&, ZData::ZDataReplayTimeUpdatedEventArgs&>;
using OffsetDelegate
    = ZTwoArgDelegate<ZDataTimer, ZDataTimer, Source&, ZData::ZDataReplayTimeOffsetChangedEventArgs&>;

constexpr double kEpsilon = ZData::MaxMeasurementEpsilon;
// The tolerance of double comparisons that ask for equality rather than closeness.
constexpr double kExact = 2.220446049250313e-16;
constexpr int kSlowestSpeedCode = -4;

int Compare(double a, double b, double tolerance = kEpsilon) { return ZDoubleHelper::Compare(a, b, tolerance); }

bool IsSetNumber(const ZDataValue& value) { return !value.IsEmpty() && ZDoubleHelper::IsValid(value.GetValue()); }

// The fastest speed plays the run in about a minute, within the permitted codes.
int FastestSpeedCodeFor(const ZDataValue& last)
{
    if (!IsSetNumber(last) || !(last.GetValue() > 0.0))
        return ZDataTimer::sMinFastestPlaybackSpeedCode;
    const long code = std::lround(std::log2(last.GetValue() / 60.0));
    return int(std::clamp<long>(code, ZDataTimer::sMinFastestPlaybackSpeedCode,
                                ZDataTimer::sMaxFastestPlaybackSpeedCode));
}

// How many whole periods fit into the span. A quotient within the tolerance of a whole
// number is that number: (10 - -0.1) / 0.1 is just under 101 in doubles, and truncating
// it would drop the run's last sample from the replay.
double WholePeriods(double span, double period)
{
    const double quotient = span / period;
    const double nearest = std::round(quotient);
    if (std::fabs(quotient - nearest) <= kEpsilon)
        return nearest;
    return std::trunc(quotient);
}

// The shortest sample period the run's sensors recorded at; 0 when none is known.
double ShortestSamplePeriodOfRun(const ExperimentUID& run)
{
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return 0.0;
    QVariant stored;
    if (parameters->_GetRunParameterValue(stored, run, ZData::DataParameter::SampleRates) != 0)
        return 0.0;
    double shortest = 0.0;
    const QMap<QString, QVariant> rates = stored.toMap();
    for (const QVariant& rate : rates) {
        bool ok = false;
        const double period = rate.toDouble(&ok);
        // A period the clock cannot step by is no use to it.
        if (!ok || !(period > 0.0) || !ZDoubleHelper::IsValid(period))
            continue;
        if (shortest == 0.0 || period < shortest)
            shortest = period;
    }
    return shortest;
}

} // namespace

// ---- start and stop ----

void ZDataTimer::StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl* control)
{
    if (mReplaying)
        return;
    DisconnectFromDataProvider();
    mReplayDataSetID = id;
    mPendingGotoTime.SetEmpty();
    mReplaySpanStart.SetEmpty();
    mReplaySpanStop.SetEmpty();
    ZClockTimerBase::StartDataReplay(id, control);
    SetReplayStartStopTimes();
    mLastUpdate = CurrentMilliseconds();
    if (!mReplayStartTime.IsEmpty() && !mReplayStopTime.IsEmpty() && mCurrentDataSet) {
        mReplayValid = true;
        if (mSelectedTimeSource)
            ConnectToTimeSync();
        mPlaying = false;
        // The replay clock ticks at the shortest interval whatever the recording used.
        mTimer.SetInterval(sMinTimerPeriod);
    } else {
        mReplayValid = false;
    }
}

void ZDataTimer::StopDataReplay()
{
    if (!mReplaying)
        return;
    SendPauseCommandToControls();
    SendGotoEndCommandToControls();
    mTimer.Stop();
    DisconnectFromTimeSync();
    ZClockTimerBase::StopDataReplay();
    mReplaySpanStart.SetEmpty();
    mReplaySpanStop.SetEmpty();
    mReplayStartTime.SetEmpty();
    mReplayStopTime.SetEmpty();
    mReplaySpeedCode = 0;
    mRateFactor = 1.0;
    mReplayValid = false;
    mPlaying = false;
    // A replay stopped while its sources played must not leave the next one waiting for them.
    mSourcesToldToPlay = false;
    mReplayDataSetID = ZData::NullSetID;
}

// ---- the span ----

void ZDataTimer::SetReplayStartStopTimes()
{
    if (!mReplaying)
        return;
    double step = sDefaultReplayStep;
    mTimeOffset = 0.0;
    mReplayStartTime = mReplaySpanStart;
    mReplayStopTime = mReplaySpanStop;

    ZDataSet* runTime = mMasterTime ? mMasterTime->GetDataSet(mReplayDataSetID) : nullptr;
    if (runTime && runTime->GetDataSize() > 0) {
        ZDataValue first;
        if (runTime->GetDataAtIndex(0, first) == ZData::DataError::NoError && !first.IsEmpty()) {
            mReplayStartTime = first;
            if (!mReplaySpanStart.IsEmpty() && mReplaySpanStart.GetValue() < first.GetValue())
                mReplayStartTime = mReplaySpanStart;
            mReplaySpanStart = mReplayStartTime;
        }
        ZDataValue last;
        if (runTime->GetCurrentDataValue(last) != ZData::DataError::NoError)
            last.SetEmpty();
        mFastestReplaySpeedCode = FastestSpeedCodeFor(last);
        if (!last.IsEmpty()) {
            mReplayStopTime = last;
            if (!mReplaySpanStop.IsEmpty() && mReplaySpanStop.GetValue() > last.GetValue())
                mReplayStopTime = mReplaySpanStop;
            mReplaySpanStop = mReplayStopTime;
        }
    } else if (mSelectedTimeSource && mReplaySpanStart.IsEmpty()) {
        mReplayStartTime = ZDataValue(0.0);
        mReplayStopTime = ZDataValue(mSelectedTimeSource->GetEndTime(mReplayDataSetID));
    }
    if (mReplayStartTime.IsEmpty() || mReplayStopTime.IsEmpty())
        return;
    mReplayValid = true;

    double end = 0.0;
    if (Source* source = mSelectedTimeSource) {
        step = source->GetReplayStep();
        mTimeOffset = source->GetTimeOffset(mReplayDataSetID);
        const double earliest = source->GetEarliestTime();
        end = source->GetEndTime(mReplayDataSetID);
        if (mReplayStartTime.GetValue() > earliest)
            mReplayStartTime = ZDataValue(earliest);
    } else if (const double shortest = ShortestSamplePeriodOfRun(mReplayDataSetID); shortest > 0.0) {
        step = shortest;
    }
    // A source without a usable step must not stall the clock on a zero period.
    if (!(step > 0.0) || !ZDoubleHelper::IsValid(step))
        step = sDefaultReplayStep;
    mReplayStep = step;
    mStartTime = mReplayStartTime.GetValue();

    // One period early, so that the first tick shows the run's first value.
    const double period = std::min(step, sMaxPeriod);
    mReplayStartTime = ZDataValue(mReplayStartTime.GetValue() - period);
    double e = 0.0;
    if (mTimeOffset > 0.0) {
        mReplayStartTime = ZDataValue(mReplayStartTime.GetValue() - mTimeOffset);
        e = mReplayStopTime.GetValue() + mTimeOffset;
    } else {
        e = end - mTimeOffset;
    }
    if (e > mReplayStopTime.GetValue())
        mReplayStopTime = ZDataValue(e);

    // The position survives a new span.
    const ZDataValue position = GetLastStoredTimeValue();
    SetSamplePeriod(period);
    // The clock counts its values from the replay start: a series left by a recording or an
    // earlier span begins elsewhere and would hold the clock back. It is laid again below.
    ZDataValue first;
    if (mCurrentDataSet && mCurrentDataSet->GetDataSize() > 0
        && mCurrentDataSet->GetDataAtIndex(0, first) == ZData::DataError::NoError
        && (first.IsEmpty() || Compare(first.GetValue(), mReplayStartTime.GetValue()) != 0))
        mCurrentDataSet->ClearAllData();
    if (IsSetNumber(position) && position.IsReal())
        GotoTime(position.GetValue());

    // The stop lies on the clock's grid.
    const double start = mReplayStartTime.GetValue();
    mReplayStopTime = ZDataValue(start + WholePeriods(mReplayStopTime.GetValue() - start, period) * period);

    if (IsSetNumber(mPendingGotoTime) && Compare(mPendingGotoTime.GetValue(), mReplayStopTime.GetValue()) <= 0) {
        const double pending = mPendingGotoTime.GetValue();
        GotoTime(pending);
        mPendingGotoTime.SetEmpty();
    }
}

// ---- time sources ----

void ZDataTimer::AddDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl* source)
{
    if (!source || mTimeSources.contains(source))
        return;
    mTimeSources.append(source);
    SetReplayDataTimeSync();
}

void ZDataTimer::RemoveDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl* source)
{
    if (!mTimeSources.contains(source))
        return;
    mTimeSources.removeAll(source);
    // The removed source is still the selected one here: it is let go first.
    SetReplayDataTimeSync();
}

void ZDataTimer::SetReplayDataTimeSync()
{
    DisconnectFromTimeSync();
    mSelectedTimeSource = nullptr;
    // A source with an offset for this run beats every source without one; among sources of
    // the same kind the smallest positive step wins, and a later one only by a smaller step.
    double bestStep = std::numeric_limits<double>::max();
    bool foundWithOffset = false;
    for (Source* source : mTimeSources) {
        const double step = source->GetReplayStep();
        const double offset = source->GetTimeOffset(mReplayDataSetID);
        // An undefined offset counts as one.
        const bool hasOffset = !(offset == 0.0);
        if (!foundWithOffset) {
            if (hasOffset) {
                mSelectedTimeSource = source;
                bestStep = step;
                foundWithOffset = true;
            } else if (step > 0.0 && step < bestStep) {
                mSelectedTimeSource = source;
                bestStep = step;
            }
        } else if (step > 0.0 && step < bestStep && hasOffset) {
            mSelectedTimeSource = source;
            bestStep = step;
        }
    }
    if (mSelectedTimeSource)
        ConnectToTimeSync();
    if (mReplaying)
        SetReplayStartStopTimes();
}

void ZDataTimer::ConnectToTimeSync()
{
    if (!mSelectedTimeSource || mConnectedToSelectedSource)
        return;
    mConnectedToSelectedSource = true;
    mSelectedTimeSource->ReplayTimeSyncEvent.Subscribe(SyncDelegate(this, &ZDataTimer::OnReplayTimeSync));
    mSelectedTimeSource->ReplayPlaybackEndEvent.Subscribe(SyncDelegate(this, &ZDataTimer::OnReplayPlaybackEnd));
    mSelectedTimeSource->ReplayTimeOffsetChangedEvent.Subscribe(
        OffsetDelegate(this, &ZDataTimer::OnReplayTimeOffsetChanged));
}

void ZDataTimer::DisconnectFromTimeSync()
{
    if (!mConnectedToSelectedSource)
        return;
    mConnectedToSelectedSource = false;
    if (!mSelectedTimeSource)
        return;
    mSelectedTimeSource->ReplayTimeSyncEvent.Unsubscribe(SyncDelegate(this, &ZDataTimer::OnReplayTimeSync));
    mSelectedTimeSource->ReplayPlaybackEndEvent.Unsubscribe(SyncDelegate(this, &ZDataTimer::OnReplayPlaybackEnd));
    mSelectedTimeSource->ReplayTimeOffsetChangedEvent.Unsubscribe(
        OffsetDelegate(this, &ZDataTimer::OnReplayTimeOffsetChanged));
}

void ZDataTimer::OnReplayTimeSync(ZData::IDataTimeSyncAndControl&, ZData::ZDataReplayTimeUpdatedEventArgs& args)
{
    const ZDataValue stored = GetLastStoredTimeValue();
    const double last = stored.IsEmpty() ? -sMinTimerPeriod / sMSConversion : stored.GetValue();
    if (!IsSetNumber(args.mReplayTime))
        return;
    const double start = mReplayStartTime.IsEmpty() ? 0.0 : mReplayStartTime.GetValue();
    const double time = args.mReplayTime.GetValue();
    if (Compare(time, start, kExact) < 0)
        return;
    // Times less than one tick ahead of the clock, and times behind it, are left to the clock.
    if (std::llround((time - last) * sMSConversion) >= sMinTimerPeriod)
        SetCurrentTimeValue(args.mReplayTime, true);
}

void ZDataTimer::OnReplayPlaybackEnd(ZData::IDataTimeSyncAndControl&, ZData::ZDataReplayTimeUpdatedEventArgs&)
{
    // The end of the media concerns a transport that plays; a paused one keeps its clock still.
    if (!mPlaying)
        return;
    const ZDataValue last = GetLastStoredTimeValue();
    if (!mReplayStopTime.IsEmpty()
        && (last.IsEmpty() || Compare(last.GetValue(), mReplayStopTime.GetValue()) < 0)) {
        // The data goes on after the media has ended.
        mTimer.Start();
    } else if (mRepeat) {
        GotoBeginningOfData();
        mTimer.Start();
    }
}

void ZDataTimer::OnReplayTimeOffsetChanged(ZData::IDataTimeSyncAndControl&,
                                           ZData::ZDataReplayTimeOffsetChangedEventArgs& args)
{
    if (!mReplaying)
        return;
    mTimeOffset = args.mTimeOffset;
    SetReplayStartStopTimes();
}

// ---- each new replay time ----

bool ZDataTimer::CheckReplayStopTime(ZDataValue& t)
{
    if (mReplayStopTime.IsEmpty() || Compare(t.GetValue(), mReplayStopTime.GetValue()) < 0)
        return false;
    mTimer.Stop();
    t = mReplayStopTime;
    return true;
}

void ZDataTimer::NotifyCurrentTimeValueUpdated(const ZDataValue& t)
{
    if (!mReplaying)
        return;
    const double time = t.GetValue();
    if (mPlaying && !mSourcesToldToPlay && Compare(time + mTimeOffset, 0.0) >= 0) {
        SendPlayCommandToControls();
        // The selected source drives the clock from here on.
        if (mSelectedTimeSource)
            mTimer.Stop();
    }
    RaiseReplayTimeUpdated(t);
    if (mReplayStopTime.IsEmpty() || Compare(time, mReplayStopTime.GetValue()) < 0) {
        SendGotoTimeCommandToControls(time);
        return;
    }
    if (mPlaying && mRepeat) {
        GotoBeginningOfData();
        mTimer.Start();
        return;
    }
    Pause();
    SendGotoEndCommandToControls();
    mPlaying = false;
    mSourcesToldToPlay = false;
}

void ZDataTimer::RaiseReplayTimeUpdated(const ZDataValue& t)
{
    mRaisingTimeUpdate = true;
    if (ReplayTimeUpdatedEvent.HasDelegates()) {
        ZData::ZDataReplayTimeUpdatedEventArgs args(t);
        ReplayTimeUpdatedEvent.Raise(*this, args);
    }
    mRaisingTimeUpdate = false;
}

// ---- transport ----

// Used by the tests; nothing in the core calls it.
void ZDataTimer::Play()
{
    if (!mReplayValid || mPlaying)
        return;
    double t = GetCurrentReplayTime();
    if (Compare(t, mReplayStopTime.GetValue()) >= 0) {
        GotoBeginningOfData();
        t = GetCurrentReplayTime();
    }
    mPlaying = true;
    if (ReplayPlayStartedEvent.HasDelegates()) {
        ZEventArgs args;
        ReplayPlayStartedEvent.Raise(*this, args);
    }
    if (Compare(t + mTimeOffset, 0.0) >= 0)
        SendPlayCommandToControls();
    mLastUpdate = CurrentMilliseconds();
    if (!(mSelectedTimeSource && mSourcesToldToPlay))
        mTimer.Start();
}

void ZDataTimer::Pause()
{
    if (!mReplayValid || !mPlaying)
        return;
    mTimer.Stop();
    SendPauseCommandToControls();
    mPlaying = false;
    if (ReplayPlayPausedEvent.HasDelegates()) {
        ZEventArgs args;
        ReplayPlayPausedEvent.Raise(*this, args);
    }
}

void ZDataTimer::GotoTime(double time)
{
    if (!mReplayValid || mRaisingTimeUpdate || !ZDoubleHelper::IsValid(time))
        return;
    mSourcesToldToPlay = false;
    if (Compare(time, mReplayStopTime.GetValue()) > 0) {
        // Applied once the span reaches it.
        mPendingGotoTime = ZDataValue(time);
        return;
    }
    if (Compare(time, mReplayStartTime.GetValue()) < 0)
        return;
    SetCurrentTimeValue(ZDataValue(time), true);
    if (mTimeSources.isEmpty())
        return;
    if (mPlaying)
        SendPauseCommandToControls();
    SendGotoTimeCommandToControls(time);
    if (mPlaying)
        SendPlayCommandToControls();
}

double ZDataTimer::GetCurrentReplayTime() const
{
    const ZDataValue last = GetLastStoredTimeValue();
    if (mReplayStartTime.IsEmpty())
        return last.IsEmpty() ? 0.0 : last.GetValue();
    if (last.IsEmpty() || last.GetValue() < mReplayStartTime.GetValue())
        return mReplayStartTime.GetValue();
    return last.GetValue();
}

void ZDataTimer::StepForward()
{
    if (!mReplayValid || mPlaying)
        return;
    const double t = GetCurrentReplayTime();
    const double stop = mReplayStopTime.GetValue();
    if (Compare(t, stop) >= 0)
        return;
    double next = t < mReplayStartTime.GetValue() ? mReplayStartTime.GetValue() : t + mReplayStep;
    if (Compare(next, stop) >= 0) {
        GotoEndOfData();
        // A step longer than what is left ends on the last value, not beyond the run.
        next = stop;
    }
    SetCurrentTimeValue(ZDataValue(next), true);
}

void ZDataTimer::StepBackward()
{
    if (!mReplayValid || mPlaying)
        return;
    const ZDataValue last = GetLastStoredTimeValue();
    const double previous = last.IsEmpty() ? mReplayStartTime.GetValue() : last.GetValue() - mReplayStep;
    if (Compare(previous, mReplayStartTime.GetValue()) > 0)
        SetCurrentTimeValue(ZDataValue(previous), true);
    else
        GotoBeginningOfData();
}

void ZDataTimer::GotoBeginningOfData()
{
    if (!mReplayValid)
        return;
    SendGotoBeginningCommandToControls();
    if (mCurrentDataSet)
        mCurrentDataSet->ClearAllData();
    mSourcesToldToPlay = false;
    mLastUpdate = CurrentMilliseconds();
    RaiseReplayTimeUpdated(ZDataValue(GetCurrentReplayTime()));
}

void ZDataTimer::GotoEndOfData()
{
    if (!mReplayValid)
        return;
    SendGotoEndCommandToControls();
    SetCurrentTimeValue(mReplayStopTime, true);
}

// Clears what a replay left behind, for the replay's owners; nothing clears it early today.
void ZDataTimer::ResetReplayData()
{
    if (mCurrentDataSet)
        mCurrentDataSet->ClearAllData();
    mSourcesToldToPlay = false;
    mLastUpdate = CurrentMilliseconds();
}

void ZDataTimer::GetReplayTimeSpan(ZDataValue& start, ZDataValue& stop) const
{
    start = ZDataValue(0.0);
    stop = ZDataValue(0.0);
    if (!mReplaying)
        return;
    start = mReplayStartTime;
    stop = mReplayStopTime;
}

// ---- speed and sound ----

void ZDataTimer::SetReplaySpeed(int code)
{
    if (!mReplaying || code == mReplaySpeedCode)
        return;
    mReplaySpeedCode = code;
    SendSetReplaySpeedCommandToControls(code);
    mRateFactor = std::pow(2.0, code);
    if (ReplaySpeedChangedEvent.HasDelegates()) {
        ZEventArgs args;
        ReplaySpeedChangedEvent.Raise(*this, args);
    }
}

void ZDataTimer::GetReplaySpeedRange(int& minimum, int& maximum) const
{
    minimum = kSlowestSpeedCode;
    maximum = mFastestReplaySpeedCode;
}

void ZDataTimer::Mute(bool mute)
{
    if (mute == mMuted)
        return;
    mMuted = mute;
    SendMuteCommandToControls(mute);
    if (ReplayVolumeChangedEvent.HasDelegates()) {
        ZData::ZDataReplayVolumeChangedEventArgs args(mVolume, mMuted);
        ReplayVolumeChangedEvent.Raise(*this, args);
    }
}

void ZDataTimer::SetVolume(double volume)
{
    if (Compare(volume, mVolume, kExact) == 0)
        return;
    mVolume = volume;
    SendVolumeLevelCommandToControls(volume);
    if (ReplayVolumeChangedEvent.HasDelegates()) {
        ZData::ZDataReplayVolumeChangedEventArgs args(mVolume, mMuted);
        ReplayVolumeChangedEvent.Raise(*this, args);
    }
}

bool ZDataTimer::GetHasVideoData() const { return mSelectedTimeSource && mSelectedTimeSource->HasVideoData(); }

// ---- commands to the time sources ----

// A copy: a source may unregister itself while it is commanded.
QList<ZData::IDataTimeSyncAndControl*> ZDataTimer::TimeSources() const { return mTimeSources; }

void ZDataTimer::SendPlayCommandToControls()
{
    mSourcesToldToPlay = true;
    for (Source* source : TimeSources())
        source->Play();
}

void ZDataTimer::SendPauseCommandToControls()
{
    for (Source* source : TimeSources())
        source->Pause();
}

void ZDataTimer::SendGotoTimeCommandToControls(double time)
{
    for (Source* source : TimeSources())
        source->GotoTime(time);
}

void ZDataTimer::SendGotoBeginningCommandToControls()
{
    for (Source* source : TimeSources())
        source->GotoBeginning();
}

void ZDataTimer::SendGotoEndCommandToControls()
{
    for (Source* source : TimeSources())
        source->GotoEnd();
}

void ZDataTimer::SendSetReplaySpeedCommandToControls(int code)
{
    for (Source* source : TimeSources())
        source->SetReplaySpeed(code);
}

void ZDataTimer::SendMuteCommandToControls(bool mute)
{
    for (Source* source : TimeSources())
        source->Mute(mute);
}

void ZDataTimer::SendVolumeLevelCommandToControls(double level)
{
    for (Source* source : TimeSources())
        source->SetVolumeLevel(level);
}
