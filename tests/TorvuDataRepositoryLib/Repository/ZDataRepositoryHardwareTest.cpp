/*
 * Drives the repository through events of a fake hardware layer and checks how its sensor
 * measurement sources follow. A measurement is announced, removed, restored or changed on the
 * hardware side; the tests then look at the source bound to it, at the repository's list and at
 * the logged events. Taking the log also empties it, so each comparison covers just the events
 * since the previous one. Removal comes in two forms that run through all the tests: recoverable,
 * which keeps the source in the list as deleted, and for good, which destroys a live one.
 */
#include "HardwareRepositoryFixture.h"

#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSet.h"

namespace {

using ZData::DataSourceType;

TEST_F(HardwareEventTest, AMeasurementMayGoUnlessItsSourceIsReferencedOrHoldsData)
{
    // One measurement to ask about: the kind of its source, how often that is referenced, how many
    // data sets it holds, whether it is deleted first, and the expected answer.
    struct Case
    {
        const char* what;
        DataSourceType::Enum kind;
        int references;
        int sets;
        bool deleted;
        bool answer;
    };
    const Case cases[] = {
        {"unknown to the repository", DataSourceType::Undefined, 0, 0, false, true},
        {"only exists", DataSourceType::SensorMeasurement, 0, 0, false, true},
        {"referenced", DataSourceType::SensorMeasurement, 1, 0, false, false},
        {"holds data", DataSourceType::SensorMeasurement, 0, 2, false, false},
        {"deleted, holds data", DataSourceType::UserEnteredDataMeasurement, 1, 2, true, true},
        // Index axes hold no data of their own.
        {"index axis with sets", DataSourceType::IndexMeasurement, 0, 2, false, true},
    };
    for (const Case& c : cases) {
        OstranaTest::FakeMeasurement* measurement = Measurement(c.kind, c.references, c.sets);
        // Deletion outweighs the counts: the deleted case has 1 reference and 2 sets, either of
        // which would refuse the removal of a live source.
        if (c.deleted)
            mRepository->RemoveDataSourceFromList(measurement->GetExperimentUID(), true);
        EXPECT_EQ(mHardware->AskCanRemoveMeasurement(measurement), c.answer) << c.what;
    }
    // With no measurement there is nothing to protect, so the answer is yes.
    EXPECT_TRUE(mHardware->AskCanRemoveMeasurement(nullptr));
}

TEST_F(HardwareEventTest, ASensorMayGoUnlessOneOfItsSourcesIsReferencedOrHoldsData)
{
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(nullptr));
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(mSensor));
    Measurement(DataSourceType::Undefined);
    Measurement(DataSourceType::SensorMeasurement);
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(mSensor));

    // One referenced source among the sensor's three measurements is enough to turn the answer for
    // the whole sensor.
    OstranaTest::FakeMeasurement* referenced = Measurement(DataSourceType::SensorMeasurement, 1);
    EXPECT_FALSE(mHardware->AskCanRemoveSensor(mSensor));
    // Internal measurements are not asked about.
    referenced->mInternal = true;
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(mSensor));
    // The internal measurement is still referenced but skipped; this new one refuses because of
    // its single data set.
    Measurement(DataSourceType::SensorMeasurement, 0, 1);
    EXPECT_FALSE(mHardware->AskCanRemoveSensor(mSensor));
}

TEST_F(HardwareEventTest, CamerasMayAlwaysGoAndLeaveTheRepositoryAsItIs)
{
    OstranaTest::FakeVideoSensor camera("Camera");
    EXPECT_TRUE(mHardware->AskCanRemoveVideoSensor(&camera));
    EXPECT_TRUE(mHardware->AskCanRemoveVideoSensor(nullptr));
    Add(DataSourceType::UserEnteredDataMeasurement, "data");
    // The log starts after "data" was added, so the empty result below speaks for the camera and
    // sensor events alone.
    RepositoryEventLog log(*mRepository);
    mHardware->AddVideoSensor(&camera);
    mHardware->SetVideoSensorConnected(&camera, true);
    mHardware->SetVideoSensorConnected(&camera, false);
    mHardware->RemoveVideoSensor(&camera, true);
    mHardware->RestoreVideoSensor(&camera);
    // The video measurement events also have to cope with a null measurement.
    mHardware->AddVideoMeasurement(nullptr);
    mHardware->RemoveVideoMeasurement(nullptr, false);
    mHardware->RestoreVideoMeasurement(nullptr);
    mHardware->AnnounceSensor(mSensor);
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_EQ(ListedNames(), QStringList({"data"}));
}

// ---- measurements arriving, leaving and returning ----

TEST_F(HardwareEventTest, AnAddedMeasurementBecomesASensorMeasurementWithItsIdentifier)
{
    RepositoryEventLog log(*mRepository);
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
    EXPECT_EQ(log.Take(), QStringList({"added Position"}));
    ZSensorMeasurement* source = SourceOf(position);
    // A missing source ends the test here, before the checks below dereference it.
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetID(), position->GetExperimentUID());
    EXPECT_EQ(source->GetMeasurement(), position);
    EXPECT_EQ(mRepository->GetSensorMeasurement(position->GetExperimentUID()), source);
    EXPECT_EQ(mRepository->GetDataSource(position->GetExperimentUID()), source);
    EXPECT_EQ(source->GetMeasurementReferenceCount(), 0);

    // The same live measurement again, or none at all, adds nothing.
    mHardware->AddMeasurement(position, false);
    mHardware->AddMeasurement(nullptr, false);
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_EQ(ListedNames(), QStringList({"Position"}));

    // Other kinds are no sensor measurements.
    const CountedSource* data = Add(DataSourceType::UserEnteredDataMeasurement, "data");
    // This source reports the sensor measurement type but is no ZSensorMeasurement, so the
    // reported type alone does not make GetSensorMeasurement() return it.
    const CountedSource* counted = Add(DataSourceType::SensorMeasurement, "counted");
    EXPECT_EQ(mRepository->GetSensorMeasurement(data->GetID()), nullptr);
    EXPECT_EQ(mRepository->GetSensorMeasurement(counted->GetID()), nullptr);
    EXPECT_EQ(mRepository->GetSensorMeasurement(ExperimentUID()), nullptr);
    // Even a recoverable removal hides the source from GetSensorMeasurement(), which answers for
    // live sources.
    mRepository->RemoveDataSourceFromList(position->GetExperimentUID(), true);
    EXPECT_EQ(mRepository->GetSensorMeasurement(position->GetExperimentUID()), nullptr);
}

TEST_F(HardwareEventTest, ARecoverableRemovalKeepsTheMeasurementForItsReturn)
{
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
    ZSensorMeasurement* source = SourceOf(position);
    RepositoryEventLog log(*mRepository);
    // Watching the source adds its own events to the log, marked "own", next to those of the
    // repository.
    log.Watch(*source);

    mHardware->RemoveMeasurement(position, true);
    // The repository tells its listeners before the source tells its own; the closing 1 is the
    // recoverable flag, which is 0 for a removal for good.
    EXPECT_EQ(log.Take(), QStringList({"deleted Position 1", "own deleted Position 1"}));
    EXPECT_TRUE(source->IsDeleted());
    EXPECT_EQ(source->GetMeasurement(), nullptr);
    // The deleted source must have unsubscribed, or the measurement's later changes would still
    // reach it while it is unbound.
    EXPECT_EQ(position->MeasurementPreferredColorChanged.GetDelegateCount(), 0);
    EXPECT_EQ(mRepository->GetDeletedDataSource(position->GetExperimentUID()), source);
    // Gone already: a second removal is not told.
    mHardware->RemoveMeasurement(position, true);
    EXPECT_TRUE(log.Take().isEmpty());

    mHardware->RestoreMeasurement(position);
    EXPECT_EQ(log.Take(), QStringList({"undeleted Position", "own undeleted Position"}));
    // The same object comes back rather than a new one, so pointers to the source and
    // subscriptions to it keep working.
    EXPECT_EQ(SourceOf(position), source);
    EXPECT_FALSE(source->IsDeleted());
    EXPECT_EQ(source->GetMeasurement(), position);
    // Restoring what is live, or what the repository never knew, does nothing.
    mHardware->RestoreMeasurement(position);
    // These measurements exist on the sensor but were never announced, so the repository has no
    // source to restore or remove.
    mHardware->RestoreMeasurement(mSensor->AddMeasurement(NewHardwareID(), "Unknown"));
    mHardware->RemoveMeasurement(mSensor->AddMeasurement(NewHardwareID(), "Unknown"), true);
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_EQ(ListedNames(), QStringList({"Position"}));
}

TEST_F(HardwareEventTest, ARemovalForGoodDestroysTheMeasurement)
{
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
    OstranaTest::FakeMeasurement* velocity = Announce(mSensor, "Velocity");
    // Velocity is deleted recoverably before the log starts, so that the later removal for good
    // meets a source that is already deleted.
    mHardware->RemoveMeasurement(velocity, true);
    RepositoryEventLog log(*mRepository);
    mHardware->RemoveMeasurement(position, false);
    EXPECT_EQ(log.Take(), QStringList({"deleted Position 0"}));
    EXPECT_EQ(ListedNames(), QStringList({"Velocity*"}));
    // The source of Position is destroyed, so restoring finds nothing; the empty log further down
    // covers this call too.
    mHardware->RestoreMeasurement(position);
    // A deleted measurement that the hardware drops for good stays recoverable.
    mHardware->RemoveMeasurement(velocity, false);
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_EQ(ListedNames(), QStringList({"Velocity*"}));
    // The fake measurement outlives its source. If the destroyed source were still subscribed,
    // this change would call into freed memory.
    position->ChangeDigitsCount(4);
}

TEST_F(HardwareEventTest, AMeasurementAddedAgainTakesBackItsDeletedSource)
{
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
    ZSensorMeasurement* source = SourceOf(position);
    mHardware->RemoveMeasurement(position, true);
    RepositoryEventLog log(*mRepository);
    // The second argument is the re-add flag: with it the deleted source is looked up and revived,
    // which is told as "undeleted" and not as "added".
    mHardware->AddMeasurement(position, true);
    EXPECT_EQ(log.Take(), QStringList({"undeleted Position"}));
    EXPECT_EQ(SourceOf(position), source);
    EXPECT_EQ(source->GetMeasurement(), position);

    // Without the re-add flag a new source takes the identifier; the deleted one stays behind it.
    mHardware->RemoveMeasurement(position, true);
    // Drops the event of the removal, so that the next comparison sees just the adding.
    log.Take();
    mHardware->AddMeasurement(position, false);
    EXPECT_EQ(log.Take(), QStringList({"added Position"}));
    // Two entries now share one identifier, the deleted one first. A lookup by identifier
    // therefore has to say whether it wants the live or the deleted source.
    EXPECT_EQ(ListedNames(), QStringList({"Position*", "Position"}));
    EXPECT_NE(SourceOf(position), source);
    EXPECT_EQ(mRepository->FindDeletedDataSource(position->GetExperimentUID()), source);
    // The re-add flag with nothing deleted adds anew.
    OstranaTest::FakeMeasurement* fresh = mSensor->AddMeasurement(NewHardwareID(), "Fresh");
    mHardware->AddMeasurement(fresh, true);
    EXPECT_EQ(log.Take(), QStringList({"added Fresh"}));
}

TEST_F(HardwareEventTest, VirtualMeasurementsLeaveAndReturnWithTheirBase)
{
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
    ZSensorMeasurement* base = SourceOf(position);
    RepositoryEventLog log(*mRepository);
    // Without a base no source is made: the caller gets the empty token and listeners hear
    // nothing.
    EXPECT_TRUE(mRepository->AddVirtualSensorMeasurement(nullptr, "none") == ZDataToken::EMPTY_TOKEN);
    EXPECT_TRUE(log.Take().isEmpty());

    const ZDataToken token = mRepository->AddVirtualSensorMeasurement(base, "Copy");
    EXPECT_EQ(log.Take(), QStringList({"added Copy"}));
    auto* copy = dynamic_cast<ZSensorMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
    ASSERT_NE(copy, nullptr);
    // The copy has an identifier of its own and remembers that of its base, while both are bound
    // to the same hardware measurement.
    EXPECT_NE(copy->GetID(), base->GetID());
    EXPECT_EQ(copy->GetRealSensorMeasurementID(), base->GetID());
    EXPECT_EQ(copy->GetMeasurement(), position);
    EXPECT_EQ(copy->GetLongName(), "Copy");
    // The link also runs the other way: the base lists its copies as related sources derived from
    // it.
    EXPECT_EQ(base->GetRelatedDataSourceIDs(ZDataRelationshipType::DerivedFrom,
                                            ZRelatedDataSourceType::VirtualMeasurement),
              QList<ExperimentUID>({copy->GetID()}));

    // The second round shows that the link between base and copy survives a removal and return,
    // and that both are bound again each time.
    for (int round = 0; round < 2; ++round) {
        mHardware->RemoveMeasurement(position, true);
        // The copy goes before its base, so a listener never sees a live copy whose base is
        // already deleted.
        EXPECT_EQ(log.Take(), QStringList({"deleted Copy 1", "deleted Position 1"})) << round;
        EXPECT_TRUE(copy->IsDeleted());
        EXPECT_EQ(copy->GetMeasurement(), nullptr);
        EXPECT_EQ(base->GetMeasurement(), nullptr);

        mHardware->RestoreMeasurement(position);
        // The return runs in the opposite order, so the base is live again by the time its copy
        // comes back.
        EXPECT_EQ(log.Take(), QStringList({"undeleted Position", "undeleted Copy"})) << round;
        EXPECT_FALSE(copy->IsDeleted());
        EXPECT_EQ(copy->GetMeasurement(), position);
        EXPECT_EQ(base->GetMeasurement(), position);
    }

    mHardware->RemoveMeasurement(position, false);
    EXPECT_EQ(log.Take(), QStringList({"deleted Copy 0", "deleted Position 0"}));
    // Only the masters and the data timer are left.
    EXPECT_TRUE(ListedNames().isEmpty());
    // Five sources remain: the time, date-time, wavelength and index masters, and the data timer.
    EXPECT_EQ(mRepository->mDataSources.size(), 5);
    mHardware->RestoreMeasurement(position);
    EXPECT_TRUE(log.Take().isEmpty());
}

TEST_F(HardwareEventTest, ASensorMeasurementInUseMayNotGo)
{
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
    EXPECT_TRUE(mHardware->AskCanRemoveMeasurement(position));
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(mSensor));
    // A single reference is enough to refuse the removal of both the measurement and its sensor.
    SourceOf(position)->AddMeasurementReference();
    EXPECT_FALSE(mHardware->AskCanRemoveMeasurement(position));
    EXPECT_FALSE(mHardware->AskCanRemoveSensor(mSensor));
}

TEST_F(HardwareEventTest, ValidityAndConnectionChangesMakeTheMeasurementsCheckTheirSensor)
{
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
    OstranaTest::FakeMeasurement* velocity = Announce(mSensor, "Velocity");
    OstranaTest::FakeSensor* other = mHardware->AddSensor(NewHardwareID(), "Force");
    OstranaTest::FakeMeasurement* force = Announce(other, "Force");
    ConnectionLog log;
    for (const auto* m : {position, velocity, force})
        log.Watch(*SourceOf(m));

    // The flag passed here is not the answer: Position becomes invalid but logs "connected",
    // because the source asks its sensor, which is still connected.
    mHardware->SetMeasurementValid(position, false);
    mHardware->SetMeasurementValid(force, true);
    EXPECT_EQ(log.Take(), QStringList({"connected Position", "connected Force"}));
    // A sensor event reaches the sources of all its measurements, here two, and leaves Force on
    // the other sensor alone.
    mHardware->SetSensorConnected(mSensor, false);
    EXPECT_EQ(log.Take(), QStringList({"disconnected Position", "disconnected Velocity"}));

    // A deleted measurement is no longer bound and hears of nothing.
    mHardware->RemoveMeasurement(velocity, true);
    mHardware->SetSensorConnected(mSensor, true);
    mHardware->SetMeasurementValid(velocity, true);
    EXPECT_EQ(log.Take(), QStringList({"connected Position"}));
}

TEST_F(HardwareEventTest, AChannelIDChangeRenamesTheQualifiersOfTheSensorsMeasurements)
{
    OstranaTest::FakeInterface* node = mHardware->AddInterface(ZData::InterfaceType::Enum(3), "Node A");
    node->AddChannel(mSensor);
    OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position", "1");
    OstranaTest::FakeSensor* other = mHardware->AddSensor(NewHardwareID(), "Motion");
    OstranaTest::FakeMeasurement* second = Announce(other, "Position", "1");
    ZSensorMeasurement* first = SourceOf(position);
    EXPECT_FALSE(first->GetShowDataSourceNameQualifier());

    // The second sensor moves to channel 2: the two are told apart.
    second->mChannelIDString = "2";
    // Setting the text on the fake tells nobody; this event makes the sources read their channel
    // again.
    mHardware->ChangeChannelIDName(other);
    EXPECT_EQ(SourceOf(second)->GetDataSourceNameQualifier(), "2");
    EXPECT_EQ(first->GetDataSourceNameQualifier(), "1");
    // The first sensor did not change, yet its source now shows the qualifier too: the comparison
    // is made among the measurements of a kind, not just for the sensor that moved.
    EXPECT_TRUE(first->GetShowDataSourceNameQualifier());
    EXPECT_TRUE(SourceOf(second)->GetShowDataSourceNameQualifier());
    EXPECT_TRUE(first->GetShowSymbolQualifierName());

    // Without a channel id the interface names it, when it has a qualified name.
    position->mChannelIDString = "";
    // With no channel id and no qualified interface name there is nothing to put in its place, so
    // the old qualifier "1" stays.
    mHardware->ChangeChannelIDName(mSensor);
    EXPECT_EQ(first->GetDataSourceNameQualifier(), "1");
    node->mHasQualifiedName = true;
    mHardware->ChangeChannelIDName(mSensor);
    EXPECT_EQ(first->GetDataSourceNameQualifier(), "Node A");
    mHardware->ChangeChannelIDName(nullptr);
    EXPECT_EQ(first->GetDataSourceNameQualifier(), "Node A");
}

// A motion cart with a position and a velocity measurement in the red default colour.
class CartColourTest : public HardwareEventTest
{
protected:
    void SetUp() override
    {
        HardwareEventTest::SetUp();
        mCart = mHardware->AddInterface(ZData::InterfaceType::WirelessRoverly, "Cart");
        mCart->mSubtype = ZData::InterfaceSubType::RedRoverly;
        mCart->AddChannel(mSensor);
        // The colour is set on the fake before it is announced, so the new source starts out with
        // it.
        for (const char* name : {"Position", "Velocity"}) {
            OstranaTest::FakeMeasurement* m = mSensor->AddMeasurement(NewHardwareID(), name);
            m->mHasPreferredColor = true;
            m->mPreferredColor = ZData::RoverlyColorRed;
            mHardware->AddMeasurement(m, false);
            mCarts << SourceOf(m);
        }
        // A measurement elsewhere keeps its colour.
        OstranaTest::FakeMeasurement* force = mHardware->AddSensor(NewHardwareID(), "Force")->AddMeasurement(NewHardwareID(), "Force");
        force->mHasPreferredColor = true;
        force->mPreferredColor = ZData::RoverlyColorRed;
        mHardware->AddMeasurement(force, false);
        mForce = SourceOf(force);
    }
    QList<unsigned int> Colours() const
    {
        // The order is Position, Velocity, Force; the expected lists in the tests rely on it.
        return {mCarts[0]->GetPreferredColor(), mCarts[1]->GetPreferredColor(), mForce->GetPreferredColor()};
    }

    OstranaTest::FakeInterface* mCart = nullptr;
    QList<ZSensorMeasurement*> mCarts;
    ZSensorMeasurement* mForce = nullptr;
};

TEST_F(CartColourTest, TheCartsMeasurementsTakeTheColourOfTheCart)
{
    const unsigned int red = ZData::RoverlyColorRed;
    const unsigned int blue = ZData::RoverlyColorBlue;
    // Both cart sources still have the colour of the old subtype, red, so they follow to blue;
    // Force is red as well but belongs to another sensor.
    mHardware->ChangeInterfaceSubtype(mCart, ZData::InterfaceSubType::BlueRoverly);
    EXPECT_EQ(Colours(), QList<unsigned int>({blue, blue, red}));
    mHardware->ChangeInterfaceSubtype(mCart, ZData::InterfaceSubType::RedRoverly);
    EXPECT_EQ(Colours(), QList<unsigned int>({red, red, red}));
    // Red to red changes nothing, nor does a swap from an unknown subtype.
    mHardware->ChangeInterfaceSubtype(mCart, ZData::InterfaceSubType::RedRoverly);
    // Written straight to the field, so no event is raised. The swap that follows starts from a
    // subtype without a cart colour, and the sources stay red.
    mCart->mSubtype = ZData::InterfaceSubType::None;
    mHardware->ChangeInterfaceSubtype(mCart, ZData::InterfaceSubType::BlueRoverly);
    EXPECT_EQ(Colours(), QList<unsigned int>({red, red, red}));
}

TEST_F(CartColourTest, ACartKeepsItsColoursWhenTheUserOrTheDataSetThem)
{
    StagingFolder staging;
    const unsigned int red = ZData::RoverlyColorRed;
    // A change that should make the cart keep its colours, applied just before the subtype swap.
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"recoloured by the user", [this] { mCarts[1]->SetUsePreferredColor(false); }},
        {"another colour", [this] { mCarts[1]->SetPreferredColor(ZColor(0xFF00FF00u)); }},
        {"first in another colour", [this] { mCarts[0]->SetPreferredColor(ZData::RoverlyColorBlue); }},
        {"holding data",
         [this] {
             auto* set = new ZDataSet(NewHardwareID(), 1, ZData::DataParameter::DataGroup::Run, false,
                                      ZData::IndependentVariableType::Time,
                                      ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16,
                                                                               1e-9, false, true),
                                      ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16,
                                                                               1e-9, false, true),
                                      mCarts[1]);
             // One value pair is enough for the measurement to count as holding data.
             set->AppendDataValue(ZDataValue(0.0), ZDataValue(1.0));
             mCarts[1]->AddDataSetToList(set);
         }},
        {"not a cart", [this] { mCart->mType = ZData::InterfaceType::WirelessActuna; }},
    };
    for (const Case& c : cases) {
        // Brings type and colours back to the starting point, since the previous case may have
        // altered them.
        mCart->mType = ZData::InterfaceType::WirelessRoverly;
        for (ZSensorMeasurement* m : mCarts) {
            m->SetUsePreferredColor(true);
            m->SetPreferredColor(ZData::RoverlyColorRed);
        }
        c.change();
        // Taken after the change, because some cases recolour a source themselves; the swap must
        // then leave whatever it finds.
        const QList<unsigned int> before = Colours();
        // The swap of the previous case left the subtype at blue; without this the next one would
        // go from blue to blue and prove nothing.
        mCart->mSubtype = ZData::InterfaceSubType::RedRoverly;
        mHardware->ChangeInterfaceSubtype(mCart, ZData::InterfaceSubType::BlueRoverly);
        // The cart is recoloured as a whole or not at all: where just Velocity was changed,
        // Position must stay red too.
        EXPECT_EQ(Colours(), before) << c.what;
        EXPECT_EQ(mForce->GetPreferredColor(), red) << c.what;
    }
}

// ---- teardown with sensor measurements ----

TEST_F(HardwareEventTest, ResetAndStopTakeSensorMeasurementsApartSafely)
{
    // Reset comes first because the repository has to live on for the second round, which ends it
    // with Stop().
    for (bool reset : {true, false}) {
        OstranaTest::FakeMeasurement* position = Announce(mSensor, "Position");
        OstranaTest::FakeMeasurement* velocity = Announce(mSensor, "Velocity");
        ZSensorMeasurement* base = SourceOf(position);
        mRepository->AddVirtualSensorMeasurement(base, "Copy");
        mRepository->AddVirtualSensorMeasurement(SourceOf(velocity), "Speed");
        // This also deletes "Speed", the copy of Velocity, so the teardown meets one live and one
        // deleted pair of base and copy.
        mHardware->RemoveMeasurement(velocity, true);
        // Listeners that read every source as it goes.
        RepositoryEventLog log(*mRepository);
        log.Watch(*base);
        QStringList names;
        log.mOnDeleted = [&names](ZData::IDataSource* source) {
            names << source->GetLongName();
            source->GetQualifiedName(ZData::NamingConventionID::LongName, ZData::NamingQualifierMask::ChannelQualifier);
        };
        // The masters go too: time and date-time first, wavelength and index with the others.
        const QStringList masters = {mRepository->GetMasterTimeMeasurement()->GetLongName(),
                                     mRepository->GetMasterDateTimeMeasurement()->GetLongName(),
                                     mRepository->GetMasterWavelengthMeasurement()->GetLongName(),
                                     mRepository->GetMasterIndexMeasurement()->GetLongName()};
        if (reset)
            mRepository->Reset();
        else
            ZDataRepository::Stop();
        // After the masters the sources go in the order they were added, bases before copies,
        // unlike a single removal. Velocity and Speed are told again although they were already
        // deleted.
        EXPECT_EQ(names, masters + QStringList({"Position", "Velocity", "Copy", "Speed"})) << reset;
        // The source's own listeners must hear of the end exactly once, as a removal for good.
        EXPECT_EQ(log.mLog.count("own deleted Position 0"), 1) << reset;
        // The hardware's later events reach nobody.
        position->ChangePreferredColor(true, ZColor(0xFF00FF00u));
        velocity->ChangeDigitsCount(1);
        EXPECT_EQ(position->MeasurementPreferredColorChanged.GetDelegateCount(), 0);
        if (!reset)
            break;
        // The repository listens on after a reset.
        RepositoryEventLog after(*mRepository);
        mHardware->AddMeasurement(position, false);
        EXPECT_EQ(after.Take(), QStringList({"added Position"}));
        // Leaves no live Position behind, so the next round starts without it.
        mHardware->RemoveMeasurement(position, false);
    }
    // After Stop() this pointer must not be used again, so it is cleared before the fixture is
    // torn down.
    mRepository = nullptr;
}

} // namespace
