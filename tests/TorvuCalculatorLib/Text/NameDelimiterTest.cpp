// A name is shown bare only when it reads back bare: the text of every
// expression parses back to the same tree, whatever its names hold.
#include "../Language/CalcTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZCalcParserLib;

namespace {

struct NameCase
{
    const char* name;
    DelimiterUse use;
};

// Names that need quotes because the scanner would read them otherwise.
const NameCase kQuoted[] = {
    {"a b", DelimiterRequired},      {"x(1)", DelimiterRequired},   {"a,b", DelimiterRequired},
    {"rate;2", DelimiterRequired},   {"a[1]", DelimiterRequired},   {"q{r}", DelimiterRequired},
    {"it's", DelimiterRequired},     {"wow!", DelimiterRequired},   {"#n", DelimiterRequired},
    {"50%", DelimiterRequired},      {"a&b", DelimiterRequired},    {"x|y", DelimiterRequired},
    {"t:1", DelimiterRequired},      {"why?", DelimiterRequired},   {"back\\slash", DelimiterRequired},
    {"a\xc3\x97" "b", DelimiterRequired},  // a×b: a multiplication sign
    {"\xe2\x84\x9d", DelimiterRequired},   // ℝ alone is the reals
    {"\xd9\xa3", DelimiterRequired},       // ٣ alone is a number
    {"\xd9\xa3\xd9\xa4", DelimiterRequired},
    {"\xd9\xa3.\xd9\xa5", DelimiterRequired},
    {"\xd9\xa3\xc2\xb0", DelimiterRequired},  // a number in degrees
    {"\xf0\x9f\x98\x80", DelimiterRequired},  // an emoji
    {"x\xc2\xb2", DelimiterRequired},         // x²
    {"2x", DelimiterRequired},        {"m/s", DelimiterOperator},    {"x-1", DelimiterOperator},
    {"a<b", DelimiterOperator},       {"sin", DelimiterRequired},
};

// Names the scanner reads bare.
const char* const kBare[] = {"speed", "x1", "x.y", "x_1", "\xce\xb1",  // α
                             "na\xc3\xafve",                        // naïve
                             "\xe6\xb8\xa9\xe5\xba\xa6",            // 温度
                             "\xe2\x84\x9dx", "\xd9\xa3x", "\xc2\xb0" "C"};

TEST(NameDelimiterTest, NamesABareNameCannotHoldAreDelimited)
{
    CalcParserFixture f;
    for (const NameCase& c : kQuoted)
        EXPECT_EQ(NameRequiresDelimiter(c.name), c.use) << c.name;
    for (const char* name : kBare)
        EXPECT_EQ(NameRequiresDelimiter(name), DelimiterNone) << name;
}

// The staged expression's tree, and that of its shown text parsed again.
void ExpectTextReadsBack(CalcParserFixture& f, const std::string& text)
{
    ZCalcExpression* first = f.Parse(text.c_str());
    ASSERT_NE(first, nullptr) << text;
    const std::string shape = Shape(first->GetRootNode());
    QString shown;
    ASSERT_EQ(f.parser.GenerateString(shown), 0) << text;
    const std::string again = shown.remove(QChar(0x200E)).remove(QChar(0x200F)).toStdString();
    ZCalcExpression* second = f.Parse(again.c_str());
    ASSERT_NE(second, nullptr) << again;
    EXPECT_EQ(Shape(second->GetRootNode()), shape) << text << " shown as " << again;
}

TEST(NameDelimiterTest, ShownTextParsesBackToTheSameTreeForEveryName)
{
    CalcParserFixture f;
    std::vector<std::string> names;
    for (const NameCase& c : kQuoted)
        names.push_back(c.name);
    for (const char* name : kBare)
        names.push_back(name);
    for (const std::string& name : names) {
        if (name == "sin")
            continue;
        const std::string quoted = "\"" + name + "\"";
        ExpectTextReadsBack(f, quoted + "*2+1");
        ExpectTextReadsBack(f, quoted + " = 3");
        ExpectTextReadsBack(f, "y = " + quoted + "^2");
    }
}

} // namespace
