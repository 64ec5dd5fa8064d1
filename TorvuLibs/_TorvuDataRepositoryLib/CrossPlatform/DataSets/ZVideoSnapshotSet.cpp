/*
 * Keeps a run's snapshots in two parallel storages, times and image names, where row i of one
 * belongs to row i of the other. AddSnapshot appends to both and raises a change event; the
 * readers look rows up under the shared lock. A replay leaves the storages untouched: the
 * control's time events move mVisibleCount, which limits the size reported, and the difference
 * goes out as rows deleted or appended. Events are raised after the lock is released. Save and
 * Open carry both storages through XML, and the destructor removes the images not marked as kept.
 */
#include "DataSets/ZVideoSnapshotSet.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataNotifications.h"
#include "Numerics/ZDoubleHelper.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/ZDataParameterEventArgs.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataReplayControl.h"
#include "Sources/IVideoDataSource.h"
#include "Storage/IDataStorage.h"
#include "Storage/ZDataCache.h"
#include "Storage/ZStringCache.h"
#include "System/ZModuleInstance.h"
#include "Threads/ZRecursiveReadWriteLock.h"
#include "Xml/DomUtils.h"

#include <QDebug>
#include <QDomDocument>
#include <QVariant>

using DataGroupValues = ZData::DataParameter::DataGroup;
using DataError = ZData::DataError::Enum;
using DataErrorCodes = ZData::DataError;
using Action = ZData::DataValueChangeAction;

namespace {

using RunNameDelegate = ZTwoArgDelegate<ZVideoSnapshotSet, ZVideoSnapshotSet, ZData::IDataParameterControl&,
                                        ZData::ZDataParameterValueChangedEventArgs&>;
using ReplayDelegate = ZTwoArgDelegate<ZVideoSnapshotSet, ZVideoSnapshotSet, ZData::IDataReplayControl&,
                                       ZData::ZDataReplayTimeUpdatedEventArgs&>;

const QString kName = QStringLiteral("Name");
const QString kSetID = QStringLiteral("VideoSnapshotSetID");
const QString kGroupNumber = QStringLiteral("VideoSnapshotSetDataGroupNumber");
const QString kReadOnly = QStringLiteral("VideoSnapshotSetReadOnly");
const QString kSyncOffset = QStringLiteral("VideoSnapshotSetSyncOffset");
const QString kDependent = QStringLiteral("DependentStorageElement");
const QString kIndependent = QStringLiteral("IndependentStorageElement");
const QString kStorageType = QStringLiteral("StorageType");
const QString kDataSymbol = QStringLiteral("DataSymbol");
constexpr double kTimeTolerance = 1e-9;
constexpr unsigned int kNone = 0xFFFFFFFFu;

// Image names come from the document: only a plain name inside "images" is the set's to remove.
bool IsPlainFileName(const QString& name)
{
    // Both separators are refused on any platform: "a.png" passes, while "../a.png", "sub\a.png"
    // and ".." do not, since they lead away from the folder itself.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String("..") && name != QLatin1String(".");
}

double TimeNumber(const ZDataValue& value) { return value.IsImaginary() ? ZDoubleHelper::Nan : value.GetNumber(); }

void SaveStorage(QDomElement& parent, const QString& tag, IDataStorage* storage)
{
    // A missing storage leaves no element, and Open then keeps the storage it has.
    if (!storage)
        return;
    QDomElement child = parent.ownerDocument().createElement(tag);
    DomUtils::WriteInt(child, kStorageType, int(storage->GetStorageType()));
    storage->Save(child);
    parent.appendChild(child);
}

} // namespace

ZVideoSnapshotSet::ZVideoSnapshotSet(const ExperimentUID& id, unsigned int groupNumber, DataGroup group,
                                     bool readOnly, ZData::IVideoDataSource* source)
    : ZVideoSetBase(id, groupNumber, group, readOnly, source)
{
    if (mDataGroup != DataGroupValues::None)
        if (ZData::IDataParameterControl* control = ZData::RunParameterControl())
            control->RunNameChanged.Subscribe(RunNameDelegate(this, &ZVideoSnapshotSet::OnRunParameterValueChanged));
    // Row numbers tie the two storages together, so whatever adds to one must add to the other.
    mTimes = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 50, 1e-9, false, false);
    mNames = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::String, 50, 1e-9, false, false);
    mLock = new ZRecursiveReadWriteLock;
}

ZVideoSnapshotSet::~ZVideoSnapshotSet()
{
    // The file names live in mNames, so the images have to go before the storages are deleted.
    QDir images = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingImages);
    const unsigned int count = NameCount();
    for (unsigned int i = 0; i < count; ++i) {
        ZStringValue name;
        if (mNames->GetDataAtIndex(i, name) != DataErrorCodes::NoError)
            continue;
        const QString text = name.GetText();
        if (mKeptImages.contains(text))
            continue;
        // The order of the tests matters: a name that is not plain never reaches remove and is
        // only logged, as is a file that could not be deleted.
        if (!IsPlainFileName(text) || !images.remove(text))
            qDebug().noquote() << QStringLiteral("Failed deleting file %1 during destruction of ZFilesSet").arg(text);
    }
    if (ZData::IDataParameterControl* control = ZData::RunParameterControl())
        control->RunNameChanged.Unsubscribe(RunNameDelegate(this, &ZVideoSnapshotSet::OnRunParameterValueChanged));
    // The event host base detaches a replay control's subscription.
    mSetID = ZData::NullSetID;
    delete mNames;
    delete mTimes;
    delete mLock;
}

// ---- snapshots and replay ----

void ZVideoSnapshotSet::KeepImagesOf(const ZVideoSnapshotSet& other)
{
    // Locks the other set, whose names are read, not this one. The texts add to those of earlier
    // calls; names that other gains later are not covered.
    ZRecursiveReadLocker lock(other.mLock);
    const unsigned int count = other.NameCount();
    for (unsigned int i = 0; i < count; ++i) {
        ZStringValue name;
        if (other.mNames->GetDataAtIndex(i, name) == DataErrorCodes::NoError)
            mKeptImages.insert(name.GetText());
    }
}

unsigned int ZVideoSnapshotSet::NameCount() const { return mNames ? mNames->GetDataSize() : 0; }

unsigned int ZVideoSnapshotSet::_GetDataSize(bool fullAccess) const
{
    return mReplaying && !fullAccess ? mVisibleCount : NameCount();
}

unsigned int ZVideoSnapshotSet::GetDataSize()
{
    ZRecursiveReadLocker lock(mLock);
    return _GetDataSize(false);
}

void ZVideoSnapshotSet::AddSnapshot(double time, const QString& fileName)
{
    // One write lock spans both appends, so no reader holding the lock sees a time without its
    // name.
    ZRecursiveWriteLocker lock(mLock);
    mTimes->AddData(ZDataValue(time));
    mNames->AddData(ZStringValue(fileName));
    const unsigned int n = NameCount();
    // Released before the event, so handlers do not run under this write lock. The third snapshot
    // gives n = 3 and reports rows 2 to 2; the test for 0 keeps n - 1 from wrapping around.
    lock.unlock();
    if (n == 0 || !DataValuesChanged.HasDelegates())
        return;
    ZData::ZDataChangedEventArgs args(n - 1, n - 1, Action::Appended, true);
    DataValuesChanged.Raise(*this, args);
}

// Both first and last are inclusive. Callers change mVisibleCount or mReplaying beforehand, so a
// handler asking for the size gets the new one.
void ZVideoSnapshotSet::ReportReplayChange(unsigned int first, unsigned int last, Action::Enum action)
{
    if (!DataValuesChanged.HasDelegates())
        return;
    ZData::ZDataChangedEventArgs args(first, last, action, false, false, false, true);
    DataValuesChanged.Raise(*this, args);
}

void ZVideoSnapshotSet::StartDataReplay(ZData::IDataReplayControl* control)
{
    // A second start during a replay is ignored, so the handler is subscribed once.
    if (!control || mReplaying)
        return;
    mReplayControl = control;
    mReplaying = true;
    {
        ZRecursiveReadLocker lock(mLock);
        // A replay opens with the stored snapshots still showing and the last one's time as replay
        // time, so no change needs reporting.
        mVisibleCount = NameCount();
        if (mVisibleCount != 0)
            mTimes->GetDataAtIndex(mVisibleCount - 1, mReplayTime);
    }
    control->ReplayTimeUpdatedEvent.Subscribe(ReplayDelegate(this, &ZVideoSnapshotSet::OnReplayTimeUpdated));
}

// Turns the replay time into a number of visible snapshots and reports just the rows that changed.
// With times 10, 20, 30 and 40 all showing, a move to 25 whose lookup gives row 1 leaves 2 visible
// and reports rows 2 to 3 deleted; a move on to 45 passes the last time and reports them appended.
void ZVideoSnapshotSet::OnReplayTimeUpdated(ZData::IDataReplayControl&, ZData::ZDataReplayTimeUpdatedEventArgs& args)
{
    mReplayTime = args.mReplayTime;
    const double replayTime = TimeNumber(mReplayTime);
    ZRecursiveReadLocker lock(mLock);
    const unsigned int count = NameCount();
    const unsigned int old = mVisibleCount;
    ZDataValue first;
    ZDataValue last;
    if (count != 0) {
        mTimes->GetDataAtIndex(0, first);
        mTimes->GetDataAtIndex(count - 1, last);
    }
    // Before the first snapshot nothing is visible. With old already 0 there is nothing to report,
    // and old - 1 would wrap.
    if (count != 0 && first.IsValid() && ZDoubleHelper::Compare(replayTime, first.GetNumber(), kTimeTolerance) < 0
        && old != 0) {
        lock.unlock();
        mVisibleCount = 0;
        ReportReplayChange(0, old - 1, Action::Deleted);
        return;
    }
    if (old < count && last.IsValid() && ZDoubleHelper::Compare(replayTime, last.GetNumber(), kTimeTolerance) > 0) {
        lock.unlock();
        mVisibleCount = count;
        ReportReplayChange(old, count - 1, Action::Appended);
        return;
    }
    lock.unlock();
    unsigned int d = mTimes->GetNearestIndexOfAnyData(mReplayTime, false, true);
    if (d == kNone)
        return;
    // The lock was released in between, so the lookup can find a row newer than count. Taking the
    // last visible row makes c equal old and nothing changes; with 0 visible, d wraps and d + 1 is
    // 0 again.
    if (d >= count)
        d = mVisibleCount - 1;
    const unsigned int c = d + 1;
    if (c < old) {
        mVisibleCount = c;
        ReportReplayChange(c, old - 1, Action::Deleted);
    } else if (c > old) {
        mVisibleCount = c;
        ReportReplayChange(old, d, Action::Appended);
    }
}

void ZVideoSnapshotSet::StopDataReplay()
{
    if (!mReplaying)
        return;
    unsigned int count = 0;
    {
        ZRecursiveReadLocker lock(mLock);
        count = NameCount();
    }
    // Remembered before the reset, because the rows from old on are those the replay had hidden:
    // with 4 stored and 2 visible, rows 2 to 3 are reported as appended.
    const unsigned int old = mVisibleCount;
    mReplaying = false;
    mReplayTime = ZDataValue();
    mVisibleCount = 0;
    mReplayControl->ReplayTimeUpdatedEvent.Unsubscribe(ReplayDelegate(this, &ZVideoSnapshotSet::OnReplayTimeUpdated));
    mReplayControl = nullptr;
    if (old < count)
        ReportReplayChange(old, count - 1, Action::Appended);
}

// ---- readers ----

DataError ZVideoSnapshotSet::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    ZRecursiveReadLocker lock(mLock);
    if (!mNames)
        return DataErrorCodes::UnitializedStorage;
    if (index >= _GetDataSize(false))
        return DataErrorCodes::InvalidIndex;
    return mNames->GetDataAtIndex(index, value);
}

DataError ZVideoSnapshotSet::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                 QVector<ZStringValue>& values)
{
    ZRecursiveReadLocker lock(mLock);
    if (!mNames)
        return DataErrorCodes::UnitializedStorage;
    if (first >= _GetDataSize(false))
        return DataErrorCodes::InvalidIndex;
    return mNames->GetDataRangeAtIndex(first, count, values);
}

DataError ZVideoSnapshotSet::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZStringValue& value)
{
    index = kNone;
    value = ZStringValue();
    ZRecursiveReadLocker lock(mLock);
    if (!mNames || !mTimes)
        return DataErrorCodes::UnitializedStorage;
    index = mTimes->GetIndexOfData(x);
    if (index == kNone)
        return DataErrorCodes::ValueNotFound;
    return mNames->GetDataAtIndex(index, value);
}

DataError ZVideoSnapshotSet::GetCurrentDataValue(ZStringValue& value)
{
    ZRecursiveReadLocker lock(mLock);
    if (!mNames)
        return DataErrorCodes::UnitializedStorage;
    // During a replay the current value is the last visible snapshot, not the last stored: 2
    // visible give row 1. A size of 0 must return first, as size - 1 would wrap.
    const unsigned int size = _GetDataSize(false);
    if (size == 0)
        return DataErrorCodes::ValueNotFound;
    return mNames->GetDataAtIndex(size - 1, value);
}

DataError ZVideoSnapshotSet::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    ZRecursiveReadLocker lock(mLock);
    if (!mTimes)
        return DataErrorCodes::UnitializedStorage;
    // The size comes from the names, so the index is checked against mTimes as well; Open can
    // replace one storage without the other.
    if ((!mNames && !mReplaying) || index >= _GetDataSize(false) || index >= mTimes->GetDataSize())
        return DataErrorCodes::InvalidIndex;
    return mTimes->GetDataAtIndex(index, value);
}

DataError ZVideoSnapshotSet::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                            QVector<ZDataValue>& values)
{
    ZRecursiveReadLocker lock(mLock);
    if (!mTimes)
        return DataErrorCodes::UnitializedStorage;
    if (first >= _GetDataSize(false) || first > mTimes->GetDataSize())
        return DataErrorCodes::InvalidIndex;
    return mTimes->GetDataRangeAtIndex(first, count, values);
}

unsigned int ZVideoSnapshotSet::GetIndexOfNearestIndependentValue(const ZDataValue& x, bool next, bool mustExist)
{
    ZRecursiveReadLocker lock(mLock);
    if (!mTimes)
        return kNone;
    const unsigned int i = mTimes->GetNearestIndexOfAnyData(x, next, mustExist);
    // The lookup covers hidden rows too. With 2 visible and row 3 found, a search for the next row
    // answers kNone, while the other direction falls back to row 1.
    if (!mReplaying || i == kNone || i < mVisibleCount)
        return i;
    if (next || mVisibleCount == 0)
        return kNone;
    return mVisibleCount - 1;
}

unsigned int ZVideoSnapshotSet::GetIndexOfIndependentData(const ZDataValue& x)
{
    ZRecursiveReadLocker lock(mLock);
    return mTimes ? mTimes->GetIndexOfData(x) : kNone;
}

// ---- persistence ----

void ZVideoSnapshotSet::Save(QDomElement& element)
{
    element.setAttribute(kName, mName);
    element.setAttribute(kSetID, mSetID.toString());
    DomUtils::WriteInt(element, kGroupNumber, mDataGroupNumber);
    {
        // Both storages are written under one lock, so names and times match even if a snapshot
        // arrives meanwhile.
        ZRecursiveReadLocker lock(mLock);
        SaveStorage(element, kDependent, mNames);
        SaveStorage(element, kIndependent, mTimes);
    }
    // An offset of 0 is left out, and Open takes a missing one as 0. A suspicious offset is logged
    // yet still written; Open is where it gets dropped.
    if (mSyncOffset != 0.0) {
        if (IsSuspiciousOffset(mSyncOffset))
            qDebug().noquote() << QStringLiteral("Suspicious Sync offset in ZVideoSnapshotSet::Save!!!");
        DomUtils::WriteDouble(element, kSyncOffset, mSyncOffset);
    }
    QDomElement symbol = element.ownerDocument().createElement(kDataSymbol);
    mSymbol.Save(symbol);
    element.appendChild(symbol);
}

void ZVideoSnapshotSet::Open(QDomElement& element)
{
    mName = element.attribute(kName);
    mSetID = ExperimentUID(element.attribute(kSetID));
    mDataGroupNumber = 0;
    DomUtils::ReadInt(element, kGroupNumber, mDataGroupNumber);
    // Without the attribute the set keeps the read-only state it already had.
    if (element.hasAttribute(kReadOnly))
        DomUtils::ReadBool(element, kReadOnly, mReadOnly);
    mSyncOffset = 0.0;
    if (element.hasAttribute(kSyncOffset) && !DomUtils::ReadDouble(element, kSyncOffset, mSyncOffset))
        mSyncOffset = 0.0;
    {
        // Readers use the storage pointers under the read lock, so swapping them needs the write
        // lock. A missing element keeps the storage already in place.
        ZRecursiveWriteLocker lock(mLock);
        QDomElement dependent = element.firstChildElement(kDependent);
        if (!dependent.isNull()) {
            delete mNames;
            auto* names = new ZStringCache();
            names->Open(dependent);
            mNames = names;
        }
        QDomElement independent = element.firstChildElement(kIndependent);
        if (!independent.isNull()) {
            delete mTimes;
            auto* times = new ZDataCache();
            times->Open(independent);
            mTimes = times;
        }
    }
    if (IsSuspiciousOffset(mSyncOffset))
        mSyncOffset = 0.0;
    QDomElement symbol = element.firstChildElement(kDataSymbol);
    if (!symbol.isNull())
        mSymbol.Open(symbol);
}
