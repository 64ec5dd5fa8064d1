#pragma once

#include "Language/ZCalcParserLib.h"
#include "Symbols/ZCalcSymbolArray.h"

#include <QList>

class IDiagramScene;
class ZCalcSymbolContainer;

// A snapshot of which symbol of a scope depends on which others, directly and
// through chains of definitions.
class ZCalcSymbolDependencyMap
{
public:
    struct ZCalcSymbolDependencyElement
    {
        ZCalcSymbolDependencyElement() = default;
        // A copy carries no evaluation request.
        ZCalcSymbolDependencyElement(const ZCalcSymbolDependencyElement& other)
            : mSymbol(other.mSymbol), mDirectDependencies(other.mDirectDependencies),
              mIndirectDependencies(other.mIndirectDependencies), mCircular(other.mCircular)
        {
        }
        ZCalcSymbolDependencyElement& operator=(const ZCalcSymbolDependencyElement& other)
        {
            mSymbol = other.mSymbol;
            mDirectDependencies = other.mDirectDependencies;
            mIndirectDependencies = other.mIndirectDependencies;
            mRequestsEvaluation = false;
            mCircular = other.mCircular;
            return *this;
        }

        symbol* mSymbol = nullptr;
        ZCalcSymbolArray mDirectDependencies;
        ZCalcSymbolArray mIndirectDependencies;
        bool mRequestsEvaluation = false;
        bool mCircular = false;
    };

    ZCalcSymbolDependencyMap() = default;
    ZCalcSymbolDependencyMap(ZCalcSymbolContainer* container, bool excludeCircular);

    void AddDependencies(ZCalcSymbolContainer* container, bool excludeCircular);
    void AddDependency(symbol* sym, bool excludeCircular);
    bool ContainsDependency(symbol* sym, bool markRequest);
    // Offered with the map's interface; nothing here asks for it yet.
    void ClearDependencies() { mElements.clear(); }
    int GetDependencyCount() const { return mElements.size(); }
    symbol* GetDependencySymbol(int index) const;
    bool SymbolRequestsEvaluation(int index) const;
    // Read by the tests; the core never asks.
    const ZCalcSymbolDependencyElement* GetElement(int index) const;

    bool OwnsDependencyOnSymbol(int index, symbol* sym, bool& alsoOthers) const;
    bool OwnsDependenciesInSymbolArray(int index, const ZCalcSymbolArray& symbols, bool& alsoOutside) const;
    bool OwnsDependenciesInSymbolArray(symbol* sym, const ZCalcSymbolArray& symbols, bool& alsoOutside) const;
    bool HasDependentSymbol(symbol* sym) const;
    bool FindDependentSymbols(symbol* sym, ZCalcSymbolArray& out, int& count) const;
    bool ReorderSymbolsByDependencies(const ZCalcSymbolArray& done, const ZCalcSymbolArray& candidates,
                                      ZCalcSymbolArray& out, int& count) const;
    // No diagram view exists here: it does nothing and nothing calls it.
    void ShowDependencyMapDiagram(IDiagramScene*) {}

private:
    int IndexOf(symbol* sym) const;
    static void Expand(symbol* sym, const ZCalcSymbolArray& direct, ZCalcSymbolArray& indirect);

    QList<ZCalcSymbolDependencyElement> mElements;
};
