/*
 * Keeps the data sets of one measurement: the active ones in mDataSets, and those deleted with
 * keep in mDeletedDataSets, from where they can be recovered. The lists change at once, while the
 * matching events are raised immediately or, during suspension, wait in mPendingActions until
 * ResumeEventFiring delivers them in order. A set deleted for good leaves both lists and is
 * destroyed after its removal has been announced. The ordered views, counts, lookups, replay and
 * colour functions all work on mDataSets, and the remaining code makes new sets, their storages
 * and snapshot numbers.
 */
#include "Sources/ZDataMeasurement.h"

#include "Adapters/ZDataSetAdapter.h"
#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Events/ZDelegate.h"
#include "Repository/IRepositoryTrialControl.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
#include "Zelka/IZelka.h"

#include <memory>

using ZData::DataSetFilter;
using Group = ZData::DataParameter::DataGroup;
using RunMovedDelegate = ZTwoArgDelegate<ZDataMeasurement, ZDataMeasurement, ZData::IRepository&,
                                         ZData::ZRunMovedToTrialEventArgs&>;

namespace {

bool IsMonitorRun(const ZDataSet* set)
{
    // The number alone is not enough, because sets of other groups carry numbers too.
    return set->GetDataGroup() == Group::Run && set->GetDataGroupNumber() == ZDataMeasurement::kMonitorRunNumber;
}

// The data-set id that an item of kinds 0 to 2 is about.
bool PendingDataSetID(const ZPendingActionItem* item, ExperimentUID& id)
{
    if (!item->GetArgs())
        return false;
    // The casts rely on the kind matching the argument type, which whoever queues an item must
    // ensure.
    switch (item->GetKind()) {
    case ZPendingActionItem::DataSetAdded:
        id = static_cast<ZData::ZDataSetAddedEventArgs*>(item->GetArgs())->mDataSetID;
        return true;
    case ZPendingActionItem::DataSetRemoved:
        id = static_cast<ZData::ZDataSetDeletedEventArgs*>(item->GetArgs())->mDataSetID;
        return true;
    case ZPendingActionItem::DataSetRecovered:
        id = static_cast<ZData::ZDataSetUndeletedEventArgs*>(item->GetArgs())->mDataSetID;
        return true;
    // Other kinds have no data-set ID here, so the comparison of queued items never takes them for
    // duplicates.
    default:
        return false;
    }
}

// A queued removal that destroys its set when it is delivered.
ZData::ZDataSetDeletedEventArgs* FinalRemoval(const ZPendingActionItem* item)
{
    if (item->GetKind() != ZPendingActionItem::DataSetRemoved || !item->GetArgs())
        return nullptr;
    auto* args = static_cast<ZData::ZDataSetDeletedEventArgs*>(item->GetArgs());
    // A kept removal gives null, since its set lives on in the deleted list.
    return args->mKept ? nullptr : args;
}

} // namespace

ZDataMeasurement::ZDataMeasurement(const ExperimentUID& id)
{
    SetID(id);
    mNumberFormatter.SetFixedPrecision(2);
}

ZDataMeasurement::~ZDataMeasurement() { ReleaseDataSets(); }

// Destroys all sets without raising an event. The queue goes first, because a set waiting for its
// final removal is in neither list and is reachable only from there.
void ZDataMeasurement::ReleaseDataSets()
{
    ClearPendingActionItemList();
    mCurrentDataSet = nullptr;
    // The map is emptied before the sets are destroyed, so anything that asks this measurement
    // meanwhile finds no dangling pointer. The deleted list is treated the same way.
    const QList<ZDataSet*> sets = mDataSets.values();
    mDataSets.clear();
    qDeleteAll(sets);
    const QVector<ZDataSet*> deleted = mDeletedDataSets;
    mDeletedDataSets.clear();
    qDeleteAll(deleted);
}

// ---- the data-set list ----

void ZDataMeasurement::AddDataSetToList(ZDataSet* set)
{
    if (!set)
        return;
    const ExperimentUID id = set->GetSetID();
    // A set of the same identifier goes for good first: its listeners hear of
    // it, and it would otherwise be lost with nobody to delete it.
    const auto listed = mDataSets.constFind(id);
    // Adding the same object again is not a replacement; deleting it here would destroy the set
    // that is about to be inserted.
    if (listed != mDataSets.constEnd() && listed.value() != set)
        DeleteDataSetFromList(id, false);
    // Listed before the event, because handlers such as ZDataAssociation::OnDataSetAdded look the
    // set up by its ID.
    mDataSets.insert(id, set);
    auto args = std::make_unique<ZData::ZDataSetAddedEventArgs>(id, set->GetDataGroup(), set->GetDataGroupNumber(),
                                                                set);
    if (mEventFiringSuspended)
        AddPendingItemToList(ZPendingActionItem::DataSetAdded, args.release());
    else
        RaiseDataSetAddedEvent(*args);
}

// With keep, an active set moves to the deleted list. Without keep, the set is taken from
// whichever list holds it, the active one first, and destroyed once its removal is announced. An
// unknown ID does nothing.
void ZDataMeasurement::DeleteDataSetFromList(const ExperimentUID& id, bool keep)
{
    ZDataSet* set = nullptr;
    auto it = mDataSets.find(id);
    if (it != mDataSets.end()) {
        set = it.value();
        mDataSets.erase(it);
        // The replay functions dereference mCurrentDataSet, so it must not outlast the set's place
        // in the list.
        if (set == mCurrentDataSet)
            mCurrentDataSet = nullptr;
        if (keep)
            mDeletedDataSets.append(set);
    } else {
        // Only a deletion for good reaches the deleted list.
        if (keep)
            return;
        set = RemoveDataSetFromDeletedList(id);
        if (!set)
            return;
    }
    // While events are live, a set deleted with keep and later for good is announced twice, first
    // with mKept true and then with false.
    auto args = std::make_unique<ZData::ZDataSetDeletedEventArgs>(id, set, keep);
    // During suspension the set is not destroyed here: the queued removal still points to it, and
    // ResumeEventFiring deletes it after delivery.
    if (mEventFiringSuspended) {
        AddPendingItemToList(ZPendingActionItem::DataSetRemoved, args.release());
        return;
    }
    // Listeners receive a live set, so the delete has to follow the event.
    RaiseDataSetRemovedEvent(*args);
    if (!keep)
        delete set;
}

void ZDataMeasurement::RecoverDeletedDataSet(const ExperimentUID& id)
{
    // A kept removal still waiting in the queue was never told: it simply goes away.
    for (int i = 0; i < mPendingActions.size(); ++i) {
        ZPendingActionItem* item = mPendingActions.at(i);
        if (item->GetKind() != ZPendingActionItem::DataSetRemoved || !item->GetArgs())
            continue;
        auto* args = static_cast<ZData::ZDataSetDeletedEventArgs*>(item->GetArgs());
        if (!args->mKept || !args->mDataSet || args->mDataSet->GetSetID() != id)
            continue;
        delete mPendingActions.takeAt(i);
        // The set returns to the list silently, because listeners were never told that it had
        // left. Returning right away also means the changed queue is not walked any further.
        if (ZDataSet* set = RemoveDataSetFromDeletedList(id))
            mDataSets.insert(id, set);
        return;
    }

    ZDataSet* set = RemoveDataSetFromDeletedList(id);
    if (!set)
        return;
    mDataSets.insert(id, set);
    auto args = std::make_unique<ZData::ZDataSetUndeletedEventArgs>(id, set);
    if (mEventFiringSuspended)
        AddPendingItemToList(ZPendingActionItem::DataSetRecovered, args.release());
    else
        RaiseDataSetRecoveredEvent(*args);
}

ZDataSet* ZDataMeasurement::RemoveDataSetFromDeletedList(const ExperimentUID& id)
{
    const int index = FindIndexOfDeletedDataSet(id);
    return index < 0 ? nullptr : mDeletedDataSets.takeAt(index);
}

int ZDataMeasurement::FindIndexOfDeletedDataSet(const ExperimentUID& id) const
{
    // Searches from the newest deletion back. If an ID was deleted with keep, used again and
    // deleted with keep once more, the second set is found first.
    for (int i = mDeletedDataSets.size() - 1; i >= 0; --i)
        if (mDeletedDataSets.at(i)->GetSetID() == id)
            return i;
    return -1;
}

void ZDataMeasurement::ClearDataSetList()
{
    // If the last deleted set shares its ID with an active one, the active set goes in this pass
    // and the deleted one in a later pass, so the loop still ends.
    while (!mDeletedDataSets.isEmpty())
        DeleteDataSetFromList(mDeletedDataSets.last()->GetSetID(), false);
    // The IDs are copied out first because each deletion changes mDataSets. This also makes the
    // removals run by group and number.
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids)
        DeleteDataSetFromList(id, false);
    // The grouped view keeps one set per data group and number; the others go too.
    while (!mDataSets.isEmpty()) {
        const ExperimentUID id = mDataSets.firstKey();
        DeleteDataSetFromList(id, false);
    }
}

ZData::IDataInfo* ZDataMeasurement::GetDeletedDataInfo(const ExperimentUID& id) const
{
    const int index = FindIndexOfDeletedDataSet(id);
    return index < 0 ? nullptr : mDeletedDataSets.at(index);
}

ZData::IDataInfo* ZDataMeasurement::GetDeletedDataInfo(DataGroup group, unsigned int number) const
{
    // The most recently deleted match wins, as in the search by ID.
    for (int i = mDeletedDataSets.size() - 1; i >= 0; --i) {
        ZDataSet* set = mDeletedDataSets.at(i);
        if (set->GetDataGroupNumber() == number && set->GetDataGroup() == group)
            return set;
    }
    return nullptr;
}

// ---- pending actions ----

void ZDataMeasurement::AddPendingItemToList(int kind, ZEventArgs* args)
{
    // The new item is freed on the early return when an equal one already waits; otherwise
    // release() gives it to the queue.
    auto item = std::make_unique<ZPendingActionItem>(kind, args);
    for (ZPendingActionItem* queued : mPendingActions) {
        if (!PendingActionItemsAreEqual(queued, item.get()))
            continue;
        // A set deleted with keep and then for good: the waiting removal becomes final,
        // so that the set is announced as gone and destroyed when it is delivered.
        if (FinalRemoval(item.get()) && queued->GetKind() == ZPendingActionItem::DataSetRemoved)
            static_cast<ZData::ZDataSetDeletedEventArgs*>(queued->GetArgs())->mKept = false;
        return;
    }
    mPendingActions.append(item.release());
}

// Items are equal when kind and data-set ID agree, whatever mKept says, which lets a final removal
// find the kept one queued before it. An item without such an ID equals nothing, not even itself.
bool ZDataMeasurement::PendingActionItemsAreEqual(ZPendingActionItem* a, ZPendingActionItem* b) const
{
    if (!a || !b || a->GetKind() != b->GetKind())
        return false;
    ExperimentUID first, second;
    if (!PendingDataSetID(a, first) || !PendingDataSetID(b, second))
        return false;
    return first == second;
}

// Drops the waiting events without telling the listeners.
void ZDataMeasurement::ClearPendingActionItemList()
{
    const QList<ZPendingActionItem*> items = mPendingActions;
    mPendingActions.clear();
    for (ZPendingActionItem* item : items) {
        // A set deleted for good belongs to its waiting removal alone.
        if (ZData::ZDataSetDeletedEventArgs* removal = FinalRemoval(item))
            delete removal->mDataSet;
        delete item;
    }
}

void ZDataMeasurement::ResumeEventFiring()
{
    // Cleared before delivery, so a change that a listener makes meanwhile raises its event at
    // once, ahead of the items still waiting.
    mEventFiringSuspended = false;
    while (!mPendingActions.isEmpty()) {
        // The item leaves the queue before it is handled, because a listener may change the queue,
        // for example through RecoverDeletedDataSet.
        std::unique_ptr<ZPendingActionItem> item(mPendingActions.takeFirst());
        const int kind = item->GetKind();
        ZEventArgs* args = item->GetArgs();
        if (kind < 0)
            continue;
        // Subclass kinds are passed on as whole items, even without arguments, and do not reach
        // NotifyPendingActionExecuted.
        if (kind >= ZPendingActionItem::FirstSubclassKind) {
            NotifyPendingAction(item.get());
            continue;
        }
        if (!args)
            continue;
        switch (kind) {
        case ZPendingActionItem::DataSetAdded:
            RaiseDataSetAddedEvent(*static_cast<ZData::ZDataSetAddedEventArgs*>(args));
            break;
        case ZPendingActionItem::DataSetRemoved: {
            auto* removed = static_cast<ZData::ZDataSetDeletedEventArgs*>(args);
            RaiseDataSetRemovedEvent(*removed);
            if (!removed->mKept && removed->mDataSet) {
                delete removed->mDataSet;
                // The arguments live until the end of this pass, so they must not keep pointing to
                // the destroyed set.
                removed->mDataSet = nullptr;
            }
            break;
        }
        // What is neither an addition nor a removal is cast to a recovery, so a new base kind
        // needs its own case.
        default:
            RaiseDataSetRecoveredEvent(*static_cast<ZData::ZDataSetUndeletedEventArgs*>(args));
            break;
        }
        NotifyPendingActionExecuted(kind);
    }
}

void ZDataMeasurement::NotifyPendingActionExecuted(int kind)
{
    if (kind > ZPendingActionItem::DataSetRecovered)
        return;
    // Each delivered change to the list refreshes the run reference set, if one is listed: three
    // queued changes give three refreshes.
    if (ZDataSet* reference = mDataSets.value(ZData::RunParamReferenceDataSetID, nullptr))
        ZDataParameterMeasurementSupport::RefreshRunReferenceDataSet(this, reference);
}

// ---- ordered views and counts ----

bool ZDataMeasurement::PassesFilter(const ExperimentUID& key, const ZDataSet* set, DataSetFilter filter)
{
    // The filter is a set of bits and either half is enough to pass. ExcludeMonitorRun is not
    // looked at here; GetOrderedDataSetIDListOfGroup applies it itself.
    return ((filter & DataSetFilter::NormalSets) && set->GetSetID() != ZData::AutoSetID)
        || ((filter & DataSetFilter::AutomaticSet) && key == ZData::AutoSetID);
}

void ZDataMeasurement::GetOrderedDataSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group,
                                                      DataSetFilter filter) const
{
    out.clear();
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it) {
        const ZDataSet* set = it.value();
        if (set->GetDataGroup() != group)
            continue;
        const bool normal = (filter & DataSetFilter::NormalSets) && set->GetSetID() != ZData::AutoSetID;
        // The group number is the key, so sets that share group and number leave one entry. If IDs
        // x and y, with x sorting first, are both run 2, the entry is y.
        if (normal && !((filter & DataSetFilter::ExcludeMonitorRun) && IsMonitorRun(set)))
            out[set->GetDataGroupNumber()] = it.key();
        else if ((filter & DataSetFilter::AutomaticSet) && it.key() == ZData::AutoSetID)
            out[set->GetDataGroupNumber()] = it.key();
    }
}

void ZDataMeasurement::GetGroupedOrderedDataSetIDList(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out,
                                                      DataSetFilter filter) const
{
    out.clear();
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it)
        if (PassesFilter(it.key(), it.value(), filter))
            out[it.value()->GetDataGroup()][it.value()->GetDataGroupNumber()] = it.key();
}

// QMap iterates by key, so the order is by group and then by number: for groups a before b, the
// sets b1, a2 and a1 come out as a1, a2, b1.
void ZDataMeasurement::GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const
{
    ids.clear();
    QMap<DataGroup, QMap<unsigned int, ExperimentUID>> grouped;
    GetGroupedOrderedDataSetIDList(grouped, filter);
    for (const auto& numbers : grouped)
        for (const ExperimentUID& id : numbers)
            ids.append(id);
}

void ZDataMeasurement::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const
{
    sets.clear();
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, filter);
    for (const ExperimentUID& id : ids)
        sets.append(mDataSets.value(id));
}

unsigned int ZDataMeasurement::GetNumberOfDataSets(DataSetFilter filter) const
{
    // Counting looks at every set, so the result can exceed the length of GetDataSetIDList, where
    // sets of the same group and number share one place.
    if (filter == DataSetFilter::AllSets)
        return unsigned(mDataSets.size());
    unsigned int count = 0;
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it)
        if (PassesFilter(it.key(), it.value(), filter))
            ++count;
    return count;
}

void ZDataMeasurement::GetDataSetGroupNumberList(QList<unsigned int>& numbers, DataGroup group,
                                                 DataSetFilter filter) const
{
    QMap<unsigned int, ExperimentUID> ordered;
    GetOrderedDataSetIDListOfGroup(ordered, group, filter);
    numbers = ordered.keys();
}

void ZDataMeasurement::GetDataSetRunNumberList(QVector<unsigned int>& numbers, DataSetFilter filter) const
{
    // The list is not cleared. A list that already has numbers is merged without repeats: {1, 2}
    // with runs 2 and 3 becomes {1, 2, 3}. An empty one gets a number for each passing set, in the
    // order of the set IDs.
    const bool merging = !numbers.isEmpty();
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it) {
        const ZDataSet* set = it.value();
        if (set->GetDataGroup() != Group::Run || !PassesFilter(it.key(), set, filter))
            continue;
        const unsigned int run = set->GetDataGroupNumber();
        if (!merging || !numbers.contains(run))
            numbers.append(run);
    }
}

ExperimentUID ZDataMeasurement::GetLatestDataSetID(DataGroup group) const
{
    QMap<unsigned int, ExperimentUID> ordered;
    GetOrderedDataSetIDListOfGroup(ordered, group, DataSetFilter::NormalSets);
    // Latest means the highest number in the group, not the most recent time. The automatic set is
    // left out.
    return ordered.isEmpty() ? ZData::NullSetID : ordered.last();
}

ZData::IDataRead* ZDataMeasurement::GetLatestData(DataGroup group) const
{
    const ExperimentUID id = GetLatestDataSetID(group);
    return id == ZData::NullSetID ? nullptr : GetData(id);
}

// ---- lookups ----

ZData::IDataRead* ZDataMeasurement::GetData(const ExperimentUID& id) const
{
    ZDataSet* set = mDataSets.value(id, nullptr);
    return set ? static_cast<ZData::IDataRead*>(set) : nullptr;
}

ZData::IDataInfo* ZDataMeasurement::GetDataInfo(const ExperimentUID& id) const { return mDataSets.value(id, nullptr); }

ZData::IDataInfo* ZDataMeasurement::GetDataInfo(DataGroup group, unsigned int number) const
{
    return GetDataSet(group, number);
}

ZDataSet* ZDataMeasurement::GetDataSet(const ExperimentUID& id) const
{
    return id == ZData::NullSetID ? nullptr : mDataSets.value(id, nullptr);
}

ZDataSet* ZDataMeasurement::GetDataSet(DataGroup group, unsigned int number) const
{
    // The first match in ID order is returned, while the ordered views keep the last one.
    for (ZDataSet* set : mDataSets)
        if (set->GetDataGroup() == group && set->GetDataGroupNumber() == number)
            return set;
    return nullptr;
}

ZDataSet* ZDataMeasurement::GetDataSetByName(const QString* name) const
{
    // A null name is looked up as empty text and finds the first set without a name.
    const QString text = name ? *name : QString();
    for (ZDataSet* set : mDataSets)
        if (set->GetName() == text)
            return set;
    return nullptr;
}

bool ZDataMeasurement::HasData() const
{
    for (ZDataSet* set : mDataSets)
        if (set->GetDataSize() > 0)
            return true;
    return false;
}

ZDataAdapter* ZDataMeasurement::GetDataSetAdapter(const ExperimentUID& id)
{
    ZDataSet* set = mDataSets.value(id, nullptr);
    // Each call makes a new adapter that nothing here keeps, so it is the caller's to release.
    return set ? new ZDataSetAdapter(set) : nullptr;
}

ZData::DataError::Enum ZDataMeasurement::GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    // The base has no range of its own. It reports NoError with empty values, so a caller must
    // test the values and not just the result.
    minimum.SetEmpty();
    maximum.SetEmpty();
    return ZData::DataError::NoError;
}

// ---- collection and replay ----

void ZDataMeasurement::StartCollectingData(const ExperimentUID&, DataGroup, unsigned int,
                                           ZData::RecordingMode::Enum mode, double, bool, double, bool)
{
    // The base only notes the mode; it neither chooses a current set nor sets mCollecting.
    mRecordingMode = mode;
}

void ZDataMeasurement::ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode)
{
    // An ID that is not listed leaves no current set.
    mCurrentDataSet = GetDataSet(id);
    mRecordingMode = mode;
}

void ZDataMeasurement::StartKeepingData(double, double, ZData::RecordingMode::Enum mode, double)
{
    mRecordingMode = mode;
}

ZData::DataError::Enum ZDataMeasurement::KeepCurrentDataValue(unsigned int, ZDataValue&)
{
    // Keeping single values is refused in the base, and the value is left untouched.
    return ZData::DataError::InvalidOperation;
}

void ZDataMeasurement::StopCollectingData(double)
{
    mRecordingMode = ZData::RecordingMode::None;
    mCollecting = false;
    mReceivedStopTime = false;
}

void ZDataMeasurement::StartCollectingRemoteData(const ExperimentUID&, DataGroup, unsigned int,
                                                 ZData::RecordingMode::Enum mode)
{
    mRecordingMode = mode;
}

void ZDataMeasurement::StopCollectinRemoteData() { StopCollectingData(ZData::MaxTimeValue); }

bool ZDataMeasurement::IsReplayingInRecordingMode() const
{
    // Asks the current set whether it is replaying, not mReplaying, and counts only the Manual and
    // PreStart modes.
    return mCurrentDataSet && mCurrentDataSet->IsReplayingData()
        && (mRecordingMode == ZData::RecordingMode::Manual || mRecordingMode == ZData::RecordingMode::PreStart);
}

void ZDataMeasurement::_NotifyStorageOverflow()
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->NotifyDataStorageOverflow();
}

void ZDataMeasurement::_NotifyReceivedStopTime()
{
    // Set before the repository is told, so it can be read during that call. It stays set until
    // StopCollectingData clears it.
    mReceivedStopTime = true;
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->NotifyReceivedStopTime(this);
}

void ZDataMeasurement::StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl* control)
{
    // The ID and the control are stored before the checks, so they are set even when no replay
    // follows because the set is missing, is not time-based or is a SnapshotOther set. mReplaying
    // tells whether one was started.
    mReplayDataSetID = id;
    mReplayControl = control;
    ZDataSet* set = GetDataSet(id);
    if (!set || set->GetIndependentVariableType() != ZData::IndependentVariableType::Time
        || set->GetDataGroup() == Group::SnapshotOther)
        return;
    mCurrentDataSet = set;
    mReplaying = true;
    set->StartDataReplay(control);
}

void ZDataMeasurement::StopDataReplay()
{
    if (!mReplaying)
        return;
    mReplayControl = nullptr;
    mReplaying = false;
    // The current set can be null although a replay was on, since deleting that set clears the
    // pointer.
    if (mCurrentDataSet)
        mCurrentDataSet->StopDataReplay();
    mCurrentDataSet = nullptr;
    mReplayDataSetID = ZData::NullSetID;
}

// ---- preferred colour ----

void ZDataMeasurement::SetUsePreferredColor(bool use)
{
    if (use == mUsePreferredColor)
        return;
    mUsePreferredColor = use;
    for (ZDataSet* set : mDataSets) {
        ZDataSymbol symbol = *set->GetDataSetSymbol();
        // Switching off gives each set a colour from NextColorOnly, not its earlier one, which is
        // not remembered here.
        symbol.SetColor(use ? mPreferredColor : ZDataSymbol::NextColorOnly());
        set->SetDataSetSymbol(symbol);
    }
}

void ZDataMeasurement::SetPreferredColor(ZColor color)
{
    // Stored even while unused, so that a later SetUsePreferredColor(true) can apply it.
    mPreferredColor = color;
    if (!mUsePreferredColor)
        return;
    for (ZDataSet* set : mDataSets) {
        ZDataSymbol symbol = *set->GetDataSetSymbol();
        if (symbol.GetColor() == color)
            continue;
        symbol.SetColor(color);
        set->SetDataSetSymbol(symbol);
    }
}

void ZDataMeasurement::RestorePreferredColorUse(ZColor color)
{
    // Set directly, because SetUsePreferredColor(true) could first paint the sets in the old
    // preferred colour.
    mUsePreferredColor = true;
    SetPreferredColor(color);
}

void ZDataMeasurement::RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>& symbols)
{
    // Set directly too, since SetUsePreferredColor(false) could hand out new colours before the
    // saved symbols return. Saved IDs that are no longer listed are skipped, and sets without a
    // saved symbol keep theirs.
    mUsePreferredColor = false;
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it)
        if (ZDataSet* set = mDataSets.value(it.key(), nullptr))
            set->SetDataSetSymbol(it.value());
}

ZColor ZDataMeasurement::GetNewDataSetColor() const
{
    return GetUsePreferredColor() ? mPreferredColor : ZColor();
}

// ---- special, prediction and reference data sets ----

ExperimentUID ZDataMeasurement::AddSpecialDataSet(DataGroup group, unsigned int number, const ExperimentUID& id,
                                                  const QString& name, IndependentType type, bool readOnly,
                                                  IDataStorage* independent, IDataStorage* dependent,
                                                  double zeroOffset)
{
    const ExperimentUID setID = id.isNull() ? ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID() : id;
    auto* set = new ZDataSet(setID, number, group, readOnly, type, independent, dependent, this);
    set->SetName(name);
    set->SetZeroOffsetValue(zeroOffset);
    // Name and offset are set first because listing announces the set at once unless events are
    // suspended. A different set already listed under this ID is deleted for good.
    AddDataSetToList(set);
    return setID;
}

void ZDataMeasurement::CreatePredictionDataSet(ExperimentUID& id, const QString& name, unsigned int number,
                                               IndependentType type)
{
    IDataStorage* independent = nullptr;
    IDataStorage* dependent = nullptr;
    // Passing false for regular gives the independent values a numeric buffer whatever the type,
    // so the period of 0.0 is never used as an interval.
    CreateDataStorage(type, ZData::BufferStorageType::Numeric, &independent, &dependent, 0.0, false);
    if (id.isNull())
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto* set = new ZDataSet(id, number, Group::SnapshotOther, false, type, independent, dependent, this);
    QString setName = name;
    // Each "%1" is replaced by the number: "Fit %1" with number 3 becomes "Fit 3". A name without
    // it is used unchanged.
    setName.replace(QLatin1String("%1"), QString::number(number));
    set->SetName(setName);
    AddDataSetToList(set);
}

void ZDataMeasurement::CreateReferenceDataSet(DataGroup group, unsigned int number, ExperimentUID& id)
{
    // The ID works both ways: a null one is replaced by the fixed reference ID, which the caller
    // gets back.
    if (id.isNull())
        id = ZData::RunParamReferenceDataSetID;
    // An existing set is left alone, so the call can be repeated.
    if (mDataSets.contains(id))
        return;
    ZDataSet* set = ZData::DataSourceType::IsDataParameterDataSource(GetDataSourceType())
        ? ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(
              this, id, number != kMonitorRunNumber, ZData::DataParameterCacheType::TextRecords)
        : ZDataParameterMeasurementSupport::CreateReferenceDataSet(this, group, number, id);
    AddDataSetToList(set);
    ZData::IRepositoryTrialControl* trials = ZData::RepositoryTrialControl();
    // The flag limits this to one subscription however many reference sets are made. Without trial
    // control it stays false, and the next set created tries again.
    if (trials && !mSubscribedToRunMoves) {
        trials->RunMovedToTrial.Subscribe(RunMovedDelegate(this, &ZDataMeasurement::OnRunMovedToTrial));
        mSubscribedToRunMoves = true;
    }
}

void ZDataMeasurement::OnRunMovedToTrial(ZData::IRepository&, ZData::ZRunMovedToTrialEventArgs&)
{
    // A move between trials queues no action of this measurement, so the reference set is
    // refreshed from here.
    if (ZDataSet* reference = mDataSets.value(ZData::RunParamReferenceDataSetID, nullptr))
        ZDataParameterMeasurementSupport::RefreshRunReferenceDataSet(this, reference);
}

// ---- storages ----

void ZDataMeasurement::CreateDataStorage(IndependentType type, IDataStorage** independent, IDataStorage** dependent,
                                         double period, bool regular)
{
    CreateDataStorage(type, GetBufferStorageType(), independent, dependent, period, regular);
}

void ZDataMeasurement::CreateDataStorage(IndependentType type, ZData::BufferStorageType::Enum bufferType,
                                         IDataStorage** independent, IDataStorage** dependent, double period,
                                         bool regular)
{
    // Both outputs are required; if either is null, nothing is created and neither is written.
    if (!independent || !dependent)
        return;
    const Zelka::IZelka* hardware = Zelka::Hardware();
    const bool hardwareTrigger = hardware && hardware->IsUsingHardwareTrigger();
    // Without a repository nothing records: the buffers start at their default size and grow.
    const ZDataRepository* repository = ZDataRepository::Instance();
    const unsigned int count = repository ? repository->EstimateCountOfSamples(period, hardwareTrigger) : 0;
    const double epsilon = ZData::MaxMeasurementResolution / 10.0;
    *dependent = ZDataRepository::CreateBufferDataStorage(bufferType, count, epsilon, false, false);
    // Regular time values follow from the period, so the interval storage is given nothing else.
    // Irregular times and other independent types need a buffer for their values.
    if (type == ZData::IndependentVariableType::Time && regular)
        *independent = ZDataRepository::CreateIntervalDataStorage(period);
    else
        *independent = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, count, epsilon,
                                                                false, false);
}

// ---- snapshot numbers ----

unsigned int ZDataMeasurement::GetNextSnapshotNumber(DataGroup group, unsigned int number, DataGroup snapshotGroup)
{
    QMap<ZGroupDataTypeAndNumber, unsigned int>* map = nullptr;
    if (snapshotGroup == Group::FFTSnapshot)
        map = &mNextFFTSnapshotNumbers;
    else if (snapshotGroup == Group::ScopeSnapshot)
        map = &mNextScopeSnapshotNumbers;
    else
        return 1;
    // The key is the source's group and number, so the snapshots of run 2 are counted apart from
    // those of run 3.
    const ZGroupDataTypeAndNumber key{qint32(group), number};
    auto it = map->find(key);
    if (it == map->end()) {
        map->insert(key, 1);
        return 1;
    }
    // The stored value is the last number given out, and asking uses up the next one: three calls
    // for the same source give 1, 2 and 3.
    return ++it.value();
}
