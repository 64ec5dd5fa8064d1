#pragma once

#include "Model/ICalculationScopeContainer.h"

#include <QStringList>

class ZCalcParser;
class ZCalcSymbolContainer;

// The calculations and the symbol table of one calculator scope.
class ZCalcScopeContainer : public ZCalcParserLib::ICalculationScopeContainer
{
public:
    ZCalcScopeContainer(ZCalcParserLib::ScopeType scope, bool createsDataSources);
    ~ZCalcScopeContainer() override;
    ZCalcScopeContainer(const ZCalcScopeContainer&) = delete;
    ZCalcScopeContainer& operator=(const ZCalcScopeContainer&) = delete;

    ZCalcParserLib::ScopeType GetScopeType() override { return mScopeType; }
    symbol* LookupSymbol(const char* name) override;
    int NumSymbols() override;

    void SetOwner(ZCalcParser* owner) { mOwner = owner; }
    ZCalcParser* GetOwner() const { return mOwner; }
    bool CreatesDataSources() const { return mCreatesDataSources; }

    symbol* AddNewSymbol(const char* name);
    bool EnumerateSymbols(QStringList& names);
    void InitializeSymbols(ZCalcParserLib::SymbolType type, double value);
    ZCalcSymbolContainer* GetSymbolContainer() const { return mSymbols; }

private:
    ZCalcParserLib::ScopeType mScopeType;
    ZCalcParser* mOwner = nullptr;
    ZCalcSymbolContainer* mSymbols;
    bool mCreatesDataSources;
};
