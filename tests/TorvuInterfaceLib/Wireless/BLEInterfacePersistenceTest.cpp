/*
 * Checks what a wireless interface writes to its XML element and what it takes back from one. A
 * test sets up a detached interface, saves it or writes the XML by hand, opens the element in a
 * second interface and compares the two. Three things are followed this way: the virtual device
 * name, the sensor ids requested per channel, and the accessories of a cart. Accessories sitting
 * on a channel are saved with that channel, and the others as direct children of the interface
 * element.
 */
#include "WirelessRig.h"

#include "Outputs/TorvuOutput.h"
#include "QtPrinters.h"
#include "Wireless/BLEAccessory.h"

#include <QDomDocument>

using namespace OstranaTest;

namespace {

// Type 1025 gets its sensor from the datasheet, while the channels of 1057 and 1029 name none. A
// sensor on those therefore comes from a choice or from the saved document.
const char* kPersistenceCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="1234" Name="Temp" DefaultRate="10Hz"><Measurement ID="1" Name="T" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2501" Name="MotorA" DefaultRate="10Hz"><Measurement ID="1" Name="MA" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><Interfaces>
<Interface ID="1025"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="T"/></Interface>
<Interface ID="1057"><Channel ID="0" Type="Trelis" ChannelIDTag="S1"/><Channel ID="1" Type="Trelis" ChannelIDTag="S2"/>
<Channel ID="2" Type="Trelis" ChannelIDTag="S3"/></Interface>
<Interface ID="1029"><Channel ID="0" Type="Trelis" ChannelIDTag="P"/></Interface>
</Interfaces></Datasheets>)";

class BLEInterfacePersistenceTest : public WirelessFixture
{
protected:
    // The caller supplies the document because the returned element only refers to a node in its
    // tree, so the document has to outlive the element. EXPECT is used in these helpers since
    // ASSERT needs a function returning void.
    QDomElement Save(BLEInterface& saved, QDomDocument& document)
    {
        QDomElement element = document.createElement(QStringLiteral("Interface"));
        document.appendChild(element);
        EXPECT_TRUE(saved.Save(element));
        return element;
    }
    static QDomElement Parse(QDomDocument& document, const QString& text)
    {
        EXPECT_TRUE(document.setContent(text)) << text.toStdString();
        return document.documentElement();
    }
    // Looks at direct children only, so an accessory nested inside a Channel element is not
    // listed.
    static QStringList AccessoryTypes(const QDomElement& element)
    {
        QStringList types;
        for (QDomElement e = element.firstChildElement("HWAccessory"); !e.isNull();
             e = e.nextSiblingElement("HWAccessory"))
            types << e.attribute("AccessoryDeviceType");
        return types;
    }
    // A cart with the fan output on a channel after its datasheet's.
    BLEInterface* MakeCart()
    {
        BLEInterface* cart = AddDetached(1029);
        EXPECT_TRUE(mHardware->AddOutputToInterface(Zelka::OutputDeviceType::BreezelFan, cart));
        return cart;
    }

    // Being a member, the catalogue is created before SetUp runs.
    HardwareCatalogueFolder mPersistenceCatalogue{QString::fromLatin1(kPersistenceCatalogue)};
};

TEST_F(BLEInterfacePersistenceTest, OnlyAVirtualDeviceNameIsSaved)
{
    // All three names are set through the same setter, so it is the form of the name that decides
    // whether it counts as virtual and is written.
    const std::pair<const char*, bool> cases[] = {{"xxx-004", true}, {"GDX-TMP 0F1234", false}, {"", false}};
    for (const auto& c : cases) {
        BLEInterface* wireless = AddDetached(1025);
        wireless->SetVirtualDeviceName(QString::fromLatin1(c.first));
        QDomDocument document;
        QDomElement element = Save(*wireless, document);
        EXPECT_EQ(element.hasAttribute("VirtualDeviceName"), c.second) << c.first;
        if (!c.second)
            continue;
        EXPECT_EQ(element.attribute("VirtualDeviceName"), QString::fromLatin1(c.first));
        BLEInterface* reopened = AddDetached(1025);
        // The basic open alone must already yield the name and the experiment UID.
        reopened->BasicOpen(element);
        EXPECT_EQ(reopened->mUniqueDeviceName, QString::fromLatin1(c.first)) << "read before the full open";
        EXPECT_EQ(reopened->GetExperimentUID(), wireless->GetExperimentUID());
    }
}

TEST_F(BLEInterfacePersistenceTest, TheUsersChoiceOnTheControlNodeSurvivesAReportOfNothing)
{
    BLEInterface* node = AddDetached(1057);
    ASSERT_TRUE(node->AddSensor(Zelka::InterfaceChannelCollection({node->mChannels[1]}), 2501, true, false));
    QDomDocument document;
    QDomElement element = Save(*node, document);
    const QDomNodeList channels = element.elementsByTagName("Channel");
    ASSERT_EQ(channels.size(), 3);
    EXPECT_FALSE(channels.at(0).toElement().hasAttribute("RequestedID")) << "an entry of 0 is not written";
    EXPECT_EQ(channels.at(1).toElement().attribute("RequestedID"), QStringLiteral("2501"));

    BLEInterface* reopened = AddDetached(1057);
    reopened->Open(element);
    EXPECT_EQ(reopened->GetReportedSensorIDs(), QVector<int>({0, 2501, 0}));
    // A bit mask by channel position: the choice on channel 1 gives 1 << 1 = 2.
    EXPECT_EQ(reopened->GetRequestedChannels(), 2u);
    reopened->OnRecvSensorID(1, 0);
    EXPECT_EQ(reopened->GetReportedSensorIDs()[1], 2501) << "the device reporting no sensor keeps the choice";
}

TEST_F(BLEInterfacePersistenceTest, RequestedIdsBeyondTheDatasheetsChannels)
{
    // The datasheet gives the one channel its sensor 1234.
    auto grown = [](int size, int last) {
        // Builds the list expected after it grows to reach a later position. For size 6 and last
        // 1234 that is 1234, 0, 0, 0, 0, 1234, with zeros for the positions in between.
        QVector<int> ids(size, 0);
        ids[0] = 1234;
        ids[size - 1] = last;
        return ids;
    };
    struct Case
    {
        const char* channel;
        QVector<int> reported;
    };
    // Position 31 is the last one accepted and gives 32 entries. Text that is not a number
    // replaces the datasheet's sensor with 0, whereas a missing attribute leaves it alone.
    const Case cases[] = {
        {R"(<Channel Index="5" RequestedID="1234"/>)", grown(6, 1234)},
        {R"(<Channel Index="31" RequestedID="7"/>)", grown(32, 7)},
        // The masks are 32 bits wide: a larger position is ignored instead of growing the list to it.
        {R"(<Channel Index="32" RequestedID="7"/>)", {1234}},
        {R"(<Channel Index="4000000" RequestedID="7"/>)", {1234}},
        {R"(<Channel Index="0" RequestedID="abc"/>)", {0}},
        {R"(<Channel Index="0"/>)", {1234}},
    };
    for (const Case& c : cases) {
        BLEInterface* wireless = AddDetached(1025);
        QDomDocument document;
        QDomElement element = Parse(document, QStringLiteral("<Interface Type=\"1025\">%1</Interface>")
                                                  .arg(QString::fromLatin1(c.channel)));
        wireless->Open(element);
        EXPECT_EQ(wireless->GetReportedSensorIDs(), c.reported) << c.channel;
        EXPECT_EQ(wireless->GetRequestedChannels(), 0u) << "only the control node counts it as a choice";
    }
}

TEST_F(BLEInterfacePersistenceTest, ACartWritesTheAccessoriesOffItsChannels)
{
    BLEInterface* cart = MakeCart();
    // The launcher has no channel, so the map is the only place it can be saved from.
    cart->mAccessories.insert(Zelka::AccessoryDeviceType::LobrexLauncher,
                              new BLEAccessory(cart, Zelka::AccessoryDeviceType::LobrexLauncher));
    {
        QDomDocument document;
        EXPECT_EQ(AccessoryTypes(Save(*cart, document)), QStringList({"2"}))
            << "the fan on the last channel is saved with the channel";
    }
    // The motor is kept by the map while the fan is on the channel.
    auto* motor = new TorvuOutput(Zelka::OutputDeviceType::RotavoMotor);
    motor->SetOwner(cart);
    motor->SetOutputName(QStringLiteral("Wheels"));
    cart->mAccessories.insert(Zelka::AccessoryDeviceType::RotavoMotor, motor);
    // The same fan object is now reachable from both the map and the channel, and must still be
    // written just once, with the channel. The cast to TorvuOutput is needed because the channel
    // holds it under a more general type.
    cart->mAccessories.insert(Zelka::AccessoryDeviceType::BreezelFan,
                              static_cast<TorvuOutput*>(cart->mChannels.last()->mOutput));
    QDomDocument document;
    const QDomElement element = Save(*cart, document);
    // The motor was inserted before the fan and the launcher was there first, yet the order
    // follows the type number and not the order of insertion.
    EXPECT_EQ(AccessoryTypes(element), QStringList({"2", "4"})) << "in ascending type, the fan left out";
    // The motor has the highest type, so it is the last child. Its ID of 12 is the output's own
    // number and differs from the accessory type 4.
    const QDomElement saved = element.lastChildElement("HWAccessory");
    EXPECT_EQ(saved.attribute("OutputName"), QStringLiteral("Wheels"));
    EXPECT_EQ(saved.attribute("ID"), QStringLiteral("12"));
}

TEST_F(BLEInterfacePersistenceTest, ACartReadsItsAccessoriesWithoutRegisteringThem)
{
    BLEInterface* original = MakeCart();
    QDomDocument saved;
    Save(*original, saved);
    QString text = saved.toString();
    // Splices more accessories into the saved text: three usable types, one unknown number, one
    // that is not a number, and repeats of types 2 and 4.
    text.replace(QStringLiteral("</Interface>"),
                 QStringLiteral(R"(<HWAccessory AccessoryDeviceType="4" OutputName="Wheels" DCVoltage="0.5"/>)"
                                R"(<HWAccessory AccessoryDeviceType="2"/><HWAccessory AccessoryDeviceType="3"/>)"
                                R"(<HWAccessory AccessoryDeviceType="9"/><HWAccessory AccessoryDeviceType="x"/>)"
                                R"(<HWAccessory AccessoryDeviceType="2"/><HWAccessory AccessoryDeviceType="4"/>)"
                                R"(</Interface>)"));
    QDomDocument document;
    QDomElement element = Parse(document, text);
    BLEInterface* cart = AddDetached(1029);
    // Drops the events of building the carts, so the check at the end sees only what opening
    // causes.
    mRecorder->Take();
    EXPECT_TRUE(cart->Open(element));

    using Type = Zelka::AccessoryDeviceType;
    // The unknown and unreadable types leave no entry, and the repeats add none, which leaves four
    // keys.
    EXPECT_EQ(cart->mAccessories.keys(), QList<Type::Enum>({Type::BreezelFan, Type::LobrexLauncher,
                                                             Type::VectrolDisplay, Type::RotavoMotor}));
    // Casting down to TorvuOutput and then up to IHardwareAccessory gives the same base pointer
    // the map stores, so the comparison tests for the same object and not a copy.
    EXPECT_EQ(cart->mAccessories.value(Type::BreezelFan),
              static_cast<Zelka::IHardwareAccessory*>(static_cast<TorvuOutput*>(cart->mChannels.last()->mOutput)))
        << "the fan restored on its channel joins the map";
    // The document names an owner nowhere; opening sets it to the cart being opened.
    TorvuOutput* motor = cart->mAccessories.GetOutputFromMap(Type::RotavoMotor);
    ASSERT_TRUE(motor);
    EXPECT_EQ(motor->GetOwner(), cart);
    // The second element carries no OutputName, so "Wheels" from the first must be gone.
    EXPECT_EQ(motor->GetOutputName(), QString()) << "the second motor element replaced the first";
    auto* launcher = dynamic_cast<BLEAccessory*>(cart->mAccessories.value(Type::LobrexLauncher));
    ASSERT_TRUE(launcher);
    EXPECT_EQ(launcher->GetAccessoryOwner(), cart);
    EXPECT_EQ(cart->mAccessoryDeviceType, Type::NoAccessory) << "detection registers, not the document";
    EXPECT_TRUE(mRecorder->Named("AccessoryAdded").isEmpty());
}

} // namespace
