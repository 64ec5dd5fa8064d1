/*
 * Declares a scope as a row of numbered slots holding expressions, together with the symbols they
 * define. Callers address expressions by slot, and find a slot from a data source ID or an
 * assigned symbol. Two events report modified expressions and ask subscribers what to do about a
 * duplicate assignment.
 */
#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Language/ZCalcParserLib.h"

namespace ZCalculationSupport {
class ICalculationExpression;
}

class ZCalcDuplicateAssignmentQueryEventArgs : public ZEventArgs
{
public:
    explicit ZCalcDuplicateAssignmentQueryEventArgs(const char* name) : mSymbolName(name) {}
    // Points at the raiser's characters without copying them; a subscriber that needs the name
    // later must copy it.
    const char* mSymbolName;
    // A subscriber sets it to let the new slot take over the definition.
    bool mRedefine = false;
};

namespace ZCalcParserLib {

class ICalculationExpressionAccess;
class ICalculationTransactionInfo;

// A calculator scope as its users see it.
class ICalculationScopeContainer
{
public:
    virtual ~ICalculationScopeContainer() = default;

    ZEvent<ICalculationScopeContainer*> ExpressionsModified;
    // Passes the arguments by pointer, so a subscriber's change to mRedefine reaches the raiser;
    // with no subscriber it stays false.
    ZEvent<ICalculationScopeContainer*, ZCalcDuplicateAssignmentQueryEventArgs*> DuplicateAssignmentQuery;

    virtual ScopeType GetScopeType() = 0;
    virtual symbol* LookupSymbol(const char* name) = 0;
    virtual ZCalculationSupport::ICalculationExpression* GetExpression(int index) = 0;
    virtual ICalculationExpressionAccess* GetExpressionAccess(int index) = 0;
    virtual int NumSymbols() = 0;
    virtual int NumExpressions() = 0;
    virtual bool IsExpressionEmpty(int index) = 0;
    virtual int GetEmptyExpressionIndex() = 0;
    virtual int InsertEmptyExpression(int index) = 0;
    virtual int MoveExpression(int from, int to) = 0;
    virtual bool RemoveExpression(int index, bool keepDataSource, ICalculationTransactionInfo* transaction) = 0;
    virtual int GetDataSourceExpressionIndex(const ExperimentUID& id) = 0;
    // Slot 0 is a valid answer, so compare the result with a number and don't test it as a truth
    // value.
    virtual int GetAssignmentExpressionIndex(symbol* sym, bool includeFailed, bool& isDefinition) = 0;
    virtual bool SetExpressionConfiguration(int index, const ExpressionConfigurationInfo& configuration,
                                            bool flag) = 0;
    // Bounds the position passed to GetModifiedExpressionIndex: with 3 modified expressions,
    // positions 0 to 2 each give a slot index.
    virtual int NumModifiedExpressions() = 0;
    virtual int GetModifiedExpressionIndex(int position) = 0;
    virtual void FreeScopedResources(bool removeDataSources) = 0;
};

} // namespace ZCalcParserLib
