/*
 * Creates, copies, frees, searches and rewrites expression trees, and follows the dependency lists
 * between symbols. Nearly all tree walks share one pattern: UsesLeftNode and UsesRightNode decide
 * whether a union slot holds a child before it is followed, because the same slot may hold a
 * symbol, a text or a number. Nodes own their children and texts, whereas symbols are shared
 * between trees. Function calls can be turned into transform nodes in place, and cloning turns
 * them back. The last part reads model ranges and derives number formatting from the constants and
 * references in a tree.
 */
#include "Trees/ZCalcNodeHelper.h"

#include "Model/ZCalcExpressionHelper.h"

#include "Formatting/ZNumberFormatter.h"
#include "Numerics/ZDoubleHelper.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeArray.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace ZCalcParserLib;

namespace {

// strdup allocates with malloc, which is why node texts are released with free() and not delete.
char* CopyText(const char* text) { return text ? strdup(text) : nullptr; }

} // namespace

// array is optional; when given, it records the node without owning it, so the nodes can later be
// freed one by one through it.
ASTNode* ZCalcNodeHelper::NewCalcNode(NodeType type, ZCalcNodeArray* array)
{
    auto* node = new ASTNode();
    node->nodeType = type;
    if (array)
        array->AddNode(node);
    return node;
}

// Frees the node and what it holds directly, but no child nodes. That makes it usable both for
// lists of nodes and as the last step of the recursive release.
void ZCalcNodeHelper::FreeCalcNode(ASTNode* node)
{
    if (!node)
        return;
    switch (node->nodeType) {
    case NodeNumber:
    case NodeDegreeNumber:
    case NodeInfinity:
        free(node->right.text);
        break;
    case NodeReference:
        // The right slot is a text only while there is no symbol. With a symbol it holds a child
        // node, which must not go to free().
        if (!node->left.sym)
            free(node->right.text);
        break;
    case NodeFunctionDefinition:
        if (node->left.sym) {
            DestroySymbolList(node->left.sym->dependencies);
            // The list belongs to the symbol, and a cloned definition shares that symbol.
            // Resetting the pointer means that freeing the second definition finds an empty list
            // instead of released memory.
            node->left.sym->dependencies = nullptr;
        }
        break;
    case NodeTransform:
        // The helper goes with its node. Its argument pointers may already dangle by now, as
        // children are freed first, but its destructor doesn't touch them.
        delete node->left.transform;
        node->left.transform = nullptr;
        break;
    case NodeExpressionText:
        free(node->left.text);
        break;
    default:
        break;
    }
    delete node;
}

// Children go before the node, since their pointers are read from it.
void ZCalcNodeHelper::RecFreeCalcNode(ASTNode* node, int depth)
{
    if (!node)
        return;
    if (UsesLeftNode(NodeType(node->nodeType)))
        RecFreeCalcNode(node->left.node, depth + 1);
    if (UsesRightNode(node))
        RecFreeCalcNode(node->right.node, depth + 1);
    FreeCalcNode(node);
}

void ZCalcNodeHelper::DestroyCalcNode(ASTNode* node, bool recursive)
{
    if (!node)
        return;
    if (recursive)
        RecFreeCalcNode(node, 0);
    else
        FreeCalcNode(node);
}

// Only the list entries are deleted; the symbols they name live on. next is read before the entry
// holding it is gone.
void ZCalcNodeHelper::DestroySymbolList(symlist* list)
{
    while (list) {
        symlist* next = list->next;
        delete list;
        list = next;
    }
}

void ZCalcNodeHelper::CopyNode(ASTNode* target, const ASTNode* source)
{
    if (!target || !source || target == source)
        return;
    // The target takes deep copies of everything the source owns, so that each
    // tree can be freed without touching the other.
    ASTNode* copy = RecCloneCalcNode(source);
    // The type comes from the copy because cloning turns a transform into a function call; the
    // source's type would make the left slot be read as a helper. State and value come from the
    // source, as a clone doesn't carry them. The target's former contents are overwritten, not
    // freed.
    target->nodeType = copy->nodeType;
    target->evalState = source->evalState;
    target->value = source->value;
    target->left = copy->left;
    target->right = copy->right;
    // Only the shell is deleted. Its children and texts now belong to the target, so FreeCalcNode
    // must not be used here.
    delete copy;
}

ASTNode* ZCalcNodeHelper::CloneCalcNode(const ASTNode* node) { return node ? RecCloneCalcNode(node) : nullptr; }

// Copies slot by slot according to type. Symbols are shared, texts and children are duplicated,
// and evalState and value aren't taken over, so a clone has to be evaluated again.
ASTNode* ZCalcNodeHelper::RecCloneCalcNode(const ASTNode* node)
{
    if (!node)
        return nullptr;
    auto* copy = new ASTNode();
    copy->nodeType = node->nodeType;
    switch (node->nodeType) {
    case NodeAbsoluteValue:
    case NodeUnaryPlus:
    case NodeNegate:
    case NodeParentheses:
        copy->left.node = RecCloneCalcNode(node->left.node);
        if (node->nodeType == NodeParentheses)
            copy->right.one = node->right.one;
        break;
    case NodeAdd: case NodeSubtract: case NodeMultiply: case NodeDivide: case NodeImplicitMultiply:
    case NodePower: case NodeSuperscriptPower: case NodeGreater: case NodeLess: case NodeNotEqual:
    case NodeEqual: case NodeGreaterEqual: case NodeLessEqual: case NodeArgumentList:
    case NodeStatementList: case NodeRangeBounds: case NodeIfThen: case NodeIfThenElse: case NodeBranches:
        copy->left.node = RecCloneCalcNode(node->left.node);
        copy->right.node = RecCloneCalcNode(node->right.node);
        break;
    case NodeNumber:
    case NodeDegreeNumber:
        copy->left.number = node->left.number;
        copy->right.text = CopyText(node->right.text);
        break;
    case NodeInfinity:
        copy->left.sign = node->left.sign;
        copy->right.text = CopyText(node->right.text);
        break;
    case NodeReference:
        copy->left.sym = node->left.sym;
        if (node->left.sym)
            copy->right.node = RecCloneCalcNode(node->right.node);
        else
            copy->right.text = CopyText(node->right.text);
        break;
    case NodeFunctionCall: case NodeUserFunctionCall: case NodeFunctionDefinition:
    case NodeAssignment: case NodeBadAssignment:
        copy->left.sym = node->left.sym;
        copy->right.node = RecCloneCalcNode(node->right.node);
        break;
    case NodeUnit:
        copy->left.unitType = node->left.unitType;
        copy->right.node = RecCloneCalcNode(node->right.node);
        break;
    case NodeTransform:
        // A transform call is copied back into the plain call; the transform
        // helper is bound again when the copy is validated.
        copy->nodeType = NodeFunctionCall;
        copy->left.sym = node->left.transform ? node->left.transform->GetFunctionSymbol() : nullptr;
        copy->right.node = RecCloneCalcNode(node->right.node);
        break;
    case NodeExpressionText:
        copy->left.text = CopyText(node->left.text);
        copy->right.errorColumn = node->right.errorColumn;
        copy->extra = node->extra;
        break;
    case NodeModelRange:
        copy->left.node = RecCloneCalcNode(node->left.node);
        copy->right.node = RecCloneCalcNode(node->right.node);
        break;
    case NodeDataSet:
        copy->left.dataGroup = node->left.dataGroup;
        copy->right.dataGroupNumber = node->right.dataGroupNumber;
        break;
    // For other types, such as an empty parameter, the node type is all that is copied.
    default:
        break;
    }
    return copy;
}

symlist* ZCalcNodeHelper::CloneSymbolList(const symlist* list)
{
    symlist* head = nullptr;
    // tail points at the link to fill next, which keeps the order of the source list without a
    // special case for the first entry.
    symlist** tail = &head;
    for (; list; list = list->next) {
        *tail = new symlist{list->sym, nullptr};
        tail = &(*tail)->next;
    }
    return head;
}

// Collects nodes of the wanted type, parents before their children. The result is true when the
// array holds anything, including entries from an earlier call.
bool ZCalcNodeHelper::FindDescendantNodes(ASTNode* node, NodeType wanted, NodeType stop, ZCalcNodeArray& array)
{
    if (!node)
        return false;
    struct Walk
    {
        static void Run(ASTNode* n, NodeType wanted, NodeType stop, ZCalcNodeArray& a)
        {
            if (!n)
                return;
            // The wanted test comes before the stop test, so a node of the stop type can itself be
            // collected. With both set to NodeFunctionCall, max(a + min(b)) yields only the outer
            // call.
            if (n->nodeType == uint32_t(wanted))
                a.AddNode(n);
            if (n->nodeType == uint32_t(stop))
                return;
            if (UsesLeftNode(NodeType(n->nodeType)))
                Run(n->left.node, wanted, stop, a);
            if (UsesRightNode(n))
                Run(n->right.node, wanted, stop, a);
        }
    };
    Walk::Run(node, wanted, stop, array);
    return !array.IsEmpty();
}

// Adds the argument-list nodes, not the arguments, and returns the number of arguments. Lists
// chain to the right: f(a, b, c) is list(a, list(b, c)), which adds two nodes and returns 3. A
// lone argument adds nothing and returns 1, and an empty parameter at the end isn't counted.
int ZCalcNodeHelper::FindArgumentNodes(ASTNode* node, ZCalcNodeArray& array)
{
    if (!node || node->nodeType != NodeFunctionCall)
        return 0;
    int lists = 0;
    ASTNode* n = node->right.node;
    while (n && n->nodeType == NodeArgumentList) {
        array.AddNode(n);
        ++lists;
        n = n->right.node;
    }
    return (n && n->nodeType != NodeEmptyParameter) ? lists + 1 : lists;
}

// Also accepts transform nodes. Each list node stands for its left argument and the final node for
// the last one, so list(a, list(b, c)) counts 3. Unlike FindArgumentNodes, an empty parameter
// counts as one.
int ZCalcNodeHelper::DetermineNumArgumentNodes(const ASTNode* node)
{
    if (!node || (node->nodeType != NodeFunctionCall && node->nodeType != NodeTransform))
        return 0;
    int count = 0;
    const ASTNode* n = node->right.node;
    while (n) {
        ++count;
        if (n->nodeType != NodeArgumentList)
            break;
        n = n->right.node;
    }
    return count;
}

// Collects the nodes whose data must be supplied from outside. The result is false only for a null
// node and doesn't say whether anything was found.
bool ZCalcNodeHelper::FindMeasurementDependencies(ASTNode* node, ZCalcNodeArray& array)
{
    if (!node)
        return false;
    if (node->nodeType == NodeTransform) {
        // An immediate transform reads nothing but its arguments, which are walked.
        if (node->left.transform && !node->left.transform->TransformIsImmediate()) {
            // The walk ends here: the transform stands for everything below it, so references
            // among its arguments aren't listed separately.
            array.AddNode(node);
            return true;
        }
    }
    if (node->nodeType == NodeReference) {
        symbol* s = node->left.sym;
        // References to other symbol types are passed over, since they don't stand for measured or
        // parameter data.
        if (s && (IsMultiValueData(SymbolType(s->type)) || s->type == SymbolRunParameter
                  || s->type == SymbolTrialParameter))
            array.AddNode(node);
        return true;
    }
    if (UsesLeftNode(NodeType(node->nodeType)) && node->left.node)
        FindMeasurementDependencies(node->left.node, array);
    if (UsesRightNode(node) && node->right.node)
        FindMeasurementDependencies(node->right.node, array);
    return true;
}

// Lists each referenced symbol once, in the order of first appearance. Function symbols aren't
// included, as only reference nodes are examined.
void ZCalcNodeHelper::FindDescendantSymbols(ASTNode* node, QList<symbol*>& list)
{
    if (!node)
        return;
    if (node->nodeType == NodeReference) {
        if (node->left.sym && !list.contains(node->left.sym))
            list.append(node->left.sym);
        return;
    }
    if (UsesLeftNode(NodeType(node->nodeType)))
        FindDescendantSymbols(node->left.node, list);
    if (UsesRightNode(node))
        FindDescendantSymbols(node->right.node, list);
}

bool ZCalcNodeHelper::FindSymbolDependencies(symbol* owner, ASTNode* node, ZCalcSymbolArray& symbols)
{
    if (!node)
        return true;
    if (node->nodeType == NodeReference) {
        if (node->left.sym)
            symbols.AddSymbol(node->left.sym);
        return true;
    }
    if (UsesLeftNode(NodeType(node->nodeType)))
        FindSymbolDependencies(owner, node->left.node, symbols);
    if (UsesRightNode(node))
        FindSymbolDependencies(owner, node->right.node, symbols);
    return true;
}

// Resets the cached state of references to sym and of the nodes above them; with detach, those
// references also let go of the symbol and keep its name.
void ZCalcNodeHelper::UnevaluateNodesForSymbol(ASTNode* node, symbol* sym, EvaluationState state, bool detach)
{
    RecUnevaluate(node, sym, state, detach);
}

bool ZCalcNodeHelper::RecUnevaluate(ASTNode* node, symbol* sym, EvaluationState state, bool detach)
{
    if (!node)
        return false;
    if (node->nodeType == NodeReference && node->left.sym == sym) {
        node->evalState = state;
        if (detach && sym) {
            // With a symbol the right slot is a child subtree, so it is freed before the same slot
            // takes the name. The name is copied while sym is still attached, and clearing
            // left.sym then marks the slot as an owned text.
            RecFreeCalcNode(node->right.node);
            node->right.text = CopyText(sym->name);
            node->left.sym = nullptr;
        }
        return true;
    }
    bool changed = false;
    // |= evaluates both sides without short-circuit, so a match on the left doesn't stop the right
    // from being visited.
    if (UsesLeftNode(NodeType(node->nodeType)))
        changed |= RecUnevaluate(node->left.node, sym, state, detach);
    if (UsesRightNode(node))
        changed |= RecUnevaluate(node->right.node, sym, state, detach);
    // An ancestor of a changed reference must not keep its cached value. In a*2 + b*3, changing a
    // resets the first product and the sum, while b*3 keeps its result.
    if (changed)
        node->evalState = EvalUnevaluated;
    return changed;
}

// A new entry goes to the front of the list. An existing one also returns true, so false means a
// null owner or a symbol depending on itself.
bool ZCalcNodeHelper::AddSymbolDependency(symbol* owner, symbol* dependency)
{
    if (!owner || owner == dependency)
        return false;
    for (symlist* l = owner->dependencies; l; l = l->next)
        if (l->sym == dependency)
            return true;
    owner->dependencies = new symlist{dependency, owner->dependencies};
    return true;
}

// Returns true for an empty list, but false when a non-empty list lacks the dependency.
bool ZCalcNodeHelper::RemoveSymbolDependency(symbol* owner, symbol* dependency)
{
    if (!owner || owner == dependency)
        return false;
    if (!owner->dependencies)
        return true;
    // l points at the link that leads to the entry, so unlinking the first one works like any
    // other and updates owner->dependencies itself.
    for (symlist** l = &owner->dependencies; *l; l = &(*l)->next) {
        if ((*l)->sym == dependency) {
            symlist* gone = *l;
            *l = gone->next;
            delete gone;
            return true;
        }
    }
    return false;
}

symbol* ZCalcNodeHelper::FindSymbolDependencyByType(symbol* sym, SymbolType type)
{
    if (!sym)
        return nullptr;
    for (symlist* l = sym->dependencies; l; l = l->next) {
        if (!l->sym)
            continue;
        // SymbolMultiValue stands for every type that IsMultiValueData accepts; other types must
        // match exactly. Only direct dependencies are searched.
        if (type == SymbolMultiValue ? IsMultiValueData(SymbolType(l->sym->type)) : l->sym->type == uint32_t(type))
            return l->sym;
    }
    return nullptr;
}

// Depth-first search along the dependency lists. visited stops it from looping when symbols depend
// on each other in a circle. from and target are read without a null check, so both must be real
// symbols.
bool ZCalcNodeHelper::ReachesSymbol(symbol* from, symbol* target, ZCalcSymbolArray& visited)
{
    for (symlist* l = from->dependencies; l; l = l->next) {
        symbol* d = l->sym;
        if (!d)
            continue;
        // Two symbols also count as the same when they share a data-source id. Null ids are
        // excluded, or unrelated symbols without a source would match.
        if (d == target || (!d->dataSourceId.isNull() && d->dataSourceId == target->dataSourceId))
            return true;
        if (visited.ContainsSymbol(d))
            continue;
        visited.AddSymbol(d);
        symbol* next = d;
        // For a data-source symbol with a link, the search goes on through the linked symbol's
        // dependencies instead of its own.
        if (d->isDataSource && d->link) {
            visited.AddSymbol(d->link);
            next = d->link;
        }
        if (ReachesSymbol(next, target, visited))
            return true;
    }
    return false;
}

// The direct form compares pointers only, whereas the full search also accepts a matching
// data-source id.
bool ZCalcNodeHelper::SymbolDependsOnSymbol(symbol* a, symbol* b, bool directOnly)
{
    if (!a || a == b || !a->dependencies)
        return false;
    if (directOnly) {
        for (symlist* l = a->dependencies; l; l = l->next)
            if (l->sym == b)
                return true;
        return false;
    }
    ZCalcSymbolArray visited;
    return ReachesSymbol(a, b, visited);
}

bool ZCalcNodeHelper::SymbolArrayDependsOnSymbol(ZCalcSymbolArray* array, symbol* sym, bool directOnly)
{
    if (!array)
        return false;
    // Being a member of the array already counts as depending on it.
    if (array->ContainsSymbol(sym))
        return true;
    if (directOnly)
        return false;
    // One visited list serves the whole loop: whatever an earlier symbol reached without finding
    // sym needn't be searched again.
    ZCalcSymbolArray visited;
    for (int i = 0; i < array->GetSymbolCount(); ++i) {
        symbol* s = (*array)[i];
        if (s && s != sym && ReachesSymbol(s, sym, visited))
            return true;
    }
    return false;
}

// Turns the collected function calls into transform nodes in place, so pointers to them held
// elsewhere stay valid. The result is the number converted.
int ZCalcNodeHelper::CreateFunctionTransforms(ResultType resultType, ZCalcNodeArray* array)
{
    if (!array)
        return 0;
    int created = 0;
    for (int i = 0; i < array->GetNodeCount(); ++i) {
        ASTNode* node = (*array)[i];
        if (!node || node->nodeType != NodeFunctionCall)
            continue;
        // The helper has to be built while the node is still a function call, because it reads the
        // symbol and arguments from it.
        auto* helper = new ZCalcTransformHelper(resultType, node);
        // A call that can't be bound, say with a wrong argument count or a parameter that isn't a
        // plain number, stays an ordinary function call.
        if (!helper->IsComplete()) {
            delete helper;
            continue;
        }
        // The function symbol stays reachable through the helper.
        node->nodeType = NodeTransform;
        node->left.transform = helper;
        ++created;
    }
    return created;
}

// Switches the types from FuncMin to FuncSum to their single-value form when a trial parameter is
// computed directly from a run parameter. The argument must be the bare reference: in max((r)) the
// parentheses node keeps the ordinary type.
FuncType ZCalcNodeHelper::GetEffectiveFunctionType(const ASTNode* node, FuncType type, ResultType resultType)
{
    if (!node || type < FuncMin || type > FuncSum)
        return type;
    if (resultType != ResultTrialParameterValue && resultType != ResultAssignedTrialParameterValue)
        return type;
    const ASTNode* arg = node->right.node;
    if (!arg || arg->nodeType != NodeReference || !arg->left.sym || arg->left.sym->type != SymbolRunParameter)
        return type;
    // The enum must keep each single-value form exactly 32 places after its ordinary one.
    return FuncType(type + 32);
}

bool ZCalcNodeHelper::ReplaceNegationFunctionNodes(ASTNode* root)
{
    if (!root)
        return false;
    return RecReplaceNegation(root, nullptr);
}

bool ZCalcNodeHelper::RecReplaceNegation(ASTNode* node, ASTNode* parent)
{
    if (!node || node->nodeType == NodeReference)
        return false;
    // A call at the root has no parent and is left as it is.
    if (node->nodeType == NodeFunctionCall && parent && node->left.sym && node->left.sym->funcType == FuncNeg) {
        // Under an implicit multiplication the negation gets parentheses, so that 2 neg(x) becomes
        // 2(-x) and can't be read as 2 - x.
        if (parent->nodeType == NodeImplicitMultiply) {
            ASTNode* quantity = NewCalcNode(NodeParentheses, nullptr);
            quantity->left.node = node;
            if (parent->left.node == node)
                parent->left.node = quantity;
            else
                parent->right.node = quantity;
        }
        node->nodeType = NodeNegate;
        // The argument moves to the left slot, where a unary node keeps its operand, replacing the
        // function symbol. The right slot is cleared afterwards, or the operand would be reachable
        // twice.
        node->left.node = node->right.node;
        node->right.node = nullptr;
        return true;
    }
    bool replaced = false;
    if (UsesLeftNode(NodeType(node->nodeType)))
        replaced |= RecReplaceNegation(node->left.node, node);
    if (UsesRightNode(node))
        replaced |= RecReplaceNegation(node->right.node, node);
    return replaced;
}

// A light evaluation for range bounds. A cached value wins; otherwise only numbers, references,
// signs, parentheses and infinity are worked out. An unevaluated product such as 2*5 gives 0.
double ZCalcNodeHelper::RecEvaluateNode(const ASTNode* node)
{
    if (!node)
        return 0.0;
    if (node->evalState == EvalEvaluated)
        return node->value;
    switch (node->nodeType) {
    case NodeNumber:
        return node->left.number;
    case NodeReference:
        return node->left.sym ? node->left.sym->value : 0.0;
    case NodeUnaryPlus:
    case NodeParentheses:
        return RecEvaluateNode(node->left.node);
    case NodeNegate:
        return -RecEvaluateNode(node->left.node);
    case NodeInfinity:
        return node->left.sign < 0 ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
    default:
        return 0.0;
    }
}

// Reads the right child as a whole count, cut towards zero: 10.9 gives 10, and an infinite or NaN
// value gives 0. The other overload returns the same child as it stands.
bool ZCalcNodeHelper::GetModelRangeParameters(const ASTNode* node, double& begin, double& end, int& count)
{
    double step = 0.0;
    if (!GetModelRangeParameters(node, begin, end, step))
        return false;
    count = std::isfinite(step) ? int(std::trunc(step)) : 0;
    return true;
}

bool ZCalcNodeHelper::GetModelRangeParameters(const ASTNode* node, double& begin, double& end, double& increment)
{
    if (!node || node->nodeType != NodeModelRange)
        return false;
    // The left child carries both bounds as its own children; a missing part reads as 0.
    const ASTNode* bounds = node->left.node;
    begin = bounds ? RecEvaluateNode(bounds->left.node) : 0.0;
    end = bounds ? RecEvaluateNode(bounds->right.node) : 0.0;
    increment = node->right.node ? RecEvaluateNode(node->right.node) : 0.0;
    return true;
}

// Precision is only raised, so the result over several constants is the largest need among them: a
// text with three decimals lifts a precision of 2 to 3, and one with a single decimal then changes
// nothing.
void ZCalcNodeHelper::ApplyTextHint(const QString& text, ZNumberFormatter& formatter)
{
    const int mode = formatter.GetNumericOutputFormatMode();
    bool error = false, hasExponent = false;
    int decimals = 0, exponent = 0, mantissaDigits = 0;
    ZNumberFormatter::StringToNumber(text, &error, &decimals, &exponent, &hasExponent, &mantissaDigits);
    if (!hasExponent) {
        if (mode == FixedDecimals && decimals > formatter.GetFixedPrecision())
            formatter.SetFixedPrecision(decimals);
        return;
    }
    // One constant with an exponent is enough to move a fixed format to scientific.
    if (mode == FixedDecimals)
        formatter.SetNumericOutputFormatMode(Scientific);
    if (mantissaDigits > formatter.GetScientificNotationDigitsCount())
        formatter.SetScientificNotationDigitsCount(mantissaDigits);
}

// Adjusts the formatter along the way and returns whether anything gave a hint, even if no setting
// had to change. nonInteger gathers whether some operation may produce decimals that the constants
// don't show.
bool ZCalcNodeHelper::RecNumberFormatterHint(const ASTNode* node, ZNumberFormatter& formatter, bool& nonInteger)
{
    if (!node)
        return false;
    const NodeType type = NodeType(node->nodeType);
    if (IsConstant(type)) {
        if (!node->right.text)
            return false;
        ApplyTextHint(QString::fromUtf8(node->right.text), formatter);
        return true;
    }
    if (type == NodeReference) {
        const symbol* s = node->left.sym;
        if (!s || !IsSingleValueData(SymbolType(s->type)))
            return false;
        ZNumberFormatter source;
        if (!ZCalcExpressionHelper::GetSourceNumberFormatter(s->dataSourceId, source))
            return false;
        if (source.GetFixedPrecision() > formatter.GetFixedPrecision())
            formatter.SetFixedPrecision(source.GetFixedPrecision());
        return true;
    }
    if (type == NodeDivide || type == NodeFunctionCall)
        nonInteger = true;
    if (type == NodePower || type == NodeSuperscriptPower) {
        const ASTNode* exponent = node->right.node;
        // An exponent known to be at least 1 isn't taken as a source of decimals: 2^3 passes,
        // while 2^-1, 2^0.5 or an exponent not yet evaluated sets the flag.
        if (!exponent || exponent->evalState != EvalEvaluated || exponent->value < 1.0)
            nonInteger = true;
    }
    if (type == NodeModelRange) {
        bool found = RecNumberFormatterHint(node->left.node, formatter, nonInteger);
        const ASTNode* step = node->right.node;
        if (!step)
            return found;
        // A step written with a sign is an increment, so its own digits give the hint. The call
        // stands before || so that it runs even when the bounds already gave one.
        if (step->nodeType == NodeUnaryPlus || step->nodeType == NodeNegate)
            return RecNumberFormatterHint(step, formatter, nonInteger) || found;
        double begin = 0, end = 0;
        int count = 0;
        GetModelRangeParameters(node, begin, end, count);
        // An unsigned step is a count, so the spacing is computed: from 0 to 1 with a count of 4
        // it is 0.25, and the text 0.25 is used as the hint. A count of 0 gives an increment of 0
        // and avoids the division.
        const double increment = count != 0 ? (end - begin) / count : 0.0;
        ApplyTextHint(QString::number(increment, 'g', 6), formatter);
        return true;
    }
    bool found = false;
    if (UsesLeftNode(type) && node->left.node)
        found |= RecNumberFormatterHint(node->left.node, formatter, nonInteger);
    if (UsesRightNode(node) && node->right.node)
        found |= RecNumberFormatterHint(node->right.node, formatter, nonInteger);
    return found;
}

bool ZCalcNodeHelper::GetNumberFormatterHint(const ASTNode* root, ZNumberFormatter& formatter)
{
    if (!root)
        return false;
    bool nonInteger = false;
    const bool found = RecNumberFormatterHint(root, formatter, nonInteger);
    // A result already known to be whole needs no extra decimals even when a division is involved,
    // as with 6/3.
    const bool knownInteger = root->evalState == EvalEvaluated && ZDoubleHelper::IsInteger(root->value, 2.220446049250313e-16);
    // 1/3 has no decimals in its constants, so a precision of 2 or less is raised to 3 to show the
    // fraction.
    if (found && nonInteger && !knownInteger && formatter.GetFixedPrecision() <= 2)
        formatter.SetFixedPrecision(3);
    return found;
}
