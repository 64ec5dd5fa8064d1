#include "CalcModelTestSupport.h"

#include "Locale/ZLocaleSettings.h"

using namespace ZCalcParserLib;

namespace {

using CalcManagerPreferencesTest = CalcModelTest;

TEST_F(CalcManagerPreferencesTest, SeparatorsFollowTheApplicationLocaleAtTheTimeOfTheCall)
{
    ZLocaleSettings& locale = ZLocaleSettings::sLocaleSettingsInstance;
    const QString point = locale.GetApplicationDecimalPoint();
    const QString separator = locale.GetApplicationArgumentSeparator();
    const struct {
        const char* point;
        const char* separator;
        bool decimalComma;
        bool argumentComma;
    } cases[] = {{",", ";", true, false}, {".", ",", false, true}, {",", ",", true, true}, {".", ";", false, false}};
    for (const auto& c : cases) {
        locale.SetApplicationDecimalPoint(c.point);
        locale.SetApplicationArgumentSeparator(c.separator);
        bool decimalComma = !c.decimalComma;
        bool argumentComma = !c.argumentComma;
        manager->GetSeparatorPreferences(decimalComma, argumentComma);
        EXPECT_EQ(decimalComma, c.decimalComma) << c.point << c.separator;
        EXPECT_EQ(argumentComma, c.argumentComma) << c.point << c.separator;
    }
    locale.SetApplicationDecimalPoint(point);
    locale.SetApplicationArgumentSeparator(separator);
}

TEST_F(CalcManagerPreferencesTest, PreferredFunctionSymbolIsTheOneOfTheApplicationLanguage)
{
    const auto language = uint16_t(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationLanguageID());
    const auto other = uint16_t(language + 1);
    symbol* abs = parser->LookupFunction("abs");
    ASSERT_NE(abs, nullptr);
    abs->languageId = language;

    // A symbol already in the application language stays, even when the table names another function.
    ASSERT_TRUE(parser->AddFunction("betrag", FuncAbs, 1, language));
    symbol* betrag = parser->LookupFunction("betrag");
    ASSERT_NE(betrag, nullptr);
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncSqrt, betrag), betrag);

    // A foreign symbol gives way to the table's name in the application language.
    ASSERT_TRUE(parser->AddFunction("absolu", FuncAbs, 1, other));
    symbol* absolu = parser->LookupFunction("absolu");
    ASSERT_NE(absolu, nullptr);
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncAbs, absolu), abs);
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncAbs, nullptr), abs);

    // The localized name of the table is the one looked up.
    manager->GetFunctionInfo().LocalizeFunctionName(FuncAbs, "betrag");
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncAbs, absolu), betrag);

    // When the table's symbol is foreign too, the given one is kept.
    abs->languageId = other;
    manager->GetFunctionInfo().LocalizeFunctionName(FuncAbs, "abs");
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncAbs, absolu), absolu);
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncAbs, nullptr), abs);
}

} // namespace
