#include "HardwareRepositoryFixture.h"

namespace {

using ZData::DataSourceType;

// Whether each listed sensor measurement shows its qualifier in its name and in its symbol.
class ChannelIDTest : public HardwareEventTest
{
protected:
    QStringList Shown() const
    {
        QStringList shown;
        for (ZDataSource* source : mRepository->mDataSources)
            if (source->GetDataSourceType() == DataSourceType::SensorMeasurement && !source->IsDeleted())
                shown << QString("%1 %2%3")
                             .arg(source->GetLongName())
                             .arg(source->GetShowDataSourceNameQualifier() ? "N" : "-")
                             .arg(source->GetShowSymbolQualifierName() ? "S" : "-");
        return shown;
    }
    OstranaTest::FakeSensor* NewSensor(const QString& name, int sensorID = 0)
    {
        return mHardware->AddSensor(NewHardwareID(), name, sensorID);
    }
};

TEST_F(ChannelIDTest, MeasurementsOfOneKindShowTheirChannelsOnlyWhenTheChannelsDiffer)
{
    Announce(mSensor, "Temperature", "1", 5);
    EXPECT_EQ(Shown(), QStringList({"Temperature --"}));

    // A second temperature sensor on another channel: both tell their channel, in name and symbol.
    OstranaTest::FakeMeasurement* second = Announce(NewSensor("Thermometer"), "Temperature", "2", 5);
    EXPECT_EQ(Shown(), QStringList({"Temperature NS", "Temperature NS"}));

    // Another kind of the first sensor, same channel: no need; a different symbol needs none either.
    Announce(mSensor, "Voltage", "1", 6);
    EXPECT_EQ(Shown(), QStringList({"Temperature NS", "Temperature NS", "Voltage --"}));

    // Once the second sensor goes, the first is alone again; when it returns, both tell their channels.
    mHardware->RemoveMeasurement(second, true);
    EXPECT_EQ(Shown(), QStringList({"Temperature --", "Voltage --"}));
    mHardware->RestoreMeasurement(second);
    EXPECT_EQ(Shown(), QStringList({"Temperature NS", "Temperature NS", "Voltage --"}));
    mHardware->RemoveMeasurement(second, true);
    mHardware->AddMeasurement(second, true);
    EXPECT_EQ(Shown(), QStringList({"Temperature NS", "Temperature NS", "Voltage --"}));
}

TEST_F(ChannelIDTest, TwoMeasurementsOfOneSensorNeedNoChannel)
{
    Announce(mSensor, "Position", "1", 1);
    Announce(mSensor, "Velocity", "1", 2);
    Announce(mSensor, "Acceleration", "1", 3);
    EXPECT_EQ(Shown(), QStringList({"Position --", "Velocity --", "Acceleration --"}));
}

TEST_F(ChannelIDTest, AMeasurementNamedLikeAnotherSourceShowsItsChannelWhileThatSourceLives)
{
    const CountedSource* calculation = Add(DataSourceType::CalculationMeasurement, "Temperature");
    Announce(mSensor, "Temperature", "1", 5);
    EXPECT_EQ(Shown(), QStringList({"Temperature N-"}));
    EXPECT_TRUE(mRepository->RemoveDataSource(calculation->GetID(), true));
    EXPECT_EQ(Shown(), QStringList({"Temperature --"}));
    EXPECT_TRUE(mRepository->RecoverDataSource(calculation->GetID()));
    EXPECT_EQ(Shown(), QStringList({"Temperature N-"}));

    // Two that share the name keep showing it when the other source goes.
    Announce(NewSensor("Thermometer"), "Temperature", "1", 5);
    EXPECT_TRUE(mRepository->RemoveDataSource(calculation->GetID(), false));
    EXPECT_EQ(Shown(), QStringList({"Temperature N-", "Temperature N-"}));
    // A sensor measurement's own removal leaves the others as they are.
    mHardware->RemoveMeasurements(mSensor, true);
    EXPECT_EQ(Shown(), QStringList({"Temperature --"}));
}

TEST_F(ChannelIDTest, BuiltInSensorsOfOneControlNodeAlwaysShowTheirChannel)
{
    OstranaTest::FakeInterface* node = mHardware->AddInterface(ZData::InterfaceType::WirelessActuna, "Node");
    OstranaTest::FakeSensor* first = NewSensor("Light", 2501);
    OstranaTest::FakeSensor* second = NewSensor("Light", 2502);
    node->AddChannel(first);
    node->AddChannel(second);
    Announce(first, "Light", "1", 7);
    Announce(second, "Light", "1", 7);
    EXPECT_EQ(Shown(), QStringList({"Light N-", "Light N-"}));

    // The same sensors on two nodes are told apart by the nodes, not here.
    mHardware->RemoveMeasurements(second, false);
    mHardware->AddInterface(ZData::InterfaceType::WirelessActuna, "Other")->AddChannel(second);
    mHardware->AnnounceSensor(second);
    EXPECT_EQ(Shown(), QStringList({"Light --", "Light --"}));
}

TEST_F(ChannelIDTest, SymbolsShowTheChannelWhenAnotherChannelHasTheSameSymbol)
{
    Announce(mSensor, "Position", "1", 1);
    Announce(NewSensor("Distance"), "Pressure", "2", 4);
    Announce(NewSensor("Force"), "Force", "3", 8);
    EXPECT_EQ(Shown(), QStringList({"Position -S", "Pressure -S", "Force --"}));
}

TEST_F(ChannelIDTest, TheRulesRestDuringResetAndRunAgainAfterwards)
{
    Add(DataSourceType::CalculationMeasurement, "Temperature");
    OstranaTest::FakeMeasurement* temperature = Announce(mSensor, "Temperature", "1", 5);
    ZSensorMeasurement* source = SourceOf(temperature);
    EXPECT_TRUE(source->GetShowDataSourceNameQualifier());
    RepositoryEventLog log(*mRepository);
    bool shownWhileTheCalculationWent = false;
    log.mOnDeleted = [&](ZData::IDataSource* removed) {
        if (removed->GetLongName() == "Temperature" && removed != source)
            shownWhileTheCalculationWent = source->GetShowDataSourceNameQualifier();
    };
    mRepository->Reset();
    EXPECT_TRUE(shownWhileTheCalculationWent);

    Announce(mSensor, "Temperature", "1", 5);
    Announce(NewSensor("Thermometer"), "Temperature", "2", 5);
    EXPECT_EQ(Shown(), QStringList({"Temperature NS", "Temperature NS"}));
}

} // namespace
