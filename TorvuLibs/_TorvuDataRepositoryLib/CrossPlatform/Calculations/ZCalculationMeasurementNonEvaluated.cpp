/*
 * Marks evaluated data sets whose values carry exclusions, deletions or offsets, then uses those
 * marks to take stored sets out and capture edits for later. Each removal pushes one record on a
 * stack and each restore pops the newest, so restores undo removals in reverse order.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "DataSets/ZDataSet.h"

void ZCalculationMeasurement::OnDataValuesHaveChanged(ZDataSet& set, ZData::ZDataChangedEventArgs&)
{
    if (!set.HasTransaction())
        return;
    const ExperimentUID id = set.GetSetID();
    // An ID with no entry counts as Evaluated, whereas the Stored and Prediction kinds are left
    // untouched by edits.
    const int kind = mCalcDataTypes.value(id, Evaluated);
    if (kind == Stored || kind == Prediction)
        return;
    const bool edited = set.HasExcludedData() || set.HasDeletedData() || set.HasOffsetTransaction();
    mCalcDataTypes[id] = edited ? EvaluatedWithTransactions : Evaluated;
}

bool ZCalculationMeasurement::RemoveNonEvaluatedDataSets(bool recoverable)
{
    auto* record = new NonEvaluatedDataSetsRecord;
    bool removed = false;
    const QList<ExperimentUID> ids = mDataSets.keys();
    for (const ExperimentUID& id : ids) {
        auto entry = mCalcDataTypes.constFind(id);
        if (entry == mCalcDataTypes.constEnd())
            continue;
        if (entry.value() == Stored) {
            DeleteEvaluatedDataSetFromList(id, recoverable);
            removed = true;
            if (recoverable)
                record->mDataSetIDs.append(id);
        } else if (entry.value() == EvaluatedWithTransactions && recoverable) {
            if (ZDataSet* set = GetDataSet(id)) {
                auto* transactions = new ZDataSetTransactionRecord;
                set->AcquireDataSetTransactionRecord(*transactions);
                record->mTransactionRecords.insert(id, transactions);
            }
        }
    }
    // The record is pushed even when it is empty, so every removal has its own record for a
    // restore to pop.
    mRemovedNonEvaluatedDataSets.push_back(record);
    delete mRestoredTransactionRecords;
    mRestoredTransactionRecords = nullptr;
    return removed;
}

bool ZCalculationMeasurement::RestoreNonEvaluatedDataSets()
{
    if (mRemovedNonEvaluatedDataSets.empty())
        return false;
    NonEvaluatedDataSetsRecord* record = mRemovedNonEvaluatedDataSets.back();
    mRemovedNonEvaluatedDataSets.pop_back();
    const bool held = !record->mDataSetIDs.isEmpty() || !record->mTransactionRecords.isEmpty();
    for (const ExperimentUID& id : qAsConst(record->mDataSetIDs))
        RecoverEvaluatedDataSet(id);
    // The popped record is not freed here. It becomes mRestoredTransactionRecords and lives until
    // the next removal or restore that replaces it.
    delete mRestoredTransactionRecords;
    mRestoredTransactionRecords = record;
    return held;
}
