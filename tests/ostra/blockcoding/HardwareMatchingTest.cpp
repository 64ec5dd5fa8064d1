#include "BlockProgramFixture.h"

#include <QRect>

using BlockTest::Id;
using BlockTest::Text;

namespace {

class HardwareMatchingTest : public BlockProgramFixture
{
protected:
    // Engine thread: a wired interface of the type whose channels (kinds as given) are empty, except that the
    // first `held` channels hold a sensor of id 301; sensors asked for on a channel are built there.
    FakeInterface* Interface(int type, const QList<int>& kinds, int held)
    {
        FakeInterface* device = mHardware->AddInterface(ZData::InterfaceType::Enum(type), QStringLiteral("i"));
        for (int i = 0; i < kinds.size(); ++i) {
            OstranaTest::FakeInterfaceChannel* channel = device->AddChannel(nullptr);
            channel->mChannelType = Zelka::ChannelType::Enum(kinds[i]);
            if (i < held) {
                FakeSensor* sensor = mHardware->AddSensor(ExperimentUID(QUuid::createUuid()), QStringLiteral("held"), 301);
                channel->mSensor = sensor;
                sensor->mInterface = device;
                sensor->mInputChannels = {channel};
            }
        }
        device->mOnAddSensor = [this, device](Zelka::IInterfaceChannel* channel, int id) -> Zelka::ISensor* {
            auto* own = static_cast<OstranaTest::FakeInterfaceChannel*>(channel);
            FakeSensor* sensor = mHardware->AddSensor(ExperimentUID(QUuid::createUuid()), QStringLiteral("made"), id);
            own->mSensor = sensor;
            sensor->mInterface = device;
            sensor->mInputChannels = {channel};
            return sensor;
        };
        return device;
    }
    QString File(int type, int channel) const
    {
        return QStringLiteral("<torvu-exported-code version=\"1.1\"><xml><block type=\"z\" id=\"z1\">"
                              "<field name=\"Zero Sensor Name\">%3</field></block></xml><hardware-descriptor>"
                              "<Interface EUID=\"%1\" Type=\"%2\" SubType=\"0\"/>"
                              "<Sensor EUID=\"%3\" ID=\"302\" IEUID=\"%1\" Channel=\"%4\"/>"
                              "</hardware-descriptor></torvu-exported-code>")
                .arg(Text(Id(1)))
                .arg(type)
                .arg(Text(Id(2)))
                .arg(channel);
    }
};

struct CreationCase
{
    const char* name;
    int type;
    QList<int> kinds;
    int held;
    int savedChannel;
    QStringList channelRequests;
    QStringList creations;
};

TEST_F(HardwareMatchingTest, AMissingSensorIsCreatedOnItsChannelOrTheLowestFreeOneOrWithoutInterface)
{
    const CreationCase cases[] = {
        {"own channel free", 7, {3, 3, 3}, 1, 2, {"302@2"}, {}},
        {"own channel taken: lowest free of the kind", 7, {3, 3, 3}, 1, 0, {"302@1"}, {}},
        {"no free channel of the kind", 7, {3, 3}, 2, 0, {}, {"AddUnconnectedSensor(302)"}},
        {"index the interface lacks", 7, {3, 3}, 1, 5, {}, {"AddUnconnectedSensor(302)"}},
        // The Halda takes created sensors on its first two older analog channels only.
        {"Halda third analog channel", 22, {2, 2, 2}, 1, 2, {}, {"AddUnconnectedSensor(302)"}},
        {"Halda second analog channel", 22, {2, 2, 2}, 1, 1, {"302@1"}, {}},
    };
    for (const CreationCase& c : cases) {
        Write("create.vkbx", File(c.type, c.savedChannel).toUtf8());
        ASSERT_TRUE(RunOnEngine([&] {
            mHelper.reset();
            mHardware.reset();
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            mHelper->mHardwareConstructor = &mConstructor;
            FakeInterface* device = Interface(c.type, c.kinds, c.held);
            mHelper->Reset();
            QRect visible;
            const QString result = mHelper->ImportBlocks(Path("create.vkbx"), false, false, visible);
            EXPECT_EQ(device->mChannelSensorRequests, c.channelRequests) << c.name;
            EXPECT_EQ(mHardware->mCreationCalls, c.creations) << c.name;
            // The block names the new sensor, which the page is told about.
            const QList<ExperimentUID> created = mHelper->GetSensorsEUIDs();
            ASSERT_EQ(created.size(), 1) << c.name;
            EXPECT_TRUE(result.contains(Text(created.first()))) << c.name;
            EXPECT_FALSE(result.contains(Text(Id(2)))) << c.name;
            EXPECT_EQ(mHelper->GetBlockIdsForSensor(created.first()), QStringList({"z1"})) << c.name;
        }));
    }
}

TEST_F(HardwareMatchingTest, TheMapperRegistersParentsWithoutReplacingWhatIsThere)
{
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* device = mHardware->AddInterface(ZData::InterfaceType::Enum(7), QStringLiteral("i"));
        FakeSensor* sensor = Plug(device, 301, Id(10), Id(11));
        FakeSensor* loose = mHardware->AddSensor(Id(20), QStringLiteral("loose"), 302);
        loose->mMeasurements.push_back(std::make_unique<FakeMeasurement>(Id(21), QStringLiteral("L"), loose));
        FakeSensor* other = mHardware->AddSensor(Id(10), QStringLiteral("same id"), 303);

        BlocklyXMLHardwareMapper mapper;
        mapper.RegisterSensor(sensor, true);
        EXPECT_TRUE(mapper.ContainsInterface(device->mEUID));
        // Overwrite false on a present id changes nothing, not even the interface map.
        mapper.mInterfaceMap.clear();
        mapper.RegisterSensor(other, false);
        EXPECT_EQ(mapper.mSensorMap.at(Id(10)), sensor);
        EXPECT_FALSE(mapper.HasInterfaces());
        mapper.RegisterSensor(other, true);
        EXPECT_EQ(mapper.mSensorMap.at(Id(10)), other);
        // A measurement of a sensor without an interface fills two maps only.
        mapper.Reset();
        mapper.RegisterMeasurement(loose->mMeasurements.front().get(), true);
        EXPECT_TRUE(mapper.ContainsMeasurement(Id(21)));
        EXPECT_TRUE(mapper.ContainsSensor(Id(20)));
        EXPECT_FALSE(mapper.HasInterfaces());
        EXPECT_FALSE(mapper.ContainsCreatedDevice(Id(20)));
        mapper.SetDeviceWasCreated(Id(20), false);
        EXPECT_FALSE(mapper.ContainsCreatedDevice(Id(20)));
        mapper.SetDeviceWasCreated(Id(20), true);
        EXPECT_TRUE(mapper.ContainsCreatedDevice(Id(20)));
        EXPECT_TRUE(mapper.ContainsInterfaceType(ZData::InterfaceType::Enum(7)) == false);
        mapper.RegisterInterface(device, true);
        EXPECT_TRUE(mapper.ContainsInterfaceType(ZData::InterfaceType::Enum(7)));
    }));
}

TEST_F(HardwareMatchingTest, TheBestMatchScoresSensorsAndOutputsAndTakesTheEarlierOfEqualScores)
{
    ASSERT_TRUE(RunOnEngine([&] {
        FakeInterface* first = mHardware->AddInterface(ZData::InterfaceType::Enum(7), QStringLiteral("a"));
        FakeInterface* second = mHardware->AddInterface(ZData::InterfaceType::Enum(7), QStringLiteral("b"));
        for (FakeInterface* device : {first, second}) {
            Plug(device, 301, ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()));
            Plug(device, 302, ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()));
            AddOutput(device, 6, ExperimentUID(QUuid::createUuid()));
        }
        ZHWMFindInterfaceInfo record;
        record.mType = ZData::InterfaceType::Enum(7);
        for (int id : {301, 302, 303}) {
            ZHWMFindSensorInfo sensor;
            sensor.mEUID = Id(id);
            sensor.mID = id;
            sensor.mChannel = id - 301;
            record.AddSensorToFind(sensor);
        }
        ZHWMFindOutputInfo output;
        output.mID = Zelka::OutputDeviceType::Enum(6);
        output.mChannel = 2;
        record.AddOutputToFind(output);
        int sensors = 0;
        int outputs = 0;
        EXPECT_EQ(record.CalculateMatchingScore(first, sensors, outputs), 101810);
        EXPECT_EQ(sensors, 2);
        EXPECT_EQ(outputs, 1);
        Zelka::InterfaceCollection candidates{first, second};
        EXPECT_EQ(record.FindIndexOfInterfaceBestMatch(candidates), 0);
        EXPECT_EQ(record.mBestMatch, first);
        // An output on a channel of another index does not match, and with no free output place the
        // interface is ruled out.
        record.mOutputsToFind[0].mChannel = 3;
        EXPECT_EQ(record.CalculateMatchingScore(second, sensors, outputs), -1);
        EXPECT_EQ(outputs, 0);
    }));
}

struct AccessoryCase
{
    const char* name;
    // Sub-types of the live carts (1029), and the accessory each carries.
    QList<int> subtypes;
    QList<int> accessories;
    QStringList creations;
    // The cart the saved accessory maps to; -1: a new one.
    int chosen;
};

TEST_F(HardwareMatchingTest, ASavedAccessoryFindsItsCartOrGetsOne)
{
    const AccessoryCase cases[] = {
        {"the cart carrying it", {1, 1}, {0, 2}, {}, 1},
        // Among bare carts the last one is taken, whatever its sub-type; it gets the accessory.
        {"last bare cart", {1, 2}, {0, 0}, {"AddAccessoryToInterface(2)"}, 1},
        {"a cart with another accessory is passed over", {1, 1}, {0, 3}, {"AddAccessoryToInterface(2)"}, 0},
        {"no cart", {}, {}, {"AddInterfaceIfNotExists(1029,1)", "AddAccessoryToInterface(2)"}, -1},
    };
    const ExperimentUID saved = Id(3);
    const QString file = QStringLiteral("<torvu-exported-code version=\"1.1\"><xml><block type=\"l\" id=\"l1\">"
                                        "<field name=\"InterfaceUID\">%1</field></block></xml><hardware-descriptor>"
                                        "<HWAccessory EUID=\"%1\" Type=\"1029\" SubType=\"1\" AccessoryDeviceType=\"2\"/>"
                                        "</hardware-descriptor></torvu-exported-code>")
                                 .arg(Text(saved));
    Write("cart.vkbx", file.toUtf8());
    for (const AccessoryCase& c : cases) {
        ASSERT_TRUE(RunOnEngine([&] {
            mHelper.reset();
            mHardware.reset();
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            mHelper->mHardwareConstructor = &mConstructor;
            QList<FakeInterface*> carts;
            for (int i = 0; i < c.subtypes.size(); ++i) {
                FakeInterface* cart = mHardware->AddInterface(ZData::InterfaceType::Enum(1029), QStringLiteral("c"));
                cart->mSubtype = c.subtypes[i];
                cart->mAccessoryType = Zelka::AccessoryDeviceType::Enum(c.accessories[i]);
                carts << cart;
            }
            mHelper->Reset();
            QRect visible;
            const QString result = mHelper->ImportBlocks(Path("cart.vkbx"), false, false, visible);
            EXPECT_EQ(mHardware->mCreationCalls, c.creations) << c.name;
            Zelka::IInterface* mapped = mHelper->mHardwareMapper.GetMappedInterface(saved);
            ASSERT_NE(mapped, nullptr) << c.name;
            if (c.chosen >= 0)
                EXPECT_EQ(mapped, carts[c.chosen]) << c.name;
            EXPECT_EQ(mHelper->mHardwareMapper.ContainsCreatedDevice(saved), c.chosen < 0) << c.name;
            EXPECT_EQ(int(mapped->GetAccessoryDeviceType()), 2) << c.name;
            EXPECT_TRUE(result.contains(Text(mapped->GetInterfaceEUID()))) << c.name;
        }));
    }
}

} // namespace
