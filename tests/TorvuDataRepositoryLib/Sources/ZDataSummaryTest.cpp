/*
 * Exercises a summary tree whose nodes carry a type, a text and a payload pointer. The first tests
 * fix which types and positions AddChildGroup and InsertChildGroup accept, how children are found
 * again and how the text passes down. The later ones hang payloads on the nodes and read them back
 * through the typed accessors, GetItemName and toString. Small fakes supply the names those calls
 * return; they live on each test's stack and outlast no test.
 */
#include "TestDataSource.h"

#include "FakeHardware.h"

#include "DataSets/IDataInfo.h"
#include "Sources/IAnalysisObjectInfo.h"
#include "Sources/ZDataSummary.h"
#include "StubDataInfo.h"
#include "Zelka/ISensor.h"
#include "Zelka/IVideoSensor.h"

#include <gtest/gtest.h>

namespace {

using namespace ZDataSummaryType;

// Only the name varies between instances; group, number and preview state are fixed because no
// test here depends on them.
class NamedSet : public StubDataInfo
{
public:
    explicit NamedSet(const QString& name) : mName(name) {}
    QString GetName() const override { return mName; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return ZData::DataParameter::DataGroup::Run; }
    unsigned int GetDataGroupNumber() const override { return 1; }
    bool IsCollectingPreviewData() const override { return false; }
    QString mName;
};

class NamedSensor : public OstranaTest::FakeSensor
{
public:
    NamedSensor() : FakeSensor("Motion") {}
};


class NamedObject : public ZData::IAnalysisObjectInfo
{
public:
    QString GetName() const override { return "Ball"; }
};

TEST(ZDataSummaryTest, TypeBoundsOfConstructorsAndAddChildGroup)
{
    EXPECT_EQ(ZDataSummaryDefinition().mType, Root);
    // Root comes from the default constructor alone. Asking for it by name gives Invalid, just as
    // the out-of-range values 31 and -1 do.
    EXPECT_EQ(ZDataSummaryDefinition(Root).mType, Invalid);
    EXPECT_EQ(ZDataSummaryDefinition(Enum(31)).mType, Invalid);
    EXPECT_EQ(ZDataSummary(Enum(-1)).mType, Invalid);
    EXPECT_EQ(ZDataSummary().mType, Root);

    ZDataSummaryDefinition root;
    // A refused type returns nullptr and leaves the child count at 0, so callers have to check the
    // result before using it.
    for (int type : {0, 1, 31, -5})
        EXPECT_EQ(root.AddChildGroup(Enum(type)), nullptr) << type;
    EXPECT_EQ(root.GetChildCount(), 0);
    ASSERT_NE(root.AddChildGroup(Sensor), nullptr);
    ASSERT_NE(root.AddChildGroup(HiddenSources), nullptr);
    // The refused calls left no gaps: the two accepted children sit at 0 and 1, and an index on
    // either side of them gives nullptr.
    EXPECT_EQ(root.GetChildAtIndex(1)->mType, HiddenSources);
    EXPECT_EQ(root.GetChildAtIndex(2), nullptr);
    EXPECT_EQ(root.GetChildAtIndex(-1), nullptr);

    EXPECT_TRUE(IsSensorType(VideoSensor));
    EXPECT_FALSE(IsSensorType(AnalysisObject));
    EXPECT_TRUE(IsCategoryType(IndexCategory));
    EXPECT_TRUE(IsCategoryType(HiddenSources));
    EXPECT_FALSE(IsCategoryType(DataParameterReference));
    EXPECT_TRUE(IsDataParamRefType(DataParameterReference));
}

TEST(ZDataSummaryTest, InsertOnlyBeforeAnExistingChild)
{
    ZDataSummary root;
    // Inserting needs a child already at that index, so an empty root refuses even 0. Appending is
    // left to AddChildGroup.
    EXPECT_EQ(root.InsertChildGroup(0, DataSource), nullptr);
    root.AddChildGroup(DataSet);
    root.AddChildGroup(DataSet);
    // With two children the usable indexes are 0 and 1, and 2 would be an append. The type is
    // checked as well: 40 fails although index 0 exists.
    EXPECT_EQ(root.InsertChildGroup(2, DataSource), nullptr);
    EXPECT_EQ(root.InsertChildGroup(-1, DataSource), nullptr);
    EXPECT_EQ(root.InsertChildGroup(0, Enum(40)), nullptr);
    ZDataSummary* first = root.InsertChildGroup(0, DataSource);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(root.GetChildAtIndex(0), first);
    EXPECT_EQ(root.GetChildCount(), 3);
}

TEST(ZDataSummaryTest, ChildIndexOfTypeIsTheLastMatch)
{
    ZDataSummaryDefinition root;
    root.AddChildGroup(DataSource);
    root.AddChildGroup(DataSet);
    root.AddChildGroup(DataSource);
    // Sources sit at 0 and 2 and the later one wins. A type without a child gives -1.
    EXPECT_EQ(root.GetChildIndexOfSummaryType(DataSource), 2);
    EXPECT_EQ(root.GetChildIndexOfSummaryType(DataSet), 1);
    EXPECT_EQ(root.GetChildIndexOfSummaryType(VideoSensor), -1);
    // Clear drops the children but keeps the node's own type.
    root.Clear();
    EXPECT_EQ(root.mType, Root);
    EXPECT_EQ(root.GetChildCount(), 0);
}

TEST(ZDataSummaryTest, ChildrenInheritTheText)
{
    ZDataSummary root;
    root.mText = "cm";
    ZDataSummary* child = root.AddChildGroup(DataSource);
    // The text is handed down at creation, from root to child and from child to grandchild, and to
    // inserted nodes as well as appended ones.
    EXPECT_EQ(child->mText, "cm");
    EXPECT_EQ(child->AddChildGroup(DataSet)->mText, "cm");
    EXPECT_EQ(root.InsertChildGroup(0, Sensor)->mText, "cm");
}

TEST(ZDataSummaryTest, ToStringIndentsOneSpacePerLevel)
{
    TestDataSource a;
    a.SetLongName("A");
    TestDataSource b;
    b.SetLongName("B");
    NamedSet x("x");
    ZDataSummary root;
    ZDataSummary* first = root.AddChildGroup(DataSource);
    // The cast stores the address of the interface part, which can differ from that of the whole
    // object when a class has several bases.
    first->mPayload = static_cast<ZData::IDataSource*>(&a);
    first->AddChildGroup(DataSet)->mPayload = static_cast<ZData::IDataInfo*>(&x);
    root.AddChildGroup(DataSource)->mPayload = static_cast<ZData::IDataSource*>(&b);
    // The root prints no line of its own, so its children start without an indent and only the set
    // below A gets a space.
    EXPECT_EQ(root.toString(), "A\n x\nB\n");
}

TEST(ZDataSummaryTest, AccessorsAndNamesFollowTheNodeType)
{
    NamedSensor sensor;
    OstranaTest::FakeVideoSensor camera("Camera");
    NamedObject object;
    NamedSet set("Run 1");
    ZDataSummary root;
    ZDataSummary* sensorNode = root.AddChildGroup(Sensor);
    sensorNode->mPayload = static_cast<Zelka::ISensor*>(&sensor);
    // The same sensor hangs below two node types. GetSensor returns it for both, but only the
    // Sensor node takes its item name from it.
    ZDataSummary* otherSensorNode = root.AddChildGroup(NonExpansionPortSensors);
    otherSensorNode->mPayload = static_cast<Zelka::ISensor*>(&sensor);
    ZDataSummary* cameraNode = root.AddChildGroup(VideoSensor);
    cameraNode->mPayload = static_cast<Zelka::IVideoSensor*>(&camera);
    ZDataSummary* objectNode = root.AddChildGroup(AnalysisObject);
    objectNode->mPayload = static_cast<ZData::IAnalysisObjectInfo*>(&object);
    ZDataSummary* setNode = root.AddChildGroup(DataSet);
    setNode->mPayload = static_cast<ZData::IDataInfo*>(&set);

    EXPECT_EQ(sensorNode->GetSensor(), &sensor);
    EXPECT_EQ(sensorNode->GetItemName(), "Motion");
    EXPECT_EQ(otherSensorNode->GetSensor(), &sensor);
    EXPECT_EQ(otherSensorNode->GetItemName(), "");
    // A camera is no sensor: the sensor accessor never hands it out as one.
    EXPECT_EQ(cameraNode->GetSensor(), nullptr);
    EXPECT_EQ(cameraNode->GetVideoSensor(), &camera);
    EXPECT_EQ(cameraNode->GetItemName(), "Camera");
    EXPECT_EQ(objectNode->GetItemName(), "Ball");
    EXPECT_EQ(setNode->GetItemName(), "Run 1");
    // An accessor that does not fit the node's type returns nullptr instead of reading the payload
    // as something else.
    EXPECT_EQ(setNode->GetDataSource(), nullptr);
    EXPECT_EQ(setNode->GetDataInfo(), &set);
    EXPECT_EQ(setNode->GetCategory(), nullptr);
}

TEST(ZDataSummaryTest, CategoryAndParameterPayloadsBelongToTheirNodes)
{
    ZDataSummary root;
    ZDataSummary* clock = root.AddChildGroup(ClockCategory);
    // These records are made with new and handed over to the node, unlike the sensors, sources and
    // sets above, which stay the property of the test.
    clock->mPayload = new ZDataSummaryCategoryInfo{"!Clock", nullptr};
    ZDataSummary* index = root.AddChildGroup(IndexCategory);
    index->mPayload = new ZDataSummaryCategoryInfo{"!Index!", clock};
    ZDataSummary* parameter = root.AddChildGroup(DataParameterReference);
    parameter->mPayload = new ZDataSummaryParameterReference{"Mass", 2048, ExperimentUID(QUuid::createUuid())};
    EXPECT_EQ(clock->GetItemName(), "!Clock");
    // The record holds "!Index!", yet the item name is empty: a clock category shows its name and
    // an index category does not.
    EXPECT_EQ(index->GetItemName(), "");
    EXPECT_EQ(index->GetCategory()->mLinkedNode, clock);
    EXPECT_EQ(parameter->GetDataParameterReference()->mDataGroup, 2048);
    EXPECT_EQ(parameter->GetCategory(), nullptr);
    // A category node that has not been given a record yet answers with an empty name.
    EXPECT_EQ(root.AddChildGroup(ClockCategory)->GetItemName(), "");
    // The sanitizer's leak check shows that the records go with the tree.
}

} // namespace
