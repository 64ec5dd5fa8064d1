#include "RepositoryFixture.h"

#include "FakeHardware.h"

namespace {

using ZData::DataSourceType;

// A repository started while the fake hardware manager runs.
class HardwareEventTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        mHardware = std::make_unique<OstranaTest::FakeHardware>();
        RepositoryTest::SetUp();
        mSensor = mHardware->AddSensor(ExperimentUID(QUuid::createUuid()), "Motion");
    }
    void TearDown() override
    {
        RepositoryTest::TearDown();
        mHardware.reset();
    }

    // A hardware measurement of the sensor and, when kind is not 0, a data source for it.
    OstranaTest::FakeMeasurement* Measurement(DataSourceType::Enum kind, int references = 0, int sets = 0)
    {
        const ExperimentUID id(QUuid::createUuid());
        OstranaTest::FakeMeasurement* measurement = mSensor->AddMeasurement(id, "Position");
        if (kind != DataSourceType::Undefined) {
            CountedSource* source = Add(kind, "Position", id);
            for (int i = 0; i < references; ++i)
                source->AddMeasurementReference();
            for (int i = 0; i < sets; ++i)
                source->mSets << ExperimentUID(QUuid::createUuid());
        }
        return measurement;
    }

    std::unique_ptr<OstranaTest::FakeHardware> mHardware;
    OstranaTest::FakeSensor* mSensor = nullptr;
};

TEST_F(HardwareEventTest, AMeasurementMayGoUnlessItsSourceIsReferencedOrHoldsData)
{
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
        if (c.deleted)
            mRepository->RemoveDataSourceFromList(measurement->GetExperimentUID(), true);
        EXPECT_EQ(mHardware->AskCanRemoveMeasurement(measurement), c.answer) << c.what;
    }
    EXPECT_TRUE(mHardware->AskCanRemoveMeasurement(nullptr));
}

TEST_F(HardwareEventTest, ASensorMayGoUnlessOneOfItsSourcesIsReferencedOrHoldsData)
{
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(nullptr));
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(mSensor));
    Measurement(DataSourceType::Undefined);
    Measurement(DataSourceType::SensorMeasurement);
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(mSensor));

    OstranaTest::FakeMeasurement* referenced = Measurement(DataSourceType::SensorMeasurement, 1);
    EXPECT_FALSE(mHardware->AskCanRemoveSensor(mSensor));
    // Internal measurements are not asked about.
    referenced->mInternal = true;
    EXPECT_TRUE(mHardware->AskCanRemoveSensor(mSensor));
    Measurement(DataSourceType::SensorMeasurement, 0, 1);
    EXPECT_FALSE(mHardware->AskCanRemoveSensor(mSensor));
}

TEST_F(HardwareEventTest, CamerasMayAlwaysGoAndLeaveTheRepositoryAsItIs)
{
    OstranaTest::FakeVideoSensor camera("Camera");
    EXPECT_TRUE(mHardware->AskCanRemoveVideoSensor(&camera));
    EXPECT_TRUE(mHardware->AskCanRemoveVideoSensor(nullptr));
    Add(DataSourceType::UserEnteredDataMeasurement, "data");
    RepositoryEventLog log(*mRepository);
    mHardware->AddVideoSensor(&camera);
    mHardware->SetVideoSensorConnected(&camera, true);
    mHardware->SetVideoSensorConnected(&camera, false);
    mHardware->RemoveVideoSensor(&camera, true);
    mHardware->RestoreVideoSensor(&camera);
    mHardware->AddVideoMeasurement(nullptr);
    mHardware->RemoveVideoMeasurement(nullptr, false);
    mHardware->RestoreVideoMeasurement(nullptr);
    mHardware->AnnounceSensor(mSensor);
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_EQ(ListedNames(), QStringList({"data"}));
}

} // namespace
