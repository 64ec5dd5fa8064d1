#include "Model/ZCalcScopeContainer.h"

#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcSymbolContainer.h"

using namespace ZCalcParserLib;

ZCalcScopeContainer::ZCalcScopeContainer(ScopeType scope, bool createsDataSources)
    : mScopeType(scope), mSymbols(new ZCalcSymbolContainer), mCreatesDataSources(createsDataSources)
{
}

ZCalcScopeContainer::~ZCalcScopeContainer() { delete mSymbols; }

symbol* ZCalcScopeContainer::LookupSymbol(const char* name) { return mSymbols ? mSymbols->Lookup(name) : nullptr; }

int ZCalcScopeContainer::NumSymbols() { return mSymbols ? mSymbols->GetNumSymbols() : 0; }

symbol* ZCalcScopeContainer::AddNewSymbol(const char* name)
{
    if (!mSymbols || !name)
        return nullptr;
    bool created = false;
    symbol* s = mSymbols->Lookup(name, true, created);
    if (s && created)
        s->scope = mScopeType;
    return s;
}

bool ZCalcScopeContainer::EnumerateSymbols(QStringList& names)
{
    bool any = false;
    for (symbol* s = mSymbols ? mSymbols->NextSymbol(nullptr) : nullptr; s; s = mSymbols->NextSymbol(s)) {
        names.append(QString::fromUtf8(s->name));
        any = true;
    }
    return any;
}

void ZCalcScopeContainer::InitializeSymbols(SymbolType type, double value)
{
    for (symbol* s = mSymbols ? mSymbols->NextSymbol(nullptr) : nullptr; s; s = mSymbols->NextSymbol(s)) {
        s->type = type;
        s->value = value;
    }
}
