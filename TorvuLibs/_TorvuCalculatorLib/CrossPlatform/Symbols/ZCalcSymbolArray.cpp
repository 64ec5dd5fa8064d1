/*
 * Keeps symbol pointers in order, and counts them in a hash once the list is 64 long, so that
 * membership is then a hash lookup. Adding, prepending and replacing ask ContainsSymbol first and
 * so bring in no duplicates; assignment appends without asking, which is why entries are counted
 * and not just marked. Changes to single entries go through Count, while clearing drops list and
 * hash together.
 */
#include "Symbols/ZCalcSymbolArray.h"

#include "Symbols/ZCalcSymbolContainer.h"

#include <cstring>

using namespace ZCalcParserLib;

ZCalcSymbolArray::ZCalcSymbolArray(const ZCalcSymbolArray& other)
    : mSymbols(other.mSymbols), mCounts(other.mCounts), mIndexed(other.mIndexed)
{
}

// Appends the other array's symbols (its users rely on that).
ZCalcSymbolArray& ZCalcSymbolArray::operator=(const ZCalcSymbolArray& other)
{
    // On self-assignment the loop would append to the very list it walks.
    if (this != &other)
        for (symbol* s : other.mSymbols) {
            mSymbols.append(s);
            Count(s, 1);
        }
    return *this;
}

void ZCalcSymbolArray::Count(symbol* sym, int delta)
{
    // Until the hash exists, callers have changed the list before this call. At 64 entries the
    // hash is built from the whole list, the new entry included, so delta must not be applied
    // again.
    if (!mIndexed) {
        if (mSymbols.size() < kIndexedFrom)
            return;
        for (symbol* s : qAsConst(mSymbols))
            ++mCounts[s];
        mIndexed = true;
        return;
    }
    int& n = mCounts[sym];
    n += delta;
    if (n <= 0)
        mCounts.remove(sym);
}

bool ZCalcSymbolArray::AddSymbol(symbol* sym)
{
    if (!ContainsSymbol(sym)) {
        mSymbols.append(sym);
        Count(sym, 1);
    }
    return true;
}

bool ZCalcSymbolArray::PrependSymbol(symbol* sym)
{
    if (!ContainsSymbol(sym)) {
        mSymbols.prepend(sym);
        Count(sym, 1);
    }
    return true;
}

bool ZCalcSymbolArray::ReplaceSymbol(symbol* old, symbol* replacement)
{
    // With the replacement already present, dropping the old symbol avoids a second entry; the
    // replacement keeps its own place.
    if (ContainsSymbol(replacement))
        return RemoveSymbol(old);
    const int i = ContainsSymbol(old) ? mSymbols.indexOf(old) : -1;
    if (i < 0)
        return false;
    mSymbols[i] = replacement;
    Count(old, -1);
    Count(replacement, 1);
    return true;
}

bool ZCalcSymbolArray::RemoveSymbol(symbol* sym)
{
    if (!ContainsSymbol(sym) || !mSymbols.removeOne(sym))
        return false;
    Count(sym, -1);
    return true;
}

bool ZCalcSymbolArray::RemoveNamedSymbol(const char* name)
{
    if (!name)
        return false;
    for (int i = 0; i < mSymbols.size(); ++i) {
        if (mSymbols[i] && mSymbols[i]->name && strcmp(mSymbols[i]->name, name) == 0) {
            symbol* removed = mSymbols.takeAt(i);
            Count(removed, -1);
            return true;
        }
    }
    return false;
}

bool ZCalcSymbolArray::RemoveSymbols(int start, int count)
{
    if (start >= 0 && count > 0 && start + count <= mSymbols.size()) {
        // Counted down before the erase, while the entries can still be read.
        if (mIndexed)
            for (int i = start; i < start + count; ++i)
                Count(mSymbols[i], -1);
        mSymbols.erase(mSymbols.begin() + start, mSymbols.begin() + start + count);
    }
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
        if (!ContainsSymbol(list->sym))
            return false;
    // Order does not matter. A list of two against an array of three can pass each membership
    // test, but ends with n at 2 and fails here.
    return n == mSymbols.size();
}

void ZCalcSymbolArray::ClearSymbols()
{
    mSymbols.clear();
    mCounts.clear();
    mIndexed = false;
}

void ZCalcSymbolArray::DeleteAllSymbols()
{
    for (int i = mSymbols.size() - 1; i >= 0; --i)
        ZCalcSymbolContainer::DestroySymbol(mSymbols[i]);
    ClearSymbols();
}

symlist* ZCalcSymbolArray::GenerateSymbolList() const
{
    symlist* head = nullptr;
    // Points at the pointer to fill next, so the order is kept and an empty array gives null
    // without a special case. The nodes are new and left to the caller.
    symlist** tail = &head;
    for (symbol* s : mSymbols) {
        *tail = new symlist{s, nullptr};
        tail = &(*tail)->next;
    }
    return head;
}
