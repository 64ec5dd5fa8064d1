/*
 * Checks what becomes of a calculation's data source when a new formula changes the class of its
 * result, such as a single value turning into a model range. The container remembers the ids used
 * for the different classes in triplets, and a later change back can take up an earlier source if
 * the repository can still recover it. The removal mode in the transaction decides whether the old
 * source is kept, removed recoverably or removed for good. The first two tests exercise the
 * comparison and the triplets directly, the others go through Save and read the repository's log
 * and sources.
 */
#include "CalcModelTestSupport.h"

#include "Transactions/ZCalcTransactionInfo.h"

#include <QUuid>

using namespace ZCalcParserLib;

namespace {

// Assigns through the QUuid base, because createUuid returns a plain QUuid and not an
// ExperimentUID.
ExperimentUID NewId()
{
    ExperimentUID id;
    static_cast<QUuid&>(id) = QUuid::createUuid();
    return id;
}

using MorphingTest = CalcModelTest;

TEST_F(MorphingTest, ClassComparison)
{
    // Each row gives the old and new result type, the expected return value, and the expected
    // indeterminate output.
    struct Case
    {
        ResultType from, to;
        bool changed, indeterminate;
    };
    // Gaining a name keeps the class of a single value but changes that of a run parameter value.
    // Going to no result is not reported as a change but as indeterminate, while coming from no
    // result is a change.
    const Case cases[] = {
        {ResultNone, ResultMultiValue, true, false},
        {ResultSingleValue, ResultAssignedSingleValue, false, false},
        {ResultMultiValue, ResultNone, false, true},
        {ResultSingleValue, ResultAssignedModelRange, true, false},
        {ResultRunParameterValue, ResultAssignedRunParameterValue, true, false},
        {ResultAssignedMultiValue, ResultAssignedMultiValue, false, false},
    };
    for (const Case& c : cases) {
        // Seeded with the wrong answer, so the function has to write it in every row.
        bool indeterminate = !c.indeterminate;
        EXPECT_EQ(ZCalcScopeContainer::ExpressionTypeHasChanged(c.from, c.to, indeterminate), c.changed)
            << c.from << "->" << c.to;
        EXPECT_EQ(indeterminate, c.indeterminate) << c.from << "->" << c.to;
    }
}

TEST_F(MorphingTest, TripletsRememberEveryClassOfOneCalculation)
{
    const ExperimentUID single = NewId(), multi = NewId(), range = NewId();
    // True means a new triplet was added; the next call returns false because it completes this
    // one instead.
    EXPECT_TRUE(container->AddMorphedDataSourceIDTriplet(single, multi, ExperimentUID()));
    // Matched by its multi-value id: only the given range id is filled in.
    EXPECT_FALSE(container->AddMorphedDataSourceIDTriplet(ExperimentUID(), multi, range));
    ASSERT_EQ(container->GetMorphedIDTriplets().size(), 1);
    EXPECT_EQ(container->GetMorphedIDTriplets()[0].mSingleValueID, single);
    EXPECT_EQ(container->GetMorphedIDTriplets()[0].mModelRangeID, range);

    ExperimentUID from = single;
    ExperimentUID found;
    // The first type says which id is passed in, the second which one is wanted. Assigned and
    // plain types share a field, so an assigned multi-value finds the id stored as multi.
    EXPECT_TRUE(container->QueryMorphedSourceID(ResultSingleValue, ResultAssignedMultiValue, from, found));
    EXPECT_EQ(found, multi);
    from = range;
    EXPECT_TRUE(container->QueryMorphedSourceID(ResultModelRange, ResultAssignedSingleValue, from, found));
    EXPECT_EQ(found, single);

    const ExperimentUID lone = NewId();
    EXPECT_TRUE(container->AddMorphedDataSourceIDTriplet(lone, ExperimentUID(), ExperimentUID()));
    from = lone;
    // Starts with a real id, so the null check after the failed lookup proves that the output is
    // cleared.
    ExperimentUID untouched = single;
    EXPECT_FALSE(container->QueryMorphedSourceID(ResultSingleValue, ResultMultiValue, from, untouched));
    EXPECT_TRUE(untouched.isNull());
    // No result has no field in a triplet, so there is nothing to search by.
    EXPECT_FALSE(container->QueryMorphedSourceID(ResultNone, ResultMultiValue, from, untouched));
}

TEST_F(MorphingTest, RedefiningWithinTheClassKeepsTheDataSource)
{
    Save("a = 2", -1);
    const ExperimentUID id = Sym("a")->dataSourceId;
    // Drops the entries of the first save, so the log shows just what the redefinition does.
    repository.mLog.clear();
    ZCalcTransactionInfo transaction(RemoveSource);
    Save("a = 3", 0, &transaction);
    EXPECT_EQ(Sym("a")->dataSourceId, id);
    // Both formulas give a single value, so no source is created, removed or renamed even though
    // the transaction asks for removal.
    EXPECT_TRUE(repository.mLog.isEmpty()) << repository.mLog.join("; ").toStdString();
    ASSERT_NE(repository.Active(id), nullptr);
    EXPECT_EQ(repository.Active(id)->mExpression, Slot(0)->GetCalculationExpression());
}

TEST_F(MorphingTest, SingleValueBecomingAModelRangeMorphsAndComesBack)
{
    Save("a = 2", -1);
    const ExperimentUID single = Sym("a")->dataSourceId;
    repository.mLog.clear();

    ZCalcTransactionInfo toRange(RemoveSourceRecoverably);
    Save("a = {0 .. 10; 20}", 0, &toRange);
    const ExperimentUID range = Sym("a")->dataSourceId;
    EXPECT_NE(range, single);
    ASSERT_NE(repository.Active(range), nullptr);
    EXPECT_EQ(repository.Active(range)->mType, ZData::DataSourceType::ModelRangeMeasurement);
    // The replacement is created and added before the old source goes. Both carry the name a, so
    // the name alone does not tell them apart in the log.
    EXPECT_EQ(repository.mLog, QStringList({"create 1005 a", "add 1005 a", "remove a recoverable"}));
    ASSERT_EQ(container->GetMorphedIDTriplets().size(), 1);
    EXPECT_EQ(container->GetMorphedIDTriplets()[0].mSingleValueID, single);
    EXPECT_EQ(container->GetMorphedIDTriplets()[0].mModelRangeID, range);

    repository.mLog.clear();
    ZCalcTransactionInfo back(RemoveSourceRecoverably);
    Save("a = 4", 0, &back);
    // The earlier single-value source is recovered and taken again.
    EXPECT_EQ(Sym("a")->dataSourceId, single);
    EXPECT_TRUE(back.GetUsesPreviouslyMorphedID());
    // There is no create entry: the old source is recovered, and the range source is then removed
    // recoverably in its turn.
    EXPECT_EQ(repository.mLog, QStringList({"recover a", "remove a recoverable"}));
    ASSERT_NE(repository.Active(single), nullptr);
    EXPECT_EQ(repository.Active(single)->mExpression, Slot(0)->GetCalculationExpression());
}

TEST_F(MorphingTest, RememberedIdOfASourceRemovedForGoodIsNotAdopted)
{
    Save("a = 2", -1);
    const ExperimentUID single = Sym("a")->dataSourceId;
    ZCalcTransactionInfo toRange(RemoveSource);
    Save("a = {0 .. 10; 20}", 0, &toRange);
    EXPECT_EQ(repository.Active(single), nullptr);
    // Gone from both the active and the deleted sources, so a recovery under this id cannot
    // succeed.
    EXPECT_FALSE(repository.IsDeleted(single));

    ZCalcTransactionInfo back(RemoveSource);
    // This asks for a single value again, but the earlier id leads to no source, so a fresh one
    // has to be created.
    Save("a = 4", 0, &back);
    const ExperimentUID now = Sym("a")->dataSourceId;
    EXPECT_NE(now, single);
    ASSERT_NE(repository.Active(now), nullptr);
    EXPECT_EQ(repository.Active(now)->mType, ZData::DataSourceType::ImmediateCalculation);
    EXPECT_FALSE(back.GetUsesPreviouslyMorphedID());
}

TEST_F(MorphingTest, KeepSourceLeavesTheOldDataSourceInPlace)
{
    Save("a = 2", -1);
    const ExperimentUID single = Sym("a")->dataSourceId;
    // With KeepSource the old source stays active beside the new one instead of being removed.
    ZCalcTransactionInfo keep(KeepSource);
    Save("a = {0 .. 10; 20}", 0, &keep);
    ASSERT_NE(repository.Active(single), nullptr);
    // The old source was told about the morph and unbound.
    EXPECT_EQ(repository.Active(single)->mMorphedTo, Sym("a")->dataSourceId);
    EXPECT_EQ(repository.Active(single)->mExpression, nullptr);
}

TEST_F(MorphingTest, DependentsOfAMorphedSymbolAreReevaluated)
{
    Save("a = 2", -1);
    Save("b = a + 1", -1);
    EXPECT_DOUBLE_EQ(Value(1), 3.0);
    ZCalcTransactionInfo transaction(RemoveSource);
    // Stays within the single-value class, so no morph is needed, yet b must still follow: 10 + 1
    // = 11.
    Save("a = 10", 0, &transaction);
    EXPECT_DOUBLE_EQ(Value(1), 11.0);
}

} // namespace
