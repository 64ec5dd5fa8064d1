/*
 * Keeps the process-wide map from selection id to scope and selection set, and passes changes on
 * to both. An update or deletion goes to the set first, which raises its own events, and then to
 * the scope, which raises the scope-wide one. One mutex guards the scopes, the selection map and
 * the recovery records; it is released before calls that can raise an event. Queries keep it held
 * while they ask a set, so the set's mutex is taken second. Deleting points saves the affected
 * index ranges in a record, which a later undeletion uses up.
 */
#include "Selections/ZSelectionManager.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Selections/ZSelectionThread.h"

#include <QDomElement>
#include "Threads/ZMutex.h"

ZSelectionManager* ZSelectionManager::sInstance = nullptr;

void ZSelectionManager::Initialize()
{
    Instance();
}

// Creation takes no lock, so the first call must have finished before other threads ask for the
// manager; Initialize exists to force that early.
ZSelectionManager* ZSelectionManager::Instance()
{
    if (!sInstance)
        sInstance = new ZSelectionManager;
    return sInstance;
}

void ZSelectionManager::Shutdown()
{
    // The pointer is cleared after the delete, so a handler that calls Instance while the sets are
    // being destroyed gets this manager and does not create a second one. A call after Shutdown
    // creates a new, empty manager.
    delete sInstance;
    sInstance = nullptr;
}

// Selections go before scopes because destroying a set raises its removed events, and a handler
// may still look up a scope at that moment.
ZSelectionManager::~ZSelectionManager()
{
    QList<RecoveryRecord*> records;
    {
        ZMutexLocker lock(&mMutex);
        // The swap empties the member under the lock, and the records are then deleted from the
        // local list with the mutex free.
        records.swap(mRecoveryRecords);
    }
    while (!records.isEmpty())
        delete records.takeLast();
    DeleteSelectionMap();
    QMap<ExperimentUID, ZSelectionScope*> scopes;
    {
        ZMutexLocker lock(&mMutex);
        scopes.swap(mScopes);
    }
    qDeleteAll(scopes);
}

void ZSelectionManager::Reset()
{
    DeleteSelectionMap();
}

// Works from a snapshot of the ids, because the mutex is released between entries and a handler
// may add or remove selections meanwhile. Ids added after the snapshot stay in the map.
void ZSelectionManager::DeleteSelectionMap()
{
    QList<ExperimentUID> ids;
    {
        ZMutexLocker lock(&mMutex);
        ids = mSelections.keys();
    }
    for (const ExperimentUID& id : ids) {
        ZSelectionInfo info;
        {
            ZMutexLocker lock(&mMutex);
            // A handler of an earlier removal may already have deleted this id.
            if (!mSelections.contains(id))
                continue;
            // Once the entry is taken out, lookups no longer find the set, so no query can reach
            // it through the map while it is destroyed.
            info = mSelections.take(id);
        }
        // Its destructor raises selection-removed: not under the mutex.
        info.DeleteSelectionSet();
    }
}

// ---- scopes ----

void ZSelectionManager::CreateSelectionScope(const ExperimentUID& scopeID)
{
    ZMutexLocker lock(&mMutex);
    // A repeated id keeps its existing scope object, so pointers handed out earlier stay valid.
    if (!mScopes.contains(scopeID))
        mScopes.insert(scopeID, new ZSelectionScope(scopeID));
}

// Gives null for an unknown id. The manager keeps ownership and deletes scopes only in its
// destructor, so the pointer survives Reset.
ZSelectionScope* ZSelectionManager::GetSelectionScope(const ExperimentUID& scopeID) const
{
    ZMutexLocker lock(&mMutex);
    return mScopes.value(scopeID, nullptr);
}

bool ZSelectionManager::SelectionScopeExists(const ExperimentUID& scopeID) const
{
    ZMutexLocker lock(&mMutex);
    return mScopes.contains(scopeID);
}

// ---- selections ----

ExperimentUID ZSelectionManager::CreateSelection(const ZDataToken& token, ExperimentUID scopeID)
{
    // Each call builds a set of its own, even when the same token and scope already have one. The
    // set is filled before the lock is taken because AddSelection can raise the added event; a
    // handler that asks the manager for this id at that moment does not find it yet.
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    ZSelection selection(id, token);
    auto* set = new ZSelectionSet(ZSelectionSetKey(token));
    set->AddSelection(selection, true);
    ZSelectionInfo info(scopeID, ZSelectionSetKey(token));
    info.mSet = set;
    ZMutexLocker lock(&mMutex);
    mSelections.insert(id, info);
    return id;
}

// Reuses the set of an entry with the same scope and token; selectionID is then not registered.
// Without a match it registers selectionID but builds no set and returns null. Null can also mean
// that the matching entry has no set.
ZSelectionSet* ZSelectionManager::CreateSelectionSet(ExperimentUID selectionID, const ZDataToken& token,
                                                     ExperimentUID scopeID)
{
    ZMutexLocker lock(&mMutex);
    bool found = false;
    ZSelectionSet* set = nullptr;
    // The loop runs on after a match, so among several matching entries the last one in id order
    // supplies the set.
    for (auto it = mSelections.cbegin(); it != mSelections.cend(); ++it) {
        if (it->mScopeID == scopeID && it->mKey.GetDataToken() == token) {
            found = true;
            set = it->mSet;
        }
    }
    if (found)
        return set;
    mSelections.insert(selectionID, ZSelectionInfo(scopeID, ZSelectionSetKey(token)));
    return nullptr;
}

// The set stays owned by the manager. The mutex is free again on return, so the pointer is good
// only until the selection is deleted or the map is cleared.
ZSelectionSet* ZSelectionManager::GetSelectionSet(ExperimentUID selectionID) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    return it == mSelections.cend() ? nullptr : it->mSet;
}

ZSelection ZSelectionManager::GetSelection(const ExperimentUID& selectionID) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    if (it == mSelections.cend() || !it->mSet)
        return ZSelection();
    // The manager's mutex stays held while the set copies the selection out, which keeps the set
    // from being deleted during the call.
    return it->mSet->GetSelection(selectionID);
}

ExperimentUID ZSelectionManager::GetSelectionScopeIDFromSelectionID(ExperimentUID selectionID) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    return it == mSelections.cend() ? ExperimentUID() : it->mScopeID;
}

// The caller must hold mMutex and keep it while using the sets. An entry registered without a set
// contributes a null, so callers test each pointer.
QVector<ZSelectionSet*> ZSelectionManager::SetsOfLocked(const ZDataToken& token, const ExperimentUID& scopeID) const
{
    QVector<ZSelectionSet*> sets;
    for (auto it = mSelections.cbegin(); it != mSelections.cend(); ++it)
        if (it->mScopeID == scopeID && it->mKey.GetDataToken() == token)
            sets.append(it->mSet);
    return sets;
}

QVector<ZSelectionSet*> ZSelectionManager::GetSelectionSetList(const ZDataToken& token, ExperimentUID scopeID) const
{
    ZMutexLocker lock(&mMutex);
    return SetsOfLocked(token, scopeID);
}

bool ZSelectionManager::DataHasSelections(const ZDataToken& token, ExperimentUID scopeID) const
{
    // An entry that has no set yet also counts, since the list then holds a null and is not empty.
    return !GetSelectionSetList(token, scopeID).isEmpty();
}

ExperimentUID ZSelectionManager::GetSelectionIDFromSelectionSet(ZSelectionSet* set) const
{
    return set ? set->GetSelectionID() : ZData::NullUniqueID;
}

// Stores the selection in its set, adding it first if the set lacks it, and then tells the scope.
// The notify flag governs the set's updated event only; the scope is told in either case, even
// when the selection has no set.
void ZSelectionManager::UpdateSelection(const ZSelection& selection, bool force, bool notify,
                                        const ZSelectionResult& result)
{
    if (ZSelectionSet* set = GetSelectionSet(selection.GetID())) {
        ZSelectionList all;
        set->GetListOfAllSelections(all);
        if (all.FindIndexOfItem(selection.GetID()) < 0) {
            set->AddSelection(selection, true);
            // The selection just added equals the stored copy, so the update below would find no
            // difference and return early. Forcing it makes a new index range raise the updated
            // event too, provided notify is set.
            if (selection.GetSelectionType() == ZSelection::IndexRange)
                force = true;
            set->GetListOfAllSelections(all);
        }
        if (all.FindIndexOfItem(selection.GetID()) >= 0)
            set->UpdateSelection(selection, force, notify, result);
    }
    if (ZSelectionScope* scope = GetSelectionScope(GetSelectionScopeIDFromSelectionID(selection.GetID())))
        scope->NotifySelectionUpdated(selection, selection, result);
}

// Tells the scope only; the copy stored in the set is not changed here. The same selection serves
// as new and old.
void ZSelectionManager::SelectionActivationChanged(ZSelection& selection)
{
    if (ZSelectionScope* scope = GetSelectionScope(GetSelectionScopeIDFromSelectionID(selection.GetID())))
        scope->NotifySelectionActivationChanged(selection, selection);
}

void ZSelectionManager::UpdateSelections(const ZSelection& first, const ZSelection& second,
                                         ZData::IDataRead* firstRead, ZData::IDataRead* secondRead)
{
    ZSelectionSet* set = GetSelectionSet(second.GetID());
    if (!set)
        return;
    // The worker is created on the first such update and handed to the set, which owns it and
    // reuses it for later updates.
    if (!set->GetSelectionThread())
        set->SetSelectionThread(new ZSelectionThread);
    set->GetSelectionThread()->UpdateSelections(first, second, firstRead, secondRead);
}

void ZSelectionManager::DeleteSelection(const ExperimentUID& selectionID)
{
    // Selection and scope id are read before the entry is taken out, because afterwards both
    // lookups would return only default values and the scope could not be told.
    const ZSelection copy = GetSelection(selectionID);
    const ExperimentUID scopeID = GetSelectionScopeIDFromSelectionID(selectionID);
    ZSelectionInfo info;
    bool had = false;
    {
        ZMutexLocker lock(&mMutex);
        if (mSelections.contains(selectionID)) {
            info = mSelections.take(selectionID);
            had = true;
        }
    }
    // Runs with the mutex free, as the set's destructor raises its removed events. The scope's
    // event follows once the set is gone.
    if (had)
        info.DeleteSelectionSet();
    if (ZSelectionScope* scope = GetSelectionScope(scopeID))
        scope->NotifySelectionRemoved(selectionID, copy.GetDataToken(), copy);
}

// Empties the set but leaves it registered, so the id still leads to its scope and set. The set
// raises no event for this, which is why the mutex can stay held.
void ZSelectionManager::DeleteAllSelectionsForSelectionID(const ExperimentUID& selectionID)
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    if (it != mSelections.cend() && it->mSet)
        it->mSet->DeleteAllSelectionsInSet();
}

// ---- queries ----

bool ZSelectionManager::IsDataSelected(const ZDataToken& token, ExperimentUID scopeID, unsigned int index,
                                       const ZDataValue& value)
{
    ZMutexLocker lock(&mMutex);
    for (ZSelectionSet* set : SetsOfLocked(token, scopeID))
        if (set && set->IsDataSelected(index, value))
            return true;
    return false;
}

void ZSelectionManager::CheckDataRangeSelected(const ZDataToken& token, ExperimentUID scopeID, unsigned int startIndex,
                                               QVector<ZDataValue>& values, bool addOnly)
{
    ZMutexLocker lock(&mMutex);
    for (ZSelectionSet* set : SetsOfLocked(token, scopeID))
        if (set)
            set->CheckDataRangeSelected(startIndex, values, addOnly);
}

bool ZSelectionManager::IsDataSelected(const ExperimentUID& selectionID, unsigned int index, const ZDataValue& value)
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    return it != mSelections.cend() && it->mSet && it->mSet->IsDataSelected(index, value);
}

void ZSelectionManager::CheckDataRangeSelected(const ExperimentUID& selectionID, unsigned int startIndex,
                                               QVector<ZDataValue>& values, bool addOnly)
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    if (it != mSelections.cend() && it->mSet) {
        it->mSet->CheckDataRangeSelected(startIndex, values, addOnly);
        return;
    }
    // The mask clears the selection bit alone; the other state bits of each value are kept.
    for (ZDataValue& v : values)
        v.SetState(v.GetState() & ~ZSelection::kSelectedBit);
}

bool ZSelectionManager::AnySelectionsActive(const ExperimentUID& selectionID) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    return it != mSelections.cend() && it->mSet && it->mSet->AnySelectionsActive();
}

bool ZSelectionManager::AnySelectionsActive(const ZDataToken& token, ExperimentUID scopeID) const
{
    ZMutexLocker lock(&mMutex);
    for (ZSelectionSet* set : SetsOfLocked(token, scopeID))
        if (set && set->AnySelectionsActive())
            return true;
    return false;
}

bool ZSelectionManager::IsDataWithinSelectedDataRange(const ExperimentUID& selectionID, const ZDataValue& value) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    return it != mSelections.cend() && it->mSet && it->mSet->IsDataWithinSelectedDataRange(value);
}

bool ZSelectionManager::IsDataWithinSameSelectionSegment(const ExperimentUID& selectionID, unsigned int a,
                                                         unsigned int b) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mSelections.constFind(selectionID);
    return it != mSelections.cend() && it->mSet && it->mSet->IsDataWithinSameSelectionSegment(a, b);
}

bool ZSelectionManager::IsDataWithinSameSelectionSegment(const ZDataToken& token, ExperimentUID scopeID,
                                                         unsigned int a, unsigned int b)
{
    ZMutexLocker lock(&mMutex);
    // Both points must lie in a segment of the same set; a covered by one set and b by another
    // does not count.
    for (ZSelectionSet* set : SetsOfLocked(token, scopeID))
        if (set && set->IsDataWithinSameSelectionSegment(a, b))
            return true;
    return false;
}

// ---- deletion ----

void ZSelectionManager::AdjustSelectionsForDataDeletion(ExperimentUID& recoveryID, const ZDataToken&,
                                                        const ExperimentUID& callerID, unsigned int first,
                                                        unsigned int last, ExperimentUID selectionID)
{
    // Cleared first, so that the early returns below hand back an id that names no record.
    recoveryID = ExperimentUID();
    if (last < first || first == ZSelection::kNoIndex || last == ZSelection::kNoIndex)
        return;
    ZSelectionSet* set = GetSelectionSet(selectionID);
    if (!set)
        return;
    // Both ends are included: deleting points 10 to 14 gives n = 5.
    const unsigned int n = last - first + 1;
    ZSelectionList all;
    set->GetListOfAllSelections(all);
    ZSelectionList saved;
    // Walks copies from a snapshot, since removing and updating change the set's own list and
    // raise events that may change it further.
    for (ZSelection s : all) {
        if (s.GetSelectionType() != ZSelection::IndexRange)
            continue;
        unsigned int lo, hi;
        s.GetOrderedIndexRange(lo, hi);
        // A range that ends before the first deleted point keeps its indices and needs no
        // recovery.
        if (hi < first)
            continue;
        // Saved before any change, so the record holds the range as it was before the deletion.
        saved.append(s);
        if (lo >= first && hi <= last) {
            set->RemoveSelection(s.GetID());
            continue;
        }
        // With points 10 to 14 deleted, 20..30 becomes 15..25, 5..12 becomes 5..9, and 12..20
        // becomes 10..15, because old point 15 now sits at 10. The subtractions cannot wrap: lo or
        // hi is above last here and so at least n, and first is above 0 when lo is below it.
        if (lo > last)
            s.SetIndexRange(lo - n, hi - n);
        else if (lo < first)
            s.SetIndexRange(lo, first - 1); // keeps only the head, whatever follows the deleted points
        else
            s.SetIndexRange(first, hi - n);
        set->UpdateSelection(s, false, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
    }
    // A record is made even when no range was affected, so a non-zero recoveryID does not mean
    // that something changed.
    auto* record = new RecoveryRecord;
    record->mRecoveryID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    record->mKey = set->GetKey();
    record->mSavedSelections = saved;
    record->mCallerID = callerID;
    record->mSelectionID = selectionID;
    recoveryID = record->mRecoveryID;
    ZMutexLocker lock(&mMutex);
    mRecoveryRecords.append(record);
}

void ZSelectionManager::RecoverSelectionsForDataUndeletion(ExperimentUID recoveryID)
{
    RecoveryRecord* record = nullptr;
    {
        ZMutexLocker lock(&mMutex);
        for (int i = mRecoveryRecords.size() - 1; i >= 0; --i) {
            if (mRecoveryRecords.at(i)->mRecoveryID == recoveryID) {
                // Taking the record out of the list under the lock lets it be used only once; a
                // second call with the same id finds nothing.
                record = mRecoveryRecords.takeAt(i);
                break;
            }
        }
    }
    if (!record)
        return;
    // The set's update adds a selection whose id it no longer holds, so ranges removed by the
    // deletion come back as well as shortened ones. If the set is gone, the record is just
    // dropped.
    if (ZSelectionSet* set = GetSelectionSet(record->mSelectionID))
        for (const ZSelection& s : qAsConst(record->mSavedSelections))
            set->UpdateSelection(s, false, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
    delete record;
}

int ZSelectionManager::GetNumberOfRecoveryRecords() const
{
    ZMutexLocker lock(&mMutex);
    return mRecoveryRecords.size();
}

// ---- persistence ----

void ZSelectionManager::Save(QDomElement& element)
{
    // Without scopes the loop does not run and the attribute is not written.
    ZMutexLocker lock(&mMutex);
    for (auto it = mScopes.cbegin(); it != mScopes.cend(); ++it)
        element.setAttribute(QStringLiteral("SelectionScopeID"), it.key().toString());
}

void ZSelectionManager::Open(QDomElement& element)
{
    // Older documents name the scope under either attribute; neither is used.
    (void)element.attribute(QStringLiteral("SelectionScope"));
    (void)element.attribute(QStringLiteral("MultiSelectionScope"));
}
