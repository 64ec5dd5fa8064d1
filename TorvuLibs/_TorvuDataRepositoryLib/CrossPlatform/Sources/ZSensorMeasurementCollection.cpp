/*
 * Runs data collection for a sensor-backed measurement and answers for its time axis, range and
 * sample rate, mostly by asking the hardware measurement and falling back to a neutral answer when
 * there is none. A start call creates a set, remembers it in mCurrentDataSet and, for local data,
 * connects it to the hardware's stream. Resuming, keeping and stopping then act on that same set,
 * and stopping lets go of it. mRecordingMode is shared by these steps: it shapes the storage, the
 * preview phase and the reported interval, so it has to be assigned before a set is created.
 */
#include "Sources/ZSensorMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Parameters/ZDataParameterManager.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <QMap>
#include <QVariant>

namespace {

using Mode = ZData::RecordingMode;

// Experiment control records calibration runs in this group; they keep it.
constexpr auto kCalibrationGroup = ZData::DataParameter::DataGroup::Enum(1536);

bool Previews(Mode::Enum mode) { return mode == Mode::PreStart || mode == Mode::Manual; }

} // namespace

// ---- time axis, ranges and sample rates ----

ZData::IndependentVariableType::Enum ZSensorMeasurement::GetIndependentVariableType() const
{
    return mMeasurement ? mMeasurement->GetIndependentVariableType() : ZData::IndependentVariableType::Undefined;
}

ZData::IndependentVariableType::Enum ZSensorMeasurement::GetNaturalIndependentVariableType() const
{
    return GetIndependentVariableType();
}

// The second identifier is unnamed and so never written; a caller's variable keeps whatever it
// held before the call.
ZData::IndependentVariableType::Enum ZSensorMeasurement::GetNaturalIndependentVariableType(const ExperimentUID& id,
                                                                                           ExperimentUID&) const
{
    ZDataSet* set = GetDataSet(id);
    if (!set)
        return ZData::IndependentVariableType::Undefined;
    // Samples kept by hand are counted, not timed.
    if (set->GetRecordingMode() == Mode::Manual)
        return IndependentType(2);
    // Asked of the set rather than of mMeasurement, so this step needs no hardware measurement.
    return set->GetIndependentVariableType();
}

bool ZSensorMeasurement::HasRegularInterval() const
{
    // Points kept by hand follow no clock, so Manual mode reports no interval even when the
    // hardware has one. GetRegularInterval answers 0.0 under the same condition; keep the two
    // tests alike.
    if (!mMeasurement || mRecordingMode == Mode::Manual)
        return false;
    return mMeasurement->HasRegularTimeInterval();
}

double ZSensorMeasurement::GetRegularInterval() const
{
    if (!mMeasurement || mRecordingMode == Mode::Manual)
        return 0.0;
    return mMeasurement->GetRegularTimeInterval();
}

bool ZSensorMeasurement::IsStartValueOnInterval(const ExperimentUID&) const
{
    return mMeasurement && mMeasurement->IsFirstValueOnInterval();
}

double ZSensorMeasurement::GetIndependentVariableDefaultAccuracy() const
{
    return mMeasurement ? mMeasurement->GetIndependentVariableDefaultAccuracy() : mDefaultAccuracy;
}

ZData::DataError::Enum ZSensorMeasurement::GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    // Without a hardware measurement there is no range to tell.
    if (!mMeasurement) {
        minimum.SetEmpty();
        maximum.SetEmpty();
        return ZData::DataError::NoDataConnection;
    }
    minimum = ZDataValue(mMeasurement->GetMinimum());
    maximum = ZDataValue(mMeasurement->GetMaximum());
    return ZData::DataError::NoError;
}

bool ZSensorMeasurement::IsSampled() const
{
    // False without a sensor as well as for a photogate timer. GetSampleRate relies on this to use
    // GetSensor() unchecked further down.
    const Zelka::ISensor* sensor = GetSensor();
    return sensor && !sensor->IsPhotogateTimer();
}

// Looks the rate up in the run's stored parameters, not in the hardware. The parameter is a map
// from sensor identifier to rate: if this sensor's key holds 20, the answer is 20.0. An unknown
// run, an unsampled sensor, a failed read and an absent key each give 0.0.
double ZSensorMeasurement::GetSampleRate(const ExperimentUID& id) const
{
    if (!GetDataSet(id) || !IsSampled())
        return 0.0;
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return 0.0;
    QVariant stored;
    if (parameters->_GetRunParameterValue(stored, id, ZData::DataParameter::SampleRates) != 0)
        return 0.0;
    const QMap<QString, QVariant> rates = stored.toMap();
    // The key is QUuid's own text form, braces included, so only entries written in that form are
    // found.
    const QString key = QUuid(GetSensor()->GetUniqueID()).toString();
    return rates.contains(key) ? rates.value(key).toDouble() : 0.0;
}

// The flag lives on the current set, so between collections the answer is false and
// SetSampleRateChanged has no effect.
bool ZSensorMeasurement::HasSampleRateChanged() const
{
    return mCurrentDataSet && mCurrentDataSet->GetRestartIntervalOnData();
}

void ZSensorMeasurement::SetSampleRateChanged(bool changed)
{
    if (mCurrentDataSet)
        mCurrentDataSet->SetRestartIntervalOnData(changed);
}

void ZSensorMeasurement::_NotifyDataReadFilterChanged(const ExperimentUID& id)
{
    if (ZDataSet* set = mDataSets.value(id, nullptr))
        ZDataParameterMeasurementSupport::RefreshDataParameterReferenceDataSet(this, set);
}

// ---- collection ----

ZDataSet* ZSensorMeasurement::_CreateDataSet(const ExperimentUID& id, DataGroup group, unsigned int number)
{
    // Callers must have made sure of mMeasurement, which is used unchecked here, and must have set
    // mRecordingMode, which CreateDataStorage reads.
    const IndependentType type = mMeasurement->GetIndependentVariableType();
    IDataStorage* independent = nullptr;
    IDataStorage* dependent = nullptr;
    CreateDataStorage(type, &independent, &dependent);
    // Every set of one run shares the run's identifier.
    auto* set = new ZDataSet(id, number, group, true, type, independent, dependent, this);
    AddDataSetToList(set);
    return set;
}

void ZSensorMeasurement::CreateDataStorage(IndependentType type, IDataStorage** independent, IDataStorage** dependent)
{
    const double interval = mMeasurement ? mMeasurement->GetRegularTimeInterval() : 0.0;
    // Only the paced modes may use regular storage, and only when the hardware reports a regular
    // interval. The interval is passed on either way: an interval of 0.1 in Manual mode arrives as
    // 0.1 with regular false.
    const bool paced
        = mRecordingMode == Mode::Continuous || mRecordingMode == Mode::FastMonitor || mRecordingMode == Mode::PreStart;
    const bool regular = paced && mMeasurement && mMeasurement->HasRegularTimeInterval();
    ZDataMeasurement::CreateDataStorage(type, independent, dependent, interval, regular);
}

void ZSensorMeasurement::StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                             ZData::RecordingMode::Enum mode, double, bool, double stopTime, bool live)
{
    if (!IsReadyToCollect())
        return;
    mRecordingMode = mode;
    // Apart from the calibration group, a requested group is replaced by this measurement's own
    // mDataGroup.
    ZDataSet* set = _CreateDataSet(id, group == kCalibrationGroup ? kCalibrationGroup : DataGroup(mDataGroup), number);
    mCurrentDataSet = set;
    set->SetFrameCount(0);
    set->ConnectToProvider(mMeasurement->GetDataStreamProvider());
    // Logged data read from a device arrives as a replay, not live.
    if (live)
        set->SetCollectingData(true);
    else
        set->SetDataSetUpdating(true);
    mCollecting = false;
    mReceivedStopTime = false;
    // Here 0.0 means that there is no stop time, while StartKeepingData uses MaxTimeValue for
    // that. mCollecting turns true only when a stop time was given.
    if (stopTime != 0.0) {
        set->SetStopTime(stopTime);
        mCollecting = true;
    }
    if (Previews(mode) && !mNeverPreviews)
        set->SetPreviewPhase(true);
}

void ZSensorMeasurement::ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode)
{
    if (!IsReadyToCollect())
        return;
    ZDataMeasurement::ResumeCollectingData(id, mode);
    ZDataSet* set = mCurrentDataSet;
    if (!set)
        return;
    // The resumed points form a segment of their own.
    if (!mExpectsFramedData && set->GetDataSize() > 0) {
        IDataStorage* independent = nullptr;
        IDataStorage* dependent = nullptr;
        // Typed by the set, not by the hardware, so the new segment has the same kind of axis as
        // the earlier ones.
        CreateDataStorage(set->GetIndependentVariableType(), &independent, &dependent);
        // The dependent storage goes first here, the reverse of CreateDataStorage and the ZDataSet
        // constructor.
        set->AddNewSegment(dependent, independent);
    }
    set->SetFrameCount(0);
    set->ConnectToProvider(mMeasurement->GetDataStreamProvider());
    set->SetCollectingData(true);
    // Unlike a fresh start, resuming opens a preview phase for Manual only, not for PreStart.
    if (mode == Mode::Manual && !mNeverPreviews)
        set->SetPreviewPhase(true);
}

void ZSensorMeasurement::StartKeepingData(double keepStart, double keepEnd, ZData::RecordingMode::Enum mode,
                                          double stopTime)
{
    if (!IsReadyToCollect())
        return;
    mRecordingMode = mode;
    // Raised only while the set switches over and lowered at the end, so an early return in
    // between would leave it stuck.
    mSwitchingFromPreStart = true;
    if (ZDataSet* set = mCurrentDataSet) {
        double from = keepStart;
        // Adding 0.5 before the cast rounds to a whole number of intervals: with interval 0.5 and
        // keepStart 1.3, 2.6 + 0.5 = 3.1 becomes 3, and from is 1.5. The quotient must be
        // non-negative and fit in 32 bits.
        const double interval = mMeasurement ? mMeasurement->GetRegularTimeInterval() : 0.0;
        // Kept from the nearest sample time.
        if (interval != 0.0)
            from = double(quint32(keepStart / interval + 0.5)) * interval;
        set->StartKeepingAllData(from, keepEnd);
        if (stopTime != ZData::MaxTimeValue) {
            set->SetStopTime(stopTime);
            mCollecting = true;
        }
    }
    mSwitchingFromPreStart = false;
}

ZData::DataError::Enum ZSensorMeasurement::KeepCurrentDataValue(unsigned int index, ZDataValue& value)
{
    if (mRecordingMode != Mode::Manual)
        return ZData::DataError::InvalidOperation;
    if (!mCurrentDataSet)
        return ZData::DataError::UnitializedStorage;
    return mCurrentDataSet->KeepCurrentPreviewValue(index, value);
}

void ZSensorMeasurement::StopCollectingData(double stopTime)
{
    // The repository stops a replay first.
    if (mReplaying)
        return;
    if (ZDataSet* set = mCurrentDataSet) {
        if (Previews(mRecordingMode))
            mSwitchingFromPreStart = true;
        // Preview points are deleted before the trailing empty segments, so a segment emptied by
        // that deletion can still be dropped.
        set->SetCollectingData(false);
        set->SetDataSetUpdating(false);
        set->DisconnectFromProvider();
        set->SetTimeZeroOffset(0.0);
        set->DeleteAllPreviewData();
        set->DeleteTrailingEmptySegments();
        set->StopDoubleBuffering();
        set->SetStopTime(stopTime);
        // Only the pointer is cleared; the set was added to the measurement's list when it was
        // created and is not removed here.
        mCurrentDataSet = nullptr;
        mSwitchingFromPreStart = false;
    }
    ZDataMeasurement::StopCollectingData(stopTime);
}

// Differs from StartCollectingData in that no provider is connected and no stop time is taken, so
// the points have to be put into the set by other means.
void ZSensorMeasurement::StartCollectingRemoteData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                                   ZData::RecordingMode::Enum mode)
{
    // The hardware measurement names the set's axis.
    if (!mMeasurement)
        return;
    mRecordingMode = mode;
    ZDataSet* set = _CreateDataSet(id, group == kCalibrationGroup ? kCalibrationGroup : DataGroup(mDataGroup), number);
    mCurrentDataSet = set;
    set->SetFrameCount(0);
    set->SetCollectingData(true);
    mCollecting = false;
    mReceivedStopTime = false;
    if (Previews(mode) && !mNeverPreviews)
        set->SetPreviewPhase(true);
}

void ZSensorMeasurement::StopCollectinRemoteData() { StopCollectingData(ZData::MaxTimeValue); }
