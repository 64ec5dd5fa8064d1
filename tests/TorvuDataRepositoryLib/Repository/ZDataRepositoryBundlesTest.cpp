/*
 * Tests what the repository makes or keeps beside the ordinary sources: the master axes, the
 * private axes and bundles it hands out, the tokens of the axis types and the automatic references
 * of sensor measurements. The release tests share one pattern: an object leaves the repository's
 * lists at once but is destroyed only when the event loop turns, so they check before and after a
 * wait, with destruction counters to tell the two moments apart. Some tests stop or reset the
 * repository themselves and then ask it again for its masters.
 */
#include "Sources/AxisFixture.h"

#include "DataSets/ZDataSegment.h"
#include "FakeDataBundle.h"
#include "Sources/ZDataTimer.h"
#include "Storage/IDataStorage.h"
#include "TestEnvironment.h"

namespace {

using ZData::DataSourceType;
using ZData::IndependentMeasurementType;

// Counts the destruction of a source through its deleted event.
struct DestructionWatch : ZEventHandlerHost
{
    void Watch(ZData::IDataSource& source)
    {
        source.SourceDeletedEvent.Subscribe(
            ZTwoArgDelegate<DestructionWatch, DestructionWatch, ZData::IDataSource&,
                            ZData::ZDataSourceDeletedEventArgs&>(this, &DestructionWatch::OnDeleted));
    }
    void OnDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& args)
    {
        // A recoverable deletion leaves the source able to return, so only the final one is
        // counted.
        if (!args.mRecoverable)
            ++mDestroyed;
    }
    int mDestroyed = 0;
};

class AxesRepositoryTest : public AxisTest
{
protected:
    void SetUp() override
    {
        // The counter is static and would otherwise carry over from the test before.
        FakeDataBundle::sDestroyed = 0;
        AxisTest::SetUp();
    }
    FakeDataBundle* AddBundle()
    {
        // The repository takes the bundle over: it deletes the bundle after its release or, if it
        // is still held, when the repository itself stops. Tests must not delete it.
        auto* bundle = new FakeDataBundle;
        mRepository->RegisterBundle(bundle);
        return bundle;
    }
    // The condition is never true, so the wait lasts its full time. Tests use it after an expected
    // deletion to show that no further one follows.
    void Spin(int milliseconds) { OstranaTest::WaitUntil([] { return false; }, milliseconds); }
};

TEST_F(AxesRepositoryTest, StartListsTheFourMastersInOrderWithoutAnnouncingThem)
{
    // SetUp has already started a repository. It is stopped here so that a new one can be logged
    // from before its start.
    ZDataRepository::Stop();
    mRepository = new ProbeRepository;
    RepositoryEventLog log(*mRepository);
    ZDataRepository::Initialize();
    EXPECT_TRUE(log.Take().isEmpty());

    // The masters, then the data timer.
    ASSERT_EQ(mRepository->mDataSources.size(), 5);
    EXPECT_EQ(mRepository->mDataSources[0], mRepository->GetMasterWavelengthMeasurement());
    EXPECT_EQ(mRepository->mDataSources[1], mRepository->GetMasterIndexMeasurement());
    EXPECT_EQ(mRepository->mDataSources[2], mRepository->GetMasterTimeMeasurement());
    EXPECT_EQ(mRepository->mDataSources[3], mRepository->GetMasterDateTimeMeasurement());
    EXPECT_EQ(mRepository->mDataSources[4], static_cast<ZDataSource*>(mRepository->GetDataTimer()));
    EXPECT_EQ(mRepository->GetMasterWavelengthMeasurement()->GetID(), ZData::MasterWavelengthMeasurementID);
    EXPECT_EQ(mRepository->GetMasterIndexMeasurement()->GetID(), ZData::MasterIndexSourceID);
    // The loop runs over the whole list, so it checks the data timer as well as the four masters.
    for (const ZDataSource* master : mRepository->mDataSources)
        EXPECT_EQ(master->GetMeasurementReferenceCount(), 1);

    ZWavelengthMeasurement* wavelength = mRepository->GetMasterWavelengthMeasurement();
    EXPECT_TRUE(wavelength->IsInformationOnly());
    EXPECT_TRUE(wavelength->IsInternal());
    EXPECT_FALSE(wavelength->IsVisible());
    // The wavelength master is in the list, yet the count for its type stays 0.
    EXPECT_EQ(mRepository->GetNumDataSources(DataSourceType::WavelengthMeasurement), 0);
    EXPECT_TRUE(mRepository->GetMasterIndexMeasurement()->IsMaster());
    EXPECT_FALSE(mRepository->GetMasterDateTimeMeasurement()->IsInternal());
}

TEST_F(AxesRepositoryTest, TheTimeMastersHoldTheAutomaticSetAndTheAutomaticRunRowIsMadeOnce)
{
    for (ZTimeMeasurement* master :
         {mRepository->GetMasterTimeMeasurement(), mRepository->GetMasterDateTimeMeasurement()}) {
        // One set under the widest filter shows that the start made the automatic set and no
        // other.
        ASSERT_EQ(master->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 1u);
        ZDataSet* automatic = master->GetDataSet(ZData::AutoSetID);
        ASSERT_NE(automatic, nullptr);
        // The number is 2 to the power of 32 less 2. It does not fit a signed 32-bit integer,
        // hence the unsigned literal here and below.
        EXPECT_EQ(automatic->GetDataGroupNumber(), 4294967294u);
        EXPECT_EQ(automatic->GetDataGroup(), ZData::DataParameter::DataGroup::Run);
        // Calling first() needs a non-empty list, so this relies on the automatic set being made
        // with a segment.
        EXPECT_EQ(automatic->GetSegments().first()->GetIndependentStorage()->GetStorageType(),
                  ZData::DataStorageType::IndexCache);
        EXPECT_EQ(master->GetRegularInterval(), 1.0);
    }
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    // Two masters hold a set with this run number, but the parameter table has one row for it. A
    // count of 2 would mean that each master had added its own.
    EXPECT_EQ(parameters->GetListOfRunParameterIDs().count(4294967294u), 1);
    QVariant name;
    QVariant mode;
    EXPECT_EQ(parameters->GetRunParameterValue(name, 4294967294u, ZData::DataParameter::RunName), 0);
    EXPECT_EQ(name.toString(), QStringLiteral("!Auto!"));
    EXPECT_EQ(parameters->GetRunParameterValue(mode, 4294967294u, ZData::DataParameter::RecordingMode), 0);
    EXPECT_EQ(mode.toInt(), 1);

    // A reset makes the masters again, the time masters under new identifiers.
    const ExperimentUID time = mRepository->GetMasterTimeMeasurement()->GetID();
    mRepository->Reset();
    ASSERT_NE(mRepository->GetMasterTimeMeasurement(), nullptr);
    EXPECT_NE(mRepository->GetMasterTimeMeasurement()->GetID(), time);
    // Unlike the time masters, the index master comes back under its fixed identifier.
    EXPECT_EQ(mRepository->GetMasterIndexMeasurement()->GetID(), ZData::MasterIndexSourceID);
    // The reset must not leave an old automatic row beside the new one, so the count is 1 again.
    EXPECT_EQ(ZDataParameterManager::Instance()->GetListOfRunParameterIDs().count(4294967294u), 1);
}

TEST_F(AxesRepositoryTest, RegisteredMeasurementsAreAssociatedWithTheMastersOfTheirAxis)
{
    SourceMeasurement* source = AddSource();
    // Looks for an association whose actual measurement is this very source, compared by address.
    auto follows = [source](const QVector<ZDataAssociation*>& associations) {
        for (const ZDataAssociation* association : associations)
            if (association->mActualMeasurement == source)
                return true;
        return false;
    };
    // Adding the source was enough to tie it to both time masters and the index master. The
    // wavelength master stays without associations.
    EXPECT_TRUE(follows(mRepository->GetMasterTimeMeasurement()->GetAssociations()));
    EXPECT_TRUE(follows(mRepository->GetMasterDateTimeMeasurement()->GetAssociations()));
    EXPECT_TRUE(follows(mRepository->GetMasterIndexMeasurement()->GetAssociations()));
    EXPECT_TRUE(mRepository->GetMasterWavelengthMeasurement()->GetAssociations().isEmpty());

    // Every associated run gets its time set.
    ZDataSet* run = source->AddRun(1);
    AppendTimes(*run, {0.5, 1.5});
    // The times were appended after the source was registered. Once the associations are
    // evaluated, the time master has a set for the run with the same two values.
    mRepository->GetMasterTimeMeasurement()->EvaluateAssociations();
    ASSERT_NE(MasterSet(run), nullptr);
    EXPECT_EQ(IndependentValues(*MasterSet(run)), std::vector<double>({0.5, 1.5}));
}

TEST_F(AxesRepositoryTest, PrivateAxesAreListedUnannouncedAndCollectedOnTheNextTurnAfterTheirRelease)
{
    RepositoryEventLog log(*mRepository);
    ZData::IDataSource* time = mRepository->AddProxyIndependentMeasurement(IndependentMeasurementType::Time, nullptr);
    ZData::IDataSource* dateTime =
        mRepository->AddProxyIndependentMeasurement(IndependentMeasurementType::DateTime, nullptr);
    ZData::IDataSource* index = mRepository->AddProxyIndependentMeasurement(IndependentMeasurementType::Index, nullptr);
    ZData::IDataSource* wavelength =
        mRepository->AddProxyIndependentMeasurement(IndependentMeasurementType::Wavelength, nullptr);
    // An undefined type and a number outside the known types are refused with null, and neither
    // leaves an entry in the list.
    EXPECT_EQ(mRepository->AddProxyIndependentMeasurement(IndependentMeasurementType::Undefined, nullptr), nullptr);
    EXPECT_EQ(mRepository->AddProxyIndependentMeasurement(IndependentMeasurementType::Enum(5), nullptr), nullptr);
    ASSERT_TRUE(time && dateTime && index && wavelength);
    EXPECT_TRUE(log.Take().isEmpty());
    // The four masters and the data timer make five, and the four private axes bring the list to
    // nine.
    EXPECT_EQ(mRepository->mDataSources.size(), 9);

    EXPECT_FALSE(index->IsVisible());
    EXPECT_FALSE(dynamic_cast<ZData::IIndependentMeasurement*>(index)->IsMaster());
    EXPECT_FALSE(wavelength->IsVisible());
    EXPECT_TRUE(time->IsInternal());
    // GetActualDataSource leads from the interface to the object behind it. The downcasts hold
    // because each axis was requested with the matching type, and each must follow the master of
    // that type.
    EXPECT_EQ(static_cast<ZTimeMeasurement*>(ZDataRepository::GetActualDataSource(dateTime))->GetMaster(),
              mRepository->GetMasterDateTimeMeasurement());
    EXPECT_EQ(static_cast<ZWavelengthMeasurement*>(ZDataRepository::GetActualDataSource(wavelength))->GetMaster(),
              mRepository->GetMasterWavelengthMeasurement());
    EXPECT_EQ(time->GetLongName(), mRepository->GetMasterTimeMeasurement()->GetLongName());

    DestructionWatch watch;
    watch.Watch(*time);
    watch.Watch(*index);
    // Kept in a variable because the same axis is released a second time below.
    auto* timeAxis = dynamic_cast<ZData::IIndependentMeasurement*>(time);
    mRepository->ReleaseIndependentMeasurementType(timeAxis);
    mRepository->ReleaseIndependentMeasurementType(dynamic_cast<ZData::IIndependentMeasurement*>(index));
    // Out of the list at once, alive until the next turn of the event loop.
    EXPECT_EQ(mRepository->mDataSources.size(), 7);
    // Asking time for its identifier is still valid here, since the object lives until the event
    // loop turns. After the wait below it must not be touched.
    EXPECT_EQ(mRepository->GetDataSource(time->GetID()), nullptr);
    EXPECT_EQ(watch.mDestroyed, 0);
    // A second release while the deletion is pending must have no effect. It has to come before
    // the wait, while the pointer is still valid.
    mRepository->ReleaseIndependentMeasurementType(timeAxis);
    EXPECT_TRUE(OstranaTest::WaitUntil([&watch] { return watch.mDestroyed == 2; }));
    // Gives a wrongly repeated deletion time to show up. The count must stay at 2, one for each
    // released axis.
    Spin(10);
    EXPECT_EQ(watch.mDestroyed, 2);
    // The watch heard the destructions through the sources' own events, while the repository
    // announced nothing from creation to deletion.
    EXPECT_TRUE(log.Take().isEmpty());
}

TEST_F(AxesRepositoryTest, ReleasedBundlesForgetTheirOwnerAndAreDeletedOnTheNextTurn)
{
    FakeDataBundle* bundle = AddBundle();
    // The lookup gives back a registered bundle and answers null for a null pointer or a released
    // bundle, so it also serves as a membership test.
    EXPECT_EQ(mRepository->GetIBundleDetailInterface(bundle), bundle);
    EXPECT_EQ(mRepository->GetIBundleDetailInterface(nullptr), nullptr);
    mRepository->ReleaseBundleInterface(bundle);
    // The bundle can still be asked, because its deletion waits for the event loop.
    EXPECT_EQ(bundle->GetOwner(), nullptr);
    EXPECT_EQ(FakeDataBundle::sDestroyed, 0);
    EXPECT_EQ(mRepository->GetIBundleDetailInterface(bundle), nullptr);
    // Releasing it twice must not delete it twice, which the count of 1 after the extra wait
    // confirms.
    mRepository->ReleaseBundleInterface(bundle);
    EXPECT_TRUE(OstranaTest::WaitUntil([] { return FakeDataBundle::sDestroyed == 1; }));
    Spin(10);
    EXPECT_EQ(FakeDataBundle::sDestroyed, 1);

    // Bundles still held go with the repository.
    AddBundle();
    // This bundle was never released, so stopping the repository is what deletes it: the one from
    // before plus this one makes 2.
    ZDataRepository::Stop();
    EXPECT_EQ(FakeDataBundle::sDestroyed, 2);
}

TEST_F(AxesRepositoryTest, BundlesHearOfReplacedSourcesAndOfTheRemovalOfEverySource)
{
    FakeDataBundle* bundle = AddBundle();
    SourceMeasurement* before = AddSource(DataSourceType::SensorMeasurement, "before");
    SourceMeasurement* after = AddSource(DataSourceType::SensorMeasurement, "after");
    // The bundle records the old identifier, the new one and the flag, so the true passed here is
    // the 1 at the end of the expected text.
    mRepository->ReplaceDataSource(before->GetID(), after->GetID(), true);
    EXPECT_EQ(bundle->mReplacements,
              QStringList({QString("%1 -> %2 1").arg(before->GetID().toString(), after->GetID().toString())}));
    // Replacing a single source must not look like the removal of all of them.
    EXPECT_FALSE(bundle->IsRepositoryRemovingAllSources());
    // The bundle is read after the reset, so the test relies on Reset leaving held bundles alive.
    mRepository->Reset();
    EXPECT_TRUE(bundle->IsRepositoryRemovingAllSources());
}

TEST_F(AxesRepositoryTest, TheMasterTokensNameEachAxisType)
{
    struct Case
    {
        IndependentMeasurementType::Enum type;
        const ZDataSource* master;
    };
    const Case cases[] = {
        {IndependentMeasurementType::Time, mRepository->GetMasterTimeMeasurement()},
        {IndependentMeasurementType::DateTime, mRepository->GetMasterDateTimeMeasurement()},
        {IndependentMeasurementType::Index, mRepository->GetMasterIndexMeasurement()},
        {IndependentMeasurementType::Wavelength, mRepository->GetMasterWavelengthMeasurement()},
    };
    for (const Case& c : cases) {
        const ZDataToken token = mRepository->GetIndependentMeasurementTypeDataToken(c.type);
        EXPECT_EQ(token.GetDataSourceID(), c.master->GetID());
        // The token stands for the axis as a whole, so it names no data set.
        EXPECT_EQ(token.GetDataSetID(), ZData::NullSetID);
        EXPECT_EQ(token.GetDataSourceType(), c.master->GetDataSourceType());
        EXPECT_EQ(token.GetUnitOfMeasure(), c.master->GetDefaultUnit());
    }
    // A number that is no axis type yields an empty token: the null source, source type 0 and unit
    // -1, not unit 0.
    const ZDataToken none = mRepository->GetIndependentMeasurementTypeDataToken(IndependentMeasurementType::Enum(9));
    EXPECT_EQ(none.GetDataSourceID(), ZData::NullDataSourceID);
    EXPECT_EQ(none.GetDataSourceType(), DataSourceType::Enum(0));
    EXPECT_EQ(none.GetUnitOfMeasure(), ZData::UnitType::Enum(-1));
}

TEST_F(AxesRepositoryTest, SensorMeasurementsHoldOneAutomaticReferenceHoweverOftenItIsSwitchedOn)
{
    SourceMeasurement* sensor = AddSource();
    SourceMeasurement* other = AddSource(DataSourceType::CalculationMeasurement);
    mRepository->SetAutoReferenceSensorMeasurements(true);
    // Switching it on again must not add a second reference, so the count below is 1 and not 2.
    // The calculation measurement gets none.
    mRepository->SetAutoReferenceSensorMeasurements(true);
    EXPECT_EQ(sensor->GetMeasurementReferenceCount(), 1);
    EXPECT_EQ(other->GetMeasurementReferenceCount(), 0);
    mRepository->AddMeasurementReference(other->GetDataToken());
    mRepository->RemoveMeasurementReference(sensor->GetDataToken());
    // There was one reference and this is the second removal, so the count has to stop at 0
    // instead of falling below it.
    mRepository->RemoveMeasurementReference(sensor->GetDataToken());
    EXPECT_EQ(other->GetMeasurementReferenceCount(), 1);
    EXPECT_EQ(sensor->GetMeasurementReferenceCount(), 0);
    // The automatic reference is already gone, so switching off has nothing to take back and the
    // count stays at 0.
    mRepository->SetAutoReferenceSensorMeasurements(false);
    EXPECT_EQ(sensor->GetMeasurementReferenceCount(), 0);
}

} // namespace
