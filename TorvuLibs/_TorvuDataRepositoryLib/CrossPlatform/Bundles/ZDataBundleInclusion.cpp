/*
 * Excludes, includes again and restores data of the bundle's inputs, and keeps what is needed to
 * undo those steps. The per-input functions call the input and add one record for each successful
 * change; the collected records become one entry on an undo stack, with separate stacks for
 * include/exclude and for deletion. A reversal takes the newest entry off its stack, finds each
 * input again through the stored data token and passes the recorded transaction ID back to it. The
 * functions that prepare batch lists delete nothing themselves: they collect index ranges in the
 * form that DeleteData takes.
 */
#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionSet.h"
#include "Sources/IDataSource.h"

namespace {

using ZData::DataError;

// Upper limit for one read, so that a long data set is scanned in pieces and never held in memory
// as a whole.
constexpr unsigned int kBlockSize = 100000;
constexpr unsigned int kExcludedBit = 0x20000u;
const auto kSameData =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::SameDataSource | ZData::MatchCriteria::SameDataSet);

// Their values are computed: nothing of them is excluded or deleted.
bool IsTimeOrIndexInput(const ZDataInput& input)
{
    // An input without a data source counts as ordinary data, so the callers go on with it.
    ZData::IDataSource* source = input.GetDataSource();
    if (!source)
        return false;
    const ZData::DataSourceType::Enum type = source->GetDataSourceType();
    return type == ZData::DataSourceType::TimeMeasurement || type == ZData::DataSourceType::IndexMeasurement;
}

// The record keeps the data token and not a pointer to the input, because a reversal looks the
// input up again at that time. mResult stays 0 until a reversal writes its outcome there.
ZDataBundle::DataSetTransactionReversalRec Record(ZDataInput& input, const ExperimentUID& transactionID)
{
    ZDataBundle::DataSetTransactionReversalRec record;
    record.mToken = input.GetDataToken();
    record.mTransactionID = transactionID;
    record.mSelectionRecoveryID = ExperimentUID();
    record.mResult = 0;
    return record;
}

// 14 means the data set no longer knows the step: not a failure of the reversal.
bool IsReversalFailure(int result)
{
    return result != DataError::NoError && result != DataError::TransactionIDNotFound;
}

} // namespace

// ---- undo stacks ----

void ZDataBundle::PushHistory(QVector<DataSetTransactionReversal*>& history,
                              QVector<DataSetTransactionReversalRec>* records)
{
    // The new entry gets its own ID. Whatever mRecords holds after construction is freed before
    // the pointer is replaced, so records must be a vector made with new that the caller no longer
    // frees.
    auto* entry = new DataSetTransactionReversal;
    entry->mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    delete entry->mRecords;
    entry->mRecords = records;
    history.append(entry);
}

void ZDataBundle::PushIncludeExcludeHistory(QVector<DataSetTransactionReversalRec>* records)
{
    if (!records)
        return;
    // A step that changed nothing leaves no entry; otherwise the next undo would be used up
    // without visible effect. The vector has been handed over, so it is freed here.
    if (records->isEmpty()) {
        delete records;
        return;
    }
    PushHistory(mIncludeExcludeHistory, records);
}

void ZDataBundle::PushDeleteHistory(QVector<DataSetTransactionReversalRec>* records)
{
    // Unlike include and exclude steps, a deletion is pushed even with null or empty records.
    // Undoing such an entry takes it off the stack and reports NoError.
    PushHistory(mDeleteHistory, records ? records : new QVector<DataSetTransactionReversalRec>);
}

// ---- per input ----

DataError::Enum ZDataBundle::ExcludeDataForInput(ZDataInput& input, unsigned int beginRow, unsigned int endRow,
                                                 QVector<DataSetTransactionReversalRec>& records)
{
    ExperimentUID transactionID;
    // Rows are translated to the input's data indexes, with true for the begin row and false for
    // the end row; the include and range query functions follow the same convention.
    const DataError::Enum code = input.ExcludeData(transactionID, input.GetReferenceIndex(beginRow, true),
                                                   input.GetReferenceIndex(endRow, false));
    // A failed exclusion adds no record, so records lists only changes that a reversal can take
    // back.
    if (code != DataError::NoError)
        return code;
    records.append(Record(input, transactionID));
    return DataError::NoError;
}

DataError::Enum ZDataBundle::IncludeDataForInput(ZDataInput& input, unsigned int beginRow, unsigned int endRow,
                                                 QVector<DataSetTransactionReversalRec>& records)
{
    ExperimentUID transactionID;
    const DataError::Enum code = input.IncludeData(transactionID, input.GetReferenceIndex(beginRow, true),
                                                   input.GetReferenceIndex(endRow, false));
    if (code != DataError::NoError)
        return code;
    records.append(Record(input, transactionID));
    return DataError::NoError;
}

DataError::Enum ZDataBundle::IncludeAllDataForInput(ZDataInput& input, QVector<DataSetTransactionReversalRec>& records)
{
    // The input's own indexes; without values the range is refused by the input.
    ExperimentUID transactionID;
    // Both ends are inclusive: 5 values give 0 to 4, while a size of 0 wraps round to an end of
    // 0xFFFFFFFF.
    const DataError::Enum code = input.IncludeData(transactionID, 0, input.GetDataSize() - 1);
    if (code != DataError::NoError)
        return code;
    records.append(Record(input, transactionID));
    return DataError::NoError;
}

DataError::Enum ZDataBundle::ExcludeSelectedDataForInput(ZDataInput& input,
                                                         QVector<DataSetTransactionReversalRec>& records)
{
    if (IsTimeOrIndexInput(input))
        return DataError::NoError;
    ZSelectionSet* set = GetSelectionSetFromInput(input);
    if (!set)
        return DataError::NoError;
    ZSelectionList selections;
    set->GetListOfAllSelections(selections);
    // Each selection is a copy, changed below and then written back to the set through
    // UpdateSelection.
    for (ZSelection selection : selections) {
        if (selection.GetSelectionType() != ZSelection::IndexRange)
            continue;
        // Already data indexes: the range was converted when the selection was stored.
        unsigned int begin = ZSelection::kNoIndex;
        unsigned int end = ZSelection::kNoIndex;
        selection.GetOrderedIndexRange(begin, end);
        ExperimentUID transactionID;
        const DataError::Enum code = input.ExcludeData(transactionID, begin, end);
        // Ranges excluded before the failure stay excluded and are already in records, so the
        // caller can still push them for undo.
        if (code != DataError::NoError)
            return code;
        // The selection is marked only after its data was excluded, which keeps the two in step.
        selection.SetExcluded(true);
        set->UpdateSelection(selection, false, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
        records.append(Record(input, transactionID));
    }
    return DataError::NoError;
}

DataError::Enum ZDataBundle::IncludeAllData()
{
    // All inputs share one vector, so a single reversal takes back the whole operation. An input
    // that fails adds no record and does not stop the loop.
    auto* records = new QVector<DataSetTransactionReversalRec>;
    DataError::Enum code = DataError::NoError;
    for (ZDataInput* input : mInputs)
        code = IncludeAllDataForInput(*input, *records);
    PushIncludeExcludeHistory(records);
    return code;
}

// ---- questions ----

bool ZDataBundle::InputHasExcludedData(unsigned int position) const
{
    return position < unsigned(mInputs.size()) && mInputs.at(int(position))->HasExcludedData();
}

bool ZDataBundle::AnyInputHasExcludedData() const
{
    for (ZDataInput* input : mInputs)
        if (input->HasExcludedData())
            return true;
    return false;
}

bool ZDataBundle::HasExcludedDataInRangeForInput(unsigned int position, unsigned int beginRow,
                                                 unsigned int endRow) const
{
    // An unknown position gives false here and in HasNonExcludedDataInRangeForInput too, so one
    // answer cannot be derived by negating the other.
    if (position >= unsigned(mInputs.size()))
        return false;
    ZDataInput* input = mInputs.at(int(position));
    return input->HasExcludedDataInRange(input->GetReferenceIndex(beginRow, true),
                                         input->GetReferenceIndex(endRow, false));
}

bool ZDataBundle::HasNonExcludedDataInRangeForInput(unsigned int position, unsigned int beginRow,
                                                    unsigned int endRow) const
{
    if (position >= unsigned(mInputs.size()))
        return false;
    ZDataInput* input = mInputs.at(int(position));
    return input->HasNonExcludedDataInRange(input->GetReferenceIndex(beginRow, true),
                                            input->GetReferenceIndex(endRow, false));
}

// ---- reversal ----

DataError::Enum ZDataBundle::ReverseLastIncludeExcludeTransaction()
{
    if (mIncludeExcludeHistory.isEmpty())
        return DataError::TransactionIDNotFound;
    // The entry leaves the stack before anything is reversed, so a reversal that fails is not
    // offered again.
    DataSetTransactionReversal* entry = mIncludeExcludeHistory.takeLast();
    QVector<DataSetTransactionReversalRec>& records = *entry->mRecords;
    // The newest record goes first, since a later change may cover data that an earlier one
    // touched. A record whose input is no longer in the bundle is skipped.
    for (int i = records.size() - 1; i >= 0; --i) {
        DataSetTransactionReversalRec& record = records[i];
        if (ZDataInput* input = FindMatchingInput(record.mToken, kSameData))
            record.mResult = input->ReverseIncludeExcludeTransaction(record.mTransactionID);
    }
    DataError::Enum result = DataError::NoError;
    // The failure reported is the first one met in reversal order: if records 0 and 2 both failed,
    // the code of record 2 is returned.
    for (int i = records.size() - 1; i >= 0; --i) {
        if (IsReversalFailure(records.at(i).mResult)) {
            result = DataError::Enum(records.at(i).mResult);
            break;
        }
    }
    delete entry;
    return result;
}

DataError::Enum ZDataBundle::ReverseLastDeleteData()
{
    if (mDeleteHistory.isEmpty())
        return DataError::NoError;
    DataSetTransactionReversal* entry = mDeleteHistory.takeLast();
    QVector<DataSetTransactionReversalRec>& records = *entry->mRecords;
    ZSelectionManager* selections = ZSelectionManager::Instance();
    // DeleteData removes an input's ranges from the highest to the lowest, so going backwards
    // restores the lowest first. If 8 to 9 and then 2 to 3 were deleted, putting 2 to 3 back first
    // makes index 8 correct again for the other block.
    for (int i = records.size() - 1; i >= 0; --i) {
        DataSetTransactionReversalRec& record = records[i];
        ZDataInput* input = FindMatchingInput(record.mToken, kSameData);
        if (!input)
            continue;
        record.mResult = input->RecoverDeletedDataBlock(record.mTransactionID);
        // The recovery ID is filled only when a selection manager was present during the deletion,
        // so both are tested.
        if (!record.mSelectionRecoveryID.isNull() && selections)
            selections->RecoverSelectionsForDataUndeletion(record.mSelectionRecoveryID);
    }
    DataError::Enum result = DataError::NoError;
    // This search runs in recording order, so with several failures the code of the earliest
    // record is returned.
    for (const DataSetTransactionReversalRec& record : records) {
        if (IsReversalFailure(record.mResult)) {
            result = DataError::Enum(record.mResult);
            break;
        }
    }
    records.clear();
    delete entry;
    return result;
}

// ---- batch lists for DeleteData ----

void ZDataBundle::PrepareBatchInfoListToDeleteSelectedDataForInput(ZDataInput* input,
                                                                   QList<ZData::ZInputBatchInfo>& list,
                                                                   bool internalOnly)
{
    if (!input || IsTimeOrIndexInput(*input))
        return;
    ZSelectionSet* set = GetSelectionSetFromInput(*input);
    if (!set)
        return;
    ZSelectionList selections;
    set->GetListOfAllSelections(selections);
    for (const ZSelection& selection : selections) {
        if (internalOnly && !selection.IsInternal())
            continue;
        // A selection that is no index range gives all ones, which the deletion refuses.
        unsigned int begin = ZSelection::kNoIndex;
        unsigned int end = ZSelection::kNoIndex;
        selection.GetOrderedIndexRange(begin, end);
        // The false tells DeleteData to use these indexes as they are, without converting them
        // from rows.
        list.append(ZData::ZInputBatchInfo(input->mBundleIndex, begin, end, false));
    }
}

void ZDataBundle::PrepareBatchInfoListToDeleteExcludedDataForInput(ZDataInput* input,
                                                                   QList<ZData::ZInputBatchInfo>& list)
{
    if (!input || IsTimeOrIndexInput(*input))
        return;
    // Ranges are gathered apart from list, so a read that fails halfway leaves the caller's list
    // unchanged.
    QList<ZData::ZInputBatchInfo> found;
    const unsigned int n = input->GetDataSize();
    // The state of a run lives outside the block loop, so a run from 99998 to 100001 becomes one
    // range although it crosses two blocks.
    bool inRun = false;
    unsigned int runStart = 0;
    QVector<ZDataValue> block;
    unsigned int next = 0;
    while (next < n) {
        unsigned int count = kBlockSize;
        block.clear();
        if (input->GetDataRangeAtIndex(next, count, block) != DataError::NoError)
            return;
        // Without this exit an empty block would leave next unchanged and the loop would not end.
        if (block.isEmpty())
            break;
        for (int k = 0; k < block.size(); ++k) {
            const unsigned int index = next + unsigned(k);
            const bool excluded = (block.at(k).GetAttributes() & kExcludedBit) != 0;
            if (excluded && !inRun) {
                inRun = true;
                runStart = index;
            } else if (!excluded && inRun) {
                inRun = false;
                found.append(ZData::ZInputBatchInfo(input->mBundleIndex, runStart, index - 1, true));
            }
        }
        next += unsigned(block.size());
    }
    // A run that reaches the end of the data meets no following value to close it. With 10 values
    // and 3 to 5 and 9 excluded, the loop yields 3 to 5 and this line adds 9 to 9.
    if (inRun)
        found.append(ZData::ZInputBatchInfo(input->mBundleIndex, runStart, next - 1, true));
    list.append(found);
}
