/*
 * Abstract interface that adds parsing, symbol lookup and storing of expressions to the parser's
 * configuration interface. Text enters through ParseFromString; the staged expression can then be
 * queried or altered, and the save, insert and move calls put expressions into containers chosen
 * by scope. The current scope and the staged expression are state shared between calls, so the
 * order of calls matters.
 */
#pragma once

#include "Language/ICalculationParserConfiguration.h"
#include "Language/ZCalcFunctionInfo.h"

#include <QString>
#include <QStringList>

class ExperimentUID;
class ZCalcScopeContainer;
class ZDataToken;

namespace ZCalcParserLib {

// Declared inside the namespace because it belongs there; a global declaration would name a
// different class.
class ICalculationTransactionInfo;

// The parser as the calculation manager and the application see it.
class ICalculationParser : public ICalculationParserConfiguration
{
public:
    virtual bool AddFunction(const char* name, FuncType type, unsigned argCount, unsigned short languageId) = 0;
    virtual bool AddDataMeasurement(const QString& name, const ExperimentUID& id) = 0;
    virtual symbol* FindDataMeasurement(const QString& name) const = 0;
    virtual void ClearParseState(bool freeTokens = true) = 0;
    // Default arguments of a virtual function come from the static type at the call, so an
    // override should repeat these values. A string literal picks this overload, not the QString
    // one.
    virtual int ParseFromString(const char* text, bool redefine, bool log = false, bool verbose = false) = 0;
    virtual int ParseFromString(const QString& text, bool redefine, bool log = false, bool verbose = false) = 0;
    // All three parameters are non-const references, so pass a copy of text if the original is
    // still needed.
    virtual bool PreprocessExpressionString(QString& text, QString& name, DelimiterUse& use) = 0;
    virtual void ReconcileAssignmentSymbol(bool copyResult) = 0;
    virtual bool StageUndefinedVariableExpression(const QString& name, bool recommendMeasurement) = 0;
    virtual bool GetUndefinedSymbols(QStringList& names, ScopeType scope) const = 0;
    virtual bool HasUndefinedSymbol(symbol* sym) const = 0;
    virtual int SplitCurrentExpressionByFunction(FuncType func, const QString& newName, QString& first,
                                                 QString& second) = 0;
    virtual bool ReplaceNegationFunction() = 0;
    virtual ScopeType GetCurrentScope() const = 0;
    virtual void SetCurrentScope(ScopeType scope) = 0;
    // Const here covers only the parser: the returned container can be modified by the caller.
    virtual ZCalcScopeContainer* GetCalculationContainer(ScopeType scope) const = 0;
    virtual bool SetCalculationContainer(ScopeType scope, ZCalcScopeContainer* container) = 0;
    // Takes no scope, unlike the five-argument overload below, where the caller names it.
    virtual int SaveExpressionToContainer(int index, bool replace, const ExperimentUID& id,
                                          ICalculationTransactionInfo* transaction) = 0;
    virtual int SaveExpressionToContainer(ScopeType scope, int index, bool replace, const ExperimentUID& id,
                                          ICalculationTransactionInfo* transaction) = 0;
    virtual int InsertExpressionInContainer(ScopeType scope, int index, bool replace, const ExperimentUID& id,
                                            ICalculationTransactionInfo* transaction) = 0;
    virtual int MoveExpressionIntoContainer(ScopeType scope) = 0;
    virtual int SaveParsedExpressionString(const QString& text, ScopeType scope, int index, bool replace,
                                           const ExperimentUID& id, ICalculationTransactionInfo* transaction) = 0;
    virtual int SaveAssignmentExpression(const ExperimentUID& dataSourceId, ScopeType scope, bool scopedSymbol) = 0;
    virtual int SaveFunctionExpression(const ZDataToken& target, const ZDataToken& source, FuncType func,
                                       ScopeType scope, bool scopedSymbol) = 0;
    virtual NodeType GetStagedExpressionType() const = 0;
    virtual ExpressionResultInfo GetStagedExpressionResultInfo() const = 0;
    virtual symbol* GetStagedExpressionAssignmentSymbol(bool real) const = 0;
    // Gives two separate answers: the return value and hasDefinition. Do not read one for the
    // other.
    virtual bool GetStagedExpressionReferenceData(ExperimentUID& id, bool& hasDefinition) const = 0;
    virtual bool SetStagedExpressionAssignmentSymbolName(const QString& name, ScopeType scope) = 0;
    virtual void RecommendStagedExpressionIsMeasurement() = 0;
    virtual int GenerateStagedExpressionInfixString(QString& out) = 0;
    // These results come back by value, so one kept from before a later parse does not follow it.
    virtual ExpressionValidity GetParseValidity() const = 0;
    virtual ResultType GetParseResultType() const = 0;
    virtual ExpressionResultInfo GetParseResultInfo() const = 0;
};

} // namespace ZCalcParserLib
