/*
 * Turns wall-clock time into an evenly spaced series of times in the current data set. Start and
 * resume pick or clear that set, put mLastUpdate one timer interval back and start the timer. Each
 * tick then passes the current time to AddTimeValues, which moves the end of the series by whole
 * sample periods. SetCurrentTimeValue moves the same end to a given time, and both share
 * mLastUpdate, the moment up to which time has been counted. Periods are in seconds, mLastUpdate
 * and timer intervals in milliseconds.
 */
#include "Sources/ZClockTimerBase.h"

#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/ZDataRepository.h"
#include "Storage/IDataStorage.h"
#include "System/ZSystemUtility.h"
#include "Xml/DomUtils.h"

#include <QDateTime>
#include <QDomElement>

#include <algorithm>
#include <cmath>

const int ZClockTimerBase::sMinTimerPeriod = 50;
const double ZClockTimerBase::sDefaultRate = 1.0;
const double ZClockTimerBase::sMSConversion = 1000.0;

namespace {

using TimerDelegate = ZTwoArgDelegate<ZClockTimerBase, ZClockTimerBase, ZTimer&, ZTimerElapsedEventArgs&>;

// Both names are stored in saved documents, so a renamed key no longer finds the values written
// under the old name.
const QString kPeriodIsDouble = QStringLiteral("PeriodIsDouble");
const QString kPeriod = QStringLiteral("Period");

// Seconds to whole milliseconds, halves away from zero.
qint64 ToMilliseconds(double seconds) { return std::llround(seconds * ZClockTimerBase::sMSConversion); }

} // namespace

// Used by the tests; nothing in the core calls it.
void ZClockTimerBase::SetMillisecondClock(MillisecondClock clock) { ZSystemUtility::SetMillisecondClock(clock); }

qint64 ZClockTimerBase::CurrentMilliseconds() { return ZSystemUtility::GetTickCountMilliseconds(); }

ZClockTimerBase::ZClockTimerBase(const ExperimentUID& id)
    : ZDataMeasurement(id), mLastUpdate(CurrentMilliseconds()), mTimer(TimerRepeat::Repeating)
{
    mGenericMeasurementType = ZData::GenericMeasurementType::Enum(1);
    mBaseUnit = ZData::UnitType::Seconds;
    mDefaultUnit = ZData::UnitType::Seconds;
    mNumberFormatter.SetFixedPrecision(2);
    // Not through the virtual: a subclass is not built yet.
    ZClockTimerBase::SetSamplePeriod(sDefaultRate);
    // The delegate holds a plain pointer to this object, so the destructor has to unsubscribe an
    // equal one.
    mTimer.Elapsed.Subscribe(TimerDelegate(this, &ZClockTimerBase::OnTimerEvent));
}

ZClockTimerBase::~ZClockTimerBase()
{
    ZClockTimerBase::StopCollectingData(ZData::MaxTimeValue);
    mTimer.Elapsed.Unsubscribe(TimerDelegate(this, &ZClockTimerBase::OnTimerEvent));
}

// A period of 0.1 s gives 100 ms, while 0.02 s gives 20 and is raised to 50. No values are lost by
// that: a 50 ms tick holds two whole periods of 20 ms, and AddTimeValues carries the other 10 ms
// over.
int ZClockTimerBase::GetTimerInterval() const
{
    const qint64 ms = ToMilliseconds(mSamplePeriod);
    return int(std::max<qint64>(ms, sMinTimerPeriod));
}

void ZClockTimerBase::ApplyTimerInterval()
{
    if (mUseTimer)
        mTimer.SetInterval(GetTimerInterval());
}

// Only stores the period. The timer takes its new interval when ApplyTimerInterval runs, as it
// does on start and resume.
bool ZClockTimerBase::SetSamplePeriod(double period)
{
    mSamplePeriod = period;
    return true;
}

ZData::DataError::Enum ZClockTimerBase::GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    minimum = ZDataValue(0.0);
    maximum = ZDataValue(10.0);
    return ZData::DataError::NoError;
}

void ZClockTimerBase::Reset()
{
    if (mCurrentDataSet)
        mCurrentDataSet->ClearAllData();
    mFirstTimeValue = ZDataValue(0.0);
    mStartTime = 0.0;
    // Unlike a start, this does not go back one interval, so the first whole period after a reset
    // yields just the first value: n = 1 and size = 0 give count = 0.
    mLastUpdate = CurrentMilliseconds();
}

void ZClockTimerBase::StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                          ZData::RecordingMode::Enum mode, double countdownTime, bool countdown,
                                          double stopTime, bool live)
{
    ZDataMeasurement::StartCollectingData(id, group, number, mode, countdownTime, countdown, stopTime, live);
    // A second start while running still reaches the base class above, but leaves the current set,
    // the clock and the timer as they are.
    if (mRunning)
        return;
    mRunning = true;
    ApplyTimerInterval();
    // Single-set mode reuses its set once there is one; otherwise, and on the first start, a new
    // set is made. Both of its storages get the same period, because the values are themselves the
    // times.
    if (mCurrentDataSet && mSingleDataSet) {
        mCurrentDataSet->ClearAllData();
    } else {
        auto* set = new ZDataSet(id, number, group, true, ZData::IndependentVariableType::Time,
                                 ZDataRepository::CreateIntervalDataStorage(mSamplePeriod),
                                 ZDataRepository::CreateIntervalDataStorage(mSamplePeriod), this);
        AddDataSetToList(set);
        mCurrentDataSet = set;
    }
    mCurrentDataSet->SetStopTime(stopTime);
    mStartTime = GetFirstTimeValue().GetValue();
    // The first tick then counts two intervals: the first value and the next.
    mLastUpdate = CurrentMilliseconds() - GetTimerInterval();
    if (mUseTimer)
        mTimer.Start();
}

void ZClockTimerBase::ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode)
{
    if (mRunning)
        return;
    mRunning = true;
    ApplyTimerInterval();
    // Single-set mode does not call the base class here, so it stores the recording mode itself
    // and begins again with an empty set.
    if (mSingleDataSet) {
        mRecordingMode = mode;
        if (mCurrentDataSet)
            mCurrentDataSet->ClearAllData();
    } else {
        ZDataMeasurement::ResumeCollectingData(id, mode);
    }
    mStartTime = GetFirstTimeValue().GetValue();
    mLastUpdate = CurrentMilliseconds() - GetTimerInterval();
    if (mUseTimer)
        mTimer.Start();
}

void ZClockTimerBase::StopCollectingData(double stopTime)
{
    mTimer.Stop();
    mRunning = false;
    // The stop time must reach the set before the pointer is dropped below. Without a current set,
    // AddTimeValues and SetCurrentTimeValue do nothing.
    if (mCurrentDataSet)
        mCurrentDataSet->SetStopTime(stopTime);
    if (!mSingleDataSet)
        mCurrentDataSet = nullptr;
    ZDataMeasurement::StopCollectingData(stopTime);
}

void ZClockTimerBase::OnTimerEvent(ZTimer&, ZTimerElapsedEventArgs&) { AddTimeValues(CurrentMilliseconds()); }

void ZClockTimerBase::AddTimeValues(qint64 nowMs)
{
    ZDataSet* set = mCurrentDataSet;
    if (!set)
        return;
    // The rate factor scales wall-clock time: 1500 ms at factor 2 count as 3.0 s. The cast drops
    // fractions of a millisecond.
    const double elapsed = double(qint64(double(nowMs - mLastUpdate) * mRateFactor)) / sMSConversion;
    // Written as a negation so that NaN also returns. A negative elapsed time, from a clock told
    // to wait, ends here too. Past this line n is at least 1, which keeps n + size - 1 from
    // wrapping for an empty set.
    if (!(elapsed >= mSamplePeriod))
        return;
    const ZDataValue first = GetFirstTimeValue();
    const ZDataValue last = GetLastStoredTimeValue();
    const quint32 n = quint32(elapsed / mSamplePeriod);
    const quint32 size = set->GetDataSize();
    // Index of the new last value. With a period of 1 s, a first tick 1000 ms after the start sees
    // 2.0 s: n = 2, size = 0, count = 1, so the set holds 0 and 1. The next tick has n = 1, size =
    // 2 and ends at 2.
    const quint32 count = n + size - 1;
    ZDataValue t = first + double(count) * mSamplePeriod;
    CheckStopTime(t);
    bool changed = false;
    if (!last.IsEmpty()) {
        // A time lowered by CheckStopTime may not lie beyond the stored end. The set then stays as
        // it is and nobody is notified, but the time is still used up below.
        if (t > last) {
            set->_SetReceiverIntervalStorageEndValue(t, set->IsPreviewPhase(), true);
            changed = true;
        }
    } else {
        set->_SetReceiverIntervalStorageEndValue(first, t, set->IsPreviewPhase(), true);
        changed = true;
    }
    // What did not make a whole period carries over to the next tick.
    mLastUpdate += qint64(double(n) * mSamplePeriod / mRateFactor * sMSConversion);
    if (changed)
        NotifyCurrentTimeValueUpdated(t);
}

void ZClockTimerBase::SetCurrentTimeValue(const ZDataValue& time, bool cutBack)
{
    ZDataSet* set = mCurrentDataSet;
    if (!set)
        return;
    ZDataValue t = time;
    const ZDataValue last = GetLastStoredTimeValue();
    // Every new time is checked, also the first of a series: a first block beyond the
    // stop time must not take the clock past the measurements still waiting for it.
    const bool lowered = CheckStopTime(t);
    // A time lowered to the stored end or before it changes nothing, not even with cutBack, and
    // mLastUpdate stays as it was.
    if (!last.IsEmpty() && lowered
        && ZDoubleHelper::Compare(t.GetValue(), last.GetValue(), ZData::MaxMeasurementEpsilon) <= 0)
        return;
    if (!last.IsEmpty()) {
        const int c = ZDoubleHelper::Compare(t.GetValue(), last.GetValue(), ZData::MaxMeasurementEpsilon);
        if (c > 0) {
            if (set->_SetReceiverIntervalStorageEndValue(t, false, true) != ZData::DataError::NoError)
                return;
        } else if (c < 0 && !cutBack) {
            // The clock waits until wall-clock time has caught up with the series.
            mLastUpdate = CurrentMilliseconds() + ToMilliseconds(last.GetValue() - t.GetValue());
            return;
        } else if (c < 0) {
            // Keeps the values up to the index found for t and deletes from index + 1 to the end.
            // With kNoIndex nothing is deleted.
            const unsigned int index = set->GetMaxIndexOfAnyTime(t);
            if (index != IDataStorage::kNoIndex) {
                ExperimentUID none;
                if (set->_DeleteDataRange(none, index + 1, set->GetDataSize(), false, true, false)
                    != ZData::DataError::NoError)
                    return;
            }
        }
    } else if (set->_SetReceiverIntervalStorageEndValue(GetFirstTimeValue(), t, false, true)
               != ZData::DataError::NoError) {
        return;
    }
    ZDataValue current;
    // The set is asked for its end again, since that may differ from the requested t. Counting
    // restarts from now, so time before this call is not added a second time.
    if (set->GetCurrentDataValue(current) == ZData::DataError::NoError) {
        mLastUpdate = CurrentMilliseconds();
        NotifyCurrentTimeValueUpdated(current);
    }
}

ZDataValue ZClockTimerBase::GetLastStoredTimeValue() const
{
    ZDataValue value;
    // An error from the set also reads as empty, which callers take for a series that has not
    // begun.
    if (mCurrentDataSet && mCurrentDataSet->GetCurrentDataValue(value) != ZData::DataError::NoError)
        value.SetEmpty();
    return value;
}

void ZClockTimerBase::StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl*)
{
    if (!mSingleDataSet)
        mCurrentDataSet = GetDataSet(id);
    mReplaying = true;
}

void ZClockTimerBase::StopDataReplay()
{
    mReplaying = false;
    if (!mSingleDataSet)
        mCurrentDataSet = nullptr;
}

void ZClockTimerBase::GotoReplayTime(double time) { SetCurrentTimeValue(ZDataValue(time), true); }

void ZClockTimerBase::SaveSamplePeriod(QDomElement& element, double period)
{
    DomUtils::WriteBool(element, kPeriodIsDouble, true);
    element.setAttribute(kPeriod, period);
}

double ZClockTimerBase::OpenSamplePeriod(QDomElement& element)
{
    bool isDouble = false;
    DomUtils::ReadBool(element, kPeriodIsDouble, isDouble);
    if (isDouble)
        return element.attribute(kPeriod).toDouble();
    // The older form holds whole milliseconds: 500 becomes 0.5 s. Text that is no number converts
    // to 0 in both forms.
    return element.attribute(kPeriod).toUInt() / sMSConversion;
}

void ZClockTimerBase::Save(QDomElement& element)
{
    SaveSamplePeriod(element, mSamplePeriod);
    ZDataMeasurement::Save(element);
}

void ZClockTimerBase::Open(QDomElement& element)
{
    ZDataMeasurement::Open(element);
    // Assigned directly, not through the virtual SetSamplePeriod, which in a subclass may rebuild
    // the storages of the sets just read.
    mSamplePeriod = OpenSamplePeriod(element);
}
