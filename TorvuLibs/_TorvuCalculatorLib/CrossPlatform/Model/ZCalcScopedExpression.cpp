/*
 * Wraps one owned expression as a slot of a scope and answers questions about it from its result
 * info, configuration and tree, falling back to neutral answers while the slot is empty. Text is
 * generated from the tree on demand and kept in three caches, which ClearStrings empties.
 * Replacing, removing, invalidating or reconfiguring the expression raises an event for listeners,
 * and an expression that is given up is deleted only after its event. Revalidation reports a
 * changed validity to the scope's dirty list, while re-evaluation goes to the data source helper
 * or directly to the expression.
 */
#include "Model/ZCalcScopedExpression.h"

#include "Formatting/ZNumberFormatter.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopeContainer.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Text/ZCalcStringGenerator.h"
#include "Trees/ZCalcNodeArray.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcValidator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;
using ZData::DataParameter::DataGroup;

namespace {
// These words are compared for equality with the low four option bits, not used as masks: 0xD uses
// the HTML cache, while 0xF, which also omits the name, is not cached.
const unsigned kHtmlCacheWord = 0x1 | 0x4 | 0x8;
const unsigned kPlainCacheWord = 0x8;
const unsigned kGeneratorBits = 0x30;
} // namespace

// The slot takes ownership of the expression, and a null one is replaced by a new empty
// expression. The origin index is negative here as in the other constructor, which is what marks a
// slot as not copied from another scope.
ZCalcScopedExpression::ZCalcScopedExpression(ZCalcScopeContainer* container, ZCalcExpression* expression)
    : mScopeContainer(container), mExpression(expression ? expression : new ZCalcExpression()), mOriginIndex(-1000000)
{
}

// The tree starts out as a syntax error, so the slot does not count as valid until validation or a
// loaded validity says otherwise.
ZCalcScopedExpression::ZCalcScopedExpression(ZCalcScopeContainer* container, const ExpressionConfigurationInfo& config,
                                             ASTNode* root)
    : mScopeContainer(container), mExpression(new ZCalcExpression(config, root, ValiditySyntaxError)), mOriginIndex(-1)
{
}

ZCalcScopedExpression::~ZCalcScopedExpression() { delete mExpression; }

bool ZCalcScopedExpression::Flag(uint64_t bit) const { return mExpression && (mExpression->GetResultInfo().flags & bit); }

// The type codes raised in this class are 0 for a new expression, 1 for a changed assigned symbol,
// 2 for an invalidation, 3 for restored validity and 4 for a new configuration.
void ZCalcScopedExpression::RaiseChanged(unsigned type, bool reevaluate, bool isReversal)
{
    ZCalculationSupport::ZExpressionChangedEventArgs args(type, reevaluate, isReversal);
    ExpressionChanged.Raise(*this, args);
}

// ---- ICalculationExpression ----

bool ZCalcScopedExpression::IsExpressionValid(bool)
{
    return mExpression && IsValidExpression(ExpressionValidity(mExpression->GetResultInfo().validity));
}

bool ZCalcScopedExpression::IsExpressionReferenceOnly() { return Flag(0x4); }

bool ZCalcScopedExpression::IsImmediateCalculation(bool& valid, ZDataValue& value)
{
    if (!mExpression || !mExpression->IsAnImmediateCalculation(valid))
        return false;
    // The answer can be true while the value is empty: a root that has not been evaluated yet
    // still belongs to an immediate calculation.
    ASTNode* root = mExpression->GetRootNode();
    if (root && root->evalState == EvalEvaluated)
        value = ZDataValue(root->value);
    else
        value.SetEmpty();
    return true;
}

bool ZCalcScopedExpression::IsModelRange(bool& noStep, bool& infiniteEnd)
{
    // Both outputs are reset first, so they are defined even when the answer is false.
    noStep = false;
    infiniteEnd = false;
    if (!mExpression || !mExpression->IsAModelRange())
        return false;
    noStep = Flag(0x10);
    infiniteEnd = Flag(0x20);
    return true;
}

bool ZCalcScopedExpression::IsModel(bool& first, bool& second)
{
    first = false;
    second = false;
    // The low byte must be exactly 0x09, bit 0x80000 must be set and bit 0x100000 clear; other
    // bits are ignored. So 0x280009 passes and 0x180009 does not.
    if (!mExpression || (mExpression->GetResultInfo().flags2 & 0x1800ff) != 0x80009)
        return false;
    first = Flag(0x10);
    second = Flag(0x20);
    return true;
}

bool ZCalcScopedExpression::IsClassifiedAsAnEquation()
{
    if (!mExpression)
        return false;
    // A lone number such as 5 owns no dependencies and is no equation, while a single value
    // computed from other symbols is one. Without a result, the expression must also be in the
    // ValidPendingSymbol state.
    const ExpressionResultInfo& info = mExpression->GetResultInfo();
    switch (info.resultType) {
    case ResultNone: return info.validity == ValidPendingSymbol && mExpression->OwnsDependencies();
    case ResultSingleValue:
    case ResultAssignedSingleValue: return mExpression->OwnsDependencies();
    default: return true;
    }
}

bool ZCalcScopedExpression::PrefersToBeVisible() { return mExpression && mExpression->UsesDataSource(); }

bool ZCalcScopedExpression::UsesSpanOfData(unsigned long& span)
{
    // A span of zero means there is none, and the caller's variable then keeps its value.
    if (!mExpression || mExpression->GetResultInfo().smoothingSpan == 0)
        return false;
    span = static_cast<unsigned long>(mExpression->GetResultInfo().smoothingSpan);
    return true;
}

bool ZCalcScopedExpression::HasSensorMeasurementDependencies()
{
    return mExpression && (mExpression->GetResultInfo().flags2 & 0x20000);
}

bool ZCalcScopedExpression::IsLossyCalculation(bool& lossy, unsigned long& history, unsigned long& lookAhead)
{
    if (!mExpression)
        return false;
    // Both spans are filled in whenever there is an expression, even if the answer turns out
    // false; lossy is written only with a true answer.
    history = static_cast<unsigned long>(mExpression->GetResultInfo().historySpan);
    lookAhead = static_cast<unsigned long>(mExpression->GetResultInfo().lookaheadSpan);
    // The lossy bits are tested first and win when bits of both groups are set. Flag asks for a
    // nonzero overlap, so 0x30000 below matches either of its two bits.
    if (Flag(0x40000) || Flag(0x80000)) {
        lossy = true;
        return true;
    }
    if (Flag(0x30000) || Flag(0x2000)) {
        lossy = false;
        return true;
    }
    return false;
}

bool ZCalcScopedExpression::MayHaveIrregularInterval(bool& first, bool& second)
{
    first = false;
    second = false;
    if (!mExpression)
        return false;
    // These two outputs do not decide the answer. That needs bit 0x40000, or bit 0x1000 without
    // bit 0x8000: flags of 0x1000 give true, 0x9000 give false.
    first = Flag(0x4000);
    second = Flag(0x2000);
    return Flag(0x40000) || (mExpression->GetResultInfo().flags & 0x9000) == 0x1000;
}

// Of the masked bits, 0x2000000 has to be set and 0x10000, 0x20000 and 0x40000 clear, so 0x2010000
// is turned down. fromIndex is then left as it was.
bool ZCalcScopedExpression::LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID& dataSetID,
                                                                              unsigned index, unsigned& fromIndex)
{
    // Only a running statistic without history, filter or dropped points restarts from an index.
    if (!mExpression || (mExpression->GetResultInfo().flags & 0x2070000) != 0x2000000)
        return false;
    return mExpression->RequiresRecalculationFromIndex(dataSetID, index, fromIndex);
}

bool ZCalcScopedExpression::GetExpressionTimerMode()
{
    return mExpression && mExpression->GetConfiguration().usesTimerMode;
}

// A range is described either by an increment, with count set to 0, or by a count, with increment
// set to 0; usesIncrement tells which. When the slot is no model range, none of the outputs is
// touched.
bool ZCalcScopedExpression::GetExpressionModelRangeInfo(bool& usesIncrement, double& begin, double& end,
                                                        double& increment, int& count)
{
    bool noStep = false;
    bool infiniteEnd = false;
    if (!IsModelRange(noStep, infiniteEnd))
        return false;
    ASTNode* range = mExpression->GetRootNode();
    // In an assignment the range is the right side, so the lookup steps past the name first.
    if (range && range->nodeType == NodeAssignment)
        range = range->right.node;
    usesIncrement = false;
    ASTNode* step = range && range->nodeType == NodeModelRange ? range->right.node : nullptr;
    // The sign decides the meaning of the third part: +5 or -5 is an increment, a plain 5 is a
    // count. A literal that already holds a negative number is treated like one with a minus sign.
    if (step
        && (step->nodeType == NodeUnaryPlus || step->nodeType == NodeNegate
            || (step->nodeType == NodeNumber && step->left.number < 0.0))) {
        usesIncrement = true;
        count = 0;
        ZCalcNodeHelper::GetModelRangeParameters(range, begin, end, increment);
    } else {
        increment = 0.0;
        // The overload is chosen by the type of the last argument, an int count here and a double
        // increment above. A range without a third part comes this way too.
        ZCalcNodeHelper::GetModelRangeParameters(range, begin, end, count);
    }
    return true;
}

bool ZCalcScopedExpression::GetNumberFormatterHint(ZNumberFormatter& formatter)
{
    if (!mExpression)
        return false;
    bool valid = false;
    if (!mExpression->IsAModelRange() && !mExpression->IsAnImmediateCalculation(valid))
        return false;
    // The hint is collected in a local formatter, so the caller's one changes only when a hint was
    // found.
    ZNumberFormatter hint;
    hint.SetFixedPrecision(0);
    if (!ZCalcNodeHelper::GetNumberFormatterHint(mExpression->GetRootNode(), hint))
        return false;
    formatter = hint;
    return true;
}

void ZCalcScopedExpression::GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>& list)
{
    // Cleared up front so that an empty slot leaves no entries from an earlier call.
    list.clear();
    if (mExpression)
        list = mExpression->GetDataDependencies();
}

void ZCalcScopedExpression::SuspendDependentExpressionEvaluation(const ExperimentUID& dataSourceID, bool suspend)
{
    if (!mScopeContainer)
        return;
    if (suspend) {
        mScopeContainer->BeginSuspendingDependentExpressionEvaluation(dataSourceID);
    } else {
        mScopeContainer->EndSuspendingDependentExpressionEvaluation(dataSourceID);
        // Ending the suspension also tells the listeners about slots marked dirty; starting one
        // has nothing to announce.
        mScopeContainer->NotifyDirtyListeners();
    }
}

bool ZCalcScopedExpression::RevalidateExpression(ZCalculationSupport::ValidationReason reason)
{
    // This overload answers whether the validity changed, not what it is, so the old state has to
    // be read before validating. It leaves the validator's tree update switched off.
    const ExpressionValidity before = GetExpressionValidity();
    return RevalidateExpression(reason, false) != before;
}

void ZCalcScopedExpression::IndependentDataDependencyIdentified(int index, const ExperimentUID& dataSourceID,
                                                                unsigned inputIndex)
{
    if (mExpression)
        mExpression->IndependentDataDependencyIdentified(index, dataSourceID, inputIndex);
}

void ZCalcScopedExpression::ClearIndependentDataDependency(int index, const ExperimentUID& dataSourceID,
                                                           unsigned inputIndex)
{
    if (mExpression)
        mExpression->ClearIndependentDataDependency(index, dataSourceID, inputIndex);
}

void ZCalcScopedExpression::DataDependencyDataSetChanged(int index, const ExperimentUID& dataSourceID,
                                                         const ExperimentUID& oldSetID, const ExperimentUID& newSetID)
{
    if (mExpression)
        mExpression->DataDependencyDataSetChanged(index, dataSourceID, oldSetID, newSetID);
}

void ZCalcScopedExpression::DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo>& list)
{
    if (mExpression)
        mExpression->DataDependencyInputIndicesReady(list);
}

int ZCalcScopedExpression::OnEvaluate(const ExperimentUID& dataSetID, unsigned index, ZData::IDataBundlenD* bundle,
                                      QVector<ZDataValue>* values, bool noIndependent, ZDataPoint2D& point)
{
    // Without an expression, the evaluation calls give status 3, the same status OnEvaluatePoints
    // writes for an empty slot.
    return mExpression ? mExpression->OnEvaluate(dataSetID, index, bundle, values, noIndependent, point) : 3;
}

int ZCalcScopedExpression::OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params>& params,
                                      ZDataValue& result)
{
    return mExpression ? mExpression->OnEvaluate(x, params, result) : 3;
}

int ZCalcScopedExpression::OnEvaluate(ZDataValue x, ZDataValue& result)
{
    return mExpression ? mExpression->OnEvaluate(x, result) : 3;
}

unsigned ZCalcScopedExpression::OnEvaluatePoints(const ExperimentUID& dataSetID, unsigned first, unsigned count,
                                                 ZData::IDataBundlenD* bundle, QVector<ZDataValue>* values,
                                                 bool noIndependent, ZCalcWorkerState& worker,
                                                 const ZCalcPointsOutput& out)
{
    if (mExpression)
        return mExpression->OnEvaluatePoints(dataSetID, first, count, bundle, values, noIndependent, worker, out);
    // An empty slot reports one point with status 3 whatever the count is, and writes nothing when
    // count is zero, since the arrays may then have no element. The return value is the number of
    // points written.
    if (count == 0)
        return 0;
    out.mStatuses[0] = 3;
    out.mXs[0] = ZDataValue(0.0);
    out.mValues[0] = ZDataValue(0.0);
    return 1;
}

void ZCalcScopedExpression::PrepareEvaluationForWorkers(ZCalcWorkerState& worker)
{
    if (mExpression)
        mExpression->PrepareEvaluationForWorkers(worker);
}

// ---- ICalculationExpressionAccess ----

int ZCalcScopedExpression::GetExpressionIndex(ScopeType& scope)
{
    if (!mScopeContainer)
        return -1;
    // The scope is filled in even if the slot is then not found, but not when there is no
    // container. The index is searched by identity on each call, because the slot does not store
    // its position.
    scope = mScopeContainer->GetScopeType();
    for (int i = 0; i < mScopeContainer->NumExpressions(); ++i)
        if (mScopeContainer->GetScopedExpression(i) == this)
            return i;
    return -1;
}

QString ZCalcScopedExpression::GetExpressionName(bool delimit)
{
    QString name;
    return GetExpressionName(name, delimit) ? name : QString();
}

QString ZCalcScopedExpression::GetExpressionString(bool html, bool omitAssignedName, bool showCurrentRun,
                                                   bool directionMarks)
{
    // HTML with current run and direction marks makes 0xD, and direction marks alone make 0x8;
    // these are the two combinations GetExpressionString caches.
    const unsigned options = (html ? 0x1u : 0u) | (omitAssignedName ? 0x2u : 0u) | (showCurrentRun ? 0x4u : 0u)
        | (directionMarks ? 0x8u : 0u);
    return GetExpressionString(options);
}

QString ZCalcScopedExpression::GetExpressionMMLString(bool tableRow, bool appendResult, bool officeCompatible)
{
    // Bit 0x4000 also makes GenerateMMLString go round its cache.
    const unsigned options = (tableRow ? 0x1000u : 0u) | (appendResult ? 0x2000u : 0u)
        | (officeCompatible ? 0x4000u : 0u);
    return GetExpressionMMLString(options);
}

QString ZCalcScopedExpression::GetExpressionString(unsigned options)
{
    QString text;
    GetExpressionString(text, options);
    return text;
}

QString ZCalcScopedExpression::GetExpressionMMLString(unsigned options)
{
    QString text;
    GenerateMMLString(text, options, nullptr);
    return text;
}

symbol* ZCalcScopedExpression::GetExpressionAssignmentSymbol()
{
    return mExpression ? mExpression->GetAssignmentSymbol() : nullptr;
}

DataGroup::Enum ZCalcScopedExpression::GetExpressionDataGroup()
{
    return mExpression ? mExpression->DetermineDataGroup() : DataGroup::MixedDataCalculation;
}

ResultType ZCalcScopedExpression::GetExpressionResultType()
{
    return mExpression ? ResultType(mExpression->GetResultInfo().resultType) : ResultNone;
}

ExpressionValidity ZCalcScopedExpression::GetExpressionValidity()
{
    // An empty slot reads as a syntax error, so callers that test the validity treat it as invalid
    // without a separate check.
    return mExpression ? ExpressionValidity(mExpression->GetResultInfo().validity) : ValiditySyntaxError;
}

double ZCalcScopedExpression::GetExpressionValue() { return mExpression ? mExpression->GetResultInfo().value : 0.0; }

QChar ZCalcScopedExpression::GetUnrecognizedCharacter()
{
    if (!mExpression || mExpression->GetResultInfo().errorText.isEmpty())
        return QChar(0);
    return mExpression->GetResultInfo().errorText.at(0);
}

QString ZCalcScopedExpression::GetUnrecognizedString()
{
    return mExpression ? mExpression->GetResultInfo().errorText : QString();
}

// Part of the expression interface; nothing asks for the hint today.
bool ZCalcScopedExpression::GetFunctionTypeHint(FuncType& type)
{
    // For validities in this range, the error text carries a function type as the code of its
    // first character. The test relies on the order of the enum values, so a value added between
    // the two bounds would be accepted as well.
    const ExpressionValidity v = GetExpressionValidity();
    if (!mExpression || v < ValidityFunctionWithoutArguments || v > ValidityMeasurementReferenceExpected)
        return false;
    const QString& text = mExpression->GetResultInfo().errorText;
    type = FuncType(text.isEmpty() ? 0 : text.at(0).unicode());
    return true;
}

// Literal smoothing spans are brought to an odd whole number from 5 to 999999: 3 becomes 5, 8
// becomes 9, 7.5 becomes 7 and 2000000 becomes 999999. A first argument that is not a plain number
// is left alone.
bool ZCalcScopedExpression::FixSmoothingSpanArgument()
{
    if (!mExpression || !mExpression->GetRootNode())
        return false;
    ZCalcNodeArray calls;
    ZCalcNodeHelper::FindDescendantNodes(mExpression->GetRootNode(), NodeFunctionCall, NodeNone, calls);
    bool any = false;
    for (int i = 0; i < calls.GetNodeCount(); ++i) {
        ASTNode* call = calls[i];
        if (!call->left.sym || call->left.sym->funcType != FuncSmooth)
            continue;
        ASTNode* arguments = call->right.node;
        if (!arguments || arguments->nodeType != NodeArgumentList || !arguments->left.node
            || arguments->left.node->nodeType != NodeNumber)
            continue;
        ASTNode* literal = arguments->left.node;
        double span = std::trunc(literal->left.number);
        double fixed = span < 5 ? 5 : (span > 999999 ? 999999 : span);
        if (std::fmod(fixed, 2.0) == 0.0)
            fixed += 1;
        // The comparison uses the number before truncation, so 7.5 counts as changed although its
        // whole part was already fine.
        if (fixed == literal->left.number)
            continue;
        literal->left.number = fixed;
        // The node also keeps the number as text, which has to match the new value. The old text
        // is freed and the new one made with strdup, so both come from the same allocator.
        if (literal->right.text) {
            free(literal->right.text);
            literal->right.text = strdup(QByteArray::number(qint64(fixed)).constData());
        }
        any = true;
    }
    if (any)
        ClearStrings();
    return any;
}

// Repairs calls that are exactly one argument short by appending a reference to a newly added
// symbol. The two name lists grow in step: entry i of newNames was derived from entry i of
// oldNames.
bool ZCalcScopedExpression::FixDerivativeOrIntegralMissingArgs(QStringList& oldNames, QStringList& newNames)
{
    if (!mExpression || !mExpression->GetRootNode() || !mScopeContainer || !mScopeContainer->GetOwner()
        || !mScopeContainer->GetOwner()->GetFunctionInfo())
        return false;
    ZCalcFunctionInfo* table = mScopeContainer->GetOwner()->GetFunctionInfo();
    ZCalcNodeArray calls;
    ZCalcNodeHelper::FindDescendantNodes(mExpression->GetRootNode(), NodeFunctionCall, NodeNone, calls);
    bool any = false;
    for (int i = 0; i < calls.GetNodeCount(); ++i) {
        ASTNode* call = calls[i];
        if (!call->left.sym || (call->left.sym->funcType != FuncIntegral && call->left.sym->funcType != FuncDerivative))
            continue;
        const int expected = table->GetFunctionArgCount(FuncType(call->left.sym->funcType));
        ZCalcNodeArray arguments;
        // Calls with the full number of arguments, or with more than one missing, are passed over,
        // because only the last argument can be supplied here.
        if (ZCalcNodeHelper::FindArgumentNodes(call, arguments) + 1 != expected)
            continue;
        // The last argument hangs on the last argument-list node, or on the call itself.
        ASTNode* holder = call;
        while (holder->right.node && holder->right.node->nodeType == NodeArgumentList)
            holder = holder->right.node;
        ASTNode* last = holder->right.node;
        if (!last)
            continue;
        symbol* s = nullptr;
        // The new name is derived from the last argument if that is a plain reference, otherwise
        // from the first reference found inside it. An argument without any reference gives no
        // name, and the call stays as it is.
        if (last->nodeType == NodeReference) {
            s = last->left.sym;
        } else {
            ZCalcNodeArray references;
            ZCalcNodeHelper::FindDescendantNodes(last, NodeReference, NodeNone, references);
            if (!references.IsEmpty())
                s = references[0]->left.sym;
        }
        symbol* added = s ? NewArgumentSymbol(s) : nullptr;
        if (!added)
            continue;
        ASTNode* list = ZCalcNodeHelper::NewCalcNode(NodeArgumentList, nullptr);
        ASTNode* reference = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
        reference->left.sym = added;
        // For f(a), the call's right side becomes a list of a and the new reference. For f(a, b),
        // b is replaced by a list of b and the new reference, which keeps the chain leaning to the
        // right.
        list->left.node = last;
        list->right.node = reference;
        holder->right.node = list;
        ClearStrings();
        oldNames.append(QString::fromUtf8(s->name));
        newNames.append(QString::fromUtf8(added->name));
        // The tree has gained a reference, so the dependencies are worked out again before the
        // next call is examined.
        mExpression->DetermineDependencies();
        any = true;
    }
    return any;
}

// ---- slot operations ----

ExpressionConfigurationInfo* ZCalcScopedExpression::GetConfigInfo()
{
    return mExpression ? mExpression->GetConfigInfo() : nullptr;
}

const ExpressionResultInfo* ZCalcScopedExpression::GetResultInfo() const
{
    return mExpression ? &mExpression->GetResultInfo() : nullptr;
}

ExperimentUID ZCalcScopedExpression::GetDataSourceID() const
{
    return mExpression ? mExpression->GetCalcDataSourceID() : ExperimentUID();
}

bool ZCalcScopedExpression::GetExpressionName(QString& name, bool delimit)
{
    if (!mExpression || !mExpression->GetRootNode())
        return false;
    // An assigned expression is named by its symbol, in quotes if delimit is set and the symbol
    // asks for them. One without an assignment is named by its own text, which is not quoted.
    symbol* s = mExpression->GetAssignmentSymbol();
    if (s) {
        name = QString::fromUtf8(s->name);
        if (delimit && s->delimiterUse != 0)
            name = QLatin1Char('"') + name + QLatin1Char('"');
        return true;
    }
    GenerateInfixString(name, 0);
    return true;
}

// Only two option combinations are cached, the others are generated on each call. A request served
// through a cache returns 0, even when that cache has just been filled.
int ZCalcScopedExpression::GetExpressionString(QString& text, unsigned options)
{
    if (!mExpression || !mExpression->GetRootNode())
        return 0;
    const unsigned lowBits = options & 0xF;
    QString* cache = nullptr;
    unsigned* cachedWith = nullptr;
    if (lowBits == kHtmlCacheWord) {
        cache = &mHTMLText;
        cachedWith = &mHTMLTextOptions;
    } else if (lowBits == kPlainCacheWord) {
        cache = &mPlainText;
        cachedWith = &mPlainTextOptions;
    }
    if (!cache)
        return Generate(text, options, false);
    // A cache filled for other generator switches must not answer for these.
    if (!cache->isEmpty() && (*cachedWith & kGeneratorBits) != (options & kGeneratorBits))
        return Generate(text, options, true);
    // The options are stored with the text so that later requests can be compared. After 0x8 has
    // filled the plain cache, 0x28 generates its own text and leaves the cached one in place.
    if (cache->isEmpty()) {
        Generate(*cache, options, true);
        *cachedWith = options;
    }
    text = *cache;
    return 0;
}

int ZCalcScopedExpression::Generate(QString& text, unsigned options, bool directionMarks)
{
    text.clear();
    if (!mExpression || !mExpression->GetRootNode())
        return 0;
    // The generator gets a pointer to a local copy, so anything it writes there does not reach the
    // expression's stored result.
    ExpressionResultInfo info = mExpression->GetResultInfo();
    ZCalcStringGenerator generator(mExpression->GetConfiguration(), mExpression->GetRootNode(), &info,
                                   options & 0x1, options & 0x2, options & 0x4, options & 0x10, options & 0x20);
    if (directionMarks)
        generator.SetUseDirectionMarks(mUseDirectionMarks);
    if (mScopeContainer && mScopeContainer->GetOwner())
        generator.SetFunctionInfo(mScopeContainer->GetOwner()->GetFunctionInfo());
    return generator.GenerateInfixString(text);
}

int ZCalcScopedExpression::GenerateInfixString(QString& text, unsigned options)
{
    return Generate(text, options, false);
}

int ZCalcScopedExpression::GenerateMMLString(QString& text, unsigned options, const QString* padWidth)
{
    text.clear();
    if (!mExpression || !mExpression->GetRootNode())
        return 0;
    // With 0x4000 set, the cache is neither read nor written: the text goes straight to the
    // caller, and a cached one stays for requests without that bit.
    const bool fresh = options & 0x4000;
    if (!fresh && !mMMLText.isEmpty()) {
        text = mMMLText;
        return 0;
    }
    ExpressionResultInfo info = mExpression->GetResultInfo();
    ZCalcStringGenerator generator(mExpression->GetConfiguration(), mExpression->GetRootNode(), &info, false, false,
                                   false, false, false);
    if (mScopeContainer && mScopeContainer->GetOwner())
        generator.SetFunctionInfo(mScopeContainer->GetOwner()->GetFunctionInfo());
    QString& out = fresh ? text : mMMLText;
    const int result = generator.GenerateMMLString(out, mExpression->GetCalcDataSourceID(), options, padWidth);
    if (!fresh)
        text = mMMLText;
    return result;
}

void ZCalcScopedExpression::ClearStrings()
{
    // The stored option words can stay, because they are read only while their cache holds text
    // and are set again when it is refilled.
    mPlainText.clear();
    mHTMLText.clear();
    mMMLText.clear();
}

void ZCalcScopedExpression::OnAssignedSymbolChanged()
{
    // Cleared before the event, so a listener that asks for the text gets the new name.
    ClearStrings();
    RaiseChanged(1, false, false);
}

bool ZCalcScopedExpression::EnumerateSymbols(QList<symbol*>& list)
{
    if (!mExpression || !mExpression->GetRootNode())
        return false;
    ZCalcNodeHelper::FindDescendantSymbols(mExpression->GetRootNode(), list);
    return true;
}

ASTNode* ZCalcScopedExpression::GetRootNode() const { return mExpression ? mExpression->GetRootNode() : nullptr; }

ASTNode* ZCalcScopedExpression::SetRootNode(ASTNode* root)
{
    if (!mExpression)
        return nullptr;
    // The old root is fetched before the switch so that it can be handed back; null may also mean
    // that the slot holds no expression.
    ASTNode* previous = mExpression->GetRootNode();
    mExpression->SetRootNode(root);
    return previous;
}

ZCalcSymbolArray* ZCalcScopedExpression::GetDependencies() const
{
    return mExpression ? mExpression->GetDependencies() : nullptr;
}

void ZCalcScopedExpression::GetExpressionDependencies(ZCalcSymbolArray& out) const
{
    if (mExpression)
        mExpression->RetrieveDependencies(out);
    else
        out.ClearSymbols();
}

symbol* ZCalcScopedExpression::GetAssignedSymbol(bool includeBad) const
{
    ASTNode* root = GetRootNode();
    if (!root)
        return nullptr;
    // A failed assignment keeps its symbol in the same place as a good one, but it is returned
    // only on request. The sandbox asks for it, so that broken calculations can be matched by name
    // too.
    if (root->nodeType == NodeAssignment || (includeBad && root->nodeType == NodeBadAssignment))
        return root->left.sym;
    return nullptr;
}

bool ZCalcScopedExpression::IsBadExpression(ExpressionValidity& validity) const
{
    ASTNode* root = GetRootNode();
    if (!root || root->nodeType != NodeBadAssignment)
        return false;
    // A root exists only with an expression, so the expression needs no test of its own here. The
    // output is written only when the answer is true.
    validity = ExpressionValidity(mExpression->GetResultInfo().validity);
    return true;
}

// Part of the expression interface; nothing asks it today.
bool ZCalcScopedExpression::OwnsValidNode() const { return GetRootNode() != nullptr; }

bool ZCalcScopedExpression::OwnsDirectDependency(symbol* sym) const
{
    ASTNode* root = GetRootNode();
    // An assignment keeps its dependencies in the symbol's linked list, so that is searched first;
    // the expression's own array is searched after it.
    if (root && root->nodeType == NodeAssignment && root->left.sym) {
        for (symlist* l = root->left.sym->dependencies; l; l = l->next)
            if (l->sym == sym)
                return true;
    }
    return GetDependencies() && GetDependencies()->ContainsSymbol(sym);
}

bool ZCalcScopedExpression::OwnsUnassignedDependencies() const
{
    ASTNode* root = GetRootNode();
    // Failed assignments count as unassigned here, since only a proper assignment node is
    // excluded. A true answer also guarantees that GetDependencies is not null, and the scope's
    // loops use it without a test.
    return mExpression && (!root || root->nodeType != NodeAssignment) && GetDependencies();
}

bool ZCalcScopedExpression::OwnsFailedAssignment(symbol* sym) const
{
    ASTNode* root = GetRootNode();
    return root && root->nodeType == NodeBadAssignment && root->left.sym == sym;
}

// Takes ownership of the new expression and deletes the old one. The result is the symbol the old
// expression validly defined, or null, and it is returned even if the new expression defines the
// same symbol.
symbol* ZCalcScopedExpression::SetExpression(ZCalcExpression* expression, bool isReversal)
{
    // A slot emptied by RemoveExpression holds no expression and simply takes the new one.
    ZCalcExpression* old = mExpression;
    symbol* released = nullptr;
    ASTNode* root = old ? old->GetRootNode() : nullptr;
    if (root && root->nodeType == NodeAssignment && IsValidExpression(ExpressionValidity(old->GetResultInfo().validity))
        && root->left.sym) {
        released = root->left.sym;
        // The new expression may already define the same symbol; only a stale definition is cleared.
        if (released->definition == root)
            released->definition = nullptr;
    }
    mExpression = expression;
    // Raised after the switch but before the old expression is deleted, so listeners already see
    // the new one while nodes of the old tree still exist.
    RaiseChanged(0, false, isReversal);
    // The symbol's dependency list now belongs to the new definition; keep it when it is shared.
    if (root && root->nodeType == NodeAssignment && root->left.sym && expression && expression->GetRootNode()
        && expression->GetRootNode()->nodeType == NodeAssignment
        && expression->GetRootNode()->left.sym == root->left.sym)
        root->left.sym->definition = expression->GetRootNode();
    // The old root is read in the step above and belongs to this expression, so the deletion has
    // to wait until here.
    delete old;
    ClearStrings();
    return released;
}

bool ZCalcScopedExpression::ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, bool prepare)
{
    return mExpression && mExpression->ValidateExpression(validator, symbols, prepare);
}

bool ZCalcScopedExpression::ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols,
                                               ZCalcSymbolArray* referenced, bool prepare)
{
    return mExpression && mExpression->ValidateExpression(validator, symbols, referenced, prepare);
}

bool ZCalcScopedExpression::UseLoadedValidity(ExpressionValidity validity)
{
    if (!mExpression)
        return false;
    // The validity is taken over as given, without validating the tree and without an event.
    mExpression->ResultInfo().validity = validity;
    return true;
}

bool ZCalcScopedExpression::UseLoadedValidity(ExpressionValidity validity, QChar c)
{
    if (!UseLoadedValidity(validity))
        return false;
    // The character is kept as a one-character error text, which is where GetUnrecognizedCharacter
    // reads it back.
    mExpression->ResultInfo().errorText = QString(c);
    return true;
}

// Nothing stored is changed here; the restoration is left to whoever listens for code 3.
void ZCalcScopedExpression::RestoreExpressionValidity(bool isReversal) { RaiseChanged(3, false, isReversal); }

bool ZCalcScopedExpression::SetConfiguration(const ExpressionConfigurationInfo& config, bool isReversal,
                                             bool& valueChanged)
{
    if (!mExpression)
        return false;
    bool reevaluate = false;
    // Whether a re-evaluation is needed is found out by the expression and passed on with the
    // event. A refused configuration raises no event.
    if (!mExpression->SetConfiguration(config, isReversal, reevaluate, valueChanged))
        return false;
    RaiseChanged(4, reevaluate, isReversal);
    return true;
}

// Part of the expression interface; the expression works its dependencies out itself.
bool ZCalcScopedExpression::DetermineExpressionDependencies()
{
    return mExpression && mExpression->DetermineDependencies();
}

// The result is false on every path, so it tells the caller nothing. With dataSide set, the work
// goes to the data source by its ID, otherwise the value is computed on the spot and announced.
bool ZCalcScopedExpression::ReevaluateExpression(bool dataSide)
{
    if (!mExpression)
        return false;
    if (dataSide) {
        const ExperimentUID id = GetDataSourceID();
        // Without a data source there is no stored data to bring up to date.
        if (id.isNull())
            return false;
        if (IsModelRangeData(mExpression->GetExpressionType(false)))
            ZCalcExpressionHelper::ReevaluateModelRangeExpression(id);
        else
            ZCalcExpressionHelper::ReevaluateMeasurementExpression(id, this);
        return false;
    }
    // Single values: the new value is announced even when it did not change.
    const ZDataValue before(mExpression->GetResultInfo().value);
    mExpression->OnEvaluate();
    const ZDataValue after(mExpression->GetResultInfo().value);
    ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs args(before, after);
    ImmediateCalculationValueChanged.Raise(*this, args);
    return false;
}

// Part of the expression interface; data sources are made through CreateCalcDataSource.
bool ZCalcScopedExpression::CreateExpressionDataSource()
{
    // The answer is whether a data source exists afterwards, so it is also true if there was one
    // before the call.
    if (!mExpression)
        return false;
    if (mExpression->ShouldCreateDataSource())
        mExpression->CreateCalcDataSource(false);
    return !GetDataSourceID().isNull();
}

void ZCalcScopedExpression::RemoveExpression(bool keepDataSource, bool reportKept)
{
    if (!mExpression)
        return;
    // The ID is taken now because the event below is raised when the slot no longer has an
    // expression to ask.
    const ExperimentUID id = mExpression->GetCalcDataSourceID();
    ASTNode* root = mExpression->GetRootNode();
    if (keepDataSource) {
        // A data source that is to survive has to be separated from the expression before that is
        // deleted at the end.
        mExpression->SetCalculationMeasurementExpression(nullptr);
        mExpression->DecoupleDataSource();
    }
    // The symbol outlives the tree, so a definition pointing at this root would dangle. If it
    // already points at another root, it belongs to a newer expression and stays.
    if (root && root->nodeType == NodeAssignment && root->left.sym
        && IsValidExpression(ExpressionValidity(mExpression->GetResultInfo().validity))
        && root->left.sym->definition == root)
        root->left.sym->definition = nullptr;
    ZCalcExpression* old = mExpression;
    // Listeners find the slot already empty when the event arrives, while the old expression is
    // deleted only after they have run.
    mExpression = nullptr;
    ZExpressionRemovedEventArgs args(id, mScopeContainer ? mScopeContainer->GetScopeType() : ScopeType(-1),
                                     reportKept);
    ExpressionRemoved.Raise(*this, args);
    delete old;
    ClearStrings();
}

void ZCalcScopedExpression::DeleteExpression(bool forgetDataSource)
{
    // Unlike RemoveExpression, this leaves the expression object in the slot and raises no event
    // here.
    if (mExpression)
        mExpression->DeleteExpression(forgetDataSource);
    ClearStrings();
}

void ZCalcScopedExpression::InvalidateExpression(symbol* sym, bool keepState, bool isReversal, bool revalidate)
{
    if (!mExpression)
        return;
    mExpression->InvalidateExpression(sym, keepState);
    ClearStrings();
    // The scope asks for this with assigned expressions and leaves it out for those without an
    // assignment. The event comes last, so listeners see the state after validation.
    if (revalidate) {
        ZCalcValidator validator;
        mExpression->ValidateExpression(validator, nullptr, false);
    }
    RaiseChanged(2, false, isReversal);
}

void ZCalcScopedExpression::NotifyMorphedExpression(const ExperimentUID& oldID, PreferredSourceBehavior behavior, bool)
{
    if (!mExpression)
        return;
    // The new ID is read from the expression, so it must already have its new data source when
    // this is called.
    ZExpressionMorphedEventArgs args(oldID, mExpression->GetCalcDataSourceID(), behavior == ReverseChanges);
    ExpressionMorphed.Raise(*this, args);
}

void ZCalcScopedExpression::HandleResultInfoChange(const ExpressionResultInfo& previous)
{
    if (!mExpression)
        return;
    // The expression holds the new result info by now, and the argument is the one from before the
    // change. The texts depend on the result, so they are dropped as well.
    mExpression->HandleResultInfoChange(previous);
    ClearStrings();
    mExpression->SetCalculationMeasurementExpression(this);
}

symbol* ZCalcScopedExpression::NewArgumentSymbol(symbol* sym)
{
    if (!sym || !sym->name || !mScopeContainer)
        return nullptr;
    const QByteArray stem(sym->name);
    QByteArray name;
    // Numbering starts at 2 and takes the first name the scope does not know: x gives x2, or x3 if
    // x2 exists.
    for (int n = 2;; ++n) {
        name = stem + QByteArray::number(n);
        if (!mScopeContainer->LookupSymbol(name.constData()))
            break;
    }
    return mScopeContainer->AddNewSymbol(name.constData());
}

ExpressionValidity ZCalcScopedExpression::RevalidateExpression(ZCalculationSupport::ValidationReason, bool updateTree)
{
    if (!mExpression)
        return ValiditySyntaxError;
    const ExpressionValidity before = ExpressionValidity(mExpression->GetResultInfo().validity);
    // Validation rewrites the tree's evaluation state; the re-evaluation that follows restarts the threads.
    ZCalcExpressionHelper::AbortExpressionEvaluation(mExpression->GetCalcDataSourceID());
    ZCalcValidator validator;
    // The flag lets a caller find out the validity with the validator's tree update switched off.
    validator.SetUpdateTree(updateTree);
    mExpression->ValidateExpression(validator, nullptr, nullptr, false);
    const ExpressionValidity after = ExpressionValidity(mExpression->GetResultInfo().validity);
    // Only a changed validity marks the slot dirty. The position is looked up at this point, and a
    // slot that is not in its container is not reported.
    if (after != before && mScopeContainer) {
        ScopeType scope;
        const int index = GetExpressionIndex(scope);
        if (index >= 0)
            mScopeContainer->AddToDirtyList(index, true);
    }
    return after;
}

bool ZCalcScopedExpression::ShowExpressionDataDiagram(IDiagramScene* scene)
{
    return mExpression && mExpression->ShowExpressionBundleDiagram(scene);
}
