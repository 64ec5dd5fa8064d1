#include "Symbols/ZCalcSymbolArray.h"

#include "Symbols/ZCalcSymbolContainer.h"

#include <cstring>

using namespace ZCalcParserLib;

ZCalcSymbolArray::ZCalcSymbolArray(const ZCalcSymbolArray& other) : mSymbols(other.mSymbols) {}

ZCalcSymbolArray& ZCalcSymbolArray::operator=(const ZCalcSymbolArray& other)
{
    if (this != &other)
        mSymbols.append(other.mSymbols);
    return *this;
}

bool ZCalcSymbolArray::AddSymbol(symbol* sym)
{
    if (!mSymbols.contains(sym))
        mSymbols.append(sym);
    return true;
}

bool ZCalcSymbolArray::PrependSymbol(symbol* sym)
{
    if (!mSymbols.contains(sym))
        mSymbols.prepend(sym);
    return true;
}

bool ZCalcSymbolArray::ReplaceSymbol(symbol* old, symbol* replacement)
{
    if (mSymbols.contains(replacement))
        return RemoveSymbol(old);
    const int i = mSymbols.indexOf(old);
    if (i < 0)
        return false;
    mSymbols[i] = replacement;
    return true;
}

bool ZCalcSymbolArray::RemoveSymbol(symbol* sym) { return mSymbols.removeOne(sym); }

bool ZCalcSymbolArray::RemoveNamedSymbol(const char* name)
{
    if (!name)
        return false;
    for (int i = 0; i < mSymbols.size(); ++i) {
        if (mSymbols[i] && mSymbols[i]->name && strcmp(mSymbols[i]->name, name) == 0) {
            mSymbols.removeAt(i);
            return true;
        }
    }
    return false;
}

bool ZCalcSymbolArray::RemoveSymbols(int start, int count)
{
    if (start >= 0 && count > 0 && start + count <= mSymbols.size())
        mSymbols.erase(mSymbols.begin() + start, mSymbols.begin() + start + count);
    return false;
}

symbol* ZCalcSymbolArray::operator[](int index) const
{
    return (index < 0 || index >= mSymbols.size()) ? nullptr : mSymbols[index];
}

// Part of the symbol array's lookups; nothing looks up by type today.
symbol* ZCalcSymbolArray::FindSymbolByType(SymbolType type) const
{
    for (symbol* s : mSymbols) {
        if (!s)
            continue;
        if (type == SymbolMultiValue ? IsMultiValueData(SymbolType(s->type)) : s->type == uint32_t(type))
            return s;
    }
    return nullptr;
}

bool ZCalcSymbolArray::MatchesSymbolList(const symlist* list) const
{
    int n = 0;
    for (; list; list = list->next, ++n)
        if (!mSymbols.contains(list->sym))
            return false;
    return n == mSymbols.size();
}

void ZCalcSymbolArray::DeleteAllSymbols()
{
    for (int i = mSymbols.size() - 1; i >= 0; --i)
        ZCalcSymbolContainer::DestroySymbol(mSymbols[i]);
    mSymbols.clear();
}

symlist* ZCalcSymbolArray::GenerateSymbolList() const
{
    symlist* head = nullptr;
    symlist** tail = &head;
    for (symbol* s : mSymbols) {
        *tail = new symlist{s, nullptr};
        tail = &(*tail)->next;
    }
    return head;
}
