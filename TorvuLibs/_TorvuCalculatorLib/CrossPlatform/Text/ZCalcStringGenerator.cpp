/*
 * Rebuilds the text of an expression from its parsed tree, either as infix text close to what was
 * typed or in reverse Polish order. Both public entry points start at mRoot, empty mText, walk the
 * tree and copy mText to the caller, so the order of the append calls is the order of the output.
 * RecGenInfix dispatches on the node type; it hands operands that may need parentheses to
 * RecGenInfixOperand and bodies of functions and conditions to RecGenInfixStatements. The blank
 * counts stored in each node's wsCount are replayed on the way, which is how the user's spacing
 * survives. Helpers that return a QString leave mText alone, and their caller appends the result.
 */
#include "Text/ZCalcStringGenerator.h"

#include "Model/ICalculationManager.h"

#include "Locale/ZLocaleSettings.h"
#include "Strings/QStringHelper.h"
#include "Transforms/ZCalcTransformHelper.h"

#include <cstdio>
#include <cstring>

using namespace ZCalcParserLib;

namespace {
const char* const kBlackSpan = "<span style=\"color:#000000;\">";
const char* const kRedSpan = "<span style=\"color:#ff0000;\">";
const char* const kSpanEnd = "</span>";

// Neither replacement text contains an angle bracket, so the second pass cannot damage what the
// first one wrote. Null text gives an empty string.
QString EscapeAngles(const char* text)
{
    QString s = QString::fromUtf8(text ? text : "");
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return s;
}

// Blanks recorded before the first token of a subtree.
int LeadingBlanks(const ASTNode* node)
{
    // A binary node prints its left operand first, and its own wsCount[0] stands before the
    // operator, so the count wanted is that of the leftmost descendant. For a*b + c the walk goes
    // from the sum to the product to a.
    while (node) {
        switch (node->nodeType) {
        case NodeAdd: case NodeSubtract: case NodeMultiply: case NodeDivide: case NodeImplicitMultiply:
        case NodePower: case NodeSuperscriptPower: case NodeGreater: case NodeLess: case NodeNotEqual:
        case NodeEqual: case NodeGreaterEqual: case NodeLessEqual: case NodeArgumentList: case NodeRangeBounds:
            node = node->left.node;
            break;
        default:
            return node->wsCount[0];
        }
    }
    // Reached when the node or a left operand on the way down is missing.
    return 0;
}

// These nodes all print their left factor first, so callers may look at left.node to find what the
// text begins with.
bool IsFactor(uint32_t type)
{
    return type == NodeMultiply || type == NodeDivide || type == NodeImplicitMultiply || type == NodePower
           || type == NodeSuperscriptPower;
}
} // namespace

// Where the comma is the decimal mark, arguments are parted by a semicolon; with a comma, f(1,5)
// could be one argument or two. The layout direction is read once here, so a later change of the
// setting does not reach an existing generator.
ZCalcStringGenerator::ZCalcStringGenerator(const ExpressionConfigurationInfo& config, ASTNode* root,
                                           ExpressionResultInfo* resultInfo, bool html, bool omitAssignedName,
                                           bool showCurrentRun, bool encodeDataSourceIds, bool omitUnits)
    : mGenerateHTML(html), mOmitAssignedName(omitAssignedName), mShowCurrentRun(showCurrentRun),
      mEncodeDataSourceIds(encodeDataSourceIds), mOmitUnits(omitUnits), mUsesDecimalComma(config.usesDecimalComma),
      mArgumentSeparator(config.usesDecimalComma ? ';' : ','),
      mRightToLeft(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout()), mRoot(root),
      mResultInfo(resultInfo)
{
}

// The fallback table is a function-local static, built on first use and shared by all generators
// that were given no table.
const ZCalcFunctionInfo* ZCalcStringGenerator::FunctionInfo() const
{
    if (mFunctionInfo)
        return mFunctionInfo;
    static const ZCalcFunctionInfo sDefault;
    return &sDefault;
}

QString ZCalcStringGenerator::FunctionText(FuncType type) const
{
    return QString::fromUtf8(FunctionInfo()->GetFunctionName(type));
}

// Without a calculation manager the result is empty, so callers test for an empty label before
// they add it and its comma.
QString ZCalcStringGenerator::ResourceString(int index) const
{
    ICalculationManager* manager = CalculationManager();
    return manager ? manager->GetResourceString(CalcStringResourceID(index)) : QString();
}

// Writes a mark only in right-to-left layouts, so left-to-right text stays free of marks around
// operators and parentheses.
void ZCalcStringGenerator::AppendRTL()
{
    if (mUseDirectionMarks && mRightToLeft)
        mText += QStringHelper::mRightToLeftMarker;
}

// Unlike AppendRTL, this writes a mark for either layout direction.
void ZCalcStringGenerator::AppendDirection()
{
    if (mUseDirectionMarks)
        mText += mRightToLeft ? QStringHelper::mRightToLeftMarker : QStringHelper::mLeftToRightMarker;
}

// HTML collapses a run of ordinary spaces into one, so non-breaking ones are written there to keep
// the count. A count of zero or less appends nothing.
void ZCalcStringGenerator::RestoreSpacing(int count)
{
    for (int i = 0; i < count; ++i)
        mText += mGenerateHTML ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
}

// A null root gives an empty string, and the return value is 0 either way.
int ZCalcStringGenerator::GenerateInfixString(QString& out)
{
    if (!mRoot) {
        out.clear();
        return 0;
    }
    mText.clear();
    if (mGenerateHTML) {
        // Such a root holds the raw text of the expression instead of a tree, so the whole text is
        // shown in red and there is nothing to walk.
        if (mRoot->nodeType == NodeExpressionText) {
            mText += QLatin1String(kRedSpan);
            mText += EscapeAngles(mRoot->left.text);
            mText += QLatin1String(kSpanEnd);
        } else {
            // Black is the base colour; the red spans that RecGenInfix opens for single nodes nest
            // inside this one.
            mText += QLatin1String(kBlackSpan);
            RecGenInfix(mRoot, 0, 0);
            mText += QLatin1String(kSpanEnd);
        }
    } else {
        RecGenInfix(mRoot, 0, 0);
    }
    out = mText;
    return 0;
}

// Operands come before their operator and each token is followed by a blank. With + as the add
// text, 2+3 becomes 2, 3 and +, with a blank after the last one too.
int ZCalcStringGenerator::GenerateRPNString(QString& out)
{
    if (!mRoot)
        return 0;
    mText.clear();
    genrpn(mRoot, 0, 0);
    out = mText;
    return 0;
}

// Callers append the result to mText as it is, so the greater and less signs must already be in
// escaped form for HTML. Node types without an operator text give an empty string.
QString ZCalcStringGenerator::GetOpStr(NodeType type)
{
    switch (type) {
    case NodeAdd: return FunctionText(FuncAdd);
    case NodeSubtract: return FunctionText(FuncSubtract);
    case NodeMultiply: return FunctionText(FuncMultiply);
    case NodeDivide: return FunctionText(FuncDivide);
    case NodeImplicitMultiply: return QStringLiteral(" ");
    case NodeAbsoluteValue: return QStringLiteral("|");
    case NodeUnaryPlus: return QStringLiteral("+");
    case NodeNegate: return QStringLiteral("-");
    case NodePower:
    case NodeSuperscriptPower: return FunctionText(FuncPower);
    case NodeGreater: return mGenerateHTML ? QStringLiteral("&gt;") : FunctionText(FuncGreater);
    case NodeLess: return mGenerateHTML ? QStringLiteral("&lt;") : FunctionText(FuncLess);
    case NodeNotEqual: return FunctionText(FuncNotEqual);
    case NodeEqual: return FunctionText(FuncEqual);
    case NodeGreaterEqual: return FunctionText(FuncGreaterEqual);
    case NodeLessEqual: return FunctionText(FuncLessEqual);
    case NodeArgumentList: return QString(QLatin1Char(mArgumentSeparator));
    default: return QString();
    }
}

// Nodes that are not constants are ignored, so the union fields below are read only as a
// constant's.
void ZCalcStringGenerator::AppendNumStr(ASTNode* node)
{
    if (!node || !IsConstant(NodeType(node->nodeType)))
        return;
    // The typed spelling wins over the value, so 1.50 comes back as 1.50 and not as 1.5.
    if (node->right.text) {
        mText += QString::fromUtf8(node->right.text);
        return;
    }
    if (node->nodeType == NodeInfinity) {
        // A sign of zero means that no sign is written before the infinity symbol.
        if (node->left.sign < 0)
            mText += QLatin1Char('-');
        else if (node->left.sign > 0)
            mText += QLatin1Char('+');
        mText += QChar(0x221E);
        return;
    }
    char buffer[64];
    // Four significant digits: 3.14159 becomes 3.142 and 123456 becomes 1.235e+05. The longest
    // such text is far shorter than the buffer.
    snprintf(buffer, sizeof buffer, "%.4g", node->left.number);
    mText += QString::fromLatin1(buffer);
    if (node->nodeType == NodeDegreeNumber)
        mText += QChar(0x00B0);
}

// Converts an optional leading minus and the digits; other characters are dropped and clear
// allDigits. "-12" converts in full, while "2.5" yields the raised digits 25 with allDigits false,
// so the result stands for the whole text only when the flag is true. Null or empty text gives an
// empty string with the flag still true.
QString ZCalcStringGenerator::ConvertNumberStringToSuperscript(const char* text, bool& allDigits)
{
    // The raised 1, 2 and 3 lie in the Latin-1 range, apart from the other digits, so a table is
    // needed where adding an offset would fail.
    static const ushort kDigits[10] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
    allDigits = true;
    QString out;
    if (!text)
        return out;
    const char* p = text;
    if (*p == '-') {
        out += QChar(0x207B);
        ++p;
    }
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            out += QChar(kDigits[*p - '0']);
        else
            allDigits = false;
    }
    return out;
}

QString ZCalcStringGenerator::ToSuperscript(ASTNode* node)
{
    if (!node || node->nodeType != NodeNumber)
        return QString();
    bool all = false;
    return ConvertNumberStringToSuperscript(node->right.text, all);
}

// Tells whether two factors written side by side must be kept apart by a blank. A missing factor
// counts as yes.
bool ZCalcStringGenerator::ImplicitMultiplicationRequiresSpace(ASTNode* node) const
{
    if (!node || !node->left.node || !node->right.node)
        return true;
    const uint32_t l = node->left.node->nodeType;
    const uint32_t r = node->right.node->nodeType;
    if (l == NodeDivide && ComparePrecedence(NodeMultiply, NodeType(r)) < 0)
        return false;
    // A constant directly before a name reads back correctly without a blank, as in 2x.
    const bool leftConstant = IsConstant(NodeType(l));
    if (leftConstant && r == NodeReference)
        return false;
    // The same holds when the right side is a product or power that starts with a name, as in
    // 2x^2. Only one level is examined: for 2 before (x*y)*z the left part is itself a product, so
    // the answer stays true.
    if (leftConstant && IsFactor(r) && node->right.node->left.node
        && node->right.node->left.node->nodeType == NodeReference)
        return false;
    return true;
}

// Overrides a "no blank needed" answer from ImplicitMultiplicationRequiresSpace. Only a plain
// number on the left matters, because only there could a following e continue the number.
bool ZCalcStringGenerator::FactorsWouldReadAsExponent(ASTNode* node) const
{
    if (!node || !node->left.node || !node->right.node || node->left.node->nodeType != NodeNumber)
        return false;
    ASTNode* right = node->right.node;
    // Follows the left factors down to the first thing printed, so that 6 e^2 is recognised by the
    // e inside the power.
    while (right && right->nodeType != NodeReference && IsFactor(right->nodeType))
        right = right->left.node;
    if (!right || right->nodeType != NodeReference)
        return false;
    symbol* sym = right->left.sym;
    // A reference without a symbol keeps its name as text in the right field. The test below
    // ignores case, since E starts an exponent as well.
    const QString name = sym ? QString::fromUtf8(sym->name ? sym->name : "")
                             : QString::fromUtf8(right->right.text ? right->right.text : "");
    return name.startsWith(QLatin1Char('e'), Qt::CaseInsensitive);
}

QString ZCalcStringGenerator::GenerateSymbolName(symbol* sym)
{
    if (!sym)
        return QString();
    // The id replaces the name between two control characters, inside square brackets. The result
    // therefore still passes the bracket test that the HTML colouring uses.
    if (mEncodeDataSourceIds && sym->isDataSource)
        return QStringLiteral("[") + QChar(0x1A) + sym->dataSourceId.toString() + QChar(0x1A) + QStringLiteral("]");
    return QString::fromUtf8(sym->name ? sym->name : "");
}

// Builds the displayed name in one of three ways: red typed text for an unresolved name, a quoted
// or bare name without a qualifier, or a name with unit and run when the qualifier supplies them.
// noQuotes suppresses the quotes and noRunLabel the label of the current run.
QString ZCalcStringGenerator::GenerateSymbolName(ASTNode* node, ASTNode* qualifier, bool noQuotes, bool noRunLabel)
{
    symbol* sym = node ? node->left.sym : nullptr;
    QString result;
    // Puts the colour span inside the square brackets, so the brackets keep the surrounding
    // colour. It leaves result alone in plain text or when the name is not bracketed. For
    // multi-value data the run label goes inside too: [Time] becomes [Time, label].
    auto htmlBracket = [&](const char* span) {
        if (!mGenerateHTML || !result.startsWith(QLatin1Char('[')) || !result.endsWith(QLatin1Char(']')))
            return;
        QString inner = result.mid(1, result.size() - 2);
        QString text = QStringLiteral("[") + QLatin1String(span) + inner;
        if (sym && IsMultiValueData(SymbolType(sym->type)) && !noRunLabel && !ResourceString(1).isEmpty())
            text += QStringLiteral(", ") + ResourceString(1);
        text += QLatin1String(kSpanEnd) + QStringLiteral("]");
        result = text;
    };
    if (!sym) {
        result = QString::fromUtf8(node && node->right.text ? node->right.text : "");
        htmlBracket(kRedSpan);
        return result;
    }
    if (!qualifier) {
        if (sym->delimiterUse != DelimiterNone && !noQuotes) {
            QString q;
            // The direction mark goes in front of each quote, so that both quotes are placed by
            // the layout direction and not by the letters of the name.
            if (mUseDirectionMarks)
                q += mRightToLeft ? QStringHelper::mRightToLeftMarker : QStringHelper::mLeftToRightMarker;
            q += QLatin1Char('"');
            q += GenerateSymbolName(sym);
            if (mUseDirectionMarks)
                q += mRightToLeft ? QStringHelper::mRightToLeftMarker : QStringHelper::mLeftToRightMarker;
            q += QLatin1Char('"');
            return q;
        }
        result = GenerateSymbolName(sym);
        htmlBracket(kBlackSpan);
        return result;
    }
    QString unit, run;
    // The return value is not needed, because unit starts out empty and the tests below look at
    // its text.
    OwnsValidUnitName(sym, qualifier, unit);
    bool hasRun = OwnsValidRunName(sym, qualifier, run);
    // With no run in the qualifier, multi-value data falls back to the label of the current run,
    // but plain text shows it only when mShowCurrentRun is set.
    if (!hasRun && !noRunLabel && IsMultiValueData(SymbolType(sym->type)) && (mGenerateHTML || mShowCurrentRun)
        && !ResourceString(1).isEmpty()) {
        run = ResourceString(1);
        hasRun = true;
    }
    // With neither a run nor a unit to show, the name is written as if it had no qualifier.
    if (!hasRun && (mOmitUnits || unit.isEmpty())) {
        result = GenerateSymbolName(sym);
        htmlBracket(kBlackSpan);
        return result;
    }
    QString name = QString::fromUtf8(sym->name ? sym->name : "");
    // Unit and run belong inside the brackets, so the outer pair is stripped, the text is extended
    // and new brackets are put around it. With the run "Run 1", [Time] ends in ", Run 1]".
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) {
        QString text = QStringHelper::BuildMeasurementUnitName(name.mid(1, name.size() - 2),
                                                                mOmitUnits ? QString() : unit, false, false);
        if (hasRun)
            text += QStringLiteral(", ") + run;
        QString out = QStringLiteral("[");
        if (mGenerateHTML)
            out += QLatin1String(kBlackSpan);
        out += text;
        if (mGenerateHTML)
            out += QLatin1String(kSpanEnd);
        if (mUseDirectionMarks)
            out += mRightToLeft ? QStringHelper::mRightToLeftMarker : QStringHelper::mLeftToRightMarker;
        out += QLatin1Char(']');
        return out;
    }
    return name;
}

// Adds parentheses when the operand binds more weakly than its parent, as for the sum in (a+b)*c.
// Equal precedence adds none, so a-(b-c) needs a NodeParentheses node in the tree to keep its
// grouping. The parent must not be null.
void ZCalcStringGenerator::RecGenInfixOperand(ASTNode* operand, ASTNode* parent, int depth, int side)
{
    if (!operand)
        return;
    const bool parens = GetNodePrecedence(NodeType(operand->nodeType)) < GetNodePrecedence(NodeType(parent->nodeType));
    if (parens)
        mText += QLatin1Char('(');
    RecGenInfix(operand, depth + 1, side);
    if (parens)
        mText += QLatin1Char(')');
}

// Appends one subtree to mText. A null node appends nothing, so the cases below pass their
// children on unchecked.
void ZCalcStringGenerator::RecGenInfix(ASTNode* node, int depth, int side)
{
    if (!node)
        return;
    const bool red = mGenerateHTML && (node->evalState == EvalInvalid || node->nodeType == NodeBadAssignment);
    // Tracks whether the span still has to be closed at the end, since a function call closes it
    // early.
    bool redOpen = red;
    if (red)
        mText += QLatin1String(kRedSpan);
    // What the three counts stand for depends on the node type. In a call they are the blanks
    // before the name, before the opening parenthesis and before the closing one.
    const int w0 = node->wsCount[0], w1 = node->wsCount[1], w2 = node->wsCount[2];
    switch (node->nodeType) {
    case NodeNumber:
    case NodeDegreeNumber:
    case NodeInfinity:
        RestoreSpacing(w0);
        AppendNumStr(node);
        break;
    case NodeReference:
        RestoreSpacing(w0);
        // The right field holds a qualifier node only when the symbol is resolved. For an
        // unresolved name it holds text, which must not be passed on as a node.
        mText += GenerateSymbolName(node, node->left.sym ? node->right.node : nullptr, false, false);
        break;
    case NodeAdd: case NodeSubtract: case NodeMultiply: case NodeDivide: case NodePower:
    case NodeGreater: case NodeLess: case NodeNotEqual: case NodeEqual: case NodeGreaterEqual: case NodeLessEqual:
        RecGenInfixOperand(node->left.node, node, depth, -1);
        // These are the blanks before the operator; those after it were recorded with the first
        // token of the right operand and are printed there.
        RestoreSpacing(w0);
        AppendRTL();
        mText += GetOpStr(NodeType(node->nodeType));
        RecGenInfixOperand(node->right.node, node, depth, 1);
        break;
    case NodeImplicitMultiply:
        RecGenInfixOperand(node->left.node, node, depth, -1);
        // "6 e" written "6e" would read back as the start of an exponent.
        if (ImplicitMultiplicationRequiresSpace(node) || FactorsWouldReadAsExponent(node)) {
            AppendRTL();
            // The blank typed between the factors belongs to the right one;
            // add one only when none was recorded there.
            if (w0)
                RestoreSpacing(w0);
            else if (LeadingBlanks(node->right.node) == 0)
                mText += QLatin1Char(' ');
        } else {
            // The factors may touch, so only blanks that were recorded are written and 2x stays
            // 2x.
            RestoreSpacing(w0);
        }
        RecGenInfixOperand(node->right.node, node, depth, 1);
        break;
    case NodeAbsoluteValue:
        mText += QLatin1Char('|');
        RecGenInfix(node->left.node, depth + 1, -1);
        mText += QLatin1Char('|');
        break;
    case NodeUnaryPlus:
    case NodeNegate: {
        RestoreSpacing(w0);
        mText += node->nodeType == NodeNegate ? QLatin1Char('-') : QLatin1Char('+');
        ASTNode* operand = node->left.node;
        bool parens = false;
        if (operand) {
            const NodeType t = NodeType(operand->nodeType);
            // Constants, names, products, powers and explicit parentheses can follow the sign
            // directly. Other operands get parentheses if they rank below the sign, as the sum in
            // -(a+b) does.
            parens = !IsConstantOrRef(t) && !IsFactor(t) && t != NodeParentheses
                     && GetNodePrecedence(t) < GetNodePrecedence(NodeType(node->nodeType));
        }
        if (parens)
            mText += QLatin1Char('(');
        RecGenInfix(operand, depth + 1, -1);
        if (parens)
            mText += QLatin1Char(')');
        break;
    }
    case NodeSuperscriptPower: {
        ASTNode* base = node->left.node;
        const bool parens = base && GetNodePrecedence(NodeType(base->nodeType)) < GetNodePrecedence(NodeSuperscriptPower);
        if (parens)
            mText += QLatin1Char('(');
        RecGenInfix(base, depth + 1, -1);
        if (parens)
            mText += QLatin1Char(')');
        // The exponent is not written through RecGenInfix, so its leading blanks must be replayed
        // here.
        if (node->right.node)
            RestoreSpacing(node->right.node->wsCount[0]);
        mText += ToSuperscript(node->right.node);
        break;
    }
    case NodeFunctionCall:
    case NodeUserFunctionCall:
        RestoreSpacing(w0);
        mText += QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : "");
        RestoreSpacing(w1);
        // Only the function name is shown in red; the arguments carry their own state. Clearing
        // redOpen keeps the span from being closed a second time at the end.
        if (redOpen) {
            mText += QLatin1String(kSpanEnd);
            redOpen = false;
        }
        AppendRTL();
        mText += QLatin1Char('(');
        RecGenInfix(node->right.node, depth + 1, 1);
        RestoreSpacing(w2);
        AppendRTL();
        mText += QLatin1Char(')');
        break;
    case NodeFunctionDefinition:
        mText += QLatin1Char('{');
        RestoreSpacing(w0);
        mText += QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : "");
        AppendRTL();
        mText += QLatin1Char('(');
        // The parameter names come from the symbol's dependency list, not from the tree.
        if (node->left.sym)
            RecGenInfixArguments(node->left.sym->dependencies);
        AppendRTL();
        mText += QLatin1Char(')');
        RestoreSpacing(w1);
        mText += QLatin1Char('}');
        RestoreSpacing(w2);
        mText += QLatin1Char('=');
        // The extra count gives the blanks before the semicolon when the body is a single
        // statement.
        RecGenInfixStatements(node->right.node, depth + 1, 1, true, node->extra);
        break;
    case NodeTransform:
        RestoreSpacing(w0);
        if (node->left.transform)
            mText += node->left.transform->GetFunctionName();
        RestoreSpacing(w1);
        AppendRTL();
        mText += QLatin1Char('(');
        RecGenInfix(node->right.node, depth + 1, 1);
        RestoreSpacing(w2);
        AppendRTL();
        mText += QLatin1Char(')');
        break;
    case NodeArgumentList: {
        RecGenInfix(node->left.node, depth + 1, -1);
        RestoreSpacing(w0);
        // An empty parameter prints nothing itself, so the separator beside it is coloured red to
        // make the gap visible.
        const bool emptyPart = (node->left.node && node->left.node->nodeType == NodeEmptyParameter)
                               || (node->right.node && node->right.node->nodeType == NodeEmptyParameter);
        if (mGenerateHTML && emptyPart) {
            mText += QLatin1String(kRedSpan);
            AppendRTL();
            mText += QLatin1Char(mArgumentSeparator);
            mText += QLatin1String(kSpanEnd);
        } else {
            AppendRTL();
            mText += QLatin1Char(mArgumentSeparator);
        }
        RecGenInfix(node->right.node, depth + 1, 1);
        break;
    }
    case NodeAssignment:
    case NodeBadAssignment:
        if (!mOmitAssignedName) {
            RestoreSpacing(w0);
            AppendDirection();
            // An assigned name is quoted only when its delimiter use is DelimiterOperator; names
            // with another delimiter use are written bare on this side.
            const bool noQuotes = !node->left.sym || node->left.sym->delimiterUse != DelimiterOperator;
            // No qualifier is passed, because the right field of an assignment holds the assigned
            // expression.
            mText += GenerateSymbolName(node, nullptr, noQuotes, true);
        }
        RestoreSpacing(w1);
        AppendDirection();
        mText += QLatin1Char('=');
        RecGenInfix(node->right.node, depth + 1, 1);
        break;
    case NodeParentheses:
        RestoreSpacing(w0);
        mText += QLatin1Char('(');
        RecGenInfix(node->left.node, depth + 1, -1);
        RestoreSpacing(w1);
        mText += QLatin1Char(')');
        break;
    case NodeExpressionText:
        RestoreSpacing(w0);
        mText += mGenerateHTML ? EscapeAngles(node->left.text) : QString::fromUtf8(node->left.text ? node->left.text : "");
        break;
    case NodeModelRange:
        RestoreSpacing(w0);
        mText += QLatin1Char('{');
        RecGenInfix(node->left.node, depth + 1, -1);
        RestoreSpacing(w1);
        mText += QLatin1Char(';');
        // A range without bounds is written with the symbol for the real numbers. The semicolon
        // before it is fixed and does not follow mArgumentSeparator.
        if (node->right.node)
            RecGenInfix(node->right.node, depth + 1, 1);
        else
            mText += QChar(0x211D);
        RestoreSpacing(w2);
        mText += QLatin1Char('}');
        break;
    case NodeRangeBounds:
        RecGenInfix(node->left.node, depth + 1, -1);
        mText += QLatin1String(kRangeText);
        RecGenInfix(node->right.node, depth + 1, 1);
        break;
    case NodeIfThen:
        RestoreSpacing(w0);
        mText += QLatin1String(kIfText) + QLatin1Char(' ');
        RecGenInfix(node->left.node, depth + 1, -1);
        RestoreSpacing(w1);
        mText += QLatin1String(kThenText) + QLatin1Char(' ');
        RecGenInfixStatements(node->right.node, depth + 1, 1, true, w2);
        break;
    case NodeIfThenElse:
        RestoreSpacing(w0);
        mText += QLatin1String(kIfText) + QLatin1Char(' ');
        RecGenInfix(node->left.node, depth + 1, -1);
        mText += QLatin1Char(' ');
        // The right child is expected to be a NodeBranches node, whose case writes both the "then"
        // and the "else" part.
        RecGenInfix(node->right.node, depth + 1, 1);
        break;
    case NodeBranches:
        RestoreSpacing(w0);
        mText += QLatin1String(kThenText) + QLatin1Char(' ');
        // w1 and extra are the blanks before the closing semicolon of a single-statement branch;
        // w2 stands before the "else".
        RecGenInfixStatements(node->left.node, depth + 1, -1, true, w1);
        mText += QLatin1Char(' ');
        RestoreSpacing(w2);
        mText += QLatin1String(kElseText) + QLatin1Char(' ');
        RecGenInfixStatements(node->right.node, depth + 1, 1, true, node->extra);
        break;
    default:
        break;
    }
    if (redOpen)
        mText += QLatin1String(kSpanEnd);
}

// Writes a statement or a chain of them, each closed by a semicolon. Only the outermost list is
// called with braced set, so a list of a, then b and c, comes out as {a;b;c;} with one pair of
// braces. The blanks argument applies to a single statement; a list uses its own counts.
void ZCalcStringGenerator::RecGenInfixStatements(ASTNode* node, int depth, int side, bool braced, int blanks)
{
    if (!node)
        return;
    if (node->nodeType == NodeStatementList) {
        if (braced) {
            RestoreSpacing(node->wsCount[0]);
            mText += QLatin1Char('{');
        }
        RecGenInfix(node->left.node, depth + 1, -1);
        RestoreSpacing(node->wsCount[1]);
        mText += QLatin1Char(';');
        RecGenInfixStatements(node->right.node, depth + 1, 1, false, 0);
        if (braced) {
            RestoreSpacing(node->wsCount[2]);
            mText += QLatin1Char('}');
        }
        return;
    }
    RecGenInfix(node, depth, side);
    // A condition ends with the semicolon or brace of its last branch, so it gets no semicolon of
    // its own.
    if (node->nodeType != NodeIfThen && node->nodeType != NodeIfThenElse) {
        RestoreSpacing(blanks);
        mText += QLatin1Char(';');
    }
}

void ZCalcStringGenerator::RecGenInfixArguments(symlist* list)
{
    bool first = true;
    // The list ends at a null link or at an entry without a symbol. No blanks are kept here, so
    // parameters come out as a,b or a;b.
    for (; list && list->sym; list = list->next) {
        if (!first)
            mText += QLatin1Char(mArgumentSeparator);
        first = false;
        mText += QString::fromUtf8(list->sym->name ? list->sym->name : "");
    }
}

void ZCalcStringGenerator::genrpn(ASTNode* node, int depth, int side)
{
    if (!node)
        return;
    switch (node->nodeType) {
    case NodeNumber: case NodeDegreeNumber: case NodeInfinity:
        AppendNumStr(node);
        break;
    case NodeReference:
        mText += GenerateSymbolName(node, node->left.sym ? node->right.node : nullptr, false, false);
        break;
    case NodeAdd: case NodeSubtract: case NodeMultiply: case NodeDivide: case NodeImplicitMultiply:
    case NodePower: case NodeSuperscriptPower: case NodeGreater: case NodeLess: case NodeNotEqual:
    case NodeEqual: case NodeGreaterEqual: case NodeLessEqual: case NodeArgumentList:
        // Both operands are written, each with its trailing blank, before the operator. An
        // argument list works the same way, so its separator follows the two arguments.
        genrpn(node->left.node, depth + 1, -1);
        genrpn(node->right.node, depth + 1, 1);
        mText += GetOpStr(NodeType(node->nodeType));
        break;
    case NodeAbsoluteValue: case NodeUnaryPlus: case NodeNegate: case NodeParentheses:
        genrpn(node->left.node, depth + 1, -1);
        return;
    case NodeFunctionCall:
        // The arguments precede the name: f(a,b) gives a, b, the separator and then f.
        genrpn(node->right.node, depth + 1, 1);
        mText += QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : "");
        break;
    case NodeAssignment: case NodeBadAssignment:
        // Only the assigned value is written, not the name. Its own tokens already ended with a
        // blank, so this returns before another is added.
        genrpn(node->right.node, depth + 1, 1);
        return;
    case NodeExpressionText:
        mText += QString::fromUtf8(node->left.text ? node->left.text : "");
        break;
    default:
        // A type without a case is reported on standard output and adds nothing to the text, and
        // its children are not visited.
        printf("bad %d\n", int(node->nodeType));
        return;
    }
    mText += QLatin1Char(' ');
}
