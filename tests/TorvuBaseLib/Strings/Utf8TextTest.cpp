#include "Strings/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case
{
    const char* name;
    std::string utf8;
    QString text;
    bool roundTrips; // ToUtf8(FromUtf8(utf8)) == utf8
};

class Utf8TextCases : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8TextCases, ConvertsWholeTexts)
{
    const Utf8Case& c = GetParam();
    const QString text = Utf8Text::FromUtf8(c.utf8);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(Utf8Text::ToUtf8(text) == c.utf8, c.roundTrips) << c.name;
}

const QChar kReplacement(0xfffd);

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8TextCases,
    ::testing::Values(Utf8Case{"empty", std::string(), QString(), true},
                      Utf8Case{"ascii", "abc", QStringLiteral("abc"), true},
                      Utf8Case{"zero byte kept", std::string("a\0b", 3), QString::fromUtf16(u"a\0b", 3), true},
                      Utf8Case{"two-byte", "\xc3\xa9", QString(QChar(0xe9)), true},
                      Utf8Case{"beyond the plane", "\xf0\x9f\x98\x80", QString::fromUtf16(u"\U0001F600"), true},
                      Utf8Case{"lone continuation byte", "a\x80z", QString('a') + kReplacement + 'z', false},
                      Utf8Case{"cut sequence at the end", "a\xc3", QString('a') + kReplacement, false},
                      Utf8Case{"overlong slash", "\xc0\xaf", QString(2, kReplacement), false},
                      Utf8Case{"surrogate half", "\xed\xa0\x80", QString(3, kReplacement), false}));

TEST(Utf8TextTest, EmptyTextsConvertToEmptyTexts)
{
    EXPECT_TRUE(Utf8Text::FromUtf8(std::string()).isEmpty());
    EXPECT_TRUE(Utf8Text::ToUtf8(QString()).empty());
}

TEST(Utf8TextTest, AZeroCharacterIsKeptOnTheWayOut)
{
    const QString text = QString::fromUtf16(u"x\0y", 3);
    EXPECT_EQ(Utf8Text::ToUtf8(text), std::string("x\0y", 3));
}

} // namespace
