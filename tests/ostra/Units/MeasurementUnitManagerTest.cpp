/*
 * Pins the contents of MeasurementUnitManager's built-in tables and the rules of its lookups.
 * Several lookups that return their result directly add an entry for a key they don't know, while
 * the overloads with a result parameter answer false and leave the table alone. The tests follow
 * this through the table sizes, and the fixture gives each test a manager of its own so that such
 * additions don't carry over. The last test uses the shared instance instead, from two threads at
 * once.
 */
#include "catalogue/MeasurementUnitManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using IdPair = MeasurementUnitManager::IdPair;
using Family = std::vector<IdPair>;

class UnitTablesTest : public ::testing::Test
{
protected:
    MeasurementUnitManager mUnits;
};

TEST_F(UnitTablesTest, TheFixedTablesHaveTheirSizes)
{
    // These sizes are the baseline for the later tests, where a recorded miss shows as a count one
    // higher.
    EXPECT_EQ(mUnits.GetUnitScaleOffsetCount(), 105u);
    EXPECT_EQ(mUnits.GetMeasurementDefaultUnitCount(), 73u);
    EXPECT_EQ(mUnits.GetSensorMeasurementCount(), 139u);
    EXPECT_EQ(mUnits.GetUnitStringCount(), 79u);
    EXPECT_EQ(mUnits.GetStandardUnitCount(), 102u);
    EXPECT_EQ(mUnits.GetUnitNameKeyCount(), 86u);
    EXPECT_EQ(mUnits.GetMeasurementNameCount(), 72u);
}

TEST_F(UnitTablesTest, ScalesAndOffsetsConvertFromTheFamilyBase)
{
    struct Case
    {
        int unit;
        double scale;
        double offset;
    };
    // A value in the base unit is multiplied by the scale, then the offset is added: 100 degrees
    // Celsius give 100 * 1.8 + 32 = 212 for unit 1025 and 100 + 273.15 = 373.15 for unit 1026. The
    // negative ids -3 and -1 leave a value unchanged.
    const Case cases[] = {{1025, 1.8, 32.0},      {1026, 1.0, 273.15}, {1284, 39.37007874, 0.0},
                          {-3, 1.0, 0.0},         {-1, 1.0, 0.0},      {8450, 6.241506479963234e+18, 0.0},
                          {257, 0.016666666666666666, 0.0}};
    for (const Case& c : cases) {
        const auto pair = mUnits.getScaleOffsetPairForStandardUnitId(c.unit);
        EXPECT_DOUBLE_EQ(pair.first, c.scale) << c.unit;
        EXPECT_DOUBLE_EQ(pair.second, c.offset) << c.unit;
    }
}

TEST_F(UnitTablesTest, AnUnknownUnitGetsAZeroConversionThatStays)
{
    // The miss is stored, taking the table from 105 to 106 entries. A scale of 0 turns any value
    // into 0, so callers can't take this pair for a neutral conversion.
    EXPECT_EQ(mUnits.getScaleOffsetPairForStandardUnitId(99999), MeasurementUnitManager::ScaleOffset(0.0, 0.0));
    EXPECT_EQ(mUnits.GetUnitScaleOffsetCount(), 106u);
    // Units without a conversion are missing from the table, so they get the zero one too.
    EXPECT_EQ(mUnits.getScaleOffsetPairForStandardUnitId(259), MeasurementUnitManager::ScaleOffset(0.0, 0.0));
}

TEST_F(UnitTablesTest, SensorMeasurementsHaveStandardIds)
{
    IdPair ids(7, 7);
    EXPECT_TRUE(mUnits.getStandardMeasurementIdFromSensor(238, 25, ids));
    EXPECT_EQ(ids, IdPair(48, 2053));
    EXPECT_TRUE(mUnits.getStandardMeasurementIdFromSensor(237, 7, ids));
    EXPECT_EQ(ids, IdPair(-2, 8704));
    // A miss leaves the result parameter alone, so it still holds the pair of the call before.
    EXPECT_FALSE(mUnits.getStandardMeasurementIdFromSensor(238, 2, ids));
    EXPECT_EQ(ids, IdPair(-2, 8704));
    EXPECT_EQ(mUnits.GetSensorMeasurementCount(), 139u);
    // The form without a result parameter answers 0 for the same miss and also stores it, which is
    // why the count grows only now.
    EXPECT_EQ(mUnits.getStandardMeasurementIdFromSensor(238, 2), 0);
    EXPECT_EQ(mUnits.GetSensorMeasurementCount(), 140u);
    EXPECT_EQ(mUnits.getStandardMeasurementIdFromSensor(30054, 6), 22);
}

TEST_F(UnitTablesTest, UnitStringsMatchByteForByte)
{
    struct Case
    {
        const char* text;
        int measurement;
        int unit;
    };
    // The degree and micro signs appear in several encodings, single bytes as well as UTF-8 pairs,
    // and each spelling needs its own entry. The literals are split because a C or F right after a
    // hex escape would be read as part of it.
    const Case cases[] = {
        {"mV", 3, 769},          {"\xB0" "C", 4, 1024},   {"\xA1" "F", 4, 1025},    {"\xC2\xBA" "K", 4, 1026},
        {"Deg F", 4, 1025},      {"K", 4, 1026},          {"\xCE\xBC" "S/cm", 23, 4608},
        {"\xC2\xB5" "W/m^2", 24, 9216}, {"Lux", 25, 5120}, {"lux", 25, 5120},      {"mmHg", 8, 2055},
        {"drops", 78, 9728},     {"", 20, 0},
    };
    for (const Case& c : cases) {
        int measurement = 0;
        int unit = 0;
        EXPECT_TRUE(mUnits.getStandardMeasurementIdFromUnitString(c.text, measurement)) << c.text;
        EXPECT_TRUE(mUnits.getStandardUnitIdFromUnitString(c.text, unit)) << c.text;
        EXPECT_EQ(IdPair(measurement, unit), IdPair(c.measurement, c.unit)) << c.text;
    }
    int unit = 0;
    // "Lux" and "lux" match because both are listed; case is not folded.
    EXPECT_FALSE(mUnits.getStandardUnitIdFromUnitString("LUX", unit));
}

TEST_F(UnitTablesTest, TheEmptyUnitStringIsNoUnitAndAddsNothing)
{
    EXPECT_EQ(mUnits.getStandardMeasurementIdFromUnitString(""), 20);
    EXPECT_EQ(mUnits.getStandardUnitIdFromUnitString(""), 0);
    EXPECT_EQ(mUnits.GetUnitStringCount(), 79u);
}

TEST_F(UnitTablesTest, AnUnknownUnitStringIsRecordedUnmatched)
{
    // The unknown string is stored with -3 for both measurement and unit. From then on the other
    // overload answers true for it, so true means that an entry exists and not that the unit is
    // known. Asking three times adds one entry, 79 to 80.
    EXPECT_EQ(mUnits.getStandardUnitIdFromUnitString("furlongs"), -3);
    int unit = 0;
    EXPECT_TRUE(mUnits.getStandardUnitIdFromUnitString("furlongs", unit));
    EXPECT_EQ(unit, -3);
    EXPECT_EQ(mUnits.getStandardMeasurementAndUnitFromUnitString("furlongs"), IdPair(-3, -3));
    EXPECT_EQ(mUnits.GetUnitStringCount(), 80u);
}

TEST_F(UnitTablesTest, MeasurementNamesAndDefaultUnits)
{
    EXPECT_EQ(mUnits.getStandardMeasurementIdFromMeasurementName("Sound Level"), 45);
    // Measurement names differ from unit strings here: an unknown one gives -1 and is not stored
    // by this lookup.
    EXPECT_EQ(mUnits.getStandardMeasurementIdFromMeasurementName("????M"), -1);
    EXPECT_EQ(mUnits.getStandardMeasurementIdFromMeasurementName("sound level"), -1);
    EXPECT_EQ(mUnits.GetMeasurementNameCount(), 72u);
    EXPECT_EQ(mUnits.getStandardUnitIdFromStandardMeasurementId(34), 7168);
    EXPECT_EQ(mUnits.getStandardUnitIdFromStandardMeasurementId(73), 3584);
    EXPECT_EQ(mUnits.getStandardUnitIdFromStandardMeasurementId(-1), -1);
    int unit = 5;
    // The three calls show the order at work: the first misses and leaves 5, the second stores a
    // default of 0, and the third then finds that 0.
    EXPECT_FALSE(mUnits.getStandardUnitIdFromStandardMeasurementId(11, unit));
    EXPECT_EQ(unit, 5);
    EXPECT_EQ(mUnits.getStandardUnitIdFromStandardMeasurementId(11), 0);
    EXPECT_TRUE(mUnits.getStandardUnitIdFromStandardMeasurementId(11, unit));
    EXPECT_EQ(unit, 0);
}

TEST_F(UnitTablesTest, UnitNameKeys)
{
    EXPECT_EQ(mUnits.getStandardUnitNameTranslationKey(1025), 12032);
    EXPECT_EQ(mUnits.getStandardUnitNameTranslationKey(9728), 30376);
    EXPECT_EQ(mUnits.getStandardUnitNameTranslationKey(5121), 12226);
    // Unit 1793 has no key; the answer 0 is stored and raises the count from 86 to 87.
    EXPECT_EQ(mUnits.getStandardUnitNameTranslationKey(1793), 0);
    EXPECT_EQ(mUnits.GetUnitNameKeyCount(), 87u);
}

// One lookup after another on one manager: what a lookup records changes the later ones.
TEST_F(UnitTablesTest, MeasurementAndUnitMatchingRecordsWhatItCannotMatch)
{
    // An entry for the sensor and measurement decides alone. The texts are not looked at, and "qq"
    // is not recorded, as the later count of 79 shows.
    EXPECT_EQ(mUnits.getStandardMeasurementIdAndUnitId(238, 25, "Anything", "qq"), IdPair(48, 2053));
    EXPECT_EQ(mUnits.getStandardMeasurementIdAndUnitId(1, 1, "Temperature", "DegF"), IdPair(4, 1025));
    EXPECT_EQ(mUnits.getStandardMeasurementIdAndUnitId(1, 1, "pH", ""), IdPair(20, 0));
    EXPECT_EQ(mUnits.getStandardMeasurementIdAndUnitId(1, 1, "Temperature", ""), IdPair(-3, -3));
    // The unit string is known and supplies the measurement, so the unknown name is not recorded.
    EXPECT_EQ(mUnits.getStandardMeasurementIdAndUnitId(1, 1, "Gizmo", "mV"), IdPair(3, 769));
    EXPECT_EQ(mUnits.GetMeasurementNameCount(), 72u);
    EXPECT_EQ(mUnits.GetUnitStringCount(), 79u);
    // Now neither text is known, and each is added to its own table with -3.
    EXPECT_EQ(mUnits.getStandardMeasurementIdAndUnitId(1, 1, "Gizmo", "qq"), IdPair(-3, -3));
    EXPECT_EQ(mUnits.GetMeasurementNameCount(), 73u);
    EXPECT_EQ(mUnits.GetUnitStringCount(), 80u);
    EXPECT_EQ(mUnits.getStandardMeasurementAndUnitFromUnitString("qq"), IdPair(-3, -3));
    // The recorded name now matches with -3, so the unit string no longer gives the measurement.
    EXPECT_EQ(mUnits.getStandardMeasurementIdAndUnitId(1, 1, "Gizmo", "mV"), IdPair(-3, 769));
}

TEST_F(UnitTablesTest, UnitFamiliesFollowTheFamilyOrder)
{
    struct Case
    {
        int unit;
        Family family;
    };
    // The family is the unit id without its low byte: 1283 = 5 * 256 + 3 belongs to the family
    // starting at 1280 and returns all of it in ascending order, not just the units from 1283 on.
    // The second number of a pair is the unit's name key, such as 12032 for 1025, or 0 where it
    // has none. Family 6400 and the id -1 give an empty list, while -3 gives itself.
    const Case cases[] = {
        {256, {{256, 12008}, {257, 12014}, {258, 12017}, {260, 12010}, {261, 12012}}},
        {1283, {{1280, 12048}, {1281, 12053}, {1282, 12055}, {1283, 12050}}},
        {1792, {{1792, 0}, {1793, 0}, {1794, 0}}},
        {10497, {{10496, 12063}, {10497, 0}}},
        {255, {{0, 0}}},
        {6400, {}},
        {-1, {}},
        {0, {{0, -1}}},
        {-3, {{-3, 0}}},
        {1026, {{1024, 12027}, {1025, 12032}, {1026, 12030}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mUnits.getUnitFamilyForStandardUnitId(c.unit), c.family) << c.unit;
}

TEST(UnitTablesSingleton, OneInstanceServesEveryThread)
{
    // This instance lasts as long as the process, so whatever the loops record stays in it for
    // later users.
    MeasurementUnitManager* first = MeasurementUnitManager::getInstance();
    MeasurementUnitManager* second = nullptr;
    // Both threads run lookups on the same tables at the same time, and unknown unit strings make
    // them insert as well as read.
    std::thread other([&second] {
        second = MeasurementUnitManager::getInstance();
        for (int i = 0; i < 200; ++i)
            second->getStandardUnitIdFromUnitString("thread unit " + std::to_string(i));
    });
    for (int i = 0; i < 200; ++i)
        first->getStandardMeasurementIdAndUnitId(1, i, "thread name " + std::to_string(i), "");
    // The join must come before the comparison, because the other thread writes second; it also
    // ensures that the last unit string has been looked up.
    other.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getStandardUnitIdFromUnitString("thread unit 199"), -3);
}

} // namespace
