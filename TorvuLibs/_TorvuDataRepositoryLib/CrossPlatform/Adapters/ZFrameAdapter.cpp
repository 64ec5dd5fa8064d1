/*
 * Maps a window of upstream samples around a trigger time onto indexes that start at 0. Update
 * turns the trigger time and the two lengths into a first and a last upstream index; the indexed
 * reads add the first index and ask mUpstreamReader. Two flags run separately: mActive lets the
 * reads through, mFrameOpen lets the upstream changes through. Ending a frame clears only
 * mFrameOpen, so a finished frame stays readable until the next Activate moves the window or
 * ReInitializeFrameAdapter clears it.
 */
#include "Adapters/ZFrameAdapter.h"

#include "Enumerations/ZDataNotifications.h"

#include <algorithm>

using ZData::DataError;

namespace {

constexpr unsigned int kRank = 46;
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

} // namespace

// Both bounds start as "no index", so an unplaced window is not taken for one that begins at
// sample 0.
ZFrameAdapter::ZFrameAdapter(bool relativeToTrigger, bool timeBasedInput)
    : ZDataAdapter(kRank), mFirstIndex(kNoIndex), mLastIndex(kNoIndex), mTimeBasedInput(timeBasedInput),
      mRelativeToTrigger(relativeToTrigger)
{
}

ZFrameAdapter::~ZFrameAdapter()
{
    // Raised in the destructor body, while the members still exist. A handler must not keep the
    // reference beyond the call.
    if (AdapterDeletedEvent.HasDelegates())
        AdapterDeletedEvent.Raise(*this);
}

// ---- the frame ----

void ZFrameAdapter::SetFrameSize(double preTrigger, double postTrigger)
{
    // The lengths must be stored before Update, which calculates the window from them.
    mPreTriggerLength = preTrigger;
    mPostTriggerLength = postTrigger;
    Update();
    const unsigned int size = GetDataSize();
    if (size == 0)
        return;
    // The arguments carry upstream indexes, because OnDataValuesChanged converts them itself: a
    // first index of 100 and 50 samples give 100 to 149, told downstream as 0 to 49. With no open
    // frame nothing is told.
    ZData::ZDataChangedEventArgs args(mFirstIndex, mFirstIndex + size - 1, ZData::DataValueChangeAction::Modified, true,
                                      false);
    OnDataValuesChanged(*this, args);
}

void ZFrameAdapter::Activate(double triggerTime)
{
    mTriggerTime = triggerTime;
    // The window and both flags must be set before OnFrameBegin, so that a read made in response
    // already sees the new frame.
    Update();
    mFrameOpen = true;
    mActive = true;
    OnFrameBegin(*this);
}

void ZFrameAdapter::Update()
{
    // Without an upstream reader the previous times and bounds stay as they are.
    if (!mUpstreamReader)
        return;
    mFrameStart = mTriggerTime - mPreTriggerLength;
    mFrameEnd = mTriggerTime + mPostTriggerLength;
    // The second argument picks the side: at or after the start, then at or before the end. With
    // trigger 10 and lengths 2 and 3 the window is 8 to 13; of samples at 7.5, 8.5, 12.5 and 13.5
    // it takes 8.5 to 12.5.
    mFirstIndex = mUpstreamReader->GetIndexOfNearestIndependentValue(ZDataValue(mFrameStart), true, false);
    mLastIndex = mUpstreamReader->GetIndexOfNearestIndependentValue(ZDataValue(mFrameEnd), false, false);
}

void ZFrameAdapter::GetFrameIndexes(unsigned int& first, unsigned int& last) const
{
    first = mFirstIndex;
    last = mLastIndex;
}

// Unlike Reset and EndFrame, this does not call OnFrameEnd.
int ZFrameAdapter::ReInitializeFrameAdapter()
{
    mActive = false;
    mFrameOpen = false;
    mFirstIndex = kNoIndex;
    mLastIndex = kNoIndex;
    mTriggerTime = 0.0;
    mFrameStart = 0.0;
    mFrameEnd = 0.0;
    return 0;
}

// Used by the tests; nothing in the core calls it.
void ZFrameAdapter::Reset()
{
    mFrameOpen = false;
    OnFrameEnd(*this);
}

void ZFrameAdapter::EndFrame()
{
    // Cleared before OnFrameEnd, so that code reached from there finds the frame closed.
    mFrameOpen = false;
    OnFrameEnd(*this);
}

// ---- the window ----

unsigned int ZFrameAdapter::NewestIndex() const
{
    // An empty upstream has no newest sample: size - 1 would wrap to "no index".
    const unsigned int size = mUpstreamReader->GetDataSize();
    // While the frame fills, the data end first: with 120 upstream samples and a last index of 149
    // the newest is 119. With 200 samples it stays at 149.
    return size == 0 ? kNoIndex : std::min(size - 1, mLastIndex);
}

bool ZFrameAdapter::UpstreamIndex(unsigned int index, unsigned int& upstream) const
{
    // Without a first index the sum would wrap onto the samples before the frame.
    if (mFirstIndex == kNoIndex)
        return false;
    // Added in 64 bits, since in 32 bits an index of 0xFFFFFFF0 plus a first index of 100 would
    // wrap to 84 and pass the test below.
    const quint64 j = quint64(index) + mFirstIndex;
    if (j > mLastIndex)
        return false;
    upstream = unsigned(j);
    return true;
}

void ZFrameAdapter::ShiftValue(ZDataValue& value) const
{
    // With the trigger at 10, a value of 8.5 becomes -1.5.
    if (mRelativeToTrigger && value.IsValid())
        value -= mTriggerTime;
}

unsigned int ZFrameAdapter::GetDataSize()
{
    if (!mActive || !mUpstreamReader)
        return 0;
    const unsigned int newest = NewestIndex();
    // A window that has not begun yet, or lies past the data, is empty rather than wrapped.
    if (mFirstIndex == kNoIndex || newest == kNoIndex || mFirstIndex > newest)
        return 0;
    // Both ends belong to the frame: 100 to 119 are 20 samples.
    return newest - mFirstIndex + 1;
}

DataError::Enum ZFrameAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    if (!mActive)
        return DataError::InvalidIndex;
    if (!mUpstreamReader)
        return ZDataAdapter::GetDataAtIndex(index, value);
    unsigned int j = 0;
    if (!UpstreamIndex(index, j))
        return DataError::InvalidIndex;
    const DataError::Enum result = mUpstreamReader->GetDataAtIndex(j, value);
    ShiftValue(value);
    return result;
}

DataError::Enum ZFrameAdapter::GetDataAtIndex(unsigned int, ZStringValue&) { return DataError::InvalidOperation; }

DataError::Enum ZFrameAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values)
{
    if (!mActive)
        return DataError::InvalidIndex;
    if (!mUpstreamReader)
        return ZDataAdapter::GetDataRangeAtIndex(first, count, values);
    unsigned int j = 0;
    if (!UpstreamIndex(first, j))
        return DataError::InvalidIndex;
    // Cut to the frame before the upstream call, as the upstream knows nothing of the frame's end.
    // From upstream index 140 with a last index of 149, a request for 50 becomes 10.
    count = std::min(count, mLastIndex - j + 1);
    const DataError::Enum result = mUpstreamReader->GetDataRangeAtIndex(j, count, values);
    if (mRelativeToTrigger) {
        for (ZDataValue& v : values)
            v -= mTriggerTime;
    }
    return result;
}

DataError::Enum ZFrameAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value)
{
    if (!mActive)
        return DataError::InvalidValue;
    // x is compared in upstream units, not relative to the trigger. Both ends of the frame are
    // accepted.
    const double t = x.GetValue();
    // NaN fails both comparisons.
    if (!(mFrameStart <= t && t <= mFrameEnd))
        return DataError::InvalidValue;
    if (!mUpstreamReader)
        return ZDataAdapter::GetDataByIndependentVar(x, index, value);
    if (mFirstIndex == kNoIndex)
        return DataError::InvalidIndex;
    const DataError::Enum result = mUpstreamReader->GetDataByIndependentVar(x, index, value);
    if (result != DataError::NoError)
        return result;
    // Back to a frame index: upstream 105 with a first index of 100 gives 5.
    index -= mFirstIndex;
    ShiftValue(value);
    return DataError::NoError;
}

DataError::Enum ZFrameAdapter::GetDataByIndependentVar(const ZDataValue&, unsigned int&, ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZFrameAdapter::GetCurrentDataValue(ZDataValue& value)
{
    if (!mActive)
        return DataError::InvalidIndex;
    if (!mUpstreamReader)
        return ZDataAdapter::GetCurrentDataValue(value);
    // Must come before NewestIndex is used as an index, since that can be "no index" or lie before
    // the frame.
    if (GetDataSize() == 0)
        return DataError::InvalidIndex;
    const DataError::Enum result = mUpstreamReader->GetDataAtIndex(NewestIndex(), value);
    ShiftValue(value);
    return result;
}

DataError::Enum ZFrameAdapter::GetCurrentDataValue(ZStringValue&) { return DataError::InvalidOperation; }

DataError::Enum ZFrameAdapter::EvaluateAt(const ZDataValue&, ZDataValue&) { return DataError::InvalidOperation; }

DataError::Enum ZFrameAdapter::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    if (!mActive)
        return DataError::InvalidIndex;
    if (!mUpstreamReader)
        return ZDataAdapter::GetIndependentValueAtIndex(index, value);
    unsigned int j = 0;
    if (!UpstreamIndex(index, j))
        return DataError::InvalidIndex;
    // Independent values are returned unshifted, in the same units that GetDataByIndependentVar
    // takes for x.
    return mUpstreamReader->GetIndependentValueAtIndex(j, value);
}

DataError::Enum ZFrameAdapter::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                              QVector<ZDataValue>& values)
{
    if (!mActive)
        return DataError::InvalidIndex;
    if (!mUpstreamReader)
        return ZDataAdapter::GetIndependentDataRangeAtIndex(first, count, values);
    unsigned int j = 0;
    if (!UpstreamIndex(first, j))
        return DataError::InvalidIndex;
    count = std::min(count, mLastIndex - j + 1);
    return mUpstreamReader->GetIndependentDataRangeAtIndex(j, count, values);
}

// ---- changes ----

void ZFrameAdapter::OnDataValuesChanged(ZData::IDataRead&, ZData::ZDataChangedEventArgs& args)
{
    // Changes before Activate or after the end of the frame are dropped here.
    if (!mFrameOpen)
        return;
    const unsigned int a = args.mFirstIndex;
    const unsigned int b = args.mLastIndex;
    if (b < mFirstIndex && a > mLastIndex) {
        EndFrame();
        return;
    }
    if (b < mFirstIndex)
        return;
    if (DataValuesChanged.HasDelegates()) {
        // Works on a copy, so the sender's arguments keep their upstream indexes.
        ZData::ZDataChangedEventArgs inFrame = args;
        // Clipped to the frame, then counted from its start: for a frame of 100 to 149, a change
        // of 90 to 120 is told as 0 to 20.
        inFrame.mFirstIndex = std::max(a, mFirstIndex) - mFirstIndex;
        inFrame.mLastIndex = std::min(b, mLastIndex) - mFirstIndex;
        DataValuesChanged.Raise(*this, inFrame);
    }
    // Tested after the event is raised, so downstream hears of the last samples before the frame
    // ends.
    if (b >= mLastIndex)
        EndFrame();
}
