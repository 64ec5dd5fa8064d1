#include "Symbols/ZCalcDataSourceManager.h"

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
