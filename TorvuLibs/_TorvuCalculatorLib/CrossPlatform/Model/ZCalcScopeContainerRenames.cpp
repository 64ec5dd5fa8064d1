// Renames: moving every reference of a scope from one symbol to another.
#include "Model/ZCalcScopeContainer.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopedExpression.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Symbols/ZCalcSymbolContainer.h"
#include "Language/ZCalcParser.h"
#include "Transactions/ZCalcTransactionInfo.h"
#include "Validation/ZCalcValidator.h"

using namespace ZCalcParserLib;

namespace {
// Lists the node kinds whose left side is a symbol and not a child node. Tree walks rely on it to
// choose between left.sym and left.node, so a new node kind that stores a symbol there must be
// added.
bool HoldsSymbol(uint32_t type)
{
    return type == NodeReference || type == NodeUserFunctionCall || type == NodeFunctionDefinition
        || type == NodeAssignment || type == NodeBadAssignment;
}

// For an assignment this gives the right-hand side alone, so that a rewrite changes what is read
// but not the name being assigned. Other roots, and null, come back as they are.
ASTNode* RewriteRoot(ASTNode* root, bool skipAssignmentTarget)
{
    if (root && skipAssignmentTarget && root->nodeType == NodeAssignment)
        return root->right.node;
    return root;
}
} // namespace

// Looks in the slot's own dependency array if it has one, and otherwise in the list hanging off
// its assigned symbol. Only the second case fills node, so a true result with node still null
// tells the caller that the entry lives in the array; RetargetSlotDependency depends on that
// distinction.
bool ZCalcScopeContainer::HasSymbolDependency(int index, symbol* sym, symlist** node)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (!slot)
        return false;
    if (ZCalcSymbolArray* dependencies = slot->GetDependencies())
        return dependencies->ContainsSymbol(sym);
    symbol* assigned = slot->GetAssignedSymbol(true);
    // Function symbols are left out before their dependencies list is looked at.
    if (!assigned || assigned->type == SymbolFunction || assigned->type == SymbolUserFunction)
        return false;
    for (symlist* l = assigned->dependencies; l; l = l->next)
        if (l->sym == sym) {
            if (node)
                *node = l;
            return true;
        }
    return false;
}

// Rewrites the whole subtree and reports whether at least one reference changed. Both symbols must
// be non-null, as they are dereferenced without a check.
bool ZCalcScopeContainer::RecReplaceSymbol(ASTNode* node, symbol* oldSymbol, symbol* newSymbol)
{
    if (!node)
        return false;
    bool replaced = false;
    if (HoldsSymbol(node->nodeType)) {
        if (node->left.sym == oldSymbol) {
            node->left.sym = newSymbol;
            replaced = true;
        }
        // If the old symbol was defined by this very node, the definition moves along to the new
        // symbol. This alone does not count as a replaced reference.
        if (oldSymbol->type != SymbolFunction && oldSymbol->type != SymbolUserFunction
            && oldSymbol->definition == node) {
            oldSymbol->definition = nullptr;
            newSymbol->definition = node;
        }
    }
    // In a node that holds a symbol, left is not a child pointer and must not be followed. The
    // recursive call stands before "|| replaced" so that an earlier hit cannot short-circuit it
    // and leave the subtree unvisited.
    if (UsesLeftNode(NodeType(node->nodeType)) && !HoldsSymbol(node->nodeType))
        replaced = RecReplaceSymbol(node->left.node, oldSymbol, newSymbol) || replaced;
    if (UsesRightNode(node))
        replaced = RecReplaceSymbol(node->right.node, oldSymbol, newSymbol) || replaced;
    return replaced;
}

// Changes the first matching entry and stops there.
bool ZCalcScopeContainer::ReplaceSymbolDependency(symlist* list, symbol* oldSymbol, symbol* newSymbol)
{
    for (symlist* l = list; l; l = l->next)
        if (l->sym == oldSymbol) {
            l->sym = newSymbol;
            return true;
        }
    return false;
}

// Moves the scope's references from oldSymbol to newSymbol, treating each slot in one of four
// ways: reparsed from the memento, rewritten as a dependent, retargeted as the assignment to
// oldSymbol, or patched as a failed assignment. The returned count covers only the dependents
// whose tree really changed.
int ZCalcScopeContainer::ReplaceSymbol(symbol* oldSymbol, symbol* newSymbol, bool useMemento,
                                       bool skipAssignmentTarget)
{
    if (!oldSymbol || !newSymbol)
        return 0;
    ZCalcScopedSymbolMemento* memento = useMemento && !mMementos.isEmpty() ? mMementos.last() : nullptr;
    // When a rename is undone, the displaced symbol gets back the type and data source it had when
    // the memento was pushed, before the texts that refer to it are parsed again.
    if (memento && oldSymbol->scope == mScopeType) {
        oldSymbol->type = memento->mDisplacedType;
        oldSymbol->dataSourceId = memento->mDisplacedSourceID;
    }
    int count = 0;
    // Collects the assigned symbols of reparsed slots, from before and after the parse, so that
    // the closing sweep leaves their dependency lists alone.
    QList<symbol*> reparsed;
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        symlist* node = nullptr;
        if (memento && memento->mExpressionTexts.contains(i)) {
            // Undoing the rename: the expression comes back from the text it had before.
            if (symbol* assigned = slot->GetAssignedSymbol(true))
                reparsed.append(assigned);
            ReparseExpressionDueToNameChange(i, oldSymbol, newSymbol, memento->mExpressionTexts.value(i),
                                             memento->mExpressionSourceIDs.value(i));
            // Reparsing saves into this index again, so the slot pointer is fetched anew instead
            // of being trusted to have survived.
            slot = mExpressions.at(i);
            if (symbol* assigned = slot->GetAssignedSymbol(true))
                reparsed.append(assigned);
        } else if (HasSymbolDependency(i, oldSymbol, &node)) {
            // The calculation threads read the references being rewritten: they stop first and
            // recompute over the rewritten tree.
            const ExperimentUID id = slot->GetDataSourceID();
            ZCalcExpressionHelper::AbortExpressionEvaluation(id);
            const bool replaced =
                RecReplaceSymbol(RewriteRoot(slot->GetRootNode(), skipAssignmentTarget), oldSymbol, newSymbol);
            if (replaced)
                RetargetSlotDependency(i, node, oldSymbol, newSymbol);
            // Runs even if nothing was replaced, because the evaluation has been aborted by now
            // and would otherwise stay stopped.
            ZCalcExpressionHelper::ReevaluateMeasurementExpression(id, slot);
            if (!replaced)
                continue;
            // This slot assigns oldSymbol without depending on it. If skipAssignmentTarget is set,
            // only the right-hand side is searched and the target keeps its symbol.
            ++count;
        } else if (slot->GetAssignedSymbol(true) == oldSymbol && slot->GetRootNode()->nodeType == NodeAssignment) {
            if (RecReplaceSymbol(RewriteRoot(slot->GetRootNode(), skipAssignmentTarget), oldSymbol, newSymbol)) {
                slot->OnAssignedSymbolChanged();
                AddToDirtyList(i, false);
            }
        } else if (slot->OwnsFailedAssignment(oldSymbol)) {
            // The root of a failed assignment holds the symbol directly, so it is replaced there
            // without walking the tree.
            slot->GetRootNode()->left.sym = newSymbol;
            AddToDirtyList(i, false);
        }
    }
    // Covers dependency lists that the slot loop did not reach. Lists already retargeted through
    // their node normally have no oldSymbol entry left, so going over them again does no harm.
    for (symbol* s = mSymbols->NextSymbol(nullptr); s; s = mSymbols->NextSymbol(s))
        if (s->type != SymbolFunction && s->type != SymbolUserFunction && !reparsed.contains(s))
            ReplaceSymbolDependency(s->dependencies, oldSymbol, newSymbol);
    NotifyDirtyListeners();
    return count;
}

// The slot's tree names newSymbol where it named oldSymbol: its texts and dependency entry follow.
void ZCalcScopeContainer::RetargetSlotDependency(int index, symlist* node, symbol* oldSymbol, symbol* newSymbol)
{
    ZCalcScopedExpression* slot = mExpressions.at(index);
    slot->ClearStrings();
    // A node means the entry sits in the assigned symbol's list and can be changed in place;
    // without one it is in the slot's own array.
    if (node)
        node->sym = newSymbol;
    else if (slot->GetDependencies())
        slot->GetDependencies()->ReplaceSymbol(oldSymbol, newSymbol);
    AddToDirtyList(index, false);
    ZCalcExpressionHelper::NotifyExpressionTextChanged(slot->GetDataSourceID());
}

// Points the dependents of one data symbol at another, leaving assignment targets untouched and
// using no memento. It returns true if a slot depended on oldSymbol, even when that slot's tree
// held no reference to rewrite.
bool ZCalcScopeContainer::SwitchDataSymbol(symbol* oldSymbol, symbol* newSymbol)
{
    if (!oldSymbol || !newSymbol)
        return false;
    bool any = false;
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        symlist* node = nullptr;
        if (!HasSymbolDependency(i, oldSymbol, &node))
            continue;
        any = true;
        // Stopped here, the calculation threads restart when the refreshed expression is bound again.
        ZCalcExpressionHelper::AbortExpressionEvaluation(slot->GetDataSourceID());
        if (!RecReplaceSymbol(RewriteRoot(slot->GetRootNode(), true), oldSymbol, newSymbol)) {
            ZCalcExpressionHelper::ReevaluateMeasurementExpression(slot->GetDataSourceID(), slot);
            continue;
        }
        RetargetSlotDependency(i, node, oldSymbol, newSymbol);
        // Comes after the tree and the dependency entry both name newSymbol, so the refresh works
        // on a consistent slot.
        slot->GetExpression()->RefreshExpression(slot);
    }
    NotifyDirtyListeners();
    return any;
}

// Records text and data source id of each slot that depends on displaced, except the one assigning
// taking, so that ReplaceSymbol can restore them later. It has to run while both symbols still
// carry their old names, since those are stored as well.
bool ZCalcScopeContainer::PushScopedSymbolMemento(symbol* taking, symbol* displaced)
{
    if (mExpressions.isEmpty() || !taking || !displaced)
        return false;
    ZCalcScopedSymbolMemento* memento = nullptr;
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        if (slot->GetAssignedSymbol(true) == taking || !HasSymbolDependency(i, displaced, nullptr))
            continue;
        // The memento is created at the first dependent slot. Without dependents nothing is pushed
        // and the result is false, in which case a matching pop would remove an older memento.
        if (!memento) {
            memento = new ZCalcScopedSymbolMemento;
            memento->mDisplacedType = SymbolType(displaced->type);
            memento->mDisplacedName = displaced->name;
            memento->mDisplacedSourceID = displaced->dataSourceId;
            memento->mTakingName = taking->name;
            memento->mTakingSourceID = taking->dataSourceId;
            displaced->value = taking->value;
            mMementos.append(memento);
        }
        // Keyed by slot index, so the entries are valid only as long as slots keep their numbers.
        memento->mExpressionTexts.insert(i, slot->GetExpressionString(0u));
        memento->mExpressionSourceIDs.insert(i, slot->GetDataSourceID());
    }
    return memento != nullptr;
}

// Mementos form a stack owned by the container: the last one pushed is deleted, and the symbols
// passed in play no part.
bool ZCalcScopeContainer::PopScopedSymbolMemento(symbol*, symbol*)
{
    if (mMementos.isEmpty())
        return false;
    delete mMementos.takeLast();
    return true;
}

// Recognises a rename that reverses the latest one. If x took the name y, the memento holds x as
// taking name and y as displaced name; renaming y back to x matches, provided the symbol still has
// the recorded data source id.
bool ZCalcScopeContainer::MatchesScopedSymbolMemento(symbol* sym, const QString& newName)
{
    if (mMementos.isEmpty() || !sym)
        return false;
    const ZCalcScopedSymbolMemento* top = mMementos.last();
    return sym->dataSourceId == top->mTakingSourceID && newName.toUtf8() == top->mTakingName
        && QByteArray(sym->name) == top->mDisplacedName;
}

// Puts the old text through the owner's parser and saves the result to the same slot under its
// earlier id. The parse state is cleared first so that nothing from another expression mixes in.
bool ZCalcScopeContainer::ReparseExpressionDueToNameChange(int index, symbol*, symbol*, const QString& text,
                                                          const ExperimentUID& id)
{
    if (!GetScopedExpression(index) || !mOwner)
        return false;
    ZCalcTransactionInfo transaction(ReverseChanges);
    mOwner->ClearParseState(true);
    mOwner->ParseFromString(text, false);
    mOwner->SaveExpressionToContainer(GetScopeType(), index, true, id, &transaction);
    return false;
}

// Validates the slot's expression again after a rename and finds it a data source: the same one if
// the type is unchanged, one remembered from an earlier morph if the type differs, or else a new
// one.
bool ZCalcScopeContainer::RevisitExpressionDueToNameChange(int index, symbol*, symbol*)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (!slot || !slot->GetExpression())
        return false;
    ZCalcExpression* expression = slot->GetExpression();
    symbol* s = slot->GetAssignedSymbol(true);
    ExperimentUID oldID = s ? s->dataSourceId : ExperimentUID();
    ExperimentUID newID;
    const ResultType oldType = expression->GetExpressionType(true);
    ZCalcValidator validator;
    expression->ValidateExpression(validator, nullptr, true);
    const ResultType newType = validator.GetResultType();
    bool morph = false;
    if (newType != ResultNone) {
        if (newType == oldType) {
            newID = oldID;
        } else {
            morph = true;
            // If no id is remembered for the new type, newID stays null and a source is created
            // below.
            QueryMorphedSourceID(oldType, newType, oldID, newID);
        }
    }
    // An invalid expression leaves its symbol undefined and stops before any data source is
    // created or adopted.
    if (!slot->IsExpressionValid(true)) {
        if (s)
            s->type = SymbolUndefined;
        return false;
    }
    bool created = false;
    if (newID.isNull()) {
        created = expression->CreateCalcDataSource(false);
    } else if (!AdoptRememberedOrCreate(expression, newID, created)) {
        // Clearing the id after a failed adoption keeps the assignment at the end from giving the
        // symbol a source that was not obtained.
        newID = ExperimentUID();
    }
    // Validity is asked again because obtaining the data source may have changed it since the
    // check above.
    if (slot->IsExpressionValid(true))
        expression->SetCalculationMeasurementExpression(slot);
    else if (s)
        SymbolInvalidated(s, nullptr);
    if (created)
        expression->CommitCalcDataSource();
    // Follows the commit, since the triplet is built from the id the expression has at this point.
    if (morph) {
        expression->PrepareForMorphing(oldID);
        AddMorphedDataSourceIDTriplet(oldType, oldID, expression);
        expression->NotifyMorphedDataSource(oldID, KeepSource, true, false);
    }
    if (!newID.isNull() && s)
        s->dataSourceId = newID;
    return false;
}

// Revisits exactly the slots recorded in the latest memento, which stays on the stack. The null
// symbols are harmless, as RevisitExpressionDueToNameChange ignores those parameters.
bool ZCalcScopeContainer::RecomputeRecentMementoExpressions(symbol*, symbol*)
{
    if (mMementos.isEmpty() || mMementos.last()->mExpressionTexts.isEmpty())
        return false;
    const QList<int> indices = mMementos.last()->mExpressionTexts.keys();
    for (int index : indices)
        RevisitExpressionDueToNameChange(index, nullptr, nullptr);
    return true;
}

// The tree refers to the data set by id, so a new name calls only for clearing the slot's texts
// and marking it dirty. Both ids must match, and the first match ends the search so that a slot is
// handled once.
void ZCalcScopeContainer::OnDataSetNameChanged(const ExperimentUID& dataSourceID, const ExperimentUID& dataSetID)
{
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcExpression* expression = mExpressions.at(i)->GetExpression();
        if (!expression)
            continue;
        for (const ZExpressionDataDependencyInfo& info : expression->GetDataDependencies())
            if (info.mDataSourceID == dataSourceID && info.mDataSetID == dataSetID) {
                mExpressions.at(i)->ClearStrings();
                AddToDirtyList(i, false);
                break;
            }
    }
    NotifyDirtyListeners();
}
