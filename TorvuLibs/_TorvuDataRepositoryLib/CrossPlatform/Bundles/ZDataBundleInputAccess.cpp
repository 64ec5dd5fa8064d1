/*
 * Gives access to the data of single inputs by their position in the bundle: reads, edits, a
 * nearest-value search and batch deletion. Most functions check the position and hand the call to
 * the input, whose result code goes back unchanged. The nearest-value search uses a binary search
 * on unbuffered, ascending data and a full scan on everything else. DeleteData first merges all
 * requested ranges per data set, then deletes them from high to low, adjusts the selections and
 * pushes one entry on the delete history, from which ReverseLastDeleteData can restore the data.
 */
#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelectionManager.h"

#include <cmath>
#include <limits>

namespace {

using ZData::DataError;

constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
constexpr unsigned int kBlockSize = 100000;
// This is 0x0FFFFFFF, the last value below 0x10000000.
constexpr unsigned int kLastUsableWord = 268435455u;
constexpr unsigned int kExcludedBit = 0x20000u;

// The double that comparisons see: an imaginary value compares as NaN.
double Number(const ZDataValue& value)
{
    return value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.GetValue();
}

int Compare(const ZDataValue& a, const ZDataValue& b)
{
    // The epsilon gives both overloads the same tolerance, so the search and the scan agree on
    // which values equal the target.
    return ZDoubleHelper::Compare(Number(a), Number(b), ZData::MaxMeasurementEpsilon);
}

int Compare(const ZDataValue& a, double b)
{
    return ZDoubleHelper::Compare(Number(a), b, ZData::MaxMeasurementEpsilon);
}

// Usable for computing: real, not NaN, no word of 0x10000000 or more.
bool IsUsable(const ZDataValue& value)
{
    return !value.IsEmpty() && !value.IsImaginary() && value.GetState() <= kLastUsableWord
        && !std::isnan(value.GetValue());
}

// What the nearest-value search may return: usable and not excluded.
bool IsCandidate(const ZDataValue& value) { return IsUsable(value) && (value.GetAttributes() & kExcludedBit) == 0; }

// One range of one input in a batch deletion.
struct RangeEntry
{
    ZDataInput* mInput;
    // Both ends are data indexes and inclusive; rows are converted before an entry is made.
    unsigned int mFirst;
    unsigned int mLast;
    // Stays NoError while ranges are merged and is set when the range is deleted.
    DataError::Enum mResult;
};

// Two inputs can show the same data, so their data tokens are compared and not their pointers.
// Without a repository the answer is false.
bool SameData(ZDataInput* a, ZDataInput* b)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository && repository->CompareTokens(a->GetDataToken(), b->GetDataToken(),
                                                   ZData::MatchCriteria::Enum(48));
}

// Merges (f, l) into the ascending, disjoint ranges of one input.
void MergeRange(QList<RangeEntry>& group, ZDataInput* input, unsigned int f, unsigned int l)
{
    const RangeEntry added{input, f, l, DataError::NoError};
    // The two simple cases come first: a range wholly before or wholly after the others touches
    // none of them. Once both are ruled out, the loop below is sure to find an entry that ends at
    // or after f.
    if (group.isEmpty() || l < group.first().mFirst) {
        group.prepend(added);
        return;
    }
    if (f > group.last().mLast) {
        group.append(added);
        return;
    }
    int j = 0;
    while (j < group.size() && group.at(j).mLast < f)
        ++j;
    // Entry j is the first that does not end before f. Take 2-4, 8-10 and 20-25 with 9-21 added: j
    // is 1 and f moves back from 9 to 8.
    f = std::min(f, group.at(j).mFirst);
    // Entries that end within the new range are swallowed. Going from the back keeps the remaining
    // positions valid; in the example 8-10 goes and 20-25 stays.
    for (int k = group.size() - 1; k >= j; --k)
        if (group.at(k).mLast <= l)
            group.removeAt(k);
    // At most one overlapping entry is left, the one that reaches past l. In the example 20-25 now
    // stands at j, so l grows to 25 and the list ends as 2-4 and 8-25. Ranges that only adjoin,
    // such as 0-4 and 5-9, stay separate.
    if (j < group.size() && group.at(j).mFirst <= l) {
        l = std::max(l, group.at(j).mLast);
        group.removeAt(j);
    }
    group.insert(j, RangeEntry{input, f, l, DataError::NoError});
}

} // namespace

// ---- reads ----

DataError::Enum ZDataBundle::GetDataFromInput(unsigned int position, unsigned int index, ZDataValue& value) const
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->GetDataAtIndex(index, value);
}

DataError::Enum ZDataBundle::GetDataFromInput(unsigned int position, unsigned int index, ZStringValue& value) const
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->GetDataAtIndex(index, value);
}

void ZDataBundle::ReadCellsFromInput(unsigned int position, unsigned int index, unsigned int count,
                                     QVector<DataError::Enum>& codes, QVector<ZStringValue>& texts) const
{
    // Both vectors still get count entries, so a caller can walk through the cells without
    // checking the position first.
    if (position >= unsigned(mInputs.size())) {
        codes.fill(DataError::InputIndexInvalid, int(count));
        texts.fill(ZStringValue(), int(count));
        return;
    }
    mInputs.at(int(position))->ReadCells(index, count, codes, texts);
}

DataError::Enum ZDataBundle::ReadCellsAndValuesFromInput(unsigned int position, unsigned int index,
                                                         unsigned int count, QVector<DataError::Enum>& codes,
                                                         QVector<ZStringValue>& texts,
                                                         QVector<ZDataValue>& values) const
{
    // The other overload fills codes and texts for the bad position; values is left as the caller
    // passed it.
    if (position >= unsigned(mInputs.size())) {
        ReadCellsFromInput(position, index, count, codes, texts);
        return DataError::InputIndexInvalid;
    }
    return mInputs.at(int(position))->ReadCells(index, count, codes, texts, values);
}

DataError::Enum ZDataBundle::GetDataRangeAtIndexFromInput(unsigned int position, unsigned int index,
                                                          unsigned int& count, QVector<ZDataValue>& values) const
{
    // On a bad position count and values keep what the caller put in, so the code must be tested
    // before they are used.
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->GetDataRangeAtIndex(index, count, values);
}

DataError::Enum ZDataBundle::GetDataRangeAtIndexFromInput(unsigned int position, unsigned int index,
                                                          unsigned int& count, QVector<ZStringValue>& values) const
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->GetDataRangeAtIndex(index, count, values);
}

DataError::Enum ZDataBundle::ReadDataBlocksFromInput(unsigned int position, unsigned int index, unsigned int& count,
                                                     ZDataBlockSink& sink) const
{
    if (position >= unsigned(mInputs.size())) {
        // Zero tells the caller that nothing was delivered to the sink.
        count = 0;
        return DataError::InputIndexInvalid;
    }
    return mInputs.at(int(position))->ReadDataBlocks(index, count, sink);
}

// Part of the bundle's input data operations; nothing reads the current value alone today.
DataError::Enum ZDataBundle::GetCurrentDataFromInput(unsigned int position, ZDataValue& value) const
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->GetCurrentDataValue(value);
}

// Part of the bundle's input data operations; nothing reads the current value alone today.
DataError::Enum ZDataBundle::GetCurrentDataFromInput(unsigned int position, ZStringValue& value) const
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->GetCurrentDataValue(value);
}

unsigned int ZDataBundle::GetDataSizeForInput(unsigned int position) const
{
    return position < unsigned(mInputs.size()) ? mInputs.at(int(position))->GetDataSize() : 0;
}

// ---- nearest value ----

DataError::Enum ZDataBundle::FindClosestDataValueInInput(unsigned int position, ZDataValue target, bool upward,
                                                         ZDataValue& value, ZStringValue& text, unsigned int& index,
                                                         bool& more) const
{
    // The outputs are cleared first, so each early return leaves an empty result. NoError alone
    // does not mean that a value was found: index is then still kNoIndex.
    value.SetEmpty();
    text.SetEmpty();
    index = kNoIndex;
    more = false;
    // The target must meet the same conditions as IsUsable. This test comes before the position
    // check, so an unusable target gives NoError even for a position that does not exist.
    const bool targetUnusable = target.IsEmpty() || target.IsImaginary() || std::isnan(target.GetValue())
        || target.GetState() > kLastUsableWord;
    if (targetUnusable)
        return DataError::NoError;
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    ZDataInput* input = mInputs.at(int(position));
    if (!input->IsConnectedToData())
        return DataError::NoDataConnection;
    const unsigned int n = input->GetDataSize();
    if (n == 0)
        return DataError::InvalidIndex;

    // The result at i, with its text; a failed text read leaves nothing.
    auto publish = [&](unsigned int i, const ZDataValue& found, bool beyond) {
        ZStringValue foundText;
        // The text is read before any output is set, so value, text and index either all describe
        // the same element or are all empty.
        const DataError::Enum code = input->GetDataAtIndex(i, foundText);
        if (code != DataError::NoError) {
            value.SetEmpty();
            text.SetEmpty();
            index = kNoIndex;
            more = false;
            return code;
        }
        value = found;
        text = foundText;
        index = i;
        more = beyond;
        return DataError::NoError;
    };

    ZData::IDataInfo* info = input->GetDataInfo();
    // Sorted data needs only about 20 reads for a million values. Upward the search looks for the
    // first value above the target, downward for the last one below it; a value equal to the
    // target is not a result.
    if (!input->IsBuffered() && info && info->IsDependentDataSortedAscending()) {
        // All index arithmetic is unsigned: a downward search below index 0
        // runs off the data and ends with the read's InvalidIndex.
        unsigned int lo = 0;
        unsigned int hi = n - 1;
        unsigned int prev = kNoIndex;
        unsigned int i = kNoIndex;
        ZDataValue v;
        for (;;) {
            // The bounds have met on the index just read, so v holds its value. If they meet on
            // another index, one more pass reads that one.
            if (lo == hi && hi == prev)
                break;
            // The middle is rounded away from the bound that may stay on it. With lo 4 and hi 5,
            // upward reads 4 and downward reads 5; reading 4 downward could set lo to 4 again and
            // never finish.
            const unsigned int half = (hi - lo) / 2;
            const unsigned int mid = upward ? lo + half : hi - half;
            const DataError::Enum code = input->GetDataAtIndex(mid, v);
            if (code != DataError::NoError)
                return code;
            if (upward) {
                // Equal values are passed over as well. In 1, 3, 5, 7 with target 3, index 1 moves
                // lo to 2, index 2 holds 5 and moves hi to 2, and the search ends there.
                if (Compare(target, v) >= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            } else {
                if (Compare(v, target) < 0)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            prev = mid;
            i = mid;
            // Upward this happens when no value lies above the target: lo has become n, and the
            // outputs stay empty.
            if (hi < lo)
                return DataError::NoError;
        }
        // Step over values that may not be returned.
        while (!IsCandidate(v)) {
            if (upward) {
                // Both edges are tested before the step, because i is unsigned and a decrement at
                // 0 would wrap round.
                if (i + 1 >= n)
                    return DataError::NoError;
                ++i;
            } else {
                if (i == 0)
                    return DataError::NoError;
                --i;
            }
            const DataError::Enum code = input->GetDataAtIndex(i, v);
            if (code != DataError::NoError)
                return code;
        }
        // In sorted data the position alone decides more: it is true as long as an index remains
        // in the search direction.
        return publish(i, v, upward ? i < n - 1 : i > 0);
    }

    // Any other input: every value is looked at, block by block.
    ZDataValue best;
    unsigned int bestIndex = kNoIndex;
    // The widest possible difference is the start, so the first candidate on the right side of the
    // target is taken.
    double bestDiff = upward ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    bool beyond = false;
    DataError::Enum readError = DataError::NoError;
    QVector<ZDataValue> block;
    for (unsigned int first = 0; first < n;) {
        // The count is passed by reference and may be changed by the read, so it is set anew for
        // each block.
        unsigned int count = kBlockSize;
        block.clear();
        readError = input->GetDataRangeAtIndex(first, count, block);
        if (readError != DataError::NoError)
            break;
        if (count == 0 || block.isEmpty())
            break;
        for (int k = 0; k < block.size(); ++k) {
            const ZDataValue& v = block.at(k);
            if (!IsCandidate(v))
                continue;
            // The sign tells the side and the size tells the distance. Downward with target 5 and
            // values 1, 4, 3 the differences are -4, -1 and -2, so 4 at index 1 wins.
            const ZDataValue d = v - target;
            if (upward) {
                if (IsUsable(best) && Compare(v, best) > 0)
                    beyond = true;
                // The comparison is strict, so of several equally near values the one with the
                // lowest index is kept.
                if (Compare(d, 0.0) > 0 && Compare(d, bestDiff) < 0) {
                    bestDiff = Number(d);
                    best = v;
                    bestIndex = first + unsigned(k);
                }
            } else if (Compare(d, 0.0) < 0) {
                if (IsUsable(best) && Compare(best, v) != 0)
                    beyond = true;
                if (Compare(d, bestDiff) > 0) {
                    bestDiff = Number(d);
                    best = v;
                    bestIndex = first + unsigned(k);
                }
            }
        }
        // Advances by what was really delivered, which may be less than the block size.
        first += unsigned(block.size());
    }
    // Best is only ever assigned a usable value. A hit found before a failed read is still
    // published; the read error is returned only when there is no hit.
    if (IsUsable(best))
        return publish(bestIndex, best, beyond);
    return readError;
}

// ---- edits ----

DataError::Enum ZDataBundle::SetDataAtIndexForInput(unsigned int position, unsigned int index,
                                                    const ZDataValue& independent, const ZDataValue& value)
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->SetDataAtIndex(index, independent, value);
}

DataError::Enum ZDataBundle::SetDataAtIndexForInput(unsigned int position, unsigned int index,
                                                    const ZDataValue& independent, const ZStringValue& value)
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->SetDataAtIndex(index, independent, value);
}

DataError::Enum ZDataBundle::InsertDataAtIndexForInput(unsigned int position, unsigned int index,
                                                       const ZDataValue& independent, const ZDataValue& value)
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->InsertDataAtIndex(index, independent, value);
}

DataError::Enum ZDataBundle::InsertDataAtIndexForInput(unsigned int position, unsigned int index,
                                                       const ZDataValue& independent, const ZStringValue& value)
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->InsertDataAtIndex(index, independent, value);
}

DataError::Enum ZDataBundle::ClearDataRangeAtIndexForInput(unsigned int position, unsigned int first,
                                                           unsigned int last)
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    return mInputs.at(int(position))->ClearDataRangeAtIndex(first, last);
}

DataError::Enum ZDataBundle::DeleteDataRangeAtIndexForInput(unsigned int position, unsigned int first,
                                                            unsigned int last)
{
    if (position >= unsigned(mInputs.size()))
        return DataError::InputIndexInvalid;
    // Not undoable from the bundle: the block's id is not kept.
    ExperimentUID transactionID;
    // The false here, against true in DeleteData, is the only difference in how the two call the
    // input's deletion.
    return mInputs.at(int(position))->DeleteDataRangeAtIndex(transactionID, first, last, false);
}

DataError::Enum ZDataBundle::DeleteData(const QList<ZData::ZInputBatchInfo>& batch)
{
    // Each input's ranges merged and kept from the highest to the lowest, so
    // that deleting one never moves the indexes of the next.
    QList<RangeEntry> ranges;
    for (const ZData::ZInputBatchInfo& entry : batch) {
        // Entries for positions outside the bundle are skipped without an error.
        if (entry.mInputIndex >= unsigned(mInputs.size()))
            continue;
        ZDataInput* input = mInputs.at(int(entry.mInputIndex));
        QList<RangeEntry> group;
        int start = 0;
        // The entries of one data set stand together in ranges. They are taken out here, merged
        // with the new range and appended again as one block, which keeps them together for the
        // next entry of the batch.
        while (start < ranges.size() && !SameData(ranges.at(start).mInput, input))
            ++start;
        // Taking from the front and prepending turns the stored descending order into the
        // ascending order that MergeRange expects.
        while (start < ranges.size() && SameData(ranges.at(start).mInput, input))
            group.prepend(ranges.takeAt(start));
        unsigned int f = entry.mBeginIndex;
        unsigned int l = entry.mEndIndex;
        // Rows are converted while nothing is deleted yet, so all ranges refer to the same state
        // of the data.
        if (entry.mIndexesAreRows) {
            f = input->GetReferenceIndex(f, true);
            l = input->GetReferenceIndex(l, false);
        }
        MergeRange(group, input, f, l);
        // Written back from the highest to the lowest. With 2-3 and 8-9, 8-9 is deleted first and
        // 2-3 still names the same values afterwards.
        for (int k = group.size() - 1; k >= 0; --k)
            ranges.append(group.at(k));
    }

    ZSelectionManager* selections = ZSelectionManager::Instance();
    auto* records = new QVector<DataSetTransactionReversalRec>;
    for (RangeEntry& range : ranges) {
        ExperimentUID transactionID;
        range.mResult = range.mInput->DeleteDataRangeAtIndex(transactionID, range.mFirst, range.mLast, true);
        // A failed range gets no record and leaves the selections alone, while the remaining
        // ranges are still tried.
        if (range.mResult != DataError::NoError)
            continue;
        const ZDataToken token = range.mInput->GetDataToken();
        // Stays at its default when there is no selection manager; ReverseLastDeleteData tests
        // this ID before it restores selections.
        ExperimentUID selectionRecoveryID;
        if (selections)
            selections->AdjustSelectionsForDataDeletion(selectionRecoveryID, token, mSelectionScopeID, range.mFirst,
                                                        range.mLast, range.mInput->mSelectionSetID);
        DataSetTransactionReversalRec record;
        record.mToken = token;
        record.mTransactionID = transactionID;
        record.mSelectionRecoveryID = selectionRecoveryID;
        record.mResult = 0;
        // Records follow the order of deletion, which the reversal relies on when it walks them
        // backwards.
        records->append(record);
    }
    // Recorded also when nothing was deleted.
    PushDeleteHistory(records);

    // The first real failure is reported in deletion order, not in batch order. InvalidOperation
    // is passed over, so a batch whose ranges all end that way still returns NoError.
    for (const RangeEntry& range : ranges)
        if (range.mResult != DataError::NoError && range.mResult != DataError::InvalidOperation)
            return range.mResult;
    return DataError::NoError;
}
