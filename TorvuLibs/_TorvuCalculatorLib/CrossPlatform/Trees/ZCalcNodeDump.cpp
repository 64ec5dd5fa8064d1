/*
 * Renders an expression tree for people in two forms: an indented text listing on stderr and a set
 * of items in a diagram scene. Both walk the tree recursively and first test for binary operators,
 * which share one treatment, before switching on the remaining node types. The slots of a node are
 * unions, so each case reads only the member that its node type uses.
 */
#include "Trees/ZCalcNodeHelper.h"

#include "Language/ZCalcScanner.h"
#include "Trees/IDiagramScene.h"
#include "Transforms/ZCalcTransformHelper.h"

#include <cstdarg>
#include <cstdio>

using namespace ZCalcParserLib;

namespace {

// The diagram form gives implicit multiplication and superscript power labels of their own, (*)
// and (^), so they can be told from the explicit operators; the text form shows them as a blank
// and ^.
const char* OperatorLabel(uint32_t type, bool diagram)
{
    switch (type) {
    case NodeAdd: return "+";
    case NodeSubtract: return "-";
    case NodeMultiply: return "*";
    case NodeDivide: return "\\";
    case NodeImplicitMultiply: return diagram ? "(*)" : " ";
    case NodePower: return "^";
    case NodeSuperscriptPower: return diagram ? "(^)" : "^";
    case NodeGreater: return ">";
    case NodeLess: return "<";
    case NodeNotEqual: return "<>";
    case NodeEqual: return "==";
    case NodeGreaterEqual: return ">=";
    case NodeLessEqual: return "<=";
    case NodeArgumentList: return ",";
    default: return "";
    }
}

bool IsOperatorNode(uint32_t t)
{
    // The range tests depend on the order of the NodeType enumerators. An operator added outside
    // these ranges isn't treated as binary, and any other type placed inside them would have both
    // slots read as child nodes.
    return (t >= NodeAdd && t <= NodeImplicitMultiply) || (t >= NodePower && t <= NodeLessEqual)
           || t == NodeArgumentList;
}

QString NumberText(const ASTNode* node)
{
    // The text kept with the number is preferred; without it the value is shortened to six
    // significant digits, so 3.14159265 shows as 3.14159.
    if (node->right.text)
        return QString::fromUtf8(node->right.text);
    return QString::number(node->left.number, 'g', 6);
}

QString ShortId(const ExperimentUID& id)
{
    return id.toString().left(10);
}

} // namespace

bool ZCalcNodeHelper::LogString(int level, const char* format, ...)
{
    // Only a positive level adds the line prefix. The tree dump passes -1, which lets it build one
    // output line from several calls.
    if (level > 0)
        fprintf(stderr, "%u: error: ", ZCalcScanner::LineCounter());
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    return true;
}

void ZCalcNodeHelper::DumpCalcNode(ASTNode* node)
{
    RecDumpCalcNode(node, 0, 0);
}

// side marks which child this is: negative prints L, positive prints R, and 0 prints neither, as
// for the root. Each level indents by two blanks, so depth 3 starts after six.
void ZCalcNodeHelper::RecDumpCalcNode(ASTNode* node, int depth, int side)
{
    LogString(-1, "%*s", 2 * depth, "");
    if (side < 0)
        LogString(-1, "L ");
    else if (side > 0)
        LogString(-1, "R ");
    // Null children are printed rather than skipped, so a missing operand shows up in its place.
    if (!node) {
        LogString(-1, "NULL\n");
        return;
    }
    const uint32_t t = node->nodeType;
    if (IsOperatorNode(t)) {
        LogString(-1, "binop %d (%s)\n", int(t), OperatorLabel(t, false));
        RecDumpCalcNode(node->left.node, depth + 1, -1);
        RecDumpCalcNode(node->right.node, depth + 1, 1);
        return;
    }
    switch (t) {
    case NodeNumber:
        LogString(-1, "number %12.8g\n", node->left.number);
        break;
    case NodeDegreeNumber:
        LogString(-1, "number %4.4g degrees\n", node->left.number);
        break;
    case NodeReference:
        // Without a symbol the right slot holds the name as text; with one it holds a child node,
        // so the text may be read only in the else branch.
        if (symbol* s = node->left.sym)
            LogString(-1, IsMultiValueData(SymbolType(s->type)) ? "meas. ref %s\n" : "ref %s\n", s->name ? s->name : "");
        else
            LogString(-1, "bad meas. ref %s\n", node->right.text ? node->right.text : "");
        break;
    case NodeAbsoluteValue: case NodeUnaryPlus: case NodeNegate: case NodeParentheses:
        LogString(-1, "unop %d\n", int(t));
        RecDumpCalcNode(node->left.node, depth + 1, -1);
        break;
    case NodeFunctionCall: case NodeUserFunctionCall:
        // The left slot is the function symbol and the arguments hang on the right, though they
        // are printed with the L mark. A call without a symbol prints -1.
        LogString(-1, "function %d\n", node->left.sym ? int(node->left.sym->funcType) : -1);
        RecDumpCalcNode(node->right.node, depth + 1, -1);
        break;
    case NodeAssignment:
        LogString(-1, "==> %s\n", node->left.sym && node->left.sym->name ? node->left.sym->name : "");
        RecDumpCalcNode(node->right.node, depth + 1, 0);
        break;
    case NodeExpressionText:
        LogString(-1, "Expression String: %s\n", node->left.text ? node->left.text : "");
        break;
    case NodeBadAssignment:
        LogString(-1, "Bad Assignment %s = \n", node->left.sym && node->left.sym->name ? node->left.sym->name : "");
        RecDumpCalcNode(node->right.node, depth + 1, -1);
        break;
    case NodeInfinity:
        LogString(-1, "infinity: %s\n", node->right.text ? node->right.text : "inf");
        break;
    case NodeEmptyParameter:
        LogString(-1, "<emptyParam>");
        break;
    default:
        LogString(-1, "bad nodeType %d\n", int(t));
        break;
    }
}

void ZCalcNodeHelper::DiagramCalcNode(IDiagramScene* scene, ASTNode* node)
{
    RecDiagramCalcNode(node, 0, scene, nullptr);
}

// Adds the item for a node first and then its children one level deeper, with that item as their
// parent. Colouring by evaluation state comes last and applies to the node's own item.
void ZCalcNodeHelper::RecDiagramCalcNode(ASTNode* node, int level, IDiagramScene* scene, IDiagramItem* parent)
{
    if (!node || !scene)
        return;
    const uint32_t t = node->nodeType;
    IDiagramItem* item = nullptr;
    // Both lambdas share item by reference: children() uses what add() stored, so add() has to run
    // first or the children would be attached to no parent.
    auto add = [&](int kind, const QString& text) { item = scene->AddDiagramItem(level, kind, text, parent); };
    auto children = [&](ASTNode* a, ASTNode* b) {
        RecDiagramCalcNode(a, level + 1, scene, item);
        RecDiagramCalcNode(b, level + 1, scene, item);
    };
    // Quotes are added only when the symbol records a delimiter; a null symbol gives an empty
    // string.
    auto quotedName = [](symbol* s) {
        const QString name = QString::fromUtf8(s && s->name ? s->name : "");
        return s && s->delimiterUse != DelimiterNone ? QLatin1Char('"') + name + QLatin1Char('"') : name;
    };

    if (IsOperatorNode(t)) {
        add(4, QString::fromLatin1(OperatorLabel(t, true)));
        children(node->left.node, node->right.node);
    } else {
        switch (t) {
        case NodeNumber: add(0, NumberText(node)); break;
        case NodeDegreeNumber: add(6, NumberText(node)); break;
        case NodeReference:
            if (symbol* s = node->left.sym) {
                // A name without delimiters is followed by a semicolon and the first ten
                // characters of its data-source id, which tells apart symbols of the same name.
                add(2, s->delimiterUse != DelimiterNone ? quotedName(s)
                                                        : QString::fromUtf8(s->name ? s->name : "") + QLatin1Char(';')
                                                              + ShortId(s->dataSourceId));
                // A qualified reference is a chain through the right slots: reference, then unit,
                // then data set. The qualifiers are drawn here as items below the reference
                // instead of by recursion.
                ASTNode* q = node->right.node;
                if (q && q->nodeType == NodeUnit) {
                    // A unit type of -1 gets no item, but a data set behind it is still drawn.
                    if (q->left.unitType != -1)
                        scene->AddDiagramItem(level + 1, 2, QString::number(q->left.unitType), item);
                    ASTNode* run = q->right.node;
                    if (run && run->nodeType == NodeDataSet) {
                        IDiagramItem* ds = scene->AddDiagramItem(level + 1, 2, QStringLiteral("DataSet"), item);
                        scene->AddDiagramItem(level + 2, 2, QStringLiteral("Type %1").arg(run->left.dataGroup), ds);
                        // QString::arg replaces the lowest-numbered marker present, so %2 is
                        // filled by this single argument.
                        scene->AddDiagramItem(level + 2, 2, QStringLiteral("Number %2").arg(run->right.dataGroupNumber),
                                              ds);
                    }
                }
            } else {
                add(2, QString::fromUtf8(node->right.text ? node->right.text : ""));
            }
            break;
        case NodeAbsoluteValue: case NodeUnaryPlus: case NodeNegate: case NodeParentheses:
            add(1, t == NodeAbsoluteValue ? QStringLiteral("| |")
                   : t == NodeUnaryPlus   ? QStringLiteral("+")
                   : t == NodeNegate      ? QStringLiteral("-")
                                          : QStringLiteral("()"));
            children(node->left.node, nullptr);
            break;
        case NodeFunctionCall: case NodeUserFunctionCall:
            add(3, QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : ""));
            children(node->right.node, nullptr);
            break;
        case NodeFunctionDefinition: {
            add(3, QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : ""));
            QStringList names;
            // The names of the symbol's dependency list go into one item, joined as in a,b. The
            // loop ends at the first entry without a symbol.
            for (symlist* p = node->left.sym ? node->left.sym->dependencies : nullptr; p && p->sym; p = p->next)
                names << QString::fromUtf8(p->sym->name ? p->sym->name : "");
            if (!names.isEmpty())
                scene->AddDiagramItem(level + 1, 2, names.join(QLatin1Char(',')), item);
            children(node->right.node, nullptr);
            break;
        }
        case NodeTransform: {
            ZCalcTransformHelper* h = node->left.transform;
            // A transform that has been given a data source is marked with an asterisk and shows
            // the full id in the item below.
            const bool hasSource = h && !h->GetDataSourceID().isNull();
            add(5, (h ? h->GetFunctionName() : QString()) + (hasSource ? QStringLiteral("*") : QString()));
            scene->AddDiagramItem(level + 1, 5,
                                  hasSource ? QStringLiteral("Xform, DSID=") + h->GetDataSourceID().toString()
                                            : QStringLiteral("Xform"),
                                  item);
            // Only the right slot is walked, since the left one holds the helper and not a node.
            children(node->right.node, nullptr);
            break;
        }
        case NodeAssignment:
            add(7, QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : "")
                       + QStringLiteral(" = ") + (node->left.sym ? ShortId(node->left.sym->dataSourceId) : QString()));
            children(node->right.node, nullptr);
            break;
        case NodeExpressionText:
            add(7, QString::fromUtf8(node->left.text ? node->left.text : ""));
            break;
        case NodeBadAssignment:
            add(2, quotedName(node->left.sym));
            children(node->right.node, nullptr);
            if (item)
                item->SetItemStyle(13);
            break;
        case NodeModelRange: case NodeRangeBounds: case NodeIfThen: case NodeIfThenElse: case NodeBranches: {
            static const char* const kLabels[] = {"ModelRange", "ValueRange", "BranchIfThen", "BranchIfThEl",
                                                  "BranchThenElse"};
            // The label is found by distance from NodeModelRange, so the five types must stay
            // consecutive in the enum and in the order of the table.
            add(5, QString::fromLatin1(kLabels[t - NodeModelRange]));
            children(node->left.node, node->right.node);
            break;
        }
        case NodeInfinity:
            // The stored text wins; without it the sign picks the label, and a sign of 0 gives
            // plain inf.
            add(0, node->right.text ? QString::fromUtf8(node->right.text)
                   : node->left.sign < 0 ? QStringLiteral("-inf")
                   : node->left.sign > 0 ? QStringLiteral("+inf")
                                         : QStringLiteral("inf"));
            break;
        case NodeEmptyParameter:
            add(0, QStringLiteral("empty"));
            if (item)
                item->SetItemStyle(13);
            break;
        // A type with no case adds nothing, and its subtree is left out of the diagram as well.
        default:
            return;
        }
    }
    // The scene may hand back no item, in which case there is nothing to colour.
    if (!item)
        return;
    switch (node->evalState) {
    case EvalPending: case EvalDataDependent: item->SetItemColor(9); break;
    case EvalInvalid: item->SetItemColor(7); break;
    case EvalEvaluated: item->SetItemColor(8); break;
    default: break;
    }
}
