/*
 * Keeps the records of one edit transaction in lists that run in parallel: one pair for replaced
 * IDs, one pair for invalidated symbols, and a single list for pending IDs. Each add appends to
 * both lists of its pair, so that one index names one entry, and answers that index. Lookups that
 * find nothing answer the null ID.
 */
#include "Transactions/ZCalcTransactionInfo.h"

#include "Enumerations/ZDataFixedIDs.h"

int ZCalcTransactionInfo::AddSourceChange(const ExperimentUID& old, const ExperimentUID& replacement)
{
    const int before = mOldDataSourceIDs.size();
    mOldDataSourceIDs.append(old);
    mNewDataSourceIDs.append(replacement);
    return before;
}

int ZCalcTransactionInfo::AddInvalidatedSymbol(symbol* sym, const ExperimentUID& id)
{
    const int before = mInvalidatedSymbols.size();
    mInvalidatedSymbols.append(sym);
    mInvalidatedDataSourceIDs.append(id);
    return before;
}

int ZCalcTransactionInfo::AddPendingDataSourceID(const ExperimentUID& id)
{
    const int before = mPendingDataSourceIDs.size();
    mPendingDataSourceIDs.append(id);
    return before;
}

ExperimentUID ZCalcTransactionInfo::GetOldDataSourceID(int index) const
{
    if (index < 0 || index >= mOldDataSourceIDs.size())
        return ZData::NullDataSourceID;
    return mOldDataSourceIDs.at(index);
}

ExperimentUID ZCalcTransactionInfo::GetNewDataSourceID(int index) const
{
    if (index < 0 || index >= mNewDataSourceIDs.size())
        return ZData::NullDataSourceID;
    return mNewDataSourceIDs.at(index);
}

ExperimentUID ZCalcTransactionInfo::GetCorrespondingDataSourceID(const ExperimentUID& id) const
{
    if (mOldDataSourceIDs.isEmpty())
        return ZData::NullDataSourceID;
    // An undo reads the recorded changes backwards: from the replacement to what it replaced.
    const QList<ExperimentUID>& from = IsAReversalTransaction() ? mNewDataSourceIDs : mOldDataSourceIDs;
    const QList<ExperimentUID>& to = IsAReversalTransaction() ? mOldDataSourceIDs : mNewDataSourceIDs;
    // The first match wins, so an ID recorded twice resolves to its earliest entry. With A
    // replaced by B on record, B answers A in a reversal and the null ID otherwise.
    const int at = from.indexOf(id);
    return at < 0 ? ZData::NullDataSourceID : to.at(at);
}

ExperimentUID ZCalcTransactionInfo::GetInvalidatedDataSourceID(symbol* sym) const
{
    // A symbol added twice answers the ID of its first entry.
    const int at = mInvalidatedSymbols.indexOf(sym);
    return at < 0 ? ZData::NullDataSourceID : mInvalidatedDataSourceIDs.at(at);
}
