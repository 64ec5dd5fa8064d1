/*
 * Checks the text that ZCalcStringGenerator writes from a parsed calculation tree, in infix, RPN
 * and MathML form. The fixture parses a text, records the typed spacing on the nodes and hands the
 * root to a generator. The finished string is then compared with a literal, in whole or by its
 * ending. A few tests change the tree between parsing and generating, to reach states that typed
 * text does not give directly. The parse has to come first, because the root and the result info
 * both come from the staged expression.
 */
#include "../Language/CalcTestSupport.h"
#include "QtPrinters.h"

#include "Text/ZCalcStringGenerator.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// Declares a, b and x as single values before anything is parsed, so that these names resolve in
// the test texts. The name y is not declared; the tests use it only as the target of an
// assignment.
struct TextFixture : CalcParserFixture
{
    TextFixture()
    {
        symbol* a = parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("a");
        a->type = SymbolSingleValue;
        symbol* b = parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("b");
        b->type = SymbolSingleValue;
        symbol* x = parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("x");
        x->type = SymbolSingleValue;
    }

    // Parses the text and records its spacing, as staging does.
    ASTNode* Tree(const char* text)
    {
        ZCalcExpression* e = Parse(text);
        // Gives null when the text yields no expression or an expression without a tree.
        if (!e || !e->GetRootNode())
            return nullptr;
        // Copies the parser's alias map into the map type that DetermineNodeSpacing takes. It has
        // to be read after the parse, which is what fills in the names used by this text.
        QMap<symbol*, char*> written;
        const auto& aliases = parser.GetSymbolAliases();
        for (auto it = aliases.constBegin(); it != aliases.constEnd(); ++it)
            written.insert(it.key(), it.value());
        ZCalcNodeHelper::DetermineNodeSpacing(e->GetRootNode(), text, written);
        // The tree still belongs to the staged expression, so the caller must not free it.
        return e->GetRootNode();
    }

    QString Infix(const char* text, bool html = false)
    {
        ASTNode* root = Tree(text);
        // Read after Tree, because Tree is what stages the expression. The copy lives on the stack
        // until the generator, which gets only its address, has finished.
        ExpressionResultInfo info = parser.GetStagedExpression()->GetResultInfo();
        ZCalcStringGenerator g(parser.GetExpressionConfiguration(), root, &info, html, false, false, false, false);
        // With marks on, the generator puts U+200E characters into assignments, and a text such as
        // "y = 2*x + 1" would no longer equal what was typed.
        g.SetUseDirectionMarks(false);
        QString out;
        g.GenerateInfixString(out);
        return out;
    }

    QString Rpn(const char* text)
    {
        ASTNode* root = Tree(text);
        ZCalcStringGenerator g(parser.GetExpressionConfiguration(), root, nullptr, false, false, false, false, false);
        QString out;
        g.GenerateRPNString(out);
        return out;
    }

    QString MathML(const char* text, bool office = false, bool appendResult = false)
    {
        ASTNode* root = Tree(text);
        ExpressionResultInfo info = parser.GetStagedExpression()->GetResultInfo();
        // The info is kept in the fixture and overwritten by each call, so a value set in it
        // beforehand does not reach the generator through this method.
        resultInfo = info;
        ZCalcStringGenerator g(parser.GetExpressionConfiguration(), root, &resultInfo, false, false, false, false,
                               false);
        QString out;
        g.GenerateMMLString(out, ExperimentUID(), false, appendResult, office, nullptr);
        return out;
    }
    ExpressionResultInfo resultInfo;
};

// The spacing has to survive the round trip: "a  +  b" keeps both double blanks and "2*a+b" gains
// none. The implicit products "2a" and "a b" must not gain an operator sign either.
TEST(CalcInfixText, RegeneratesAsTyped)
{
    const char* texts[] = {
        "a  +  b",
        "2*a+b",
        "(a+b)/2",
        "a - b*2",
        "2a",
        "a b",
        "sin( a )",
        "mod(7.5, 2)",
        "-a",
        "y = 2*x + 1",
        "a <> 3",
        "a == 3",
        "{0 .. 10; 5}",
        "2x²",
        "if a > 1 then b;",
    };
    for (const char* t : texts) {
        // A new fixture for each text keeps symbols and the staged expression of one case out of
        // the next.
        TextFixture f;
        EXPECT_EQ(f.Infix(t).toStdString(), std::string(t));
    }
}

TEST(CalcInfixText, DecimalCommaSeparator)
{
    TextFixture f;
    // Has to be set before parsing. With it "7,5" is one number, so the arguments are divided by a
    // semicolon instead of a comma.
    f.parser.SetUsesDecimalComma(true);
    EXPECT_EQ(f.Infix("mod(7,5; 2)"), QStringLiteral("mod(7,5; 2)"));
    ASTNode* root = f.Tree("mod(7,5; 2)");
    // The right side of the call holds its argument list, and that node remembers the separator
    // that was typed.
    ASSERT_EQ(root->right.node->nodeType, uint32_t(NodeArgumentList));
    EXPECT_EQ(root->right.node->argSep, ';');
}

TEST(CalcInfixText, PrecedenceAddsOnlyNeededParentheses)
{
    // A tree built without typed parentheses: (a+b)*2.
    TextFixture f;
    ASTNode* root = f.Tree("a*2");
    // Puts a sum in place of the left operand of a*2. The sum takes over the old node for a and
    // gets a clone as its second operand, because one node in two places would be reached twice
    // when the tree is freed. The result is (a+a)*2, with no parentheses recorded from typing.
    ASTNode* sum = ZCalcNodeHelper::NewCalcNode(NodeAdd, nullptr);
    sum->left.node = root->left.node;
    sum->right.node = ZCalcNodeHelper::CloneCalcNode(root->left.node);
    root->left.node = sum;
    ZCalcStringGenerator g(f.parser.GetExpressionConfiguration(), root, nullptr, false, false, false, false, false);
    QString out;
    g.GenerateInfixString(out);
    // The sum binds more loosely than the product, so the generator must add the one pair of
    // parentheses itself. Without them the text would read a+a*2, which is another calculation.
    EXPECT_EQ(out, QStringLiteral("(a+a)*2"));
}

TEST(CalcInfixText, HtmlFlavour)
{
    // In HTML form blanks become non-breaking, the comparison sign is escaped and the whole text
    // sits in a coloured span.
    TextFixture f;
    EXPECT_EQ(f.Infix("a > b", true),
              QStringLiteral("<span style=\"color:#000000;\">a&nbsp;&gt;&nbsp;b</span>"));
}

TEST(CalcInfixText, SuperscriptDigits)
{
    // The flag is an output that reports whether the whole string could be converted. It goes from
    // false to true for "-12" and back to false for "1.5", whose point has no superscript form
    // here, so both calls are seen to write it.
    bool all = false;
    EXPECT_EQ(ZCalcStringGenerator::ConvertNumberStringToSuperscript("-12", all), QString::fromUtf8("⁻¹²"));
    EXPECT_TRUE(all);
    ZCalcStringGenerator::ConvertNumberStringToSuperscript("1.5", all);
    EXPECT_FALSE(all);
}

// Operands come first and each token is followed by a blank. An assignment shows only its right
// side, and an argument list adds a comma token after its operands, as in "7.5 2 , mod ". The
// operator of an implicit product is itself a blank, which is why "2a" ends in three blanks: one
// after a, one for the operator and one after that.
TEST(CalcRpnText, Tokens)
{
    struct { const char* text; const char* rpn; } cases[] = {
        {"a+b*2", "a b 2 * + "},
        {"(a+b)/2", "a b + 2 / "},
        {"-a+1", "a 1 + "},
        {"y = sin(x)", "x sin "},
        {"mod(7.5, 2)", "7.5 2 , mod "},
        {"2a", "2 a   "},
    };
    for (const auto& c : cases) {
        TextFixture f;
        EXPECT_EQ(f.Rpn(c.text), QString::fromUtf8(c.rpn)) << c.text;
    }
}

// The wrapper that the default form puts around each body. The office form does without the inner
// mstyle element.
const char* const kHead = "<math><mstyle color=\"white\">";
const char* const kTail = "</mstyle></math>";

QString Wrapped(const char* body)
{
    // Decoded as UTF-8 because some bodies hold characters outside ASCII, such as ℝ.
    return QString::fromUtf8(kHead) + QString::fromUtf8(body) + QString::fromUtf8(kTail);
}

// Typed parentheses stay as mfenced elements, even where the fraction bar already groups the
// numerator. "2x" is written without an operator, while "a b" gets a visible * so that the two
// names do not run together. A power of 1/2 stays a power; only a sqrt call gives a root sign.
TEST(CalcMathMLText, DefaultForm)
{
    struct { const char* text; const char* body; } cases[] = {
        {"a+b", "<mi color=\"white\">a</mi><mo>+</mo><mi color=\"white\">b</mi>"},
        {"(a+b)/2", "<mfrac><mrow><mfenced open=\"(\" close=\")\" separators=\"\"><mi color=\"white\">a</mi><mo>+</mo>"
                    "<mi color=\"white\">b</mi></mfenced></mrow><mrow><mn>2</mn></mrow></mfrac>"},
        {"2x", "<mn>2</mn><mi color=\"white\">x</mi>"},
        {"a b", "<mi color=\"white\">a</mi><mo>*</mo><mi color=\"white\">b</mi>"},
        {"x^(1/2)", "<msup><mrow><mi color=\"white\">x</mi></mrow><mrow><mfenced open=\"(\" close=\")\" separators=\"\">"
                    "<mfrac><mrow><mn>1</mn></mrow><mrow><mn>2</mn></mrow></mfrac></mfenced></mrow></msup>"},
        {"(x+1)^2", "<msup><mrow><mfenced open=\"(\" close=\")\" separators=\"\"><mi color=\"white\">x</mi><mo>+</mo>"
                    "<mn>1</mn></mfenced></mrow><mrow><mn>2</mn></mrow></msup>"},
        {"sqrt(x)", "<msqrt><mi color=\"white\">x</mi></msqrt>"},
        {"sin(x)", "<mo>sin</mo><mfenced open=\"(\" close=\")\" separators=\"\"><mi color=\"white\">x</mi></mfenced>"},
        {"{0 .. 10; 5}", "<mfenced open=\"{\" close=\"}\" separators=\"\"><mn>0</mn> .. <mn>10</mn>;<mn>5</mn>"
                         "</mfenced>"},
        {"a < b", "<mi color=\"white\">a</mi><mo>&lt;</mo><mi color=\"white\">b</mi>"},
    };
    for (const auto& c : cases) {
        TextFixture f;
        EXPECT_EQ(f.MathML(c.text).toStdString(), Wrapped(c.body).toStdString()) << c.text;
    }
}

TEST(CalcMathMLText, ModelRangeWithoutStep)
{
    TextFixture f;
    ASTNode* root = f.Tree("{0 .. 10; 5}");
    ASSERT_EQ(root->nodeType, uint32_t(NodeModelRange));
    // Frees the third part of the range and then clears the pointer, so that neither the
    // generators below nor the later freeing of the tree touches the dead node. A range without
    // this part is written with ℝ in its place.
    ZCalcNodeHelper::RecFreeCalcNode(root->right.node);
    root->right.node = nullptr;
    QString out;
    ZCalcStringGenerator(f.parser.GetExpressionConfiguration(), root, nullptr, false, false, false, false, false)
        .GenerateMMLString(out, ExperimentUID(), false, false, false, nullptr);
    EXPECT_EQ(out.toStdString(),
              Wrapped("<mfenced open=\"{\" close=\"}\" separators=\"\"><mn>0</mn> .. <mn>10</mn>;ℝ</mfenced>")
                  .toStdString());
    // The same string is used again, since generating replaces its old content.
    ZCalcStringGenerator(f.parser.GetExpressionConfiguration(), root, nullptr, false, false, false, false, false)
        .GenerateInfixString(out);
    EXPECT_EQ(out.toStdString(), std::string("{0 .. 10;ℝ}"));
}

TEST(CalcMathMLText, OfficeForm)
{
    TextFixture f;
    EXPECT_EQ(f.MathML("a+b", true),
              QStringLiteral("<math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\" "
                             "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">"
                             "<mi>a</mi><mo>+</mo><mi>b</mi></math>"));
}

TEST(CalcMathMLText, AppendedResult)
{
    TextFixture f;
    f.resultInfo.value = 3.5;
    ASTNode* root = f.Tree("y = 2*x");
    ExpressionResultInfo info = f.parser.GetStagedExpression()->GetResultInfo();
    ASSERT_EQ(info.validity, uint32_t(ValidExpression));
    // Value and result type are set by hand, because the appended "=3.5" is taken from the info
    // and not worked out from the tree.
    info.value = 3.5;
    info.resultType = ResultAssignedSingleValue;
    QString out;
    ZCalcStringGenerator(f.parser.GetExpressionConfiguration(), root, &info, false, false, false, false, false)
        .GenerateMMLString(out, ExperimentUID(), false, true, false, nullptr);
    EXPECT_TRUE(out.endsWith(QStringLiteral("<mpadded width=\"+2em\"/>=3.5</mstyle></math>"))) << out.toStdString();

    // The decimal sign of the result follows the configuration given to the generator, so the tree
    // parsed with a decimal point can still show "=3,5".
    ExpressionConfigurationInfo comma;
    comma.usesDecimalComma = true;
    ZCalcStringGenerator(comma, root, &info, false, false, false, false, false)
        .GenerateMMLString(out, ExperimentUID(), false, true, false, nullptr);
    EXPECT_TRUE(out.endsWith(QStringLiteral("=3,5</mstyle></math>"))) << out.toStdString();

    // A plain number shows no value.
    ASTNode* number = f.Tree("y = 2");
    // The info still holds 3.5 as an assigned single value, so it is the tree, a bare number on
    // the right side, that keeps the result away.
    ZCalcStringGenerator(f.parser.GetExpressionConfiguration(), number, &info, false, false, false, false, false)
        .GenerateMMLString(out, ExperimentUID(), false, true, false, nullptr);
    EXPECT_FALSE(out.contains(QStringLiteral("mpadded")));
}

TEST(CalcMathMLText, Names)
{
    // Doubled underscores shrink to one, and an underscore before a subscript digit is dropped
    // because the digit already shows the subscript. In "x₁_₂" the underscore stays, as it divides
    // two subscripts that would otherwise merge into one.
    EXPECT_EQ(ZCalcStringGenerator::RemoveExtraneousUnderscores(QStringLiteral("v__max")), QStringLiteral("v_max"));
    EXPECT_EQ(ZCalcStringGenerator::RemoveExtraneousUnderscores(QString::fromUtf8("v_₀")), QString::fromUtf8("v₀"));
    EXPECT_EQ(ZCalcStringGenerator::RemoveExtraneousUnderscores(QString::fromUtf8("x₁_₂")), QString::fromUtf8("x₁_₂"));

    TextFixture f;
    symbol* v0 = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("v₀");
    v0->type = SymbolSingleValue;
    symbol* xmax = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("x_max");
    xmax->type = SymbolSingleValue;
    // The part after the base becomes the subscript: digits are written as a number (mn), letters
    // as an identifier (mi). The colour then sits on a surrounding mstyle element instead of on
    // the mi.
    EXPECT_EQ(f.MathML("v₀"), Wrapped("<mstyle color=\"white\"><msub><mi>v</mi><mn>0</mn></msub></mstyle>"));
    EXPECT_EQ(f.MathML("x_max"), Wrapped("<mstyle color=\"white\"><msub><mi>x</mi><mi>max</mi></msub></mstyle>"));
}

TEST(CalcMathMLText, InvalidNodesAreRed)
{
    TextFixture f;
    ASTNode* root = f.Tree("a+b");
    // Only the node for a is marked, so red must stay limited to it while b keeps the normal
    // colour.
    root->left.node->evalState = EvalInvalid;
    QString out;
    ZCalcStringGenerator(f.parser.GetExpressionConfiguration(), root, nullptr, false, false, false, false, false)
        .GenerateMMLString(out, ExperimentUID(), false, false, false, nullptr);
    EXPECT_EQ(out, Wrapped("<mstyle color=\"red\"><mi>a</mi></mstyle><mo>+</mo><mi color=\"white\">b</mi>"));
}

TEST(CalcMathMLText, SplitString)
{
    QString before, marked, after;
    // The numbers are the text length, the start of the marked part and its length: in "a+&b" one
    // character from index 1 is "+". The ampersand comes out escaped in the last part.
    ZCalcStringGenerator::SplitString("a+&b", 4, 1, 1, before, marked, after);
    EXPECT_EQ(before, QStringLiteral("a"));
    EXPECT_EQ(marked, QStringLiteral("+"));
    EXPECT_EQ(after, QStringLiteral("&amp;b"));
    // A start of 7 lies behind the three characters, so the whole text lands in the first part and
    // the other two are emptied.
    ZCalcStringGenerator::SplitString("abc", 3, 7, 2, before, marked, after);
    EXPECT_EQ(before, QStringLiteral("abc"));
    EXPECT_TRUE(marked.isEmpty());
    EXPECT_TRUE(after.isEmpty());
}

} // namespace

namespace {

TEST(CalcInfixText, DirectionMarksAroundAssignments)
{
    TextFixture f;
    ASTNode* root = f.Tree("y = 2*x");
    QString out;
    ZCalcStringGenerator g(f.parser.GetExpressionConfiguration(), root, nullptr, false, false, false, false, false);
    g.GenerateInfixString(out);
    // Direction marks are on unless they are switched off. One goes before the assigned name and
    // one before the equals sign.
    EXPECT_EQ(out, QString::fromUtf8("\u200Ey \u200E= 2*x"));
    // The fifth argument leaves out the assigned name. The blank typed after the name remains, so
    // the text begins with it.
    ZCalcStringGenerator omit(f.parser.GetExpressionConfiguration(), root, nullptr, false, true, false, false, false);
    omit.SetUseDirectionMarks(false);
    omit.GenerateInfixString(out);
    EXPECT_EQ(out, QStringLiteral(" = 2*x"));
}

} // namespace
