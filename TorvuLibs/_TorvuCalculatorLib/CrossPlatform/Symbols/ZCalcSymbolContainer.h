#pragma once

#include "Language/ZCalcParserLib.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// The symbol table of one scope; it owns its symbols.
class ZCalcSymbolContainer
{
public:
    ZCalcSymbolContainer() = default;
    ~ZCalcSymbolContainer();
    ZCalcSymbolContainer(const ZCalcSymbolContainer&) = delete;
    ZCalcSymbolContainer& operator=(const ZCalcSymbolContainer&) = delete;

    int GetNumSymbols() const { return mSymbolHash.size(); }
    symbol* Lookup(const char* name) const;
    symbol* Lookup(const char* name, bool create, bool& created);
    symbol* Lookup(const ExperimentUID& dataSourceId) const;
    symbol* LookupPartial(const char* name);

    static symbol* CreateSymbol(const char* name);
    static void PrepareSymbol(symbol* sym, const char* name);
    // Enters the symbol under its name. A symbol it replaces stays alive (trees may
    // still point at it) until the table is cleared.
    symbol* AddSymbol(symbol* sym);
    symbol* RemoveSymbol(const char* name);
    symbol* RemoveSymbol(symbol* sym);
    symbol* RemoveSymbol(const ExperimentUID& dataSourceId);
    static void DestroySymbol(symbol* sym);
    void DeleteSymbol(symbol* sym, bool force);
    static void FreeSymbolData(symbol* sym);
    // Points a local symbol and its data-source symbol at each other (b null:
    // a links to nothing). A symbol either one was linked with lets go of it:
    // freeing a symbol clears only its partner's link, so a link left behind
    // would outlive its target.
    static void LinkSymbols(symbol* a, symbol* b);
    void ClearSymbols();

    void GetSymbolDataSourceIDs(QList<ExperimentUID>& ids) const;
    symbol* NextSymbol(symbol* previous);
    unsigned ListSymbols(unsigned max);

    static char* GetConvertedSymbol(const char* written, ZCalcParserLib::DelimiterUse& use);

private:
    using Table = QHash<QByteArray, symbol*>;
    Table mSymbolHash;
    Table mCursorSnapshot;
    Table::const_iterator mCursorNext;
    Table::const_iterator mCursorCurrent;
    bool mCursorValid = false;
    bool mHasCurrent = false;
    QList<symbol*> mReplacedSymbols;
};
