/*
 * Checks how the manager handles its import repositories: the function aliases they bring into the
 * parser, and the questions it passes on to them. Registering asks a repository for its aliases
 * and enters them; unregistering takes the entered ones out again. Questions about data sources
 * and delays go through the repositories in the order of registration and stop at the first that
 * claims the source or says yes. The fakes write each question into a common log, so the tests can
 * also see who was not asked.
 */
#include "CalcModelTestSupport.h"

#include "FakeImportRepository.h"

#include <QStringList>

using namespace ZCalcParserLib;

namespace {

using OstranaTest::FakeImportRepository;

const unsigned short kGerman = 0x0407;

class ImportRepositoryTest : public CalcModelTest
{
protected:
    // The fixture owns the fakes. The returned pointer stays valid when the list grows, because
    // the list moves the owning pointers and not the fakes.
    FakeImportRepository* Make(const QString& name)
    {
        mRepositories.push_back(std::make_unique<FakeImportRepository>(name, log));
        return mRepositories.back().get();
    }
    FakeImportRepository* WithAliases(const QString& name, const QList<FunctionAlias>& aliases)
    {
        FakeImportRepository* r = Make(name);
        r->mAliases = aliases;
        return r;
    }
    void TearDown() override
    {
        // Unregister while the fakes still exist.
        ZCalcManager::Stop();
        mRepositories.clear();
    }

    // Declared before the repositories, which write into it, so that it is destroyed after them.
    QStringList log;
    std::vector<std::unique_ptr<FakeImportRepository>> mRepositories;
};

TEST_F(ImportRepositoryTest, RegisteringTwiceEntersTheAliasesOnce)
{
    FakeImportRepository* r = WithAliases("A", {{"wurzel", FuncSqrt, kGerman}, {"Betrag", FuncAbs, kGerman}});
    manager->RegisterImportRepository(r);
    manager->RegisterImportRepository(r);
    manager->RegisterImportRepository(nullptr);
    // One entry for three calls: the second registration and the null pointer are dropped before
    // any repository is asked for aliases.
    EXPECT_EQ(log, QStringList{"A:aliases"});
    EXPECT_EQ(manager->GetImportRepositories(), QList<IImportRepository*>{r});

    symbol* wurzel = parser->LookupFunction("wurzel");
    ASSERT_NE(wurzel, nullptr);
    EXPECT_EQ(wurzel->type, uint32_t(SymbolFunction));
    EXPECT_EQ(wurzel->funcType, uint32_t(FuncSqrt));
    // An alias takes its argument count from the function it stands for, since the alias entry
    // itself gives just name, function and language.
    EXPECT_EQ(wurzel->argCount, manager->GetFunctionInfo().GetFunctionArgCount(FuncSqrt));
    EXPECT_EQ(wurzel->languageId, kGerman);
    // wurzel(16) is 4 and Betrag(-2) is 2, so the sum is 6.
    Save("y = wurzel(16) + Betrag(-2)", -1);
    EXPECT_DOUBLE_EQ(Value(0), 6.0);
}

// The result counts the names newly entered. A name that already stands for the same function is
// skipped without being counted, so "sqrt" with "wurzel" gives 1. A name held by a variable, a
// constant or a different function makes the result -1, whether it comes first or last in the
// list. A disabled function's name is not entered and not reported as a conflict, so it gives 0.
TEST_F(ImportRepositoryTest, AliasCountIsNegativeWhenANameIsTakenByAnotherSymbol)
{
    Save("x = 1", -1);
    const struct {
        const char* what;
        QList<FunctionAlias> aliases;
        bool answers;
        int count;
    } cases[] = {
        {"two new names", {{"wurzel", FuncSqrt, kGerman}, {"betrag", FuncAbs, kGerman}}, true, 2},
        {"a standard name of the same function", {{"sqrt", FuncSqrt, 0}, {"wurzel", FuncSqrt, kGerman}}, true, 1},
        {"a variable's name", {{"wurzel", FuncSqrt, kGerman}, {"x", FuncAbs, kGerman}}, true, -1},
        {"a constant's name", {{"e", FuncExp, kGerman}, {"wurzel", FuncSqrt, kGerman}}, true, -1},
        {"another function's name", {{"sin", FuncCos, kGerman}, {"wurzel", FuncSqrt, kGerman}}, true, -1},
        {"a disabled function's name", {{"neg", FuncAbs, kGerman}}, true, 0},
        {"no aliases delivered", {{"wurzel", FuncSqrt, kGerman}}, false, 0},
    };
    for (const auto& c : cases) {
        // These repositories are passed to AddFunctionAliases directly and not registered, because
        // registering does not show the count.
        FakeImportRepository* r = WithAliases(c.what, c.aliases);
        r->mAliasesAnswer = c.answers;
        EXPECT_EQ(manager->AddFunctionAliases(r), c.count) << c.what;
        // The next case needs "wurzel" to be new again. If it were left in, the case with "sqrt"
        // would count 0 instead of 1.
        manager->RemoveFunctionAliases(r);
    }
    // Nothing taken was overwritten.
    EXPECT_EQ(parser->FindFunctionEntry("sin")->funcType, uint32_t(FuncSin));
    // FindFunctionEntry also finds the disabled function, so this shows that its entry was not
    // redirected to FuncAbs.
    EXPECT_EQ(parser->FindFunctionEntry("neg")->funcType, uint32_t(FuncNeg));
    EXPECT_EQ(parser->LookupFunction("x"), nullptr);
    EXPECT_EQ(parser->LookupFunction("wurzel"), nullptr);
}

// Ownership of a name decides what is removed. The first repository lists "wurzel" and "sqrt", but
// "sqrt" was there before, so only "wurzel" goes. The alias of the second repository is untouched.
TEST_F(ImportRepositoryTest, UnregisteringRemovesOnlyTheAliasesItEntered)
{
    FakeImportRepository* r = WithAliases("A", {{"wurzel", FuncSqrt, kGerman}, {"sqrt", FuncSqrt, 0}});
    FakeImportRepository* other = WithAliases("B", {{"betrag", FuncAbs, kGerman}});
    manager->RegisterImportRepository(r);
    manager->RegisterImportRepository(other);
    ASSERT_NE(parser->LookupFunction("wurzel"), nullptr);

    manager->UnregisterImportRepository(r);
    EXPECT_EQ(parser->LookupFunction("wurzel"), nullptr);
    // The standard function that the alias list repeated stays.
    EXPECT_NE(parser->LookupFunction("sqrt"), nullptr);
    EXPECT_NE(parser->LookupFunction("betrag"), nullptr);
    EXPECT_EQ(manager->GetImportRepositories(), QList<IImportRepository*>{other});

    // Unregistering what is not registered changes nothing.
    manager->UnregisterImportRepository(r);
    EXPECT_NE(parser->LookupFunction("betrag"), nullptr);
}

// Reset keeps the list of repositories but drops their aliases from the parser. As the repository
// still counts as registered, registering it again is ignored as a duplicate. To get the aliases
// back it has to be unregistered first and then registered.
TEST_F(ImportRepositoryTest, AfterResetRepositoriesStayButAliasesWaitForANewRegistration)
{
    FakeImportRepository* r = WithAliases("A", {{"wurzel", FuncSqrt, kGerman}});
    manager->RegisterImportRepository(r);
    manager->Reset();
    // Fetched again, since the lookups below must go to the manager's parser as it is after the
    // reset.
    parser = manager->GetCalcParserObject();
    EXPECT_EQ(manager->GetImportRepositories(), QList<IImportRepository*>{r});
    EXPECT_EQ(parser->LookupFunction("wurzel"), nullptr);

    manager->RegisterImportRepository(r);
    EXPECT_EQ(parser->LookupFunction("wurzel"), nullptr);

    // Takes the repository off the list although its aliases are already gone, so that the next
    // registration counts as new.
    manager->UnregisterImportRepository(r);
    manager->RegisterImportRepository(r);
    EXPECT_NE(parser->LookupFunction("wurzel"), nullptr);
    manager->UnregisterImportRepository(r);
    EXPECT_EQ(parser->LookupFunction("wurzel"), nullptr);
}

TEST_F(ImportRepositoryTest, DataSourceInfoComesFromTheFirstRepositoryThatClaimsTheSource)
{
    const ExperimentUID id = ExperimentUID(QStringLiteral("{6b1c0d55-1f4e-4c1b-9f3a-2a5d8e7c0b11}"));
    FakeImportRepository* a = Make("A");
    FakeImportRepository* b = Make("B");
    FakeImportRepository* c = Make("C");
    b->mClaimedID = id;
    b->mType = ZData::DataSourceType::UserEnteredDataMeasurement;
    b->mCount = 3;
    b->mTracksRuns = true;
    b->mSetsAnswer = false;
    c->mClaimedID = id;
    c->mType = ZData::DataSourceType::CalculationMeasurement;
    for (FakeImportRepository* r : {a, b, c})
        manager->RegisterImportRepository(r);
    // Drops the alias requests logged during registration.
    log.clear();

    ZData::DataSourceType::Enum type = ZData::DataSourceType::Undefined;
    int count = 0;
    bool tracksRuns = false;
    // The claim decides, whatever the set count answers.
    EXPECT_TRUE(manager->GetImportRepositoryDataSourceInfo(id, type, count, tracksRuns));
    // B claims the source, so its sets are asked for and the search ends. C claims the same ID
    // with another type but does not appear in the log.
    EXPECT_EQ(log, QStringList({"A:type", "B:type", "B:sets"}));
    EXPECT_EQ(type, ZData::DataSourceType::UserEnteredDataMeasurement);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(tracksRuns);

    log.clear();
    const ExperimentUID unknown(QStringLiteral("{0c2f9b7e-5d41-4a8e-b2c6-7e1d3f9a4b20}"));
    EXPECT_FALSE(manager->GetImportRepositoryDataSourceInfo(unknown, type, count, tracksRuns));
    // No repository claims this ID, so all three are asked for the type and none for its sets.
    EXPECT_EQ(log, QStringList({"A:type", "B:type", "C:type"}));
}

// One yes is enough to delay the computation. While all say no the whole list is asked; once B
// says yes, C is not asked any more.
TEST_F(ImportRepositoryTest, DelayIsAskedInOrderUntilOneSaysYes)
{
    FakeImportRepository* a = Make("A");
    FakeImportRepository* b = Make("B");
    FakeImportRepository* c = Make("C");
    for (FakeImportRepository* r : {a, b, c})
        manager->RegisterImportRepository(r);
    log.clear();
    EXPECT_FALSE(manager->GetDelayComputation(ExperimentUID()));
    EXPECT_EQ(log, QStringList({"A:delay", "B:delay", "C:delay"}));

    b->mDelay = true;
    log.clear();
    EXPECT_TRUE(manager->GetDelayComputation(ExperimentUID()));
    EXPECT_EQ(log, QStringList({"A:delay", "B:delay"}));

    // An unregistered repository is no longer asked.
    manager->UnregisterImportRepository(b);
    log.clear();
    EXPECT_FALSE(manager->GetDelayComputation(ExperimentUID()));
    // The order of the remaining repositories is kept. B would still say yes, so the false result
    // also shows that it was left out.
    EXPECT_EQ(log, QStringList({"A:delay", "C:delay"}));
}

} // namespace
