/*
 * Forms the reading end of an adapter chain. Adapters are put in and taken out under a write lock,
 * and the storages are pointed at the new upstream reader when an insertion or disconnection
 * changes it. Events from the chain go to the owner first and then to this input's own listeners.
 * The max and min error inputs are owned here and have chains of their own.
 */
#include "Bundles/ZDataInput.h"

#include "Storage/ZReferenceCache.h"
#include "Threads/ZRecursiveReadWriteLock.h"

ZDataInput::ZDataInput(IInputOwner* owner)
    : ZDataReadForwarder(kDataInputRank), mOwner(owner), mLock(new ZRecursiveReadWriteLock)
{
}

ZDataInput::~ZDataInput()
{
    DeleteStats();
    delete mMaxErrorInput;
    mMaxErrorInput = nullptr;
    delete mMinErrorInput;
    mMinErrorInput = nullptr;
    DisconnectFromData();
    DisconnectFromDataSource(false);
    mAlignPosition = kNone;
    mFrameComplete = true;
    // The adapter base detaches from upstream after the lock is gone; nobody reads any more.
    ZDataAdapter::DisconnectFromUpstreamAdapter();
    // Goes last because members such as DisconnectFromUpstreamAdapter lock through it. The detach
    // above names the base version and so bypasses that override.
    delete mLock;
    mLock = nullptr;
}

// ---- chain end ----

void ZDataInput::AddUpstreamAdapter(ZDataAdapter* adapter)
{
    ZRecursiveWriteLocker locker(mLock);
    ZDataAdapter::AddUpstreamAdapter(adapter);
    if (!adapter)
        return;
    for (ZDataInput* errorInput : {mMaxErrorInput, mMinErrorInput}) {
        if (!errorInput)
            continue;
        // Each error input gets its own copy; if CopyAdapter gives null, that chain goes without.
        if (ZDataAdapter* copy = adapter->CopyAdapter())
            errorInput->AddUpstreamAdapter(copy);
    }
}

void ZDataInput::InsertAdapter(ZDataAdapter* adapter)
{
    ZRecursiveWriteLocker locker(mLock);
    ZData::IDataRead* before = mUpstreamReader;
    ZDataAdapter::InsertAdapter(adapter);
    // An insertion that leaves the direct upstream reader the same needs no repointing.
    if (mUpstreamReader != before)
        RepointStorages();
}

void ZDataInput::DisconnectFromUpstreamAdapter()
{
    ZRecursiveWriteLocker locker(mLock);
    ZData::IDataRead* before = mUpstreamReader;
    ZDataAdapter::DisconnectFromUpstreamAdapter();
    if (mUpstreamReader != before)
        RepointStorages();
}

void ZDataInput::RepointStorages()
{
    if (mReadStorage)
        mReadStorage->SetData(mUpstreamReader);
    // Both pointers may name one storage, which is then set only once.
    if (mWriteStorage && mWriteStorage != mReadStorage)
        mWriteStorage->SetData(mUpstreamReader);
}

void ZDataInput::RemoveAndDeleteAdapter(ZDataAdapter* adapter)
{
    // This input is an adapter itself, so without the second test it could delete itself.
    if (!adapter || adapter == this)
        return;
    ZRecursiveWriteLocker locker(mLock);
    adapter->RemoveAdapter();
    if (adapter->IsRemovable())
        delete adapter;
}

void ZDataInput::RemoveAdapterForErrorInputs(ZData::DataAdapterType::Enum type)
{
    for (ZDataInput* errorInput : {mMaxErrorInput, mMinErrorInput}) {
        if (!errorInput)
            continue;
        ZDataAdapter* found = errorInput->FindDataAdapter(type, true);
        if (found && found != errorInput && found->IsRemovable())
            errorInput->RemoveAndDeleteAdapter(found);
    }
}

// ---- events from the chain ----

void ZDataInput::OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args)
{
    if (mUseBlockCache) {
        // Appending leaves the cached blocks in place and resets just the last independent value;
        // any other action drops the buffers.
        if (args.mAction == ZData::DataValueChangeAction::Appended)
            mLastIndependentValue.SetEmpty();
        else
            ClearReadCacheBuffers();
    }
    if (mOwner)
        mOwner->NotifyDataValuesChanged(*this, args);
    if (DataValuesChanged.HasDelegates())
        DataValuesChanged.Raise(reader, args);
}

void ZDataInput::OnFrameBegin(ZData::IDataRead&)
{
    // Set before the notifications, so the owner and listeners already find the frame open.
    mFrameComplete = false;
    if (mOwner)
        mOwner->NotifyFrameStarted(*this);
    RaiseFrameBegin();
}

void ZDataInput::OnFrameEnd(ZData::IDataRead&)
{
    mFrameComplete = true;
    if (mOwner)
        mOwner->NotifyFrameDone(*this);
    RaiseFrameEnd();
}
