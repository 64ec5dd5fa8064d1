// Import repositories: outside providers of data sources and of other names for the calculator's functions.
#include "Model/ZCalcManager.h"

#include "Language/ZCalcParser.h"
#include "Symbols/ZCalcContainerManager.h"

using namespace ZCalcParserLib;

void ZCalcManager::RegisterImportRepository(IImportRepository* repository)
{
    if (!repository || mImportRepositories.contains(repository))
        return;
    mImportRepositories.append(repository);
    AddFunctionAliases(repository);
}

void ZCalcManager::UnregisterImportRepository(IImportRepository* repository)
{
    if (!repository || !mImportRepositories.contains(repository))
        return;
    mImportRepositories.removeAll(repository);
    RemoveFunctionAliases(repository);
}

int ZCalcManager::AddFunctionAliases(IImportRepository* repository)
{
    QList<FunctionAlias> aliases;
    if (!repository || !mParser || !repository->GetFunctionAliases(aliases))
        return 0;
    ZCalcContainerManager* containers = mParser->GetContainerManager();
    int sign = 1;
    int added = 0;
    for (const FunctionAlias& alias : aliases) {
        const QByteArray name = alias.name.toUtf8();
        symbol* existing = mParser->LookupFunction(name.constData());
        // A disabled function is no function to the lookup, yet its entry must not be overwritten; and a name
        // the current scope already uses (a variable, a constant) would be hidden behind the alias.
        if (!existing)
            existing = mParser->FindFunctionEntry(name.constData());
        if (!existing && containers)
            existing = containers->FindSymbol(name.constData(), mParser->GetCurrentScope());
        if (existing) {
            if (existing->type != SymbolFunction || existing->funcType != uint32_t(alias.funcType))
                sign = -1;
            continue;
        }
        if (mParser->AddFunction(name.constData(), alias.funcType, mFunctionInfo.GetFunctionArgCount(alias.funcType),
                                 alias.languageId)) {
            ++added;
            mEnteredFunctionAliases[repository].append(alias);
        }
    }
    return sign * added;
}

int ZCalcManager::RemoveFunctionAliases(IImportRepository* repository)
{
    // Only what this registration entered goes: an alias that repeats a standard name must not take the
    // standard function with it.
    const QList<FunctionAlias> entered = mEnteredFunctionAliases.take(repository);
    if (!mParser)
        return 0;
    int removed = 0;
    for (const FunctionAlias& alias : entered)
        removed += mParser->RemoveFunction(alias.name.toUtf8().constData(), alias.funcType) ? 1 : 0;
    return removed;
}

bool ZCalcManager::GetImportRepositoryDataSourceInfo(const ExperimentUID& id, ZData::DataSourceType::Enum& type,
                                                     int& count, bool& tracksRuns)
{
    for (IImportRepository* repository : qAsConst(mImportRepositories)) {
        if (!repository->GetDataSourceType(id, type))
            continue;
        // The claim decides; the set count is the importer's best knowledge.
        repository->GetNumDataSourceSets(id, count, tracksRuns);
        return true;
    }
    return false;
}

bool ZCalcManager::GetDelayComputation(const ExperimentUID& id) const
{
    for (IImportRepository* repository : mImportRepositories)
        if (repository->DelayComputation(id))
            return true;
    return false;
}
