/*
 * Exercises ZParameterGroup in memory: columns, rows, cells, the lookup by run or trial number,
 * deletion with recovery, presets and queries. The fixture builds a run table with three columns,
 * and its owner records the notifications that the tests then inspect. Calls report 0 for success
 * and a numbered error otherwise, and the same number can mean different things in cell and column
 * calls. DeleteRow takes two flags, the first to keep the row for recovery and the second to free
 * it. Row accessors are heap objects that the caller has to delete.
 */
#include "Enumerations/ZDataFixedIDs.h"
#include "Parameters/ZDataParameterRowAccessor.h"
#include "Parameters/ZParameterGroup.h"
#include "RecordingGroupOwner.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <memory>

using namespace ZData;
using Attribute = ZData::DataParameter::Attribute;
using DataGroup = ZData::DataParameter::DataGroup;

namespace {

const ExperimentUID kRunA(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const ExperimentUID kRunB(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));
const ExperimentUID kRunC(QStringLiteral("{00000000-0000-0000-0000-00000000000c}"));
const ExperimentUID kUserColumn(QStringLiteral("{10000000-0000-0000-0000-000000000001}"));
const ExperimentUID kOtherColumn(QStringLiteral("{10000000-0000-0000-0000-000000000002}"));
const ExperimentUID kTrialKey(QStringLiteral("{20000000-0000-0000-0000-000000000001}"));

// Each test starts with the same three columns and no rows. RunNumber is the column used for
// lookups by number, RunName a plain system column and kUserColumn the one column that may be
// deleted.
class ParameterGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mTable.AddColumn(DataParameter::RunNumber, QStringLiteral("Number"), Attribute::ReadOnly | Attribute::Numeric,
                         false, QVariant());
        mTable.AddColumn(DataParameter::RunName, QStringLiteral("Name"), Attribute::None, false, QVariant());
        mTable.AddColumn(kUserColumn, QStringLiteral("Mass"), Attribute::UserParameter, false, QVariant());
        // The setup itself announces three columns; they are dropped so that tests count just
        // their own.
        mOwner.mAdded.clear();
    }

    // Adds a row and gives it its run number.
    void AddRun(const ExperimentUID& row, unsigned int number)
    {
        // A new row has null cells, so until the next call succeeds the run can't be found by
        // number. Setting the number also notifies the owner, which is why several tests clear
        // mValueChanges after adding runs.
        mTable.AddRow(row);
        QVariant value(number);
        ASSERT_EQ(mTable.SetParameterValue(row, DataParameter::RunNumber, value, false), 0);
    }

    // EXPECT marks the test as failed but still returns, as ASSERT can't be used in a function
    // that returns a value.
    QVariant Cell(const ExperimentUID& row, const ExperimentUID& column)
    {
        QVariant out;
        EXPECT_EQ(mTable.GetParameterValue(out, row, column), 0);
        return out;
    }

    // Has to come before mTable, which receives its address on construction.
    RecordingGroupOwner mOwner;
    ZParameterGroup mTable{DataGroup::Run, &mOwner};
};

TEST_F(ParameterGroupTest, NewColumnIsAnnouncedAndGivesEveryRowANullCell)
{
    AddRun(kRunA, 1);
    ASSERT_EQ(mTable.AddColumn(kOtherColumn, QStringLiteral("Other"), Attribute::Hidden, false, QVariant(5)), 0);
    // ASSERT, because the next lines index the first entry and must not run on an empty list.
    ASSERT_EQ(mOwner.mAdded.size(), 1u);
    EXPECT_EQ(mOwner.mAdded[0].GetDataGroup(), DataGroup::Run);
    EXPECT_EQ(mOwner.mAdded[0].GetParameterID(), kOtherColumn);
    // The value argument is not used for a new column.
    EXPECT_FALSE(Cell(kRunA, kOtherColumn).isValid());

    // A row added after the column gets a cell for it as well, so rows and columns can be added in
    // either order.
    mTable.AddRow(kRunB);
    for (const ExperimentUID& column : {DataParameter::RunNumber, DataParameter::RunName, kUserColumn, kOtherColumn})
        EXPECT_FALSE(Cell(kRunB, column).isValid());
}

// Adding a column that exists returns 3 unless the reset flag is set and the table has rows. In
// that case each row's cell takes the given value and the result is 0. The name "X" and the Hidden
// attribute are ignored in all three calls.
TEST_F(ParameterGroupTest, AddColumnOnAnExistingColumnResetsOnlyWithRowsAndReset)
{
    EXPECT_EQ(mTable.AddColumn(DataParameter::RunName, QStringLiteral("X"), Attribute::Hidden, true, QVariant(1)), 3);
    AddRun(kRunA, 1);
    AddRun(kRunB, 2);
    mOwner.mValueChanges.clear();
    EXPECT_EQ(mTable.AddColumn(DataParameter::RunName, QStringLiteral("X"), Attribute::Hidden, false, QVariant(1)), 3);
    EXPECT_EQ(mTable.AddColumn(DataParameter::RunName, QStringLiteral("X"), Attribute::Hidden, true,
                               QVariant(QStringLiteral("same"))),
              0);
    EXPECT_EQ(Cell(kRunA, DataParameter::RunName), QVariant(QStringLiteral("same")));
    EXPECT_EQ(Cell(kRunB, DataParameter::RunName), QVariant(QStringLiteral("same")));
    QString name;
    // Starts with a value other than the expected one, so None must have come from the call.
    Attribute::Enum attributes = Attribute::ReadOnly;
    ASSERT_EQ(mTable.GetColumnInfo(DataParameter::RunName, name, attributes), 0);
    EXPECT_EQ(name, QStringLiteral("Name"));
    EXPECT_EQ(attributes, Attribute::None);
    // The reset changed two cells without sending a value change, so an owner can't rely on
    // notifications to follow it.
    EXPECT_TRUE(mOwner.mValueChanges.empty());
    EXPECT_TRUE(mOwner.mAdded.empty());
}

// A change carries the old and new values, the row, the column and the caller's delay flag. Here
// the old value is null because the cell had not been set before.
TEST_F(ParameterGroupTest, SettingACellNotifiesOnceWithOldAndNewValues)
{
    AddRun(kRunA, 1);
    mOwner.mValueChanges.clear();
    QVariant mass(2.5);
    ASSERT_EQ(mTable.SetParameterValue(kRunA, kUserColumn, mass, true), 0);
    ASSERT_EQ(mOwner.mValueChanges.size(), 1u);
    const auto& change = mOwner.mValueChanges[0];
    EXPECT_TRUE(change.delay);
    EXPECT_EQ(change.args.GetDataGroup(), DataGroup::Run);
    EXPECT_EQ(change.args.GetParameterID(), kUserColumn);
    EXPECT_EQ(change.args.GetRowID(), kRunA);
    EXPECT_EQ(change.args.GetGroupNumber(), 0u);
    EXPECT_FALSE(change.args.GetOldValue().isValid());
    EXPECT_EQ(change.args.GetNewValue(), QVariant(2.5));

    // The same value again changes nothing and sends nothing.
    EXPECT_EQ(mTable.SetParameterValue(kRunA, kUserColumn, mass, false), 0);
    EXPECT_EQ(mOwner.mValueChanges.size(), 1u);
}

// For cell calls 5 stands for a missing row and 6 for a missing column, both when writing and when
// reading.
TEST_F(ParameterGroupTest, CellErrorsNameTheMissingRowOrColumn)
{
    AddRun(kRunA, 1);
    QVariant value(1);
    QVariant out;
    EXPECT_EQ(mTable.SetParameterValue(kRunB, kUserColumn, value, false), 5);
    EXPECT_EQ(mTable.SetParameterValue(kRunA, kOtherColumn, value, false), 6);
    EXPECT_EQ(mTable.GetParameterValue(out, kRunB, kUserColumn), 5);
    EXPECT_EQ(mTable.GetParameterValue(out, kRunA, kOtherColumn), 6);
}

// A refused run number leaves everything as it was: both cells, the lookup, and the owner, who
// hears nothing. Null gives 7 and a number in use gives 8. A row that was just added may still
// hold a null number; it just can't be set back to null.
TEST_F(ParameterGroupTest, RunNumbersAreUniqueAndNeverNull)
{
    AddRun(kRunA, 1);
    mTable.AddRow(kRunB);
    mOwner.mValueChanges.clear();
    QVariant duplicate(1u);
    EXPECT_EQ(mTable.SetParameterValue(kRunB, DataParameter::RunNumber, duplicate, false), 8);
    // The same number given as another integer type is still a duplicate.
    QVariant duplicateInt(1);
    EXPECT_EQ(mTable.SetParameterValue(kRunB, DataParameter::RunNumber, duplicateInt, false), 8);
    QVariant null;
    EXPECT_EQ(mTable.SetParameterValue(kRunA, DataParameter::RunNumber, null, false), 7);
    EXPECT_EQ(Cell(kRunA, DataParameter::RunNumber), QVariant(1u));
    EXPECT_FALSE(Cell(kRunB, DataParameter::RunNumber).isValid());
    EXPECT_TRUE(mOwner.mValueChanges.empty());
    EXPECT_EQ(mTable.PrimaryKeyFromAltKey(DataParameter::RunNumber, 1), kRunA);
}

// Changing 1 to 4 has to remove the entry for 1 as well as add the one for 4. Otherwise 1 would
// still lead to this run and could not be given to another.
TEST_F(ParameterGroupTest, ChangingARunNumberMovesItsIndexEntry)
{
    AddRun(kRunA, 1);
    QVariant renumbered(4u);
    ASSERT_EQ(mTable.SetParameterValue(kRunA, DataParameter::RunNumber, renumbered, false), 0);
    EXPECT_EQ(mTable.GetListOfAlternateKeyValues(DataParameter::RunNumber), QList<unsigned int>{4});
    EXPECT_TRUE(mTable.PrimaryKeyFromAltKey(DataParameter::RunNumber, 1).isNull());
    // The unsigned and the QVariant form of the lookup must reach the same row, even though the
    // variant holds a signed int.
    EXPECT_EQ(mTable.GetRowByAltKey(DataParameter::RunNumber, 4u),
              mTable.GetRowByAltKey(DataParameter::RunNumber, QVariant(4)));
    // Two null pointers would also pass the comparison above, so the row has to be shown to exist.
    ASSERT_NE(mTable.GetRowByAltKey(DataParameter::RunNumber, 4u), nullptr);
    // The freed number can be given to another run.
    AddRun(kRunB, 1);
    // The list is in ascending order, although 4 was assigned before 1.
    EXPECT_EQ(mTable.GetListOfAlternateKeyValues(DataParameter::RunNumber), (QList<unsigned int>{1, 4}));
}

// Lookups by number work for the run number alone in a run table. A user column has no such
// lookup, nor has TrialNumber, which belongs to trial tables. Asking gives an empty list, a null
// id or a null pointer, not an error.
TEST_F(ParameterGroupTest, AlternateKeysOfOtherColumnsAreEmpty)
{
    AddRun(kRunA, 1);
    EXPECT_TRUE(mTable.GetListOfAlternateKeyValues(kUserColumn).isEmpty());
    EXPECT_TRUE(mTable.PrimaryKeyFromAltKey(kUserColumn, 1).isNull());
    EXPECT_EQ(mTable.GetRowByAltKey(DataParameter::TrialNumber, 1), nullptr);
}

// An unknown column counts as read-only and hidden, so code that asks before showing or editing it
// will do neither.
TEST_F(ParameterGroupTest, AttributeQueriesOfAnUnknownColumn)
{
    EXPECT_TRUE(mTable.IsColumnReadOnly(kOtherColumn));
    EXPECT_TRUE(mTable.IsColumnHidden(kOtherColumn));
    EXPECT_FALSE(mTable.IsColumnUserParam(kOtherColumn));
    EXPECT_TRUE(mTable.IsColumnReadOnly(DataParameter::RunNumber));
    EXPECT_FALSE(mTable.IsColumnHidden(DataParameter::RunNumber));
    EXPECT_TRUE(mTable.IsColumnUserParam(kUserColumn));
    QString name;
    Attribute::Enum attributes;
    // In column calls 5 means that the column is missing, whereas cell calls use 6 for that.
    EXPECT_EQ(mTable.GetColumnInfo(kOtherColumn, name, attributes), 5);
    EXPECT_EQ(mTable.SetColumnName(kOtherColumn, name), 5);
    EXPECT_EQ(mTable.SetColumnAttributes(kOtherColumn, Attribute::None), 5);
}

TEST_F(ParameterGroupTest, ColumnListsFollowKeyOrder)
{
    QList<ExperimentUID> all;
    EXPECT_TRUE(mTable.GetColumnIDs(all));
    QList<ExperimentUID> expected{DataParameter::RunNumber, DataParameter::RunName, kUserColumn};
    // The expected list is sorted by id, since the table returns its columns in that order and not
    // in the order they were added.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);

    QList<ExperimentUID> user;
    EXPECT_TRUE(mTable.GetUserColumnIDs(user));
    EXPECT_EQ(user, QList<ExperimentUID>{kUserColumn});
    ZParameterGroup empty(DataGroup::Trial, nullptr);
    QList<ExperimentUID> none;
    // The two lists report emptiness differently: this one returns false when there are no user
    // columns, while GetColumnIDs returns true even for a table without columns.
    EXPECT_FALSE(empty.GetUserColumnIDs(none));
    EXPECT_TRUE(empty.GetColumnIDs(none));
}

// System columns and unknown ids are both refused with the same false, so the result doesn't tell
// which of the two was the reason.
TEST_F(ParameterGroupTest, OnlyUserColumnsCanBeDeleted)
{
    EXPECT_FALSE(mTable.DeleteColumn(DataParameter::RunName, true));
    EXPECT_FALSE(mTable.DeleteColumn(kOtherColumn, true));
    EXPECT_TRUE(mTable.HasColumn(DataParameter::RunName));
}

// The rows change while the column is deleted. On recovery kRunA gets its old value back, kRunC,
// which had none, gets null, and the value kept for kRunB no longer has a row to go to.
TEST_F(ParameterGroupTest, DeletedUserColumnRecoversItsValues)
{
    AddRun(kRunA, 1);
    AddRun(kRunB, 2);
    QVariant a(1.5), b(QStringLiteral("text"));
    mTable.SetParameterValue(kRunA, kUserColumn, a, false);
    mTable.SetParameterValue(kRunB, kUserColumn, b, false);

    // The true flag keeps the column and its values for recovery; HasDeletedColumn reports whether
    // such a copy exists.
    ASSERT_TRUE(mTable.DeleteColumn(kUserColumn, true));
    EXPECT_FALSE(mTable.HasColumn(kUserColumn));
    EXPECT_TRUE(mTable.HasDeletedColumn(kUserColumn));
    mTable.AddRow(kRunC);
    // This row is removed for good, so recovering the column must cope with a kept value whose row
    // is gone.
    mTable.DeleteRow(kRunB, false, true);

    ASSERT_TRUE(mTable.RecoverDeletedColumn(kUserColumn));
    EXPECT_FALSE(mTable.HasDeletedColumn(kUserColumn));
    EXPECT_TRUE(mTable.IsColumnUserParam(kUserColumn));
    EXPECT_EQ(Cell(kRunA, kUserColumn), QVariant(1.5));
    // A row added in between gets a null cell.
    EXPECT_FALSE(Cell(kRunC, kUserColumn).isValid());
    // Recovery uses up the kept copy, so a second attempt has nothing to restore.
    EXPECT_FALSE(mTable.RecoverDeletedColumn(kUserColumn));
}

// With the flag false no copy is kept. The cell also disappears from existing rows, which is why
// the accessor below reports 6 and not a null value.
TEST_F(ParameterGroupTest, ColumnDeletedForGoodCannotBeRecovered)
{
    AddRun(kRunA, 1);
    ASSERT_TRUE(mTable.DeleteColumn(kUserColumn, false));
    EXPECT_FALSE(mTable.HasDeletedColumn(kUserColumn));
    EXPECT_FALSE(mTable.RecoverDeletedColumn(kUserColumn));
    std::unique_ptr<ZDataParameterRowAccessor> accessor(mTable.GetDataParameterRowAccessor(kRunA));
    QVariant out;
    EXPECT_EQ(accessor->GetDataParameterRowValue(kUserColumn, out), 6);
}

// Deleting a row that is kept removes both the row and its number from the live table, and
// recovering it has to restore both. Restoring the row alone would leave it out of reach by
// number.
TEST_F(ParameterGroupTest, DeletedRowIsHiddenFromNumbersUntilRecovered)
{
    AddRun(kRunA, 3);
    mTable.DeleteRow(kRunA, true, true);
    EXPECT_FALSE(mTable.ContainsRow(kRunA));
    EXPECT_TRUE(mTable.PrimaryKeyFromAltKey(DataParameter::RunNumber, 3).isNull());
    mTable.RecoverDeletedRow(kRunA);
    EXPECT_TRUE(mTable.ContainsRow(kRunA));
    EXPECT_EQ(mTable.PrimaryKeyFromAltKey(DataParameter::RunNumber, 3), kRunA);
}

// While kRunA is deleted its number 3 is free, so kRunB may take it. Recovery hands the lookup
// back to kRunA without a duplicate error. Deleting kRunB must then check that the entry for 3 is
// its own before removing it, or kRunA would be lost from the lookup.
TEST_F(ParameterGroupTest, RecoveredRowTakesBackItsNumberAndKeepsItWhenTheOtherHolderGoes)
{
    AddRun(kRunA, 3);
    mTable.DeleteRow(kRunA, true, true);
    AddRun(kRunB, 3);
    mTable.RecoverDeletedRow(kRunA);
    EXPECT_EQ(mTable.PrimaryKeyFromAltKey(DataParameter::RunNumber, 3), kRunA);
    // Deleting the row that had borrowed the number leaves the recovered row's entry alone.
    mTable.DeleteRow(kRunB, false, true);
    EXPECT_EQ(mTable.PrimaryKeyFromAltKey(DataParameter::RunNumber, 3), kRunA);
}

// A kept row and a live row can share one id. Without a state argument the accessor takes the
// deleted one, so code that wants the live row in such a case has to ask for it.
TEST_F(ParameterGroupTest, RowAccessorFindsTheDeletedRowBeforeTheLiveOne)
{
    AddRun(kRunA, 1);
    QVariant old(QStringLiteral("old"));
    mTable.SetParameterValue(kRunA, DataParameter::RunName, old, false);
    mTable.DeleteRow(kRunA, true, true);
    mTable.AddRow(kRunA);
    QVariant fresh(QStringLiteral("new"));
    mTable.SetParameterValue(kRunA, DataParameter::RunName, fresh, false);

    std::unique_ptr<ZDataParameterRowAccessor> accessor(mTable.GetDataParameterRowAccessor(kRunA));
    ASSERT_NE(accessor, nullptr);
    QVariant out;
    ASSERT_EQ(accessor->GetDataParameterRowValue(DataParameter::RunName, out), 0);
    EXPECT_EQ(out, QVariant(QStringLiteral("old")));
    EXPECT_EQ(mTable.GetDataParameterRowAccessor(kRunC), nullptr);
    // An accessor around a null row can be used; reading from it reports 5, the code for a missing
    // row.
    ZDataParameterRowAccessor none(nullptr);
    EXPECT_EQ(none.GetDataParameterRowValue(DataParameter::RunName, out), 5);
}

// The state argument picks one of two rows with the same id, and there is no fallback: asking for
// a state the row isn't in gives null.
TEST_F(ParameterGroupTest, RowAccessorAddressesTheLiveOrTheDeletedRowItNames)
{
    using State = ZParameterGroup::RowState;
    AddRun(kRunA, 1);
    QVariant old(QStringLiteral("old"));
    mTable.SetParameterValue(kRunA, DataParameter::RunName, old, false);
    mTable.DeleteRow(kRunA, true, true);
    // The live row takes number 2 while the kept one still holds 1, so the final lookup of 1 shows
    // which of them was recovered.
    AddRun(kRunA, 2);
    QVariant fresh(QStringLiteral("new"));
    mTable.SetParameterValue(kRunA, DataParameter::RunName, fresh, false);
    AddRun(kRunB, 3);

    // Takes ownership of the accessor, so each call below frees what it asked for. Both a null
    // accessor and a failed read come back as "none".
    const auto name = [](ZDataParameterRowAccessor* accessor) {
        std::unique_ptr<ZDataParameterRowAccessor> owned(accessor);
        QVariant out;
        if (!owned || owned->GetDataParameterRowValue(DataParameter::RunName, out) != 0)
            return QVariant(QStringLiteral("none"));
        return out;
    };
    EXPECT_EQ(name(mTable.GetDataParameterRowAccessor(kRunA, State::Live)), QVariant(QStringLiteral("new")));
    EXPECT_EQ(name(mTable.GetDataParameterRowAccessor(kRunA, State::Deleted)), QVariant(QStringLiteral("old")));
    EXPECT_EQ(mTable.GetDataParameterRowAccessor(kRunB, State::Deleted), nullptr);
    EXPECT_EQ(mTable.GetDataParameterRowAccessor(kRunC, State::Live), nullptr);

    // Deleting the live row through its accessor leaves the kept one to recover.
    auto* live = mTable.GetDataParameterRowAccessor(kRunA, State::Live);
    // Neither keeps nor frees the row. It leaves the table, and the accessor becomes responsible
    // for its memory.
    mTable.DeleteRow(kRunA, false, false);
    live->SetDeleteRowOnDestroy(true);
    delete live;
    EXPECT_EQ(name(mTable.GetDataParameterRowAccessor(kRunA, State::Deleted)), QVariant(QStringLiteral("old")));
    // The live row is gone by now, so the id is free for the kept row to return to.
    mTable.RecoverDeletedRow(kRunA);
    EXPECT_EQ(Cell(kRunA, DataParameter::RunName), QVariant(QStringLiteral("old")));
    EXPECT_EQ(mTable.PrimaryKeyFromAltKey(DataParameter::RunNumber, 1), kRunA);
}

// With both flags false the row leaves the table but stays in memory, so an accessor taken earlier
// can still read it. Ownership then has to be passed on with SetDeleteRowOnDestroy before the
// accessor is deleted.
TEST_F(ParameterGroupTest, RowDeletedWithoutFreeingIsFreedByItsAccessor)
{
    AddRun(kRunA, 1);
    auto* accessor = mTable.GetDataParameterRowAccessor(kRunA);
    mTable.DeleteRow(kRunA, false, false);
    EXPECT_FALSE(mTable.ContainsRow(kRunA));
    QVariant out;
    EXPECT_EQ(accessor->GetDataParameterRowValue(DataParameter::RunNumber, out), 0);
    EXPECT_EQ(out.toUInt(), 1u);
    accessor->SetDeleteRowOnDestroy(true);
    delete accessor; // the sanitizer reports a leak or a double free here
}

// A second DeleteRow with the keep flag false discards a row that was kept for recovery.
// Afterwards RecoverDeletedRow finds nothing and does nothing.
TEST_F(ParameterGroupTest, PurgingADeletedRowRemovesIt)
{
    AddRun(kRunA, 1);
    mTable.DeleteRow(kRunA, true, true);
    mTable.DeleteRow(kRunA, true, true); // not live, kept: nothing
    std::unique_ptr<ZDataParameterRowAccessor> kept(mTable.GetDataParameterRowAccessor(kRunA));
    ASSERT_NE(kept, nullptr);
    // Released before the purge, so that no accessor is left referring to a row that is about to
    // be freed.
    kept.reset();
    mTable.DeleteRow(kRunA, false, true);
    EXPECT_EQ(mTable.GetDataParameterRowAccessor(kRunA), nullptr);
    mTable.RecoverDeletedRow(kRunA);
    EXPECT_FALSE(mTable.ContainsRow(kRunA));
}

// Storing an invalid value removes the preset, and reading it afterwards gives 10. Unlike cells,
// presets notify even when nothing changes: one store and two removals make three changes.
TEST_F(ParameterGroupTest, PresetsAreStoredRemovedAndAlwaysNotified)
{
    QVariant value(7);
    ASSERT_EQ(mTable.PresetDataParameterValue(kUserColumn, kTrialKey, value, true), 0);
    QVariant out;
    ASSERT_EQ(mTable.RetrieveDataParameterValue(kUserColumn, kTrialKey, out), 0);
    EXPECT_EQ(out, QVariant(7));
    QVariant invalid;
    ASSERT_EQ(mTable.PresetDataParameterValue(kUserColumn, kTrialKey, invalid, false), 0);
    EXPECT_EQ(mTable.RetrieveDataParameterValue(kUserColumn, kTrialKey, out), 10);
    // Removing a preset that is not there still notifies.
    ASSERT_EQ(mTable.PresetDataParameterValue(kUserColumn, kTrialKey, invalid, false), 0);

    ASSERT_EQ(mOwner.mValueChanges.size(), 3u);
    // A preset doesn't belong to a row, so the notification carries NullSetID in place of a row
    // id.
    EXPECT_EQ(mOwner.mValueChanges[0].args.GetRowID(), NullSetID);
    EXPECT_TRUE(mOwner.mValueChanges[0].delay);
    // The removal reports the stored 7 as the old value and null as the new one.
    EXPECT_EQ(mOwner.mValueChanges[1].args.GetOldValue(), QVariant(7));
    EXPECT_FALSE(mOwner.mValueChanges[1].args.GetNewValue().isValid());
    EXPECT_EQ(mTable.PresetDataParameterValue(kOtherColumn, kTrialKey, value, false), 6);
    EXPECT_EQ(mTable.RetrieveDataParameterValue(kOtherColumn, kTrialKey, out), 6);
}

// A run matches when all conditions hold, and the result lists run numbers, not row ids.
TEST_F(ParameterGroupTest, AndQueryMatchesRunsInNumberOrder)
{
    // Numbers are assigned against the order of the ids: the highest id gets 1. Results in row
    // order would therefore differ from the expected 1, 2, 3.
    AddRun(kRunC, 1);
    AddRun(kRunA, 2);
    AddRun(kRunB, 3);
    QVariant heavy(10), light(1);
    mTable.SetParameterValue(kRunC, kUserColumn, heavy, false);
    mTable.SetParameterValue(kRunA, kUserColumn, light, false);
    mTable.SetParameterValue(kRunB, kUserColumn, heavy, false);

    EXPECT_EQ(mTable.SimpleANDQuery({}), (QList<unsigned int>{1, 2, 3}));
    // Runs 1 and 3 hold the value 10 and run 2 holds 1. The next query adds the condition that the
    // number is 3, which leaves one run.
    EXPECT_EQ(mTable.SimpleANDQuery({QueryParameter(kUserColumn, heavy)}), (QList<unsigned int>{1, 3}));
    EXPECT_EQ(mTable.SimpleANDQuery({QueryParameter(kUserColumn, heavy), QueryParameter(DataParameter::RunNumber, 3u)}),
              QList<unsigned int>{3});
    // A null condition matches rows whose cell is null.
    EXPECT_EQ(mTable.SimpleANDQuery({QueryParameter(DataParameter::RunName, QVariant())}),
              (QList<unsigned int>{1, 2, 3}));
    // A condition on a column the table doesn't have matches nothing; it is not skipped.
    EXPECT_TRUE(mTable.SimpleANDQuery({QueryParameter(kOtherColumn, heavy)}).isEmpty());

    ZParameterGroup trials(DataGroup::Trial, nullptr);
    trials.AddColumn(DataParameter::TrialNumber, QString(), Attribute::ReadOnly, false, QVariant());
    trials.AddRow(kRunA);
    QVariant one(1u);
    trials.SetParameterValue(kRunA, DataParameter::TrialNumber, one, false);
    // The query returns run numbers, so a trial table gives an empty list even though it has a
    // numbered row and there are no conditions to fail.
    EXPECT_TRUE(trials.SimpleANDQuery({}).isEmpty());
}

// The same lookup, deletion and recovery as for runs, with TrialNumber as the key because the
// table was created for the Trial group.
TEST_F(ParameterGroupTest, TrialTableKeysRowsByTrialNumber)
{
    RecordingGroupOwner owner;
    ZParameterGroup trials(DataGroup::Trial, &owner);
    trials.AddColumn(DataParameter::TrialNumber, QString(), Attribute::ReadOnly, false, QVariant());
    trials.AddRow(kRunA);
    QVariant two(2u);
    ASSERT_EQ(trials.SetParameterValue(kRunA, DataParameter::TrialNumber, two, false), 0);
    EXPECT_EQ(owner.mValueChanges.back().args.GetDataGroup(), DataGroup::Trial);
    EXPECT_EQ(trials.PrimaryKeyFromAltKey(DataParameter::TrialNumber, 2), kRunA);
    trials.DeleteRow(kRunA, true, true);
    EXPECT_TRUE(trials.GetListOfAlternateKeyValues(DataParameter::TrialNumber).isEmpty());
    trials.RecoverDeletedRow(kRunA);
    EXPECT_EQ(trials.GetListOfAlternateKeyValues(DataParameter::TrialNumber), QList<unsigned int>{2});
}

// The owner may be null. Adding a column, setting a cell and storing a preset would each notify
// it, so all three are tried without one.
TEST_F(ParameterGroupTest, TableWithoutOwnerSendsNothingAndStillWorks)
{
    ZParameterGroup table(DataGroup::Run, nullptr);
    EXPECT_EQ(table.AddColumn(kUserColumn, QString(), Attribute::UserParameter, false, QVariant()), 0);
    table.AddRow(kRunA);
    QVariant value(1);
    EXPECT_EQ(table.SetParameterValue(kRunA, kUserColumn, value, false), 0);
    EXPECT_EQ(table.PresetDataParameterValue(kUserColumn, kTrialKey, value, false), 0);
}

} // namespace
