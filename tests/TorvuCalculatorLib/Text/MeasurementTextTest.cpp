/*
 * Checks how parsed expressions with measurements are written back as infix text, HTML, MathML and
 * RPN. A stub measurement with two units and two runs sits in a stub repository that registers
 * itself globally, and the fixture adds its id to the parser under the name "Position". Each test
 * parses a text, hands the tree to a string generator and compares the exact output. Some tests
 * alter or build nodes by hand to reach states that parsing alone does not give, and must undo or
 * free these themselves.
 */
#include "../Language/CalcTestSupport.h"

#include "Sources/IDataMeasurement.h"
#include "Repository/IRepository.h"
#include "Text/ZCalcStringGenerator.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Validation/ZCalcValidator.h"
#include "Trees/ZCalcNodeHelper.h"
#include "StubDataMeasurement.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// A measurement in metres or centimetres with two runs.
class Distance : public StubDataMeasurement<ZData::IDataMeasurement>
{
public:
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Enum(1000); }
    bool DataSetsTrackRuns() const override { return true; }
    ZData::UnitType::Enum GetDefaultUnit() const override { return ZData::UnitType::Enum(0x0101); }
    // The first unit is also the default one, so a reference written without a unit shows "m".
    void GetListOfValidUnits(QList<ZData::UnitInfo>& units) const override
    {
        units = {ZData::UnitInfo(ZData::UnitType::Enum(0x0101), QStringLiteral("m")),
                 ZData::UnitInfo(ZData::UnitType::Enum(0x0102), QStringLiteral("cm"))};
    }
    // There are no readings to give: writing text needs just the names, units and runs.
    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    // The pointers lead to members of this object, so callers must not delete them. An unknown id
    // gives null.
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override
    {
        return id == run1Id ? const_cast<RunDataSet*>(&run1) : id == run2Id ? const_cast<RunDataSet*>(&run2) : nullptr;
    }
    // The filter is ignored, and both runs are listed whatever is asked for.
    void GetDataSetIDList(QList<ExperimentUID>& ids, ZData::DataSetFilter::Enum) const override
    {
        ids = {run1Id, run2Id};
    }
    const ExperimentUID run1Id = QUuid::createUuid();
    const ExperimentUID run2Id = QUuid::createUuid();
    RunDataSet run1{QStringLiteral("Run 1"), 1};
    RunDataSet run2{QStringLiteral("Run 2"), 2};
};

class Repository : public ZData::IRepository
{
public:
    // The registration is global, so one repository can be active at a time. The destructor clears
    // it, which keeps a later test from reaching a destroyed object.
    Repository() { ZData::RegisterRepository(this); }
    ~Repository() override { ZData::RegisterRepository(nullptr); }
    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override { return id == positionId ? &position : nullptr; }
    ZData::IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const override
    {
        return id == positionId ? const_cast<Distance*>(&position) : nullptr;
    }
    const ExperimentUID positionId = QUuid::createUuid();
    Distance position;
};

// The repository is a member, so it is registered before the constructor body adds the
// measurement, and it goes before the parser in the base class does.
struct Fixture : CalcParserFixture
{
    Fixture()
    {
        // The symbol carries the repository's id for the measurement, which is what links the name
        // in the text to its units and runs.
        parser.GetContainerManager()->AddDataMeasurement("Position", repository.positionId, SymbolSensorMeasurement);
        for (const char* n : {"t", "y"}) {
            symbol* s = parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol(n);
            s->type = SymbolSingleValue;
        }
    }
    std::string MathML(const char* text)
    {
        ZCalcExpression* e = Parse(text);
        ExpressionResultInfo info = e->GetResultInfo();
        QString out;
        ZCalcStringGenerator(parser.GetExpressionConfiguration(), e->GetRootNode(), &info, false, false, false, false,
                             false)
            .GenerateMMLString(out, ExperimentUID(), false, false, false, nullptr);
        return out.toStdString();
    }
    // Blanks come from the tree, not from the text, so the spacing has to be determined before the
    // generator runs. The alias map tells which typed text stands for a symbol, such as "[Position
    // (cm), Run 2]" for "[Position]". It holds the parser's own pointers, so nothing in it is
    // freed here.
    std::string Infix(const char* text, bool html = false)
    {
        ZCalcExpression* e = Parse(text);
        QMap<symbol*, char*> written;
        for (auto it = parser.GetSymbolAliases().constBegin(); it != parser.GetSymbolAliases().constEnd(); ++it)
            written.insert(it.key(), it.value());
        ZCalcNodeHelper::DetermineNodeSpacing(e->GetRootNode(), text, written);
        ExpressionResultInfo info = e->GetResultInfo();
        QString out;
        ZCalcStringGenerator g(parser.GetExpressionConfiguration(), e->GetRootNode(), &info, html, false, false, false,
                               false);
        // Without this the output could hold invisible direction marks, and the plain expected
        // strings would not match.
        g.SetUseDirectionMarks(false);
        g.GenerateInfixString(out);
        return out.toStdString();
    }
    Repository repository;
};

const std::string kHead = "<math><mstyle color=\"white\">";
const std::string kTail = "</mstyle></math>";
const std::string kParens = "<mfenced open=\"(\" close=\")\" separators=\"\">";

// The brackets are drawn by the fence and so are absent from the inner text, where the unit
// follows the name without a blank.
TEST(CalcMeasurementText, MathMLShowsUnitAndRun)
{
    Fixture f;
    EXPECT_EQ(f.MathML("[Position (cm), Run 2]"),
              kHead + "<mfenced open=\"[\" close=\"]\" separators=\"\"><mi color=\"white\">Position(cm), Run 2</mi>"
                      "</mfenced>" + kTail);
}

// The typed blanks come back as they were: none around "*", one on each side of "=" and "+".
TEST(CalcMeasurementText, InfixShowsUnitAndRun)
{
    Fixture f;
    EXPECT_EQ(f.Infix("2*[Position (cm), Run 2]"), "2*[Position (cm), Run 2]");
    EXPECT_EQ(f.Infix("y = [Position (cm)] + 1"), "y = [Position (cm)] + 1");
}

TEST(CalcMeasurementText, RpnOfAMeasurement)
{
    Fixture f;
    ZCalcExpression* e = f.Parse("[Position (cm)]*2");
    QString out;
    ZCalcStringGenerator(f.parser.GetExpressionConfiguration(), e->GetRootNode(), nullptr, false, false, false, false,
                         true)
        .GenerateRPNString(out);
    // RPN writes the stored name without the typed unit, and ends each item with a blank, the last
    // one included.
    EXPECT_EQ(out.toStdString(), "[Position] 2 * ");
}

TEST(CalcMeasurementText, IntegralAndDerivativeForms)
{
    Fixture f;
    // "(m)" is expected although the text says just "[Position]", because the default unit is
    // filled in.
    const std::string p = "<mfenced open=\"[\" close=\"]\" separators=\"\"><mi color=\"white\">Position(m)</mi></mfenced>";
    const std::string q = "<mfenced open=\"[\" close=\"]\" separators=\"\"><mi color=\"white\">Position(cm)</mi></mfenced>";
    EXPECT_EQ(f.MathML("integral([Position], [Position (cm)])"), kHead + "<mo>&int;</mo>" + p + "<mi>d</mi>" + q + kTail);
    // The leading 3 is an argument of the function but has no place in the fraction.
    EXPECT_EQ(f.MathML("derivative(3, [Position], [Position (cm)])"),
              kHead + "<mfrac><mrow><mi>d</mi>" + p + "</mrow><mrow><mi>d</mi>" + q + "</mrow></mfrac>" + kTail);
}

TEST(CalcMeasurementText, TransformNodesWriteTheirFunction)
{
    Fixture f;
    ZCalcExpression* e = f.Parse("smooth(5, [Position])");
    ZCalcValidator().ClearTransforms(e->GetRootNode());
    ASSERT_EQ(e->GetRootNode()->nodeType, uint32_t(NodeFunctionCall));
    ASTNode* call = e->GetRootNode();
    // Kept because the node's left side is about to be overwritten, and it is needed to put the
    // node back.
    symbol* function = call->left.sym;
    auto* helper = new ZCalcTransformHelper(ResultMultiValue, call);
    ASSERT_TRUE(helper->IsComplete());
    call->nodeType = NodeTransform;
    call->left.transform = helper;
    ExpressionResultInfo info = e->GetResultInfo();
    QString out;
    ZCalcStringGenerator g(f.parser.GetExpressionConfiguration(), call, &info, false, false, false, false, false);
    g.SetUseDirectionMarks(false);
    g.GenerateInfixString(out);
    // The blank after the comma appears although no spacing was determined for this tree, and the
    // default unit is shown.
    EXPECT_EQ(out.toStdString(), "smooth(5, [Position (m)])");
    // The same string is used again, so the generator has to replace its content, not append to
    // it.
    g.GenerateMMLString(out, ExperimentUID(), false, false, false, nullptr);
    EXPECT_EQ(out.toStdString(), kHead + "<mo>smooth</mo>" + kParens +
                                     "<mn>5</mn><mo>,</mo><mfenced open=\"[\" close=\"]\" separators=\"\">"
                                     "<mi color=\"white\">Position(m)</mi></mfenced></mfenced>" + kTail);
    // The node becomes a plain function call again before the helper is deleted, so the parser's
    // tree is not left pointing at a deleted object.
    call->nodeType = NodeFunctionCall;
    call->left.sym = function;
    delete helper;
}

TEST(CalcMeasurementText, HtmlMarksInvalidParts)
{
    Fixture f;
    ZCalcExpression* e = f.Parse("sin(y)+1");
    ASTNode* root = e->GetRootNode();
    // The root is the "+", so its left node is the call of "sin". Marking it invalid colours the
    // function name alone, and its argument keeps the outer colour.
    root->left.node->evalState = EvalInvalid;
    QString out;
    ZCalcStringGenerator g(f.parser.GetExpressionConfiguration(), root, nullptr, true, false, false, false, false);
    g.SetUseDirectionMarks(false);
    g.GenerateInfixString(out);
    EXPECT_EQ(out.toStdString(), "<span style=\"color:#000000;\"><span style=\"color:#ff0000;\">sin</span>(y)+1</span>");

    // A text that does not parse is kept whole in a single node, so it is shown red from end to
    // end.
    ZCalcExpression* bad = f.Parse("2*(3");
    ASSERT_EQ(bad->GetRootNode()->nodeType, uint32_t(NodeExpressionText));
    ZCalcStringGenerator(f.parser.GetExpressionConfiguration(), bad->GetRootNode(), nullptr, true, false, false, false,
                         false)
        .GenerateInfixString(out);
    EXPECT_EQ(out.toStdString(), "<span style=\"color:#ff0000;\">2*(3</span>");
}

TEST(CalcMeasurementText, QuotedNames)
{
    Fixture f;
    // Bare, this name would read back as a subtraction, so the infix and MathML forms both have to
    // quote it.
    symbol* odd = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("a-b");
    odd->type = SymbolSingleValue;
    odd->delimiterUse = DelimiterRequired;
    ASTNode* ref = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    ref->left.sym = odd;
    QString out;
    ZCalcStringGenerator g(f.parser.GetExpressionConfiguration(), ref, nullptr, false, false, false, false, false);
    g.SetUseDirectionMarks(false);
    g.GenerateInfixString(out);
    EXPECT_EQ(out.toStdString(), "\"a-b\"");
    g.GenerateMMLString(out, ExperimentUID(), false, false, false, nullptr);
    EXPECT_EQ(out.toStdString(), kHead + "<mi color=\"white\">\"a-b\"</mi>" + kTail);
    ZCalcNodeHelper::RecFreeCalcNode(ref);

    // An unresolved reference is quoted unless it is bracketed.
    ASTNode* unresolved = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    unresolved->left.sym = nullptr;
    unresolved->right.text = strdup("q");
    ZCalcStringGenerator u(f.parser.GetExpressionConfiguration(), unresolved, nullptr, false, false, false, false, false);
    u.GenerateMMLString(out, ExperimentUID(), false, false, false, nullptr);
    // Without a symbol the name carries no colour attribute, unlike the resolved one above.
    EXPECT_EQ(out.toStdString(), kHead + "<mi>\"q\"</mi>" + kTail);
    ZCalcNodeHelper::RecFreeCalcNode(unresolved);
}

} // namespace
