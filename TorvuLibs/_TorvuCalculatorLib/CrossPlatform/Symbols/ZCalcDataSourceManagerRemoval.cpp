// The data-source manager's side of removals: recoverable ones keep the symbol for the recovery,
// removals for good and replaced records retire it.
#include "Symbols/ZCalcDataSourceManager.h"

#include "Repository/IRepository.h"
#include "Sources/IDataSource.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Language/ZCalcParser.h"

using namespace ZCalcParserLib;

// A matching name is not enough: sources of the same name have free records outside the table.
bool ZCalcDataSourceManager::IsEntered(const symbol* s) const
{
    return s && s->name && mSymbolContainer.Lookup(s->name) == s;
}

// Unhooks the symbol from the table, the ID map and the deleted list, then destroys it, or keeps
// it in mObsoleteSymbols if a link or mHandedOut shows that others may still hold it. Callers must
// not use the pointer afterwards.
void ZCalcDataSourceManager::RetireSymbol(symbol* s)
{
    if (!s)
        return;
    // Read before the link is cut below, which would hide it.
    const bool reachable = s->link || mHandedOut.contains(s);
    if (s->link && s->link->link == s)
        s->link->link = nullptr;
    s->link = nullptr;
    if (IsEntered(s))
        mSymbolContainer.RemoveSymbol(s);
    for (auto it = mMappedSymbols.begin(); it != mMappedSymbols.end();)
        it = it.value() == s ? mMappedSymbols.erase(it) : std::next(it);
    mDeletedSymbols.Remove(s);
    if (reachable) {
        mObsoleteSymbols.AddSymbol(s);
        return;
    }
    ZCalcSymbolContainer::DestroySymbol(s);
}

void ZCalcDataSourceManager::DeletedSymbols::Append(symbol* s)
{
    if (!s || mEntries.contains(s))
        return;
    mOrder.push_back(s);
    // The ID is stored with the entry, so Remove finds the right mByID pair even if the symbol's
    // own ID has changed since.
    mEntries.insert(s, Entry{std::prev(mOrder.end()), s->dataSourceId});
    mByID.insert(s->dataSourceId, s);
}

void ZCalcDataSourceManager::DeletedSymbols::Remove(symbol* s)
{
    // A null symbol is never entered, so RemoveDeletedSymbol may pass on the result of a failed
    // Find.
    auto it = mEntries.find(s);
    if (it == mEntries.end())
        return;
    mOrder.erase(it->mPosition);
    mByID.remove(it->mID, s);
    mEntries.erase(it);
}

symbol* ZCalcDataSourceManager::DeletedSymbols::Find(const char* name, const ExperimentUID& id) const
{
    if (!name)
        return nullptr;
    // Several deleted symbols can share an ID; entries of equal ID follow one another, and the
    // name picks among them.
    for (auto it = mByID.constFind(id); it != mByID.constEnd() && it.key() == id; ++it)
        if (it.value()->name && qstrcmp(it.value()->name, name) == 0)
            return it.value();
    return nullptr;
}

void ZCalcDataSourceManager::DeletedSymbols::Clear()
{
    mOrder.clear();
    mEntries.clear();
    mByID.clear();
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
    // The containers are told first, since retiring may destroy the symbol.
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

// Takes the source's record out of the map and the table; detached is set when the result did not
// come from the table. Suppose sources 1 and 2 are both named [A] and 1 is entered: removing 2
// returns its free record as detached, while removing 1 returns the entered record and enters 2's
// under [A].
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
    // The name belongs to another source, which must stay entered; only a deleted record of this
    // source under that name is retired.
    if (symbol* deleted = RemoveDeletedSymbol(bracketed, id))
        RetireSymbol(deleted);
    return nullptr;
}

void ZCalcDataSourceManager::AddDeletedSymbol(symbol* s)
{
    if (!s || mDeletedSymbols.Contains(s))
        return;
    // One record per source is kept; a second one is retired rather than lost.
    if (s->name && mDeletedSymbols.Find(s->name, s->dataSourceId)) {
        RetireSymbol(s);
        return;
    }
    mDeletedSymbols.Append(s);
}

symbol* ZCalcDataSourceManager::RemoveDeletedSymbol(const QByteArray& name, const ExperimentUID& id)
{
    symbol* s = mDeletedSymbols.Find(name.constData(), id);
    mDeletedSymbols.Remove(s);
    return s;
}

void ZCalcDataSourceManager::ClearDeletedSymbols(bool destroy)
{
    // Without destroy the symbols are merely forgotten, and the caller has to see to their memory.
    if (destroy)
        for (symbol* s : mDeletedSymbols.InOrder())
            ZCalcSymbolContainer::DestroySymbol(s);
    mDeletedSymbols.Clear();
}

void ZCalcDataSourceManager::RemoveMappedSymbols()
{
    const QList<symbol*> mapped = mMappedSymbols.values();
    mMappedSymbols.clear();
    QSet<symbol*> freed;
    // Destroys only mapped symbols that the table, mObsoleteSymbols and mDeletedSymbols do not
    // hold. The freed set is asked before IsEntered reads the symbol, as one symbol may be mapped
    // under two IDs.
    for (symbol* s : mapped)
        if (s && !freed.contains(s) && !IsEntered(s) && !mObsoleteSymbols.ContainsSymbol(s)
            && !mDeletedSymbols.Contains(s)) {
            freed.insert(s);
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
        // The map may lead from this ID to a free record instead; that one is left for the second
        // loop.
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
