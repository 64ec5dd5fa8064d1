/*
 * Checks that the parser accepts function names of other languages, and older names, only while
 * the manager allows them. A small token table written to a temporary folder supplies the names,
 * and the fixture selects English as the language in use. The tests then switch the permission on
 * and off and look names up in the parser. The two flags of the switch stand for allowing foreign
 * names at all and for adding the older ones.
 */
#include "CalcModelTestSupport.h"

#include "Resources/ZResourceManager.h"
#include "System/ZModuleInstance.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ZCalcParserLib;

namespace {

const unsigned short kEnglish = 0x0409;
const unsigned short kGerman = 0x0407;

// The process-wide token tables only grow, so they are loaded once per test process.
void LoadTokenTables()
{
    // Set only after a successful load, so a failed attempt is tried again by the next test. The
    // ASSERT macros return from the function, which is why it is void.
    static bool loaded = false;
    if (loaded)
        return;
    QTemporaryDir dir(OstranaTest::TempRoot() + "/tokens-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Strings"));
    QFile file(dir.path() + "/Strings/calc_calc_tokens.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first row gives the languages of the columns as primary and sub language: 9,1 is (1 <<
    // 10) | 9 = 0x0409 and 7,1 is 0x0407. The DS19 row carries older names for function 48, which
    // the tests see only with the second flag.
    file.write("LanguagePairs\t9,1\t7,1\n"
               "STR_CALCULATOR_FUNCTION_TOKEN_SQRT\t48\tsqrt\twurzel\n"
               "STR_CALCULATOR_FUNCTION_TOKEN_ABS\t44\tabs\tbetrag\n"
               "STR_DS19_CALCULATOR_FUNCTION_TOKEN_SQRT\t48\tsqroot\twurz\n");
    file.close();
    // The resource path is shared by the whole process, so it is put back before the result is
    // checked and a failed load cannot leave it changed.
    const QDir saved = ZModuleInstance::GetResourcePath();
    ZModuleInstance::SetResourcePath(QDir(dir.path()));
    const bool ok = ZResourceManager::sInstance.LoadCalculatorTokenResources("calc");
    ZModuleInstance::SetResourcePath(saved);
    ASSERT_TRUE(ok);
    loaded = true;
}

class ForeignFunctionNamesTest : public CalcModelTest
{
protected:
    void SetUp() override
    {
        LoadTokenTables();
        CalcModelTest::SetUp();
        // Must follow the base SetUp, which provides the manager.
        manager->GetFunctionInfo().mLanguageID = kEnglish;
    }
    bool Knows(const char* name) const { return parser->LookupFunction(name) != nullptr; }
};

TEST_F(ForeignFunctionNamesTest, NamesOfOtherLanguagesAreFoundOnlyWhileAllowed)
{
    EXPECT_FALSE(Knows("wurzel"));
    manager->SetAllowForeignFunctionsInParser(true, false);
    ASSERT_TRUE(Knows("wurzel"));
    symbol* wurzel = parser->LookupFunction("wurzel");
    EXPECT_EQ(wurzel->funcType, uint32_t(FuncSqrt));
    EXPECT_EQ(wurzel->languageId, kGerman);
    EXPECT_TRUE(Knows("betrag"));
    EXPECT_FALSE(Knows("wurz"));
    Save("a = 9", -1);
    Save("y = wurzel(a)", -1);
    EXPECT_DOUBLE_EQ(Value(1), 3.0);

    // Allowing twice is one change; turning it off takes out the other names only.
    manager->SetAllowForeignFunctionsInParser(true, true);
    // The second call asks for the older names too, but foreign names are already on, so it is
    // ignored and "wurz" stays unknown.
    EXPECT_FALSE(Knows("wurz"));
    manager->SetAllowForeignFunctionsInParser(false, false);
    EXPECT_FALSE(Knows("wurzel"));
    EXPECT_FALSE(Knows("betrag"));
    EXPECT_TRUE(Knows("sqrt"));
    EXPECT_TRUE(Knows("abs"));
    // A stored calculation that calls a removed name still computes.
    Save("a = 16", 0);
    EXPECT_DOUBLE_EQ(Value(1), 4.0);
}

TEST_F(ForeignFunctionNamesTest, OlderNamesComeWithTheLegacyFlag)
{
    manager->SetAllowForeignFunctionsInParser(true, true);
    EXPECT_TRUE(Knows("wurzel"));
    EXPECT_TRUE(Knows("sqroot"));
    ASSERT_TRUE(Knows("wurz"));
    EXPECT_EQ(parser->LookupFunction("wurz")->languageId, kGerman);
    // Switching off removes the older names as well, including the English "sqroot", while the
    // standard "sqrt" stays.
    manager->SetAllowForeignFunctionsInParser(false, true);
    EXPECT_FALSE(Knows("sqroot"));
    EXPECT_FALSE(Knows("wurz"));
    EXPECT_TRUE(Knows("sqrt"));
}

TEST_F(ForeignFunctionNamesTest, NothingIsEnteredForALanguageTheTablesDoNotHave)
{
    // 0x040C is primary language 12, and the table has columns for 9 and 7 only. Even names from
    // the columns it does have are then left out.
    manager->GetFunctionInfo().mLanguageID = 0x040C;
    manager->SetAllowForeignFunctionsInParser(true, true);
    EXPECT_FALSE(Knows("wurzel"));
    EXPECT_FALSE(Knows("sqroot"));
}

TEST_F(ForeignFunctionNamesTest, ResetTurnsTheOtherNamesOff)
{
    manager->SetAllowForeignFunctionsInParser(true, false);
    manager->Reset();
    // The parser pointer is fetched again after Reset before it is used.
    parser = manager->GetCalcParserObject();
    EXPECT_FALSE(Knows("wurzel"));
    // Off again, so allowing enters them anew.
    manager->SetAllowForeignFunctionsInParser(true, false);
    EXPECT_TRUE(Knows("wurzel"));
}

} // namespace
