/*
 * Records for symbols with dependencies which symbols they use directly and which they reach
 * through others, and answers questions about order from that record. AddDependency builds one
 * element per symbol, with Expand following one symbol a step further, and the queries then read
 * mElements without changing the sets. The map must be filled before it is asked, as a symbol
 * without an element counts as having no dependencies.
 */
#include "Transactions/ZCalcSymbolDependencyMap.h"

#include "Symbols/ZCalcSymbolContainer.h"

using namespace ZCalcParserLib;

ZCalcSymbolDependencyMap::ZCalcSymbolDependencyMap(ZCalcSymbolContainer* container, bool excludeCircular)
{
    AddDependencies(container, excludeCircular);
}

void ZCalcSymbolDependencyMap::AddDependencies(ZCalcSymbolContainer* container, bool excludeCircular)
{
    if (!container)
        return;
    for (symbol* s = container->NextSymbol(nullptr); s; s = container->NextSymbol(s))
        AddDependency(s, excludeCircular);
}

int ZCalcSymbolDependencyMap::IndexOf(symbol* sym) const
{
    for (int i = 0; i < mElements.size(); ++i)
        if (mElements.at(i).mSymbol == sym)
            return i;
    return -1;
}

// Only definitions by assignment and the links of data-source symbols are followed.
void ZCalcSymbolDependencyMap::Expand(symbol* sym, const ZCalcSymbolArray& direct, ZCalcSymbolArray& indirect)
{
    if (!sym)
        return;
    if (sym->type != SymbolFunction && sym->type != SymbolUserFunction && sym->definition
        && sym->definition->nodeType == NodeAssignment) {
        // Symbols already in the direct set are left out, which keeps the direct and indirect sets
        // apart.
        for (symlist* l = sym->dependencies; l; l = l->next)
            if (l->sym && !direct.ContainsSymbol(l->sym))
                indirect.AddSymbol(l->sym);
    } else if (sym->scope == ScopeDataSource && sym->link) {
        if (!direct.ContainsSymbol(sym->link))
            indirect.AddSymbol(sym->link);
    }
}

void ZCalcSymbolDependencyMap::AddDependency(symbol* sym, bool excludeCircular)
{
    // Functions and symbols without dependencies get no element. A symbol already recorded is
    // skipped and not refreshed, so several containers can be added one after another.
    if (!sym || sym->type == SymbolFunction || sym->type == SymbolUserFunction || !sym->dependencies
        || IndexOf(sym) >= 0)
        return;
    ZCalcSymbolDependencyElement element;
    element.mSymbol = sym;
    for (symlist* l = sym->dependencies; l; l = l->next)
        if (l->sym)
            element.mDirectDependencies.AddSymbol(l->sym);
    // A symbol that uses itself is circular at once, and the expansion below is skipped.
    bool circular = element.mDirectDependencies.ContainsSymbol(sym);
    const int directCount = element.mDirectDependencies.GetSymbolCount();
    for (int i = 0; !circular && i < directCount; ++i)
        Expand(element.mDirectDependencies[i], element.mDirectDependencies, element.mIndirectDependencies);
    // The count is read again on each pass because Expand adds to the array being walked. With a =
    // b, b = c and c = a, the direct set of a is b; expanding b adds c, expanding c adds a, and
    // the next pass finds a and stops. A circular element may therefore hold an incomplete
    // indirect set.
    for (int i = 0; !circular && i < element.mIndirectDependencies.GetSymbolCount(); ++i) {
        if (element.mIndirectDependencies.ContainsSymbol(sym)) {
            circular = true;
            break;
        }
        Expand(element.mIndirectDependencies[i], element.mDirectDependencies, element.mIndirectDependencies);
    }
    if (!circular && element.mIndirectDependencies.ContainsSymbol(sym))
        circular = true;
    if (circular) {
        // An excluded circular symbol leaves no trace, so later queries treat it as unknown.
        if (excludeCircular)
            return;
        element.mCircular = true;
    }
    mElements.append(element);
}

bool ZCalcSymbolDependencyMap::ContainsDependency(symbol* sym, bool markRequest)
{
    const int at = IndexOf(sym);
    if (at < 0)
        return false;
    // The mark stays on the element and is read back through SymbolRequestsEvaluation.
    if (markRequest)
        mElements[at].mRequestsEvaluation = true;
    return true;
}

symbol* ZCalcSymbolDependencyMap::GetDependencySymbol(int index) const
{
    return index >= 0 && index < mElements.size() ? mElements.at(index).mSymbol : nullptr;
}

bool ZCalcSymbolDependencyMap::SymbolRequestsEvaluation(int index) const
{
    return index >= 0 && index < mElements.size() && mElements.at(index).mRequestsEvaluation;
}

// The pointer leads into mElements, so it should not be kept while further symbols are added. An
// index out of range gives null.
const ZCalcSymbolDependencyMap::ZCalcSymbolDependencyElement* ZCalcSymbolDependencyMap::GetElement(int index) const
{
    return index >= 0 && index < mElements.size() ? &mElements.at(index) : nullptr;
}

// alsoOthers has a meaning just when the result is true. With direct dependencies x and y, asking
// for x sets it; with x alone it stays false. An indirect hit sets it too, since a direct
// dependency must lie in between.
bool ZCalcSymbolDependencyMap::OwnsDependencyOnSymbol(int index, symbol* sym, bool& alsoOthers) const
{
    alsoOthers = false;
    if (index < 0 || index >= mElements.size())
        return false;
    const ZCalcSymbolDependencyElement& e = mElements.at(index);
    if (e.mDirectDependencies.ContainsSymbol(sym)) {
        alsoOthers = e.mDirectDependencies.GetSymbolCount() > 1;
        return true;
    }
    if (e.mDirectDependencies.IsEmpty())
        return false;
    alsoOthers = true;
    return e.mIndirectDependencies.ContainsSymbol(sym);
}

bool ZCalcSymbolDependencyMap::OwnsDependenciesInSymbolArray(int index, const ZCalcSymbolArray& symbols,
                                                             bool& alsoOutside) const
{
    alsoOutside = false;
    if (index < 0 || index >= mElements.size())
        return false;
    const ZCalcSymbolDependencyElement& e = mElements.at(index);
    int inDirect = 0;
    for (int i = 0; i < symbols.GetSymbolCount(); ++i)
        if (e.mDirectDependencies.ContainsSymbol(symbols[i]))
            ++inDirect;
    // Compares direct dependencies alone: with a and b direct and a in symbols, 1 is less than 2,
    // so something outside remains. This relies on symbols listing no symbol twice.
    alsoOutside = inDirect < e.mDirectDependencies.GetSymbolCount();
    if (inDirect > 0)
        return true;
    if (e.mIndirectDependencies.IsEmpty() || symbols.IsEmpty())
        return false;
    for (int i = 0; i < symbols.GetSymbolCount(); ++i)
        if (e.mIndirectDependencies.ContainsSymbol(symbols[i]))
            return true;
    return false;
}

bool ZCalcSymbolDependencyMap::OwnsDependenciesInSymbolArray(symbol* sym, const ZCalcSymbolArray& symbols,
                                                             bool& alsoOutside) const
{
    // For a symbol without an element alsoOutside is left untouched, so callers should set it
    // first.
    const int at = IndexOf(sym);
    if (at < 0)
        return false;
    return OwnsDependenciesInSymbolArray(at, symbols, alsoOutside);
}

bool ZCalcSymbolDependencyMap::HasDependentSymbol(symbol* sym) const
{
    bool alsoOthers = false;
    for (int i = 0; i < mElements.size(); ++i)
        if (OwnsDependencyOnSymbol(i, sym, alsoOthers))
            return true;
    return false;
}

// Symbols that depend on sym alone go to the front of out and are counted; those with other
// dependencies follow. If b and d use a, and c uses a and b, visiting b, c, d gives d, b, c with
// count 2. The array is not cleared here.
bool ZCalcSymbolDependencyMap::FindDependentSymbols(symbol* sym, ZCalcSymbolArray& out, int& count) const
{
    count = 0;
    bool any = false;
    for (int i = 0; i < mElements.size(); ++i) {
        bool alsoOthers = false;
        if (!OwnsDependencyOnSymbol(i, sym, alsoOthers))
            continue;
        any = true;
        if (alsoOthers) {
            out.AddSymbol(mElements.at(i).mSymbol);
        } else {
            out.PrependSymbol(mElements.at(i).mSymbol);
            ++count;
        }
    }
    return any;
}

// Candidates whose direct dependencies are all in done go to the front and are counted, as they
// can be handled next. With a done, b using a and c using a and b, the result is b, c with count
// 1. Candidates that do not reach done are left out of the result.
bool ZCalcSymbolDependencyMap::ReorderSymbolsByDependencies(const ZCalcSymbolArray& done,
                                                            const ZCalcSymbolArray& candidates,
                                                            ZCalcSymbolArray& out, int& count) const
{
    count = 0;
    bool any = false;
    for (int i = 0; i < candidates.GetSymbolCount(); ++i) {
        symbol* c = candidates[i];
        bool alsoOutside = false;
        if (!OwnsDependenciesInSymbolArray(c, done, alsoOutside))
            continue;
        any = true;
        if (alsoOutside) {
            out.AddSymbol(c);
        } else {
            out.PrependSymbol(c);
            ++count;
        }
    }
    return any;
}
