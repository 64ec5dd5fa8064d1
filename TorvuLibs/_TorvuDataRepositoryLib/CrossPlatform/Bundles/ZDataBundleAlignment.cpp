#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"
#include "Bundles/ZInterpolationHelper.h"
#include "DataSets/IDataInfo.h"
#include "Numerics/ZDoubleHelper.h"
#include "Progress/IWorkspace.h"
#include "Progress/ProgressCancelException.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"

#include <QDebug>

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int kNone = 0xFFFFFFFFu;
constexpr double kUnboundedBudget = 1e9;
// Values a time cursor reads at once: blocks small enough to come from the
// heap's free lists rather than from fresh pages for every pass.
constexpr unsigned int kCursorBlock = 4000;

// Widens a bound unless either side is open (all ones).
unsigned int WidenStart(unsigned int current, unsigned int added)
{
    return current == kNone || added == kNone ? current : qMin(current, added);
}

unsigned int WidenEnd(unsigned int current, unsigned int added)
{
    return current == kNone || added == kNone ? current : qMax(current, added);
}

double TimeOf(const ZDataValue& value)
{
    return value.IsImaginary() ? std::nan("") : value.GetValue();
}

// a < b as ZDataValue compares (within the measurement epsilon), quicker for plain numbers.
inline bool IsPlainNumber(const ZDataValue& v)
{
    const unsigned int state = v.GetState();
    return (state & ZDataValue::kKindMask) == ZDataValue::KindReal && state < ZDataValue::kInvalidLimit;
}

inline bool Less(const ZDataValue& a, const ZDataValue& b)
{
    if (IsPlainNumber(a) && IsPlainNumber(b)) {
        // Below by at least the epsilon; false for NaN.
        return b.GetNumber() - a.GetNumber() >= ZData::MaxMeasurementEpsilon;
    }
    return a < b;
}

// Reads one input's independent and dependent values forward through its chain,
// a block at a time, for a pass whose row times only grow: the exact-time
// lookups and the neighbours of interpolation become a walk.
class TimeCursor
{
public:
    // Without values the cursor reads only the times.
    explicit TimeCursor(ZDataInput* input, bool values = true)
        : mReader(input ? input->GetUpstreamAdapter() : nullptr), mValues(values)
    {
        mSize = mReader ? mReader->GetDataSize() : 0;
    }

    unsigned int Size() const { return mSize; }

    // The first index whose time is not below t (Size() when there is none); false on a read error.
    bool Seek(const ZDataValue& t, unsigned int& position)
    {
        if (!mPositioned) {
            // The first time of the pass: a binary search over the input's times.
            unsigned int low = 0;
            unsigned int high = mSize;
            while (low < high) {
                const unsigned int mid = low + (high - low) / 2;
                ZDataValue x;
                if (mReader->GetIndependentValueAtIndex(mid, x) != ZData::DataError::NoError)
                    return false;
                if (Less(x, t))
                    low = mid + 1;
                else
                    high = mid;
            }
            mPosition = low;
            mPositioned = true;
        }
        while (mPosition < mSize) {
            if (!At(mPosition, mX0, &mY0))
                return false;
            if (!Less(*mX0, t))
                break;
            ++mPosition;
        }
        position = mPosition;
        return true;
    }
    // The values at the position Seek found, when it lies in the data.
    const ZDataValue* SeekX() const { return mX0; }
    const ZDataValue* SeekY() const { return mY0; }

    // Where the cursor stands, to go back to: the block read is dropped and read again.
    struct Mark
    {
        unsigned int position;
        bool positioned;
    };
    Mark GetMark() const { return Mark{mPosition, mPositioned}; }
    void Restore(const Mark& mark)
    {
        mPosition = mark.position;
        mPositioned = mark.positioned;
        mBlockStart = kNone;
        mCount = 0;
        mX0 = nullptr;
        mY0 = nullptr;
    }

    bool At(unsigned int index, const ZDataValue*& x, const ZDataValue** y)
    {
        if (index < mBlockStart || index - mBlockStart >= mCount) {
            if (!Fetch(index))
                return false;
        }
        x = mX.data() + (index - mBlockStart);
        if (y)
            *y = mY.data() + (index - mBlockStart);
        return true;
    }

private:
    // The values of first.. out of the chain's blocks into out; count: wanted, then placed.
    bool ReadInto(unsigned int first, unsigned int& count, ZDataValue* out, bool independent)
    {
        const unsigned int wanted = count;
        unsigned int filled = 0;
        auto place = MakeDataBlockSink([&](const ZDataBlock& block) {
            const unsigned int take = qMin(block.Size(), wanted - filled);
            block.Part(0, take).CopyTo(out + filled);
            filled += take;
            return filled < wanted;
        });
        const ZData::DataError::Enum code = independent ? mReader->ReadIndependentBlocks(first, count, place)
                                                        : mReader->ReadDataBlocks(first, count, place);
        count = filled;
        return code == ZData::DataError::NoError;
    }

    bool Fetch(unsigned int index)
    {
        const unsigned int wanted = qMin(kCursorBlock, mSize - index);
        if (mX.size() < kCursorBlock) {
            mX.resize(kCursorBlock);
            if (mValues)
                mY.resize(kCursorBlock);
        }
        mCount = 0;
        mBlockStart = kNone;
        unsigned int count = wanted;
        if (mValues && !ReadInto(index, count, mY.data(), false))
            return false;
        unsigned int independentCount = count;
        if (!ReadInto(index, independentCount, mX.data(), true))
            return false;
        const unsigned int n = mValues ? qMin(count, independentCount) : independentCount;
        if (n == 0)
            return false;
        mCount = n;
        mBlockStart = index;
        return true;
    }

    ZDataAdapter* mReader;
    bool mValues;
    unsigned int mSize = 0;
    unsigned int mPosition = 0;
    bool mPositioned = false;
    unsigned int mBlockStart = kNone;
    unsigned int mCount = 0;
    const ZDataValue* mX0 = nullptr;
    const ZDataValue* mY0 = nullptr;
    std::vector<ZDataValue> mX;
    std::vector<ZDataValue> mY;
};

// One input's part of a time alignment pass: its cursor, the rows it holds,
// and the rows of a block it has taken but not yet written.
class AlignedColumn
{
public:
    enum Outcome { Skip, Write, Absent, Broken };

    explicit AlignedColumn(ZDataInput* column)
        : input(column), cursor(column), alignedSize(column->GetAlignedDataSize()),
          interpolationIndex(column->mInterpolationIndex)
    {
    }

    // Row r at time t as alignment takes it: a value exactly at t is kept as a
    // reference to it; without one the row is empty (interleaved) or holds the
    // line through the neighbours (interpolated). Broken: no neighbours to interpolate.
    Q_ALWAYS_INLINE Outcome Take(unsigned int r, const ZDataValue& t, bool interleaved, ZDataValue& value)
    {
        unsigned int position = 0;
        if (!cursor.Seek(t, position))
            return Absent;
        const bool inData = position < cursor.Size();
        if (inData && !Less(t, *cursor.SeekX())) {
            if (r < alignedSize)
                return Skip;
            value = ZDataInput::BufferedRecord(*cursor.SeekY(), position);
            ++alignedSize;
            return Write;
        }
        if (!inData)
            return Absent;
        if (r < alignedSize)
            return Skip;
        if (interleaved) {
            value = ZDataValue();
            ++alignedSize;
            return Write;
        }
        const unsigned int before = position == 0 ? 0 : position - 1;
        const unsigned int after = position == 0 ? 1 : position;
        const ZDataValue* x0 = nullptr;
        const ZDataValue* y0 = nullptr;
        if (after >= cursor.Size() || !cursor.At(before, x0, &y0))
            return Broken;
        const ZDataValue lowX = *x0;
        const ZDataValue lowY = *y0;
        const ZDataValue* x1 = nullptr;
        const ZDataValue* y1 = nullptr;
        if (!cursor.At(after, x1, &y1))
            return Broken;
        if (position > 0)
            interpolationIndex = before;
        value = ZDataInput::BufferedRecord(ZInterpolationHelper::DoLinearInterpolation(t, lowX, *x1, lowY, *y1),
                                           interpolationIndex);
        ++alignedSize;
        return Write;
    }

    // The rows first.. of the block at their times, kept until Flush; false
    // when a row is Broken (the column is then as it was before the block).
    bool TakeBlock(unsigned int first, const ZDataValue* times, unsigned int count, bool interleaved)
    {
        mMark = cursor.GetMark();
        mBlockSize = alignedSize;
        mBlockIndex = interpolationIndex;
        mFirst = first;
        flags.assign(count, 0);
        mValues.resize(count);
        unsigned int written = 0;
        mIndexes.clear();
        for (unsigned int j = 0; j < count; ++j) {
            ZDataValue value;
            const unsigned int before = interpolationIndex;
            switch (Take(first + j, times[j], interleaved, value)) {
            case Write:
                mValues[written++] = value;
                flags[j] = kWrote;
                if (interpolationIndex != before)
                    mIndexes.push_back({first + j, interpolationIndex});
                break;
            case Absent:
                flags[j] = kAbsent;
                break;
            case Broken:
                Undo();
                return false;
            default:
                break;
            }
        }
        return true;
    }

    // Back to where the column stood before the block it took.
    void Undo()
    {
        cursor.Restore(mMark);
        alignedSize = mBlockSize;
        interpolationIndex = mBlockIndex;
        flags.clear();
        mIndexes.clear();
    }

    // Writes the rows of the block before end in one block.
    void Flush(unsigned int end)
    {
        unsigned int kept = 0;
        const unsigned int rows = std::min<unsigned int>(unsigned(flags.size()), end - mFirst);
        for (unsigned int j = 0; j < rows; ++j)
            kept += flags[j] == kWrote ? 1u : 0u;
        if (kept > 0)
            input->AddBufferedDataRange(mValues.data(), kept);
        alignedSize = mBlockSize + unsigned(kept);
        interpolationIndex = mBlockIndex;
        for (const auto& set : mIndexes)
            if (set.first < end)
                interpolationIndex = set.second;
        input->mInterpolationIndex = interpolationIndex;
        flags.clear();
        mIndexes.clear();
    }

    ZDataInput* input;
    TimeCursor cursor;
    unsigned int alignedSize;
    unsigned int interpolationIndex;
    // Per row of the block: a value written, or the input has no value there yet.
    static constexpr unsigned char kWrote = 1;
    static constexpr unsigned char kAbsent = 2;
    std::vector<unsigned char> flags;

private:
    TimeCursor::Mark mMark{0, false};
    unsigned int mFirst = 0;
    unsigned int mBlockSize = 0;
    unsigned int mBlockIndex = kNone;
    std::vector<ZDataValue> mValues;
    std::vector<std::pair<unsigned int, unsigned int>> mIndexes;
};

} // namespace

// ---- clock ----

void ZDataBundle::SetAlignClock(Clock clock) { mAlignClock = std::move(clock); }

// ---- mode and state ----

void ZDataBundle::SetAlignmentMode(ZData::ZAlignmentMode::Enum mode)
{
    if (mode == mAlignmentMode)
        return;
    mAlignmentMode = mode;
    if (AtLeastOneInputConnectedToData())
        ResetAlignment(ZData::BundleDataChangeAction::AlignmentModeChanged, ZData::DataValueChangeAction::Undefined,
                       false);
}

bool ZDataBundle::RequiresRealignment() const { return mCurrentAligningMode != ZData::ZAlignmentMode::Index; }

unsigned int ZDataBundle::GetAlignedDataSize() const
{
    if (mFrameMode == ZData::FrameMode::CompleteFrame)
        return mInputs.isEmpty() ? mAlignedDataSize.load() : mInputs.first()->GetDataSize();
    return mAlignedDataSize;
}

unsigned int ZDataBundle::GetLastBundleAlignedIndex() const
{
    unsigned int last = kNone;
    for (ZDataInput* input : mInputs)
        if (input->mLastAlignedIndex != kNone && (last == kNone || input->mLastAlignedIndex > last))
            last = input->mLastAlignedIndex;
    return last;
}

int ZDataBundle::GetNumberOfTimeAlignedInputs() const
{
    int count = 0;
    bool timeInputSkipped = false;
    for (ZDataInput* input : mInputs) {
        if (!input->PrefersToBeAlignedByTime())
            continue;
        ZData::IDataSource* source = input->GetDataSource();
        if (!timeInputSkipped && source && source->GetDataSourceType() == ZData::DataSourceType::TimeMeasurement) {
            timeInputSkipped = true;
            continue;
        }
        ++count;
    }
    return count;
}

void ZDataBundle::ResumeAlignment(bool)
{
    mAlignmentPaused = false;
    if (AtLeastOneInputConnectedToData())
        ResetAlignment(ZData::BundleDataChangeAction::UserRequested, ZData::DataValueChangeAction::Undefined, false);
}

double ZDataBundle::AligningInterval() const
{
    if (mAligningInput)
        return mAligningInput->GetIndependentDataInterval();
    if (mIndependentInput)
        return mIndependentInput->GetIndependentDataInterval();
    return 1.0;
}

double ZDataBundle::GetCurrentAligningInterval()
{
    CheckCurrentAlignmentMode();
    CheckCurrentAligningInput();
    return AligningInterval();
}

namespace {

double SampleRateOf(ZDataInput* input)
{
    ZData::IDataInfo* info = input ? input->GetDataInfo() : nullptr;
    return info && info->IsSampled() ? info->GetSampleRate() : 0.0;
}

} // namespace

double ZDataBundle::GetAligningSampleRate()
{
    return SampleRateOf(mAligningInput ? mAligningInput : GetAligningInputForInterpolation());
}

ZDataInput* ZDataBundle::GetAligningInputForInterpolation() const
{
    ZDataInput* regular = nullptr;
    ZDataInput* sampled = nullptr;
    double regularKey = 0.0;
    double sampledKey = 0.0;
    unsigned int smallest = kNone;
    for (ZDataInput* input : mInputs) {
        bool timerBased = false;
        ZData::IDataSource* source = input->GetDataSource();
        if (source && source->IsTimerBased(timerBased) )
            return input;
        if (!input->PrefersTimeIndependentVariable())
            continue;
        ZData::IDataInfo* info = input->GetDataInfo();
        ZDataAdapter* upstream = input->GetUpstreamAdapter();
        const unsigned int size = upstream ? upstream->GetDataSize() : 0;
        if (!input->IsInfoOnly() && info && info->IndependentDataHasRegularInterval()) {
            const double key = input->GetIndependentDataInterval();
            if (key > regularKey || size < smallest) {
                regular = input;
                regularKey = key;
            }
        } else {
            if (!info || !info->IsSampled())
                return input;
            const double key = info->GetSampleRate();
            if (key > sampledKey || size < smallest) {
                sampled = input;
                sampledKey = key;
            }
        }
        smallest = qMin(smallest, size);
    }
    if (regular && sampled)
        return sampledKey >= regularKey ? sampled : regular;
    return sampled ? sampled : regular;
}

bool ZDataBundle::GetCompleteAlignmentInfo(unsigned int n, unsigned int& largest, unsigned int& total)
{
    largest = 0;
    total = 0;
    for (ZDataInput* input : mInputs) {
        ZDataAdapter* upstream = input->GetUpstreamAdapter();
        const unsigned int c = qMin(n, upstream ? upstream->GetDataSize() : 0u);
        largest = qMax(largest, c);
        total += c;
    }
    return mCurrentAligningMode != ZData::ZAlignmentMode::Index;
}

// ---- data access modes ----

ZDataSetAdapterAccessMode::Enum ZDataBundle::GetCurrentDataAccessMode() const
{
    if (mDataAccessDuringReplay)
        return ZDataSetAdapterAccessMode::FullReplay;
    switch (mFrameMode) {
    case ZData::FrameMode::AsDataIsAvailable:
        return mFrameInProgress ? ZDataSetAdapterAccessMode::ReadAccess : ZDataSetAdapterAccessMode::CompletedBuffer;
    case ZData::FrameMode::CompleteFrame:
        return ZDataSetAdapterAccessMode::CompletedBuffer;
    default:
        return ZDataSetAdapterAccessMode::ReadAccess;
    }
}

ZDataSetAdapterAccessMode::Enum ZDataBundle::GetAlignmentDataAccessMode() const
{
    if (mDataAccessDuringReplay)
        return ZDataSetAdapterAccessMode::FullReplay;
    return mFrameInProgress ? ZDataSetAdapterAccessMode::ReadAccess : ZDataSetAdapterAccessMode::CompletedBuffer;
}

void ZDataBundle::SetAllInputsDataAccessMode(ZDataSetAdapterAccessMode::Enum mode)
{
    for (ZDataInput* input : mInputs)
        input->SetDataAccessMode(mode);
    if (mIndependentInput)
        mIndependentInput->SetDataAccessMode(mode);
}

void ZDataBundle::SetAllInputsToCurrentDataAccessMode() { SetAllInputsDataAccessMode(GetCurrentDataAccessMode()); }

// ---- preparation ----

void ZDataBundle::CheckCurrentAlignmentMode()
{
    mCurrentAligningMode = mAlignmentMode;
    if (mCurrentAligningMode == ZData::ZAlignmentMode::Undefined)
        return;
    if (mFrameMode != ZData::FrameMode::CompleteFrame) {
        mNumberOfTimeAlignedInputs = GetNumberOfTimeAlignedInputs();
        if (mNumberOfTimeAlignedInputs < 2 || mAlignmentMode == ZData::ZAlignmentMode::Index)
            mCurrentAligningMode = ZData::ZAlignmentMode::Index;
    }
    if (!ZData::ZAlignmentMode::IsTimeBased(mCurrentAligningMode))
        return;
    // Manually sampled data is always aligned by index.
    for (ZDataInput* input : mInputs) {
        ZData::IDataInfo* info = input->GetDataInfo();
        if (info && info->GetRecordingMode() == ZData::RecordingMode::Manual) {
            mCurrentAligningMode = ZData::ZAlignmentMode::Index;
            return;
        }
    }
}

void ZDataBundle::CheckCurrentAligningInput()
{
    switch (mCurrentAligningMode) {
    case ZData::ZAlignmentMode::Time_Interpolated:
        mAligningInput = GetAligningInputForInterpolation();
        break;
    case ZData::ZAlignmentMode::Time_Interleaved:
        mAligningInput = mIndependentInput;
        break;
    case ZData::ZAlignmentMode::Index:
        mAligningInput = nullptr;
        break;
    default:
        break;
    }
}

void ZDataBundle::PrepareTimeAlignedInputs()
{
    const bool byTime = ZData::ZAlignmentMode::IsTimeBased(mCurrentAligningMode)
        || mFrameMode == ZData::FrameMode::CompleteFrame;
    for (ZDataInput* input : mInputs) {
        input->mTimeAligned = false;
        ZData::IDataSource* source = input->GetDataSource();
        const bool measurement = !source || ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType());
        if (byTime && measurement && input->PrefersToBeAlignedByTime())
            input->mTimeAligned = true;
    }
}

void ZDataBundle::CreateOrClearAllAlignedStorage()
{
    const bool doubleBuffered = mFrameMode == ZData::FrameMode::CompleteFrame
        && mCollectionState.mRecordingMode != ZData::RecordingMode::None;
    for (ZDataInput* input : mInputs) {
        CancelInterpolationForInput(input);
        if (input->mTimeAligned)
            input->CreateOrClearBufferedStorage(doubleBuffered);
        else
            input->DeleteBufferedStorage();
    }
}

void ZDataBundle::RemoveAllAlignedStorage()
{
    for (ZDataInput* input : mInputs) {
        CancelInterpolationForInput(input);
        if (input->IsBuffered())
            input->DeleteBufferedStorage();
    }
}

// ---- the work queue ----

void ZDataBundle::ResetAlignment(ZData::BundleDataChangeAction::Enum action,
                                 ZData::DataValueChangeAction::Enum dataChange, bool reportOldRows)
{
    if (mBatchAdding || mRemovingAllInputs || mAlignmentPaused
        || mCurrentAligningMode == ZData::ZAlignmentMode::Undefined)
        return;
    const unsigned int n = mAlignedDataSize;
    unsigned int last = kNone;
    if (n > 0 && reportOldRows) {
        last = n - 1;
        if (mAlignedLengthMode != 1)
            for (ZDataInput* input : mInputs)
                last = qMax(last, input->GetDataSize() - 1);
    }
    mAlignedDataSize = 0;
    mLastNotifiedIndex = kNone;
    mLastAlignedIndex = kNone;
    mAlignmentComplete = false;

    CheckCurrentAlignmentMode();
    PrepareTimeAlignedInputs();
    if (ZData::ZAlignmentMode::IsTimeBased(mCurrentAligningMode))
        CreateOrClearAllAlignedStorage();
    else
        RemoveAllAlignedStorage();
    for (ZDataInput* input : mInputs)
        input->mInterpolationIndex = ZDataInput::kNone;
    CheckCurrentAligningInput();

    if (AlignmentReset.HasDelegates()) {
        ZAlignmentResetEventArgs args(AligningInterval());
        AlignmentReset.Raise(*this, args);
    }
    if (last != kNone && reportOldRows)
        RaiseBundleDataChanged(0, last, n, ZData::DataValueChangeAction::Deleted,
                               ZData::BundleDataChangeAction::MeasurementDataChanged,
                               ZData::DataValueChangeAction::Deleted, false, mReplayingChange);
    mAlignTimeBudget = sMinAlignProcessingTime;
    if (action != ZData::BundleDataChangeAction::Undefined)
        AddAligningTask(0, kNone, action, dataChange, kNone, 0);
}

void ZDataBundle::AddAligningTask(unsigned int start, unsigned int end, ZData::BundleDataChangeAction::Enum action,
                                  ZData::DataValueChangeAction::Enum dataChange)
{
    AddAligningTask(start, end, action, dataChange, kNone, 0);
}

void ZDataBundle::AddAligningTask(unsigned int start, unsigned int end, ZData::BundleDataChangeAction::Enum action,
                                  ZData::DataValueChangeAction::Enum dataChange, unsigned int resetTo,
                                  unsigned int flags)
{
    if (mBatchAdding || mRemovingAllInputs || mAlignmentPaused || mInformationOnly
        || mCurrentAligningMode == ZData::ZAlignmentMode::Undefined)
        return;
    const unsigned int passed = flags & AligningTransaction::PassedFlag;
    const bool deletion = action == ZData::BundleDataChangeAction::MeasurementDataChanged
        && dataChange == ZData::DataValueChangeAction::Deleted;
    auto newTask = [&] {
        auto* task = new AligningTransaction;
        task->mStartRow = start;
        task->mEndRow = end;
        task->mAction = action;
        task->mDataChange = dataChange;
        task->mFlags = flags;
        task->mResetTo = resetTo;
        return task;
    };
    if (deletion) {
        AligningTransaction* first = mAligningTasks.isEmpty() ? nullptr : mAligningTasks.first();
        if (first && first->IsDeletion() && (first->mFlags & AligningTransaction::PassedFlag) == passed) {
            first->mStartRow = WidenStart(first->mStartRow, start);
            first->mEndRow = WidenEnd(first->mEndRow, end);
            first->mFlags |= flags;
        } else {
            mAligningTasks.prepend(newTask());
        }
    } else {
        AligningTransaction* last = mAligningTasks.isEmpty() ? nullptr : mAligningTasks.last();
        const bool mergeable = last && last->mAction == action
            && (last->mDataChange == ZData::DataValueChangeAction::Undefined
                || ZData::DataValueChangeAction::IsAttributeChange(last->mDataChange)
                || last->mDataChange <= dataChange)
            && (last->mFlags & AligningTransaction::PassedFlag) == passed;
        if (mergeable) {
            last->mStartRow = WidenStart(last->mStartRow, start);
            last->mEndRow = WidenEnd(last->mEndRow, end);
            if (flags & AligningTransaction::ResetFirst) {
                last->mInProgress = false;
                if (resetTo == kNone || !(last->mFlags & AligningTransaction::ResetFirst)
                    || (last->mResetTo != kNone && last->mResetTo > resetTo))
                    last->mResetTo = resetTo;
            }
            last->mDataChange = dataChange;
            last->mFlags |= flags;
        } else {
            mAligningTasks.append(newTask());
        }
    }
    mAlignTimer.Start();
}

void ZDataBundle::ClearAligningTasks()
{
    qDeleteAll(mAligningTasks);
    mAligningTasks.clear();
}

void ZDataBundle::EndAligningData()
{
    if (!mAligningTasks.isEmpty())
        delete mAligningTasks.takeFirst();
    mAlignmentComplete = mAligningTasks.isEmpty();
    if (mAlignmentComplete)
        mAlignTimer.Stop();
    mPreviewKeptChange = false;
}

namespace {

// Cuts what the bundle has aligned and reported back to row k (all ones: nothing kept).
struct Bookkeeping
{
    unsigned int& lastNotified;
    unsigned int& lastAligned;
    std::atomic<unsigned int>& alignedSize;

    void CutBackTo(unsigned int k)
    {
        if (k == kNone) {
            lastNotified = kNone;
            lastAligned = kNone;
            alignedSize = 0;
        } else if (lastNotified != kNone && k < lastNotified) {
            lastNotified = k;
            lastAligned = qMin(k, lastAligned);
            alignedSize = lastAligned + 1;
        }
    }
};

} // namespace

ZDataBundle::AligningTransaction* ZDataBundle::InitializeForAligningPass()
{
    Bookkeeping books{mLastNotifiedIndex, mLastAlignedIndex, mAlignedDataSize};
    while (!mAligningTasks.isEmpty()) {
        AligningTransaction* task = mAligningTasks.first();
        if (!task)
            return nullptr;
        if (!task->IsDeletion())
            break;
        task->mInProgress = true;
        const unsigned int k = task->mStartRow == kNone ? kNone : task->mStartRow - 1;
        books.CutBackTo(k);
        for (ZDataInput* input : mInputs)
            input->ResetBufferedDataTo(k);
        RaiseBundleDataChanged(task->mStartRow, task->mEndRow, mLastAlignedIndex,
                               ZData::DataValueChangeAction::Deleted, task->mAction, task->mDataChange,
                               task->mFlags & AligningTransaction::PassedFlag,
                               task->mFlags & AligningTransaction::FromReplay);
        task->mInProgress = false;
        EndAligningData();
    }
    if (mAligningTasks.isEmpty())
        return nullptr;
    AligningTransaction* task = mAligningTasks.first();
    if (task->mInProgress)
        return task;
    if (task->mFlags & AligningTransaction::RemovePreviews) {
        bool manualSampling = false;
        for (ZDataInput* input : mInputs) {
            if (input->mPreviewAdapterType != 0)
                RemovePreviewAdapterForInput(*input);
            manualSampling = manualSampling || input->mManualSampleAdapterType != 0;
        }
        if (!manualSampling) {
            if (mIndependentInput)
                RemovePreviewAdapterForInput(*mIndependentInput);
            PrepareTimeAlignedInputs();
        }
        mPreviewKeptChange = true;
        task->mFlags &= ~unsigned(AligningTransaction::RemovePreviews);
    }
    if (task->mFlags & AligningTransaction::ResetFirst) {
        books.CutBackTo(task->mResetTo);
        for (ZDataInput* input : mInputs)
            input->ResetBufferedDataTo(task->mResetTo);
        task->mFlags &= ~unsigned(AligningTransaction::ResetFirst);
        task->mResetTo = kNone;
    }
    return task;
}

void ZDataBundle::RaiseBundleDataChanged(unsigned int start, unsigned int end, unsigned int lastAligned,
                                         ZData::DataValueChangeAction::Enum rowChange,
                                         ZData::BundleDataChangeAction::Enum action,
                                         ZData::DataValueChangeAction::Enum dataChange, bool flag, bool replaying)
{
    ZData::ZBundleDataChangedEventArgs args(start, end, lastAligned, rowChange, action, dataChange, flag);
    const bool previous = mReplayingChange;
    mReplayingChange = replaying;
    RaiseBundleDataChangedEvent(args);
    mReplayingChange = previous;
}

// ---- passes ----

void ZDataBundle::OnTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&) { AlignData(); }

void ZDataBundle::AlignData()
{
    if (mInformationOnly || mCurrentAligningMode == ZData::ZAlignmentMode::Undefined || mBatchAdding
        || mRemovingAllInputs || mAlignmentPaused || mAligning || mRepositoryRemovingAllSources)
        return;
    mAligning = true;
    const bool commonLength = mAlignedLengthMode == 1;
    switch (mCurrentAligningMode) {
    case ZData::ZAlignmentMode::Time_Interpolated:
        AlignDataByTime(false, commonLength);
        break;
    case ZData::ZAlignmentMode::Time_Interleaved:
        AlignDataByTime(true, commonLength);
        break;
    default:
        AlignDataByIndex(commonLength);
        break;
    }
    mAligning = false;
}

namespace {

bool FrameAllowsEvent(ZData::FrameMode::Enum mode, bool frameComplete, const ZDataBundle::AligningTransaction& task)
{
    if (mode != ZData::FrameMode::CompleteFrame)
        return true;
    return frameComplete
        && (task.mAction != ZData::BundleDataChangeAction::MeasurementDataChanged
            || task.mDataChange == ZData::DataValueChangeAction::FrameComplete);
}

} // namespace

void ZDataBundle::AlignDataByIndex(bool commonLength)
{
    AligningTransaction* task = InitializeForAligningPass();
    if (!task)
        return;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (repository && repository->GetCurrentRecordingMode() == ZData::RecordingMode::Manual && mPreviewEnabled) {
        unsigned int m = kNone;
        for (ZDataInput* input : mInputs)
            m = qMin(m, input->GetNonPreviewDataSize());
        for (ZDataInput* input : mInputs)
            if (input->mManualSampleAdapterType != 0)
                if (ZDataAdapter* adapter = input->FindDataAdapter(input->mManualSampleAdapterType, true))
                    adapter->SetAdapterParameter1(QVariant(m));
        SetAdapterManualSampleTargetValue(mManualSampleTarget);
    }
    task->mInProgress = true;
    SetAllInputsDataAccessMode(GetAlignmentDataAccessMode());
    bool someEmpty = false;
    unsigned int minLast = kNone - 1;
    unsigned int maxLast = kNone;
    for (ZDataInput* input : mInputs) {
        const unsigned int size = input->IsConnectedToData() ? input->GetAlignedDataSize() : 0;
        if (size == 0) {
            someEmpty = true;
            continue;
        }
        const unsigned int s = size - 1;
        minLast = qMin(minLast, s);
        maxLast = maxLast == kNone ? s : qMax(maxLast, s);
    }
    SetAllInputsToCurrentDataAccessMode();
    mLastAlignedIndex = someEmpty || mInputs.isEmpty() ? kNone : minLast;
    mAlignedDataSize = mLastAlignedIndex + 1;
    for (ZDataInput* input : mInputs)
        input->mLastAlignedIndex = commonLength ? mLastAlignedIndex : input->GetDataSize() - 1;
    mAlignmentComplete = true;
    if (task->mFlags & AligningTransaction::UpdateSelectionsWhenDone)
        UpdateSelections();
    const unsigned int end = commonLength ? mLastAlignedIndex : maxLast;
    const unsigned int start = mLastNotifiedIndex == kNone ? 0 : qMin(mLastNotifiedIndex + 1, minLast);
    if (end != kNone && start <= end && FrameAllowsEvent(mFrameMode, mFrameComplete, *task)) {
        RaiseBundleDataChanged(start, end, mLastAlignedIndex, ZData::DataValueChangeAction::Appended, task->mAction,
                               task->mDataChange, task->mFlags & AligningTransaction::PassedFlag,
                               task->mFlags & AligningTransaction::FromReplay);
        mLastNotifiedIndex = end;
    }
    EndAligningData();
}

void ZDataBundle::AlignDataByTime(bool interleaved, bool commonLength)
{
    if (!mAligningInput || mAligningTasks.isEmpty()) {
        EndAligningData();
        return;
    }
    AligningTransaction* task = InitializeForAligningPass();
    if (!task)
        return;
    // A deletion or preview removal above may have taken the aligning input's storage away.
    if (!mAligningInput)
        return;
    SetAllInputsDataAccessMode(GetAlignmentDataAccessMode());
    ZDataAdapter* upstream = mAligningInput->GetUpstreamAdapter();
    const unsigned int n = upstream ? upstream->GetDataSize() : 0;
    if (n == 0)
        mAlignmentComplete = true;
    const unsigned int lastRow = task->mAction == ZData::BundleDataChangeAction::UserRequested ? task->mEndRow : n - 1;
    unsigned int r0 = task->mStartRow;
    if (commonLength) {
        const unsigned int next = mLastAlignedIndex == kNone ? 0 : mLastAlignedIndex + 1;
        r0 = qMin(r0, next);
    }
    if (r0 > lastRow || mAlignmentComplete) {
        const bool updateSelections = task->mFlags & AligningTransaction::UpdateSelectionsWhenDone;
        EndAligningData();
        if (updateSelections)
            UpdateSelections();
        SetAllInputsToCurrentDataAccessMode();
        return;
    }

    task->mInProgress = true;
    const Clock& clock = mAlignClock;
    // A synchronous run has no budget to keep: the clock is not read at all.
    const bool paced = mAlignTimeBudget < kUnboundedBudget;
    const double started = clock ? clock() : 0.0;
    if (!clock)
        mAlignStopwatch.StartTimer();
    auto elapsed = [&]() { return clock ? clock() - started : mAlignStopwatch.GetElapsedTimeInMs(); };

    std::vector<AlignedColumn> columns;
    columns.reserve(size_t(mInputs.size()));
    for (ZDataInput* input : mInputs)
        if (input->mTimeAligned && input->IsConnectedToData())
            columns.push_back(AlignedColumn(input));
    TimeCursor rows(mAligningInput, false);

    bool complete = false;
    unsigned int r = r0;
    const ZDataValue* x = nullptr;
    // The end of the rows: the aligning input has none at r.
    auto rowsEnd = [&]() {
        ZDataValue t;
        const ZData::DataError::Enum code = mAligningInput->GetIndependentVarAtIndexFromDataStream(r, t);
        if (code != ZData::DataError::InvalidIndex)
            qDebug().noquote() << QString("Error getting data from Time Measurement: %1").arg(int(code));
        complete = true;
    };
    // What a row means for the pass once every column has taken it.
    auto endRow = [&](bool present, bool endAfterRow) {
        if (present || mInputs.isEmpty())
            mLastAlignedIndex = r;
        else if (commonLength)
            complete = true;
        if (endAfterRow)
            complete = true;
        ++r;
        if (r > lastRow || r == 0)
            complete = true;
    };
    // One row through every column in turn, written as it goes.
    auto alignOneRow = [&](const ZDataValue& t) {
        bool present = true;
        bool endAfterRow = false;
        for (AlignedColumn& column : columns) {
            ZDataValue value;
            const AlignedColumn::Outcome outcome = column.Take(r, t, interleaved, value);
            column.input->mInterpolationIndex = column.interpolationIndex;
            if (outcome == AlignedColumn::Write)
                column.input->AddBufferedData(value);
            else if (outcome == AlignedColumn::Absent)
                present = false;
            else if (outcome == AlignedColumn::Broken) {
                // A column without neighbours ends the row for those after it.
                present = false;
                endAfterRow = commonLength;
                break;
            }
        }
        endRow(present, endAfterRow);
    };

    // Rows in blocks, each column taking the block's rows in one sweep. A
    // column that cannot interpolate a row would have ended that row for the
    // columns after it: such a block goes again row by row as rows always went.
    constexpr unsigned int kBlockRows = 2048;
    std::vector<ZDataValue> times;
    times.reserve(kBlockRows);
    bool outOfTime = false;
    while (!complete && !outOfTime) {
        const unsigned int first = r;
        const quint64 end = std::min<quint64>(quint64(first) + kBlockRows, quint64(lastRow) + 1);
        times.clear();
        bool rowsEnded = false;
        for (quint64 i = first; i < end; ++i) {
            // The budget is asked before every row, as row by row: a paced pass ends on the row it runs out.
            if (paced && elapsed() >= mAlignTimeBudget) {
                outOfTime = true;
                break;
            }
            if (i >= rows.Size() || !rows.At(unsigned(i), x, nullptr)) {
                rowsEnded = true;
                break;
            }
            times.push_back(*x);
        }
        const unsigned int count = unsigned(times.size());
        size_t taken = 0;
        while (taken < columns.size() && columns[taken].TakeBlock(first, times.data(), count, interleaved))
            ++taken;
        if (taken < columns.size()) {
            for (size_t k = 0; k < taken; ++k)
                columns[k].Undo();
            for (unsigned int j = 0; j < count && !complete; ++j)
                alignOneRow(times[j]);
            if (!complete && rowsEnded)
                rowsEnd();
            continue;
        }
        for (unsigned int j = 0; j < count && !complete; ++j) {
            bool present = true;
            for (const AlignedColumn& column : columns)
                present = present && column.flags[j] != AlignedColumn::kAbsent;
            endRow(present, false);
        }
        if (!complete && rowsEnded)
            rowsEnd();
        // The rows the pass took go out, each column's in one block.
        for (AlignedColumn& column : columns)
            column.Flush(r);
    }
    if (!clock)
        mAlignStopwatch.StopTimer();

    unsigned int maxLast = kNone;
    for (ZDataInput* input : mInputs) {
        input->FlushCache();
        input->mLastAlignedIndex = commonLength ? mLastAlignedIndex : input->GetDataSize() - 1;
        if (input->mLastAlignedIndex != kNone && (maxLast == kNone || input->mLastAlignedIndex > maxLast))
            maxLast = input->mLastAlignedIndex;
    }
    mAlignedDataSize = mLastAlignedIndex + 1;
    const unsigned int end = commonLength ? mLastAlignedIndex : maxLast;

    if (complete) {
        if (mFrameMode == ZData::FrameMode::CompleteFrame && mFrameComplete)
            for (ZDataInput* input : mInputs)
                input->SwapDataBuffers();
        if (task->mFlags & AligningTransaction::UpdateSelectionsWhenDone)
            UpdateSelections();
        mAlignTimeBudget = mAlignTimeBudget > sAlignProcessingTimeThreshold ? sMinAlignProcessingTimeSlow
                                                                            : sMinAlignProcessingTime;
    } else {
        task->mStartRow = commonLength ? mLastAlignedIndex + 1 : r;
        if (int(end - r0 + 1) < sMinPointsThreshold) {
            // The budget grows while slices stay small, but never past the bound that keeps
            // the data-engine thread responsive.
            if (mAlignTimeBudget < sAlignProcessingTimeThreshold)
                mAlignTimeBudget *= 2.0;
            else
                mAlignTimeBudget += sMinAlignProcessingTime;
            mAlignTimeBudget = qMin(mAlignTimeBudget, sMaxAlignProcessingTime);
        }
    }

    if (end != kNone && (mLastNotifiedIndex == kNone || end > mLastNotifiedIndex)
        && FrameAllowsEvent(mFrameMode, mFrameComplete, *task)) {
        RaiseBundleDataChanged(r0, end, mLastAlignedIndex,
                               mFrameMode == ZData::FrameMode::CompleteFrame ? ZData::DataValueChangeAction::FrameComplete
                                                                             : ZData::DataValueChangeAction::Appended,
                               task->mAction, task->mDataChange, task->mFlags & AligningTransaction::PassedFlag,
                               task->mFlags & AligningTransaction::FromReplay);
        mLastNotifiedIndex = end;
    }
    if (complete)
        EndAligningData();
    SetAllInputsToCurrentDataAccessMode();
}

// ---- completing on demand ----

void ZDataBundle::CompleteScheduledAlignement()
{
    mAlignTimer.Stop();
    if (mAlignmentPaused || mBatchAdding || mRemovingAllInputs
        || mCurrentAligningMode == ZData::ZAlignmentMode::Undefined)
        return;
    if (mInformationOnly || mAligning)
        return;
    const double budget = mAlignTimeBudget;
    mAlignTimeBudget = kUnboundedBudget;
    mAlignmentComplete = false;
    while (!mAlignmentComplete) {
        const int queued = mAligningTasks.size();
        AligningTransaction* first = queued ? mAligningTasks.first() : nullptr;
        const unsigned int startRow = first ? first->mStartRow : kNone;
        const unsigned int aligned = mLastAlignedIndex;
        AlignData();
        if (mAligningTasks.isEmpty()) {
            mAlignmentComplete = true;
            break;
        }
        // A pass that changed nothing cannot be helped by another one now.
        if (mAligningTasks.size() == queued && mAligningTasks.first() == first && first->mStartRow == startRow
            && mLastAlignedIndex == aligned)
            break;
    }
    mAlignTimeBudget = budget;
}

void ZDataBundle::CompleteAlignment(unsigned int n, bool showProgress)
{
    if (!mAligningInput)
        CheckCurrentAligningInput();
    unsigned int m = 0;
    if (mAligningInput && mAlignedLengthMode != 1) {
        ZDataAdapter* upstream = mAligningInput->GetUpstreamAdapter();
        m = upstream ? upstream->GetDataSize() : 0;
    } else {
        m = mInputs.isEmpty() ? 0 : kNone;
        for (ZDataInput* input : mInputs) {
            ZDataAdapter* upstream = input->GetUpstreamAdapter();
            m = qMin(m, upstream ? upstream->GetDataSize() : 0u);
        }
    }
    m = qMin(m, n);
    if (m == 0)
        return;
    unsigned int block = 10000;
    unsigned int steps = 0;
    if (m > 1010000) {
        block = m / 100;
        steps = 100;
    } else {
        steps = m / block;
    }
    const int total = int(steps * block == m ? steps + 1 : steps + 2);
    const bool progress = showProgress && m > 9999;
    try {
        if (progress) {
            if (IWorkspace::sInstance) {
                ZData::ZProgressEventArgs announce(ZData::ZProgressEventArgs::Announce, total);
                RaiseAlignmentProgressChangedEvent(announce);
            }
            ZData::ZProgressEventArgs start(ZData::ZProgressEventArgs::Start, total);
            RaiseAlignmentProgressChangedEvent(start);
            ZData::ZProgressEventArgs step(ZData::ZProgressEventArgs::Step, 1);
            RaiseAlignmentProgressChangedEvent(step);
        }
        const unsigned int last = m - 1;
        auto current = [this, m]() {
            const unsigned int c = mAlignedLengthMode == 1 ? mLastAlignedIndex : mLastNotifiedIndex;
            return c == kNone ? m : c;
        };
        unsigned int c = mAlignedLengthMode == 1 ? mLastAlignedIndex : mLastNotifiedIndex;
        // Up to and including the last row.
        while (c == kNone || c < last) {
            const unsigned int from = c + 1;
            const unsigned int to = qMin(from + block - 1, last);
            AddAligningTask(from, to, ZData::BundleDataChangeAction::UserRequested,
                            ZData::DataValueChangeAction::Undefined, kNone, 0);
            CompleteScheduledAlignement();
            const unsigned int before = c;
            c = current();
            if (progress) {
                ZData::ZProgressEventArgs step(ZData::ZProgressEventArgs::Step, 1);
                RaiseAlignmentProgressChangedEvent(step);
            }
            // No progress means nothing more can be aligned now.
            if (c == before)
                break;
        }
        if (progress) {
            ZData::ZProgressEventArgs end(ZData::ZProgressEventArgs::End, 0);
            RaiseAlignmentProgressChangedEvent(end);
        }
    } catch (const ProgressCancelException&) {
        qDebug().noquote() << QStringLiteral("CompleteAlignment canceled");
        if (IWorkspace::sInstance)
            IWorkspace::sInstance->TaskCancelled();
        throw ProgressCancelException();
    }
}
