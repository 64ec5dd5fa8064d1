/*
 * Empties and refills the table of data-source symbols and pairs local symbols with them. A
 * refresh moves entered symbols into mRetiredSymbols, then brings back those whose source the
 * repository still finds, so their addresses stay the same. A pair points both ways, and a
 * partner's link is cut only if it points back. Symbols left in mRetiredSymbols are freed by the
 * destructor.
 */
#include "Symbols/ZCalcDataSourceManager.h"

#include "Repository/IRepository.h"

using namespace ZCalcParserLib;

ZCalcDataSourceManager::~ZCalcDataSourceManager()
{
    ClearDataSetNameChangeMonitors();
    // Local symbols may outlive this table; they must not keep pointing into it.
    QList<symbol*> all = mRetiredSymbols + mMappedSymbols.values();
    for (symbol* s : all)
        if (s && s->link && s->link->link == s) {
            s->link->link = nullptr;
            s->link = nullptr;
        }
    for (symbol* s : mRetiredSymbols)
        ZCalcSymbolContainer::DestroySymbol(s);
}

symbol* ZCalcDataSourceManager::FindRepositorySymbolOfLocalSymbol(symbol* local) const
{
    if (!local)
        return nullptr;
    if (!local->dataSourceId.isNull())
        if (symbol* mapped = mMappedSymbols.value(local->dataSourceId, nullptr))
            return mapped;
    if (!local->name)
        return nullptr;
    // A local symbol named Mass is looked up as [Mass].
    const QByteArray bracketed = "[" + QByteArray(local->name) + "]";
    return mSymbolContainer.Lookup(bracketed.constData());
}

bool ZCalcDataSourceManager::AssociateScopedSymbolWithDataSymbol(symbol* local)
{
    symbol* data = FindRepositorySymbolOfLocalSymbol(local);
    if (!data || data == local)
        return false;
    // The former local partner would otherwise still point at a data symbol that is now paired
    // elsewhere.
    if (data->link && data->link != local && data->link->link == data)
        data->link->link = nullptr;
    local->link = data;
    data->link = local;
    return true;
}

void ZCalcDataSourceManager::RemoveAllDataSources()
{
    for (symbol* s : mMappedSymbols) {
        if (s->link && s->link->link == s)
            s->link->link = nullptr;
        s->link = nullptr;
        // A symbol that was replaced under its name already belongs to the table's replaced list.
        if (s->name && mSymbolContainer.Lookup(s->name) == s && mSymbolContainer.RemoveSymbol(s) == s
            && !mRetiredSymbols.contains(s))
            mRetiredSymbols.append(s);
    }
    mMappedSymbols.clear();
}

bool ZCalcDataSourceManager::AddExistingMeasurements()
{
    // The repository offers no listing of its sources yet: the symbols it still knows come back as they were.
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return true;
    for (auto it = mRetiredSymbols.begin(); it != mRetiredSymbols.end();) {
        symbol* s = *it;
        if (!s->dataSourceId.isNull() && repository->GetDataSource(s->dataSourceId)) {
            mSymbolContainer.AddSymbol(s);
            mMappedSymbols.insert(s->dataSourceId, s);
            it = mRetiredSymbols.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

void ZCalcDataSourceManager::RefreshDataSourceSymbols()
{
    // Removal comes first because AddExistingMeasurements draws on the list it fills.
    RemoveAllDataSources();
    AddExistingMeasurements();
}
