/*
 * Evaluates an expression tree for a given x, for one data point or for a run of points, and keeps
 * the list of data the tree depends on. Evaluation goes through a ZCalcEvaluator and yields a
 * status, where 0 and 2 mean that a value was delivered. Before a worker thread evaluates,
 * PrepareEvaluationForWorkers copies the settings and dependencies into its ZCalcWorkerState, and
 * OnEvaluatePoints then reads that copy instead of the members the owner may be changing. The
 * remaining methods read and edit the dependency list and the independent input's index.
 */
#include "Model/ZCalcBaseExpression.h"

#include "Model/ZCalcExpressionHelper.h"

#include "Bundles/IDataBundlenD.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "Evaluation/ZCalcWorkerState.h"
#include "Transforms/ZCalcTransformHelper.h"

#include <algorithm>

ZCalcBaseExpression::ZCalcBaseExpression(ASTNode* root) : mRootNode(root) {}

void ZCalcBaseExpression::OnEvaluate(ZDataValue&) {}

namespace {
bool Succeeded(int status) { return status == 0 || status == 2; }
// An imaginary result travels on as NaN.
ZDataValue Deliverable(const ZDataValue& value) { return value.IsImaginary() ? ZDataValue(value.GetValue()) : value; }
} // namespace

// Writes result only on status 0 or 2; on any other status the caller's old value stays, so test
// the status first.
int ZCalcBaseExpression::OnEvaluate(ZDataValue x, ZDataValue& result)
{
    if (!mEvaluator)
        return StatusNoEvaluator;
    const ZCalcResultData data = mEvaluator->Evaluate(mRootNode, x);
    if (Succeeded(data.mStatus))
        result = Deliverable(data.mValue);
    return data.mStatus;
}

int ZCalcBaseExpression::OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params>& params, ZDataValue& result)
{
    if (!mEvaluator)
        return StatusNoEvaluator;
    const ZCalcResultData data = mEvaluator->Evaluate(mRootNode, x, params);
    if (Succeeded(data.mStatus))
        result = Deliverable(data.mValue);
    return data.mStatus;
}

int ZCalcBaseExpression::OnEvaluate(const ExperimentUID& dataSetID, unsigned index, ZData::IDataBundlenD* bundle,
                                    QVector<ZDataValue>* values, bool noIndependent, ZDataPoint2D& point)
{
    if (!mEvaluator)
        return StatusNoEvaluator;
    // A point exists if the bundle reaches that index. Failing that, index 0 alone still counts
    // when values has entries, which lets an expression without a bundle give a single result.
    const bool exists = (bundle && index < bundle->GetAlignedDataSize()) || (index == 0 && values && !values->isEmpty());
    if (!exists)
        return StatusBeyondData;
    // -1 stands for no independent input; the cast below turns it into the largest unsigned value,
    // which the evaluator receives as the input index.
    const int independent = noIndependent ? -1 : mIndependentInputIndex;
    const ZCalcResultData data = mEvaluator->Evaluate(mRootNode, dataSetID, index, unsigned(independent),
                                                      &mDataDependencies, bundle, values);
    if (Succeeded(data.mStatus))
        point = ZDataPoint2D(data.mX, Deliverable(data.mValue));
    return data.mStatus;
}

// Fills one row of out per point and returns the number of rows written, which can be less than
// count; rows past that number are left untouched. The last row may be a status instead of a
// point, telling why the run ended.
unsigned ZCalcBaseExpression::OnEvaluatePoints(const ExperimentUID& dataSetID, unsigned first, unsigned count,
                                               ZData::IDataBundlenD* bundle, QVector<ZDataValue>* values,
                                               bool noIndependent, ZCalcWorkerState& worker,
                                               const ZCalcPointsOutput& out)
{
    if (count == 0)
        return 0;
    // Gives a row without a result zeros, so no leftover from an earlier run shows in the output
    // arrays.
    auto put = [&out](unsigned at, int status) {
        out.mStatuses[at] = status;
        out.mXs[at] = ZDataValue(0.0);
        out.mValues[at] = ZDataValue(0.0);
    };
    const bool prepared = worker.mPrepared;
    // A prepared worker goes by its snapshot, so mEvaluator, which belongs to the owner's thread,
    // isn't read here.
    if (prepared ? !worker.mEvaluable : !mEvaluator) {
        put(0, StatusNoEvaluator);
        return 1;
    }
    // The points that exist, as OnEvaluate decides for each.
    const unsigned size = bundle ? bundle->GetAlignedDataSize() : 0;
    // With size 10, first 8 and count 5, existing is min(5, 2) = 2. The test first < size also
    // keeps size - first from wrapping round.
    unsigned existing = 0;
    if (first < size)
        existing = std::min(count, size - first);
    else if (first == 0 && values && !values->isEmpty())
        existing = 1;
    const int independent = noIndependent ? -1 : prepared ? worker.mIndependentInputIndex : mIndependentInputIndex;
    // Its own evaluator: the expression's keeps a context for the owner's thread.
    ZCalcEvaluator evaluator(prepared ? worker.mAnglesInDegrees : mEvaluator->AnglesInDegrees());
    unsigned evaluated = evaluator.EvaluatePoints(mRootNode, dataSetID, first, existing, unsigned(independent),
                                                  prepared ? &worker.mDependencies : &mDataDependencies, bundle,
                                                  values, out, &worker);
    // Brings the rows to the form the single-point OnEvaluate delivers: imaginary values are
    // converted, and a failed row loses whatever x and value the evaluator left in it.
    for (unsigned i = 0; i < evaluated; ++i) {
        if (Succeeded(out.mStatuses[i])) {
            ZDataValue& v = out.mValues[i];
            if (v.IsImaginary())
                v = Deliverable(v);
        } else {
            out.mXs[i] = out.mValues[i] = ZDataValue(0.0);
        }
    }
    // A last status of 3 or more, or a stop request, already explains the end. Status 1 fails its
    // own point but doesn't count as an end here.
    const bool ended = evaluated > 0 && (out.mStatuses[evaluated - 1] >= 3 || worker.StopRequested());
    // In the example of 10 points, rows 0 and 1 hold points 8 and 9, row 2 gets StatusBeyondData
    // and the result is 3. As existing < count, there is room for that extra row.
    if (!ended && existing < count)
        put(evaluated++, StatusBeyondData);
    return evaluated;
}

// Call it on the owner's thread before the worker starts; it reads the members that
// OnEvaluatePoints then no longer needs.
void ZCalcBaseExpression::PrepareEvaluationForWorkers(ZCalcWorkerState& worker)
{
    if (mEvaluator)
        mEvaluator->CacheConstantSubtrees(mRootNode);
    worker.mEvaluable = mEvaluator != nullptr;
    worker.mAnglesInDegrees = mEvaluator && mEvaluator->AnglesInDegrees();
    worker.mIndependentInputIndex = mIndependentInputIndex;
    // A list of its own: this thread writes the expression's while the worker reads its copy.
    worker.mDependencies = mDataDependencies;
    // Assigning a QList only shares its storage; detach makes the real copy now, on this thread.
    worker.mDependencies.detach();
    worker.mCompiled = mEvaluator && mEvaluator->CompileForWorker(mRootNode, worker);
    // Set last, once the fields that OnEvaluatePoints reads on the strength of this flag are
    // filled.
    worker.mPrepared = true;
}

// Without a transform helper the answer is false and fromIndex keeps its old value.
bool ZCalcBaseExpression::RequiresRecalculationFromIndex(const ExperimentUID& dataSetID, unsigned index,
                                                         unsigned& fromIndex)
{
    ZCalcTransformHelper* helper = GetTransformHelper();
    return helper && helper->TransformRequiresRecalculationFromIndex(dataSetID, index, fromIndex);
}

bool ZCalcBaseExpression::ShowExpressionBundleDiagram(IDiagramScene* scene)
{
    return ZCalcExpressionHelper::ShowBundleDiagram(scene, mCalcDataSourceID);
}

bool ZCalcBaseExpression::GetExpressionDataDependency(unsigned index, ZExpressionDataDependencyInfo& out) const
{
    if (index >= unsigned(mDataDependencies.size()))
        return false;
    out = mDataDependencies.at(int(index));
    return true;
}

void ZCalcBaseExpression::GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>& list) const
{
    list = mDataDependencies;
}

// Appends to list without clearing it, whereas GetExpressionDataDependencies replaces the
// contents.
void ZCalcBaseExpression::GetExpressionDataSetDependencies(QList<ZExpressionDataDependencyInfo>& list) const
{
    for (const ZExpressionDataDependencyInfo& info : mDataDependencies)
        if (info.mDataSetID != ZData::NullSetID)
            list.append(info);
}

void ZCalcBaseExpression::IndependentDataDependencyIdentified(int index, const ExperimentUID& dataSourceID,
                                                              unsigned inputIndex)
{
    mIndependentInputIndex = int(inputIndex);
    // An entry already at this position is kept as it is. Otherwise the new one goes to the end,
    // whatever the index: with 2 entries and index 5 it lands at position 2.
    if (index < mDataDependencies.size())
        return;
    ZExpressionDataDependencyInfo info;
    info.mDataSourceID = dataSourceID;
    info.mInputIndex = int(inputIndex);
    info.mIsIndependent = true;
    mDataDependencies.append(info);
}

// Acts only if position, source and input index all match the current independent input, so an
// outdated call changes nothing. Removal moves later entries down by one, and positions noted
// earlier no longer fit.
void ZCalcBaseExpression::ClearIndependentDataDependency(int index, const ExperimentUID& dataSourceID,
                                                         unsigned inputIndex)
{
    if (index < 0 || index >= mDataDependencies.size() || int(inputIndex) != mIndependentInputIndex
        || mDataDependencies.at(index).mDataSourceID != dataSourceID)
        return;
    mIndependentInputIndex = -1;
    mDataDependencies.removeAt(index);
}

void ZCalcBaseExpression::DataDependencyDataSetChanged(int index, const ExperimentUID& dataSourceID,
                                                       const ExperimentUID& oldSetID, const ExperimentUID& newSetID)
{
    if (index < 0 || index >= mDataDependencies.size())
        return;
    ZExpressionDataDependencyInfo& entry = mDataDependencies[index];
    // The old set must match too, so a notice about a set this entry no longer uses is ignored.
    if (entry.mDataSourceID == dataSourceID && entry.mDataSetID == oldSetID)
        entry.mDataSetID = newSetID;
}

// Matches entries by position and copies just the input index, so list must be in the same order
// as mDataDependencies; entries beyond its end keep their index.
void ZCalcBaseExpression::DataDependencyInputIndicesReady(const QList<ZExpressionDataDependencyInfo>& list)
{
    // A longer list than ours has nothing to land on.
    for (int i = 0; i < list.size() && i < mDataDependencies.size(); ++i)
        mDataDependencies[i].mInputIndex = list.at(i).mInputIndex;
}
