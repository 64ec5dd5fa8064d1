// The data-source manager's side of removals: recoverable ones keep the symbol for the recovery,
// removals for good and replaced records retire it.
#include "Symbols/ZCalcDataSourceManager.h"

#include "Repository/IRepository.h"
#include "Sources/IDataSource.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Language/ZCalcParser.h"

using namespace ZCalcParserLib;

bool ZCalcDataSourceManager::IsEntered(const symbol* s) const
{
    return s && s->name && mSymbolContainer.Lookup(s->name) == s;
}

void ZCalcDataSourceManager::RetireSymbol(symbol* s)
{
    if (!s)
        return;
    if (s->link && s->link->link == s)
        s->link->link = nullptr;
    s->link = nullptr;
    if (IsEntered(s))
        mSymbolContainer.RemoveSymbol(s);
    for (auto it = mMappedSymbols.begin(); it != mMappedSymbols.end();)
        it = it.value() == s ? mMappedSymbols.erase(it) : std::next(it);
    mDeletedSymbols.removeAll(s);
    mObsoleteSymbols.AddSymbol(s);
}

void ZCalcDataSourceManager::OnDataSourceRemoved(ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs& args)
{
    ZData::IDataSource* source = args.mSource;
    if (!source)
        return;
    const ExperimentUID id = source->GetID();
    bool detached = false;
    symbol* s = RemoveDataSourceSymbol(id, source->GetQualifiedLongName(), detached);
    RemoveDataSourceEventHandlers(source);
    if (!s)
        return;
    if (!(s->dataSourceId == id)) {
        RetireSymbol(s);
        return;
    }
    if (ZCalcContainerManager* containers = mParser ? mParser->GetContainerManager() : nullptr)
        containers->OnDataSourceInvalidated(s, args.mRecoverable);
    if (args.mRecoverable) {
        if (detached)
            RetireSymbol(s);
        else
            AddDeletedSymbol(s);
        return;
    }
    RetireSymbol(s);
}

symbol* ZCalcDataSourceManager::RemoveDataSourceSymbol(const ExperimentUID& id, bool& detached)
{
    symbol* mapped = mMappedSymbols.take(id);
    symbol* removed = mSymbolContainer.RemoveSymbol(id);
    detached = false;
    if (mapped && mapped->name) {
        if (!removed && mSymbolContainer.Lookup(mapped->name)) {
            detached = true;
            return mapped;
        }
        // Another source of the same name takes the name over.
        if (!mSymbolContainer.Lookup(mapped->name))
            for (auto it = mMappedSymbols.constBegin(); it != mMappedSymbols.constEnd(); ++it)
                if (it.value() && it.value()->name && qstrcmp(it.value()->name, mapped->name) == 0) {
                    mSymbolContainer.AddSymbol(it.value());
                    break;
                }
        if (removed && removed != mapped)
            RetireSymbol(mapped);
    }
    if (removed)
        return removed;
    detached = true;
    return mapped;
}

symbol* ZCalcDataSourceManager::RemoveDataSourceSymbol(const ExperimentUID& id, const QString& name, bool& detached)
{
    if (symbol* s = RemoveDataSourceSymbol(id, detached))
        return s;
    const QByteArray bracketed = BracketedName(name);
    symbol* named = mSymbolContainer.Lookup(bracketed.constData());
    if (!named)
        return nullptr;
    if (named->dataSourceId == id)
        return mSymbolContainer.RemoveSymbol(bracketed.constData());
    if (symbol* deleted = RemoveDeletedSymbol(bracketed, id))
        RetireSymbol(deleted);
    return nullptr;
}

void ZCalcDataSourceManager::AddDeletedSymbol(symbol* s)
{
    if (!s)
        return;
    for (symbol* deleted : mDeletedSymbols)
        if (deleted == s
            || (deleted->dataSourceId == s->dataSourceId && qstrcmp(deleted->name, s->name) == 0)) {
            // One record per source is kept; a second one is retired rather than lost.
            if (deleted != s)
                RetireSymbol(s);
            return;
        }
    mDeletedSymbols.append(s);
}

symbol* ZCalcDataSourceManager::RemoveDeletedSymbol(const QByteArray& name, const ExperimentUID& id)
{
    for (int i = 0; i < mDeletedSymbols.size(); ++i) {
        symbol* s = mDeletedSymbols.at(i);
        if (s->dataSourceId == id && s->name && name == s->name)
            return mDeletedSymbols.takeAt(i);
    }
    return nullptr;
}

void ZCalcDataSourceManager::ClearDeletedSymbols(bool destroy)
{
    if (destroy)
        for (symbol* s : mDeletedSymbols)
            ZCalcSymbolContainer::DestroySymbol(s);
    mDeletedSymbols.clear();
}

void ZCalcDataSourceManager::RemoveMappedSymbols()
{
    const QList<symbol*> mapped = mMappedSymbols.values();
    mMappedSymbols.clear();
    QList<symbol*> freed;
    for (symbol* s : mapped)
        if (s && !freed.contains(s) && !IsEntered(s) && !mObsoleteSymbols.ContainsSymbol(s)
            && !mDeletedSymbols.contains(s)) {
            freed.append(s);
            ZCalcSymbolContainer::DestroySymbol(s);
        }
}

void ZCalcDataSourceManager::RemoveAllDataSources()
{
    QList<symbol*> symbols;
    for (symbol* s = mSymbolContainer.NextSymbol(nullptr); s; s = mSymbolContainer.NextSymbol(s))
        symbols.append(s);
    ZCalcContainerManager* containers = mParser ? mParser->GetContainerManager() : nullptr;
    for (symbol* s : symbols) {
        if (mMappedSymbols.value(s->dataSourceId) == s)
            mMappedSymbols.remove(s->dataSourceId);
        RemoveDataSourceEventHandlers(s->dataSourceId);
        if (containers)
            containers->OnSymbolToBeEradicated(s);
        RetireSymbol(s);
    }
    // The free records of same-named sources go the same way.
    const QList<symbol*> mapped = mMappedSymbols.values();
    for (symbol* s : mapped) {
        RemoveDataSourceEventHandlers(s->dataSourceId);
        RetireSymbol(s);
    }
    mMappedSymbols.clear();
}

void ZCalcDataSourceManager::RefreshDataSourceSymbols()
{
    RemoveAllDataSources();
    AddExistingMeasurements();
}
