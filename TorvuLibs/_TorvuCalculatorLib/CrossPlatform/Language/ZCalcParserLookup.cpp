// Function, symbol and measurement lookup of the calculator's front end.
#include "Language/ZCalcParser.h"

#include "Model/ZCalcScopeContainer.h"
#include "Symbols/ZCalcContainerManager.h"

#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;

namespace {

QByteArray AsciiLower(const char* name)
{
    QByteArray lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

} // namespace

// An entry that already holds this name is not refused but overwritten with the new type, argument
// count and language. Callers that must keep an existing name look it up first, as the
// multi-language methods do.
bool ZCalcParser::AddFunction(const char* name, FuncType type, unsigned argCount, unsigned short languageId)
{
    bool created = false;
    symbol* s = mFunctions.Lookup(name, true, created);
    if (!s)
        return false;
    s->type = SymbolFunction;
    s->scope = -1;
    s->funcType = type;
    s->argCount = argCount;
    s->languageId = languageId;
    return true;
}

bool ZCalcParser::RemoveFunction(const char* name, FuncType type)
{
    // The type has to match as well as the name, so a name that stands for another function is
    // left in place.
    symbol* s = mFunctions.Lookup(name);
    if (!s || s->funcType != uint32_t(type))
        return false;
    // Stored trees may still call the function by this symbol; it lives on until the parser goes.
    mFunctions.RemoveSymbol(s);
    mRetiredFunctions.append(s);
    return true;
}

bool ZCalcParser::AddStandardFunctions()
{
    if (!mFunctionInfo || mFunctionInfo->GetNumFunctions() == 0)
        return false;
    const unsigned short language = mFunctionInfo->mLanguageID;
    for (unsigned row = 0; row < mFunctionInfo->GetNumFunctions(); ++row) {
        const char* name = mFunctionInfo->GetFunctionName(row);
        if (!name)
            continue;
        const QByteArray copy(name);
        if (AddFunction(copy.constData(), mFunctionInfo->GetFunctionType(row), mFunctionInfo->GetFunctionArgCount(row),
                        language))
            AddStandardLowerCaseFunction(copy.constData(), language);
    }
    return true;
}

symbol* ZCalcParser::AddStandardLowerCaseFunction(const char* name, unsigned short languageId)
{
    if (!name)
        return nullptr;
    const QByteArray lower = AsciiLower(name);
    if (symbol* existing = mFunctions.Lookup(lower.constData()))
        return existing;
    symbol* original = mFunctions.Lookup(name);
    if (!original)
        return nullptr;
    bool created = false;
    // The original is still read after this insertion, so the table has to keep its symbols at
    // fixed addresses while it grows.
    symbol* s = mFunctions.Lookup(lower.constData(), true, created);
    s->type = original->type;
    s->scope = original->scope;
    s->funcType = original->funcType;
    s->argCount = original->argCount;
    s->languageId = languageId;
    return s;
}

bool ZCalcParser::AddMultiLanguageFunctionTokens(const QString& base, const QList<unsigned short>& languageIds,
                                                 const QStringList& names)
{
    symbol* b = mFunctions.Lookup(base.toUtf8().constData());
    if (!b || b->type != SymbolFunction)
        return false;
    const FuncType type = FuncType(b->funcType);
    const unsigned argCount = mFunctionInfo ? mFunctionInfo->GetFunctionArgCount(type) : b->argCount;
    bool added = false;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray name = names[i].toUtf8();
        // AddFunction would overwrite a taken name, so it is skipped here; a name repeated within
        // the list is likewise added once.
        if (mFunctions.Lookup(name.constData()))
            continue;
        if (AddFunction(name.constData(), type, argCount, i < languageIds.size() ? languageIds[i] : 0))
            added = true;
    }
    return added;
}

bool ZCalcParser::AddMultiLanguageFunctionToken(const QString& base, unsigned short languageId, const QString& name)
{
    symbol* b = mFunctions.Lookup(base.toUtf8().constData());
    const QByteArray utf8 = name.toUtf8();
    if (!b || b->type != SymbolFunction || mFunctions.Lookup(utf8.constData()))
        return false;
    const FuncType type = FuncType(b->funcType);
    const unsigned argCount = mFunctionInfo ? mFunctionInfo->GetFunctionArgCount(type) : b->argCount;
    return AddFunction(utf8.constData(), type, argCount, languageId);
}

bool ZCalcParser::RemoveMultiLanguageFunctionTokens(const QString& base, const QList<unsigned short>&,
                                                    const QStringList& names)
{
    symbol* b = mFunctions.Lookup(base.toUtf8().constData());
    if (!b || b->type != SymbolFunction || names.isEmpty())
        return false;
    const FuncType type = FuncType(b->funcType);
    bool removed = false;
    // The base name is passed over, so the function stays reachable even if the list contains it.
    for (const QString& name : names)
        if (name != base && RemoveFunction(name.toUtf8().constData(), type))
            removed = true;
    return removed;
}

bool ZCalcParser::RemoveMultiLanguageFunctionToken(const QString& base, unsigned short, const QString& name)
{
    if (name == base)
        return false;
    symbol* b = mFunctions.Lookup(base.toUtf8().constData());
    if (b && b->type == SymbolFunction)
        RemoveFunction(name.toUtf8().constData(), FuncType(b->funcType));
    return false;
}

// The symbols stay in the table; LookupFunction consults this list and hides built-in functions
// whose type is on it. Calls are not counted, so disabling twice is undone by enabling once.
void ZCalcParser::SetFunctionDisabled(FuncType type, bool disable)
{
    if (disable) {
        if (!mDisabledFunctions.contains(type))
            mDisabledFunctions.append(type);
    } else {
        mDisabledFunctions.removeAll(type);
    }
}

symbol* ZCalcParser::LookupFunction(const char* name)
{
    if (!name)
        return nullptr;
    symbol* s = mFunctions.Lookup(name);
    if (!s)
        s = LookupFunctionHandlingCaseSensitivity(name);
    if (!s && mContainerManager) {
        symbol* found = mContainerManager->FindSymbol(name, mCurrentScope);
        if (found && found->type == SymbolUserFunction)
            s = found;
    }
    // Because the check follows the whole search, a disabled built-in function still hides a user
    // function of the same name: the result is null, not the user's symbol.
    if (s && s->type == SymbolFunction && mDisabledFunctions.contains(FuncType(s->funcType)))
        return nullptr;
    return s;
}

// Finds "SIN" through its lower-case form "sin" and then stores "SIN" as an entry of its own, so
// the next exact lookup succeeds. A function without an all-lower-case entry is not found this
// way.
symbol* ZCalcParser::LookupFunctionHandlingCaseSensitivity(const char* name)
{
    if (!name)
        return nullptr;
    const QByteArray lower = AsciiLower(name);
    symbol* found = mFunctions.Lookup(lower.constData());
    if (!found)
        return nullptr;
    bool created = false;
    symbol* s = mFunctions.Lookup(name, true, created);
    if (created) {
        s->type = found->type;
        s->scope = found->scope;
        s->funcType = found->funcType;
        s->argCount = found->argCount;
        s->languageId = 0;
    }
    return s;
}

// Part of the parser's lookups; nothing asks it today.
bool ZCalcParser::IsUserFunctionSymbol(const symbol* sym) { return sym && sym->type == SymbolUserFunction; }

// The sources are tried in a fixed order: the scope itself, the global container for curve fits,
// then, for scopes up to ScopeGlobal, experimental constants and, if allowed, measurements. A name
// that none of them knows is added to the scope, so asking for a symbol can create it.
symbol* ZCalcParser::LookupSymbol(const char* name, ScopeType scope, bool allowMeasurement)
{
    if (!mContainerManager || !name)
        return nullptr;
    DelimiterUse use = DelimiterNone;
    // A Greek name is searched by its UTF-8 symbol. Conversion is tried just for other names, so
    // for Greek ones the delimiter use stays DelimiterNone.
    const char* greek = mFunctionInfo ? mFunctionInfo->GetGreekSymbolAsUTF8(name) : nullptr;
    char* converted = nullptr;
    const char* text = name;
    if (greek)
        text = greek;
    else if ((converted = ZCalcSymbolContainer::GetConvertedSymbol(name, use)) != nullptr)
        text = converted;

    symbol* s = mContainerManager->FindSymbol(text, scope);
    if (!s && scope == ScopeCurveFit) {
        if (ZCalcScopeContainer* global = mContainerManager->GetCalculationContainer(ScopeGlobal))
            s = global->LookupSymbol(text);
    }
    if (!s && scope <= ScopeGlobal) {
        s = mContainerManager->FindExperimentalConstant(text);
        if (!s && allowMeasurement)
            s = mContainerManager->FindAsMeasurement(text);
    }
    if (!s)
        s = mContainerManager->AddSymbol(text, scope);
    if (s && greek)
        mSymbolAliases.insert(s, strdup(name));
    if (s)
        s->delimiterUse = use;
    // The search text may point into this buffer, so it is released after the last search and
    // AddSymbol. It may be null, which free accepts.
    free(converted);
    return s;
}

// Part of the parser's lookups; nothing asks for an alias today.
const char* ZCalcParser::GetSymbolAlias(const char* name, bool& flag) const
{
    flag = false;
    return mFunctionInfo ? mFunctionInfo->GetGreekSymbolAsUTF8(name) : nullptr;
}

// The caller owns the returned reference and releases it through FreeMeasurementReference or hands
// it to CreateNewMeasRef. Text that cannot be resolved does not give null: the reference then has
// a null symbol and carries its own copy of the text.
meassymref* ZCalcParser::LookupMeasurement(const char* text)
{
    if (!text || !mContainerManager)
        return nullptr;
    auto* ref = new meassymref{nullptr, -1, ExperimentUID(), nullptr};
    const size_t length = strlen(text);
    // 0x1A as second byte marks the encoded form, which needs the same byte just before the last
    // one. The minimum of 4 keeps the two marks apart; with 3 bytes both positions would coincide.
    if (length >= 2 && text[1] == '\x1A') {
        if (length >= 4 && text[length - 2] == '\x1A')
            ref->sym = ParseEncodedMeasurementString(text, ref->unitType, ref->dataSetId);
    } else {
        // The whole text is tried before it is split, so a measurement whose own name contains
        // parentheses or a comma is found under that name.
        ref->sym = mContainerManager->FindMeasurement(text);
        if (!ref->sym) {
            char* name = nullptr;
            char* unit = nullptr;
            char* run = nullptr;
            if (ParseMeasurementString(text, &name, &unit, &run) && name) {
                ref->sym = mContainerManager->FindMeasurement(name);
                if (ref->sym && unit)
                    ref->unitType = mContainerManager->FindMeasurementUnitID(ref->sym, unit);
                if (ref->sym && run)
                    ref->dataSetId = mContainerManager->FindMeasurementRunID(ref->sym, run);
            }
            free(name);
            free(unit);
            free(run);
        }
    }
    // In the sandbox the first and last characters are dropped, turning "[x]" into "x". Without
    // the length check a text of 1 byte would give QByteArray the size -1, which makes it measure
    // the string itself.
    if (!ref->sym && mCurrentScope == ScopeSandbox && length >= 2) {
        const QByteArray bare(text + 1, int(length) - 2);
        ref->sym = mContainerManager->FindSymbol(bare.constData(), ScopeSandbox);
    }
    if (!ref->sym)
        ref->text = strdup(text);
    else if (ref->unitType == -1)
        ref->unitType = mContainerManager->FindMeasurementDefaultUnitID(ref->sym);
    return ref;
}

ExperimentUID StringToExperimentUID(const char* text)
{
    if (!text || strlen(text) < 38)
        return ExperimentUID();
    return ExperimentUID(QString::fromLatin1(text, 38));
}

// The layout is one leading character, 0x1A, a 38-character source id, optionally 0x1B with a unit
// number, optionally 0x1D with a 38-character data set id, then the closing 0x1A. Both outputs are
// reset first, so a failure leaves unit -1 and a default data set.
symbol* ZCalcParser::ParseEncodedMeasurementString(const char* text, int& unit, ExperimentUID& dataSet)
{
    unit = -1;
    dataSet = ExperimentUID();
    if (!text || !mContainerManager)
        return nullptr;
    const QByteArray all(text);
    const int closing = all.lastIndexOf('\x1A');
    if (all.size() < 2 + 38 || closing < 2 + 38)
        return nullptr;
    const ExperimentUID id = StringToExperimentUID(text + 2);
    if (id.isNull())
        return nullptr;
    symbol* sym = mContainerManager->FindDataSource(id);
    if (!sym)
        return nullptr;
    int position = 2 + 38;
    const int setMark = all.indexOf('\x1D', position);
    // The unit part ends at the data set mark or, without one, at the closing mark. With 0x1B at
    // 40, "12" at 41 and 42 and 0x1D at 43, two characters are read and the unit is 12.
    const int partEnd = setMark >= 0 ? setMark : closing;
    if (position < partEnd && all[position] == '\x1B') {
        bool ok = false;
        const int number = all.mid(position + 1, partEnd - position - 1).toInt(&ok);
        if (ok)
            unit = number;
    }
    // In that example the data set id fills 44 to 81, so the closing mark must stand at 82 or
    // later; a shorter id is ignored.
    if (setMark >= 0 && setMark + 1 + 38 <= closing)
        dataSet = StringToExperimentUID(text + setMark + 1);
    return sym;
}

// Splits "[Speed (m/s), Run 2]" into the name "[Speed]", the unit "m/s" and the run "Run 2". The
// parts found are malloc strings for the caller to free, and parts that are absent stay null.
bool ZCalcParser::ParseMeasurementString(const char* text, char** name, char** unit, char** run)
{
    if (!text || !name || !unit || !run)
        return false;
    *name = *unit = *run = nullptr;
    const int length = int(strlen(text));
    const char* lastOpen = strrchr(text, '(');
    const char* lastComma = strrchr(text, ',');
    const int o = lastOpen ? int(lastOpen - text) : -1;
    const int k = lastComma ? int(lastComma - text) : -1;
    // A comma starts the run part only if it follows the last opening parenthesis and a space
    // comes after it, so "[a,b]" is not split.
    const bool hasRun = k >= 0 && (o < 0 || k > o) && k + 1 < length && text[k + 1] == ' ';
    auto runPart = [&]() {
        const int from = k + 2;
        const int to = (length > 0 && text[length - 1] == ']') ? length - 1 : length;
        return to > from ? strndup(text + from, size_t(to - from)) : strdup("");
    };
    if (o >= 0) {
        const char* close = strchr(text + o, ')');
        if (!close)
            return false;
        int unitOpen = o;
        int unitClose = int(close - text);
        // Two closing parentheses in a row mean that the last opening one was nested inside the
        // unit. For "[Rate (1/(ms))]" the start moves back from 9 to 6 and the end from 12 to 13,
        // giving "1/(ms)".
        if (o > 0 && text[unitClose + 1] == ')') {
            for (int i = o - 1; i >= 1; --i) {
                if (text[i] == '(') {
                    unitOpen = i;
                    break;
                }
            }
            unitClose += 1;
        }
        if (hasRun) {
            char* whole = GetMeasurementStringPortion(text, 0, k, true);
            // The parentheses may be part of the name: if "[Speed (raw)]" is a known measurement,
            // "[Speed (raw), Run 2]" has that name, a run and no unit.
            if (mContainerManager && mContainerManager->FindMeasurement(whole)) {
                *name = whole;
                *run = runPart();
                return true;
            }
            free(whole);
        }
        *name = GetMeasurementStringPortion(text, 0, unitOpen, true);
        const int unitStart = unitOpen + 1;
        *unit = strndup(text + unitStart, size_t(qMax(0, unitClose - unitStart)));
        if (hasRun)
            *run = runPart();
        return true;
    }
    if (hasRun) {
        *name = GetMeasurementStringPortion(text, 0, k, true);
        *run = runPart();
        return true;
    }
    return false;
}

// With close set, the piece ends with ']' again, since the cut loses the original bracket: "[Speed
// " becomes "[Speed]". One trailing space is dropped, not several. The result is a malloc string.
char* ZCalcParser::GetMeasurementStringPortion(const char* text, int start, int length, bool close)
{
    if (!text || length < 0)
        return nullptr;
    QByteArray portion(text + start, length);
    if (close) {
        if (portion.endsWith(' '))
            portion.chop(1);
        portion += ']';
    }
    return strdup(portion.constData());
}
