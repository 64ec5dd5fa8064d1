/*
 * Keeps one parameter table in memory: rows of cells keyed by column ID, with an index from run or
 * trial number to row ID beside them. A cell write checks the number for uniqueness, updates the
 * index and then tells the owner, so listeners see the finished state. Index entries are found
 * through the number stored in the live row, so they must be removed before that number or row
 * goes and added after the new one is in place. Deleted rows and columns can be set aside and
 * recovered later. Values meant for a trial wait as presets in the column definition.
 */
#include "Parameters/ZParameterGroup.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Formatting/ZNumberFormatter.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/IGroupParameterOwner.h"
#include "Parameters/ZDataParameterRowAccessor.h"

#include <algorithm>

using namespace ZData;

ZParameterGroup::ZParameterGroup(DataParameter::DataGroup::Enum group, IGroupParameterOwner* owner)
    : mDataGroup(group), mOwner(owner)
{
}

ZParameterGroup::~ZParameterGroup()
{
    // Rows go before columns because DeleteAllRows finds the key column through the column
    // definitions. Rows and columns set aside for recovery are in separate maps and are freed on
    // their own.
    DeleteAllRows();
    DeleteAllColumns();
    mAltKeyIndexes.clear();
    qDeleteAll(mDeletedRows);
    mDeletedRows.clear();
    mDeletedColumnValues.clear();
    qDeleteAll(mDeletedColumns);
    mDeletedColumns.clear();
}

bool ZParameterGroup::IsKeyColumn(const ExperimentUID& column)
{
    return column == DataParameter::RunNumber || column == DataParameter::TrialNumber;
}

// A null ID means the table has no number column, and callers then skip the index work. The run
// number is looked for first.
ExperimentUID ZParameterGroup::KeyColumnOfTable() const
{
    if (HasColumn(DataParameter::RunNumber))
        return DataParameter::RunNumber;
    if (HasColumn(DataParameter::TrialNumber))
        return DataParameter::TrialNumber;
    return ExperimentUID();
}

// ---------------------------------------------------------------- columns

int ZParameterGroup::AddColumn(ExperimentUID id, QString name, DataParameter::Attribute::Enum attributes, bool reset,
                               QVariant value)
{
    // An existing column keeps its name and attributes. With reset and at least one row, all cells
    // are overwritten with the value and no event is raised; otherwise the result is 3.
    if (mColumns.contains(id)) {
        if (mRows.isEmpty() || !reset)
            return 3;
        for (Row* row : qAsConst(mRows))
            row->insert(id, value);
        return 0;
    }

    auto* column = new ZParameterColumn;
    column->mID = id;
    column->mAttributes = attributes;
    column->mName = name;
    mColumns.insert(id, column);
    // The empty index has to exist before numbers are written, because AddAltKeyValue silently
    // does nothing for a column without one.
    if (IsKeyColumn(id))
        mAltKeyIndexes.insert(id, QMap<unsigned int, ExperimentUID>());

    // Cells of a new column start empty; the value argument is used only when an existing column
    // is reset.
    for (Row* row : qAsConst(mRows))
        row->insert(id, QVariant());

    if (mOwner)
        mOwner->RaiseDataGroupParameterAddedEvent(ZDataGroupParameterEventArgs(mDataGroup, id));
    return 0;
}

int ZParameterGroup::GetColumnInfo(ExperimentUID id, QString& name, DataParameter::Attribute::Enum& attributes)
{
    const ZParameterColumn* column = mColumns.value(id, nullptr);
    if (!column)
        return 5;
    name = column->mName;
    attributes = static_cast<DataParameter::Attribute::Enum>(column->mAttributes);
    return 0;
}

int ZParameterGroup::SetColumnName(ExperimentUID id, const QString& name)
{
    ZParameterColumn* column = mColumns.value(id, nullptr);
    if (!column)
        return 5;
    column->mName = name;
    return 0;
}

int ZParameterGroup::SetColumnAttributes(ExperimentUID id, DataParameter::Attribute::Enum attributes)
{
    ZParameterColumn* column = mColumns.value(id, nullptr);
    if (!column)
        return 5;
    column->mAttributes = attributes;
    return 0;
}

bool ZParameterGroup::HasColumn(ExperimentUID id) const
{
    return mColumns.contains(id);
}

bool ZParameterGroup::HasDeletedColumn(ExperimentUID id) const
{
    return mDeletedColumnValues.contains(id);
}

bool ZParameterGroup::IsColumnReadOnly(ExperimentUID id) const
{
    const ZParameterColumn* column = mColumns.value(id, nullptr);
    // An unknown column counts as read-only, and IsColumnHidden likewise reports it as hidden,
    // while IsColumnUserParam answers false for it.
    return !column || (column->mAttributes & DataParameter::Attribute::ReadOnly);
}

bool ZParameterGroup::IsColumnHidden(ExperimentUID id) const
{
    const ZParameterColumn* column = mColumns.value(id, nullptr);
    return !column || (column->mAttributes & DataParameter::Attribute::Hidden);
}

bool ZParameterGroup::IsColumnUserParam(ExperimentUID id) const
{
    const ZParameterColumn* column = mColumns.value(id, nullptr);
    return column && (column->mAttributes & DataParameter::Attribute::UserParameter);
}

bool ZParameterGroup::GetColumnIDs(QList<ExperimentUID>& ids) const
{
    for (auto it = mColumns.constBegin(); it != mColumns.constEnd(); ++it)
        ids.append(it.key());
    return true;
}

bool ZParameterGroup::GetUserColumnIDs(QList<ExperimentUID>& ids) const
{
    // The IDs are appended to what the caller's list already holds. False means that no user
    // column was found and the list is unchanged.
    bool any = false;
    for (auto it = mColumns.constBegin(); it != mColumns.constEnd(); ++it) {
        if (it.value()->mAttributes & DataParameter::Attribute::UserParameter) {
            ids.append(it.key());
            any = true;
        }
    }
    return any;
}

// Only user parameters can be deleted; for an unknown or system column the result is false and
// nothing changes.
bool ZParameterGroup::DeleteColumn(ExperimentUID id, bool keepForRecovery)
{
    ZParameterColumn* column = mColumns.value(id, nullptr);
    if (!column || !(column->mAttributes & DataParameter::Attribute::UserParameter))
        return false;
    mColumns.remove(id);

    if (keepForRecovery) {
        // A definition set aside earlier under the same ID is freed first, otherwise the insert
        // below would lose the pointer to it.
        delete mDeletedColumns.take(id);
        mDeletedColumns.insert(id, column);
        // The cells are moved out of the rows and remembered by row ID, so that recovery can match
        // them to the rows that exist by then.
        QMap<ExperimentUID, QVariant> values;
        for (auto it = mRows.begin(); it != mRows.end(); ++it)
            values.insert(it.key(), it.value()->take(id));
        mDeletedColumnValues.insert(id, values);
    } else {
        delete column;
        for (Row* row : qAsConst(mRows))
            row->remove(id);
    }
    return true;
}

// Puts the column and its remembered cells back. If rows A and B held 4 and 7, and B has since
// been replaced by C, then A gets its 4 back and C gets an empty cell.
bool ZParameterGroup::RecoverDeletedColumn(ExperimentUID id)
{
    if (!mDeletedColumnValues.contains(id))
        return false;
    const QMap<ExperimentUID, QVariant> values = mDeletedColumnValues.take(id);
    ZParameterColumn* column = mDeletedColumns.take(id);
    // Without a saved definition the column returns with its ID only, with no name and no
    // attributes.
    if (!column) {
        column = new ZParameterColumn;
        column->mID = id;
    }
    delete mColumns.take(id);
    mColumns.insert(id, column);
    for (auto it = mRows.begin(); it != mRows.end(); ++it)
        it.value()->insert(id, values.value(it.key()));
    return true;
}

void ZParameterGroup::DeleteAllColumns()
{
    qDeleteAll(mColumns);
    mColumns.clear();
    mAltKeyIndexes.clear();
}

// ---------------------------------------------------------------- rows

bool ZParameterGroup::ContainsRow(ExperimentUID row) const
{
    return mRows.contains(row);
}

// An existing row is left as it is. A new row gets an empty cell for each column and enters the
// number index only when its number is written.
void ZParameterGroup::AddRow(ExperimentUID row)
{
    if (mRows.contains(row))
        return;
    auto* cells = new Row;
    for (auto it = mColumns.constBegin(); it != mColumns.constEnd(); ++it)
        cells->insert(it.key(), QVariant());
    mRows.insert(row, cells);
}

void ZParameterGroup::DeleteRow(ExperimentUID row, bool keepForRecovery, bool freeRow)
{
    if (mRows.contains(row)) {
        // The index entry goes while the row is still in the table, because DeleteAltKeyValue
        // reads the number from the live row.
        const ExperimentUID key = KeyColumnOfTable();
        if (!key.isNull())
            DeleteAltKeyValue(key, row);
        Row* cells = mRows.take(row);
        // The row is either set aside, freed, or merely detached. In the last case the table
        // forgets the pointer, and the cells must be freed by whoever still holds it, for instance
        // an accessor set to delete its row.
        if (keepForRecovery) {
            Row* earlier = mDeletedRows.take(row);
            // An older copy set aside under the same ID is replaced and freed, unless it is the
            // very same object.
            if (earlier != cells)
                delete earlier;
            mDeletedRows.insert(row, cells);
        } else if (freeRow) {
            delete cells;
        }
        return;
    }
    // The row is not live here. A request to keep it changes nothing, while any other request
    // drops the copy set aside for recovery.
    if (keepForRecovery)
        return;
    Row* cells = mDeletedRows.take(row);
    if (freeRow)
        delete cells;
}

void ZParameterGroup::RecoverDeletedRow(ExperimentUID row)
{
    if (!mDeletedRows.contains(row))
        return;
    Row* cells = mDeletedRows.take(row);
    // The recovered row takes precedence: a live row that meanwhile uses the same ID is removed
    // and freed.
    if (mRows.contains(row))
        DeleteRow(row, false, true);
    // The row must be back in the table before it is indexed, since AddAltKeyValue reads its
    // number from there.
    mRows.insert(row, cells);
    const ExperimentUID key = KeyColumnOfTable();
    if (!key.isNull())
        AddAltKeyValue(key, row);
}

// Clears the live rows only; rows set aside can still be recovered afterwards.
void ZParameterGroup::DeleteAllRows()
{
    const ExperimentUID key = KeyColumnOfTable();
    for (auto it = mRows.begin(); it != mRows.end(); ++it) {
        if (!key.isNull())
            DeleteAltKeyValue(key, it.key());
    }
    qDeleteAll(mRows);
    mRows.clear();
}

ZDataParameterRowAccessor* ZParameterGroup::GetDataParameterRowAccessor(ExperimentUID row)
{
    // A row set aside for recovery is preferred over a live one with the same ID. The caller
    // receives a new accessor to delete, or null if neither exists; the cells stay with the table.
    if (ZDataParameterRowAccessor* deleted = GetDataParameterRowAccessor(row, RowState::Deleted))
        return deleted;
    return GetDataParameterRowAccessor(row, RowState::Live);
}

ZDataParameterRowAccessor* ZParameterGroup::GetDataParameterRowAccessor(ExperimentUID row, RowState state)
{
    const QMap<ExperimentUID, Row*>& rows = state == RowState::Live ? mRows : mDeletedRows;
    if (Row* cells = rows.value(row, nullptr))
        return new ZDataParameterRowAccessor(cells);
    return nullptr;
}

// ---------------------------------------------------------------- cells

int ZParameterGroup::SetParameterValue(ExperimentUID row, ExperimentUID column, QVariant& value, bool delay)
{
    Row* cells = mRows.value(row, nullptr);
    if (!cells)
        return 5;
    if (!mColumns.contains(column))
        return 6;

    // A recovered row can lack cells for columns added while it was away, so a missing cell is
    // created empty here.
    auto cell = cells->find(column);
    if (cell == cells->end())
        cell = cells->insert(column, QVariant());
    const QVariant old = cell.value();
    // Writing the value already present succeeds without an event.
    if (old == value)
        return 0;

    const bool keyColumn = IsKeyColumn(column);
    // A run or trial number cannot be cleared (7) or shared with another live row (8). If one row
    // has number 3, writing 3 to a second row returns 8. Both checks come before the first change,
    // so a refused write leaves cell and index as they were.
    if (keyColumn) {
        if (value.isNull())
            return 7;
        for (auto it = mRows.constBegin(); it != mRows.constEnd(); ++it) {
            if (it.key() == row)
                continue;
            const QVariant other = it.value()->value(column);
            if (!other.isNull() && other == value)
                return 8;
        }
        // The row leaves the index under its old number before it enters under the new one.
        if (!old.isNull())
            DeleteAltKeyValue(column, row);
    }

    // The cell is stored first because AddAltKeyValue takes the new number from it.
    cells->insert(column, value);
    if (keyColumn)
        AddAltKeyValue(column, row);

    // Raised last, so a listener that reads the table already finds the new value and can look the
    // row up by its new number.
    if (mOwner)
        mOwner->RaiseDataGroupParameterValueChangedEvent(
            ZDataParameterValueChangedEventArgs(mDataGroup, column, row, 0, old, value), delay);
    return 0;
}

int ZParameterGroup::GetParameterValue(QVariant& out, ExperimentUID row, ExperimentUID column) const
{
    const Row* cells = mRows.value(row, nullptr);
    if (!cells)
        return 5;
    if (!mColumns.contains(column))
        return 6;
    // A result of 0 only says that row and column exist. The value can still be empty, so callers
    // that need one must test it.
    out = cells->value(column);
    return 0;
}

// ---------------------------------------------------------------- alternate keys

void ZParameterGroup::AddAltKeyValue(ExperimentUID column, ExperimentUID row)
{
    auto index = mAltKeyIndexes.find(column);
    if (index == mAltKeyIndexes.end())
        return;
    QVariant number;
    if (GetParameterValue(number, row, column) != 0 || number.isNull())
        return;
    // The insert replaces an existing entry for the same number, so lookups find the row indexed
    // last.
    index->insert(number.toUInt(), row);
}

void ZParameterGroup::DeleteAltKeyValue(ExperimentUID column, ExperimentUID row)
{
    auto index = mAltKeyIndexes.find(column);
    if (index == mAltKeyIndexes.end())
        return;
    QVariant number;
    if (GetParameterValue(number, row, column) != 0 || number.isNull())
        return;
    // Another row may have taken the number in the meantime (a recovered row); keep its entry.
    auto entry = index->find(number.toUInt());
    if (entry != index->end() && entry.value() == row)
        index->erase(entry);
}

QList<unsigned int> ZParameterGroup::GetListOfAlternateKeyValues(ExperimentUID column) const
{
    // The numbers are in ascending order without duplicates, because they are map keys.
    // GetMaxAvailableTrialNumber depends on this order.
    return mAltKeyIndexes.value(column).keys();
}

ExperimentUID ZParameterGroup::PrimaryKeyFromAltKey(ExperimentUID column, QVariant number) const
{
    const auto index = mAltKeyIndexes.constFind(column);
    if (index == mAltKeyIndexes.constEnd())
        return ExperimentUID();
    return index->value(number.toUInt(), ExperimentUID());
}

// The returned row still belongs to the table, and the pointer must not be used after the row is
// deleted. Null means the number is not in use.
const ZParameterGroup::Row* ZParameterGroup::GetRowByAltKey(ExperimentUID column, QVariant number) const
{
    const ExperimentUID row = PrimaryKeyFromAltKey(column, number);
    if (row.isNull())
        return nullptr;
    return mRows.value(row, nullptr);
}

// ---------------------------------------------------------------- presets

int ZParameterGroup::PresetDataParameterValue(ExperimentUID column, const ExperimentUID& key, QVariant& value,
                                              bool delay)
{
    ZParameterColumn* definition = mColumns.value(column, nullptr);
    if (!definition)
        return 6;
    const QVariant old = definition->mPresets.value(key);
    // An invalid value removes the preset, which keeps invalid variants out of the map.
    if (value.isValid())
        definition->mPresets.insert(key, value);
    else
        definition->mPresets.remove(key);
    // The event carries NullSetID as its row because a preset belongs to a trial and not yet to a
    // row. Unlike a cell write, it is raised even if the value is the same as before.
    if (mOwner)
        mOwner->RaiseDataGroupParameterValueChangedEvent(
            ZDataParameterValueChangedEventArgs(mDataGroup, column, NullSetID, 0, old, value), delay);
    return 0;
}

int ZParameterGroup::RetrieveDataParameterValue(ExperimentUID column, const ExperimentUID& key, QVariant& out) const
{
    // The two failures differ: 6 means the column is unknown, 10 that it has no preset for this
    // key.
    const ZParameterColumn* definition = mColumns.value(column, nullptr);
    if (!definition)
        return 6;
    const auto preset = definition->mPresets.constFind(key);
    if (preset == definition->mPresets.constEnd())
        return 10;
    out = preset.value();
    return 0;
}

// ---------------------------------------------------------------- queries

QList<unsigned int> ZParameterGroup::SimpleANDQuery(const QList<QueryParameter>& conditions) const
{
    QList<unsigned int> numbers;
    // A condition on an unknown column makes the whole result empty; it is not skipped.
    for (const QueryParameter& condition : conditions) {
        if (!mColumns.contains(condition.mParameterID))
            return numbers;
    }
    // Only a table with a run-number column can answer; the trial table gives an empty list.
    const auto index = mAltKeyIndexes.constFind(DataParameter::RunNumber);
    if (index == mAltKeyIndexes.constEnd())
        return numbers;
    // Follows the index, so the result is in ascending run order. An empty list of conditions
    // matches all indexed runs. With runs 1, 2 and 3 and a condition that only 1 and 3 meet, the
    // result is 1, 3.
    for (auto entry = index->constBegin(); entry != index->constEnd(); ++entry) {
        const Row* cells = mRows.value(entry.value(), nullptr);
        if (!cells)
            continue;
        const bool match = std::all_of(conditions.begin(), conditions.end(), [cells](const QueryParameter& c) {
            return cells->value(c.mParameterID) == c.mValue;
        });
        if (match)
            numbers.append(cells->value(DataParameter::RunNumber).toUInt());
    }
    return numbers;
}

// Hands the visitor the filled cells first and then the presets still waiting for a run. Either
// the row or the preset key is NullSetID, which tells the visitor where the value came from. The
// visitor returns false to stop early, and that false is passed on. The AutoSetID row is not
// visited.
template <typename Visit>
bool ZParameterGroup::VisitNumericCandidates(const ExperimentUID& column, Visit visit) const
{
    for (auto it = mRows.constBegin(); it != mRows.constEnd(); ++it) {
        if (it.key() == AutoSetID)
            continue;
        const QVariant value = it.value()->value(column);
        if (value.isValid() && !visit(value, it.key(), NullSetID))
            return false;
    }
    const ZParameterColumn* definition = mColumns.value(column, nullptr);
    if (!definition)
        return true;
    IDataParameterControl* manager = DataParameterControl();
    for (auto it = definition->mPresets.constBegin(); it != definition->mPresets.constEnd(); ++it) {
        // Presets of trials that already have runs have been handed to those runs.
        const unsigned int trial = manager ? manager->GetCorrespondingTrialNumber(it.key()) : 0;
        // A preset whose trial has no known number is still visited, as are all presets when there
        // is no manager to ask.
        if (trial != 0 && manager->GetCorrespondingRunCountForTrialNumber(trial) != 0)
            continue;
        if (it.value().isValid() && !visit(it.value(), NullSetID, it.key()))
            return false;
    }
    return true;
}

bool ZParameterGroup::DetermineIfDataParameterIsNumeric(ExperimentUID column, ExperimentUID& badRow,
                                                        ExperimentUID& badPresetKey) const
{
    return VisitNumericCandidates(column, [&](const QVariant& value, const ExperimentUID& row,
                                              const ExperimentUID& presetKey) {
        if (ZNumberFormatter::CanConvertStringToNumber(value.toString()))
            return true;
        // Reports the first value that is not a number, as a row or as a preset key. Both outputs
        // stay untouched if all values convert.
        badRow = row;
        badPresetKey = presetKey;
        return false;
    });
}

int ZParameterGroup::DetermineMaximumPrecisionOfDataParameter(ExperimentUID column) const
{
    int maximum = 0;
    VisitNumericCandidates(column, [&](const QVariant& value, const ExperimentUID&, const ExperimentUID&) {
        bool error = false;
        int decimals = 0;
        ZNumberFormatter::StringToNumber(value.toString(), &error, &decimals);
        // Values that do not convert are ignored and do not end the search. If three values yield
        // 1 decimal, 3 decimals and an error, the result is 3; with no usable value it is 0.
        if (!error)
            maximum = std::max(maximum, decimals);
        return true;
    });
    return maximum;
}
