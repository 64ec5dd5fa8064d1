#include "Catalogue/DatasheetManager.h"
#include "HardwareCatalogueFolder.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

using OstranaTest::HardwareCatalogueFolder;

namespace {

const char* kCatalogue = R"(<Datasheets>
  <Sensors>
    <Sensor ID="1" Tag="Beta" NumInputs="1"/>
    <Sensor ID="2" Tag="Alpha" NumInputs="1"/>
    <Sensor ID="3" Tag="Force" NumInputs="1"/>
    <Sensor ID="4" Tag="Digital" NumInputs="2"/>
    <Sensor ID="5" Tag="Special" NumInputs="3"/>
    <Sensor ID="23001" Tag="W1"/>
    <Sensor ID="23015" Tag="W15"/>
    <Sensor ID="23050" Tag="W50"/>
    <Sensor ID="23052" Tag="W52"/>
    <Sensor ID="7" Tag="Other"/>
    <Sensor ID="21018" NameTag="PhotogateTimer">
      <Measurement ID="1" NameTag="Gate" Ordinal="2" Visible="1" MeasType="Time"/>
      <Measurement ID="2" NameTag="Speed" Visible="1" MeasType="Speed"/>
      <Measurement ID="3" NameTag="Accel" Visible="0" MeasType="Acceleration"/>
      <Measurement ID="4" NameTag="Hidden" Internal="1" UKTimingMask="4" Visible="1" MeasType="Velocity"/>
      <Measurement ID="5" NameTag="Spacing" Type="Constant" Value="0.015" DefaultUnit="cm" UnitType="m"/>
      <Measurement ID="6" NameTag="Flag" Type="Constant" Value="2" Internal="1" Hidden="1" UnitType="m"/>
      <Measurement ID="7" NameTag="Bare" Type="Constant" Value="3"/>
    </Sensor>
  </Sensors>
  <Units><UnitGroup ID="5" Tag="L"><Unit ID="0" Tag="m"/><Unit ID="1" Tag="cm"/></UnitGroup></Units>
  <SensorGroups>
    <Group ID="1" SensorIDs="1,5,7-9"/>
    <Group ID="2" SensorIDs="9-7"/>
    <Group ID="3" SensorIDs="3-"/>
    <Group ID="4" SensorIDs="-4"/>
    <Group ID="12" SensorIDs="1-2-3"/>
    <Group ID="13" SensorIDs="1,x"/>
    <Group ID="17" SensorIDs=","/>
    <Group ID="18" SensorIDs=""/>
    <Group SensorIDs="42"/>
    <Group ID="16" SensorIDs="5"/>
    <Group ID="10" SensorIDs="1-7"/>
    <Group ID="19" SensorIDs="23001-23053"/>
    <Group ID="20" SensorIDs="1-7,23050-23052"/>
    <Group ID="14" SensorIDs="1-3"/>
    <Group ID="15" SensorIDs="4"/>
    <Group ID="1" SensorIDs="100"/>
  </SensorGroups>
  <Interfaces>
    <Interface ID="1030" NameTag="Wireless">
      <Channel ID="1" Type="Trelis"/><Channel ID="2" Type="Trelis"/><Channel ID="3" Type="Output"/><Channel ID="4"/>
    </Interface>
    <Interface ID="1031" NameTag="Wireless2"/>
    <Interface ID="6" NameTag="Link"/>
  </Interfaces>
  <InterfaceGroups>
    <Group ID="1" InterfaceIDs="1030-1040"/>
    <Group ID="2" InterfaceIDs="6,1031"/>
  </InterfaceGroups>
  <OutputGroups><Group ID="3" OutputIDs="7,12"/></OutputGroups>
</Datasheets>)";

const char* kStrings =
    "[SensorStrings]\nBeta=Beta\nAlpha=Alpha\nDigital=Digital\nSpecial=Special\nW1=W1\nW15=W15\nW50=W50\nW52=W52\n"
    "Other=Other\nPhotogateTimer=Photogate\n"
    "[MeasurementStrings]\nGate=Gate %1\nSpeed=Speed\nAccel=Acceleration\nHidden=Hidden\nSpacing=Spacing\nFlag=Flag\n"
    "Bare=Bare\n[UnitStrings]\nm=meters\ncm=centimeters\n";

class DatasheetGroups : public ::testing::Test
{
protected:
    HardwareCatalogueFolder folder{QString::fromUtf8(kCatalogue), {{"enu", QString::fromUtf8(kStrings)}}};
    DatasheetManager* catalogue = nullptr;
    void SetUp() override
    {
        HardwareCatalogueFolder::Load();
        catalogue = DatasheetManager::instance();
    }
};

QList<int> Ids(const std::vector<DatasheetSummaryItem>& items)
{
    QList<int> ids;
    for (const DatasheetSummaryItem& item : items)
        ids.append(item.mSensorID);
    return ids;
}

} // namespace

TEST_F(DatasheetGroups, MemberListsAndRanges)
{
    struct Case {
        int group;
        int id;
        bool member;
    } cases[] = {
        {1, 1, true},  {1, 5, true},  {1, 7, true},  {1, 8, true},  {1, 9, true},  {1, 6, false},
        {1, 10, false}, {1, 100, false}, {2, 8, false}, {3, 3, true}, {3, 4, false}, {4, 4, true},
        {0, 42, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalogue->IsSensorInGroup(c.id, c.group), c.member) << c.group << " " << c.id;
    EXPECT_FALSE(catalogue->IsSensorInGroup(static_cast<const DatasheetSummaryItem*>(nullptr), 1));
    EXPECT_TRUE(catalogue->IsSensorInGroup(catalogue->FindSummaryItem(5), 1));
    // Parsed once, then cached.
    EXPECT_EQ(catalogue->mSensorGroups.size(), 5u);
    catalogue->IsSensorInGroup(1, 1);
    EXPECT_EQ(catalogue->mSensorGroups.size(), 5u);
}

TEST_F(DatasheetGroups, BadGroupsAreLoggedEveryTime)
{
    LogCapture log;
    EXPECT_FALSE(catalogue->IsSensorInGroup(1, 12));
    EXPECT_FALSE(catalogue->IsSensorInGroup(1, 12));
    EXPECT_EQ(log.Count("Sensor Group ID 12, item 0 format was invalid"), 2);
    EXPECT_FALSE(catalogue->IsSensorInGroup(1, 13));
    EXPECT_EQ(log.Count("Sensor Group ID 13, item 1 number was invalid"), 1);
    EXPECT_FALSE(catalogue->IsSensorInGroup(1, 17));
    EXPECT_FALSE(catalogue->IsSensorInGroup(1, 18));
    EXPECT_EQ(log.Count("Sensor Group ID 17 was empty"), 1);
    EXPECT_EQ(log.Count("Sensor Group ID 18 was empty"), 1);
    EXPECT_FALSE(catalogue->IsSensorInGroup(1, 99));
    EXPECT_EQ(log.Count("Could not find sensor Group ID 99"), 1);
    const int before = log.Lines().size();
    EXPECT_FALSE(catalogue->IsInterfaceInGroup(1, 99));
    EXPECT_FALSE(catalogue->IsSensorInGroup(8, 2));
    EXPECT_EQ(log.Lines().size(), before);
    EXPECT_TRUE(catalogue->mSensorGroups.size() <= 1u);
}

TEST_F(DatasheetGroups, InterfaceAndOutputGroups)
{
    EXPECT_TRUE(catalogue->IsInterfaceInGroup(1031, 2));
    EXPECT_TRUE(catalogue->IsOutputInGroup(12, 3));
    EXPECT_FALSE(catalogue->IsOutputInGroup(8, 3));
    NameValuePairVector pairs;
    pairs.AddItem("kept", 0);
    catalogue->GetInterfaceSummary(2, pairs);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1], qMakePair(QString("Wireless2"), 1031));
    EXPECT_EQ(pairs[2], qMakePair(QString("Link"), 6));

    EXPECT_EQ(catalogue->GetNumberOfBLECharacteristics(1037), 7);
    EXPECT_EQ(catalogue->GetNumberOfBLECharacteristics(1030), 11);
    EXPECT_EQ(catalogue->GetNumberOfBLECharacteristics(1035), 0); // in the group, no element
    EXPECT_EQ(catalogue->GetNumberOfBLECharacteristics(6), 0);
    EXPECT_EQ(catalogue->GetNumberOfBLECharacteristics(1048), 0); // not in group 1
}

TEST_F(DatasheetGroups, SummaryOrderings)
{
    std::vector<DatasheetSummaryItem> items;
    catalogue->GetSensorSummary(10, items);
    // Group 16 first, then by inputs, then by name without the untranslated mark.
    EXPECT_EQ(Ids(items), QList<int>({5, 2, 1, 3, 7, 4}));
    EXPECT_EQ(items.at(3).mName, "?Force%1?");

    std::vector<DatasheetSummaryItem> wireless;
    catalogue->GetSensorSummary(19, wireless);
    EXPECT_EQ(Ids(wireless).mid(0, 4), QList<int>({23015, 23001, 23050, 23052}));

    std::vector<DatasheetSummaryItem> mixed;
    catalogue->GetSensorSummary(20, mixed);
    EXPECT_EQ(Ids(mixed), QList<int>({23050, 23052, 5, 2, 1, 3, 7, 4}));

    // Items already in the vector stay and are sorted with the new ones.
    std::vector<DatasheetSummaryItem> appended = {*catalogue->FindSummaryItem(7)};
    catalogue->GetSensorSummary(15, appended);
    EXPECT_EQ(Ids(appended), QList<int>({7, 4}));

    NameValuePairVector pairs;
    catalogue->GetSensorSummary(14, pairs);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], qMakePair(QString("Alpha"), 2));
}

TEST_F(DatasheetGroups, TimerTypes)
{
    auto types = [this](QList<unsigned int> sensors) {
        QList<unsigned int> timers;
        EXPECT_TRUE(catalogue->GetTimerTypes(sensors, timers));
        return timers;
    };
    EXPECT_EQ(types({22128, 22133}), QList<unsigned int>({21018}));
    EXPECT_TRUE(types({22128, 22133, 5}).isEmpty());
    EXPECT_EQ(types({22128, 22128, 22133}), QList<unsigned int>({21019}));
    EXPECT_TRUE(types({22133}).isEmpty());
    EXPECT_EQ(types({22128}), QList<unsigned int>({2, 1, 3}));
    EXPECT_EQ(types({22128, 22128}), QList<unsigned int>({4}));
    EXPECT_TRUE(types({}).isEmpty());
}

TEST_F(DatasheetGroups, TimerDescriptions)
{
    QString name;
    QStringList names, constants;
    QVector<bool> visible;
    QVector<double> values;
    catalogue->GetTimerInfo(21018, name, names, visible, constants, values);
    EXPECT_EQ(name, "Photogate");
    EXPECT_EQ(names, QStringList({"Gate 2", "Speed", "Acceleration"}));
    EXPECT_EQ(visible, QVector<bool>({true, true, false}));
    EXPECT_EQ(constants, QStringList({"Spacing", "Flag", "Bare"}));
    EXPECT_EQ(values, QVector<double>({0.015, 2, 3}));

    QStringList ukNames, ukConstants;
    QVector<bool> enabled;
    QVector<double> ukValues;
    catalogue->GetUKTimerInfo(21018, ZData::UKTimingConfigurationType::Enum(2),
                              ZData::UKTimingConfigurationEnableMeasurementMask::Time, name, ukNames, enabled,
                              ukConstants, ukValues);
    EXPECT_EQ(ukNames, QStringList({"Gate 2", "Speed", "Acceleration", "Hidden"}));
    EXPECT_EQ(enabled, QVector<bool>({true, false, false, false}));
    ukNames.clear();
    enabled.clear();
    catalogue->GetUKTimerInfo(21018, ZData::UKTimingConfigurationType::Enum(1),
                              ZData::UKTimingConfigurationEnableMeasurementMask::SpeedOrVelocity, name, ukNames,
                              enabled, ukConstants, ukValues);
    EXPECT_EQ(ukNames, QStringList({"Gate 2", "Speed", "Acceleration"}));
    EXPECT_EQ(enabled, QVector<bool>({false, true, false}));

    QVector<int> ids;
    QStringList constantNames, unitNames;
    QVector<double> constantValues;
    catalogue->GetTimerConstantsInfo(21018, ids, constantNames, unitNames, constantValues);
    EXPECT_EQ(ids, QVector<int>({5, 7}));
    EXPECT_EQ(unitNames, QStringList({"centimeters", ""}));
    EXPECT_EQ(constantValues, QVector<double>({0.015, 3}));

    QString unknown;
    QStringList none;
    QVector<bool> noFlags;
    QVector<double> noValues;
    catalogue->GetTimerInfo(4242, unknown, none, noFlags, none, noValues);
    EXPECT_EQ(unknown, "?%1?");
    EXPECT_TRUE(none.isEmpty());
}
