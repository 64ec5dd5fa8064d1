/*
 * Checks video analysis measurements inside a repository: naming after an object, data sets for
 * runs, replay, saving and summaries. VideoAnalysisTest registers a fake camera with the hardware,
 * and Add creates measurements that point to this camera and to one shared object. A run has to be
 * made with Record before a measurement can get a set for it. The saving cases rely on the camera
 * staying registered, because opening looks it up again by its identifier.
 */
#include "../Repository/RunControlFixture.h"

#include "Sources/IAnalysisObjectInfo.h"
#include "Sources/ZDataSummary.h"
#include "Sources/ZVideoAnalysisMeasurement.h"
#include "Strings/QStringHelper.h"

#include <QDomDocument>

using Group = ZData::DataParameter::DataGroup;
using Independent = ZData::IndependentVariableType;

namespace {

// Carries nothing but a name. The tests compare its address to see which object a measurement
// refers to.
class NamedObject : public ZData::IAnalysisObjectInfo
{
public:
    explicit NamedObject(const QString& name) : mName(name) {}
    QString GetName() const override { return mName; }
    QString mName;
};

class VideoAnalysisTest : public RunControlTest
{
protected:
    void SetUp() override
    {
        RunControlTest::SetUp();
        // Saving writes this identifier and opening searches for it, so the camera needs one
        // before it's registered.
        mCamera.mSensorID = NewHardwareID();
        mHardware->AddVideoSensor(&mCamera);
    }
    void TearDown() override
    {
        // The hardware was given a pointer to a member of this object, so it has to let go of it
        // before the test object is destroyed.
        mHardware->RemoveVideoSensor(&mCamera, false);
        RunControlTest::TearDown();
    }
    // Goes through the repository and looks the result up by its token, so the tests work on the
    // object that the repository itself holds.
    ZVideoAnalysisMeasurement* Add(const QString& name, const QString& object = "Ball", int generic = 0)
    {
        const ZDataToken token = mRepository->AddVideoAnalysisMeasurement(
            ZData::GenericMeasurementType::Enum(generic), name, object, Independent::Time, &mCamera, &mObject);
        return dynamic_cast<ZVideoAnalysisMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
    }
    // Starts a run and stops it at once, which leaves a finished run with this number for data
    // sets to attach to.
    void Record(unsigned int number)
    {
        Start(ZData::RecordingMode::Continuous, ZData::MaxTimeValue, number);
        mRepository->StopCollectingRunData();
    }

    OstranaTest::FakeVideoSensor mCamera{"Cam"};
    NamedObject mObject{"Ball"};
};

TEST_F(VideoAnalysisTest, CreatedWithSensorObjectAndQualifiedName)
{
    ZVideoAnalysisMeasurement* m = Add("X position");
    ASSERT_NE(m, nullptr);
    m->SetShortName("x");
    EXPECT_EQ(m->GetVideoSensor(), &mCamera);
    EXPECT_EQ(m->GetAnalysisObjectInfo(), &mObject);
    EXPECT_EQ(m->GetDataSourceNameQualifier(), "Ball");
    EXPECT_TRUE(m->GetShowDataSourceNameQualifier());
    EXPECT_EQ(m->GetQualifiedLongName(), QStringHelper::BuildVideoAnalysisObjectName("X position", "Ball"));
    EXPECT_EQ(m->GetQualifiedShortName(), QStringHelper::BuildVideoAnalysisObjectName("x", "Ball"));
    // The mask decides, not the show flag: with None the bare name comes back although the
    // qualifier is switched on.
    EXPECT_EQ(m->GetQualifiedName(ZData::NamingConventionID::LongName, ZData::NamingQualifierMask::None),
              "X position");
    EXPECT_EQ(m->GetQualifiedName(ZData::NamingConventionID::LongName, ZData::NamingQualifierMask::ChannelQualifier),
              m->GetQualifiedLongName());
}

TEST_F(VideoAnalysisTest, QualifierEventsOnlyOnChange)
{
    ZVideoAnalysisMeasurement* m = Add("X");
    ZData::IVideoAnalysisMeasurement& face = *m;
    int qualifierEvents = 0;
    struct Counter : ZEventHandlerHost
    {
        int* count;
        void On(ZData::IDataSource&) { ++*count; }
    } counter;
    counter.count = &qualifierEvents;
    face.QualifierNameChangedEvent.Subscribe(ZOneArgDelegate<Counter, Counter, ZData::IDataSource&>(&counter, &Counter::On));
    // Add already set "Ball", so setting the same text again must not raise the event.
    face.SetDataSourceNameQualifier("Ball");
    EXPECT_EQ(qualifierEvents, 0);
    face.SetDataSourceNameQualifier("Cart");
    EXPECT_EQ(qualifierEvents, 1);
    EXPECT_EQ(m->GetDataSourceNameQualifier(), "Cart");
}

TEST_F(VideoAnalysisTest, DataSetsPerRunWithStoredOrIntervalTimes)
{
    Record(1);
    Record(2);
    ZVideoAnalysisMeasurement* m = Add("X");
    // The identifier passed in is replaced: the set takes that of run 1, as the assertion below
    // checks.
    ExperimentUID stored = NewID();
    m->CreateDataSet(stored, 1, 0.0);
    ASSERT_EQ(stored, Parameters()->GetUniqueRunGroupID(1));
    EXPECT_FALSE(m->IsStartValueOnInterval(stored));
    ExperimentUID regular;
    // An interval above zero means that times are calculated and not stored with the values. With
    // 0.0, as for run 1, each value brings its own time.
    m->CreateDataSet(regular, 2, 0.05);
    EXPECT_TRUE(m->IsStartValueOnInterval(regular));
    ZData::IDataEdit* edit = m->GetDataEdit(regular);
    ASSERT_NE(edit, nullptr);
    // The time is left empty because it follows from the position: index 0 is at 0 and index 1 at
    // 1 * 0.05 = 0.05.
    EXPECT_EQ(edit->AppendDataValue(ZDataValue(), ZDataValue(3.0)), ZData::DataError::NoError);
    edit->AppendDataValue(ZDataValue(), ZDataValue(4.0));
    ZDataValue time;
    m->GetData(regular)->GetIndependentValueAtIndex(1, time);
    EXPECT_NEAR(time.GetValue(), 0.05, 1e-12);
    EXPECT_NE(m->GetFullReplayDataReadAccess(regular), nullptr);
    EXPECT_EQ(m->GetFullReplayDataReadAccess(NewID()), nullptr);

    ExperimentUID unknown = NewID();
    // Run 9 was never recorded, so no set is made, and the caller's identifier is overwritten with
    // NullSetID to signal the refusal.
    m->CreateDataSet(unknown, 9, 0.0);
    EXPECT_EQ(unknown, ZData::NullSetID);
    EXPECT_EQ(m->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 2u);
    EXPECT_TRUE(mRepository->DoesRunDataSetExist(Group::Run, 2));
}

TEST_F(VideoAnalysisTest, ReplayStopsForADeletedSetAndRestartsForARecoveredOne)
{
    Record(1);
    ZVideoAnalysisMeasurement* m = Add("X");
    ExperimentUID id;
    m->CreateDataSet(id, 1, 0.0);
    m->GetDataEdit(id)->AppendDataValue(ZDataValue(0.5), ZDataValue(1.0));
    mRepository->StartDataReplay(Group::Run, 1);
    EXPECT_TRUE(m->IsReplaying());
    // The repository's replay goes on; just this measurement drops out. Recovering the set
    // therefore brings it back in without another StartDataReplay.
    m->DeleteDataSet(id, true);
    EXPECT_FALSE(m->IsReplaying());
    m->RecoverDataSet(id);
    EXPECT_TRUE(m->IsReplaying());
    mRepository->StopDataReplay();

    // A measurement made during a replay joins it.
    mRepository->StartDataReplay(Group::Run, 1);
    ZVideoAnalysisMeasurement* late = Add("Y");
    // The new measurement knows what is being replayed before it has a set. The value equals the
    // first measurement's set identifier because both sets take the run's.
    EXPECT_EQ(late->GetReplayDataSetID(), id);
    ExperimentUID lateSet;
    late->CreateDataSet(lateSet, 1, 0.0);
    EXPECT_TRUE(late->IsReplaying());
    mRepository->StopDataReplay();
}

TEST_F(VideoAnalysisTest, SaveAndOpenFindTheSensorAgain)
{
    ZVideoAnalysisMeasurement* m = Add("X");
    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    document.appendChild(element);
    m->Save(element);
    EXPECT_EQ(element.attribute("VideoAnalysisObjectName"), "Ball");
    EXPECT_EQ(ExperimentUID(element.attribute("VideoAnalysisSensorEUID")), mCamera.mSensorID);
    EXPECT_EQ(element.attribute("UserBuffStorageType"), "1");

    ZVideoAnalysisMeasurement opened;
    // The camera is found again by its saved identifier. The object is not: its name returns as
    // the qualifier, while the object pointer stays null.
    opened.Open(element);
    EXPECT_EQ(opened.GetVideoSensor(), &mCamera);
    EXPECT_EQ(opened.GetDataSourceNameQualifier(), "Ball");
    EXPECT_EQ(opened.GetIndependentVariableType(), Independent::Time);
    EXPECT_EQ(opened.GetAnalysisObjectInfo(), nullptr);

    m->SetVideoSensor(nullptr);
    QDomElement bare = document.createElement("DataSource");
    m->Save(bare);
    EXPECT_FALSE(bare.hasAttribute("VideoAnalysisSensorEUID"));
    // With no saved type the stored value reads as 0, yet the type in effect is still Numeric. The
    // two getters must not be used in place of each other.
    bare.removeAttribute("UserBuffStorageType");
    ZVideoAnalysisMeasurement noType;
    noType.Open(bare);
    EXPECT_EQ(noType.GetStoredBufferStorageType(), ZData::BufferStorageType::Enum(0));
    EXPECT_EQ(noType.GetBufferStorageType(), ZData::BufferStorageType::Numeric);
}

TEST_F(VideoAnalysisTest, RepositoryReopensTheMeasurementWithItsSets)
{
    Record(1);
    ZVideoAnalysisMeasurement* m = Add("X");
    // Copied now because the pointer is of no use after Reset; the identifier is what finds the
    // reopened measurement.
    const ExperimentUID sourceID = m->GetID();
    ExperimentUID id;
    m->CreateDataSet(id, 1, 0.0);
    QDomDocument document;
    QDomElement section = document.createElement("DataRepository");
    document.appendChild(section);
    mRepository->Save(section);
    mRepository->Reset();
    mRepository->Open(section);
    auto* opened = dynamic_cast<ZVideoAnalysisMeasurement*>(mRepository->FindDataSource(sourceID));
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened->GetDataInfo(id), nullptr);
    EXPECT_EQ(opened->GetVideoSensor(), &mCamera);
}

TEST_F(VideoAnalysisTest, SummariesListObjectsWithVisibleAndHiddenMeasurements)
{
    Add("X");
    ZVideoAnalysisMeasurement* hidden = Add("Y");
    hidden->SetVisible(false);
    ZDataSummaryDefinition request;
    mRepository->GetStockMeasurementGroupDefinition(request);
    ZDataSummary result;
    mRepository->GetDataSummaryList(result, request, DataSummaryFilter::VisibleOnly, ZData::DataSetFilter::NormalSets,
                                    ZData::GenericMeasurementType::Enum(-1), ZData::UnitType::Enum(-1), {});
    const ZDataSummary* category = nullptr;
    // Searches by type, so the test doesn't depend on where the category stands among the others.
    for (int i = 0; i < result.GetChildCount(); ++i)
        if (result.GetChildAtIndex(i)->mType == ZDataSummaryType::VideoAnalysisCategory)
            category = result.GetChildAtIndex(i);
    ASSERT_NE(category, nullptr);
    ASSERT_EQ(category->GetChildCount(), 1);
    const ZDataSummary* object = category->GetChildAtIndex(0);
    EXPECT_EQ(object->GetItemName(), "Ball");
    QStringList names;
    for (int i = 0; i < object->GetChildCount(); ++i) {
        const ZDataSummary* child = object->GetChildAtIndex(i);
        // Builds type number, space and name, then " / " with the name of each entry below it.
        QString text = QString::number(child->mType) + " " + child->GetItemName();
        for (int j = 0; j < child->GetChildCount(); ++j)
            text += " / " + child->GetChildAtIndex(j)->GetItemName();
        names << text;
    }
    // "X" is listed directly. The hidden "Y" sits one level down in a group without a name, which
    // explains the two spaces in "30  / Y".
    EXPECT_EQ(names, QStringList({"11 X", "30  / Y"}));

    ZDataSummaryDefinition cameras;
    // This layout asks for cameras with their sources and has no group for hidden ones, so with
    // VisibleOnly just "X" is listed.
    cameras.AddChildGroup(ZDataSummaryType::VideoSensor)->AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary byCamera;
    mRepository->GetDataSummaryList(byCamera, cameras, DataSummaryFilter::VisibleOnly,
                                    ZData::DataSetFilter::NormalSets, ZData::GenericMeasurementType::Enum(-1),
                                    ZData::UnitType::Enum(-1), {});
    ASSERT_EQ(byCamera.GetChildCount(), 1);
    ASSERT_EQ(byCamera.GetChildAtIndex(0)->GetChildCount(), 1);
    EXPECT_EQ(byCamera.GetChildAtIndex(0)->GetChildAtIndex(0)->GetItemName(), "X");
}

} // namespace
