/*
 * Walks an expression tree alongside the text it was typed as and stores, in each token's slot,
 * the distance from the end of the previous token. One shared position moves forward through the
 * text: every token is searched for from there, its distance goes into wsCount or extra of the
 * node, and the position jumps behind it. The order of the calls must therefore match the order of
 * the tokens in the text. A token that is not found makes the calls return false up the chain,
 * except that comparison nodes first retry with another spelling. Text left over after the last
 * token is not examined.
 */
#include "Trees/ZCalcNodeHelper.h"

#include "Text/ZCalcStringGenerator.h"
#include "Transforms/ZCalcTransformHelper.h"

#include <cstring>

using namespace ZCalcParserLib;

namespace {

// Counts are bytes; a gap wider than a byte holds is kept at 255 while the
// walk itself moves by the real distance.
unsigned char Count(long distance)
{
    return distance > 255 ? 255 : static_cast<unsigned char>(distance);
}

int Length(const char* text)
{
    return int(strlen(text));
}

// Bytes of multi-byte UTF-8 characters simply compare unequal here, whereas isspace would need a
// cast to unsigned char first. The terminator is not blank either.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool ZCalcNodeHelper::DetermineNodeSpacing(ASTNode* root, const char* text, QMap<symbol*, char*>& written)
{
    if (!root || !text)
        return false;
    int position = 0;
    return RecDetermineNodeSpacing(root, text, position, written);
}

bool ZCalcNodeHelper::DetermineNodeSpacingOfTarget(unsigned char& count, char target, const char* text,
                                                   int& position)
{
    // A position equal to the length is allowed: it points at the terminator, where the search
    // just finds nothing.
    if (position < 0 || position > Length(text))
        return false;
    const char* found = strchr(text + position, target);
    // strchr treats a zero character as a match for the terminator, so a zero target is refused;
    // otherwise the position would end up one past the end of the text.
    if (!found || !target)
        return false;
    // With "2 + 3" and position 1, '+' is found at 2, giving a count of 1 and a new position of 3.
    count = Count(found - (text + position));
    position = int(found - text) + 1;
    return true;
}

bool ZCalcNodeHelper::DetermineNodeSpacingOfTarget(unsigned char& count, const char* target, bool bracketed,
                                                   const char* text, int& position)
{
    if (!target || !*target || position < 0 || position > Length(text))
        return false;
    const int targetLength = Length(target);
    // A bracketed name is matched without its closing bracket, which is then searched for
    // separately, so blanks before it are accepted. For "[x]" in " [x ]" from position 0, the
    // bracket opens at 1 and closes at 4: count 1, position 5.
    if (bracketed && target[0] == '[') {
        if (target[targetLength - 1] != ']')
            return false;
        const char* open = strchr(text + position, '[');
        if (!open || strncmp(open, target, size_t(targetLength - 1)) != 0)
            return false;
        // The comparison has just shown that these characters exist in the text, so the start of
        // this search lies within the string.
        const char* close = strchr(open + targetLength - 1, ']');
        if (!close)
            return false;
        count = Count(open - (text + position));
        position = int(close - text) + 1;
        return true;
    }
    const char* found = strstr(text + position, target);
    if (!found)
        return false;
    long distance = found - (text + position);
    int end = int(found - text) + targetLength;
    // A distance of zero means the preceding byte belongs to an earlier token or lies before the
    // buffer, so it is not looked at. For the name a b in the text = "a b" from position 1, the
    // name starts at 3; with the quotes included the count is 1 and the position 7.
    if (distance != 0 && found[-1] == '"' && text[end] == '"') {
        // A name typed in double quotes: the quotes belong to the token.
        --distance;
        ++end;
    }
    count = Count(distance);
    position = end;
    return true;
}

bool ZCalcNodeHelper::DetermineNodeSpacingOfTarget(unsigned char& count, const QString& target, bool bracketed,
                                                   const char* text, int& position)
{
    // The named array keeps the bytes alive for the whole call. Non-ASCII names match only if the
    // text is UTF-8 as well.
    const QByteArray utf8 = target.toUtf8();
    return DetermineNodeSpacingOfTarget(count, utf8.constData(), bracketed, text, position);
}

bool ZCalcNodeHelper::DetermineNodeSpacingOfTarget(unsigned char& count, symbol* sym, const char* text,
                                                   int& position, QMap<symbol*, char*>& written)
{
    if (!sym || !sym->name)
        return false;
    // The typed spelling must follow directly after blanks, unlike the forward search below, so it
    // cannot match a later occurrence. The scan uses its own index, which leaves position
    // untouched for the fallback to the symbol's name.
    auto it = written.constFind(sym);
    if (it != written.constEnd() && it.value() && position >= 0 && position <= Length(text)) {
        int p = position;
        while (text[p] && IsBlank(text[p]))
            ++p;
        const int n = Length(it.value());
        if (n > 0 && strncmp(text + p, it.value(), size_t(n)) == 0) {
            count = Count(p - position);
            position = p + n;
            return true;
        }
    }
    return DetermineNodeSpacingOfTarget(count, sym->name, true, text, position);
}

bool ZCalcNodeHelper::DetermineNodeSpacingOfSuperscript(ASTNode* exponent, const char* text, int& position)
{
    if (!exponent)
        return false;
    bool allDigits = false;
    const QString superscript = ZCalcStringGenerator::ConvertNumberStringToSuperscript(exponent->right.text, allDigits);
    if (!allDigits || superscript.isEmpty())
        return false;
    // The count goes to the exponent node, not to the power node, because a superscript has no
    // operator token of its own.
    return DetermineNodeSpacingOfTarget(exponent->wsCount[0], superscript, false, text, position);
}

bool ZCalcNodeHelper::DetermineNodeSpacingOfArgumentSeparator(ASTNode* node, const char* text, int& position)
{
    if (position < 0 || position > Length(text))
        return false;
    const char* comma = strchr(text + position, ',');
    const char* semicolon = strchr(text + position, ';');
    // The nearer separator wins. In "1 ; 2,3" from position 1 the semicolon at 2 comes before the
    // comma at 5, so argSep becomes ';', the count 1 and the position 3. Separators inside the
    // left argument were already passed when that argument was walked.
    const char* found = !comma ? semicolon : (!semicolon ? comma : (comma < semicolon ? comma : semicolon));
    if (!found)
        return false;
    node->argSep = static_cast<uint8_t>(*found);
    node->wsCount[0] = Count(found - (text + position));
    position = int(found - text) + 1;
    return true;
}

bool ZCalcNodeHelper::RecDetermineNodeSpacingOfStatementList(ASTNode* node, bool braced, const char* text,
                                                             int& position, QMap<symbol*, char*>& written)
{
    // Slots 0 and 2 belong to the braces and are left alone when the list is unbraced.
    if (braced && !DetermineNodeSpacingOfTarget(node->wsCount[0], '{', text, position))
        return false;
    if (node->left.node && !RecDetermineNodeSpacing(node->left.node, text, position, written))
        return false;
    // An empty statement has no left child, yet its semicolon is still required.
    if (!DetermineNodeSpacingOfTarget(node->wsCount[1], ';', text, position))
        return false;
    if (node->right.node) {
        ASTNode* rest = node->right.node;
        // Lists chain through the right child. The inner ones are walked unbraced because one pair
        // of braces encloses the whole chain and the outermost node accounts for it.
        const bool ok = rest->nodeType == NodeStatementList
                            ? RecDetermineNodeSpacingOfStatementList(rest, false, text, position, written)
                            : RecDetermineNodeSpacing(rest, text, position, written);
        if (!ok)
            return false;
    }
    if (braced)
        return DetermineNodeSpacingOfTarget(node->wsCount[2], '}', text, position);
    return true;
}

bool ZCalcNodeHelper::RecDetermineNodeSpacingOfUserFunctionDeclaration(ASTNode* node, const char* text,
                                                                       int& position, QMap<symbol*, char*>& written)
{
    // Receives distances that have no slot in the node. For "{ f(x) } = x;" the stored counts are
    // 1 before f, 1 before '}' and 1 before '=', then 0 in extra for the semicolon.
    unsigned char ignored = 0;
    symbol* function = node->left.sym;
    if (!function || !DetermineNodeSpacingOfTarget(ignored, '{', text, position))
        return false;
    if (!DetermineNodeSpacingOfTarget(node->wsCount[0], function->name, false, text, position))
        return false;
    // Jumps over the whole parameter list; the distance covers parameter text rather than blanks,
    // so it is discarded.
    if (!DetermineNodeSpacingOfTarget(ignored, ')', text, position))
        return false;
    if (!DetermineNodeSpacingOfTarget(node->wsCount[1], '}', text, position))
        return false;
    if (!DetermineNodeSpacingOfTarget(node->wsCount[2], '=', text, position))
        return false;
    ASTNode* body = node->right.node;
    if (!body)
        return true;
    // A statement list ends with its own closing brace, while a single expression needs the
    // semicolon that is read at the end.
    if (body->nodeType == NodeStatementList)
        return RecDetermineNodeSpacingOfStatementList(body, true, text, position, written);
    if (!RecDetermineNodeSpacing(body, text, position, written))
        return false;
    return DetermineNodeSpacingOfTarget(node->extra, ';', text, position);
}

bool ZCalcNodeHelper::RecDetermineNodeSpacing(ASTNode* node, const char* text, int& position,
                                              QMap<symbol*, char*>& written)
{
    if (!node)
        return false;
    // The plain versions fail on a missing child, because the recursion rejects null; the If
    // versions accept one, as for a call without arguments.
    auto left = [&]() { return RecDetermineNodeSpacing(node->left.node, text, position, written); };
    auto right = [&]() { return RecDetermineNodeSpacing(node->right.node, text, position, written); };
    auto leftIf = [&]() { return !node->left.node || left(); };
    auto rightIf = [&]() { return !node->right.node || right(); };
    // Slots 0 to 2 are wsCount entries and slot 3 is extra, for nodes with four tokens.
    auto chr = [&](int slot, char c) {
        unsigned char& target = slot == 3 ? node->extra : node->wsCount[slot];
        return DetermineNodeSpacingOfTarget(target, c, text, position);
    };
    auto txt = [&](int slot, const char* t) {
        unsigned char& target = slot == 3 ? node->extra : node->wsCount[slot];
        return DetermineNodeSpacingOfTarget(target, t, false, text, position);
    };

    // The node type decides which member of left and right is valid. The && chains below are
    // evaluated left to right and stop at the first failure, so their order is the reading order
    // and cannot be rearranged.
    switch (node->nodeType) {
    case NodeNumber:
    case NodeDegreeNumber:
        return node->right.text && txt(0, node->right.text);
    case NodeInfinity:
        return txt(0, "\xE2\x88\x9E");
    case NodeExpressionText:
        return node->left.text && txt(0, node->left.text);
    case NodeReference:
        return node->left.sym && DetermineNodeSpacingOfTarget(node->wsCount[0], node->left.sym, text, position, written);
    case NodeAdd: case NodeSubtract: case NodeMultiply: case NodeDivide: case NodePower: case NodeGreater:
    case NodeLess: {
        // Indexed by the offset from NodeAdd, so the enum must keep add, subtract, multiply and
        // divide consecutive and in this order.
        static const char kOps[] = {'+', '-', '*', '/'};
        char op = '^';
        if (node->nodeType >= NodeAdd && node->nodeType <= NodeDivide)
            op = kOps[node->nodeType - NodeAdd];
        else if (node->nodeType == NodeGreater)
            op = '>';
        else if (node->nodeType == NodeLess)
            op = '<';
        return left() && chr(0, op) && rightIf();
    }
    case NodeImplicitMultiply:
        return left() && rightIf();
    case NodeUnaryPlus:
    case NodeNegate:
        return chr(0, node->nodeType == NodeNegate ? '-' : '+') && leftIf();
    case NodeSuperscriptPower:
        if (!left())
            return false;
        // Other kinds of exponent are not walked and leave the position right behind the base.
        if (node->right.node && node->right.node->nodeType == NodeNumber)
            return DetermineNodeSpacingOfSuperscript(node->right.node, text, position);
        return true;
    case NodeNotEqual: case NodeEqual: case NodeGreaterEqual: case NodeLessEqual: {
        // Both tables follow the enum order from NodeNotEqual on: not equal, equal, greater or
        // equal, less or equal.
        static const char* const kTwo[] = {"<>", "==", ">=", "<="};
        static const char* const kOne[] = {"\xE2\x89\xA0", "\xE2\x89\xA1", "\xE2\x89\xA5", "\xE2\x89\xA4"};
        const int k = int(node->nodeType) - NodeNotEqual;
        const int start = position;
        if (left() && txt(0, kTwo[k]) && rightIf())
            return true;
        // The first attempt may have moved past the left operand, so the second starts over from
        // the saved position; walking the operand again overwrites its counts.
        position = start;
        return left() && txt(0, kOne[k]) && rightIf();
    }
    // For "sin ( x )" slot 0 gets 0, slot 1 gets 1 for the blank before '(', the argument stores
    // its own 1, and slot 2 gets 1.
    case NodeFunctionCall:
    case NodeUserFunctionCall:
        return node->left.sym && node->left.sym->name && txt(0, node->left.sym->name) && chr(1, '(') && rightIf()
               && chr(2, ')');
    case NodeTransform: {
        if (!node->left.transform)
            return false;
        const QString name = node->left.transform->GetFunctionName();
        return !name.isEmpty() && DetermineNodeSpacingOfTarget(node->wsCount[0], name, false, text, position)
               && chr(1, '(') && rightIf() && chr(2, ')');
    }
    case NodeFunctionDefinition:
        return RecDetermineNodeSpacingOfUserFunctionDeclaration(node, text, position, written);
    case NodeArgumentList:
        // The separator is required even when there is no right child.
        return left() && DetermineNodeSpacingOfArgumentSeparator(node, text, position) && rightIf();
    case NodeStatementList:
        return RecDetermineNodeSpacingOfStatementList(node, false, text, position, written);
    case NodeAssignment:
    case NodeBadAssignment:
        return node->left.sym && node->left.sym->name && txt(0, node->left.sym->name) && chr(1, '=')
               && node->right.node && right();
    case NodeParentheses:
        return chr(0, '(') && leftIf() && chr(1, ')');
    case NodeModelRange:
        return chr(0, '{') && leftIf() && chr(1, ';') && rightIf() && chr(2, '}');
    case NodeRangeBounds:
        return left() && txt(0, kRangeText) && rightIf();
    case NodeIfThen:
        return txt(0, kIfText) && leftIf() && txt(1, kThenText) && rightIf() && chr(2, ';');
    // Stores just the count before the opening keyword; a NodeBranches child on the right
    // continues with the then keyword and holds the counts for both branches.
    case NodeIfThenElse:
        return txt(0, kIfText) && leftIf() && rightIf();
    case NodeBranches:
        return txt(0, kThenText) && leftIf() && chr(1, ';') && txt(2, kElseText) && rightIf() && chr(3, ';');
    // Has no token, so the position stays put and the following separator is measured from the
    // previous one.
    case NodeEmptyParameter:
        return true;
    // A node type without a case here fails the walk, so a new type needs its token order added
    // above.
    default:
        return false;
    }
}
