#pragma once

#include "Language/ZCalcParserLib.h"
#include "Symbols/ZCalcSymbolContainer.h"

class ZCalcParser;

// The calculator symbols of the repository's data sources, entered under their
// bracketed names in the data-source scope.
class ZCalcDataSourceManager
{
public:
    explicit ZCalcDataSourceManager(ZCalcParser* parser);
    ~ZCalcDataSourceManager();
    ZCalcDataSourceManager(const ZCalcDataSourceManager&) = delete;
    ZCalcDataSourceManager& operator=(const ZCalcDataSourceManager&) = delete;

    bool AddDataMeasurement(const QByteArray& name, const ExperimentUID& id, ZCalcParserLib::SymbolType type,
                            bool recovered);
    symbol* FindDataSource(const ExperimentUID& id) const;
    symbol* FindMeasurement(const char* name) const;
    symbol* FindExperimentalConstant(const char* name) const;
    int FindMeasurementUnitID(const symbol* s, const char* unitName) const;
    ExperimentUID FindMeasurementRunID(const symbol* s, const char* runName) const;
    int FindMeasurementDefaultUnitID(const symbol* s) const;
    static bool GetDataSetGroupNumberFromID(bool askImport, const ExperimentUID& sourceID,
                                            const ExperimentUID& dataSetID, int& group, unsigned& groupNumber);
    symbol* FindRepositorySymbolOfLocalSymbol(symbol* local) const;
    bool AssociateScopedSymbolWithDataSymbol(symbol* local);
    void RemoveAllDataSources();
    bool AddExistingMeasurements();
    void RefreshDataSourceSymbols();

private:
    ZCalcParser* mParser;
    ZCalcSymbolContainer mSymbolContainer;
    QHash<ExperimentUID, symbol*> mMappedSymbols;
    // Dropped symbols stay alive until the manager goes: trees of other scopes may still point at them.
    QList<symbol*> mRetiredSymbols;
};
