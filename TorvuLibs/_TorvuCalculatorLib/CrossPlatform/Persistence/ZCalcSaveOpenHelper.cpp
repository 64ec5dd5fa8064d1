/*
 * Converts expression trees to nested XML elements and back, and tracks expressions that wait for
 * symbols during a load. Saving writes an ASTNode element per node; loading resolves names through
 * the parser and drops a tree whose required parts are missing. The conversion state must be set
 * before a tree is loaded, since literals are converted as they are read. Callers register awaited
 * symbols, report definitions and then pop the expressions that became ready. Validities are
 * cached by expression pointer until the resources are cleared.
 */
#include "Persistence/ZCalcSaveOpenHelper.h"

#include "Enumerations/ZDataParameter.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParser.h"
#include "Model/ICalculationManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Parameters/IDataParameterControl.h"
#include "Sources/IDataSource.h"
#include "Repository/IRepository.h"
#include "Strings/QStringHelper.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Units/ZUnitManager.h"

#include <QDebug>
#include <QDomElement>
#include <QVariant>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;

namespace {

const QString kASTNode = QStringLiteral("ASTNode");
// Deeper trees than any typed calculation are cut off so that a hostile document
// cannot exhaust the stack while it is read, validated or freed.
const int kMaxTreeDepth = 400;

// The copy comes from malloc because node texts are released with free, as
// AdjustSmoothValueForVersion1File does. The extra byte holds the terminator, so an empty text
// still yields a valid string.
char* CopyText(const QByteArray& text)
{
    char* copy = static_cast<char*>(std::malloc(size_t(text.size()) + 1));
    std::memcpy(copy, text.constData(), size_t(text.size()));
    copy[text.size()] = '\0';
    return copy;
}

QDomElement LastASTChild(const QDomElement& element) { return element.lastChildElement(kASTNode); }

// Limits the search by name in LoadAttributeSymbol: a source of another type is passed over and
// its ID is not taken.
bool IsCalculationSourceType(ZData::DataSourceType::Enum type)
{
    const int t = int(type);
    return t == 1005 || t == 1007 || t == 1016 || t == 1017 || t == 101;
}

// Nodes whose mandatory parts are missing would trip validation or text generation.
bool IsWellFormed(const ASTNode* node)
{
    if (!node)
        return true;
    const NodeType type = NodeType(node->nodeType);
    // A child is followed just where the node type uses that slot for a node. Elsewhere the same
    // storage holds a number, text or symbol, and reading it as a node pointer would crash.
    const ASTNode* left = UsesLeftNode(type) ? node->left.node : nullptr;
    const ASTNode* right = UsesRightNode(node) ? node->right.node : nullptr;
    switch (type) {
    case NodeReference:
        if (right && right->nodeType != NodeUnit)
            return false;
        break;
    case NodeUnit:
        if (right && right->nodeType != NodeDataSet)
            return false;
        break;
    case NodeAbsoluteValue:
    case NodeUnaryPlus:
    case NodeNegate:
    case NodeParentheses:
    case NodeStatementList:
    case NodeModelRange:
        if (!left)
            return false;
        break;
    case NodeFunctionCall:
    case NodeUserFunctionCall:
        // The right child is the argument list, the only argument, or null for f().
        if (!node->left.sym)
            return false;
        // A call without a function symbol is refused, while a missing right child is accepted.
        break;
    case NodeAssignment:
        if (!node->left.sym || !right)
            return false;
        break;
    case NodeBadAssignment:
        if (!right || right->nodeType != NodeExpressionText)
            return false;
        break;
    // The reader turns a stored transform into a function call, so a transform node does not
    // belong in a freshly loaded tree.
    case NodeTransform:
        return false;
    default:
        if (IsBinaryOperation(type) || type == NodeArgumentList || (type >= NodeRangeBounds && type <= NodeBranches))
            if (!left || !right)
                return false;
        break;
    }
    // One malformed node at whatever depth makes the entire tree malformed, since the result is
    // passed up through both branches.
    return IsWellFormed(left) && IsWellFormed(right);
}

} // namespace

// For a scope other than the global one, the names of the global symbols are collected first, so
// that loading does not search for data sources on their behalf.
ZCalcSaveOpenHelper::ZCalcSaveOpenHelper(ZCalcParser* parser, ScopeType scope, double version)
    : mParser(parser), mScope(scope), mRulesVersion(version)
{
    if (scope != ScopeGlobal)
        AddKnownSymbolsWithoutDataSourceIDs();
}

ZCalcSaveOpenHelper::~ZCalcSaveOpenHelper() { ClearExpressionResources(); }

void ZCalcSaveOpenHelper::AddKnownSymbolsWithoutDataSourceIDs()
{
    ZCalcScopeContainer* global = mParser ? mParser->GetCalculationScopeContainer(ScopeGlobal) : nullptr;
    if (!global)
        return;
    QStringList names;
    global->EnumerateSymbols(names);
    mKnownSymbolsWithoutDataSourceIDs.append(names);
}

bool ZCalcSaveOpenHelper::IsKnownSymbolWithoutDataSourceID(const std::string& name) const
{
    return mKnownSymbolsWithoutDataSourceIDs.contains(QString::fromStdString(name), Qt::CaseSensitive);
}

// The pending map owns its symbol arrays, so they are deleted before the map is emptied. The
// cached expression pointers are not owned and are just forgotten.
void ZCalcSaveOpenHelper::ClearExpressionResources()
{
    qDeleteAll(mPendingExpressions);
    mPendingExpressions.clear();
    mCachedValidities.clear();
    mCachedUnrecognizedCharacters.clear();
    mReadyExpressionIndices.clear();
    mKnownSymbolsWithoutDataSourceIDs.clear();
    mDefinedSymbols.ClearSymbols();
}

// Equal separators need no conversion. Otherwise the application's choice decides: a comma file
// opened by an application that uses a point gives CommaToPoint.
void ZCalcSaveOpenHelper::SetConversionState(bool fileUsesDecimalComma, bool applicationUsesDecimalComma)
{
    if (fileUsesDecimalComma == applicationUsesDecimalComma)
        mConversionState = NoConversion;
    else
        mConversionState = applicationUsesDecimalComma ? PointToComma : CommaToPoint;
}

// Replaces the first separator in place, so "3,14" becomes "3.14" and the buffer keeps its length.
// False means that nothing was changed, which covers null text and whole numbers such as "42".
bool ZCalcSaveOpenHelper::ConvertConstant(char* text, CalcConversionState state)
{
    if (!text || state == NoConversion)
        return false;
    const char from = state == PointToComma ? '.' : ',';
    char* found = std::strchr(text, from);
    if (!found)
        return false;
    *found = state == PointToComma ? ',' : '.';
    return true;
}

// ---- writing ----

void ZCalcSaveOpenHelper::SaveAbstractSyntaxTree(QDomElement& element, ASTNode* root) { RecSaveAST(element, root, 0); }

// Writes the node and its children below parent. The root has depth 0, and a node deeper than
// kMaxTreeDepth is left out together with its subtree.
void ZCalcSaveOpenHelper::RecSaveAST(QDomElement& parent, ASTNode* node, int depth)
{
    if (!node || depth > kMaxTreeDepth)
        return;
    QDomElement e = parent.ownerDocument().createElement(kASTNode);
    const NodeType type = NodeType(node->nodeType);
    e.setAttribute("Type", int(type));
    if (type == NodeArgumentList && node->argSep)
        e.setAttribute("ArgSep", QString(QChar(ushort(node->argSep))));
    // These two types keep a fourth count in extra, giving a text such as "1,0,2,3"; the others
    // write three counts. The reader accepts one to four.
    if (type == NodeFunctionDefinition || type == NodeIfThenElse)
        e.setAttribute("WSCount", QString("%1,%2,%3,%4")
                                      .arg(node->wsCount[0])
                                      .arg(node->wsCount[1])
                                      .arg(node->wsCount[2])
                                      .arg(node->extra));
    else
        e.setAttribute("WSCount",
                       QString("%1,%2,%3").arg(node->wsCount[0]).arg(node->wsCount[1]).arg(node->wsCount[2]));
    auto child = [&](ASTNode* sub) { RecSaveAST(e, sub, depth + 1); };
    auto nameAndID = [&](const symbol* s) {
        e.setAttribute("Name", QString::fromUtf8(s->name ? s->name : ""));
        e.setAttribute("EUID", s->dataSourceId.toString());
    };
    // Where a node has two children, the left one is written first. The order matters because the
    // reader takes the right operand from the last child.
    switch (type) {
    case NodeNumber:
    case NodeDegreeNumber:
        // The value is stored for calculation and the text separately, so that the literal reads
        // back as it was written.
        e.setAttribute("Value", node->left.number);
        if (node->right.text)
            e.setAttribute("String", QString::fromUtf8(node->right.text));
        break;
    case NodeReference:
        // A resolved reference stores its symbol's name and ID and its unit child. An unresolved
        // one has no symbol, and its right slot holds text instead of a node, so that text is
        // saved as the name.
        if (node->left.sym) {
            nameAndID(node->left.sym);
            child(node->right.node);
        } else if (node->right.text) {
            e.setAttribute("Name", QString::fromUtf8(node->right.text));
        }
        break;
    case NodeUnit:
        e.setAttribute("BaseUnit", node->left.unitType);
        child(node->right.node);
        break;
    case NodeAbsoluteValue:
    case NodeUnaryPlus:
    case NodeNegate:
    case NodeParentheses:
        child(node->left.node);
        break;
    case NodeFunctionCall:
        // The language ID is written in hexadecimal, but this class does not read it back; loading
        // goes by FuncType and Name.
        if (const symbol* s = node->left.sym) {
            e.setAttribute("SymLangID", QString::number(s->languageId, 16));
            e.setAttribute("FuncType", int(s->funcType));
            e.setAttribute("Name", QString::fromUtf8(s->name ? s->name : ""));
        }
        child(node->right.node);
        break;
    case NodeUserFunctionCall:
    case NodeFunctionDefinition:
        if (node->left.sym)
            e.setAttribute("Name", QString::fromUtf8(node->left.sym->name ? node->left.sym->name : ""));
        child(node->right.node);
        break;
    // Uses the attribute names of a function call, which lets the reader load both through the
    // same branch.
    case NodeTransform:
        if (const ZCalcTransformHelper* t = node->left.transform) {
            e.setAttribute("FuncType", t->GetFunctionType());
            e.setAttribute("Name", t->GetFunctionName());
            e.setAttribute("SymLangID", int(t->GetFunctionLanguageID()));
        }
        child(node->right.node);
        break;
    case NodeAssignment:
        if (node->left.sym)
            nameAndID(node->left.sym);
        child(node->right.node);
        break;
    case NodeBadAssignment:
        if (node->left.sym)
            nameAndID(node->left.sym);
        child(node->right.node);
        break;
    case NodeExpressionText:
        if (node->left.text)
            e.setAttribute("String", QString::fromUtf8(node->left.text));
        e.setAttribute("ErrCol", node->right.errorColumn);
        e.setAttribute("ErrLen", int(node->errorLength));
        break;
    case NodeInfinity:
        e.setAttribute("Value", int(node->left.sign));
        if (node->right.text)
            e.setAttribute("String", QString::fromUtf8(node->right.text));
        break;
    case NodeDataSet:
        e.setAttribute("DataGroup", node->left.dataGroup);
        e.setAttribute("DataGroupNumber", node->right.dataGroupNumber);
        break;
    default:
        if (UsesLeftNode(type))
            child(node->left.node);
        if (UsesRightNode(node))
            child(node->right.node);
        break;
    }
    // The element joins its parent after its own children have been attached.
    parent.appendChild(e);
}

// ---- reading ----

void ZCalcSaveOpenHelper::OpenAbstractSyntaxTree(QDomElement& element, ASTNode** root)
{
    if (!root)
        return;
    *root = nullptr;
    // Starts at the first ASTNode child of the given element, since the root is stored below it
    // and not in it.
    RecLoadAST(element, true, root, 0);
    // A damaged tree is destroyed as a whole, so the caller gets either a complete tree or null,
    // never a partial one.
    if (!IsWellFormed(*root)) {
        ZCalcNodeHelper::DestroyCalcNode(*root, true);
        *root = nullptr;
    }
}

bool ZCalcSaveOpenHelper::HasTwoChildren(QDomElement& element)
{
    const QDomElement first = element.firstChildElement(kASTNode);
    return !first.isNull() && !first.nextSiblingElement(kASTNode).isNull();
}

// The default applies just when the attribute is missing. Text that is not a number gives 0, so
// Type="abc" falls below the accepted range and yields no node.
int ZCalcSaveOpenHelper::LoadAttributeValue(const QDomElement& element, const QString& name, int defaultValue)
{
    if (!element.hasAttribute(name))
        return defaultValue;
    return element.attribute(name).toInt();
}

bool ZCalcSaveOpenHelper::LoadAttributeValue(const QDomElement& element, const QString& name, QString& text)
{
    if (!element.hasAttribute(name))
        return false;
    text = element.attribute(name);
    return true;
}

// A missing attribute gives null, while an empty one gives an allocated empty string. The caller
// takes over the allocated text.
bool ZCalcSaveOpenHelper::LoadAttributeString(const QDomElement& element, const QString& name, char** text)
{
    if (!element.hasAttribute(name)) {
        *text = nullptr;
        return false;
    }
    *text = CopyText(element.attribute(name).toUtf8());
    return true;
}

// Selects the first or the last child. A node with nothing but a right operand has a single child,
// which is found as the last one. The depth grows here, so callers pass their own depth.
void ZCalcSaveOpenHelper::RecLoadAST(QDomElement& element, bool first, ASTNode** node, int depth)
{
    QDomElement child = first ? element.firstChildElement(kASTNode) : LastASTChild(element);
    RecLoadAST(child, node, depth + 1);
}

// An argument list with one child gets an empty parameter as its second argument. With no child at
// all both sides stay null, and IsWellFormed then rejects the tree.
void ZCalcSaveOpenHelper::RecLoadExpListAST(QDomElement& element, bool first, ASTNode** node, int depth)
{
    QDomElement child = element.firstChildElement(kASTNode);
    if (!first) {
        child = child.isNull() ? child : child.nextSiblingElement(kASTNode);
        if (child.isNull() && !element.firstChildElement(kASTNode).isNull()) {
            *node = ZCalcNodeHelper::NewCalcNode(NodeEmptyParameter, nullptr);
            return;
        }
    }
    RecLoadAST(child, node, depth + 1);
}

void ZCalcSaveOpenHelper::RecLoadAST(QDomElement& element, ASTNode** out, int depth)
{
    *out = nullptr;
    // A missing element or too great a depth yields null; whether the tree can do without that
    // child is decided later by IsWellFormed.
    if (element.isNull() || depth > kMaxTreeDepth)
        return;
    const int type = LoadAttributeValue(element, "Type", -1);
    // The range is checked before the cast, so a number from a damaged file does not become a node
    // type.
    if (type < 1 || type > 38)
        return;
    // The node is linked to its parent's slot before its children load, so the entire tree can be
    // destroyed from the root if it proves malformed.
    ASTNode* node = ZCalcNodeHelper::NewCalcNode(NodeType(type), nullptr);
    *out = node;
    QString text;
    if (LoadAttributeValue(element, "WSCount", text)) {
        const QStringList parts = text.split(',');
        if (parts.size() >= 1 && parts.size() <= 4) {
            uint8_t* targets[4] = {&node->wsCount[0], &node->wsCount[1], &node->wsCount[2], &node->extra};
            // Each count is stored in eight bits, so 300 would become 44, and text that is not a
            // number becomes 0.
            for (int i = 0; i < parts.size(); ++i)
                *targets[i] = uint8_t(parts.at(i).toUShort());
        }
    }
    bool unknown = false;
    switch (type) {
    case NodeNumber:
    case NodeDegreeNumber:
        node->left.number = element.hasAttribute("Value") ? element.attribute("Value").toDouble() : 0.0;
        LoadAttributeString(element, "String", &node->right.text);
        ConvertConstant(node->right.text, mConversionState);
        break;
    case NodeReference:
        // If the symbol is found, the right slot takes the unit node. If it is reported unknown,
        // the same slot takes a text that names the missing data, so the two cases must stay
        // exclusive.
        LoadAttributeSymbol(element, "Name", false, true, false, unknown, &node->left.sym);
        if (node->left.sym)
            RecLoadAST(element, false, &node->right.node, depth);
        else if (unknown)
            node->right.text = ConstructUnknownSymbolString(element);
        break;
    case NodeUnit:
        node->left.unitType = LoadAttributeValue(element, "BaseUnit", 0);
        RecLoadAST(element, false, &node->right.node, depth);
        // A unit without child elements may carry its data set as an attribute instead.
        // DataSetID="3" becomes a NodeDataSet child with group 1 and number 3; zero or a missing
        // attribute adds nothing.
        if (!node->right.node && element.firstChildElement(kASTNode).isNull()) {
            const int dataSet = LoadAttributeValue(element, "DataSetID", 0);
            if (dataSet != 0) {
                ASTNode* selector = ZCalcNodeHelper::NewCalcNode(NodeDataSet, nullptr);
                selector->left.dataGroup = 1;
                selector->right.dataGroupNumber = uint32_t(dataSet);
                node->right.node = selector;
            }
        }
        break;
    case NodeAbsoluteValue:
    case NodeUnaryPlus:
    case NodeNegate:
    case NodeParentheses:
        RecLoadAST(element, true, &node->left.node, depth);
        break;
    case NodeFunctionCall:
    case NodeTransform: {
        // A transform is stored as its call; validation makes the transform again.
        node->nodeType = NodeFunctionCall;
        // A number that is no function type (absent, or from a damaged file) names none.
        const int func = LoadAttributeValue(element, "FuncType", -1);
        const FuncType type = func >= 0 && func < FuncUnknown ? FuncType(func) : FuncUnknown;
        LoadAttributeSymbol(element, "Name", true, false, false, unknown, &node->left.sym);
        // The function type has a say as well as the name: the manager receives both the type and
        // the symbol found by name, and its answer replaces that symbol.
        if (ICalculationManager* manager = CalculationManager())
            node->left.sym = manager->GetPreferredFunctionSymbol(type, node->left.sym);
        RecLoadAST(element, false, &node->right.node, depth);
        // This has to follow the loading of the arguments, because it may rewrite the first of
        // them.
        AdjustSmoothValueForVersion1File(node);
        break;
    }
    case NodeUserFunctionCall:
        LoadAttributeSymbol(element, "Name", true, false, false, unknown, &node->left.sym);
        RecLoadAST(element, false, &node->right.node, depth);
        break;
    case NodeFunctionDefinition:
        LoadAttributeSymbol(element, "Name", false, false, false, unknown, &node->left.sym);
        RecLoadAST(element, false, &node->right.node, depth);
        break;
    case NodeArgumentList:
        if (LoadAttributeValue(element, "ArgSep", text)) {
            // The separator has to fit into one byte: a semicolon is kept, while a character above
            // 255 or an empty attribute gives 0.
            const ushort c = text.isEmpty() ? 0 : text.at(0).unicode();
            node->argSep = c < 256 ? uint8_t(c) : 0;
        }
        RecLoadExpListAST(element, true, &node->left.node, depth);
        RecLoadExpListAST(element, false, &node->right.node, depth);
        break;
    case NodeAssignment:
    case NodeBadAssignment:
        // The last true asks for a symbol of this helper's own scope, so that an assignment does
        // not bind to a symbol of the same name elsewhere.
        LoadAttributeSymbol(element, "Name", false, true, true, unknown, &node->left.sym);
        RecLoadAST(element, false, &node->right.node, depth);
        break;
    case NodeExpressionText:
        LoadAttributeString(element, "String", &node->left.text);
        node->right.errorColumn = LoadAttributeValue(element, "ErrCol", 0);
        node->errorLength = uint8_t(LoadAttributeValue(element, "ErrLen", 0));
        break;
    case NodeStatementList:
    case NodeModelRange:
        RecLoadAST(element, true, &node->left.node, depth);
        // With one child, the first and last elements are the same, and without this test it would
        // be loaded on both sides.
        if (HasTwoChildren(element))
            RecLoadAST(element, false, &node->right.node, depth);
        break;
    case NodeInfinity:
        node->left.sign = int8_t(LoadAttributeValue(element, "Value", 0));
        LoadAttributeString(element, "String", &node->right.text);
        break;
    case NodeDataSet:
        node->left.dataGroup = LoadAttributeValue(element, "DataGroup", 0);
        // ConstructUnknownSymbolString uses the same fallback number, so the two have to change
        // together.
        node->right.dataGroupNumber =
            element.hasAttribute("DataGroupNumber") ? element.attribute("DataGroupNumber").toUInt() : 4095u;
        break;
    case NodeEmptyParameter:
        break;
    default:
        if (UsesLeftNode(NodeType(type)))
            RecLoadAST(element, true, &node->left.node, depth);
        if (UsesRightNode(NodeType(type)))
            RecLoadAST(element, false, &node->right.node, depth);
        break;
    }
}

// Finds the symbol named by an attribute. Functions go by name, bracketed data sources by ID, and
// other names through the measurements and then the scope. unknown becomes true just for a
// bracketed name whose data source was not found; other failures leave a null symbol and unknown
// false.
bool ZCalcSaveOpenHelper::LoadAttributeSymbol(QDomElement& element, const QString& name, bool isFunction,
                                              bool useDataSourceID, bool scopeLocal, bool& unknown, symbol** sym)
{
    unknown = false;
    *sym = nullptr;
    if (!element.hasAttribute(name))
        return false;
    const QString value = element.attribute(name);
    const QByteArray text = value.toUtf8();
    ExperimentUID id;
    if (useDataSourceID) {
        if (element.hasAttribute("EUID"))
            id = ExperimentUID(element.attribute("EUID"));
        // An element without a usable ID is looked up in the repository by name. Names of known
        // global symbols are exempt, since they are expected to have no ID.
        if (id.isNull() && !IsKnownSymbolWithoutDataSourceID(text.toStdString())) {
            if (ZData::IRepository* repository = ZData::Repository()) {
                ZData::IDataSource* source = repository->FindDataSource(value, 2);
                // The second attempt searches for the same name enclosed in double quotes.
                if (!source)
                    source = repository->FindDataSource("\"" + value + "\"", 2);
                if (source && IsCalculationSourceType(source->GetDataSourceType()))
                    id = source->GetID();
            }
            if (id.isNull())
                qDebug().noquote() << "Attempt to load an expression symbol named " + value
                        + " fails because it has a NullDataSourceID";
        }
    }
    if (!mParser)
        return false;
    if (isFunction) {
        *sym = mParser->LookupFunction(text.constData());
        return *sym != nullptr;
    }
    ZCalcDataSourceManager* sources = mParser->GetDataSourceManager();
    // A bracketed name is resolved by ID alone, so the name in the document need not match the
    // present name of the source.
    if (useDataSourceID && text.startsWith('[')) {
        *sym = sources ? sources->FindDataSource(id) : nullptr;
        if (!*sym) {
            unknown = true;
            qDebug().noquote() << "Unable to find the expression's Data Source dependency symbol named " + value;
            return false;
        }
    } else {
        *sym = sources ? sources->FindMeasurement(text.constData()) : nullptr;
        // A bracketed name is not passed on to the scope lookup, which handles plain symbol names.
        if (!*sym && !text.startsWith('[')) {
            *sym = mParser->LookupSymbol(text.constData(), mScope, false);
            // The lookup may return a symbol from another scope. An assignment then gets a new
            // symbol in its own scope, so that it does not define the outer one.
            if (scopeLocal && *sym && (*sym)->scope != int32_t(mScope))
                if (ZCalcScopeContainer* own = mParser->GetCalculationScopeContainer(mScope))
                    *sym = own->AddNewSymbol(text.constData());
        }
    }
    if (useDataSourceID && *sym)
        (*sym)->dataSourceId = id;
    return *sym != nullptr;
}

// Builds the text shown for a reference whose data source is missing. "[Length]" with no unit name
// and a run called Run 1 becomes "[Length, Run 1]"; without unit and run the name is copied
// unchanged. The result is allocated, and the node takes it over.
char* ZCalcSaveOpenHelper::ConstructUnknownSymbolString(QDomElement& element)
{
    if (!element.hasAttribute("Name"))
        return CopyText("Unknown");
    const QString name = element.attribute("Name");
    QString unitName;
    QString runName;
    const QDomElement unit = element.firstChildElement(kASTNode);
    if (!unit.isNull()) {
        if (!unit.attribute("BaseUnit").isEmpty())
            unitName = ZUnitManager::GetLocalizedUnitName(ZData::UnitType::Enum(LoadAttributeValue(unit, "BaseUnit", 0)));
        const QDomElement selector = unit.firstChildElement(kASTNode);
        if (!selector.isNull()) {
            const int group = LoadAttributeValue(selector, "DataGroup", 0);
            const unsigned number = selector.hasAttribute("DataGroupNumber")
                ? selector.attribute("DataGroupNumber").toUInt()
                : 4095u;
            // Run names are asked for in group 1 alone. For other groups, or when no name is
            // found, group and number stand in, so group 2 with number 3 reads "2:3".
            if (group == 1)
                if (ZData::IDataParameterControl* runs = ZData::RunParameterControl()) {
                    QVariant value;
                    if (runs->GetRunParameterValue(value, number, ZData::DataParameter::RunName) == 0)
                        runName = value.toString();
                }
            if (runName.isEmpty())
                runName = QString("%1:%2").arg(group).arg(number);
        }
    }
    if (unitName.isEmpty() && runName.isEmpty())
        return CopyText(name.toUtf8());
    // Drops the first and last characters, taken to be the brackets: "[Length]" has 8 characters,
    // and the 6 from position 1 give "Length". qMax keeps the length from going negative for a
    // very short name.
    const QString base = name.mid(1, qMax(0, name.size() - 2));
    QString result = "[" + (unitName.isEmpty() ? base : QStringHelper::BuildMeasurementUnitName(base, unitName, false, false));
    if (!runName.isEmpty())
        result += ", " + runName;
    result += "]";
    return CopyText(result.toUtf8());
}

// Makes the span of a smoothing call odd under version 1.0 rules: 2, 3 and 4 become 5, a larger
// even span such as 6 becomes 7, and odd spans such as 1 or 9 stay. Other rule versions leave the
// tree alone.
void ZCalcSaveOpenHelper::AdjustSmoothValueForVersion1File(ASTNode* node)
{
    if (mRulesVersion != 1.0 || !node || node->nodeType != NodeFunctionCall || !node->left.sym
        || node->left.sym->funcType != uint32_t(FuncSmooth))
        return;
    ASTNode* arguments = node->right.node;
    // The span is the first of several arguments. A call with a single argument has no argument
    // list and is left as it is.
    ASTNode* span = arguments && arguments->nodeType == NodeArgumentList ? arguments->left.node : nullptr;
    if (!span || span->nodeType != NodeNumber)
        return;
    const double value = span->left.number;
    // Fractions, infinities and NaN are left alone, and the limit of 1e9 keeps the conversion to
    // long within range even where long has 32 bits.
    if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 1e9)
        return;
    const long n = long(value);
    long adjusted = n;
    if (n >= 2 && n <= 4)
        adjusted = 5;
    else if (n % 2 == 0)
        adjusted = n + 1;
    if (adjusted == n)
        return;
    span->left.number = double(adjusted);
    // The literal shows the new span as a whole: a written "6.0" must not read "6.1".
    if (span->right.text) {
        // The old text is freed before its pointer is replaced, and strdup allocates the new one
        // so that it can be freed the same way.
        free(span->right.text);
        span->right.text = strdup(QByteArray::number(qlonglong(adjusted)).constData());
    }
}

// ---- load ordering ----

bool ZCalcSaveOpenHelper::AssociateScopedSymbolWithDataSymbol(symbol* sym)
{
    ZCalcDataSourceManager* sources = mParser ? mParser->GetDataSourceManager() : nullptr;
    return sources && sources->AssociateScopedSymbolWithDataSymbol(sym);
}

// The map keeps its own copy of the awaited symbols. Registering an index again replaces the
// former list, which is deleted first; deleting null for a new index does nothing.
void ZCalcSaveOpenHelper::AddPendingExpression(int index, const ZCalcSymbolArray& awaited)
{
    delete mPendingExpressions.value(index, nullptr);
    mPendingExpressions.insert(index, new ZCalcSymbolArray(awaited));
}

// Strikes the symbol off each waiting list and moves expressions with nothing left to wait for to
// the ready list. If expression 4 awaits a and b, defining a leaves it pending and defining b
// makes it ready. The result is also true for expressions that became ready earlier and were not
// yet popped.
bool ZCalcSaveOpenHelper::NotifyOnSymbolDefined(symbol* sym, bool associate)
{
    if (associate)
        AssociateScopedSymbolWithDataSymbol(sym);
    for (auto it = mPendingExpressions.begin(); it != mPendingExpressions.end();) {
        it.value()->RemoveSymbol(sym);
        if (it.value()->IsEmpty()) {
            mReadyExpressionIndices.append(it.key());
            delete it.value();
            // erase returns the next entry, so the iterator advances by itself here and must not
            // be incremented as well.
            it = mPendingExpressions.erase(it);
        } else {
            ++it;
        }
    }
    return !mReadyExpressionIndices.isEmpty();
}

// Reports a symbol together with its linked one, so that an expression waiting for either is
// released. A null symbol just asks whether something is ready.
bool ZCalcSaveOpenHelper::NotifyOnSymbolsDefined(symbol* sym)
{
    if (!sym)
        return !mReadyExpressionIndices.isEmpty();
    NotifyOnSymbolDefined(sym, sym->link == nullptr);
    // The link is tested again after the first call, so one that the association may have set is
    // reported too.
    if (sym->link)
        NotifyOnSymbolDefined(sym->link, false);
    // Remembered so that RemoveDefinedSymbols can strike it from lists drawn up after this point.
    mDefinedSymbols.AddSymbol(sym);
    return !mReadyExpressionIndices.isEmpty();
}

// Lets a caller clear symbols that are already defined from a list before registering it;
// otherwise the expression would wait for a notice that has already been given.
void ZCalcSaveOpenHelper::RemoveDefinedSymbols(ZCalcSymbolArray& symbols) const
{
    if (symbols.IsEmpty() || mDefinedSymbols.IsEmpty())
        return;
    for (int i = 0; i < mDefinedSymbols.GetSymbolCount(); ++i)
        symbols.RemoveSymbol(mDefinedSymbols[i]);
}

// Takes the index added last, so the order is last in, first out. The caller repeats this until it
// gets -1.
int ZCalcSaveOpenHelper::PopReadyExpressionIndex()
{
    return mReadyExpressionIndices.isEmpty() ? -1 : mReadyExpressionIndices.takeLast();
}

// The pointer serves as a key and is not followed here. A second entry for the same expression
// replaces the first.
void ZCalcSaveOpenHelper::CacheExpressionValidity(ZCalcScopedExpression* expression, ExpressionValidity validity)
{
    mCachedValidities.insert(expression, validity);
}

void ZCalcSaveOpenHelper::CacheExpressionUnrecognizedCharacter(ZCalcScopedExpression* expression, ushort c)
{
    mCachedUnrecognizedCharacters.insert(expression, c);
}

// False means that no validity was cached for the expression, and the caller's variable then keeps
// its value. The entry stays in the cache after it is read.
bool ZCalcSaveOpenHelper::RetrieveExpressionValidity(ZCalcScopedExpression* expression,
                                                     ExpressionValidity& validity) const
{
    auto it = mCachedValidities.constFind(expression);
    if (it == mCachedValidities.constEnd())
        return false;
    validity = it.value();
    return true;
}

// Follows the same rule as the validity: c is written just when a character was cached. A cached
// 0, which Open stores for an empty attribute, still counts as found.
bool ZCalcSaveOpenHelper::RetrieveExpressionUnrecognizedCharacter(ZCalcScopedExpression* expression, ushort& c) const
{
    auto it = mCachedUnrecognizedCharacters.constFind(expression);
    if (it == mCachedUnrecognizedCharacters.constEnd())
        return false;
    c = it.value();
    return true;
}
