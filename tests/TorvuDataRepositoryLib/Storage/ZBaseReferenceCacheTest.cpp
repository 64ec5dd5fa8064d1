/*
 * Checks two storages whose records hold run or trial numbers and whose reads follow such a number
 * to a value kept elsewhere, in the parameter manager or in a run's data set. The fixture adds
 * trials, runs and parameters; each test then appends references and reads, writes, edits, clones
 * or saves them. Tests that write through a reference look for the result in the manager, while
 * GetReferenceIndex shows the record itself. The answer codes matter as much as the values, since
 * they tell a gap, a missing run and a bad index apart.
 */
#include "StagingFolder.h"

#include "FakeDataMeasurementRepository.h"
#include "Parameters/ParameterManagerFixture.h"
#include "Storage/ZParameterReferenceCache.h"
#include "Storage/ZRunReferenceCache.h"

#include <memory>

using ZData::DataError;
using ZData::DataParameterCacheType;

namespace {

// Bit 0x200 is what turns a number into a reference to a run. Read back, the word is 0x201,
// because a stored number also carries bit 0x1.
ZDataValue RunRef(double number)
{
    return ZDataValue(0x200u, number);
}
// With 0x1000 beside 0x200 the number names a trial, and the reference leads to that trial's
// preset value instead of a run's value.
ZDataValue PresetRef(double trial)
{
    return ZDataValue(0x1200u, trial);
}

// The built parameter manager with one trial of two runs, a run parameter and
// a trial parameter, over a fresh staging folder.
class GroupReferenceTest : public ParameterManagerTest, public StagingFolder
{
protected:
    // Trials come before runs because AddRun takes the trial's UID. Both runs belong to trial 1;
    // trial 2 has none, so the tests reach it only by a preset reference.
    void SetUp() override
    {
        ParameterManagerTest::SetUp();
        mTrial = AddTrial(1);
        mRun1 = AddRun(1, mTrial);
        mRun2 = AddRun(2, mTrial);
        mTrial2 = AddTrial(2);
        ASSERT_EQ(mManager->AddRunParameter(mRunParameter, QStringLiteral("Mass"),
                                            ZData::DataParameter::Attribute::Enum(0)),
                  0);
        ASSERT_EQ(mManager->AddTrialParameter(mTrialParameter, QStringLiteral("Angle"),
                                              ZData::DataParameter::Attribute::Enum(0)),
                  0);
    }
    // A failing ASSERT leaves only this helper, so the calling test goes on and fails again at its
    // own checks.
    void SetRunValue(unsigned run, const QVariant& value)
    {
        QVariant v = value;
        ASSERT_EQ(mManager->SetRunParameterValue(run, mRunParameter, v), 0);
    }

    ExperimentUID mTrial, mTrial2, mRun1, mRun2;
    const ExperimentUID mRunParameter = QUuid::createUuid();
    const ExperimentUID mTrialParameter = QUuid::createUuid();
};

} // namespace

TEST_F(GroupReferenceTest, ParameterValuesAreReadThroughTheRecords)
{
    SetRunValue(2, 7.5);
    SetRunValue(1, QStringLiteral("abc"));
    ZParameterReferenceCache cache(mRunParameter, ZData::DataSourceType::RunParameterMeasurement,
                                   DataParameterCacheType::NumericValues);
    ASSERT_TRUE(cache.IsMapped()) << "mapped by its constructor";
    EXPECT_EQ(cache.GetEpsilon(), 1e-9);
    // Index 0 leads to run 2 (7.5). Index 1 is a gap: its number equals a run number, but without
    // the reference bit. Index 2 leads to run 1 ("abc"), and index 3 to a run the fixture did not
    // add.
    for (const ZDataValue& r : {RunRef(2), ZDataValue(2.0), RunRef(1), RunRef(9)})
        ASSERT_EQ(cache.AddData(r), DataError::NoError);

    ZDataValue v;
    EXPECT_EQ(cache.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 7.5);
    EXPECT_EQ(cache.GetDataAtIndex(1, v), DataError::UndefinedResult) << "no reference";
    // The value still held 7.5 from the read before, so this shows that a failed read clears its
    // output.
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(cache.GetDataAtIndex(2, v), DataError::NoError) << "a text that is no number";
    EXPECT_TRUE(v.IsEmpty());
    ZStringValue t;
    EXPECT_EQ(cache.GetDataAtIndex(2, t), DataError::NoError);
    EXPECT_EQ(t.GetText(), "abc");
    EXPECT_EQ(cache.GetDataAtIndex(3, v), DataError::UndefinedResult) << "no run 9";
    EXPECT_EQ(cache.GetDataAtIndex(4, v), DataError::InvalidIndex);

    // From index 0 the range fills 7.5 and ends at the gap with ValueNotFound, where a single read
    // of the gap answers UndefinedResult. From index 2 the text gives an empty value, and the
    // missing run 9 then decides the code.
    QVector<ZDataValue> range;
    unsigned count = 4;
    EXPECT_EQ(cache.GetDataRangeAtIndex(0, count, range), DataError::ValueNotFound) << "ends at the gap";
    EXPECT_EQ(range[0].GetNumber(), 7.5);
    count = 2;
    EXPECT_EQ(cache.GetDataRangeAtIndex(2, count, range), DataError::UndefinedResult);
    EXPECT_TRUE(range[0].IsEmpty());
}

// With NumericStoredReads a single read returns the record, run number 1 with word 0x201, and not
// the parameter's 3.0.
TEST_F(GroupReferenceTest, StoredReadsAnswerTheRecord)
{
    SetRunValue(1, 3.0);
    ZParameterReferenceCache cache(mRunParameter, ZData::DataSourceType::RunParameterCalculation,
                                   DataParameterCacheType::NumericStoredReads);
    cache.AddData(RunRef(1));
    ZDataValue v;
    EXPECT_EQ(cache.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetState(), 0x201u);
    EXPECT_EQ(v.GetNumber(), 1.0);
    QVector<ZDataValue> range;
    unsigned count = 1;
    EXPECT_EQ(cache.GetDataRangeAtIndex(0, count, range), DataError::NoError);
    EXPECT_EQ(range[0].GetNumber(), 3.0) << "ranges still follow the reference";
}

TEST_F(GroupReferenceTest, PresetReferencesReadTheTrialsPresetValue)
{
    ZParameterReferenceCache cache(mTrialParameter, ZData::DataSourceType::TrialParameterMeasurement,
                                   DataParameterCacheType::NumericValues);
    cache.AddData(PresetRef(2));
    // Starting from 1.0 shows that the read empties the value when the trial has no preset, though
    // it answers NoError.
    ZDataValue v(1.0);
    EXPECT_EQ(cache.GetDataAtIndex(0, v), DataError::NoError) << "nothing preset yet";
    EXPECT_TRUE(v.IsEmpty());
    // The write goes to the parameter value of trial 2, the trial the record names, which the
    // manager then confirms under that trial's UID.
    EXPECT_EQ(cache.ModifyDataAtIndex(0, ZDataValue(45.0)), DataError::NoError);
    QVariant preset;
    EXPECT_EQ(mManager->RetrieveDataParameterValue(mTrialParameter, mTrial2, preset), 0);
    EXPECT_EQ(preset.toDouble(), 45.0);
    EXPECT_EQ(cache.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 45.0);
    ZStringValue t;
    EXPECT_EQ(cache.ModifyDataAtIndex(0, ZStringValue(QStringLiteral("60"))), DataError::NoError);
    EXPECT_EQ(cache.GetDataAtIndex(0, t), DataError::NoError);
    EXPECT_EQ(t.GetText(), "60");
}

TEST_F(GroupReferenceTest, WritingThroughAReferenceSetsTheParameter)
{
    ZParameterReferenceCache cache(mRunParameter, ZData::DataSourceType::RunParameterCalculation,
                                   DataParameterCacheType::NumericValues);
    for (const ZDataValue& r : {RunRef(1), ZDataValue(0.0), RunRef(2)})
        cache.AddData(r);
    EXPECT_EQ(cache.ModifyDataAtIndex(0, ZDataValue(3.5)), DataError::NoError);
    EXPECT_EQ(RunValue(1, mRunParameter).toDouble(), 3.5);
    ZDataValue record;
    EXPECT_EQ(cache.GetReferenceIndex(0, record), DataError::NoError);
    EXPECT_EQ(record.GetNumber(), 1.0) << "the record stays";
    // Index 1 holds a plain 0.0, so there is no run to write to and the single write fails.
    EXPECT_EQ(cache.ModifyDataAtIndex(1, ZDataValue(1.0)), DataError::UndefinedResult);

    // Two texts serve three records: "8" goes to run 1, the gap uses up no text, and "9" reaches
    // run 2. If the gap took one, run 2 would keep its old value.
    QVector<ZStringValue> texts{ZStringValue(QStringLiteral("8")), ZStringValue(QStringLiteral("9"))};
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(0, texts), DataError::NoError);
    EXPECT_EQ(RunValue(1, mRunParameter).toString(), "8");
    EXPECT_EQ(RunValue(2, mRunParameter).toString(), "9") << "the gap was skipped";
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(3, texts), DataError::InvalidOperation);
}

TEST_F(GroupReferenceTest, TextRecordCachesTakeNumbersIntoTheRecord)
{
    ZParameterReferenceCache cache(mRunParameter, ZData::DataSourceType::RunParameterMeasurement,
                                   DataParameterCacheType::TextRecords);
    EXPECT_TRUE(cache.IsTextStorage());
    cache.AddData(RunRef(1));
    // In a TextRecords cache a number replaces the record, so index 0 now refers to run 2 and no
    // parameter is written. Compare the NumericValues cache above, where the same call sets the
    // run's value.
    EXPECT_EQ(cache.ModifyDataAtIndex(0, RunRef(2)), DataError::NoError);
    ZDataValue record;
    cache.GetReferenceIndex(0, record);
    EXPECT_EQ(record.GetNumber(), 2.0);
    EXPECT_EQ(cache.ModifyDataAtIndex(1, RunRef(2)), DataError::InvalidIndex);
}

TEST_F(GroupReferenceTest, RunReferencesReadTheCurrentValueOfTheRunsDataSet)
{
    FakeDataMeasurementRepository repository;
    FakeRepositoryMeasurement& measurement = repository.AddMeasurement();
    // The text is set apart from the numbers, so reading "last" proves that text reads take the
    // set's own text rather than a formatted 12.
    measurement.AddSet(mRun1, FakeDataRead::Ramp(3, 10.0)).mCurrentText = QStringLiteral("last");
    ZRunReferenceCache cache(measurement.mID);
    EXPECT_TRUE(cache.IsRunReference());
    // Each record gets a step less far: run 1 has a data set, run 2 exists without one, and run 5
    // does not exist. Each case has its own code.
    for (const ZDataValue& r : {RunRef(1), RunRef(2), RunRef(5)})
        cache.AddData(r);
    ZDataValue v;
    EXPECT_EQ(cache.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 12.0);
    ZStringValue t;
    EXPECT_EQ(cache.GetDataAtIndex(0, t), DataError::NoError);
    EXPECT_EQ(t.GetText(), "last");
    EXPECT_EQ(cache.GetDataAtIndex(1, v), DataError::DataSetNotFound) << "run 2 has no data set";
    EXPECT_EQ(cache.GetDataAtIndex(2, v), 15) << "no run 5";
    EXPECT_TRUE(v.IsEmpty());
    // Values cannot be written through a run reference: the plain write and both preset calls
    // answer 17.
    EXPECT_EQ(cache.ModifyDataAtIndex(0, ZDataValue(1.0)), 17);
    EXPECT_EQ(cache.GetDoublePresetValueForRunNumber(1, v), 17);
    EXPECT_EQ(cache.SetStringPresetValueForGroupNumber(1, t), 17);

    // Run 1 exists, but the repository has no measurement with this ID, so the code differs from
    // that of a missing data set.
    ZRunReferenceCache unknown(QUuid::createUuid());
    unknown.AddData(RunRef(1));
    EXPECT_EQ(unknown.GetDataAtIndex(0, v), DataError::UndefinedResult);
}

TEST_F(GroupReferenceTest, RecordWritesAsInANumericBuffer)
{
    // A random ID is enough here, because these calls touch only the records and never follow
    // them.
    ZRunReferenceCache cache(QUuid::createUuid());
    cache.AddData(RunRef(1));
    cache.AddData(RunRef(2));
    // Two records and an insert at 5 leave gaps at 2, 3 and 4, which makes six.
    EXPECT_EQ(cache.InsertDataAtIndex(5, RunRef(6)), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 6u);
    ZDataValue r;
    EXPECT_EQ(cache.GetReferenceIndex(3, r), DataError::UndefinedResult);
    EXPECT_EQ(cache.GetReferenceIndex(5, r), DataError::NoError);
    EXPECT_EQ(r.GetNumber(), 6.0);
    // Inserting two at the front gives 8 records. Writing two at index 9 leaves a gap at 8 and
    // gives 11. Dropping the first leaves 10, and the range deletion from 2, cut at the end,
    // leaves runs 8 and 1.
    QVector<ZDataValue> two{RunRef(7), RunRef(8)};
    EXPECT_EQ(cache.InsertDataRangeAtIndex(0, two), DataError::NoError);
    EXPECT_EQ(cache.ModifyDataRangeAtIndex(9, two), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 11u);
    EXPECT_EQ(cache.DeleteDataAtIndex(0), DataError::NoError);
    EXPECT_EQ(cache.DeleteDataRange(2, 100), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 2u);
    cache.GetReferenceIndex(0, r);
    EXPECT_EQ(r.GetNumber(), 8.0);
    EXPECT_EQ(cache.DeleteDataAtIndex(2), DataError::InvalidIndex);
    EXPECT_EQ(cache.AddData(ZStringValue(QStringLiteral("x"))), DataError::InvalidOperation);
}

TEST_F(GroupReferenceTest, ClonesKeepTheirRecordsAndReferences)
{
    ZParameterReferenceCache cache(mRunParameter, ZData::DataSourceType::TrialParameterCalculation,
                                   DataParameterCacheType::NumericStoredReads);
    // The run cache gets the parameter's UID as its ID so that one expectation in the loop fits
    // both storages.
    ZRunReferenceCache runs(mRunParameter);
    for (int i = 0; i < 1500; ++i) {
        cache.AddData(RunRef(i));
        runs.AddData(RunRef(i));
    }
    for (IDataStorage* original : {static_cast<IDataStorage*>(&cache), static_cast<IDataStorage*>(&runs)}) {
        // Clone hands ownership to the caller, hence the unique_ptr.
        std::unique_ptr<IDataStorage> clone(original->Clone());
        ASSERT_TRUE(clone) << original->GetStorageType();
        auto* copy = static_cast<ZBaseReferenceCache*>(clone.get());
        EXPECT_EQ(copy->GetDataSize(), 1500u);
        EXPECT_EQ(copy->GetReferencedID(), mRunParameter);
        EXPECT_EQ(copy->GetEpsilon(), 1e-9);
        // The clone must have a file of its own; with a shared path, a change to one storage would
        // reach the other.
        EXPECT_NE(copy->GetRelativePath(), static_cast<ZBaseReferenceCache*>(original)->GetRelativePath());
        ZDataValue r;
        EXPECT_EQ(copy->GetReferenceIndex(1499, r), DataError::NoError);
        EXPECT_EQ(r.GetNumber(), 1499.0);
    }
    std::unique_ptr<ZParameterReferenceCache> copy(static_cast<ZParameterReferenceCache*>(cache.Clone()));
    EXPECT_EQ(copy->GetCacheType(), DataParameterCacheType::NumericStoredReads);
    EXPECT_EQ(copy->GetDataSourceType(), ZData::DataSourceType::TrialParameterCalculation);
}

TEST_F(GroupReferenceTest, SaveAndOpen)
{
    QDomElement e = NewElement();
    {
        ZParameterReferenceCache cache(mRunParameter, ZData::DataSourceType::RunParameterMeasurement,
                                       DataParameterCacheType::TextRecords);
        cache.AddData(RunRef(2));
        cache.Save(e);
    }
    EXPECT_EQ(ExperimentUID(e.attribute("EUID")), mRunParameter);
    // These are the enum numbers of the source type and cache type as saved. Renumbering either
    // enum would make stored elements open as something else.
    EXPECT_EQ(e.attribute("DataMeasSourceType"), "1014");
    EXPECT_EQ(e.attribute("DataParamCacheType"), "0");
    // The default-constructed cache takes its ID, type and records from the element and the file,
    // as the first cache is already destroyed.
    ZParameterReferenceCache opened;
    opened.Open(e);
    EXPECT_EQ(opened.GetReferencedID(), mRunParameter);
    EXPECT_EQ(opened.GetCacheType(), DataParameterCacheType::TextRecords);
    EXPECT_EQ(opened.GetDataSize(), 1u);
    ZDataValue r;
    EXPECT_EQ(opened.GetReferenceIndex(0, r), DataError::NoError);
    EXPECT_EQ(r.GetNumber(), 2.0);

    QDomElement runs = NewElement();
    ZRunReferenceCache cache(mRun1);
    cache.Save(runs);
    ZRunReferenceCache reopened;
    reopened.Open(runs);
    EXPECT_EQ(reopened.GetReferencedID(), mRun1);
}
