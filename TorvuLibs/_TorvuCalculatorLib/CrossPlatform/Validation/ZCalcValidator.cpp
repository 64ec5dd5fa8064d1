/*
 * Walks an expression tree, works out what kind of result it yields and records an error code,
 * behaviour flags, measurement flags and history, look-ahead and smoothing spans. Validate is the
 * entry: it resets the shared members, treats an assignment at the root itself and hands the rest
 * to RecValidateExpression, which recurses through references, operators, functions and ranges.
 * The walk gathers nodes into arrays the caller supplies, and the two CharacterizeBehavior methods
 * derive further flags from them once the tree has passed. Result types travel up as return values
 * while errors travel through mValidity, so the steps test IsValid between calls. GetResultInfo
 * copies the outcome and belongs after Validate.
 */
#include "Validation/ZCalcValidator.h"

#include "Model/ZCalcExpressionHelper.h"

#include "Language/ZCalcParser.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Repository/IRepository.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeArray.h"
#include "Trees/ZCalcNodeHelper.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace ZCalcParserLib;

namespace {

// Both types mean that the symbol has no usable result yet, so references to it are treated as
// pending rather than wrong.
bool IsUndefinedType(uint32_t type) { return type == SymbolUndefined || type == SymbolNoResult; }

// Point and comma both count, whichever of them is the decimal sign, so "1,234.5" gives 2. The end
// is exclusive, which lets callers count the mantissa alone by passing the position of the
// exponent letter.
int CountSeparators(const char* begin, const char* end)
{
    int n = 0;
    for (const char* p = begin; p < end; ++p)
        if (*p == '.' || *p == ',')
            ++n;
    return n;
}

// The function symbol of a call or of a transform call.
const symbol* CallSymbol(const ASTNode* node)
{
    if (!node)
        return nullptr;
    // A transform node keeps its helper on the left instead of a symbol, so the function symbol
    // has to be asked of the helper.
    if (node->nodeType == NodeTransform)
        return node->left.transform ? node->left.transform->GetFunctionSymbol() : nullptr;
    return node->left.sym;
}

// A helper without a data source ID has no computed data to read, and its node is then validated
// like a plain function call.
bool ReadsInternalDataSource(const ZCalcTransformHelper* helper)
{
    return helper && helper->GetDataSourceID() != ZData::NullDataSourceID;
}

// A missing repository or an unknown measurement counts as not tracking runs, so callers need no
// null checks of their own.
bool DataSetsTrackRuns(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* m = repository ? repository->GetDataMeasurement(id) : nullptr;
    return m && m->DataSetsTrackRuns();
}

// Kinds other than the two tested fall through to the "at least 1" error, so a new integer kind
// needs its own branch here.
ExpressionValidity IntegerKindValidity(ArgType kind)
{
    if (kind == ArgOddInteger)
        return ValidityOddIntegerExpected;
    if (kind == ArgIntegerAtLeast2)
        return ValidityIntegerAtLeast2Expected;
    return ValidityIntegerAtLeast1Expected;
}

} // namespace

// The function table is fetched once, at construction, from the parser that is current then.
// RecValidateFunction tests the pointer before using it.
ZCalcValidator::ZCalcValidator()
{
    if (ZCalcParser* parser = ZCalcParser::CurrentParser())
        mFunctionInfo = parser->GetFunctionInfo();
}

// Derives the expected result from the data source symbol linked to the assigned one. Symbols of
// other types leave an earlier expectation in place, and Validate does not reset it either, so it
// holds until something else sets it.
void ZCalcValidator::SetExpectedResultTypePerCorrespondingSymbol(const symbol* sym)
{
    if (!sym || !sym->isDataSource)
        return;
    if (sym->type == SymbolTrialParameter)
        mExpectedResultType = ResultAssignedTrialParameterValue;
    else if (sym->type == SymbolRunParameter)
        mExpectedResultType = ResultAssignedRunParameterValue;
}

void ZCalcValidator::Fail(ExpressionValidity validity)
{
    // Only the first error counts.
    if (IsValid())
        mValidity = validity;
}

// With mUpdateTree off, the walk leaves the evaluation states in the tree untouched and still
// collects flags, spans and errors.
void ZCalcValidator::SetState(ASTNode* node, EvalState state)
{
    if (mUpdateTree && node)
        node->evalState = state;
}

// The symbol against which circular references are tested. It can be null, when nothing is
// assigned or the assigned symbol has no link; ValidateSymbolNode then skips its cycle tests.
symbol* ZCalcValidator::ComparisonSymbol() const
{
    if (mUseCorrespondingSymbol && mAssignedSymbol)
        return mAssignedSymbol->link;
    return mAssignedSymbol;
}

// The tests run from the widest kind to the narrowest, so the wider operand decides: a multi-value
// and a single value give a multi-value, a run and a trial parameter give a run parameter. A
// missing result on one side is hidden by a wider kind on the other, but together with a single
// value it yields ResultNone.
ResultType ZCalcValidator::DetermineResultType(ResultType a, ResultType b)
{
    if (a == ResultMultiValue || b == ResultMultiValue)
        return ResultMultiValue;
    if (a == ResultRunParameterValue || b == ResultRunParameterValue)
        return ResultRunParameterValue;
    if (a == ResultTrialParameterValue || b == ResultTrialParameterValue)
        return ResultTrialParameterValue;
    if (a != ResultNone && b != ResultNone)
        return ResultSingleValue;
    return ResultNone;
}

EvaluationState ZCalcValidator::DetermineEvaluationState(EvaluationState a, EvaluationState b)
{
    return CombineEvaluationStates(a, b);
}

// Argument lists nest as pairs, so the leaves are counted: a list holding the list (a, b) and c
// gives 2 + 1 = 3. A null node counts as no argument, and a lone argument without a list node as
// one.
int ZCalcValidator::RecNumArguments(const ASTNode* node)
{
    if (!node)
        return 0;
    if (node->nodeType != NodeArgumentList)
        return 1;
    return RecNumArguments(node->left.node) + RecNumArguments(node->right.node);
}

// Keeps the maximum over the whole expression. The return value tells whether the span grew; an
// equal span does not count.
bool ZCalcValidator::ConsiderForLargestSpan(uint64_t span)
{
    if (span <= mLargestSmoothingSpan)
        return false;
    mLargestSmoothingSpan = span;
    return true;
}

// Works in a fixed order: reset, walk, check against the expected type, then derive flags from the
// collected nodes. The four arrays belong to the caller, may each be null, and stay referenced by
// the members after the return. With a null root the method leaves before it stores or clears
// them.
void ZCalcValidator::Validate(ASTNode* root, ZCalcNodeArray* measurementNodes, ZCalcNodeArray* transformFunctionNodes,
                              ZCalcNodeArray* transformNodes, ZCalcSymbolArray* undefinedSymbols)
{
    mFlags = mMeasurementFlags = 0;
    mResultType = ResultNone;
    mValidity = ValidExpression;
    mLargestSmoothingSpan = mHistorySpan = mLookAheadSpan = 0;
    mErrorNode = nullptr;
    // Argument positions count up from 0, so this value stands for "no argument failed".
    mErrorArgumentIndex = 0xFFFFFFFFu;
    if (!root) {
        mValidity = ValidityNoExpression;
        return;
    }
    mMeasurementNodes = measurementNodes;
    mTransformFunctionNodes = transformFunctionNodes;
    mTransformNodes = transformNodes;
    mUndefinedSymbols = undefinedSymbols;
    if (mMeasurementNodes)
        mMeasurementNodes->ClearNodes();
    if (mTransformFunctionNodes)
        mTransformFunctionNodes->ClearNodes();
    if (mTransformNodes)
        mTransformNodes->ClearNodes();
    if (mUndefinedSymbols)
        mUndefinedSymbols->ClearSymbols();

    // Kept in step with mResultType: one describes the expression, the other becomes the type of
    // the assigned symbol.
    SymbolType newType = SymbolNoResult;
    if (root->nodeType == NodeAssignment) {
        mAssignedSymbol = root->left.sym;
        // The expectation comes from the linked data source, so assigning to a run or trial
        // parameter demands a matching result below.
        if (mAssignedSymbol && mAssignedSymbol->link && mAssignedSymbol->link->isDataSource)
            SetExpectedResultTypePerCorrespondingSymbol(mAssignedSymbol->link);
        // Global symbols and experimental constants cannot be assigned to. For them the right side
        // is not walked at all, so the result stays ResultNone and the node arrays stay empty.
        bool readOnly = mAssignedSymbol && mAssignedSymbol->scope == ScopeGlobal;
        if (mAssignedSymbol && mAssignedSymbol->isDataSource) {
            ZData::IRepository* repository = ZData::Repository();
            ZData::IDataSource* source = repository ? repository->GetDataSource(mAssignedSymbol->dataSourceId) : nullptr;
            if (source && source->GetDataSourceType() == ZData::DataSourceType::ExperimentalConstant)
                readOnly = true;
        }
        if (readOnly) {
            Fail(ValidityReadOnlyAssignment);
            SetState(root, EvalInvalid);
        } else {
            EvalState state = EvalUnevaluated;
            const Result rhs = RecValidateExpression(root->right.node, state);
            // Translates the plain result into its "assigned" form, which is the form that
            // mExpectedResultType uses in the comparison further down.
            switch (rhs) {
            case ResultSingleValue:
                mResultType = ResultAssignedSingleValue;
                newType = SymbolSingleValue;
                break;
            case ResultMultiValue:
                mResultType = ResultAssignedMultiValue;
                newType = SymbolMeasurement;
                break;
            case ResultModelRange:
                mResultType = ResultAssignedModelRange;
                newType = SymbolModelRange;
                break;
            case ResultRunParameterValue:
                mResultType = ResultAssignedRunParameterValue;
                newType = SymbolRunParameter;
                break;
            case ResultTrialParameterValue:
                // A trial value is accepted where a run parameter is expected. Without this
                // widening, the comparison with the expected type would reject it with
                // ValidityRunParameterExpected.
                mResultType = mExpectedResultType == ResultAssignedRunParameterValue
                    ? ResultAssignedRunParameterValue
                    : ResultAssignedTrialParameterValue;
                newType = SymbolTrialParameter;
                break;
            default:
                // SymbolNoResult makes the assigned symbol count as undefined, so other
                // expressions that refer to it become pending.
                mResultType = ResultNone;
                newType = SymbolNoResult;
                break;
            }
            // The recursion marks the right side only, so the assignment node needs its state set
            // here.
            SetState(root, state);
            if (mUpdateTree && mAssignedSymbol)
                mAssignedSymbol->type = newType;
        }
    } else {
        EvalState state = EvalUnevaluated;
        mResultType = RecValidateExpression(root, state);
    }

    // Runs only while the expression is valid, so that a mismatch caused by an earlier error does
    // not replace that error.
    if (mExpectedResultType != ResultNone && IsValid() && mResultType != mExpectedResultType) {
        if (mExpectedResultType == ResultAssignedTrialParameterValue)
            mValidity = ValidityTrialParameterExpected;
        else if (mExpectedResultType == ResultAssignedRunParameterValue)
            mValidity = ValidityRunParameterExpected;
        else
            mValidity = ValidityResultTypeMismatch;
    }

    // The flags drawn from the collected nodes make sense only for a tree that passed. The
    // measurement step can still fail the expression itself, when data sets are ambiguous.
    if (IsValid()) {
        if (OwnsMultipleMeasurements(mMeasurementNodes, mTransformNodes))
            mMeasurementFlags |= 0x10;
        if (root->nodeType == NodeReference)
            mFlags |= 0x4;
        // Copied before the characterizing calls, so that the bit 0x400000 they may add does not
        // stop the refinement of the symbol type below.
        const uint64_t flagsBefore = mFlags;
        CharacterizeBehaviorFromMeasurements(mMeasurementNodes);
        CharacterizeBehaviorFromTransforms(mTransformNodes);
        if (root->nodeType == NodeAssignment) {
            mFlags |= 0x1;
            // Narrows the general measurement type by what the expression reads. The order of the
            // tests decides for mixtures: a sensor and a time measurement give 0x3 | 0x5 = 0x7 and
            // become a sensor measurement, while a calculated one among them sets 0x20 and wins
            // over both.
            if (newType == SymbolMeasurement && !(flagsBefore & 0x400000) && mAssignedSymbol) {
                SymbolType t = SymbolMeasurement;
                if (mMeasurementFlags & 0x20)
                    t = SymbolCalculatedMeasurement;
                else if (mMeasurementFlags & 0x2)
                    t = SymbolSensorMeasurement;
                else if (mMeasurementFlags & 0x4)
                    t = SymbolTimeMeasurement;
                else if (mMeasurementFlags & 0x8)
                    t = SymbolModelRange;
                else if (mMeasurementFlags & 0x80)
                    t = SymbolUserEnteredMeasurement;
                if (mUpdateTree)
                    mAssignedSymbol->type = t;
            }
        }
    } else if (mMeasurementNodes && !mMeasurementNodes->IsEmpty()) {
        // A failed expression still reports that it refers to measurements, but not of which kind.
        mMeasurementFlags |= 0x1;
    }
    // Must come last, because it copies the finished low byte into bits 16 to 23: 0x23 becomes
    // 0x230023. UsesAnyMeasurement tests the copy, OwnsAnyMeasurement the low byte, and
    // CharacterizeBehaviorFromTransforms reads the copy back from a nested transform's helper.
    mMeasurementFlags |= (mMeasurementFlags & 0xFF) << 16;
}

// The value is set to 0.0, since validation computes none. The error text is written only if a
// function call was recorded as the error node; otherwise info.errorText keeps what the caller had
// in it.
void ZCalcValidator::GetResultInfo(ExpressionResultInfo& info) const
{
    info.flags = mFlags;
    info.flags2 = mMeasurementFlags;
    info.smoothingSpan = mLargestSmoothingSpan;
    info.historySpan = mHistorySpan;
    info.lookaheadSpan = mLookAheadSpan;
    info.validity = mValidity;
    info.resultType = mResultType;
    info.value = 0.0;
    // The text is a single character whose code is the function type, cut to 16 bits, and not a
    // readable function name.
    if (const symbol* function = CallSymbol(mErrorNode))
        info.errorText = QString(QChar(ushort(function->funcType)));
}

// Dispatches on the node type and returns the kind of result, with the evaluation state in the out
// parameter. An error is to be read from IsValid and not from the return value, as several failing
// branches still return a result type. Most branches meet at the end, where the state is written
// into the node.
ResultType ZCalcValidator::RecValidateExpression(ASTNode* node, EvalState& state)
{
    state = EvalUnevaluated;
    if (!node) {
        Fail(ValiditySyntaxError);
        return ResultNone;
    }
    const NodeType type = NodeType(node->nodeType);
    Result result = ResultNone;
    if (type == NodeNumber || type == NodeDegreeNumber) {
        // A malformed number still counts as a single value, so the type logic above it goes on
        // unchanged; the failure is in mValidity and in the state.
        if (!ValidateNumberNode(node))
            state = EvalInvalid;
        result = ResultSingleValue;
    } else if (type == NodeReference) {
        result = ValidateSymbolNode(node, state);
    } else if (IsBinaryOperation(type)) {
        EvalState ls = EvalUnevaluated, rs = EvalUnevaluated;
        Result lr = ResultNone, rr = ResultNone;
        if (node->left.node)
            lr = RecValidateExpression(node->left.node, ls);
        else
            Fail(ValiditySyntaxError);
        // The right operand is visited only if the left one passed, so the leftmost error is the
        // one reported.
        if (IsValid()) {
            if (node->right.node)
                rr = RecValidateExpression(node->right.node, rs);
            else
                Fail(ValiditySyntaxError);
        }
        // Leaves without touching this node's own state; the operand that failed has been marked
        // by its own call.
        if (!IsValid())
            return ResultNone;
        result = DetermineResultType(lr, rr);
        state = DetermineEvaluationState(ls, rs);
    } else if (IsUnaryOperation(type)) {
        if (node->left.node)
            result = RecValidateExpression(node->left.node, state);
    } else if (type == NodeFunctionCall) {
        // A call without a symbol is passed on as FuncUnknown, so the lookup in the function table
        // decides what becomes of it.
        result = RecValidateFunction(node, FuncType(node->left.sym ? node->left.sym->funcType : uint32_t(FuncUnknown)), state);
    } else if (type == NodeTransform) {
        result = ValidateTransformNode(node, state);
    } else if (type == NodeUserFunctionCall) {
        // A built-in function called as a user function matches no number of arguments.
        const symbol* function = node->left.sym;
        const bool builtIn = function && !HoldsUserFunctionFields(function);
        int params = 0;
        // The dependencies list is read only for symbols that hold user function fields; there its
        // length is the number of parameters. A function with two entries called with three
        // arguments fails with ValidityWrongArgumentCount.
        for (symlist* l = HoldsUserFunctionFields(function) ? function->dependencies : nullptr; l; l = l->next)
            ++params;
        if (builtIn || RecNumArguments(node->right.node) != params) {
            Fail(ValidityWrongArgumentCount);
            state = EvalInvalid;
        }
        result = ResultSingleValue;
    } else if (type == NodeFunctionDefinition) {
        // A definition is as valid as its body, which hangs on the right.
        result = RecValidateExpression(node->right.node, state);
    } else if (type == NodeAssignment) {
        // Validate handles an assignment at the root without coming here, so one that arrives in
        // the recursion is nested in another expression.
        Fail(ValidityIllegalAssignment);
        state = EvalInvalid;
    } else if (type == NodeExpressionText) {
        Fail(ValiditySyntaxError);
        state = EvalInvalid;
    } else if (type == NodeBadAssignment) {
        Fail(ValidityMisplacedAssignment);
        state = EvalInvalid;
    } else if (type == NodeModelRange) {
        const bool passed = ValidateModelRange(node);
        // Depends on the range errors lying next to each other in the enumeration, from
        // ValidityRangeCountNotInteger to ValidityMisplacedModelRange. A faulty range with such a
        // code still returns ResultModelRange, so an assigned symbol keeps the model range type.
        // The early return skips SetState because ValidateModelRange has marked the node already.
        const bool rangeCode = mValidity >= ValidityRangeCountNotInteger && mValidity <= ValidityMisplacedModelRange;
        return (passed || rangeCode) ? ResultModelRange : ResultNone;
    } else if (type == NodeRangeBounds) {
        // The bounds and the form are needed by ValidateModelRange only; here they are dropped and
        // just the verdict counts.
        double b = 0, e = 0;
        int form = 0;
        const bool passed = ValidateValueRange(node, b, e, form);
        state = passed ? EvalUnevaluated : EvalInvalid;
        result = passed ? ResultModelRange : ResultNone;
    }
    SetState(node, state);
    return result;
}

// Has two modes. Before transforms are resolved, or without an internal data source, the node goes
// through RecValidateFunction with its arguments; afterwards the arguments are not visited and the
// node is typed by the data it produced.
ResultType ZCalcValidator::ValidateTransformNode(ASTNode* node, EvalState& state)
{
    ZCalcTransformHelper* helper = node->left.transform;
    if (!(mTransformsResolved && ReadsInternalDataSource(helper))) {
        const symbol* function = CallSymbol(node);
        return RecValidateFunction(node, FuncType(function ? function->funcType : uint32_t(FuncUnknown)), state);
    }
    // The nested transform is computed into its internal data source and read as data.
    if (mTransformNodes)
        mTransformNodes->AddNode(node);
    if (!ZCalcFunctionInfo::ConvertsToSingletonValue(unsigned(helper->GetFunctionType())))
        return ResultMultiValue;
    const symbol* source = nullptr;
    if (ZCalcParser* parser = ZCalcParser::CurrentParser())
        if (ZCalcContainerManager* manager = parser->GetContainerManager())
            source = manager->FindDataSource(helper->GetDataSourceID());
    // A source that is not found, or that holds many values, is taken as one value per run.
    if (!source || IsMultiValueData(SymbolType(source->type)))
        return ResultRunParameterValue;
    if (source->type == SymbolRunParameter)
        return ResultRunParameterValue;
    if (source->type == SymbolTrialParameter)
        return ResultTrialParameterValue;
    return ResultNone;
}

// The order of the checks matters: an unusable symbol, a direct self-reference, an undefined link,
// an undefined symbol, an indirect cycle, and only then the type. A symbol inside a cycle may well
// be undefined too, so the undefined branches look for a cycle before they settle for pending.
ResultType ZCalcValidator::ValidateSymbolNode(ASTNode* node, EvalState& state)
{
    symbol* s = node->left.sym;
    if (!s || s->type == SymbolBeingInvalidated) {
        Fail(ValidityInvalidSymbol);
        state = EvalInvalid;
        return ResultNone;
    }
    symbol* comparison = ComparisonSymbol();
    // The link is compared as well, so a data source symbol that stands for the assigned symbol
    // counts as a reference to itself.
    if (comparison && (s == comparison || s->link == comparison)) {
        Fail(ValidityCircularReference);
        state = EvalInvalid;
        return ResultNone;
    }
    // Here the data source symbol itself has a type but the symbol behind it has none. Unlike the
    // next case, nothing is added to mUndefinedSymbols.
    if (s->isDataSource && s->link && IsUndefinedType(s->link->type)) {
        Fail(ValidPendingSymbol);
        if (comparison && ZCalcNodeHelper::SymbolDependsOnSymbol(s->link, comparison, false)) {
            Fail(ValidityCircularReference);
            // Replaces the pending code directly, since a cycle does not resolve itself when more
            // symbols become defined.
            if (mValidity == ValidPendingSymbol)
                mValidity = ValidityCircularReference;
            state = EvalInvalid;
        } else {
            state = EvalPending;
        }
        return ResultNone;
    }
    // The symbol is noted for the caller, and the reference stays pending unless the symbol leads
    // back to the assigned one.
    if (IsUndefinedType(s->type)) {
        Fail(ValidPendingSymbol);
        if (mUndefinedSymbols)
            mUndefinedSymbols->AddSymbol(s);
        if (comparison && ZCalcNodeHelper::SymbolDependsOnSymbol(s, comparison, false)) {
            if (mValidity == ValidPendingSymbol)
                mValidity = ValidityCircularReference;
            state = EvalInvalid;
        } else {
            state = EvalPending;
        }
        return ResultNone;
    }
    // Dependencies are followed from the linked symbol where there is one, since a data source
    // symbol stands in for it.
    symbol* target = (s->isDataSource && s->link) ? s->link : s;
    if (comparison && ZCalcNodeHelper::SymbolDependsOnSymbol(target, comparison, false)) {
        // An error found earlier is kept; a valid or pending verdict gives way to the cycle.
        if (IsValidExpression(mValidity))
            mValidity = ValidityCircularReference;
        state = EvalInvalid;
        return ResultNone;
    }
    Result result;
    if (IsSingleValueData(SymbolType(s->type))) {
        result = ResultSingleValue;
    } else {
        // Single values pass regardless of this setting; it bars measurements as well as run and
        // trial parameters.
        if (!mAllowMultiValueReferences) {
            Fail(ValidityMultipleValuesNotAllowed);
            state = EvalInvalid;
            return ResultNone;
        }
        result = s->type == SymbolRunParameter ? ResultRunParameterValue
            : s->type == SymbolTrialParameter  ? ResultTrialParameterValue
                                               : ResultMultiValue;
        // Run and trial parameters are listed along with measurements, since everything that is
        // not a single value reaches this point.
        if (mMeasurementNodes)
            mMeasurementNodes->AddNode(node);
    }
    // A reference carries its unit on the right, and the unit may carry a data set in turn. A
    // unitType of -1 means that no unit is given. Single values pass here too, so 0x200000 can be
    // set while the measurement list is empty; CharacterizeBehaviorFromMeasurements provides for
    // that.
    if (ASTNode* unit = node->right.node) {
        if (unit->nodeType == NodeUnit) {
            if (unit->left.unitType != -1)
                mFlags |= 0x100000;
            if (unit->right.node && unit->right.node->nodeType == NodeDataSet)
                mFlags |= 0x200000;
        }
    }
    return result;
}

// Checks a call in stages: function type, number of arguments, each argument, then the result
// type. Flags are added before the arguments are checked, so a failed call may leave its flags
// set.
ResultType ZCalcValidator::RecValidateFunction(ASTNode* node, FuncType type, EvalState& state)
{
    // The type expected of the whole expression can change which function is meant, so the table
    // lookup has to use the adjusted type.
    type = ZCalcNodeHelper::GetEffectiveFunctionType(node, type, mExpectedResultType);
    if (type >= FuncOutputSwitch && type <= FuncOutputState) {
        // Turns the function type into an error code by subtraction. The output functions and
        // their error codes must therefore keep the same order and stay 16 apart in the two
        // enumerations.
        Fail(ExpressionValidity(type - 16));
        mErrorNode = node;
        state = EvalInvalid;
        return ResultNone;
    }
    if (!mFunctionInfo)
        return ResultNone;
    const unsigned row = mFunctionInfo->GetFunctionIndex(type);
    // A function that the table does not list gives ResultNone without an error being recorded
    // here.
    if (row >= mFunctionInfo->GetNumFunctions()) {
        state = EvalUnevaluated;
        return ResultNone;
    }
    // Bits 0x200, 0x400 and 0x800 are those that RequiresHistory tests. The running statistic,
    // stateful filter, history and data span kinds each set one of them, whereas a point filter
    // sets 0x40000 alone and needs no history.
    switch (mFunctionInfo->GetProcessingType(row)) {
    case ProcRunningStatistic: mFlags |= 0x2000200; break;
    case ProcHistory:
        mFlags |= 0x1400;
        if (type == FuncPrevious || type == FuncDiff)
            mFlags |= 0x19400;
        else if (type == FuncIntegral)
            mFlags |= 0x3400;
        break;
    case ProcPointFilter: mFlags |= 0x40000; break;
    case ProcStatefulFilter: mFlags |= 0x40200; break;
    case ProcHistoryFilter: mFlags |= 0x41400; break;
    case ProcDataSpan: mFlags |= 0x800; break;
    case ProcSingleValue: mFlags |= 0x80000; break;
    default: break;
    }
    const ArgType resultKind = mFunctionInfo->GetFunctionReturnType(row);
    const unsigned argCount = mFunctionInfo->GetFunctionArgCount(row);
    // A call without arguments is settled by the table alone: the declared return kind gives the
    // result, as there is nothing to derive it from.
    if (!node->right.node) {
        if (argCount != 0) {
            Fail(ValidityWrongArgumentCount);
            mErrorNode = node;
            state = EvalInvalid;
            return ResultNone;
        }
        if (resultKind == ArgNumber)
            return ResultSingleValue;
        if (resultKind == ArgMeasurement || resultKind == ArgNumberOrMeasurement || resultKind == ArgMeasurementRef)
            return ResultMultiValue;
        return ResultNone;
    }
    if (unsigned(ZCalcNodeHelper::DetermineNumArgumentNodes(node)) != argCount) {
        Fail(ValidityWrongArgumentCount);
        mErrorNode = node;
        state = EvalInvalid;
        return ResultNone;
    }
    // Counts the accepted arguments and serves as the position of the next one, so it picks the
    // expected kind from the table row.
    unsigned passed = 0;
    double lastLiteral = 0.0;
    bool referredUndefined = false;
    EvalState argState = EvalUnevaluated;
    Result argResult = RecValidateArguments(node->right.node, row, passed, lastLiteral, referredUndefined, argState);
    if (!IsValid()) {
        // While the recursion unwinds, each enclosing call writes its own node here, so with
        // nested calls the outermost one is reported.
        mErrorNode = node;
        state = EvalInvalid;
        return ResultNone;
    }
    if (passed < argCount) {
        Fail(ValidityWrongArgumentCount);
        mErrorNode = node;
        state = EvalInvalid;
        return ResultNone;
    }
    Result result = argResult;
    // A declared number hides the argument types. A declared measurement stays a run parameter if
    // the arguments were one. For other return kinds the combined argument type passes through.
    if (resultKind == ArgNumber)
        result = ResultSingleValue;
    else if (resultKind == ArgMeasurement)
        result = argResult == ResultRunParameterValue ? ResultRunParameterValue : ResultMultiValue;
    if (mFunctionInfo->RequiresTransform(row)) {
        // The last literal argument is the span in points; zero or a negative literal counts as no
        // span.
        const uint64_t n = lastLiteral > 0 ? uint64_t(lastLiteral) : 0;
        if (type == FuncPrevious) {
            mHistorySpan = qMax(mHistorySpan, n);
        } else if (type == FuncDerivative) {
            // Splits the window around the current point. With n = 5, half is 2: two points back
            // and two ahead. With n = 6 it is (6 - 2) / 2 = 2 as well, but 0x2000 is set in
            // addition. With n = 2 half stays 0 and neither span grows.
            uint64_t half = 0;
            if (n == 2) {
                mFlags |= 0x2000;
            } else if (n % 2 == 1) {
                mFlags |= 0x30000;
                half = (n - 1) / 2;
            } else {
                mFlags |= 0x32000;
                half = (n - 2) / 2;
            }
            // The spans keep the largest need of any single call; those of nested calls are not
            // added up.
            mHistorySpan = qMax(mHistorySpan, half);
            mLookAheadSpan = qMax(mLookAheadSpan, half);
        } else if (mFunctionInfo->GetProcessingType(row) == ProcDataSpan) {
            ConsiderForLargestSpan(n);
        }
        // Collects calls that still need a transform; a node that already is a transform is left
        // out.
        if (node->nodeType != NodeTransform && mTransformFunctionNodes)
            mTransformFunctionNodes->AddNode(node);
        // Such a function reduces its data to one value, and the expected type decides for what. A
        // multi-value argument becomes a run parameter value if one is expected and stays
        // multi-value otherwise; a run parameter argument becomes a trial value if that is
        // expected.
        if (ZCalcFunctionInfo::ConvertsToSingletonValue(type)) {
            mFlags |= 0x80000;
            if (argResult == ResultRunParameterValue)
                result = mExpectedResultType == ResultAssignedTrialParameterValue ? ResultTrialParameterValue
                                                                                  : ResultRunParameterValue;
            else if (argResult == ResultMultiValue)
                result = mExpectedResultType == ResultAssignedRunParameterValue ? ResultRunParameterValue
                                                                                : ResultMultiValue;
        }
        mFlags |= 0x100;
        state = referredUndefined ? EvalPending : EvalUnevaluated;
        return result;
    }
    if (type == FuncSin || type == FuncCos || type == FuncTan) {
        // A degree literal states its own angle unit, so the flag stays clear for it. It must be
        // the direct argument: one inside parentheses has another node type and sets the flag, as
        // does any inverse function.
        if (node->right.node->nodeType != NodeDegreeNumber)
            mFlags |= 0x8;
    } else if (type == FuncArcSin || type == FuncArcCos || type == FuncArcTan) {
        mFlags |= 0x8;
    }
    state = referredUndefined ? EvalPending : EvalUnevaluated;
    return result;
}

// Walks the nested list from left to right. The position, the last literal and the undefined mark
// are shared by reference across the recursion, so the left side has to be finished before the
// right side starts.
ResultType ZCalcValidator::RecValidateArguments(ASTNode* node, unsigned row, unsigned& position, double& lastLiteral,
                                                bool& referredUndefined, EvalState& state)
{
    if (node && node->nodeType == NodeArgumentList) {
        EvalState ls = EvalUnevaluated, rs = EvalUnevaluated;
        const Result lr = RecValidateArguments(node->left.node, row, position, lastLiteral, referredUndefined, ls);
        Result rr = ResultNone;
        // When undefined symbols are being collected, the walk goes on past an error so that later
        // arguments can still add theirs.
        if (IsValid() || mUndefinedSymbols) {
            if (!node->right.node) {
                Fail(ValiditySyntaxError);
                state = EvalInvalid;
                return ResultNone;
            }
            rr = RecValidateArguments(node->right.node, row, position, lastLiteral, referredUndefined, rs);
        }
        state = DetermineEvaluationState(ls, rs);
        return DetermineResultType(lr, rr);
    }
    bool passed = false;
    const bool wasValid = IsValid();
    const Result result = ValidateArgument(node, row, position, lastLiteral, referredUndefined, state, passed);
    // The position moves on only after an accepted argument. One that was refused without an error
    // being recorded is marked invalid here, and the caller sees too few accepted arguments.
    if (passed)
        ++position;
    else if (wasValid && IsValid())
        state = EvalInvalid;
    SetState(node, state);
    if (state == EvalPending)
        referredUndefined = true;
    return result;
}

// Tests one argument against the kind the table gives for its position. The parameter passed is
// the verdict; the return value is the argument's result type and may be ResultNone for an
// accepted argument that is still undefined.
ResultType ZCalcValidator::ValidateArgument(ASTNode* node, unsigned row, unsigned position, double& lastLiteral,
                                            bool& referredUndefined, EvalState& state, bool& passed)
{
    passed = false;
    const ArgType kind = mFunctionInfo->GetFunctionArgType(row, position);
    const unsigned argCount = mFunctionInfo->GetFunctionArgCount(row);
    // Records the first error with its position and expected kind, for ReportErrors. A position
    // beyond the table's count is reported as a wrong number of arguments, whatever error the
    // caller names.
    auto failArgument = [&](ExpressionValidity validity) {
        if (IsValid()) {
            mValidity = position >= argCount ? ValidityWrongArgumentCount : validity;
            mErrorArgumentIndex = position;
            mExpectedArgType = kind;
        }
        state = EvalInvalid;
    };
    switch (kind) {
    case ArgNumber:
    case ArgMeasurement:
    case ArgNumberOrMeasurement: {
        const ExpressionValidity before = mValidity;
        const Result r = RecValidateExpression(node, state);
        if (!IsValid())
            return ResultNone;
        // The argument counts as undefined if it says so itself, or if the expression turned
        // pending while it was checked; the code saved beforehand tells the latter from an earlier
        // argument's pending symbol.
        const bool undefinedArgument = state == EvalPending || (before == ValidExpression && mValidity == ValidPendingSymbol);
        bool accepts = false;
        // A trial parameter value passes neither as a number nor as a measurement, only where both
        // are allowed.
        if (kind == ArgNumber)
            accepts = r == ResultSingleValue;
        else if (kind == ArgMeasurement)
            accepts = r == ResultMultiValue || r == ResultRunParameterValue;
        else
            accepts = r != ResultNone;
        if (accepts) {
            passed = true;
            return kind == ArgNumber ? ResultSingleValue : r;
        }
        // The type of an undefined argument is not known yet, so it is let through and the call
        // becomes pending instead of wrong.
        if (undefinedArgument) {
            referredUndefined = true;
            passed = true;
            return r;
        }
        failArgument(kind == ArgNumber ? ValidityNumberExpected
                     : kind == ArgMeasurement ? ValidityMeasurementExpected
                                              : ValidityBadArgument);
        return ResultNone;
    }
    case ArgNumberLiteral: {
        double value = 0.0;
        if (!RecValidateNumberArgument(node, value)) {
            failArgument(ValidityNumberLiteralExpected);
            return ResultNone;
        }
        // RecValidateNumberArgument returns true for a malformed literal as well and leaves the
        // error in mValidity, hence this second test.
        if (!IsValid()) {
            state = EvalInvalid;
            return ResultNone;
        }
        // Handed back to RecValidateFunction as the span; if a call has several literals, the last
        // one counts.
        lastLiteral = value;
        passed = true;
        return ResultSingleValue;
    }
    case ArgIntegerAtLeast1:
    case ArgIntegerAtLeast2:
    case ArgOddInteger: {
        double value = 0.0;
        const ExpressionValidity before = mValidity;
        if (!RecValidateIntegerArgument(node, kind, value)) {
            // Adds the general error for the kind only if the helper has not recorded a more
            // precise one, such as a missing mantissa.
            if (IsValid() || mValidity == before)
                failArgument(IntegerKindValidity(kind));
            state = EvalInvalid;
            return ResultNone;
        }
        // An odd integer must be at least 5: 7 passes, 6 fails as even and 3 as too small. Negated
        // literals arrive with their sign and fail the minimum.
        const double minimum = kind == ArgOddInteger ? 5.0 : (kind == ArgIntegerAtLeast2 ? 2.0 : 1.0);
        const bool odd = kind != ArgOddInteger || (long long)(std::trunc(value)) % 2 != 0;
        if (value < minimum || !odd) {
            Fail(IntegerKindValidity(kind));
            state = EvalInvalid;
            return ResultNone;
        }
        lastLiteral = value;
        passed = true;
        return ResultSingleValue;
    }
    case ArgMeasurementRef: {
        // Parentheses are looked through, but beneath them must stand a bare reference; an
        // expression such as x + 1 is refused even if it yields a measurement.
        ASTNode* ref = node;
        while (ref && ref->nodeType == NodeParentheses)
            ref = ref->left.node;
        if (ref && ref->nodeType == NodeReference && ref->left.sym) {
            symbol* s = ref->left.sym;
            if (IsUndefinedType(s->type)) {
                Fail(ValidPendingSymbol);
                if (mUndefinedSymbols)
                    mUndefinedSymbols->AddSymbol(s);
                state = EvalPending;
                referredUndefined = true;
                passed = true;
                return ResultMultiValue;
            }
            if (IsMultiValueData(SymbolType(s->type))) {
                // Adds the reference itself and not the parentheses around it, since readers of
                // the list take the symbol from the node's left side.
                if (mMeasurementNodes)
                    mMeasurementNodes->AddNode(ref);
                passed = true;
                return ResultMultiValue;
            }
        }
        failArgument(ValidityMeasurementReferenceExpected);
        return ResultNone;
    }
    default:
        failArgument(ValidityBadArgument);
        return ResultNone;
    }
}

// Accepts literals with signs and parentheses and works out the signed value, so -(-3) gives 3.
// False means "not a literal"; a malformed literal returns true and shows up in mValidity.
bool ZCalcValidator::RecValidateNumberArgument(ASTNode* node, double& value)
{
    if (!node)
        return false;
    switch (node->nodeType) {
    case NodeNumber:
    case NodeDegreeNumber:
        ValidateNumberNode(node);
        value = node->left.number;
        return true;
    case NodeUnaryPlus:
    case NodeParentheses:
        return RecValidateNumberArgument(node->left.node, value);
    case NodeNegate:
        if (!RecValidateNumberArgument(node->left.node, value))
            return false;
        value = -value;
        return true;
    case NodeInfinity:
        value = node->left.sign < 0 ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
        return true;
    default:
        return false;
    }
}

// Stricter than the number variant: malformed text returns false, and degree numbers are refused.
// The minimum and oddness are left to the caller, because a sign further up can still change the
// value.
bool ZCalcValidator::RecValidateIntegerArgument(ASTNode* node, ArgType kind, double& value)
{
    if (!node)
        return false;
    switch (node->nodeType) {
    case NodeNumber:
        if (!ValidateIntegerNode(node, kind))
            return false;
        value = node->left.number;
        return true;
    case NodeUnaryPlus:
    case NodeParentheses:
        return RecValidateIntegerArgument(node->left.node, kind, value);
    case NodeNegate:
        if (!RecValidateIntegerArgument(node->left.node, kind, value))
            return false;
        value = -value;
        return true;
    case NodeInfinity:
        // Infinity is a literal but no integer, so the error for the kind is recorded at once.
        Fail(IntegerKindValidity(kind));
        return false;
    default:
        return false;
    }
}

// Checks the text as it was written, because the stored number no longer shows a doubled separator
// or a missing mantissa. A node without text has nothing to check and passes.
bool ZCalcValidator::ValidateNumberNode(ASTNode* node)
{
    const char* text = node->right.text;
    if (!text)
        return true;
    const char* end = text + strlen(text);
    const char* e = strpbrk(text, "eE");
    ExpressionValidity failure = ValidExpression;
    if (!e) {
        if (CountSeparators(text, end) >= 2)
            failure = ValidityMisplacedDecimalSeparator;
    } else {
        // The mantissa needs a character that is no separator: ".e5" has one character and one
        // separator before the e, so the mantissa is missing, whereas "1.5e3" has three and one
        // and passes. "2e1.5" fails on the separator in the exponent.
        const int before = CountSeparators(text, e);
        // A leading sign written by consolidation is no mantissa digit.
        const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
        if (before >= 2)
            failure = ValidityMisplacedDecimalSeparator;
        else if (e - digits == before)
            failure = ValidityMissingMantissa;
        else if (strpbrk(e + 1, ".,"))
            failure = ValidityMisplacedDecimalSeparator;
    }
    if (failure == ValidExpression)
        return true;
    Fail(failure);
    SetState(node, EvalInvalid);
    return false;
}

// Judges the notation and not the value: "1e3" passes, but "1.0" is refused although it is whole.
bool ZCalcValidator::ValidateIntegerNode(ASTNode* node, ArgType kind)
{
    const char* text = node->right.text;
    if (!text)
        return true;
    const char* end = text + strlen(text);
    const char* e = strpbrk(text, "eE");
    ExpressionValidity failure = ValidExpression;
    if (!e) {
        if (CountSeparators(text, end) > 0)
            failure = IntegerKindValidity(kind);
    } else if (CountSeparators(text, e) > 0) {
        failure = IntegerKindValidity(kind);
    } else if (e == text) {
        failure = ValidityMissingMantissa;
    } else if (strpbrk(e + 1, ".,")) {
        failure = ValidityMisplacedDecimalSeparator;
    }
    if (failure == ValidExpression)
        return true;
    Fail(failure);
    SetState(node, EvalInvalid);
    return false;
}

// Works out a range end or step from literals, single-value symbols, products, quotients and
// signs; sums and parentheses are refused. The parameter reference is set when a symbol takes part
// and is not cleared here, so the caller must start it at false.
bool ZCalcValidator::RecValidateModelRangeArgument(ASTNode* node, bool rangeEnd, double& value, bool& degrees,
                                                   bool& reference)
{
    if (!node)
        return false;
    switch (node->nodeType) {
    case NodeNumber:
    case NodeDegreeNumber:
    case NodeInfinity:
        degrees = node->nodeType == NodeDegreeNumber;
        return RecValidateNumberArgument(node, value);
    case NodeReference:
        if (node->left.sym && IsSingleValueData(SymbolType(node->left.sym->type))) {
            // Takes the symbol's value at the time of validation, so the verdict on the range
            // holds for that value.
            value = node->left.sym->value;
            reference = true;
            return true;
        }
        Fail(rangeEnd ? ValidityRangeBoundNotSingleValue : ValidityRangeStepInvalid);
        return false;
    case NodeDivide:
    case NodeMultiply:
    case NodeImplicitMultiply: {
        double a = 0, b = 0;
        bool da = false, db = false;
        // Both operands share the reference mark: 3 * N with N = 4 gives 12 and counts as a
        // reference. The right operand is not looked at if the left one fails.
        if (!RecValidateModelRangeArgument(node->left.node, rangeEnd, a, da, reference)
            || !RecValidateModelRangeArgument(node->right.node, rangeEnd, b, db, reference))
            return false;
        degrees = da || db;
        value = node->nodeType == NodeDivide ? a / b : a * b;
        return true;
    }
    case NodeUnaryPlus:
        // An explicit plus has a meaning for a step, where it marks an increment, but is not
        // accepted in a range end.
        if (rangeEnd)
            return false;
        return RecValidateModelRangeArgument(node->left.node, rangeEnd, value, degrees, reference);
    case NodeNegate:
        if (!RecValidateModelRangeArgument(node->left.node, rangeEnd, value, degrees, reference))
            return false;
        value = -value;
        return true;
    default:
        return false;
    }
}

// Evaluates both ends and reports in form whether they are plain (1) or degree literals (2); it
// stays 0 on failure. The errors here are written straight into mValidity and so replace an
// earlier one.
bool ZCalcValidator::ValidateValueRange(ASTNode* node, double& begin, double& end, int& form)
{
    form = 0;
    ASTNode* a = node ? node->left.node : nullptr;
    ASTNode* b = node ? node->right.node : nullptr;
    bool da = false, db = false, ra = false, rb = false;
    const bool okA = a && RecValidateModelRangeArgument(a, true, begin, da, ra);
    const bool okB = b && RecValidateModelRangeArgument(b, true, end, db, rb);
    if (!okA || !okB) {
        // Overrides an end's own failure.
        mValidity = ValidityRangeBoundNotSingleValue;
        SetState(node, EvalInvalid);
        return false;
    }
    if ((a->nodeType == NodeDegreeNumber) != (b->nodeType == NodeDegreeNumber)) {
        mValidity = ValidityRangeMixedDegrees;
        SetState(node, EvalInvalid);
        return false;
    }
    form = a->nodeType == NodeDegreeNumber ? 2 : 1;
    SetState(node, EvalUnevaluated);
    return true;
}

// Reads the step in two ways: with a sign it is an increment, without one it is a number of
// points. From 0 to 10, +2 means steps of two and 5 means a count of five.
bool ZCalcValidator::ValidateModelRange(ASTNode* node)
{
    mFlags |= 0x2;
    ASTNode* bounds = node->left.node;
    double begin = 0, end = 0;
    int form = 0;
    bool ok = true;
    if (!bounds || bounds->nodeType != NodeRangeBounds) {
        Fail(ValidityRangeMalformed);
        ok = false;
    } else if (!ValidateValueRange(bounds, begin, end, form)) {
        ok = false;
    }
    ASTNode* step = node->right.node;
    // Without a step only the bounds matter; an infinite end adds 0x20 to the 0x10 set here.
    if (ok && !step) {
        mFlags |= 0x10;
        if (bounds->left.node->nodeType == NodeInfinity || bounds->right.node->nodeType == NodeInfinity)
            mFlags |= 0x30;
    } else if (ok) {
        // Infinity can also result from a calculation or a symbol's value, so the number is tested
        // besides the node type.
        const bool infiniteBegin = bounds->left.node->nodeType == NodeInfinity || std::isinf(begin);
        const bool infiniteEnd = bounds->right.node->nodeType == NodeInfinity || std::isinf(end);
        // A sign may already be merged into the literal, so a negative number node counts as
        // signed as well.
        const bool signedStep = step->nodeType == NodeUnaryPlus || step->nodeType == NodeNegate
            || (step->nodeType == NodeNumber && step->left.number < 0);
        double value = 0;
        bool degrees = false, reference = false;
        const bool hasValue = RecValidateModelRangeArgument(step, false, value, degrees, reference);
        // With a step, the range needs a finite starting point from which to go on.
        if (infiniteBegin) {
            Fail(ValidityRangeMalformed);
            ok = false;
        } else if (!IsValid()) {
            ok = false;
        } else if (signedStep) {
            // The sign must lead from begin to end: from 0 to 10 a step of -2 fails as not
            // increasing, from 10 to 0 a step of +2 as not decreasing. Equal ends give no
            // direction and are malformed.
            if (end > begin && value < 0) {
                Fail(ValidityRangeStepNotIncreasing);
                ok = false;
            } else if (end < begin && value > 0) {
                Fail(ValidityRangeStepNotDecreasing);
                ok = false;
            } else if (!(end > begin) && !(end < begin)) {
                Fail(ValidityRangeMalformed);
                ok = false;
            } else if (infiniteEnd) {
                // A signed step towards an infinite end is allowed and marks the range as open.
                mFlags |= 0x20;
            } else {
                // The signs are peeled off to reach the literal, whose unit must match that of the
                // bounds, degrees with degrees.
                ASTNode* inner = step;
                while (inner && (inner->nodeType == NodeUnaryPlus || inner->nodeType == NodeNegate))
                    inner = inner->left.node;
                const int stepForm = (inner && inner->nodeType == NodeDegreeNumber) ? 2 : 1;
                if (stepForm != form) {
                    Fail(ValidityRangeStepInvalid);
                    ok = false;
                }
            }
        } else if (step->nodeType == NodeDegreeNumber) {
            Fail(ValidityRangeStepInvalid);
            ok = false;
        } else if (infiniteEnd) {
            // A count cannot divide an infinite distance; the error names the direction in which a
            // signed step would be needed.
            Fail(end > 0 ? ValidityRangeStepNotIncreasing : ValidityRangeStepNotDecreasing);
            ok = false;
        } else if (!hasValue || value < 1) {
            Fail(ValidityRangeCountNotInteger);
            ok = false;
        } else if (reference) {
            // A count that comes from a symbol has no text to check, so its value is tested for
            // being whole.
            if (value != std::trunc(value)) {
                Fail(ValidityRangeCountNotInteger);
                ok = false;
            }
        } else {
            double count = 0;
            const ExpressionValidity before = mValidity;
            if (!RecValidateIntegerArgument(step, ArgIntegerAtLeast1, count) || !IsValid()) {
                // The integer check may have recorded an error about function arguments; it is
                // taken back so that the range error can be recorded instead. A count must be a
                // literal here: 6 / 2 is refused although it equals 3.
                mValidity = before;
                Fail(ValidityRangeCountNotInteger);
                ok = false;
            }
        }
    }
    SetState(node, ok && IsValid() ? EvalUnevaluated : EvalInvalid);
    return ok && IsValid();
}

// Each transform counts as a source of its own, so two of them, or one beside a measurement, are
// enough. References to the same symbol count once: x * x is not multiple, x * y is.
bool ZCalcValidator::OwnsMultipleMeasurements(const ZCalcNodeArray* measurementNodes,
                                              const ZCalcNodeArray* transformNodes) const
{
    const int transforms = transformNodes ? transformNodes->GetNodeCount() : 0;
    const int measurements = measurementNodes ? measurementNodes->GetNodeCount() : 0;
    if (transforms >= 2 || (transforms == 1 && measurements >= 1))
        return true;
    if (measurements < 2)
        return false;
    const symbol* first = (*measurementNodes)[0]->left.sym;
    for (int i = 1; i < measurements; ++i)
        if ((*measurementNodes)[i]->left.sym != first)
            return true;
    return false;
}

// Classifies each collected reference and derives from all of them whether the result depends on
// runs and whether the choice of data set is unclear. Returns false if there were no measurements.
bool ZCalcValidator::CharacterizeBehaviorFromMeasurements(ZCalcNodeArray* measurementNodes)
{
    if (!measurementNodes || measurementNodes->IsEmpty()) {
        // A single-value reference can name a data set without being listed as a measurement, and
        // this covers that case.
        if ((mFlags & 0x200000) && measurementNodes)
            mFlags |= 0x400000;
        return false;
    }
    bool runDependence = false;
    bool allNameRuns = true;
    int ambiguous = 0;
    int ambiguousUserEntered = 0;
    for (int i = 0; i < measurementNodes->GetNodeCount(); ++i) {
        const ASTNode* node = (*measurementNodes)[i];
        const symbol* referenced = node->left.sym;
        // The type is taken from the linked symbol, whereas the data sets below are counted for
        // the symbol that was referenced.
        const symbol* s = (referenced && referenced->isDataSource && referenced->link) ? referenced->link : referenced;
        const ASTNode* unit = node->right.node;
        const bool namesRun = unit && unit->nodeType == NodeUnit && unit->right.node
            && unit->right.node->nodeType == NodeDataSet;
        if (!namesRun)
            allNameRuns = false;
        bool tracksRuns = false;
        const int dataSets = referenced ? ZCalcExpressionHelper::GetNumDataSourceSets(referenced->dataSourceId,
                                                                                     tracksRuns)
                                        : 0;
        // Several data sets, no run tracking and no set named in the reference: nothing says which
        // set is meant.
        const bool severalUntracked = !namesRun && !tracksRuns && dataSets > 1;
        // A reference without a symbol is treated as a plain measurement. Each case includes bit
        // 0x1, so the low byte is nonzero whatever the kind.
        switch (s ? s->type : uint32_t(SymbolMeasurement)) {
        case SymbolModelRange: mMeasurementFlags |= 0x9; break;
        case SymbolSensorMeasurement:
            mMeasurementFlags |= 0x3;
            if (!namesRun)
                runDependence = true;
            break;
        case SymbolTimeMeasurement: mMeasurementFlags |= 0x5; break;
        case SymbolCalculatedMeasurement:
            mMeasurementFlags |= 0x21;
            if (tracksRuns && !namesRun)
                runDependence = true;
            break;
        case SymbolUserEnteredMeasurement:
            mMeasurementFlags |= 0x81;
            if (tracksRuns)
                runDependence = true;
            if (severalUntracked) {
                ++ambiguous;
                ++ambiguousUserEntered;
            }
            break;
        default:
            mMeasurementFlags |= 0x1;
            if (tracksRuns)
                runDependence = true;
            if (severalUntracked)
                ++ambiguous;
            break;
        }
    }
    if (runDependence)
        mFlags |= 0x40;
    // Ambiguous references that are all user-entered are tolerated. Otherwise two are too many:
    // one user-entered and one plain reference give 2 against 1 and fail. A single plain one fails
    // only beside data that depends on runs.
    if (ambiguous != ambiguousUserEntered && ambiguous >= (runDependence ? 1 : 2))
        Fail(ValidityAmbiguousDataSets);
    // Set only if every reference names its data set; one that does not is enough to keep the bit
    // clear.
    if ((mFlags & 0x200000) && allNameRuns)
        mFlags |= 0x400000;
    return true;
}

// Treats resolved transforms as calculated measurements and adds the kinds of data that they were
// computed from. Returns false if there were none to look at.
bool ZCalcValidator::CharacterizeBehaviorFromTransforms(ZCalcNodeArray* transformNodes)
{
    if (!transformNodes || transformNodes->IsEmpty())
        return false;
    for (int i = 0; i < transformNodes->GetNodeCount(); ++i) {
        const ASTNode* node = (*transformNodes)[i];
        const ZCalcTransformHelper* helper =
            (node && node->nodeType == NodeTransform) ? node->left.transform : nullptr;
        if (!ReadsInternalDataSource(helper))
            continue;
        // Takes the copy that Validate put into bits 16 to 23: helper flags of 0x230023 give 0x23,
        // so a sensor behind the transform stays visible in this expression.
        mMeasurementFlags |= 0x21 | ((helper->GetMeasurementFlags() >> 16) & 0xFF);
        if (DataSetsTrackRuns(helper->GetDataSourceID()))
            mFlags |= 0x40;
    }
    return true;
}

// Turns transform nodes back into plain function calls and deletes their helpers, which the nodes
// own, so no pointer to a helper may be used afterwards. It recurses to the left and loops to the
// right, which keeps the recursion shallow on trees that grow to the right.
void ZCalcValidator::ClearTransforms(ASTNode* root)
{
    for (ASTNode* node = root; node;) {
        if (node->nodeType == NodeTransform) {
            ZCalcTransformHelper* helper = node->left.transform;
            node->nodeType = NodeFunctionCall;
            // The symbol has to be taken from the helper before the delete. The node type has
            // changed by now, so the child tests below see a function call.
            node->left.sym = helper ? helper->GetFunctionSymbol() : nullptr;
            delete helper;
        }
        if (UsesLeftNode(NodeType(node->nodeType)))
            ClearTransforms(node->left.node);
        node = UsesRightNode(node) ? node->right.node : nullptr;
    }
}

// Resets the evaluation states so that the tree can be evaluated again. References to the assigned
// symbol or to undefined symbols keep their state, as do constants.
void ZCalcValidator::UnevaluateExpression(ASTNode* root, bool keepDataReferences)
{
    for (ASTNode* node = root; node;) {
        const NodeType type = NodeType(node->nodeType);
        if (IsConstant(type)) {
            // keeps its state
        } else if (type == NodeReference) {
            symbol* s = node->left.sym;
            if (s && s != mAssignedSymbol && !IsUndefinedType(s->type)) {
                const bool dataDependent = node->evalState == EvalDataDependent;
                // Data-dependent references survive only if the caller asks for it; otherwise they
                // are reset like the rest.
                node->evalState = (keepDataReferences && dataDependent) ? EvalDataDependent : EvalUnevaluated;
            }
            // Leaves the loop, since the right side of a reference holds its unit and no further
            // operand.
            break;
        } else {
            node->evalState = EvalUnevaluated;
        }
        if (UsesLeftNode(type))
            UnevaluateExpression(node->left.node, keepDataReferences);
        node = UsesRightNode(node) ? node->right.node : nullptr;
    }
}

// Printed by the parser's verbose console for an expression that fails.
void ZCalcValidator::ReportErrors() const
{
    // Indexed by ArgType, so the order must follow that enumeration and the bound of 9 below must
    // match the number of entries.
    static const char* const kWords[] = {"no parameter",   "number", "measurement", " both allowed", "number literal",
                                         "integer literal >= 1", "integer literal >= 2", "odd integer literal >= 3",
                                         " measurement ref only"};
    switch (mValidity) {
    case ValidityWrongArgumentCount: printf("Wrong number of parameters\n"); break;
    case ValidityBadArgument:
        // The argument number is the position counted from 0, so the first argument prints as 0.
        printf("Bad function call for argument %d: expected %s\n", int(mErrorArgumentIndex),
               unsigned(mExpectedArgType) < 9 ? kWords[mExpectedArgType] : "");
        break;
    case ValidityIllegalAssignment: printf("Illegal assignment\n"); break;
    case ValidityCircularReference: printf("Symbol has a circular reference!\n"); break;
    default: break;
    }
}
