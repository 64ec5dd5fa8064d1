/*
 * Checks a measurement whose values are written by a program: its defaults, its data sets, its
 * saved form, its two interfaces and its entry in the repository. Tests that need a set add their
 * runs first and construct the measurement afterwards, because construction gives the runs already
 * there a set each. Values then go in through the data edit found by set ID and are read back from
 * the set with the same ID. Both interfaces share one state, but each has event objects of its
 * own.
 */
#include "UserEnteredFixture.h"

#include "Sources/ZSenseAndControlMeasurement.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Type = ZData::DataType;
using IndependentType = ZData::IndependentVariableType::Enum;
using Filter = ZData::DataSetFilter;

// One row of the defaults test. The first three fields say what to construct, while storage and
// resolution are what the measurement must derive from the type: Numeric gives number storage and
// 1e-8, Text gives string storage and 0.0.
struct OutputCase
{
    const char* name;
    Type::Enum type;
    IndependentType independent;
    ZData::BufferStorageType::Enum storage;
    double resolution;
};

class CodeOutputTest : public UserEnteredTest, public ::testing::WithParamInterface<OutputCase>
{
};

TEST_P(CodeOutputTest, TakesItsDefaultsAndNumericOutputsStoreNumbers)
{
    const OutputCase& c = GetParam();
    const ExperimentUID run1 = AddRun(1);
    const ExperimentUID run2 = AddRun(2);
    // The same axis type is passed twice, once for the axis and once for the natural axis, and
    // both getters below must return it.
    ZSenseAndControlMeasurement output(NewID(), c.type, c.independent, c.independent);
    EXPECT_EQ(output.GetDataSourceType(), ZData::DataSourceType::SenseAndControlMeasurement);
    EXPECT_EQ(output.GetBufferStorageType(), c.storage);
    EXPECT_EQ(output.GetConfiguredDataType(), c.type);
    EXPECT_EQ(output.GetIndependentVariableType(), c.independent);
    EXPECT_EQ(output.GetNaturalIndependentVariableType(), c.independent);
    EXPECT_EQ(output.GetNumberFormatter().GetFixedPrecision(), 2);
    EXPECT_FALSE(output.GetAutoDetectNumberFormat());
    EXPECT_EQ(output.GetDataGroup(), Group::Run);
    EXPECT_TRUE(output.DataSetCreationFollowsRuns());
    EXPECT_TRUE(output.DataSetDeletionFollowsRuns());
    EXPECT_FALSE(output.NewDataSetCopiesPriorDataSet());
    EXPECT_EQ(output.GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(0));
    EXPECT_EQ(output.GetBaseUnit(), ZData::UnitType::Enum(0));
    EXPECT_EQ(output.GetDefaultUnit(), ZData::UnitType::Enum(0));
    EXPECT_DOUBLE_EQ(output.GetResolution(), c.resolution);
    EXPECT_FALSE(output.GetOmitDataSetsOnSave());
    // The sets of the runs that existed already hold what the output writes.
    for (const ExperimentUID& run : {run1, run2}) {
        ZDataSet* set = output.GetDataSet(run);
        // An assertion rather than an expectation, because the next line dereferences the set.
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDependentStorageType(), c.storage);
    }
}

// The lambda names each instance after its row, so a failure reads "Numeric" or "Text" instead of
// an index. These names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Outputs, CodeOutputTest,
    ::testing::Values(OutputCase{"Numeric", Type::Numeric, IndependentType(1), ZData::BufferStorageType::Numeric, 1e-8},
                      OutputCase{"Text", Type::Text, IndependentType(2), ZData::BufferStorageType::String, 0.0}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(UserEnteredTest, AProgramAppendsTimedNumbersToTheLatestSet)
{
    AddRun(1);
    ZSenseAndControlMeasurement output(NewID(), Type::Numeric, IndependentType(1), IndependentType(1));
    // The one run added above makes the latest set. Without it there would be no set here to edit.
    ZData::IDataEdit* edit = output.GetDataEdit(output.GetLatestDataSetID());
    ASSERT_NE(edit, nullptr);
    // The independent value comes first: 0.5 is the time and 3.25 the reading, as the two reads by
    // index below confirm.
    EXPECT_EQ(edit->AppendDataValue(ZDataValue(0.5), ZDataValue(3.25)), ZData::DataError::NoError);
    ZDataValue value;
    ZDataSet* set = output.GetDataSet(output.GetLatestDataSetID());
    ASSERT_EQ(set->GetDataAtIndex(0, value), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 3.25);
    ASSERT_EQ(set->GetIndependentValueAtIndex(0, value), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetValue(), 0.5);
}

TEST_F(UserEnteredTest, SavingCanLeaveOutTheValues)
{
    AddRun(1);
    ZSenseAndControlMeasurement output(NewID(), Type::Numeric, IndependentType(1), IndependentType(1));
    // Builds a fresh element for each save, so attributes from an earlier save cannot linger. The
    // element is a shared handle and is returned without being attached to the document.
    auto save = [&] {
        QDomDocument doc;
        QDomElement element = doc.createElement("DataSource");
        output.Save(element);
        return element;
    };
    output.SetOmitDataSetsOnSave(true);
    QDomElement without = save();
    EXPECT_TRUE(without.firstChildElement("DataSet").isNull());
    // Leaving out the values drops the DataSet children only; the attributes describing the
    // measurement are still written.
    EXPECT_EQ(without.attribute("UserDataType2"), "1");
    EXPECT_TRUE(without.hasAttribute("DataGroup"));
    output.SetOmitDataSetsOnSave(false);
    QDomElement with = save();
    EXPECT_FALSE(with.firstChildElement("DataSet").isNull());

    ZSenseAndControlMeasurement opened;
    // The flag is on while saving, yet the opened measurement has it off: the choice is not
    // carried in the saved element. Storage type and ID must then come from attributes alone, as
    // there is no set to read.
    output.SetOmitDataSetsOnSave(true);
    QDomElement again = save();
    opened.Open(again);
    EXPECT_FALSE(opened.GetOmitDataSetsOnSave());
    EXPECT_EQ(opened.GetID(), output.GetID());
    EXPECT_EQ(opened.GetBufferStorageType(), ZData::BufferStorageType::Numeric);
}

// Counts the data-set-added events of one face.
class AddedCounter : public ZEventHandlerHost
{
public:
    explicit AddedCounter(ZData::IDataMeasurement& face)
    {
        face.DataSetAddedEvent.Subscribe(
            ZTwoArgDelegate<AddedCounter, AddedCounter, ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs&>(
                this, &AddedCounter::OnAdded));
    }
    void OnAdded(ZData::IDataMeasurement& sender, ZData::ZDataSetAddedEventArgs&)
    {
        ++mCount;
        // The sender's address tells which interface raised the event, since each one has its own
        // base subobject.
        mSender = &sender;
    }
    int mCount = 0;
    ZData::IDataMeasurement* mSender = nullptr;
};

TEST_F(UserEnteredTest, TheSecondFaceAnswersAsTheFirstAndRaisesNothing)
{
    ZSenseAndControlMeasurement output(NewID(), Type::Text, IndependentType(2), IndependentType(2));
    ZData::IDataSource* first = output.GetDataSourceInterface();
    // Both casts start from the data source pointer and reach two different interfaces of the same
    // object.
    auto* userEntered = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(first);
    auto* codeOutput = dynamic_cast<ZData::ISenseAndControlMeasurement*>(first);
    ASSERT_TRUE(userEntered && codeOutput);
    EXPECT_EQ(static_cast<ZData::IDataMeasurement*>(userEntered), output.GetDataMeasurementInterface());

    // Declared after the measurement, so both counters are destroyed before the events they
    // subscribe to.
    AddedCounter onFirst(*userEntered);
    AddedCounter onSecond(*codeOutput);
    const ExperimentUID run = NewID();
    // No run was added, so this start creates the first set and is the one event to count.
    output.StartCollectingData(run, Group::Run, 1, ZData::RecordingMode::Continuous, 0.0, false, 0.0, true);
    EXPECT_EQ(onFirst.mCount, 1);
    EXPECT_EQ(onFirst.mSender, static_cast<ZData::IDataMeasurement*>(userEntered));
    EXPECT_EQ(onSecond.mCount, 0);

    EXPECT_EQ(codeOutput->GetDataSourceType(), ZData::DataSourceType::SenseAndControlMeasurement);
    EXPECT_EQ(codeOutput->GetID(), output.GetID());
    EXPECT_EQ(codeOutput->GetDataGroup(), Group::Run);
    // Both interfaces must hand out the same data object, not equal copies.
    EXPECT_EQ(codeOutput->GetData(run), userEntered->GetData(run));
    EXPECT_EQ(codeOutput->GetNumberOfDataSets(Filter::AllSets), 1u);
    // Written through the second interface and read through the first, which shows that the
    // setting is stored once.
    codeOutput->SetOmitDataSetsOnSave(true);
    EXPECT_TRUE(userEntered->GetOmitDataSetsOnSave());
    codeOutput->SetLongName("Out");
    EXPECT_EQ(userEntered->GetLongName(), "Out");
}

TEST_F(UserEnteredTest, TheRepositoryRegistersCodeOutputs)
{
    const ZDataToken token = mRepository->AddSenseAndControlMeasurement("Output", Type::Numeric, IndependentType(1),
                                                                        IndependentType(1), ZData::NullDataSourceID);
    EXPECT_FALSE(token.GetDataSourceID().isNull());
    ZDataSource* source = mRepository->FindDataSource(token.GetDataSourceID());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetDataSourceType(), ZData::DataSourceType::SenseAndControlMeasurement);
    EXPECT_EQ(source->GetLongName(), "Output");
    // The new source must be reachable by the data measurement lookup too, not just as a plain
    // data source.
    EXPECT_NE(mRepository->GetDataMeasurement(token.GetDataSourceID()), nullptr);
}

} // namespace
