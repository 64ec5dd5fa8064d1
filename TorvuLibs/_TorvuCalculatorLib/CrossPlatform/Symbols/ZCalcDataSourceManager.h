#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Language/ZCalcParserLib.h"
#include "Symbols/ZCalcSymbolContainer.h"

#include <QList>

class ZCalcParser;

namespace ZData {
class IDataInfo;
class ZDataSetNameChangedEventArgs;
} // namespace ZData

// A scope container's interest in the renaming of one data set.
struct DataSetNameChangeMonitor
{
    ExperimentUID mDataSourceID;
    ExperimentUID mDataSetID;
    int mCount = 0;
};

// The calculator symbols of the repository's data sources, entered under their
// bracketed names in the data-source scope.
class ZCalcDataSourceManager : public ZEventHandlerHost
{
public:
    explicit ZCalcDataSourceManager(ZCalcParser* parser);
    ~ZCalcDataSourceManager() override;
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

    // Reference-counted subscriptions to the name changes of single data sets.
    int FindDataSetNameChangeMonitor(const ExperimentUID& sourceID, const ExperimentUID& dataSetID) const;
    void IncrementDataSetNameChangeMonitor(const ExperimentUID& sourceID, const ExperimentUID& dataSetID);
    bool DecrementDataSetNameChangeMonitor(const ExperimentUID& sourceID, const ExperimentUID& dataSetID);
    void ClearDataSetNameChangeMonitors();
    void OnDataSetNameChanged(ZData::IDataInfo& info, ZData::ZDataSetNameChangedEventArgs& args);
    const QList<DataSetNameChangeMonitor>& GetDataSetNameChangeMonitors() const { return mDataSetNameChangeMonitors; }

private:
    ZCalcParser* mParser;
    ZCalcSymbolContainer mSymbolContainer;
    QHash<ExperimentUID, symbol*> mMappedSymbols;
    // Dropped symbols stay alive until the manager goes: trees of other scopes may still point at them.
    QList<symbol*> mRetiredSymbols;
    QList<DataSetNameChangeMonitor> mDataSetNameChangeMonitors;
};
