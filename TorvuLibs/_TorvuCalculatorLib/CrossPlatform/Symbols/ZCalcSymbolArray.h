#pragma once

#include "Language/ZCalcParserLib.h"

#include <QHash>
#include <QList>

// An ordered set of symbol pointers; it owns none of them. A long array keeps
// a count of each symbol beside the list, so that asking whether it holds one
// does not walk the list.
class ZCalcSymbolArray
{
public:
    ZCalcSymbolArray() = default;
    ZCalcSymbolArray(const ZCalcSymbolArray& other);
    ZCalcSymbolArray& operator=(const ZCalcSymbolArray& other);

    bool AddSymbol(symbol* sym);
    bool PrependSymbol(symbol* sym);
    bool ReplaceSymbol(symbol* old, symbol* replacement);
    bool ContainsSymbol(symbol* sym) const { return mIndexed ? mCounts.contains(sym) : mSymbols.contains(sym); }
    bool RemoveSymbol(symbol* sym);
    bool RemoveNamedSymbol(const char* name);
    bool RemoveSymbols(int start, int count);
    int GetSymbolCount() const { return mSymbols.size(); }
    bool IsEmpty() const { return mSymbols.isEmpty(); }
    symbol* operator[](int index) const;
    symbol* FindSymbolByType(ZCalcParserLib::SymbolType type) const;
    bool MatchesSymbolList(const symlist* list) const;
    void ClearSymbols();
    void DeleteAllSymbols();
    symlist* GenerateSymbolList() const;

private:
    // From this length on the counts are kept.
    static constexpr int kIndexedFrom = 64;
    // The list gained (delta 1) or lost (-1) one entry of sym.
    void Count(symbol* sym, int delta);

    QList<symbol*> mSymbols;
    QHash<symbol*, int> mCounts;
    bool mIndexed = false;
};
