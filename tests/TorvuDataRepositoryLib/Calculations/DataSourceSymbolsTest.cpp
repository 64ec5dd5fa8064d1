// The calculator's symbols of the repository's data sources, kept in step with the repository.
#include "CalculationsFixture.h"

#include "Language/ZCalcParserLib.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcExpression.h"
#include "Units/ZUnitManager.h"

#include <QDomDocument>

namespace {

using namespace ZCalcParserLib;
using Kind = ZData::DataSourceType;

// Adds two name helpers to the calculations fixture. A measurement symbol is found by its
// bracketed name, or through FindDataSource by the id of its source, and the tests compare the two
// answers to see which record owns a name.
class DataSourceSymbolsTest : public CalculationsTest
{
protected:
    // CountedSource names its symbols with its channel.
    static QByteArray Bracketed(const QString& name) { return "[" + name.toUtf8() + " [CH 1]]"; }
    // Gives null when no symbol owns the name. It fits sources made by Add, whose names carry the
    // channel; constants and user-entered sources are looked up by a plain "[k]" or "[A]" instead.
    symbol* Named(const QString& name) const { return Sources()->FindMeasurement(Bracketed(name).constData()); }
};

// Adds one source of each listed kind and expects the lookup by name and the lookup by id to end
// at the same record, or both at nothing.
TEST_F(DataSourceSymbolsTest, EachKindOfSourceGetsItsSymbolType)
{
    struct Case
    {
        Kind::Enum kind;
        // A value of -1 marks a kind that gets no symbol. It is tested before the cast to
        // uint32_t, so it is never compared as a type.
        int symbolType;
    };
    const Case cases[] = {
        {Kind::Enum(1000), SymbolSensorMeasurement},      {Kind::Enum(1001), SymbolUserEnteredMeasurement},
        {Kind::Enum(1002), SymbolTimeMeasurement},        {Kind::Enum(1004), SymbolMeasurement},
        {Kind::Enum(1005), SymbolModelRange},             {Kind::Enum(1007), SymbolCalculatedMeasurement},
        {Kind::Enum(1014), SymbolRunParameter},           {Kind::Enum(1015), SymbolTrialParameter},
        {Kind::Enum(1016), SymbolRunParameter},           {Kind::Enum(1017), SymbolTrialParameter},
        {Kind::Enum(100), SymbolSingleValue},             {Kind::Enum(200), -1},
    };
    // Numbers the names S0 to S11. Each must be unique, because a second source of a taken name is
    // not found by that name.
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QString("S%1").arg(n++);
        CountedSource* source = Add(c.kind, name);
        symbol* s = Named(name);
        if (c.symbolType < 0) {
            EXPECT_EQ(s, nullptr) << c.kind;
            EXPECT_EQ(Sources()->FindDataSource(source->GetID()), nullptr) << c.kind;
            // The symbol is null here, so the field checks below must be skipped for this kind.
            continue;
        }
        ASSERT_NE(s, nullptr) << c.kind;
        EXPECT_EQ(s->type, uint32_t(c.symbolType)) << c.kind;
        EXPECT_EQ(s->scope, int(ScopeDataSource));
        EXPECT_TRUE(s->isDataSource);
        EXPECT_EQ(s->dataSourceId, source->GetID());
        EXPECT_EQ(Sources()->FindDataSource(source->GetID()), s);
    }
}

TEST_F(DataSourceSymbolsTest, TheSecondSourceOfANameHasAFreeSymbolThatTakesTheNameOver)
{
    // Sensor measurements are not removed by request; user-entered ones are.
    CountedSource* first = Add(Kind::Enum(1001), "X");
    // Both sources ask for "X". The first keeps the name, so the record of the second can be
    // reached by its id alone.
    CountedSource* second = Add(Kind::Enum(1001), "X");
    symbol* own = Named("X");
    symbol* free = Sources()->FindDataSource(second->GetID());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(free, nullptr);
    EXPECT_NE(own, free);
    EXPECT_EQ(own->dataSourceId, first->GetID());
    EXPECT_EQ(free->dataSourceId, second->GetID());

    // The id is copied before the removal, so the checks after it need not touch the source
    // object.
    const ExperimentUID firstID = first->GetID();
    ASSERT_TRUE(mRepository->RemoveDataSource(firstID, false));
    // Comparing pointers shows that the existing record of the second source moves to the name,
    // rather than a new one being made for it.
    EXPECT_EQ(Named("X"), free);
    // The old record is still read after its source was removed, so it has to be retired and not
    // freed.
    EXPECT_TRUE(Sources()->IsObsolete(own));
    EXPECT_EQ(own->dataSourceId, firstID);
}

TEST_F(DataSourceSymbolsTest, RenamingTwiceUndoesTheFirstRenameThroughTheMemento)
{
    // Save answers the slot of the calculation, and Text, Slot and Value take that number below.
    ASSERT_EQ(Save("x = 6"), 0);
    // Nothing is called y yet, so this calculation is kept but waits for the symbol.
    ASSERT_EQ(Save("z = 2*y"), 1);
    EXPECT_EQ(Slot(1)->GetExpressionValidity(), ValidPendingSymbol);
    ZData::IImmediateCalculation* x = Immediate("x");
    ASSERT_NE(x, nullptr);

    // The new name supplies the missing y: z becomes 2*6 = 12 without being saved again, and one
    // memento is held for the change.
    x->SetLongName("y");
    EXPECT_EQ(Text(0), "y= 6");
    EXPECT_EQ(Slot(1)->GetExpressionValidity(), ValidExpression);
    EXPECT_DOUBLE_EQ(Value(1), 12.0);
    EXPECT_EQ(container->NumScopedSymbolMementos(), 1);
    EXPECT_NE(Sources()->FindMeasurement("[y]"), nullptr);
    EXPECT_EQ(Sources()->FindMeasurement("[x]"), nullptr);

    x->SetLongName("x");
    EXPECT_EQ(Text(0), "x= 6");
    // The text still says y and not x. The reference does not follow the source back to its old
    // name, so z waits for a symbol again and the memento is used up.
    EXPECT_EQ(Text(1), "z= 2*y");
    EXPECT_EQ(Slot(1)->GetExpressionValidity(), ValidPendingSymbol);
    EXPECT_EQ(container->NumScopedSymbolMementos(), 0);
    // The repository's symbol for "[x]" and the parser's own symbol x are two records, joined by
    // the link. After the second rename it must point at the symbol found under x now.
    EXPECT_EQ(Sources()->FindMeasurement("[x]")->link, container->LookupSymbol("x"));
}

TEST_F(DataSourceSymbolsTest, AConstantsValueReachesTheCalculations)
{
    // The constant enters the symbols by being added to the repository; no call to the symbol
    // manager is needed.
    const ZDataToken token = mRepository->AddExperimentalConstant("k", ZDataValue(2.0), true);
    symbol* k = Sources()->FindMeasurement("[k]");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->type, uint32_t(SymbolSingleValue));
    EXPECT_DOUBLE_EQ(k->value, 2.0);
    ASSERT_EQ(Save("w = [k]*10"), 0);
    EXPECT_DOUBLE_EQ(Value(0), 20.0);
    auto* constant = mRepository->GetSingleValueDataSource(token.GetDataSourceID());
    ASSERT_NE(constant, nullptr);
    // Set on the source alone. The symbol follows from 2 to 3 and the calculation from 20 to 30,
    // with neither a refresh nor another Save.
    constant->SetDataValueInBaseUnit(ZDataValue(3.0));
    EXPECT_DOUBLE_EQ(k->value, 3.0);
    EXPECT_DOUBLE_EQ(Value(0), 30.0);
    // A user constant still takes no imaginary value.
    ZDataValue imaginary(1.0);
    // The state is what makes the value imaginary. The 1.0 must not get through, so the symbol
    // stays at 3.
    imaginary.SetState(ZDataValue::KindImaginary);
    constant->SetDataValueInBaseUnit(imaginary);
    EXPECT_DOUBLE_EQ(k->value, 3.0);
}

TEST_F(DataSourceSymbolsTest, RetiredSymbolsLiveAsLongAsTheManager)
{
    CountedSource* source = Add(Kind::Enum(1000), "M");
    symbol* first = Named("M");
    ASSERT_NE(first, nullptr);
    // The same source under a second name: the first record is retired, not freed.
    ASSERT_TRUE(Sources()->AddDataMeasurement("Other", source->GetID(), SymbolMeasurement, false));
    EXPECT_TRUE(Sources()->IsObsolete(first));
    // Reading through the old pointer is valid because retired records are kept by the manager.
    EXPECT_EQ(first->dataSourceId, source->GetID());

    // A refresh drops every record and builds them anew; the dropped ones stay readable.
    symbol* before = Sources()->FindDataSource(source->GetID());
    // Looked up by id, since the record now goes by the second name.
    ASSERT_NE(before, nullptr);
    Sources()->RefreshDataSourceSymbols();
    // The rebuilt record takes its name from the source, so it is found as "M" again, while the
    // dropped one still reads "[Other]".
    symbol* after = Named("M");
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_TRUE(Sources()->IsObsolete(before));
    EXPECT_STREQ(before->name, "[Other]");
}

// The parser put the symbol into the calculation's tree: removed for good, the
// source's record stays for that tree, name and all.
TEST_F(DataSourceSymbolsTest, TheRecordACalculationReadsStaysAfterItsSourceWentForGood)
{
    const ExperimentUID id = AddUserEntered("A");
    ASSERT_EQ(Save("w = [A]*2"), 0);
    // The root is the assignment: its right child is the product, whose left operand is the
    // reference to [A]. The reference holds a pointer to the symbol record itself, so freeing the
    // record would leave the tree with a dangling pointer.
    ASTNode* product = Slot(0)->GetRootNode()->right.node;
    ASSERT_NE(product, nullptr);
    ASTNode* reference = product->left.node;
    ASSERT_EQ(reference->nodeType, uint32_t(NodeReference));
    symbol* named = reference->left.sym;
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->dataSourceId, id);

    ASSERT_TRUE(mRepository->RemoveDataSource(id, false));
    // The name is free again although the record still carries it. Only the lookup forgets the
    // source.
    EXPECT_EQ(Sources()->FindMeasurement("[A]"), nullptr);
    EXPECT_TRUE(Sources()->IsObsolete(named));
    EXPECT_STREQ(named->name, "[A]");
    EXPECT_EQ(Text(0), "w= [A]*2");
}

TEST_F(DataSourceSymbolsTest, LookupsOfUnitsRunsAndTypes)
{
    CountedSource* source = Add(Kind::Enum(1000), "L");
    symbol* s = Named("L");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Sources()->GetDataSourceType(s), Kind::Enum(1000));
    // A null symbol is accepted by these lookups: the type comes back as 0 and the scope as -1.
    EXPECT_EQ(Sources()->GetDataSourceType(nullptr), Kind::Enum(0));
    EXPECT_EQ(Sources()->FindMeasurementDefaultUnitID(s), int(source->GetDefaultUnit()));
    // An unknown unit text gives -1 and does not fall back to the default unit.
    EXPECT_EQ(Sources()->FindMeasurementUnitID(s, "no such unit"), -1);
    EXPECT_EQ(Sources()->GetScopeOfSymbol(s), int(ScopeDataSource));
    EXPECT_EQ(Sources()->GetScopeOfSymbol(nullptr), -1);
    // No data sets: no run of any name.
    EXPECT_EQ(Sources()->FindMeasurementRunID(s, "Run 1"), ZData::NullSetID);
}

} // namespace

namespace {

TEST_F(DataSourceSymbolsTest, ASingleValueIsReadInTheUnitItsReferenceAsksFor)
{
    // Two units of one group are enough for a conversion: 1 m is 100 cm by the Scale attributes.
    // They must be loaded before a value is converted.
    QDomDocument units;
    ASSERT_TRUE(units.setContent(
        QStringLiteral("<Units><UnitGroup ID=\"11\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/>"
                       "<Unit ID=\"1\" Tag=\"cm\" Scale=\"100\" Offset=\"0\"/></UnitGroup></Units>")));
    ZUnitManager::LoadUnitDefinitions(units.documentElement());
    // The group's ID is in the high byte and the unit's ID in the low byte: group 11 is 0x0B, so
    // unit 0 is 0x0B00 and unit 1 is 0x0B01.
    const auto metre = ZData::UnitType::Enum(0x0B00);
    const auto centimetre = ZData::UnitType::Enum(0x0B01);
    const ZDataToken token = mRepository->AddExperimentalConstant("L", ZDataValue(2.0), true);
    auto* constant = dynamic_cast<ZDataSource*>(mRepository->GetDataSource(token.GetDataSourceID()));
    ASSERT_NE(constant, nullptr);
    // Makes metre the base unit of the constant, which is the unit its stored 2.0 is converted
    // from.
    constant->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(0), metre, true, true, false);
    ZDataValue value(2.0);
    // Converts in place: 2.0 in metres times 100 is 200 in centimetres. An id without a source
    // gives false.
    EXPECT_TRUE(ZCalcDataSourceManager::UnitConvertDataSourceValue(token.GetDataSourceID(), centimetre, value));
    EXPECT_DOUBLE_EQ(value.GetValue(), 200.0);
    EXPECT_FALSE(ZCalcDataSourceManager::UnitConvertDataSourceValue(QUuid::createUuid(), centimetre, value));

    // A reference that names a unit reads the value converted from the source's base unit.
    ASSERT_EQ(Save("w = [L]*1"), 0);
    EXPECT_DOUBLE_EQ(Value(0), 2.0);
    ASTNode* root = Slot(0)->GetRootNode();
    ASTNode* product = root->right.node;
    ASTNode* reference = product->left.node;
    ASSERT_EQ(reference->nodeType, uint32_t(NodeReference));
    // A plain reference carries the source's default unit.
    ASTNode* qualifier = reference->right.node;
    ASSERT_NE(qualifier, nullptr);
    ASSERT_EQ(qualifier->nodeType, uint32_t(NodeUnit));
    EXPECT_EQ(qualifier->left.unitType, int32_t(metre));
    // The unit is changed in the tree itself, so the text of the calculation plays no part in the
    // second evaluation.
    qualifier->left.unitType = int32_t(centimetre);
    // The whole path from the root to the reference is marked, because a node still marked as
    // evaluated could answer with its old 2.0.
    for (ASTNode* node : {root, product, reference})
        node->evalState = EvalUnevaluated;
    Slot(0)->GetExpression()->OnEvaluate();
    EXPECT_DOUBLE_EQ(Slot(0)->GetExpression()->GetResultInfo().value, 200.0);
}

} // namespace
