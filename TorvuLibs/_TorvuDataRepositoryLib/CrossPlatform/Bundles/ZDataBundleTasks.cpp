/*
 * Connects a bundle's inputs to the selection model: it creates and changes selections, answers
 * questions about them and passes selection events on to the bundle's owners. SetSelectionScopeID
 * subscribes to a scope and CreateSelection to a single selection set, and both kinds of event end
 * in the same shared handlers. The handlers insert or remove selection adapters on matching inputs
 * at once, but queue the event as a task, which PerformOneTask later turns into a raised event.
 * Removals are the exception in two ways: repeated ones are dropped from the queue, and the
 * scope's handler may also raise the deleted event directly. Inputs are matched to selections by
 * data token throughout.
 */
#include "Bundles/ZDataBundle.h"

#include "Adapters/ZSelectionAdapter.h"
#include "Bundles/ZBundleTask.h"
#include "Bundles/ZDataInput.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Events/ZDelegate.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionSet.h"
#include "Sources/IDataSource.h"

namespace {

// Stands for "no index". Ranges start with it at both ends and keep it when no index range
// applies.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

template <typename S, typename A>
using Handler = ZTwoArgDelegate<ZDataBundle, ZDataBundle, S&, A&>;

using ScopeEvent = Handler<ZSelectionScope, ZData::ZSelectionEventArgs>;
using ScopeUpdate = Handler<ZSelectionScope, ZData::ZSelectionUpdatedEventArgs>;
using SetEvent = Handler<ZSelectionSet, ZData::ZSelectionEventArgs>;
using SetUpdate = Handler<ZSelectionSet, ZData::ZSelectionUpdatedEventArgs>;

ZSelectionManager* Manager() { return ZSelectionManager::Instance(); }

bool HasType(const ZSelection& selection) { return selection.GetSelectionType() != ZSelection::None; }

// An input without a source counts as neither, so UpdateSelection treats it like an ordinary
// measurement.
bool SourceIsTimeOrIndex(const ZDataInput& input)
{
    ZData::IDataSource* source = input.GetDataSource();
    if (!source)
        return false;
    const ZData::DataSourceType::Enum type = source->GetDataSourceType();
    return type == ZData::DataSourceType::TimeMeasurement || type == ZData::DataSourceType::IndexMeasurement;
}

// Without a repository nothing matches, so the selection handlers then leave the inputs alone.
bool TokensMatch(const ZDataToken& a, const ZDataToken& b)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository && repository->CompareTokens(a, b, ZData::MatchCriteria::Enum(48));
}

// An input without data info yields the null set id, so two such inputs compare as being on the
// same set.
ExperimentUID ConnectedSetID(ZDataInput& input)
{
    ZData::IDataInfo* info = input.GetDataInfo();
    return info ? info->GetSetID() : ZData::NullSetID;
}

} // namespace

// ---- task queue ----

void ZDataBundle::AddBundleTask(BundleTask::Enum type, ZEventArgs* args)
{
    // Only removals are checked for repeats, because the scope and the selection set can both
    // report the same one. If a deletion of 5 to 9 is already queued for a token, a second is
    // dropped, but a deactivation of 5 to 9 is kept because its event differs. Changes are always
    // queued.
    if (type == BundleTask::SelectionRemoved) {
        auto* incoming = dynamic_cast<ZUpdateAlignedDataAttributeTaskArgs*>(args);
        for (const BundleTask* task : mTasks) {
            if (task->mType != BundleTask::SelectionRemoved || !incoming)
                continue;
            auto* queued = dynamic_cast<ZUpdateAlignedDataAttributeTaskArgs*>(task->mArgs);
            if (queued && queued->mToken == incoming->mToken && queued->mBeginIndex == incoming->mBeginIndex
                && queued->mEndIndex == incoming->mEndIndex && queued->mEvent == incoming->mEvent) {
                // The queue takes over args, so a dropped repeat has to be freed here. Callers
                // must not use args after the call.
                delete args;
                return;
            }
        }
    }
    mTasks.append(new BundleTask(type, args));
    // A burst of tasks waits until 10 ms after the last one.
    mTaskTimer.Start();
}

// Turns a queued task into the matching raised event. The task is not freed here.
void ZDataBundle::PerformOneTask(BundleTask* task)
{
    if (!task)
        return;
    // Handled ahead of the argument check below, since this task needs no selection arguments.
    if (task->mType == BundleTask::DeleteInterpolationController) {
        // The controller asked for it; a request since then keeps it.
        DeleteInterpolationController();
        return;
    }
    auto* args = dynamic_cast<ZUpdateAlignedDataAttributeTaskArgs*>(task->mArgs);
    if (!args || !args->mEventArgs)
        return;
    ZData::ZSelectionEventArgs& event = *args->mEventArgs;
    // SelectionChanged goes with Added, Updated and Activated, SelectionRemoved with Deactivated
    // and Deleted. Any other pairing raises nothing, so a new event needs a branch here as well as
    // a handler that queues it.
    if (task->mType == BundleTask::SelectionChanged) {
        switch (args->mEvent) {
        case BundleSelectionEvent::Added:
            RaiseSelectionAddedEvent(event);
            break;
        case BundleSelectionEvent::Updated:
            // The event is held by its base type, so it must still be an updated event underneath,
            // or nothing is raised.
            if (auto* updated = dynamic_cast<ZData::ZSelectionUpdatedEventArgs*>(&event))
                RaiseSelectionUpdatedEvent(*updated);
            break;
        case BundleSelectionEvent::Activated:
            RaiseSelectionActivatedEvent(event);
            break;
        default:
            break;
        }
    } else if (task->mType == BundleTask::SelectionRemoved) {
        if (args->mEvent == BundleSelectionEvent::Deactivated)
            RaiseSelectionDeactivatedEvent(event);
        else if (args->mEvent == BundleSelectionEvent::Deleted)
            RaiseSelectionDeletedEvent(event);
    }
}

// ---- scope ----

void ZDataBundle::SetSelectionScopeID(const ExperimentUID& scopeID)
{
    // Setting the current scope again does nothing, so the handlers are not subscribed a second
    // time and the adapters stay in place.
    if (scopeID == mSelectionScopeID)
        return;
    ZSelectionManager* manager = Manager();
    if (!mSelectionScopeID.isNull()) {
        // Must run before mSelectionScopeID changes, because it finds the old scope through that
        // member.
        UnsubscribeSelectionScope();
        for (ZDataInput* input : mInputs)
            RemoveInputSelectionAdapter(*input);
    }
    // Kept even when there is no manager; in that case nothing is subscribed.
    mSelectionScopeID = scopeID;
    if (!manager)
        return;
    // The null id is a scope too.
    if (!manager->SelectionScopeExists(scopeID))
        manager->CreateSelectionScope(scopeID);
    ZSelectionScope* scope = manager->GetSelectionScope(scopeID);
    if (!scope)
        return;
    scope->SelectionAddedEvent.Subscribe(ScopeEvent(this, &ZDataBundle::OnSelectionScopeAdded));
    scope->SelectionUpdatedEvent.Subscribe(ScopeUpdate(this, &ZDataBundle::OnSelectionScopeUpdated));
    scope->SelectionActivationChangedEvent.Subscribe(
        ScopeEvent(this, &ZDataBundle::OnSelectionScopeActivationChanged));
    scope->SelectionRemovedEvent.Subscribe(ScopeEvent(this, &ZDataBundle::OnSelectionScopeDeleted));
    // Selections made before the subscription sent this bundle no event, so the inputs are checked
    // for them now.
    for (ZDataInput* input : mInputs)
        CheckForSelection(*input);
}

// Undoes the four subscriptions made in SetSelectionScopeID. An event added there has to be added
// here too.
void ZDataBundle::UnsubscribeSelectionScope()
{
    ZSelectionManager* manager = Manager();
    ZSelectionScope* scope = manager ? manager->GetSelectionScope(mSelectionScopeID) : nullptr;
    if (!scope)
        return;
    // A new delegate for the same object and method stands for the subscribed one, so object and
    // method must be the same as when subscribing.
    scope->SelectionAddedEvent.Unsubscribe(ScopeEvent(this, &ZDataBundle::OnSelectionScopeAdded));
    scope->SelectionUpdatedEvent.Unsubscribe(ScopeUpdate(this, &ZDataBundle::OnSelectionScopeUpdated));
    scope->SelectionActivationChangedEvent.Unsubscribe(
        ScopeEvent(this, &ZDataBundle::OnSelectionScopeActivationChanged));
    scope->SelectionRemovedEvent.Unsubscribe(ScopeEvent(this, &ZDataBundle::OnSelectionScopeDeleted));
}

// ---- creating and changing selections ----

ExperimentUID ZDataBundle::CreateSelection(unsigned int position)
{
    // Gives the input a new selection and listens to its set. A bad position, a null scope or a
    // missing manager gives NullSelectionID, and then the input keeps the set it had.
    if (position >= unsigned(mInputs.size()))
        return ZData::NullSelectionID;
    ZSelectionManager* manager = Manager();
    const ZDataToken token = GetPersistableDataTokenForInput(position);
    if (mSelectionScopeID.isNull() || !manager)
        return ZData::NullSelectionID;
    const ExperimentUID id = manager->CreateSelection(token, mSelectionScopeID);
    // The same id names the selection and the set that holds it, so it is used with both
    // GetSelection and GetSelectionSet. The input remembers only the latest one.
    mInputs.at(int(position))->mSelectionSetID = id;
    if (ZSelectionSet* set = manager->GetSelectionSet(id)) {
        // A repeated subscription is ignored by the event.
        set->SelectionAddedEvent.Subscribe(SetEvent(this, &ZDataBundle::OnSelectionAdded));
        set->SelectionUpdatedEvent.Subscribe(SetUpdate(this, &ZDataBundle::OnSelectionUpdated));
        set->SelectionActivationChangedEvent.Subscribe(SetEvent(this, &ZDataBundle::OnSelectionActivationChanged));
        set->SelectionRemovedEvent.Subscribe(SetEvent(this, &ZDataBundle::OnSelectionDeleted));
    }
    return id;
}

// Creates a selection, gives it an index range and stores it without notifying. UpdateSelection
// may map the rows to the input's own indexes, so the returned selection can hold other numbers
// than begin and end. On failure the result is a default selection, still with its bundle set.
ZSelection ZDataBundle::AddSelection(unsigned int position, unsigned int begin, unsigned int end)
{
    ZSelection selection;
    if (position < unsigned(mInputs.size())) {
        const ExperimentUID id = CreateSelection(position);
        if (!id.isNull()) {
            // The manager is not tested again, since CreateSelection gives NullSelectionID when
            // there is none.
            selection = Manager()->GetSelection(id);
            selection.SetIndexRange(begin, end);
            UpdateSelection(position, selection, false);
        }
    }
    selection.SetBundle(this);
    return selection;
}

// The same steps with a range of values. The row mapping in UpdateSelection applies to index
// ranges only.
ZSelection ZDataBundle::AddSelection(unsigned int position, ZDataValue& begin, ZDataValue& end)
{
    ZSelection selection;
    if (position < unsigned(mInputs.size())) {
        const ExperimentUID id = CreateSelection(position);
        if (!id.isNull()) {
            selection = Manager()->GetSelection(id);
            selection.SetDataRange(begin, end);
            UpdateSelection(position, selection, false);
        }
    }
    selection.SetBundle(this);
    return selection;
}

// The same steps again, for a selection without limits.
ZSelection ZDataBundle::AddSelection(unsigned int position)
{
    ZSelection selection;
    if (position < unsigned(mInputs.size())) {
        const ExperimentUID id = CreateSelection(position);
        if (!id.isNull()) {
            selection = Manager()->GetSelection(id);
            selection.SetInfiniteRange();
            UpdateSelection(position, selection, false);
        }
    }
    selection.SetBundle(this);
    return selection;
}

// Stores a selection the caller already holds. An empty selection, a bad position or a missing
// manager leaves everything unchanged.
void ZDataBundle::SetSelection(unsigned int position, ZSelection& selection)
{
    ZSelectionManager* manager = Manager();
    if (selection.IsEmpty() || position >= unsigned(mInputs.size()) || !manager)
        return;
    ZSelection copy = manager->GetSelection(selection.GetID());
    // Unknown to the manager: the input gets a selection set and our handlers first.
    if (copy.IsEmpty())
        CreateSelection(position);
    // The manager's version served only to show whether the selection was known. Updating a copy
    // keeps the row mapping out of the caller's object, which only gets its bundle set.
    copy = selection;
    UpdateSelection(position, copy, false);
    selection.SetBundle(this);
}

// Replaces whatever is stored under the selection's id, first mapping aligned rows to indexes
// where needed. The mapping changes the selection passed in.
void ZDataBundle::UpdateSelection(unsigned int position, ZSelection& selection, bool notify)
{
    ZSelectionManager* manager = Manager();
    if (position >= unsigned(mInputs.size()) || !manager)
        return;
    // After the update the set holds this selection alone.
    manager->DeleteAllSelectionsForSelectionID(selection.GetID());
    ZDataInput* input = mInputs.at(int(position));
    unsigned int begin = kNoIndex;
    unsigned int end = kNoIndex;
    selection.GetIndexRange(begin, end);
    // Rows of a time-aligned bundle become the input's own indexes, once.
    if (selection.IsActive() && selection.GetSelectionType() == ZSelection::IndexRange && begin != kNoIndex
        && end != kNoIndex && mCurrentAligningMode != ZData::ZAlignmentMode::Index && !SourceIsTimeOrIndex(*input)
        && TokensMatch(input->GetDataToken(), selection.GetDataToken()) && !selection.IsIndexMapped()) {
        // Rows at either end may have no index in this input, so the range shrinks inward to the
        // nearest rows that have one. For rows 2 to 6 where only 3 to 5 map, to 10, 11 and 12, the
        // result is 10 to 12.
        unsigned int first = kNoIndex;
        unsigned int last = kNoIndex;
        // A reversed range, such as 9 to 4, is not searched and ends up with no index at both
        // ends.
        if (begin <= end) {
            unsigned int firstRow = kNoIndex;
            for (unsigned int row = begin; row <= end; ++row) {
                const unsigned int index = input->GetReferenceIndex(row, true);
                if (index != kNoIndex) {
                    first = index;
                    firstRow = row;
                    break;
                }
                if (row == end)
                    break;
            }
            // If no row had an index going up, searching down would find none either.
            if (firstRow != kNoIndex) {
                // The loop has no condition because row is unsigned: with firstRow at 0, row >=
                // firstRow would hold for ever. The test at the bottom leaves before row drops
                // below firstRow.
                for (unsigned int row = end;; --row) {
                    const unsigned int index = input->GetReferenceIndex(row, false);
                    if (index != kNoIndex) {
                        last = index;
                        break;
                    }
                    if (row == firstRow)
                        break;
                }
            }
        }
        // Indexes that come out in the wrong order, say 8 and 5, count as no range.
        if (first != kNoIndex && last != kNoIndex && first > last)
            first = last = kNoIndex;
        // Also done when nothing was found, so the selection then carries kNoIndex at both ends.
        // The mapped mark stops a later update from taking these indexes for rows and mapping them
        // again.
        selection.SetIndexRange(first, last);
        selection.SetIndexMapped(true);
    }
    manager->UpdateSelection(selection, notify, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
}

// The id alone identifies the selection; the position is not used.
void ZDataBundle::DeleteSelection(unsigned int, const ExperimentUID& selectionID)
{
    if (ZSelectionManager* manager = Manager())
        manager->DeleteSelection(selectionID);
}

// Asks whether the manager has a set under this selection's id, not what the set contains.
bool ZDataBundle::IsSelectionInList(ZSelection selection)
{
    ZSelectionManager* manager = Manager();
    return manager && manager->GetSelectionSet(selection.GetID()) != nullptr;
}

// ---- questions ----

bool ZDataBundle::AnyInputHasSelections() const
{
    ZSelectionManager* manager = Manager();
    if (!manager)
        return false;
    bool anyInSet = false;
    bool lastListNonEmpty = false;
    for (ZDataInput* input : mInputs) {
        // The set is counted only if the input has a selection adapter; the manager is then asked
        // by token and scope, which needs no adapter.
        if (ZSelectionSet* set = GetSelectionSetFromInput(*input))
            anyInSet = anyInSet || set->GetNumberOfSelectionsInSet() > 0;
        const ZDataToken token = input->GetDataToken();
        if (anyInSet || manager->DataHasSelections(token, mSelectionScopeID))
            return true;
        lastListNonEmpty = !manager->GetSelectionSetList(token, mSelectionScopeID).isEmpty();
    }
    return anyInSet || lastListNonEmpty;
}

// An input without a selection adapter reports no set, even if mSelectionSetID still names one.
// The counting and listing methods below therefore see nothing once the adapter is removed.
ZSelectionSet* ZDataBundle::GetSelectionSetFromInput(ZDataInput& input) const
{
    ZSelectionManager* manager = Manager();
    if (!manager || !dynamic_cast<ZSelectionAdapter*>(input.FindDataAdapter(ZData::DataAdapterType::Selection, true)))
        return nullptr;
    return manager->GetSelectionSet(input.mSelectionSetID);
}

// Zero covers a bad position, a missing adapter and a missing set as well as an empty set.
unsigned int ZDataBundle::GetNumberOfSelections(unsigned int position) const
{
    if (position >= unsigned(mInputs.size()))
        return 0;
    ZSelectionSet* set = GetSelectionSetFromInput(*mInputs.at(int(position)));
    return set ? unsigned(set->GetNumberOfSelectionsInSet()) : 0;
}

// Like GetNumberOfSelections, an empty answer does not tell a bad position from an input without
// selections.
ZSelectionList ZDataBundle::GetSelectionList(unsigned int position) const
{
    ZSelectionList list;
    if (position >= unsigned(mInputs.size()))
        return list;
    if (ZSelectionSet* set = GetSelectionSetFromInput(*mInputs.at(int(position))))
        set->GetListOfSelections(list);
    return list;
}

bool ZDataBundle::IsInputUsingSelections(unsigned int position) const
{
    ZSelectionManager* manager = Manager();
    if (!manager)
        return false;
    // Another thread may ask this while the data-engine thread changes the
    // chain and deletes selections: the sets are asked through the manager.
    ZDataToken token;
    ExperimentUID setID;
    {
        // Held just long enough to copy the two keys. The manager is asked after the lock is
        // released, so this lock is never held during its calls.
        ZReadLocker locker(&mInputListLock);
        if (position >= unsigned(mInputs.size()))
            return false;
        mInputs.at(int(position))->GetSelectionKeys(token, setID);
    }
    // The input's own set can only answer yes. If it has no active selection, the scope still
    // decides.
    if (!setID.isNull() && manager->AnySelectionsActive(setID))
        return true;
    return manager->AnySelectionsActive(token, mSelectionScopeID);
}

// Looks only in the input's own set; a selection known just by token and scope does not count. The
// index is handed on as it is, without the row mapping of UpdateSelection.
bool ZDataBundle::IsDataManuallySelected(unsigned int dataIndex, unsigned int position) const
{
    if (position >= unsigned(mInputs.size()))
        return false;
    ZDataInput* input = mInputs.at(int(position));
    if (!input->mUsesSelectionAdapter)
        return false;
    ZSelectionSet* set = GetSelectionSetFromInput(*input);
    return set && set->IsDataIndexSelected(dataIndex);
}

bool ZDataBundle::IsDataWithinSameSelectionSegment(ZDataToken token, const ExperimentUID& selectionID, unsigned int a,
                                                   unsigned int b) const
{
    return IsDataWithinSameSelectionSegment(mScopeSelectionFlag, mSelectionScopeID, token, selectionID, a, b);
}

// With scoped set, the token and scope decide and selectionID is ignored. Otherwise selectionID
// alone decides, and token and scope are ignored.
bool ZDataBundle::IsDataWithinSameSelectionSegment(bool scoped, const ExperimentUID& scopeID, const ZDataToken& token,
                                                   const ExperimentUID& selectionID, unsigned int a, unsigned int b)
{
    ZSelectionManager* manager = Manager();
    if (!manager)
        return false;
    if (scoped)
        return manager->IsDataWithinSameSelectionSegment(token, scopeID, a, b);
    return manager->IsDataWithinSameSelectionSegment(selectionID, a, b);
}

// Whether a time row lies in a selection of another input, for the bundle's owners; nothing asks it today.
bool ZDataBundle::TimeValueIsSelected(ZDataInput* input, unsigned int row)
{
    if (!input)
        return false;
    const ExperimentUID given = ConnectedSetID(*input);
    for (ZDataInput* other : mInputs) {
        ZData::IDataSource* source = other->GetDataSource();
        if (source && source->GetDataSourceType() == ZData::DataSourceType::TimeMeasurement)
            continue;
        // If the given input is on AutoSetID, inputs on any set are considered, otherwise only
        // those on the same set.
        if (given != ZData::AutoSetID && ConnectedSetID(*other) != given)
            continue;
        ZDataValue value;
        // Selection is read from the attribute bits of the value itself, and a row that cannot be
        // read counts as not selected.
        if (other->GetDataAtIndex(row, value) == ZData::DataError::NoError
            && (value.GetAttributes() & ZSelection::kSelectedBit) != 0)
            return true;
    }
    return false;
}

// Rebuilds the adapters when the bundle works by scope. Old ones are removed first, so with a null
// scope the inputs end up without any.
void ZDataBundle::AddSelectionAdapterForInputs()
{
    if (!mScopeSelectionFlag)
        return;
    ZSelectionManager* manager = Manager();
    for (ZDataInput* input : mInputs) {
        RemoveInputSelectionAdapter(*input);
        if (!mSelectionScopeID.isNull())
            InsertInputSelectionAdapter(*input, manager ? manager->GetSelectionSet(input->mSelectionSetID) : nullptr);
    }
}

// Gives the span covering both the new and the old range, so that points which have just left the
// selection are included. A change from 2 to 6 into 5 to 9 yields 2 to 9. If the new selection is
// not an index range, both ends stay kNoIndex.
void ZDataBundle::GetCombinedOrderedIndexes(unsigned int& begin, unsigned int& end, const ZSelection& now,
                                            const ZSelection& before)
{
    begin = end = kNoIndex;
    if (now.GetSelectionType() != ZSelection::IndexRange)
        return;
    now.GetOrderedIndexRange(begin, end);
    if (before.IsEmpty())
        return;
    unsigned int beforeBegin = kNoIndex;
    unsigned int beforeEnd = kNoIndex;
    before.GetOrderedIndexRange(beforeBegin, beforeEnd);
    begin = std::min(begin, beforeBegin);
    end = std::max(end, beforeEnd);
}

// ---- frames ----

void ZDataBundle::SetFrameMode(ZData::FrameMode::Enum mode)
{
    if (mode == mFrameMode)
        return;
    // Stored before the calls below, so that they run with the new mode in place.
    mFrameMode = mode;
    CheckCurrentAlignmentMode();
    SetAllInputsToCurrentDataAccessMode();
    for (ZDataInput* input : mInputs) {
        // One connected input is enough: the alignment is reset once for the bundle, and not at
        // all when no input has data.
        if (input->IsConnectedToData()) {
            ResetAlignment(ZData::BundleDataChangeAction::FrameModeChanged, ZData::DataValueChangeAction::Undefined,
                           false);
            return;
        }
    }
}

// ---- selection model handlers: they queue, the task timer raises ----

void ZDataBundle::QueueSelectionTask(BundleTask::Enum type, BundleSelectionEvent::Enum event, unsigned int begin,
                                     unsigned int end, const ZData::ZSelectionEventArgs& args)
{
    // The token is taken from the new selection for removals too, although QueueSelectionDeleted
    // takes its range from the old one.
    AddBundleTask(type, new ZUpdateAlignedDataAttributeTaskArgs(args.mNewSelection.GetDataToken(), begin, end, event,
                                                                args));
}

// Shared by the scope and set handlers; set is null when the scope reports. An adapter goes onto
// each matching input even if the selection is not active yet.
void ZDataBundle::SelectionAdded(ZSelectionSet* set, ZData::ZSelectionEventArgs& args)
{
    unsigned int begin = kNoIndex;
    unsigned int end = kNoIndex;
    GetCombinedOrderedIndexes(begin, end, args.mNewSelection, args.mOldSelection);
    const ZSelection& selection = args.mNewSelection;
    for (ZDataInput* input : mInputs) {
        if (!TokensMatch(input->GetDataToken(), selection.GetDataToken()))
            continue;
        InsertInputSelectionAdapter(*input, set);
        // Queued inside the loop, so two inputs on the same data give two Added tasks. An inactive
        // selection is announced later, when it is activated.
        if (HasType(selection) && selection.IsActive())
            QueueSelectionTask(BundleTask::SelectionChanged, BundleSelectionEvent::Added, begin, end, args);
    }
}

// Shared like SelectionAdded, but an untyped or inactive selection is ignored altogether, adapters
// included.
void ZDataBundle::SelectionUpdated(ZSelectionSet* set, ZData::ZSelectionUpdatedEventArgs& args)
{
    const ZSelection& selection = args.mNewSelection;
    if (!HasType(selection) || !selection.IsActive())
        return;
    for (ZDataInput* input : mInputs)
        if (TokensMatch(input->GetDataToken(), selection.GetDataToken()))
            InsertInputSelectionAdapter(*input, set);
    unsigned int begin = kNoIndex;
    unsigned int end = kNoIndex;
    GetCombinedOrderedIndexes(begin, end, selection, args.mOldSelection);
    // Any update other than a data range resets the remembered current selection.
    if (selection.GetSelectionType() != ZSelection::DataRange)
        mCurrentSelection = ZSelection();
    // Queued once, however many inputs match. It is built here and not through QueueSelectionTask,
    // whose parameter is the base event type, because PerformOneTask needs the updated type back.
    AddBundleTask(BundleTask::SelectionChanged,
                  new ZUpdateAlignedDataAttributeTaskArgs(selection.GetDataToken(), begin, end,
                                                          BundleSelectionEvent::Updated, args));
}

// Only queues; adapters stay as they are, so a deactivated selection keeps its adapter.
// Deactivation is queued as a removal, which lets AddBundleTask drop a repeat from the other
// source.
void ZDataBundle::SelectionActivationChanged(ZData::ZSelectionEventArgs& args)
{
    const ZSelection& selection = args.mNewSelection;
    if (!HasType(selection))
        return;
    unsigned int begin = kNoIndex;
    unsigned int end = kNoIndex;
    GetCombinedOrderedIndexes(begin, end, selection, args.mOldSelection);
    if (selection.IsActive())
        QueueSelectionTask(BundleTask::SelectionChanged, BundleSelectionEvent::Activated, begin, end, args);
    else
        QueueSelectionTask(BundleTask::SelectionRemoved, BundleSelectionEvent::Deactivated, begin, end, args);
}

// Judged by the old selection, the one that was deleted. If it was inactive or had no type, no
// task is queued.
void ZDataBundle::QueueSelectionDeleted(ZData::ZSelectionEventArgs& args)
{
    const ZSelection& previous = args.mOldSelection;
    if (!HasType(previous) || !previous.IsActive())
        return;
    unsigned int begin = kNoIndex;
    unsigned int end = kNoIndex;
    // Other kinds of selection have no indexes, so both ends stay kNoIndex.
    if (previous.GetSelectionType() == ZSelection::IndexRange)
        previous.GetOrderedIndexRange(begin, end);
    QueueSelectionTask(BundleTask::SelectionRemoved, BundleSelectionEvent::Deleted, begin, end, args);
}

// A scope event brings no selection set, so the adapter is inserted with a null one.
void ZDataBundle::OnSelectionScopeAdded(ZSelectionScope&, ZData::ZSelectionEventArgs& args)
{
    SelectionAdded(nullptr, args);
}

void ZDataBundle::OnSelectionAdded(ZSelectionSet& set, ZData::ZSelectionEventArgs& args) { SelectionAdded(&set, args); }

void ZDataBundle::OnSelectionScopeUpdated(ZSelectionScope&, ZData::ZSelectionUpdatedEventArgs& args)
{
    SelectionUpdated(nullptr, args);
}

void ZDataBundle::OnSelectionUpdated(ZSelectionSet& set, ZData::ZSelectionUpdatedEventArgs& args)
{
    SelectionUpdated(&set, args);
}

void ZDataBundle::OnSelectionScopeActivationChanged(ZSelectionScope&, ZData::ZSelectionEventArgs& args)
{
    SelectionActivationChanged(args);
}

void ZDataBundle::OnSelectionActivationChanged(ZSelectionSet&, ZData::ZSelectionEventArgs& args)
{
    SelectionActivationChanged(args);
}

// Queues the deletion, then takes the adapter off inputs whose data has no selection left. Queuing
// comes first and happens even without a manager.
void ZDataBundle::OnSelectionScopeDeleted(ZSelectionScope&, ZData::ZSelectionEventArgs& args)
{
    QueueSelectionDeleted(args);
    ZSelectionManager* manager = Manager();
    if (!manager)
        return;
    const ZSelection& selection = args.mNewSelection;
    // The scope does not pass the set, so it is looked up by id. A set that is already gone counts
    // as empty.
    ZSelectionSet* set = manager->GetSelectionSet(selection.GetID());
    const bool setEmpty = !set || set->GetNumberOfSelectionsInSet() == 0;
    for (ZDataInput* input : mInputs) {
        if (!TokensMatch(input->GetDataToken(), selection.GetDataToken()))
            continue;
        // Both must hold: no selection for this data in the scope, and none left in the set.
        // Otherwise the adapter is still needed by a remaining selection.
        if (!manager->DataHasSelections(input->GetDataToken(), mSelectionScopeID) && setEmpty) {
            RemoveInputSelectionAdapter(*input);
            // Raised now and again from the task queue: owners rely on both.
            RaiseSelectionDeletedEvent(args);
        }
    }
}

// The set's counterpart of the scope handler. It asks the given set directly and raises nothing
// itself; its queued task is dropped if the scope has already queued the same deletion.
void ZDataBundle::OnSelectionDeleted(ZSelectionSet& set, ZData::ZSelectionEventArgs& args)
{
    QueueSelectionDeleted(args);
    ZSelectionManager* manager = Manager();
    if (!manager)
        return;
    const ZSelection& selection = args.mNewSelection;
    const bool setEmpty = set.GetNumberOfSelectionsInSet() == 0;
    for (ZDataInput* input : mInputs) {
        if (!TokensMatch(input->GetDataToken(), selection.GetDataToken()))
            continue;
        if (!manager->DataHasSelections(input->GetDataToken(), mSelectionScopeID) && setEmpty)
            RemoveInputSelectionAdapter(*input);
    }
}
