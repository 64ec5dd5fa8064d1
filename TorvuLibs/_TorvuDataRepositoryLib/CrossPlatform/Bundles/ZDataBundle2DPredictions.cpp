/*
 * Gives a two-input bundle prediction data that can be created, extended point by point or in
 * bulk, and deleted, with an undo for the newest append and the newest delete. Creating makes a
 * set in the y measurement, and in the x measurement too unless x is an independent axis, then
 * connects the inputs to it. A successful append stores the row count from before it and the last
 * reference index from after it, and the undo cuts off the rows between those two. Undo records
 * for appends and for deletes sit in two separate last-in, first-out lists.
 */
#include "Bundles/ZDataBundle2D.h"

#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataParameter.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurement.h"

using ZData::DataError;
using ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;

namespace {

constexpr Group::Enum kPredictionGroup = Group::SnapshotOther;

// A missing input and an input without a source both come back as Undefined, so callers need no
// null test of their own.
DataSourceType::Enum SourceTypeOf(const ZDataInput* input)
{
    ZData::IDataSource* source = input ? input->GetDataSource() : nullptr;
    return source ? source->GetDataSourceType() : DataSourceType::Undefined;
}

// The input must not be null. The callers test both inputs before they ask.
bool IsPredictionData(ZDataInput* input)
{
    ZData::IDataInfo* info = input->GetDataInfo();
    return info && info->GetDataGroup() == kPredictionGroup;
}

// Goes back to the repository with the source's ID instead of using the input's own source object.
// Null covers every failure: no repository, no source, or an object that is not a
// ZDataMeasurement.
ZDataMeasurement* ActualMeasurementOf(const ZDataInput* input)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* source = input ? input->GetDataSource() : nullptr;
    if (!repository || !source)
        return nullptr;
    return dynamic_cast<ZDataMeasurement*>(repository->GetActualDataMeasurement(source->GetID()));
}

// Has to run before the append. The old size is then the index of the first row to be added: with
// 5 rows stored, the new data starts at index 5.
ZDataBundle2D::PredictionAppendEntry EntryBefore(ZDataInput* input)
{
    ZDataBundle2D::PredictionAppendEntry entry;
    entry.mInput = input;
    entry.mSizeBefore = input->GetDataSize();
    return entry;
}

// Has to run after a successful append, when the input holds at least one row, because it looks up
// the row at size - 1.
void NoteLastRow(ZDataBundle2D::PredictionAppendEntry& entry)
{
    entry.mLastReferenceIndex = int(entry.mInput->GetReferenceIndex(entry.mInput->GetDataSize() - 1, false));
}

// Takes the rows an append added off the input again.
void TakeBack(ZDataBundle2D::PredictionAppendEntry entry)
{
    NoteLastRow(entry);
    ExperimentUID transactionID;
    // Deletes from the first added row through the last one. If 3 rows were appended to 5, the
    // range starts at 5 and ends at the reference index of row 7.
    entry.mInput->DeleteDataRangeAtIndex(transactionID, entry.mSizeBefore, unsigned(entry.mLastReferenceIndex),
                                         false);
}

} // namespace

void ZDataBundle2D::CreateAndConnectToPredictionDataSets()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZDataMeasurement* yMeasurement = ActualMeasurementOf(mYInput);
    if (!repository || !yMeasurement)
        return;
    // The name format and the number are fetched once, so the x and y sets are created with the
    // same pair.
    const QString name = repository->GetPredictionSetNameFormat();
    const unsigned int number = unsigned(repository->AdvancePredictionSetCounter());
    const bool independentX = DataSourceType::IsIndependentMeasurementType(SourceTypeOf(mXInput));
    ZDataMeasurement* xMeasurement = nullptr;
    ZData::IndependentVariableType::Enum type = ZData::IndependentVariableType::Index;
    // An independent x gets no new set in a measurement of its own. Only its variable type is
    // passed on to the y set, and Index stands in when the source is not an IDataMeasurement.
    if (independentX) {
        if (auto* axis = dynamic_cast<ZData::IDataMeasurement*>(mXInput->GetDataSource()))
            type = axis->GetIndependentVariableType();
    } else {
        xMeasurement = ActualMeasurementOf(mXInput);
        if (!xMeasurement)
            return;
    }
    ExperimentUID id;
    // Events are held back on each measurement before its set is created and released only when
    // both sets exist, so that listeners do not react to a y set whose x partner is still to come.
    yMeasurement->SuspendEventFiring();
    yMeasurement->CreatePredictionDataSet(id, name, number, type);
    if (xMeasurement) {
        xMeasurement->SuspendEventFiring();
        xMeasurement->CreatePredictionDataSet(id, name, number, type);
    }
    yMeasurement->ResumeEventFiring();
    if (xMeasurement)
        xMeasurement->ResumeEventFiring();
    ZDataBundle::ConnectInputToData(mYInput, mYInput->GetDataSource(), id, false, true, false, false);
    // An index x stays connected as it is, while other x sources, time included, are connected
    // under the new set's ID.
    if (SourceTypeOf(mXInput) != DataSourceType::IndexMeasurement)
        ZDataBundle::ConnectInputToData(mXInput, mXInput->GetDataSource(), id, false, true, false, false);
}

// Writes independentX only after the connection test and the y test have passed, so callers may
// read it only on NoError. An independent x need not be prediction data, but a measured x must be.
ZData::DataError::Enum ZDataBundle2D::CheckPredictionInputs(bool& independentX) const
{
    if (!mXInput || !mYInput || !mXInput->IsConnectedToData() || !mYInput->IsConnectedToData())
        return DataError::NoDataConnection;
    if (!IsPredictionData(mYInput))
        return DataError::InvalidOperation;
    independentX = DataSourceType::IsIndependentMeasurementType(SourceTypeOf(mXInput));
    if (!independentX && !IsPredictionData(mXInput))
        return DataError::InvalidOperation;
    return DataError::NoError;
}

// One record is one undo step. The x and y entries of a measured pair share a record so that they
// are reversed together. The record is freed in ReverseLastPredictionDataAppend.
void ZDataBundle2D::PushPredictionAppend(const QVector<PredictionAppendEntry>& entries)
{
    auto* record = new PredictionAppendRecord;
    record->mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    record->mEntries = entries;
    mPredictionAppends.append(record);
}

ZData::DataError::Enum ZDataBundle2D::AppendPredictionData(const ZDataValue& x, const ZDataValue& y)
{
    bool independentX = false;
    Code code = CheckPredictionInputs(independentX);
    if (code != DataError::NoError)
        return code;
    // With an independent x, one row in the y input carries both values, so one entry is enough to
    // undo it.
    if (independentX) {
        PredictionAppendEntry entry = EntryBefore(mYInput);
        code = mYInput->AppendDataValue(x, y);
        if (code != DataError::NoError)
            return code;
        NoteLastRow(entry);
        PushPredictionAppend({entry});
        return DataError::NoError;
    }
    PredictionAppendEntry xEntry = EntryBefore(mXInput);
    // A measured x is stored against its row number, which is the size before the append: with 4
    // rows present, the new x goes in at 4. The y value is stored the same way on its own input.
    code = mXInput->AppendDataValue(ZDataValue(double(xEntry.mSizeBefore)), x);
    if (code != DataError::NoError)
        return code;
    NoteLastRow(xEntry);
    PredictionAppendEntry yEntry = EntryBefore(mYInput);
    code = mYInput->AppendDataValue(ZDataValue(double(yEntry.mSizeBefore)), y);
    if (code != DataError::NoError) {
        // No half point stays behind without a way to undo it.
        TakeBack(xEntry);
        return code;
    }
    NoteLastRow(yEntry);
    PushPredictionAppend({xEntry, yEntry});
    return DataError::NoError;
}

ZData::DataError::Enum ZDataBundle2D::AppendPredictionData(QVector<ZDataValue>& xs, QVector<ZDataValue>& ys)
{
    // Lists of unequal length are refused before anything is touched. Empty lists succeed without
    // leaving an undo record, since there would be no last row to note.
    if (xs.size() != ys.size())
        return DataError::InvalidValue;
    if (xs.isEmpty())
        return DataError::NoError;
    bool independentX = false;
    Code code = CheckPredictionInputs(independentX);
    if (code != DataError::NoError)
        return code;
    if (independentX) {
        PredictionAppendEntry entry = EntryBefore(mYInput);
        code = mYInput->AppendDataRange(xs, ys);
        if (code != DataError::NoError)
            return code;
        NoteLastRow(entry);
        PushPredictionAppend({entry});
        return DataError::NoError;
    }
    PredictionAppendEntry xEntry = EntryBefore(mXInput);
    QVector<ZDataValue> rows;
    rows.reserve(xs.size());
    // Row numbers continue from the x input's size: 3 points added to 4 rows get 4, 5 and 6.
    for (int i = 0; i < xs.size(); ++i)
        rows.append(ZDataValue(double(xEntry.mSizeBefore + unsigned(i))));
    // The x append works on a copy, so the y append still gets the row numbers as built here,
    // whatever the first call does to its list.
    QVector<ZDataValue> xRows = rows;
    code = mXInput->AppendDataRange(xRows, xs);
    if (code != DataError::NoError)
        return code;
    NoteLastRow(xEntry);
    PredictionAppendEntry yEntry = EntryBefore(mYInput);
    code = mYInput->AppendDataRange(rows, ys);
    if (code != DataError::NoError) {
        TakeBack(xEntry);
        return code;
    }
    NoteLastRow(yEntry);
    PushPredictionAppend({xEntry, yEntry});
    return DataError::NoError;
}

ZData::DataError::Enum ZDataBundle2D::ReverseLastPredictionDataAppend()
{
    if (mPredictionAppends.isEmpty())
        return DataError::NoError;
    // Checked before the record is taken off the list, so a bundle without data keeps its undo
    // step for later.
    if (!mXInput || !mYInput || !mXInput->IsConnectedToData() || !mYInput->IsConnectedToData())
        return DataError::NoDataConnection;
    PredictionAppendRecord* record = mPredictionAppends.takeLast();
    // This code is returned unchanged if no entry still has an input.
    Code code = DataError::NoDataConnection;
    for (const PredictionAppendEntry& entry : record->mEntries) {
        if (!entry.mInput)
            continue;
        ExperimentUID transactionID;
        code = entry.mInput->DeleteDataRangeAtIndex(transactionID, entry.mSizeBefore,
                                                    unsigned(entry.mLastReferenceIndex), false);
        if (code != DataError::NoError)
            break;
    }
    delete record;
    return code;
}

ZData::DataError::Enum ZDataBundle2D::DeleteCurrentPredictionDataSets()
{
    if (!mXInput || !mYInput || !mXInput->IsConnectedToData() || !mYInput->IsConnectedToData())
        return DataError::NoDataConnection;
    if (!IsPredictionData(mYInput))
        return DataError::InvalidOperation;
    // Deleting is limited to sets from a sensor measurement; other y sources are turned down
    // before the undo list changes.
    if (SourceTypeOf(mYInput) != DataSourceType::SensorMeasurement)
        return DataError::UnitializedStorage;
    // Not null here, because IsPredictionData has already found the group through the same info.
    ZData::IDataInfo* info = mYInput->GetDataInfo();
    const ExperimentUID id = info->GetSetID();
    // The ID is remembered for ReverseLastPredictionDataSetsDelete. The repository deletes by
    // group and set ID, not through the two inputs.
    mDeletedPredictionDataSets.append(id);
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->DeleteDataSets(kPredictionGroup, id, true);
    return DataError::NoError;
}

// Recovers in reverse order: after deleting set A and then set B, the first call brings back B and
// the second A.
void ZDataBundle2D::ReverseLastPredictionDataSetsDelete()
{
    if (mDeletedPredictionDataSets.isEmpty())
        return;
    const ExperimentUID id = mDeletedPredictionDataSets.takeLast();
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->RecoverDataSets(kPredictionGroup, id);
}
