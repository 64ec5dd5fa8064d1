/*
 * Scans two inputs in step on a worker thread, collects runs of consecutive indices where both
 * values fall in their ranges, and then writes those runs into the selection sets.
 * UpdateSelections stores a request and wakes or starts the thread, whose loop scans and then
 * sleeps. A finished scan goes through the callback to DoUpdateSelection, which checks that the
 * request is still current before it rebuilds the sets. The request, the runs and the two flags
 * are shared under mMutex; the callback pointer has a mutex of its own.
 */
#include "Selections/ZSelectionThread.h"

#include "Bundles/ZDataBundle.h"
#include "Bundles/ZDataInput.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelectionManager.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"

#include "Threads/ZMutex.h"

#include <algorithm>

namespace {

constexpr auto kSameData =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::SameDataSource | ZData::MatchCriteria::SameDataSet);

// A null source counts as no axis, so callers needn't test it first.
bool IsAxisSource(ZData::IDataSource* source)
{
    if (!source)
        return false;
    const auto type = source->GetDataSourceType();
    return type == ZData::DataSourceType::TimeMeasurement || type == ZData::DataSourceType::IndexMeasurement;
}

// The token of a data set, with time and index axes named by the repository's axis token.
ZDataToken RunToken(ZData::IDataInfo* info, ZData::IDataSource* source)
{
    // An input without info or source yields the empty token, and without a repository the data
    // set's own token stands. For an axis only the source id is replaced; the data set id is kept,
    // so runs of different data sets stay apart.
    if (!info || !source)
        return ZDataToken::EMPTY_TOKEN;
    ZDataToken token = info->GetDataToken();
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return token;
    const auto type = source->GetDataSourceType();
    if (type == ZData::DataSourceType::TimeMeasurement)
        return repository->GetDataToken(repository->GetTimeDataToken().GetDataSourceID(), token.GetDataSetID());
    if (type == ZData::DataSourceType::IndexMeasurement)
        return repository->GetDataToken(repository->GetIndexDataToken().GetDataSourceID(), token.GetDataSetID());
    return token;
}

ZData::IDataSource* SourceOf(ZData::IDataInfo* info)
{
    return info ? info->GetContainingMeasurement() : nullptr;
}

// A single excluded point is enough to mark its whole run as excluded.
bool HasExclusion(const ZDataValue& v)
{
    return (v.GetState() & ZSelection::kExcludedBit) != 0;
}

} // namespace

ZSelectionThread::ZSelectionThread()
    : mCallback(new ZThreadCompletionCallback<ZUpdateSelectionArgs>(
          new ZCallbackWithOutput1<ZSelectionThread, ZSelectionThread, ZUpdateSelectionArgs>(
              this, &ZSelectionThread::OnUpdateSelection),
          false))
{
}

ZSelectionThread::~ZSelectionThread()
{
    if (isRunning()) {
        {
            // Setting the flag and waking under mMutex leaves no gap: the worker either sees mQuit
            // before it sleeps or is already waiting and gets the wake.
            ZMutexLocker lock(&mMutex);
            mQuit = true;
            mCondition.wakeAll();
        }
        // The thread reads through this object: it must be gone before the object.
        if (!wait(kStopWaitMs))
            wait();
    }
    ZMutexLocker lock(&mCallbackMutex);
    delete mCallback;
    mCallback = nullptr;
}

// The two read pointers are stored as given and dereferenced by the worker, so they must stay
// valid until the scan has ended or been stopped.
void ZSelectionThread::UpdateSelections(const ZSelection& first, const ZSelection& second,
                                        ZData::IDataRead* firstRead, ZData::IDataRead* secondRead)
{
    {
        ZMutexLocker lock(&mMutex);
        mFirst = first;
        mSecond = second;
        mFirstRead = firstRead;
        mSecondRead = secondRead;
        mFoundRuns.clear();
    }
    {
        ZMutexLocker lock(&mMutex);
        // A scan in progress sees this flag at its next Abandoned call and gives up without
        // delivering a result.
        mPending = true;
    }
    {
        ZMutexLocker lock(&mMutex);
        // A preceding StopWorkerThread leaves mQuit set; a restarted worker would return at once
        // if it were not cleared here.
        mQuit = false;
    }
    if (isRunning()) {
        ZMutexLocker lock(&mMutex);
        mCondition.wakeAll();
    } else {
        // A thread that finished is waited for before it starts again.
        wait();
        start(QThread::InheritPriority);
    }
}

// The found runs are dropped whether or not the thread ended in time, so after a false result the
// worker may still be inside a read.
bool ZSelectionThread::StopWorkerThread()
{
    {
        ZMutexLocker lock(&mMutex);
        mQuit = true;
        mCondition.wakeAll();
    }
    const bool finished = wait(kStopWaitMs);
    ZMutexLocker lock(&mMutex);
    mFoundRuns.clear();
    return finished;
}

ZSelectionList ZSelectionThread::GetFoundRuns() const
{
    ZMutexLocker lock(&mMutex);
    return mFoundRuns;
}

void ZSelectionThread::run()
{
    for (;;) {
        {
            ZMutexLocker lock(&mMutex);
            if (mQuit)
                return;
        }
        CheckForSelections();
        ZMutexLocker lock(&mMutex);
        // The flag is cleared after a pass, not before it. The pass that first meets a new request
        // stops at its first Abandoned check, and the next one, with the flag down, scans in full.
        if (mPending) {
            mPending = false;
            continue;
        }
        if (mQuit)
            return;
        // The tests above and this wait share one lock, which the wait releases as it sleeps, so a
        // request can't slip in between and lose its wake.
        mCondition.wait(&mMutex);
    }
}

bool ZSelectionThread::Abandoned()
{
    ZMutexLocker lock(&mMutex);
    return mQuit || mPending;
}

// Works on copies of the request so that the reads run without mMutex. The early returns invoke no
// callback, which leaves the sets as they were.
void ZSelectionThread::CheckForSelections()
{
    ZSelection first, second;
    ZData::IDataRead* firstRead;
    ZData::IDataRead* secondRead;
    {
        ZMutexLocker lock(&mMutex);
        first = mFirst;
        second = mSecond;
        firstRead = mFirstRead;
        secondRead = mSecondRead;
    }
    if (first.GetSelectionType() != ZSelection::DataRange || !first.IsActive() || !second.IsActive())
        return;
    ZSelectionManager* manager = ZSelectionManager::Instance();
    if (!manager->GetSelectionSet(first.GetID()) || !manager->GetSelectionSet(second.GetID()))
        return;
    if (!firstRead || !secondRead)
        return;

    // Points are paired by index, so the shorter input sets the limit: sizes 25000 and 12000 give
    // 12000 pairs, read as blocks of 10000 and 2000.
    unsigned int remaining = std::min(firstRead->GetDataSize(), secondRead->GetDataSize());
    unsigned int blockStart = 0;
    unsigned int lowest = ZSelection::kNoIndex;
    unsigned int highest = 0;
    int count = 0;
    unsigned int firstIndex = 0;
    unsigned int lastIndex = 0;
    ZDataValue firstX, firstY, lastX, lastY;
    ZData::IDataInfo* info = secondRead->GetDataInfo();
    const ZDataToken runToken = RunToken(info, SourceOf(info));

    QVector<ZDataValue> xs, ys;
    while (remaining > 0) {
        if (Abandoned())
            return;
        unsigned int cx = std::min(remaining, kBlockSize);
        unsigned int cy = cx;
        xs.clear();
        ys.clear();
        if (firstRead->GetDataRangeAtIndex(blockStart, cx, xs) != ZData::DataError::NoError)
            return;
        if (secondRead->GetDataRangeAtIndex(blockStart, cy, ys) != ZData::DataError::NoError)
            return;
        // The least of the counts and sizes guarantees that both vectors hold every index below m.
        // If one input returns 9500 of 10000 values, the next block starts 9500 further on and no
        // pair is skipped.
        const unsigned int m = std::min({cx, cy, unsigned(xs.size()), unsigned(ys.size())});
        // Asking for the same block again would never end.
        if (m == 0)
            return;
        unsigned int i = 0;
        while (i < m) {
            if (Abandoned())
                return;
            if (!first.IsDataWithinSelectedDataRange(xs[int(i)]) || !second.IsDataWithinSelectedDataRange(ys[int(i)])) {
                ++i;
                continue;
            }
            if (count == 0) {
                firstX = xs[int(i)];
                firstY = ys[int(i)];
                firstIndex = blockStart + i;
            }
            const unsigned int begin = blockStart + i;
            lowest = std::min(lowest, begin);
            bool excluded = HasExclusion(xs[int(i)]) || HasExclusion(ys[int(i)]);
            // Stretches the run to its last matching neighbour within the block. Runs don't join
            // across blocks: with full blocks, matches at 9998 to 10001 become the runs 9998-9999
            // and 10000-10001.
            unsigned int j = i;
            while (j + 1 < m) {
                if (Abandoned())
                    return;
                if (!first.IsDataWithinSelectedDataRange(xs[int(j + 1)])
                    || !second.IsDataWithinSelectedDataRange(ys[int(j + 1)]))
                    break;
                ++j;
                excluded = excluded || HasExclusion(xs[int(j)]) || HasExclusion(ys[int(j)]);
            }
            const unsigned int end = blockStart + j;
            highest = std::max(highest, end);
            lastX = xs[int(j)];
            lastY = ys[int(j)];
            lastIndex = end;

            ZSelection run(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), runToken);
            run.SetIndexRange(begin, end);
            run.SetIndexMapped(true);
            run.SetInternal(true);
            // A provisional parent; RebuildSet gives each copy the selection of the set it goes
            // into.
            run.SetParentID(second.GetID());
            run.SetActive(second.IsActive());
            run.SetExcluded(excluded);
            {
                ZMutexLocker lock(&mMutex);
                mFoundRuns.append(run);
            }
            count += int(end - begin + 1);
            i = j + 1;
        }
        {
            ZMutexLocker lock(&mMutex);
            // The bounds go into the members, not the local copies, and grow block by block. The
            // callback arguments are later copied from the members to carry them.
            mFirst.SetOrderedIndexRange(lowest, highest);
            mSecond.SetOrderedIndexRange(lowest, highest);
            if (mPending)
                return;
        }
        blockStart += m;
        remaining -= m;
    }

    ZSelectionResult result;
    result.mSelectedCount = count;
    result.mFirstIndex = firstIndex;
    result.mLastIndex = lastIndex;
    result.mStartX = firstX;
    result.mStartY = firstY;
    result.mEndX = lastX;
    result.mEndY = lastY;
    // Called without mMutex held, because the method locks it itself.
    result.mAnchorIndex = FindSelectionMidpoint(count, lastIndex, lastX, lastY, result.mAnchorX, result.mAnchorY);

    ZUpdateSelectionArgs args;
    {
        ZMutexLocker lock(&mMutex);
        args.mFirst = mFirst;
        args.mSecond = mSecond;
    }
    args.mResult = result;
    // Held across the call so that the destructor can't delete the callback in the middle of it.
    ZMutexLocker lock(&mCallbackMutex);
    if (mCallback)
        mCallback->Invoke(args);
}

// Finds the middle one of the matched points, not the middle of the index span. For runs 10-12 and
// 20-23, count is 7 and half is 3; the first run brings the total to 3, which doesn't exceed half,
// so the anchor is 20 + (3 - 3) = 20, the fourth match. Below three matches the last one serves.
unsigned int ZSelectionThread::FindSelectionMidpoint(int count, unsigned int lastIndex, const ZDataValue& lastX,
                                                     const ZDataValue& lastY, ZDataValue& anchorX,
                                                     ZDataValue& anchorY)
{
    anchorX = lastX;
    anchorY = lastY;
    if (count < 3)
        return lastIndex;
    ZSelectionList runs;
    ZData::IDataRead* firstRead;
    ZData::IDataRead* secondRead;
    {
        ZMutexLocker lock(&mMutex);
        runs = mFoundRuns;
        firstRead = mFirstRead;
        secondRead = mSecondRead;
    }
    const unsigned int half = unsigned(count) / 2;
    unsigned int total = 0;
    for (const ZSelection& run : qAsConst(runs)) {
        if (run.GetSelectionType() != ZSelection::IndexRange)
            continue;
        unsigned int begin, end;
        run.GetIndexRange(begin, end);
        const unsigned int length = end - begin + 1;
        if (total + length > half) {
            const unsigned int anchor = begin + (half - total);
            if (firstRead)
                firstRead->GetDataAtIndex(anchor, anchorX);
            if (secondRead)
                secondRead->GetDataAtIndex(anchor, anchorY);
            return anchor;
        }
        total += length;
    }
    // Reached when the runs hold too few points for the count, for instance because a new request
    // has cleared them.
    return lastIndex;
}

void ZSelectionThread::OnUpdateSelection(ZUpdateSelectionArgs args)
{
    DoUpdateSelection(args.mFirst, args.mSecond, args.mResult);
}

// The caller must have checked that the selection has a set, as the pointer is used untested. The
// selection is taken by reference so that its mapped indices also reach the caller's later update.
void ZSelectionThread::RebuildSet(ZSelection& selection, ZDataInput* input, const ZDataToken& runToken,
                                  const ZSelectionList& runs)
{
    ZSelectionSet* set = ZSelectionManager::Instance()->GetSelectionSet(selection.GetID());
    set->DeleteAllSelectionsInSet();
    const bool maps = input->IsBuffered();
    if (maps) {
        ZMutexLocker lock(&mMutex);
        unsigned int begin, end, low, high;
        selection.GetIndexRange(begin, end);
        selection.GetOrderedIndexRange(low, high);
        selection.SetMappedIndices(input->GetReferenceIndex(begin, true), input->GetReferenceIndex(end, false),
                                   input->GetReferenceIndex(low, true), input->GetReferenceIndex(high, false));
    }
    // The set has just been emptied, so the selection goes in ahead of its runs. Nothing is
    // announced here; the manager's update follows once the sets are complete.
    set->AddSelection(selection, false);
    for (const ZSelection& run : runs) {
        ZSelection added = run;
        if (maps) {
            // Mapped indices belong to this input alone, so the run gets a new id and token here.
            // An unbuffered input takes a copy of the run that keeps its id.
            added = ZSelection(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), runToken);
            unsigned int begin, end, low, high;
            run.GetIndexRange(begin, end);
            run.GetOrderedIndexRange(low, high);
            added.SetIndexRange(begin, end);
            added.SetMappedIndices(input->GetReferenceIndex(begin, true), input->GetReferenceIndex(end, false),
                                   input->GetReferenceIndex(low, true), input->GetReferenceIndex(high, false));
        } else {
            added.SetDataToken(runToken);
        }
        added.SetInternal(true);
        added.SetParentID(selection.GetID());
        added.SetActive(selection.IsActive());
        added.SetExcluded(run.IsExcluded());
        set->AddSelection(added, false);
    }
}

void ZSelectionThread::DoUpdateSelection(ZSelection first, ZSelection second, ZSelectionResult result)
{
    ZSelectionList runs;
    {
        ZMutexLocker lock(&mMutex);
        // A result that no longer matches the stored request is discarded before it touches a set.
        if (first != mFirst || second != mSecond) {
            mPending = true;
            return;
        }
        if (mQuit)
            return;
        runs = mFoundRuns;
    }
    // A queued result can arrive after the worker has ended; it is dropped too.
    if (!isRunning())
        return;
    ZSelectionManager* manager = ZSelectionManager::Instance();
    if (ZDataBundle* bundle = second.GetBundle()) {
        ZDataInput* secondInput = bundle->FindMatchingInput(second.GetDataToken(), kSameData);
        if (secondInput && manager->GetSelectionSet(second.GetID()))
            RebuildSet(second, secondInput, RunToken(secondInput->GetDataInfo(), secondInput->GetDataSource()), runs);
        ZDataInput* firstInput = bundle->FindMatchingInput(first.GetDataToken(), kSameData);
        // A time or index axis as the first input gets no runs in its set, though its selection is
        // still updated below.
        if (firstInput && !IsAxisSource(firstInput->GetDataSource()) && manager->GetSelectionSet(first.GetID())) {
            ZData::IDataInfo* info = firstInput->GetDataInfo();
            const ZDataToken token = info && firstInput->GetDataSource() ? info->GetDataToken() : ZDataToken::EMPTY_TOKEN;
            RebuildSet(first, firstInput, token, runs);
        }
    }
    // Both rebuilds come before either update, so whoever handles the first one finds the new runs
    // in both sets. Without a bundle or a matching input the summary is still passed on.
    manager->UpdateSelection(second, !second.IsInternal(), true, result);
    manager->UpdateSelection(first, !first.IsInternal(), true, result);
}
