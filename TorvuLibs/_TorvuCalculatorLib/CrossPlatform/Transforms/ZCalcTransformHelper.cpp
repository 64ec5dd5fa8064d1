/*
 * Binds one function call of the expression tree to the transform that computes it. The
 * constructor flattens the call's argument list, settles the function type and builds a prototype
 * from the arguments that reduce to plain numbers; the y argument is recorded only when that
 * succeeds. Evaluation goes through GetOrCreateTransform, which hands out either the prototype or
 * a clone kept for the data set, so that state belonging to one data set stays apart from the
 * others. A mutex guards the map of clones.
 */
#include "Transforms/ZCalcTransformHelper.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcManager.h"
#include "Symbols/ZCalcDataSourceManager.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Transforms/ZCalcHistoryTransforms.h"
#include "Transforms/ZCalcPointTransforms.h"
#include "Transforms/ZCalcRunningTransforms.h"
#include "Trees/ZCalcNodeHelper.h"

#include "Threads/ZMutex.h"
#include <cmath>

using namespace ZCalcParserLib;

namespace {
// The table is built on the first call and then shared; C++ guarantees that concurrent first calls
// build it only once.
const ZCalcFunctionInfo& ArgumentCounts()
{
    static const ZCalcFunctionInfo info;
    return info;
}

// Truncation to an integer that stays defined for any double.
int ToInt(double v)
{
    // NaN would fail both range comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // Values outside the int range are clamped before the cast: 1e10 gives 2147483647, while -2.7
    // passes both checks and gives -2.
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}

// The smoothing operator holds coefficients for its whole span up front.
const int kLargestSmoothingSpan = 1000001;
} // namespace

// Each early return leaves the argument and transform pointers null, so IsComplete() tells the
// caller whether the call could be bound. The node must still be a NodeFunctionCall here, because
// its left slot is read as the function symbol.
ZCalcTransformHelper::ZCalcTransformHelper(ResultType resultType, ASTNode* callNode)
    : mDataSourceID(ZData::NullDataSourceID), mResultType(resultType)
{
    if (!callNode || callNode->nodeType != NodeFunctionCall)
        return;
    QVector<ASTNode*> arguments;
    RecCacheArgumentNodes(callNode->right.node, arguments);
    if (arguments.isEmpty() || !callNode->left.sym)
        return;
    mFunctionSymbol = callNode->left.sym;
    // The type used for the prototype can differ from the symbol's own type, which
    // GetFunctionType() keeps reporting.
    const FuncType type =
        ZCalcNodeHelper::GetEffectiveFunctionType(callNode, FuncType(mFunctionSymbol->funcType), resultType);
    CreatePrototype(type, arguments);
}

ZCalcTransformHelper::~ZCalcTransformHelper()
{
    // The helper owns the clones and the prototype. The argument nodes and the function symbol are
    // only borrowed and are left alone.
    FreeDataSetTransforms();
    delete mTransform;
}

void ZCalcTransformHelper::FreeDataSetTransforms()
{
    ZMutexLocker lock(&mMapMutex);
    qDeleteAll(mDataSetTransforms);
    mDataSetTransforms.clear();
}

// Walks left before right, so the arguments come out in written order: list(a, list(b, c)) gives
// a, b, c. An empty-parameter node is appended like any other and counts as an argument.
void ZCalcTransformHelper::RecCacheArgumentNodes(ASTNode* node, QVector<ASTNode*>& nodes)
{
    if (!node)
        return;
    if (node->nodeType == NodeArgumentList) {
        RecCacheArgumentNodes(node->left.node, nodes);
        RecCacheArgumentNodes(node->right.node, nodes);
        return;
    }
    nodes.append(node);
}

// Reduces an argument to a number without the evaluator: -(5) goes through negate and parentheses
// to give -5. A reference yields the value its symbol has at this moment; later changes don't
// reach a transform already built from it. Arithmetic such as 2+3 is refused.
bool ZCalcTransformHelper::QuickEvaluateNumberArgument(const ASTNode* node, double& value)
{
    if (!node)
        return false;
    switch (node->nodeType) {
    case NodeNumber:
    case NodeDegreeNumber:
        value = node->left.number;
        return true;
    case NodeReference:
        if (!node->left.sym)
            return false;
        value = node->left.sym->value;
        return true;
    case NodeUnaryPlus:
    case NodeParentheses:
        return QuickEvaluateNumberArgument(node->left.node, value);
    case NodeNegate:
        if (!QuickEvaluateNumberArgument(node->left.node, value))
            return false;
        value = -value;
        return true;
    default:
        return false;
    }
}

void ZCalcTransformHelper::CreatePrototype(FuncType type, const QVector<ASTNode*>& args)
{
    // The x argument follows y: position 1 for an integral, position 2 for a derivative, whose
    // first argument is a number. It is set before the count check, so it may be present on an
    // incomplete helper.
    if ((type == FuncIntegral || type == FuncDerivative) && args.size() > (type == FuncIntegral ? 1 : 2))
        mXArgumentNode = args.at(type == FuncIntegral ? 1 : 2);
    if (unsigned(args.size()) != ArgumentCounts().GetFunctionArgCount(type))
        return;
    double p[3] = {0.0, 0.0, 0.0};
    // Reads the listed argument positions into p in order and stops at the first that isn't a
    // plain number, which leaves t null. Positions aren't checked against the argument list, so
    // the count table must agree with the positions used in the switch.
    auto read = [&](std::initializer_list<int> positions) {
        int k = 0;
        for (int pos : positions)
            if (!QuickEvaluateNumberArgument(args.at(pos), p[k++]))
                return false;
        return true;
    };
    ZCalcFunctionBaseTransform* t = nullptr;
    // Position of the data argument. Cases with leading numbers move it past them, for example to
    // 3 for a wave transform with three parameters.
    int y = 0;
    switch (type) {
    case FuncMin: case FuncSingleMin: t = new ZCalcMinimumTransform(type == FuncSingleMin); break;
    case FuncMax: case FuncSingleMax: t = new ZCalcMaximumTransform(type == FuncSingleMax); break;
    case FuncAvg: case FuncSingleAvg: t = new ZCalcAverageTransform(type == FuncSingleAvg); break;
    case FuncStdDev: case FuncSingleStdDev: t = new ZCalcStandardDeviationTransform(type == FuncSingleStdDev); break;
    case FuncCount: case FuncSingleCount: t = new ZCalcCountTransform(type == FuncSingleCount); break;
    case FuncSum: case FuncSingleSum: t = new ZCalcSumTransform(type == FuncSingleSum); break;
    case FuncIntegral: t = new ZCalcIntegralTransform(); break;
    case FuncDerivative:
        if (read({0})) t = new ZCalcDerivativeTransform(ToInt(p[0]));
        y = 1;
        break;
    case FuncFirst: t = new ZCalcFirstTransform(); break;
    case FuncPrevious: case FuncDiff:
        if (read({0})) t = new ZCalcPreviousTransform(ToInt(p[0]), type == FuncDiff);
        y = 1;
        break;
    case FuncPeriod: case FuncAmplitude:
        if (read({0, 1, 2})) t = new ZCalcWaveTransform(type, p[0], p[1], p[2]);
        y = 3;
        break;
    case FuncPeakAmp:
        if (read({0})) t = new ZCalcPeakAmpTransform(p[0]);
        y = 1;
        break;
    case FuncLimit: case FuncFilter:
        if (read({0, 1})) t = new ZCalcFilterTransform(type, p[0], p[1], type == FuncFilter);
        y = 2;
        break;
    case FuncSmooth:
        // The span is tested after truncation, so 2.9 is accepted as 2 and 1.9 is refused as 1.
        // The upper bound limits what the transform allocates.
        if (read({0}) && ToInt(p[0]) >= 2 && ToInt(p[0]) <= kLargestSmoothingSpan)
            t = new ZCalcSmoothTransform(ToInt(p[0]));
        y = 1;
        break;
    case FuncAvgFilter:
        if (read({0})) t = new ZCalcAverageFilterTransform(ToInt(p[0]));
        y = 1;
        break;
    case FuncChgFilter:
        if (read({0})) t = new ZCalcChangeFilterTransform(p[0]);
        y = 1;
        break;
    case FuncTimeFilter:
        if (read({0})) t = new ZCalcTimeFilterTransform(p[0]);
        y = 1;
        break;
    case FuncInRange:
        if (read({0, 1})) t = new ZCalcInRangeTransform(p[0], p[1]);
        y = 2;
        break;
    case FuncTimeOf: t = new ZCalcTimeofTransform(); break;
    case FuncValueAt: case FuncTimeAt:
        if (read({0})) t = new ZCalcIndexedTransform(type == FuncValueAt, ToInt(p[0]));
        y = 1;
        break;
    // Here the data comes first and the number second, so y stays 0.
    case FuncTimeAtValue:
        {
            double v = 0.0;
            if (QuickEvaluateNumberArgument(args.at(1), v))
                t = new ZCalcTimeAtValueTransform(v);
        }
        break;
    case FuncFinalValue: t = new ZCalcFinalValueTransform(); break;
    default: break;
    }
    // Leaving before the y argument is stored keeps both members null together.
    if (!t)
        return;
    mTransform = t;
    mYArgumentNode = args.at(y);
}

int ZCalcTransformHelper::GetFunctionType() const
{
    // Returns -2 when no function symbol was bound.
    return mFunctionSymbol ? int(mFunctionSymbol->funcType) : -2;
}

QString ZCalcTransformHelper::GetFunctionName() const
{
    return mFunctionSymbol && mFunctionSymbol->name ? QString::fromUtf8(mFunctionSymbol->name) : QString();
}

uint16_t ZCalcTransformHelper::GetFunctionLanguageID() const
{
    return mFunctionSymbol ? mFunctionSymbol->languageId : 0;
}

bool ZCalcTransformHelper::TransformIsImmediate() const
{
    // Without a transform the answer is true, whereas the other queries answer false.
    return mTransform ? mTransform->TransformIsImmediate() : true;
}

bool ZCalcTransformHelper::TransformRequiresDataSpan() const
{
    return mTransform && mTransform->TransformRequiresDataSpan();
}

bool ZCalcTransformHelper::TransformAlsoRequiresIndependentData() const
{
    return mTransform && mTransform->TransformAlsoRequiresIndependentData();
}

bool ZCalcTransformHelper::TransformRequiresRecalculationFromIndex(const ExperimentUID& dataSetID, unsigned int index,
                                                                   unsigned int& from)
{
    ZCalcFunctionBaseTransform* t = GetOrCreateTransform(dataSetID);
    return t && t->TransformRequiresRecalculationFromIndex(index, from);
}

ZCalcFunctionBaseTransform* ZCalcTransformHelper::GetOrCreateTransform(const ExperimentUID& dataSetID)
{
    if (!mTransform)
        return nullptr;
    // A null data set id has no map entry of its own and shares the prototype.
    if (!mTransform->RequiresTransformPerDataSet(dataSetID) || dataSetID.isNull())
        return mTransform;
    ZMutexLocker lock(&mMapMutex);
    // operator[] inserts a null entry for a new id, and the reference lets the clone be stored
    // without a second lookup.
    ZCalcFunctionBaseTransform*& slot = mDataSetTransforms[dataSetID];
    if (!slot)
        slot = mTransform->Clone();
    // A failed clone must not leave a null entry behind. Removing it invalidates slot, so the
    // result is looked up again below instead of being read through the reference.
    if (!slot)
        mDataSetTransforms.remove(dataSetID);
    return mDataSetTransforms.value(dataSetID, nullptr);
}

// The three overloads differ only in what they pass on; each reports NoContext when there is no
// transform for the data set.
int ZCalcTransformHelper::EvaluateTransform(const ExperimentUID& dataSetID, unsigned int index,
                                            const ZDataPoint2D& in, ZDataPoint2D& out)
{
    ZCalcFunctionBaseTransform* t = GetOrCreateTransform(dataSetID);
    return t ? t->EvaluateTransform(index, in, out) : int(ZCalcEvalStatus::NoContext);
}

int ZCalcTransformHelper::EvaluateTransform(const ExperimentUID& dataSetID, unsigned int index,
                                            const ZDataValue& independent, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    ZCalcFunctionBaseTransform* t = GetOrCreateTransform(dataSetID);
    return t ? t->EvaluateTransform(index, independent, in, out) : int(ZCalcEvalStatus::NoContext);
}

int ZCalcTransformHelper::EvaluateTransform(const ExperimentUID& dataSetID, ZCalcEvaluator* evaluator,
                                            ZCalcEvaluationData* data, const ZDataPoint2D& in, ZDataPoint2D& out)
{
    ZCalcFunctionBaseTransform* t = GetOrCreateTransform(dataSetID);
    // This form also passes the y argument node along with the evaluator.
    return t ? t->EvaluateTransform(evaluator, mYArgumentNode, data, in, out) : int(ZCalcEvalStatus::NoContext);
}

symbol* ZCalcTransformHelper::GetDataSourceSymbol() const
{
    if (mDataSourceID == ZData::NullDataSourceID)
        return nullptr;
    ZCalcManager* manager = ZCalcManager::Instance();
    ZCalcParser* parser = manager ? manager->GetCalcParserObject() : nullptr;
    ZCalcDataSourceManager* sources = parser ? parser->GetDataSourceManager() : nullptr;
    return sources ? sources->FindDataSource(mDataSourceID) : nullptr;
}
