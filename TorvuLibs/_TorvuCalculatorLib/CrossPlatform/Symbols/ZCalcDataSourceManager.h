#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Events/ZEventHandlerHost.h"
#include "Language/ZCalcParserLib.h"
#include "Symbols/ZCalcSymbolArray.h"
#include "Symbols/ZCalcSymbolContainer.h"
#include "Units/ZUnitType.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

#include <list>

class ZCalcParser;
class ZDataValue;

namespace ZData {
class IDataInfo;
class IDataSource;
class IRepository;
class ISingleValueDataSource;
class ZDataSetNameChangedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceEventArgs;
class ZDataSourceReplacedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZNameChangedEventArgs;
class ZNumberFormatterChangedEventArgs;
class ZSingleValueChangedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

// A scope container's interest in the renaming of one data set.
struct DataSetNameChangeMonitor
{
    ExperimentUID mDataSourceID;
    ExperimentUID mDataSetID;
    int mCount = 0;
};

// The calculator symbols of the repository's data sources, entered under their
// bracketed names in the data-source scope and kept in step with the repository.
class ZCalcDataSourceManager : public ZEventHandlerHost
{
public:
    explicit ZCalcDataSourceManager(ZCalcParser* parser);
    ~ZCalcDataSourceManager() override;
    ZCalcDataSourceManager(const ZCalcDataSourceManager&) = delete;
    ZCalcDataSourceManager& operator=(const ZCalcDataSourceManager&) = delete;

    bool AddExistingMeasurements();
    void AddDataSource(ZData::IDataSource* source, bool recovered);
    bool AddDataMeasurement(const QByteArray& name, const ExperimentUID& id, ZData::IDataSource* source,
                            ZCalcParserLib::SymbolType type, bool recovered);
    // Importers register measurements the repository does not hold.
    bool AddDataMeasurement(const QByteArray& name, const ExperimentUID& id, ZCalcParserLib::SymbolType type,
                            bool recovered)
    {
        return AddDataMeasurement(name, id, nullptr, type, recovered);
    }
    bool AddSingleValueDataSource(const QByteArray& name, const ExperimentUID& id, ZData::IDataSource* source, bool,
                                  bool);
    static ZCalcParserLib::SymbolType SymbolTypeOfDataSource(ZData::DataSourceType::Enum type);
    static QByteArray BracketedName(const QString& name);

    symbol* FindDataSource(const ExperimentUID& id) const;
    symbol* FindMeasurement(const char* name) const;
    symbol* FindExperimentalConstant(const char* name) const;
    int FindMeasurementUnitID(const symbol* s, const char* unitName) const;
    ExperimentUID FindMeasurementRunID(const symbol* s, const char* runName) const;
    int FindMeasurementDefaultUnitID(const symbol* s) const;
    ZData::DataSourceType::Enum GetDataSourceType(const symbol* s) const;
    static bool GetDataSetGroupNumberFromID(bool askImport, const ExperimentUID& sourceID,
                                            const ExperimentUID& dataSetID, int& group, unsigned& groupNumber);
    static bool UnitConvertDataSourceValue(const ExperimentUID& id, ZData::UnitType::Enum unit, ZDataValue& value);
    int GetScopeOfSymbol(symbol* s) const;
    symbol* FindRepositorySymbolOfLocalSymbol(symbol* local) const;
    bool AssociateScopedSymbolWithDataSymbol(symbol* local);
    void RemoveAllDataSources();
    void RefreshDataSourceSymbols();
    void ReportSymbols(bool verbose);

    // Reference-counted subscriptions to the name changes of single data sets.
    int FindDataSetNameChangeMonitor(const ExperimentUID& sourceID, const ExperimentUID& dataSetID) const;
    void IncrementDataSetNameChangeMonitor(const ExperimentUID& sourceID, const ExperimentUID& dataSetID);
    bool DecrementDataSetNameChangeMonitor(const ExperimentUID& sourceID, const ExperimentUID& dataSetID);
    void ClearDataSetNameChangeMonitors();
    // Read by the tests; the core never asks.
    const QList<DataSetNameChangeMonitor>& GetDataSetNameChangeMonitors() const { return mDataSetNameChangeMonitors; }

    // Repository events.
    void OnDataSourceAdded(ZData::IRepository& repository, ZData::ZDataSourceEventArgs& args);
    void OnDataSourceRecovered(ZData::IRepository& repository, ZData::ZDataSourceUndeletedEventArgs& args);
    void OnDataSourceRemoved(ZData::IRepository& repository, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDataSourceReplaced(ZData::IRepository& repository, ZData::ZDataSourceReplacedEventArgs& args);
    // Data-source events.
    void OnDataNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs& args);
    void OnQualifierNameChanged(ZData::IDataSource& source);
    void OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);
    void OnDefaultNumberFormatterChanged(ZData::IDataSource& source, ZData::ZNumberFormatterChangedEventArgs& args);
    void OnDataValueChanged(ZData::ISingleValueDataSource& source, ZData::ZSingleValueChangedEventArgs& args);
    void OnDataSetNameChanged(ZData::IDataInfo& info, ZData::ZDataSetNameChangedEventArgs& args);

    // Read by the tests; the core never asks.
    int NumDeletedSymbols() const { return mDeletedSymbols.Size(); }
    int NumRetiredSymbols() const { return mObsoleteSymbols.GetSymbolCount(); }
    bool IsObsolete(symbol* s) const { return mObsoleteSymbols.ContainsSymbol(s); }

private:
    // The records of the sources deleted recoverably, in the order of their deletion, each found at once
    // by its source id (the one it had when it came).
    class DeletedSymbols
    {
    public:
        bool Contains(const symbol* s) const { return mEntries.contains(s); }
        int Size() const { return mEntries.size(); }
        const std::list<symbol*>& InOrder() const { return mOrder; }
        void Append(symbol* s);
        void Remove(symbol* s);
        // The record of that name and id, or null.
        symbol* Find(const char* name, const ExperimentUID& id) const;
        void Clear();

    private:
        struct Entry
        {
            std::list<symbol*>::iterator mPosition;
            ExperimentUID mID;
        };
        std::list<symbol*> mOrder;
        QHash<const symbol*, Entry> mEntries;
        QMultiHash<ExperimentUID, symbol*> mByID;
    };

    // A symbol leaves the manager: it may end up in a tree or a scope from now on.
    symbol* HandOut(symbol* s) const
    {
        if (s)
            mHandedOut.insert(s);
        return s;
    }
    symbol* FindRecoverOrCreateDataSourceSymbol(const QByteArray& name, const ExperimentUID& id, bool& created);
    symbol* FindLocalSymbolOfRepositorySymbol(symbol* s, ZData::IDataSource* source) const;
    void CarefullyAddMappedSymbol(const ExperimentUID& id, symbol* s);
    void LinkToLocalSymbol(symbol* s, ZData::IDataSource* source);
    void AddDataSourceEventHandlers(ZData::IDataSource* source);
    // Kept for the calculation threads, which convert units without the repository.
    static void RememberBaseUnit(const ZData::IDataSource* source);
    void RemoveDataSourceEventHandlers(ZData::IDataSource* source);
    void RemoveDataSourceEventHandlers(const ExperimentUID& id);
    symbol* RemoveDataSourceSymbol(const ExperimentUID& id, bool& detached);
    symbol* RemoveDataSourceSymbol(const ExperimentUID& id, const QString& name, bool& detached);
    void AddDeletedSymbol(symbol* s);
    symbol* RemoveDeletedSymbol(const QByteArray& name, const ExperimentUID& id);
    void ClearDeletedSymbols(bool destroy);
    void RemoveMappedSymbols();
    void HandleNameChanged(ZData::IDataSource& source, const QString& oldName);
    symbol* GetDataSourceSymbol(ZData::IDataSource& source);
    void ReplaceRepositorySymbol(symbol* oldSymbol, symbol* newSymbol);
    void ReplaceScopedSymbol(int scope, symbol* oldSymbol, symbol* newSymbol, bool copy, bool useMemento);
    // Out of use for good: out of the table, unlinked both ways. Kept until the manager goes where
    // expression trees may still point at it (it was handed out or linked); freed at once otherwise,
    // since nothing can ask for it again.
    void RetireSymbol(symbol* s);
    bool IsEntered(const symbol* s) const;
    bool IsReferencedElsewhere(const symbol* s) const;
    void ReportSymbolLine(int number, const symbol* s, bool mark) const;

    ZCalcParser* mParser;
    ZCalcSymbolContainer mSymbolContainer;
    ZCalcSymbolArray mObsoleteSymbols;
    QMap<ExperimentUID, symbol*> mMappedSymbols;
    DeletedSymbols mDeletedSymbols;
    // Every symbol that a lookup answered, a scope was given or a local symbol was linked to.
    mutable QSet<const symbol*> mHandedOut;
    QList<DataSetNameChangeMonitor> mDataSetNameChangeMonitors;
};
