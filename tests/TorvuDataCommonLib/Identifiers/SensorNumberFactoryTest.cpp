/*
 * Exercises the factory that numbers sensors sharing a base name and records the full names in
 * use. The singleton keeps a map from base name to numbers and a separate list of names.
 * GetNextNumber and DeleteNumber change both, while Open replaces only the map, so the two can
 * differ.
 */
#include <gtest/gtest.h>

#include <QDomDocument>

#include "Identifiers/SensorNumberFactory.h"

namespace {

// The factory and its containers outlive each test. Resetting before and after keeps numbers from
// one test out of the next, and out of other tests in the same program.
class SensorNumberFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override { f->Reset(); }
    void TearDown() override { f->Reset(); }

    SensorNumberFactory* f = SensorNumberFactory::Instance();
};

} // namespace

TEST_F(SensorNumberFactoryTest, TrimsBaseNameAndNumbersFromOne)
{
    EXPECT_EQ(f->GetNextNumber("Force "), 1);
    EXPECT_EQ(f->GetNextNumber("Force "), 2);
    // The first sensor gets the bare name and only later ones a number, so 1 never shows in the
    // name.
    EXPECT_EQ(SensorNumberFactory::mSensorNameList, QStringList({"Force", "Force 2"}));
    EXPECT_TRUE(f->SensorNameUsed("Force 2"));
    // The lookup does not trim as GetNextNumber does, so the trailing space makes this a different
    // name.
    EXPECT_FALSE(f->SensorNameUsed("Force "));
    EXPECT_EQ(SensorNumberFactory::mSensorMap.value("Force"), QList<int>({1, 2}));
}

TEST_F(SensorNumberFactoryTest, FindFreeNumberGivesSmallestGap)
{
    struct Case { QList<int> inUse; int expected; };
    const Case cases[] = {
        {{}, 1}, {{1, 2, 4}, 3}, {{2, 3}, 1}, {{1, 2, 3}, 4}, {{4, 1, 2}, 3},
    };
    for (const Case& c : cases) {
        // Writes the map directly, leaving the name list alone. The order of the numbers must not
        // matter: {4, 1, 2} gives 3.
        SensorNumberFactory::mSensorMap["Temp"] = c.inUse;
        EXPECT_EQ(f->FindFreeNumber("Temp"), c.expected) << c.inUse.size();
    }
}

TEST_F(SensorNumberFactoryTest, NextNumberFillsGapLeftByDelete)
{
    f->GetNextNumber("pH");
    f->GetNextNumber("pH");
    f->GetNextNumber("pH");
    EXPECT_TRUE(f->DeleteNumber("pH", 2));
    EXPECT_FALSE(f->SensorNameUsed("pH 2"));
    EXPECT_EQ(f->GetNextNumber("pH"), 2);
    EXPECT_TRUE(f->SensorNameUsed("pH 2"));
}

TEST_F(SensorNumberFactoryTest, DeleteNumberCases)
{
    f->GetNextNumber("Light");
    f->GetNextNumber("Light");
    // 0 counts as 1.
    EXPECT_TRUE(f->DeleteNumber("Light", 0));
    // The bare name is the one for number 1, so deleting 0 frees it and leaves {2}.
    EXPECT_FALSE(f->SensorNameUsed("Light"));
    // Not in use: nothing changes.
    EXPECT_FALSE(f->DeleteNumber("Light", 5));
    EXPECT_FALSE(f->DeleteNumber("Unknown", 1));
    EXPECT_EQ(SensorNumberFactory::mSensorMap.value("Light"), QList<int>({2}));
    // Full name already gone: number removed, but false.
    f->RemoveSensorName("Light 2");
    EXPECT_FALSE(f->DeleteNumber("Light", 2));
    // The base name stays as a key with an empty list, which is the case Save has to skip.
    EXPECT_TRUE(SensorNumberFactory::mSensorMap.contains("Light"));
    EXPECT_TRUE(SensorNumberFactory::mSensorMap.value("Light").isEmpty());
}

TEST_F(SensorNumberFactoryTest, AddAndRemoveNames)
{
    f->AddSensorName("Motion");
    f->AddSensorName("Motion");
    EXPECT_EQ(SensorNumberFactory::mSensorNameList, QStringList({"Motion"}));
    // Removing a name that is not there must do nothing.
    f->RemoveSensorName("Absent");
    f->RemoveSensorName("Motion");
    EXPECT_TRUE(SensorNumberFactory::mSensorNameList.isEmpty());
}

TEST_F(SensorNumberFactoryTest, SaveSkipsEmptyNamesAndOpenReadsTheRestBack)
{
    f->GetNextNumber("Voltage");
    f->GetNextNumber("Acceleration");
    f->GetNextNumber("Acceleration");
    f->GetNextNumber("Force");
    f->DeleteNumber("Force", 1); // "Force" stays with an empty list, between the others

    QDomDocument doc;
    QDomElement parent = doc.createElement("Hardware");
    doc.appendChild(parent);
    f->Save(parent);

    // An indent of -1 writes no whitespace, so the whole text can be compared. The names come out
    // in key order, not in the order they were added.
    EXPECT_EQ(doc.toString(-1),
              "<Hardware><SensorName value=\"Acceleration\"><sensor index=\"1\"/><sensor index=\"2\"/>"
              "</SensorName><SensorName value=\"Voltage\"><sensor index=\"1\"/></SensorName></Hardware>");

    f->Reset();
    f->AddSensorName("Kept");
    SensorNumberFactory::mSensorMap["Stale"] = {7};
    f->Open(parent);
    // Stale is gone because Open replaces the map as a whole. It neither clears the name list nor
    // adds the names it reads, so only Kept remains there.
    EXPECT_EQ(SensorNumberFactory::mSensorMap.keys(), QStringList({"Acceleration", "Voltage"}));
    EXPECT_EQ(SensorNumberFactory::mSensorMap.value("Acceleration"), QList<int>({1, 2}));
    EXPECT_EQ(SensorNumberFactory::mSensorMap.value("Voltage"), QList<int>({1}));
    EXPECT_EQ(SensorNumberFactory::mSensorNameList, QStringList({"Kept"}));
}

TEST_F(SensorNumberFactoryTest, OpenReadsBadIndexAsZeroAndLaterListWins)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<H><SensorName value=\"A\"><sensor index=\"x\"/><other index=\"5\"/><sensor index=\"3\"/></SensorName>"
        "<Skip value=\"B\"/>"
        "<SensorName value=\"A\"><sensor index=\"2\"/></SensorName></H>")));
    QDomElement parent = doc.documentElement();
    f->Open(parent);
    EXPECT_EQ(SensorNumberFactory::mSensorMap.keys(), QStringList({"A"}));
    // The second list for A replaces the first, {0, 3}, and is not joined to it.
    EXPECT_EQ(SensorNumberFactory::mSensorMap.value("A"), QList<int>({2}));

    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<H><SensorName value=\"A\"><sensor index=\"x\"/><other index=\"5\"/><sensor index=\"3\"/></SensorName></H>")));
    // setContent builds a new tree, so the root has to be fetched again; the old element still
    // refers to the previous one.
    parent = doc.documentElement();
    f->Open(parent);
    EXPECT_EQ(SensorNumberFactory::mSensorMap.value("A"), QList<int>({0, 3}));
}
