/*
 * Tests how calculations follow the data sets and units they read. The data source manager counts
 * the users of a data set and holds one subscription to its name event until the last user leaves.
 * Changing, redefining or removing a calculation has to lower these counts, and a rename has to
 * mark the calculations that show the set as modified. The last tests change the base unit of a
 * dependency and check the stored unit, the notification and the number of re-evaluations.
 */
#include "CalcModelTestSupport.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Transactions/ZCalcTransactionInfo.h"

using namespace ZCalcParserLib;

namespace {

class DataSetMonitorTest : public CalcModelTest
{
protected:
    void SetUp() override
    {
        CalcModelTest::SetUp();
        // The repository receives a pointer, so position is a member of the fixture and stays
        // alive through TearDown.
        repository.AddMeasurement(&position);
        sources = parser->GetDataSourceManager();
    }
    ZExpressionDataDependencyInfo Dependency(int set) const
    {
        ZExpressionDataDependencyInfo info;
        info.mDataSourceID = position.mID;
        info.mDataSetID = position.Set(set)->mID;
        return info;
    }
    // Number of users of a data set; a set without a monitor is not found and counts as 0.
    int Count(int set) const
    {
        const int at = sources->FindDataSetNameChangeMonitor(position.mID, position.Set(set)->mID);
        return at < 0 ? 0 : sources->GetDataSetNameChangeMonitors().at(at).mCount;
    }
    bool Subscribed(int set) const { return sources->IsSubscribedTo(&position.Set(set)->DataSetNameChanged); }
    // Makes the slot's calculation read the given data set.
    void ShowDataSet(int slot, int set)
    {
        ZCalcExpression* e = Slot(slot)->GetExpression();
        // A text such as "a = 1" has no dependencies, so index 0 equals the list size and an entry
        // is appended. It must exist before the next call, which changes an entry only if its
        // source and old data set match. No monitor is counted up here; the tests do that
        // themselves.
        e->IndependentDataDependencyIdentified(0, position.mID, 0);
        e->DataDependencyDataSetChanged(0, position.mID, ZData::NullSetID, position.Set(set)->mID);
    }

    // Three data sets, numbered 0 to 2 in the tests.
    FakeDataMeasurement position{3};
    ZCalcDataSourceManager* sources = nullptr;
};

// Collects the slots reported as modified. The list grows over all notifications, so a slot
// reported twice appears twice and fails an exact comparison.
struct ModifiedListener : ZEventHandlerHost
{
    using Delegate = ZOneArgDelegate<ModifiedListener, ModifiedListener, ICalculationScopeContainer*>;
    void OnModified(ICalculationScopeContainer* c)
    {
        // The indices are read during the event, while the container still lists the modified
        // expressions.
        for (int i = 0; i < c->NumModifiedExpressions(); ++i)
            indices.push_back(c->GetModifiedExpressionIndex(i));
    }
    std::vector<int> indices;
};

} // namespace

TEST_F(DataSetMonitorTest, OneSubscriptionPerDataSetUntilTheLastUserLeaves)
{
    sources->IncrementDataSetNameChangeMonitor(position.mID, position.Set(0)->mID);
    sources->IncrementDataSetNameChangeMonitor(position.mID, position.Set(0)->mID);
    sources->IncrementDataSetNameChangeMonitor(position.mID, position.Set(1)->mID);
    EXPECT_EQ(sources->GetDataSetNameChangeMonitors().size(), 2);
    EXPECT_EQ(Count(0), 2);
    // Two users of set 0 share one subscription; a second one would deliver a rename twice.
    EXPECT_EQ(position.Set(0)->DataSetNameChanged.GetDelegateCount(), 1);

    // The monitor at the front of the list is counted down like any other.
    EXPECT_FALSE(sources->DecrementDataSetNameChangeMonitor(position.mID, position.Set(0)->mID));
    EXPECT_TRUE(Subscribed(0));
    // True is returned only when the last user leaves and the subscription ends. With users left,
    // or without any monitor, the result is false.
    EXPECT_TRUE(sources->DecrementDataSetNameChangeMonitor(position.mID, position.Set(0)->mID));
    EXPECT_FALSE(Subscribed(0));
    EXPECT_EQ(Count(0), 0);
    EXPECT_FALSE(sources->DecrementDataSetNameChangeMonitor(position.mID, position.Set(0)->mID));
    EXPECT_TRUE(Subscribed(1));

    sources->ClearDataSetNameChangeMonitors();
    EXPECT_FALSE(Subscribed(1));
    EXPECT_TRUE(sources->GetDataSetNameChangeMonitors().isEmpty());
}

TEST_F(DataSetMonitorTest, UnknownDataSetsAreNotMonitored)
{
    // First an unknown set of a known measurement, then a known set under an unknown measurement;
    // neither may create a monitor.
    sources->IncrementDataSetNameChangeMonitor(position.mID, QUuid::createUuid());
    sources->IncrementDataSetNameChangeMonitor(QUuid::createUuid(), position.Set(0)->mID);
    EXPECT_TRUE(sources->GetDataSetNameChangeMonitors().isEmpty());
}

TEST_F(DataSetMonitorTest, ChangedDependenciesKeepTheMonitorsBalanced)
{
    container->HandleChangedDataSetDependencies({}, {Dependency(0), Dependency(1)});
    // Set 0 is only in the old list and drops to 0, set 1 is in both and stays at 1, and set 2 is
    // new and rises to 1.
    container->HandleChangedDataSetDependencies({Dependency(0), Dependency(1)}, {Dependency(1), Dependency(2)});
    EXPECT_EQ(Count(0), 0);
    EXPECT_FALSE(Subscribed(0));
    EXPECT_EQ(Count(1), 1);
    EXPECT_TRUE(Subscribed(1));
    EXPECT_EQ(Count(2), 1);
    container->HandleChangedDataSetDependencies({Dependency(1), Dependency(2)}, {});
    EXPECT_TRUE(sources->GetDataSetNameChangeMonitors().isEmpty());
    EXPECT_FALSE(Subscribed(1) || Subscribed(2));
}

TEST_F(DataSetMonitorTest, RedefiningAndRemovingReleaseTheMonitorsOfTheOldCalculation)
{
    ASSERT_EQ(Save("a = 1", -1), 0);
    ShowDataSet(0, 0);
    // Counted up by hand to match the dependency just set, since the release is expected to bring
    // the count back to exactly 0.
    sources->IncrementDataSetNameChangeMonitor(position.mID, position.Set(0)->mID);
    ASSERT_EQ(Count(0), 1);

    ZCalcTransactionInfo redefine(KeepSource);
    // Saving to index 0 replaces the definition. The new "a = 2" does not read set 0, so the
    // monitor of the old one has to go.
    ASSERT_EQ(Save("a = 2", 0, &redefine), 0);
    EXPECT_EQ(Count(0), 0);
    EXPECT_FALSE(Subscribed(0));

    // The redefined calculation starts without the dependency, so it is attached again, this time
    // to set 1, before the removal is tested.
    ShowDataSet(0, 1);
    sources->IncrementDataSetNameChangeMonitor(position.mID, position.Set(1)->mID);
    ASSERT_TRUE(container->RemoveExpression(0, false, nullptr));
    EXPECT_EQ(Count(1), 0);
    EXPECT_FALSE(Subscribed(1));
}

TEST_F(DataSetMonitorTest, ARenamedDataSetMarksTheCalculationsThatShowIt)
{
    ASSERT_EQ(Save("a = 1", -1), 0);
    ASSERT_EQ(Save("b = 2", -1), 1);
    ShowDataSet(0, 0);
    ShowDataSet(1, 1);
    sources->IncrementDataSetNameChangeMonitor(position.mID, position.Set(0)->mID);
    sources->IncrementDataSetNameChangeMonitor(position.mID, position.Set(1)->mID);
    ModifiedListener listener;
    container->ExpressionsModified.Subscribe(ModifiedListener::Delegate(&listener, &ModifiedListener::OnModified));

    // Both slots are monitored, but only slot 0 shows the renamed set, so slot 1 must not be
    // reported.
    position.Set(0)->SetName(QStringLiteral("Drop"));
    EXPECT_EQ(listener.indices, std::vector<int>({0}));
    // Set 2 has no monitor, so its rename adds nothing to the list.
    position.Set(2)->SetName(QStringLiteral("Unwatched"));
    EXPECT_EQ(listener.indices, std::vector<int>({0}));
}

TEST_F(DataSetMonitorTest, BaseUnitChangeUpdatesTheDependencyAndRecomputesOnlyForAnotherUnit)
{
    const auto metre = ZData::UnitType::Enum(0x0101);
    const auto centimetre = ZData::UnitType::Enum(0x0102);
    const auto other = ZData::UnitType::Enum(0x0201);
    position.mUnit = metre;
    parser->GetContainerManager()->AddDataMeasurement("Pos", position.mID, SymbolSensorMeasurement);
    // One unit change: sameSource false sends a random id, updated expects the new unit in the
    // dependency and a notification, and recomputed expects one re-evaluation of the source.
    struct Case
    {
        const char* what;
        bool sameSource;
        ZData::UnitType::Enum oldUnit, dependencyUnit;
        bool updated, recomputed;
    };
    // The dependency starts in metre and the new unit is centimetre. Row one matches source and
    // unit, so it is updated and recomputed. Row two differs only in oldUnit, which equals the
    // dependency's unit, so the update needs no recomputation. Row three names a unit the
    // dependency does not have and row four another source; both change nothing.
    const Case cases[] = {
        {"units differ", true, other, metre, true, true},
        {"same unit", true, metre, metre, true, false},
        {"dependency in another unit", true, other, centimetre, false, false},
        {"another data source", false, other, metre, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        container->ClearExpressions(false);
        ASSERT_EQ(Save("v = 2*[Pos]", -1), 0);
        ZCalcExpression* e = Slot(0)->GetExpression();
        // If saving has not yet produced a dependency, one is added, so that entry 0 exists for
        // the steps below.
        if (e->GetDataDependencies().isEmpty())
            e->IndependentDataDependencyIdentified(0, position.mID, 0);
        ZExpressionDataDependencyInfo entry = e->GetDataDependencies().at(0);
        // Fixes the starting unit, on which the match in the table depends.
        entry.mUnitType = metre;
        ASSERT_TRUE(e->UpdateDataDependency(0, entry));
        // The counts of 1 and 0 expected below are exact, so they rely on a source whose counter
        // starts at 0 in this pass.
        FakeCalculationSource* source = repository.Active(Slot(0)->GetDataSourceID());
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->mType, ZData::DataSourceType::CalculationMeasurement);
        ModifiedListener listener;
        container->ExpressionsModified.Subscribe(ModifiedListener::Delegate(&listener, &ModifiedListener::OnModified));

        Slot(0)->OnDataDependencyBaseUnitChanged(0, c.sameSource ? position.mID : ExperimentUID(QUuid::createUuid()), c.oldUnit,
                                                 c.dependencyUnit, centimetre);

        EXPECT_EQ(e->GetDataDependencies().at(0).mUnitType, c.updated ? centimetre : metre);
        EXPECT_EQ(listener.indices, c.updated ? std::vector<int>({0}) : std::vector<int>());
        EXPECT_EQ(source->mReevaluations, c.recomputed ? 1 : 0);
        // The reference shows the unit its dependency now reads.
        const ASTNode* reference = Slot(0)->GetRootNode()->right.node->right.node;
        // In v = 2*[Pos] the reference is the right operand of the product, and its own right
        // child holds the unit.
        ASSERT_NE(reference->right.node, nullptr);
        EXPECT_EQ(reference->right.node->left.unitType, int32_t(c.updated ? centimetre : metre));
    }
}

TEST_F(DataSetMonitorTest, BaseUnitChangeBeyondTheDependenciesDoesNothing)
{
    ASSERT_EQ(Save("a = 1", -1), 0);
    // Index 3 lies past the end of an empty list; the call must neither fail nor add an entry.
    Slot(0)->OnDataDependencyBaseUnitChanged(3, position.mID, ZData::UnitType::Enum(0x0201), ZData::UnitType::None,
                                             ZData::UnitType::Enum(0x0102));
    EXPECT_TRUE(Slot(0)->GetExpression()->GetDataDependencies().isEmpty());
}

TEST_F(DataSetMonitorTest, BaseUnitChangeWaitsWhileDependantsAreSuspended)
{
    position.mUnit = ZData::UnitType::Enum(0x0101);
    ZCalcContainerManager* containers = parser->GetContainerManager();
    containers->AddDataMeasurement("Pos", position.mID, SymbolSensorMeasurement);
    ASSERT_EQ(Save("v = 2*[Pos]", -1), 0);
    const ExperimentUID id = Slot(0)->GetDataSourceID();
    // The repository's symbol of v's measurement, linked with v as the data-source manager links them.
    containers->AddDataMeasurement("v", id, SymbolCalculatedMeasurement);
    symbol* measurement = containers->FindDataSource(id);
    ASSERT_NE(measurement, nullptr);
    // The link is set in both directions, so the calculation's symbol and the measurement's symbol
    // each lead to the other.
    measurement->link = Sym("v");
    Sym("v")->link = measurement;
    // Gives v a dependant, whose evaluation is the one being held back below.
    ASSERT_EQ(Save("w = 3*v", -1), 1);
    ZCalcExpression* e = Slot(0)->GetExpression();
    if (e->GetDataDependencies().isEmpty())
        e->IndependentDataDependencyIdentified(0, position.mID, 0);
    ZExpressionDataDependencyInfo entry = e->GetDataDependencies().at(0);
    entry.mUnitType = ZData::UnitType::Enum(0x0101);
    ASSERT_TRUE(e->UpdateDataDependency(0, entry));
    // The suspension is keyed by the data source id of v, the calculation whose unit then changes.
    ASSERT_TRUE(container->BeginSuspendingDependentExpressionEvaluation(id));

    // Same units as the table row that does recompute, so a count of 0 afterwards comes from the
    // suspension alone.
    Slot(0)->OnDataDependencyBaseUnitChanged(0, position.mID, ZData::UnitType::Enum(0x0201),
                                             ZData::UnitType::Enum(0x0101), ZData::UnitType::Enum(0x0102));

    // The new unit is recorded at once; only the re-evaluation waits.
    EXPECT_EQ(e->GetDataDependencies().at(0).mUnitType, ZData::UnitType::Enum(0x0102));
    EXPECT_EQ(repository.Active(id)->mReevaluations, 0);
    // Ends what was begun above; true shows that the suspension for this id was still in force.
    EXPECT_TRUE(container->EndSuspendingDependentExpressionEvaluation(id));
}
