/*
 * Turns a parsed calculation into a MathML string by walking its node tree and appending to the
 * shared member mText. GenerateMMLString resets mText and the mode flags, opens the outer element,
 * lets genmml walk down from mRoot, may add the numeric result and copies the text out. genmml
 * calls itself for operands, genmmlfunc for functions and genmmlname for names, whose helpers turn
 * underscores and subscript digits into nested subscripts. mInErrorStyle travels with the walk so
 * that inner colour tags stay neutral inside a red part. The last helpers look up unit and run
 * names in the repository and cut raw text around an error position.
 */
#include "Text/ZCalcStringGenerator.h"

#include "Model/ZCalcExpressionHelper.h"

#include "Sources/IDataMeasurement.h"
#include "Repository/IRepository.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Units/ZUnitManager.h"

#include <QList>
#include <cmath>
#include <cstdio>

using namespace ZCalcParserLib;

// By default mfenced puts commas between its children. The empty separators attribute turns that
// off, because argument separators are written as content of their own.
const char* const ZCalcStringGenerator::kFencedParensString = "<mfenced open=\"(\" close=\")\" separators=\"\">";
const char* const ZCalcStringGenerator::kFencedSqBrcktString = "<mfenced open=\"[\" close=\"]\" separators=\"\">";
const char* const ZCalcStringGenerator::kFencedCurlyBraceString = "<mfenced open=\"{\" close=\"}\" separators=\"\">";
const char* const ZCalcStringGenerator::kFencedEndingString = "</mfenced>";
const char* const ZCalcStringGenerator::kMMLMeasColorTag = "<mi color=\"white\">";

namespace {
const char* const kWhiteStyle = "<mstyle color=\"white\">";
const char* const kRedStyle = "<mstyle color=\"red\">";
const char* const kStyleEnd = "</mstyle>";
// Start tag used in place of the plain math tag in Office mode; the ordinary math end tag closes
// it.
const char* const kOfficeHeader = "<math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\" "
                                  "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">";

bool IsSubscriptDigit(QChar c)
{
    // U+2080 to U+2089 are the subscript digits zero to nine. Other subscript characters, such as
    // signs or letters, do not count and stay part of the plain name.
    return c.unicode() >= 0x2080 && c.unicode() <= 0x2089;
}

// Returns the index of the first subscript digit at or after from, or -1 if there is none.
int FirstSubscriptDigit(const QString& s, int from = 0)
{
    for (int i = from; i < s.size(); ++i)
        if (IsSubscriptDigit(s.at(i)))
            return i;
    return -1;
}

// Finds where a run of subscript digits ends; -1 means that the run reaches the end of the string.
int FirstNonSubscript(const QString& s, int from)
{
    for (int i = from; i < s.size(); ++i)
        if (!IsSubscriptDigit(s.at(i)))
            return i;
    return -1;
}

// Must be applied just once to a text, since a second pass would escape the ampersand of the
// entity it wrote the first time.
QString Amp(QString s)
{
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    return s;
}

// Operands of these types bind at least as tightly as a leading sign, so genmml writes them after
// a unary plus or minus without extra fences.
bool IsFactorType(uint32_t t)
{
    return t == NodeMultiply || t == NodeDivide || t == NodeImplicitMultiply || t == NodePower
           || t == NodeSuperscriptPower;
}
} // namespace

// A nonzero closing asks for the end tag. The table row stands for two nested elements, row and
// cell, so its end tag closes them in reverse order. A tag outside the list gives an empty string.
QString ZCalcStringGenerator::gettag(mmlTagType tag, int closing) const
{
    // Inside a red part a white start tag would override the red, and Office output carries no
    // white at all, so both cases get the tag without a colour. The end tags are the same either
    // way.
    const bool plain = mInErrorStyle || mOfficeCompatible;
    switch (tag) {
    case mmlMath: return closing ? QStringLiteral("</math>") : QStringLiteral("<math>");
    case mmlRow: return closing ? QStringLiteral("</mrow>") : QStringLiteral("<mrow>");
    case mmlOperator: return closing ? QStringLiteral("</mo>") : QStringLiteral("<mo>");
    case mmlNumber: return closing ? QStringLiteral("</mn>") : QStringLiteral("<mn>");
    case mmlIdentifier: return closing ? QStringLiteral("</mi>") : QStringLiteral("<mi>");
    case mmlMeasurement:
        return closing ? QStringLiteral("</mi>") : (plain ? QStringLiteral("<mi>") : QLatin1String(kMMLMeasColorTag));
    case mmlStyle:
        return closing ? QStringLiteral("</mstyle>") : (plain ? QStringLiteral("<mstyle>") : QLatin1String(kWhiteStyle));
    case mmlFraction: return closing ? QStringLiteral("</mfrac>") : QStringLiteral("<mfrac>");
    case mmlSuperscript: return closing ? QStringLiteral("</msup>") : QStringLiteral("<msup>");
    case mmlSubscript: return closing ? QStringLiteral("</msub>") : QStringLiteral("<msub>");
    case mmlFenced: return closing ? QStringLiteral("</mfenced>") : QStringLiteral("<mfenced>");
    case mmlTableRow:
        return closing ? QStringLiteral("</mtd></mtr>") : QStringLiteral("<mtr><mtd columnalign='left'>");
    }
    return QString();
}

int ZCalcStringGenerator::GenerateMMLString(QString& out, const ExperimentUID& id, unsigned int options,
                                            const QString* padWidth)
{
    (void)padWidth;
    // Unpacks the option bits: 0x1000 asks for a table row, 0x2000 for the appended result and
    // 0x4000 for Office output. An options value of 0x3000 thus gives a table row with its result.
    return GenerateMMLString(out, id, options & 0x1000u, options & 0x2000u, options & 0x4000u, nullptr);
}

int ZCalcStringGenerator::GenerateMMLString(QString& out, const ExperimentUID& id, bool tableRow, bool appendResult,
                                            bool officeCompatible, const QString* padWidth)
{
    // Without a tree the caller's string is left as it was, and the return value is 0 just as
    // after a full run.
    if (!mRoot)
        return 0;
    // The right-to-left flag is switched off while the text is built and put back before
    // returning, so the caller's setting survives the call.
    const bool savedRightToLeft = mRightToLeft;
    mRightToLeft = false;
    mOfficeCompatible = officeCompatible;
    mInErrorStyle = false;
    mText.clear();
    // Office output has its own header and no enclosing white style, and tableRow has no effect on
    // it. The closing branch further down must mirror this choice or the elements would not
    // balance.
    if (mOfficeCompatible) {
        mText += QLatin1String(kOfficeHeader);
    } else {
        mText += gettag(tableRow ? mmlTableRow : mmlMath, 0);
        mText += QLatin1String(kWhiteStyle);
    }
    genmml(mRoot, 0, 0);
    // The result is added for a valid expression with a single value, and not when the right side
    // is already a bare number: x=5 would otherwise read x=5=5. UsesRightNode is asked before
    // right.node is read, because right carries text or an error column for some node types.
    if (appendResult && mResultInfo && mResultInfo->validity == ValidExpression
        && IsSingleValueData(ResultType(mResultInfo->resultType)) && UsesRightNode(mRoot) && mRoot->right.node
        && mRoot->right.node->nodeType != NodeNumber && mRoot->right.node->nodeType != NodeDegreeNumber) {
        // An empty mpadded element makes the gap before the equals sign; its width falls back to
        // +2em when the caller gives none or an empty string.
        mText += QStringLiteral("<mpadded width=\"");
        mText += (padWidth && !padWidth->isEmpty()) ? *padWidth : QStringLiteral("+2em");
        mText += QStringLiteral("\"/>=");
        const double value = mResultInfo->value;
        // NaN and infinity are caught before formatting, since neither has digits to format.
        // Infinity is written as its sign, if negative, followed by U+221E.
        if (std::isnan(value)) {
            mText += ResourceString(0);
        } else if (std::isinf(value)) {
            if (value < 0)
                mText += QLatin1Char('-');
            mText += QChar(0x221E);
        } else {
            QString text;
            // When the helper has no format for this id, the value is written with six significant
            // digits, so 3.14159265 becomes 3.14159.
            if (!ZCalcExpressionHelper::FormatCalculationValue(id, value, text))
                text = QString::number(value, 'g', 6);
            if (mUsesDecimalComma)
                text.replace(QLatin1Char('.'), QLatin1Char(','));
            mText += text;
        }
    }
    if (mOfficeCompatible) {
        mText += QStringLiteral("</math>");
    } else {
        mText += QLatin1String(kStyleEnd);
        mText += gettag(tableRow ? mmlTableRow : mmlMath, 1);
    }
    out = mText;
    mRightToLeft = savedRightToLeft;
    return 0;
}

// Appends the markup of one subtree to mText. A null node adds nothing, so callers can pass
// operands without testing them. A style opened here is closed at the end, except for function
// nodes, where genmmlfunc closes it earlier.
void ZCalcStringGenerator::genmml(ASTNode* node, int depth, int side)
{
    if (!node)
        return;
    const bool savedError = mInErrorStyle;
    bool styleOpen = false;
    // An invalid node turns red and sets mInErrorStyle, which keeps its descendants from opening
    // white inside the red. Red is written in Office mode too, while the white of a pending node
    // is not.
    if (node->evalState == EvalInvalid) {
        mText += QLatin1String(kRedStyle);
        mInErrorStyle = true;
        styleOpen = true;
    } else if (!mInErrorStyle && node->evalState == EvalPending && !mOfficeCompatible) {
        mText += QLatin1String(kWhiteStyle);
        styleOpen = true;
    }
    // Writes an operand as it is when direct is true, otherwise inside parentheses that the tree
    // itself does not contain but the reader needs for the right grouping.
    auto fenced = [&](ASTNode* n, bool direct) {
        if (direct) {
            genmml(n, depth + 1, -1);
        } else {
            mText += QLatin1String(kFencedParensString);
            genmml(n, depth + 1, -1);
            mText += QLatin1String(kFencedEndingString);
        }
    };
    auto op = [&](const QString& text) { mText += QStringLiteral("<mo>") + text + QStringLiteral("</mo>"); };
    auto mml = [&](FuncType f) { return QString::fromUtf8(FunctionInfo()->GetFunctionMML(f)); };

    switch (node->nodeType) {
    case NodeNumber: case NodeDegreeNumber: case NodeInfinity:
        mText += QStringLiteral("<mn>");
        AppendNumStr(node);
        mText += QStringLiteral("</mn>");
        break;
    case NodeReference:
        if (symbol* s = node->left.sym) {
            const QString name = QString::fromUtf8(s->name ? s->name : "");
            // With a style already open the name goes out as a plain identifier, so that it takes
            // the enclosing colour; unit and run are then left out, as no symbol or qualifier is
            // passed on.
            if (!styleOpen)
                genmmlname(mmlMeasurement, name, s->delimiterUse != DelimiterNone, s, node->right.node);
            else
                genmmlname(mmlIdentifier, name, s->delimiterUse != DelimiterNone, nullptr, nullptr);
        } else {
            // A reference without a symbol keeps its source text in right.text. Text that already
            // begins with a bracket or a quote is not given another pair of quotes.
            const QString text = QString::fromUtf8(node->right.text ? node->right.text : "");
            const bool quoted = !text.startsWith(QLatin1Char('[')) && !text.startsWith(QLatin1Char('"'));
            genmmlname(mmlIdentifier, text, quoted, nullptr, nullptr);
        }
        break;
    case NodeAdd: case NodeSubtract: case NodeGreater: case NodeLess: case NodeNotEqual: case NodeEqual:
    case NodeGreaterEqual: case NodeLessEqual: {
        static const FuncType kFunc[] = {FuncAdd, FuncSubtract};
        FuncType f = FuncAdd;
        switch (node->nodeType) {
        case NodeAdd: f = kFunc[0]; break;
        case NodeSubtract: f = kFunc[1]; break;
        case NodeGreater: f = FuncGreater; break;
        case NodeLess: f = FuncLess; break;
        case NodeNotEqual: f = FuncNotEqual; break;
        case NodeEqual: f = FuncEqual; break;
        case NodeGreaterEqual: f = FuncGreaterEqual; break;
        default: f = FuncLessEqual; break;
        }
        genmml(node->left.node, depth + 1, -1);
        op(mml(f));
        genmml(node->right.node, depth + 1, 1);
        break;
    }
    case NodeMultiply: case NodeImplicitMultiply:
        genmml(node->left.node, depth + 1, -1);
        // Explicit and implicit products share this branch: the sign appears when the helper finds
        // that the factors need separating, whichever way the product was entered.
        if (ImplicitMultiplicationRequiresSpace(node))
            op(mml(FuncMultiply));
        genmml(node->right.node, depth + 1, 1);
        break;
    case NodeDivide:
        // mfrac takes exactly two children, so numerator and denominator are each wrapped in an
        // mrow, however many elements they produce.
        mText += QStringLiteral("<mfrac><mrow>");
        genmml(node->left.node, depth + 1, -1);
        mText += QStringLiteral("</mrow><mrow>");
        genmml(node->right.node, depth + 1, 1);
        mText += QStringLiteral("</mrow></mfrac>");
        break;
    case NodeAbsoluteValue:
        op(QStringLiteral("|"));
        genmml(node->left.node, depth + 1, -1);
        op(QStringLiteral("|"));
        break;
    case NodeUnaryPlus: case NodeNegate: {
        op(node->nodeType == NodeNegate ? QStringLiteral("-") : QStringLiteral("+"));
        // A missing operand counts as a number, which leads to the direct path, where genmml
        // ignores the null. A sum is fenced, giving -(a+b), while a product such as a*b follows
        // the sign directly. A NodeParentheses operand brings its own fence and must not get a
        // second one.
        const uint32_t t = node->left.node ? node->left.node->nodeType : uint32_t(NodeNumber);
        fenced(node->left.node, IsConstantOrRef(NodeType(t)) || IsFactorType(t) || t == NodeParentheses);
        break;
    }
    case NodePower: case NodeSuperscriptPower: {
        mText += QStringLiteral("<msup><mrow>");
        // Stricter than for a sign: a product as base is fenced as well, since the exponent would
        // otherwise seem to belong to the last factor, as in (a*b)^2. The exponent needs no fence
        // because its raised position already groups it.
        const uint32_t t = node->left.node ? node->left.node->nodeType : uint32_t(NodeNumber);
        fenced(node->left.node, IsConstantOrRef(NodeType(t)) || t == NodeParentheses);
        mText += QStringLiteral("</mrow><mrow>");
        genmml(node->right.node, depth + 1, 1);
        mText += QStringLiteral("</mrow></msup>");
        break;
    }
    case NodeFunctionCall:
        genmmlfunc(node, node->left.sym ? int(node->left.sym->funcType) : -1,
                   QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : ""), depth, side,
                   styleOpen, savedError);
        // genmmlfunc has closed the style by now. Clearing the flag prevents a second end tag
        // below.
        styleOpen = false;
        break;
    case NodeUserFunctionCall:
        genmmlfunc(node, -1, QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : ""),
                   depth, side, styleOpen, savedError);
        styleOpen = false;
        break;
    case NodeTransform:
        genmmlfunc(node, node->left.transform ? node->left.transform->GetFunctionType() : -2,
                   node->left.transform ? node->left.transform->GetFunctionName() : QString(), depth, side, styleOpen,
                   savedError);
        styleOpen = false;
        break;
    case NodeFunctionDefinition:
        mText += QLatin1Char('{');
        op(QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : ""));
        mText += QLatin1String(kFencedParensString);
        // The symbol's dependency list supplies the parameter names of the definition.
        if (node->left.sym)
            RecGenMMLArguments(node->left.sym->dependencies);
        mText += QLatin1String(kFencedEndingString);
        mText += QLatin1Char('}');
        op(QStringLiteral("="));
        RecGenMMLStatements(node->right.node, depth + 1, 1, true);
        break;
    case NodeArgumentList: {
        genmml(node->left.node, depth + 1, -1);
        // The separator is marked red when an argument directly beside it is empty. With the list
        // a, (b, empty) the outer separator sees a and another list and stays normal, while the
        // inner one turns red. Inside an existing red part no further style is needed.
        const bool emptyPart = (node->left.node && node->left.node->nodeType == NodeEmptyParameter)
                               || (node->right.node && node->right.node->nodeType == NodeEmptyParameter);
        const bool red = !mInErrorStyle && emptyPart;
        if (red)
            mText += QLatin1String(kRedStyle);
        op(QString(QLatin1Char(mArgumentSeparator)));
        if (red)
            mText += QLatin1String(kStyleEnd);
        genmml(node->right.node, depth + 1, 1);
        break;
    }
    case NodeAssignment: case NodeBadAssignment:
        // The name on the left of an assignment is quoted just for DelimiterOperator, whereas a
        // reference is quoted for each delimiter use other than DelimiterNone.
        genmmlname(mmlIdentifier, QString::fromUtf8(node->left.sym && node->left.sym->name ? node->left.sym->name : ""),
                   node->left.sym && node->left.sym->delimiterUse == DelimiterOperator, nullptr, nullptr);
        op(QStringLiteral("="));
        genmml(node->right.node, depth + 1, 1);
        break;
    case NodeParentheses:
        mText += QLatin1String(kFencedParensString);
        genmml(node->left.node, depth + 1, -1);
        mText += QLatin1String(kFencedEndingString);
        break;
    case NodeExpressionText:
        if (node->left.text && *node->left.text) {
            QString before, marked, after;
            // Here left holds the raw text, right the error column and the node itself the error
            // length. An empty or null text writes nothing.
            SplitString(node->left.text, int(strlen(node->left.text)), node->right.errorColumn, node->errorLength,
                        before, marked, after);
            // The parts around the error are wrapped in white to stand out from a red style opened
            // for this node. The marked part has no style of its own and takes the enclosing one.
            auto white = [&](const QString& part) {
                if (part.isEmpty())
                    return;
                if (!mOfficeCompatible)
                    mText += QLatin1String(kWhiteStyle);
                mText += part;
                if (!mOfficeCompatible)
                    mText += QLatin1String(kStyleEnd);
            };
            white(before);
            mText += marked;
            white(after);
        }
        break;
    case NodeModelRange:
        mText += QLatin1String(kFencedCurlyBraceString);
        genmml(node->left.node, depth + 1, -1);
        mText += QLatin1Char(';');
        // A range without a right part is shown as open to all real numbers, U+211D.
        if (node->right.node)
            genmml(node->right.node, depth + 1, 1);
        else
            mText += QChar(0x211D);
        mText += QLatin1String(kFencedEndingString);
        break;
    case NodeRangeBounds:
        genmml(node->left.node, depth + 1, -1);
        mText += QLatin1String(kRangeText);
        genmml(node->right.node, depth + 1, 1);
        break;
    // An unhandled type adds nothing to mText, yet a style opened above is still closed below.
    default:
        printf("bad %d\n", int(node->nodeType));
        break;
    }
    if (styleOpen)
        mText += QLatin1String(kStyleEnd);
    // Restored on the way out so that the error state of this subtree does not reach its siblings.
    mInErrorStyle = savedError;
}

// Arguments form a chain that leans to the right: a, b, c is stored as list(a, list(b, c)). Index
// 1 steps once and returns the left part of the inner list, b; index 2 steps twice and lands on c
// itself, which is no list and is returned as it is. Index 3 finds that c has no successor and
// gives null.
ASTNode* ZCalcStringGenerator::getfuncarg(ASTNode* node, int index)
{
    if (!node)
        return nullptr;
    ASTNode* n = node->right.node;
    for (int i = 0; i < index; ++i) {
        if (!n || n->nodeType != NodeArgumentList)
            return nullptr;
        n = n->right.node;
    }
    if (n && n->nodeType == NodeArgumentList)
        return n->left.node;
    return n;
}

// For a transform the two indexes are ignored and the outputs are its X and Y arguments, in that
// order. Callers must therefore sort out which output plays which role. Returns true when both
// were found; the outputs are set in either case and may be null.
bool ZCalcStringGenerator::GetFunctionArguments(ASTNode* node, int first, int second, ASTNode** firstOut,
                                                ASTNode** secondOut)
{
    if (node && node->nodeType == NodeTransform && node->left.transform) {
        *firstOut = node->left.transform->GetXArgumentNode();
        *secondOut = node->left.transform->GetYArgumentNode();
    } else {
        *firstOut = getfuncarg(node, first);
        *secondOut = getfuncarg(node, second);
    }
    return *firstOut && *secondOut;
}

// Takes over the style that genmml opened for the node and must close it on each path, before the
// arguments where the colour is meant for the name or sign alone.
void ZCalcStringGenerator::genmmlfunc(ASTNode* node, int type, const QString& name, int depth, int side,
                                      bool closeStyle, bool savedErrorStyle)
{
    // Can be called repeatedly: the first call writes the end tag and restores the error state,
    // and later ones do nothing because closeStyle is cleared.
    auto close = [&]() {
        if (closeStyle) {
            mText += QLatin1String(kStyleEnd);
            mInErrorStyle = savedErrorStyle;
            closeStyle = false;
        }
    };
    // Root, integral and fraction layouts are kept for expressions that are valid or merely wait
    // for a symbol; no result information counts as valid. Otherwise the function is written as
    // its name with the arguments in parentheses.
    const bool valid = !mResultInfo || mResultInfo->validity == ValidExpression
                       || mResultInfo->validity == ValidPendingSymbol;
    if (valid && type == FuncSqrt) {
        mText += QStringLiteral("<msqrt>");
        genmml(node->right.node, depth + 1, side);
        mText += QStringLiteral("</msqrt>");
        close();
        return;
    }
    if (valid && type == FuncIntegral) {
        ASTNode *variable = nullptr, *integrand = nullptr;
        ASTNode *a = nullptr, *b = nullptr;
        // A call lists the integrand first and the variable second, while a transform delivers X,
        // the variable, first. The branches below undo that difference.
        const bool both = GetFunctionArguments(node, 0, 1, &a, &b);
        if (node->nodeType == NodeTransform) {
            variable = a;
            integrand = b;
        } else {
            integrand = a;
            variable = b;
        }
        if (both) {
            mText += QStringLiteral("<mo>&int;</mo>");
            // Closed right after the integral sign, so integrand and variable show their own
            // colours.
            close();
            genmml(integrand, depth + 1, side);
            mText += QStringLiteral("<mi>d</mi>");
            genmml(variable, depth + 1, side);
        }
        close();
        return;
    }
    if (valid && type == FuncDerivative) {
        ASTNode *a = nullptr, *b = nullptr;
        // In a call the quantity and variable sit at indexes 1 and 2: arguments p, q, r give dq
        // over dr, and p is not shown. For a transform the outputs are X and Y, which gives dY
        // over dX.
        const bool both = GetFunctionArguments(node, 1, 2, &a, &b);
        ASTNode* quantity = node->nodeType == NodeTransform ? b : a;
        ASTNode* variable = node->nodeType == NodeTransform ? a : b;
        if (both) {
            mText += QStringLiteral("<mfrac><mrow><mi>d</mi>");
            genmml(quantity, depth + 1, side);
            mText += QStringLiteral("</mrow><mrow><mi>d</mi>");
            genmml(variable, depth + 1, side);
            mText += QStringLiteral("</mrow></mfrac>");
        }
        close();
        return;
    }
    mText += QStringLiteral("<mo>") + name + QStringLiteral("</mo>");
    // The style ends with the name, so an invalid function does not colour arguments that are
    // themselves correct.
    close();
    mText += QLatin1String(kFencedParensString);
    genmml(node->right.node, depth + 1, side);
    mText += QLatin1String(kFencedEndingString);
}

void ZCalcStringGenerator::RecGenMMLArguments(symlist* list)
{
    bool first = true;
    // The walk ends at the first entry without a symbol, even if more entries follow. No qualifier
    // is passed, so parameters appear without unit or run.
    for (; list && list->sym; list = list->next) {
        if (!first)
            mText += QLatin1Char(mArgumentSeparator);
        first = false;
        genmmlname(mmlMeasurement, QString::fromUtf8(list->sym->name ? list->sym->name : ""),
                   list->sym->delimiterUse != DelimiterNone, list->sym, nullptr);
    }
}

// Writes a statement chain with a semicolon after its parts. For list(a, list(b, c)) with braced
// set the result is {a;b;c;}: the recursive call passes false, so the braces enclose the whole
// chain once. A single statement gets no braces even when braced is set.
void ZCalcStringGenerator::RecGenMMLStatements(ASTNode* node, int depth, int side, bool braced)
{
    if (!node)
        return;
    if (node->nodeType == NodeStatementList) {
        if (braced)
            mText += QLatin1Char('{');
        genmml(node->left.node, depth + 1, -1);
        mText += QLatin1Char(';');
        RecGenMMLStatements(node->right.node, depth + 1, 1, false);
        if (braced)
            mText += QLatin1Char('}');
        return;
    }
    genmml(node, depth, side);
    if (node->nodeType != NodeIfThen && node->nodeType != NodeIfThenElse)
        mText += QLatin1Char(';');
}

// Shrinks a run of underscores to one, and drops it where a subscript digit follows but none
// precedes, because the digit already marks the subscript. So x__a becomes x_a and x_₂ becomes x₂,
// while x₁_₂ keeps its underscore to hold the two numbers apart.
QString ZCalcStringGenerator::RemoveExtraneousUnderscores(const QString& name)
{
    if (!name.contains(QLatin1Char('_')))
        return name;
    QString out;
    for (int i = 0; i < name.size();) {
        if (name.at(i) != QLatin1Char('_')) {
            out += name.at(i++);
            continue;
        }
        int j = i;
        while (j < name.size() && name.at(j) == QLatin1Char('_'))
            ++j;
        const bool beforeDigit = i > 0 && IsSubscriptDigit(name.at(i - 1));
        const bool afterDigit = j < name.size() && IsSubscriptDigit(name.at(j));
        if (!(afterDigit && !beforeDigit))
            out += QLatin1Char('_');
        i = j;
    }
    return out;
}

// Writes text without escaping it, so callers must pass it through Amp beforehand.
void ZCalcStringGenerator::genmmlelem(mmlTagType tag, const QString& text)
{
    mText += gettag(tag, 0) + text + gettag(tag, 1);
}

void ZCalcStringGenerator::genmmlsubnumelem(const QString& text)
{
    mText += QStringLiteral("<mn>");
    // The msub element already lowers its second child, so the digits are turned back into
    // ordinary ones: U+2082 gives '0' + 2, the character 2.
    for (QChar c : text)
        mText += IsSubscriptDigit(c) ? QChar(ushort('0' + (c.unicode() - 0x2080))) : c;
    mText += QStringLiteral("</mn>");
}

// Splits text into a base of position characters and a subscript of length characters taken from
// the end; the callers see to it that the two add up to the whole text.
void ZCalcStringGenerator::genmmlnamesub(const QString& text, int position, int length, bool digits)
{
    const QString sub = text.right(length);
    auto subPart = [&]() {
        if (digits)
            genmmlsubnumelem(sub);
        else
            genmmlelem(mmlIdentifier, sub);
    };
    // With no base the subscript part stands alone, since msub requires two children.
    if (position <= 0) {
        subPart();
        return;
    }
    mText += QStringLiteral("<msub>");
    genmmlelem(mmlIdentifier, text.left(position));
    subPart();
    mText += QStringLiteral("</msub>");
}

// Handles names with subscript digits but no underscores. In H₂SO₄ the run starts at 1 and ends at
// 2, so H with subscript 2 is written first, and the rest, SO₄, goes through the same method. The
// mrow keeps the pieces together as one element, which callers that nest the result in msub rely
// on.
void ZCalcStringGenerator::genmmlnamesubrec(const QString& text)
{
    const int i = FirstSubscriptDigit(text);
    if (i < 0) {
        genmmlelem(mmlIdentifier, text);
        return;
    }
    const int j = FirstNonSubscript(text, i);
    if (j < 0) {
        genmmlnamesub(text, i, text.size() - i, true);
        return;
    }
    mText += QStringLiteral("<mrow>");
    genmmlnamesub(text.left(j), i, j - i, true);
    const QString rest = text.mid(j);
    if (FirstSubscriptDigit(rest) >= 0)
        genmmlnamesubrec(rest);
    else
        genmmlelem(mmlIdentifier, rest);
    mText += QStringLiteral("</mrow>");
}

void ZCalcStringGenerator::genmmlnameuscrec(const QString& text)
{
    const int u = text.indexOf(QLatin1Char('_'));
    if (u < 0) {
        genmmlelem(mmlIdentifier, text);
        return;
    }
    if (text.count(QLatin1Char('_')) == 1) {
        // The underscore is cut out before the split: v_max becomes vmax with position 1 and
        // length 3, so v gets the subscript max.
        genmmlnamesub(text.left(u) + text.mid(u + 1), u, text.size() - u - 1, false);
        return;
    }
    // Several underscores nest to the right: a_b_c becomes a with a subscript that is itself b
    // with subscript c.
    mText += QStringLiteral("<msub>");
    genmmlelem(mmlIdentifier, text.left(u));
    genmmlnameuscrec(text.mid(u + 1));
    mText += QStringLiteral("</msub>");
}

// Handles names that mix underscores and subscript digits; names with just one kind go to the
// simpler methods. The first underscore u and the first digit d decide the layout. Each path
// writes a single element, so the result can serve as a child of msub.
void ZCalcStringGenerator::genmmlnamerec(const QString& text)
{
    const int u = text.indexOf(QLatin1Char('_'));
    const int d = FirstSubscriptDigit(text);
    if (u < 0) {
        genmmlnamesubrec(text);
        return;
    }
    if (d < 0) {
        genmmlnameuscrec(text);
        return;
    }
    const QString rest = text.mid(u + 1);
    auto restWriter = [&](const QString& r) {
        if (r.contains(QLatin1Char('_')))
            genmmlnamerec(r);
        else
            genmmlnamesubrec(r);
    };
    // The underscore comes first, as in a_b₁: a gets the whole remainder as its subscript, and
    // within it b gets the 1.
    if (u < d) {
        mText += QStringLiteral("<msub>");
        genmmlelem(mmlIdentifier, text.left(u));
        restWriter(rest);
        mText += QStringLiteral("</msub>");
        return;
    }
    int e = FirstNonSubscript(text, d);
    if (e < 0)
        e = text.size();
    // The underscore follows the digits directly, as in x₁_a, where d is 1 and both e and u are 2.
    // The remainder then becomes a subscript of the number, which is itself the subscript of x.
    if (e == u) {
        mText += QStringLiteral("<msub>");
        genmmlelem(mmlIdentifier, text.left(d));
        mText += QStringLiteral("<msub>");
        genmmlsubnumelem(text.mid(d, e - d));
        restWriter(rest);
        mText += QStringLiteral("</msub></msub>");
        return;
    }
    // Letters stand between digits and underscore, as in x₁y_a with d 1, e 2 and u 3. Two
    // subscripted names are set side by side, x with 1 and y with a.
    mText += QStringLiteral("<mrow><msub>");
    genmmlelem(mmlIdentifier, text.left(d));
    genmmlsubnumelem(text.mid(d, e - d));
    mText += QStringLiteral("</msub><msub>");
    genmmlelem(mmlIdentifier, text.mid(e, u - e));
    restWriter(rest);
    mText += QStringLiteral("</msub></mrow>");
}

void ZCalcStringGenerator::genmmlname(mmlTagType tag, QString name, bool quoted, symbol* sym, ASTNode* qualifier)
{
    // A quoted name is shown literally: underscores and subscript digits are left as they are, and
    // no unit or run follows.
    if (quoted) {
        mText += gettag(tag, 0) + QLatin1Char('"') + Amp(name) + QLatin1Char('"') + gettag(tag, 1);
        return;
    }
    bool analyse = true;
    // Quotes already in the name are stripped, the last character being taken for the closing one,
    // and the content is kept out of the subscript analysis.
    if (name.startsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
        analyse = false;
    } else {
        name = RemoveExtraneousUnderscores(name);
    }
    // Both flags are taken before escaping. They stay true afterwards, because the entity that Amp
    // inserts contains neither an underscore nor a subscript digit.
    const bool underscore = analyse && name.contains(QLatin1Char('_'));
    const bool subscript = analyse && FirstSubscriptDigit(name) >= 0;
    auto writeStructured = [&](const QString& n) {
        if (!underscore)
            genmmlnamesubrec(n);
        else if (!subscript)
            genmmlnameuscrec(n);
        else
            genmmlnamerec(n);
    };
    if (tag != mmlMeasurement) {
        if (!underscore && !subscript)
            mText += gettag(tag, 0) + Amp(name) + gettag(tag, 1);
        else
            writeStructured(Amp(name));
        return;
    }
    // The brackets come off before the name is split and return as a fence around it. Otherwise
    // [x_a] would be cut into the base [x and the subscript a].
    const bool bracketed = name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'));
    if (bracketed) {
        name = name.mid(1, name.size() - 2);
        mText += QLatin1String(kFencedSqBrcktString);
    }
    // A plain name and its suffix fit in one mi element. A structured name consists of several
    // elements, so an mstyle holds them and the suffix together.
    if (!underscore && !subscript) {
        mText += gettag(mmlMeasurement, 0) + Amp(name);
        genmmlnamesuffix(sym, qualifier);
        mText += QStringLiteral("</mi>");
    } else {
        mText += gettag(mmlStyle, 0);
        writeStructured(Amp(name));
        genmmlnamesuffix(sym, qualifier);
        mText += QStringLiteral("</mstyle>");
    }
    if (bracketed)
        mText += QLatin1String(kFencedEndingString);
}

// Adds the unit in parentheses and then the run after a comma, for example (m), Run 1. The two are
// independent: an empty unit name is skipped, and the run can still follow.
void ZCalcStringGenerator::genmmlnamesuffix(symbol* sym, ASTNode* qualifier)
{
    if (!sym || !qualifier)
        return;
    QString unit, run;
    if (OwnsValidUnitName(sym, qualifier, unit) && !unit.isEmpty())
        mText += QLatin1Char('(') + unit + QLatin1Char(')');
    if (OwnsValidRunName(sym, qualifier, run))
        mText += QStringLiteral(", ") + run;
}

bool ZCalcStringGenerator::OwnsValidUnitName(symbol* sym, ASTNode* qualifier, QString& unit)
{
    // A unit type of -1 means that the reference names no unit.
    if (!sym || !qualifier || qualifier->nodeType != NodeUnit || qualifier->left.unitType == -1)
        return false;
    const ZData::UnitType::Enum type = ZData::UnitType::Enum(qualifier->left.unitType);
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(sym->dataSourceId) : nullptr;
    // Without a data source there is no list to check against, so the localized name of the type
    // is accepted. With a source the unit must be among its valid ones, or no unit is shown.
    if (!source) {
        unit = ZUnitManager::GetLocalizedUnitName(type);
        return true;
    }
    QList<ZData::UnitInfo> units;
    source->GetListOfValidUnits(units);
    for (const ZData::UnitInfo& info : units) {
        if (info.id == type) {
            unit = info.name;
            return true;
        }
    }
    return false;
}

bool ZCalcStringGenerator::OwnsValidRunName(symbol* sym, ASTNode* qualifier, QString& run)
{
    if (!sym || !qualifier || qualifier->nodeType != NodeUnit)
        return false;
    // The unit node carries the run selector as its right child. Group and number must both match
    // a data set, and the first match supplies the name.
    ASTNode* selector = qualifier->right.node;
    if (!selector || selector->nodeType != NodeDataSet)
        return false;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(sym->dataSourceId) : nullptr;
    if (!measurement)
        return false;
    // The data set of that group and number, found among the measurement's sets.
    QList<ExperimentUID> ids;
    measurement->GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids) {
        ZData::IDataInfo* info = measurement->GetDataInfo(id);
        if (info && int(info->GetDataGroup()) == selector->left.dataGroup
            && info->GetDataGroupNumber() == selector->right.dataGroupNumber) {
            run = info->GetName();
            return true;
        }
    }
    return false;
}

// Column and count are byte positions in the UTF-8 text, not characters. For a+*b with column 2
// and count 1 the parts are a+, * and b. Escaping happens after the cut, so the positions refer to
// the raw text.
void ZCalcStringGenerator::SplitString(const char* text, int length, int column, unsigned char count,
                                       QString& before, QString& marked, QString& after)
{
    before.clear();
    marked.clear();
    after.clear();
    if (!text || length <= 0)
        return;
    // An error position past the end leaves the whole text in before, with marked and after empty.
    if (column >= length)
        count = 1;
    if (column < 0)
        column = 0;
    const int n = count < 1 ? 1 : count;
    auto part = [&](int from, int len) { return Amp(QString::fromUtf8(text + from, len)); };
    // If the marked stretch reaches the end of the text or runs beyond it, it is cut off there and
    // after stays empty.
    if (column + n < length) {
        before = part(0, column);
        marked = part(column, n);
        after = part(column + n, length - column - n);
    } else {
        const int c = column < length ? column : length;
        before = part(0, c);
        marked = part(c, length - c);
    }
}
