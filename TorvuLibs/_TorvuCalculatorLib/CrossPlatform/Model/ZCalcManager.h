#pragma once

#include "Language/ZCalcFunctionInfo.h"
#include "Model/ICalculationManager.h"
#include "Model/ICalculationServices.h"

#include <QMap>

class ZCalcExpression;
class ZCalcParser;
class ZCalcScopeContainer;
class ZUserCurveFitExpression;

// The calculator's single entry object: the parser, the standing scopes and the sandbox edit.
class ZCalcManager : public ZCalcParserLib::ICalculationManager,
                     public ZCalculationSupport::ICalculationServices,
                     public ZCalculationSupport::IUserCurveFitExpressionService
{
public:
    ZCalcManager();
    ~ZCalcManager() override;
    ZCalcManager(const ZCalcManager&) = delete;
    ZCalcManager& operator=(const ZCalcManager&) = delete;

    static ZCalcManager* Instance() { return sInstance; }
    static void Start();
    static void Stop();

    void Reset() override;
    ZCalcParserLib::ICalculationParserConfiguration* GetCalcParserConfiguration() override;
    ZCalcParserLib::ICalculationParser* GetCalcParser() override;
    ZCalcParserLib::ICalculationScopeContainer* GetCalcContainer(ZCalcParserLib::ScopeType scope) override;
    // Part of the operations this class offers; only the tests call it today.
    ZCalcParserLib::ICalculationExpressionAccess* GetCalcExpression(const ExperimentUID& id) override;
    ZCalcParserLib::ICalculationExpressionAccess* GetCalcExpression(symbol* sym) override;
    ZCalcParserLib::ICalculationParserTester* GetCalcParserTester() override;
    bool EditContainerExpressionsViaSandboxScope(ZCalcParserLib::ScopeType scope, bool clone,
                                                 bool createsDataSources) override;
    bool ApplySandboxModifications(const QList<ExperimentUID>& ids, QMap<int, ExperimentUID>& newIDs) override;
    bool CancelSandboxModifications() override;
    // Part of the operations this class offers; only the tests call it today.
    bool RemoveCalcExpression(ZCalcParserLib::ICalculationExpressionAccess* access, bool keepDataSource) override;
    ZCalcParserLib::ICalculationTransactionInfo* CreateTransaction(
        ZCalcParserLib::PreferredSourceBehavior behavior) override;
    // Part of the operations this class offers; only the tests call it today.
    int ClassifyExpressionToken(const QString& text, ExperimentUID& id, ZCalcParserLib::FuncType& func) override;
    void GetSeparatorPreferences(bool& decimalComma, bool& argumentComma) override;
    symbol* GetPreferredFunctionSymbol(ZCalcParserLib::FuncType func, symbol* sym) override;
    // Part of the operations this class offers; only the tests call it today.
    ZCalcParserLib::ICalculationExpressionAccess* CreateSmoothedMeasurementExpression(
        int span, const ZDataToken& token, const ExperimentUID& id) override;
    // Part of the operations this class offers; only the tests call it today.
    void SetSmoothedMeasurementExpressionSpan(ZCalcParserLib::ICalculationExpressionAccess* access, int span) override;
    void ReleaseSmoothedMeasurementExpression(ZCalcParserLib::ICalculationExpressionAccess* access) override;
    void SetResourceString(ZCalcParserLib::CalcStringResourceID id, const QString& text) override;
    QString GetResourceString(ZCalcParserLib::CalcStringResourceID id) override;
    // Part of the operations this class offers; only the tests call it today.
    void RegisterImportRepository(ZCalcParserLib::IImportRepository* repository) override;
    void UnregisterImportRepository(ZCalcParserLib::IImportRepository* repository) override;
    const QList<ZCalcParserLib::IImportRepository*>& GetImportRepositories() override { return mImportRepositories; }
    ZCalcFunctionInfo& GetFunctionInfo() override { return mFunctionInfo; }
    void AddStandardFunctionsToParser() override;
    // Part of the operations this class offers; only the tests call it today.
    void SetAllowForeignFunctionsInParser(bool allow, bool includeLegacy) override;
    void SpecifyFunctionDisabled(ZCalcParserLib::FuncType func, bool disable) override;
    ZCalculationSupport::ICalculationServices* GetCalculationServices() override { return this; }
    ZCalcParserLib::ICalculationExpressionAccess* GetCalculationExpressionAccess(
        ZCalculationSupport::ICalculationExpression* expression) override;
    // Part of the operations this class offers; only the tests call it today.
    ZCalcParserLib::IUserCurveFitExpressionAccess* GetUserCurveFitExpressionAccess(
        ZCalculationSupport::IUserCurveFitExpression* expression) override;
    void NotifyExpressionRestored(ZCalcParserLib::ICalculationExpressionAccess* access,
                                  ZCalcParserLib::ScopeType scope) override;
    ZCalculationSupport::IUserCurveFitExpressionService* GetUserCurveFitExpressionService() override
    {
        return this;
    }
    bool GetImportRepositoryDataSourceInfo(const ExperimentUID& id, ZData::DataSourceType::Enum& type,
                                           int& dataSetCount, bool& tracksRuns) override;
    bool GetDelayComputation(const ExperimentUID& id) const override;
    ZCalculationSupport::IUserCurveFitExpression* CreateUserCurveFitExpression() override;
    void ReleaseUserCurveFitExpression(ZCalculationSupport::IUserCurveFitExpression* expression) override;

    void Initialize();
    void FreeResources(bool all);
    void AddSpecialSymbols(ZCalcParserLib::ScopeType scope);
    void AddFunctionSymbols();
    ZCalcExpression* ConstructSmoothExpression(int span, const ExperimentUID& dataSourceId,
                                               ZData::UnitType::Enum unit, const ExperimentUID& dataSetId);
    ZCalcParser* GetCalcParserObject() const { return mParser; }
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    // Read by the tests; the core never asks.
    const QList<ZUserCurveFitExpression*>& GetUserCurveFitExpressions() const { return mUserCurveFitExpressions; }
    // Number of aliases entered, negative when a name was already taken by another symbol.
    int AddFunctionAliases(ZCalcParserLib::IImportRepository* repository);
    int RemoveFunctionAliases(ZCalcParserLib::IImportRepository* repository);
    void AddFunctionSymbolsForOtherLocales(bool includeLegacy);
    void RemoveFunctionSymbolsForOtherLocales(bool includeLegacy);

private:
    // Handed-out user curve-fit models outlive a parser: they let go of it and rebuild on the next one.
    void DetachUserCurveFitExpressions();
    void AttachUserCurveFitExpressions();
    void FreeSandboxContainer();

    static ZCalcManager* sInstance;

    ZCalcParser* mParser = nullptr;
    ZCalcScopeContainer* mGlobalContainer = nullptr;
    ZCalcScopeContainer* mCalculationContainer = nullptr;
    ZCalcScopeContainer* mSmoothingContainer = nullptr;
    ZCalcScopeContainer* mSandboxContainer = nullptr;
    ZCalcParserLib::ScopeType mSandboxTargetScope = ZCalcParserLib::ScopeType(-1);
    ZCalcParserLib::ScopeType mSavedCurrentScope = ZCalcParserLib::ScopeType(-1);
    QList<ZUserCurveFitExpression*> mUserCurveFitExpressions;
    QMap<int, QString> mResourceStrings;
    bool mAllowForeignFunctions = false;
    QList<ZCalcParserLib::IImportRepository*> mImportRepositories;
    // The aliases each repository entered into the current parser.
    QMap<ZCalcParserLib::IImportRepository*, QList<ZCalcParserLib::FunctionAlias>> mEnteredFunctionAliases;
    ZCalcFunctionInfo mFunctionInfo;
};
