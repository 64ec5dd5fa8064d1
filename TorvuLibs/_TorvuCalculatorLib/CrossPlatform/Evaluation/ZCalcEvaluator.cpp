/*
 * Evaluates a parsed expression tree, either for one point or for a run of points of a data set.
 * The Evaluate overloads set up a ZCalcEvaluationData context and walk the tree with RecEvaluate,
 * which hands errors on through the context's mStatus rather than by return value. Workers and
 * EvaluateValues can instead have the tree compiled into a ZCalcBlockProgram that computes a block
 * of points at once. Constant results are kept in the nodes themselves, so the tree is shared
 * state: a walk without a worker in its context may write them, a walk with one leaves the nodes
 * alone.
 */
#include "Evaluation/ZCalcEvaluator.h"

#include "Bundles/IDataBundlenD.h"
#include "CurveFits/CurveFitParams.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Evaluation/ZCalcBlockProgram.h"
#include "Evaluation/ZCalcWorkerState.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Transforms/ZCalcFunctionBaseTransform.h"
#include "Transforms/ZCalcTransformHelper.h"

#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace ZCalcParserLib;

namespace {
const double kDegreesToRadians = 0.017453292519943295;

double CachedDouble(const ZDataValue& v)
{
    return v.GetValue(); // NaN for imaginary values
}

// A worker only reads the tree: the owner's thread fills the caches before
// workers start (CacheConstantSubtrees), and a value written by one worker
// while another reads the node would be seen half written.
void Cache(ASTNode* node, const ZDataValue& v, const ZCalcEvaluationData& data)
{
    if (data.mWorker)
        return;
    // The node keeps a plain double, so attribute bits are not cached: a later read of the node
    // builds a new ZDataValue from the number alone.
    node->value = CachedDouble(v);
    node->evalState = EvalEvaluated;
}

// A node taking its operand's state; written only when it changes, and never by a worker.
void TakeState(ASTNode* node, uint32_t state, double value, const ZCalcEvaluationData& data)
{
    if (data.mWorker)
        return;
    // A NaN is unequal to itself, so a node holding one is written again at each call; with other
    // values an unchanged node is not written at all.
    if (state == EvalEvaluated && (node->evalState != EvalEvaluated || node->value != value))
        node->value = value;
    if (node->evalState != state)
        node->evalState = state;
}

bool IsEvaluated(const ASTNode* node)
{
    return node && node->evalState == EvalEvaluated;
}

// Statuses other than 0 and 2 stop the evaluation of the rest of the tree.
bool StopsEvaluation(int status)
{
    // Masking out bit 1 leaves 0 for the statuses 0 and 2 alone: 1 stays 1, 3 becomes 1 and 5
    // stays 5. NoValue (1) therefore stops the walk too.
    return (status & ~2) != 0;
}

// A two-operand node is cached when both operands are, a node without a
// second operand when its first one is.
void CacheOperator(ASTNode* node, const ASTNode* first, const ASTNode* second, const ZDataValue& result,
                   const ZCalcEvaluationData& data)
{
    if (second ? IsEvaluated(first) && IsEvaluated(second) : IsEvaluated(first))
        Cache(node, result, data);
}

// The context a fresh evaluation starts from, set into one kept for reuse.
void Reset(ZCalcEvaluationData& data)
{
    // This has to cover every field of the context. The context is reused from point to point, so
    // a field left out would carry a status, a moved x or a pointer from one point into the next.
    data.mStatus = 0;
    data.mX = ZDataValue(0.0);
    data.mValue = ZDataValue(0.0);
    data.mDataSetID = ZData::NullSetID;
    data.mIndex = 0;
    data.mXValue = nullptr;
    data.mFitParameters = nullptr;
    data.mBundle = nullptr;
    data.mDependencyValues = nullptr;
    data.mDependencies = nullptr;
    if (!data.mBoundParameters.isEmpty())
        data.mBoundParameters.clear();
    data.mInputBlock = nullptr;
    data.mWorker = nullptr;
}

// Points read ahead from the bundle at a time by EvaluatePoints.
const unsigned int kBlockPoints = ZCalcBlockProgram::kBlockPoints;

// Non-zero selects; NaN and values that are not usable do not.
bool SelectsThen(const ZDataValue& condition)
{
    return ZCalcEvaluator::IsUsable(condition) && condition.GetNumber() != 0.0;
}

ZDataValue FromDouble(const ZDataValue& argument, double result)
{
    return ZDataValue(argument.GetAttributes(), result);
}

// A copy made field by field: a value just stored field by field is read back
// the same way, which the processor forwards from its stores without a stall.
ZDataValue Fields(const ZDataValue& v)
{
    ZDataValue copy;
    copy.SetState(v.GetState());
    copy.SetNumber(v.GetNumber());
    return copy;
}
} // namespace

// Marks a two-operand node evaluated once both operands are; nothing calls it today.
void SetNodeToEvaluatedOnEvaluatedDescendants(ASTNode* node, const ZDataValue& value)
{
    if (node && IsEvaluated(node->left.node) && IsEvaluated(node->right.node)) {
        node->value = CachedDouble(value);
        node->evalState = EvalEvaluated;
    }
}

// The evaluator's kept context, reset for one evaluation; an evaluation
// nested in another on the same evaluator gets a fresh one of its own.
class ZCalcEvaluator::Context
{
public:
    // The first Context claims the evaluator's own data, and one created while that is in use
    // allocates its data instead. Sharing it would let the inner evaluation reset the status, x
    // and bound parameters the outer one is still using.
    explicit Context(ZCalcEvaluator& evaluator)
    {
        if (!evaluator.mContextInUse) {
            mOwner = &evaluator;
            evaluator.mContextInUse = true;
            mData = &evaluator.mContext;
            mX = &evaluator.mContextX;
            Reset(*mData);
        } else {
            mFresh.reset(new ZCalcEvaluationData);
            mData = mFresh.get();
            mX = &mFreshX;
        }
    }
    ~Context()
    {
        if (mOwner)
            mOwner->mContextInUse = false;
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ZCalcEvaluationData& Data() { return *mData; }
    // Sets the caller's x as the context's x and where the x pointer points.
    void SetX(const ZDataValue& x)
    {
        *mX = x;
        mData->mX = x;
        // mXValue points at a copy apart from mX: a transform may replace mX during the walk,
        // while references without bundle data go on reading the caller's x through this pointer.
        mData->mXValue = mX;
    }

private:
    ZCalcEvaluator* mOwner = nullptr;
    ZCalcEvaluationData* mData = nullptr;
    ZDataValue* mX = nullptr;
    std::unique_ptr<ZCalcEvaluationData> mFresh;
    ZDataValue mFreshX;
};

ZCalcResultData ZCalcEvaluator::Evaluate(ASTNode* tree, bool)
{
    Context context(*this);
    ZCalcEvaluationData& data = context.Data();
    const ZDataValue value = RecEvaluate(tree, data, true);
    ZCalcResultData result;
    result.mStatus = data.mStatus;
    result.mX = Fields(data.mX);
    result.mValue = value;
    // An empty value with status 0 or 2 is reported as NoValue by this overload; the ones below
    // hand on the status as the walk left it, so there an empty value can come with status 0.
    if ((result.mStatus == 0 || result.mStatus == 2) && value.IsEmpty())
        result.mStatus = ZCalcEvalStatus::NoValue;
    return result;
}

ZCalcResultData ZCalcEvaluator::Evaluate(ASTNode* tree, ZDataValue x)
{
    Context context(*this);
    ZCalcEvaluationData& data = context.Data();
    context.SetX(x);
    ZCalcResultData result;
    result.mValue = RecEvaluate(tree, data, true);
    result.mStatus = data.mStatus;
    result.mX = Fields(data.mX);
    return result;
}

ZCalcResultData ZCalcEvaluator::Evaluate(ASTNode* tree, ZDataValue x, const QVector<ZData::CurveFit::Params>& parameters)
{
    Context context(*this);
    ZCalcEvaluationData& data = context.Data();
    context.SetX(x);
    data.mFitParameters = &parameters;
    ZCalcResultData result;
    result.mValue = RecEvaluate(tree, data, true);
    result.mStatus = data.mStatus;
    result.mX = Fields(data.mX);
    return result;
}

// No x is passed in: EvaluatePoint finds it from index and independentInput. mXValue stays null
// here, so a data-dependent reference that the bundle cannot answer falls back on its symbol's own
// value.
ZCalcResultData ZCalcEvaluator::Evaluate(ASTNode* tree, const ExperimentUID& dataSetID, unsigned int index,
                                         unsigned int independentInput,
                                         const QList<ZExpressionDataDependencyInfo>* dependencies,
                                         ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues)
{
    Context context(*this);
    ZCalcEvaluationData& data = context.Data();
    data.mDataSetID = dataSetID;
    data.mIndex = index;
    data.mBundle = bundle;
    data.mDependencies = dependencies;
    data.mDependencyValues = dependencyValues;
    ZCalcResultData result;
    EvaluatePoint(tree, data, independentInput, result);
    return result;
}

namespace {
// The x of the context's point: its number for a run without an independent
// input, else the bundle's value; false when it cannot be read.
bool ReadPointX(ZCalcEvaluationData& data, unsigned int independentInput)
{
    if (independentInput == 0xFFFFFFFFu) {
        // Points are numbered from 1, so index 0 has x = 1 and index 9 has x = 10.
        data.mX = ZDataValue(double(data.mIndex) + 1.0);
        return true;
    }
    if (data.mDependencies && data.mBundle) {
        ZDataValue x;
        int status;
        // Values read ahead come first; the bundle is asked when there is no input block or it
        // does not hold the point. Either way the status decides, and a failed read leaves mX as
        // it was.
        if (!data.mInputBlock || !data.mInputBlock->Find(independentInput, data.mIndex, x, status))
            status = data.mBundle->GetDataFromInput(independentInput, data.mIndex, x);
        if (status == 0) {
            data.mX = x;
            return true;
        }
    }
    return false;
}

// What RecEvaluate keeps of a value it gives back.
Q_ALWAYS_INLINE ZDataValue Returned(ZDataValue v)
{
    // Keeps the kind and the 0x400 attribute bit and drops the other attributes, just as
    // RecEvaluate does before it returns. The two must stay alike, or a point computed by the
    // block program would differ in state from the same point computed by the walk.
    v.SetState(v.GetKind() | (v.GetAttributes() & 0x400u));
    return v;
}

} // namespace

// One point of a data set in a context set up for it.
void ZCalcEvaluator::EvaluatePoint(ASTNode* tree, ZCalcEvaluationData& data, unsigned int independentInput,
                                   ZCalcResultData& result)
{
    // NotFound is 6, and the run loops stop at a status of 3 or more, so a point whose x cannot be
    // read is the last one of its run.
    if (!ReadPointX(data, independentInput)) {
        result.mStatus = ZCalcEvalStatus::NotFound;
        result.mX = Fields(data.mX);
        result.mValue = ZDataValue(0.0);
        return;
    }
    result.mValue = RecEvaluate(tree, data, true);
    result.mStatus = data.mStatus;
    result.mX = Fields(data.mX);
}

namespace {
// The inputs a point may read: the independent one and those of the
// dependencies read from the bundle.
void ListInputs(ZCalcInputBlock& block, unsigned int independentInput,
                const QList<ZExpressionDataDependencyInfo>* dependencies, const ZData::IDataBundlenD* bundle)
{
    // An empty list switches reading ahead off for the run. Dependencies with a negative index are
    // not read from the bundle and are passed over, and an input is listed once however many
    // dependencies use it: an independent input 3 with dependencies 3, -2 and 5 gives 3 and 5.
    block.mInputs.clear();
    if (!bundle || !dependencies)
        return;
    if (independentInput != 0xFFFFFFFFu)
        block.mInputs.push_back(independentInput);
    for (const ZExpressionDataDependencyInfo& info : *dependencies) {
        const unsigned int input = unsigned(info.mInputIndex);
        if (info.mInputIndex >= 0 && std::find(block.mInputs.begin(), block.mInputs.end(), input) == block.mInputs.end())
            block.mInputs.push_back(input);
    }
}

void Put(const ZCalcPointsOutput& out, unsigned int at, int status, const ZDataValue& x, const ZDataValue& value)
{
    out.mStatuses[at] = status;
    out.mXs[at] = x;
    out.mValues[at] = value;
}
} // namespace

ZCalcEvaluator::~ZCalcEvaluator() = default;

// Compiles the tree into the program the worker holds, with the angle setting of this moment. For
// a prepared worker EvaluatePoints does not compile again but goes by mCompiled, so tree and angle
// setting must stay as they are until its runs are over.
bool ZCalcEvaluator::CompileForWorker(const ASTNode* tree, ZCalcWorkerState& worker) const
{
    return ZCalcBlockProgram::Of(worker).Compile(tree, mAnglesInDegrees);
}

unsigned int ZCalcEvaluator::EvaluatePoints(ASTNode* tree, const ExperimentUID& dataSetID, unsigned int first,
                                            unsigned int count, unsigned int independentInput,
                                            const QList<ZExpressionDataDependencyInfo>* dependencies,
                                            ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues,
                                            const ZCalcPointsOutput& out, ZCalcWorkerState* worker)
{
    ZCalcInputBlock own;
    ZCalcInputBlock& block = worker ? worker->mInputBlock : own;
    ListInputs(block, independentInput, dependencies, bundle);
    // A worker's tree is only read, so its points can go a block at a time.
    // (An assignment writes its symbol when the point has neither bundle nor data set.)
    // A prepared worker's program was compiled when it was started.
    const bool ofDataSet = bundle || !dataSetID.isNull();
    // An unprepared worker compiles at each call, and a tree that Compile turns down is not an
    // error: it goes on to the point by point loop below.
    if (worker && tree && ofDataSet
        && (worker->mPrepared ? worker->mCompiled : ZCalcBlockProgram::Of(*worker).Compile(tree, mAnglesInDegrees)))
        return EvaluateProgram(*worker, dataSetID, first, count, independentInput, dependencies, bundle,
                               dependencyValues, out);

    const bool readAhead = !block.mInputs.empty();
    Context context(*this);
    ZCalcEvaluationData& data = context.Data();
    for (unsigned int done = 0; done < count;) {
        const unsigned int blockFirst = first + done;
        const unsigned int blockCount = std::min(kBlockPoints, count - done);
        if (readAhead)
            block.Read(*bundle, blockFirst, blockCount);
        for (unsigned int i = 0; i < blockCount; ++i, ++done) {
            Reset(data);
            data.mDataSetID = dataSetID;
            data.mIndex = blockFirst + i;
            data.mBundle = bundle;
            data.mDependencies = dependencies;
            data.mDependencyValues = dependencyValues;
            data.mInputBlock = readAhead ? &block : nullptr;
            data.mWorker = worker;
            ZCalcResultData result;
            EvaluatePoint(tree, data, independentInput, result);
            Put(out, done, result.mStatus, result.mX, result.mValue);
            // The count returned takes in the point just stored, which is why it is done + 1: the
            // loop has not advanced done yet. Statuses up to 2, NoValue among them, are stored and
            // the run goes on.
            if (result.mStatus >= 3 || (worker && worker->StopRequested()))
                return done + 1;
        }
    }
    return count;
}

// A run of a worker through the compiled program, a block at a time: the
// program computes the tree's value (or the arguments of the transform that
// ends it) for the whole block, then the points are given out in order.
unsigned int ZCalcEvaluator::EvaluateProgram(ZCalcWorkerState& worker, const ExperimentUID& dataSetID,
                                             unsigned int first, unsigned int count, unsigned int independentInput,
                                             const QList<ZExpressionDataDependencyInfo>* dependencies,
                                             ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues,
                                             const ZCalcPointsOutput& out)
{
    ZCalcBlockProgram& program = ZCalcBlockProgram::Of(worker);
    ZCalcInputBlock& block = worker.mInputBlock;
    const bool readAhead = !block.mInputs.empty();
    ZCalcTransformHelper* helper = program.GetTopTransformHelper();
    ZCalcFunctionBaseTransform* transform = helper ? helper->GetOrCreateTransform(dataSetID) : nullptr;
    const bool spanTransform = transform && helper->TransformRequiresDataSpan();
    const bool independentTransform = transform && helper->TransformAlsoRequiresIndependentData();
    // Lookahead is the number of points past the block whose y values the transform is given
    // besides the block's own. It enlarges both the values buffer and what is read ahead. These
    // extra points are not given out with this block; the next one computes them again.
    const unsigned int lookahead = spanTransform ? transform->GetSpanLookahead() : 0;
    const unsigned int points = ZCalcBlockProgram::kBlockPoints;
    worker.mXs.resize(points);
    worker.mXStatuses.resize(points);
    worker.mValues.resize(points + lookahead);
    worker.mXArguments.resize(points);
    if (helper) {
        worker.mPointsIn.resize(points);
        worker.mPointsOut.resize(points);
        worker.mTransformed.resize(points);
        worker.mStatuses.resize(points);
    }
    ZDataValue* xs = worker.mXs.data();
    int* xStatuses = worker.mXStatuses.data();
    ZDataValue* values = worker.mValues.data();
    ZDataValue* xArguments = program.HasXArgument() ? worker.mXArguments.data() : nullptr;

    Context context(*this);
    ZCalcEvaluationData& data = context.Data();
    data.mDataSetID = dataSetID;
    data.mBundle = bundle;
    data.mDependencies = dependencies;
    data.mDependencyValues = dependencyValues;
    data.mInputBlock = readAhead ? &block : nullptr;
    data.mWorker = &worker;
    const bool noIndependent = independentInput == 0xFFFFFFFFu;
    for (unsigned int done = 0; done < count;) {
        const unsigned int blockFirst = first + done;
        const unsigned int blockCount = std::min(points, count - done);
        // A transform over neighbouring points sees the data size as it was before the block was read.
        const unsigned int size = spanTransform && bundle ? bundle->GetAlignedDataSize() : 0;
        if (readAhead)
            block.Read(*bundle, blockFirst, blockCount + lookahead);
        // Without a transform the points go straight where the caller wants them.
        ZDataValue* pointXs = helper ? xs : out.mXs + done;
        ZDataValue* pointValues = helper ? values : out.mValues + done;

        // The x of every point; the first one that cannot be read ends the run.
        unsigned int readable = blockCount;
        const ZDataValue* heldXs = nullptr;
        const int* heldStatuses = nullptr;
        if (noIndependent) {
            for (unsigned int i = 0; i < blockCount; ++i)
                pointXs[i] = ZDataValue(double(blockFirst + i) + 1.0);
        } else if (!dependencies || !bundle) {
            // Without dependencies or a bundle no x can be read, so the first point ends the run
            // as NotFound.
            readable = 0;
        } else if (readAhead && block.FindRange(independentInput, blockFirst, blockCount, heldXs, heldStatuses)) {
            // No status array leaves the whole block readable; otherwise readable is the number of
            // points before the first failure: statuses 0, 0, 6, 0 give 2, although the fourth
            // could be read.
            if (heldStatuses)
                readable = unsigned(std::find_if(heldStatuses, heldStatuses + blockCount, [](int s) { return s != 0; })
                                    - heldStatuses);
            std::copy(heldXs, heldXs + readable, pointXs);
        } else {
            for (unsigned int i = 0; i < blockCount; ++i) {
                xStatuses[i] = bundle->GetDataFromInput(independentInput, blockFirst + i, pointXs[i]);
                if (xStatuses[i] != 0) {
                    readable = i;
                    break;
                }
            }
        }

        data.mStatus = 0;
        // Where the next block's x go, fetched while this one's library calls compute.
        if (!helper && done + blockCount < count)
            program.FetchAhead(out.mXs + done + blockCount,
                               std::min(points, count - done - blockCount) * sizeof(ZDataValue));
        // The whole block is computed even when readable is smaller. Without a transform the
        // values land directly in out, so entries past the count finally returned may have been
        // written and mean nothing to the caller.
        program.Run(data, blockFirst, blockCount, nullptr, pointValues, xArguments);
        // The extra values go right behind the block's own, so values is one unbroken series: a
        // block of 4 from index 100 with a lookahead of 2 holds 100 to 103 and then 104 and 105.
        if (lookahead)
            program.Run(data, blockFirst + blockCount, lookahead, nullptr, values + blockCount);
        // A stop is looked at before a block's points are given out: told to stop, the run ends after the first.
        const bool stop = worker.StopRequested();
        if (stop)
            readable = std::min(readable, 1u);

        if (!helper) {
            std::fill(out.mStatuses + done, out.mStatuses + done + readable, int(ZCalcEvalStatus::Value));
            done += readable;
        } else {
            // The transform's points: x and y, moved or kept, as the transform node gives them on.
            unsigned int given = readable;
            int* statuses = worker.mStatuses.data();
            const ZDataValue* x0 = xArguments ? xArguments : xs;
            const ZDataValue* keptYs = worker.mTransformed.data();
            const ZDataPoint2D* moved = nullptr;
            // A helper that gives no transform for this data set yields one point with NoContext;
            // being 3 or more, that status ends the run in the loop below.
            if (!transform) {
                given = std::min(readable, 1u);
                if (given)
                    statuses[0] = ZCalcEvalStatus::NoContext;
            } else if (spanTransform) {
                // Such a transform keeps each point's x; its y values come back.
                given = transform->EvaluateSpanRun(this, helper->GetYArgumentNode(), &data, blockFirst, readable,
                                                   size, x0, values, blockCount + lookahead,
                                                   worker.mTransformed.data(), statuses);
                data.mStatus = 0;
            } else {
                ZDataPoint2D* in = worker.mPointsIn.data();
                for (unsigned int i = 0; i < readable; ++i) {
                    in[i].x = x0[i];
                    in[i].y = values[i];
                }
                ZDataPoint2D* transformed = worker.mPointsOut.data();
                given = transform->EvaluateTransformRun(blockFirst, readable, in, independentTransform ? xs : nullptr,
                                                        transformed, statuses);
                moved = transformed;
            }
            for (unsigned int i = 0; i < given; ++i, ++done) {
                if (statuses[i] == 0 || statuses[i] == 2) {
                    ZDataValue x = moved ? moved[i].x : x0[i];
                    // Trimmed as EvaluateTransformNode does it, with the kind and the 0x400 bit
                    // kept, so that a point has the same x state on either route.
                    x.SetState((x.GetState() & ZDataValue::kKindMask) | (x.GetAttributes() & 0x400u));
                    Put(out, done, statuses[i], x, Returned(moved ? moved[i].y : keptYs[i]));
                } else {
                    // As in the walk, a point the transform gives no value for keeps its own x and
                    // has the value 0.0.
                    Put(out, done, statuses[i], xs[i], ZDataValue(0.0));
                }
                if (statuses[i] >= 3)
                    return done + 1;
            }
            readable = given;
        }
        // A stopped run returns once it has given a point out; when the first x was unreadable it
        // goes on to report that point instead.
        if (stop && readable > 0)
            return done;
        // With 2 readable points in a first block of 4, two results are already stored, the third
        // is stored as NotFound and 3 is returned.
        if (readable < blockCount) {
            // The point whose x cannot be read.
            Put(out, done, ZCalcEvalStatus::NotFound, ZDataValue(0.0), ZDataValue(0.0));
            return done + 1;
        }
    }
    return count;
}

void ZCalcEvaluator::EvaluatePoints(ASTNode* tree, const ExperimentUID& dataSetID, unsigned int first,
                                    unsigned int count, unsigned int independentInput,
                                    const QList<ZExpressionDataDependencyInfo>* dependencies,
                                    ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues,
                                    QVector<ZCalcResultData>& results, ZCalcWorkerState* worker)
{
    std::vector<int> statuses(count);
    std::vector<ZDataValue> xs(count);
    std::vector<ZDataValue> values(count);
    ZCalcPointsOutput out;
    out.mStatuses = statuses.data();
    out.mXs = xs.data();
    out.mValues = values.data();
    const unsigned int evaluated = EvaluatePoints(tree, dataSetID, first, count, independentInput, dependencies,
                                                  bundle, dependencyValues, out, worker);
    for (unsigned int i = 0; i < evaluated; ++i) {
        ZCalcResultData r;
        r.mStatus = statuses[i];
        r.mX = xs[i];
        r.mValue = values[i];
        results.append(r);
    }
}

void ZCalcEvaluator::EvaluateValues(ASTNode* tree, const ZDataValue* xs, unsigned int count, ZDataValue* values,
                                    int* statuses)
{
    if (count == 0)
        return;
    // The first point as ever: what it caches in the tree or writes into a symbol stays so.
    const ZCalcResultData r = Evaluate(tree, xs[0]);
    values[0] = r.mValue;
    if (statuses)
        statuses[0] = r.mStatus;
    // The program is made when first needed and kept for later calls. The first point has been
    // walked by now, so constant nodes are already cached when Compile gets the tree.
    if (!mProgram)
        mProgram.reset(new ZCalcBlockProgram);
    ZCalcBlockProgram& program = *mProgram;
    // A program ending in a transform would yield the transform's arguments instead of its
    // results, so such a tree, like one that does not compile, goes to the loop at the end that
    // walks it for each x.
    if (count > 1 && program.Compile(tree, mAnglesInDegrees, true) && !program.GetTopTransform()) {
        Context context(*this);
        ZCalcEvaluationData& data = context.Data();
        for (unsigned int done = 1; done < count;) {
            const unsigned int n = std::min(ZCalcBlockProgram::kBlockPoints, count - done);
            // The next block's x are read in while this one's library calls compute.
            if (done + n < count)
                program.FetchAhead(xs + done + n,
                                   std::min(ZCalcBlockProgram::kBlockPoints, count - done - n) * sizeof(ZDataValue));
            program.Run(data, 0, n, xs + done, values + done);
            done += n;
        }
        if (statuses)
            std::fill(statuses + 1, statuses + count, int(ZCalcEvalStatus::Value));
        // The assignments at the top keep the last point's value, as point by point.
        for (ASTNode* node = tree; node && node->evalState != EvalEvaluated && node->nodeType == NodeAssignment;
             node = node->right.node) {
            // A chain a = b = x ending with the value 7 leaves 7 in both symbols. The loop stops
            // at a node already evaluated, as the walk would return its kept value without
            // assigning.
            if (node->left.sym)
                node->left.sym->value = CachedDouble(values[count - 1]);
        }
        return;
    }
    for (unsigned int i = 1; i < count; ++i) {
        const ZCalcResultData p = Evaluate(tree, xs[i]);
        values[i] = p.mValue;
        if (statuses)
            statuses[i] = p.mStatus;
    }
}

namespace {
// A subtree whose value is the same at every point and that reads nothing
// else: numbers, single values and pure operations and calls of them.
bool IsConstantSubtree(const ASTNode* node)
{
    if (!node)
        return false;
    if (node->evalState == EvalEvaluated)
        return true;
    switch (NodeType(node->nodeType)) {
    case NodeNumber:
    case NodeDegreeNumber:
        return true;
    case NodeReference:
        return node->left.sym && node->left.sym->type == SymbolSingleValue;
    case NodeAbsoluteValue:
    case NodeUnaryPlus:
    case NodeNegate:
    case NodeParentheses:
        return IsConstantSubtree(node->left.node);
    case NodeAdd:
    case NodeSubtract:
    case NodeMultiply:
    case NodeDivide:
    case NodeImplicitMultiply:
    case NodePower:
    case NodeSuperscriptPower:
    case NodeGreater:
    case NodeLess:
    case NodeNotEqual:
    case NodeEqual:
    case NodeGreaterEqual:
    case NodeLessEqual:
        return IsConstantSubtree(node->left.node) && IsConstantSubtree(node->right.node);
    case NodeArgumentList:
        return IsConstantSubtree(node->left.node) && (!node->right.node || IsConstantSubtree(node->right.node));
    case NodeFunctionCall:
        // random() draws anew at every point.
        return node->left.sym && node->left.sym->funcType != FuncRandom && node->right.node
            && IsConstantSubtree(node->right.node);
    // Types not listed count as varying, among them transforms, conditions, assignments and user
    // function calls. Taking a constant for varying costs just repeated work, while the opposite
    // would freeze a value that changes.
    default:
        return false;
    }
}
} // namespace

void ZCalcEvaluator::CacheConstantSubtrees(ASTNode* tree)
{
    // Looks for the largest constant subtrees from the top down. In 2 * 3 + x the sum is not
    // constant, so the left side is visited and 6 kept in its node; then the loop goes on to the
    // right side, a reference, and ends. Following right links in the loop keeps recursion to the
    // left sides.
    while (tree && tree->evalState != EvalEvaluated) {
        const NodeType type = NodeType(tree->nodeType);
        if (IsConstantSubtree(tree)) {
            Context context(*this);
            RecEvaluate(tree, context.Data(), false);
            return;
        }
        if (type == NodeReference || type == NodeTransform || IsConstant(type))
            return;
        // A call keeps its symbol in left, so right, the arguments, is the only side to follow.
        if (type == NodeFunctionCall || type == NodeUserFunctionCall) {
            tree = tree->right.node;
            continue;
        }
        if (UsesLeftNode(type) || IsUnaryOperation(type))
            CacheConstantSubtrees(tree->left.node);
        if (!UsesRightNode(tree))
            return;
        tree = tree->right.node;
    }
}

ZDataValue ZCalcEvaluator::ResumeEvaluation(ASTNode* node, ZCalcEvaluationData& data)
{
    // Continues in the context it is given, so the point, the status and the bound parameters stay
    // in force, where the Evaluate overloads would start afresh. With topLevel false, a transform
    // that has a data source ID is looked up as a dependency and not computed.
    return RecEvaluate(node, data, false);
}

bool ZCalcEvaluator::EvaluatesToZero(const ZDataValue& value)
{
    return value.GetValue() == 0.0;
}

bool ZCalcEvaluator::EvaluatesToZero(ASTNode* node, ZCalcEvaluationData& data)
{
    return EvaluatesToZero(RecEvaluate(node, data, false));
}

ZDataValue ZCalcEvaluator::CalculateFactorial(const ZDataValue& value)
{
    if (!IsUsable(value))
        return value;
    // Adding 0.5 and cutting off rounds to the nearest integer: 4.4 gives 4.9, n = 4 and 24, while
    // 4.5 gives n = 5 and 120. Numbers up to 0.5, negative ones too, give n = 1 and the product 1.
    // The limit below also keeps huge numbers from the conversion to int, which could not hold
    // them.
    const double shifted = value.GetNumber() + 0.5;
    // Beyond 170! the product is infinite; stop multiplying there.
    if (shifted >= 172.0)
        return FromDouble(value, HUGE_VAL);
    const int n = shifted <= 1.0 ? 1 : int(shifted);
    double product = 1.0;
    for (int k = n; k >= 2; --k)
        product *= k;
    return FromDouble(value, product);
}

int ZCalcEvaluator::RecNumArguments(const ASTNode* node)
{
    if (!node)
        return 0;
    // Lists nest, so three arguments are a list within a list; each leaf counts 1 and a missing
    // side 0.
    if (node->nodeType == NodeArgumentList)
        return RecNumArguments(node->left.node) + RecNumArguments(node->right.node);
    return 1;
}

void ZCalcEvaluator::Unevaluate(ASTNode* tree)
{
    RecUnevaluate(tree);
}

void ZCalcEvaluator::RecUnevaluate(ASTNode* node)
{
    while (node) {
        const NodeType type = NodeType(node->nodeType);
        // Numbers and references are left as they are, so a reference marked EvalDataDependent
        // keeps the mark by which EvaluateReference finds its data. Other nodes visited lose just
        // the evaluated state.
        if (IsConstantOrRef(type))
            return;
        if (node->evalState == EvalEvaluated)
            node->evalState = EvalUnevaluated;
        if (UsesLeftNode(type))
            RecUnevaluate(node->left.node);
        if (!UsesRightNode(node))
            return;
        node = node->right.node;
    }
}

Q_ALWAYS_INLINE ZDataValue ZCalcEvaluator::EvaluateReference(ASTNode* node, ZCalcEvaluationData& data)
{
    symbol* sym = node->left.sym;
    if (!sym)
        return ZDataValue(0.0);
    double bound = 0.0;
    // Bound parameters come before the symbol's type, so inside a user function a parameter reads
    // the call's argument. The result is returned without caching, as the same node can have
    // another value at the next call.
    if (data.LookupBoundParameter(sym, bound))
        return ZDataValue(bound);
    switch (SymbolTypeOf(sym)) {
    case SymbolFitParameter:
        if (data.mFitParameters && sym->paramIndex >= 0 && sym->paramIndex < data.mFitParameters->size())
            return ZDataValue(data.mFitParameters->at(sym->paramIndex).value);
        return ZDataValue(0.0);
    case SymbolIndependentVariable:
        return ZDataValue(sym->value);
    case SymbolSingleValue: {
        ZDataValue v(sym->value);
        const ASTNode* qualifier = node->right.node;
        if (qualifier && qualifier->nodeType == NodeUnit && qualifier->left.unitType >= 0)
            ZCalcDataSourceManager::UnitConvertDataSourceValue(sym->dataSourceId,
                                                               ZData::UnitType::Enum(qualifier->left.unitType), v);
        Cache(node, v, data);
        return v;
    }
    default:
        break;
    }
    if (node->evalState == EvalDataDependent) {
        ZDataValue v;
        // inputIndex is used as a position in the dependency list, not as an input of the bundle.
        // When nothing can be read there, the caller's x is taken, and without one the symbol's
        // own value; the failed lookup does not touch mStatus, so the evaluation goes on.
        if (data.GetDataAtMeasurementIndex(unsigned(node->inputIndex), 0, v) == 0)
            return v;
        if (data.mXValue)
            return Fields(*data.mXValue);
        return ZDataValue(sym->value);
    }
    return ZDataValue(0.0);
}

ZDataValue ZCalcEvaluator::EvaluateTransformNode(ASTNode* node, ZCalcEvaluationData& data, bool topLevel)
{
    ZCalcTransformHelper* helper = node->left.transform;
    if (!helper)
        return ZDataValue();
    // A nested transform that has a data source ID is not computed again: its result is read as a
    // dependency at the end of this method. At the top, or without an ID, it is computed from its
    // arguments, x before y.
    if (topLevel || helper->GetDataSourceID().isNull()) {
        ZDataValue x0 = helper->GetXArgumentNode() ? RecEvaluate(helper->GetXArgumentNode(), data, false) : data.mX;
        ZDataValue y0 = RecEvaluate(helper->GetYArgumentNode(), data, false);
        // The arguments' failure is already in mStatus; going on would let the transform's status
        // replace it.
        if (data.mStatus != 0 && data.mStatus != 2)
            return ZDataValue(0.0);
        const ZDataPoint2D in(x0, y0);
        ZDataPoint2D out;
        int status;
        if (helper->TransformRequiresDataSpan())
            status = helper->EvaluateTransform(data.mDataSetID, this, &data, in, out);
        else if (helper->TransformAlsoRequiresIndependentData())
            status = helper->EvaluateTransform(data.mDataSetID, data.mIndex, data.mX, in, out);
        else
            status = helper->EvaluateTransform(data.mDataSetID, data.mIndex, in, out);
        data.mStatus = status;
        if (status == 0 || status == 2) {
            // From here on the context's x is the transform's x: the entry points copy it into the
            // result, and a transform evaluated later in the same walk starts from it.
            data.mX = out.x;
            data.mX.SetState((out.x.GetState() & ZDataValue::kKindMask) | (out.x.GetAttributes() & 0x400u));
            return out.y;
        }
        return ZDataValue(0.0);
    }
    ZDataValue v;
    if (data.GetDataAtMeasurementIndex(unsigned(node->inputIndex), 0, v) == 0)
        return v;
    return ZDataValue(0.0);
}

// A child's value as RecEvaluate gives it; a cached child and a reference
// are read here without a call.
Q_ALWAYS_INLINE ZDataValue ZCalcEvaluator::Operand(ASTNode* node, ZCalcEvaluationData& data)
{
    if (node) {
        if (node->evalState == EvalEvaluated)
            return ZDataValue(node->value);
        // A null node and a reference met after the evaluation has stopped fall through to
        // RecEvaluate, which answers both with 0.0.
        if (node->nodeType == NodeReference && !StopsEvaluation(data.mStatus)) {
            ZDataValue v = EvaluateReference(node, data);
            v.SetState(v.GetKind() | (v.GetAttributes() & 0x400u));
            return v;
        }
    }
    return RecEvaluate(node, data, false);
}

// An operator node whose operation takes the two operands whatever they are.
template <typename Operation>
Q_ALWAYS_INLINE ZDataValue ZCalcEvaluator::EvaluateOperator(ASTNode* node, ZCalcEvaluationData& data, Operation operation)
{
    ASTNode* first = node->left.node;
    ASTNode* second = node->right.node;
    const ZDataValue a = Operand(first, data);
    const ZDataValue b = Operand(second, data);
    const ZDataValue result = operation(a, b);
    // The operands were evaluated just above, so their states are up to date here. This lets a
    // constant expression such as 2 * 3 + 4 be cached from the leaves up in a single walk.
    CacheOperator(node, first, second, result, data);
    return result;
}

// An operator node whose operands must both be usable, the second evaluated
// only after the first was; else the result is empty.
template <typename Operation>
Q_ALWAYS_INLINE ZDataValue ZCalcEvaluator::EvaluateUsableOperator(ASTNode* node, ZCalcEvaluationData& data,
                                                         Operation operation)
{
    ASTNode* first = node->left.node;
    ASTNode* second = node->right.node;
    ZDataValue result;
    const ZDataValue a = Operand(first, data);
    if (IsUsable(a)) {
        const ZDataValue b = Operand(second, data);
        if (IsUsable(b))
            result = operation(a, b);
    }
    CacheOperator(node, first, second, result, data);
    return result;
}

// The node types met less often, kept out of the hot path of RecEvaluate;
// the value still has its attribute bits.
Q_NEVER_INLINE ZDataValue ZCalcEvaluator::EvaluateOtherNode(ASTNode* node, ZCalcEvaluationData& data, bool topLevel)
{
    ZDataValue v(0.0);
    switch (NodeType(node->nodeType)) {
    case NodeNumber:
        v = ZDataValue(node->left.number);
        Cache(node, v, data);
        break;
    case NodeDegreeNumber:
        // In degree mode the number stays in degrees, as the trigonometric functions convert it
        // themselves; otherwise 180 becomes 3.14159 and can go to them directly.
        v = ZDataValue(mAnglesInDegrees ? node->left.number : node->left.number * kDegreesToRadians);
        Cache(node, v, data);
        break;
    case NodeAbsoluteValue:
    case NodeUnaryPlus:
    case NodeNegate:
    case NodeParentheses: {
        ZDataValue operand = Operand(node->left.node, data);
        if (node->nodeType == NodeAbsoluteValue)
            v = FromDouble(operand, std::fabs(operand.GetValue()));
        else if (node->nodeType == NodeNegate)
            v = operand * -1.0;
        else
            v = operand;
        // The operand's state is passed on whatever it is, so parentheses around a data-dependent
        // reference are data dependent as well, and around a constant they are evaluated.
        TakeState(node, node->left.node ? node->left.node->evalState : uint32_t(EvalUnevaluated), CachedDouble(v),
                  data);
        break;
    }
    case NodeGreater: v = RecEvaluateFunction(FuncGreater, node, data); break;
    case NodeLess: v = RecEvaluateFunction(FuncLess, node, data); break;
    case NodeNotEqual: v = RecEvaluateFunction(FuncNotEqual, node, data); break;
    case NodeEqual: v = RecEvaluateFunction(FuncEqual, node, data); break;
    case NodeGreaterEqual: v = RecEvaluateFunction(FuncGreaterEqual, node, data); break;
    case NodeLessEqual: v = RecEvaluateFunction(FuncLessEqual, node, data); break;
    case NodeUserFunctionCall:
        v = RecEvaluateFunction(node->left.sym, node->right.node, data);
        // Cached only when its arguments cannot change between points.
        if (!node->right.node || IsEvaluated(node->right.node))
            Cache(node, v, data);
        break;
    case NodeFunctionDefinition:
        break;
    case NodeTransform:
        v = EvaluateTransformNode(node, data, topLevel);
        break;
    case NodeArgumentList:
        // Both sides are evaluated, but the list has the value of its last argument, which
        // FuncOutputState relies on.
        RecEvaluate(node->left.node, data, false);
        v = RecEvaluate(node->right.node, data, false);
        break;
    case NodeStatementList:
        v = RecEvaluate(node->left.node, data, false);
        if (node->right.node)
            v = RecEvaluate(node->right.node, data, false);
        break;
    case NodeAssignment: {
        // topLevel is passed on here, unlike in the other nodes with children, so that a transform
        // assigned to a symbol is still computed rather than looked up.
        v = RecEvaluate(node->right.node, data, topLevel);
        // Points of a data set are computed on calculation threads; they never
        // write into the shared symbol.
        if (node->left.sym && !data.mBundle && data.mDataSetID.isNull())
            node->left.sym->value = CachedDouble(v);
        if (node->right.node)
            TakeState(node, node->right.node->evalState, node->right.node->value, data);
        break;
    }
    case NodeModelRange:
    case NodeRangeBounds:
        if (node->left.node)
            RecEvaluate(node->left.node, data, false);
        if (node->right.node)
            RecEvaluate(node->right.node, data, false);
        v = ZDataValue(0.0);
        break;
    case NodeIfThen: {
        const ZDataValue condition = RecEvaluate(node->left.node, data, false);
        // A condition that does not select gives an empty value, not 0.0, and the node's state is
        // left alone, since the next point may choose otherwise.
        if (SelectsThen(condition))
            v = RecEvaluate(node->right.node, data, false);
        else
            v.SetEmpty();
        break;
    }
    case NodeIfThenElse: {
        ASTNode* branches = node->right.node;
        if (branches && branches->nodeType == NodeBranches) {
            const ZDataValue condition = RecEvaluate(node->left.node, data, false);
            // Only the chosen branch is evaluated, so a failing read in the other one cannot stop
            // the evaluation. A node without a proper pair of branches has the value 0.0.
            v = RecEvaluate(SelectsThen(condition) ? branches->left.node : branches->right.node, data, false);
        }
        break;
    }
    case NodeInfinity:
    case NodeEmptyParameter:
        break;
    default:
        qWarning("internal error: bad node %d", int(node->nodeType));
        break;
    }
    return v;
}


ZDataValue ZCalcEvaluator::RecEvaluate(ASTNode* node, ZCalcEvaluationData& data, bool topLevel)
{
    if (!node) {
        qWarning("internal error: null RecEvaluate");
        return ZDataValue(0.0);
    }
    // Kept values are returned before the status is looked at, so a cached node still gives its
    // value after the evaluation has stopped.
    if (node->evalState == EvalEvaluated)
        return ZDataValue(node->value);
    // The 0.0 returned here is a filler; a caller tells it from a real zero by data.mStatus.
    if (StopsEvaluation(data.mStatus))
        return ZDataValue(0.0);

    ZDataValue v;
    switch (NodeType(node->nodeType)) {
    case NodeReference:
        v = EvaluateReference(node, data);
        break;
    case NodeAdd:
        v = EvaluateOperator(node, data, [](const ZDataValue& a, const ZDataValue& b) { return a + b; });
        break;
    case NodeSubtract:
        v = EvaluateOperator(node, data, [](const ZDataValue& a, const ZDataValue& b) { return a - b; });
        break;
    case NodeMultiply:
    case NodeImplicitMultiply:
        v = EvaluateOperator(node, data, [](const ZDataValue& a, const ZDataValue& b) { return a * b; });
        break;
    case NodeDivide:
        v = EvaluateOperator(node, data, [](const ZDataValue& a, const ZDataValue& b) { return a / b; });
        break;
    case NodePower:
    case NodeSuperscriptPower:
        v = EvaluateUsableOperator(node, data,
                                   [](const ZDataValue& a, const ZDataValue& b) { return ZDataValue::Pow(a, b); });
        break;
    case NodeFunctionCall: {
        const symbol* function = node->left.sym;
        const FuncType type = function ? FuncType(function->funcType) : FuncAdd;
        if (function && (type == FuncSin || type == FuncCos || type == FuncTan)) {
            // The trigonometric calls on their own: the commonest calls of all.
            ASTNode* argument = node->right.node;
            const ZDataValue a = Operand(argument, data);
            if (IsUsable(a)) {
                // In degree mode sin(30) computes with 30 * 0.0174533 = 0.523599 and gives 0.5. An
                // unusable argument leaves v empty.
                const double r = mAnglesInDegrees ? a.GetNumber() * kDegreesToRadians : a.GetNumber();
                v = FromDouble(a, type == FuncSin ? std::sin(r) : type == FuncCos ? std::cos(r) : std::tan(r));
            }
            if (IsEvaluated(argument))
                Cache(node, v, data);
        } else {
            v = function ? RecEvaluateFunction(type, node, data) : ZDataValue();
        }
        break;
    }
    default:
        v = EvaluateOtherNode(node, data, topLevel);
        break;
    }
    // Attribute bits other than 0x400 are dropped at each node, so they do not pile up towards the
    // root. Operand does the same for the references it reads itself and has to stay in step.
    v.SetState(v.GetKind() | (v.GetAttributes() & 0x400u));
    return v;
}

ZDataValue ZCalcEvaluator::RecEvaluateFunction(FuncType type, ASTNode* node, ZCalcEvaluationData& data)
{
    const bool isCall = node->nodeType == NodeFunctionCall;
    // Operators hold their operands in left and right, a call holds its arguments in right. For
    // the functions taking two, the argument list is split: pow(2, 3) gives first = 2 and second =
    // 3.
    ASTNode* first = isCall ? node->right.node : node->left.node;
    ASTNode* second = isCall ? nullptr : node->right.node;
    // The range from FuncAnd to FuncNor relies on the order of the enumeration: what lies between
    // them must take two arguments.
    if (isCall && first && first->nodeType == NodeArgumentList && (type == FuncPow || (type >= FuncAnd && type <= FuncNor)
                                                                  || type == FuncMod)) {
        second = first->right.node;
        first = first->left.node;
    }
    bool twoOperands = second != nullptr;
    ZDataValue result;
    ZDataValue a, b;

    // b is evaluated only when a is usable, and a false answer leaves result in its empty default
    // state, which is then the function's value.
    auto both = [&]() {
        a = RecEvaluate(first, data, false);
        if (!IsUsable(a))
            return false;
        b = RecEvaluate(second, data, false);
        return IsUsable(b);
    };
    auto one = [&]() {
        a = RecEvaluate(first, data, false);
        return IsUsable(a);
    };

    switch (type) {
    case FuncAdd: case FuncSubtract: case FuncMultiply: case FuncDivide:
        a = RecEvaluate(first, data, false);
        b = RecEvaluate(second, data, false);
        result = type == FuncAdd ? a + b : type == FuncSubtract ? a - b : type == FuncMultiply ? a * b : a / b;
        break;
    case FuncLess: if (both()) result = ZDataValue::LT(a, b); break;
    case FuncGreater: if (both()) result = ZDataValue::GT(a, b); break;
    case FuncLessEqual: if (both()) result = ZDataValue::LTE(a, b); break;
    case FuncGreaterEqual: if (both()) result = ZDataValue::GTE(a, b); break;
    case FuncEqual: if (both()) result = ZDataValue::EQ(a, b); break;
    case FuncNotEqual: if (both()) result = ZDataValue::NEQ(a, b); break;
    case FuncPower: case FuncPow: if (both()) result = ZDataValue::Pow(a, b); break;
    case FuncSin: case FuncCos: case FuncTan:
        if (one()) {
            const double r = mAnglesInDegrees ? a.GetNumber() * kDegreesToRadians : a.GetNumber();
            result = FromDouble(a, type == FuncSin ? std::sin(r) : type == FuncCos ? std::cos(r) : std::tan(r));
        }
        break;
    case FuncArcSin: case FuncArcCos: case FuncArcTan:
        if (one()) {
            const double x = a.GetNumber();
            double r = type == FuncArcSin ? std::asin(x) : type == FuncArcCos ? std::acos(x) : std::atan(x);
            if (mAnglesInDegrees)
                r /= kDegreesToRadians;
            result = FromDouble(a, r);
        }
        break;
    case FuncExp: if (one()) result = ZDataValue::Exp(a); break;
    case FuncTenPower: if (one()) result = ZDataValue::Pow(10.0, a); break;
    case FuncReciprocal: if (one()) result = 1.0 / a; break;
    case FuncAbs: if (one()) result = FromDouble(a, std::fabs(a.GetNumber())); break;
    case FuncSquare: if (one()) result = a * a; break;
    case FuncLn: if (one()) result = ZDataValue::Log(a); break;
    case FuncLog: if (one()) result = FromDouble(a, std::log10(a.GetNumber())); break;
    case FuncSqrt: if (one()) result = ZDataValue::Sqrt(a); break;
    case FuncFactorial: result = CalculateFactorial(RecEvaluate(first, data, false)); break;
    case FuncNot: if (one()) result = ZDataValue::NOT(a); break;
    case FuncAnd: if (both()) result = ZDataValue::AND(a, b); break;
    case FuncOr: if (both()) result = ZDataValue::OR(a, b); break;
    case FuncXor: if (both()) result = ZDataValue::XOR(a, b); break;
    case FuncNand: if (both()) result = ZDataValue::NOT(ZDataValue::AND(a, b)); break;
    case FuncNor: if (both()) result = ZDataValue::NOT(ZDataValue::OR(a, b)); break;
    case FuncRandom:
        // rand() has one state for the whole process, so workers draw through their own object,
        // with the point's index as argument. Both ways return before the caching at the end.
        if (data.mWorker) {
            result = ZDataValue(data.mWorker->NextRandom(data.mIndex));
            return result;
        }
        if (data.mIndex == 0)
            srand(unsigned(time(nullptr)));
        result = ZDataValue(double(rand()) / 2147483647.0);
        // Never cached: every point draws anew.
        return result;
    case FuncMod: if (both()) result = ZDataValue::FMod(a, b); break;
    case FuncOutputSwitch:
        if (one())
            result = ZDataValue(a.GetNumber() != 0.0 ? 1.0 : 0.0);
        break;
    case FuncOutputVoltage: result = RecEvaluate(first, data, false); break;
    case FuncOutputState:
        if (first && first->nodeType == NodeArgumentList) {
            // The list's value is that of its last argument, so (5, 0) gives 0 and (0, 5) gives 1;
            // without a list the result stays empty.
            const ZDataValue last = RecEvaluate(first, data, false);
            if (IsUsable(last))
                result = ZDataValue(last.GetNumber() != 0.0 ? 1.0 : 0.0);
        }
        break;
    default:
        break;
    }

    if (isCall) {
        if (IsEvaluated(node->right.node))
            Cache(node, result, data);
    } else if (twoOperands) {
        if (IsEvaluated(first) && IsEvaluated(second))
            Cache(node, result, data);
    } else if (IsEvaluated(first)) {
        Cache(node, result, data);
    }
    return result;
}

ZDataValue ZCalcEvaluator::RecEvaluateFunction(symbol* function, ASTNode* arguments, ZCalcEvaluationData& data)
{
    QVector<double> values;
    QVector<ASTNode*> nodes;
    ZCalcTransformHelper::RecCacheArgumentNodes(arguments, nodes);
    // The arguments are evaluated before any parameter is bound. In f(f(x)) the inner call has
    // therefore finished with its bindings, and an argument naming a parameter of the calling
    // function still reads that function's value.
    for (ASTNode* n : nodes)
        values.append(RecEvaluate(n, data, false).GetValue());
    // A subtree that validation never reached (a damaged file's) can call a built-in function this way.
    if (!HoldsUserFunctionFields(function))
        return ZDataValue(0.0);
    // Parameters are bound in the evaluation, never written into the symbols.
    const int mark = data.mBoundParameters.size();
    // Parameters and arguments are paired by position; a missing argument is bound to 0.0 and
    // surplus ones are ignored. With f(a, b) called as f(3), a is 3 and b is 0.
    int i = 0;
    for (symlist* p = function->dependencies; p; p = p->next, ++i)
        data.mBoundParameters.append(qMakePair(static_cast<const symbol*>(p->sym), i < values.size() ? values[i] : 0.0));
    // The definition's nodes are shared by the calls of the function. References to bound
    // parameters are not cached, so a node that depends on one is computed at each call, while
    // constant parts are kept.
    ZDataValue result = function->definition ? RecEvaluate(function->definition, data, false) : ZDataValue(0.0);
    // Dropping back to mark takes off this call's bindings alone, so the caller's are the
    // innermost again, also when the evaluation was stopped on the way.
    while (data.mBoundParameters.size() > mark)
        data.mBoundParameters.removeLast();
    return result;
}
