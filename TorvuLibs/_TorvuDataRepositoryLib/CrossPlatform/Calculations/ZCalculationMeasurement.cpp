/*
 * Tears down and answers questions about a measurement whose data sets are computed from an
 * expression. The bundle and thread of a calculated data set sit together in mProcessingInfo, and
 * both release methods take the entry out of that map, delete its thread and then release its
 * bundle. The destructor starts with that release, then detaches from the expression, drops the
 * data sets, tells listeners that the source is gone and frees the saved records. Queries go to
 * the expression, the map or the repository and fall back to a simple answer when one of these is
 * absent.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "Bundles/IDataBundlenD.h"
#include "Calculations/ZCalculationThread.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Model/ICalculationExpression.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IModelRangeMeasurement.h"
#include "Sources/ZDataAssociation.h"

unsigned int ZCalculationMeasurement::sPreviewWindowSize = 25;

using SourceType = ZData::DataSourceType;

// The map owns its values, so deleting a record also frees the edits that were waiting to be
// replayed.
NonEvaluatedDataSetsRecord::~NonEvaluatedDataSetsRecord() { qDeleteAll(mTransactionRecords); }

ZCalculationMeasurement::ZCalculationMeasurement(const ExperimentUID& id) : ZDataMeasurementInterfaceOf(id)
{
    mNumberFormatter.SetFixedPrecision(2);
}

// The order matters: calculation threads are gone before ClearDataSetList drops the data sets they
// work for, and listeners get the deletion event while this object can still be passed as its
// sender.
ZCalculationMeasurement::~ZCalculationMeasurement()
{
    // Nothing is queued any more.
    mEventFiringSuspended = false;
    ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    // The expression is not deleted here and may outlive this object, so a subscription left in it
    // would later call a destroyed measurement.
    if (mCalculationExpression)
        mCalculationExpression->ExpressionChanged.Unsubscribe(
            ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement,
                            ZCalculationSupport::ICalculationExpression&,
                            ZCalculationSupport::ZExpressionChangedEventArgs&>(
                this, &ZCalculationMeasurement::OnExpressionChanged));
    ClearDataSetList();
    if (SourceDeletedEvent.HasDelegates()) {
        ZData::ZDataSourceDeletedEventArgs args(this, false);
        SourceDeletedEvent.Raise(*this, args);
    }
    mCalcDataTypes.clear();
    ReleaseNonEvaluatedDataSetRecords();
}

// The two flags spare what a caller wants to reuse: removeAssociations false leaves the links to
// the sources in place, keepDataSetEvents true leaves the data-set events connected. Threads go
// first, so no worker is still running while the dependency lists are emptied.
void ZCalculationMeasurement::ReleaseAllCalculationProcessingInfoAndDependencies(bool removeAssociations,
                                                                                 bool keepDataSetEvents)
{
    if (!mProcessingInfo.isEmpty())
        ReleaseAllCalculationProcessingInfo();
    if (!keepDataSetEvents)
        ReleaseDataSetEvents();
    UnreferenceSensorMeasurementDependencies();
    // Has to run before the index is reset to -1 below, because the index tells the expression
    // which dependency to clear. Without a repository the null source ID is passed as the time
    // source.
    if (mIndependentDataDependencyIndex != -1 && mCalculationExpression) {
        ZDataRepository* repository = ZDataRepository::Instance();
        const ExperimentUID time =
            repository ? repository->GetTimeDataToken().GetDataSourceID() : ZData::NullDataSourceID;
        mCalculationExpression->ClearIndependentDataDependency(mIndependentDataDependencyIndex, time,
                                                               unsigned(mIndependentInputIndex));
    }
    mDataDependencies.clear();
    mDependencyDataSetIDMap.clear();
    mDependencyDataSetIDs.clear();
    mDataSetInfoList.clear();
    mLastUEDDataSetIDs.clear();
    mIndependentDataDependencyIndex = -1;
    if (removeAssociations)
        RemoveAllDataAssociations();
}

void ZCalculationMeasurement::ReleaseNonEvaluatedDataSetRecords()
{
    // Frees from the back, the top of the stack. Since the vector ends empty and the pointer below
    // null, a second call finds nothing to delete.
    while (!mRemovedNonEvaluatedDataSets.empty()) {
        delete mRemovedNonEvaluatedDataSets.back();
        mRemovedNonEvaluatedDataSets.pop_back();
    }
    delete mRestoredTransactionRecords;
    mRestoredTransactionRecords = nullptr;
}

void ZCalculationMeasurement::ReleaseCalculationProcessingInfo(const ExperimentUID& id)
{
    auto entry = mProcessingInfo.find(id);
    if (entry == mProcessingInfo.end())
        return;
    // Copied before the erase, which invalidates the iterator. With the entry gone, a lookup made
    // while the thread is being deleted no longer finds a half-released pair.
    const CalculationProcessingInfo info = entry.value();
    mProcessingInfo.erase(entry);
    if (info.mBundle)
        info.mBundle->PauseAlignment();
    // Deleting the thread waits for its worker: the bundle is released only after.
    delete info.mThread;
    ReleaseCalculationDataBundle(info.mBundle, id);
}

void ZCalculationMeasurement::ReleaseAllCalculationProcessingInfo()
{
    // Walks a copy of the keys, since take() changes the map inside the loop.
    const QList<ExperimentUID> ids = mProcessingInfo.keys();
    for (const ExperimentUID& id : ids) {
        const CalculationProcessingInfo info = mProcessingInfo.take(id);
        delete info.mThread;
        ReleaseCalculationDataBundle(info.mBundle, id);
    }
}

bool ZCalculationMeasurement::_IsSwitchingFromPreStartMode() const
{
    if (!mCurrentDataSet)
        return false;
    auto entry = mProcessingInfo.constFind(mCurrentDataSet->GetSetID());
    // An entry can hold a null thread, so the pointer is tested before the call.
    return entry != mProcessingInfo.constEnd() && entry->mThread && entry->mThread->IsSwitchingFromPreStartMode();
}

void ZCalculationMeasurement::NotifyCalculationMorphing(const ExperimentUID& id, bool flag)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr;
    if (!source)
        return;
    const ZDataToken token = source->GetDataToken();
    ZData::ZDataSourceTypeChangingArgs args(GetDataSourceType(), token.GetDataSourceType(), token, flag);
    RaiseDataSourceTypeChangingEvent(args);
}

void ZCalculationMeasurement::NotifyExpressionTextChanged()
{
    if (SourceExpressionTextChangedEvent.HasDelegates())
        SourceExpressionTextChangedEvent.Raise(*this);
}

// Read by the tests; the core never asks.
void ZCalculationMeasurement::GetCalculationDependecyTokens(bool recurse, bool sensorsOnly,
                                                            QList<ZDataToken>& tokens) const
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        ZData::IDataMeasurement* m = repository->GetDataMeasurement(dependency.mDataSourceID);
        if (!m)
            continue;
        // With recurse, a calculation is replaced by the tokens of what it reads; without it, the
        // calculation is listed itself, unless sensorsOnly filters it out.
        if (recurse && m->GetDataSourceType() == SourceType::CalculationMeasurement) {
            auto* calculation = dynamic_cast<ZCalculationMeasurement*>(m);
            // A calculation never reads itself, but a broken chain must not recurse forever.
            if (calculation && calculation != this)
                calculation->GetCalculationDependecyTokens(recurse, sensorsOnly, tokens);
            continue;
        }
        if (sensorsOnly && m->GetDataSourceType() != SourceType::SensorMeasurement)
            continue;
        ZDataToken token = m->GetDataToken();
        // A dependency that names a data set yields that set's token. If the set cannot be found,
        // the dependency is left out rather than widened to its whole source.
        if (dependency.mDataSetID != ZData::NullSetID) {
            ZData::IDataInfo* info = m->GetDataInfo(dependency.mDataSetID);
            if (!info)
                continue;
            token = info->GetDataToken();
        }
        if (token.GetDataSourceID() == ZData::NullDataSourceID || tokens.contains(token))
            continue;
        tokens.append(token);
    }
}

// Stops the workers but keeps the map entries with their bundles and threads, so this does not
// replace a release. Internal calculations the expression reads are stopped too, and they pass the
// call on in the same way; other calculations keep running.
void ZCalculationMeasurement::AbortExpressionEvaluation()
{
    for (const CalculationProcessingInfo& info : qAsConst(mProcessingInfo)) {
        if (info.mBundle)
            info.mBundle->PauseAlignment();
        if (info.mThread)
            info.mThread->StopWorkerThread(true);
    }
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        ZData::IDataMeasurement* m = repository->GetDataMeasurement(dependency.mDataSourceID);
        if (!m || !SourceType::IsCalculation(m->GetDataSourceType()) || !m->IsInternal())
            continue;
        if (auto* calculation = dynamic_cast<ZData::ICalculationMeasurement*>(m))
            calculation->AbortExpressionEvaluation();
    }
}

void ZCalculationMeasurement::AddCalculationReference()
{
    ++mCalculationReferenceCount;
    mIsReferenced = true;
}

int ZCalculationMeasurement::RemoveCalculationReference()
{
    // After two AddCalculationReference calls the count is 2: the first removal returns 2 and
    // keeps mIsReferenced, the second returns 1 and clears it.
    const int before = mCalculationReferenceCount--;
    if (before <= 1)
        mIsReferenced = false;
    return before;
}

void ZCalculationMeasurement::ShowBundleDiagram(IDiagramScene* scene) const
{
    // Shows a single bundle: the first one found in the map's key order.
    for (const CalculationProcessingInfo& info : mProcessingInfo) {
        if (info.mBundle) {
            info.mBundle->ShowBundleDiagram(scene, ZData::ZInputIndex(-1));
            return;
        }
    }
}

QString ZCalculationMeasurement::GetBundleOwnerDescription() const
{
    return QStringLiteral("ZCalculationMeasurement %1").arg(GetLongName());
}

bool ZCalculationMeasurement::IsDiscreteData() const
{
    if (!mCalculationExpression)
        return true;
    bool first = false;
    bool second = false;
    // Continuous only when IsModel returns true and also sets its first flag; a model with that
    // flag false still counts as discrete, as does a missing expression.
    return !(mCalculationExpression->IsModel(first, second) && first);
}

bool ZCalculationMeasurement::ExpectsOneValuePerDataSet() const
{
    return mCalculationExpression && mCalculationExpression->IsSingleValuePerDataSetCalculation();
}

bool ZCalculationMeasurement::PendingActionItemsAreEqual(ZPendingActionItem* a, ZPendingActionItem* b) const
{
    if (!a || !b || a->GetKind() != b->GetKind())
        return false;
    const int kind = a->GetKind();
    if (kind != kRecoverDataSetToCompute && kind != kStartComputingDataSet)
        return ZDataMeasurement::PendingActionItemsAreEqual(a, b);
    auto* first = dynamic_cast<ZPendingCreateAndComputeDataSetAction*>(a->GetArgs());
    auto* second = dynamic_cast<ZPendingCreateAndComputeDataSetAction*>(b->GetArgs());
    // Set ID and recover flag decide; group, group number and the remaining flags are not
    // compared. Arguments of another type make the items unequal.
    return first && second && first->mDataSetID == second->mDataSetID && first->mRecover == second->mRecover;
}

// If A reads only B, and B reads only the model range M, the walk from A goes to B, then M, and
// returns M. If B read two sources, it would return B. The result can thus be something other than
// a model range, so callers must check its type.
ExperimentUID ZCalculationMeasurement::FindModelRangeDependency(const ExperimentUID& id) const
{
    ZData::IRepository* repository = ZData::Repository();
    ExperimentUID current = id;
    // Each step follows a single dependency; a chain longer than the number of sources loops.
    for (int guard = 0; repository && guard < 10000; ++guard) {
        ZData::IDataSource* source = repository->GetDataSource(current);
        if (!source)
            return current;
        const SourceType::Enum type = source->GetDataSourceType();
        if (type == SourceType::ModelRangeMeasurement || type != SourceType::CalculationMeasurement)
            return current;
        auto* calculation = dynamic_cast<ZData::ICommonCalculationSource*>(source);
        ZCalculationSupport::ICalculationExpression* expression =
            calculation ? calculation->GetCalculationExpression() : nullptr;
        if (!expression)
            return current;
        QList<ZExpressionDataDependencyInfo> dependencies;
        expression->GetExpressionDataDependencies(dependencies);
        if (dependencies.size() != 1)
            return current;
        current = dependencies.first().mDataSourceID;
    }
    return current;
}
