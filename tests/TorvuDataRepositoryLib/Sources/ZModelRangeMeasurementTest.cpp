/*
 * Checks a measurement that generates one data set of evenly spaced points from a start, an end
 * and either a count or a step. The fixture creates ranges through the repository but owns them
 * itself, and a log turns their events into texts so that order and number can be compared. Tests
 * drive a range directly, through a fake calculation expression, and through the real calculator,
 * whose parsed text ends up as a range in the repository. Saving is checked for a lone range and
 * for a whole repository, where internal ranges are left out.
 */
#include "../Repository/RepositoryFixture.h"

#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "FakeCalculationExpression.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Sources/ZModelRangeMeasurement.h"

#include <QDomDocument>

using Group = ZData::DataParameter::DataGroup;

namespace {

// Data-set additions and the expression events of one model range, as texts.
class RangeLog : public ZEventHandlerHost
{
public:
    explicit RangeLog(ZData::IModelRangeMeasurement& range)
    {
        // Each event goes to its own handler, but all of them write to one list, so the list also
        // keeps the order between different events.
        range.DataSetAddedEvent.Subscribe(
            ZTwoArgDelegate<RangeLog, RangeLog, ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs&>(
                this, &RangeLog::OnAdded));
        range.SourceExpressionChangedEvent.Subscribe(
            ZOneArgDelegate<RangeLog, RangeLog, ZData::ICommonCalculationSource&>(this, &RangeLog::OnExpression));
        range.SourceExpressionTextChangedEvent.Subscribe(
            ZOneArgDelegate<RangeLog, RangeLog, ZData::ICommonCalculationSource&>(this, &RangeLog::OnText));
        range.ModelRangeExpressionChangedEvent.Subscribe(
            ZOneArgDelegate<RangeLog, RangeLog, ZData::IModelRangeMeasurement&>(this, &RangeLog::OnRange));
    }
    // Empties the log as it is read, so each check sees only what happened since the one before.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }
    QStringList mLog;

private:
    void OnAdded(ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs& a)
    {
        // Both parts print as numbers: a first set in group 7 gives "added 7/1".
        mLog << QString("added %1/%2").arg(a.mDataGroup).arg(a.mGroupNumber);
    }
    void OnExpression(ZData::ICommonCalculationSource&) { mLog << "expression"; }
    void OnText(ZData::ICommonCalculationSource&) { mLog << "text"; }
    void OnRange(ZData::IModelRangeMeasurement&) { mLog << "range expression"; }
};

class ModelRangeTest : public RepositoryTest
{
protected:
    // The fixture keeps the range, and a further call destroys the one made before, so earlier
    // pointers must not be used after it.
    ZModelRangeMeasurement* Create(int count, double start = 0.0, double end = 10.0)
    {
        ZData::IDataSource* source = mRepository->CreateModelRange("Model", start, end, count);
        mOwned.reset(dynamic_cast<ZModelRangeMeasurement*>(source));
        return mOwned.get();
    }
    static unsigned int Size(ZModelRangeMeasurement* range)
    {
        ZDataSet* set = range->GetDataSet(range->GetRangeDataSetID());
        return set ? set->GetDataSize() : 0;
    }
    // The range set must exist, as there is no null check here, and the index must be valid,
    // because the read's result code is not looked at.
    static double ValueAt(ZModelRangeMeasurement* range, unsigned int index)
    {
        ZDataValue value;
        range->GetDataSet(range->GetRangeDataSetID())->GetDataAtIndex(index, value);
        return value.GetValue();
    }
    std::unique_ptr<ZModelRangeMeasurement> mOwned;
};

TEST_F(ModelRangeTest, CountDecidesWhetherARangeSetIsMade)
{
    struct Case
    {
        int count;
        unsigned int sets;
    };
    // A count of 0 or less makes nothing (a negative one must not become billions of points).
    for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{-100, 0}, Case{100, 1}}) {
        // The group is 7 even when no set was made, and creating a range does not register it with
        // the repository.
        ZModelRangeMeasurement* range = Create(c.count);
        EXPECT_EQ(range->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), c.sets) << c.count;
        EXPECT_EQ(range->GetDataGroup(), Group::Enum(7));
        EXPECT_EQ(mRepository->FindDataSource(range->GetID()), nullptr);
    }
    ZModelRangeMeasurement* range = Create(100);
    ZDataSet* set = range->GetDataSet(range->GetRangeDataSetID());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetName(), "!Range!");
    EXPECT_EQ(set->GetDataGroup(), Group::Enum(7));
    EXPECT_EQ(set->GetDataGroupNumber(), 1u);
    EXPECT_TRUE(set->IsDataSetReadOnly());
    // The count divides the span: 10 / 100 is a spacing of 0.1, so index 10 holds 1.0.
    EXPECT_DOUBLE_EQ(ValueAt(range, 10), 1.0);
    // Having a range set is not enough; without an expression bound to the range there is no
    // current data set.
    EXPECT_EQ(range->GetCurrentDataSet(), nullptr);

    const unsigned int before = Size(range);
    // A negative count on an existing range is ignored, and the set keeps its size.
    range->SetModelRange(0.0, 10.0, -5);
    EXPECT_EQ(Size(range), before);
}

TEST_F(ModelRangeTest, ASecondRangeKeepsTheSetAndItsIdentifier)
{
    // The default name belongs to the class, not to one range, so the test puts "!Range!" back
    // once the set is made; other tests here expect that name.
    ZModelRangeMeasurement::SetRangeDataSetDefaultName("!Span!");
    ZModelRangeMeasurement* range = Create(0);
    RangeLog log(*range);
    // The type of the third argument picks the form: the integer 4 is a count, while the 0.25
    // further down is a step.
    range->SetModelRange(0.0, 4.0, 4);
    // The name is taken when the set is first made.
    mRepository->SetCalculationRangeDataSetDefaultName("!Range!");
    const ExperimentUID id = range->GetRangeDataSetID();
    ZDataSet* set = range->GetDataSet(id);
    // The set is refilled in place, so pointer, identifier and name survive, and the log shows one
    // addition for two calls.
    range->SetModelRange(0.0, 1.0, 0.25);
    EXPECT_EQ(log.Take(), QStringList({"added 7/1"}));
    EXPECT_EQ(range->GetDataSet(id), set);
    EXPECT_EQ(set->GetName(), "!Span!");
    EXPECT_TRUE(range->IsByStep());
    EXPECT_DOUBLE_EQ(ValueAt(range, 1), 0.25);

    // Giving only the bounds ends the step form.
    range->SetModelRangeBounds(-1.0, 1.0);
    EXPECT_FALSE(range->IsByStep());
    EXPECT_EQ(range->GetCurrentDataSet(), nullptr);
}

TEST_F(ModelRangeTest, ExpressionSetsTheRangeAndOnlyAFormSwitchRebuildsIt)
{
    // The fake lives only until the end of the test, while the fixture's range lasts longer. The
    // range therefore has to be unbound from it before the test ends.
    OstranaTest::FakeCalculationExpression expression;
    expression.mModelRange = true;
    expression.mEnd = 10.0;
    expression.mCount = 10;
    ZModelRangeMeasurement* range = Create(0);
    EXPECT_TRUE(range->IsDiscreteData());
    RangeLog log(*range);
    range->SetCalculationExpression(&expression, true, false);
    // The set is built before the two expression events go out, so their handlers already find it.
    EXPECT_EQ(log.Take(), QStringList({"added 7/1", "expression", "range expression"}));
    EXPECT_EQ(range->GetCalculationExpression(), &expression);
    EXPECT_EQ(range->GetCurrentDataSet(), range->GetDataSet(range->GetRangeDataSetID()));
    // From 0 to 10 in 10 parts is a spacing of 1. A rebuild with the new end of 20 would give 2.0
    // here, which is how the next check can tell that none took place.
    EXPECT_DOUBLE_EQ(ValueAt(range, 1), 1.0);

    // Same form, new end: a kind-4 change leaves the set as it was.
    expression.mEnd = 20.0;
    expression.Change(4);
    EXPECT_DOUBLE_EQ(ValueAt(range, 1), 1.0);
    // Another kind of change does nothing either.
    expression.mByStep = true;
    expression.mStep = 5.0;
    expression.Change(3);
    EXPECT_DOUBLE_EQ(ValueAt(range, 1), 1.0);
    // A switch to a step rebuilds at once.
    expression.Change(4);
    EXPECT_TRUE(range->IsByStep());
    EXPECT_DOUBLE_EQ(ValueAt(range, 1), 5.0);

    range->NotifyExpressionTextChanged();
    EXPECT_EQ(log.Take(), QStringList({"text"}));

    // An expression that gives only bounds makes the range continuous. With no expression bound
    // the range counts as discrete again.
    expression.mBoundsOnly = true;
    EXPECT_FALSE(range->IsDiscreteData());
    range->SetCalculationExpression(nullptr, true, false);
    EXPECT_TRUE(range->IsDiscreteData());
    // Unbinding must also remove the range's handler from the expression, or a later change would
    // still reach the range.
    EXPECT_FALSE(expression.ExpressionChanged.HasDelegates());
}

TEST_F(ModelRangeTest, RangeSetsAreDeletedForGood)
{
    ZModelRangeMeasurement* range = Create(5);
    const ExperimentUID id = range->GetRangeDataSetID();
    range->DeleteDataSet(id, true);
    // Recovering has no effect: a range set is not kept aside when it is deleted.
    range->RecoverDataSet(id);
    EXPECT_EQ(range->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
}

TEST_F(ModelRangeTest, InternalRangesAreNotSavedAndTheFlagIsKept)
{
    ZModelRangeMeasurement* range = Create(5);
    ZData::IModelRangeMeasurement& face = *range;
    // The internal flag switches saving and visibility together, and clearing it restores saving.
    // The calculation source flag is separate and starts out false.
    face.SetInternal(true);
    EXPECT_FALSE(range->GetSaveFlag());
    EXPECT_FALSE(range->IsVisible());
    face.SetInternal(false);
    EXPECT_TRUE(range->GetSaveFlag());
    EXPECT_FALSE(face.GetCalculationSourceFlag());
    face.SetCalculationSourceFlag(true);
    EXPECT_TRUE(face.GetCalculationSourceFlag());
    EXPECT_TRUE(face.IsComputedSource());
    EXPECT_FALSE(face.HoldsRecordedDataSets());
}

TEST_F(ModelRangeTest, SaveAndOpenKeepTheRangeSet)
{
    ZModelRangeMeasurement* range = Create(8);
    const ExperimentUID setID = range->GetRangeDataSetID();
    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    document.appendChild(element);
    range->Save(element);
    EXPECT_EQ(element.attribute("DataGroup"), "7");
    // The single set is written directly under the source element, not inside a list of data sets.
    EXPECT_FALSE(element.firstChildElement("DataSetAttributes").isNull());
    EXPECT_TRUE(element.firstChildElement("DataSetList").isNull());

    // Starts with the null identifier, so the matching source and set identifiers below can only
    // have come from the element.
    ZModelRangeMeasurement opened(ZData::NullDataSourceID);
    opened.Open(element);
    EXPECT_EQ(opened.GetID(), range->GetID());
    EXPECT_EQ(opened.GetDataGroup(), Group::Enum(7));
    EXPECT_EQ(opened.GetRangeDataSetID(), setID);
    ASSERT_NE(opened.GetDataSet(setID), nullptr);
    EXPECT_EQ(opened.GetDataSet(setID)->GetName(), "!Range!");

    ZModelRangeMeasurement bare(ZData::NullDataSourceID);
    // A range has an identifier for its set before any set exists. Opening an element without
    // content must neither replace it nor make a set.
    const ExperimentUID own = bare.GetRangeDataSetID();
    QDomElement empty = document.createElement("DataSource");
    bare.Open(empty);
    EXPECT_EQ(bare.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
    EXPECT_EQ(bare.GetRangeDataSetID(), own);
}

TEST_F(ModelRangeTest, TheRepositoryOpensSavedRangesAndLeavesInternalOnesOut)
{
    ZModelRangeMeasurement* kept = Create(4);
    // Ownership leaves the fixture here; otherwise the next Create would destroy a range that the
    // repository still lists.
    mRepository->AddDataSource(mOwned.release());
    ZModelRangeMeasurement* internal = Create(4);
    internal->SetInternal(true);
    mRepository->AddDataSource(mOwned.release());
    // The identifiers are copied before the repository is reset, because the two pointers must not
    // be used after that.
    const ExperimentUID keptID = kept->GetID();
    const ExperimentUID internalID = internal->GetID();

    QDomDocument document;
    QDomElement section = document.createElement("DataRepository");
    document.appendChild(section);
    mRepository->Save(section);
    mRepository->Reset();
    mRepository->Open(section);
    auto* opened = dynamic_cast<ZModelRangeMeasurement*>(mRepository->FindDataSource(keptID));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 1u);
    // The internal range was in the repository when it was saved, so its absence now shows that
    // saving skipped it.
    EXPECT_EQ(mRepository->FindDataSource(internalID), nullptr);
}

// The calculator makes its model ranges through the repository and binds its expression.
TEST_F(ModelRangeTest, TheCalculatorsRangeExpressionShapesTheRange)
{
    // The manager is a single shared instance, so it is started and reset before use and stopped
    // once the range and its expression are no longer needed.
    ZCalcManager::Start();
    ZCalcManager* manager = ZCalcManager::Instance();
    manager->Reset();
    ZCalcParser* parser = manager->GetCalcParserObject();
    ZCalcScopeContainer* container = parser->GetCalculationScopeContainer(ZCalcParserLib::ScopeCalculation);
    parser->ClearParseState();
    // The 20 after the semicolon is a count, not a step: 10 / 20 gives a spacing of 0.5, so index
    // 2 holds 1.0 and the range is not by step.
    parser->ParseFromString("r = {0 .. 10; 20}", false);
    // A negative result means that the expression was not stored, and then there would be no range
    // to look for.
    ASSERT_GE(parser->SaveExpressionToContainer(container->GetScopeType(), -1, false, ExperimentUID(), nullptr), 0);

    ZModelRangeMeasurement* range = nullptr;
    // The calculator does not hand back the range it made, so it is picked out of the repository's
    // sources by type.
    for (ZDataSource* source : mRepository->mDataSources)
        if (source->GetDataSourceType() == ZData::DataSourceType::ModelRangeMeasurement)
            range = dynamic_cast<ZModelRangeMeasurement*>(source);
    ASSERT_NE(range, nullptr);
    EXPECT_NE(range->GetCalculationExpression(), nullptr);
    ASSERT_NE(range->GetDataSet(range->GetRangeDataSetID()), nullptr);
    EXPECT_DOUBLE_EQ(ValueAt(range, 2), 1.0);
    EXPECT_FALSE(range->IsByStep());
    ZCalcManager::Stop();
}

} // namespace
