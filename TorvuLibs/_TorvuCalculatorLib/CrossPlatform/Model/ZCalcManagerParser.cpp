// The parser's interfaces as the manager hands them out, and the function names of the other languages.
#include "Model/ZCalcManager.h"

#include "Language/ZCalcParser.h"
#include "Resources/ZResourceManager.h"

using namespace ZCalcParserLib;

// These getters hand out one and the same parser object through different interfaces, and return
// null while mParser is null.
ICalculationParserConfiguration* ZCalcManager::GetCalcParserConfiguration() { return mParser; }

ICalculationParser* ZCalcManager::GetCalcParser() { return mParser; }

ICalculationParserTester* ZCalcManager::GetCalcParserTester() { return mParser; }

void ZCalcManager::SetAllowForeignFunctionsInParser(bool allow, bool includeLegacy)
{
    // A repeated call with the same allow value ends here, so its includeLegacy is ignored: (true,
    // false) followed by (true, true) enters no legacy names.
    if (allow == mAllowForeignFunctions)
        return;
    // includeLegacy is not remembered, so switching off has to pass the value used for switching
    // on, or legacy names stay in the parser.
    if (allow)
        AddFunctionSymbolsForOtherLocales(includeLegacy);
    else
        RemoveFunctionSymbolsForOtherLocales(includeLegacy);
    mAllowForeignFunctions = allow;
}

namespace {

// Walks the resource manager's token tables: every token's names in all languages, based on the name in the
// language of the function table, then (when asked) the older names with the current name they stand for.
template <typename Tokens, typename Legacy>
void WalkOtherLocaleNames(unsigned short language, bool includeLegacy, Tokens tokens, Legacy legacy)
{
    const ZResourceManager& resources = ZResourceManager::sInstance;
    const QList<unsigned short> languages = resources.GetLanguageIDList();
    // The language list and each token's name list run in parallel: a language at position 2 has
    // its name at names.at(2). A language that is not listed ends the walk here, legacy names
    // included.
    const int column = languages.indexOf(language);
    if (column < 0)
        return;
    for (int i = 0; i < resources.GetNumCalculatorTokenIDs(); ++i) {
        unsigned id = 0;
        const QStringList names = resources.GetCalculatorTokenListByIndex(i, id);
        if (column < names.size())
            tokens(names.at(column), languages, names);
    }
    if (!includeLegacy)
        return;
    // Legacy entries do not use the column, since each brings its own language along with both
    // texts.
    for (int i = 0; i < resources.GetNumCalculatorLegacyTokens(); ++i) {
        QString text;
        unsigned short legacyLanguage = 0;
        QString legacyText;
        if (resources.GetCalculatorLegacyTokenByIndex(i, text, legacyLanguage, legacyText))
            legacy(text, legacyLanguage, legacyText);
    }
}

} // namespace

void ZCalcManager::AddFunctionSymbolsForOtherLocales(bool includeLegacy)
{
    if (!mParser)
        return;
    WalkOtherLocaleNames(
        mFunctionInfo.mLanguageID, includeLegacy,
        [this](const QString& base, const QList<unsigned short>& languages, const QStringList& names) {
            mParser->AddMultiLanguageFunctionTokens(base, languages, names);
        },
        [this](const QString& base, unsigned short language, const QString& name) {
            mParser->AddMultiLanguageFunctionToken(base, language, name);
        });
}

// Repeats the walk of AddFunctionSymbolsForOtherLocales, so the same triples go back to the parser
// as long as mFunctionInfo.mLanguageID has not changed in between; the base name is picked by that
// language.
void ZCalcManager::RemoveFunctionSymbolsForOtherLocales(bool includeLegacy)
{
    if (!mParser)
        return;
    WalkOtherLocaleNames(
        mFunctionInfo.mLanguageID, includeLegacy,
        [this](const QString& base, const QList<unsigned short>& languages, const QStringList& names) {
            mParser->RemoveMultiLanguageFunctionTokens(base, languages, names);
        },
        [this](const QString& base, unsigned short language, const QString& name) {
            mParser->RemoveMultiLanguageFunctionToken(base, language, name);
        });
}
