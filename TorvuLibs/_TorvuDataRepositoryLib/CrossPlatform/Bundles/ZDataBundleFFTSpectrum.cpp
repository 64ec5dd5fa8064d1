/*
 * Turns samples of a source bundle into an amplitude spectrum and publishes it as two columns,
 * frequency and amplitude. A run loads samples into mSampleBuffer, transforms them there, and
 * copies the result to the inputs, after which listeners are told. Three things start a run: new
 * source data, a changed setting or a changed selection. The transform overwrites the samples, so
 * each run has to load them again. Once mBufferAllocationFailed is set, the handlers and the
 * recomputation return without touching the buffer.
 */
#include "Bundles/ZDataBundleFFT.h"

#include "Bundles/ZDataInput.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Numerics/FastFourierTransform.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QVector>

#include <cmath>
#include <limits>

using ZData::DataError;
using ZData::DataValueChangeAction;

namespace {

// Tested against the state of both values of a row; the row counts as selected if either carries
// it.
constexpr unsigned int kSelectedBit = 0x10000u;

// An imaginary value becomes NaN instead of being dropped, so the samples after it keep their
// places in time.
double SampleOf(const ZDataValue& value) { return value.IsImaginary() ? std::nan("") : value.GetNumber(); }

} // namespace

QList<ZPhysicalQuantity> ZDataBundleFFT::BuildStats()
{
    QList<ZPhysicalQuantity> list;
    for (int i = 0; i < ZData::StatisticType::kCount; ++i) {
        double initial = 0.0;
        // The extremes start at the opposite ends of the double range, so a first comparison with
        // a real value replaces them. The lowest double is -max(); min() would be the smallest
        // positive one. Entries stay invalid until SetStatValue writes them, and the list index is
        // the statistic's number.
        if (i == ZData::StatisticType::Min)
            initial = std::numeric_limits<double>::max();
        else if (i == ZData::StatisticType::Max)
            initial = -std::numeric_limits<double>::max();
        ZPhysicalQuantity q(initial, ZData::UnitType::Unitless);
        q.SetValidFlag(false);
        list.append(q);
    }
    return list;
}

void ZDataBundleFFT::SetStatValue(QList<ZPhysicalQuantity>& list, int index, double value)
{
    // A list too short for the statistic is left as it is, so callers need not check its size.
    if (index < 0 || index >= list.size())
        return;
    ZPhysicalQuantity q(value, ZData::UnitType::Unitless);
    q.SetValidFlag(true);
    list[index] = q;
}

bool ZDataBundleFFT::SourceIsCollecting() const { return mSourceBundle && mSourceBundle->IsActivelyCollectingData(); }

// ---- the update strategy ----

void ZDataBundleFFT::OnBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args)
{
    if (mBufferAllocationFailed)
        return;
    const DataValueChangeAction::Enum action = args.mValueAction;
    const quint32 last = args.mLastIndex;
    const ZDataRepository* repository = ZDataRepository::Instance();
    bool compute = true;
    // The old end is kept apart because mFFTLastBuffPos is changed below, while the number of new
    // rows is still the difference between the two ends.
    quint32 previousEnd = mFFTLastBuffPos;
    if (action == DataValueChangeAction::FrameComplete && repository
        && repository->GetCurrentRecordingMode() == ZData::RecordingMode::FastMonitor) {
        // Each frame of a fast monitor is a fresh data set.
        mFFTLastBuffPos = 0;
        previousEnd = 0;
    } else if (action == DataValueChangeAction::Deleted) {
        // This branch returns early, so the end position stays 0 and is not overwritten by the
        // assignment at the end of the handler.
        mFFTLastBuffPos = 0;
        mFrequencyInput->ClearBufferedData();
        mAmplitudeInput->ClearBufferedData();
        RaiseBundleDataChangedEvent(args);
        mFFTBuffPosSize = 0;
        return;
    } else if (action != DataValueChangeAction::Modified && last < mFFTLastBuffPos) {
        // The data ends earlier than before, so the row count no longer means anything. It
        // restarts, and this event only records the new end.
        mFFTBuffPosSize = 0;
        compute = false;
    }
    if (compute) {
        mFFTBuffPosSize += last - previousEnd;
        const quint32 n = mFFTIdealSampleRequired;
        // The window grows in steps, so a first spectrum appears early. With a current size of 256
        // and an ideal of 1024, it is computed once more than 256 rows have come, then past 512,
        // then past 1024. After that the count restarts, and more than 1024 further rows are
        // needed, unless a changed setting or update mode 3 asks sooner.
        const bool due = mFFTBuffPosSize > n || mFFTBuffPosSize > mFFTCurrentSampleRequired
                         || (mSettingsChanged && last > mFFTMinimumSampleSize) || mFFTUpdateMode == 3;
        if (due) {
            // Takes as many rows as there are, up to a full transform, instead of just those
            // counted since the last restart.
            if ((mSettingsChanged && mFFTUpdateMode != 0) || (!mSettingsChanged && mFFTUpdateMode == 3))
                mFFTBuffPosSize = std::min(last, n);
            if (n < mFFTCurrentSampleRequired)
                mFFTCurrentSampleRequired = n;
            // Has to be set before the load, which takes this position as the end of its window.
            mFFTLastBuffPos = last;
            if (LoadSourceDataToBuffer()) {
                TransformBuffer();
                CopyFFTDataToInputandAdjust();
            }
            if (mFFTBuffPosSize >= mFFTCurrentSampleRequired) {
                // The count is kept while the current size doubles, so the next step needs just
                // the rows still lacking. It restarts once the ideal size is reached.
                if (mFFTCurrentSampleRequired < n) {
                    mFFTCurrentSampleRequired *= 2;
                } else {
                    mFFTBuffPosSize = 0;
                    mRefillPending = false;
                }
            }
            mSettingsChanged = false;
        }
    }
    mFFTLastBuffPos = last;
}

// ---- loading the samples ----

bool ZDataBundleFFT::TakeSamplingInterval(const ZDataValue& earlier, const ZDataValue& later)
{
    // Derives the axis from two neighbouring times. A step of 0.001 with 1024 samples gives a half
    // rate of 500, a sampling frequency of 1000 and bins 500 / 512 = 0.977 wide. Members are
    // written only after both checks, so a refused pair leaves the earlier axis intact.
    const double dt = later.GetValue() - earlier.GetValue();
    // Without a positive, finite step there is no frequency axis.
    if (!(dt > 0.0) || !std::isfinite(dt))
        return false;
    const double halfRate = 0.5 / dt;
    // A positive but extremely small step passes the first check and still overflows this division
    // to infinity.
    if (!std::isfinite(halfRate))
        return false;
    mFrequencyStep = halfRate / (double(mFFTIdealSampleRequired) / 2.0);
    mSamplingFrequency = 2.0 * halfRate;
    SetStatValue(mFrequencyStats, ZData::StatisticType::Max, halfRate);
    return true;
}

bool ZDataBundleFFT::LoadSourceDataToBuffer()
{
    if (mBufferAllocationFailed)
        return true;
    if (!mSourceBundle)
        return false;
    const quint32 n = mFFTIdealSampleRequired;
    const quint32 b = mFFTBuffPosSize;
    const quint32 l = mFFTLastBuffPos;
    // A window of b rows ending at l while it grows (l rows read from its start), then the last n.
    const bool growing = b < n;
    if (growing ? b > l : n > l)
        return false;
    // With n = 1024 and l = 5000 the full window starts at row 3976. The test above ensures that
    // neither subtraction goes below zero.
    const quint32 start = growing ? l - b : l - n;
    const quint32 wanted = growing ? b : n;
    // The values go from the source's blocks straight into the transform's buffer.
    double* samples = mSampleBuffer + 1;
    quint32 filled = 0;
    auto values = MakeDataBlockSink([&](const ZDataBlock& block) {
        // More rows can be asked for than are wanted while the window grows, so the part is cut to
        // the room left; without this the buffer could be overrun.
        const quint32 take = std::min(block.Size(), wanted - filled);
        const ZDataBlock part = block.Part(0, take);
        // The count kept apart from the loop, which then only writes samples.
        double* out = samples + filled;
        if (part.HoldsRecords()) {
            // Straight from the records, the imaginary ones chosen away without a branch.
            const double nan = std::nan("");
            ZStorageRecord::ForEachRecord(part.Records(), part.Size(), part.Offset(),
                                          [&out, nan](unsigned int word, double number) {
                                              const bool imaginary =
                                                  (word & ZDataValue::kKindMask) == ZDataValue::KindImaginary;
                                              *out++ = imaginary ? nan : number;
                                          });
        } else {
            part.ForEach([&out](const ZDataValue& y) { *out++ = SampleOf(y); });
        }
        filled += part.Size();
        return true;
    });
    // Of the times only the two before the end of the points are needed: the
    // last two handed over are kept, which they are unless the values end first.
    ZDataValue times[2];
    quint32 seen = 0;
    auto timeSink = MakeDataBlockSink([&](const ZDataBlock& block) {
        const quint32 size = block.Size();
        if (size >= 2) {
            times[0] = block.At(size - 2);
            times[1] = block.At(size - 1);
        } else if (size == 1) {
            // A block of one row shifts the pair along: after rows 0 to 3 the pair holds rows 2
            // and 3, and a single row 4 makes it 3 and 4.
            times[0] = times[1];
            times[1] = block.At(0);
        }
        seen += size;
        return true;
    });
    unsigned int count = growing ? l : n;
    if (mSourceBundle->ReadDataPointBlocks(start, count, timeSink, values) != DataError::NoError)
        return false;
    const quint32 got = std::min(quint32(count), seen);
    // The remaining slots must be zeroed, as they still hold results of the previous transform.
    for (quint32 j = std::min(filled, got); j < n; ++j)
        samples[j] = 0.0;
    // Also guards the index arithmetic below: past this point got is at least 2, so got - 2 cannot
    // wrap.
    if (growing ? (l < 2 || got < l) : got < 2)
        return false;
    if (got < seen) {
        // The values ended before the times: the two times before their end are read apart.
        ZDataValue y;
        mSourceBundle->GetDataPoint(start + got - 2, times[0], y);
        mSourceBundle->GetDataPoint(start + got - 1, times[1], y);
    }
    // While the window grows, the interval comes from the last two rows before
    // the end, which it reaches only when it starts at the first row.
    return TakeSamplingInterval(times[0], times[1]);
}

// Packs the selected rows one after another, without gaps for the rows between them, and stops at
// n samples. A row with both values empty ends the scan, while a row with one empty value is
// skipped.
bool ZDataBundleFFT::LoadSelectionSourceDataToBuffer()
{
    if (!mSourceBundle || mBufferAllocationFailed)
        return false;
    const quint32 n = mFFTIdealSampleRequired;
    double* samples = mSampleBuffer + 1;
    quint32 collected = 0;
    const unsigned int size = mSourceBundle->GetAlignedDataSize();
    for (unsigned int row = 0; row < size && collected < n; ++row) {
        ZDataValue x;
        ZDataValue y;
        mSourceBundle->GetDataPoint(row, x, y);
        if (x.IsEmpty() && y.IsEmpty())
            break;
        if (x.IsEmpty() || y.IsEmpty())
            continue;
        if (((x.GetState() | y.GetState()) & kSelectedBit) == 0)
            continue;
        samples[collected++] = SampleOf(y);
    }
    for (quint32 j = collected; j < n; ++j)
        samples[j] = 0.0;
    // The interval comes from the last two rows of the source, selected or not, since neighbouring
    // samples in the buffer may lie far apart in time.
    const quint32 l = mFFTLastBuffPos;
    ZDataValue x1, y1, x2, y2;
    if (l < 2 || mSourceBundle->GetDataPoint(l - 1, x1, y1) != DataError::NoError
        || mSourceBundle->GetDataPoint(l - 2, x2, y2) != DataError::NoError)
        return false;
    return TakeSamplingInterval(x2, x1);
}

void ZDataBundleFFT::UpdateFFTForSelection()
{
    if (mBufferAllocationFailed)
        return;
    LoadSelectionSourceDataToBuffer();
    TransformBuffer();
    CopyFFTDataToInputandAdjust();
}

void ZDataBundleFFT::TransformBuffer()
{
    // Constructing the object does the work. It takes samples from slot 1 on and leaves the
    // amplitudes in the same buffer, with the position of the peak in slot 0.
    FastFourierTransform transform(mSampleBuffer, mFFTIdealSampleRequired);
}

// ---- publishing ----

void ZDataBundleFFT::CopyFFTDataToInputandAdjust()
{
    if (mBufferAllocationFailed)
        return;
    const quint32 n = mFFTIdealSampleRequired;
    const double position = mSampleBuffer[0];
    // The position is a double used as an index, so it is checked before the cast. NaN or a value
    // outside 1 to n falls back to slot 1.
    const quint32 peakAt = position >= 1.0 && position <= double(n) ? quint32(position) : 1;
    mPeakAmplitude = mSampleBuffer[peakAt];
    // Read before the columns are cleared; the comparison further down needs the old length to
    // tell growth from replacement.
    const unsigned int before = mFrequencyInput->GetDataSize();
    mFrequencyInput->ClearBufferedData();
    mAmplitudeInput->ClearBufferedData();
    SetStatValue(mAmplitudeStats, ZData::StatisticType::Max, mPeakAmplitude);
    // A spectrum of zeros cannot be normalised; it is shown as it is.
    const bool normalize = mNormalization && mPeakAmplitude != 0.0;
    const double step = mFrequencyStep;
    // Slots 2 to n / 2 - 1 are published, which makes n / 2 - 2 points: 510 for n = 1024. The loop
    // below must produce exactly this many.
    const int count = n / 2 >= 2 ? int(n / 2 - 2) : 0;
    mFrequencies.resize(count);
    double* frequencies = mFrequencies.data();
    for (quint32 i = 2; i + 1 <= n / 2; ++i)
        frequencies[i - 2] = double(i - 1) * step - step / 2.0;
    // The amplitudes as the transform left them, or each divided by the peak.
    const double* amplitudes = mSampleBuffer + 2;
    if (normalize) {
        // The quotients go to their own array, so the buffer keeps the amplitudes undivided.
        mAmplitudes.resize(count);
        for (int i = 0; i < count; ++i)
            mAmplitudes[i] = amplitudes[i] / mPeakAmplitude;
        amplitudes = mAmplitudes.constData();
    }
    // Each column written in one block.
    mAmplitudeInput->AddBufferedNumbers(amplitudes, unsigned(count));
    mFrequencyInput->AddBufferedNumbers(mFrequencies.constData(), unsigned(count));
    // Both columns are flushed before the event is raised, so that listeners reading them in
    // response do not meet a half-written spectrum.
    mFrequencyInput->FlushCache();
    mAmplitudeInput->FlushCache();
    const quint32 points = n / 2 - 2;
    // Going from 512 to 1024 samples lengthens the columns from 254 to 510 points and is reported
    // as Appended; an equal or shorter spectrum is Modified.
    const DataValueChangeAction::Enum change =
        mFrequencyInput->GetDataSize() > before ? DataValueChangeAction::Appended : DataValueChangeAction::Modified;
    ZData::ZBundleDataChangedEventArgs changed(0, points - 1, points - 1, change,
                                               ZData::BundleDataChangeAction::MeasurementDataChanged,
                                               DataValueChangeAction::Modified, false);
    RaiseBundleDataChangedEvent(changed);
    ZStatisticsInfo info;
    info.mComplete = true;
    SetStatValue(info.mStatistics, ZData::StatisticType::Count, double(points));
    ZData::ZDataStatsEventArgs stats(info);
    RaiseStatisticsChanged(stats);
}

// ---- recomputation from what the source holds ----

void ZDataBundleFFT::CalculateFFTWithExistingData()
{
    if (mBufferAllocationFailed || !mSourceBundle)
        return;
    ZData::IDataInfo* info = mSourceBundle->GetInputDataInfo(0);
    if (!info || info->GetDataToken().GetDataSourceID() == ZData::NullDataSourceID)
        return;
    ZDataValue x;
    ZDataValue y;
    // The first row stands for the whole source: if either of its values is empty, there is
    // nothing to transform and the published spectrum stays.
    mSourceBundle->GetDataPoint(0, x, y);
    if (x.IsEmpty() || y.IsEmpty())
        return;
    // A count of 0 means a fresh start. If the current size is still below the ideal, the window
    // covers the rows from the first on: with 1500 rows and an ideal of 4096, 1500 samples are
    // loaded and 2596 zeros follow.
    if (mFFTBuffPosSize == 0) {
        mFFTBuffPosSize = mFFTCurrentSampleRequired;
        if (mFFTBuffPosSize < mFFTIdealSampleRequired)
            mFFTBuffPosSize = mFFTLastBuffPos;
    }
    if (LoadSourceDataToBuffer()) {
        TransformBuffer();
        CopyFFTDataToInputandAdjust();
    }
}

void ZDataBundleFFT::SetFFTNormalization(bool normalize)
{
    mNormalization = normalize;
    // Runs a full load and transform. If the source has no rows yet, just the flag is stored, and
    // it applies to the next spectrum published.
    CalculateFFTWithExistingData();
}

// ---- selections of the source ----

bool ZDataBundleFFT::IsSource(const ZData::IDataBundle& sender) const
{
    // Compares bundle IDs, not addresses. A missing source gives false, so the handlers may use
    // mSourceBundle once this test has passed.
    return mSourceBundle && sender.GetBundleID() == mSourceBundle->GetBundleID();
}

void ZDataBundleFFT::OnSourceSelectionAdded(ZData::IDataBundle& source, ZData::ZSelectionEventArgs&)
{
    if (mBufferAllocationFailed || !IsSource(source) || !mSourceBundle->AnyInputHasSelections())
        return;
    UpdateFFTForSelection();
    // From here on a change of the axis range recomputes from the selected rows instead of the
    // newest ones.
    mSelectionActive = true;
}

void ZDataBundleFFT::OnSourceSelectionUpdated(ZData::IDataBundle& source, ZData::ZSelectionUpdatedEventArgs&)
{
    if (mBufferAllocationFailed || !IsSource(source) || !mSourceBundle->AnyInputHasSelections())
        return;
    UpdateFFTForSelection();
    mSelectionActive = true;
}

void ZDataBundleFFT::OnSourceSelectionActivated(ZData::IDataBundle& source, ZData::ZSelectionEventArgs& args)
{
    OnSourceSelectionAdded(source, args);
}

void ZDataBundleFFT::OnSourceSelectionDeactivated(ZData::IDataBundle& source, ZData::ZSelectionEventArgs&)
{
    if (mBufferAllocationFailed || !IsSource(source) || !mSourceBundle->AnyInputHasSelections())
        return;
    // The selection still exists, as the test above requires, but the spectrum goes back to the
    // source's rows regardless of it.
    mSelectionActive = false;
    CalculateFFTWithExistingData();
}

void ZDataBundleFFT::OnSourceSelectionDeleted(ZData::IDataBundle& source, ZData::ZSelectionEventArgs&)
{
    // Unlike the other handlers this one does not ask for remaining selections, because the
    // deleted one may have been the last and the spectrum must still be restored.
    if (mBufferAllocationFailed || !IsSource(source))
        return;
    mSelectionActive = false;
    CalculateFFTWithExistingData();
}
