/*
 * Presents a spectrum as an x/y bundle that stands on a second, private bundle holding the time
 * data. The constructor builds that source, hooks up its events and creates the two inputs that
 * hold the result; ConnectInputToData later attaches the measurement and the repository's time.
 * Points, ranges, the frequency unit and statistics are answered from this object's own inputs and
 * members, while connections, tracking, formatters and selections are passed to the source. Most
 * source events are raised again as this bundle's own, so listeners need not know the source. The
 * source can be null, and the forwarding methods then do nothing or return a neutral value.
 */
#include "Bundles/ZDataBundleFFT.h"

#include "Bundles/ZDataInput.h"
#include "Bundles/ZFindNearestPointEventArgs.h"
#include "Bundles/ZNearestDataPoint.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelectionEventArgs.h"

#include <algorithm>
#include <new>

using ZData::DataError;

namespace {

// A delegate to a handler of this class that takes the sending bundle and the event's arguments.
// Unsubscribing passes a newly built delegate, so it depends on delegates with the same object and
// method comparing equal.
template <typename Args>
using SourceDelegate = ZTwoArgDelegate<ZDataBundleFFT, ZDataBundleFFT, ZData::IDataBundle&, Args&>;

// Gives the number of hertz in one unit, which readers divide by. For KiloHertz the result is
// 1000, so a stored 2500 is shown as 2.5.
double ScaleOfUnit(ZData::UnitType::Enum unit, double current)
{
    switch (unit) {
    case ZData::UnitType::Hertz:
        return 1.0;
    case ZData::UnitType::KiloHertz:
        return 1000.0;
    case ZData::UnitType::MegaHertz:
        return 1000000.0;
    case ZData::UnitType::GigaHertz:
        return 1e9;
    // A unit that is not one of the four frequencies leaves the scale in force, so the scale
    // cannot become zero here.
    default:
        return current;
    }
}

} // namespace

ZDataBundleFFT::ZDataBundleFFT(ZData::IDataBundleOwner* owner) : ZDataBundleKind<ZData::IDataBundleFFT>(owner)
{
    // The spectrum fills its own inputs; the base never aligns them.
    ZDataBundle::PauseAlignment();
    // The nothrow form returns null instead of throwing, which is what the next test relies on.
    // The size is 2 * 8192 = 16384 doubles, two for each sample of the largest transform.
    mSampleBuffer = new (std::nothrow) double[kSampleBufferSize];
    if (!mSampleBuffer) {
        mBufferAllocationFailed = true;
        // Leaving early keeps the source and both input pointers at null, their initial value; the
        // destructor and StartFindNearestDataPoint check the flag for this reason.
        return;
    }
    ZDataBundle::DisableBundleStatistics();
    std::fill(mSampleBuffer, mSampleBuffer + kSampleBufferSize, 0.0);
    // The current size starts at the minimum of 16, while the ideal size keeps its own initial
    // value of 512.
    mFFTCurrentSampleRequired = mFFTMinimumSampleSize;
    mRefillPending = true;
    mSettingsChanged = false;
    mFFTUpdateMode = 3;
    SetFrameMode(ZData::FrameMode::CompleteFrame);

    ZDataRepository* repository = ZDataRepository::Instance();
    // This object is passed as the owner of the new bundle. Without a repository there is no
    // source, and construction still goes on to create the inputs.
    mSourceBundle = repository ? repository->CreateDataBundle2D(this) : nullptr;
    if (mSourceBundle) {
        SubscribeToSource(true);
        mSourceBundle->DisableBundleStatistics();
        mSourceBundle->SetUsePreviewData(false);
    }

    // The positions 0 and 1 given here are the ones that GetDataRangeForInput and GetStatistics
    // test for.
    mFrequencyInput = CreateInput(0);
    mAmplitudeInput = CreateInput(1);
    ListInput(mFrequencyInput);
    ListInput(mAmplitudeInput);
    for (ZDataInput* input : {mFrequencyInput, mAmplitudeInput}) {
        input->CreateOrClearBufferedStorage(false);
        input->ClearBufferedData();
    }

    mFrequencyStats = BuildStats();
    mAmplitudeStats = BuildStats();
    mNormalizedAmplitudeStats = BuildStats();
    // Both axes start at zero, so these minimums can be entered before any spectrum exists. The
    // two maximums stay open, because they depend on the data.
    SetStatValue(mFrequencyStats, ZData::StatisticType::Min, 0.0);
    SetStatValue(mAmplitudeStats, ZData::StatisticType::Min, 0.0);
    SetStatValue(mNormalizedAmplitudeStats, ZData::StatisticType::Min, 0.0);
    // Normalized amplitudes end at 1.0 whatever the signal, the same limit that
    // GetDataRangeForInput reports.
    SetStatValue(mNormalizedAmplitudeStats, ZData::StatisticType::Max, 1.0);
}

ZDataBundleFFT::~ZDataBundleFFT()
{
    BeginDestruction();
    // The finder is created on first use, so it may not exist. Its event is unsubscribed before
    // the search is stopped, so that nothing raised while stopping can call back into an object
    // that is being destroyed.
    if (mNearestDataPoint) {
        mNearestDataPoint->NearestDataPointFound.Unsubscribe(
            SourceDelegate<ZData::ZFindNearestPointEventArgs>(this, &ZDataBundleFFT::OnFindNearestPointComplete));
        mNearestDataPoint->StopFindNearestDatapoint();
        delete mNearestDataPoint;
        mNearestDataPoint = nullptr;
    }
    _RemoveAllDataInputs();
    // The inputs have just been removed, so these pointers are cleared to keep later teardown
    // steps from reaching them.
    mFrequencyInput = nullptr;
    mAmplitudeInput = nullptr;
    // After a failed allocation the constructor had returned before it created or subscribed to a
    // source, so neither step is needed. Otherwise the handlers must come off while the source is
    // still held, since the events are members of it.
    if (!mBufferAllocationFailed) {
        delete[] mSampleBuffer;
        mSampleBuffer = nullptr;
        if (mSourceBundle)
            SubscribeToSource(false);
    }
    if (mSourceBundle) {
        // The source is returned to the repository that created it and is not deleted here.
        // Instance can give null, in which case the pointer is just dropped.
        ZDataRepository* repository = ZDataRepository::Instance();
        if (repository)
            repository->ReleaseBundleInterface(mSourceBundle);
        mSourceBundle = nullptr;
    }
}

// Adds or removes a fixed set of handlers from one list, so that a handler entered here is covered
// in both directions. The source is used without a test and must not be null.
void ZDataBundleFFT::SubscribeToSource(bool subscribe)
{
    using namespace ZData;
    // The events differ in the type of their arguments, so the lambda takes event and delegate as
    // auto.
    auto apply = [subscribe](auto& event, const auto& delegate) {
        if (subscribe)
            event.Subscribe(delegate);
        else
            event.Unsubscribe(delegate);
    };
    IDataBundle2D* s = mSourceBundle;
    // This is the event that feeds the spectrum; the handlers of the six that follow merely raise
    // the event again.
    apply(s->BundleDataChangedEvent,
          SourceDelegate<ZBundleDataChangedEventArgs>(this, &ZDataBundleFFT::OnBundleDataChanged));
    apply(s->InputDataSourceDeletedEvent,
          SourceDelegate<ZInputDataSourceDeletedEventArgs>(this, &ZDataBundleFFT::OnSourceDataSourceDeleted));
    apply(s->InputDataSourceRecoveredEvent,
          SourceDelegate<ZInputDataSourceChangedEventArgs>(this, &ZDataBundleFFT::OnSourceDataSourceRecovered));
    apply(s->InputTrackedNewDataSetEvent,
          SourceDelegate<ZInputDataSetChangedEventArgs>(this, &ZDataBundleFFT::OnSourceTrackedNewDataSet));
    apply(s->InputDataSourceChangedEvent,
          SourceDelegate<ZInputDataSourceChangedEventArgs>(this, &ZDataBundleFFT::OnSourceDataSourceChanged));
    apply(s->InputDataSetChangedEvent,
          SourceDelegate<ZInputDataSetChangedEventArgs>(this, &ZDataBundleFFT::OnSourceDataSetChanged));
    apply(s->InputNumberFormatterChangedEvent,
          SourceDelegate<ZInputNumberFormatterChangedEventArgs>(this, &ZDataBundleFFT::OnSourceNumberFormatterChanged));
}

// ---- re-raised events ----

void ZDataBundleFFT::OnSourceDataSourceDeleted(ZData::IDataBundle&, ZData::ZInputDataSourceDeletedEventArgs& args)
{
    // The sender is dropped, because listeners of this bundle should get the event from it and not
    // from the private source. The handlers below work in the same way.
    RaiseInputDataSourceDeletedEvent(args);
}

void ZDataBundleFFT::OnSourceDataSourceRecovered(ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs& args)
{
    RaiseInputDataSourceRecoveredEvent(args);
}

void ZDataBundleFFT::OnSourceTrackedNewDataSet(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseInputTrackedNewDataSetEvent(args);
}

void ZDataBundleFFT::OnSourceDataSourceChanged(ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs& args)
{
    RaiseInputDataSourceChangedEvent(args);
}

void ZDataBundleFFT::OnSourceDataSetChanged(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseInputDataSetChangedEvent(args);
}

void ZDataBundleFFT::OnSourceNumberFormatterChanged(ZData::IDataBundle&,
                                                    ZData::ZInputNumberFormatterChangedEventArgs& args)
{
    RaiseInputNumberFormatterChangedEvent(args);
}

// This handler and the next one are attached in ConnectInputToData and not in SubscribeToSource.
void ZDataBundleFFT::OnSourceDataSetDeleted(ZData::IDataBundle&, ZData::ZInputDataSetDeletedEventArgs& args)
{
    RaiseInputDataSetDeletedEvent(args);
}

void ZDataBundleFFT::OnSourceDataSetRecovered(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    RaiseInputDataSetRecoveredEvent(args);
}

void ZDataBundleFFT::OnFindNearestPointComplete(ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs& args)
{
    // The search result goes out with this bundle as the sender, replacing whatever sender the
    // finder gave.
    if (NearestDataPointFoundEvent.HasDelegates())
        NearestDataPointFoundEvent.Raise(*this, args);
}

// ---- points ----

DataError::Enum ZDataBundleFFT::GetDataPoint(unsigned int index, ZDataValue& x, ZDataValue& y) const
{
    // Both values are emptied first, so an index out of range leaves no old point in them.
    x.SetEmpty();
    y.SetEmpty();
    if (index >= GetMaxDataSizeOfAllInputs(false))
        return DataError::InvalidIndex;
    const DataError::Enum code = mFrequencyInput->GetDataAtIndex(index, x);
    // The stored frequencies stay in hertz and are converted on the way out. With MegaHertz the
    // scale is 1000000, so a stored 2500000 is returned as 2.5.
    x *= 1.0 / mFrequencyScale;
    if (code != DataError::NoError)
        return code;
    return mAmplitudeInput->GetDataAtIndex(index, y);
}

DataError::Enum ZDataBundleFFT::GetDataPoint(unsigned int index, ZStringValue& x, ZStringValue& y) const
{
    x.SetEmpty();
    y.SetEmpty();
    // This is the same limit as in the numeric version, since GetAlignedDataSize returns
    // GetMaxDataSizeOfAllInputs(false).
    if (index >= GetAlignedDataSize())
        return DataError::InvalidIndex;
    const DataError::Enum code = mFrequencyInput->GetDataAtIndex(index, x);
    if (code != DataError::NoError)
        return code;
    return mAmplitudeInput->GetDataAtIndex(index, y);
}

DataError::Enum ZDataBundleFFT::GetDataPointRangeAtIndex(unsigned int start, unsigned int& count,
                                                        QVector<ZDataValue>& xs, QVector<ZDataValue>& ys) const
{
    xs.clear();
    ys.clear();
    if (start >= GetMaxDataSizeOfAllInputs(false))
        return DataError::InvalidIndex;
    QVector<ZDataValue> frequencies;
    // The frequency read gets a copy of the count, so that the amplitude read below still starts
    // from the number the caller asked for. If the frequencies fail, both lists stay empty and the
    // caller's count is unchanged.
    unsigned int n = count;
    DataError::Enum code = mFrequencyInput->GetDataRangeAtIndex(start, n, frequencies);
    if (code != DataError::NoError)
        return code;
    // The result of this read is held back until the frequencies are converted, so xs is filled
    // even when the amplitudes fail. Callers must check the code before pairing the two lists.
    code = mAmplitudeInput->GetDataRangeAtIndex(start, count, ys);
    const double reciprocal = 1.0 / mFrequencyScale;
    xs.reserve(frequencies.size());
    // The loop variable is a copy, so scaling it does not touch the list being read.
    for (ZDataValue f : frequencies) {
        f *= reciprocal;
        xs.append(f);
    }
    return code;
}

DataError::Enum ZDataBundleFFT::GetDataAtFrequency(double frequency, ZDataValue& x, ZDataValue& y) const
{
    x.SetEmpty();
    y.SetEmpty();
    // Neighbouring bins lie mSamplingFrequency / mFFTIdealSampleRequired apart, so this is the
    // frequency counted in bins. With 512 samples at 10 Hz, 2.5 Hz gives 512 * 2.5 / 10 = 128.
    const double position = double(mFFTIdealSampleRequired) * frequency / mSamplingFrequency;
    // Below zero, NaN and beyond the range there is no point.
    const bool inRange = position >= 0.0 && position < 4294967295.0;
    // The fraction is cut off, so 128.9 still picks bin 128. The range is tested before the
    // conversion because turning a negative, NaN or too large double into an unsigned int is
    // undefined in C++. The substitute 0xFFFFFFFF appears as -1 in the log.
    const unsigned int index = inRange ? unsigned(position) : 0xFFFFFFFFu;
    qDebug("-GetDataAtFrequency indexFrequency =%f, IndexAtFreq = %d, mSamplingFrequency =%10f, "
           "mFFTIdealSampleRequired =%d",
           frequency, int(index), mSamplingFrequency, int(mFFTIdealSampleRequired));
    DataError::Enum code = DataError::InvalidIndex;
    // The second test limits the index to the rows present; a frequency past the last bin returns
    // InvalidIndex with x and y empty.
    if (inRange && index < GetMaxDataSizeOfAllInputs(false)) {
        code = mFrequencyInput->GetDataAtIndex(index, x);
        // The amplitude is read only after the frequency succeeded, so y stays empty when x could
        // not be read.
        if (code == DataError::NoError)
            code = mAmplitudeInput->GetDataAtIndex(index, y);
    }
    qDebug("+GetDataAtFrequency indexFrequency =%f, IndexAtFreq = %d, mSamplingFrequency =%10f, "
           "mFFTIdealSampleRequired =%d",
           frequency, int(index), mSamplingFrequency, int(mFFTIdealSampleRequired));
    return code;
}

// ---- ranges, units, statistics ----

DataError::Enum ZDataBundleFFT::GetDataRangeForInput(Index input, ZDataValue& min, ZDataValue& max, bool& isDefault)
{
    // The flag isDefault is written only where the base's default range is used; in the other
    // branches it keeps the value the caller gave it. An input other than 0 or 1 leaves all three
    // results untouched and still returns NoError.
    if (input == 0) {
        if (mFFTLastBuffPos != 0) {
            min = ZDataValue(0.0);
            // A spectrum of real samples reaches up to half the sampling frequency, so 10 Hz gives
            // a range from 0 to 5.
            max = ZDataValue(mSamplingFrequency * 0.5);
        } else {
            ZDataBundle::GetDefaultDataRangeForInput(input, min, max);
            isDefault = true;
        }
    } else if (input == 1) {
        if (mFFTLastBuffPos != 0) {
            min = ZDataValue(mMinimumAmplitude);
            // The upper limit follows the normalization setting at the time of the call, so
            // switching it changes the range without new data.
            max = ZDataValue(mNormalization ? 1.0 : mPeakAmplitude);
        } else {
            ZDataBundle::GetDefaultDataRangeForInput(input, min, max);
            isDefault = true;
        }
    }
    return DataError::NoError;
}

void ZDataBundleFFT::SetUnitForInput(Index input, ZData::UnitType::Enum unit)
{
    // Only the frequency axis has its unit here; a unit for another input belongs to the
    // measurement and goes to the source.
    if (input != 0) {
        if (mSourceBundle)
            mSourceBundle->SetUnitForInput(input, unit);
        return;
    }
    mIndependentAxisUnitType = unit;
    // Changing the unit needs no new transform, because the stored frequencies are left alone and
    // the scale is applied when they are read. The unit is recorded even if ScaleOfUnit keeps the
    // old factor.
    mFrequencyScale = ScaleOfUnit(unit, mFrequencyScale);
}

ZData::UnitType::Enum ZDataBundleFFT::GetCurrentUnitForInput(Index input) const
{
    // The unit of input 0 comes from this object, matching SetUnitForInput.
    return input == 0 ? mIndependentAxisUnitType : ZDataBundle::GetCurrentUnitForInput(input);
}

ZData::UnitType::Enum ZDataBundleFFT::GetCurrentUnitForInput(Index input, QString&) const
{
    // The name parameter is not filled in; the caller's string stays as it was.
    return GetCurrentUnitForInput(input);
}

// Read by the tests; the core never asks.
ZData::DataSourceType::Enum ZDataBundleFFT::GetSourceTypeOfInput(Index input) const
{
    // Input 0 is a frequency here although input 0 of the source is time, so the question cannot
    // be passed to the source.
    return input == 0 ? ZData::DataSourceType::FrequencyMeasurement : ZDataBundle::GetSourceTypeOfInput(input);
}

// Read by the tests; the core never asks.
ZStatisticsInfo ZDataBundleFFT::GetStatistics(Index input) const
{
    // The lists are copied into the result, so a caller's changes do not reach the bundle. An
    // input other than 0 or 1 gets no list from here.
    ZStatisticsInfo info;
    if (input == 0)
        info.mStatistics = mFrequencyStats;
    else if (input == 1)
        info.mStatistics = mNormalization ? mNormalizedAmplitudeStats : mAmplitudeStats;
    // The statistics count as complete as soon as the frequency input has a row, and they are
    // never reported as being collected, even while the source is collecting.
    info.mComplete = mFrequencyInput && mFrequencyInput->GetDataSize() > 0;
    info.mCollecting = false;
    return info;
}

// ---- the source ----

DataError::Enum ZDataBundleFFT::ConnectInputToData(Index input, const ZDataToken& token)
{
    if (!mSourceBundle)
        return DataError::NoDataConnection;
    // The code returned to the caller is that of this connection alone.
    const DataError::Enum code = mSourceBundle->ConnectInputToData(input, token);
    ZDataRepository* repository = ZDataRepository::Instance();
    // A spectrum needs evenly timed samples, so x of the source is tied to the repository's time
    // whichever input was asked for. The result of this second connection is not reported.
    if (repository)
        mSourceBundle->ConnectInputToData(0, repository->GetTimeDataToken());
    using namespace ZData;
    // On a first connect, these handlers are added after both connections are made, so data set
    // and selection events raised by the connecting itself do not reach them.
    mSourceBundle->InputDataSetDeletedEvent.Subscribe(
        SourceDelegate<ZInputDataSetDeletedEventArgs>(this, &ZDataBundleFFT::OnSourceDataSetDeleted));
    mSourceBundle->InputDataSetRecoveredEvent.Subscribe(
        SourceDelegate<ZInputDataSetChangedEventArgs>(this, &ZDataBundleFFT::OnSourceDataSetRecovered));
    mSourceBundle->SelectionAddedEvent.Subscribe(
        SourceDelegate<ZSelectionEventArgs>(this, &ZDataBundleFFT::OnSourceSelectionAdded));
    mSourceBundle->SelectionUpdatedEvent.Subscribe(
        SourceDelegate<ZSelectionUpdatedEventArgs>(this, &ZDataBundleFFT::OnSourceSelectionUpdated));
    mSourceBundle->SelectionActivatedEvent.Subscribe(
        SourceDelegate<ZSelectionEventArgs>(this, &ZDataBundleFFT::OnSourceSelectionActivated));
    mSourceBundle->SelectionDeactivatedEvent.Subscribe(
        SourceDelegate<ZSelectionEventArgs>(this, &ZDataBundleFFT::OnSourceSelectionDeactivated));
    mSourceBundle->SelectionDeletedEvent.Subscribe(
        SourceDelegate<ZSelectionEventArgs>(this, &ZDataBundleFFT::OnSourceSelectionDeleted));
    return code;
}

void ZDataBundleFFT::ChangeInputMeasurementConnection(Index input, const ExperimentUID& sourceID)
{
    if (mSourceBundle)
        mSourceBundle->ChangeInputMeasurementConnection(input, sourceID);
}

ZData::IDataMeasurement* ZDataBundleFFT::GetSensorMeasurementAccess(Index input) const
{
    // The measurement returned is that of the source; callers must be ready for null when there is
    // no source.
    return mSourceBundle ? mSourceBundle->GetSensorMeasurementAccess(input) : nullptr;
}

bool ZDataBundleFFT::IsInputUsingSelections(Index input) const
{
    return mSourceBundle ? ZDataBundle::IsInputUsingSelections(input) : false;
}

// ---- the nearest point ----

ZNearestDataPoint* ZDataBundleFFT::NearestPointFinder()
{
    // The finder is created once and kept until the destructor. Subscribing in the same step keeps
    // repeated searches from adding the handler again.
    if (!mNearestDataPoint) {
        mNearestDataPoint = new ZNearestDataPoint();
        mNearestDataPoint->NearestDataPointFound.Subscribe(
            SourceDelegate<ZData::ZFindNearestPointEventArgs>(this, &ZDataBundleFFT::OnFindNearestPointComplete));
    }
    return mNearestDataPoint;
}

void ZDataBundleFFT::StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold)
{
    // After a failed allocation the inputs were never created, so there are no points to search.
    if (mBufferAllocationFailed)
        return;
    ZNearestDataPoint* finder = NearestPointFinder();
    // The finder is pointed at this bundle and not at the source, so the search runs over the
    // spectrum's points.
    finder->SetDataBundle(this);
    finder->StartFindNearestDataPoint(x, y, scaleX, scaleY, hold);
}

// The finder is fetched through NearestPointFinder, so stopping before any start creates one,
// which is then kept for later use.
void ZDataBundleFFT::StopFindNearestDataPoint() { NearestPointFinder()->StopFindNearestDatapoint(); }

// ---- forwarded to the source ----

ZData::ZAlignmentMode::Enum ZDataBundleFFT::GetAlignmentMode() const
{
    // Undefined tells a caller that there is no source to ask.
    return mSourceBundle ? mSourceBundle->GetAlignmentMode() : ZData::ZAlignmentMode::Undefined;
}

// Used by the tests; nothing in the core calls it.
void ZDataBundleFFT::SetAlignmentMode(ZData::ZAlignmentMode::Enum mode)
{
    if (mSourceBundle)
        mSourceBundle->SetAlignmentMode(mode);
}

bool ZDataBundleFFT::IsActivelyCollectingData() const
{
    return mSourceBundle && mSourceBundle->IsActivelyCollectingData();
}

bool ZDataBundleFFT::IsActivelyReplayingData() const
{
    return mSourceBundle && mSourceBundle->IsActivelyReplayingData();
}

void ZDataBundleFFT::SetLockAllInputs(bool lock)
{
    if (mSourceBundle)
        mSourceBundle->SetLockAllInputs(lock);
    else
        ZDataBundle::SetLockAllInputs(lock);
}

void ZDataBundleFFT::DisconnectInputFromData(Index input)
{
    // The input position is passed on unchanged, so here it means an input of the source: 0 is
    // time, not frequency.
    if (mSourceBundle)
        mSourceBundle->DisconnectInputFromData(input);
}

bool ZDataBundleFFT::ProcessAdapterToken(Index input, const ZAdapterToken& token)
{
    // Without a source the token counts as not processed.
    return mSourceBundle && mSourceBundle->ProcessAdapterToken(input, token);
}

void ZDataBundleFFT::ChangeInputDataConnection(Index input, const ExperimentUID& dataSetID)
{
    if (mSourceBundle)
        mSourceBundle->ChangeInputDataConnection(input, dataSetID);
}

void ZDataBundleFFT::LockInputDataSetTracking(Index input)
{
    if (mSourceBundle)
        mSourceBundle->LockInputDataSetTracking(input);
}

void ZDataBundleFFT::UnlockInputDataSetTracking(Index input)
{
    if (mSourceBundle)
        mSourceBundle->UnlockInputDataSetTracking(input);
}

bool ZDataBundleFFT::IsInputTrackingDataSets(Index input) const
{
    return mSourceBundle && mSourceBundle->IsInputTrackingDataSets(input);
}

void ZDataBundleFFT::SetLatestDataSetTrackingModeForInput(Index input,
                                                          ZData::InputLatestDataSetTrackingMode::Enum mode)
{
    if (mSourceBundle)
        mSourceBundle->SetLatestDataSetTrackingModeForInput(input, mode);
}

ZData::InputLatestDataSetTrackingMode::Enum ZDataBundleFFT::GetLatestDataSetTrackingModeForInput(Index input) const
{
    // Locked is the answer without a source, since nothing can then follow new data sets.
    // GetAllInputsTrackingModeForLatestDataSet answers likewise.
    return mSourceBundle ? mSourceBundle->GetLatestDataSetTrackingModeForInput(input)
                         : ZData::InputLatestDataSetTrackingMode::Locked;
}

void ZDataBundleFFT::SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Enum mode)
{
    if (mSourceBundle)
        mSourceBundle->SetAllInputsTrackingModeForLatestDataSet(mode);
}

ZData::InputLatestDataSetTrackingMode::Enum ZDataBundleFFT::GetAllInputsTrackingModeForLatestDataSet() const
{
    return mSourceBundle ? mSourceBundle->GetAllInputsTrackingModeForLatestDataSet()
                         : ZData::InputLatestDataSetTrackingMode::Locked;
}

bool ZDataBundleFFT::IsInputConnectedToDataSource(Index input) const
{
    return mSourceBundle && mSourceBundle->IsInputConnectedToDataSource(input);
}

bool ZDataBundleFFT::IsInputConnectedToData(Index input) const
{
    return mSourceBundle && mSourceBundle->IsInputConnectedToData(input);
}

ZDataToken ZDataBundleFFT::GetDataTokenForInput(Index input) const
{
    // The token names the data the spectrum is computed from, not the computed spectrum itself.
    return mSourceBundle ? mSourceBundle->GetDataTokenForInput(input) : ZDataToken::EMPTY_TOKEN;
}

ZDataToken ZDataBundleFFT::GetDataTokenForInput(Index input, bool flag) const
{
    return mSourceBundle ? mSourceBundle->GetDataTokenForInput(input, flag) : ZDataToken::EMPTY_TOKEN;
}

void ZDataBundleFFT::SetNumberFormatterForInput(Index input, const ZNumberFormatter& formatter)
{
    // Setting and reading both go to the source when there is one, so the two agree. Its
    // InputNumberFormatterChangedEvent comes back through OnSourceNumberFormatterChanged to the
    // listeners of this bundle.
    if (mSourceBundle)
        mSourceBundle->SetNumberFormatterForInput(input, formatter);
    else
        ZDataBundle::SetNumberFormatterForInput(input, formatter);
}

// Read by the tests; the core never asks.
ZNumberFormatter ZDataBundleFFT::GetCurrentNumberFormatterForInput(Index input) const
{
    // The choice between source and base must match that of SetNumberFormatterForInput, or a
    // formatter just set would not be found again.
    return mSourceBundle ? mSourceBundle->GetCurrentNumberFormatterForInput(input)
                         : ZDataBundle::GetCurrentNumberFormatterForInput(input);
}

ZNumberFormatter ZDataBundleFFT::GetDefaultNumberFormatterForInput(Index input) const
{
    return mSourceBundle ? mSourceBundle->GetDefaultNumberFormatterForInput(input)
                         : ZDataBundle::GetDefaultNumberFormatterForInput(input);
}

void ZDataBundleFFT::SetDefaultNumberFormatterForInput(Index input)
{
    if (mSourceBundle)
        mSourceBundle->SetDefaultNumberFormatterForInput(input);
    else
        ZDataBundle::SetDefaultNumberFormatterForInput(input);
}

bool ZDataBundleFFT::IsInputUsingDefaultFormatter(Index input) const
{
    return mSourceBundle ? mSourceBundle->IsInputUsingDefaultFormatter(input)
                         : ZDataBundle::IsInputUsingDefaultFormatter(input);
}

ZData::IDataMeasurement* ZDataBundleFFT::GetDataMeasurementAccess(Index input) const
{
    // Null stands for a missing source here and in the two access methods that follow, so the
    // result has to be tested before use.
    return mSourceBundle ? mSourceBundle->GetDataMeasurementAccess(input) : nullptr;
}

ZData::IDataSource* ZDataBundleFFT::GetDataSourceAccess(Index input) const
{
    return mSourceBundle ? mSourceBundle->GetDataSourceAccess(input) : nullptr;
}

ZData::IDataInfo* ZDataBundleFFT::GetInputDataInfo(Index input) const
{
    return mSourceBundle ? mSourceBundle->GetInputDataInfo(input) : nullptr;
}

bool ZDataBundleFFT::AnyInputHasSelections() const { return mSourceBundle && mSourceBundle->AnyInputHasSelections(); }

void ZDataBundleFFT::SetSelectionScopeID(const ExperimentUID& scopeID)
{
    if (mSourceBundle)
        mSourceBundle->SetSelectionScopeID(scopeID);
}

ExperimentUID ZDataBundleFFT::GetSelectionScopeID() const
{
    // Without a source a default-constructed ID is returned, and a scope set earlier through
    // SetSelectionScopeID was not stored.
    return mSourceBundle ? mSourceBundle->GetSelectionScopeID() : ExperimentUID();
}

ZSelection ZDataBundleFFT::AddSelection(Index input, unsigned int first, unsigned int last)
{
    // Selections live in the source, so first and last are rows of the time data and not bins of
    // the spectrum. EMPTY_SELECTION shows that nothing was added.
    return mSourceBundle ? mSourceBundle->AddSelection(input, first, last) : ZSelection::EMPTY_SELECTION;
}

ZSelection ZDataBundleFFT::AddSelection(Index input, ZDataValue& from, ZDataValue& to)
{
    // The limits are passed by non-const reference, so the source is able to change the caller's
    // values.
    return mSourceBundle ? mSourceBundle->AddSelection(input, from, to) : ZSelection::EMPTY_SELECTION;
}

ZSelection ZDataBundleFFT::AddSelection(Index input)
{
    return mSourceBundle ? mSourceBundle->AddSelection(input) : ZSelection::EMPTY_SELECTION;
}

void ZDataBundleFFT::UpdateSelection(Index input, ZSelection& selection, bool notify)
{
    // The selection belongs to the source, which receives the notify flag unchanged; nothing is
    // updated in the spectrum's own inputs at this point.
    if (mSourceBundle)
        mSourceBundle->UpdateSelection(input, selection, notify);
}

void ZDataBundleFFT::DeleteSelection(Index input, const ExperimentUID& selectionID)
{
    if (mSourceBundle)
        mSourceBundle->DeleteSelection(input, selectionID);
}

unsigned int ZDataBundleFFT::GetNumberOfSelections(Index input) const
{
    return mSourceBundle ? mSourceBundle->GetNumberOfSelections(input) : 0;
}

ZSelectionList ZDataBundleFFT::GetSelectionList(Index input) const
{
    return mSourceBundle ? mSourceBundle->GetSelectionList(input) : ZSelectionList();
}

bool ZDataBundleFFT::IsDataManuallySelected(Index input, unsigned int row) const
{
    // The row counts the source's samples; a bin index from GetDataPoint would ask about an
    // unrelated row.
    return mSourceBundle && mSourceBundle->IsDataManuallySelected(input, row);
}

void ZDataBundleFFT::SetFrameMode(ZData::FrameMode::Enum mode)
{
    // The frame mode acts on the source alone and is not remembered here, so a call without a
    // source has no effect.
    if (mSourceBundle)
        mSourceBundle->SetFrameMode(mode);
}

ZData::FrameMode::Enum ZDataBundleFFT::GetBurstMode() const
{
    return mSourceBundle ? mSourceBundle->GetBurstMode() : ZData::FrameMode::Off;
}

void ZDataBundleFFT::AddSelections(ZData::ZInputIndex xInput, ZDataValue& xBegin, ZDataValue& xEnd,
                                   ZSelection& xSelection, ZData::ZInputIndex yInput, ZDataValue& yBegin,
                                   ZDataValue& yEnd, ZSelection& ySelection)
{
    // Both halves of the pair go to the source in one call. There is no return value, so without a
    // source the two selections simply stay as the caller passed them.
    if (mSourceBundle)
        mSourceBundle->AddSelections(xInput, xBegin, xEnd, xSelection, yInput, yBegin, yEnd, ySelection);
}

void ZDataBundleFFT::AddSelections(ZSelection& xSelection, ZSelection& ySelection)
{
    if (mSourceBundle)
        mSourceBundle->AddSelections(xSelection, ySelection);
}

void ZDataBundleFFT::UpdateSelections(ZData::ZInputIndex xInput, ZSelection& xSelection, ZData::ZInputIndex yInput,
                                      ZSelection& ySelection, bool force)
{
    // The x and y positions are those of the source and are not exchanged or translated on the
    // way.
    if (mSourceBundle)
        mSourceBundle->UpdateSelections(xInput, xSelection, yInput, ySelection, force);
}

void ZDataBundleFFT::DeleteSelections(const ExperimentUID& xID, const ExperimentUID& yID)
{
    // The IDs must come from selections made through this bundle's source, where they are looked
    // up.
    if (mSourceBundle)
        mSourceBundle->DeleteSelections(xID, yID);
}

void ZDataBundleFFT::SelectionActivationChanged(ZSelection& selection)
{
    // Nothing is recomputed directly here; the spectrum learns of selection changes from the
    // source's selection events, attached in ConnectInputToData.
    if (mSourceBundle)
        mSourceBundle->SelectionActivationChanged(selection);
}
