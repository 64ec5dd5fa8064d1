/*
 * Runs four threads of lookups against one loaded catalogue and counts the wrong answers. The
 * catalogue is generated so that each expected answer follows from the group number, and the
 * threads need no shared table of results. Loading ends before the first thread starts; from then
 * on the threads share the two singletons and an atomic counter, which is asserted after the join.
 */
#include "Catalogue/DatasheetManager.h"
#include "HardwareCatalogueFolder.h"
#include "Resources/ZHWResourceInfo.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using OstranaTest::HardwareCatalogueFolder;

// Lookups from several threads, while the group caches and the lazy unit maps
// are still being filled, see consistent answers.
TEST(CatalogueThreads, ConcurrentLookupsAndCacheFills)
{
    QString sensors, groups;
    // Sensor i has unit u(i % 3), and group i holds the ID range from i to 40.
    for (int i = 1; i <= 40; ++i) {
        sensors += QString("<Sensor ID=\"%1\" Tag=\"S%1\"><Measurement ID=\"1\" NameTag=\"M\" UnitType=\"u%2\"/></Sensor>")
                       .arg(i)
                       .arg(i % 3);
        groups += QString("<Group ID=\"%1\" SensorIDs=\"%1-40\"/>").arg(i);
    }
    HardwareCatalogueFolder folder(
        "<Datasheets><Sensors>" + sensors + "</Sensors><SensorGroups>" + groups +
            "</SensorGroups><GenericMeasurements><Measurement ID=\"1\" Tag=\"G\" UnitGroup=\"U\"/></GenericMeasurements>"
            "<Units><UnitGroup ID=\"3\" Tag=\"U\"><Unit ID=\"0\" Tag=\"u0\"/><Unit ID=\"1\" Tag=\"u1\"/>"
            "<Unit ID=\"2\" Tag=\"u2\"/></UnitGroup></Units></Datasheets>",
        {{"enu", "[UnitStrings]\nu0=zero\nu1=one\nu2=two\n[MeasurementStrings]\nM=Em\n"}});
    ASSERT_EQ(HardwareCatalogueFolder::Load(), 40);
    DatasheetManager* catalogue = DatasheetManager::instance();
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Since 40 is a multiple of 4, the threads never ask for the same group: round 0
                // gives groups 1, 2, 3 and 4. Ten rounds touch all 40 groups and the other forty
                // repeat them.
                const int group = 1 + (round * 4 + t) % 40;
                // Sensor 40 is in every group, while the ID just below the range is in none of
                // them; for group 1 that ID is 0.
                if (!catalogue->IsSensorInGroup(40, group) || catalogue->IsSensorInGroup(group - 1, group))
                    ++failures;
                std::vector<DatasheetSummaryItem> items;
                catalogue->GetSensorSummary(group, items);
                // Group 12 spans sensors 12 to 40, which is 41 - 12 = 29 items.
                if (static_cast<int>(items.size()) != 41 - group)
                    ++failures;
                ZData::UnitType::Enum unit{};
                // For sensor 14 the unit is u2, so the type is 3 * 256 + 2 = 770.
                if (!resources->GetUnitTypeForSensorAndMeasurementID(group, 1, unit) || unit != 3 * 256 + group % 3)
                    ++failures;
                if (resources->GetLocalizedSensorMeasurementName(group, 1) != "Em")
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // One cache entry for each group: a lost or doubled insertion would change the count.
    EXPECT_EQ(catalogue->mSensorGroups.size(), 40u);
}
