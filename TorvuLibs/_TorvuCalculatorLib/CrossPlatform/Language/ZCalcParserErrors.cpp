// Syntax-error analysis of the calculator's front end.
#include "Language/ZCalcParser.h"

#include "CalcGrammar.hpp"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopeContainer.h"

#include <QHash>
#include <QVector>

#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;
using Token = yy::CalculationParser::token;

namespace {

// Sorts tokens for the neighbour checks in AnalyzeTokenList: 2 is an operand, 3 an assignment, 4
// an operator that needs a left operand, 5 a sign that may also open an operand, 6 a function name
// and 1 whatever is left. AnalyzeTokenList uses 0 for the place before the first token, so no
// class here may be 0.
int TokenClass(int token)
{
    switch (token) {
    case Token::NUMBER:
    case Token::DEGREES:
    case Token::NAME:
    case Token::MEASUREMENT:
        return 2;
    case Token::ASSIGN:
        return 3;
    case Token::COMPARE:
    case Token::RESERVED283:
    case Token::DIVIDE:
    case Token::TIMES:
    case Token::POWER:
        return 4;
    case Token::MINUS:
    case Token::PLUS:
        return 5;
    case Token::FUNCTION:
    case Token::USERFUNCTION:
        return 6;
    default:
        return 1;
    }
}

const int kUnknownLexeme = 258;
const int kOpenBracket = 269;
const int kCloseBracket = 270;

} // namespace

void ZCalcParser::FreeTokenList()
{
    // Each text belongs to the list and is released with free, so whatever reaches ReportToken has
    // to come from malloc or strdup.
    for (ZCalcParserToken& t : mTokens)
        free(t.text);
    mTokens.clear();
}

void ZCalcParser::GenerateTokenList(const char* text)
{
    // The marker goes on both sides, and a null text counts as empty. The array must outlive
    // RunGrammar, because mTokenSearchText points into it.
    const QByteArray marked = QByteArray(kTokenListMarker) + (text ? text : "") + kTokenListMarker;
    FreeTokenList();
    mTokenSearchText = marked.constData();
    mTokenSearchOffset = 0;
    RunGrammar(marked.constData());
    // ReportToken tests this pointer, and a value left here would refer to an array that is gone
    // after the return.
    mTokenSearchText = nullptr;
}

void ZCalcParser::GenerateTokenList(const char* text, QStringList& texts)
{
    GenerateTokenList(text);
    for (const ZCalcParserToken& t : qAsConst(mTokens))
        texts.append(QString::fromUtf8(t.text));
}

// Takes over text and stores it with its byte offset in the unmarked input. In @@@a+a@@@ the first
// a is found at 3 and gets offset 0; the search resumes behind it, so the second a is found at 5
// and gets 2. Without a search text or a match the offset is 0 and the search position stays put.
void ZCalcParser::ReportToken(int token, char* text, int, symbol*)
{
    int offset = 0;
    if (mTokenSearchText && text) {
        const char* found = strstr(mTokenSearchText + mTokenSearchOffset, text);
        if (found) {
            const int position = int(found - mTokenSearchText);
            // The search goes on behind this lexeme, so that a repeated name gets its own place.
            mTokenSearchOffset = position + int(strlen(text));
            offset = position - int(strlen(kTokenListMarker));
        }
    }
    mTokens.append(ZCalcParserToken{token, text, offset});
}

void ZCalcParser::ReportLexicalErrorToken(ExpressionValidity validity, char* text, unsigned beginLine,
                                          unsigned beginColumn, unsigned endLine, unsigned endColumn)
{
    ReportLexicalError(validity, text, beginLine, beginColumn, endLine, endColumn);
    // An invalid symbol or an unrecognized [ counts as an opening bracket and so takes part in the
    // bracket balance; other lexical errors become kUnknownLexeme, which falls into class 1.
    const bool bracket = validity == ValidityInvalidSymbol
        || (validity == ValidityUnrecognizedCharacter && text && strcmp(text, "[") == 0);
    ReportToken(bracket ? kOpenBracket : kUnknownLexeme, text, 0, nullptr);
}

int ZCalcParser::TokenLength(int index) const
{
    if (index < 0 || index >= mTokens.size() || !mTokens[index].text)
        return 0;
    return int(strlen(mTokens[index].text));
}

void ZCalcParser::SetErrorSpanFromOffsets(int begin, int end)
{
    // Slots 0 and 2 keep their values. A negative offset would wrap to a huge number in the
    // unsigned conversion, hence the floor at 0.
    mErrorSpan[1] = unsigned(qMax(0, begin));
    mErrorSpan[3] = unsigned(qMax(0, end));
}

void ZCalcParser::MarkUnknownFunction(int nameIndex)
{
    const ZCalcParserToken& name = mTokens[nameIndex];
    mResultInfo.validity = ValidityUnknownFunction;
    mResultInfo.errorText = QString::fromUtf8(name.text);
    SetErrorSpanFromOffsets(name.offset, name.offset + TokenLength(nameIndex));
    mUndefinedSymbols.RemoveNamedSymbol(name.text);
}

// Walks the tokens once and compares the class c of each with the class p of the one before. A
// finding overwrites mResultInfo.validity without ending the walk, so the latest one stands; a
// misplaced model range returns at once instead. firstAssign becomes the index of the first
// assignment or -1, and functionAssign tells whether a function name stands directly before it, as
// in sin = 3.
void ZCalcParser::AnalyzeTokenList(const char*, int& firstAssign, bool& functionAssign)
{
    firstAssign = -1;
    functionAssign = false;
    int assignCount = 0;
    int parenOpens = 0, parenCloses = 0, parenOpenIndex = -1, parenCloseIndex = -1;
    int bracketOpens = 0, bracketCloses = 0, bracketOpenIndex = -1, bracketCloseIndex = -1;
    int braceOpens = 0, braceCloses = 0, braceOpenIndex = -1, braceCloseIndex = -1;
    QVector<int> openParens;
    QHash<int, bool> separatorInside;
    const int count = mTokens.size();
    int p = 0;

    auto spanOver = [this](int index) {
        SetErrorSpanFromOffsets(mTokens[index].offset, mTokens[index].offset + TokenLength(index));
    };

    for (int i = 0; i < count; ++i) {
        const int t = mTokens[i].token;
        const int c = TokenClass(t);
        switch (t) {
        case Token::LPAREN:
            // The index moves only while the parentheses balance, so it keeps the opening that
            // starts the unbalanced stretch: for ((a) it stays at token 0. Brackets and braces are
            // tracked the same way.
            if (parenCloses >= parenOpens)
                parenOpenIndex = i;
            openParens.append(i);
            ++parenOpens;
            break;
        case Token::RPAREN:
            if (parenCloses >= parenOpens)
                parenCloseIndex = i;
            ++parenCloses;
            if (!openParens.isEmpty()) {
                const int g = openParens.takeLast();
                // A name before an empty group, or one with a separator directly inside, is taken
                // for a call. In foo(1, 2) the group opens at g = 1, the comma has marked it, and
                // token 0 is reported; foo(1) is left alone, since it can be read as a product.
                if (g > 0 && (separatorInside.value(g) || i == g + 1) && mTokens[g - 1].token == Token::NAME)
                    MarkUnknownFunction(g - 1);
            }
            break;
        case kOpenBracket:
            if (bracketCloses >= bracketOpens)
                bracketOpenIndex = i;
            ++bracketOpens;
            break;
        case kCloseBracket:
            if (bracketCloses >= bracketOpens)
                bracketCloseIndex = i;
            ++bracketCloses;
            break;
        case Token::LBRACE:
            if (firstAssign >= 0) {
                const int n = AnalyzeTokenListForModelRange(i, count);
                if (n > 0) {
                    mResultInfo.validity = ValidityMisplacedModelRange;
                    const int last = i + n - 1;
                    // In y = {0 .. 10; 1} + 2 the range covers tokens 2 to 8, and the span takes
                    // what follows it, from token 9 on. In y = 2 + {0 .. 10; 1} the span takes
                    // what lies between the assignment and the range.
                    if (i == firstAssign + 1 && last == count - 1)
                        SetErrorSpanFromOffsets(mTokens[i].offset, mTokens[last].offset);
                    else if (i == firstAssign + 1)
                        SetErrorSpanFromOffsets(mTokens[last + 1].offset,
                                                mTokens[count - 1].offset + TokenLength(count - 1));
                    else
                        SetErrorSpanFromOffsets(mTokens[firstAssign].offset + 1, mTokens[i].offset);
                    // Returning here keeps the checks after the loop from replacing this code.
                    return;
                }
            }
            if (braceCloses >= braceOpens)
                braceOpenIndex = i;
            ++braceOpens;
            break;
        case Token::RBRACE:
            if (braceCloses >= braceOpens)
                braceCloseIndex = i;
            ++braceCloses;
            break;
        case Token::ASSIGN:
            if (firstAssign < 0)
                firstAssign = i;
            ++assignCount;
            break;
        case Token::COMMA:
        case Token::SEMICOLON:
            if (!openParens.isEmpty())
                separatorInside[openParens.last()] = true;
            break;
        default:
            break;
        }

        if (p == 6 && t != Token::LPAREN) {
            // The switch has already set firstAssign for this very token. A function name on the
            // left side is not a call, so missing arguments are not reported.
            if (i == firstAssign) {
                functionAssign = true;
                p = c;
                continue;
            }
            mResultInfo.validity = ValidityFunctionWithoutArguments;
        }
        if (c == 4) {
            if (p == 4 || p == 5) {
                mResultInfo.validity = ValidityMissingRightOperand;
                spanOver(i - 1);
            } else if (p == 0 || p == 1 || p == 3) {
                mResultInfo.validity = ValidityMissingLeftOperand;
                spanOver(i);
            }
        } else if (c == 3 && p == 0) {
            mResultInfo.validity = ValidityMisplacedAssignment;
        } else if (c == 1 && (p == 4 || p == 5)) {
            mResultInfo.validity = ValidityMissingRightOperand;
            spanOver(i - 1);
        } else if (c == 1 && p == 1) {
            if (i >= 2 && mTokens[i - 2].token == Token::NAME && mTokens[i - 1].token == Token::LPAREN
                && t == Token::RPAREN)
                MarkUnknownFunction(i - 2);
        }
        p = c;
    }

    // The loop judges a token by its predecessor, so input that breaks off, such as 2+ or a bare
    // sin, shows up only here.
    if (count > 0) {
        if (p == 4 || p == 5)
            mResultInfo.validity = ValidityMissingRightOperand;
        else if (p == 6)
            mResultInfo.validity = ValidityFunctionWithoutArguments;
        else if (p == 3)
            mResultInfo.validity = ValidityMisplacedAssignment;
    }
    if (assignCount >= 2)
        mResultInfo.validity = ValidityIllegalAssignment;

    // The calls run in rising priority: when a parenthesis and a brace are both unmatched, the
    // brace is reported.
    TestTokenObjectsMatch(parenOpens, parenCloses, parenOpenIndex, parenCloseIndex,
                          ValidityUnmatchedOpenParenthesis, ValidityUnmatchedCloseParenthesis);
    TestTokenObjectsMatch(bracketOpens, bracketCloses, bracketOpenIndex, bracketCloseIndex,
                          ValidityUnmatchedOpenBracket, ValidityUnmatchedCloseBracket);
    TestTokenObjectsMatch(braceOpens, braceCloses, braceOpenIndex, braceCloseIndex, ValidityUnmatchedOpenBrace,
                          ValidityUnmatchedCloseBrace);
}

bool ZCalcParser::TestTokenObjectsMatch(int opens, int closes, int openIndex, int closeIndex,
                                        ExpressionValidity openError, ExpressionValidity closeError)
{
    if (opens == closes)
        return true;
    const int index = opens > closes ? openIndex : closeIndex;
    mResultInfo.validity = opens > closes ? openError : closeError;
    if (index >= 0 && index < mTokens.size())
        SetErrorSpanFromOffsets(mTokens[index].offset, mTokens[index].offset + 1);
    return false;
}

// Returns the tokens used by the number at start: 1 for a plain one, 2 with a sign as in -5, and 0
// when there is none or a sign ends the list.
int ZCalcParser::AnalyzeTokenListForNumber(int start, int count, bool& isSigned, bool& degrees) const
{
    isSigned = degrees = false;
    if (start >= count)
        return 0;
    const int t = mTokens[start].token;
    if (t == Token::NUMBER)
        return 1;
    if (t == Token::DEGREES) {
        degrees = true;
        return 1;
    }
    if ((t == Token::MINUS || t == Token::PLUS || t == Token::UPLUS || t == Token::UMINUS) && start + 1 < count) {
        const int next = mTokens[start + 1].token;
        if (next == Token::NUMBER || next == Token::DEGREES) {
            isSigned = true;
            degrees = next == Token::DEGREES;
            return 2;
        }
    }
    return 0;
}

// Returns the token count of a complete range, or 0. Seven tokens are the least and each sign adds
// one, so {-1 .. 1; 2} gives 8. The parameter count is the end of the list, not a length from
// start.
int ZCalcParser::AnalyzeTokenListForModelRange(int start, int count) const
{
    if (count < start + 7 || mTokens[start].token != Token::LBRACE)
        return 0;
    bool isSigned = false, degrees = false;
    int i = start + 1;
    const int a = AnalyzeTokenListForNumber(i, count, isSigned, degrees);
    if (!a)
        return 0;
    i += a;
    if (i >= count || mTokens[i].token != Token::RANGE)
        return 0;
    ++i;
    const int b = AnalyzeTokenListForNumber(i, count, isSigned, degrees);
    if (!b)
        return 0;
    i += b;
    if (i >= count || mTokens[i].token != Token::SEMICOLON)
        return 0;
    ++i;
    const int s = AnalyzeTokenListForNumber(i, count, isSigned, degrees);
    if (!s)
        return 0;
    i += s;
    if (i >= count || mTokens[i].token != Token::RBRACE)
        return 0;
    return i - start + 1;
}

// Turns failed input into a staged expression that keeps both the text and the error. The token
// list serves to refine a plain syntax error and to find an assignment; a left side that is not
// one plain name then gets a second try through ReparseString. If that fails, the input is stored
// as a bad assignment or as expression text.
void ZCalcParser::HandleParseError(const char* text)
{
    ExpressionValidity d = ExpressionValidity(mResultInfo.validity);
    const unsigned b0 = mErrorSpan[1];
    unsigned scannerSpan[4];
    // Both the second grammar run and the analysis can write mErrorSpan, so the reported place is
    // saved before them.
    memcpy(scannerSpan, mErrorSpan, sizeof(scannerSpan));
    bool analyze = false;
    if (d == ValiditySyntaxError) {
        d = ValidExpression;
        analyze = true;
    } else if (d == ValidityUnterminatedName || d == ValidityUnterminatedReference
               || d == ValidityUnrecognizedCharacter || d == ValidityUnmatchedCloseParenthesis) {
        analyze = true;
    } else {
        d = ValidExpression;
    }
    int f = -1;
    bool functionAssign = false;
    if (analyze) {
        GenerateTokenList(text);
        AnalyzeTokenList(text, f, functionAssign);
    }

    int nameLength = -1;
    // Measures the left side in bytes. For my var = 3 the assignment is token 2, and var starts at
    // 3 with length 3, which gives 6. One ordinary name leaves -1 and gets no second try.
    if (f == 1 && functionAssign)
        nameLength = mTokens[0].offset + TokenLength(0);
    else if (f > 1 && f < mTokens.size())
        nameLength = mTokens[f - 1].offset + TokenLength(f - 1);
    if (nameLength >= 0) {
        const bool redefine = mRedefineMode;
        ClearParseState(false);
        mRedefineMode = redefine;
        mResultInfo.validity = ValidExpression;
        ReparseString(text, nameLength, false);
        if (!mErrorSpanSet && mStagedExpression)
            return;
    }

    if (d == ValidityUnrecognizedCharacter) {
        mErrorSpan[1] = b0;
        mErrorSpan[3] = b0 + unsigned(mUnrecognizedCharacterBytes);
    } else if (d != ValidExpression) {
        // The scanner's code wins, and so does the place it reported.
        memcpy(mErrorSpan, scannerSpan, sizeof(scannerSpan));
    }
    EvaluationState state = EvalInvalid;
    ASTNode* root = nullptr;
    if (f == 1 && !mTokens.isEmpty()) {
        if (symbol* sym = LookupSymbol(mTokens[0].text, mCurrentScope, true)) {
            const int start = mTokens.size() >= 3 ? mTokens[2].offset : mTokens[1].offset + 1;
            const int length = int(strlen(text));
            root = CreateNewBadAssignmentNode(sym, text + qBound(0, start, length));
            root->right.node->right.errorColumn -= start;
            sym->type = SymbolUndefined;
            if (mTokens.size() == 2) {
                mResultInfo.validity = ValidityEmptyDefinition;
                state = EvalPending;
            }
        }
    }
    if (!root)
        root = CreateNewExpStringNode(text);
    if (d != ValidExpression)
        mResultInfo.validity = d;
    if (root->nodeType == NodeBadAssignment && root->left.sym && root->left.sym->scope != int(mCurrentScope)) {
        // A bad definition should not hang on a symbol of another scope, so it gets a local one of
        // the same name. Without a container or a new symbol, the one found stays in place.
        if (ZCalcScopeContainer* container = GetCalculationScopeContainer(mCurrentScope)) {
            if (symbol* local = container->AddNewSymbol(root->left.sym->name)) {
                root->left.sym = local;
                mResultInfo.flags |= 0x1000000;
            }
        }
    }
    if (mStagedExpression && mOwnsStagedExpression)
        delete mStagedExpression;
    mStagedExpression = new ZCalcExpression(mConfiguration, root, mResultInfo);
    mOwnsStagedExpression = true;
    // This resets validity and errorText, so it has to wait until the expression has been built
    // from mResultInfo.
    InitializeExpressionResultInfo(mResultInfo);
    root->evalState = state;
    mNodeList.ClearNodes();
}
