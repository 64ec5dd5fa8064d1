#pragma once

#include "Language/ICalculationParser.h"
#include "Language/ICalculationParserTester.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Symbols/ZCalcSymbolContainer.h"
#include "Trees/ZCalcNodeArray.h"

#include <QList>
#include <QMultiMap>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <string>

class ZCalcContainerManager;
class ZCalcDataSourceManager;
class ZCalcExpression;
class ZCalcScopeContainer;
namespace ZCalcParserLib {
class ICalculationTransactionInfo;
}

// Reads the 38-character braced UUID text at the start; the null id when it is none.
ExperimentUID StringToExperimentUID(const char* text);

// One entry of the token list of a text under analysis.
struct ZCalcParserToken
{
    int token;
    char* text;
    int offset;
};

// The calculator's front end: text in, validated expression staged out.
class ZCalcParser : public ZCalcParserLib::ICalculationParser, public ZCalcParserLib::ICalculationParserTester
{
public:
    ZCalcParser();
    ~ZCalcParser() override;
    ZCalcParser(const ZCalcParser&) = delete;
    ZCalcParser& operator=(const ZCalcParser&) = delete;

    // The parser that parses right now (or was made last); the scanner reports through it.
    static ZCalcParser* CurrentParser();

    // Function table (it is not owned; the calculation manager keeps the one instance).
    void SetFunctionInfo(ZCalcFunctionInfo* info) { mFunctionInfo = info; }
    ZCalcFunctionInfo* GetFunctionInfo() const { return mFunctionInfo; }

    // Configuration.
    bool GetUsesDecimalComma() const override { return mConfiguration.usesDecimalComma; }
    // Part of the operations this class offers; only the tests call it today.
    void SetUsesDecimalComma(bool on) override { mConfiguration.usesDecimalComma = on; }
    bool GetUsesDegrees() const override { return mConfiguration.usesDegrees; }
    void SetUsesDegrees(bool on) override { mConfiguration.usesDegrees = on; }
    // Part of the parser's configuration; only the setter is used today.
    bool GetUsesTimerMode() const override { return mConfiguration.usesTimerMode; }
    void SetUsesTimerMode(bool on) override { mConfiguration.usesTimerMode = on; }
    ExpressionConfigurationInfo GetExpressionConfiguration() const override { return mConfiguration; }
    void SetAllowMultiValueReferences(bool on) override { mAllowMultiValueReferences = on; }
    bool GetAllowMultiValueReferences() const override { return mAllowMultiValueReferences; }

    // Containers.
    ZCalcContainerManager* PrepareContainerManager();
    ZCalcContainerManager* GetContainerManager() const { return mContainerManager; }
    ZCalcDataSourceManager* GetDataSourceManager() const;
    ZCalcScopeContainer* GetCalculationScopeContainer(ZCalcParserLib::ScopeType scope) const;
    void SetCalculationScopeContainer(ZCalcScopeContainer* container);
    ZCalcScopeContainer* GetCalculationContainer(ZCalcParserLib::ScopeType scope) const
    {
        return GetCalculationScopeContainer(scope);
    }
    // A null container unassigns the scope; false without container manager.
    bool SetCalculationContainer(ZCalcParserLib::ScopeType scope, ZCalcScopeContainer* container);
    bool AddDataMeasurement(const QString& name, const ExperimentUID& id);
    // Part of the operations this class offers; only the tests call it today.
    symbol* FindDataMeasurement(const QString& name) const;
    void ReportSymbols(bool all, bool functions, bool undefined);
    ZCalcParserLib::ScopeType GetCurrentScope() const { return mCurrentScope; }
    void SetCurrentScope(ZCalcParserLib::ScopeType scope) { mCurrentScope = scope; }

    // Parsing.
    void ClearParseState(bool freeTokens = true);
    int ParseFromString(const char* text, bool redefine, bool log = false, bool verbose = false);
    int ParseFromString(const QString& text, bool redefine, bool log = false, bool verbose = false);
    bool PreprocessExpressionString(QString& text, QString& name, ZCalcParserLib::DelimiterUse& use);
    // Line-oriented diagnostics: standard input, or a file of one expression per line.
    int ParseFromConsole(bool verbose);
    // Part of the operations this class offers; only the tests call it today.
    int ParseFromFile(const char* path);

    // Results of the last parse.
    // Part of the operations this class offers; only the tests call it today.
    ZCalcParserLib::ExpressionValidity GetParseValidity() const
    {
        return ZCalcParserLib::ExpressionValidity(mResultInfo.validity);
    }
    // Part of the parser's results; nothing asks for the type alone.
    ZCalcParserLib::ResultType GetParseResultType() const
    {
        return ZCalcParserLib::ResultType(mResultInfo.resultType);
    }
    ExpressionResultInfo GetParseResultInfo() const { return mResultInfo; }
    ZCalcExpression* GetStagedExpression() const { return mStagedExpression; }
    // Hands the staged expression to the caller, who then owns it.
    // Used by the tests; nothing in the core calls it.
    ZCalcExpression* TakeStagedExpression();
    const ZCalcSymbolArray& GetUndefinedSymbols() const { return mUndefinedSymbols; }
    // Part of the parser's queries; nothing asks it today.
    bool HasUndefinedSymbol() const { return !mUndefinedSymbols.IsEmpty(); }
    // Part of the operations this class offers; only the tests call it today.
    void GetErrorSpan(unsigned& beginLine, unsigned& beginColumn, unsigned& endLine, unsigned& endColumn) const;
    // Read by the tests; the core never asks.
    const QMultiMap<symbol*, char*>& GetSymbolAliases() const { return mSymbolAliases; }

    // Text of the staged expression; -1 when nothing is staged.
    int GenerateString(QString& out);
    int GenerateRPNString(QString& out);
    int GenerateMMLString(QString& out, bool tableRow, bool appendValue, bool officeCompatible,
                          const QString* padWidth);
    int GenerateMMLString(QString& out, unsigned options, const QString* padWidth);
    // A new UTF-8 copy for the caller to free; without out, printed in the verbose console mode.
    int GenerateMMLString(char** out);

    // Function, symbol and measurement lookup.
    bool AddFunction(const char* name, ZCalcParserLib::FuncType type, unsigned argCount, unsigned short languageId);
    bool RemoveFunction(const char* name, ZCalcParserLib::FuncType type);
    bool AddStandardFunctions();
    symbol* AddStandardLowerCaseFunction(const char* name, unsigned short languageId);
    bool AddMultiLanguageFunctionTokens(const QString& base, const QList<unsigned short>& languageIds,
                                        const QStringList& names);
    bool AddMultiLanguageFunctionToken(const QString& base, unsigned short languageId, const QString& name);
    bool RemoveMultiLanguageFunctionTokens(const QString& base, const QList<unsigned short>& languageIds,
                                           const QStringList& names);
    bool RemoveMultiLanguageFunctionToken(const QString& base, unsigned short languageId, const QString& name);
    void SetFunctionDisabled(ZCalcParserLib::FuncType type, bool disable);
    symbol* LookupFunction(const char* name);
    // The entry of the function table itself, disabled or not; no case variants.
    symbol* FindFunctionEntry(const char* name) const { return name ? mFunctions.Lookup(name) : nullptr; }
    symbol* LookupFunctionHandlingCaseSensitivity(const char* name);
    static bool IsUserFunctionSymbol(const symbol* sym);
    symbol* LookupSymbol(const char* name, ZCalcParserLib::ScopeType scope, bool allowMeasurement);
    const char* GetSymbolAlias(const char* name, bool& flag) const;
    meassymref* LookupMeasurement(const char* text);
    symbol* ParseEncodedMeasurementString(const char* text, int& unit, ExperimentUID& dataSet);
    bool ParseMeasurementString(const char* text, char** name, char** unit, char** run);
    static char* GetMeasurementStringPortion(const char* text, int start, int length, bool close);
    void FreeMeasurementReference(meassymref* ref);

    // Node factories used by the grammar.
    ASTNode* CreateNewNode(ZCalcParserLib::NodeType type, ASTNode* left, ASTNode* right);
    ASTNode* GetConsolidatedNode(ZCalcParserLib::NodeType type, ASTNode* left, ASTNode* right);
    ASTNode* CreateNewRef(symbol* sym);
    ASTNode* CreateNewMeasRef(meassymref* ref);
    ASTNode* CreateNewNumber(char* text, bool degrees, bool exponent);
    ASTNode* CreateNewNumber(double value, bool degrees, bool exponent);
    ASTNode* CreateNewInfinityNode(char* text);
    ASTNode* CreateNewQuantity(ASTNode* node);
    ASTNode* CreateNewComparison(int type, ASTNode* left, ASTNode* right);
    ASTNode* CreateNewAssignment(symbol* sym, ASTNode* node);
    ASTNode* CreateNewFunctionCall(symbol* sym, ASTNode* arguments);
    void CreateNewFunctionDeclaration(symbol* sym, symlist* parameters, ASTNode* body);
    ASTNode* CreateNewExpStringNode(const char* text);
    ASTNode* CreateNewBadAssignmentNode(symbol* sym, const char* text);
    ASTNode* CreateNewProductNode(double value, ASTNode* node);
    ASTNode* CreateNewProductNode(symbol* sym, ASTNode* node);
    ASTNode* CreateNewProductNode(const char* text);
    ASTNode* CreateNewBranchNode(ASTNode* condition, ASTNode* thenNode, ASTNode* elseNode);
    ASTNode* CreateNewModelRange(ASTNode* begin, ASTNode* end);
    ASTNode* CreateNewModelRange(ASTNode* begin, ASTNode* end, ASTNode* step, bool degrees);
    ASTNode* CreateEmptyParameter();
    symbol* CreateEmptySymbol();
    // A parameter list with the placeholders of its empty places.
    void DestroyParameterList(symlist* parameters);
    symlist* CreateNewSymbolList(symbol* sym, symlist* next);

    // Completion of a line and error reports (grammar).
    void ExpressionComplete(ASTNode* node);
    void Evaluate(ASTNode* node, unsigned long flags);
    void SetErrorSpan(unsigned beginLine, unsigned beginColumn, unsigned endLine, unsigned endColumn);
    void SetLocationSpan(unsigned beginLine, unsigned beginColumn, unsigned endLine, unsigned endColumn);
    void ReportSyntaxError(unsigned beginLine, unsigned beginColumn, unsigned endLine, unsigned endColumn,
                           const char* message);
    void WritePrompt();
    std::string* GetLocationFileName() { return &mLocationFileName; }
    bool LogString(int level, const char* format, ...);

    // Services for the scanner.
    void SetInterpretNextTokenAsUnaryOperatorIsOk(bool ok, int token);
    bool GetInterpretTokenAsUnaryOperatorIsOk() const { return mUnaryOperatorIsOk; }
    bool GetInterpretTokenAsUnaryPlusIsOk() const { return mUnaryOperatorIsOk && mModelRangeState == 3; }
    void FoundOpenParen(int column);
    void FoundCloseParen(int column);
    void ReportLexicalError(ZCalcParserLib::ExpressionValidity validity, const char* text, unsigned beginLine,
                            unsigned beginColumn, unsigned endLine, unsigned endColumn);
    char* utf8ToNumString(const char* text) const;
    double utf8ToFloat(const char* text) const;
    char* superscriptToNumString(const char* text) const;
    // Part of the operations this class offers; only the tests call it today.
    double superscriptToFloat(const char* text) const;
    bool UnaryOpPermittedBeforeToken(int ch) const;
    bool IsDecimalToken(char ch) const;

    // Token list of the syntax-error analysis.
    void GenerateTokenList(const char* text);
    void GenerateTokenList(const char* text, QStringList& texts);
    void FreeTokenList();
    void ReportToken(int token, char* text, int column, symbol* sym);
    void ReportLexicalErrorToken(ZCalcParserLib::ExpressionValidity validity, char* text, unsigned beginLine,
                                 unsigned beginColumn, unsigned endLine, unsigned endColumn);
    void AnalyzeTokenList(const char* text, int& firstAssign, bool& functionAssign);
    int AnalyzeTokenListForModelRange(int start, int count) const;
    int AnalyzeTokenListForNumber(int start, int count, bool& isSigned, bool& degrees) const;
    bool TestTokenObjectsMatch(int opens, int closes, int openIndex, int closeIndex,
                               ZCalcParserLib::ExpressionValidity openError,
                               ZCalcParserLib::ExpressionValidity closeError);
    // Read by the tests; the core never asks.
    const QList<ZCalcParserToken>& GetTokens() const { return mTokens; }

    // Staging and saving expressions.
    // Part of the operations this class offers; only the tests call it today.
    ZCalcParserLib::NodeType GetStagedExpressionType() const;
    ExpressionResultInfo GetStagedExpressionResultInfo() const;
    symbol* GetStagedExpressionAssignmentSymbol(bool real) const;
    bool GetStagedExpressionReferenceData(ExperimentUID& id, bool& hasDefinition) const;
    bool GetUndefinedSymbols(QStringList& names, ZCalcParserLib::ScopeType scope) const;
    // Part of the parser's queries; nothing asks it today.
    bool HasUndefinedSymbol(symbol* sym) const { return mUndefinedSymbols.ContainsSymbol(sym); }
    bool SetStagedExpressionAssignmentSymbolName(const QString& name, ZCalcParserLib::ScopeType scope);
    void RecommendStagedExpressionIsMeasurement();
    void ReconcileAssignmentSymbol(bool copyResult);
    // Part of the operations this class offers; only the tests call it today.
    bool StageUndefinedVariableExpression(const QString& name, bool recommendMeasurement);
    bool ReplaceNegationFunction();
    int SaveExpressionToContainer(ZCalcParserLib::ScopeType scope, int index, bool replace, const ExperimentUID& id,
                                  ZCalcParserLib::ICalculationTransactionInfo* transaction);
    int SaveExpressionToContainer(int index, bool replace, const ExperimentUID& id,
                                  ZCalcParserLib::ICalculationTransactionInfo* transaction);
    int InsertExpressionInContainer(ZCalcParserLib::ScopeType scope, int index, bool replace, const ExperimentUID& id,
                                    ZCalcParserLib::ICalculationTransactionInfo* transaction);
    int MoveExpressionIntoContainer(ZCalcParserLib::ScopeType scope);
    void SaveConsoleExpressionToSmoothingScope();
    int SaveParsedExpressionString(const QString& text, ZCalcParserLib::ScopeType scope, int index, bool replace,
                                   const ExperimentUID& id, ZCalcParserLib::ICalculationTransactionInfo* transaction);
    int SaveAssignmentExpression(const ExperimentUID& dataSourceId, ZCalcParserLib::ScopeType scope,
                                 bool scopedSymbol);
    symbol* FindCorrespondingScopedSymbol(symbol* dataSourceSymbol, ZCalcParserLib::ScopeType scope, bool create);
    // Part of the operations this class offers; only the tests call it today.
    int SaveFunctionExpression(const ZDataToken& target, const ZDataToken& source, ZCalcParserLib::FuncType func,
                               ZCalcParserLib::ScopeType scope, bool scopedSymbol);
    // Part of the operations this class offers; only the tests call it today.
    int GenerateStagedExpressionInfixString(QString& out);
    int SplitCurrentExpressionByFunction(ZCalcParserLib::FuncType func, const QString& newName, QString& first,
                                         QString& second);

    // Debugging views.
    bool ShowExpressionDiagram(IDiagramScene* scene, ZCalcParserLib::ScopeType scope, int index) override;
    bool ShowExpressionDataDiagram(IDiagramScene* scene, ZCalcParserLib::ScopeType scope, int index) override;
    bool ShowContainerDependenciesDiagram(IDiagramScene* scene, ZCalcParserLib::ScopeType scope) override;
    // Part of the operations this class offers; only the tests call it today.
    bool CreateTestExpression(const QString& text, const ExperimentUID& id) override;
    void ReportDataSourceSymbols(bool verbose) override;

private:
    int ParseString(const char* text);
    int ReparseString(const char* text, int nameLength, bool flag);
    int RunGrammar(const char* buffer);
    int RunGrammarOnStream(FILE* stream);
    // Runs the grammar over the scanner input beginInput opens.
    int ParseScannedInput(const std::function<void*()>& beginInput);
    void HandleParseError(const char* text);
    void StageErrorExpression(ASTNode* root, ZCalcParserLib::EvaluationState state);
    void FreeSymbolAliasMap();
    void SetErrorSpanFromOffsets(int begin, int end);
    int TokenLength(int index) const;
    bool IsTokenText(int index, const char* text) const;
    void MarkUnknownFunction(int nameIndex);

    ExpressionConfigurationInfo mConfiguration;
    bool mAllowMultiValueReferences = true;
    int mOutputMode = 2;
    bool mErrorSpanSet = false;
    bool mRedefineMode = false;
    int mValidationResult = 0;
    ExpressionResultInfo mResultInfo;
    bool mOwnsStagedExpression = true;
    ZCalcExpression* mStagedExpression = nullptr;
    symbol* mAssignmentSymbol = nullptr;
    symbol* mTemporarySymbol = nullptr;
    int mParenthesisDepth = 0;
    int mUnrecognizedCharacterBytes = 0;
    unsigned mErrorSpan[4] = {0, 0, 0, 0};
    ZCalcSymbolArray mUndefinedSymbols;
    ZCalcNodeArray mNodeList;
    const char* mTokenSearchText = nullptr;
    int mTokenSearchOffset = 0;
    QList<ZCalcParserToken> mTokens;
    bool mUnaryOperatorIsOk = true;
    int mModelRangeState = 0;
    ZCalcContainerManager* mContainerManager = nullptr;
    ZCalcSymbolContainer mFunctions;
    ZCalcParserLib::ScopeType mCurrentScope = ZCalcParserLib::ScopeGlobal;
    QList<ZCalcParserLib::FuncType> mDisabledFunctions;
    std::string mLocationFileName = "stdin";
    QMultiMap<symbol*, char*> mSymbolAliases;

    ZCalcFunctionInfo* mFunctionInfo = nullptr;
    // Assembly of an unrecognized multi-byte character, one byte at a time.
    unsigned char mPendingBytes[2] = {0, 0};
    int mPendingLeadLength = 0;
    // The input is a console or a file: every line is an expression of its own.
    bool mStreamInput = false;
    // Function symbols taken out of the table (see RemoveFunction).
    QList<symbol*> mRetiredFunctions;
};
