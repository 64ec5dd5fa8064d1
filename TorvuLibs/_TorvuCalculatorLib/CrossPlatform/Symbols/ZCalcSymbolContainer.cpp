/*
 * Holds symbols by exact name in a hash, and makes, links and frees them. AddSymbol can displace a
 * namesake, which then waits in mReplacedSymbols; ClearSymbols, also run by the destructor, frees
 * both groups. Symbols taken out with RemoveSymbol pass to the caller. Freeing goes through
 * FreeSymbolData, which picks what to release by the symbol's type and cuts the link to its
 * partner. NextSymbol walks a snapshot, so entries may come and go during the walk.
 */
#include "Symbols/ZCalcSymbolContainer.h"

#include "Trees/ZCalcNodeHelper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;

ZCalcSymbolContainer::~ZCalcSymbolContainer() { ClearSymbols(); }

symbol* ZCalcSymbolContainer::Lookup(const char* name) const
{
    if (!name)
        return nullptr;
    return mSymbolHash.value(QByteArray(name), nullptr);
}

// The created flag is written only when a symbol is returned; on a null name, or a miss without
// create, it keeps the caller's value.
symbol* ZCalcSymbolContainer::Lookup(const char* name, bool create, bool& created)
{
    if (!name)
        return nullptr;
    if (symbol* s = Lookup(name)) {
        created = false;
        return s;
    }
    if (!create)
        return nullptr;
    symbol* s = CreateSymbol(name);
    mSymbolHash.insert(QByteArray(name), s);
    created = true;
    return s;
}

symbol* ZCalcSymbolContainer::Lookup(const ExperimentUID& dataSourceId) const
{
    for (auto it = mSymbolHash.constBegin(); it != mSymbolHash.constEnd(); ++it)
        if (it.value() && it.value()->dataSourceId == dataSourceId)
            return it.value();
    return nullptr;
}

symbol* ZCalcSymbolContainer::RemoveSymbol(const ExperimentUID& dataSourceId)
{
    for (auto it = mSymbolHash.begin(); it != mSymbolHash.end(); ++it) {
        if (it.value() && it.value()->dataSourceId == dataSourceId) {
            symbol* s = it.value();
            mSymbolHash.erase(it);
            return s;
        }
    }
    return nullptr;
}

void ZCalcSymbolContainer::GetSymbolDataSourceIDs(QList<ExperimentUID>& ids) const
{
    for (auto it = mSymbolHash.constBegin(); it != mSymbolHash.constEnd(); ++it)
        if (it.value() && !it.value()->dataSourceId.isNull())
            ids.append(it.value()->dataSourceId);
}

// Part of the symbol container's lookups; completion of partial names is not offered.
symbol* ZCalcSymbolContainer::LookupPartial(const char* name)
{
    if (!name || !*name)
        return nullptr;
    const size_t len = strlen(name);
    symbol* best = nullptr;
    size_t bestCount = 0;
    for (auto it = mSymbolHash.constBegin(); it != mSymbolHash.constEnd(); ++it) {
        const QByteArray& key = it.key();
        size_t k = 0;
        while (k < len && k < size_t(key.size()) && key[int(k)] == name[k])
            ++k;
        // For "Temp", the key "Ten" scores 2 and "Temperature" 4. The strict comparison keeps the
        // first of equal scores, and a key with a different first character is never chosen.
        if (k > bestCount) {
            bestCount = k;
            best = it.value();
            printf("Found a partial match with %s\n", key.constData());
        }
    }
    return best;
}

symbol* ZCalcSymbolContainer::CreateSymbol(const char* name)
{
    auto* s = new symbol();
    PrepareSymbol(s, name);
    return s;
}

// Overwrites the record without releasing what it held, so it suits fresh symbols only.
void ZCalcSymbolContainer::PrepareSymbol(symbol* s, const char* name)
{
    if (!s)
        return;
    *s = symbol();
    s->type = SymbolUndefined;
    s->scope = -1;
    s->name = name ? strdup(name) : nullptr;
}

symbol* ZCalcSymbolContainer::AddSymbol(symbol* s)
{
    if (!s || !s->name)
        return nullptr;
    const QByteArray key(s->name);
    symbol* old = mSymbolHash.value(key, nullptr);
    if (old == s)
        return s;
    // The displaced symbol is still owned here; ClearSymbols frees it later.
    if (old && !mReplacedSymbols.contains(old))
        mReplacedSymbols.append(old);
    // A symbol that comes back must leave this list, or ClearSymbols would destroy it twice.
    mReplacedSymbols.removeAll(s);
    mSymbolHash.insert(key, s);
    return s;
}

symbol* ZCalcSymbolContainer::RemoveSymbol(const char* name)
{
    if (!name)
        return nullptr;
    return mSymbolHash.take(QByteArray(name));
}

symbol* ZCalcSymbolContainer::RemoveSymbol(symbol* s)
{
    if (!s || !s->name)
        return nullptr;
    const QByteArray key(s->name);
    if (!mSymbolHash.contains(key))
        return nullptr;
    // The entry is taken by name, so the returned symbol can be a namesake of the one passed in;
    // the IsEntered test in RetireSymbol guards against that.
    return mSymbolHash.take(key);
}

void ZCalcSymbolContainer::DestroySymbol(symbol* s)
{
    if (!s)
        return;
    FreeSymbolData(s);
    delete s;
}

void ZCalcSymbolContainer::DeleteSymbol(symbol* s, bool force)
{
    if (!s)
        return;
    const bool entered = s->name && mSymbolHash.contains(QByteArray(s->name));
    if (entered) {
        symbol* inTable = mSymbolHash.take(QByteArray(s->name));
        // A namesake that holds the name goes back in. The name being entered is still enough for
        // the given symbol to be destroyed without force.
        if (inTable != s)
            mSymbolHash.insert(QByteArray(s->name), inTable);
    }
    if (entered || force) {
        mReplacedSymbols.removeAll(s);
        DestroySymbol(s);
    }
}

void ZCalcSymbolContainer::FreeSymbolData(symbol* s)
{
    if (!s)
        return;
    // A local symbol and its data-source symbol point at each other; the survivor must not dangle.
    if (s->link && s->link->link == s)
        s->link->link = nullptr;
    s->link = nullptr;
    if (s->type >= SymbolModelRange && s->type <= SymbolMeasurement) {
        ZCalcNodeHelper::DestroySymbolList(s->dependencies);
        s->dependencies = nullptr;
    } else if (s->type >= SymbolNoResult && s->type <= SymbolFitParameter) {
        // The tree of a data-source symbol is not freed here, only forgotten; CopySymbolInfo
        // shares such pointers between records.
        if (!s->isDataSource)
            ZCalcNodeHelper::DestroyCalcNode(s->definition, true);
        s->definition = nullptr;
        ZCalcNodeHelper::DestroySymbolList(s->dependencies);
        s->dependencies = nullptr;
    } else if (s->type == SymbolUserFunction) {
        ZCalcNodeHelper::DestroyCalcNode(s->definition, true);
        s->definition = nullptr;
        ZCalcNodeHelper::DestroySymbolList(s->dependencies);
        s->dependencies = nullptr;
    }
    free(s->name);
    s->name = nullptr;
    if (s->link && s->link->link == s)
        s->link->link = nullptr;
}

void ZCalcSymbolContainer::LinkSymbols(symbol* a, symbol* b)
{
    // Former partners that point back are released first. With A and X linked, linking A to B sets
    // X's link to null. Either argument may be null, which leaves the other one unlinked.
    for (symbol* s : {a, b})
        if (s && s->link && s->link != a && s->link != b && s->link->link == s)
            s->link->link = nullptr;
    if (a)
        a->link = b;
    if (b)
        b->link = a;
}

void ZCalcSymbolContainer::ClearSymbols()
{
    // Collected before the tables are emptied, so that no entry or cursor is left pointing at a
    // symbol while it is destroyed.
    const QList<symbol*> symbols = mSymbolHash.values() + mReplacedSymbols;
    mSymbolHash.clear();
    mReplacedSymbols.clear();
    mCursorSnapshot.clear();
    mCursorValid = false;
    mHasCurrent = false;
    for (symbol* s : symbols)
        DestroySymbol(s);
}

// A walk starts with null and goes on only with the symbol returned last; another pointer gives
// null. The snapshot keeps pointers, not symbols, so one removed during the walk is still returned
// and must not have been destroyed before its turn.
symbol* ZCalcSymbolContainer::NextSymbol(symbol* previous)
{
    if (!previous) {
        mCursorSnapshot = mSymbolHash;
        mCursorNext = mCursorSnapshot.constBegin();
        mCursorValid = true;
        mHasCurrent = false;
    } else if (!mCursorValid || !mHasCurrent || mCursorCurrent.value() != previous) {
        return nullptr;
    }
    if (mCursorNext == mCursorSnapshot.constEnd())
        return nullptr;
    mCursorCurrent = mCursorNext;
    ++mCursorNext;
    mHasCurrent = true;
    return mCursorCurrent.value();
}

unsigned ZCalcSymbolContainer::ListSymbols(unsigned max)
{
    if (max == 0)
        max = unsigned(mSymbolHash.size());
    printf("Inside listSymbols; find up to %u symbols\n", max);
    unsigned visited = 0, printed = 0;
    // Nameless entries count as visited too, so fewer than max lines may be printed; the return
    // value counts the printed ones.
    for (auto it = mSymbolHash.constBegin(); it != mSymbolHash.constEnd() && visited < max; ++it, ++visited) {
        symbol* s = it.value();
        if (!s || !s->name)
            continue;
        printf("%3u: %s ( stype = %u, ftype = %u, value = %f ) ref:", printed++, s->name, s->type, s->funcType,
               s->value);
        for (symlist* l = s->dependencies; l && s->type != SymbolFunction; l = l->next)
            printf("%s ", l->sym && l->sym->name ? l->sym->name : "");
        printf("\n");
    }
    return printed;
}

// Returns a newly allocated name, for the caller to free, when the written form is converted, and
// null when it is to stay as written. The delimiter use can be set in both cases.
char* ZCalcSymbolContainer::GetConvertedSymbol(const char* written, DelimiterUse& use)
{
    use = DelimiterNone;
    if (!written)
        return nullptr;
    const size_t len = strlen(written);
    if (written[0] == '"') {
        if (len < 2 || written[len - 1] != '"' || KeepDelimitersForDelimitedString(written))
            return nullptr;
        char* inner = strndup(written + 1, len - 2);
        use = NameRequiresDelimiter(inner);
        return inner;
    }
    const char* underscore = strchr(written, '_');
    if (!underscore || strchr(underscore + 1, '_')) {
        // A name such as "a b" ends here with DelimiterRequired and null; the search starts at the
        // second character, so a leading blank alone does not count.
        if (len > 1 && strchr(written + 1, ' '))
            use = DelimiterRequired;
        return nullptr;
    }
    for (const char* p = underscore + 1; *p; ++p)
        if (*p < '0' || *p > '9')
            return nullptr;
    QByteArray out(written, int(underscore - written));
    // Each digit becomes the three UTF-8 bytes of its subscript form: v_12 turns into v followed
    // by E2 82 81 for the 1 and E2 82 82 for the 2.
    for (const char* p = underscore + 1; *p; ++p) {
        out += char(0xE2);
        out += char(0x82);
        out += char(0x80 + (*p - '0'));
    }
    return strdup(out.constData());
}
