// Renames: moving every reference of a scope from one symbol to another.
#include "Model/ZCalcScopeContainer.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopedExpression.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Symbols/ZCalcSymbolContainer.h"

using namespace ZCalcParserLib;

namespace {
bool HoldsSymbol(uint32_t type)
{
    return type == NodeReference || type == NodeUserFunctionCall || type == NodeFunctionDefinition
        || type == NodeAssignment || type == NodeBadAssignment;
}

ASTNode* RewriteRoot(ASTNode* root, bool skipAssignmentTarget)
{
    if (root && skipAssignmentTarget && root->nodeType == NodeAssignment)
        return root->right.node;
    return root;
}
} // namespace

bool ZCalcScopeContainer::HasSymbolDependency(int index, symbol* sym, symlist** node)
{
    ZCalcScopedExpression* slot = GetScopedExpression(index);
    if (!slot)
        return false;
    if (ZCalcSymbolArray* dependencies = slot->GetDependencies())
        return dependencies->ContainsSymbol(sym);
    symbol* assigned = slot->GetAssignedSymbol(true);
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
        if (oldSymbol->type != SymbolFunction && oldSymbol->type != SymbolUserFunction
            && oldSymbol->definition == node) {
            oldSymbol->definition = nullptr;
            newSymbol->definition = node;
        }
    }
    if (UsesLeftNode(NodeType(node->nodeType)) && !HoldsSymbol(node->nodeType))
        replaced = RecReplaceSymbol(node->left.node, oldSymbol, newSymbol) || replaced;
    if (UsesRightNode(node))
        replaced = RecReplaceSymbol(node->right.node, oldSymbol, newSymbol) || replaced;
    return replaced;
}

bool ZCalcScopeContainer::ReplaceSymbolDependency(symlist* list, symbol* oldSymbol, symbol* newSymbol)
{
    for (symlist* l = list; l; l = l->next)
        if (l->sym == oldSymbol) {
            l->sym = newSymbol;
            return true;
        }
    return false;
}

int ZCalcScopeContainer::ReplaceSymbol(symbol* oldSymbol, symbol* newSymbol, bool useMemento,
                                       bool skipAssignmentTarget)
{
    if (!oldSymbol || !newSymbol)
        return 0;
    ZCalcScopedSymbolMemento* memento = useMemento && !mMementos.isEmpty() ? mMementos.last() : nullptr;
    if (memento && oldSymbol->scope == mScopeType) {
        oldSymbol->type = memento->mDisplacedType;
        oldSymbol->dataSourceId = memento->mDisplacedSourceID;
    }
    int count = 0;
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        symlist* node = nullptr;
        if (HasSymbolDependency(i, oldSymbol, &node)) {
            if (!RecReplaceSymbol(RewriteRoot(slot->GetRootNode(), skipAssignmentTarget), oldSymbol, newSymbol))
                continue;
            slot->ClearStrings();
            if (node)
                node->sym = newSymbol;
            else if (slot->GetDependencies())
                slot->GetDependencies()->ReplaceSymbol(oldSymbol, newSymbol);
            AddToDirtyList(i, false);
            ZCalcExpressionHelper::NotifyExpressionTextChanged(slot->GetDataSourceID());
            ++count;
        } else if (slot->GetAssignedSymbol(true) == oldSymbol && slot->GetRootNode()->nodeType == NodeAssignment) {
            if (RecReplaceSymbol(RewriteRoot(slot->GetRootNode(), skipAssignmentTarget), oldSymbol, newSymbol)) {
                slot->OnAssignedSymbolChanged();
                AddToDirtyList(i, false);
            }
        } else if (slot->OwnsFailedAssignment(oldSymbol)) {
            slot->GetRootNode()->left.sym = newSymbol;
            AddToDirtyList(i, false);
        }
    }
    for (symbol* s = mSymbols->NextSymbol(nullptr); s; s = mSymbols->NextSymbol(s))
        if (s->type != SymbolFunction && s->type != SymbolUserFunction)
            ReplaceSymbolDependency(s->dependencies, oldSymbol, newSymbol);
    NotifyDirtyListeners();
    return count;
}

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
        if (!RecReplaceSymbol(RewriteRoot(slot->GetRootNode(), true), oldSymbol, newSymbol))
            continue;
        slot->ClearStrings();
        if (node)
            node->sym = newSymbol;
        else if (slot->GetDependencies())
            slot->GetDependencies()->ReplaceSymbol(oldSymbol, newSymbol);
        AddToDirtyList(i, false);
        ZCalcExpressionHelper::NotifyExpressionTextChanged(slot->GetDataSourceID());
        slot->GetExpression()->RefreshExpression(slot);
    }
    NotifyDirtyListeners();
    return any;
}

bool ZCalcScopeContainer::PushScopedSymbolMemento(symbol* taking, symbol* displaced)
{
    if (mExpressions.isEmpty() || !taking || !displaced)
        return false;
    ZCalcScopedSymbolMemento* memento = nullptr;
    for (int i = 0; i < mExpressions.size(); ++i) {
        ZCalcScopedExpression* slot = mExpressions.at(i);
        if (slot->GetAssignedSymbol(true) == taking || !HasSymbolDependency(i, displaced, nullptr))
            continue;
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
        memento->mExpressionTexts.insert(i, slot->GetExpressionString(0u));
        memento->mExpressionSourceIDs.insert(i, slot->GetDataSourceID());
    }
    return memento != nullptr;
}

bool ZCalcScopeContainer::PopScopedSymbolMemento(symbol*, symbol*)
{
    if (mMementos.isEmpty())
        return false;
    delete mMementos.takeLast();
    return true;
}

bool ZCalcScopeContainer::MatchesScopedSymbolMemento(symbol* sym, const QString& newName)
{
    if (mMementos.isEmpty() || !sym)
        return false;
    const ZCalcScopedSymbolMemento* top = mMementos.last();
    return sym->dataSourceId == top->mTakingSourceID && newName.toUtf8() == top->mTakingName
        && QByteArray(sym->name) == top->mDisplacedName;
}
