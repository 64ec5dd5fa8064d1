// Tree construction of the calculator's front end.
#include "Language/ZCalcParser.h"

#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Trees/ZCalcNodeHelper.h"

#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;

namespace {

// Number and written text are changed together so that they keep agreeing. In a node without text
// just the number changes.
void NegateConstantInPlace(ASTNode* constant)
{
    constant->left.number = -constant->left.number;
    if (constant->right.text) {
        const size_t length = strlen(constant->right.text);
        // Two extra bytes hold the sign and the terminating null: "3.5" needs 5. The old text is
        // released with free, so number nodes must carry malloc strings.
        char* text = static_cast<char*>(malloc(length + 2));
        text[0] = '-';
        memcpy(text + 1, constant->right.text, length + 1);
        free(constant->right.text);
        constant->right.text = text;
    }
}

} // namespace

// Folds a negation into a constant where it can, and gives argument lists two real children. New
// nodes are recorded in mNodeList, so nodes that end up in no tree can still be destroyed.
ASTNode* ZCalcParser::CreateNewNode(NodeType type, ASTNode* left, ASTNode* right)
{
    if (type == NodeNegate && !right) {
        if (ASTNode* consolidated = GetConsolidatedNode(type, left, right))
            return consolidated;
    }
    if (type == NodeArgumentList) {
        if (!left)
            left = CreateEmptyParameter();
        if (!right)
            right = CreateEmptyParameter();
    }
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(type, &mNodeList);
    node->left.node = left;
    node->right.node = right;
    return node;
}

ASTNode* ZCalcParser::GetConsolidatedNode(NodeType type, ASTNode* left, ASTNode* right)
{
    if (type != NodeNegate || right || !left)
        return nullptr;
    // Zero and negative constants do not pass this test; putting a sign before the text "-2" would
    // give "--2".
    if (IsRealConstant(NodeType(left->nodeType)) && left->left.number > 0.0) {
        NegateConstantInPlace(left);
        return left;
    }
    if (IsSimpleOperation(NodeType(left->nodeType)) && left->left.node
        && IsRealConstant(NodeType(left->left.node->nodeType))) {
        NegateConstantInPlace(left->left.node);
        return left;
    }
    return nullptr;
}

// Undefined symbols are collected here for GetUndefinedSymbols; CreateNewSymbolList takes them out
// again when the name turns out to be a parameter.
ASTNode* ZCalcParser::CreateNewRef(symbol* sym)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeReference, &mNodeList);
    node->left.sym = sym;
    if (sym && sym->type == SymbolUndefined)
        mUndefinedSymbols.AddSymbol(sym);
    return node;
}

// Consumes the reference: it is freed here, so the caller must not use it afterwards. A null
// reference still yields a node, of type NodeNone.
ASTNode* ZCalcParser::CreateNewMeasRef(meassymref* ref)
{
    if (!ref)
        return ZCalcNodeHelper::NewCalcNode(NodeNone, &mNodeList);
    ASTNode* node = nullptr;
    if (ref->sym) {
        node = CreateNewRef(ref->sym);
        // The unit hangs to the right of the reference and the data set to the right of the unit,
        // so a unit node is made even when just a data set is given.
        if (ref->unitType != -1 || !ref->dataSetId.isNull()) {
            ASTNode* unit = ZCalcNodeHelper::NewCalcNode(NodeUnit, &mNodeList);
            unit->left.unitType = ref->unitType;
            node->right.node = unit;
            int group = 0;
            unsigned groupNumber = 0;
            if (GetDataSourceManager()
                && ZCalcDataSourceManager::GetDataSetGroupNumberFromID(true, ref->sym->dataSourceId, ref->dataSetId,
                                                                       group, groupNumber)) {
                ASTNode* dataSet = ZCalcNodeHelper::NewCalcNode(NodeDataSet, &mNodeList);
                dataSet->left.dataGroup = group;
                dataSet->right.dataGroupNumber = groupNumber;
                unit->right.node = dataSet;
            }
        }
    } else {
        node = ZCalcNodeHelper::NewCalcNode(NodeReference, &mNodeList);
        node->right.text = ref->text;
        // The node now owns the text; without this null, FreeMeasurementReference would free it
        // under the node.
        ref->text = nullptr;
    }
    FreeMeasurementReference(ref);
    return node;
}

void ZCalcParser::FreeMeasurementReference(meassymref* ref)
{
    if (!ref)
        return;
    free(ref->text);
    delete ref;
}

// Takes over the text, which must be a malloc string or null. The value is read from the text as
// passed in, before its digits are replaced.
ASTNode* ZCalcParser::CreateNewNumber(char* text, bool degrees, bool exponent)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(degrees ? NodeDegreeNumber : NodeNumber, &mNodeList);
    node->left.number = utf8ToFloat(text);
    // Numbers are kept in the digits the application writes.
    if (text && !exponent && !ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesEuropeanNumerals()
        && ZNumberFormatter::ContainsNonNativeDigits(text)) {
        char* native = nullptr;
        // The substitute is released with delete[], while node text is released with free, hence
        // the copy.
        if (ZNumberFormatter::SubstituteNativeDigits(text, &native) && native) {
            free(text);
            text = strdup(native);
            delete[] native;
        }
    }
    node->right.text = text;
    return node;
}

ASTNode* ZCalcParser::CreateNewNumber(double value, bool degrees, bool)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(degrees ? NodeDegreeNumber : NodeNumber, &mNodeList);
    node->left.number = value;
    return node;
}

// The sign is -1 or 1 for a leading minus or plus and 0 otherwise. The node takes over the text,
// and null becomes an empty string so that there is a text in either case.
ASTNode* ZCalcParser::CreateNewInfinityNode(char* text)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeInfinity, &mNodeList);
    node->left.sign = 0;
    if (text && text[0] == '-')
        node->left.sign = -1;
    else if (text && text[0] == '+')
        node->left.sign = 1;
    node->right.text = text ? text : strdup("");
    return node;
}

ASTNode* ZCalcParser::CreateNewQuantity(ASTNode* inner)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeParentheses, &mNodeList);
    node->left.node = inner;
    node->right.one = 1;
    return node;
}

ASTNode* ZCalcParser::CreateNewComparison(int type, ASTNode* left, ASTNode* right)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeType(type), &mNodeList);
    node->left.node = left;
    node->right.node = right;
    return node;
}

// The assignment symbol is remembered just for a symbol that is still undefined; the save methods
// pass it to the container along with the staged expression.
ASTNode* ZCalcParser::CreateNewAssignment(symbol* sym, ASTNode* value)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeAssignment, &mNodeList);
    node->left.sym = sym;
    node->right.node = value;
    if (sym && sym->type == SymbolUndefined)
        mAssignmentSymbol = sym;
    return node;
}

// Anything but a built-in function symbol, a null one included, gives a user function call.
ASTNode* ZCalcParser::CreateNewFunctionCall(symbol* sym, ASTNode* arguments)
{
    const bool builtIn = sym && sym->type == SymbolFunction;
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(builtIn ? NodeFunctionCall : NodeUserFunctionCall, &mNodeList);
    node->left.sym = sym;
    node->right.node = arguments;
    return node;
}

void ZCalcParser::CreateNewFunctionDeclaration(symbol*, symlist* parameters, ASTNode*)
{
    SetErrorSpan(0, 0, 0, 1);
    DestroyParameterList(parameters);
}

void ZCalcParser::DestroyParameterList(symlist* parameters)
{
    // The placeholder symbols of empty parameter places belong to no table.
    for (symlist* l = parameters; l; l = l->next) {
        if (l->sym && l->sym->scope == -1 && l->sym->name && strcmp(l->sym->name, "~empty~") == 0)
            ZCalcSymbolContainer::DestroySymbol(l->sym);
    }
    // The list goes last because the loop above walks its links. Parameter symbols that are not
    // placeholders are not destroyed by that loop.
    ZCalcNodeHelper::DestroySymbolList(parameters);
}

// Reads the current error span, so the span must be set before the node is made. The length is
// kept in eight bits and is exact up to 255.
ASTNode* ZCalcParser::CreateNewExpStringNode(const char* text)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeExpressionText, &mNodeList);
    node->left.text = strdup(text ? text : "");
    node->right.errorColumn = int(mErrorSpan[1]);
    node->errorLength = uint8_t(mErrorSpan[3] - mErrorSpan[1]);
    return node;
}

ASTNode* ZCalcParser::CreateNewBadAssignmentNode(symbol* sym, const char* text)
{
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeBadAssignment, &mNodeList);
    node->left.sym = sym;
    node->right.node = CreateNewExpStringNode(text);
    return node;
}

// Node builders beside the grammar's; the grammar builds products itself, so nothing calls these.
ASTNode* ZCalcParser::CreateNewProductNode(double value, ASTNode* node)
{
    return CreateNewNode(NodeMultiply, CreateNewNumber(value, false, false), node);
}

// Node builders beside the grammar's; the grammar builds products itself, so nothing calls these.
ASTNode* ZCalcParser::CreateNewProductNode(symbol* sym, ASTNode* node)
{
    return CreateNewNode(NodeMultiply, CreateNewRef(sym), node);
}

// Node builders beside the grammar's; the grammar builds products itself, so nothing calls these.
ASTNode* ZCalcParser::CreateNewProductNode(const char*) { return nullptr; }

// A node has two children, so a third goes through a NodeBranches node: the condition is on the
// left, and both branches are below the right child.
ASTNode* ZCalcParser::CreateNewBranchNode(ASTNode* condition, ASTNode* thenNode, ASTNode* elseNode)
{
    if (!elseNode)
        return CreateNewNode(NodeIfThen, condition, thenNode);
    return CreateNewNode(NodeIfThenElse, condition, CreateNewNode(NodeBranches, thenNode, elseNode));
}

ASTNode* ZCalcParser::CreateNewModelRange(ASTNode* begin, ASTNode* end)
{
    return CreateNewNode(NodeModelRange, CreateNewNode(NodeRangeBounds, begin, end), nullptr);
}

ASTNode* ZCalcParser::CreateNewModelRange(ASTNode* begin, ASTNode* end, ASTNode* step, bool)
{
    return CreateNewNode(NodeModelRange, CreateNewNode(NodeRangeBounds, begin, end), step);
}

ASTNode* ZCalcParser::CreateEmptyParameter() { return ZCalcNodeHelper::NewCalcNode(NodeEmptyParameter, &mNodeList); }

// DestroyParameterList recognises placeholders by this very name, so the two must change together.
symbol* ZCalcParser::CreateEmptySymbol() { return ZCalcSymbolContainer::CreateSymbol("~empty~"); }

// A parameter name is bound by its declaration, so it must not be reported as undefined. The new
// link goes in front of next, which becomes the rest of the list.
symlist* ZCalcParser::CreateNewSymbolList(symbol* sym, symlist* next)
{
    if (sym && sym->type == SymbolUndefined) {
        sym->type = SymbolNoResult;
        mUndefinedSymbols.RemoveSymbol(sym);
    }
    return new symlist{sym, next};
}
