/*
 * Ties the calculation to its expression and decides how much to recompute when the expression
 * changes. Setting an expression releases the old state, then builds a model data set, recomputes
 * from the dependencies, or removes the sets of an invalid expression. Later changes arrive
 * through OnExpressionChanged. ReevaluateExpression redoes the sets that already have processing
 * info and falls back to RecomputeCalculations when there are none. A full recomputation has a
 * fixed order: release, analyze dependencies, identify the wanted sets, prepare them. Unit
 * changes, pending actions and tear-down are handled here too.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "Bundles/IDataBundlenD.h"
#include "Calculations/ZCalculationThread.h"
#include "Model/ICalculationExpression.h"
#include "Model/ICalculationServices.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IModelRangeMeasurement.h"

namespace {

using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;
using ExpressionDelegate = ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement,
                                           ZCalculationSupport::ICalculationExpression&,
                                           ZCalculationSupport::ZExpressionChangedEventArgs&>;

constexpr unsigned int kExpressionSet = 0;
constexpr unsigned int kAssignedSymbolChanged = 1;
constexpr unsigned int kInvalidated = 2;
constexpr unsigned int kConfiguration = 4;
// Has the same value as kConfiguration but belongs to another domain: it is stored as an
// independent variable type and not compared with mChangeType.
constexpr int kModelIndependentType = 4;

} // namespace

void ZCalculationMeasurement::SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression,
                                                       bool recompute, bool keepDataSetEvents)
{
    // Read before the release and the recomputation below, so that the comparison at the end sees
    // the type that listeners last knew.
    const int oldType = mIndependentVariableType;
    // Must run while mCalculationExpression still points to the old expression, because the
    // pointer is swapped just below.
    ReleaseAllCalculationProcessingInfoAndDependencies(true, keepDataSetEvents);
    // Passing the current expression again leaves its subscription alone, yet everything after
    // this block still runs, so the call also serves as a rebuild.
    if (expression != mCalculationExpression) {
        if (mCalculationExpression)
            mCalculationExpression->ExpressionChanged.Unsubscribe(
                ExpressionDelegate(this, &ZCalculationMeasurement::OnExpressionChanged));
        mCalculationExpression = expression;
        if (mCalculationExpression)
            mCalculationExpression->ExpressionChanged.Subscribe(
                ExpressionDelegate(this, &ZCalculationMeasurement::OnExpressionChanged));
    }
    mRunTrackedDependencyCount = 0;
    if (mCalculationExpression) {
        bool first = false;
        bool second = false;
        const bool model = mCalculationExpression->IsModel(first, second);
        // A model with either flag set gets one model data set built from a range instead of sets
        // computed from its dependencies. Such a set does not follow runs, hence the tracking is
        // switched off and announced first.
        if (model && (first || second)) {
            mDataGroup = Group::Model;
            if (mDataSetsTrackRuns) {
                mDataSetsTrackRuns = false;
                ZData::ZDataSetsTrackRunsChangedEventArgs args(false);
                RaiseDataSetsTrackRunsChangedEvent(args);
            }
            mDataDependencies.clear();
            mCalculationExpression->GetExpressionDataDependencies(mDataDependencies);
            // The range is taken from a single source. With no dependency, or with two or more,
            // there is no range to build from and the existing sets are removed.
            if (mDataDependencies.size() == 1) {
                const ExperimentUID source = mDataDependencies.first().mDataSourceID;
                ConstructModelDataSet(source);
                mNaturalIndependentVariableType = kModelIndependentType;
                mNaturalIndependentDataSourceID = FindModelRangeDependency(source);
            } else {
                RemoveAllDataSets();
            }
        } else if (mCalculationExpression->IsExpressionValid(true)) {
            mDataGroup = mCalculationExpression->QueryExpressionDataGroup();
            if (model) {
                mDataGroup = Group::Model;
                mNaturalIndependentVariableType = kModelIndependentType;
            }
            // With recompute, a model reaches ConstructFiniteDataSet, which refills
            // mDataDependencies, so the member can be read afterwards. Without it this method has
            // not refilled the member, and the expression is asked through a local list instead.
            if (recompute) {
                RecomputeCalculations(false);
                if (model && !mDataDependencies.isEmpty())
                    mNaturalIndependentDataSourceID = FindModelRangeDependency(mDataDependencies.first().mDataSourceID);
            } else if (model) {
                QList<ZExpressionDataDependencyInfo> dependencies;
                mCalculationExpression->GetExpressionDataDependencies(dependencies);
                if (!dependencies.isEmpty())
                    mNaturalIndependentDataSourceID = FindModelRangeDependency(dependencies.first().mDataSourceID);
            }
        } else {
            InvalidateAllDataSets();
            RemoveAllDataSets();
        }
    }
    // Events are raised last, when expression, data group and sets are already settled, so a
    // listener that reads the calculation back sees the new state. They are raised for a null
    // expression as well.
    if (SourceExpressionChangedEvent.HasDelegates())
        SourceExpressionChangedEvent.Raise(*this);
    if (CalculationMeasurementChangedEvent.HasDelegates())
        CalculationMeasurementChangedEvent.Raise(*this);
    if (mIndependentVariableType != oldType && IndependentVariableTypeChangedEvent.HasDelegates()) {
        ZData::ZIndependentVariableTypeChangedEventArgs args{IndependentType(oldType),
                                                             IndependentType(mIndependentVariableType)};
        IndependentVariableTypeChangedEvent.Raise(*this, args);
    }
}

// Reacts to a change inside the expression. Non-evaluated sets are removed before the work of a
// forward change and restored after the work of a reversal, so the recomputation in between runs
// without them in both cases. Setting the expression only swaps these sets and returns, with no
// recomputation here.
void ZCalculationMeasurement::OnExpressionChanged(ZCalculationSupport::ICalculationExpression& expression,
                                                  ZCalculationSupport::ZExpressionChangedEventArgs& args)
{
    if (&expression != mCalculationExpression || args.mChangeType == kAssignedSymbolChanged)
        return;
    if (args.mChangeType == kExpressionSet) {
        if (args.mIsReversal)
            RestoreNonEvaluatedDataSets();
        else
            RemoveNonEvaluatedDataSets(true);
        return;
    }
    if (!args.mIsReversal)
        RemoveNonEvaluatedDataSets(true);
    if (args.mChangeType == kConfiguration) {
        const IndependentType oldType = GetIndependentVariableType();
        // The mode of an existing bundle wins over mAlignmentMode, which serves only while there
        // is no bundle.
        int current = mAlignmentMode;
        if (ZData::IDataBundlenD* bundle = GetExistingBundle())
            current = bundle->GetAlignmentMode();
        int wanted = mIndependentVariableType == ZData::IndependentVariableType::Time
                         ? ZData::ZAlignmentMode::Time_Interpolated
                         : ZData::ZAlignmentMode::Index;
        const bool timerMode = mCalculationExpression->GetExpressionTimerMode();
        if (timerMode != mTimerMode) {
            // Turning timer mode on overrides the choice above: a calculation over time would want
            // Time_Interpolated, but with timer mode just switched on it gets Index.
            mTimerMode = timerMode;
            if (mTimerMode)
                wanted = ZData::ZAlignmentMode::Index;
        }
        if (current != wanted) {
            // The ids are copied first, since RecomputeDataSet works on the same processing info
            // and the map must not change under a running iteration.
            const QList<ExperimentUID> ids = mProcessingInfo.keys();
            for (const ExperimentUID& id : ids) {
                // The new mode has to be in the bundle before the set is recomputed, or the
                // recomputation would still align its inputs the old way.
                if (ZData::IDataBundlenD* bundle = mProcessingInfo.value(id).mBundle)
                    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Enum(wanted));
                RecomputeDataSet(id, true);
            }
            ReevaluateExpression(false);
        } else if (args.mReevaluate) {
            ReevaluateExpression(false);
        }
        const IndependentType newType = GetIndependentVariableType();
        if (newType != oldType && IndependentVariableTypeChangedEvent.HasDelegates()) {
            ZData::ZIndependentVariableTypeChangedEventArgs typeArgs(oldType, newType);
            IndependentVariableTypeChangedEvent.Raise(*this, typeArgs);
        }
    } else if (args.mChangeType == kInvalidated) {
        HandleInvalidatedExpression();
    }
    if (args.mIsReversal)
        RestoreNonEvaluatedDataSets();
}

// Rebuilds the data sets from the expression. keepDataSetEvents is also handed on as keepExisting
// to IdentifyOldDataSetsToCompute and as checkEvaluated to PrepareDataSetsForComputation, so it
// affects which sets are reused and cleared and not just the subscriptions.
void ZCalculationMeasurement::RecomputeCalculations(bool keepDataSetEvents)
{
    // Remembered because the steps below may change the flag; listeners are told once at the end,
    // and only if the value really differs.
    const bool tracked = mDataSetsTrackRuns;
    ReleaseAllCalculationProcessingInfoAndDependencies(true, keepDataSetEvents);
    bool first = false;
    bool second = false;
    if (mCalculationExpression && mCalculationExpression->IsModel(first, second)) {
        // A model with a model flag keeps its model data set.
        if (!first && !second)
            ConstructFiniteDataSet();
    } else {
        // A delayed calculation still has its dependencies analyzed, so they are known, but no
        // data set is identified or prepared. Without a repository or calculation services nothing
        // is delayed.
        bool delayed = false;
        if (ZDataRepository* repository = ZDataRepository::Instance()) {
            if (ZCalculationSupport::ICalculationServices* services = repository->GetCalculationServices())
                delayed = services->GetDelayComputation(GetID());
        }
        AnalyzeExpressionDependencies();
        if (!delayed) {
            // Identification fills mDataSetInfoList from the analyzed dependencies, and
            // preparation reads that list, so the three calls cannot be reordered.
            IdentifyOldDataSetsToCompute(keepDataSetEvents);
            PrepareDataSetsForComputation(true, keepDataSetEvents);
        }
    }
    if (mDataSetsTrackRuns != tracked) {
        ZData::ZDataSetsTrackRunsChangedEventArgs args(mDataSetsTrackRuns);
        RaiseDataSetsTrackRunsChangedEvent(args);
    }
}

void ZCalculationMeasurement::RevalidateExpression()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || !repository->GetCalculationServices() || !mCalculationExpression)
        return;
    // Revalidation rewrites the expression's tree, which the hidden calculations of its smoothing
    // and filters share: no worker of this or of them may be evaluating it meanwhile. The
    // recomputation below starts them again.
    AbortExpressionEvaluation();
    // Both conditions are needed to give up: revalidation must return true and the expression must
    // then be invalid. In every other case the calculation goes on to recompute.
    if (mCalculationExpression->RevalidateExpression(ZCalculationSupport::ValidationReasonUnspecified)
        && !mCalculationExpression->IsExpressionValid(true)) {
        ReleaseAllCalculationProcessingInfo();
        RemoveAllDataSets();
        return;
    }
    ReevaluateInternalDependencies(false);
    RecomputeCalculations(false);
}

// Passes a re-evaluation on to the internal calculations this one reads. Dependencies that are
// missing, are not calculations or are not internal are skipped.
void ZCalculationMeasurement::ReevaluateInternalDependencies(bool keepDataSetEvents)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    // Iterates over a copy, because the nested evaluations may lead to changes of
    // mDataDependencies while the loop is still running.
    const QList<ZExpressionDataDependencyInfo> dependencies = mDataDependencies;
    for (const ZExpressionDataDependencyInfo& dependency : dependencies) {
        ZData::IDataMeasurement* m = repository->GetDataMeasurement(dependency.mDataSourceID);
        if (!m || !SourceType::IsCalculation(m->GetDataSourceType()) || !m->IsInternal())
            continue;
        if (auto* calculation = dynamic_cast<ZData::ICalculationMeasurement*>(m))
            calculation->ReevaluateExpression(keepDataSetEvents);
    }
}

void ZCalculationMeasurement::ReevaluateExpression(bool keepDataSetEvents)
{
    if (!mCalculationExpression)
        return;
    // Stopped with this calculation, the hidden ones it reads are recomputed with it.
    ReevaluateInternalDependencies(keepDataSetEvents);
    // Empty processing info means there is no set to redo individually, so the whole pipeline
    // runs. Otherwise the choice of sets stays as it is and only their values are recomputed.
    if (mProcessingInfo.isEmpty()) {
        RecomputeCalculations(keepDataSetEvents);
        return;
    }
    const QList<ExperimentUID> ids = mProcessingInfo.keys();
    for (const ExperimentUID& id : ids)
        RecomputeDataSet(id, false);
}

void ZCalculationMeasurement::NotifyDepenciesChanged() { RecomputeCalculations(false); }

// Finds the range of a model through the expression of its source, which must be a model range
// measurement or another calculation. It returns false, with no data set touched, when the source,
// its expression or its range is unavailable.
bool ZCalculationMeasurement::ConstructModelDataSet(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr;
    if (!source)
        return false;
    ZData::ICommonCalculationSource* calculation = nullptr;
    const SourceType::Enum type = source->GetDataSourceType();
    if (type == SourceType::ModelRangeMeasurement)
        calculation = dynamic_cast<ZData::IModelRangeMeasurement*>(source);
    else if (type == SourceType::CalculationMeasurement)
        calculation = dynamic_cast<ZData::ICommonCalculationSource*>(source);
    ZCalculationSupport::ICalculationExpression* expression =
        calculation ? calculation->GetCalculationExpression() : nullptr;
    bool noStep = false;
    bool infiniteEnd = false;
    if (!expression || !expression->IsModelRange(noStep, infiniteEnd))
        return false;
    bool usesIncrement = false;
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 0.0;
    int count = 0;
    if (!expression->GetExpressionModelRangeInfo(usesIncrement, minimum, maximum, step, count))
        return false;
    // Only the limits are passed on. A range from 0 to 10 with step 0.5 gives a model data set
    // over 0 to 10, and the step and count are not used.
    return ConstructModelDataSet(minimum, maximum);
}

void ZCalculationMeasurement::SetCustomUnit(const QString& text, bool callerFlag)
{
    // Dependent expressions are held back while the base class changes the unit, so they do not
    // evaluate in the middle of it. The decision is kept in a local, so each suspend gets its
    // matching resume even if the listeners change during the call.
    const bool suspend = mCalculationExpression && BaseUnitChangedEvent.HasDelegates();
    if (suspend)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetID(), true);
    ZDataSource::SetCustomUnit(text, callerFlag);
    if (suspend)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetID(), false);
}

void ZCalculationMeasurement::SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type,
                                                        ZData::UnitType::Enum unit, bool setDefaultToo,
                                                        bool callerFlag)
{
    // Type and unit change together in the base call; the suspension spans both, as in
    // SetCustomUnit.
    const bool suspend = mCalculationExpression && BaseUnitChangedEvent.HasDelegates();
    if (suspend)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetID(), true);
    ZDataSource::SetGenericTypeAndBaseUnit(type, unit, setDefaultToo, callerFlag);
    if (suspend)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetID(), false);
}

void ZCalculationMeasurement::SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type,
                                                          const QString& text, bool callerFlag)
{
    const bool suspend = mCalculationExpression && BaseUnitChangedEvent.HasDelegates();
    if (suspend)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetID(), true);
    ZDataSource::SetGenericTypeAndCustomUnit(type, text, callerFlag);
    if (suspend)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetID(), false);
}

// Carries out work that was queued earlier. An item without arguments of the expected type is
// ignored, as is a kind other than the two tested here.
void ZCalculationMeasurement::NotifyPendingAction(ZPendingActionItem* item)
{
    if (!item)
        return;
    auto* action = dynamic_cast<ZPendingCreateAndComputeDataSetAction*>(item->GetArgs());
    if (!action)
        return;
    if (item->GetKind() == kStartComputingDataSet) {
        StartComputingDataSet(action->mDataSetID, Group::Enum(action->mDataGroup), action->mGroupNumber,
                              action->mMarkCollecting);
        // Reported only after the start call has returned, so the action does not count as
        // executed too early.
        NotifyPendingActionExecuted(kStartComputingDataSet);
    } else if (item->GetKind() == kRecoverDataSetToCompute) {
        // The same kind of item serves two purposes: with mRevalidate the whole expression is
        // checked and recomputed, and the set id, group and number in the action are not used.
        if (action->mRevalidate)
            RevalidateExpression();
        else
            RecoverDataSetToCompute(action->mDataSetID, Group::Enum(action->mDataGroup), action->mGroupNumber);
    }
}

void ZCalculationMeasurement::SetTearDownBegun()
{
    ZDataSource::SetTearDownBegun();
    RemoveAllDataAssociations();
}

void ZCalculationMeasurement::RaiseDataSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args)
{
    // The processing info goes before the event is passed on, so listeners no longer find a bundle
    // for the removed set.
    ReleaseCalculationProcessingInfo(args.mDataSetID);
    ZDataMeasurementInterfaceOf::RaiseDataSetRemovedEvent(args);
}
