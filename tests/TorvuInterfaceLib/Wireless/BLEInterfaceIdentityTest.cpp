/*
 * Checks which name a wireless interface goes by and what it shows to tell it from others of its
 * kind. Interfaces are either built by hand and added to the hardware, or created by polling for
 * fake devices that report their own names. The tests then compare the interface name, the device
 * name and the qualifier, which falls back to a number or to nothing when no name is set.
 */
#include "WirelessRig.h"

#include "Wireless/StandardBLEInterface.h"

using namespace OstranaTest;

namespace {

class WirelessIdentityTest : public WirelessFixture
{
protected:
    // Adds a new interface to the shared hardware, which the qualifiers are worked out against. An
    // empty name skips the setter, so the interface stays truly unnamed.
    BLEInterface* Named(int type, const QString& name,
                        ZData::InterfaceSubType::Enum subtype = ZData::InterfaceSubType::None)
    {
        auto* wireless = new BLEInterface(ZData::InterfaceType::Enum(type), subtype);
        if (!name.isEmpty())
            wireless->SetVirtualDeviceName(name);
        mHardware->AddInterface(wireless);
        return wireless;
    }
};

} // namespace

TEST_F(WirelessIdentityTest, TheDeviceNameIsTheInterfacesName)
{
    BLEInterface* wireless = Named(1025, QString());
    EXPECT_TRUE(wireless->GetName().isEmpty());
    wireless->SetVirtualDeviceName(QStringLiteral("xxx-004"));
    EXPECT_EQ(wireless->GetName(), QStringLiteral("xxx-004"));
    EXPECT_EQ(wireless->GetDeviceName(), QStringLiteral("xxx-004"));
    // A unique name takes the place of the virtual one, so the interface no longer counts as
    // having a virtual name.
    wireless->SetUniqueDeviceName(QStringLiteral("T>x"));
    EXPECT_EQ(wireless->GetName(), QStringLiteral("T>x"));
    EXPECT_FALSE(wireless->HasVirtualDeviceName());
}

// Two wireless sensors are told apart by their own names, not by letters; a wired one beside them gets none.
TEST_F(WirelessIdentityTest, WirelessInterfacesAreQualifiedByTheirDeviceNames)
{
    BLEInterface* first = Named(1025, QStringLiteral("xxx-001"));
    BLEInterface* second = Named(1025, QStringLiteral("xxx-002"));
    EXPECT_EQ(first->GetQualifierString(), QStringLiteral("xxx-001"));
    EXPECT_EQ(second->GetQualifierString(), QStringLiteral("xxx-002"));

    BLEInterface* unnamed = Named(1047, QString());
    EXPECT_TRUE(unnamed->GetQualifierString().isEmpty()) << "the only unnamed interface needs no letter";
    EXPECT_EQ(first->GetQualifierString(), QStringLiteral("xxx-001"));
}

TEST_F(WirelessIdentityTest, TwoConnectedSensorsShowTheNamesTheyReport)
{
    FakeBLESensorConfig one;
    one.mInterfaceType = 1025;
    one.mName = QStringLiteral("Temp 111-111");
    // The reported name has its parts in the other order from the advertised one, and the
    // qualifier expected below is the part "111-111" alone.
    one.mDeviceNames[1] = "111-111 Temp";
    FakeBLESensorConfig two = one;
    two.mName = QStringLiteral("Temp 222-222");
    two.mDeviceNames[1] = "222-222 Temp";
    FakeBLESensor* a = AddFake(one);
    FakeBLESensor* b = AddFake(two);
    mHardware->PollForConnections();
    Settle(a);
    Settle(b);
    ASSERT_NE(Wireless(1), nullptr);
    QStringList qualifiers{Wireless(0)->GetQualifierString(), Wireless(1)->GetQualifierString()};
    // Sorted because the test does not depend on which device attaches first.
    qualifiers.sort();
    EXPECT_EQ(qualifiers, (QStringList{"111-111", "222-222"}));
}

TEST_F(WirelessIdentityTest, ANamedCartKeepsItsNameAmongCartsOfItsColour)
{
    BLEInterface* named = Named(1029, QStringLiteral("Cart 11"), ZData::InterfaceSubType::RedRoverly);
    // Same type and subtype as the named cart, so this one needs a qualifier and gets the number
    // "1".
    BLEInterface* unnamed = Named(1029, QString(), ZData::InterfaceSubType::RedRoverly);
    EXPECT_EQ(named->GetQualifierString(), QStringLiteral("Cart 11"));
    EXPECT_EQ(unnamed->GetQualifierString(), QStringLiteral("1"));
}

TEST_F(WirelessIdentityTest, AHeartRateMonitorIsNamedByItsDevice)
{
    StandardBLEInterface monitor(ZData::InterfaceType::Enum(24));
    EXPECT_TRUE(monitor.GetName().isEmpty());
    monitor.mDeviceName = QStringLiteral("HRM 42");
    EXPECT_EQ(monitor.GetName(), QStringLiteral("HRM 42"));
    EXPECT_EQ(monitor.GetDeviceName(), QStringLiteral("HRM 42"));
}
