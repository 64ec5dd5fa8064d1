/*
 * Checks how SplitCurrentExpressionByFunction cuts the staged expression at a call to a given
 * function. A text is parsed through the fixture, the split writes up to two infix strings, and
 * the returned code tells which case applied. The tests also require that the split leaves the
 * staged tree alone and that it reports when nothing is staged.
 */
#include "CalcTestSupport.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

struct SplitCase
{
    const char* text;
    FuncType func;
    int result;
    const char* first;
    const char* second;
};

TEST(StagingSplitTest, SplitsTheCallOfAOneArgumentFunction)
{
    const SplitCase cases[] = {
        {"y = abs(x)", FuncAbs, 4, "y=x", "-"},
        {"abs(x)", FuncAbs, 5, "s=x", "-"},
        {"2*abs(x+1)", FuncAbs, 6, "2*s", "s=x+1"},
        {"abs(x)+abs(2)", FuncAbs, 3, "-", "-"},
        {"2*x", FuncAbs, 2, "-", "-"},
        {"smooth(x, 3)", FuncSmooth, 0, "-", "-"},
    };
    for (const SplitCase& c : cases) {
        CalcParserFixture f;
        ASSERT_NE(f.Parse(c.text), nullptr) << c.text;
        // A dash that survives shows an output the split did not write: abs(x)+abs(2) holds two
        // calls, returns 3 and leaves both strings at "-".
        QString first = "-";
        QString second = "-";
        EXPECT_EQ(f.parser.SplitCurrentExpressionByFunction(c.func, "s", first, second), c.result) << c.text;
        EXPECT_EQ(first.toStdString(), c.first) << c.text;
        EXPECT_EQ(second.toStdString(), c.second) << c.text;
    }
}

TEST(StagingSplitTest, SplitLeavesTheStagedTreeAsItWas)
{
    CalcParserFixture f;
    ASSERT_NE(f.Parse("2*abs(x+1)"), nullptr);
    QString before;
    ASSERT_GE(f.parser.GenerateStagedExpressionInfixString(before), 0);
    QString first, second;
    ASSERT_EQ(f.parser.SplitCurrentExpressionByFunction(FuncAbs, "s", first, second), 6);
    QString after;
    f.parser.GenerateStagedExpressionInfixString(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.toStdString(), "2*abs(x+1)");
}

TEST(StagingSplitTest, NothingStaged)
{
    CalcParserFixture f;
    // With the parse state emptied, both calls must fail without touching the strings they were
    // given.
    f.parser.ClearParseState();
    QString first = "-", second = "-", text = "-";
    EXPECT_EQ(f.parser.SplitCurrentExpressionByFunction(FuncAbs, "s", first, second), 1);
    EXPECT_EQ(f.parser.GenerateStagedExpressionInfixString(text), -1);
    EXPECT_EQ(first, "-");
    EXPECT_EQ(text, "-");
}

} // namespace
