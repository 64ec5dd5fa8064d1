/*
 * Tests a measurement whose group, storage, data type and run tracking are chosen when the
 * repository creates it. A helper has the repository make and register one, and the tests then
 * create sets in it, write through the edit interface, and check which requests are refused. Two
 * kinds of saving are covered: one measurement written to an element and opened into a fresh
 * object, and a whole repository saved, reset and opened again. Refusals show in the returned
 * identifier or in the number of sets, so both are checked.
 */
#include "../Repository/RunControlFixture.h"

#include "DataSets/IDataEdit.h"
#include "Sources/ZConfigurableMeasurement.h"

#include <QDomDocument>

using Group = ZData::DataParameter::DataGroup;
using Storage = ZData::BufferStorageType;
using Independent = ZData::IndependentVariableType;

namespace {

class ConfigurableTest : public RunControlTest
{
protected:
    // The data type follows from the storage: String storage gets Text, any other gets Numeric.
    // The object is looked up again by its identifier, and the result is null if the repository
    // does not find it or it is of another class. The repository holds the object; the tests do
    // not delete it.
    ZConfigurableMeasurement* Make(Group::Enum group, Storage::Enum storage, bool single, bool trackRuns = false,
                                   bool save = true)
    {
        const ZDataToken token = mRepository->AddConfigurableMeasurement(
            "Config", ZData::GenericMeasurementType::Enum(3), group, storage,
            storage == Storage::String ? ZData::DataType::Text : ZData::DataType::Numeric, Independent::Enum(2),
            Independent::Enum(2), single, trackRuns, ZData::RunTrackingMode::None, save);
        return dynamic_cast<ZConfigurableMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
    }
    // The returned element is a handle to the same node that Save filled, so the caller sees all
    // that was written.
    QDomElement SaveOne(ZConfigurableMeasurement* measurement)
    {
        QDomElement element = mDocument.createElement("DataSource");
        mDocument.appendChild(element);
        measurement->Save(element);
        return element;
    }
    static QString NameOf(ZConfigurableMeasurement* m, const ExperimentUID& id)
    {
        return m->GetDataInfo(id) ? m->GetDataInfo(id)->GetName() : QString("none");
    }
    QDomDocument mDocument;
};

TEST_F(ConfigurableTest, RepositoryMakesAndRegistersItWithItsConfiguration)
{
    ZConfigurableMeasurement* m = Make(Group::Enum(2), Storage::Numeric, false, true, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetLongName(), "Config");
    EXPECT_EQ(m->GetDataSourceType(), ZData::DataSourceType::ConfigurableMeasurement);
    EXPECT_EQ(m->GetDataGroup(), Group::Enum(2));
    EXPECT_EQ(m->GetGenericMeasurementType(), 3);
    EXPECT_TRUE(m->DataSetsTrackRuns());
    EXPECT_FALSE(m->GetSaveFlag());
    EXPECT_TRUE(m->IsUserDefined());
    EXPECT_EQ(m->GetIndependentVariableType(), Independent::Enum(2));
}

// The first set takes the given number 3, which also replaces %1 in its name. Further requests are
// refused, predictions included, and the count stays at one. A non-null identifier is no proof of
// a set: the overload without a name hands one out even when it refuses.
TEST_F(ConfigurableTest, SingleDataSetModeMakesOneSetOnly)
{
    ZConfigurableMeasurement* m = Make(Group::Enum(2), Storage::Numeric, true);
    ExperimentUID id = ZData::NullSetID;
    m->CreateDataSet(id, "Trial %1", 3);
    ASSERT_NE(id, ZData::NullSetID);
    EXPECT_EQ(NameOf(m, id), "Trial 3");
    EXPECT_EQ(m->GetDataInfo(id)->GetDataGroupNumber(), 3u);
    EXPECT_FALSE(m->HoldsRecordedDataSets());

    ExperimentUID second = ZData::NullSetID;
    m->CreateDataSet(second, "Trial %1", 4);
    EXPECT_EQ(second, ZData::NullSetID);
    ExperimentUID third = ZData::NullSetID;
    m->CreateDataSet(third);
    EXPECT_NE(third, ZData::NullSetID);  // the identifier is made before the set is refused
    EXPECT_EQ(m->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 1u);
    ExperimentUID prediction = ZData::NullSetID;
    m->CreatePredictionDataSet(prediction, "P", 1, Independent::Enum(2));
    EXPECT_EQ(m->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 1u);
}

// Starting and stopping the collection first gives the repository a run 1. A set by run number
// needs the Run group, no run tracking and a known run; otherwise the identifier is set to null.
// It is filled with a new identifier beforehand, so that a reset can be told from a value left
// alone. On success the set bears the identifier of the run itself.
TEST_F(ConfigurableTest, SetsByRunNumberOnlyForUntrackedRunMeasurementsAndKnownRuns)
{
    Start();
    mRepository->StopCollectingRunData();
    ZConfigurableMeasurement* byGroup = Make(Group::Enum(2), Storage::Numeric, false);
    ExperimentUID id = NewID();
    byGroup->CreateDataSet(id, 1);
    EXPECT_EQ(id, ZData::NullSetID);

    ZConfigurableMeasurement* tracking = Make(Group::Run, Storage::Numeric, false, true);
    id = NewID();
    tracking->CreateDataSet(id, 1);
    EXPECT_EQ(id, ZData::NullSetID);

    ZConfigurableMeasurement* m = Make(Group::Run, Storage::Numeric, false);
    m->CreateDataSet(id, 5);
    EXPECT_EQ(id, ZData::NullSetID);
    m->CreateDataSet(id, 1);
    EXPECT_EQ(id, Parameters()->GetUniqueRunGroupID(1));
    ASSERT_NE(m->GetDataInfo(id), nullptr);
    EXPECT_EQ(m->GetDataInfo(id)->GetDataGroupNumber(), 1u);
}

TEST_F(ConfigurableTest, ValuesAreWrittenThroughTheEditInterface)
{
    ZConfigurableMeasurement* m = Make(Group::Enum(2), Storage::String, false);
    ExperimentUID id = ZData::NullSetID;
    m->CreateDataSet(id);
    EXPECT_EQ(m->GetDataEdit(NewID()), nullptr);
    ZData::IDataEdit* edit = m->GetDataEdit(id);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->AppendDataValue(ZDataValue(0.0), ZStringValue(QString("red"))), ZData::DataError::NoError);
    EXPECT_EQ(edit->AppendDataValue(ZDataValue(1.0), ZStringValue(QString("blue"))), ZData::DataError::NoError);
    ZStringValue text;
    ASSERT_EQ(m->GetData(id)->GetDataAtIndex(1, text), ZData::DataError::NoError);
    EXPECT_EQ(text.GetText(), "blue");

    // Deleted with true, the set can no longer be found but can still be recovered under the same
    // identifier.
    m->DeleteDataSet(id, true);
    EXPECT_EQ(m->GetDataInfo(id), nullptr);
    m->RecoverDataSet(id);
    EXPECT_NE(m->GetDataInfo(id), nullptr);
}

// The single-set mode is worked out from the number of sets found: both measurements are made with
// it off, yet the one saved with a single set opens with it on. The save flag is likewise on after
// opening, though it was off in the saved object. Storage and data type must match those of the
// saved sets.
TEST_F(ConfigurableTest, OpeningTakesTheConfigurationFromTheSets)
{
    struct Case
    {
        Storage::Enum storage;
        int sets;
        ZData::DataType::Enum type;
        bool single;
    };
    for (const Case& c : {Case{Storage::String, 1, ZData::DataType::Text, true},
                          Case{Storage::Numeric, 2, ZData::DataType::Numeric, false}}) {
        ZConfigurableMeasurement* m = Make(Group::Enum(2), c.storage, false, false, false);
        for (int i = 0; i < c.sets; ++i) {
            ExperimentUID id = ZData::NullSetID;
            m->CreateDataSet(id, "Set %1", unsigned(i + 1));
        }
        QDomElement element = SaveOne(m);
        ZConfigurableMeasurement opened;
        EXPECT_FALSE(opened.GetSaveFlag());
        EXPECT_EQ(opened.GetDataGroup(), Group::Enum(4095));
        opened.Open(element);
        EXPECT_TRUE(opened.GetSaveFlag());
        EXPECT_EQ(opened.GetBufferStorageType(), c.storage);
        EXPECT_EQ(opened.GetDataType(), c.type);
        EXPECT_EQ(opened.IsSingleDataSet(), c.single);
        EXPECT_EQ(opened.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), unsigned(c.sets));
        EXPECT_EQ(opened.GetIndependentVariableType(), Independent::Enum(2));
        EXPECT_FALSE(opened.DataSetsTrackRuns());
    }
}

// Opened without sets the storage type is 0: new sets still get a numeric storage.
TEST_F(ConfigurableTest, AnUnknownStorageTypeMakesNumericSets)
{
    ZConfigurableMeasurement opened;
    QDomElement element = mDocument.createElement("DataSource");
    opened.Open(element);
    EXPECT_EQ(opened.GetBufferStorageType(), Storage::Enum(0));
    ExperimentUID id = ZData::NullSetID;
    opened.CreateDataSet(id);
    ZData::IDataEdit* edit = opened.GetDataEdit(id);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->AppendDataValue(ZDataValue(0.0), ZDataValue(1.5)), ZData::DataError::NoError);
    ZDataValue value;
    ASSERT_EQ(opened.GetData(id)->GetDataAtIndex(0, value), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 1.5);
}

// The identifiers are copied before the reset and the kept measurement is looked up afresh, as the
// old pointers must not be used once the repository has been emptied. The set is found again under
// its old identifier, so identifiers survive saving.
TEST_F(ConfigurableTest, TheRepositorySavesOnlyFlaggedOnesAndOpensThem)
{
    ZConfigurableMeasurement* hidden = Make(Group::Enum(2), Storage::Numeric, false, false, false);
    ZConfigurableMeasurement* kept = Make(Group::Enum(2), Storage::Numeric, false);
    ExperimentUID id = ZData::NullSetID;
    kept->CreateDataSet(id, "Set", 1);
    const ExperimentUID hiddenID = hidden->GetID();
    const ExperimentUID keptID = kept->GetID();
    QDomElement section = mDocument.createElement("DataRepository");
    mDocument.appendChild(section);
    mRepository->Save(section);
    mRepository->Reset();
    mRepository->Open(section);
    EXPECT_EQ(mRepository->FindDataSource(hiddenID), nullptr);
    auto* opened = dynamic_cast<ZConfigurableMeasurement*>(mRepository->FindDataSource(keptID));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(NameOf(opened, id), "Set");
}

} // namespace
