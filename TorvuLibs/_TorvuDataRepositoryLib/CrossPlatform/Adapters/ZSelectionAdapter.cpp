/*
 * Passes reads on to the upstream reader and sets or clears the selected bit on what comes back,
 * as ZSelectionManager answers. Each read takes the mutex with a time limit, checks that there is
 * an upstream, reads, and marks only after NoError; an upstream error is returned as it is. The
 * mutex stays held through the upstream call and the marking. MarkValue and MarkRange ask by
 * selection ID or, with mUseSelectionScope set, by token and scope ID.
 */
#include "Adapters/ZSelectionAdapter.h"

#include "Selections/ZSelectionManager.h"

namespace {

// Releases the adapter's mutex when the read ends.
class Unlocker
{
public:
    // The mutex must already be locked by the caller. The reads therefore create this object only
    // after tryLock succeeded, and each later return unlocks exactly once.
    explicit Unlocker(ZMutex* mutex) : mMutex(mutex) {}
    ~Unlocker() { mMutex->unlock(); }

private:
    ZMutex* mMutex;
};

void SetSelectedBit(ZDataValue& value, bool selected)
{
    // Clearing matters as much as setting: a value that arrives with the bit already set loses it
    // when the selection does not cover it. The other state bits are kept either way.
    if (selected)
        value.SetState(value.GetState() | ZSelection::kSelectedBit);
    else
        value.SetState(value.GetState() & ~ZSelection::kSelectedBit);
}

} // namespace

ZSelectionAdapter::ZSelectionAdapter(ExperimentUID selectionID, ZDataToken token, ExperimentUID scopeID)
    : ZDataAdapter(kRank), mSelectionID(selectionID), mScopeID(scopeID), mToken(token), mMutex(new ZMutex)
{
}

ZSelectionAdapter::~ZSelectionAdapter()
{
    // The wait has no time limit, unlike that of the reads. It covers only a read that already
    // holds the mutex, so no new read may start once destruction has begun. The unlock comes
    // before the delete because a mutex must not be destroyed while locked.
    mMutex->lock();
    mMutex->unlock();
    delete mMutex;
}

void ZSelectionAdapter::MarkValue(unsigned int index, ZDataValue& value)
{
    ZSelectionManager* manager = ZSelectionManager::Instance();
    if (mUseSelectionScope)
        SetSelectedBit(value, manager->IsDataSelected(mToken, mScopeID, index, value));
    else
        SetSelectedBit(value, manager->IsDataSelected(mSelectionID, index, value));
}

void ZSelectionAdapter::MarkRange(unsigned int first, QVector<ZDataValue>& values)
{
    ZSelectionManager* manager = ZSelectionManager::Instance();
    if (mUseSelectionScope)
        manager->CheckDataRangeSelected(mToken, mScopeID, first, values, true);
    else
        manager->CheckDataRangeSelected(mSelectionID, first, values, false);
}

ZData::DataError::Enum ZSelectionAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    // After 1000 ms without the mutex the read gives up, and it returns before the Unlocker
    // exists, since there is nothing to unlock.
    if (!mMutex->tryLock(kLockTimeoutMs))
        return ZData::DataError::UndefinedResult;
    Unlocker unlock(mMutex);
    if (!mUpstreamReader)
        return ZData::DataError::NoDataConnection;
    const auto result = mUpstreamReader->GetDataAtIndex(index, value);
    if (result != ZData::DataError::NoError)
        return result;
    MarkValue(index, value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZSelectionAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                              QVector<ZDataValue>& values)
{
    if (!mMutex->tryLock(kLockTimeoutMs))
        return ZData::DataError::UndefinedResult;
    Unlocker unlock(mMutex);
    if (!mUpstreamReader)
        return ZData::DataError::NoDataConnection;
    const auto result = mUpstreamReader->GetDataRangeAtIndex(first, count, values);
    if (result != ZData::DataError::NoError)
        return result;
    MarkRange(first, values);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZSelectionAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                  ZDataValue& value)
{
    if (!mMutex->tryLock(kLockTimeoutMs))
        return ZData::DataError::UndefinedResult;
    Unlocker unlock(mMutex);
    if (!mUpstreamReader)
        return ZData::DataError::NoDataConnection;
    const auto result = mUpstreamReader->GetDataByIndependentVar(x, index, value);
    if (result != ZData::DataError::NoError)
        return result;
    // The index is handed to the upstream read by reference, so it is used for marking only once
    // that read has answered NoError.
    MarkValue(index, value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZSelectionAdapter::GetCurrentDataValue(ZDataValue& value)
{
    if (!mMutex->tryLock(kLockTimeoutMs))
        return ZData::DataError::UndefinedResult;
    Unlocker unlock(mMutex);
    if (!mUpstreamReader)
        return ZData::DataError::NoDataConnection;
    const auto result = mUpstreamReader->GetCurrentDataValue(value);
    if (result != ZData::DataError::NoError)
        return result;
    // Empty data wraps to the no-index value.
    MarkValue(mUpstreamReader->GetDataSize() - 1u, value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZSelectionAdapter::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    if (!mMutex->tryLock(kLockTimeoutMs))
        return ZData::DataError::UndefinedResult;
    Unlocker unlock(mMutex);
    if (!mUpstreamReader)
        return ZData::DataError::NoDataConnection;
    const auto result = mUpstreamReader->EvaluateAt(x, value);
    if (result != ZData::DataError::NoError)
        return result;
    // An evaluated value belongs to no particular data index, so the manager is given kNoIndex and
    // the value itself.
    MarkValue(ZSelection::kNoIndex, value);
    return ZData::DataError::NoError;
}
