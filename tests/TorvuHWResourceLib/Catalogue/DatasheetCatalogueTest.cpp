/*
 * Checks how DatasheetManager loads the sensor catalogue and answers lookups on sensors,
 * interfaces, outputs, generic measurements and units. The main fixture loads a catalogue with
 * repeated and missing IDs, so many expectations settle which entry wins or which fallback
 * applies. The load tests use small catalogues of their own to cover a missing file, a reload and
 * a lookup before the summary. SummarizeSensors has to run before GetDatasheet can find anything.
 * Unit types are numbers throughout: group ID times 256 plus unit ID.
 */
#include "Catalogue/DatasheetManager.h"
#include "DataSheetImageBuilder.h"
#include "HardwareCatalogueFolder.h"
#include "LogCapture.h"
#include "Resources/ZHWResourceInfo.h"

#include <gtest/gtest.h>

using OstranaTest::HardwareCatalogueFolder;

namespace {

// The repeated IDs (sensor 5, unit group 2, interface 3) and the entries without an ID are what
// the tests depend on. The tag U1 sits in both groups T and L, and U3 has no scale.
const char* kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<Datasheets>
  <Sensors>
    <Sensor ID="5" Tag="SensA" Version="2.1" IconID="17" FileName="a.sds">
      <Measurement ID="1" NameTag="Pos" UnitType="m" UnitGroup="S"/>
    </Sensor>
    <Sensor ID="5" Tag="SensA2">
      <Measurement ID="2" NameTag="Vel" UnitType="mps"/>
    </Sensor>
    <Sensor ID="7" Tag="SensB" ListNameTag="SensBList" NumInputs="2" Version="1.10"/>
    <Sensor ID="8" Tag="SensC" ListNameTag=""/>
    <Sensor ID="0" Tag="Zero"/>
    <Sensor Tag="NoId"/>
  </Sensors>
  <GenericMeasurements>
    <Measurement ID="10" Tag="Temp" UnitGroup="T"/>
    <Measurement ID="11" Tag="Temp2" UnitGroup="T" Default="1"/>
    <Measurement ID="20" Tag="Len" UnitGroup="L"/>
    <Measurement ID="12" Tag="Temp3" UnitGroup="T" Default="1"/>
    <Measurement Tag="NoIdGeneric" UnitGroup="X"/>
  </GenericMeasurements>
  <Units>
    <UnitGroup ID="2" Tag="T" Default="U0" USDefault="U2">
      <Unit ID="0" Tag="U0" Scale="1" Offset="0"/>
      <Unit ID="1" Tag="U1" Scale="1.8" Offset="32"/>
      <Unit ID="2" Tag="U2" Scale="1" Offset="273.15"/>
      <Unit ID="3" Tag="U3"/>
      <Group Tag="S" Units="U0,U1" Default="U1"/>
      <Group Tag="S" Locale="usc" Units="U2,U3" Default="U3"/>
    </UnitGroup>
    <UnitGroup ID="2" Tag="T2">
      <Unit ID="5" Tag="U5"/>
    </UnitGroup>
    <UnitGroup ID="5" Tag="L">
      <Unit ID="0" Tag="m" Scale="1"/>
      <Unit ID="1" Tag="mps" Scale="1"/>
      <Unit ID="2" Tag="U1"/>
    </UnitGroup>
  </Units>
  <Interfaces>
    <Interface NameTag="NoIdInterface"/>
    <Interface ID="3" NameTag="Link" DiscoveryImage="link.png"/>
    <Interface ID="3" NameTag="SecondLink"/>
  </Interfaces>
  <Outputs>
    <Output ID="7" NameTag="Fan"/>
  </Outputs>
</Datasheets>
)";

const char* kStrings = "[SensorStrings]\nSensA=Sensor A\nSensBList=B in lists\nSensB=Sensor B\n";

class DatasheetCatalogue : public ::testing::Test
{
protected:
    HardwareCatalogueFolder folder{QString::fromUtf8(kCatalogue), {{"enu", QString::fromUtf8(kStrings)}}};
    DatasheetManager* catalogue = nullptr;
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a wrong load does not lead
        // to a string of follow-up errors.
        ASSERT_EQ(HardwareCatalogueFolder::Load(), 4);
        catalogue = DatasheetManager::instance();
    }
};

} // namespace

TEST_F(DatasheetCatalogue, SummarizesEveryIdentifiedSensorOnce)
{
    const DatasheetSummaryItem* a = catalogue->FindSummaryItem(5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mName, "Sensor A");
    // Sensor 5 has no ListNameTag, so its list name falls back to its ordinary name.
    EXPECT_EQ(a->mListName, "Sensor A");
    // Major and minor number are packed into the upper and lower 16 bits: "2.1" becomes 0x20001.
    // The minor part is a whole number, so "1.10" below gives 0x1000A and ranks above "1.9".
    EXPECT_EQ(a->mVersion, 0x20001);
    EXPECT_EQ(a->mIconID, 17);
    EXPECT_EQ(catalogue->FindPholexIconID(5), 17);
    // A sensor without NumInputs counts as having one input.
    EXPECT_EQ(a->mNumInputs, 1);
    EXPECT_EQ(a->mFileName, "a.sds");
    EXPECT_EQ(a->mDatasheet.attribute("Tag"), "SensA"); // the first of the two id-5 sensors

    const DatasheetSummaryItem* b = catalogue->FindSummaryItem(7);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mListName, "B in lists");
    EXPECT_EQ(b->mNumInputs, 2);
    EXPECT_EQ(b->mVersion, 0x1000A);
    // SensC has no string, and its tag comes back wrapped in markers instead of an empty name.
    EXPECT_EQ(catalogue->FindSummaryItem(8)->mName, "?SensC%1?");
    // ID 0 is not found although the catalogue has a sensor with that ID.
    EXPECT_EQ(catalogue->FindSummaryItem(0), nullptr);
    EXPECT_EQ(catalogue->FindIconID(99), 0);
    // Neither ID is in the sample, so the pairing does not come from the catalogue. It works in
    // both directions, and an ID without a partner gives -1.
    EXPECT_EQ(catalogue->FindMatchingAlternateSensorID(2501), 2502);
    EXPECT_EQ(catalogue->FindMatchingAlternateSensorID(2502), 2501);
    EXPECT_EQ(catalogue->FindMatchingAlternateSensorID(2500), -1);

    // A second call rebuilds the list from the loaded document.
    EXPECT_EQ(catalogue->SummarizeSensors(), 4);
}

TEST_F(DatasheetCatalogue, HandsOutElementsOfTheDocument)
{
    QDomElement element;
    ASSERT_TRUE(catalogue->GetDatasheet(7, element));
    EXPECT_EQ(element.attribute("Tag"), "SensB");
    // A QDomElement is a handle that shares its node, so this edit reaches the loaded document and
    // the next lookup sees it. A caller who wants a private copy has to clone the element.
    element.setAttribute("Marker", "1");
    QDomElement again;
    ASSERT_TRUE(catalogue->GetDatasheet(7, again));
    EXPECT_EQ(again.attribute("Marker"), "1");

    // A failed lookup must leave the caller's element as it was. The comparison is on the node
    // itself, not on equal content.
    QDomElement untouched = element;
    EXPECT_FALSE(catalogue->GetDatasheet(99, untouched));
    EXPECT_EQ(untouched, element);

    QDomElement interface;
    // An interface without an ID exists in the sample; asking for 0 must not match it.
    EXPECT_FALSE(catalogue->GetInterfaceDatasheet(0, interface));
    EXPECT_TRUE(interface.isNull());
    ASSERT_TRUE(catalogue->GetInterfaceDatasheet(3, interface));
    // Two interfaces have ID 3 and the first in the document is returned.
    EXPECT_EQ(interface.attribute("NameTag"), "Link");
    QDomElement output;
    ASSERT_TRUE(catalogue->GetOutputDatasheet(7, output));
    EXPECT_EQ(output.attribute("NameTag"), "Fan");
    EXPECT_FALSE(catalogue->GetOutputDatasheet(0, output));
    EXPECT_EQ(catalogue->GetInterfacesDOMElement().tagName(), "Interfaces");
}

TEST(DatasheetCatalogueLoad, MissingFileIsReportedAndTriedAgain)
{
    HardwareCatalogueFolder folder(QString(), {});
    LogCapture log;
    EXPECT_EQ(HardwareCatalogueFolder::Load(), 0);
    EXPECT_TRUE(log.Lines().contains("datasheets.xml file not found"));
    QDomElement e;
    EXPECT_FALSE(DatasheetManager::instance()->GetDatasheet(5, e));
    // Without a catalogue the lookups answer with 0 or an empty string, so callers get a neutral
    // value and no failure signal.
    EXPECT_EQ(DatasheetManager::instance()->FindIconID(5), 0);
    EXPECT_EQ(DatasheetManager::instance()->GetSensorNameTagFromID(5), "");

    folder.WriteFile("Sensors/datasheets.xml", "<Datasheets><Sensors><Sensor ID=\"3\" Tag=\"X\"/></Sensors></Datasheets>");
    // A failed load is not remembered: the next summary looks for the file again and finds the one
    // just written.
    EXPECT_EQ(DatasheetManager::instance()->SummarizeSensors(), 1);
}

TEST(DatasheetCatalogueLoad, LoadsTheFileOnlyOnce)
{
    HardwareCatalogueFolder folder("<Datasheets><Sensors><Sensor ID=\"3\" Tag=\"X\"/></Sensors></Datasheets>");
    EXPECT_EQ(HardwareCatalogueFolder::Load(), 1);
    folder.WriteFile("Sensors/datasheets.xml", "<Datasheets><Sensors/></Datasheets>");
    // After a successful load the file is not read again. The rewritten file has no sensors, yet
    // the count is still 1.
    EXPECT_EQ(DatasheetManager::instance()->SummarizeSensors(), 1);
}

TEST(DatasheetCatalogueLoad, ConvertsFileOnlyItemsFromTheirImage)
{
    HardwareCatalogueFolder folder("<Datasheets/>");
    HardwareCatalogueFolder::Load();
    DatasheetManager* catalogue = DatasheetManager::instance();
    DatasheetSummaryItem item;
    item.mSensorID = 42;
    item.mName = "x";
    item.mFileName = folder.Root() + "/missing.sds";
    // The item is added by hand and carries no datasheet element, so GetDatasheet has to turn to
    // the file that it names. The loaded catalogue has no sensors, which makes this the item that
    // back() reaches below.
    catalogue->mSummaryItems.push_back(item);
    QDomElement element;
    EXPECT_FALSE(catalogue->GetDatasheet(42, element));
    // An empty file name fails just like a file that does not exist.
    catalogue->mSummaryItems.back().mFileName.clear();
    EXPECT_FALSE(catalogue->GetDatasheet(42, element));

    OstranaTest::DataSheetImageBuilder image;
    image.sensorID = 42;
    image.name = "From file";
    folder.WriteFile("42.sds", image.Build());
    catalogue->mSummaryItems.back().mFileName = folder.Root() + "/42.sds";
    // The image is converted into a Sensor element that carries the ID and name stored in it.
    ASSERT_TRUE(catalogue->GetDatasheet(42, element));
    EXPECT_EQ(element.tagName(), "Sensor");
    EXPECT_EQ(element.attribute("ID"), "42");
    EXPECT_EQ(element.attribute("Name"), "From file");
    // The same item succeeded a moment ago, so the failure shows that the converted element is not
    // kept: the file is read again at each of these calls.
    folder.WriteFile("42.sds", "broken");
    QDomElement untouched;
    EXPECT_FALSE(catalogue->GetDatasheet(42, untouched));
    EXPECT_TRUE(untouched.isNull());
}

TEST_F(DatasheetCatalogue, NameAndTagLookups)
{
    EXPECT_EQ(catalogue->GetSensorNameTagFromID(5), "SensA");
    // The list tag falls back to the name tag when the attribute is missing, as for sensor 5, and
    // when it is empty, as for sensor 8.
    EXPECT_EQ(catalogue->GetSensorListNameTagFromID(5), "SensA");
    EXPECT_EQ(catalogue->GetSensorListNameTagFromID(7), "SensBList");
    EXPECT_EQ(catalogue->GetSensorListNameTagFromID(8), "SensC");
    EXPECT_EQ(catalogue->GetSensorNameTagFromID(99), "");
    // Unlike the summary, the tag lookup does find ID 0. The sensor without an ID comes later in
    // the document and does not win.
    EXPECT_EQ(catalogue->GetSensorNameTagFromID(0), "Zero");
    // The second id-5 sensor holds measurement 2.
    EXPECT_EQ(catalogue->GetMeasurementNameTagFromID(5, 2), "Vel");
    EXPECT_EQ(catalogue->GetUnitTypeTagFromID(5, 1), "m");
    EXPECT_EQ(catalogue->GetUnitTypeTagFromID(5, 9), "");

    EXPECT_EQ(catalogue->GetGenericMeasurementTypeFromTag("Temp2"), 11);
    // Tags are matched by exact case, and an unknown one gives -1.
    EXPECT_EQ(catalogue->GetGenericMeasurementTypeFromTag("temp2"), -1);
    // A generic measurement without an ID is treated as type 0.
    EXPECT_EQ(catalogue->GetGenericMeasurementTagFromType(0), "NoIdGeneric");
    EXPECT_EQ(catalogue->GetGenericMeasurementTagFromType(99), "");
    // Both lists start with an old entry to show that the call replaces their content and does not
    // append to it.
    QStringList tags{"old"};
    QList<int> types{1};
    ASSERT_TRUE(catalogue->GetGenericMeasurementLists(tags, types));
    // The lists run in document order, not by ID, and the same index in both belongs to the same
    // measurement.
    EXPECT_EQ(tags, QStringList({"Temp", "Temp2", "Len", "Temp3", "NoIdGeneric"}));
    EXPECT_EQ(types, QList<int>({10, 11, 20, 12, 0}));
}

TEST(DatasheetCatalogueLoad, GenericListsWithoutSectionAreEmpty)
{
    HardwareCatalogueFolder folder("<Datasheets><Sensors/></Datasheets>");
    HardwareCatalogueFolder::Load();
    QStringList tags{"x"};
    QList<int> types{1};
    // Even when the call fails, the old content is cleared, so a caller never keeps stale entries.
    EXPECT_FALSE(DatasheetManager::instance()->GetGenericMeasurementLists(tags, types));
    EXPECT_TRUE(tags.isEmpty());
    EXPECT_TRUE(types.isEmpty());
}

TEST_F(DatasheetCatalogue, UnitTypesAndTags)
{
    // U3 is unit 3 of group 2: 2 * 256 + 3 = 515.
    EXPECT_EQ(catalogue->GetUnitTypeFromUnitTag("U3"), 515);
    EXPECT_EQ(catalogue->GetUnitTypeFromUnitTag("U1"), 513); // first group that has it
    EXPECT_EQ(catalogue->GetUnitTypeFromUnitTag("nope"), -1);
    EXPECT_EQ(catalogue->GetUnitTagFromUnitType(515), "U3");
    // 517 is 2 * 256 + 5. Group ID 2 occurs twice, and this lookup goes on to the second group
    // when the first has no unit 5.
    EXPECT_EQ(catalogue->GetUnitTagFromUnitType(517), "U5"); // from the second group with ID 2
    EXPECT_EQ(catalogue->GetUnitTagFromUnitType(-1), "");
    EXPECT_EQ(catalogue->GetUnitGroupTypeFromTag("L"), 5);
    EXPECT_EQ(catalogue->GetUnitGroupTypeFromTag("Q"), -1);
    EXPECT_EQ(catalogue->GetUnitGroupTypeFromUnitTypeTag("U1"), 2);

    QStringList unitTags{"stale"};
    QList<int> unitTypes{9};
    ASSERT_TRUE(catalogue->GetUnitNameIDListsFromGroupTag("L", unitTags, unitTypes));
    EXPECT_EQ(unitTags, QStringList({"m", "mps", "U1"}));
    // Group L has ID 5, so its types start at 5 * 256 = 1280 and follow the unit IDs.
    EXPECT_EQ(unitTypes, QList<int>({1280, 1281, 1282}));
    EXPECT_FALSE(catalogue->GetUnitNameIDListsFromGroupTag("Q", unitTags, unitTypes));
    EXPECT_TRUE(unitTags.isEmpty() && unitTypes.isEmpty());

    QList<int> ids;
    QStringList groups;
    ASSERT_TRUE(catalogue->GetMeasurementIdUnitGroupLists(ids, groups, false));
    // With false each unit group appears once, at the place where it first occurs. Group T has
    // measurements 10, 11 and 12, of which 11 and 12 are marked Default; the later mark wins,
    // giving 12. Group L has no mark and keeps 20.
    EXPECT_EQ(groups, QStringList({"T", "L", "X"}));
    EXPECT_EQ(ids, QList<int>({12, 20, 0}));
    ASSERT_TRUE(catalogue->GetMeasurementIdUnitGroupLists(ids, groups, true));
    // With true nothing is merged, so T is listed once for each of its three measurements.
    EXPECT_EQ(groups, QStringList({"T", "T", "L", "T", "X"}));
    EXPECT_EQ(ids, QList<int>({10, 11, 20, 12, 0}));
}

TEST_F(DatasheetCatalogue, ScaleAndOffsetBetweenUnitsOfAGroup)
{
    double scale = -7, offset = -7;
    // A unit's scale and offset lead from the group's base to that unit. From U1 to U2 the scale
    // is 1 / 1.8 = 0.5556 and the offset is 273.15 - 32 / 1.8 = 255.3722, so 212 becomes 117.78 +
    // 255.37 = 373.15.
    ASSERT_TRUE(catalogue->GetUnitScaleAndOffset(ZData::UnitType::Enum(513), ZData::UnitType::Enum(514), scale, offset));
    EXPECT_DOUBLE_EQ(scale, 0.5555555555555556);
    EXPECT_DOUBLE_EQ(offset, 255.3722222222222);
    EXPECT_NEAR(212 * scale + offset, 373.15, 1e-9);

    // Equal types give the identity without needing the unit to exist: 900 would belong to group
    // 3, which this catalogue does not have.
    EXPECT_TRUE(catalogue->GetUnitScaleAndOffset(ZData::UnitType::Enum(900), ZData::UnitType::Enum(900), scale, offset));
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(offset, 0);
    EXPECT_TRUE(catalogue->GetUnitScaleAndOffset(ZData::UnitType::None, ZData::UnitType::None, scale, offset));

    // Marker values that no conversion here yields; they must survive the three failing calls
    // below.
    scale = offset = -7;
    // 515 and 770 lie in different groups, 2 and 3, and only units of one group can be converted.
    EXPECT_FALSE(catalogue->GetUnitScaleAndOffset(ZData::UnitType::Enum(515), ZData::UnitType::Enum(770), scale, offset));
    // Both units are in group 2, but U3 has no Scale, so there is nothing to compute with.
    EXPECT_FALSE(catalogue->GetUnitScaleAndOffset(ZData::UnitType::Enum(512), ZData::UnitType::Enum(515), scale, offset));
    // Unit 5 sits only in the second group with ID 2, which is never read.
    EXPECT_FALSE(catalogue->GetUnitScaleAndOffset(ZData::UnitType::Enum(512), ZData::UnitType::Enum(517), scale, offset));
    EXPECT_EQ(scale, -7);
    EXPECT_EQ(offset, -7);
}

TEST_F(DatasheetCatalogue, SelectableUnitsFollowSelectionAndLocale)
{
    QVector<ZData::UnitType::Enum> units{ZData::UnitType::Enum(1)};
    ZData::UnitType::Enum def = ZData::UnitType::Unitless;
    using V = QVector<ZData::UnitType::Enum>;
    auto E = [](int v) { return ZData::UnitType::Enum(v); };

    // Two selections are tagged S. The one without a locale applies first: U0 and U1, with U1 as
    // default.
    ASSERT_TRUE(catalogue->GetSelectableUnitTypesFromUnitTag("U0", "S", units, def));
    EXPECT_EQ(units, V({E(512), E(513)}));
    EXPECT_EQ(def, 513);
    // The locale stays set for the calls that follow. It now picks the second S selection, with U2
    // and U3.
    catalogue->SetLocale("usc");
    ASSERT_TRUE(catalogue->GetSelectableUnitTypesFromUnitTag("U0", "S", units, def));
    EXPECT_EQ(units, V({E(514), E(515)}));
    EXPECT_EQ(def, 515);
    catalogue->SetLocale("enu");
    // An empty selection tag offers all units of the group and takes the group's own Default, U0.
    // U5 is absent, as it belongs to the second group with ID 2.
    ASSERT_TRUE(catalogue->GetSelectableUnitTypesFromUnitTag("U0", "", units, def));
    EXPECT_EQ(units, V({E(512), E(513), E(514), E(515)}));
    EXPECT_EQ(def, 512);
    EXPECT_FALSE(catalogue->GetSelectableUnitTypesFromUnitTag("nope", "S", units, def));
    EXPECT_TRUE(units.isEmpty());
    // On failure the list is emptied and the default becomes -1, so nothing from the previous call
    // remains.
    EXPECT_EQ(def, -1);
    // Group L has no "Default": the passed unit is the default.
    ASSERT_TRUE(catalogue->GetSelectableUnitTypesFromUnitTag("mps", "", units, def));
    EXPECT_EQ(def, 1281);

    ZData::UnitType::Enum metric = E(0), us = E(0);
    // The measurement asks for selection S, but its unit m lies in group L, which has no such
    // selection, so the group's fallback applies.
    ASSERT_TRUE(catalogue->GetUnitFormatTypesFromSensorMeasurement(5, 1, metric, us));
    EXPECT_EQ(metric, 1280); // group L: no defaults, its first unit
    EXPECT_EQ(us, 1280);
}

TEST(DatasheetCatalogueUnits, DefaultUnitsOfASensorMeasurement)
{
    // Group T has defaults and selections, P has neither, and Q names a default that is not among
    // its units.
    const QString units = R"(<Units>
    <UnitGroup ID="2" Tag="T" Default="U0" USDefault="U2">
      <Unit ID="0" Tag="U0"/><Unit ID="1" Tag="U1"/><Unit ID="2" Tag="U2"/><Unit ID="3" Tag="U3"/>
      <Group Tag="S" Units="U0,U1" Default="U1"/>
      <Group Tag="S" Locale="usc" Units="U2,U3" Default="U3"/>
      <Group Tag="S2" Locale="usc,enu" Units="U2" Default="U2"/>
    </UnitGroup>
    <UnitGroup ID="3" Tag="P"><Unit ID="4" Tag="P0"/><Unit ID="5" Tag="P1"/></UnitGroup>
    <UnitGroup ID="4" Tag="Q" Default="Missing"><Unit ID="0" Tag="Q0"/></UnitGroup>
  </Units>)";
    HardwareCatalogueFolder folder(R"(<Datasheets><Sensors><Sensor ID="9" Tag="X">
      <Measurement ID="1" UnitType="U0" UnitGroup="S"/>
      <Measurement ID="2" UnitType="U0"/>
      <Measurement ID="3" UnitType="P1"/>
      <Measurement ID="4" UnitType="Q0"/>
      <Measurement ID="5" UnitType="U0" UnitGroup="S2"/>
      </Sensor></Sensors>)" + units + "</Datasheets>");
    HardwareCatalogueFolder::Load();
    DatasheetManager* catalogue = DatasheetManager::instance();
    ZData::UnitType::Enum metric{}, us{};
    // Both systems are answered in one call, without a locale being set here: the S selection
    // without a locale gives metric U1, 513, and the usc one gives U3, 515.
    ASSERT_TRUE(catalogue->GetUnitFormatTypesFromSensorMeasurement(9, 1, metric, us));
    EXPECT_EQ(metric, 513);
    EXPECT_EQ(us, 515);
    // Without a selection the group's Default and USDefault decide: U0 is 512 and U2 is 514.
    ASSERT_TRUE(catalogue->GetUnitFormatTypesFromSensorMeasurement(9, 2, metric, us));
    EXPECT_EQ(metric, 512);
    EXPECT_EQ(us, 514);
    // Group P has no defaults, so its first unit P0 is used for both, 3 * 256 + 4 = 772, and not
    // the measurement's own unit P1.
    ASSERT_TRUE(catalogue->GetUnitFormatTypesFromSensorMeasurement(9, 3, metric, us));
    EXPECT_EQ(metric, 3 * 256 + 4);
    EXPECT_EQ(us, 3 * 256 + 4);
    // A Default that names an unknown unit makes the call fail; there is no fallback to the first
    // unit as there is for a group without a Default.
    EXPECT_FALSE(catalogue->GetUnitFormatTypesFromSensorMeasurement(9, 4, metric, us));
    // A selection with several locales is ignored here.
    ASSERT_TRUE(catalogue->GetUnitFormatTypesFromSensorMeasurement(9, 5, metric, us));
    EXPECT_EQ(metric, 512);
    EXPECT_EQ(us, 514);
    EXPECT_FALSE(catalogue->GetUnitFormatTypesFromSensorMeasurement(99, 1, metric, us));

    catalogue->SetLocale("usc");
    QVector<ZData::UnitType::Enum> selectable;
    ZData::UnitType::Enum def{};
    // The selectable units do honour a locale list: "usc,enu" matches usc, so the same S2
    // selection yields U2, 514.
    ASSERT_TRUE(catalogue->GetSelectableUnitTypesFromUnitTag("U0", "S2", selectable, def));
    EXPECT_EQ(def, 514);
}

// Asking for a datasheet before the catalogue was summarized finds nothing; the cause is logged once.
TEST(DatasheetCatalogueLoad, ALookupBeforeTheSummaryIsReportedOnce)
{
    HardwareCatalogueFolder folder("<Datasheets><Sensors><Sensor ID=\"3\" Tag=\"X\"/></Sensors></Datasheets>");
    // Ensures that no summary from an earlier test is present, as the manager is a singleton.
    HardwareCatalogueFolder::Reset();
    LogCapture log;
    QDomElement e;
    EXPECT_FALSE(DatasheetManager::instance()->GetDatasheet(3, e));
    EXPECT_FALSE(DatasheetManager::instance()->GetDatasheet(4, e));
    const QString line = QStringLiteral("No sensor datasheet summary has been made (SummarizeSensors not called): "
                                        "sensor 3 and every other sensor a device reports stay without a datasheet");
    // The message names the first ID asked for, 3; the lookup of 4 adds no second line.
    EXPECT_EQ(log.Lines(), QStringList{line});
    // The early lookups leave no lasting failure: once the summary exists, the same ID is found.
    EXPECT_EQ(DatasheetManager::instance()->SummarizeSensors(), 1);
    EXPECT_TRUE(DatasheetManager::instance()->GetDatasheet(3, e));
    EXPECT_FALSE(DatasheetManager::instance()->GetDatasheet(4, e));
    EXPECT_EQ(log.Lines().count(line), 1) << "an unknown id after the summary is no set-up fault";
}
