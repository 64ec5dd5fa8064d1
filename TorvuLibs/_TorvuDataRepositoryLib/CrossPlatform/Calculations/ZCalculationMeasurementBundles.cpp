#include "Calculations/ZCalculationMeasurement.h"

#include "Bundles/IBundleDetail.h"
#include "Bundles/IDataBundlenD.h"
#include "Bundles/ZBundleEventArgs.h"
#include "Calculations/ZCalculationThread.h"
#include "DataSets/ZDataSet.h"
#include "Model/ICalculationExpression.h"
#include "Repository/ZDataRepository.h"

using Action = ZData::DataValueChangeAction;
using BundleAction = ZData::BundleDataChangeAction;

namespace {

using BundleDelegate = ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZData::IDataBundle&,
                                       ZData::ZBundleDataChangedEventArgs&>;

constexpr unsigned int kWorkOrderSpan = 500000;

} // namespace

bool ZCalculationMeasurement::PrepareCalculationDataBundle(const ExperimentUID& id, bool complete, bool immediate)
{
    int dependencyIndex = -1;
    const unsigned int groupNumber = mUEDAligned ? GetGroupNumberFromDataSet(id, dependencyIndex) : 0;
    return PrepareCalculationDataBundle(id, groupNumber, complete, immediate);
}

bool ZCalculationMeasurement::PrepareCalculationDataBundle(const ExperimentUID& id, unsigned int groupNumber,
                                                           bool complete, bool immediate)
{
    // One bundle and thread per set: an earlier pair must not go on computing beside the new one.
    ReleaseCalculationProcessingInfo(id);
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataBundlenD* bundle = repository ? repository->CreateDataBundlenD(this) : nullptr;
    if (!bundle)
        return false;
    bool runTracked = false;
    if (CalculationBasedOnUED(true, true, runTracked)) {
        bundle->SetUsePreviewData(true);
        bundle->SetPreviewWindowSize(sPreviewWindowSize);
    } else {
        bundle->SetUsePreviewData(false);
    }
    const ZDataToken time = repository->GetTimeDataToken();
    ExperimentUID independentSet = id;
    bundle->DisableBundleStatistics();
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Enum(mTimerMode ? 1 : mAlignmentMode));
    bundle->SetDataAccessDuringReplay(true);
    bundle->PauseAlignment();
    bundle->BeginBatchAdd();
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        ZExpressionDataDependencyInfo& dependency = mDataDependencies[i];
        if (dependency.mInputIndex == -2)
            continue;
        ExperimentUID set = dependency.mDataSetID;
        if (set == ZData::NullSetID && i < mDependencyDataSetIDs.size())
            set = mDependencyDataSetIDs.at(i);
        if (set == ZData::NullSetID && (mUEDAligned || mRunAlignedNonRunTrackedUED)) {
            auto entry = mDependencyDataSetIDMap.constFind(id);
            ExperimentUID found;
            if (entry != mDependencyDataSetIDMap.constEnd()) {
                // A short list names no set for this dependency.
                if (i < entry->size())
                    set = entry->at(i);
            } else if (mUEDAligned
                       && FindCorrespondingUEDDataSetID(dependency.mDataSourceID, id, groupNumber, true, i, found)) {
                set = found;
            }
        }
        if (set == ZData::NullSetID)
            set = id;
        if (i == mMasterDependencyIndex)
            independentSet = set;
        const ZData::ZInputIndex input = bundle->AddDataInput(repository->GetDataToken(dependency.mDataSourceID, set));
        dependency.mInputIndex = int(input);
        bundle->LockInputDataSetTracking(input);
        if (dependency.mUnitType != ZData::UnitType::Enum(-1))
            bundle->SetUnitForInput(input, dependency.mUnitType);
        if (dependency.mDataSourceID == time.GetDataSourceID())
            AddDataAssociation(bundle->GetDataTokenForInput(input).GetDataSourceID(), set);
    }
    if (mCalculationExpression)
        mCalculationExpression->DataDependencyInputIndicesReady(mDataDependencies);
    if (mIndependentDataDependencyIndex != -1) {
        const ZData::ZInputIndex input = bundle->AddDataInput(time);
        mIndependentInputIndex = int(input);
        bundle->ChangeInputDataConnection(input, independentSet);
        bundle->LockInputDataSetTracking(input);
        AddDataAssociation(time.GetDataSourceID(), independentSet);
    }
    if (!mDataDependencies.isEmpty() && bundle->GetNumberOfInputs() == 0)
        immediate = true;
    bundle->EndBatchAdd(false);

    CalculationProcessingInfo& info = mProcessingInfo[id];
    info.mBundle = bundle;
    info.mThread = new ZCalculationThread(GetLongName(), immediate, this);
    info.mNaturalIndependentVariableType = DetermineNaturalIndependentVariableType(id);
    if (IBundleDetail* detail = repository->GetIBundleDetailInterface(bundle))
        info.mAligningSampleRate = detail->GetAligningSampleRate();
    bundle->BundleDataChangedEvent.Subscribe(BundleDelegate(this, &ZCalculationMeasurement::OnBundleDataChanged));
    if (complete)
        return CompleteCalculationDataBundle(bundle, id);
    return true;
}

bool ZCalculationMeasurement::CompleteCalculationDataBundle(ZData::IDataBundlenD* bundle, const ExperimentUID& id)
{
    ZDataSet* set = GetDataSet(id);
    if (!bundle || !set)
        return false;
    if (bundle->GetNumberOfInputs() == 0 && !mDataDependencies.isEmpty()) {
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

bool ZCalculationMeasurement::ShouldProcessImmediately(const ExperimentUID& id) const
{
    return mIsReferenced && mDataSetsTrackRuns && mCurrentDataSet && mCurrentDataSet->IsCollectingData()
        && mCurrentDataSet->GetSetID() == id;
}

ZDataSet* ZCalculationMeasurement::GetDataSetFromBundle(ZData::IDataBundle* bundle) const
{
    for (auto it = mProcessingInfo.cbegin(); it != mProcessingInfo.cend(); ++it)
        if (it->mBundle && static_cast<ZData::IDataBundle*>(it->mBundle) == bundle)
            return GetDataSet(it.key());
    return nullptr;
}

void ZCalculationMeasurement::OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args)
{
    if (mTearDownBegun || args.mFlag)
        return;
    HandleDataSetDataChanged(GetDataSetFromBundle(&bundle), false, args);
}

void ZCalculationMeasurement::HandleDataSetDataChanged(ZDataSet* set, bool switchingFromPreStartMode,
                                                       ZData::ZBundleDataChangedEventArgs& args)
{
    if (!set || !mCalculationExpression)
        return;
    auto entry = mProcessingInfo.constFind(set->GetSetID());
    if (entry == mProcessingInfo.constEnd() || !entry->mBundle || !entry->mThread)
        return;
    ZCalculationThread* thread = entry->mThread;
    ZData::IDataBundlenD* bundle = entry->mBundle;
    Action::Enum kind = Action::Undefined;
    QVector<ZDataValue> values;
    if (args.mBundleAction == BundleAction::MeasurementDataChanged) {
        kind = args.mValueAction;
        if (kind != Action::Attribute_Preview && kind != Action::Deleted)
            ConstructDataValueVectorIfNecessary(set->GetSetID(), values);
    } else if (args.mBundleAction == BundleAction::UserRequested || args.mBundleAction == BundleAction::UnitChanged) {
        kind = args.mBundleAction == BundleAction::UserRequested ? Action::Appended : Action::Modified;
        ConstructDataValueVectorIfNecessary(set->GetSetID(), values);
    } else {
        return;
    }
    thread->StartWorkerThread(mCalculationExpression, bundle, values, set, nullptr);

    if (mManualSamplingTargetsChanged) {
        mManualSamplingTargetsChanged = false;
        if (mCurrentDataSet) {
            const unsigned int n = mCurrentDataSet->GetNonPreviewDataSize();
            thread->OnNewWorkOrder(Action::Deleted, n, n + sPreviewWindowSize - 1, false, mTimerMode);
        }
    }

    unsigned int end = args.mLastIndex;
    const unsigned int start = GetAdjustedStartAndEndIndices(set, args, end);
    const unsigned int size = set->GetDataSize();
    const unsigned int last = size ? size - 1 : 0;
    unsigned long spanValue = 0;
    const bool usesSpan = mCalculationExpression->UsesSpanOfData(spanValue);
    const unsigned int span = usesSpan ? unsigned(spanValue) : 0;
    const unsigned int before = start > span ? start - span : 0;
    const unsigned int extra = end + span <= last ? span : 0;
    const bool flag = switchingFromPreStartMode;
    switch (kind) {
    case Action::Appended:
        if (span > 0 && start > 0)
            SendWorkOrder(thread, Action::Modified, start > span ? start - span : 0, start - 1, flag);
        SendWorkOrder(thread, Action::Appended, start, end, flag);
        break;
    case Action::Inserted:
        if (before < start)
            SendWorkOrder(thread, Action::Modified, before, start - 1, flag);
        SendWorkOrder(thread, Action::Inserted, start, end, flag);
        if (extra > 0)
            SendWorkOrder(thread, Action::Modified, end, end + extra, flag);
        break;
    case Action::Modified:
        if (extra > 0 || before != start)
            SendWorkOrder(thread, Action::Modified, before, end + extra, flag);
        else
            SendWorkOrder(thread, Action::Modified, start, end, flag);
        break;
    case Action::Deleted:
    case Action::Attribute_Preview:
        thread->OnNewWorkOrder(kind, start, end, flag, mTimerMode);
        break;
    default:
        break;
    }
}

unsigned int ZCalculationMeasurement::GetAdjustedStartAndEndIndices(ZDataSet* set,
                                                                    ZData::ZBundleDataChangedEventArgs& args,
                                                                    unsigned int& end)
{
    end = args.mLastIndex;
    bool lossyFlag = false;
    unsigned long first = 0;
    unsigned long second = 0;
    if (mCalculationExpression->IsLossyCalculation(lossyFlag, first, second))
        return 0;
    unsigned int from = 0;
    if (set && mCalculationExpression->LosslessCalculationRequiresRecalculationFromIndex(set->GetSetID(),
                                                                                        args.mFirstIndex, from)) {
        const unsigned int size = set->GetDataSize();
        if (size > 0 && size - 1 > end)
            end = size - 1;
        return 0;
    }
    return args.mFirstIndex;
}

void ZCalculationMeasurement::ConstructDataValueVectorIfNecessary(const ExperimentUID& id,
                                                                  QVector<ZDataValue>& values)
{
    for (const ZExpressionDataDependencyInfo& dependency : qAsConst(mDataDependencies)) {
        ZDataValue value;
        if (dependency.mInputIndex == -2) {
            const ExperimentUID set = dependency.mDataSetID == ZData::NullSetID ? id : dependency.mDataSetID;
            if (GetDataSetValue(dependency.mDataSourceID, set, false, dependency.mUnitType, 0, value)
                != ZData::DataError::NoError)
                value.SetEmpty();
        }
        values.append(value);
    }
}

void ZCalculationMeasurement::SendWorkOrder(ZCalculationThread* thread, ZData::DataValueChangeAction::Enum action,
                                            unsigned int start, unsigned int end, bool switchingFromPreStartMode)
{
    if (!thread)
        return;
    while (end >= start && end - start > kWorkOrderSpan) {
        thread->OnNewWorkOrder(action, start, start + kWorkOrderSpan - 1, switchingFromPreStartMode, mTimerMode);
        start += kWorkOrderSpan;
    }
    thread->OnNewWorkOrder(action, start, end, switchingFromPreStartMode, mTimerMode);
}
