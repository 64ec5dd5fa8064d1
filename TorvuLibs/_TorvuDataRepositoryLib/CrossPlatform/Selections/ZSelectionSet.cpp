/*
 * Holds the selections made on one piece of data, answers whether points are covered by them, and
 * raises events as they change. Add, update and remove alter the list under the set's mutex and
 * release it before raising the event, so that a handler can call back into the set. Internal
 * selections share the list with the others but are dropped along with their parent, and the id
 * and count queries skip them. The set also owns its worker thread. ZSelectionInfo ties a set to
 * its scope for the manager, and ZSelectionScope raises the same kinds of events at scope level.
 */
#include "Selections/ZSelectionSet.h"

#include "Bundles/ZDataInput.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Selections/ZSelectionThread.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include "Threads/ZMutex.h"

namespace {

// Excluded values and values carrying high attribute bits are never selected.
bool Selectable(const ZDataValue& v)
{
    // One set bit of the mask is enough to refuse the value. The test matters most for index
    // ranges: Covers compares only the index there and would otherwise count an empty point as
    // selected.
    return !std::isnan(v.GetNumber()) && !v.IsEmpty() && !v.IsImaginary() && (v.GetState() & 0xF0020000u) == 0;
}

// Whether an active selection that is not a value range covers the point.
bool Covers(const ZSelection& s, unsigned int index, const ZDataValue& value)
{
    // Value ranges are left to IsDataWithinSelectedDataRange, so a point inside one is not
    // reported as covered here.
    if (!s.IsActive() || s.GetSelectionType() == ZSelection::DataRange)
        return false;
    if (s.GetSelectionType() == ZSelection::IndexRange) {
        unsigned int low, high;
        s.GetOrderedIndexRange(low, high);
        return low <= index && index <= high;
    }
    // Types other than index and data range are judged by value, with both ends included.
    ZDataValue low, high;
    s.GetOrderedDataRange(low, high);
    return low <= value && value <= high;
}

// Compares the ordered ends, so a range that merely swapped its ends, such as 8..3 against 3..8,
// counts as unchanged. For types other than the two ranges only a change of type is noticed.
bool RangeChanged(const ZSelection& stored, const ZSelection& next)
{
    if (stored.GetSelectionType() != next.GetSelectionType())
        return true;
    if (stored.GetSelectionType() == ZSelection::DataRange) {
        ZDataValue a, b, c, d;
        stored.GetOrderedDataRange(a, b);
        next.GetOrderedDataRange(c, d);
        return !(a == c && b == d);
    }
    if (stored.GetSelectionType() == ZSelection::IndexRange) {
        unsigned int a, b, c, d;
        stored.GetOrderedIndexRange(a, b);
        next.GetOrderedIndexRange(c, d);
        return !(a == c && b == d);
    }
    return false;
}

} // namespace

// ---- key ----

void ZSelectionSetKey::Save(QDomElement& element)
{
    // The token is binary, so it is written as Base64 text to fit into an attribute.
    element.setAttribute(QStringLiteral("SelectionDataToken"), QString::fromLatin1(mToken.ToArray().toBase64()));
}

void ZSelectionSetKey::Open(QDomElement& element)
{
    mToken = ZDataToken::FromArray(QByteArray::fromBase64(element.attribute(QStringLiteral("SelectionDataToken")).toUtf8()));
}

// ---- set ----

ZSelectionSet::ZSelectionSet(const ZSelectionSetKey& key) : mKey(key) {}

// Removes the selections one by one so that each raises its removed event. The first entry is read
// afresh on each pass, because RemoveSelection also drops internal children and a handler may
// change the list.
ZSelectionSet::~ZSelectionSet()
{
    for (;;) {
        ExperimentUID id;
        {
            ZMutexLocker lock(&mMutex);
            if (mSelections.isEmpty())
                break;
            // Only the id leaves the locked block; RemoveSelection takes the mutex itself and
            // raises an event.
            id = mSelections.first().GetID();
        }
        RemoveSelection(id);
    }
    // The worker's destructor stops its thread first.
    delete mThread;
}

// Ids are unique in the list: a selection whose id is already stored is not appended and the
// stored one stays as it is. The result tells whether it was appended.
bool ZSelectionSet::AddSelection(const ZSelection& selection, bool notify)
{
    bool added = false;
    {
        ZMutexLocker lock(&mMutex);
        if (mSelections.FindIndexOfItem(selection.GetID()) < 0) {
            mSelections.append(selection);
            added = true;
        }
    }
    if (notify && !selection.IsInternal())
        NotifySelectionAdded(selection, ZSelection::EMPTY_SELECTION);
    return added;
}

// Replaces the stored selection and raises events for what changed. An unknown id is added
// instead. The notify flag holds back the updated event only; a change of activation is still
// announced. Internal selections are stored without events.
void ZSelectionSet::UpdateSelection(const ZSelection& selection, bool force, bool notify,
                                    const ZSelectionResult& result)
{
    {
        ZMutexLocker lock(&mMutex);
        if (mSelections.FindIndexOfItem(selection.GetID()) < 0) {
            // AddSelection locks the mutex itself and raises an event, so the lock is given up
            // first.
            lock.unlock();
            AddSelection(selection, true);
            return;
        }
    }
    bool rangeChanged = force;
    bool activationChanged = false;
    ZSelection old;
    {
        ZMutexLocker lock(&mMutex);
        const int at = mSelections.FindIndexOfItem(selection.GetID());
        // The mutex was free between the two blocks, so the selection may have been removed in the
        // meantime.
        if (at < 0)
            return;
        const ZSelection& stored = mSelections.at(at);
        if (!rangeChanged)
            rangeChanged = RangeChanged(stored, selection);
        // These flags must be worked out before the assignment below, since stored refers to the
        // very entry it overwrites.
        activationChanged = stored.IsActive() != selection.IsActive();
        const bool exclusionChanged = stored.IsExcluded() != selection.IsExcluded();
        // A change of exclusion alone gets past this check and is stored, but leads to no event.
        if (!rangeChanged && !activationChanged && !exclusionChanged)
            return;
        old = mPreviousSelection;
        mSelections[at] = selection;
    }
    if (selection.IsInternal())
        return;
    if (rangeChanged && notify)
        NotifySelectionUpdated(selection, old, result);
    if (activationChanged) {
        qDebug() << "Activation changed";
        NotifySelectionActivationChanged(selection, old);
    }
}

// An unknown id returns without an event. Otherwise the selection is copied before it is removed,
// because the event has to carry it, and its internal children are gone by the time handlers run.
void ZSelectionSet::RemoveSelection(const ExperimentUID& id)
{
    ZSelection removed;
    {
        ZMutexLocker lock(&mMutex);
        const int at = mSelections.FindIndexOfItem(id);
        if (at < 0)
            return;
        removed = mSelections.at(at);
        mSelections.remove(at);
    }
    DeleteInternalSelections(id);
    NotifySelectionRemoved(id, removed.GetDataToken(), removed);
}

void ZSelectionSet::DeleteInternalSelections(const ExperimentUID& parentID)
{
    ZMutexLocker lock(&mMutex);
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (int i = mSelections.size() - 1; i >= 0; --i) {
        const ZSelection& s = mSelections.at(i);
        if (s.IsInternal() && s.GetParentID() == parentID)
            mSelections.remove(i);
    }
}

// Clears the list without raising events, so the manager can call it with its own mutex held. The
// last selection that is not internal is kept in mPreviousSelection; if there is none, the earlier
// value stays.
void ZSelectionSet::DeleteAllSelectionsInSet()
{
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : qAsConst(mSelections))
        if (!s.IsInternal())
            mPreviousSelection = s;
    mSelections.clear();
}

ZSelection ZSelectionSet::GetSelection(const ExperimentUID& id) const
{
    ZMutexLocker lock(&mMutex);
    const int at = mSelections.FindIndexOfItem(id);
    return at < 0 ? ZSelection() : mSelections.at(at);
}

// The id of the first selection in list order that is not internal, or a default id when there is
// none.
ExperimentUID ZSelectionSet::GetSelectionID() const
{
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : mSelections)
        if (!s.IsInternal())
            return s.GetID();
    return ExperimentUID();
}

// The caller's list is replaced, not extended, and receives copies, so it can be walked with the
// mutex free.
void ZSelectionSet::GetListOfSelections(ZSelectionList& list) const
{
    list.clear();
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : mSelections)
        if (!s.IsInternal())
            list.append(s);
}

void ZSelectionSet::GetListOfAllSelections(ZSelectionList& list) const
{
    list.clear();
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : mSelections)
        list.append(s);
}

int ZSelectionSet::GetNumberOfSelectionsInSet() const
{
    ZMutexLocker lock(&mMutex);
    int count = 0;
    for (const ZSelection& s : mSelections)
        if (!s.IsInternal())
            ++count;
    return count;
}

bool ZSelectionSet::AnySelectionsActive() const
{
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : mSelections)
        if (s.IsActive())
            return true;
    return false;
}

ZSelection ZSelectionSet::FindMatchingSelection(const ZDataToken& token) const
{
    ZMutexLocker lock(&mMutex);
    // Where several selections match the token, the first in list order is returned.
    for (const ZSelection& s : mSelections)
        if (!s.IsInternal() && ZSelectionTokensMatch(token, s.GetDataToken()))
            return s;
    return ZSelection();
}

bool ZSelectionSet::IsDataSelected(unsigned int index, const ZDataValue& value)
{
    if (!Selectable(value))
        return false;
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : qAsConst(mSelections))
        if (Covers(s, index, value))
            return true;
    return false;
}

void ZSelectionSet::CheckDataRangeSelected(unsigned int startIndex, QVector<ZDataValue>& values, bool addOnly)
{
    ZMutexLocker lock(&mMutex);
    // With no selections, or with a single value range, the values are left untouched: even with
    // addOnly false no selection bit is cleared.
    if (mSelections.isEmpty()
        || (mSelections.size() == 1 && mSelections.first().GetSelectionType() == ZSelection::DataRange))
        return;
    for (int i = 0; i < values.size(); ++i) {
        ZDataValue& v = values[i];
        // Values that cannot be selected keep the state they came with, including a selection bit
        // already set.
        if (!Selectable(v))
            continue;
        bool covered = false;
        // The position in the vector counts from startIndex: with startIndex 100, values[3] is
        // tested as point 103. One covering selection is enough.
        for (const ZSelection& s : qAsConst(mSelections))
            if (Covers(s, startIndex + unsigned(i), v)) {
                covered = true;
                break;
            }
        // With addOnly a point that is not covered keeps its bit, so marks from an earlier call
        // survive; without it the bit is cleared.
        if (covered)
            v.SetState(v.GetState() | ZSelection::kSelectedBit);
        else if (!addOnly)
            v.SetState(v.GetState() & ~ZSelection::kSelectedBit);
    }
}

// Looks at type and ends only, so an inactive index range counts here, unlike in IsDataSelected.
bool ZSelectionSet::IsDataIndexSelected(unsigned int index)
{
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : qAsConst(mSelections)) {
        if (s.GetSelectionType() != ZSelection::IndexRange)
            continue;
        unsigned int low, high;
        s.GetOrderedIndexRange(low, high);
        if (low <= index && index <= high)
            return true;
    }
    return false;
}

bool ZSelectionSet::IsDataWithinSelectedDataRange(const ZDataValue& value) const
{
    if (!Selectable(value))
        return false;
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : mSelections) {
        if (!s.IsActive())
            continue;
        // The first active selection of another type ends the search with false, so only value
        // ranges that come before it in the list are tried.
        if (s.GetSelectionType() != ZSelection::DataRange)
            return false;
        if (s.IsDataWithinSelectedDataRange(value))
            return true;
    }
    return false;
}

// Both points must lie in one and the same range. With active ranges 0..5 and 10..15, points 11
// and 14 give true, while 3 and 12 give false although each is covered.
bool ZSelectionSet::IsDataWithinSameSelectionSegment(unsigned int a, unsigned int b) const
{
    if (a == ZSelection::kNoIndex || b == ZSelection::kNoIndex)
        return false;
    ZMutexLocker lock(&mMutex);
    // A lone selection is judged by its index ends alone, without looking at its type or whether
    // it is active.
    if (mSelections.size() == 1) {
        unsigned int low, high;
        mSelections.first().GetOrderedIndexRange(low, high);
        return low <= a && a <= high && low <= b && b <= high;
    }
    for (const ZSelection& s : mSelections) {
        if (!s.IsActive() || s.GetSelectionType() != ZSelection::IndexRange)
            continue;
        unsigned int low, high;
        s.GetOrderedIndexRange(low, high);
        if (low <= a && a <= high && low <= b && b <= high)
            return true;
    }
    return false;
}

// Finds a stored value range with the same active state and the same ends. The ends are compared
// as GetDataRange returns them, without ordering them first as RangeChanged does.
bool ZSelectionSet::CheckForMatchingDataRange(ZSelection& selection) const
{
    if (selection.GetSelectionType() != ZSelection::DataRange)
        return false;
    ZDataValue begin, end;
    selection.GetDataRange(begin, end);
    ZMutexLocker lock(&mMutex);
    for (const ZSelection& s : mSelections) {
        if (s.GetSelectionType() != ZSelection::DataRange || s.IsActive() != selection.IsActive())
            continue;
        ZDataValue b, e;
        s.GetDataRange(b, e);
        if (b == begin && e == end)
            return true;
    }
    return false;
}

// Maps the selections onto an input's new indices; nothing calls it today.
void ZSelectionSet::UpdateSelectionIndicesForInput(ZDataInput* input)
{
    if (!input)
        return;
    ZMutexLocker lock(&mMutex);
    for (ZSelection& s : mSelections) {
        unsigned int begin, end, low, high;
        s.GetIndexRange(begin, end);
        s.GetOrderedIndexRange(low, high);
        s.SetMappedIndices(input->GetReferenceIndex(begin, true), input->GetReferenceIndex(end, false),
                           input->GetReferenceIndex(low, true), input->GetReferenceIndex(high, false));
    }
}

// Takes ownership of the worker and deletes the one it replaces; null just drops the current one.
// Passing the current worker again must do nothing, or it would be deleted and then kept.
void ZSelectionSet::SetSelectionThread(ZSelectionThread* thread)
{
    if (thread == mThread)
        return;
    delete mThread;
    mThread = thread;
}

// Without a worker there is nothing to stop, which counts as success.
bool ZSelectionSet::StopSelectionThread()
{
    return mThread ? mThread->StopWorkerThread() : true;
}

// The callers in this set release the mutex before they get here, and new callers must do the
// same, because handlers may query the set.
void ZSelectionSet::NotifySelectionAdded(const ZSelection& newSelection, const ZSelection& oldSelection)
{
    ZData::ZSelectionEventArgs args(newSelection, oldSelection);
    SelectionAddedEvent.Raise(*this, args);
}

void ZSelectionSet::NotifySelectionUpdated(const ZSelection& newSelection, const ZSelection& oldSelection,
                                           const ZSelectionResult& result)
{
    ZData::ZSelectionUpdatedEventArgs args(newSelection, oldSelection, result);
    SelectionUpdatedEvent.Raise(*this, args);
}

void ZSelectionSet::NotifySelectionActivationChanged(const ZSelection& newSelection, const ZSelection& oldSelection)
{
    ZData::ZSelectionEventArgs args(newSelection, oldSelection);
    SelectionActivationChangedEvent.Raise(*this, args);
}

// The removed selection is passed as both new and old, so handlers can read it from either field.
void ZSelectionSet::NotifySelectionRemoved(const ExperimentUID&, const ZDataToken&, const ZSelection& selection)
{
    ZData::ZSelectionEventArgs args(selection, selection);
    SelectionRemovedEvent.Raise(*this, args);
}

void ZSelectionSet::NotifyActivationChanged(const ZSelection& newSelection, const ZSelection& oldSelection)
{
    NotifySelectionActivationChanged(newSelection, oldSelection);
}

// Writes one child element for each selection, internal ones included. The children are created by
// the document that owns the element they are appended to.
void ZSelectionSet::Save(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    ZMutexLocker lock(&mMutex);
    for (ZSelection& s : mSelections) {
        QDomElement child = document.createElement(QStringLiteral("Selection"));
        s.Save(child);
        element.appendChild(child);
    }
}

// Appends what it reads to the present list without clearing it, checking for repeated ids or
// raising events. The mutex is taken only for the append, not while the XML is parsed.
void ZSelectionSet::Open(QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(QStringLiteral("Selection")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Selection"))) {
        ZSelection s;
        s.Open(child);
        ZMutexLocker lock(&mMutex);
        mSelections.append(s);
    }
}

// ---- info ----

ZSelectionInfo::ZSelectionInfo() : mScopeID(ZData::NullSelectionScopeID) {}

ZSelectionInfo::ZSelectionInfo(const ExperimentUID& scopeID, const ZSelectionSetKey& key)
    : mScopeID(scopeID), mKey(key)
{
}

// Clearing the pointer makes a second call on the same object do nothing. Copies of the info keep
// their own pointer, which is why the manager takes the entry out of its map before calling this.
void ZSelectionInfo::DeleteSelectionSet()
{
    delete mSet;
    mSet = nullptr;
}

// ---- scope ----

void ZSelectionScope::NotifySelectionAdded(const ZSelection& newSelection, const ZSelection& oldSelection)
{
    ZData::ZSelectionEventArgs args(newSelection, oldSelection);
    SelectionAddedEvent.Raise(*this, args);
}

// A scope stores no selections in these methods; it only forwards what it is given to its
// listeners. The set does not call it, so whoever changes a selection has to tell the scope
// separately, as the manager does after an update.
void ZSelectionScope::NotifySelectionUpdated(const ZSelection& newSelection, const ZSelection& oldSelection,
                                             const ZSelectionResult& result)
{
    ZData::ZSelectionUpdatedEventArgs args(newSelection, oldSelection, result);
    SelectionUpdatedEvent.Raise(*this, args);
}

void ZSelectionScope::NotifySelectionActivationChanged(const ZSelection& newSelection,
                                                       const ZSelection& oldSelection)
{
    ZData::ZSelectionEventArgs args(newSelection, oldSelection);
    SelectionActivationChangedEvent.Raise(*this, args);
}

// The id and token are not forwarded on their own; handlers take both from the removed selection,
// which fills the new and the old field.
void ZSelectionScope::NotifySelectionRemoved(const ExperimentUID&, const ZDataToken&, const ZSelection& selection)
{
    ZData::ZSelectionEventArgs args(selection, selection);
    SelectionRemovedEvent.Raise(*this, args);
}
