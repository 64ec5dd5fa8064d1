/*
 * Keeps one calculator expression consistent: its syntax tree, validation result, evaluator and
 * the calculated data source that publishes its values. A tree arrives at construction or by
 * copying; ValidateExpression then fills the result info and, when asked to prepare, creates the
 * evaluator and transforms, without which the OnEvaluate methods here return with nothing changed.
 * Symbols the expression reads are recorded in one of two places: an assignment stores them on its
 * target symbol, other expressions in mDependencies. Calculation threads may be walking the tree,
 * so DeleteExpression, ConvertToBadAssignmentExpression, InvalidateExpression and
 * RefreshExpression abort evaluation before they touch it.
 */
#include "Model/ZCalcExpression.h"

#include "Bundles/IDataBundlenD.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcInternalExpression.h"
#include "Sources/IDataSource.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Text/ZCalcStringGenerator.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeArray.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcExpressionInfoFlags.h"
#include "Validation/ZCalcValidator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;
using ZData::DataParameter::DataGroup;

ZCalcExpression::ZCalcExpression() : ZCalcBaseExpression(nullptr) { mResultInfo.validity = ValidityNoExpression; }

ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root, ExpressionValidity validity)
    : ZCalcBaseExpression(root), mConfigInfo(config)
{
    InitializeExpressionResultInfo(mResultInfo);
    // A missing tree overrides whatever validity the caller passed, so an expression built without
    // a root reports ValidityNoExpression.
    mResultInfo.validity = root ? validity : ValidityNoExpression;
}

ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root,
                                 const ExpressionResultInfo& info)
    : ZCalcBaseExpression(root), mResultInfo(info), mConfigInfo(config)
{
    // The info is taken over as given, except that its validity cannot claim an expression when
    // there is no tree.
    if (!root)
        mResultInfo.validity = ValidityNoExpression;
}

// Delegates first, so the rule for a missing tree holds here too, then looks the existing source
// up by its ID. From then on the destructor removes that source unless the expression is decoupled
// from it.
ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root,
                                 const ExpressionResultInfo& info, const ExperimentUID& dataSourceID)
    : ZCalcExpression(config, root, info)
{
    mCalcDataSourceID = dataSourceID;
    mCalcDataSource = ZCalcExpressionHelper::GetCalculationDataSource(dataSourceID);
}

ZCalcExpression::~ZCalcExpression()
{
    // A source that should outlive the expression has to be released with DecoupleDataSource
    // first, which clears this ID.
    if (!mCalcDataSourceID.isNull())
        ZCalcExpressionHelper::RemoveCalculationDataSource(mCalcDataSourceID, true);
    // Internal expressions point into the tree; they go before it.
    DeleteInternalExpressions();
    DestroyRootNode();
    ClearDependencies();
    delete mEvaluator;
}

// Copies the tree, result info, configuration and symbol dependencies, but not the link to the
// data source: two expressions holding one ID would both remove that source on destruction.
// Internal expressions are not copied either.
ZCalcExpression& ZCalcExpression::operator=(const ZCalcExpression& other)
{
    // Without this test a self-assignment would destroy the tree before cloning it.
    if (this == &other)
        return *this;
    // A shared tree would be freed twice; this expression gets its own copy.
    DeleteInternalExpressions();
    DestroyRootNode();
    ClearDependencies();
    mRootNode = other.mRootNode ? ZCalcNodeHelper::RecCloneCalcNode(other.mRootNode) : nullptr;
    mResultInfo = other.mResultInfo;
    mConfigInfo = other.mConfigInfo;
    if (other.mDependencies)
        mDependencies = new ZCalcSymbolArray(*other.mDependencies);
    mCalcDataSource = nullptr;
    mCalcDataSourceID = ExperimentUID();
    // The angle unit is handed to an evaluator when it is constructed, so the old one cannot be
    // kept. The new one is built from mConfigInfo, which must therefore be copied before this
    // point.
    delete mEvaluator;
    mEvaluator = nullptr;
    if (other.mEvaluator)
        CreateEvaluator();
    return *this;
}

// Frees the tree and resets the members that point into it, so it can be called again or on an
// expression without a tree. Internal expressions are not handled here; callers delete them
// beforehand.
void ZCalcExpression::DestroyRootNode()
{
    if (!mRootNode)
        return;
    // A symbol must not keep pointing at the tree being freed.
    if (mRootNode->nodeType == NodeAssignment && mRootNode->left.sym
        && mRootNode->left.sym->definition == mRootNode) {
        symbol* s = mRootNode->left.sym;
        // The definition is cleared only if it is this very root, because the symbol may have been
        // given another definition since. The dependency list described the old definition and
        // goes with it.
        s->definition = nullptr;
        ZCalcNodeHelper::DestroySymbolList(s->dependencies);
        s->dependencies = nullptr;
    } else if (mRootNode->nodeType == NodeFunctionDefinition && mRootNode->left.sym
               && mRootNode->left.sym->definition == mRootNode->right.node) {
        // For a function the symbol's definition is the body in the right node, not the root as
        // with an assignment, hence the separate comparison.
        mRootNode->left.sym->definition = nullptr;
    }
    ZCalcNodeHelper::DestroyCalcNode(mRootNode, true);
    mRootNode = nullptr;
    // The collected reference nodes and the single transform node belonged to the freed tree, so
    // they are dropped with it.
    mReferenceNodes.ClearNodes();
    mTransformCount = 0;
    mSingleTransformNode = nullptr;
}

symbol* ZCalcExpression::GetAssignmentSymbol() const
{
    // A bad assignment counts too: ConvertToBadAssignmentExpression replaces the right side but
    // leaves the target symbol in place, so the name stays available.
    if (mRootNode && (mRootNode->nodeType == NodeAssignment || mRootNode->nodeType == NodeBadAssignment))
        return mRootNode->left.sym;
    return nullptr;
}

void ZCalcExpression::SetExpressionFlags(unsigned long flags, unsigned long flags2)
{
    // Bits are added and never cleared here: 0x40 set on top of 0x2 leaves 0x42.
    mResultInfo.flags |= flags;
    mResultInfo.flags2 |= flags2;
}

bool ZCalcExpression::ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, bool prepare)
{
    return ValidateExpression(validator, symbols, nullptr, prepare);
}

// Validates the tree and, with prepare set, makes it ready to evaluate. The return value tells
// whether an evaluation succeeded, not whether the expression is valid: with prepare false it is
// false even for a valid one. Callers that need the validity read the result info instead.
bool ZCalcExpression::ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols,
                                         ZCalcSymbolArray* referenced, bool prepare)
{
    mReferenceNodes.ClearNodes();
    mSingleTransformNode = nullptr;
    if (!mRootNode)
        return false;
    mRootNode->evalState = EvalUnevaluated;
    ZCalcNodeArray transformCalls;
    validator.Validate(mRootNode, &mReferenceNodes, &transformCalls, nullptr, symbols);
    validator.GetResultInfo(mResultInfo);
    if (referenced)
        for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i)
            if (mReferenceNodes[i]->nodeType == NodeReference && mReferenceNodes[i]->left.sym)
                referenced->AddSymbol(mReferenceNodes[i]->left.sym);
    // Two validity tests follow each other on purpose. Any validity accepted by IsValidExpression
    // gets an evaluator and transforms, but only ValidExpression itself is evaluated below; the
    // others leave the method with false.
    if (!IsValidExpression(ExpressionValidity(mResultInfo.validity)) || !prepare)
        return false;
    CreateEvaluator();
    // Has to run before the search for transform nodes below, so that the transforms created now
    // are counted.
    ZCalcNodeHelper::CreateFunctionTransforms(ResultType(mResultInfo.resultType), &transformCalls);
    // Transforms made by an earlier validation count as well, or a revalidated tree would lose them.
    ZCalcNodeArray transforms;
    ZCalcNodeHelper::FindDescendantNodes(mRootNode, NodeTransform, NodeNone, transforms);
    mTransformCount = transforms.GetNodeCount();
    bool succeeded = false;
    if (mResultInfo.validity == ValidExpression) {
        const ZCalcResultData result =
            mEvaluator->Evaluate(mRootNode, IsMultiValueData(ResultType(mResultInfo.resultType)));
        // The tree stays evaluated: the slot answers its value and the number
        // format hint sees whether the result is an integer.
        mResultInfo.value = result.mValue.GetValue();
        // Statuses 0 and 2 both count as success; the value has been stored in the result info
        // either way.
        succeeded = result.mStatus == 0 || result.mStatus == 2;
    }
    // The shortcut is set for exactly one transform. With two or more, GetTransformHelper answers
    // null because no single helper could stand for the expression.
    if (mTransformCount == 1)
        mSingleTransformNode = transforms[0];
    return succeeded;
}

void ZCalcExpression::CreateEvaluator()
{
    // An existing evaluator is kept together with its angle unit, so a change of unit must delete
    // it first, as SetConfiguration does.
    if (!mEvaluator)
        mEvaluator = new ZCalcEvaluator(mConfigInfo.usesDegrees);
}

namespace {
// NaN on either side counts as a difference, so a result that stays NaN is stored and passed to
// the symbol again on every evaluation.
bool Differs(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }
} // namespace

// Recalculates a single value and, if it changed, copies it to the assigned symbol, where
// expressions that refer to the symbol can read it.
void ZCalcExpression::OnEvaluate()
{
    if (!mEvaluator || !mRootNode)
        return;
    const ZCalcResultData result = mEvaluator->Evaluate(mRootNode, false);
    const double value = result.mValue.GetValue();
    if (!Differs(value, mResultInfo.value))
        return;
    mResultInfo.value = value;
    if (mRootNode->nodeType == NodeAssignment && mRootNode->left.sym)
        mRootNode->left.sym->value = value;
}

// The parameter carries the input in and the result out. The input is written into the multi-value
// symbol the expression depends on, then the whole tree is evaluated with it. An assignment finds
// that symbol through its target's dependencies, any other expression through mDependencies, so
// DetermineDependencies must have run.
void ZCalcExpression::OnEvaluate(ZDataValue& value)
{
    if (!mEvaluator || !mRootNode)
        return;
    symbol* target = nullptr;
    if (mRootNode->nodeType == NodeAssignment && mRootNode->left.sym) {
        target = ZCalcNodeHelper::FindSymbolDependencyByType(mRootNode->left.sym, SymbolMultiValue);
    } else if (mDependencies) {
        // The loop ends at the first multi-value symbol; further ones keep the value they have.
        for (int i = 0; i < mDependencies->GetSymbolCount() && !target; ++i)
            if ((*mDependencies)[i] && (*mDependencies)[i]->type == SymbolMultiValue)
                target = (*mDependencies)[i];
    }
    // With no symbol to receive the input, value goes back to the caller unchanged.
    if (!target)
        return;
    target->value = value.GetValue();
    value = ZDataValue(mEvaluator->Evaluate(mRootNode, false).mValue.GetValue());
}

ZCalcTransformHelper* ZCalcExpression::GetTransformHelper() const
{
    return mSingleTransformNode && mSingleTransformNode->nodeType == NodeTransform ? mSingleTransformNode->left.transform
                                                                                  : nullptr;
}

void ZCalcExpression::ClearDependencies()
{
    delete mDependencies;
    // The pointer is also the mark that a list exists, tested by RetrieveDependencies and
    // OwnsDependencies, so it must not keep the freed address.
    mDependencies = nullptr;
}

// Records the symbols the expression reads. True means that this object now holds a list of its
// own; an assignment returns false even when dependencies were found, because they are stored on
// its symbol.
bool ZCalcExpression::DetermineDependencies()
{
    ClearDependencies();
    if (!mRootNode)
        return false;
    if (mRootNode->nodeType == NodeAssignment && mRootNode->left.sym) {
        symbol* s = mRootNode->left.sym;
        s->definition = mRootNode;
        ZCalcSymbolArray found;
        // The right side alone is searched, so the target on the left is not collected as
        // something the assignment reads.
        ZCalcNodeHelper::FindSymbolDependencies(s, mRootNode->right.node, found);
        if (!found.MatchesSymbolList(s->dependencies)) {
            symlist* old = s->dependencies;
            // The new list is attached before the old one is freed, so the symbol at no time
            // points at a destroyed list. When the contents match, the existing list stays.
            s->dependencies = found.GenerateSymbolList();
            ZCalcNodeHelper::DestroySymbolList(old);
        }
        return false;
    }
    ZCalcSymbolArray found;
    ZCalcNodeHelper::FindSymbolDependencies(nullptr, mRootNode, found);
    // An empty result leaves mDependencies null instead of pointing to an empty array.
    if (found.IsEmpty())
        return false;
    mDependencies = new ZCalcSymbolArray(found);
    return true;
}

// Gives callers one view of both storage places. The output is emptied first, so an expression
// without dependencies yields an empty array and not the caller's earlier contents.
void ZCalcExpression::RetrieveDependencies(ZCalcSymbolArray& out) const
{
    out.ClearSymbols();
    if (mDependencies) {
        out = *mDependencies;
        return;
    }
    if (mRootNode && mRootNode->nodeType == NodeAssignment && mRootNode->left.sym)
        for (symlist* l = mRootNode->left.sym->dependencies; l; l = l->next)
            out.AddSymbol(l->sym);
}

bool ZCalcExpression::OwnsDependencies() const
{
    if (mDependencies && !mDependencies->IsEmpty())
        return true;
    return mRootNode && mRootNode->nodeType == NodeAssignment && mRootNode->left.sym
        && mRootNode->left.sym->dependencies;
}

// Part of the expression's queries; nothing asks it today.
bool ZCalcExpression::ReferencesSingleMeasurement(ExperimentUID& id) const
{
    ZCalcSymbolArray dependencies;
    RetrieveDependencies(dependencies);
    int count = 0;
    for (int i = 0; i < dependencies.GetSymbolCount(); ++i) {
        symbol* s = dependencies[i];
        if (s && IsMultiValueData(SymbolType(s->type))) {
            ++count;
            // The ID is overwritten at each match, so it is meaningful only when the method
            // returns true. With two measurements it holds the second one's ID and the result is
            // false.
            id = s->dataSourceId;
        }
    }
    return count == 1;
}

ResultType ZCalcExpression::GetExpressionType(bool fromDataSource) const
{
    // The validated type wins. The data source is consulted only when validation left no type and
    // the caller allows it, for example after InvalidateExpression has reset the type.
    if (mResultInfo.resultType != ResultNone || !fromDataSource)
        return ResultType(mResultInfo.resultType);
    if (!mCalcDataSource)
        return ResultNone;
    const bool assigned = mRootNode && mRootNode->nodeType == NodeAssignment;
    // A bad assignment counts as assigned for run and trial parameters only, in line with the
    // types ConvertToBadAssignmentExpression can keep. For the other kinds it gets the unassigned
    // type.
    const bool bad = mRootNode && mRootNode->nodeType == NodeBadAssignment;
    bool isModelRange = false;
    if (!ZCalcExpressionHelper::IsMeasurementType(mCalcDataSource, isModelRange))
        return assigned ? ResultAssignedSingleValue : ResultSingleValue;
    if (isModelRange)
        return assigned ? ResultAssignedModelRange : ResultModelRange;
    const ZData::DataSourceType::Enum type = mCalcDataSource->GetDataSourceType();
    if (type == ZData::DataSourceType::RunParameterCalculation)
        return assigned || bad ? ResultAssignedRunParameterValue : ResultRunParameterValue;
    if (type == ZData::DataSourceType::TrialParameterCalculation)
        return assigned || bad ? ResultAssignedTrialParameterValue : ResultTrialParameterValue;
    return assigned ? ResultAssignedMultiValue : ResultMultiValue;
}

// The tests run from specific to general and the first match decides, so their order is part of
// the result.
DataGroup::Enum ZCalcExpression::DetermineDataGroup() const
{
    const uint64_t flags = mResultInfo.flags;
    const uint64_t flags2 = mResultInfo.flags2;
    if (!ZCalcExpressionInfoFlags::OwnsAnyMeasurement(flags2))
        return DataGroup::ImmediateCalculation;
    if (flags & 0x2)
        return DataGroup::NaturalIndependent;
    // The mask looks at bits 0 to 7, 19 and 20 and requires exactly bits 0, 3 and 19 among them.
    // So 0xC0009 matches, since bit 18 is outside the mask, while 0x8000B fails on bit 1 and
    // 0x180009 on bit 20.
    if ((flags2 & 0x1800ff) == 0x80009)
        return DataGroup::Model;
    if (flags & 0x40)
        return DataGroup::Run;
    if (flags2 & 0x800000) {
        // Bit 23 is already known to be set, so the second test asks whether any of bits 17 to 19
        // is set as well. With flags2 at 0x840000 the group is mixed if flags has 0x400000, and
        // user-entered otherwise.
        if ((flags & 0x400000) && (flags2 & 0x8e0000) != 0x800000)
            return DataGroup::MixedDataCalculation;
        return DataGroup::UserEnteredData;
    }
    return (flags2 & 0x40000) ? DataGroup::NaturalIndependent : DataGroup::MixedDataCalculation;
}

// The output valid is written only when the method returns true, so callers initialise it. An
// immediate calculation may still be invalid; the two answers are separate.
bool ZCalcExpression::IsAnImmediateCalculation(bool& valid) const
{
    if (!mRootNode || ZCalcExpressionInfoFlags::OwnsAnyMeasurement(mResultInfo.flags2)
        || (mResultInfo.flags & (0x2 | 0x100)))
        return false;
    valid = IsValidExpression(ExpressionValidity(mResultInfo.validity));
    return true;
}

bool ZCalcExpression::IsAModelRange() const { return mRootNode && (mResultInfo.flags & 0x2); }

namespace {
// Degree literals keep a cached value in the angle unit they were evaluated in; forget it.
bool ResetDegreeLiterals(ASTNode* node)
{
    if (!node)
        return false;
    bool found = false;
    if (node->nodeType == NodeDegreeNumber) {
        node->evalState = EvalUnevaluated;
        found = true;
    }
    // The recursive call stands before "|| found" so that it runs regardless. Swapped round, a hit
    // higher up would skip the subtree and leave its literals with the old unit's values.
    if (UsesLeftNode(NodeType(node->nodeType)))
        found = ResetDegreeLiterals(node->left.node) || found;
    if (UsesRightNode(node))
        found = ResetDegreeLiterals(node->right.node) || found;
    return found;
}
} // namespace

// Returns true if the timer mode changed, or if the angle unit changed for a tree that depends on
// it. The flag reevaluate is raised but never lowered here, so the caller sets its starting value;
// valueChanged is reset on entry.
bool ZCalcExpression::SetConfiguration(const ExpressionConfigurationInfo& config, bool isReversal, bool& reevaluate,
                                       bool& valueChanged)
{
    valueChanged = false;
    bool changed = false;
    if (config.usesDegrees != mConfigInfo.usesDegrees) {
        mConfigInfo.usesDegrees = config.usesDegrees;
        // Degree literals outside trigonometry also change value with the angle unit.
        if (ResetDegreeLiterals(mRootNode) || (mResultInfo.flags & 0x8)) {
            reevaluate = true;
            if (mEvaluator) {
                // Cached results belong to the old unit and are discarded before the evaluator is
                // replaced. sin(90), for instance, is 1 in degrees but about 0.894 in radians.
                mEvaluator->Unevaluate(mRootNode);
                delete mEvaluator;
                mEvaluator = new ZCalcEvaluator(mConfigInfo.usesDegrees);
                bool valid = false;
                // An immediate calculation reads no measurement, so its new value can be computed
                // on the spot. Others leave that to the caller through reevaluate.
                if (IsAnImmediateCalculation(valid)) {
                    const double value = mEvaluator->Evaluate(mRootNode, false).mValue.GetValue();
                    if (Differs(value, mResultInfo.value)) {
                        mResultInfo.value = value;
                        valueChanged = true;
                    }
                }
            }
            changed = true;
        }
    }
    if (config.usesTimerMode != mConfigInfo.usesTimerMode) {
        mConfigInfo.usesTimerMode = config.usesTimerMode;
        changed = true;
    }
    for (ZCalcInternalExpression* internal : mInternalExpressions)
        internal->SetConfiguration(config, reevaluate, isReversal);
    return changed;
}

// Empties the expression but keeps the object usable. Unless forgetDataSource is set, the source
// and its ID stay attached, so a new tree can take them over and the destructor still removes the
// source.
void ZCalcExpression::DeleteExpression(bool forgetDataSource)
{
    // The calculation threads of the data source evaluate this tree: they stop before it goes.
    ZCalcExpressionHelper::AbortExpressionEvaluation(mCalcDataSourceID);
    DeleteInternalExpressions();
    DestroyRootNode();
    ClearDependencies();
    delete mEvaluator;
    mEvaluator = nullptr;
    InitializeExpressionResultInfo(mResultInfo);
    if (forgetDataSource)
        DecoupleDataSource();
}

// Turns an assignment into a target symbol plus the plain text of its right side, so what was
// entered can still be shown although it no longer evaluates.
void ZCalcExpression::ConvertToBadAssignmentExpression(bool keepParameterType)
{
    if (!mRootNode || mRootNode->nodeType != NodeAssignment)
        return;
    ZCalcExpressionHelper::AbortExpressionEvaluation(mCalcDataSourceID);
    QString text;
    // The generator receives a pointer to a copy, which keeps the expression's own result info out
    // of its reach.
    ExpressionResultInfo info = mResultInfo;
    ZCalcStringGenerator generator(mConfigInfo, mRootNode, &info, false, true, false, false, false);
    generator.SetUseDirectionMarks(false);
    generator.GenerateInfixString(text);
    // Only the text after the first equals sign is kept: "y=2*x" gives "2*x". If there is no
    // equals sign, the whole text is used.
    const int equals = text.indexOf(QLatin1Char('='));
    const QByteArray rightHand = (equals < 0 ? text : text.mid(equals + 1)).toUtf8();
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeExpressionText, nullptr);
    // The byte array ends with this method, so the node needs its own copy of the text.
    node->left.text = strdup(rightHand.constData());
    node->right.errorColumn = 0;
    node->errorLength = uint8_t(rightHand.size());
    ASTNode* old = mRootNode->right.node;
    // The symbol no longer has this definition.
    symbol* s = mRootNode->left.sym;
    if (s && s->definition == mRootNode) {
        s->definition = nullptr;
        ZCalcNodeHelper::DestroySymbolList(s->dependencies);
        s->dependencies = nullptr;
    }
    mRootNode->right.node = node;
    mRootNode->nodeType = NodeBadAssignment;
    ZCalcNodeHelper::DestroyCalcNode(old, true);
    // The collected nodes may lie in the right side that was just freed.
    mReferenceNodes.ClearNodes();
    ClearDependencies();
    // Where a run or trial parameter was expected, the validity stays as it is and the result type
    // records which kind, so the expression keeps its parameter role. In the remaining cases it
    // becomes a misplaced assignment.
    if (keepParameterType && mResultInfo.validity == ValidityTrialParameterExpected)
        mResultInfo.resultType = ResultAssignedTrialParameterValue;
    else if (keepParameterType && mResultInfo.validity == ValidityRunParameterExpected)
        mResultInfo.resultType = ResultAssignedRunParameterValue;
    else
        mResultInfo.validity = ValidityMisplacedAssignment;
}

// Marks the expression as waiting for a symbol, or as invalid if the symbol has data source scope.
// Without a symbol the tree is left alone and just the result info changes.
void ZCalcExpression::InvalidateExpression(symbol* sym, bool keepState)
{
    // Unevaluating detaches nodes a calculation thread may be reading.
    ZCalcExpressionHelper::AbortExpressionEvaluation(mCalcDataSourceID);
    mResultInfo.validity = ValidPendingSymbol;
    mResultInfo.resultType = ResultNone;
    if (!sym)
        return;
    if (sym->scope == ScopeDataSource) {
        mResultInfo.validity = ValidityInvalidSymbol;
        ZCalcNodeHelper::UnevaluateNodesForSymbol(mRootNode, sym, EvalInvalid, !keepState);
    } else {
        ZCalcNodeHelper::UnevaluateNodesForSymbol(mRootNode, sym, EvalPending, false);
    }
}

// Returns true only for a source that was created without being committed. With commit set the
// result is false even on success, and mCalcDataSourceID shows the outcome. An uncommitted source
// gets its ID recorded later by CommitCalcDataSource.
bool ZCalcExpression::CreateCalcDataSource(bool commit)
{
    if (!mRootNode)
        return false;
    mCalcDataSource = ZCalcExpressionHelper::CreateCalculationDataSource(
        GetCalcName(), ResultNone, mRootNode, mResultInfo.flags, mResultInfo.flags2, commit);
    AnalyzeDataDependencies();
    if (commit) {
        if (mCalcDataSource)
            mCalcDataSourceID = mCalcDataSource->GetID();
        return false;
    }
    return mCalcDataSource != nullptr;
}

// Attaches the expression to an existing source. If the lookup finds nothing, recover permits
// restoring the source. A valid result without a tree is refused, whereas an invalid expression
// may take the ID without one.
void ZCalcExpression::AdoptCalcDataSource(const ExperimentUID& id, bool recover)
{
    const bool valid = IsValidExpression(ExpressionValidity(mResultInfo.validity));
    if (valid && !mRootNode)
        return;
    mCalcDataSourceID = id;
    mCalcDataSource = ZCalcExpressionHelper::GetCalculationDataSource(id);
    if (!mCalcDataSource && recover)
        mCalcDataSource = ZCalcExpressionHelper::RestoreCalculationDataSource(id);
    if (valid)
        AnalyzeDataDependencies();
    if (!mRootNode || !mRootNode->left.sym)
        return;
    // The symbol gets the ID only when the validity and the node type agree: a valid assignment or
    // an invalid bad assignment. This check also ensures that left really holds a symbol before it
    // is written to.
    if ((valid && mRootNode->nodeType == NodeAssignment) || (!valid && mRootNode->nodeType == NodeBadAssignment))
        mRootNode->left.sym->dataSourceId = id;
}

bool ZCalcExpression::CommitCalcDataSource()
{
    if (!mCalcDataSource || !mRootNode)
        return false;
    // The ID returned by the commit is the one to keep from here on.
    mCalcDataSourceID = ZCalcExpressionHelper::CommitCalculationDataSource(mCalcDataSource, mRootNode);
    return true;
}

// Forgets the source without removing it, so whoever still knows its ID can go on using it.
void ZCalcExpression::DecoupleDataSource()
{
    mCalcDataSource = nullptr;
    mCalcDataSourceID = ExperimentUID();
}

void ZCalcExpression::RemoveDataSource(bool recoverable)
{
    ZCalcExpressionHelper::RemoveCalculationDataSource(mCalcDataSourceID, recoverable);
    // Comes after the removal, which still needs the ID that is cleared here.
    DecoupleDataSource();
}

// Uses the assigned symbol's name if there is one, otherwise the expression written out as infix
// text. Without a tree the name is empty.
QString ZCalcExpression::GetCalcName() const
{
    symbol* s = GetAssignmentSymbol();
    if (s && s->name)
        return QString::fromUtf8(s->name);
    QString text;
    if (mRootNode) {
        ExpressionResultInfo info = mResultInfo;
        ZCalcStringGenerator generator(mConfigInfo, mRootNode, &info, false, false, false, false, false);
        generator.SetUseDirectionMarks(false);
        generator.GenerateInfixString(text);
    }
    return text;
}

void ZCalcExpression::SetCalculationMeasurementExpression(ZCalculationSupport::ICalculationExpression* owner)
{
    ZCalcExpressionHelper::SetCalculationMeasurementExpression(mCalcDataSource, owner);
}

// Attaches the source again in two cases: a pending symbol has been resolved, or the validity is
// unchanged while the result type differs and the expression has gained or lost its measurements.
// Other changes leave the link and the dependency analysis as they are.
void ZCalcExpression::HandleResultInfoChange(const ExpressionResultInfo& previous)
{
    const bool pendingResolved = previous.validity == ValidPendingSymbol && mResultInfo.validity == ValidExpression;
    const bool kindChanged = previous.validity == mResultInfo.validity
        && previous.resultType != mResultInfo.resultType
        && ZCalcExpressionInfoFlags::OwnsAnyMeasurement(previous.flags2)
            != ZCalcExpressionInfoFlags::OwnsAnyMeasurement(mResultInfo.flags2);
    if (pendingResolved || kindChanged)
        AdoptCalcDataSource(mCalcDataSourceID, false);
}

void ZCalcExpression::RefreshExpression(ZCalculationSupport::ICalculationExpression* owner)
{
    // The tree is validated afresh and its transforms and internal expressions rebuilt: no calculation
    // thread may evaluate it meanwhile. Binding the refreshed expression recomputes and restarts them.
    ZCalcExpressionHelper::AbortExpressionEvaluation(mCalcDataSourceID);
    mResultInfo.validity = ValidPendingSymbol;
    mResultInfo.resultType = ResultNone;
    mSingleTransformNode = nullptr;
    DeleteInternalExpressions();
    mIndependentInputIndex = -1;
    mDataDependencies.clear();
    ZCalcValidator validator;
    // Old transforms are cleared first, because ValidateExpression counts every transform node it
    // finds in the tree, including those from earlier validations.
    validator.ClearTransforms(mRootNode);
    ValidateExpression(validator, nullptr, nullptr, true);
    AnalyzeDataDependencies();
    DetermineDependencies();
    if (mRootNode && IsValidExpression(ExpressionValidity(mResultInfo.validity)))
        SetCalculationMeasurementExpression(owner);
}

// Reconnects each reference node to its entry in mDataDependencies by data source ID. With sources
// A and B in the list, a node for B gets input index 1; for duplicate IDs the first position is
// used. On the first node without a match it returns false, and nodes already handled keep their
// new state.
bool ZCalcExpression::RestoreExpressionEvaluationState()
{
    for (int i = 0; i < mReferenceNodes.GetNodeCount(); ++i) {
        ASTNode* node = mReferenceNodes[i];
        const ExperimentUID id = node && node->left.sym ? node->left.sym->dataSourceId : ExperimentUID();
        int position = -1;
        for (int j = 0; j < mDataDependencies.size() && position < 0; ++j)
            if (mDataDependencies.at(j).mDataSourceID == id)
                position = j;
        if (position < 0)
            return false;
        node->evalState = EvalDataDependent;
        node->inputIndex = position;
    }
    return true;
}

bool ZCalcExpression::PrepareForMorphing(const ExperimentUID& newID)
{
    return ZCalcExpressionHelper::PrepareForMorphing(newID, mCalcDataSource);
}

void ZCalcExpression::NotifyDataSourceNameChanged()
{
    ZCalcExpressionHelper::NotifyNameChanged(mCalcDataSourceID, GetCalcName());
}

// Announces the change from the old source to the current one, and deletes the old source only
// afterwards, so it has not yet been removed by this method when the notice goes out. The name is
// passed for a proper assignment; a bad assignment or a plain expression passes null.
void ZCalcExpression::NotifyMorphedDataSource(const ExperimentUID& oldID, PreferredSourceBehavior behavior,
                                              bool deleteOld, bool keepName)
{
    if (oldID.isNull())
        return;
    const bool assigned = mRootNode && mRootNode->nodeType == NodeAssignment && mRootNode->left.sym;
    ZCalcExpressionHelper::NotifyCalculationIsMorphing(oldID, mCalcDataSourceID,
                                                       assigned ? mRootNode->left.sym->name : nullptr,
                                                       behavior == ReverseChanges, keepName);
    if (deleteOld)
        DeleteMorphedDataSource(oldID, behavior);
}

// Reversing changes removes the old source recoverably, just like an explicit recoverable removal.
// A behavior not named here leaves the source in place.
void ZCalcExpression::DeleteMorphedDataSource(const ExperimentUID& oldID, PreferredSourceBehavior behavior)
{
    if (oldID.isNull())
        return;
    if (behavior == RemoveSourceRecoverably || behavior == ReverseChanges)
        ZCalcExpressionHelper::RemoveCalculationDataSource(oldID, true);
    else if (behavior == RemoveSource)
        ZCalcExpressionHelper::RemoveCalculationDataSource(oldID, false);
}
