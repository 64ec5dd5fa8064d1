#pragma once

#include "Language/ZCalcParserLib.h"

#include <QByteArray>
#include <QList>

class ZCalcDataSourceManager;
class ZCalcParser;
class ZCalcScopeContainer;

// The scope containers of one parser and the search of names through the scopes.
class ZCalcContainerManager
{
public:
    explicit ZCalcContainerManager(ZCalcParser* parser);
    ~ZCalcContainerManager();
    ZCalcContainerManager(const ZCalcContainerManager&) = delete;
    ZCalcContainerManager& operator=(const ZCalcContainerManager&) = delete;

    ZCalcScopeContainer* GetCalculationContainer(ZCalcParserLib::ScopeType scope) const;
    void SetCalculationContainer(ZCalcScopeContainer* container);
    void UnassignCalculationContainer(ZCalcParserLib::ScopeType scope);
    ZCalcScopeContainer* CreateCalculationContainer(ZCalcParserLib::ScopeType scope, bool createsDataSources);
    void FreeCalculationContainer(ZCalcParserLib::ScopeType scope);

    symbol* FindSymbol(const char* name, ZCalcParserLib::ScopeType scope) const;
    symbol* AddSymbol(const char* name, ZCalcParserLib::ScopeType scope);
    void ReportAllSymbols() {}

    symbol* FindExperimentalConstant(const char* name) const;
    symbol* FindMeasurement(const char* name) const;
    symbol* FindAsMeasurement(const char* name) const;
    symbol* FindDataSource(const ExperimentUID& id) const;
    int FindMeasurementUnitID(const symbol* s, const char* unitName) const;
    int FindMeasurementDefaultUnitID(const symbol* s) const;
    ExperimentUID FindMeasurementRunID(const symbol* s, const char* runName) const;
    // The symbol type follows the repository's type of the data source.
    bool AddDataMeasurement(const QByteArray& name, const ExperimentUID& id);
    bool AddDataMeasurement(const QByteArray& name, const ExperimentUID& id, ZCalcParserLib::SymbolType type);

    ZCalcDataSourceManager* GetDataSourceManager() const { return mDataSourceManager; }

    // A container of the given scope is about to be freed: the scopes that see its symbols drop them.
    void OnSymbolToBeInvalidated(symbol* s, ZCalcParserLib::ScopeType scope);
    // A data-source symbol's changes, told to the containers that can see its linked symbol.
    void OnDataSourceInvalidated(symbol* s, bool keep);
    void OnSymbolToBeEradicated(symbol* s);
    void OnDataSourceRecovered(symbol* s);

private:
    ZCalcScopeContainer** Slot(ZCalcParserLib::ScopeType scope);
    QList<ZCalcScopeContainer*> OutwardContainers(const symbol* s) const;

    ZCalcParser* mParser;
    ZCalcScopeContainer* mGlobalContainer = nullptr;
    ZCalcScopeContainer* mCalculationContainer = nullptr;
    ZCalcScopeContainer* mSmoothingContainer = nullptr;
    ZCalcScopeContainer* mCurveFitContainer = nullptr;
    ZCalcScopeContainer* mSandboxContainer = nullptr;
    ZCalcDataSourceManager* mDataSourceManager;
    // Containers made here are ours until freed; installed ones stay their installer's.
    bool mOwned[6] = {false, false, false, false, false, false};
};
