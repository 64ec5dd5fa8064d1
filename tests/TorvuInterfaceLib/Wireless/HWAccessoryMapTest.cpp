/*
 * Checks how HWAccessoryMap asks for permission to remove its entries, hands out and releases
 * outputs, looks up references and deletes what it holds. Outputs and accessories share the map,
 * keyed by device kind, and are walked in key order. The fixture's RemovalAnswers supplies the
 * replies to removal questions, and the questions show up as events in mRecorder, so a test can
 * see both the result and how far the walk went. Entries are made with new because the map deletes
 * its own kinds when it is destroyed.
 */
#include "WirelessRig.h"

#include "Outputs/TorvuOutput.h"
#include "Wireless/BLEAccessory.h"
#include "Wireless/HWAccessoryMap.h"

#include <QStringList>

using namespace OstranaTest;

namespace {

using Kind = Zelka::AccessoryDeviceType;

// An accessory of a class the map does not own.
class ForeignAccessory : public Zelka::IHardwareAccessory, public Zelka::IHardwareAsset
{
public:
    // Reports a kind that the map's own accessories use too, so the kind alone cannot tell the map
    // whether it may delete the entry.
    Zelka::AccessoryDeviceType::Enum GetAccessoryDeviceType() const override { return Kind::LobrexLauncher; }
    Zelka::IHardwareAsset* GetHardwareAssetInterface() override { return this; }
    Zelka::IOutput* GetOutputInterface() override { return nullptr; }
    Zelka::IInterface* GetAccessoryOwner() const override { return nullptr; }
    bool IsAccessoryConnected() const override { return false; }
    int AddReference() override { return 1; }
    int RemoveReference() override { return 0; }
    int GetReferenceCount() const override { return 0; }
};

class AccessoryMapTest : public WirelessFixture
{
protected:
    void SetUp() override
    {
        // The base must run first, since the answers are attached to the mHardware it provides.
        WirelessFixture::SetUp();
        mQueries = std::make_unique<RemovalAnswers>(*mHardware);
    }
    void TearDown() override
    {
        // Detached before the base tears down the hardware that the answers refer to.
        mQueries.reset();
        WirelessFixture::TearDown();
    }
    // The caller owns the result until it is inserted into a map. The name is what identifies the
    // output in events such as CanRemoveOutput(Motor).
    TorvuOutput* NamedOutput(Zelka::OutputDeviceType::Enum type, const char* name)
    {
        auto* output = new TorvuOutput(type);
        output->SetOutputName(QString::fromLatin1(name));
        return output;
    }
    std::unique_ptr<RemovalAnswers> mQueries;
};

} // namespace

TEST_F(AccessoryMapTest, RemovalIsAskedInKeyOrderAndStopsAtTheFirstHeldOrRefusedEntry)
{
    struct Case
    {
        const char* name;
        int launcherRefs;
        int motorRefs;
        bool accessoriesAllowed;
        bool outputsAllowed;
        bool excludeFan;
        bool expected;
        QStringList events;
    };
    // The walk runs fan, launcher (2), display (3), motor. A referenced entry ends it without a
    // question: in the held motor case 2 and 3 are asked first, then the motor's two references
    // stop it. A refusal ends it after the question, so a refused launcher leaves the display
    // unasked.
    const Case cases[] = {
        {"held launcher: nothing asked", 1, 0, true, true, true, false, {}},
        {"launcher refused", 0, 0, false, true, true, false, {"CanRemoveAccessory(2)"}},
        {"all allowed, the excluded fan skipped", 0, 0, true, true, true, true,
         {"CanRemoveAccessory(2)", "CanRemoveAccessory(3)", "CanRemoveOutput(Motor)"}},
        {"held motor after the accessories", 0, 2, true, true, true, false,
         {"CanRemoveAccessory(2)", "CanRemoveAccessory(3)"}},
        {"fan refused first", 0, 0, true, false, false, false, {"CanRemoveOutput(Fan)"}},
    };
    for (const Case& c : cases) {
        HWAccessoryMap map;
        TorvuOutput* fan = NamedOutput(Zelka::OutputDeviceType::BreezelFan, "Fan");
        TorvuOutput* motor = NamedOutput(Zelka::OutputDeviceType::RotavoMotor, "Motor");
        auto* launcher = new BLEAccessory(nullptr, Kind::LobrexLauncher);
        for (int i = 0; i < c.launcherRefs; ++i)
            launcher->AddReference();
        for (int i = 0; i < c.motorRefs; ++i)
            motor->AddReference();
        // Inserted out of key order on purpose of the check: events in key order then cannot come
        // from the order of insertion.
        map.insert(Kind::RotavoMotor, motor);
        map.insert(Kind::VectrolDisplay, new BLEAccessory(nullptr, Kind::VectrolDisplay));
        map.insert(Kind::BreezelFan, fan);
        map.insert(Kind::LobrexLauncher, launcher);
        mQueries->mAccessories = c.accessoriesAllowed;
        mQueries->mOutputs = c.outputsAllowed;
        // Drops events from the setup so that the list below holds just the questions of this
        // call.
        mRecorder->Take();

        EXPECT_EQ(map.AccessoriesMayBeRemoved(nullptr, c.excludeFan ? fan : nullptr), c.expected) << c.name;
        EXPECT_EQ(mRecorder->Take(), c.events) << c.name;
    }
}

TEST_F(AccessoryMapTest, OutputsLeaveByTheirDeviceTypeAndOnlyFanAndMotorAreFoundAsOutputs)
{
    HWAccessoryMap map;
    TorvuOutput* fan = NamedOutput(Zelka::OutputDeviceType::BreezelFan, "Fan");
    auto* display = new BLEAccessory(nullptr, Kind::VectrolDisplay);
    map.insert(Kind::BreezelFan, fan);
    map.insert(Kind::VectrolDisplay, display);
    EXPECT_EQ(map.GetOutputFromMap(Kind::BreezelFan), fan);
    // The display has an entry but is no output, so the lookup gives null just as it does for the
    // missing motor.
    EXPECT_EQ(map.GetOutputFromMap(Kind::VectrolDisplay), nullptr);
    EXPECT_EQ(map.GetOutputFromMap(Kind::RotavoMotor), nullptr);
    EXPECT_EQ(map.size(), 2);

    // A motor without an entry, an output of no accessory kind and null take nothing out.
    TorvuOutput motor(Zelka::OutputDeviceType::RotavoMotor);
    TorvuOutput other(Zelka::OutputDeviceType::Enum(13));
    EXPECT_EQ(map.RemoveOutputFromMap(&motor), nullptr);
    EXPECT_EQ(map.RemoveOutputFromMap(&other), nullptr);
    EXPECT_EQ(map.RemoveOutputFromMap(nullptr), nullptr);
    EXPECT_EQ(map.size(), 2);

    // Any fan output takes out the fan entry.
    TorvuOutput anotherFan(Zelka::OutputDeviceType::BreezelFan);
    // The match goes by device type, not by address: the stored fan comes back although another
    // object was passed in. The cast gives both sides the same base pointer type for the
    // comparison.
    EXPECT_EQ(map.RemoveOutputFromMap(&anotherFan), static_cast<Zelka::IHardwareAccessory*>(fan));
    EXPECT_FALSE(map.contains(Kind::BreezelFan));
    // Once taken out, the fan is no longer the map's to delete, so the test has to do it.
    delete fan;
}

TEST_F(AccessoryMapTest, ReferencesCountOnlyForAnExistingEntry)
{
    HWAccessoryMap map;
    auto* launcher = new BLEAccessory(nullptr, Kind::LobrexLauncher);
    map.insert(Kind::LobrexLauncher, launcher);
    EXPECT_FALSE(map.AccessoryHasReferences(Kind::LobrexLauncher));
    EXPECT_FALSE(map.AccessoryHasReferences(Kind::VectrolDisplay));
    launcher->AddReference();
    EXPECT_TRUE(map.AccessoryHasReferences(Kind::LobrexLauncher));
    EXPECT_EQ(launcher->RemoveReference(), 0);
    // The count stops at 0: a surplus release returns 0 again and does not go negative.
    EXPECT_EQ(launcher->RemoveReference(), 0);
    EXPECT_FALSE(map.AccessoryHasReferences(Kind::LobrexLauncher));
}

TEST_F(AccessoryMapTest, TheMapDeletesItsOwnEntriesAndLeavesAForeignOneAlone)
{
    // Leaks and a wrong delete show under the sanitizers.
    ForeignAccessory foreign;
    {
        // The inner scope destroys the map while the foreign accessory is still alive, so the
        // object can be used afterwards.
        HWAccessoryMap map;
        map.insert(Kind::BreezelFan, new TorvuOutput(Zelka::OutputDeviceType::BreezelFan));
        // In key order this entry lies between the fan and the display, so the cleanup has to pass
        // over it and still reach the entries behind it. It lives on the stack, and deleting it
        // would be an error.
        map.insert(Kind::LobrexLauncher, &foreign);
        map.insert(Kind::VectrolDisplay, new BLEAccessory(nullptr, Kind::VectrolDisplay));
        map.insert(Kind::RotavoMotor, new TorvuOutput(Zelka::OutputDeviceType::RotavoMotor));
    }
    EXPECT_EQ(foreign.GetAccessoryDeviceType(), Kind::LobrexLauncher);
}
