#include "BlockProgramFixture.h"

#include <QRect>

#include <functional>

using BlockTest::Id;
using BlockTest::Text;

namespace {

class HardwareMatchingBase : public BlockProgramFixture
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


// Gives the interfaces it creates empty wired channels, as a connected device would report them.
class ChannelledConstructor : public BlocklyXMLHardwareConstructor
{
public:
    Zelka::IInterface* CreateInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype) override
    {
        Zelka::IInterface* created = BlocklyXMLHardwareConstructor::CreateInterface(type, subtype);
        if (auto* device = dynamic_cast<FakeInterface*>(created))
            mOnCreated(device);
        return created;
    }
    std::function<void(FakeInterface*)> mOnCreated = [](FakeInterface*) {};
};

class HardwareMatchingTest : public HardwareMatchingBase
{
protected:
    void SetUp() override
    {
        HardwareMatchingBase::SetUp();
        mChannelled.mOnCreated = [this](FakeInterface* device) { Populate(device, {0, 0}); };
    }
    // Engine thread: wired channels holding a sensor of each id given (0: empty; -1: the previous
    // channel's sensor spans this one too); sensors asked for on a channel are built there.
    void Populate(FakeInterface* device, const QList<int>& layout)
    {
        FakeSensor* previous = nullptr;
        for (int id : layout) {
            OstranaTest::FakeInterfaceChannel* channel = device->AddChannel(nullptr);
            channel->mChannelType = Zelka::ChannelType::Enum(3);
            if (id == -1 && previous) {
                channel->mSensor = previous;
                previous->mInputChannels.append(channel);
                continue;
            }
            previous = nullptr;
            if (id > 0) {
                FakeSensor* sensor = mHardware->AddSensor(ExperimentUID(QUuid::createUuid()), QStringLiteral("live"), id);
                channel->mSensor = sensor;
                sensor->mInterface = device;
                sensor->mInputChannels = {channel};
                sensor->mMeasurements.push_back(
                        std::make_unique<FakeMeasurement>(ExperimentUID(QUuid::createUuid()), QStringLiteral("M"), sensor));
                previous = sensor;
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
    }
    // "interface:channels", the interface by its place in the hardware manager's list, "-" without
    // interface; "*" first when the mapper marks it created.
    QString Where(Zelka::ISensor* sensor, const ExperimentUID& saved) const
    {
        if (!sensor)
            return QStringLiteral("none");
        QString text = mHelper->mHardwareMapper.ContainsCreatedDevice(saved) ? QStringLiteral("*") : QString();
        const Zelka::InterfaceCollection all = mHardware->GetInterfaces();
        const int index = all.indexOf(sensor->GetInterface());
        if (index < 0)
            return text + QStringLiteral("-");
        QStringList channels;
        for (Zelka::IInterfaceChannel* channel : sensor->GetInputChannels())
            channels << QString::number(channel->GetChannelID());
        return text + QStringLiteral("%1:%2").arg(index).arg(channels.join(QLatin1Char('+')));
    }
    QString Descriptor(int type, const QList<QPair<int, int>>& sensors) const
    {
        QString text = QStringLiteral("<torvu-exported-code version=\"1.1\"><xml><block type=\"i\" id=\"i1\">"
                                      "<field name=\"InterfaceUID\">%1</field></block></xml><hardware-descriptor>"
                                      "<Interface EUID=\"%1\" Type=\"%2\" SubType=\"0\"/>")
                               .arg(Text(Id(1)))
                               .arg(type);
        for (int i = 0; i < sensors.size(); ++i)
            text += QStringLiteral("<Sensor EUID=\"%1\" ID=\"%2\" IEUID=\"%3\" Channel=\"%4\"/>")
                            .arg(Text(Id(10 + i)))
                            .arg(sensors[i].first)
                            .arg(Text(Id(1)))
                            .arg(sensors[i].second);
        return text + QStringLiteral("</hardware-descriptor></torvu-exported-code>");
    }
    ChannelledConstructor mChannelled;
};

struct PassCase
{
    const char* name;
    int type;
    // Live interfaces of the saved type, their channels as Populate takes them.
    QList<QList<int>> live;
    // Saved sensors: id and channel.
    QList<QPair<int, int>> saved;
    // Where each saved sensor ends up, and the saved interface (as Where, without channels).
    QStringList sensors;
    QString interface;
    QStringList creations;
};

TEST_F(HardwareMatchingTest, EachPassSettlesWhatItCanAndLeavesTheRestForCreation)
{
    const PassCase cases[] = {
        // Close pass: same sensors on other channels; the second sweep ignores channels.
        {"close: swapped channels", 7, {{302, 301}}, {{301, 0}, {302, 1}}, {"0:1", "0:0"}, "0", {}},
        // The first sweep takes the sensor on its own channel before the second sweep looks at any.
        {"close: own channel first", 7, {{301, 301}}, {{301, 5}, {301, 0}}, {"0:1", "0:0"}, "0", {}},
        // A partial close match stays for creation: the missing sensor is built on that interface.
        {"close: partial, missing made on its channel", 7, {{301, 0}}, {{301, 0}, {303, 1}}, {"0:0", "*0:1"}, "0", {}},
        {"close: partial via second sweep, missing on lowest free", 7, {{0, 301}}, {{301, 0}, {303, 1}},
         {"0:1", "*0:0"}, "0", {}},
        // No saved sensor there: not a close match; the best pass takes the interface as created.
        {"best: nothing in common", 7, {{0, 0}}, {{301, 0}}, {"*0:0"}, "*0", {}},
        // A sensor on two channels never matches a saved channel index except in the second sweep.
        {"two channels: close second sweep", 7, {{301, -1}}, {{301, 0}}, {"0:0+1"}, "0", {}},
        {"two channels: saved without channel, exact", 7, {{301, -1}}, {{301, -1}}, {"0:0+1"}, "0", {}},
        // A used Actuna whose saved channel holds another sensor scores -1: a new Actuna is made and
        // its sensors are built on it.
        {"Actuna: saved channel holds another sensor", 1057, {{302, 0}}, {{301, 0}}, {"*1:0"}, "*1",
         {"AddInterfaceIfNotExists(1057,0)"}},
        {"Actuna: saved channel free", 1057, {{0, 302}}, {{301, 0}}, {"*0:0"}, "*0", {}},
        {"Actuna: none present", 1057, {}, {{301, 1}, {302, 0}}, {"*0:1", "*0:0"}, "*0",
         {"AddInterfaceIfNotExists(1057,0)"}},
    };
    for (const PassCase& c : cases) {
        Write("pass.vkbx", Descriptor(c.type, c.saved).toUtf8());
        ASSERT_TRUE(RunOnEngine([&] {
            mHelper.reset();
            mHardware.reset();
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            mHelper->mHardwareConstructor = &mChannelled;
            for (const QList<int>& layout : c.live)
                Populate(mHardware->AddInterface(ZData::InterfaceType::Enum(c.type), QStringLiteral("i")), layout);
            mHelper->Reset();
            QRect visible;
            const QString result = mHelper->ImportBlocks(Path("pass.vkbx"), false, false, visible);
            QStringList where;
            for (int i = 0; i < c.saved.size(); ++i) {
                const auto found = mHelper->mHardwareMapper.mSensorMap.find(Id(10 + i));
                where << (found == mHelper->mHardwareMapper.mSensorMap.end() ? QStringLiteral("none")
                                                                             : Where(found->second, Id(10 + i)));
            }
            EXPECT_EQ(where, c.sensors) << c.name;
            Zelka::IInterface* mapped = mHelper->mHardwareMapper.GetMappedInterface(Id(1));
            ASSERT_NE(mapped, nullptr) << c.name;
            const QString interface = (mHelper->mHardwareMapper.ContainsCreatedDevice(Id(1)) ? QStringLiteral("*")
                                                                                              : QString())
                                    + QString::number(mHardware->GetInterfaces().indexOf(mapped));
            EXPECT_EQ(interface, c.interface) << c.name;
            EXPECT_EQ(mHardware->mCreationCalls, c.creations) << c.name;
            EXPECT_TRUE(result.contains(Text(mapped->GetInterfaceEUID()))) << c.name;
        }));
    }
}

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


struct MeasurementCase
{
    const char* name;
    // Measurement ids of the live sensor and of the saved one.
    QList<int> live;
    QList<int> saved;
    // Per saved measurement, the place of the live measurement it maps to ("none": unmapped), and where the
    // saved sensor ends up (as Where).
    QStringList measurements;
    QString sensor;
};

TEST_F(HardwareMatchingTest, RepeatedMeasurementIdsTakeDifferentMeasurements)
{
    const MeasurementCase cases[] = {
        {"two of the id take both", {1, 1}, {1, 1}, {"0", "1"}, "0:0"},
        {"saved order differs from the live order", {1, 2}, {2, 1}, {"1", "0"}, "0:0"},
        // One measurement for two records: the sensor does not match; a wired interface is not made, so
        // the sensor is made without one, and no measurement of the live sensor is left mapped.
        {"only one of the id", {1}, {1, 1}, {"none", "none"}, "*-"},
    };
    for (const MeasurementCase& c : cases) {
        QString text = QStringLiteral("<torvu-exported-code version=\"1.1\"><xml><block type=\"i\" id=\"i1\">"
                                      "<field name=\"InterfaceUID\">%1</field></block></xml><hardware-descriptor>"
                                      "<Interface EUID=\"%1\" Type=\"7\" SubType=\"0\"/>"
                                      "<Sensor EUID=\"%2\" ID=\"301\" IEUID=\"%1\" Channel=\"0\"/>")
                               .arg(Text(Id(1)), Text(Id(10)));
        for (int i = 0; i < c.saved.size(); ++i)
            text += QStringLiteral("<Measurement EUID=\"%1\" SEUID=\"%2\" ID=\"%3\"/>")
                            .arg(Text(Id(20 + i)), Text(Id(10)))
                            .arg(c.saved[i]);
        Write("meas.vkbx", (text + QStringLiteral("</hardware-descriptor></torvu-exported-code>")).toUtf8());
        ASSERT_TRUE(RunOnEngine([&] {
            mHelper.reset();
            mHardware.reset();
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            mHelper->mHardwareConstructor = &mChannelled;
            FakeInterface* device = mHardware->AddInterface(ZData::InterfaceType::Enum(7), QStringLiteral("i"));
            Populate(device, {301});
            FakeSensor* live = static_cast<FakeSensor*>(device->GetSensors().first());
            live->mMeasurements.clear();
            for (int id : c.live) {
                live->mMeasurements.push_back(
                        std::make_unique<FakeMeasurement>(ExperimentUID(QUuid::createUuid()), QStringLiteral("M"), live));
                live->mMeasurements.back()->mID = id;
            }
            mHelper->Reset();
            QRect visible;
            mHelper->ImportBlocks(Path("meas.vkbx"), false, false, visible);
            QStringList places;
            for (int i = 0; i < c.saved.size(); ++i) {
                const auto found = mHelper->mHardwareMapper.mMeasurementMap.find(Id(20 + i));
                QString place = QStringLiteral("none");
                if (found != mHelper->mHardwareMapper.mMeasurementMap.end()) {
                    for (size_t m = 0; m < live->mMeasurements.size(); ++m)
                        if (live->mMeasurements[m].get() == found->second)
                            place = QString::number(m);
                }
                places << place;
            }
            EXPECT_EQ(places, c.measurements) << c.name;
            const auto sensor = mHelper->mHardwareMapper.mSensorMap.find(Id(10));
            ASSERT_NE(sensor, mHelper->mHardwareMapper.mSensorMap.end()) << c.name;
            EXPECT_EQ(Where(sensor->second, Id(10)), c.sensor) << c.name;
        }));
    }
}

struct MappedAccessoryCase
{
    const char* name;
    // The accessory the live cart carries.
    int carried;
    QStringList creations;
    bool sameCart;
};

TEST_F(HardwareMatchingTest, AnAccessoryWhoseCartWasMatchedAsAnInterfaceIsAddedToThatCart)
{
    // The cart's interface record takes the live cart in the exact pass (its sensor is there), so the
    // accessory record of the same id finds no cart left and reaches creation with its id mapped.
    const MappedAccessoryCase cases[] = {
        {"bare cart gets the accessory", 0, {"AddAccessoryToInterface(2)"}, true},
        {"cart with another accessory: a new cart", 3, {"AddInterfaceIfNotExists(1029,1)", "AddAccessoryToInterface(2)"},
         false},
    };
    const QString file =
            QStringLiteral("<torvu-exported-code version=\"1.1\"><xml><block type=\"l\" id=\"l1\">"
                           "<field name=\"Accessory ID\">%1</field></block></xml><hardware-descriptor>"
                           "<Interface EUID=\"%1\" Type=\"1029\" SubType=\"1\"/>"
                           "<HWAccessory EUID=\"%1\" Type=\"1029\" SubType=\"1\" AccessoryDeviceType=\"2\"/>"
                           "<Sensor EUID=\"%2\" ID=\"301\" IEUID=\"%1\" Channel=\"0\"/>"
                           "</hardware-descriptor></torvu-exported-code>")
                    .arg(Text(Id(1)), Text(Id(10)));
    Write("mapped.vkbx", file.toUtf8());
    for (const MappedAccessoryCase& c : cases) {
        ASSERT_TRUE(RunOnEngine([&] {
            mHelper.reset();
            mHardware.reset();
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            mHelper->mHardwareConstructor = &mConstructor;
            FakeInterface* cart = mHardware->AddInterface(ZData::InterfaceType::Enum(1029), QStringLiteral("c"));
            cart->mSubtype = 1;
            cart->mAccessoryType = Zelka::AccessoryDeviceType::Enum(c.carried);
            Populate(cart, {301});
            mHelper->Reset();
            QRect visible;
            mHelper->ImportBlocks(Path("mapped.vkbx"), false, false, visible);
            EXPECT_EQ(mHardware->mCreationCalls, c.creations) << c.name;
            // Blocks name the accessory by its interface's id: the saved id ends on the cart that carries it.
            Zelka::IInterface* mapped = mHelper->mHardwareMapper.GetMappedInterface(Id(1));
            ASSERT_NE(mapped, nullptr) << c.name;
            EXPECT_EQ(mapped == cart, c.sameCart) << c.name;
            EXPECT_EQ(int(mapped->GetAccessoryDeviceType()), 2) << c.name;
            EXPECT_TRUE(mHelper->mHardwareMapper.ContainsCreatedDevice(Id(1))) << c.name;
            EXPECT_EQ(int(cart->GetAccessoryDeviceType()), c.sameCart ? 2 : c.carried) << c.name;
            // The sensor stays with the cart the exact pass found.
            const auto sensor = mHelper->mHardwareMapper.mSensorMap.find(Id(10));
            ASSERT_NE(sensor, mHelper->mHardwareMapper.mSensorMap.end()) << c.name;
            EXPECT_EQ(Where(sensor->second, Id(10)), QStringLiteral("0:0")) << c.name;
        }));
    }
}

} // namespace
