/*
 * Builds a data bundle and a calculation thread for a data set, then turns bundle events into work
 * orders for that thread. Preparation resolves each dependency to a data set, adds it as a bundle
 * input and stores bundle and thread in mProcessingInfo under the data set ID. Later events carry
 * just the bundle, so the handlers search that table to find the data set, then widen the changed
 * range where the expression needs neighbouring rows. Alignment stays paused from preparation
 * until completion or a recomputation resumes it. Release unsubscribes the handlers before it
 * hands the bundle back to the repository.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "Bundles/IBundleDetail.h"
#include "Bundles/IDataBundlenD.h"
#include "Bundles/ZBundleEventArgs.h"
#include "Calculations/ZCalculationThread.h"
#include "DataSets/ZDataSet.h"
#include "Model/ICalculationExpression.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"

#include <algorithm>

namespace {

using SourceType = ZData::DataSourceType;
using Action = ZData::DataValueChangeAction;
using BundleAction = ZData::BundleDataChangeAction;

using BundleDataDelegate = ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZData::IDataBundle&,
                                           ZData::ZBundleDataChangedEventArgs&>;
using InputUnitDelegate = ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZData::IDataBundle&,
                                          ZData::ZInputUnitChangedEventArgs&>;
using IndependentTypeDelegate =
    ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZData::IDataMeasurement&,
                    ZData::ZIndependentVariableTypeChangedEventArgs&>;

// The unit group of a unit type lives in its bits 8 to 15.
int UnitGroup(int unit) { return (unit >> 8) & 0xFF; }

} // namespace

// Returns false if no bundle can be created. With complete set, it also returns false when no data
// set exists for id, but by then the bundle and thread are already stored in mProcessingInfo. With
// complete false, the caller has to finish the job through CompleteCalculationDataBundle.
bool ZCalculationMeasurement::PrepareCalculationDataBundle(const ExperimentUID& id, unsigned int groupNumber,
                                                           bool complete, bool immediate)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataBundlenD* bundle =
        repository ? repository->CreateDataBundlenD(static_cast<ZData::IDataBundleOwner*>(this)) : nullptr;
    if (!bundle)
        return false;
    bool runTracked = false;
    if (CalculationBasedOnUED(true, true, runTracked)) {
        bundle->SetUsePreviewData(true);
        bundle->SetSlidingPreviewWindow(true);
        bundle->SetPreviewWindowSize(sPreviewWindowSize);
    } else {
        bundle->SetUsePreviewData(false);
    }
    const ZDataToken time = repository->GetTimeDataToken();
    ExperimentUID independentSet = id;

    bundle->DisableBundleStatistics();
    bundle->SetAlignmentCompletionMode(1);
    // Timer mode overrides the configured alignment and pairs rows by index.
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Enum(mTimerMode ? ZData::ZAlignmentMode::Index : mAlignmentMode));
    bundle->SetDataSetChoiceMode(0);
    bundle->SetDataAccessDuringReplay(true);
    // Inputs are added one at a time, so alignment is paused first. EndBatchAdd closes the batch
    // but does not undo this pause; that takes a ResumeAlignment call.
    bundle->PauseAlignment();
    bundle->BeginBatchAdd();

    for (int i = 0; i < mDataDependencies.size(); ++i) {
        ZExpressionDataDependencyInfo& dependency = mDataDependencies[i];
        // An input index of -2 marks a dependency that is read as a single value per data set. It
        // gets no bundle input, and ConstructDataValueVectorIfNecessary fetches its value instead.
        if (dependency.mInputIndex == -2)
            continue;
        ExperimentUID chosen = id;
        const ExperimentUID pinnedByAnalysis = i < mDependencyDataSetIDs.size() ? mDependencyDataSetIDs.at(i)
                                                                                 : ExperimentUID(ZData::NullSetID);
        const auto mapped = mDependencyDataSetIDMap.constFind(id);
        const bool inMap = mapped != mDependencyDataSetIDMap.constEnd() && i < mapped->size();
        ExperimentUID found = ZData::NullSetID;
        // The first match wins: a set fixed in the expression, then one fixed for this
        // calculation, then the aligned map or lookup, then id itself. Fixed sets must come first,
        // or alignment would replace a choice that was made explicitly. The map may hold a shorter
        // list than the dependencies, which is why inMap also checks i.
        if (dependency.mDataSetID != ZData::NullSetID)
            chosen = dependency.mDataSetID;
        else if (pinnedByAnalysis != ZData::NullSetID)
            chosen = pinnedByAnalysis;
        else if (mUEDAligned && inMap)
            chosen = mapped->at(i);
        else if (mUEDAligned
                 && FindCorrespondingUEDDataSetID(dependency.mDataSourceID, id, groupNumber, true, i, found))
            chosen = found;
        else if (mRunAlignedNonRunTrackedUED && inMap)
            chosen = mapped->at(i);
        // The time input added after the loop must come from the same data set as the master
        // dependency. If id is run 7 but the master resolved to set 3, time is read from set 3 as
        // well.
        if (chosen != ZData::NullSetID && i == mMasterDependencyIndex)
            independentSet = chosen;

        const ZData::ZInputIndex input = bundle->AddDataInput(repository->GetDataToken(dependency.mDataSourceID, chosen));
        dependency.mInputIndex = int(input);
        bundle->LockInputDataSetTracking(input);
        if (dependency.mUnitType != ZData::UnitType::None)
            bundle->SetUnitForInput(input, dependency.mUnitType);

        const ZDataToken inputToken = bundle->GetDataTokenForInput(input);
        if (dependency.mDataSourceID == time.GetDataSourceID()) {
            AddDataAssociation(inputToken.GetDataSourceID(), chosen);
        } else if (ZData::IDataMeasurement* m = repository->GetDataMeasurement(dependency.mDataSourceID)) {
            if (m->GetDataSourceType() == SourceType::CalculationMeasurement)
                m->IndependentVariableTypeChangedEvent.Subscribe(IndependentTypeDelegate(
                    this, &ZCalculationMeasurement::OnMeasurementIndependentVariableTypeChanged));
        }
    }
    // The expression can be told its input indices only now, after the loop has stored them in
    // mInputIndex.
    if (mCalculationExpression)
        mCalculationExpression->DataDependencyInputIndicesReady(mDataDependencies);

    if (mIndependentDataDependencyIndex != -1) {
        const ZData::ZInputIndex input = bundle->AddDataInput(time);
        mIndependentInputIndex = int(input);
        bundle->ChangeInputDataConnection(input, independentSet);
        bundle->LockInputDataSetTracking(input);
        AddDataAssociation(bundle->GetDataTokenForInput(input).GetDataSourceID(), independentSet);
    }
    // No inputs means that the dependencies are all single values and no time input was added.
    // There is then one result to compute, so the thread is made immediate.
    if (!mDataDependencies.isEmpty() && bundle->GetNumberOfInputs() == 0)
        immediate = true;
    bundle->EndBatchAdd(false);

    // A bundle left from an earlier preparation of the same data set goes first.
    ReleaseCalculationProcessingInfo(id);
    CalculationProcessingInfo& info = mProcessingInfo[id];
    info.mBundle = bundle;
    info.mThread = new ZCalculationThread(GetLongName(), immediate, this);
    info.mNaturalIndependentVariableType = DetermineNaturalIndependentVariableType(id);
    if (IBundleDetail* detail = repository->GetIBundleDetailInterface(bundle))
        info.mAligningSampleRate = detail->GetAligningSampleRate();

    // Subscribing comes after the entry is stored, because OnBundleDataChanged finds its data set
    // through mProcessingInfo and would drop an event from an unknown bundle.
    bundle->BundleDataChangedEvent.Subscribe(BundleDataDelegate(this, &ZCalculationMeasurement::OnBundleDataChanged));
    bundle->BaseUnitChangedEvent.Subscribe(InputUnitDelegate(this, &ZCalculationMeasurement::OnInputBaseUnitChanged));
    return complete ? CompleteCalculationDataBundle(bundle, id) : true;
}

// The group number matters just for aligned user-entered data, so otherwise 0 is passed and the
// lookup is skipped.
bool ZCalculationMeasurement::PrepareCalculationDataBundle(const ExperimentUID& id, bool complete, bool immediate)
{
    int dependencyIndex = -1;
    const unsigned int groupNumber = mUEDAligned ? GetGroupNumberFromDataSet(id, dependencyIndex) : 0;
    return PrepareCalculationDataBundle(id, groupNumber, complete, immediate);
}

bool ZCalculationMeasurement::CompleteCalculationDataBundle(ZData::IDataBundlenD* bundle, const ExperimentUID& id)
{
    ZDataSet* set = GetDataSet(id);
    if (!bundle || !set)
        return false;
    // A bundle without inputs has no rows to align and would raise no data event. An append of
    // index 0 is therefore passed straight to the handler, and completion is reported here as
    // well.
    if (bundle->GetNumberOfInputs() == 0 && !mDataDependencies.isEmpty()) {
        // Every dependency holds one value per data set: one computation over index 0.
        ZData::ZBundleDataChangedEventArgs args(0, 0, 0, Action::Appended, BundleAction::MeasurementDataChanged,
                                                Action::Appended);
        HandleDataSetDataChanged(set, false, args);
        OnCalculationDataBundleCompleted(bundle, id);
        return true;
    }
    bundle->ResumeAlignment(true);
    set->SetDataSetUpdating(true);
    bundle->CompleteAlignment(unsigned(-1), false);
    return true;
}

// True only for the data set being collected right now, and only if the calculation is referenced
// and its data sets track runs. The null test on mCurrentDataSet has to stay ahead of the calls on
// it.
bool ZCalculationMeasurement::ShouldProcessImmediately(const ExperimentUID& id) const
{
    return mIsReferenced && mDataSetsTrackRuns && mCurrentDataSet && mCurrentDataSet->IsCollectingData()
           && mCurrentDataSet->GetSetID() == id;
}

// Returns the first bundle found, whichever data set it belongs to. Use GetDataBundle when the
// data set matters.
ZData::IDataBundlenD* ZCalculationMeasurement::GetExistingBundle() const
{
    for (const CalculationProcessingInfo& info : mProcessingInfo) {
        if (info.mBundle)
            return info.mBundle;
    }
    return nullptr;
}

ZDataSet* ZCalculationMeasurement::GetDataSetFromBundle(ZData::IDataBundle* bundle) const
{
    for (auto entry = mProcessingInfo.constBegin(); entry != mProcessingInfo.constEnd(); ++entry) {
        if (bundle && entry->mBundle == bundle)
            return GetDataSet(entry.key());
    }
    return nullptr;
}

ZData::IDataBundlenD* ZCalculationMeasurement::GetDataBundle(const ExperimentUID& id) const
{
    auto entry = mProcessingInfo.constFind(id);
    return entry == mProcessingInfo.constEnd() ? nullptr : entry->mBundle;
}

ZCalculationThread* ZCalculationMeasurement::GetCalculationThread(const ExperimentUID& id) const
{
    auto entry = mProcessingInfo.constFind(id);
    return entry == mProcessingInfo.constEnd() ? nullptr : entry->mThread;
}

void ZCalculationMeasurement::OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args)
{
    if (HasTearDownBegun())
        return;
    HandleDataSetDataChanged(GetDataSetFromBundle(&bundle), bundle.GetPreviewAdaptersRemoved(), args);
}

// The worker is started before any order is queued. Nothing happens unless the data set has both a
// bundle and a thread, and bundle actions other than the three handled kinds are ignored. A user
// request is treated as an append, and a unit change as a modification.
void ZCalculationMeasurement::HandleDataSetDataChanged(ZDataSet* set, bool switchingFromPreStartMode,
                                                       ZData::ZBundleDataChangedEventArgs& args)
{
    if (!set || !mCalculationExpression)
        return;
    auto entry = mProcessingInfo.constFind(set->GetSetID());
    if (entry == mProcessingInfo.constEnd() || !entry->mBundle || !entry->mThread)
        return;
    ZData::IDataBundlenD* bundle = entry->mBundle;
    ZCalculationThread* thread = entry->mThread;

    Action::Enum kind = Action::Undefined;
    QVector<ZDataValue> values;
    switch (args.mBundleAction) {
    case BundleAction::MeasurementDataChanged:
        kind = args.mValueAction;
        if (kind != Action::Attribute_Preview && kind != Action::Deleted)
            ConstructDataValueVectorIfNecessary(set->GetSetID(), values);
        break;
    case BundleAction::UserRequested:
        kind = Action::Appended;
        ConstructDataValueVectorIfNecessary(set->GetSetID(), values);
        break;
    case BundleAction::UnitChanged:
        kind = Action::Modified;
        ConstructDataValueVectorIfNecessary(set->GetSetID(), values);
        break;
    default:
        return;
    }
    // Refused while the worker runs: it already has this expression, bundle and data set.
    thread->StartWorkerThread(mCalculationExpression, bundle, values, set, nullptr);

    // The flag is cleared on the first event after the change, so the deletion is sent at most
    // once. It covers one preview window just past the real rows: with 100 real rows it starts at
    // index 100.
    if (mManualSamplingTargetsChanged) {
        mManualSamplingTargetsChanged = false;
        if (mCurrentDataSet && !bundle->GetPreviewAdaptersRemoved()) {
            const unsigned int n = mCurrentDataSet->GetNonPreviewDataSize();
            thread->OnNewWorkOrder(Action::Deleted, n, n + sPreviewWindowSize - 1, false, mTimerMode);
        }
    }

    unsigned int end = args.mLastIndex;
    const unsigned int start = GetAdjustedStartAndEndIndices(set, args, end);
    const unsigned int size = set->GetDataSize();
    // The zero test keeps size - 1 from wrapping to a huge index when the data set is still empty.
    const unsigned int last = size ? size - 1 : 0;
    unsigned long spanValue = 0;
    const unsigned int span = mCalculationExpression->UsesSpanOfData(spanValue) ? unsigned(spanValue) : 0;
    // With a span of 3, a change to rows 10 to 12 in a set whose last row is 20 gives before 7 and
    // extra 3. Near the start, before stops at 0 rather than wrapping. Without a span, before
    // equals start and extra is 0, so the range is not widened.
    const unsigned int before = start > span ? start - span : 0;
    const unsigned int extra = span && end + span <= last ? span : 0;

    switch (kind) {
    case Action::Appended:
        // Existing results within a span of the new rows may depend on them, so they are
        // recomputed first. Appending rows 100 to 109 with a span of 5 sends Modified 95 to 99,
        // then Appended 100 to 109.
        if (span > 0 && start > 0)
            SendWorkOrder(thread, Action::Modified, start > span ? start - span : 0, start - 1,
                          switchingFromPreStartMode);
        SendWorkOrder(thread, Action::Appended, start, end, switchingFromPreStartMode);
        break;
    case Action::Inserted:
        // Only the inserted rows may go out as Inserted; the neighbours already have results and
        // are sent as Modified. For rows 10 to 12, span 3 and last row 20, the orders are Modified
        // 7 to 9, Inserted 10 to 12, Modified 12 to 15.
        if (before < start)
            SendWorkOrder(thread, Action::Modified, before, start - 1, switchingFromPreStartMode);
        SendWorkOrder(thread, Action::Inserted, start, end, switchingFromPreStartMode);
        if (extra > 0)
            SendWorkOrder(thread, Action::Modified, end, end + extra, switchingFromPreStartMode);
        break;
    case Action::Modified:
        // Neighbours and changed rows share one action here, so a single widened order covers
        // them: rows 10 to 12 become 7 to 15 in the same example.
        if (extra > 0 || before != start)
            SendWorkOrder(thread, Action::Modified, before, end + extra, switchingFromPreStartMode);
        else
            SendWorkOrder(thread, Action::Modified, start, end, switchingFromPreStartMode);
        break;
    case Action::Deleted:
    case Action::Attribute_Preview:
        // These two kinds bypass SendWorkOrder, so their range is sent whole, without splitting
        // and without recomputing neighbours.
        thread->OnNewWorkOrder(kind, start, end, switchingFromPreStartMode, mTimerMode);
        break;
    default:
        break;
    }
}

// Appends one entry per dependency so that positions match mDataDependencies. Dependencies fed by
// a bundle input get an empty value as a placeholder, and a failed read is also reset to empty, so
// no partly filled value reaches the worker.
void ZCalculationMeasurement::ConstructDataValueVectorIfNecessary(const ExperimentUID& id,
                                                                  QVector<ZDataValue>& values) const
{
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        ZDataValue value;
        if (dependency.mInputIndex == -2) {
            const ExperimentUID set = dependency.mDataSetID == ZData::NullSetID ? id : dependency.mDataSetID;
            if (GetDataSetValue(dependency.mDataSourceID, set, false, dependency.mUnitType, 0, value)
                != ZData::DataError::NoError)
                value = ZDataValue();
        }
        values.append(value);
    }
}

// Returns the start and writes the end. A lossy calculation restarts from 0, and so does a
// lossless one that asks for recalculation, which also extends the end to the last stored row: an
// event for rows 40 to 49 in a set of 500 becomes 0 to 499. The end is never pulled back. The
// caller must have checked mCalculationExpression, which is used here without a null test.
unsigned int ZCalculationMeasurement::GetAdjustedStartAndEndIndices(ZDataSet* set,
                                                                    ZData::ZBundleDataChangedEventArgs& args,
                                                                    unsigned int& end) const
{
    end = args.mLastIndex;
    bool lossy = false;
    unsigned long history = 0;
    unsigned long lookAhead = 0;
    if (mCalculationExpression->IsLossyCalculation(lossy, history, lookAhead))
        return 0;
    unsigned int from = 0;
    if (set
        && mCalculationExpression->LosslessCalculationRequiresRecalculationFromIndex(set->GetSetID(), args.mFirstIndex,
                                                                                   from)) {
        const unsigned int size = set->GetDataSize();
        if (size > 0 && size - 1 > end)
            end = size - 1;
        return 0;
    }
    return args.mFirstIndex;
}

// Widens a range by the expression's span, for callers that recompute ranges synchronously; nothing does today.
bool ZCalculationMeasurement::GetAdjustedIndicesBasedOnSpan(unsigned int start, unsigned int end, unsigned int size,
                                                            unsigned int& newStart, unsigned int& newEnd) const
{
    unsigned long spanValue = 0;
    if (!mCalculationExpression || !mCalculationExpression->UsesSpanOfData(spanValue))
        return false;
    const unsigned int span = unsigned(spanValue);
    newStart = start > span ? start - span : 0;
    newEnd = end + span <= (size ? size - 1 : 0) ? end + span : end;
    return newStart != start || newEnd != end;
}

void ZCalculationMeasurement::SendWorkOrder(ZCalculationThread* thread, ZData::DataValueChangeAction::Enum action,
                                            unsigned int start, unsigned int end, bool switchingFromPreStartMode)
{
    if (!thread)
        return;
    // Long ranges are cut into blocks of kMaxWorkOrderSpan rows, and the rest goes out below. If
    // the limit were 1000, rows 0 to 2500 would become 0 to 999, 1000 to 1999 and 2000 to 2500.
    // Testing end > start first keeps the unsigned subtraction from wrapping.
    while (end > start && end - start > kMaxWorkOrderSpan) {
        thread->OnNewWorkOrder(action, start, start + kMaxWorkOrderSpan - 1, switchingFromPreStartMode, mTimerMode);
        start += kMaxWorkOrderSpan;
    }
    // Computed at once by an immediate thread; otherwise merged into the newest queued order or queued.
    thread->OnNewWorkOrder(action, start, end, switchingFromPreStartMode, mTimerMode);
}

void ZCalculationMeasurement::OnInputBaseUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args)
{
    if (!mCalculationExpression || int(args.mInputIndex) >= mDataDependencies.size())
        return;
    const int index = int(args.mInputIndex);
    ZExpressionDataDependencyInfo& dependency = mDataDependencies[index];
    // The input index is used as a dependency index, so the data source must agree before the unit
    // is touched.
    if (bundle.GetDataTokenForInput(args.mInputIndex).GetDataSourceID() != dependency.mDataSourceID)
        return;
    // Units are comparable only within one group. Old unit 0x0203 and dependency unit 0x0207 both
    // give group 2 and pass, while 0x0303 gives 3 and the event is ignored.
    if (UnitGroup(args.mOldUnit) != UnitGroup(dependency.mUnitType))
        return;
    // The expression receives the dependency's previous unit along with the new one, so this call
    // must come before mUnitType is overwritten.
    mCalculationExpression->OnDataDependencyBaseUnitChanged(unsigned(index), dependency.mDataSourceID, args.mOldUnit,
                                                            dependency.mUnitType, args.mNewUnit);
    dependency.mUnitType = args.mNewUnit;
}

// The old type has to be read before recomputing, since that may change it. The event is passed on
// only if this calculation's own type really changed, which lets a change travel along a chain of
// calculations and stop where it has no effect.
void ZCalculationMeasurement::OnMeasurementIndependentVariableTypeChanged(
    ZData::IDataMeasurement&, ZData::ZIndependentVariableTypeChangedEventArgs&)
{
    const IndependentType oldType = GetIndependentVariableType();
    RecomputeCalculations(false);
    const IndependentType newType = GetIndependentVariableType();
    if (newType != oldType && IndependentVariableTypeChangedEvent.HasDelegates()) {
        ZData::ZIndependentVariableTypeChangedEventArgs args(oldType, newType);
        IndependentVariableTypeChangedEvent.Raise(*this, args);
    }
}

// Clears the results and lets the bundle deliver its data again. True means that recomputation was
// set going, or that the set was cleared and has no bundle to refill it; it does not mean that the
// new values are ready.
bool ZCalculationMeasurement::RecomputeDataSet(const ExperimentUID& id, bool correctStorage)
{
    auto entry = mProcessingInfo.constFind(id);
    ZDataSet* set = GetDataSet(id);
    if (entry == mProcessingInfo.constEnd() || !set)
        return false;
    ZData::IDataBundlenD* bundle = entry->mBundle;
    ZCalculationThread* thread = entry->mThread;
    // The row count is taken before ClearAllData, because _CorrectStorage needs the size the set
    // had.
    const unsigned int size = set->GetDataSize();
    const bool current = set == mCurrentDataSet;
    if (current && bundle)
        bundle->PauseAlignment();
    // The values go away under no worker; the orders that follow restart it.
    if (thread)
        thread->StopWorkerThread(true);
    set->ClearAllData();
    if (correctStorage)
        _CorrectStorage(set, size);
    if (!bundle)
        return true;
    // The current data set just resumes alignment, having been paused above while its values were
    // cleared. Any other set is marked as updating and its alignment is also run to completion.
    if (current) {
        bundle->ResumeAlignment(true);
        return true;
    }
    set->SetDataSetUpdating(true);
    bundle->ResumeAlignment(true);
    bundle->CompleteAlignment(unsigned(-1), false);
    return true;
}

// A null bundle is ignored. The inputs are still read while unsubscribing, so returning the bundle
// to the repository has to remain the last step.
void ZCalculationMeasurement::ReleaseCalculationDataBundle(ZData::IDataBundlenD* bundle, const ExperimentUID& id)
{
    if (!bundle)
        return;
    if (mCurrentDataSet && mCurrentDataSet->GetSetID() == id)
        mCurrentDataSet->SetDataSetUpdating(false);
    bundle->BundleDataChangedEvent.Unsubscribe(BundleDataDelegate(this, &ZCalculationMeasurement::OnBundleDataChanged));
    bundle->BaseUnitChangedEvent.Unsubscribe(InputUnitDelegate(this, &ZCalculationMeasurement::OnInputBaseUnitChanged));
    // One subscription serves every bundle reading that calculation: it goes with the last of them.
    const auto readByAnotherBundle = [this, bundle](ZData::IDataMeasurement* calculation) {
        for (const CalculationProcessingInfo& info : mProcessingInfo) {
            // The bundle being released may still be listed in mProcessingInfo, so it is skipped;
            // otherwise it would count as another reader of its own inputs and the subscription
            // would stay.
            if (!info.mBundle || info.mBundle == bundle)
                continue;
            for (unsigned int input = 0; input < info.mBundle->GetNumberOfInputs(); ++input)
                if (info.mBundle->GetCalculationMeasurementAccess(input) == calculation)
                    return true;
        }
        return false;
    };
    for (unsigned int input = 0; input < bundle->GetNumberOfInputs(); ++input) {
        ZData::IDataMeasurement* calculation = bundle->GetCalculationMeasurementAccess(input);
        if (calculation && !readByAnotherBundle(calculation))
            calculation->IndependentVariableTypeChangedEvent.Unsubscribe(
                IndependentTypeDelegate(this, &ZCalculationMeasurement::OnMeasurementIndependentVariableTypeChanged));
    }
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->ReleaseBundleInterface(bundle);
}
