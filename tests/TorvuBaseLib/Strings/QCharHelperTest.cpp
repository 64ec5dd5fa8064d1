#include "Strings/QCharHelper.h"

#include <gtest/gtest.h>

TEST(QCharHelper, StringsHaveTheirLengthsAndPositions)
{
    ASSERT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.length(), 29);
    ASSERT_EQ(QCharHelper::UNICODE_SUPERSCRIPT_LETTERS.length(), 12);
    ASSERT_EQ(QCharHelper::UNICODE_SPECIAL_LETTERS.length(), 24);
    EXPECT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.at(9).unicode(), 0x2089);
    EXPECT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.at(17).unicode(), 0x2093);
    EXPECT_EQ(QCharHelper::UNICODE_SUBSCRIPT_LETTERS.at(28).unicode(), 0x208E);
    const ushort superscripts[] = {0x2070, 0xB9, 0xB2, 0xB3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079,
                                   0x207A, 0x207B};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(QCharHelper::UNICODE_SUPERSCRIPT_LETTERS.at(i).unicode(), superscripts[i]) << i;
    EXPECT_EQ(QCharHelper::UNICODE_SPECIAL_LETTERS.at(12).unicode(), 0x03C0);
    EXPECT_EQ(QCharHelper::UNICODE_SPECIAL_LETTERS.at(23).unicode(), 0x221D);
}

TEST(QCharHelper, GreekLettersSkipTheMissingCapitalFinalSigma)
{
    EXPECT_EQ(QCharHelper::UNICODE_GREEK_SMALL_LETTER_SIGMA2.unicode(), 0x03C2);
    EXPECT_EQ(QCharHelper::UNICODE_GREEK_SMALL_LETTER_OMEGA.unicode(), 0x03C9);
    EXPECT_EQ(QCharHelper::UNICODE_GREEK_CAPITAL_LETTER_SIGMA.unicode(), 0x03A3);
    EXPECT_EQ(QCharHelper::UNICODE_GREEK_CAPITAL_LETTER_OMEGA.unicode(), 0x03A9);
    EXPECT_EQ(QCharHelper::UNICODE_SUBSCRIPT_FOUR.unicode(), 0x2084);
}
