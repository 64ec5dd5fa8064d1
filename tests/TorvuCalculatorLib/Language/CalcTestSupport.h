/*
 * Prepares a parser with a global and a calculation scope, and turns the trees it builds into
 * short strings that a test can compare. CalcParserFixture owns the function table and the parser;
 * its Parse stages one expression at a time. Shape then walks the tree of that expression
 * recursively, with FunctionName supplying the name for transform calls. RunDataSet plays a
 * measurement's data set that belongs to a numbered run.
 */
#pragma once

#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopeContainer.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Sources/IDataMeasurement.h"
#include "StubDataInfo.h"

#include <QByteArray>
#include <memory>
#include <string>

// A parser set up the way the calculation manager prepares the running one.
// One run's data set of a fake measurement.
class RunDataSet : public StubDataInfo
{
public:
    RunDataSet(const QString& name, unsigned run) : mName(name), mRun(run) {}
    QString GetName() const override { return mName; }
    // The group is Run, so GetDataGroupNumber is read as a run number: the object built with run 2
    // is what "Run 2" in a reference selects.
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return ZData::DataParameter::DataGroup::Run; }
    unsigned int GetDataGroupNumber() const override { return mRun; }
    bool IsCollectingPreviewData() const override { return false; }

private:
    QString mName;
    unsigned mRun;
};

struct CalcParserFixture
{
    CalcParserFixture()
    {
        parser.SetFunctionInfo(&functions);
        ZCalcContainerManager* manager = parser.PrepareContainerManager();
        // The global container has to exist before π is added below, because the result of
        // GetCalculationContainer is dereferenced without a test.
        manager->CreateCalculationContainer(ZCalcParserLib::ScopeGlobal, false);
        manager->CreateCalculationContainer(ZCalcParserLib::ScopeCalculation, true);
        parser.AddStandardFunctions();
        // With this function disabled its word is an ordinary name, so "neg 2" parses as
        // IMul(neg,2).
        parser.SetFunctionDisabled(ZCalcParserLib::FuncNeg, true);
        parser.SetCurrentScope(ZCalcParserLib::ScopeCalculation);
        // π lives in the global scope, so expressions in the calculation scope can use it, while
        // "π = 3" is refused as a read-only assignment.
        symbol* pi = manager->GetCalculationContainer(ZCalcParserLib::ScopeGlobal)->AddNewSymbol("π");
        pi->type = ZCalcParserLib::SymbolSingleValue;
        pi->value = 3.141592653589793;
    }

    // Clears the previous parse first, so do not use an expression or tree from an earlier call
    // after the next one. The result stays with the parser unless TakeStagedExpression hands it
    // over.
    ZCalcExpression* Parse(const char* text)
    {
        parser.ClearParseState();
        parser.ParseFromString(text, false);
        return parser.GetStagedExpression();
    }

    // Declared before the parser, which keeps a pointer to it: members are destroyed in reverse
    // order, so the table outlives the parser.
    ZCalcFunctionInfo functions;
    ZCalcParser parser;
};

// The function a transform call computes.
inline std::string FunctionName(const ASTNode* transformNode)
{
    // A missing transform, function symbol or name gives an empty string, so Shape still prints
    // the brackets and arguments.
    const symbol* function = transformNode->left.transform ? transformNode->left.transform->GetFunctionSymbol() : nullptr;
    return function && function->name ? function->name : "";
}

// Writes a tree in a compact prefix form, e.g. Add(IMul(2,x),1); a transform call is written as its call.
inline std::string Shape(const ASTNode* n)
{
    using namespace ZCalcParserLib;
    // An absent child is printed rather than followed: a range ending in "; ℝ" has no step node
    // and shows "null" there.
    if (!n)
        return "null";
    auto two = [](const char* name, const ASTNode* node) {
        return std::string(name) + "(" + Shape(node->left.node) + "," + Shape(node->right.node) + ")";
    };
    switch (n->nodeType) {
    // The text as typed wins over the value, so 1,5 stays "1,5"; a number without text is
    // formatted from its value.
    case NodeNumber: return n->right.text ? n->right.text : QByteArray::number(n->left.number).toStdString();
    case NodeDegreeNumber: return std::string("Deg:") + (n->right.text ? n->right.text : "");
    case NodeReference:
        if (!n->left.sym)
            return std::string("Unresolved:") + (n->right.text ? n->right.text : "");
        // The right child of a resolved reference carries its unit and is put in braces: [Position
        // (cm)] gives [Position]{Unit:258}.
        return std::string(n->left.sym->name ? n->left.sym->name : "") + (n->right.node ? "{" + Shape(n->right.node) + "}" : "");
    // A data set chosen below the unit is not printed, so tests of runs have to inspect the nodes
    // themselves.
    case NodeUnit: return "Unit:" + std::to_string(n->left.unitType);
    case NodeAdd: return two("Add", n);
    case NodeSubtract: return two("Sub", n);
    case NodeMultiply: return two("Mul", n);
    case NodeDivide: return two("Div", n);
    case NodeImplicitMultiply: return two("IMul", n);
    case NodeUnaryPlus: return "Plus(" + Shape(n->left.node) + ")";
    case NodeNegate: return "Neg(" + Shape(n->left.node) + ")";
    case NodePower: return two("Pow", n);
    case NodeSuperscriptPower: return two("Sup", n);
    case NodeGreater: return two("Gt", n);
    case NodeLess: return two("Lt", n);
    case NodeNotEqual: return two("Ne", n);
    case NodeEqual: return two("Eq", n);
    case NodeGreaterEqual: return two("Ge", n);
    case NodeLessEqual: return two("Le", n);
    case NodeFunctionCall:
    case NodeUserFunctionCall:
        return std::string(n->left.sym->name) + "[" + (n->right.node ? Shape(n->right.node) : "") + "]";
    case NodeTransform:
        return FunctionName(n) + "[" + (n->right.node ? Shape(n->right.node) : "") + "]";
    case NodeArgumentList: return Shape(n->left.node) + ";" + Shape(n->right.node);
    case NodeAssignment: return std::string(n->left.sym->name) + "=" + Shape(n->right.node);
    case NodeParentheses: return "(" + Shape(n->left.node) + ")";
    case NodeExpressionText: return std::string("Text:") + n->left.text;
    case NodeBadAssignment: return std::string("Bad:") + n->left.sym->name + "=" + Shape(n->right.node);
    case NodeModelRange: return "Range(" + Shape(n->left.node) + "," + Shape(n->right.node) + ")";
    case NodeRangeBounds: return Shape(n->left.node) + ".." + Shape(n->right.node);
    // The sign is printed as an integer, so -∞ becomes "Inf-1".
    case NodeInfinity: return "Inf" + std::to_string(int(n->left.sign));
    case NodeEmptyParameter: return "_";
    // A node type without a case shows its number, so a failed comparison tells which type turned
    // up.
    default: return "?" + std::to_string(n->nodeType);
    }
}
