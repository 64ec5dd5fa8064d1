#pragma once

#include "Language/ZCalcParserLib.h"

#include <QList>

// An ordered set of symbol pointers; it owns none of them.
class ZCalcSymbolArray
{
public:
    ZCalcSymbolArray() = default;
    ZCalcSymbolArray(const ZCalcSymbolArray& other);
    ZCalcSymbolArray& operator=(const ZCalcSymbolArray& other);

    bool AddSymbol(symbol* sym);
    bool PrependSymbol(symbol* sym);
    bool ReplaceSymbol(symbol* old, symbol* replacement);
    bool ContainsSymbol(symbol* sym) const { return mSymbols.contains(sym); }
    bool RemoveSymbol(symbol* sym);
    bool RemoveNamedSymbol(const char* name);
    bool RemoveSymbols(int start, int count);
    int GetSymbolCount() const { return mSymbols.size(); }
    bool IsEmpty() const { return mSymbols.isEmpty(); }
    symbol* operator[](int index) const;
    symbol* FindSymbolByType(ZCalcParserLib::SymbolType type) const;
    bool MatchesSymbolList(const symlist* list) const;
    void ClearSymbols() { mSymbols.clear(); }
    void DeleteAllSymbols();
    symlist* GenerateSymbolList() const;

private:
    QList<symbol*> mSymbols;
};
