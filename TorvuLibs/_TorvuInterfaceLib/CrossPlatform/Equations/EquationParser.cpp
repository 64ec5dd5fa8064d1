/*
 * Turns the text of an equation into a tree of nodes. Parse cuts the text into tokens, AddToken
 * classifies them, and BuildTree walks them, calling itself for each opening parenthesis and
 * leaving each flat run of operands and operators to InfixToTree. Every level shares mPosition, so
 * a nested call resumes where its caller stopped and the caller goes on after it. mTokens owns the
 * nodes and the tree merely links them, so mRoot and its children last until the next Parse.
 */
#include "Equations/EquationParser.h"

#include <QDebug>

namespace {

// "!" is not among these, so "a!" stays one token, while "5!" splits because "!" cannot continue a
// number.
const QString kDelimiters = QStringLiteral("(),;=+-*/^%");

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsExponentMark(QChar c)
{
    return c == QLatin1Char('e') || c == QLatin1Char('E');
}

// Keeps the depth count right on every way out of a group.
struct DepthGuard
{
    explicit DepthGuard(int& depth) : mDepth(depth) { ++mDepth; }
    ~DepthGuard() { --mDepth; }
    int& mDepth;
};

} // namespace

EquationParser::~EquationParser()
{
    ClearTokens();
}

void EquationParser::ClearTokens()
{
    // Frees the tree as well, since its nodes are these tokens; mRoot is reset so that it does not
    // point at a deleted node.
    qDeleteAll(mTokens);
    mTokens.clear();
    mRoot = nullptr;
}

bool EquationParser::Parse(const QString& text)
{
    ClearTokens();
    mResultName.clear();
    mPosition = 0;
    mDepth = 0;

    QString token;
    bool inNumber = false;
    bool afterExponent = false;
    for (const QChar c : text) {
        // A sign right after the exponent mark of a number belongs to the number: "2e-3" is one
        // token. In "e-3" the "e" starts a name, so the "-" is an operator.
        const bool exponentSign = afterExponent && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        const bool delimiter = !exponentSign && kDelimiters.contains(c);
        const bool space = c == QLatin1Char(' ');
        const bool numberChar = IsDigit(c) || c == QLatin1Char('.') || IsExponentMark(c) || exponentSign;
        // A number also ends at the first character that cannot belong to it. "2x" gives "2" and
        // "x", which InfixToTree then rejects, as no operator joins them.
        if (space || delimiter || (inNumber && !numberChar)) {
            if (!token.isEmpty())
                AddToken(token);
            token.clear();
            inNumber = false;
        }
        if (delimiter) {
            AddToken(QString(c));
            continue;
        }
        if (space)
            continue;
        const bool wasInNumber = inNumber;
        if (token.isEmpty() && IsDigit(c))
            inNumber = true;
        token += c;
        afterExponent = wasInNumber && IsExponentMark(c);
    }
    // The last token has no delimiter after it to close it.
    if (!token.isEmpty())
        AddToken(token);
    return BuildTree();
}

bool EquationParser::AddToken(const QString& token)
{
    auto* node = new EquationParserNode;
    node->mText = token;
    if (token == QLatin1String("+") || token == QLatin1String("-")) {
        node->mKind = EquationParserNode::Operator;
        node->mPrecedence = 1;
    } else if (token == QLatin1String("*") || token == QLatin1String("/") || token == QLatin1String("%")) {
        node->mKind = EquationParserNode::Operator;
        node->mPrecedence = 2;
    } else if (token == QLatin1String("^")) {
        node->mKind = EquationParserNode::Operator;
        node->mPrecedence = 3;
    } else if (token == QLatin1String("!")) {
        node->mKind = EquationParserNode::Operator;
        node->mPrecedence = 4;
    } else if (token == QLatin1String("(")) {
        node->mKind = EquationParserNode::Punctuation;
        // A name turns out to be a function only when its "(" arrives, so the token before it is
        // reclassified.
        if (!mTokens.isEmpty() && mTokens.last()->mKind == EquationParserNode::Variable)
            mTokens.last()->mKind = EquationParserNode::Function;
    } else if (token == QLatin1String(")") || token == QLatin1String(",")) {
        node->mKind = EquationParserNode::Punctuation;
    } else if (!token.isEmpty() && (token.at(0) == QLatin1Char('.') || IsDigit(token.at(0)))) {
        node->mKind = EquationParserNode::Number;
        // A "-" with no left operand before it is the literal's sign.
        if (!mTokens.isEmpty() && mTokens.last()->mText == QLatin1String("-")) {
            // "-3", "(-3" and "2*-3" fold the minus into the number, while "a-3" and ")-3" keep it
            // as an operator. The sign binds before any operator: "-3^2" becomes "^" over -3 and
            // 2.
            bool sign = mTokens.size() == 1;
            if (!sign) {
                const EquationParserNode* before = mTokens.at(mTokens.size() - 2);
                sign = before->mKind != EquationParserNode::Variable && before->mKind != EquationParserNode::Number
                       && before->mText != QLatin1String(")");
            }
            if (sign) {
                delete mTokens.takeLast();
                node->mText.prepend(QLatin1Char('-'));
            }
        }
    } else {
        // Whatever is left becomes a variable, "=" and ";" included; BuildTree recognises "=" by
        // its text.
        node->mKind = EquationParserNode::Variable;
    }
    mTokens.append(node);
    return true;
}

bool EquationParser::BuildTree()
{
    // For "y=a+b" the result name is "y" and the tree starts at token 2, the "a".
    if (mTokens.size() > 1 && mTokens.at(1)->mText == QLatin1String("=")) {
        mResultName = mTokens.at(0)->mText;
        mPosition = 2;
    } else {
        mResultName.clear();
        mPosition = 0;
    }
    // Must be null before the call, because a target already present would be taken for a function
    // collecting arguments.
    mRoot = nullptr;
    mDepth = 0;
    if (BuildTree(&mRoot))
        return true;
    // A failed build may already have set it: "a,+" stores "a" at the comma and fails afterwards.
    mRoot = nullptr;
    return false;
}

bool EquationParser::BuildTree(EquationParserNode** out)
{
    DepthGuard depth(mDepth);
    // A target present on entry is a function call collecting its arguments;
    // elsewhere a group's value is its last comma-separated expression.
    const bool functionCall = *out != nullptr;
    QVector<EquationParserNode*> items;
    while (true) {
        if (mPosition >= mTokens.size()) {
            EquationParserNode* node = InfixToTree(items);
            if (!node) {
                qDebug("Failed to build tree:2");
                return false;
            }
            // A call left open by the end of the text keeps its last argument.
            if (functionCall)
                (*out)->mChildren.append(node);
            else
                *out = node;
            return true;
        }
        EquationParserNode* token = mTokens.at(mPosition++);
        const QString& text = token->mText;
        if (text == QLatin1String("(")) {
            bool built;
            // The function node is already in items, so the nested call just fills its children. A
            // plain group starts from null and is appended once its value is known.
            if (!items.isEmpty() && items.last()->mKind == EquationParserNode::Function) {
                EquationParserNode* function = items.last();
                built = BuildTree(&function);
            } else {
                EquationParserNode* group = nullptr;
                built = BuildTree(&group);
                if (built)
                    items.append(group);
            }
            if (!built) {
                qDebug("Failed to build tree");
                return false;
            }
        } else if (text == QLatin1String(")") || text == QLatin1String(",")) {
            // In "f(a,b)" the comma adds "a" to the children and clears items, then ")" adds "b"
            // and ends this level. Nothing before the comma or parenthesis, as in "f()", makes the
            // build fail.
            EquationParserNode* node = InfixToTree(items);
            if (!node) {
                qDebug("Failed to build tree:1");
                return false;
            }
            if (functionCall)
                (*out)->mChildren.append(node);
            else
                *out = node;
            if (text == QLatin1String(")"))
                return true;
            items.clear();
        } else {
            items.append(token);
        }
    }
}

// Uses an operand stack and an operator stack. In "a*b+c" the "+" first applies the waiting "*";
// in "a+b*c" the "+" waits, and the final loop applies "*" before it. The result is null when an
// operator lacks an operand.
EquationParserNode* EquationParser::InfixToTree(QVector<EquationParserNode*>& items)
{
    QVector<EquationParserNode*> operands;
    QVector<EquationParserNode*> operators;
    auto apply = [&]() {
        EquationParserNode* op = operators.takeLast();
        if (operands.size() < 2)
            return false;
        // The right operand was pushed last, so it comes off first.
        EquationParserNode* right = operands.takeLast();
        EquationParserNode* left = operands.takeLast();
        op->mChildren = {left, right};
        operands.append(op);
        return true;
    };

    bool ok = true;
    for (EquationParserNode* item : items) {
        if (!ok)
            break;
        // An operator that already has children is the root of a finished group, as "+" is in
        // "(a+b)*c", and counts as an operand.
        if (item->mKind == EquationParserNode::Operator && item->mChildren.isEmpty()) {
            // Only strictly higher precedence is applied first, so equal
            // precedence groups to the right.
            while (ok && !operators.isEmpty() && operators.last()->mPrecedence > item->mPrecedence)
                ok = apply();
            operators.append(item);
        } else {
            operands.append(item);
        }
    }
    while (ok && !operators.isEmpty())
        ok = apply();
    // Exactly one operand must remain: an empty list leaves none, and two operands with no
    // operator between them leave two.
    if (!ok || operands.size() != 1) {
        qDebug("Failed to build tree from infix");
        return nullptr;
    }
    return operands.first();
}

void EquationParser::DumpTree(EquationParserNode* node)
{
    DumpTree(node, 0);
}

// Prints a node before its children, with one "--- " per level below the starting node; a null
// node prints nothing.
void EquationParser::DumpTree(EquationParserNode* node, int level)
{
    if (!node)
        return;
    qDebug("%s Token: %s", qPrintable(QStringLiteral("--- ").repeated(level)), qPrintable(node->mText));
    for (EquationParserNode* child : node->mChildren)
        DumpTree(child, level + 1);
}
