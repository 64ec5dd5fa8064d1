/*
 * Checks the function table in ZCalcFunctionInfo: its rows, argument types, transform needs,
 * display names and Greek letters. Functions can be addressed by type or by row, and the two
 * numberings differ, so the tests pin both and the way from one to the other. Each test makes its
 * own object, and two of them rename entries in it.
 */
#include "Language/ZCalcFunctionInfo.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ZCalcParserLib;

TEST(FunctionInfo, RowsAndTypes)
{
    ZCalcFunctionInfo info;
    EXPECT_EQ(info.GetNumFunctions(), 71u);
    // A type without a row gives the row count, 71, as its index. The value 27 is such a type,
    // although row 27 exists and belongs to FuncNot.
    EXPECT_EQ(info.GetFunctionIndex(FuncType(27)), 71u);
    EXPECT_EQ(info.GetFunctionType(71), FuncUnknown);
    EXPECT_EQ(info.GetFunctionIndex(FuncNot), 27u);
    EXPECT_STREQ(info.GetFunctionNameByIndex(48), "smooth");
    EXPECT_EQ(info.GetFunctionArgType(40, 0), ArgIntegerAtLeast2);
    EXPECT_EQ(info.GetFunctionArgType(40, 1), ArgMeasurement);
    EXPECT_EQ(info.GetFunctionArgType(40, 2), ArgMeasurementRef);
    // Row 40 takes three arguments, at positions 0 to 2; the position after the last gives
    // ArgNone.
    EXPECT_EQ(info.GetFunctionArgType(40, 3), ArgNone);
    EXPECT_EQ(info.GetFunctionArgCount(FuncRandom), 0u);
    EXPECT_EQ(info.GetFunctionReturnType(64), ArgNumber);
    EXPECT_EQ(info.GetFunctionName(unsigned(99)), nullptr);
}

TEST(FunctionInfo, TransformRows)
{
    ZCalcFunctionInfo info;
    for (unsigned row = 0; row < 71; ++row) {
        // These are 33 + 2 + 4 = 39 rows that need no transform, which leaves 32 of the 71 that
        // do.
        const bool immediate = row <= 32 || row == 52 || row == 53 || (row >= 59 && row <= 62);
        EXPECT_EQ(info.RequiresTransform(row), !immediate) << row;
    }
    EXPECT_FALSE(info.RequiresTransform(71));
    EXPECT_TRUE(ZCalcFunctionInfo::ConvertsToSingletonValue(FuncFinalValue));
    EXPECT_FALSE(ZCalcFunctionInfo::ConvertsToSingletonValue(FuncSum));
}

TEST(FunctionInfo, LocalizedNamesReplaceTheTokenButNotTheIndexName)
{
    ZCalcFunctionInfo info;
    info.LocalizeFunctionName(FuncLess, QStringLiteral("kleiner"));
    EXPECT_STREQ(info.GetFunctionName(FuncLess), "kleiner");
    EXPECT_STREQ(info.GetFunctionName(4u), "kleiner");
    EXPECT_EQ(info.GetFunctionNameString(FuncLess), QStringLiteral("kleiner"));
    // The lookup by index keeps the built-in name, so it still gives "<" after the token has been
    // renamed.
    EXPECT_STREQ(info.GetFunctionNameByIndex(4), "<");
    // Without a localized name the result is null, not the built-in name.
    EXPECT_EQ(info.GetLocalizedFunctionName(FuncGreater), nullptr);
}

TEST(FunctionInfo, MathMLEntities)
{
    ZCalcFunctionInfo info;
    EXPECT_STREQ(info.GetFunctionMML(FuncSin), "sin");
    EXPECT_STREQ(info.GetFunctionMML(FuncSqrt), "&Sqrt;");
    // A name passed in replaces the one from the table.
    EXPECT_STREQ(info.GetFunctionMML(FuncSin, "x"), "x");
    EXPECT_EQ(info.GetFunctionAliasType(0), FuncSin);
    EXPECT_STREQ(info.GetFunctionAliasName(0), "sen");
    EXPECT_EQ(info.GetFunctionAliasName(1), nullptr);
}

TEST(FunctionInfo, GreekLetters)
{
    ZCalcFunctionInfo info;
    EXPECT_STREQ(info.GetGreekSymbolAsUTF8("alpha"), "α");
    EXPECT_STREQ(info.GetGreekSymbolAsUTF8("Alpha"), "Α");
    // Capitalised and fully upper-case spellings both give the capital letter.
    EXPECT_STREQ(info.GetGreekSymbolAsUTF8("ALPHA"), "Α");
    EXPECT_EQ(info.GetGreekSymbolAsUTF8("alef"), nullptr);
    QString name, lower, upper;
    // The letters are numbered from 0 to 23, so 24 is the first index refused.
    EXPECT_FALSE(info.GetGreekSymbolInfo(24, name, lower, upper));
    EXPECT_TRUE(info.GetGreekSymbolInfo(GreekOmega, name, lower, upper));
    EXPECT_EQ(upper, QStringLiteral("Ω"));
    info.LocalizeGreekLetterName(GreekAlpha, QStringLiteral("alfa"));
    EXPECT_STREQ(info.GetGreekSymbolAsUTF8("alfa"), "α");
    // Renaming a letter replaces its old name, which is no longer found.
    EXPECT_EQ(info.GetGreekSymbolAsUTF8("alpha"), nullptr);
}
