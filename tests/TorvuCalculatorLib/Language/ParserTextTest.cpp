/*
 * Checks the text that the parser gives back and the ways text reaches it. The generators for
 * infix, reverse Polish and MathML work on the staged expression and return -1 when there is none,
 * so a parse has to come first. Further tests read an expression from a file, watch the console
 * output, and call ZCalcScanner without a parser object, which affects the scanner that the parser
 * uses.
 */
#include "CalcTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ZCalcParserLib;

namespace {

struct SpacingCase
{
    const char* text;
    const char* infix;
};

class StagedTextSpacing : public ::testing::TestWithParam<SpacingCase>
{
};

TEST_P(StagedTextSpacing, KeepsTheBlanksAsTyped)
{
    CalcParserFixture f;
    f.Parse(GetParam().text);
    QString infix;
    EXPECT_EQ(f.parser.GenerateString(infix), 0);
    EXPECT_EQ(infix.toStdString(), GetParam().infix);
}

// Blanks are kept one for one, including the double blank in "2 *  x". In "my var = 2" the blank
// before the equals sign goes with the trimmed name, while the one after it stays. U+200E is the
// left-to-right mark.
const SpacingCase kSpacing[] = {
    {"a+b", "a+b"},
    {"a + b", "a + b"},
    {"2 *  x", "2 *  x"},
    {"sin( x )", "sin( x )"},
    // The assigned name is trimmed before parsing; it is written between direction marks.
    {"y=2 * x", "\u200Ey\u200E=2 * x"},
    {"my var = 2", "\u200Emy var\u200E= 2"},
};
INSTANTIATE_TEST_SUITE_P(Parser, StagedTextSpacing, ::testing::ValuesIn(kSpacing));

} // namespace

TEST(ParserText, ReversePolishAndMathMLOfTheStagedExpression)
{
    CalcParserFixture f;
    f.Parse("a + 2*b");
    QString rpn;
    EXPECT_EQ(f.parser.GenerateRPNString(rpn), 0);
    EXPECT_FALSE(rpn.isEmpty());
    QString mml;
    EXPECT_EQ(f.parser.GenerateMMLString(mml, false, false, false, nullptr), 0);
    EXPECT_TRUE(mml.startsWith(QStringLiteral("<math")));
    QString viaOptions;
    // Options of 0 must give the same text as the three flags set to false above.
    f.parser.GenerateMMLString(viaOptions, 0u, nullptr);
    EXPECT_EQ(viaOptions, mml);

    char* copy = nullptr;
    // This overload writes a separately allocated UTF-8 copy through the pointer, and the caller
    // frees it.
    EXPECT_EQ(f.parser.GenerateMMLString(&copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QString::fromUtf8(copy), mml);
    free(copy);

    // Without somewhere to put it, the text is printed only in the verbose console mode.
    testing::internal::CaptureStdout();
    f.parser.GenerateMMLString(static_cast<char**>(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ParserText, NothingStagedGivesNoText)
{
    CalcParserFixture f;
    f.parser.ClearParseState();
    // The starting text is not empty, so the test shows that a failed GenerateString clears its
    // output.
    QString out = QStringLiteral("old");
    EXPECT_EQ(f.parser.GenerateString(out), -1);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(f.parser.GenerateRPNString(out), -1);
    EXPECT_EQ(f.parser.GenerateMMLString(out, 0u, nullptr), -1);
    // A pointer value other than null shows that the failing call overwrites it. It is not
    // dereferenced, and a caller may pass the resulting null to free.
    char* copy = reinterpret_cast<char*>(1);
    EXPECT_EQ(f.parser.GenerateMMLString(&copy), -1);
    EXPECT_EQ(copy, nullptr);
}

TEST(ParserText, SyntaxErrorsKeepTheirTextAndSpacing)
{
    CalcParserFixture f;
    f.Parse("2 + * 3");
    QString infix;
    f.parser.GenerateString(infix);
    // Although the input does not fit the grammar, the typed text is returned unchanged, so a user
    // can go on correcting it.
    EXPECT_EQ(infix.toStdString(), "2 + * 3");
}

#include "Language/ZCalcScanner.h"

#include <QTemporaryDir>

TEST(ParserFile, ParsesTheExpressionOfAFile)
{
    CalcParserFixture f;
    // A null path and a file that cannot be opened both give 0, as does the successful parse
    // below, so it is the staged expression that shows a file was read.
    EXPECT_EQ(f.parser.ParseFromFile(nullptr), 0);
    EXPECT_EQ(f.parser.ParseFromFile("/nonexistent/calculations.txt"), 0);

    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/calculations.txt")).toUtf8();
    FILE* file = fopen(path.constData(), "w");
    ASSERT_NE(file, nullptr);
    fputs("b = 3*a\n", file);
    fclose(file);
    // Whatever the file parse prints is captured and dropped; it is not part of the check.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.parser.ParseFromFile(path.constData()), 0);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ZCalcExpression* last = f.parser.GetStagedExpression();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Shape(last->GetRootNode()), "b=Mul(3,a)");
    EXPECT_EQ(last->GetResultInfo().validity, unsigned(ValidPendingSymbol));

    // The next string parse is unaffected by the file input.
    EXPECT_EQ(Shape(f.Parse("1+x")->GetRootNode()), "Add(1,x)");
}

TEST(ParserFile, GrammarErrorsFromTheScannerModuleFailTheParse)
{
    CalcParserFixture f;
    f.parser.ClearParseState();
    // No parser is passed, yet the error reaches f.parser and turns its validity into a syntax
    // error.
    ZCalcScanner::yyerror("unexpected %s", "token");
    // The starting values differ from 0, so the sum of 0 proves that GetErrorSpan wrote all four.
    unsigned bl = 9, bc = 9, el = 9, ec = 9;
    f.parser.GetErrorSpan(bl, bc, el, ec);
    EXPECT_EQ(bl + bc + el + ec, 0u);
    EXPECT_EQ(f.parser.GetParseValidity(), ValiditySyntaxError);
}

TEST(ParserFile, ScannerAccessorsFollowTheCurrentBuffer)
{
    CalcParserFixture f;
    f.Parse("1");
    void* buffer = ZCalcScanner::BeginString("x + 1\n");
    EXPECT_EQ(ZCalcScanner::CurrentBuffer(), buffer);
    // The buffer from BeginString has to be given back here, after which no buffer is current. The
    // parse at the end shows that the parser still works after this direct use.
    ZCalcScanner::EndString(buffer);
    EXPECT_EQ(ZCalcScanner::CurrentBuffer(), nullptr);
    ZCalcScanner::SetDebugFlag(true);
    EXPECT_TRUE(ZCalcScanner::DebugFlag());
    // Set back because the flag belongs to the scanner and not to this fixture.
    ZCalcScanner::SetDebugFlag(false);
    EXPECT_EQ(Shape(f.Parse("2*y")->GetRootNode()), "Mul(2,y)");
}

TEST(ParserText, TheVerboseConsoleSaysWhyAnExpressionFails)
{
    struct Case
    {
        const char* text;
        bool log;
        bool verbose;
        bool reported;
    };
    // The reason is printed when the expression fails and both logging and verbose output are on.
    // Too many arguments for sin make the failure; the valid 2*3 prints no reason even with both
    // on.
    const Case cases[] = {
        {"sin(1,2)", true, true, true},
        {"sin(1,2)", true, false, false},
        {"sin(1,2)", false, false, false},
        {"2*3", true, true, false},
    };
    for (const Case& c : cases) {
        // A new parser for each case keeps one case's console settings from reaching the next.
        CalcParserFixture f;
        testing::internal::CaptureStdout();
        f.parser.ParseFromString(c.text, false, c.log, c.verbose);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Wrong number of parameters\n") != std::string::npos, c.reported)
            << c.text << " log " << c.log << " verbose " << c.verbose << ": " << out;
    }
}
