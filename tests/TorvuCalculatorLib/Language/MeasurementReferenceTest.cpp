/*
 * Checks how names in square brackets turn into references with a unit and a run. FakeRepository
 * registers itself for as long as it lives, so that ids can be resolved to two fake measurements
 * and one constant. FakeMeasurement supplies the unit names, the default unit and the data sets of
 * two runs. The tests add names to the container manager, then parse or look up text and examine
 * the resulting symbol, nodes, validity and flags.
 */
#include "CalcTestSupport.h"

#include "Sources/IDataMeasurement.h"
#include "Repository/IRepository.h"
#include "Validation/ZCalcValidator.h"
#include "StubDataMeasurement.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// One measurement in metres or centimetres with two runs.
class FakeMeasurement : public StubDataMeasurement<ZData::IDataMeasurement>
{
public:
    FakeMeasurement() : mRun1("Run 1", 1), mRun2("Run 2", 2) {}
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Enum(1000); }
    bool DataSetsTrackRuns() const override { return mTracksRuns; }
    // Public so that a test can switch it; two plain measurements that do not track runs make a
    // sum ambiguous.
    bool mTracksRuns = true;
    ZData::UnitType::Enum GetDefaultUnit() const override { return ZData::UnitType::Enum(0x0101); }
    void GetListOfValidUnits(QList<ZData::UnitInfo>& units) const override
    {
        // The name in parentheses of a reference is matched against these: "(cm)" selects 0x0102,
        // which Shape prints as 258.
        units = {ZData::UnitInfo(ZData::UnitType::Enum(0x0101), QStringLiteral("m")),
                 ZData::UnitInfo(ZData::UnitType::Enum(0x0102), QStringLiteral("cm"))};
    }
    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    // Finds a data set by comparing ids and gives null for an unknown one. The casts are needed
    // because the method is const but returns a mutable pointer; the measurement keeps ownership.
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override
    {
        if (id == mRun1Id)
            return const_cast<RunDataSet*>(&mRun1);
        if (id == mRun2Id)
            return const_cast<RunDataSet*>(&mRun2);
        return nullptr;
    }
    // The filter is ignored, so both runs are listed whatever the caller asks for.
    void GetDataSetIDList(QList<ExperimentUID>& ids, ZData::DataSetFilter::Enum) const override
    {
        ids = {mRun1Id, mRun2Id};
    }

    // Created anew for each measurement, so Position and Force have different data set ids even
    // though their runs share names and numbers.
    const ExperimentUID mRun1Id = QUuid::createUuid();
    const ExperimentUID mRun2Id = QUuid::createUuid();

private:
    RunDataSet mRun1;
    RunDataSet mRun2;
};

// An experimental constant without units or runs, used to show that a symbol bound to such a
// source cannot be assigned.
class FakeConstant : public StubDataSource<ZData::IDataSource>
{
public:
    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::ExperimentalConstant;
    }
    bool DataSetsTrackRuns() const override { return false; }
    ZData::UnitType::Enum GetDefaultUnit() const override { return ZData::UnitType::None; }
    void GetListOfValidUnits(QList<ZData::UnitInfo>&) const override {}
};

class FakeRepository : public ZData::IRepository
{
public:
    // Registration follows the lifetime of the object. Keep one repository alive at a time: the
    // destructor registers null whichever repository is current.
    FakeRepository() { ZData::RegisterRepository(this); }
    ~FakeRepository() override { ZData::RegisterRepository(nullptr); }
    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override
    {
        if (id == mGravityId)
            return &mGravity;
        if (id == mForceId)
            return &mForce;
        return id == mPositionId ? &mPosition : nullptr;
    }
    // The constant is left out here, so its id gives null although GetDataSource finds it.
    ZData::IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const override
    {
        if (id == mForceId)
            return const_cast<FakeMeasurement*>(&mForce);
        return id == mPositionId ? const_cast<FakeMeasurement*>(&mPosition) : nullptr;
    }

    const ExperimentUID mPositionId = QUuid::createUuid();
    FakeMeasurement mPosition;
    const ExperimentUID mForceId = QUuid::createUuid();
    FakeMeasurement mForce;
    const ExperimentUID mGravityId = QUuid::createUuid();
    FakeConstant mGravity;
};

// The base class sets up the parser first, and the repository member registers itself before the
// constructor body adds "Position". On destruction the repository goes first, then the parser.
struct MeasurementFixture : CalcParserFixture
{
    MeasurementFixture()
    {
        parser.GetContainerManager()->AddDataMeasurement("Position", repository.mPositionId, SymbolSensorMeasurement);
    }
    FakeRepository repository;
};

} // namespace

TEST(MeasurementReference, UnitIsLookedUpAmongTheValidUnits)
{
    MeasurementFixture f;
    // The unit belongs to the reference rather than to the arithmetic, so the product still has
    // two operands: 2 and the reference with its unit.
    ASTNode* root = f.Parse("y = 2*[Position (cm)] + 1")->GetRootNode();
    EXPECT_EQ(Shape(root), "y=Add(Mul(2,[Position]{Unit:258}),1)");
    EXPECT_EQ(f.parser.GetParseValidity(), ValidExpression);
    EXPECT_TRUE(f.parser.GetParseResultInfo().flags & 0x100000);
}

TEST(MeasurementReference, PlainReferenceTakesTheDefaultUnit)
{
    MeasurementFixture f;
    meassymref* ref = f.parser.LookupMeasurement("[Position]");
    ASSERT_NE(ref->sym, nullptr);
    // No unit was written, so the default, metres, is taken instead of leaving the unit empty.
    EXPECT_EQ(ref->unitType, 0x0101);
    // A reference obtained from LookupMeasurement has to be given back by the caller.
    f.parser.FreeMeasurementReference(ref);
}

TEST(MeasurementReference, RunSelectsItsDataSet)
{
    MeasurementFixture f;
    meassymref* ref = f.parser.LookupMeasurement("[Position (m), Run 2]");
    ASSERT_NE(ref->sym, nullptr);
    // "Run 2" is resolved to the id of the data set that carries this name and run number.
    EXPECT_EQ(ref->dataSetId, f.repository.mPosition.mRun2Id);
    f.parser.FreeMeasurementReference(ref);

    // The same text through the grammar gives a chain: the reference has the unit on its right,
    // and that node has the data set on its right. The ASSERT lines end the test before a null
    // link would be followed.
    ASTNode* root = f.Parse("[Position (m), Run 2]")->GetRootNode();
    ASSERT_EQ(root->nodeType, unsigned(NodeReference));
    ASSERT_NE(root->right.node, nullptr);
    ASSERT_NE(root->right.node->right.node, nullptr);
    EXPECT_EQ(root->right.node->right.node->nodeType, unsigned(NodeDataSet));
    EXPECT_EQ(root->right.node->right.node->right.dataGroupNumber, 2u);
    EXPECT_TRUE(f.parser.GetParseResultInfo().flags & 0x200000);
    EXPECT_TRUE(f.parser.GetParseResultInfo().flags & 0x400000);
}

TEST(MeasurementReference, UnknownMeasurementStaysUnresolvedAndInvalid)
{
    MeasurementFixture f;
    ZCalcExpression* e = f.Parse("2*[Speed (m/s)]");
    // An unknown name does not stop the tree from being built. The reference keeps its whole text,
    // unit included, and the failure shows in the validity.
    EXPECT_EQ(Shape(e->GetRootNode()), "Mul(2,Unresolved:[Speed (m/s)])");
    EXPECT_EQ(e->GetResultInfo().validity, unsigned(ValidityInvalidSymbol));
}

TEST(MeasurementReference, ConstantDataSourcesAreReadOnly)
{
    MeasurementFixture f;
    ZCalcContainerManager* m = f.parser.GetContainerManager();
    m->AddDataMeasurement("g", f.repository.mGravityId, SymbolSingleValue);
    // Names are added without brackets and found with them.
    symbol* g = m->FindMeasurement("[g]");
    ASSERT_NE(g, nullptr);
    // The assignment is built by hand and given to a separate validator, so the read-only rule is
    // checked without the grammar.
    ASTNode* root = f.parser.CreateNewAssignment(g, f.parser.CreateNewNumber(9.8, false, false));
    ZCalcValidator v;
    v.Validate(root, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(v.GetValidity(), ValidityReadOnlyAssignment);
    f.parser.ClearParseState();
    f.Parse("");
}

TEST(MeasurementReference, UntrackedDataSetsOfPlainMeasurementsAreAmbiguous)
{
    MeasurementFixture f;
    // Data sets that do not track runs give no common run to pair two plain measurements by, so
    // their sum is refused. The same sources pass as user-entered measurements, and pass as plain
    // ones once both track runs.
    f.repository.mPosition.mTracksRuns = false;
    f.repository.mForce.mTracksRuns = false;
    ZCalcContainerManager* m = f.parser.GetContainerManager();
    m->AddDataMeasurement("Force", f.repository.mForceId, SymbolMeasurement);
    m->AddDataMeasurement("Pos", f.repository.mPositionId, SymbolMeasurement);
    EXPECT_EQ(f.Parse("[Force]+[Pos]")->GetResultInfo().validity, unsigned(ValidityAmbiguousDataSets));
    m->AddDataMeasurement("UForce", f.repository.mForceId, SymbolUserEnteredMeasurement);
    m->AddDataMeasurement("UPos", f.repository.mPositionId, SymbolUserEnteredMeasurement);
    EXPECT_EQ(f.Parse("[UForce]+[UPos]")->GetResultInfo().validity, unsigned(ValidExpression));
    f.repository.mForce.mTracksRuns = true;
    f.repository.mPosition.mTracksRuns = true;
    // One symbol per source: registering the plain names again takes the ids back.
    m->AddDataMeasurement("Force", f.repository.mForceId, SymbolMeasurement);
    m->AddDataMeasurement("Pos", f.repository.mPositionId, SymbolMeasurement);
    const ExpressionResultInfo tracked = f.Parse("[Force]+[Pos]")->GetResultInfo();
    EXPECT_EQ(tracked.validity, unsigned(ValidExpression));
    EXPECT_TRUE(tracked.flags & 0x40);
}

TEST(MeasurementReference, RegisteredMeasurementTakesItsKindFromTheRepository)
{
    MeasurementFixture f;
    EXPECT_TRUE(f.parser.AddDataMeasurement(QStringLiteral("Track"), f.repository.mPositionId));
    symbol* s = f.parser.FindDataMeasurement(QStringLiteral("[Track]"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, unsigned(SymbolSensorMeasurement));
    // An id that the repository does not know is still accepted, but its symbol becomes a plain
    // measurement instead of a sensor measurement.
    EXPECT_TRUE(f.parser.AddDataMeasurement(QStringLiteral("Other"), QUuid::createUuid()));
    EXPECT_EQ(f.parser.FindDataMeasurement(QStringLiteral("[Other]"))->type, unsigned(SymbolMeasurement));
}
