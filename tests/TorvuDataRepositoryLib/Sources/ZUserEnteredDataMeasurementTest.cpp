/*
 * Checks how a column of typed values creates, numbers, deletes and recovers its data sets, on its
 * own or in step with runs, and how it judges whether its values are numbers or text. Cases build
 * a column directly or through the repository, fill it with the fixture's Type helper, and read
 * the outcome back from the sets, the logged events or the saved XML. TrackedColumnTest starts
 * from a column that already has a set for run 4, so the next set made without a number belongs to
 * run 5. SeparatorTest changes an application-wide locale setting and has to put it back before
 * another case runs.
 */
#include "UserEnteredFixture.h"

#include "Sources/TestDataMeasurement.h"

#include "Locale/ZLocaleSettings.h"
#include "Sources/ZUserEnteredDataMeasurement.h"
#include "Symbols/ZDataSymbol.h"

#include <QDomDocument>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Type = ZData::DataType;
using Filter = ZData::DataSetFilter;
constexpr auto kIndex = ZData::IndependentVariableType::Index;

// A numeric-or-text column (data type 3) that logs its type events as "old>new".
class WatchedColumn : public ZEventHandlerHost
{
public:
    // The column is Type::Mixed, so its verdict comes from the values typed and can move back and
    // forth.
    explicit WatchedColumn(bool trackRuns = false)
        : mColumn(ExperimentUID(QUuid::createUuid()), Type::Mixed, kIndex, trackRuns)
    {
        // The delegates are bound to this, so a WatchedColumn must not be copied or moved while
        // its column can still raise events.
        mColumn.DataTypeChangedEvent.Subscribe(
            ZTwoArgDelegate<WatchedColumn, WatchedColumn, ZData::IUserEnteredDataMeasurement&,
                            ZData::ZDataTypeChangedEventArgs&>(this, &WatchedColumn::OnType));
        mColumn.DefaultNumberFormatterEvent.Subscribe(
            ZTwoArgDelegate<WatchedColumn, WatchedColumn, ZData::IDataSource&,
                            ZData::ZNumberFormatterChangedEventArgs&>(this, &WatchedColumn::OnFormatter));
    }
    // Returns the events logged since the last call and empties the log, so an expectation sees
    // just what the step before it raised.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }

    ZUserEnteredDataMeasurement mColumn;
    QStringList mLog;

private:
    void OnType(ZData::IUserEnteredDataMeasurement&, ZData::ZDataTypeChangedEventArgs& a)
    {
        // The types are logged as their enum numbers: the first numbers typed into an empty column
        // give "0>1", and a text value typed after them gives "1>2".
        mLog << QString("%1>%2").arg(a.mOldType).arg(a.mNewType);
    }
    void OnFormatter(ZData::IDataSource&, ZData::ZNumberFormatterChangedEventArgs& a)
    {
        // Of the two formatters just the decimals are logged. Going from one decimal to two gives
        // "precision 1>2".
        mLog << QString("precision %1>%2")
                    .arg(a.mOldFormatter.GetFixedPrecision())
                    .arg(a.mNewFormatter.GetFixedPrecision());
    }
};

// ---- construction ----

struct BufferCase
{
    ZData::BufferStorageType::Enum buffer;
    Type::Enum configured;
    // Expected step between distinguishable values: 1e-8 for a numeric column, 0 where the column
    // is text or undecided.
    double resolution;
};

class UserEnteredBufferTest : public UserEnteredTest, public ::testing::WithParamInterface<BufferCase>
{
};

// Uses the constructor that takes a storage type in place of a data type, so the configured type
// has to be derived: String gives Text, Numeric gives Numeric and 0 gives Mixed. The other
// expectations are the state of a fresh column: numbering starts at 1, and the number format is
// detected, with no decimals until values arrive.
TEST_P(UserEnteredBufferTest, TheStorageTypeDecidesTheDataType)
{
    const BufferCase& c = GetParam();
    ZUserEnteredDataMeasurement column(NewID(), c.buffer, kIndex, false, false);
    EXPECT_EQ(column.GetConfiguredDataType(), c.configured);
    EXPECT_EQ(column.GetBufferStorageType(), c.buffer);
    EXPECT_DOUBLE_EQ(column.GetResolution(), c.resolution);
    EXPECT_FALSE(column.GetSaveFlag());
    EXPECT_EQ(column.GetDataGroup(), Group::UserEnteredData);
    EXPECT_EQ(column.GetNextSetNumber(), 1u);
    EXPECT_TRUE(column.GetAutoDetectNumberFormat());
    EXPECT_EQ(column.GetNumberFormatter().GetFixedPrecision(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buffers, UserEnteredBufferTest,
                         ::testing::Values(BufferCase{ZData::BufferStorageType::String, Type::Text, 0.0},
                                           BufferCase{ZData::BufferStorageType::Numeric, Type::Numeric, 1e-8},
                                           BufferCase{ZData::BufferStorageType::Enum(0), Type::Mixed, 0.0}));

// ---- independent sets ----

TEST_F(UserEnteredTest, IndependentSetsAreNumberedAndNumbersComeBack)
{
    ZUserEnteredDataMeasurement column(NewID(), Type::Numeric, kIndex, false);
    // These are output arguments: CreateUEDDataSet writes the identifier of the new set into them.
    ExperimentUID a, b, c;
    // The set number replaces %1 in the name. "Plain" has no placeholder but still uses up number
    // 2, which is why the third set is "Trial 3" and not "Trial 2".
    column.CreateUEDDataSet(a, "Trial %1");
    column.CreateUEDDataSet(b, "Plain");
    column.CreateUEDDataSet(c, "Trial %1");
    ASSERT_TRUE(column.GetDataSet(a) && column.GetDataSet(b) && column.GetDataSet(c));
    EXPECT_EQ(column.GetDataSet(a)->GetName(), "Trial 1");
    EXPECT_EQ(column.GetDataSet(b)->GetName(), "Plain");
    EXPECT_EQ(column.GetDataSet(c)->GetName(), "Trial 3");
    EXPECT_EQ(column.GetDataSet(c)->GetDataGroup(), Group::UserEnteredData);
    EXPECT_EQ(column.GetDataSet(c)->GetDataGroupNumber(), 3u);
    EXPECT_EQ(column.GetNextSetNumber(), 4u);

    // Set c has the highest number, so deleting it moves the next number from 4 back to 3, and the
    // set made after it gets 3 again. Passing true keeps c available for the recovery further
    // down.
    column.DeleteUEDDataSet(c, true);
    EXPECT_EQ(column.GetNextSetNumber(), 3u);
    ExperimentUID again;
    column.CreateUEDDataSet(again, QString());
    EXPECT_EQ(column.GetDataSet(again)->GetDataGroupNumber(), 3u);
    // This set has to go before c returns, because both carry number 3.
    column.DeleteUEDDataSet(again, false);

    // The recovered set takes its number back and the next one moves on.
    column.RecoverUEDDataSet(c);
    ASSERT_NE(column.GetDataSet(c), nullptr);
    EXPECT_EQ(column.GetNextSetNumber(), 4u);

    // Number 2 is held by the set named "Plain", so the request is refused and the identifier
    // comes back as NullSetID. Number 9 is free and is accepted even though it leaves a gap after
    // 3.
    ExperimentUID refused;
    column.CreateUEDDataSet(refused, "x", 2);
    EXPECT_EQ(refused, ZData::NullSetID);
    column.CreateUEDDataSet(refused, "Lap %1", 9);
    ASSERT_NE(column.GetDataSet(refused), nullptr);
    EXPECT_EQ(column.GetDataSet(refused)->GetName(), "Lap 9");
}

// ---- sets that follow runs, and their tracking identifiers ----

class TrackedColumnTest : public UserEnteredTest
{
protected:
    void SetUp() override
    {
        UserEnteredTest::SetUp();
        mColumn = std::make_unique<ZUserEnteredDataMeasurement>(NewID(), Type::Text, kIndex, true);
        // One constructor argument has to switch on the Run group and all three run flags. The
        // cases depend on this, and a fatal failure in SetUp keeps their bodies from running.
        ASSERT_EQ(mColumn->GetDataGroup(), Group::Run);
        ASSERT_TRUE(mColumn->DataSetCreationFollowsRuns() && mColumn->DataSetDeletionFollowsRuns()
                    && mColumn->NewDataSetCopiesPriorDataSet());
        // Run 4 exists with a set of this column holding two values.
        mRun4 = AddRun(4);
        ExperimentUID set4;
        // The run has to exist by now, because the new set takes the run's identifier as its own.
        // The last assertion here confirms it.
        mColumn->CreateUEDDataSet(set4, QString(), 4);
        Type(mColumn->GetDataEdit(set4), {"a", "b"});
        ASSERT_EQ(mColumn->GetDataSet(set4)->GetSetID(), mRun4);
    }
    void TearDown() override
    {
        // Without this the column would be destroyed with the test object, after the fixture has
        // already been taken down.
        mColumn.reset();
        UserEnteredTest::TearDown();
    }

    std::unique_ptr<ZUserEnteredDataMeasurement> mColumn;
    ExperimentUID mRun4;
};

TEST_F(TrackedColumnTest, ASetMadeInAdvanceIsReachedByItsTrackingIdentifier)
{
    ExperimentUID tracking;
    // No number is given, so the set gets the one after run 4. The identifier handed out is not
    // the set's own: it stays valid when another set later takes over the place.
    mColumn->CreateUEDDataSet(tracking, "!Next!");
    ZDataSet* set = mColumn->GetDataSet(tracking);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->GetSetID(), tracking);
    EXPECT_EQ(set->GetDataGroupNumber(), 5u);
    // The lookups have to return the very same object, not a copy. The casts give both sides of
    // each comparison the same interface type.
    EXPECT_EQ(mColumn->GetData(tracking), static_cast<ZData::IDataRead*>(set));
    EXPECT_EQ(mColumn->GetDataInfo(tracking), static_cast<ZData::IDataInfo*>(set));
    EXPECT_NE(mColumn->GetDataEdit(tracking), nullptr);
    // It copies the latest run's values, and its run has a row now.
    EXPECT_EQ(Texts(set), QStringList({"a", "b"}));
    EXPECT_TRUE(Parameters()->RunParameterSetExists(5u));
    // The row made for run 5 and the set share one identifier, which ties them together.
    EXPECT_EQ(Parameters()->GetUniqueRunGroupID(5), set->GetSetID());
}

TEST_F(TrackedColumnTest, ASystemDeletionHandsTheTrackingIdentifierToAReplacement)
{
    ExperimentUID tracking;
    mColumn->CreateUEDDataSet(tracking, QString());
    ZDataSet* original = mColumn->GetDataSet(tracking);
    const ExperimentUID originalID = original->GetSetID();
    // An explicitly chosen symbol lets the check below show that the replacement inherits it.
    ZDataSymbol symbol = ZDataSymbol::NextSymbol();
    original->SetDataSetSymbol(symbol);
    // The set began as a copy of run 4 with "a" and "b", so it now holds three values. The extra
    // "c" shows that the replacement copies this set and not run 4's.
    Type(mColumn->GetDataEdit(tracking), {"c"});
    // The run control removes the run's row first.
    Parameters()->DeleteRunParameterSet(originalID, true);

    // With SystemDeletion the number must not be left empty. A new set takes over number 5, the
    // values, the symbol and the tracking identifier, while the original stays available for
    // recovery under its own identifier.
    mColumn->DeleteDataSet(originalID, true, ZData::DeleteRunReason::SystemDeletion);
    ZDataSet* replacement = mColumn->GetDataSet(tracking);
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement->GetSetID(), originalID);
    EXPECT_EQ(replacement->GetDataGroupNumber(), 5u);
    EXPECT_EQ(Texts(replacement), QStringList({"a", "b", "c"}));
    EXPECT_EQ(*replacement->GetDataSetSymbol(), symbol);
    EXPECT_NE(mColumn->GetDeletedDataInfo(originalID), nullptr);

    // Recovering the original removes the replacement for good.
    const ExperimentUID replacementID = replacement->GetSetID();
    // The replacement's identifier was copied out beforehand, since its pointer can't be relied on
    // after this call. The tracking identifier has to lead back to the original.
    mColumn->RecoverDataSet(originalID);
    EXPECT_EQ(mColumn->GetDataSet(replacementID), nullptr);
    EXPECT_EQ(mColumn->GetDeletedDataInfo(replacementID), nullptr);
    ASSERT_NE(mColumn->GetDataSet(tracking), nullptr);
    EXPECT_EQ(mColumn->GetDataSet(tracking)->GetSetID(), originalID);
}

TEST_F(TrackedColumnTest, AUserDeletionTakesTheSetWithItsRun)
{
    ExperimentUID tracking;
    mColumn->CreateUEDDataSet(tracking, QString());
    const ExperimentUID originalID = mColumn->GetDataSet(tracking)->GetSetID();
    // The same call as for a system deletion, but with this reason no replacement is made and the
    // tracking identifier leads nowhere.
    mColumn->DeleteDataSet(originalID, true, ZData::DeleteRunReason::UserDeletedRun);
    EXPECT_EQ(mColumn->GetDataSet(tracking), nullptr);
    // The one set left is that of run 4. A deleted set that can still be recovered isn't counted,
    // even under AllSets.
    EXPECT_EQ(mColumn->GetNumberOfDataSets(Filter::AllSets), 1u);
    // Undo brings it back under the same tracking identifier.
    mColumn->RecoverDataSet(originalID);
    ASSERT_NE(mColumn->GetDataSet(tracking), nullptr);
    EXPECT_EQ(mColumn->GetDataSet(tracking)->GetSetID(), originalID);
}

TEST_F(TrackedColumnTest, ARunStartReplacesTheSetMadeInAdvance)
{
    ExperimentUID tracking;
    // Number 6 is requested while run 5 doesn't exist. The gap is kept: the list of numbers below
    // is 4 and 6.
    mColumn->CreateUEDDataSet(tracking, QString(), 6);
    // This becomes the set's single value, as the expected contents below show. Unlike the sets
    // made without a number in the other cases, this one didn't begin with run 4's "a" and "b".
    Type(mColumn->GetDataEdit(tracking), {"typed"});
    const ExperimentUID run6 = NewID();
    mColumn->SuspendEventFiring();
    // The starting run brings its own identifier for number 6, so its set has to take the place of
    // the one made in advance; two sets with the same number must not remain.
    mColumn->StartCollectingData(run6, Group::Run, 6, ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue,
                                 true);
    mColumn->ResumeEventFiring();
    QList<unsigned int> numbers;
    mColumn->GetDataSetGroupNumberList(numbers, Group::Run, Filter::NormalSets);
    EXPECT_EQ(numbers, QList<unsigned int>({4, 6}));
    // Qualifying the call with the base class bypasses the column's own lookup, so run6 has to be
    // found as a real set identifier and not through tracking.
    ZDataSet* runSet = mColumn->ZDataMeasurement::GetDataSet(run6);
    ASSERT_NE(runSet, nullptr);
    EXPECT_EQ(mColumn->GetCurrentDataSet(), runSet);
    // The copy flag made it start from the latest set of the group: the one made in advance.
    EXPECT_EQ(Texts(runSet), QStringList({"typed"}));
    // The set made in advance isn't kept for recovery, so undo can't bring back a second set with
    // number 6.
    EXPECT_EQ(mColumn->GetDeletedDataInfo(Group::Run, 6), nullptr);
    mColumn->StopCollectingData(ZData::MaxTimeValue);
    EXPECT_EQ(mColumn->GetCurrentDataSet(), nullptr);
}

// A column that doesn't follow runs has to ignore the start of one: no set appears, and the mode
// stays None although Manual was requested.
TEST_F(UserEnteredTest, AnIndependentColumnDoesNotCollect)
{
    ZUserEnteredDataMeasurement column(NewID(), Type::Numeric, kIndex, false);
    column.StartCollectingData(NewID(), Group::Run, 1, ZData::RecordingMode::Manual, 0.0, false, 0.0, true);
    EXPECT_EQ(column.GetNumberOfDataSets(Filter::AllSets), 0u);
    EXPECT_EQ(column.GetRecordingMode(), ZData::RecordingMode::None);
}

// Runs 1 to 3 exist and only run 2 has sensor data: every run gets a set,
// and the sets of runs 1 and 3 are tracked.
TEST_F(UserEnteredTest, FollowingRunsMakesASetForEveryRun)
{
    const ExperimentUID run1 = AddRun(1);
    const ExperimentUID run2 = AddRun(2);
    const ExperimentUID run3 = AddRun(3);
    auto* sensor = new TestDataMeasurement(ZData::DataSourceType::SensorMeasurement);
    mRepository->AddDataSource(sensor);
    // A set is enough for run 2 to count as having sensor data; no value is ever appended to it.
    sensor->AddSpecialDataSet(Group::Run, 2, run2, QString(), ZData::IndependentVariableType::Time, true,
                              ZDataRepository::CreateIndexDataStorage(), ZDataRepository::CreateIndexDataStorage(),
                              0.0);

    ZUserEnteredDataMeasurement column(NewID(), Type::Numeric, kIndex, false);
    // The runs are older than the column, so their sets have to be made here, at the moment
    // following is switched on.
    column.SetDataSetsTrackRuns(true);
    EXPECT_NE(column.ZDataMeasurement::GetDataSet(run1), nullptr);
    EXPECT_NE(column.ZDataMeasurement::GetDataSet(run2), nullptr);
    EXPECT_NE(column.ZDataMeasurement::GetDataSet(run3), nullptr);
    QList<ExperimentUID> tracked;
    for (const auto* record : column.GetTrackingRecords())
        tracked << record->mSystemID;
    // The comparison is by position, so the records have to be in run order.
    EXPECT_EQ(tracked, QList<ExperimentUID>({run1, run3}));
}

TEST_F(UserEnteredTest, FollowingRunsCopiesTheNearestEarlierSet)
{
    AddRun(1);
    const ExperimentUID run2 = AddRun(2);
    AddRun(3);
    ZUserEnteredDataMeasurement column(NewID(), Type::Text, kIndex, false);
    ExperimentUID own;
    // This set belongs to no run. It's kept when following starts, so together with the three
    // runs' sets the count is four.
    column.CreateUEDDataSet(own, "Own");
    Type(column.GetDataEdit(own), {"x"});
    column.SetDataSetsTrackRuns(true);
    // Each missing run copies the column's first set.
    EXPECT_EQ(column.GetNumberOfDataSets(Filter::AllSets), 4u);
    EXPECT_EQ(Texts(column.ZDataMeasurement::GetDataSet(run2)), QStringList({"x"}));
    // Switching following off changes the group but deletes nothing: the sets made for the runs
    // stay, and the count is still four.
    column.SetDataSetsTrackRuns(false);
    EXPECT_EQ(column.GetDataGroup(), Group::UserEnteredData);
    EXPECT_EQ(column.GetNumberOfDataSets(Filter::AllSets), 4u);
}

// ---- the verdict of a column decided by its values ----

TEST_F(UserEnteredTest, TextInANumericColumnTurnsTheVerdict)
{
    WatchedColumn watched;
    ZUserEnteredDataMeasurement& column = watched.mColumn;
    ExperimentUID id;
    column.CreateUEDDataSet(id, QString());
    // Two numbers settle a column that had no verdict yet. The change is reported once, not once
    // for each value.
    Type(column.GetDataEdit(id), {"1", "2"});
    EXPECT_EQ(column.GetDataType(), Type::Numeric);
    EXPECT_EQ(watched.Take(), QStringList({"0>1"}));

    // Type appends, so "abc" lands at index 2. A single text value is enough to turn the whole
    // column to Text.
    Type(column.GetDataEdit(id), {"abc"});
    EXPECT_EQ(column.GetDataType(), Type::Text);
    EXPECT_EQ(column.GetFirstTextIndex(), 2);
    EXPECT_EQ(watched.Take(), QStringList({"1>2"}));

    // Removes the only text value. The column has to judge the remaining "1" and "2" again and
    // return to Numeric.
    column.GetDataEdit(id)->DeleteDataAtIndex(2);
    EXPECT_EQ(column.GetDataType(), Type::Numeric);
    EXPECT_EQ(watched.Take(), QStringList({"2>1"}));

    Type(column.GetDataEdit(id), {"abc"});
    // Drops the event raised by the text value just typed, so that the log below shows just what
    // the removal raises.
    watched.Take();
    column.GetDataEdit(id)->ClearAllData();
    ExperimentUID none;
    // The set held three values, at index 0 to 2, and has to be empty after this call.
    column.GetDataEdit(id)->DeleteDataRange(none, 0, 2, false);
    EXPECT_EQ(column.GetDataSet(id)->GetDataSize(), 0u);
    // Removing every value raises nothing and keeps the last verdict.
    EXPECT_EQ(watched.Take(), QStringList());
    EXPECT_EQ(column.GetDataType(), Type::Text);
}

TEST_F(UserEnteredTest, ThePrecisionFollowsTheMostDecimalsTyped)
{
    WatchedColumn watched;
    ZUserEnteredDataMeasurement& column = watched.mColumn;
    ExperimentUID id;
    column.CreateUEDDataSet(id, QString());
    // Both values have one decimal, so the precision becomes 1.
    Type(column.GetDataEdit(id), {"1.5", "2.5"});
    EXPECT_EQ(column.GetNumberFormatter().GetFixedPrecision(), 1);
    watched.Take();
    // The second decimal raises the precision to 2. The verdict stays Numeric, so the log has to
    // contain a precision event and no type event.
    Type(column.GetDataEdit(id), {"1.25"});
    EXPECT_EQ(column.GetNumberFormatter().GetFixedPrecision(), 2);
    EXPECT_EQ(watched.Take(), QStringList({"precision 1>2"}));
    // Index 2 is 1.25. The most decimals among the values left is one, so the precision has to
    // fall as well as rise.
    column.GetDataEdit(id)->DeleteDataAtIndex(2);
    EXPECT_EQ(column.GetNumberFormatter().GetFixedPrecision(), 1);
    EXPECT_EQ(watched.Take(), QStringList({"precision 2>1"}));

    // A formatter of the user's own switches the following off.
    ZNumberFormatter own = column.GetNumberFormatter();
    // Starting from the column's current formatter keeps its other settings, so just the precision
    // differs.
    own.SetFixedPrecision(4);
    column.SetNumberFormatter(own);
    EXPECT_FALSE(column.GetAutoDetectNumberFormat());
    // With detection still on, the three decimals of 1.125 would change the precision to 3.
    Type(column.GetDataEdit(id), {"1.125"});
    EXPECT_EQ(column.GetNumberFormatter().GetFixedPrecision(), 4);
}

// ---- XML ----

TEST_F(UserEnteredTest, ATextColumnSavesItsStorageTypeUnsigned)
{
    ZUserEnteredDataMeasurement column(NewID(), Type::Text, kIndex, false);
    QDomDocument doc;
    QDomElement element = doc.createElement("DataSource");
    column.Save(element);
    // The storage type of a text column is written as -1 in unsigned 32-bit form: 2^32 - 1 =
    // 4294967295. Saving it as "-1" would change the format.
    EXPECT_EQ(element.attribute("UserBuffStorageType"), "4294967295");
    EXPECT_EQ(element.attribute("UserDataType2"), "2");
    // No separator is written for this text column, so opening has to cope with a missing
    // attribute.
    EXPECT_FALSE(element.hasAttribute("UEDDecimalSeparator"));
    EXPECT_EQ(element.attribute("DataSetCreationFollowsRuns"), "FALSE");
    EXPECT_EQ(element.attribute("AutoDetectNumberFormat"), "TRUE");
}

TEST_F(UserEnteredTest, OlderRunAttributeSetsAllThreeFlags)
{
    for (const char* value : {"TRUE", "FALSE"}) {
        QDomDocument doc;
        QDomElement element = doc.createElement("DataSource");
        // The element has this attribute and none of the three separate ones, so each flag has to
        // take its value from here, for FALSE as well as TRUE.
        element.setAttribute("DataSetsTrackRuns", value);
        ZUserEnteredDataMeasurement column;
        column.Open(element);
        const bool on = QString(value) == "TRUE";
        EXPECT_EQ(column.DataSetCreationFollowsRuns(), on);
        EXPECT_EQ(column.DataSetDeletionFollowsRuns(), on);
        EXPECT_EQ(column.NewDataSetCopiesPriorDataSet(), on);
        // No data type was saved either, and the column then opens as Mixed.
        EXPECT_EQ(column.GetConfiguredDataType(), Type::Mixed);
    }
    QDomDocument doc;
    QDomElement bare = doc.createElement("DataSource");
    ZUserEnteredDataMeasurement column;
    // An element without attributes opens with the three run flags off and format detection on.
    column.Open(bare);
    EXPECT_FALSE(column.DataSetCreationFollowsRuns() || column.DataSetDeletionFollowsRuns()
                 || column.NewDataSetCopiesPriorDataSet());
    EXPECT_TRUE(column.GetAutoDetectNumberFormat());
}

struct SeparatorCase
{
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The application's decimal point while the document opens.
    const char* point;
    // Whether the document was saved with a numeric verdict and this separator.
    const char* saved;
    // Goes into both sets before saving; the next field is what both have to hold after opening.
    QStringList typed;
    QStringList opened;
    // Decimals expected after opening, such as 2 for 2,75.
    int precision;
};

class SeparatorTest : public UserEnteredTest, public ::testing::WithParamInterface<SeparatorCase>
{
protected:
    // The locale settings object is static and outlives the case, so the point has to be restored
    // here. This also runs when an ASSERT leaves the test body early.
    void TearDown() override
    {
        ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(".");
        UserEnteredTest::TearDown();
    }
};

TEST_P(SeparatorTest, OpeningRepairsTheDecimalSeparator)
{
    const SeparatorCase& c = GetParam();
    QDomDocument doc;
    QDomElement element = doc.createElement("DataSource");
    {
        // The saving column lives in its own block and is gone before the decimal point changes,
        // so the element is all that carries over.
        ZUserEnteredDataMeasurement column(NewID(), Type::Mixed, kIndex, false);
        ExperimentUID first, second;
        column.CreateUEDDataSet(first, "A");
        column.CreateUEDDataSet(second, "B");
        Type(column.GetDataEdit(first), c.typed);
        Type(column.GetDataEdit(second), c.typed);
        column.Save(element);
    }
    // Saving may have written a verdict and a separator. Both are removed so that the case alone
    // decides what the document says.
    element.removeAttribute("UserDataEvaluatedType");
    element.removeAttribute("UEDDecimalSeparator");
    // An empty string means that neither attribute is present, and opening has to work out the
    // separator from the values. The 1 below is the numeric verdict.
    if (*c.saved) {
        element.setAttribute("UserDataEvaluatedType", 1);
        element.setAttribute("UEDDecimalSeparator", c.saved);
    }
    // Has to come before Open, which rewrites the values from the document's separator to the
    // current one.
    ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(c.point);
    ZUserEnteredDataMeasurement opened;
    opened.Open(element);
    QList<ExperimentUID> ids;
    opened.GetDataSetIDList(ids, Filter::NormalSets);
    ASSERT_EQ(ids.size(), 2);
    // Both sets have to be repaired, not just the first. The set's name is printed to show which
    // one failed.
    for (const ExperimentUID& id : ids)
        EXPECT_EQ(Texts(opened.GetDataSet(id)), c.opened) << opened.GetDataSet(id)->GetName().toStdString();
    EXPECT_EQ(opened.GetNumberFormatter().GetFixedPrecision(), c.precision);
    EXPECT_EQ(opened.GetDataType(), Type::Numeric);
    EXPECT_EQ(opened.GetNextSetNumber(), 3u);
}

// When comma is both the saved and the current separator, the text stays as it is and 3,5 still
// counts as one decimal. In the last case the empty value stays empty without spoiling the numeric
// verdict, and 12.25 sets the precision to 2.
INSTANTIATE_TEST_SUITE_P(
    Separators, SeparatorTest,
    ::testing::Values(SeparatorCase{"SavedCommaOpenedUnderPoint", ".", ",", {"3,5", "4"}, {"3.5", "4"}, 1},
                      SeparatorCase{"SavedCommaOpenedUnderComma", ",", ",", {"3,5", "4"}, {"3,5", "4"}, 1},
                      // No saved verdict: "." fails on 2,75, "," parses, so "," is detected and replaced.
                      SeparatorCase{"DetectedComma", ".", "", {"2,75", "4"}, {"2.75", "4"}, 2},
                      SeparatorCase{"NothingToRepair", ".", "", {"2.5", "12"}, {"2.5", "12"}, 1},
                      // No application separator: the typed numbers stay as they were saved.
                      SeparatorCase{"SavedPointOpenedWithoutSeparator", "", ".", {"3.5", "4", "", "12.25", "0.5"},
                                    {"3.5", "4", "", "12.25", "0.5"}, 2}),
    [](const ::testing::TestParamInfo<SeparatorCase>& info) { return std::string(info.param.name); });

TEST_F(UserEnteredTest, TrackingComesBackForSetsOfRunsWithoutSensorData)
{
    const ExperimentUID run1 = AddRun(1);
    const ExperimentUID run2 = AddRun(2);
    ZUserEnteredDataMeasurement column(NewID(), Type::Numeric, kIndex, true);
    QVector<unsigned int> sensorRuns{2};
    QDomDocument doc;
    QDomElement element = doc.createElement("DataSource");
    column.Save(element);
    ZUserEnteredDataMeasurement opened;
    opened.Open(element);
    ASSERT_TRUE(opened.DataSetCreationFollowsRuns());
    // The argument lists the runs with sensor data. Run 2 is in it, so of the two runs just run 1
    // ends up with a tracking record.
    opened.ResolvePrecreatedDataSets(sensorRuns);
    ASSERT_EQ(opened.GetTrackingRecords().size(), 1);
    EXPECT_EQ(opened.GetTrackingRecords().first()->mSystemID, run1);
    (void)run2;

    // A set whose run row is missing gets a row named from the default format.
    Parameters()->DeleteRunParameterSet(run1, false);
    opened.CheckRunParameters();
    // The row is looked up by identifier here and by number below, so the new row needs both the
    // old identifier and number 1.
    ASSERT_TRUE(Parameters()->RunParameterSetExists(run1));
    QVariant name;
    Parameters()->GetRunParameterValue(name, 1, ZData::DataParameter::RunName);
    EXPECT_EQ(name.toString(), "!Run 1!");
}

// ---- creation through the repository ----

TEST_F(UserEnteredTest, AddUserEnteredDataGivesNewOrTakenIdentifiers)
{
    AddRun(1);
    AddRun(2);
    const ZDataToken token = mRepository->AddUserEnteredData("Notes", Type::Text, true);
    auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->GetLongName(), "Notes");
    EXPECT_EQ(column->GetIndependentVariableType(), kIndex);
    // A set for each run that exists already.
    EXPECT_EQ(column->GetNumberOfDataSets(Filter::AllSets), 2u);

    const int listed = mRepository->mDataSources.size();
    // This identifier is already taken by the first column. Nothing is created: the token leads to
    // the existing column, which keeps its name and type, and the list of sources doesn't grow.
    const ZDataToken again = mRepository->AddUserEnteredData("Other", Type::Numeric, false, token.GetDataSourceID());
    EXPECT_EQ(again.GetDataSourceID(), token.GetDataSourceID());
    EXPECT_EQ(mRepository->mDataSources.size(), listed);
    EXPECT_EQ(column->GetLongName(), "Notes");

    // Here the caller passes a storage type, from which Numeric follows, and may choose an
    // independent variable other than the index.
    const ZDataToken buffered = mRepository->AddBufferedUserEnteredData("Numbers", ZData::BufferStorageType::Numeric,
                                                                        ZData::IndependentVariableType::Time, false);
    auto* numbers = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(buffered.GetDataSourceID()));
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->GetConfiguredDataType(), Type::Numeric);
    EXPECT_TRUE(numbers->GetSaveFlag());
    EXPECT_EQ(numbers->GetIndependentVariableType(), ZData::IndependentVariableType::Time);
}

TEST_F(UserEnteredTest, UserClockTimersAreNamedByARunningCount)
{
    mRepository->SetUserClockTimeNameFormat("Clock %1");
    auto name
        = [&](const ZDataToken& token) { return mRepository->FindDataSource(token.GetDataSourceID())->GetLongName(); };
    const QString first = name(mRepository->AddUserClockTimer(true, false));
    // Skips the six characters of "Clock ", so "Clock 7" gives 7. The count may already have
    // advanced, so the case works from whatever number it finds. A name without a number would
    // give 0 and fail the check.
    const int n = first.mid(6).toInt();
    EXPECT_GT(n, 0);
    EXPECT_EQ(name(mRepository->AddUserClockTimer(false, true)), QString("Clock %1").arg(n + 1));
    // The count has to survive Reset: the third timer gets n + 2 instead of starting again. The
    // format is set once more so that the name doesn't depend on whether Reset keeps it.
    mRepository->Reset();
    mRepository->SetUserClockTimeNameFormat("Clock %1");
    const ZDataToken after = mRepository->AddUserClockTimer(false, false);
    EXPECT_EQ(name(after), QString("Clock %1").arg(n + 2));
    EXPECT_EQ(mRepository->FindDataSource(after.GetDataSourceID())->GetDataSourceType(),
              ZData::DataSourceType::ClockTimerMeasurement);
}

} // namespace
