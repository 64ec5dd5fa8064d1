// The calculator over the started repository: calculations, their immediate calculations and the
// data-source symbols of the repository's measurements.
#include "CalculationsFixture.h"

#include "Numerics/ZDoubleHelper.h"

#include <QDomDocument>

#include <cmath>

namespace {

using namespace ZCalcParserLib;

TEST_F(CalculationsTest, ASingleValueCalculationIsAnImmediateCalculationAnnouncedOnce)
{
    RepositoryEventLog log(*mRepository);
    ASSERT_EQ(Save("a = 2*2"), 0);
    // The log is compared as a whole list, so a second announcement of the same calculation, or
    // one of any other source, would fail here.
    EXPECT_EQ(log.Take(), QStringList({"added a"}));
    ZData::IImmediateCalculation* a = Immediate("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetDataSourceType(), ZData::DataSourceType::ImmediateCalculation);
    EXPECT_DOUBLE_EQ(ValueOf(a), 4.0);
    EXPECT_NE(a->GetCalculationExpression(), nullptr);
    EXPECT_EQ(Slot(0)->GetDataSourceID(), a->GetID());

    // Its data-source symbol stands for it and links to the calculation's symbol.
    symbol* data = Sources()->FindDataSource(a->GetID());
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "[a]");
    EXPECT_EQ(data->type, uint32_t(SymbolSingleValue));
    EXPECT_DOUBLE_EQ(data->value, 4.0);
    // The link is checked from both ends: from the data-source symbol to the calculation's own
    // symbol and, on the next line, back again.
    EXPECT_EQ(data->link, container->LookupSymbol("a"));
    EXPECT_EQ(container->LookupSymbol("a")->link, data);
}

TEST_F(CalculationsTest, ADependentCalculationFollowsItsInput)
{
    ASSERT_EQ(Save("a = 2*2"), 0);
    ASSERT_EQ(Save("b = a*3"), 1);
    ZData::IImmediateCalculation* b = Immediate("b");
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(ValueOf(b), 12.0);
    // The log starts after b has reached 12, so that first value is not among the announced ones.
    ValueLog values(*b);
    struct Case
    {
        const char* a;
        double b;
        QStringList announced;
    };
    // The order of the cases matters. a = 5 gives 5*3 = 15 and a = 4 gives 12 again; a = 2+2 is
    // then a new expression with the old result, so b stays at 12 and must announce nothing.
    for (const Case& c : {Case{"a = 5", 15.0, {"15"}}, Case{"a = 4", 12.0, {"12"}}, Case{"a = 2+2", 12.0, {}}}) {
        ASSERT_EQ(Save(c.a, 0, true), 0) << c.a;
        EXPECT_DOUBLE_EQ(Value(1), c.b) << c.a;
        EXPECT_DOUBLE_EQ(ValueOf(b), c.b) << c.a;
        EXPECT_EQ(values.Take(), c.announced) << c.a;
    }
}

TEST_F(CalculationsTest, AnImaginaryResultMakesTheImmediateCalculationNaN)
{
    // q gets a slot of its own so that the sign can change later without r being saved again; r
    // has to follow through its dependency.
    ASSERT_EQ(Save("q = 4"), 0);
    ASSERT_EQ(Save("r = sqrt(q)"), 1);
    ZData::IImmediateCalculation* r = Immediate("r");
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(ValueOf(r), 2.0);
    ValueLog values(*r);
    ASSERT_EQ(Save("q = -4", 0, true), 0);
    // The stale 2 must not pass for the square root of -4.
    EXPECT_TRUE(std::isnan(ValueOf(r)));
    // The change to NaN is announced like any other value, exactly once. The data-source symbol
    // below must carry the NaN too, since it holds a value of its own.
    EXPECT_EQ(values.Take(), QStringList({"NaN"}));
    symbol* data = Sources()->FindDataSource(r->GetID());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::isnan(data->value));
    // NaN is not a final state: with q = 9 the result is real again and 3 is announced.
    ASSERT_EQ(Save("q = 9", 0, true), 0);
    EXPECT_DOUBLE_EQ(ValueOf(r), 3.0);
    EXPECT_EQ(values.Take(), QStringList({"3"}));
}

TEST_F(CalculationsTest, AUserEnteredMeasurementIsASymbolAtOnceAndRenamesRewriteTheCalculations)
{
    const ExperimentUID id = AddUserEntered("Height");
    // No calculation mentions the measurement yet, so the symbol must come from adding the data
    // alone.
    symbol* height = Sources()->FindMeasurement("[Height]");
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->type, uint32_t(SymbolUserEnteredMeasurement));
    EXPECT_EQ(height->dataSourceId, id);

    ASSERT_EQ(Save("h = [Height]*2"), 0);
    EXPECT_EQ(Text(0), "h= [Height]*2");
    // The rename is made on the repository's source and not through the parser, yet the stored
    // text has to show the new name.
    mRepository->GetDataSource(id)->SetLongName("Tall");
    EXPECT_EQ(Text(0), "h= [Tall]*2");
    EXPECT_EQ(Sources()->FindMeasurement("[Height]"), nullptr);
    symbol* tall = Sources()->FindMeasurement("[Tall]");
    ASSERT_NE(tall, nullptr);
    // The lookup by id leads to the new record, because the id survives the rename while the name
    // does not.
    EXPECT_EQ(Sources()->FindDataSource(id), tall);
    // The old record is retired, not freed: trees may still read it.
    EXPECT_TRUE(Sources()->IsObsolete(height));
    EXPECT_EQ(height->dataSourceId, id);

    // A short-name change is no rename.
    mRepository->GetDataSource(id)->SetShortName("T");
    // Getting the same pointer back shows that no new record was made, unlike after the long-name
    // change above.
    EXPECT_EQ(Sources()->FindMeasurement("[Tall]"), tall);
}

TEST_F(CalculationsTest, RecoverableRemovalInvalidatesAndRecoveryRestores)
{
    const ExperimentUID id = AddUserEntered("Height");
    symbol* height = Sources()->FindMeasurement("[Height]");
    ASSERT_EQ(Save("h = [Height]*2"), 0);
    // k uses no measurement. It is the control that shows the removal invalidates only the
    // calculations that depend on the removed source.
    ASSERT_EQ(Save("k = 3"), 1);
    EXPECT_TRUE(IsValidExpression(Slot(0)->GetExpressionValidity()));

    // The second argument makes the removal recoverable. The symbol can then no longer be found by
    // name but is counted as deleted, not obsolete, which is what lets the recovery below bring it
    // back.
    ASSERT_TRUE(mRepository->RemoveDataSource(id, true));
    EXPECT_FALSE(IsValidExpression(Slot(0)->GetExpressionValidity()));
    EXPECT_TRUE(IsValidExpression(Slot(1)->GetExpressionValidity()));
    EXPECT_EQ(Sources()->FindMeasurement("[Height]"), nullptr);
    EXPECT_EQ(Sources()->NumDeletedSymbols(), 1);

    ASSERT_TRUE(mRepository->RecoverDataSource(id));
    // The same record comes back.
    EXPECT_EQ(Sources()->FindMeasurement("[Height]"), height);
    // Recovery takes the symbol out of the deleted count again, and h becomes valid without being
    // saved a second time.
    EXPECT_EQ(Sources()->NumDeletedSymbols(), 0);
    EXPECT_TRUE(IsValidExpression(Slot(0)->GetExpressionValidity()));
    EXPECT_EQ(Text(0), "h= [Height]*2");

    // Removed for good, the symbol is retired and kept.
    ASSERT_TRUE(mRepository->RemoveDataSource(id, false));
    EXPECT_FALSE(IsValidExpression(Slot(0)->GetExpressionValidity()));
    EXPECT_TRUE(Sources()->IsObsolete(height));
    // The retired record keeps its id, so a tree that still points to it can tell which source it
    // meant, but its link is cleared.
    EXPECT_EQ(height->dataSourceId, id);
    EXPECT_EQ(height->link, nullptr);
}

TEST_F(CalculationsTest, SavingAndOpeningRestoresCalculationsAndTheirValues)
{
    ASSERT_EQ(Save("a = 2*2"), 0);
    ASSERT_EQ(Save("b = a*3"), 1);
    // The ids are noted before saving because the reopened calculations must come back under the
    // same ones, not as new sources with equal names.
    const ExperimentUID idA = Slot(0)->GetDataSourceID();
    const ExperimentUID idB = Slot(1)->GetDataSourceID();

    QDomDocument document;
    QDomElement root = document.createElement("Experiment");
    document.appendChild(root);
    QDomElement repositorySection = document.createElement("DataRepository");
    root.appendChild(repositorySection);
    // Repository and calculator write separate sections of one document, and they are opened below
    // in the same order, the repository first.
    mRepository->Save(repositorySection);
    QDomElement calculatorSection = document.createElement("CalculationManager");
    root.appendChild(calculatorSection);
    manager->Save(calculatorSection);

    mRepository->Reset();
    manager->Reset();
    Refresh();
    // An empty container proves that whatever is found after opening was read from the document
    // and is not left over.
    ASSERT_EQ(container->NumExpressions(), 0);
    mRepository->Open(repositorySection);
    manager->Open(calculatorSection);

    ASSERT_EQ(container->NumExpressions(), 2);
    EXPECT_EQ(Text(0), "a= 2*2");
    EXPECT_EQ(Text(1), "b= a*3");
    EXPECT_EQ(Slot(0)->GetDataSourceID(), idA);
    EXPECT_EQ(Slot(1)->GetDataSourceID(), idB);
    ZData::IImmediateCalculation* a = Immediate("a");
    ZData::IImmediateCalculation* b = Immediate("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(ValueOf(a), 4.0);
    EXPECT_DOUBLE_EQ(ValueOf(b), 12.0);
    // The sources must be attached to their expressions again; a value restored without its
    // expression could not follow later changes.
    EXPECT_NE(a->GetCalculationExpression(), nullptr);
    EXPECT_NE(b->GetCalculationExpression(), nullptr);

    // Bound again, the opened calculations still follow each other.
    ASSERT_EQ(Save("a = 1", 0, true), 0);
    // b was not saved again, so 1*3 = 3 can only come from the restored dependency on a.
    EXPECT_DOUBLE_EQ(ValueOf(b), 3.0);
}

TEST_F(CalculationsTest, ARenameAppliedFromTheSandboxReachesTheTextOfLaterSlots)
{
    ASSERT_EQ(Save("a = 1"), 0);
    ASSERT_EQ(Save("b = a*2"), 1);
    const ExperimentUID idA = Slot(0)->GetDataSourceID();
    // From here the edits go to the sandbox scope, and the calculation scope takes them over when
    // ApplySandboxModifications is called.
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ZCalcParserLib::ScopeCalculation, true, false));
    ZCalcScopeContainer* sandbox = parser->GetCalculationScopeContainer(ZCalcParserLib::ScopeSandbox);
    ASSERT_NE(sandbox, nullptr);
    parser->ClearParseState();
    parser->ParseFromString("z = 1", false);
    // Only slot 0 is rewritten in the sandbox. Slot 1 is left alone, so its change from a*2 to z*2
    // has to come from applying the rename.
    ASSERT_EQ(parser->SaveExpressionToContainer(ZCalcParserLib::ScopeSandbox, 0, true, ExperimentUID(), nullptr), 0);
    QMap<int, ExperimentUID> newIDs;
    ASSERT_TRUE(manager->ApplySandboxModifications({}, newIDs));
    Refresh();

    EXPECT_EQ(Text(0), "z= 1");
    EXPECT_EQ(Text(1), "b= z*2");
    // The id stays the same, so replacing a by z counts as a rename of one calculation and not as
    // a removal and an addition.
    EXPECT_EQ(Slot(0)->GetDataSourceID(), idA);
    EXPECT_DOUBLE_EQ(Value(1), 2.0);
    // A second change after the rename shows that b computes from z, 5*2 = 10, and does not merely
    // display its name.
    ASSERT_EQ(Save("z = 5", 0, true), 0);
    EXPECT_DOUBLE_EQ(Value(1), 10.0);

    // The saved trees name the new symbol only.
    QDomDocument document;
    QDomElement section = document.createElement("CalculationManager");
    document.appendChild(section);
    manager->Save(section);
    const QString saved = document.toString();
    EXPECT_FALSE(saved.contains("Name=\"a\"")) << saved.toStdString();
    // z occurs twice in the two texts, as the target of slot 0 and as an operand of slot 1.
    EXPECT_EQ(saved.count("Name=\"z\""), 2) << saved.toStdString();
}

TEST_F(CalculationsTest, RenamingACalculationsSourceRenamesItsUsers)
{
    ASSERT_EQ(Save("a = 1"), 0);
    ASSERT_EQ(Save("b = a*2"), 1);
    // Here the rename starts at the repository's source, not at the calculation's text, and has to
    // travel back into both slots.
    Immediate("a")->SetLongName("z");
    EXPECT_EQ(Text(0), "z= 1");
    EXPECT_EQ(Text(1), "b= z*2");
    ASSERT_EQ(Save("z = 5", 0, true), 0);
    // b was not saved again; 5*2 = 10 shows that its tree reads the renamed calculation.
    EXPECT_DOUBLE_EQ(Value(1), 10.0);
}

} // namespace
