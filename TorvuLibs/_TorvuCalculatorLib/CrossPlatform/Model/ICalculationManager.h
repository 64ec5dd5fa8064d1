/*
 * Declares the interface from which callers reach the parser, the scope containers, single
 * calculations, the function table and the import repositories. StartCalculationManager comes
 * first; from then until StopCalculationManager, CalculationManager() gives the running instance,
 * and otherwise null. Calculations are looked up by data source ID or by symbol and come back as
 * ICalculationExpressionAccess. Several jobs take a pair of calls, such as opening a sandbox and
 * then applying or cancelling it.
 */
#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"
#include "Model/IImportRepository.h"
#include "Tokens/ZDataToken.h"
#include "Transactions/ICalculationTransactionInfo.h"

#include <QList>
#include <QMap>
#include <QString>

// Forward declarations suffice for the types below, because the interface names them only as
// pointers or references; a caller that uses their members includes their headers itself.
class ZCalcFunctionInfo;
namespace ZCalculationSupport {
class ICalculationExpression;
class ICalculationServices;
class IUserCurveFitExpression;
class IUserCurveFitExpressionService;
}

namespace ZCalcParserLib {

class ICalculationExpressionAccess;
class ICalculationManager;
class ICalculationParser;
class ICalculationParserConfiguration;
class ICalculationParserTester;
class ICalculationScopeContainer;
class IUserCurveFitExpressionAccess;

// Texts that the string generators ask the manager for.
enum CalcStringResourceID {
    NotANumberText = 0,
    UnspecifiedRunText = 1
};

} // namespace ZCalcParserLib

class ZExpressionRestoredEventArgs : public ZEventArgs
{
public:
    ZExpressionRestoredEventArgs(ZCalcParserLib::ICalculationExpressionAccess* access, const ExperimentUID& id,
                                 ZCalcParserLib::ScopeType scope)
        : mExpressionAccess(access), mDataSourceID(id), mScopeType(scope)
    {
    }
    // A plain pointer that these arguments don't own: destroying them leaves the expression alone.
    ZCalcParserLib::ICalculationExpressionAccess* mExpressionAccess;
    ExperimentUID mDataSourceID;
    ZCalcParserLib::ScopeType mScopeType;
};

namespace ZCalcParserLib {

// The calculator's single entry, as the request handlers and importers reach it.
class ICalculationManager
{
public:
    virtual ~ICalculationManager() = default;

    // Carries the arguments by reference, so the subscribers to one notification share a single
    // object.
    ZEvent<ICalculationManager&, ZExpressionRestoredEventArgs&> ExpressionRestored;

    virtual void Reset() = 0;
    virtual ICalculationParserConfiguration* GetCalcParserConfiguration() = 0;
    virtual ICalculationParser* GetCalcParser() = 0;
    virtual ICalculationScopeContainer* GetCalcContainer(ScopeType scope) = 0;
    virtual ICalculationExpressionAccess* GetCalcExpression(const ExperimentUID& id) = 0;
    virtual ICalculationExpressionAccess* GetCalcExpression(symbol* sym) = 0;
    virtual ICalculationParserTester* GetCalcParserTester() = 0;
    // Opens an edit that ends in one of the next two calls: ApplySandboxModifications, which also
    // reports new IDs through its map, or CancelSandboxModifications.
    virtual bool EditContainerExpressionsViaSandboxScope(ScopeType scope, bool clone, bool createsDataSources) = 0;
    virtual bool ApplySandboxModifications(const QList<ExperimentUID>& ids, QMap<int, ExperimentUID>& newIDs) = 0;
    virtual bool CancelSandboxModifications() = 0;
    virtual bool RemoveCalcExpression(ICalculationExpressionAccess* access, bool keepDataSource) = 0;
    virtual ICalculationTransactionInfo* CreateTransaction(PreferredSourceBehavior behavior) = 0;
    virtual int ClassifyExpressionToken(const QString& text, ExperimentUID& id, FuncType& func) = 0;
    virtual void GetSeparatorPreferences(bool& decimalComma, bool& argumentComma) = 0;
    virtual symbol* GetPreferredFunctionSymbol(FuncType func, symbol* sym) = 0;
    // First of three calls that belong together: the pointer returned here is what
    // SetSmoothedMeasurementExpressionSpan changes and what ReleaseSmoothedMeasurementExpression
    // takes back, so the caller doesn't delete it.
    virtual ICalculationExpressionAccess* CreateSmoothedMeasurementExpression(int span, const ZDataToken& token,
                                                                              const ExperimentUID& id) = 0;
    virtual void SetSmoothedMeasurementExpressionSpan(ICalculationExpressionAccess* access, int span) = 0;
    virtual void ReleaseSmoothedMeasurementExpression(ICalculationExpressionAccess* access) = 0;
    virtual void SetResourceString(CalcStringResourceID id, const QString& text) = 0;
    virtual QString GetResourceString(CalcStringResourceID id) = 0;
    // Repositories are held as plain pointers, so unregister one before destroying it.
    virtual void RegisterImportRepository(IImportRepository* repository) = 0;
    virtual void UnregisterImportRepository(IImportRepository* repository) = 0;
    // A reference to a list, not a copy: don't register or unregister a repository while looping
    // over it.
    virtual const QList<IImportRepository*>& GetImportRepositories() = 0;
    // Returns a reference, so unlike the pointer getters it needs no null test.
    virtual ZCalcFunctionInfo& GetFunctionInfo() = 0;
    virtual void AddStandardFunctionsToParser() = 0;
    virtual void SetAllowForeignFunctionsInParser(bool allow, bool includeLegacy) = 0;
    virtual void SpecifyFunctionDisabled(FuncType func, bool disable) = 0;
    virtual ZCalculationSupport::ICalculationServices* GetCalculationServices() = 0;
    // Goes from the support library's view of a calculation to this library's;
    // ICalculationExpressionAccess::GetCalculationExpression goes the other way.
    virtual ICalculationExpressionAccess* GetCalculationExpressionAccess(
        ZCalculationSupport::ICalculationExpression* expression) = 0;
    virtual IUserCurveFitExpressionAccess* GetUserCurveFitExpressionAccess(
        ZCalculationSupport::IUserCurveFitExpression* expression) = 0;
    // Takes two of the three values that ZExpressionRestoredEventArgs carries; the third, the data
    // source ID, can be had from access through GetExpressionDataSourceID.
    virtual void NotifyExpressionRestored(ICalculationExpressionAccess* access, ScopeType scope) = 0;
    virtual ZCalculationSupport::IUserCurveFitExpressionService* GetUserCurveFitExpressionService() = 0;
    virtual bool GetImportRepositoryDataSourceInfo(const ExperimentUID& id, ZData::DataSourceType::Enum& type,
                                                   int& dataSetCount, bool& tracksRuns) = 0;
    virtual bool GetDelayComputation(const ExperimentUID& id) const = 0;
    // Give the result back through ReleaseUserCurveFitExpression instead of deleting it.
    virtual ZCalculationSupport::IUserCurveFitExpression* CreateUserCurveFitExpression() = 0;
    virtual void ReleaseUserCurveFitExpression(ZCalculationSupport::IUserCurveFitExpression* expression) = 0;
};

// The running manager, null when not started.
ICalculationManager* CalculationManager();
void StartCalculationManager();
// After this CalculationManager() is null again, so fetch the manager anew instead of keeping its
// pointer across a stop.
void StopCalculationManager();

} // namespace ZCalcParserLib
