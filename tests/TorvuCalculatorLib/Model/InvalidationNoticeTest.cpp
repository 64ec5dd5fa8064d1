/*
 * Checks that freeing one scope reaches the expressions of other scopes that read its symbols and
 * leaves unrelated ones valid. The fixture stores texts in the calculation and smoothing scopes of
 * a single parser, and the tests then free a scope and look at what remains. A slot's validity and
 * its symbol's dependency list are the two things observed.
 */
#include "../Language/CalcTestSupport.h"
#include "FakeCalculationRepository.h"
#include "Model/ZCalcScopedExpression.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// Scopes 2, 1 and 0 of one parser; each text is stored in the scope it is parsed in.
struct ScopesFixture : CalcParserFixture
{
    ScopesFixture()
    {
        // The smoothing scope has to exist before Store is called for it, because Store looks up
        // the container of the scope it is given.
        manager = parser.GetContainerManager();
        manager->CreateCalculationContainer(ScopeSmoothing, false);
    }
    // Sets the scope before parsing, so that names are resolved from there, and saves with -1 to
    // append. Returns null when saving fails, which the tests assert against.
    ZCalcScopedExpression* Store(ScopeType scope, const char* text)
    {
        parser.SetCurrentScope(scope);
        Parse(text);
        ZCalcScopeContainer* c = manager->GetCalculationContainer(scope);
        const int index = parser.SaveExpressionToContainer(scope, -1, false, ExperimentUID(), nullptr);
        return index >= 0 ? c->GetScopedExpression(index) : nullptr;
    }
    static bool Valid(ZCalcScopedExpression* slot) { return IsValidExpression(slot->GetExpressionValidity()); }
    // Works through the symbol the slot assigns; a slot without one counts as not dependent.
    static bool DependsOn(ZCalcScopedExpression* slot, symbol* s)
    {
        symbol* assigned = slot->GetAssignedSymbol(false);
        return assigned && ZCalcNodeHelper::SymbolDependsOnSymbol(assigned, s, true);
    }
    ZCalcContainerManager* manager = nullptr;
};

} // namespace

TEST(InvalidationNotice, FreeingTheCalculationScopeInvalidatesWhatSmoothingReadsOfIt)
{
    ScopesFixture f;
    f.Store(ScopeCalculation, "a = 3");
    ZCalcScopedExpression* smoothed = f.Store(ScopeSmoothing, "y = 2*a");
    ZCalcScopedExpression* own = f.Store(ScopeSmoothing, "z = 4");
    ASSERT_TRUE(smoothed && own);
    // Fetched while the scope still exists. Afterwards the pointer serves as a value to compare
    // and must not be followed.
    symbol* a = f.manager->GetCalculationContainer(ScopeCalculation)->LookupSymbol("a");
    ASSERT_TRUE(ScopesFixture::Valid(smoothed));
    ASSERT_TRUE(ScopesFixture::DependsOn(smoothed, a));

    f.manager->FreeCalculationContainer(ScopeCalculation);

    EXPECT_EQ(f.manager->GetCalculationContainer(ScopeCalculation), nullptr);
    // The freed symbol is no longer listed as a dependency (only pointers are compared).
    EXPECT_FALSE(ScopesFixture::DependsOn(smoothed, a));
    // z = 4 reads nothing from the freed scope, so the notice must pass it by.
    EXPECT_TRUE(ScopesFixture::Valid(own));
}

TEST(InvalidationNotice, FreeingTheGlobalScopeReachesCalculationAndSmoothing)
{
    ScopesFixture f;
    // The global symbol π is read from two different scopes here, and d = 5 is the control that
    // reads none.
    ZCalcScopedExpression* calculation = f.Store(ScopeCalculation, "c = 2*π");
    ZCalcScopedExpression* smoothed = f.Store(ScopeSmoothing, "s = π + 1");
    ZCalcScopedExpression* plain = f.Store(ScopeCalculation, "d = 5");
    ASSERT_TRUE(calculation && smoothed && plain);
    symbol* pi = f.manager->GetCalculationContainer(ScopeGlobal)->LookupSymbol("π");
    ASSERT_TRUE(ScopesFixture::DependsOn(calculation, pi) && ScopesFixture::DependsOn(smoothed, pi));

    f.manager->FreeCalculationContainer(ScopeGlobal);

    EXPECT_FALSE(ScopesFixture::DependsOn(calculation, pi));
    EXPECT_FALSE(ScopesFixture::DependsOn(smoothed, pi));
    EXPECT_TRUE(ScopesFixture::Valid(plain));
}

TEST(InvalidationNotice, FreeingAnEmptyScopeDoesNothing)
{
    ScopesFixture f;
    // Nothing was stored in either scope, so both calls must simply return and leave the global
    // scope standing.
    f.manager->FreeCalculationContainer(ScopeCurveFit);
    f.manager->FreeCalculationContainer(ScopeDataSource);
    EXPECT_NE(f.manager->GetCalculationContainer(ScopeGlobal), nullptr);
}
