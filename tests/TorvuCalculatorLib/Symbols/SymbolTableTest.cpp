/*
 * Checks the name tables behind the parser, from a single container up to lookup through a whole
 * parser. The container and array tests work on bare objects, while the scope and lookup tests go
 * through CalcParserFixture and its container manager. Names are registered first and then looked
 * up in different written forms, so a null symbol there means an unknown or hidden name. Strings
 * and references handed back belong to the test, which frees them.
 */
#include "../Language/CalcTestSupport.h"

#include "Symbols/ZCalcSymbolArray.h"
#include "Symbols/ZCalcSymbolContainer.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace ZCalcParserLib;

TEST(SymbolContainer, ReplacingAnEntryKeepsTheOldSymbolAliveForTrees)
{
    ZCalcSymbolContainer table;
    symbol* first = ZCalcSymbolContainer::CreateSymbol("x");
    table.AddSymbol(first);
    ASTNode* ref = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    ref->left.sym = first;
    symbol* second = ZCalcSymbolContainer::CreateSymbol("x");
    EXPECT_EQ(table.AddSymbol(second), second);
    EXPECT_EQ(table.Lookup("x"), second);
    // The tree still reads its symbol (the sanitizer would catch a freed one).
    EXPECT_STREQ(ref->left.sym->name, "x");
    // Adding the entry that is already there changes nothing, and the replaced symbol is not
    // counted although it still exists.
    EXPECT_EQ(table.AddSymbol(second), second);
    EXPECT_EQ(table.GetNumSymbols(), 1);
    ZCalcNodeHelper::DestroyCalcNode(ref, true);
}

TEST(SymbolContainer, WalkIsResumableAndStable)
{
    ZCalcSymbolContainer table;
    EXPECT_EQ(table.NextSymbol(nullptr), nullptr);
    bool created = false;
    symbol* a = table.Lookup("a", true, created);
    EXPECT_TRUE(created);
    table.Lookup("b", true, created);
    // Null after "a" although "b" was added later: newer entries come before older ones in the
    // walk.
    EXPECT_EQ(table.NextSymbol(a), nullptr);
    int count = 0;
    for (symbol* s = table.NextSymbol(nullptr); s; s = table.NextSymbol(s)) {
        ++count;
        // The first pass, at "b", creates "c" ahead of the walk, and the second pass only finds
        // it. The walk goes on to "a" and ends, so the count is 2.
        table.Lookup("c", true, created);
    }
    EXPECT_EQ(count, 2);
}

TEST(SymbolContainer, ConvertedNames)
{
    struct Row
    {
        const char* written;
        const char* stored;
        DelimiterUse use;
    };
    const Row rows[] = {
        {"\"my var\"", "my var", DelimiterRequired},
        {"a b", nullptr, DelimiterRequired},
        {"x_12", "x₁₂", DelimiterNone},
        {"x_", "x", DelimiterNone},
        {"x_1a", nullptr, DelimiterNone},
        {"x_1_2", nullptr, DelimiterNone},
        {"\"", nullptr, DelimiterNone},
    };
    for (const Row& r : rows) {
        // Starts at a value that no row expects, so a call that leaves it unset fails the test.
        DelimiterUse use = DelimiterOperator;
        char* stored = ZCalcSymbolContainer::GetConvertedSymbol(r.written, use);
        if (r.stored)
            EXPECT_STREQ(stored, r.stored) << r.written;
        else
            EXPECT_EQ(stored, nullptr) << r.written;
        EXPECT_EQ(use, r.use) << r.written;
        free(stored);
    }
}

TEST(SymbolArray, RangesAndDuplicates)
{
    // The symbols live on the stack, so the array must hold bare pointers and never free them.
    symbol a{}, b{};
    ZCalcSymbolArray array;
    array.AddSymbol(&a);
    array.AddSymbol(&a);
    array.PrependSymbol(&b);
    EXPECT_EQ(array.GetSymbolCount(), 2);
    EXPECT_EQ(array[0], &b);
    // One past the end reads as null, not as memory outside the array.
    EXPECT_EQ(array[2], nullptr);
    EXPECT_FALSE(array.RemoveSymbols(0, 0));
    EXPECT_FALSE(array.RemoveSymbols(1, 2));
    // A refused removal takes nothing out, not even the part of the range that exists.
    EXPECT_EQ(array.GetSymbolCount(), 2);
    symlist* list = array.GenerateSymbolList();
    EXPECT_TRUE(array.MatchesSymbolList(list));
    ZCalcNodeHelper::DestroySymbolList(list);
}

TEST(ContainerManager, SandboxDoesNotSeeTheCalculationScope)
{
    CalcParserFixture f;
    ZCalcContainerManager* m = f.parser.GetContainerManager();
    m->AddSymbol("v", ScopeCalculation);
    EXPECT_NE(m->FindSymbol("v", ScopeSmoothing), nullptr);
    EXPECT_EQ(m->FindSymbol("v", ScopeSandbox), nullptr);
    m->CreateCalculationContainer(ScopeSandbox, false);
    // Having a container of its own does not open the sandbox to "v". "π" is still found, so only
    // the names of the calculation are hidden.
    EXPECT_EQ(m->FindSymbol("v", ScopeSandbox), nullptr);
    EXPECT_NE(m->FindSymbol("π", ScopeSandbox), nullptr);
    EXPECT_EQ(m->GetCalculationContainer(ScopeDataSource), nullptr);
}

TEST(Lookup, MeasurementReferenceForms)
{
    CalcParserFixture f;
    ZCalcContainerManager* m = f.parser.GetContainerManager();
    m->AddDataMeasurement("Position", QUuid::createUuid(), SymbolSensorMeasurement);
    // The parentheses are part of this name, so "(probe 1)" must not be split off as a unit.
    // "Flow" is left unregistered: its unit is split off all the same, with the inner parentheses
    // kept.
    m->AddDataMeasurement("Temp (probe 1)", QUuid::createUuid(), SymbolSensorMeasurement);
    struct Row
    {
        const char* text;
        const char* name;
        const char* unit;
        const char* run;
    };
    const Row rows[] = {
        {"[Position (m)]", "[Position]", "m", nullptr},
        {"[Position (m), Run 2]", "[Position]", "m", "Run 2"},
        {"[Flow (L/(min))]", "[Flow]", "L/(min)", nullptr},
        {"[Temp (probe 1), Run 2]", "[Temp (probe 1)]", nullptr, "Run 2"},
        {"[Position, Run 2]", "[Position]", nullptr, "Run 2"},
    };
    for (const Row& r : rows) {
        char *name = nullptr, *unit = nullptr, *run = nullptr;
        ASSERT_TRUE(f.parser.ParseMeasurementString(r.text, &name, &unit, &run)) << r.text;
        EXPECT_STREQ(name, r.name) << r.text;
        if (r.unit)
            EXPECT_STREQ(unit, r.unit) << r.text;
        else
            EXPECT_EQ(unit, nullptr) << r.text;
        if (r.run)
            EXPECT_STREQ(run, r.run) << r.text;
        else
            EXPECT_EQ(run, nullptr) << r.text;
        free(name);
        free(unit);
        free(run);
    }
    // A reference comes back even for an unknown name, with a null symbol and the text as written,
    // so it has to be freed in both cases.
    meassymref* ref = f.parser.LookupMeasurement("[Position (m)]");
    ASSERT_NE(ref->sym, nullptr);
    EXPECT_STREQ(ref->sym->name, "[Position]");
    f.parser.FreeMeasurementReference(ref);
    ref = f.parser.LookupMeasurement("[Nowhere]");
    EXPECT_EQ(ref->sym, nullptr);
    EXPECT_STREQ(ref->text, "[Nowhere]");
    f.parser.FreeMeasurementReference(ref);
}

TEST(Lookup, EncodedReferenceResolvesById)
{
    CalcParserFixture f;
    const ExperimentUID id = QUuid::createUuid();
    f.parser.GetContainerManager()->AddDataMeasurement("Position", id, SymbolSensorMeasurement);
    // The literal is split before 42 because a hex escape takes in all hex digits that follow, and
    // "\x1B42" would be one character.
    const QByteArray known = "[\x1A" + id.toString().toLatin1() + "\x1B" "42\x1A]";
    meassymref* ref = f.parser.LookupMeasurement(known.constData());
    ASSERT_NE(ref->sym, nullptr);
    EXPECT_EQ(ref->unitType, 42);
    f.parser.FreeMeasurementReference(ref);
    const QByteArray unknown = "[\x1A" + QUuid::createUuid().toString().toLatin1() + "\x1A]";
    ref = f.parser.LookupMeasurement(unknown.constData());
    EXPECT_EQ(ref->sym, nullptr);
    f.parser.FreeMeasurementReference(ref);
}

TEST(Lookup, CaseVariantsBecomeEntries)
{
    CalcParserFixture f;
    symbol* sin = f.parser.LookupFunction("sin");
    symbol* upper = f.parser.LookupFunction("SIN");
    ASSERT_NE(upper, nullptr);
    // The other spelling gets an entry of its own with the same function type, and the next lookup
    // returns that entry instead of making another.
    EXPECT_NE(upper, sin);
    EXPECT_EQ(upper->funcType, sin->funcType);
    EXPECT_EQ(f.parser.LookupFunction("SIN"), upper);
    EXPECT_EQ(f.parser.LookupFunction("neg"), nullptr);
    // "neg" starts out disabled, and a disabled function is not found by name.
    f.parser.SetFunctionDisabled(FuncNeg, false);
    EXPECT_NE(f.parser.LookupFunction("neg"), nullptr);
}
