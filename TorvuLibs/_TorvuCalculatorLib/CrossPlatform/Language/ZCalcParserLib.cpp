/*
 * Answers small questions about node types, result codes and raw input text. Several type tests
 * compare enumerator ranges and so lean on the numeric order in the header. The text half works on
 * the left side of an assignment: FindLHSLength finds its end, RequiresLHSTrimming the blanks
 * around it, and NameRequiresDelimiter decides whether it needs quotes.
 * LHSRequiresDelimiterAndOrTrim runs them in that order, and its results are what
 * GetDelimitedString and GetTrimmedString take to rebuild the text. Nothing is stored between
 * calls, but the quoting answer depends on which parser is current.
 */
#include "Language/ZCalcParserLib.h"

#include "Language/ZCalcParser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace ZCalcParserLib {

const char* const kEqualText = "==";
const char* const kNotEqualText = "<>";
const char* const kLessEqualText = "<=";
const char* const kGreaterEqualText = ">=";
const char* const kRangeText = " .. ";
const char* const kIfText = "if";
const char* const kThenText = "then";
const char* const kElseText = "else";
// ReportToken subtracts the length of this text from each position it finds, so the marker must be
// the same one GenerateTokenList puts in front.
const char* const kTokenListMarker = "@@@";
const char* const kOpenUnitText = " (";
const char* const kCloseUnitText = ")";
const char* const kBracketPairText = "[]";
const char* const kSpecialCharactersText = "[]()+-*/^=...";

bool IsConstant(NodeType t) { return t == NodeNumber || t == NodeDegreeNumber || t == NodeInfinity; }
bool IsRealConstant(NodeType t) { return t == NodeNumber || t == NodeDegreeNumber; }
bool IsReference(NodeType t) { return t == NodeReference; }
bool IsConstantOrRef(NodeType t) { return IsConstant(t) || t == NodeReference; }
bool IsSimpleOperation(NodeType t) { return t >= NodeAdd && t <= NodeImplicitMultiply; }
bool IsUnaryOperation(NodeType t)
{
    return t == NodeAbsoluteValue || t == NodeUnaryPlus || t == NodeNegate || t == NodeParentheses;
}
// The gap between the two ranges, values 10 to 12, holds the absolute value and the two signs,
// which take one operand.
bool IsBinaryOperation(NodeType t)
{
    return (t >= NodeAdd && t <= NodeImplicitMultiply) || (t >= NodePower && t <= NodeLessEqual);
}
// One of the operation-class tests; nothing asks it today.
bool IsFactorOperation(NodeType t)
{
    return t == NodeMultiply || t == NodeDivide || t == NodeImplicitMultiply || t == NodePower
        || t == NodeSuperscriptPower;
}
// Tells whether left.node is the live member of the union. For other types left may hold a symbol,
// a number or a text, and following it as a node would treat that value as a pointer.
bool UsesLeftNode(NodeType t)
{
    return (t >= NodeAdd && t <= NodeLessEqual) || t == NodeArgumentList || t == NodeStatementList
        || t == NodeParentheses || (t >= NodeModelRange && t <= NodeBranches);
}
bool UsesLeftNode(const ASTNode* node) { return node && UsesLeftNode(NodeType(node->nodeType)); }
bool UsesRightNode(NodeType t)
{
    return (t >= NodeUnit && t <= NodeImplicitMultiply) || (t >= NodePower && t <= NodeAssignment)
        || (t >= NodeBadAssignment && t <= NodeBranches);
}
bool UsesRightNode(const ASTNode* node)
{
    if (!node)
        return false;
    // A reference lies below the ranges of the type test, which would answer false; with a symbol
    // set, its right side counts as a node.
    if (node->nodeType == NodeReference)
        return node->left.sym != nullptr;
    return UsesRightNode(NodeType(node->nodeType));
}

// Looks up how tightly a node binds, with higher numbers binding tighter: NodeAdd gives 1,
// NodeMultiply 2, NodePower 3 and NodeNegate 4. The table is indexed by the enumerator value, so a
// new or moved node type needs its entry moved too. A result of -1 marks a type that has no
// precedence.
int GetNodePrecedence(NodeType t)
{
    static const int kPrecedence[39] = {
        -1, 5, 5, 5, -1, 1, 1, 2, 2, 2, 4, 4, 4, 3, 3, 0, 0, 0, 0, 0,
        0, 3, 3, 3, 3, 0, -1, 5, 4, -1, -1, -1, -1, -1, -1, -1, 5, -1, 5};
    if (int(t) < 1 || int(t) > 38)
        return -1;
    return kPrecedence[t];
}

int ComparePrecedence(NodeType a, NodeType b)
{
    const int pa = GetNodePrecedence(a);
    const int pb = GetNodePrecedence(b);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

bool IsValidExpression(ExpressionValidity v) { return v == ValidExpression || v == ValidPendingSymbol; }
bool IsInvalidModelRange(ExpressionValidity v)
{
    return v >= ValidityRangeCountNotInteger && v <= ValidityMisplacedModelRange;
}
// One of the validity-class tests; nothing asks about obsolete expressions today.
bool IsObsoleteExpression(ExpressionValidity v)
{
    return v >= ValidityObsoleteOutputSwitch && v <= ValidityObsoleteOutputState;
}
bool IsSingleValueData(ResultType t) { return t == ResultSingleValue || t == ResultAssignedSingleValue; }
bool IsSingleValueData(SymbolType t) { return t >= SymbolSingleValue && t <= SymbolFitParameter; }
bool IsMultiValueData(ResultType t) { return t == ResultMultiValue || t == ResultAssignedMultiValue; }
// Symbols and results differ here: SymbolModelRange lies inside this range, whereas the test on
// ResultType does not count ResultModelRange.
bool IsMultiValueData(SymbolType t) { return t >= SymbolMultiValue && t <= SymbolMeasurement; }
bool IsModelRangeData(ResultType t) { return t == ResultModelRange || t == ResultAssignedModelRange; }

EvaluationState CombineEvaluationStates(EvaluationState a, EvaluationState b)
{
    if (a == b)
        return a;
    if (a == EvalInvalid || b == EvalInvalid)
        return EvalInvalid;
    if (a == EvalDataDependent || b == EvalDataDependent)
        return EvalDataDependent;
    if (a == EvalPending || b == EvalPending)
        return EvalPending;
    // Only evaluated paired with unevaluated gets this far, and the whole is then not evaluated
    // yet.
    return EvalUnevaluated;
}

void InitializeExpressionResultInfo(ExpressionResultInfo& info)
{
    info.flags = 0;
    info.flags2 = 0;
    info.smoothingSpan = 0;
    // The starting value is an error, so a parse that never sets a validity does not pass for a
    // valid expression.
    info.validity = ValiditySyntaxError;
    info.resultType = ResultNone;
    info.value = 0.0;
    info.errorText.clear();
}

// One of the result-flag tests; nothing asks whether an expression is a bare reference today.
bool IsReferenceOnly(const ExpressionResultInfo& info) { return (info.flags & 4) != 0; }

namespace {
// The byte length of the name character at p (the scanner's S class, or C when
// not first), 0 when there is none.
size_t NameCharLength(const unsigned char* p, size_t left, bool first)
{
    if (left == 0)
        return 0;
    const unsigned char b0 = p[0];
    if ((b0 >= 'A' && b0 <= 'Z') || (b0 >= 'a' && b0 <= 'z'))
        return 1;
    if (!first && ((b0 >= '0' && b0 <= '9') || b0 == '.' || b0 == '_'))
        return 1;
    // Checks the bound before the byte, so a sequence cut off at the end of the text gives 0 and
    // is not read past.
    const auto tail = [&](size_t i) { return i < left && p[i] >= 0x80 && p[i] <= 0xBF; };
    if (left < 2 || !tail(1))
        return 0;
    const unsigned char b1 = p[1];
    switch (b0) {
    case 0xC2:
        return (b1 <= 0x9F || (b1 >= 0xA1 && b1 <= 0xAB) || (b1 >= 0xAD && b1 <= 0xB1)
                || (b1 >= 0xB4 && b1 <= 0xB8) || b1 >= 0xBA)
                   ? 2
                   : 0;
    case 0xC3: return (b1 <= 0x96 || (b1 >= 0x98 && b1 <= 0xB6) || b1 >= 0xB8) ? 2 : 0;
    case 0xCB: return (b1 <= 0x95 || b1 >= 0x98) ? 2 : 0;
    default: break;
    }
    if ((b0 >= 0xC4 && b0 <= 0xCA) || (b0 >= 0xCC && b0 <= 0xDF))
        return 2;
    if (!tail(2))
        return 0;
    switch (b0) {
    // In UTF-8 a smaller second byte would be an overlong form here, and after 0xED a byte above
    // 0x9F would be a surrogate.
    case 0xE0: return b1 >= 0xA0 ? 3 : 0;
    case 0xE1: return 3;
    case 0xE2:
        if (b1 == 0x81)
            return ((p[2] >= 0xB1 && p[2] <= 0xB3) || p[2] >= 0xBC) ? 3 : 0;
        return ((b1 >= 0x82 && b1 <= 0x87) || (b1 >= 0x8C && b1 <= 0x9B) || b1 >= 0xA0) ? 3 : 0;
    case 0xED: return b1 <= 0x9F ? 3 : 0;
    default: break;
    }
    return ((b0 >= 0xE3 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) ? 3 : 0;
}

// The byte length of the scanner's number digit at p (D, or "." with dot), 0 when none.
size_t NumberCharLength(const unsigned char* p, size_t left, bool dot)
{
    if (left == 0)
        return 0;
    if ((p[0] >= '0' && p[0] <= '9') || (dot && p[0] == '.'))
        return 1;
    // The bytes D9 AB encode U+066B, a decimal sign that AnalyzeSeparatorCharacters accepts too;
    // they pass whatever dot says.
    if (left >= 2 && p[0] == 0xD9 && ((p[1] >= 0xA0 && p[1] <= 0xA9) || p[1] == 0xAB))
        return 2;
    if (left >= 2 && p[0] == 0xDB && p[1] >= 0xB0 && p[1] <= 0xB9)
        return 2;
    if (left >= 3 && p[0] == 0xEF && p[1] == 0xBC && p[2] >= 0x90 && p[2] <= 0x99)
        return 3;
    return 0;
}

// Whether the whole text is what the scanner reads as a number, in degrees or not.
bool LexesAsNumber(const unsigned char* p, size_t n)
{
    size_t i = 0;
    auto digits = [&]() {
        const size_t start = i;
        while (size_t k = NumberCharLength(p + i, n - i, true))
            i += k;
        return i > start;
    };
    if (!digits())
        return false;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        // An exponent needs digits. In 2e none follow, so i goes back to the e at index 1, short
        // of the end, and the text is no number; 1.5e-3 is read to its end and is one.
        const size_t mark = i++;
        if (i < n && (p[i] == '+' || p[i] == '-'))
            ++i;
        if (!digits())
            i = mark;
    }
    if (i + 2 == n && p[i] == 0xC2 && p[i + 1] == 0xB0)
        return true;
    return i == n;
}

// Whether the scanner reads the text as one bare name: a name character first,
// name characters or digits, dots and underscores after, and no rule that ties
// with it and comes first (the reals sign, numbers in native digits).
bool ScansAsBareName(const char* name, size_t len)
{
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    size_t i = 0;
    for (bool first = true; i < len; first = false) {
        const size_t k = NameCharLength(p + i, len - i, first);
        if (k == 0)
            return false;
        i += k;
    }
    if (len == 3 && p[0] == 0xE2 && p[1] == 0x84 && p[2] == 0x9D)
        return false;
    // NameCharLength accepts native digits such as D9 A1 as name characters, so a text made of
    // them passes the loop and has to be turned down here.
    return !LexesAsNumber(p, len);
}
} // namespace

DelimiterUse NameRequiresDelimiter(const char* name)
{
    if (!name)
        return DelimiterNone;
    const size_t len = strlen(name);
    // A name counts as quoted already only if the next quote is its last byte. With text behind
    // that quote the checks below still apply.
    if (len > 0 && name[0] == '"') {
        const char* close = strchr(name + 1, '"');
        if (close && close == name + len - 1)
            return DelimiterNone;
    }
    // Operators are tested before blanks, so a name with both, such as a + b, gives
    // DelimiterOperator.
    if (strpbrk(name, "+-*/^><="))
        return DelimiterOperator;
    if (strchr(name, ' ') || (len > 0 && isdigit(static_cast<unsigned char>(name[0]))))
        return DelimiterRequired;
    if (len == 0)
        return DelimiterNone;
    // A character no bare name can hold: written bare, the text would not read back.
    if (!ScansAsBareName(name, len))
        return DelimiterRequired;
    // Written bare, the name of a function would be read as that function. Without a current
    // parser this check is skipped.
    if (ZCalcParser* parser = ZCalcParser::CurrentParser()) {
        if (parser->LookupFunction(name))
            return DelimiterRequired;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; i < len; ++i) {
        // The third bytes B1 to B3 and BC to BF get through ScansAsBareName, so it is this test
        // that asks for quotes around them.
        if (b[i] == 0xE2 && i + 2 < len && b[i + 1] == 0x81 && b[i + 2] >= 0xB0 && b[i + 2] <= 0xBF)
            return DelimiterRequired;
        if (b[i] == 0xC2 && i + 1 < len && (b[i + 1] == 0xB2 || b[i + 1] == 0xB3 || b[i + 1] == 0xB9))
            return DelimiterRequired;
    }
    return DelimiterNone;
}

bool KeepDelimitersForDelimitedString(const char* name) { return name && strchr(name, '_'); }

bool FindLHSLength(const char* text, int& length)
{
    length = 0;
    if (!text || !*text)
        return false;
    const char* p = text;
    if (text[0] == '"') {
        const char* close = strchr(text + 1, '"');
        if (close) {
            if (close[1] == '=') {
                length = int(close + 1 - text);
                return true;
            }
            p = close + 1;
        }
    }
    while ((p = strchr(p, '=')) != nullptr) {
        // A run of equal signs is a comparison and is skipped whole, so a==b has no left side. In
        // x = a==b the first sign stands alone, and the length is 2, including the blank.
        if (p[1] == '=') {
            while (*p == '=')
                ++p;
            continue;
        }
        length = int(p - text);
        return true;
    }
    return false;
}

static bool IsSpaceByte(unsigned char c)
{
    if (c < 128)
        return isspace(c) != 0;
    return iswspace(wint_t(c)) != 0;
}

bool RequiresLHSTrimming(const char* text, int length, int& start, int& end)
{
    start = 0;
    end = length;
    if (!text || length < 1)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    // The name ends up in the half-open stretch from start to end: for " ab " with length 4 that
    // is 1 to 3. If all bytes are blank, both reach length and the stretch is empty.
    while (start < length && IsSpaceByte(b[start]))
        ++start;
    while (end > start && IsSpaceByte(b[end - 1]))
        --end;
    return end - start < length;
}

DelimiterUse LHSRequiresDelimiterAndOrTrim(const char* text, int& length, bool& trim, int& start, int& end)
{
    trim = false;
    start = end = 0;
    if (!FindLHSLength(text, length))
        return DelimiterNone;
    trim = RequiresLHSTrimming(text, length, start, end);
    // The name sits in the middle of text, and the copy gives it the terminating zero that
    // NameRequiresDelimiter relies on.
    QByteArray name(text + start, end - start);
    return NameRequiresDelimiter(name.constData());
}

static char* Rebuild(const char* text, int length, int start, int end, bool nl, bool quote)
{
    if (!text)
        return nullptr;
    QByteArray out;
    // Replaces the left side and copies the rest from the equal sign on. With " ab =1", length 4,
    // start 1 and end 3, quoting gives "ab"=1. A length of 0 means no left side was found, and the
    // text is copied as it is.
    if (length > 0) {
        if (quote)
            out += '"';
        out.append(text + start, end - start);
        if (quote)
            out += '"';
        out += text + length;
    } else {
        out = text;
    }
    if (nl)
        out += '\n';
    return strdup(out.constData());
}

char* GetDelimitedString(const char* text, int length, int start, int end, bool nl)
{
    return Rebuild(text, length, start, end, nl, true);
}

char* GetTrimmedString(const char* text, int length, int start, int end, bool nl)
{
    return Rebuild(text, length, start, end, nl, false);
}

// Used by the tests; nothing in the core calls it.
unsigned AnalyzeSeparatorCharacters(QChar decimal, QChar argument)
{
    unsigned result = 0;
    // Bit 1 marks an unusable decimal sign, bit 2 an unusable argument separator and bit 4 that
    // both are the same. A comma for both gives 4, and x for both gives 7.
    if (decimal != QLatin1Char(',') && decimal != QLatin1Char('.') && decimal != QChar(0x066B))
        result |= 1;
    if (decimal == argument)
        return 4 | (result ? 3 : 0);
    if (argument != QLatin1Char(',') && argument != QLatin1Char(';'))
        result |= 2;
    return result;
}

} // namespace ZCalcParserLib
