#include "Symbols/ZCalcDataSourceManager.h"

#include "Sources/IDataMeasurement.h"
#include "Repository/IRepository.h"

using namespace ZCalcParserLib;

ZCalcDataSourceManager::ZCalcDataSourceManager(ZCalcParser* parser) : mParser(parser) {}

bool ZCalcDataSourceManager::AddDataMeasurement(const QByteArray& name, const ExperimentUID& id, SymbolType type,
                                                bool /*recovered*/)
{
    const QByteArray bracketed = "[" + name + "]";
    bool created = false;
    symbol* s = mSymbolContainer.Lookup(bracketed.constData(), true, created);
    if (!s)
        return false;
    s->type = type;
    s->scope = ScopeDataSource;
    s->value = 0.0;
    s->isDataSource = true;
    s->dataSourceId = id;
    mMappedSymbols.insert(id, s);
    return true;
}

symbol* ZCalcDataSourceManager::FindMeasurement(const char* name) const { return mSymbolContainer.Lookup(name); }

symbol* ZCalcDataSourceManager::FindExperimentalConstant(const char* name) const
{
    symbol* s = mSymbolContainer.Lookup(name);
    return (s && s->type == SymbolSingleValue) ? s : nullptr;
}

symbol* ZCalcDataSourceManager::FindDataSource(const ExperimentUID& id) const { return mMappedSymbols.value(id, nullptr); }

int ZCalcDataSourceManager::FindMeasurementUnitID(const symbol* s, const char* unitName) const
{
    if (!s || !unitName)
        return -1;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(s->dataSourceId) : nullptr;
    if (!source)
        return -1;
    QList<ZData::UnitInfo> units;
    source->GetListOfValidUnits(units);
    const QString name = QString::fromUtf8(unitName);
    for (const ZData::UnitInfo& unit : units)
        if (unit.name == name)
            return int(unit.id);
    return -1;
}

ExperimentUID ZCalcDataSourceManager::FindMeasurementRunID(const symbol* s, const char* runName) const
{
    if (!s || !runName)
        return ExperimentUID();
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(s->dataSourceId) : nullptr;
    if (!measurement)
        return ExperimentUID();
    QList<ExperimentUID> ids;
    measurement->GetDataSetIDList(ids, ZData::DataSetFilter::Enum(13));
    const QString name = QString::fromUtf8(runName);
    for (const ExperimentUID& id : ids) {
        ZData::IDataInfo* info = measurement->GetDataInfo(id);
        if (info && info->GetName() == name)
            return id;
    }
    return ExperimentUID();
}

int ZCalcDataSourceManager::FindMeasurementDefaultUnitID(const symbol* s) const
{
    if (!s)
        return -1;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(s->dataSourceId) : nullptr;
    return source ? int(source->GetDefaultUnit()) : -1;
}

bool ZCalcDataSourceManager::GetDataSetGroupNumberFromID(bool, const ExperimentUID& sourceID,
                                                         const ExperimentUID& dataSetID, int& group,
                                                         unsigned& groupNumber)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(sourceID) : nullptr;
    ZData::IDataInfo* info = measurement ? measurement->GetDataInfo(dataSetID) : nullptr;
    if (!info)
        return false;
    group = int(info->GetDataGroup());
    groupNumber = info->GetDataGroupNumber();
    return true;
}
