/*
 * Saves snapshots through a bundle and checks the pair of measurements each save leaves on its
 * source, one for positions and one for values. The fixture puts two runs of three points on a
 * timed source and reads them through inputs. Save hands these to SaveSnapshotData, which leaves
 * the new sets' shared id in mSetID, and Related follows the source's DerivedFrom relationships to
 * the results. Tests that need a failure half way plant a BrokenSnapshot in one role first, so
 * that the save finds it instead of making its own.
 */
#include "Bundles/BundleFixture.h"

#include "DataSets/ZDataSet.h"
#include "RecordingInputOwner.h"
#include "Sources/ZSnapshotMeasurement.h"

#include <QUuid>

#include <memory>
#include <vector>

using ZData::DataError;
using SnapshotType = ZData::MeasurementSnapshotType;
using Relationship = ZDataRelationshipType;
using Role = ZRelatedDataSourceType;

namespace {

// A snapshot measurement whose sets go wrong on purpose: none made, or made read-only.
class BrokenSnapshot : public ZSnapshotMeasurement
{
public:
    // NoSet leaves the requested set out altogether; ReadOnlySet lists a set that then refuses
    // appended values.
    enum Fault { NoSet, ReadOnlySet };
    BrokenSnapshot(Fault fault, ExperimentUID base, SnapshotType::Enum type)
        : ZSnapshotMeasurement(QUuid::createUuid(), ZData::GenericMeasurementType::Enum(0), base, type), mFault(fault)
    {
    }
    void CreateDataSet(const QString& name, ExperimentUID& id, unsigned int number) override
    {
        // A null id is replaced before the fault applies, so the caller gets an id even when no
        // set follows.
        if (id == ZData::NullSetID)
            id = QUuid::createUuid();
        if (mFault == NoSet)
            return;
        auto* set = new ZDataSet(id, number, GetDataGroup(), true, ZData::IndependentVariableType::Enum(3),
                                 ZDataRepository::CreateIndexDataStorage(), SourceMeasurement::Numbers(), this);
        set->SetName(name);
        // Listing the set lets GetDataSet find it by its id, which the read-only test relies on.
        AddDataSetToList(set);
    }
    Fault mFault;
};

class SnapshotTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        mSource = AddTimed();
        // The three names differ so that a test can tell which one a snapshot's name came from:
        // "T" gives "!T Bins!", "Tp" gives "!Tp Bins!", and "T-1 x" gives "T1xCounts", without its
        // dash and space.
        mSource->SetLongName("T");
        mSource->SetShortName("Tp");
        mSource->SetSymbolName("T-1 x");
        mSource->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(12), ZData::UnitType::Enum(0x0B00),
                                            false, false, false);
        // The default unit differs from the base unit, so a mix-up of the two shows in the checks.
        mSource->SetDefaultUnit(ZData::UnitType::Enum(0x0B01));
        // Both inputs hold three points, as a save needs equal lengths. The zero among the values
        // shows that an empty bin is kept.
        mXs = Input({0.0, 1.0, 2.0});
        mYs = Input({4.0, 0.0, 7.0});
    }
    void TearDown() override
    {
        // Inputs are disconnected before they are destroyed, and both happen before the base
        // fixture goes. The loop uses mInputs and not mXs or mYs, so a test may point those at an
        // input of its own.
        for (auto& input : mInputs)
            input->ConnectToData(nullptr, ZData::NullSetID, false);
        mInputs.clear();
        BundleTest::TearDown();
    }

    // An input on a new set of the source holding the values at the points 0, 1, ...
    ZDataInput* Input(const std::vector<double>& values)
    {
        // The run number is one above the count of sets so far: 1 for the positions made in SetUp,
        // 2 for the values.
        ZDataSet* set = mSource->AddRun(mSource->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) + 1);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(double(i)), ZDataValue(values[i])), DataError::NoError);
        // The vector holds pointers, so the input returned below stays where it is when a later
        // call makes the vector grow.
        mInputs.push_back(std::make_unique<ZDataInput>(&mOwner));
        mInputs.back()->ConnectToData(mSource, set->GetSetID(), false);
        return mInputs.back().get();
    }

    // Needs mXs and mYs set, as both are dereferenced. The values go in before the positions, and
    // the number replaces %1 in the set name.
    DataError::Enum Save(SnapshotType::Enum type, unsigned int number = 1, double offset = 0.0)
    {
        return B().SaveSnapshotData(mSetID, type, number, "Snapshot %1", *mSource, offset, *mYs, *mXs, nullptr,
                                    nullptr);
    }
    ZSnapshotMeasurement* Related(Role::Enum role, int at = 0) const
    {
        // Sources sharing a role are told apart by their place in the list: 0 is the first pair
        // saved, 1 the pair of another type saved after it. A place past the end, or a source of
        // another class, gives null.
        const QList<ExperimentUID> ids = mSource->GetRelatedDataSourceIDs(Relationship::DerivedFrom, role);
        if (at >= ids.size())
            return nullptr;
        return dynamic_cast<ZSnapshotMeasurement*>(mRepository->FindDataSource(ids[at]));
    }
    int SnapshotCount() const
    {
        // Counts over the whole repository, so one saved pair adds two.
        int n = 0;
        for (ZDataSource* source : mRepository->mDataSources)
            n += source->GetDataSourceType() == ZData::DataSourceType::SnapshotMeasurement ? 1 : 0;
        return n;
    }

    TimedMeasurement* mSource = nullptr;
    RecordingInputOwner mOwner;
    std::vector<std::unique_ptr<ZDataInput>> mInputs;
    ZDataInput* mXs = nullptr;
    ZDataInput* mYs = nullptr;
    // Holds the id of the latest saved sets. It is kept between saves, so a second save starts
    // with the first one's id in it.
    ExperimentUID mSetID;
};

TEST_F(SnapshotTest, AHistogramPairIsNamedCountedAndFilledWithBinCentres)
{
    ASSERT_EQ(Save(SnapshotType::Histogram, 4, 0.25), DataError::NoError);
    ZSnapshotMeasurement* bins = Related(Role::FirstSnapshotRole);
    ZSnapshotMeasurement* counts = Related(Role::SecondSnapshotRole);
    ASSERT_NE(bins, nullptr);
    ASSERT_NE(counts, nullptr);

    EXPECT_EQ(bins->GetLongName(), "!T Bins!");
    EXPECT_EQ(bins->GetShortName(), "!Tp Bins!");
    EXPECT_EQ(counts->GetLongName(), "!T Counts!");
    EXPECT_EQ(counts->GetSymbolName(), "T1xCounts");
    EXPECT_EQ(bins->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(12));
    EXPECT_EQ(bins->GetBaseUnit(), ZData::UnitType::Enum(0x0B00));
    EXPECT_EQ(bins->GetDefaultUnit(), ZData::UnitType::Enum(0x0B01));
    // Counts get a type and unit of their own, while the bins above take over the source's.
    EXPECT_EQ(counts->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(69));
    EXPECT_EQ(counts->GetBaseUnit(), ZData::UnitType::Enum(0));
    EXPECT_EQ(counts->GetDefaultUnit(), ZData::UnitType::Enum(0));
    ZNumberFormatter formatter = counts->GetNumberFormatter();
    // The formatter shows counts without decimals, so 7.4 reads "7".
    EXPECT_EQ(formatter.GetTextualRepresentation(7.4), "7");
    EXPECT_EQ(bins->GetNaturalIndependentVariableType(), ZData::IndependentVariableType::Enum(2));
    ExperimentUID natural;
    counts->GetNaturalIndependentVariableType(natural);
    EXPECT_EQ(natural, bins->GetID());
    // Each half names the other by the role that other one plays, so the tie can be followed from
    // both sides.
    EXPECT_EQ(counts->GetRelatedDataSourceIDs(Relationship::RemovedTogether, Role::FirstSnapshotRole),
              QList<ExperimentUID>{bins->GetID()});
    EXPECT_EQ(bins->GetRelatedDataSourceIDs(Relationship::RemovedTogether, Role::SecondSnapshotRole),
              QList<ExperimentUID>{counts->GetID()});

    // One id for both sets, the snapshot number as group number and in the name.
    ZDataSet* x = bins->GetDataSet(mSetID);
    ZDataSet* y = counts->GetDataSet(mSetID);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->GetName(), "Snapshot 4");
    EXPECT_EQ(y->GetDataGroupNumber(), 4u);
    // The offset is added to each position, so 0, 1, 2 become 0.25, 1.25, 2.25. The independent
    // values are plain row numbers, and the counts below stay as they were.
    EXPECT_EQ(DependentValues(*x), (std::vector<double>{0.25, 1.25, 2.25}));
    EXPECT_EQ(IndependentValues(*x), (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(DependentValues(*y), (std::vector<double>{4.0, 0.0, 7.0}));
}

TEST_F(SnapshotTest, AnFFTPairHasHertzPositionsWhateverTheSourceAndTheSourceKindForValues)
{
    ASSERT_EQ(Save(SnapshotType::FFT), DataError::NoError);
    ZSnapshotMeasurement* frequency = Related(Role::FirstSnapshotRole);
    ZSnapshotMeasurement* spectrum = Related(Role::SecondSnapshotRole);
    ASSERT_NE(frequency, nullptr);
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(frequency->GetLongName(), "!T Frequency!");
    EXPECT_EQ(spectrum->GetLongName(), "!FFT T!");
    // The type and unit of the positions are fixed and owe nothing to the source. Below, the
    // spectrum takes the source's type and both of its units.
    EXPECT_EQ(frequency->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(3));
    EXPECT_EQ(frequency->GetBaseUnit(), ZData::UnitType::Enum(7936));
    EXPECT_EQ(frequency->GetDefaultUnit(), ZData::UnitType::Enum(7936));
    EXPECT_EQ(spectrum->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(12));
    EXPECT_EQ(spectrum->GetBaseUnit(), ZData::UnitType::Enum(0x0B00));
    EXPECT_EQ(spectrum->GetDefaultUnit(), ZData::UnitType::Enum(0x0B01));
    EXPECT_EQ(frequency->GetMeasurementSnapshotType(), SnapshotType::FFT);
}

TEST_F(SnapshotTest, ALaterSnapshotReusesThePairAndAnotherTypeMakesItsOwn)
{
    ASSERT_EQ(Save(SnapshotType::Histogram, 1), DataError::NoError);
    const ExperimentUID first = mSetID;
    ASSERT_EQ(Save(SnapshotType::Histogram, 2), DataError::NoError);
    // The id left over from the first save is replaced, not reused; otherwise both snapshots would
    // share one set.
    EXPECT_NE(mSetID, first);
    EXPECT_EQ(SnapshotCount(), 2);
    EXPECT_EQ(Related(Role::FirstSnapshotRole)->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 2u);
    EXPECT_EQ(Related(Role::SecondSnapshotRole)->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 2u);
    EXPECT_NE(Related(Role::SecondSnapshotRole)->GetDataSet(first), nullptr);

    ASSERT_EQ(Save(SnapshotType::FFT), DataError::NoError);
    EXPECT_EQ(SnapshotCount(), 4);
    // Place 1 is the FFT pair because it was related to the source after the histogram pair.
    EXPECT_EQ(Related(Role::FirstSnapshotRole, 1)->GetMeasurementSnapshotType(), SnapshotType::FFT);
    EXPECT_EQ(Related(Role::FirstSnapshotRole)->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 2u);
}

TEST_F(SnapshotTest, RefusedReadsCreateNothing)
{
    // A known id beforehand shows that a refused type leaves it untouched.
    mSetID = QUuid::createUuid();
    const ExperimentUID before = mSetID;
    EXPECT_EQ(Save(SnapshotType::None), DataError::InvalidValue);
    EXPECT_EQ(mSetID, before);

    // Fewer positions than values: not a pair of whole points.
    mXs = Input({0.0, 1.0});
    // Two positions against the three values made in SetUp.
    EXPECT_EQ(Save(SnapshotType::Histogram), DataError::InvalidIndex);

    ZDataInput unconnected(&mOwner);
    mXs = &unconnected;
    EXPECT_EQ(Save(SnapshotType::Histogram), DataError::NoDataConnection);
    // Covers all three refusals above: none of them left a measurement or a relationship behind.
    EXPECT_EQ(SnapshotCount(), 0);
    EXPECT_TRUE(mSource->GetRelatedDataSourceIDs(Relationship::DerivedFrom, Role::FirstSnapshotRole).isEmpty());
}

TEST_F(SnapshotTest, ASetMissingAfterCreationIsReportedAndTheMeasurementsStay)
{
    // The save finds this position measurement through the relationship and asks it for a set that
    // never appears. The value measurement is still created, but without a set.
    auto* bins = new BrokenSnapshot(BrokenSnapshot::NoSet, mSource->GetID(), SnapshotType::Histogram);
    mRepository->AddDataSource(bins);
    mSource->AddDataSourceRelationship(Relationship::DerivedFrom, Role::FirstSnapshotRole, bins->GetID());
    EXPECT_EQ(Save(SnapshotType::Histogram), DataError::Enum(15));
    ASSERT_NE(Related(Role::SecondSnapshotRole), nullptr);
    EXPECT_EQ(Related(Role::SecondSnapshotRole)->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
}

TEST_F(SnapshotTest, AFailedValueAppendEmptiesThePositionSet)
{
    // Now the value side is the planted one. The positions are already written when the values are
    // refused, so they have to be taken out again.
    auto* counts = new BrokenSnapshot(BrokenSnapshot::ReadOnlySet, mSource->GetID(), SnapshotType::Histogram);
    mRepository->AddDataSource(counts);
    mSource->AddDataSourceRelationship(Relationship::DerivedFrom, Role::SecondSnapshotRole, counts->GetID());
    EXPECT_EQ(Save(SnapshotType::Histogram), DataError::DataIsReadOnly);
    ZSnapshotMeasurement* bins = Related(Role::FirstSnapshotRole);
    ASSERT_NE(bins, nullptr);
    ASSERT_NE(bins->GetDataSet(mSetID), nullptr);
    // The position set itself stays listed under the new id; only its points are gone.
    EXPECT_EQ(bins->GetDataSet(mSetID)->GetDataSize(), 0u);
    ASSERT_NE(counts->GetDataSet(mSetID), nullptr);
    // The found value measurement is tied to the new position measurement.
    EXPECT_EQ(counts->GetRelatedDataSourceIDs(Relationship::RemovedTogether, Role::FirstSnapshotRole),
              QList<ExperimentUID>{bins->GetID()});
}

} // namespace
