/*
 * Answers questions about the calculator's built-in functions and Greek letters from constant
 * tables, with localized names laid over them. A function is addressed either by its type or by
 * its row in the table, and the two numbers differ for much of the table, so type lookups go
 * through RowOfType first. Localized function names belong to one instance, while localized Greek
 * names sit in the shared table and are guarded by a mutex. Bad rows, types and indexes give
 * neutral answers such as null, zero or an empty string rather than an error.
 */
#include "Language/ZCalcFunctionInfo.h"

#include "Threads/ZMutex.h"

#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;

namespace {

// One row of the function table. The processing, argument and result fields hold ProcessingType
// and ArgType numbers that the getters cast back, so renumbering those enums means changing the
// rows too.
struct FunctionToken
{
    int type;
    int processing;
    int argCount;
    // Only the first argCount entries count; the rest are zero padding. For example limit has {4,
    // 4, 2, 0} with argCount 3: two number literals, then a measurement.
    int argTypes[4];
    int resultType;
    const char* token;
    // An empty string means there is no special markup form, and GetFunctionMML then falls back to
    // the token or to the caller's text.
    const char* mml;
    const char* reserved;
};

// A row's position is not its type. No type has the value 27, so factorial is row 26 with type 26,
// but not is row 27 with type 28, and each later row is one less than its type.
const FunctionToken _FunctionTokens[] = {
    {FuncAdd, 1, 2, {3, 3, 0, 0}, 3, "+", "", nullptr},
    {FuncSubtract, 1, 2, {3, 3, 0, 0}, 3, "-", "", nullptr},
    {FuncMultiply, 1, 2, {3, 3, 0, 0}, 3, "*", "", nullptr},
    {FuncDivide, 1, 2, {3, 3, 0, 0}, 3, "/", "", nullptr},
    {FuncLess, 1, 2, {3, 3, 0, 0}, 3, "<", "&lt;", nullptr},
    {FuncGreater, 1, 2, {3, 3, 0, 0}, 3, ">", "&gt;", nullptr},
    {FuncLessEqual, 1, 2, {3, 3, 0, 0}, 3, "<=", "&le;", nullptr},
    {FuncGreaterEqual, 1, 2, {3, 3, 0, 0}, 3, ">=", "&GreaterEqual;", nullptr},
    {FuncEqual, 1, 2, {3, 3, 0, 0}, 3, "==", "&equiv;", nullptr},
    {FuncNotEqual, 1, 2, {3, 3, 0, 0}, 3, "<>", "&NotEqual;", nullptr},
    {FuncPower, 1, 2, {3, 3, 0, 0}, 3, "^", "", nullptr},
    {FuncSin, 1, 1, {3, 0, 0, 0}, 3, "sin", "", nullptr},
    {FuncCos, 1, 1, {3, 0, 0, 0}, 3, "cos", "", nullptr},
    {FuncTan, 1, 1, {3, 0, 0, 0}, 3, "tan", "", nullptr},
    {FuncArcSin, 1, 1, {3, 0, 0, 0}, 3, "arcsin", "", nullptr},
    {FuncArcCos, 1, 1, {3, 0, 0, 0}, 3, "arccos", "", nullptr},
    {FuncArcTan, 1, 1, {3, 0, 0, 0}, 3, "arctan", "", nullptr},
    {FuncExp, 1, 1, {3, 0, 0, 0}, 3, "exp", "", nullptr},
    {FuncTenPower, 1, 1, {3, 0, 0, 0}, 3, "10^", "", nullptr},
    {FuncPow, 1, 2, {3, 3, 0, 0}, 3, "pow", "", nullptr},
    {FuncReciprocal, 1, 1, {3, 0, 0, 0}, 3, "^(-1)", "", nullptr},
    {FuncAbs, 1, 1, {3, 0, 0, 0}, 3, "abs", "", nullptr},
    {FuncSquare, 1, 1, {3, 0, 0, 0}, 3, "^2", "", nullptr},
    {FuncLn, 1, 1, {3, 0, 0, 0}, 3, "ln", "", nullptr},
    {FuncLog, 1, 1, {3, 0, 0, 0}, 3, "log", "", nullptr},
    {FuncSqrt, 1, 1, {3, 0, 0, 0}, 3, "sqrt", "&Sqrt;", nullptr},
    {FuncFactorial, 1, 1, {3, 0, 0, 0}, 3, "factorial", "", nullptr},
    {FuncNot, 1, 1, {3, 0, 0, 0}, 3, "not", "&not;", nullptr},
    {FuncAnd, 1, 2, {3, 3, 0, 0}, 3, "and", "&and;", nullptr},
    {FuncOr, 1, 2, {3, 3, 0, 0}, 3, "or", "&or;", nullptr},
    {FuncXor, 1, 2, {3, 3, 0, 0}, 3, "xor", "", nullptr},
    {FuncNand, 1, 2, {3, 3, 0, 0}, 3, "nand", "", nullptr},
    {FuncNor, 1, 2, {3, 3, 0, 0}, 3, "nor", "", nullptr},
    {FuncMin, 3, 1, {2, 0, 0, 0}, 2, "min", "", nullptr},
    {FuncMax, 3, 1, {2, 0, 0, 0}, 2, "max", "", nullptr},
    {FuncAvg, 3, 1, {2, 0, 0, 0}, 2, "avg", "", nullptr},
    {FuncStdDev, 3, 1, {2, 0, 0, 0}, 2, "stddev", "", nullptr},
    {FuncCount, 3, 1, {2, 0, 0, 0}, 2, "count", "", nullptr},
    {FuncSum, 3, 1, {2, 0, 0, 0}, 2, "sum", "", nullptr},
    {FuncIntegral, 4, 2, {2, 8, 0, 0}, 2, "integral", "&int;", nullptr},
    {FuncDerivative, 4, 3, {6, 2, 8, 0}, 2, "derivative", "&dd;", nullptr},
    {FuncFirst, 3, 1, {2, 0, 0, 0}, 2, "first", "", nullptr},
    {FuncPrevious, 4, 2, {5, 2, 0, 0}, 2, "previous", "", nullptr},
    {FuncPeriod, 7, 4, {4, 4, 4, 2}, 1, "period", "", nullptr},
    {FuncAmplitude, 7, 4, {4, 4, 4, 2}, 1, "amplitude", "", nullptr},
    {FuncPeakAmp, 6, 2, {4, 2, 0, 0}, 2, "peakamp", "", nullptr},
    {FuncLimit, 2, 3, {4, 4, 2, 0}, 2, "limit", "", nullptr},
    {FuncFilter, 5, 3, {4, 4, 2, 0}, 2, "filter", "", nullptr},
    {FuncSmooth, 8, 2, {7, 2, 0, 0}, 2, "smooth", "", nullptr},
    {FuncAvgFilter, 7, 2, {6, 2, 0, 0}, 2, "avgfilter", "", nullptr},
    {FuncChgFilter, 6, 2, {4, 2, 0, 0}, 2, "chgfilter", "", nullptr},
    {FuncTimeFilter, 5, 2, {4, 2, 0, 0}, 2, "timefilter", "", nullptr},
    {FuncRandom, 1, 0, {0, 0, 0, 0}, 1, "random", "", nullptr},
    {FuncMod, 1, 2, {3, 3, 0, 0}, 3, "mod", "", nullptr},
    {FuncInRange, 2, 3, {4, 4, 2, 0}, 2, "inrange", "", nullptr},
    {FuncTimeOf, 2, 1, {2, 0, 0, 0}, 2, "timeof", "", nullptr},
    {FuncValueAt, 5, 2, {5, 2, 0, 0}, 2, "valueAt", "", nullptr},
    {FuncTimeAt, 5, 2, {5, 2, 0, 0}, 2, "timeAt", "", nullptr},
    {FuncTimeAtValue, 5, 2, {2, 4, 0, 0}, 2, "timeAtValue", "", nullptr},
    {FuncOutputSwitch, 0, 1, {3, 0, 0, 0}, 3, "outputswitch", "", nullptr},
    {FuncOutputVoltage, 0, 1, {3, 0, 0, 0}, 3, "outputvoltage", "", nullptr},
    {FuncOutputState, 0, 3, {1, 1, 3, 0}, 3, "outputstate", "", nullptr},
    {FuncNeg, 0, 1, {3, 0, 0, 0}, 3, "neg", "", nullptr},
    {FuncDiff, 4, 2, {5, 2, 0, 0}, 2, "diff", "", nullptr},
    {FuncFinalValue, 9, 1, {2, 0, 0, 0}, 1, "finalValue", "", nullptr},
    {FuncSingleMin, 9, 1, {2, 0, 0, 0}, 1, "singleMin", "", nullptr},
    {FuncSingleMax, 9, 1, {2, 0, 0, 0}, 1, "singleMax", "", nullptr},
    {FuncSingleAvg, 9, 1, {2, 0, 0, 0}, 1, "singleAvg", "", nullptr},
    {FuncSingleStdDev, 9, 1, {2, 0, 0, 0}, 1, "singleStddev", "", nullptr},
    {FuncSingleCount, 9, 1, {2, 0, 0, 0}, 1, "singleCount", "", nullptr},
    {FuncSingleSum, 9, 1, {2, 0, 0, 0}, 1, "singleSum", "", nullptr},
};

struct FunctionSymbol
{
    int index;
    const char* symbol;
    const char* mml;
};

[[maybe_unused]] const FunctionSymbol _FunctionSymbols[] = {
    {0, "π", "&pi;"},
    {1, "e", "&ExponentialE;"},
    {2, "°", "&deg;"},
};

// An extra spelling for a function that already has a table row; "sen" leads to the same type as
// "sin".
struct FunctionAlias
{
    int type;
    const char* name;
};

const FunctionAlias _FunctionAliases[] = {
    {FuncSin, "sen"},
};

struct GreekSymbol
{
    // Matches both the GreekLetter value and the row's position. Lookups index the table directly
    // with the letter, so the rows must stay in enum order.
    int index;
    const char* name;
    // A heap copy made by strdup and released with free; null means the English name is in force.
    char* localizedName;
    const char* lower;
    const char* upper;
};

// The localized names are process-wide, like the table itself.
GreekSymbol _GreekSymbols[] = {
    {GreekAlpha, "alpha", nullptr, "α", "Α"},
    {GreekBeta, "beta", nullptr, "β", "Β"},
    {GreekGamma, "gamma", nullptr, "γ", "Γ"},
    {GreekDelta, "delta", nullptr, "δ", "Δ"},
    {GreekEpsilon, "epsilon", nullptr, "ε", "Ε"},
    {GreekZeta, "zeta", nullptr, "ζ", "Ζ"},
    {GreekEta, "eta", nullptr, "η", "Η"},
    {GreekTheta, "theta", nullptr, "θ", "Θ"},
    {GreekIota, "iota", nullptr, "ι", "Ι"},
    {GreekKappa, "kappa", nullptr, "κ", "Κ"},
    {GreekLambda, "lambda", nullptr, "λ", "Λ"},
    {GreekMu, "mu", nullptr, "μ", "Μ"},
    {GreekNu, "nu", nullptr, "ν", "Ν"},
    {GreekXi, "xi", nullptr, "ξ", "Ξ"},
    {GreekOmicron, "omicron", nullptr, "ο", "Ο"},
    {GreekPi, "pi", nullptr, "π", "Π"},
    {GreekRho, "rho", nullptr, "ρ", "Ρ"},
    {GreekSigma, "sigma", nullptr, "σ", "Σ"},
    {GreekTau, "tau", nullptr, "τ", "Τ"},
    {GreekUpsilon, "upsilon", nullptr, "υ", "Υ"},
    {GreekPhi, "phi", nullptr, "φ", "Φ"},
    {GreekChi, "chi", nullptr, "χ", "Χ"},
    {GreekPsi, "psi", nullptr, "ψ", "Ψ"},
    {GreekOmega, "omega", nullptr, "ω", "Ω"},
};

// The counts come from the array sizes, so a new row is included without further edits.
const unsigned kNumFunctions = sizeof(_FunctionTokens) / sizeof(_FunctionTokens[0]);
const unsigned kNumAliases = sizeof(_FunctionAliases) / sizeof(_FunctionAliases[0]);
const unsigned kNumGreek = sizeof(_GreekSymbols) / sizeof(_GreekSymbols[0]);
// The localized names are the process's, while every parser (on any thread)
// has its own function information that reads and resets them.
ZMutex sGreekNamesMutex;

// Folds only A to Z. Other bytes, including those of accented UTF-8 letters, must match exactly.
bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = char(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = char(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    // The loop ends when either string does, so the strings are equal only if both ended together:
    // "pi" against "pir" compares 0 with 'r' and fails.
    return *a == *b;
}

} // namespace

ZCalcFunctionInfo::ZCalcFunctionInfo()
    : mNumFunctions(kNumFunctions), mNumAliases(kNumAliases), mNumGreekSymbols(kNumGreek)
{
    mNameBuffer[0] = 0;
}

// Destroying one instance drops the localized Greek names for the whole process, so other
// instances go back to the English ones. The pointers must be nulled after the free, because a
// later destructor or LocalizeGreekLetterName frees them again.
ZCalcFunctionInfo::~ZCalcFunctionInfo()
{
    ZMutexLocker lock(&sGreekNamesMutex);
    for (unsigned i = 0; i < kNumGreek; ++i) {
        free(_GreekSymbols[i].localizedName);
        _GreekSymbols[i].localizedName = nullptr;
    }
    mLocalizedNames.clear();
}

// Linear search by type. It gives -1 for values without a row, such as 27 or FuncUnknown, and
// callers must test for that before indexing.
int ZCalcFunctionInfo::RowOfType(FuncType type) const
{
    for (unsigned i = 0; i < mNumFunctions; ++i)
        if (_FunctionTokens[i].type == int(type))
            return int(i);
    return -1;
}

// An unknown type gives the row count, one past the last row, which the getters taking a row treat
// as out of range. The result can therefore be passed on to them without a separate check.
unsigned ZCalcFunctionInfo::GetFunctionIndex(FuncType type) const
{
    const int row = RowOfType(type);
    return row < 0 ? mNumFunctions : unsigned(row);
}

FuncType ZCalcFunctionInfo::GetFunctionType(unsigned row) const
{
    return row < mNumFunctions ? FuncType(_FunctionTokens[row].type) : FuncUnknown;
}

// A row out of range gives ProcOutput, which real rows such as neg also have, so the answer alone
// does not prove that the row exists.
ProcessingType ZCalcFunctionInfo::GetProcessingType(unsigned row) const
{
    return row < mNumFunctions ? ProcessingType(_FunctionTokens[row].processing) : ProcOutput;
}

// Relies on the order of ProcessingType: values 2 to 9 need a transform, while output (0) and
// immediate (1) do not. For example sin has 1 and gives false, integral has 4 and gives true.
bool ZCalcFunctionInfo::RequiresTransform(unsigned row) const
{
    const int p = GetProcessingType(row);
    return row < mNumFunctions && p >= ProcPointTransform && p <= ProcSingleValue;
}

// Takes a type, not a row, and relies on the types 65 to 71 being contiguous. Passing a row would
// go wrong at the edge: finalValue has type 65 but sits in row 64.
bool ZCalcFunctionInfo::ConvertsToSingletonValue(unsigned type)
{
    return type >= FuncFinalValue && type <= FuncSingleSum;
}

// Translates the row to its type and uses the other overload, so a localized name wins here too.
// The argument's type picks the overload: an unsigned is read as a row, a FuncType as a type.
const char* ZCalcFunctionInfo::GetFunctionName(unsigned row) const
{
    if (row >= mNumFunctions)
        return nullptr;
    return GetFunctionName(FuncType(_FunctionTokens[row].type));
}

// Prefers the localized name and otherwise returns the table's token. A localized result points
// into this object's name buffer and holds only until the next localized lookup; a token stays
// valid for the life of the process.
const char* ZCalcFunctionInfo::GetFunctionName(FuncType type) const
{
    const int row = RowOfType(type);
    if (row < 0)
        return nullptr;
    if (mLocalizedNames.contains(int(type))) {
        // Handed out through the name buffer, as the localized lookup does.
        auto* self = const_cast<ZCalcFunctionInfo*>(this);
        return self->GetLocalizedFunctionName(type);
    }
    return _FunctionTokens[row].token;
}

// Returns null when the type has no localized name; unlike GetFunctionName it does not fall back
// to the token. The text is copied because the UTF-8 conversion is a temporary that ends with this
// call.
const char* ZCalcFunctionInfo::GetLocalizedFunctionName(FuncType type)
{
    auto it = mLocalizedNames.constFind(int(type));
    if (it == mLocalizedNames.constEnd())
        return nullptr;
    QByteArray utf8 = it.value().toUtf8();
    // Names longer than the buffer are cut at a character boundary.
    int n = qMin(utf8.size(), int(sizeof(mNameBuffer)) - 1);
    // Looks at the first byte that would be dropped; if it continues a character, the cut moves
    // back to that character's lead byte. With 127 usable bytes and a two-byte character at
    // offsets 126 and 127, n goes from 127 to 126 and the character is left out whole.
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    memcpy(mNameBuffer, utf8.constData(), size_t(n));
    mNameBuffer[n] = 0;
    return mNameBuffer;
}

// Gives the table's own token even when a localized name has been set.
const char* ZCalcFunctionInfo::GetFunctionNameByIndex(unsigned row) const
{
    return row < mNumFunctions ? _FunctionTokens[row].token : nullptr;
}

QString ZCalcFunctionInfo::GetFunctionNameString(unsigned row) const
{
    if (row >= mNumFunctions)
        return QString();
    return GetFunctionNameString(FuncType(_FunctionTokens[row].type));
}

// Same choice of name as the char pointer version, but the string is returned by value, so it is
// neither cut to the buffer size nor overwritten by a later lookup.
QString ZCalcFunctionInfo::GetFunctionNameString(FuncType type) const
{
    const int row = RowOfType(type);
    if (row < 0)
        return QString();
    auto it = mLocalizedNames.constFind(int(type));
    if (it != mLocalizedNames.constEnd())
        return it.value();
    return QString::fromUtf8(_FunctionTokens[row].token);
}

// Zero means either a row out of range or a function without arguments, such as random.
unsigned ZCalcFunctionInfo::GetFunctionArgCount(unsigned row) const
{
    return row < mNumFunctions ? unsigned(_FunctionTokens[row].argCount) : 0;
}

unsigned ZCalcFunctionInfo::GetFunctionArgCount(FuncType type) const
{
    const int row = RowOfType(type);
    return row < 0 ? 0 : unsigned(_FunctionTokens[row].argCount);
}

// The position counts from 0 and is checked against the function's own argument count, not the
// four slots. For timefilter, position 1 gives ArgMeasurement and position 2 gives ArgNone.
ArgType ZCalcFunctionInfo::GetFunctionArgType(unsigned row, unsigned position) const
{
    if (row >= mNumFunctions || position >= unsigned(_FunctionTokens[row].argCount))
        return ArgNone;
    return ArgType(_FunctionTokens[row].argTypes[position]);
}

ArgType ZCalcFunctionInfo::GetFunctionReturnType(unsigned row) const
{
    return row < mNumFunctions ? ArgType(_FunctionTokens[row].resultType) : ArgNone;
}

FuncType ZCalcFunctionInfo::GetFunctionAliasType(unsigned index) const
{
    return index < mNumAliases ? FuncType(_FunctionAliases[index].type) : FuncUnknown;
}

const char* ZCalcFunctionInfo::GetFunctionAliasName(unsigned index) const
{
    return index < mNumAliases ? _FunctionAliases[index].name : nullptr;
}

// Falls back to the plain token when the row has no markup: "<=" gives "&le;", while sin gives
// "sin". Null is returned only for an unknown type.
const char* ZCalcFunctionInfo::GetFunctionMML(FuncType type) const
{
    const int row = RowOfType(type);
    if (row < 0)
        return nullptr;
    const FunctionToken& t = _FunctionTokens[row];
    return (t.mml && *t.mml) ? t.mml : t.token;
}

// Here the caller's text replaces the token as the fallback, and it also covers an unknown type,
// so null comes back only if the caller passed null.
const char* ZCalcFunctionInfo::GetFunctionMML(FuncType type, const char* defaultText) const
{
    const int row = RowOfType(type);
    if (row >= 0 && _FunctionTokens[row].mml && *_FunctionTokens[row].mml)
        return _FunctionTokens[row].mml;
    return defaultText;
}

// A second call for the same type replaces the first name. The type is not checked against the
// table; GetFunctionName and GetFunctionNameString still refuse a type without a row.
void ZCalcFunctionInfo::LocalizeFunctionName(FuncType type, const QString& name)
{
    mLocalizedNames.insert(int(type), name);
}

// Replaces the name for every instance in the process. A letter outside the table is ignored.
void ZCalcFunctionInfo::LocalizeGreekLetterName(GreekLetter letter, const QString& name)
{
    if (int(letter) < 0 || unsigned(letter) >= kNumGreek)
        return;
    const QByteArray utf8 = name.toUtf8();
    ZMutexLocker lock(&sGreekNamesMutex);
    // On first use the pointer is null, which free accepts. The old copy is released under the
    // lock because lookups in other threads read the same pointer.
    free(_GreekSymbols[letter].localizedName);
    _GreekSymbols[letter].localizedName = strdup(utf8.constData());
}

// Needs no lock, since the lower and upper forms are constant; only the localized names change.
const char* ZCalcFunctionInfo::GetGreekSymbolAsUTF8(int index, bool upper) const
{
    if (index < 0 || unsigned(index) >= kNumGreek)
        return nullptr;
    return upper ? _GreekSymbols[index].upper : _GreekSymbols[index].lower;
}

// Turns a letter's name into its symbol, with the spelling choosing the case: an exact match gives
// the lower form and a match differing only in ASCII case gives the upper one. With the English
// names, "alpha" gives α while "Alpha" and "ALPHA" both give Α.
const char* ZCalcFunctionInfo::GetGreekSymbolAsUTF8(const char* name) const
{
    if (!name)
        return nullptr;
    ZMutexLocker lock(&sGreekNamesMutex);
    for (unsigned i = 0; i < kNumGreek; ++i) {
        const GreekSymbol& g = _GreekSymbols[i];
        // A localized name replaces the English one for its letter, which then no longer matches.
        const char* compared = g.localizedName ? g.localizedName : g.name;
        // The exact test must come first, because the looser test below accepts exact matches too
        // and would give the upper form for them.
        if (strcmp(name, compared) == 0)
            return g.lower;
        if (EqualsIgnoringAsciiCase(name, compared))
            return g.upper;
    }
    return nullptr;
}

// The three outputs are written only on success; after a false return they hold what the caller
// put there.
bool ZCalcFunctionInfo::GetGreekSymbolInfo(int index, QString& name, QString& lower, QString& upper) const
{
    if (index < 0 || unsigned(index) >= kNumGreek)
        return false;
    const GreekSymbol& g = _GreekSymbols[index];
    // Held while the localized name is converted, so that another thread cannot free it halfway.
    ZMutexLocker lock(&sGreekNamesMutex);
    name = QString::fromUtf8(g.localizedName ? g.localizedName : g.name);
    lower = QString::fromUtf8(g.lower);
    upper = QString::fromUtf8(g.upper);
    return true;
}
