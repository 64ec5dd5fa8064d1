/*
 * Checks the static expression helpers that work on a data source given only by its ID. The
 * sources are fakes held by the fixture's repository, and their counters show whether a call
 * reached the source or was turned away because of its type. A second group of tests registers
 * fake import repositories with the manager, which are asked when the local repository cannot
 * answer. These fakes write to one shared log, so the tests can compare both the answers and the
 * order of the questions. Since the manager keeps plain pointers to them, the tests unregister
 * them before they go out of scope.
 */
#include "CalcModelTestSupport.h"

#include "FakeImportRepository.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Trees/IDiagramScene.h"
#include "Trees/ZCalcNodeArray.h"
#include "Trees/ZCalcNodeHelper.h"

namespace {

using namespace ZCalcParserLib;
using Kind = ZData::DataSourceType;
using OstranaTest::FakeImportRepository;

// Serves as an address to pass around: the tests compare the scene pointer that the fake
// measurement recorded and draw nothing, so returning no item is enough.
class NullScene : public IDiagramScene
{
public:
    IDiagramItem* AddDiagramItem(int, int, const QString&, IDiagramItem*) override { return nullptr; }
};

class ExpressionHelperTest : public CalcModelTest
{
protected:
    // Creates a source through the factory method that fits its kind, adds it to the repository
    // and looks it up again by ID to get the fake type with its counters. Kinds without a case of
    // their own go through the calculation measurement factory.
    FakeCalculationSource* Added(Kind::Enum kind)
    {
        ZData::IDataSource* source = nullptr;
        switch (kind) {
        case Kind::ImmediateCalculation: source = repository.CreateImmediateCalculation("s"); break;
        case Kind::ModelRangeMeasurement: source = repository.CreateModelRange("r", 0, 0, 0); break;
        default: source = repository.CreateCalculationMeasurement("m", kind, ExperimentUID()); break;
        }
        repository.AddDataSource(source);
        return repository.Active(source->GetID());
    }
};

TEST_F(ExpressionHelperTest, CalculatedMeasurementsAreReachedThroughTheirInterface)
{
    FakeCalculationSource* measurement = Added(Kind::CalculationMeasurement);
    FakeCalculationSource* immediate = Added(Kind::ImmediateCalculation);
    NullScene scene;
    EXPECT_TRUE(ZCalcExpressionHelper::ShowBundleDiagram(&scene, measurement->GetID()));
    EXPECT_EQ(measurement->mDiagramScenes, QList<IDiagramScene*>({&scene}));
    // An immediate calculation exists in the repository but is not a calculated measurement. The
    // helper returns false for it just as for the null ID, and the fake's scene list stays empty.
    EXPECT_FALSE(ZCalcExpressionHelper::ShowBundleDiagram(&scene, immediate->GetID()));
    EXPECT_FALSE(ZCalcExpressionHelper::ShowBundleDiagram(&scene, ZData::NullDataSourceID));
    EXPECT_TRUE(immediate->mDiagramScenes.isEmpty());

    // Aborting returns nothing, so the counters are the evidence: 1 for the measurement and 0 for
    // the immediate calculation, which is passed over silently.
    ZCalcExpressionHelper::AbortExpressionEvaluation(measurement->GetID());
    ZCalcExpressionHelper::AbortExpressionEvaluation(immediate->GetID());
    EXPECT_EQ(measurement->mAborts, 1);
    EXPECT_EQ(immediate->mAborts, 0);

    EXPECT_TRUE(ZCalcExpressionHelper::RemoveCalculationDataSets(measurement->GetID()));
    EXPECT_EQ(measurement->mDataSetRemovals, 1);
    // A random ID belongs to no source, so there is nothing to remove and the helper reports
    // false.
    EXPECT_FALSE(ZCalcExpressionHelper::RemoveCalculationDataSets(QUuid::createUuid()));

    // A stored calculation shows its measurement's bundle through its expression.
    ASSERT_EQ(Save("v = 1", -1), 0);
    EXPECT_FALSE(Slot(0)->GetExpression()->ShowExpressionBundleDiagram(&scene));
}

TEST_F(ExpressionHelperTest, ReconnectingAMeasurementReevaluatesItOnlyWhenAsked)
{
    FakeCalculationSource* measurement = Added(Kind::CalculationMeasurement);
    FakeCalculationSource* immediate = Added(Kind::ImmediateCalculation);
    // Reconnecting returns the source that was found whatever the last argument is. That argument
    // decides whether a calculated measurement is also reevaluated, hence the counter goes 0, then
    // 1.
    EXPECT_EQ(ZCalcExpressionHelper::ReconnectToDataSource(measurement->GetID(), nullptr, false), measurement);
    EXPECT_EQ(measurement->mReevaluations, 0);
    EXPECT_EQ(ZCalcExpressionHelper::ReconnectToDataSource(measurement->GetID(), nullptr, true), measurement);
    EXPECT_EQ(measurement->mReevaluations, 1);
    // Asking for reevaluation has no effect on an immediate calculation, though it is still found
    // and returned.
    EXPECT_EQ(ZCalcExpressionHelper::ReconnectToDataSource(immediate->GetID(), nullptr, true), immediate);
    EXPECT_EQ(immediate->mReevaluations, 0);
    EXPECT_EQ(ZCalcExpressionHelper::ReconnectToDataSource(QUuid::createUuid(), nullptr, true), nullptr);
}

// Each row pairs an existing source with creation flags and says whether those flags would create
// the same kind. With no flags the match is the immediate calculation, 0x2 alone matches the model
// range, and 0x80 matches the calculated measurement. In 0x82 both bits are set and 0x80 wins, so
// the calculated measurement is still similar.
TEST_F(ExpressionHelperTest, SimilarSourcesHaveTheTypeTheFlagsCreate)
{
    struct Case
    {
        Kind::Enum kind;
        unsigned long flags;
        unsigned long flags2;
        bool similar;
    };
    const Case cases[] = {
        {Kind::ImmediateCalculation, 0, 0, true},       {Kind::ImmediateCalculation, 0x2, 0, false},
        {Kind::ModelRangeMeasurement, 0x2, 0, true},     {Kind::ModelRangeMeasurement, 0, 0, false},
        {Kind::CalculationMeasurement, 0x80, 0, true},   {Kind::CalculationMeasurement, 0x2, 0, false},
        {Kind::CalculationMeasurement, 0x82, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZCalcExpressionHelper::IsDataSourceSimilar(Added(c.kind)->GetID(), c.flags, c.flags2), c.similar)
            << c.kind << " " << c.flags;
    EXPECT_FALSE(ZCalcExpressionHelper::IsDataSourceSimilar(QUuid::createUuid(), 0, 0));
}

TEST_F(ExpressionHelperTest, ImportRepositoriesAnswerForWhatTheRepositoryDoesNotKnow)
{
    QStringList log;
    FakeImportRepository first("A", log);
    FakeImportRepository second("B", log);
    second.mClaimedID = QUuid::createUuid();
    second.mType = Kind::UserEnteredDataMeasurement;
    second.mCount = 3;
    second.mTracksRuns = true;
    second.mUnit = 0x0101;
    // The first repository neither claims the ID nor answers for data sets, so the questions have
    // to travel on to the second one.
    first.mSetsAnswer = false;
    manager->RegisterImportRepository(&first);
    manager->RegisterImportRepository(&second);
    // Registering asks each repository for its aliases, which would otherwise stand in the log
    // ahead of the questions checked here.
    log.clear();
    const ExperimentUID id = second.mClaimedID;

    Kind::Enum type = Kind::Enum(0);
    EXPECT_TRUE(ZCalcExpressionHelper::GetDataSourceType(id, type));
    EXPECT_EQ(type, Kind::UserEnteredDataMeasurement);
    bool tracksRuns = false;
    EXPECT_EQ(ZCalcExpressionHelper::GetNumDataSourceSets(id, tracksRuns), 3);
    EXPECT_TRUE(tracksRuns);

    ZCalcDataSourceManager* sources = parser->GetDataSourceManager();
    // The measurement is entered under its bare name but found under the bracketed one.
    ASSERT_TRUE(sources->AddDataMeasurement("Imported", id, SymbolUserEnteredMeasurement, false));
    symbol* imported = sources->FindMeasurement("[Imported]");
    ASSERT_NE(imported, nullptr);
    log.clear();
    EXPECT_EQ(sources->FindMeasurementUnitID(imported, "m"), 0x0101);
    EXPECT_EQ(sources->FindMeasurementRunID(imported, "Run 1"), second.mDataSetID);
    int group = 0;
    unsigned number = 0;
    // With false as first argument the lookup stays local: it fails and leaves no entry in the
    // log. The same call with true asks the import repositories.
    EXPECT_FALSE(ZCalcDataSourceManager::GetDataSetGroupNumberFromID(false, id, second.mDataSetID, group, number));
    EXPECT_TRUE(ZCalcDataSourceManager::GetDataSetGroupNumberFromID(true, id, second.mDataSetID, group, number));
    EXPECT_EQ(group, int(ZData::DataParameter::DataGroup::Run));
    // Three questions with two entries each: A is asked first every time and has no answer, then
    // B. A third pair for the group would mean that the call with false had asked as well.
    EXPECT_EQ(log, QStringList({"A:unit", "B:unit", "A:run", "B:run", "A:group", "B:group"}));

    // A pinned data set of an imported measurement comes from the import repository too.
    ASTNode* reference = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    // Builds by hand the chain of a reference qualified by unit and data set: the reference points
    // right to its unit, and the unit points right to its data set.
    ASTNode* unit = ZCalcNodeHelper::NewCalcNode(NodeUnit, nullptr);
    ASTNode* dataSet = ZCalcNodeHelper::NewCalcNode(NodeDataSet, nullptr);
    reference->left.sym = imported;
    reference->right.node = unit;
    unit->left.unitType = 0x0101;
    unit->right.node = dataSet;
    dataSet->left.dataGroup = 1;
    dataSet->right.dataGroupNumber = 1;
    ZCalcNodeArray nodes;
    nodes.AddNode(reference);
    QList<ZExpressionDataDependencyInfo> list;
    ZCalcExpressionHelper::ConstructDataDependencyListFromNodes(nodes, list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].mDataSetID, second.mDataSetID);
    // Building the list also writes back into the node: it receives the index of its entry, here 0
    // for the first dependency.
    EXPECT_EQ(reference->inputIndex, 0);
    ZCalcNodeHelper::DestroyCalcNode(reference, true);

    // Unknown everywhere.
    second.mSetsAnswer = false;
    // From here on neither repository answers for data sets, and this ID is claimed by none of
    // them.
    const ExperimentUID unknown = QUuid::createUuid();
    EXPECT_FALSE(ZCalcExpressionHelper::GetDataSourceType(unknown, type));
    // Set to true first, so that the check below proves the call resets the output even when it
    // finds nothing.
    tracksRuns = true;
    EXPECT_EQ(ZCalcExpressionHelper::GetNumDataSourceSets(unknown, tracksRuns), 0);
    EXPECT_FALSE(tracksRuns);
    manager->UnregisterImportRepository(&first);
    manager->UnregisterImportRepository(&second);
}

// The import repository claims the very ID of the local measurement, so it would be a candidate if
// it were asked. The empty log shows that a measurement the local repository knows is settled
// there, even when the run name matches nothing.
TEST_F(ExpressionHelperTest, ARunNameNoDataSetCarriesIsNotAskedOfTheImportRepositories)
{
    QStringList log;
    FakeImportRepository import("A", log);
    manager->RegisterImportRepository(&import);
    log.clear();
    FakeDataMeasurement measurement(2);
    repository.AddMeasurement(&measurement);
    import.mClaimedID = measurement.mID;
    ZCalcDataSourceManager* sources = parser->GetDataSourceManager();
    ASSERT_TRUE(sources->AddDataMeasurement("Temp", measurement.mID, SymbolSensorMeasurement, false));
    symbol* temp = sources->FindMeasurement("[Temp]");
    // Run names count from 1 and sets from 0, so "Run 2" is Set(1). No set is called "Run 9",
    // which gives the null ID.
    EXPECT_EQ(sources->FindMeasurementRunID(temp, "Run 2"), measurement.Set(1)->mID);
    EXPECT_EQ(sources->FindMeasurementRunID(temp, "Run 9"), ZData::NullSetID);
    EXPECT_TRUE(log.isEmpty()) << log.join(",").toStdString();
    manager->UnregisterImportRepository(&import);
}

} // namespace
