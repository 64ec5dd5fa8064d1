/*
 * Reacts to events from a bundle's inputs by fitting preview adapters into their chains and by
 * turning changed rows into alignment tasks or change events. The preview code picks an adapter
 * token from the recording mode, swaps the adapter if the token differs, and records its type in
 * mPreviewAdapterType, which removal relies on to find it again. The data code maps a changed raw
 * range to aligned rows and queues it; without alignment it raises the event at once. Frames tie
 * in through mFrameInProgress, which alters how appended rows are queued.
 */
#include "Bundles/ZDataBundle.h"

#include "Adapters/ZPreviewAdapters.h"
#include "Bundles/ZDataInput.h"
#include "Calculations/ZCalculationMeasurement.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <cmath>

namespace {

constexpr unsigned int kNone = 0xFFFFFFFFu;
constexpr unsigned int kKeepAll = 4294967294u;

bool IsTimeSource(ZData::IDataSource* source)
{
    return source && source->GetDataSourceType() == ZData::DataSourceType::TimeMeasurement;
}

bool IsIndexSource(ZData::IDataSource* source)
{
    return source && source->GetDataSourceType() == ZData::DataSourceType::IndexMeasurement;
}

bool IsLive(ZDataInput& input)
{
    ZData::IDataInfo* info = input.GetDataInfo();
    return info && info->IsCollectingPreviewData();
}

ExperimentUID SetIDOf(ZDataInput& input)
{
    ZData::IDataInfo* info = input.GetDataInfo();
    return info ? info->GetSetID() : ZData::NullSetID;
}

bool IsTimeGeneric(ZData::IDataSource* source)
{
    return source && int(source->GetGenericMeasurementType()) == 1;
}

// A calculated measurement whose calculation rests on user-entered data.
bool IsBasedOnUserEnteredData(ZData::IDataSource* source)
{
    // The cast gives null for a null source too, so that case answers false. What the call leaves
    // in runTracked is not read.
    auto* calculation = dynamic_cast<ZCalculationMeasurement*>(source);
    bool runTracked = false;
    return calculation && calculation->CalculationBasedOnUED(false, true, runTracked);
}

} // namespace

// ---- preview adapters ----

void ZDataBundle::CheckPreviewAdaptersforInput(ZDataInput& x)
{
    if (!mPreviewEnabled)
        return;
    const ZData::RecordingMode::Enum mode = mCollectionState.mRecordingMode;
    const unsigned int n = mPreviewSize;
    const double length = mCollectionState.mPreviewLength;
    const ExperimentUID recordingSet = mCollectionState.mRecordingSetID;

    if (mode == ZData::RecordingMode::Manual) {
        // Manual mode looks at the whole bundle, not just x. One unconnected input ends the pass
        // with the chains left as they are.
        for (ZDataInput* input : mInputs)
            if (!input->IsConnectedToData())
                return;
        for (ZDataInput* input : mInputs) {
            if (IsTimeSource(input->GetDataSource()) && !mKeepPreviewsWithTimeInput) {
                RemoveAllPreviewAdapters();
                return;
            }
        }
        bool anyLive = false;
        // At least one input must be collecting into the recording set. Info-only inputs do not
        // count, so a bundle made of them alone loses its previews.
        for (ZDataInput* input : mInputs)
            anyLive = anyLive || (!input->IsInfoOnly() && IsLive(*input) && SetIDOf(*input) == recordingSet);
        if (!anyLive) {
            RemoveAllPreviewAdapters();
            return;
        }
        QList<QPair<ZDataInput*, ZAdapterToken>> chosen;
        bool targetChanged = false;
        auto becomeTarget = [&](ZDataInput& input) {
            // Each call overwrites the token, so when several inputs qualify the last one in
            // mInputs becomes the target. An index already chosen is kept; -1 means none yet and
            // becomes row 0.
            mManualSampleTarget.mToken = input.GetDataToken();
            if (mManualSampleTarget.mIndex == -1)
                mManualSampleTarget.mIndex = 0;
            targetChanged = true;
        };
        for (ZDataInput* input : mInputs) {
            ZData::IDataSource* source = input->GetDataSource();
            const ZData::DataSourceType::Enum type = source ? source->GetDataSourceType()
                                                            : ZData::DataSourceType::Undefined;
            if (type == ZData::DataSourceType::UserEnteredDataMeasurement) {
                if (source->GetDataType() == ZData::DataType::Text)
                    chosen.append({input, ZAdapterToken::CreatePreviewFixedStringValueAdapterToken(0, n, ZStringValue())});
                else
                    chosen.append({input, ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, n, ZDataValue(0.0))});
                becomeTarget(*input);
            } else if (type == ZData::DataSourceType::IndexMeasurement) {
                chosen.append({input, ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, n, ZDataValue(0.0))});
                becomeTarget(*input);
            } else if (type == ZData::DataSourceType::CalculationMeasurement && IsBasedOnUserEnteredData(source)) {
                // The user's entry drives the calculation: its preview is a value, like the entry's.
                chosen.append({input, ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, n, ZDataValue(0.0))});
                becomeTarget(*input);
            } else if (ZData::DataSourceType::IsDataMeasurement(type)) {
                chosen.append({input, ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(0, n)});
            }
        }
        for (const auto& entry : chosen)
            ApplyPreviewToken(*entry.first, entry.second);
        // Must follow the loop above: the target's value is written into its fixed value adapter,
        // which is in the chain only once the token is applied.
        if (targetChanged)
            SetAdapterManualSampleTargetValue(mManualSampleTarget);
        return;
    }

    if (mode != ZData::RecordingMode::PreStart)
        return;
    // An input that is not collecting loses its preview at once, whereas a live one that merely
    // fails the set test below keeps what it has.
    if (x.IsInfoOnly() || !x.GetDataInfo() || !IsLive(x)) {
        RemovePreviewAdapterForInput(x);
        return;
    }
    ZData::IDataSource* source = x.GetDataSource();
    bool qualifies = false;
    // A time source in the automatic set, or an index source, is judged by its neighbours: it
    // qualifies as soon as one input of the bundle belongs to the recording set. Other inputs must
    // belong to it themselves.
    if ((IsTimeSource(source) && SetIDOf(x) == ZData::AutoSetID) || IsIndexSource(source)) {
        for (ZDataInput* input : mInputs)
            qualifies = qualifies || SetIDOf(*input) == recordingSet;
    } else {
        qualifies = SetIDOf(x) == recordingSet;
    }
    if (!qualifies)
        return;
    const bool timeGeneric = IsTimeGeneric(source);
    const bool measurement = source && ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType());
    // Where no branch below picks a token this stays default-constructed, as for an input that is
    // not time based under a fixed length.
    ZAdapterToken token;
    // The length goes in negated, and kNone takes the place of a point count because none is
    // worked out for a fixed length.
    if (mCollectionState.mFixedLength && length > 0.0) {
        if (timeGeneric)
            token = ZAdapterToken::CreatePreviewFixedLengthAdapterToken(kNone, -length);
    } else if (IsIndexSource(source)) {
        token = ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, n, ZDataValue(0.0));
    } else if (length == 0.0) {
        if (timeGeneric)
            token = ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, n, ZDataValue(0.0));
        else if (measurement)
            token = ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(0, n);
    } else if (length > 0.0) {
        if (timeGeneric && x.DependentDataHasRegularInterval() && x.GetDependentDataInterval() > 0.0) {
            // Both ends of the span count, hence the extra point: a length of 10 with an interval
            // of 0.5 gives floor(20) + 1 = 21 points.
            const unsigned int points = unsigned(std::floor(length / x.GetDependentDataInterval())) + 1;
            token = ZAdapterToken::CreatePreviewFixedLengthAdapterToken(points, -length);
        } else if (measurement && !x.IsInfoOnly() && x.GetDataInfo()
                   && x.GetDataInfo()->IndependentDataHasRegularInterval() && x.GetIndependentDataInterval() > 0.0) {
            const unsigned int points = unsigned(std::floor(length / x.GetIndependentDataInterval())) + 1;
            token = ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(0, points);
        }
    }
    ApplyPreviewToken(x, token);
}

void ZDataBundle::ApplyPreviewToken(ZDataInput& input, const ZAdapterToken& token)
{
    // The token of the adapter in place is compared with the wanted one, so repeated checks with
    // an unchanged choice leave the chain alone. With no preview in place the comparison is
    // against the empty token.
    ZAdapterToken current = ZAdapterToken::EMPTY_TOKEN;
    if (input.mPreviewAdapterType != 0)
        if (ZDataAdapter* adapter =
                input.FindDataAdapter(ZData::DataAdapterType::Enum(input.mPreviewAdapterType), true))
            current = adapter->GetAdapterToken();
    if (token == current)
        return;
    // The old adapter goes first, because mPreviewAdapterType can name just one. If no adapter can
    // be made from the token, the input ends up without a preview and with type 0.
    RemovePreviewAdapterForInput(input);
    ZDataAdapter* adapter = CreateAdapterFromToken(token);
    if (!adapter)
        return;
    input.AddUpstreamAdapter(adapter);
    input.mPreviewAdapterType = unsigned(token.mAdapterType);
    if (token.mAdapterType == ZData::DataAdapterType::PreviewFixedValue
        || token.mAdapterType == ZData::DataAdapterType::PreviewFixedStringValue) {
        // Fixed value previews also take the input out of time alignment and are noted as its
        // manual sample adapter; RemovePreviewAdapterForInput later clears that note.
        input.mTimeAligned = false;
        input.mManualSampleAdapterType = ZData::DataAdapterType::Enum(token.mAdapterType);
    }
}

void ZDataBundle::RemovePreviewAdapterForInput(ZDataInput& input)
{
    if (input.mPreviewAdapterType != 0) {
        const auto type = ZData::DataAdapterType::Enum(input.mPreviewAdapterType);
        input.mPreviewAdapterType = 0;
        if (input.mManualSampleAdapterType == type)
            input.mManualSampleAdapterType = ZData::DataAdapterType::Undefined;
        if (ZDataAdapter* adapter = input.FindDataAdapter(type, true)) {
            input.RemoveAndDeleteAdapter(adapter);
            input.RemoveAdapterForErrorInputs(type);
        }
    }
    input.mPreviewRemovalPending = false;
}

void ZDataBundle::RemoveAllPreviewAdapters()
{
    for (ZDataInput* input : mInputs)
        RemovePreviewAdapterForInput(*input);
    if (mAligningInput && mAligningInput->mPreviewAdapterType != 0) {
        const auto type = ZData::DataAdapterType::Enum(mAligningInput->mPreviewAdapterType);
        mAligningInput->mPreviewAdapterType = 0;
        if (ZDataAdapter* adapter = mAligningInput->FindDataAdapter(type, true))
            mAligningInput->RemoveAndDeleteAdapter(adapter);
    }
    PrepareTimeAlignedInputs();
}

// A query for the bundle's owners; nothing asks it today.
bool ZDataBundle::AllInputsHaveNoPreviewAdapters() const
{
    for (ZDataInput* input : mInputs)
        if (input->mPreviewAdapterType != 0)
            return false;
    return true;
}

// ---- manual sampling ----

void ZDataBundle::SetAdapterManualSampleTargetValue(ZDataAddress address)
{
    if (address.mToken.GetDataSourceID() == ZData::NullDataSourceID)
        return;
    ZDataInput* input = FindMatchingInput(address.mToken, ZData::MatchCriteria::Enum(48));
    if (!input)
        return;
    const unsigned int index = unsigned(address.mIndex);
    // Workers read through the chain: for them the kept count lets everything
    // through only while this thread reads the target's value, and the new
    // value comes in one step with its size. The change is told once the chain
    // is free again, since those told may wait for a worker.
    if (auto* fixed = dynamic_cast<ZPreviewDataFixedValueAdapter*>(
            input->FindDataAdapter(ZData::DataAdapterType::PreviewFixedValue, true))) {
        unsigned int oldSize = 0;
        bool replaced;
        {
            const ZRecursiveWriteLocker guard = input->ChainChangeGuard();
            ZDataValue value;
            if (IsIndexSource(input->GetDataSource())) {
                // An index input needs no read: its value is the one-based row, so index 4 gives
                // 5.0. An index of -1 arrives as the largest unsigned value and the sum wraps to
                // 0.
                value = ZDataValue(double(unsigned(index + 1u)));
            } else {
                const unsigned int kept = fixed->GetNumberOfKeptValues();
                fixed->SetNumberOfKeptValues(kKeepAll, true);
                // A failed read stores a default value rather than keeping the previous one.
                if (input->GetDataAtIndex(index, value) != ZData::DataError::NoError)
                    value = ZDataValue();
                fixed->SetNumberOfKeptValues(kept, true);
            }
            replaced = fixed->ReplaceFixedDataValue(value, oldSize);
        }
        if (replaced)
            fixed->TellFixedValueReplaced(oldSize);
    } else if (auto* text = dynamic_cast<ZPreviewDataFixedStringValueAdapter*>(
                   input->FindDataAdapter(ZData::DataAdapterType::PreviewFixedStringValue, true))) {
        unsigned int oldSize = 0;
        bool replaced;
        {
            const ZRecursiveWriteLocker guard = input->ChainChangeGuard();
            ZStringValue value;
            const unsigned int kept = text->GetNumberOfKeptValues();
            text->SetNumberOfKeptValues(kKeepAll, true);
            if (input->GetDataAtIndex(index, value) != ZData::DataError::NoError)
                value = ZStringValue();
            text->SetNumberOfKeptValues(kept, true);
            replaced = text->ReplaceFixedDataValue(value, oldSize);
        }
        if (replaced)
            text->TellFixedValueReplaced(oldSize);
    }
}

// ---- data notifications ----

void ZDataBundle::NotifyDataValuesChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args)
{
    const unsigned int f = args.mFirstIndex;
    const unsigned int l = args.mLastIndex;
    const auto a = ZData::DataValueChangeAction::Enum(args.mAction);
    ZDataRepository* repository = ZDataRepository::Instance();
    const bool replaying = repository && repository->IsReplayTransitionInProgress();

    // Without an aligning mode there is no aligned index to map to. The raw range is reported
    // directly as modified, empty or open-ended ranges are dropped, and the last row is remembered
    // in mLastNotifiedIndex.
    if (mCurrentAligningMode == ZData::ZAlignmentMode::Undefined) {
        if (l == kNone || f > l)
            return;
        RaiseBundleDataChanged(f, l, l, ZData::DataValueChangeAction::Modified,
                               ZData::BundleDataChangeAction::MeasurementDataChanged,
                               ZData::DataValueChangeAction::Modified, false, false);
        mLastNotifiedIndex = l;
        return;
    }
    ZData::IDataSource* source = input.GetDataSource();
    // Sources that are not measurements, and attribute changes, raise the event immediately
    // instead of queuing a task.
    if ((source && !ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType()))
        || ZData::DataValueChangeAction::IsAttributeChange(a)) {
        if (args.mOwnerSwitching) {
            RemoveAllPreviewAdapters();
            mPreviewKeptChange = true;
        }
        RaiseBundleDataChanged(f, l, mLastAlignedIndex, a, ZData::BundleDataChangeAction::MeasurementDataChanged, a,
                               args.mReplayChange, replaying);
        mPreviewKeptChange = false;
        return;
    }

    mAlignmentComplete = false;
    // The start s is the first aligned row to redo; it stays 0 if the input has no aligned rows
    // yet. Example with rows mapping one to one and p = 9: a change from f = 10 gives s = 10, a
    // change from f = 4 gives s = 4.
    const unsigned int p = input.mLastAlignedIndex;
    const unsigned int b = GetLastBundleAlignedIndex();
    unsigned int s = 0;
    if (p != kNone) {
        const unsigned int reference = input.GetReferenceIndex(p, false);
        // Row p has no raw counterpart, so work resumes behind it, except that a deletion starting
        // earlier pulls the start back to f.
        if (reference == kNone) {
            s = a == ZData::DataValueChangeAction::Deleted ? qMin(f, p + 1) : p + 1;
        } else if (f > reference) {
            s = p + 1;
        } else {
            // The change reaches into rows already aligned. If f has no aligned row the start
            // falls back to 0, and the cap at p + 1 keeps the start from leaving a gap after the
            // last aligned row.
            const unsigned int aligned = input.GetAlignedIndex(f);
            s = qMin(aligned == kNone ? 0u : aligned, p + 1);
        }
    }
    ZData::DataValueChangeAction::Enum action = a;
    unsigned int endHint = kNone;
    bool alignedBit = false;
    // A deletion queues two tasks, this one as deleted and the one at the end of the method as
    // modified.
    if (a == ZData::DataValueChangeAction::Deleted) {
        AddAligningTask(s, l, ZData::BundleDataChangeAction::MeasurementDataChanged,
                        ZData::DataValueChangeAction::Deleted, kNone,
                        args.mReplayChange ? AligningTransaction::PassedFlag : 0u);
        action = ZData::DataValueChangeAction::Modified;
    } else {
        // The start falls inside what the bundle has aligned, so the task carries the row before
        // the start and asks for a reset first. With b = 9 and s = 4 the hint is 3; with s = 0
        // there is no earlier row and the hint is kNone.
        if (b != kNone && s <= b) {
            endHint = s == 0 ? kNone : s - 1;
            alignedBit = true;
        }
        // Rows appended during a frame are queued as modified; NotifyFrameStarted and
        // NotifyFrameDone set and clear the flag.
        if (a == ZData::DataValueChangeAction::Appended && mFrameInProgress)
            action = ZData::DataValueChangeAction::Modified;
    }
    unsigned int flags = (replaying ? AligningTransaction::FromReplay : 0u)
        | (alignedBit ? AligningTransaction::ResetFirst : 0u);
    // A change of owner overrides what was worked out above: the range is redone from row 0 and
    // the previews are marked for removal on the input and in the task.
    if (args.mOwnerSwitching) {
        input.mPreviewRemovalPending = true;
        flags |= AligningTransaction::ResetFirst | AligningTransaction::RemovePreviews;
        s = 0;
        action = ZData::DataValueChangeAction::Modified;
        endHint = kNone;
    }
    if (args.mReplayChange)
        flags |= AligningTransaction::PassedFlag;
    AddAligningTask(s, l, ZData::BundleDataChangeAction::MeasurementDataChanged, action, endHint, flags);
}

void ZDataBundle::NotifyDataAttributeChanged(ZDataInput&, ZData::ZDataChangedEventArgs& args)
{
    const auto action = ZData::DataValueChangeAction::Enum(args.mAction);
    RaiseBundleDataChanged(args.mFirstIndex, args.mLastIndex, mLastAlignedIndex, action,
                           ZData::BundleDataChangeAction::MeasurementDataChanged, action, args.mReplayChange,
                           mReplayingChange);
}

void ZDataBundle::NotifyMeasurementDataSetSingletonValueChanged(ZDataInput& input,
                                                                ZData::ZDataSetSingletonValueChangedEventArgs&)
{
    // The whole set is reported as modified, for example 0 to 99 for 100 rows. Without a readable
    // set, or with an empty one, the range is 0 to 0, as n - 1 would wrap.
    ZData::IDataInfo* info = input.GetDataInfo();
    auto* reader = dynamic_cast<ZData::IDataRead*>(info);
    const unsigned int n = reader ? reader->GetDataSize() : 0;
    RaiseBundleDataChanged(0, n == 0 ? 0 : n - 1, 0, ZData::DataValueChangeAction::Modified,
                           ZData::BundleDataChangeAction::MeasurementDataChanged,
                           ZData::DataValueChangeAction::Modified, false, mReplayingChange);
}

void ZDataBundle::NotifyFrameStarted(ZDataInput&)
{
    mFrameComplete = false;
    mFrameInProgress = true;
    ResetAlignment(ZData::BundleDataChangeAction::Undefined, ZData::DataValueChangeAction::Undefined, false);
    SetAllInputsToCurrentDataAccessMode();
}

void ZDataBundle::NotifyFrameDone(ZDataInput&)
{
    if (!AllInputFramesHaveCompleted()) {
        mFrameComplete = false;
        return;
    }
    mFrameComplete = true;
    mFrameInProgress = false;
    // Forgetting the last aligned rows makes the next change of each input start again at row 0.
    for (ZDataInput* input : mInputs)
        input->mLastAlignedIndex = kNone;
    // kNone as the last row leaves the range open-ended. The task has to be queued before
    // CompleteScheduledAlignement runs, or that call would miss it.
    AddAligningTask(0, kNone, ZData::BundleDataChangeAction::MeasurementDataChanged,
                    mAlignmentMode != ZData::ZAlignmentMode::Undefined ? ZData::DataValueChangeAction::FrameComplete
                                                                       : ZData::DataValueChangeAction::Modified,
                    kNone, 0);
    CompleteScheduledAlignement();
    SetAllInputsToCurrentDataAccessMode();
}
