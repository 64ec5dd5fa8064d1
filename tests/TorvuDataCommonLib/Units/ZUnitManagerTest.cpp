/*
 * Checks the unit tables built from a datasheet and the lookups on them. A unit code is the group
 * ID in the high byte and the unit ID in the low byte, so unit 2 of group 3 is 0x0302. The tables
 * are static: the fixture empties them, supplies a fake resource object and loads them for each of
 * its cases. The last case runs without the fixture and checks what holds when no table is loaded.
 */
#include "Units/IUnitResources.h"
#include "Units/ZUnitManager.h"

#include <QDomDocument>

#include <gtest/gtest.h>

using ZData::UnitType;
using U = UnitType::Enum;

namespace {

// The irregular entries are deliberate. Group 1 has no unit 3, one unit of group 3 has an
// unreadable scale and no offset, group 5 has defaults but no units, and group 31 (0x1F) has no
// default.
const char* kDatasheets = R"(<?xml version="1.0"?>
<Datasheets>
  <Sensors/>
  <Units>
    <UnitGroup ID="1" Default="Seconds">
      <Unit ID="0" Tag="Seconds" Scale="1" Offset="0"/>
      <Unit ID="1" Tag="Milliseconds" Scale="1000" Offset="0"/>
      <Unit ID="2" Tag="Microseconds" Scale="1e6" Offset="0"/>
      <Unit ID="4" Tag="Days" Scale="1.1574074074074073e-05" Offset="0"/>
    </UnitGroup>
    <UnitGroup ID="3" Default="Celsius" USDefault="Fahrenheit">
      <Unit ID="0" Tag="Kelvin" Scale="1" Offset="0"/>
      <Unit ID="1" Tag="Celsius" Scale="1" Offset="-273.15"/>
      <Unit ID="2" Tag="Fahrenheit" Scale="1.8" Offset="-459.67"/>
      <Unit ID="3" Tag="Broken" Scale="abc"/>
    </UnitGroup>
    <UnitGroup ID="5" Default="NoSuchTag" USDefault="Seconds"/>
    <UnitGroup ID="31">
      <Unit ID="0" Tag="Hertz" Scale="1" Offset="0"/>
    </UnitGroup>
  </Units>
</Datasheets>)";

class FakeResources : public IUnitResources
{
public:
    QDomDocument GetDatasheetsDocument() const override
    {
        QDomDocument doc;
        doc.setContent(QByteArray(kDatasheets));
        return doc;
    }
    // The name carries the code in decimal, so 0x0102 appears as name258 and 0x0302 as name770.
    QString GetLocalizedUnitName(U unit) const override { return QStringLiteral("name%1").arg(int(unit)); }
    bool GetUnitFormatTypesFromSensorMeasurement(int sensorId, int measurementId, U& metric,
                                                 U& us) const override
    {
        // On failure the two outputs are left untouched, so the caller has to go by the return
        // value.
        if (sensorId != 7 || measurementId != 2)
            return false;
        metric = U(0x0301);
        us = U(0x0302);
        return true;
    }
};

struct ZUnitManagerTest : ::testing::Test
{
    void SetUp() override
    {
        Clear();
        // The resources must be in place before Initialize, which gets the datasheet from them.
        ZUnitManager::SetUnitResources(&resources);
        ZUnitManager::Initialize();
    }
    void TearDown() override
    {
        // The resource object is a member of the fixture and dies with it, so the static pointer
        // is reset first. Emptying the tables keeps the case without a fixture independent of the
        // running order.
        ZUnitManager::SetUnitResources(nullptr);
        Clear();
    }
    static void Clear()
    {
        ZUnitManager::mUnitInfoList.clear();
        ZUnitManager::mUnitMetricMap.clear();
        ZUnitManager::mUnitUSCustomaryMap.clear();
    }
    FakeResources resources;
};

} // namespace

TEST_F(ZUnitManagerTest, ReadsScalesOffsetsAndDefaults)
{
    auto e = ZUnitManager::GetUnitInfo(U(0x0302));
    EXPECT_EQ(e.id, 0x0302);
    EXPECT_EQ(e.scale, 1.8);
    EXPECT_EQ(e.offset, -459.67);
    e = ZUnitManager::GetUnitInfo(U(0x0303));
    // The unreadable scale and the missing offset both become 0.0. The scale does not fall back to
    // the 1.0 that unknown units get below.
    EXPECT_EQ(e.scale, 0.0);
    EXPECT_EQ(e.offset, 0.0);
    e = ZUnitManager::GetUnitInfo(U(0x8001));
    EXPECT_EQ(e.id, -1);
    EXPECT_EQ(e.scale, 1.0);
    EXPECT_EQ(e.offset, 0.0);
    // 0x8000 has an entry of its own although the datasheet has no such group; 0x8001 beside it
    // gets the default entry with ID -1.
    e = ZUnitManager::GetUnitInfo(U(0x8000));
    EXPECT_EQ(e.id, 0x8000);
    EXPECT_EQ(e.scale, 1.0);

    // A default naming the base unit stores nothing.
    EXPECT_FALSE(ZUnitManager::mUnitMetricMap.contains(0x0100));
    // With nothing stored for the group, the answer is the code with its low byte cleared.
    EXPECT_EQ(ZUnitManager::GetDefaultMetricUnit(U(0x0102)), 0x0100);
    EXPECT_EQ(ZUnitManager::GetDefaultMetricUnit(U(0x0302)), 0x0301);
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomaryUnit(U(0x0300)), 0x0302);
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomaryUnit(U(0x0100)), 0x0100);
    // A tag of an earlier group counts; one of no group stores nothing.
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomaryUnit(U(0x0501)), 0x0500);
    // The one entry is Fahrenheit for group 3; group 5 leaves nothing behind.
    EXPECT_EQ(ZUnitManager::mUnitUSCustomaryMap.size(), 1);
    EXPECT_FALSE(ZUnitManager::mUnitMetricMap.contains(0x0500));
}

TEST_F(ZUnitManagerTest, ListsConsecutiveUnitsOfTheGroup)
{
    // The list starts with a stale entry to show that the call replaces the contents instead of
    // appending.
    QList<ZData::UnitInfo> list{ZData::UnitInfo(U(1), "x")};
    ZUnitManager::GetUnitInfoListForMeasurement(U(0x0104), list);
    // Listing runs from 0x0100 up to the first gap. Since 0x0103 is missing, 0x0104 is left out
    // even though it is the unit that was asked for.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].id, 0x0102);
    EXPECT_EQ(list[2].name, "name258");
    ZUnitManager::GetUnitInfoListForMeasurement(U(0x8003), list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, 0x8000);
    ZUnitManager::GetUnitInfoListForMeasurement(U(-1), list);
    EXPECT_TRUE(list.isEmpty());

    QDomDocument doc;
    QDomElement units = doc.createElement("Units");
    QDomElement group = doc.createElement("UnitGroup");
    group.setAttribute("ID", 9);
    for (int i = 0; i < 25; ++i) {
        QDomElement u = doc.createElement("Unit");
        u.setAttribute("ID", i);
        u.setAttribute("Tag", QStringLiteral("U%1").arg(i));
        u.setAttribute("Scale", 1);
        group.appendChild(u);
    }
    units.appendChild(group);
    ZUnitManager::LoadUnitDefinitions(units);
    ZUnitManager::GetUnitInfoListForMeasurement(U(0x0900), list);
    // A list stops at 20 entries, so units 20 to 24 of this group are loaded but not listed.
    EXPECT_EQ(list.size(), 20);
    EXPECT_EQ(ZUnitManager::GetUnitInfo(U(0x0300)).id, 0x0300); // earlier tables kept
}

TEST_F(ZUnitManagerTest, UnitFormatsAndSensorDefaults)
{
    ZData::UnitInfo info;
    ZUnitManager::GetUnitInfoForUnitFormat(U(0x0300), ZData::UnitFormat::USCustomary, info);
    EXPECT_EQ(info.id, 0x0302);
    EXPECT_EQ(info.name, "name770");
    ZUnitManager::GetUnitInfoForUnitFormat(U(0x0302), ZData::UnitFormat::Metric, info);
    EXPECT_EQ(info.id, 0x0301);
    // A format that is neither metric nor US customary keeps the given unit.
    ZUnitManager::GetUnitInfoForUnitFormat(U(0x0302), ZData::UnitFormat::Enum(2), info);
    EXPECT_EQ(info.id, 0x0302);
    EXPECT_EQ(info.name, "name770");

    // The sensor's own default outranks the unit passed in, even across groups.
    EXPECT_EQ(ZUnitManager::GetDefaultMetricSensorMeasurementUnit(7, 2, U(0x0100)), 0x0301);
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(7, 2, U(0x0100)), 0x0302);
    // Measurement 3 is unknown to the resources, so the default comes from the group of the unit
    // passed in.
    EXPECT_EQ(ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(7, 3, U(0x0301)), 0x0302);
    EXPECT_EQ(ZUnitManager::GetDefaultMetricSensorMeasurementUnit(1, 1, U(0x0102)), 0x0100);
    ZUnitManager::GetSnsorMeasurementUnitInfoForUnitFormat(7, 2, U(0x0100), ZData::UnitFormat::USCustomary, info);
    EXPECT_EQ(info.id, 0x0302);
}

TEST(ZUnitManagerGroupsTest, GroupsAndConvertibility)
{
    // Group 1 (seconds) and group 31 (hertz) convert into each other in both directions, although
    // their codes differ.
    EXPECT_TRUE(ZUnitManager::UnitsAreConvertable(U(0x0100), U(0x1F02)));
    EXPECT_TRUE(ZUnitManager::UnitsAreConvertable(U(0x1F00), U(0x0103)));
    EXPECT_FALSE(ZUnitManager::UnitsAreConvertable(U(0x0100), U(0x0200)));
    EXPECT_TRUE(ZUnitManager::UnitsAreConvertable(U(0x0301), U(0x0302)));
    // A shared code does not help here: 0x8001 is not even convertible to itself, and -1 is in no
    // group with itself.
    EXPECT_FALSE(ZUnitManager::UnitsAreConvertable(U(0x8001), U(0x8001)));
    EXPECT_FALSE(ZUnitManager::UnitsAreInSameGroup(U(-1), U(-1)));
    EXPECT_FALSE(ZUnitManager::UnitsAreConvertable(U(-1), U(0x1F00)));
    // Clearing the low byte of -1 and keeping 16 bits gives 0xFF00, whereas 0x8003 has no base
    // unit and gives -1.
    EXPECT_EQ(ZUnitManager::GetUnitGroupBaseUnit(U(-1)), 0xFF00);
    EXPECT_EQ(ZUnitManager::GetUnitGroupBaseUnit(U(0x8003)), -1);
    // Without the table every unit reads as the default entry.
    EXPECT_EQ(ZUnitManager::GetUnitInfo(U(0x0100)).id, -1);
    EXPECT_EQ(ZUnitManager::GetDefaultMetricUnit(U(0x0103)), 0x0100);
    EXPECT_TRUE(ZUnitManager::GetLocalizedUnitName(U(0x0100)).isEmpty());
}
