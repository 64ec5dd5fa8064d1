/*
 * Turns calculator text into a validated expression. ParseFromString tidies the name on the
 * left-hand side, runs the scanner and the Bison grammar, and leaves its outcome in the staged
 * expression and the result info. During the run the grammar and scanner call back into the
 * parser: ExpressionComplete passes a finished tree to Evaluate, while the error methods record
 * the first error's position and destroy the nodes built so far. TakeStagedExpression then hands
 * the tree to the caller. The scanner's state is shared by the process, so each run holds one
 * recursive mutex.
 */
#include "Language/ZCalcParser.h"

#include "CalcGrammar.hpp"
#include "Language/ZCalcScanner.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopeContainer.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcValidator.h"

#include "Threads/ZMutex.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;

namespace {

// The scanner's state is process-wide, so one text is parsed at a time.
ZRecursiveMutex sParseMutex;
// The parser that was last constructed or last began a parse, guarded by sParseMutex; null once
// that parser is destroyed.
ZCalcParser* sCurrentParser = nullptr;

// Counted in UTF-8 bytes, including the newline that ParseString appends, so a text of 15,999
// bytes is still accepted there.
const size_t kMaxScannedLength = 16000;

// Turns a position counted from 1 into one counted from 0: 5 becomes 4, while 1 and 0 both become
// 0.
unsigned ZeroBased(unsigned value) { return value > 0 ? value - 1 : 0; }

} // namespace

// The lock covers only the reading of the pointer; the caller must know that the parser outlives
// its use.
ZCalcParser* ZCalcParser::CurrentParser()
{
    ZMutexLocker lock(&sParseMutex);
    return sCurrentParser;
}

ZCalcParser::ZCalcParser()
{
    mResultInfo.validity = ValidityNoExpression;
    ClearParseState(true);
    // Another thread may be parsing with its own parser meanwhile.
    ZMutexLocker lock(&sParseMutex);
    sCurrentParser = this;
}

// Owned trees and leftover nodes go first, then the container manager and the retired functions,
// so that no tree outlives the symbols its nodes point to.
ZCalcParser::~ZCalcParser()
{
    ZMutexLocker lock(&sParseMutex);
    ClearParseState(true);
    mNodeList.DestroyNodes();
    delete mContainerManager;
    mContainerManager = nullptr;
    for (symbol* s : qAsConst(mRetiredFunctions))
        ZCalcSymbolContainer::DestroySymbol(s);
    if (sCurrentParser == this)
        sCurrentParser = nullptr;
}

// Creates the manager on first demand. Until then the accessors below answer null or false, and
// the setters do nothing.
ZCalcContainerManager* ZCalcParser::PrepareContainerManager()
{
    if (!mContainerManager)
        mContainerManager = new ZCalcContainerManager(this);
    return mContainerManager;
}

ZCalcDataSourceManager* ZCalcParser::GetDataSourceManager() const
{
    return mContainerManager ? mContainerManager->GetDataSourceManager() : nullptr;
}

ZCalcScopeContainer* ZCalcParser::GetCalculationScopeContainer(ScopeType scope) const
{
    return mContainerManager ? mContainerManager->GetCalculationContainer(scope) : nullptr;
}

void ZCalcParser::SetCalculationScopeContainer(ZCalcScopeContainer* container)
{
    if (mContainerManager)
        mContainerManager->SetCalculationContainer(container);
}

// The scope is used only when a null container asks for it to be unassigned; otherwise just the
// container is passed on. True means that a manager exists, not that the assignment was accepted.
bool ZCalcParser::SetCalculationContainer(ScopeType scope, ZCalcScopeContainer* container)
{
    if (!mContainerManager)
        return false;
    if (!container)
        mContainerManager->UnassignCalculationContainer(scope);
    else
        mContainerManager->SetCalculationContainer(container);
    return true;
}

bool ZCalcParser::AddDataMeasurement(const QString& name, const ExperimentUID& id)
{
    return mContainerManager && mContainerManager->AddDataMeasurement(name.toUtf8(), id);
}

symbol* ZCalcParser::FindDataMeasurement(const QString& name) const
{
    return mContainerManager ? mContainerManager->FindMeasurement(name.toUtf8().constData()) : nullptr;
}

// Each flag switches on its own section of the output; the first also needs a container manager
// and prints nothing without one.
void ZCalcParser::ReportSymbols(bool all, bool functions, bool undefined)
{
    if (all && mContainerManager)
        mContainerManager->ReportAllSymbols();
    if (functions) {
        printf("--------- FUNCTION TABLE ----------\n");
        mFunctions.ListSymbols(0);
    }
    if (undefined) {
        printf("-------- UNDEFINED SYMBOLS --------\n");
        for (int i = 0; i < mUndefinedSymbols.GetSymbolCount(); ++i)
            printf("%2d: %s undefined\n", i, mUndefinedSymbols[i]->name);
    }
}

// Returns the parser to its state between parses. The staged expression, temporary symbol,
// undefined symbols and aliases go in any case; the token list goes only on request.
void ZCalcParser::ClearParseState(bool freeTokens)
{
    InitializeExpressionResultInfo(mResultInfo);
    mErrorSpanSet = false;
    mRedefineMode = false;
    mValidationResult = 0;
    mUnaryOperatorIsOk = true;
    mModelRangeState = 0;
    // An expression the parser does not own is only forgotten. The flag then returns to true, the
    // normal state for the next staged expression.
    if (mOwnsStagedExpression)
        delete mStagedExpression;
    mStagedExpression = nullptr;
    mOwnsStagedExpression = true;
    mAssignmentSymbol = nullptr;
    // The symbol has its own copy of the name, so the two are freed together.
    if (mTemporarySymbol) {
        free(mTemporarySymbol->name);
        delete mTemporarySymbol;
        mTemporarySymbol = nullptr;
    }
    mParenthesisDepth = 0;
    mUnrecognizedCharacterBytes = 0;
    mPendingLeadLength = 0;
    mErrorSpan[0] = mErrorSpan[1] = mErrorSpan[2] = mErrorSpan[3] = 0;
    mUndefinedSymbols.ClearSymbols();
    mTokenSearchText = nullptr;
    if (freeTokens)
        FreeTokenList();
    FreeSymbolAliasMap();
}

void ZCalcParser::FreeSymbolAliasMap()
{
    // The list holds bare pointers, so each string must be freed before the list is emptied.
    for (char* text : qAsConst(mSymbolAliases))
        free(text);
    mSymbolAliases.clear();
}

// Passes ownership to the caller, who must delete the expression. A second call without a parse in
// between returns null.
ZCalcExpression* ZCalcParser::TakeStagedExpression()
{
    ZCalcExpression* staged = mStagedExpression;
    // A redefinition was validated on the temporary symbol, which this parser frees;
    // the tree handed out names the real symbol again.
    ASTNode* root = staged ? staged->GetRootNode() : nullptr;
    // Evaluate puts the temporary symbol only on the left of the root assignment, so this is the
    // one place to restore.
    if (root && mTemporarySymbol && (root->nodeType == NodeAssignment || root->nodeType == NodeBadAssignment)
        && root->left.sym == mTemporarySymbol)
        root->left.sym = mTemporarySymbol->link;
    mStagedExpression = nullptr;
    mOwnsStagedExpression = true;
    return staged;
}

int ZCalcParser::ParseFromString(const QString& text, bool redefine, bool log, bool verbose)
{
    const QByteArray utf8 = text.toUtf8();
    mOutputMode = 2;
    return ParseFromString(utf8.constData(), redefine, log, verbose);
}

// The return value is 0 on every path and says nothing about success; the outcome is in
// mResultInfo and the staged expression. With redefine set, an assignment is tried on a temporary
// symbol instead of the real one.
int ZCalcParser::ParseFromString(const char* text, bool redefine, bool log, bool verbose)
{
    ZMutexLocker lock(&sParseMutex);
    sCurrentParser = this;
    mRedefineMode = redefine;
    // A tree never taken since the last parse still belongs to the parser and would leak if the
    // pointer were simply cleared.
    if (mStagedExpression && mOwnsStagedExpression)
        delete mStagedExpression;
    mStagedExpression = nullptr;
    mOwnsStagedExpression = true;

    // Empty text still stages an expression, one without a root, so the caller has an object to
    // take.
    if (!text || !*text) {
        mStagedExpression = new ZCalcExpression(mConfiguration, nullptr, ValidityNoExpression);
        InitializeExpressionResultInfo(mResultInfo);
        mResultInfo.validity = ValidityNoExpression;
        return 0;
    }

    int length = 0, start = 0, end = 0;
    bool trim = false;
    char* rewritten = nullptr;
    // Putting delimiters around the name takes priority over trimming; if neither is needed, the
    // caller's text is parsed as it stands and rewritten stays null.
    const DelimiterUse use = LHSRequiresDelimiterAndOrTrim(text, length, trim, start, end);
    if (use != DelimiterNone)
        rewritten = GetDelimitedString(text, length, start, end, false);
    else if (trim)
        rewritten = GetTrimmedString(text, length, start, end, false);
    const char* input = rewritten ? rewritten : text;

    if (log) {
        // Mode 0 logs, mode 1 logs in detail and mode 2 is silent.
        mOutputMode = verbose ? 1 : 0;
        LogString(0, "%s\n", input);
    } else {
        mOutputMode = 2;
    }

    // Must be set before the run, because ExpressionComplete discards the tree when the validity
    // is anything else. An error found during scanning uses this to block the result.
    mResultInfo.validity = ValidExpression;
    ParseString(input);

    if (mErrorSpanSet) {
        // A run ends in one of three ways: an error with a position is dealt with here, a run that
        // staged nothing is handled below, and otherwise the staged expression stands as Evaluate
        // left it.
        HandleParseError(input);
    } else if (!mStagedExpression) {
        mErrorSpan[1] = 0;
        InitializeExpressionResultInfo(mResultInfo);
        mResultInfo.validity = ValiditySyntaxError;
        // Keeps the typed text whole in a single string node, so that the invalid expression still
        // carries what was entered.
        ASTNode* root = CreateNewExpStringNode(input);
        mStagedExpression = new ZCalcExpression(mConfiguration, root, mResultInfo);
        root->evalState = EvalInvalid;
        // The node now belongs to the staged expression, so the list only lets go of it; the root
        // is used again just below.
        mNodeList.ClearNodes();
    }
    // The text writers restore the blanks as they were typed.
    if (mStagedExpression && mStagedExpression->GetRootNode())
        ZCalcNodeHelper::DetermineNodeSpacing(mStagedExpression->GetRootNode(), input, mSymbolAliases);
    // Freed last because input may point to it until the spacing has been worked out.
    free(rewritten);
    return 0;
}

// Works on a copy with a newline added. Null text gives 0, the same value Bison returns for a
// successful parse.
int ZCalcParser::ParseString(const char* text)
{
    if (!text)
        return 0;
    QByteArray buffer(text);
    buffer += '\n';
    return RunGrammar(buffer.constData());
}

// Parses the text again with its first nameLength bytes treated as a delimited name.
int ZCalcParser::ReparseString(const char* text, int nameLength, bool)
{
    if (!text)
        return 0;
    char* buffer = GetDelimitedString(text, nameLength, 0, nameLength, true);
    if (!buffer)
        return 0;
    const int result = RunGrammar(buffer);
    free(buffer);
    return result;
}

int ZCalcParser::RunGrammar(const char* buffer)
{
    // ParseFromString already holds this mutex when it gets here, so it has to be recursive; a
    // plain one would deadlock.
    ZMutexLocker lock(&sParseMutex);
    sCurrentParser = this;
    // The scanner keeps one matcher state per byte of a lexeme in a fixed table,
    // so a text longer than that table is refused rather than scanned.
    if (strlen(buffer) > kMaxScannedLength) {
        // Setting the span marks the refused text as a syntax error, which ParseFromString then
        // treats like any other error with a position.
        SetErrorSpan(1, 1, 1, 1);
        return 1;
    }
    return ParseScannedInput([buffer] { return ZCalcScanner::BeginString(buffer); });
}

// The input is opened through a callback so that a scanner fault while opening it is caught by the
// same handler as one during the parse.
int ZCalcParser::ParseScannedInput(const std::function<void*()>& beginInput)
{
    int result = 1;
    void* scanBuffer = nullptr;
    try {
        scanBuffer = beginInput();
        yy::CalculationParser parser(*this);
        result = parser.parse();
    } catch (const ZCalcScannerError& error) {
        // A scanner fault (read failure, lexeme too long for the buffer) fails this input only.
        LogString(1, "%s\n", error.what());
        ZCalcScanner::Reset();
        // After the reset the old buffer must not reach EndString, which is called below on both
        // paths.
        scanBuffer = nullptr;
        SetErrorSpan(1, 1, 1, 1);
        result = 1;
    }
    ZCalcScanner::EndString(scanBuffer);
    return result;
}

// A development aid reading expressions from standard input; nothing calls it in a normal run.
int ZCalcParser::ParseFromConsole(bool verbose)
{
    ZMutexLocker lock(&sParseMutex);
    mOutputMode = verbose ? 1 : 0;
    sCurrentParser = this;
    WritePrompt();
    return RunGrammarOnStream(stdin);
}

// Returns 0 for a null path or a file that cannot be opened, the same value as a successful parse.
// Mode 3 prints no results, but errors still go to stderr.
int ZCalcParser::ParseFromFile(const char* path)
{
    if (!path)
        return 0;
    FILE* file = fopen(path, "r");
    if (!file)
        return 0;
    ZMutexLocker lock(&sParseMutex);
    mOutputMode = 3;
    sCurrentParser = this;
    const int result = RunGrammarOnStream(file);
    fclose(file);
    return result;
}

int ZCalcParser::RunGrammarOnStream(FILE* stream)
{
    mResultInfo.validity = ValidExpression;
    // Tells ExpressionComplete to clear the error state after each line, so that one bad line does
    // not cause the following ones to be rejected.
    mStreamInput = true;
    const int result = ParseScannedInput([stream] { return ZCalcScanner::BeginFile(stream); });
    mStreamInput = false;
    return result;
}

// Part of the parser's operations; nothing calls it today.
bool ZCalcParser::PreprocessExpressionString(QString& text, QString& name, DelimiterUse& use)
{
    // Line breaks become blanks, so a pasted multi-line text is handled as one expression.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    use = DelimiterNone;
    const QByteArray utf8 = text.toUtf8();
    int length = 0, start = 0, end = 0;
    bool trim = false;
    const DelimiterUse found = LHSRequiresDelimiterAndOrTrim(utf8.constData(), length, trim, start, end);
    use = found;
    if (found != DelimiterNone) {
        char* rebuilt = GetDelimitedString(utf8.constData(), length, start, end, false);
        text = QString::fromUtf8(rebuilt);
        free(rebuilt);
        // The name is reported with quotes around it, matching the delimited form in the rewritten
        // text.
        name = QLatin1Char('"') + QString::fromUtf8(utf8.constData() + start, end - start) + QLatin1Char('"');
    } else if (trim) {
        char* rebuilt = GetTrimmedString(utf8.constData(), length, start, end, false);
        text = QString::fromUtf8(rebuilt);
        free(rebuilt);
        const QByteArray bytes(utf8.constData() + start, end - start);
        name = QString::fromUtf8(bytes);
        // The name was already typed with quotes, so the kind of delimiter is worked out from the
        // name itself.
        if (bytes.startsWith('"'))
            use = NameRequiresDelimiter(bytes.constData());
    } else if (length <= 0) {
        // With no name on the left there is nothing to check.
        return true;
    } else {
        const QByteArray bytes(utf8.constData(), length);
        name = QString::fromUtf8(bytes);
        if (bytes.startsWith('"') && !KeepDelimitersForDelimitedString(bytes.constData()))
            use = NameRequiresDelimiter(bytes.constData());
    }
    // Square brackets are refused anywhere in the name.
    return !name.contains(QLatin1Char('[')) && !name.contains(QLatin1Char(']'));
}

// Gives the first recorded error's position, counted from 0; the four values stay 0 until a
// location is recorded.
void ZCalcParser::GetErrorSpan(unsigned& beginLine, unsigned& beginColumn, unsigned& endLine,
                               unsigned& endColumn) const
{
    beginLine = mErrorSpan[0];
    beginColumn = mErrorSpan[1];
    endLine = mErrorSpan[2];
    endColumn = mErrorSpan[3];
}

// ---------------------------------------------------------------------------
// Completion and errors

void ZCalcParser::ExpressionComplete(ASTNode* node)
{
    // An error was reported while this text was scanned, so its tree must not be evaluated. The
    // nodes are destroyed because no expression has taken them over.
    if (mResultInfo.validity != ValidExpression) {
        mNodeList.DestroyNodes();
        return;
    }
    unsigned long flags = 0;
    // An assignment to a symbol from another scope is redirected to a symbol of the current scope,
    // so that the foreign one is not overwritten. Global symbols other than data sources are left
    // as they are.
    if (node && node->nodeType == NodeAssignment && node->left.sym
        && node->left.sym->scope != int(mCurrentScope)) {
        symbol* assigned = node->left.sym;
        ZCalcScopeContainer* container = GetCalculationScopeContainer(mCurrentScope);
        if (assigned->isDataSource) {
            if (container && assigned->name && strlen(assigned->name) >= 2) {
                // Drops the first and last byte of the name, so a name of 6 bytes keeps its middle
                // 4. The length test above keeps the count from going negative.
                const QByteArray bare(assigned->name + 1, int(strlen(assigned->name)) - 2);
                if (symbol* local = container->AddNewSymbol(bare.constData()))
                    node->left.sym = local;
            }
        } else if (assigned->scope != ScopeGlobal) {
            if (container) {
                if (symbol* local = container->AddNewSymbol(assigned->name)) {
                    node->left.sym = local;
                    flags = 0x1000000;
                }
            }
        }
        // Remembers the local symbol only if it replaced the original and has no definition yet.
        if (node->left.sym != assigned && node->left.sym->type == SymbolUndefined)
            mAssignmentSymbol = node->left.sym;
    }
    Evaluate(node, flags);
    if (mOutputMode == 0 || mOutputMode == 1) {
        LogString(0, "= %4.4g\n", mResultInfo.value);
        if (mOutputMode == 1 && mStagedExpression) {
            ZCalcNodeHelper::DumpCalcNode(mStagedExpression->GetRootNode());
            QString infix;
            GenerateString(infix);
            LogString(0, "Infix: %s\n", infix.toUtf8().constData());
            GenerateMMLString(static_cast<char**>(nullptr));
        }
        // Relies on the order of the validity values: everything above ValidityEmptyDefinition
        // counts as invalid here.
        if (mResultInfo.validity > ValidityEmptyDefinition)
            LogString(1, "Invalid expression!\n");
        WritePrompt();
        SaveConsoleExpressionToSmoothingScope();
        mAssignmentSymbol = nullptr;
    }
    if (mStreamInput) {
        // The next line starts afresh; the staged expression keeps this line's result.
        mResultInfo.validity = ValidExpression;
        mErrorSpanSet = false;
    }
    // The staged expression holds the tree by now, so the list forgets the nodes without
    // destroying them.
    mNodeList.ClearNodes();
}

// Wraps the tree in a new staged expression, validates it and copies the outcome to mResultInfo.
// When redefining, the assignment is first pointed at a temporary symbol linked to the real one,
// so the trial does not touch the existing definition.
void ZCalcParser::Evaluate(ASTNode* node, unsigned long flags)
{
    ZCalcValidator validator;
    validator.SetAllowMultiValueReferences(mAllowMultiValueReferences);
    // Read before any swap, so it keeps naming the real symbol after the node has been given the
    // temporary one.
    symbol* assigned = (node && node->nodeType == NodeAssignment) ? node->left.sym : nullptr;
    if (mRedefineMode && assigned) {
        validator.SetExpectedResultTypePerCorrespondingSymbol(assigned->link);
        if (mTemporarySymbol) {
            free(mTemporarySymbol->name);
            delete mTemporarySymbol;
        }
        mTemporarySymbol = new symbol();
        ZCalcSymbolContainer::PrepareSymbol(mTemporarySymbol, assigned->name);
        mTemporarySymbol->link = assigned;
        mTemporarySymbol->scope = assigned->scope;
        mTemporarySymbol->delimiterUse = assigned->delimiterUse;
        // From here until TakeStagedExpression the tree names the temporary symbol, which must
        // live that long.
        node->left.sym = mTemporarySymbol;
        validator.SetUseCorrespondingSymbol(true);
    }
    if (mStagedExpression && mOwnsStagedExpression)
        delete mStagedExpression;
    mStagedExpression = new ZCalcExpression(mConfiguration, node, ValiditySyntaxError);
    mOwnsStagedExpression = true;
    mValidationResult = mStagedExpression->ValidateExpression(validator, nullptr, true) ? 1 : 0;
    if (flags)
        mStagedExpression->SetExpressionFlags(flags, 0);
    mResultInfo = mStagedExpression->GetResultInfo();
    // An assigned symbol no longer counts as undefined. The entry is looked up by the real symbol,
    // since the temporary one was never listed.
    if (assigned)
        mUndefinedSymbols.RemoveSymbol(mRedefineMode ? mTemporarySymbol->link : assigned);
    // A pending symbol gives no pass, but it is not reported as an error either.
    if (mResultInfo.validity == ValidPendingSymbol)
        mValidationResult = 0;
    else if (!mValidationResult && mOutputMode == 1)
        // The verbose console says why the expression is wrong.
        validator.ReportErrors();
}

// The first error wins: later calls leave the position and validity alone. A specific lexical
// error therefore survives the general syntax error that the grammar may raise after it. The nodes
// are destroyed on each call.
void ZCalcParser::SetErrorSpan(unsigned beginLine, unsigned beginColumn, unsigned endLine, unsigned endColumn)
{
    // Has to run before mErrorSpanSet is raised below, since it ignores positions once that flag
    // is set.
    SetLocationSpan(beginLine, beginColumn, endLine, endColumn);
    LogString(1, "Detected error between %d,%d and %d,%d\n", beginLine, beginColumn, endLine, endColumn);
    mValidationResult = 0;
    mResultInfo.value = 0.0;
    if (!mErrorSpanSet) {
        mErrorSpanSet = true;
        mResultInfo.validity = ValiditySyntaxError;
    }
    mNodeList.DestroyNodes();
}

void ZCalcParser::SetLocationSpan(unsigned beginLine, unsigned beginColumn, unsigned endLine, unsigned endColumn)
{
    if (mErrorSpanSet)
        return;
    // Positions count from 1; a 0 stays 0 rather than wrapping around.
    mErrorSpan[0] = ZeroBased(beginLine);
    mErrorSpan[1] = ZeroBased(beginColumn);
    mErrorSpan[2] = ZeroBased(endLine);
    mErrorSpan[3] = ZeroBased(endColumn);
}

void ZCalcParser::ReportSyntaxError(unsigned beginLine, unsigned beginColumn, unsigned endLine, unsigned endColumn,
                                    const char* message)
{
    const unsigned printedEnd = endColumn > 1 ? endColumn - 1 : 1;
    QByteArray where = QByteArray(mLocationFileName.c_str()) + ':' + QByteArray::number(beginLine) + '.'
        + QByteArray::number(beginColumn);
    if (endLine != beginLine)
        where += '-' + QByteArray::number(endLine) + '.' + QByteArray::number(printedEnd);
    else if (printedEnd != beginColumn)
        where += '-' + QByteArray::number(printedEnd);
    if (mOutputMode != 2)
        fprintf(stderr, "error at %s: %s\n", where.constData(), message);
    SetErrorSpan(beginLine, beginColumn, endLine, endColumn);
}

void ZCalcParser::WritePrompt()
{
    if (mOutputMode != 2) {
        fputs("> ", stdout);
        fflush(stdout);
    }
}

bool ZCalcParser::LogString(int level, const char* format, ...)
{
    // String parses run silently; the console modes write their diagnostics.
    if (mOutputMode == 2)
        return true;
    // A level above 0 marks an error and puts the scanner's current line in front of the message.
    if (level > 0)
        fprintf(stderr, "%u: error: ", ZCalcScanner::LineCounter());
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    return true;
}

// ---------------------------------------------------------------------------
// Scanner services

void ZCalcParser::SetInterpretNextTokenAsUnaryOperatorIsOk(bool ok, int token)
{
    using Token = yy::CalculationParser::token;
    mUnaryOperatorIsOk = ok;
    // Follows the tokens of a model range in strict order: an opening brace moves the state from 0
    // to 1, a range token to 2, a semicolon to 3 and a closing brace back to 0. A token out of
    // turn leaves the state unchanged.
    if (token == Token::LBRACE && mModelRangeState == 0)
        mModelRangeState = 1;
    else if (token == Token::RANGE && mModelRangeState == 1)
        mModelRangeState = 2;
    else if (token == Token::SEMICOLON && mModelRangeState == 2)
        mModelRangeState = 3;
    else if (token == Token::RBRACE && mModelRangeState == 3)
        mModelRangeState = 0;
}

void ZCalcParser::FoundOpenParen(int) { ++mParenthesisDepth; }

void ZCalcParser::FoundCloseParen(int column)
{
    // Takes the depth before this parenthesis closes: with one open it is 1 and all is well, while
    // at 0 there is nothing left to close.
    const int before = mParenthesisDepth--;
    if (before <= 0) {
        // Reported on the first line, where every parsed text sits.
        const unsigned c = column > 0 ? unsigned(column) : 1;
        ReportLexicalError(ValidityUnmatchedCloseParenthesis, nullptr, 1, c, 1, c + 1);
    }
}

void ZCalcParser::ReportLexicalError(ExpressionValidity validity, const char* text, unsigned beginLine,
                                     unsigned beginColumn, unsigned endLine, unsigned endColumn)
{
    // Once a complete unrecognized character has been recorded, later reports cannot replace it.
    if (mResultInfo.validity == ValidityUnrecognizedCharacter && mUnrecognizedCharacterBytes > 0)
        return;
    SetLocationSpan(beginLine, beginColumn, endLine, endColumn);
    // Set here directly, so a syntax error that follows cannot move the position or change the
    // validity.
    mErrorSpanSet = true;
    mResultInfo.validity = validity;
    if (validity != ValidityUnrecognizedCharacter || !text)
        return;
    const unsigned char byte = static_cast<unsigned char>(text[0]);
    // The width of the span tells which byte of a character has arrived. For € (E2 82 AC) width 1
    // stores E2 and waits, width 2 stores 82 and waits, and width 3 brings AC and completes the
    // character.
    const unsigned span = endColumn > beginColumn ? endColumn - beginColumn : 1;
    QByteArray character;
    if (span == 1) {
        mPendingLeadLength = 0;
        // In UTF-8, C2 to DF opens a two-byte character and E0 to EF a three-byte one. Other bytes
        // are taken as a character by themselves.
        if (byte >= 0xC2 && byte <= 0xDF) {
            mPendingBytes[0] = byte;
            mPendingLeadLength = 2;
            return;
        }
        if (byte >= 0xE0 && byte <= 0xEF) {
            mPendingBytes[0] = byte;
            mPendingLeadLength = 3;
            return;
        }
        character = QByteArray(1, char(byte));
    } else if (span == 2 && mPendingLeadLength == 2) {
        character = QByteArray(1, char(mPendingBytes[0])) + char(byte);
    } else if (span == 2 && mPendingLeadLength == 3) {
        mPendingBytes[1] = byte;
        return;
    } else if (span == 3 && mPendingLeadLength == 3) {
        character = QByteArray(1, char(mPendingBytes[0])) + char(mPendingBytes[1]) + char(byte);
    } else {
        character = QByteArray(1, char(byte));
    }
    mPendingLeadLength = 0;
    const QString decoded = QString::fromUtf8(character);
    mResultInfo.errorText = decoded.isEmpty() ? QString() : QString(decoded.at(0));
    // A count above zero marks the character as complete, which the test at the top of this method
    // relies on.
    mUnrecognizedCharacterBytes = character.size();
}

// The copy comes from strdup, so the caller releases it with free.
char* ZCalcParser::utf8ToNumString(const char* text) const { return text ? strdup(text) : nullptr; }

double ZCalcParser::utf8ToFloat(const char* text) const
{
    if (!text)
        return 0.0;
    // Bytes that need no digit conversion, among them the two bytes of the degree sign, so "12.5°"
    // takes the short path.
    static const char kPlain[] = "-+0123456789.,eE;\xC2\xB0";
    bool plain = true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (!strchr(kPlain, *p)) {
            plain = false;
            break;
        }
    }
    QByteArray converted;
    if (!plain) {
        const QString wide = QString::fromUtf8(text);
        for (QChar ch : wide) {
            const ushort u = ch.unicode();
            // Maps Arabic-Indic, extended Arabic-Indic and fullwidth digits to ASCII, and the
            // Arabic decimal separator U+066B to a point, so "٣٫٥" becomes "3.5".
            if (u >= 0x0660 && u <= 0x0669)
                converted += char('0' + (u - 0x0660));
            else if (u >= 0x06F0 && u <= 0x06F9)
                converted += char('0' + (u - 0x06F0));
            else if (u >= 0xFF10 && u <= 0xFF19)
                converted += char('0' + (u - 0xFF10));
            else if (u == 0x066B)
                converted += '.';
            else
                converted += QString(ch).toUtf8();
        }
    } else {
        converted = text;
    }
    if (mConfiguration.usesDecimalComma)
        converted.replace(',', '.');
    // atof stops at the first character it cannot use, so a trailing degree sign does no harm, and
    // text without a leading number gives 0.
    return atof(converted.constData());
}

namespace {

// Returns the digit that starts at p, or -1, and sets length to the bytes to skip. Superscript 1,
// 2 and 3 are two-byte characters and the others three-byte: ⁷ is E2 81 B7, and B7 minus B0 gives
// 7.
int SuperscriptDigit(const unsigned char* p, int& length)
{
    if (p[0] == 0xE2 && p[1] == 0x81) {
        length = 3;
        if (p[2] == 0xB0)
            return 0;
        if (p[2] >= 0xB4 && p[2] <= 0xB9)
            return p[2] - 0xB0;
        return -1;
    }
    if (p[0] == 0xC2) {
        length = 2;
        if (p[1] == 0xB9)
            return 1;
        if (p[1] == 0xB2)
            return 2;
        if (p[1] == 0xB3)
            return 3;
        return -1;
    }
    length = 1;
    return -1;
}

} // namespace

// Converts superscript text to plain digits: "⁻¹²" becomes "-12". A sign is recognized only at the
// start, and characters that are not superscript digits are skipped. The caller frees the result.
char* ZCalcParser::superscriptToNumString(const char* text) const
{
    if (!text)
        return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    QByteArray out;
    if (p[0] == 0xE2 && p[1] == 0x81 && p[2] == 0xBB) {
        out += '-';
        p += 3;
    } else if (p[0] == 0xE2 && p[1] == 0x81 && p[2] == 0xBA) {
        out += '+';
        p += 3;
    }
    while (*p) {
        int length = 1;
        const int digit = SuperscriptDigit(p, length);
        if (digit >= 0)
            out += char('0' + digit);
        // Stops at the terminator, so a character cut short at the end cannot carry the pointer
        // past it.
        for (int i = 0; i < length && *p; ++i)
            ++p;
    }
    return strdup(out.constData());
}

// Builds the value digit by digit from the plain form: "-12" goes through 1 and 12 to -12. Null or
// empty text gives 0.
double ZCalcParser::superscriptToFloat(const char* text) const
{
    char* digits = superscriptToNumString(text);
    if (!digits)
        return 0.0;
    double value = 0.0;
    bool negative = false;
    for (const char* p = digits; *p; ++p) {
        if (*p == '-')
            negative = true;
        else if (*p >= '0' && *p <= '9')
            value = value * 10.0 + (*p - '0');
    }
    free(digits);
    return negative ? -value : value;
}

// Offered beside the scanner's token tests; the grammar decides where a sign may stand.
bool ZCalcParser::UnaryOpPermittedBeforeToken(int ch) const
{
    if (ch == '(' || ch == '[')
        return true;
    const QChar c(ch);
    // isalnum is asked only about ASCII, and Qt's tables cover the rest. Superscripts and
    // subscripts count as numbers there, so they are ruled out by their decomposition: a sign may
    // stand before 2 but not before ².
    if ((ch < 128 && (isalnum(ch))) || (ch >= 128 && c.isLetterOrNumber()))
        return c.decompositionTag() != QChar::Super && c.decompositionTag() != QChar::Sub;
    // A decimal mark can open a number such as .5, so a sign may stand before it too.
    return IsDecimalToken(char(ch));
}

// Only the configured mark counts: with the decimal comma on, a point gives false.
bool ZCalcParser::IsDecimalToken(char ch) const { return ch == (mConfiguration.usesDecimalComma ? ',' : '.'); }
