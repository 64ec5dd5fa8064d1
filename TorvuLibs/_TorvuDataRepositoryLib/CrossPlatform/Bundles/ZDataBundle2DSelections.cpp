/*
 * Manages the selections on a bundle's x and y inputs and excludes, includes or deletes the data
 * they cover. An index range goes through UpdateSelection, which finds its start, anchor and end
 * points and passes them to the selection manager. Data ranges go through UpdateSelections, which
 * stores x and y in their selection sets and then reports them as a pair. A data range on a time x
 * is held in mCurrentSelection instead of a set, and the methods that list or delete selections on
 * input 0 take that into account. Undo records for one exclude or include call are handed over
 * together as one step.
 */
#include "Bundles/ZDataBundle2D.h"

#include "DataSets/IDataInfo.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionSet.h"

#include <QDebug>

using ZData::DataError;
using ZData::DataSourceType;

namespace {

// Tokens count as equal only on the source and the set together. The cast is needed because
// combining two enumerators gives an integer.
const auto kSameData =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::SameDataSource | ZData::MatchCriteria::SameDataSet);

// An input that is null or has no source counts as neither, so callers treat it like measured
// data.
bool IsTimeOrIndexInput(const ZDataInput* input)
{
    ZData::IDataSource* source = input ? input->GetDataSource() : nullptr;
    if (!source)
        return false;
    const DataSourceType::Enum type = source->GetDataSourceType();
    return type == DataSourceType::TimeMeasurement || type == DataSourceType::IndexMeasurement;
}

// Narrower than IsTimeOrIndexInput: UpdateSelections holds only a time range outside the sets, not
// an index range.
bool IsTimeInput(const ZDataInput* input)
{
    ZData::IDataSource* source = input ? input->GetDataSource() : nullptr;
    return source && source->GetDataSourceType() == DataSourceType::TimeMeasurement;
}

bool TokensMatch(const ZDataToken& a, const ZDataToken& b)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository && repository->CompareTokens(a, b, kSameData);
}

QString CodeName(DataError::Enum code)
{
    const int n = int(sizeof(DataError::names) / sizeof(DataError::names[0]));
    // A code outside the name table is printed as its number instead of reading past the table's
    // end.
    return code >= 0 && code < n ? DataError::names[code] : QString::number(int(code));
}

void LogPointError(const char* which, DataError::Enum code)
{
    // Passing the three strings in one arg call fills the markers in a single pass, so a percent
    // sign in a name cannot be taken for another marker.
    qDebug().noquote() << QStringLiteral("ZDataBundle2D::UpdateSelection: Error getting data values for index type "
                                         "selection %1 point: errorr = %2(%3)")
                              .arg(QLatin1String(which), CodeName(code), QString::number(int(code)));
}

// The instance can be null, so the methods below test it before use.
ZSelectionManager* Manager() { return ZSelectionManager::Instance(); }

} // namespace

// ---- selection events ----

int ZDataBundle2D::SelectionMatches(const ZSelection& selection) const
{
    // Gives 0, 1 or 2. Two inputs showing the same data set both match one selection, and the
    // Raise methods then fire twice.
    int matches = 0;
    if (TokensMatch(selection.GetDataToken(), ZDataBundle::GetDataTokenForInput(1)))
        ++matches;
    if (TokensMatch(selection.GetDataToken(), ZDataBundle::GetDataTokenForInput(0)))
        ++matches;
    return matches;
}

// Used by the tests; nothing in the core calls it.
void ZDataBundle2D::RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs& args)
{
    // Without delegates the token comparisons are skipped altogether.
    if (!SelectionAddedEvent.HasDelegates())
        return;
    for (int i = SelectionMatches(args.mNewSelection); i > 0; --i)
        Raise(SelectionAddedEvent, args);
}

void ZDataBundle2D::RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs& args)
{
    if (!SelectionUpdatedEvent.HasDelegates())
        return;
    // Fires once for each matching input, and not at all for a selection on data that neither
    // input shows.
    for (int i = SelectionMatches(args.mNewSelection); i > 0; --i)
        Raise(SelectionUpdatedEvent, args);
}

void ZDataBundle2D::RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs& args)
{
    if (!SelectionActivatedEvent.HasDelegates())
        return;
    for (int i = SelectionMatches(args.mNewSelection); i > 0; --i)
        Raise(SelectionActivatedEvent, args);
}

void ZDataBundle2D::RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs& args)
{
    if (!SelectionDeactivatedEvent.HasDelegates())
        return;
    for (int i = SelectionMatches(args.mNewSelection); i > 0; --i)
        Raise(SelectionDeactivatedEvent, args);
}

void ZDataBundle2D::RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs& args)
{
    if (!SelectionDeletedEvent.HasDelegates())
        return;
    for (int i = SelectionMatches(args.mNewSelection); i > 0; --i)
        Raise(SelectionDeletedEvent, args);
}

// ---- adding and updating ----

void ZDataBundle2D::AddSelections(Index xInput, ZDataValue& xBegin, ZDataValue& xEnd, ZSelection& xSelection,
                                  Index yInput, ZDataValue& yBegin, ZDataValue& yEnd, ZSelection& ySelection)
{
    // Either index may name no input, in which case that axis is skipped. The manager is given the
    // two selections as a pair only when both were added.
    const bool xAdded = NamesInput(xInput);
    if (xAdded)
        xSelection = ZDataBundle::AddSelection(xInput, xBegin, xEnd);
    if (!NamesInput(yInput))
        return;
    ySelection = ZDataBundle::AddSelection(yInput, yBegin, yEnd);
    if (xAdded && Manager())
        Manager()->UpdateSelections(xSelection, ySelection, GetInput(xInput), GetInput(yInput));
}

void ZDataBundle2D::AddSelections(ZSelection& xSelection, ZSelection& ySelection)
{
    xSelection.SetBundle(this);
    ySelection.SetBundle(this);
    // Only input 0 gets a selection here. The y selection is given its bundle and nothing more.
    const ExperimentUID id = CreateSelection(0);
    if (id == ZData::NullSelectionID || !Manager())
        return;
    xSelection = Manager()->GetSelection(id);
    // The new selection starts out covering an infinite range, and the update is sent with notify
    // set to false.
    xSelection.SetInfiniteRange();
    UpdateSelection(0, xSelection, false);
}

// The selection is changed in place: its indexes may be rewritten as reference indexes, and it
// becomes the empty selection when one of its points cannot be read.
void ZDataBundle2D::UpdateSelection(Index inputIndex, ZSelection& selection, bool notify)
{
    if (!NamesInput(inputIndex))
        return;
    ZDataInput* input = GetInput(inputIndex);
    ZSelectionResult result;
    unsigned int begin = kNone;
    unsigned int end = kNone;
    selection.GetIndexRange(begin, end);
    // Only an index range with both ends set is mapped and measured. Everything else goes straight
    // to the manager with a default result.
    if (selection.GetSelectionType() == ZSelection::IndexRange && begin != kNone && end != kNone) {
        const bool matches = TokensMatch(selection.GetDataToken(), input->GetDataToken());
        // Turns aligned rows into reference indexes. The mapped flag makes this happen once, as a
        // second pass would treat reference indexes as aligned rows.
        if (GetCurrentAligningMode() != ZData::ZAlignmentMode::Index && !IsTimeOrIndexInput(input) && matches
            && !selection.IsIndexMapped()) {
            unsigned int low = kNone;
            unsigned int high = kNone;
            selection.GetOrderedIndexRange(low, high);
            unsigned int newBegin = kNone;
            unsigned int i = low;
            // Searches upward for the first row that has a reference index. For a range of 3 to 7
            // where rows 3 and 4 have none, the start comes from row 5.
            for (; i <= high; ++i) {
                const unsigned int r = input->GetReferenceIndex(i, true);
                if (r != kNone) {
                    newBegin = r;
                    break;
                }
                // Leaves i at high when nothing was found. It also ends the loop if high is the
                // largest unsigned value, where the loop condition could never turn false.
                if (i == high)
                    break;
            }
            // If the search only stopped at the last row, start and end are the same, and both
            // stay kNone when no row had a reference index.
            unsigned int newEnd = newBegin;
            if (i < high) {
                newEnd = kNone;
                // Searches downward from the other end, no further than the row where the first
                // search stopped. The stop test comes before the decrement, so j cannot wrap below
                // zero when i is 0.
                for (unsigned int j = high;; --j) {
                    const unsigned int r = input->GetReferenceIndex(j, false);
                    if (r != kNone) {
                        newEnd = r;
                        break;
                    }
                    if (j == i)
                        break;
                }
            }
            selection.SetIndexRange(newBegin, newEnd);
            selection.SetIndexMapped(true);
        }
        if (!IsTimeOrIndexInput(input) && matches) {
            unsigned int b = kNone;
            unsigned int e = kNone;
            selection.GetOrderedIndexRange(b, e);
            if (selection.IsIndexMapped()) {
                // A mapped range holds reference indexes, so both ends are turned back into
                // aligned rows before the points are read and the result is filled.
                b = input->GetAlignedIndex(b);
                e = input->GetAlignedIndex(e);
            }
            // Halving the distance avoids the overflow that adding b and e could cause. For rows 4
            // to 9 this gives 4 + 5 / 2 = 6, rounded down.
            const unsigned int middle = b + (e - b) / 2;
            ZDataValue startX, startY, endX, endY, midX, midY;
            bool failed = false;
            Code code = GetDataPoint(b, startX, startY);
            if (code != DataError::NoError) {
                LogPointError("start", code);
                failed = true;
            } else if (e == b) {
                // A one-row range uses its single point as start, anchor and end, without further
                // reads.
                endX = midX = startX;
                endY = midY = startY;
            } else {
                code = GetDataPoint(e, endX, endY);
                if (code != DataError::NoError) {
                    LogPointError("stop", code);
                    failed = true;
                } else {
                    code = GetDataPoint(middle, midX, midY);
                    if (code != DataError::NoError) {
                        LogPointError("mid", code);
                        failed = true;
                    }
                }
            }
            // One unreadable point discards the whole selection. The manager is still called
            // below, with the empty selection and a result that was not filled in.
            if (failed)
                selection = ZSelection::EMPTY_SELECTION;
            if (!selection.IsEmpty()) {
                result.mSelectedCount = 1;
                result.mFirstIndex = b;
                result.mLastIndex = e;
                result.mAnchorIndex = middle;
                result.mStartX = startX;
                result.mStartY = startY;
                result.mEndX = endX;
                result.mEndY = endY;
                result.mAnchorX = midX;
                result.mAnchorY = midY;
            }
        }
    }
    if (Manager())
        Manager()->UpdateSelection(selection, notify, true, result);
}

// Both selections are changed in place and may come back with a new ID. The force flag overrides
// the two early returns for ranges that have not changed.
void ZDataBundle2D::UpdateSelections(Index xInput, ZSelection& xSelection, Index yInput, ZSelection& ySelection,
                                     bool force)
{
    xSelection.SetBundle(this);
    ySelection.SetBundle(this);
    ZSelectionManager* manager = Manager();
    if (!NamesInput(xInput) || !NamesInput(yInput) || !manager)
        return;
    // Either set can be null at this point. The early return needs both, and missing sets are
    // created further down.
    ZSelectionSet* xSet = manager->GetSelectionSet(xSelection.GetID());
    ZSelectionSet* ySet = manager->GetSelectionSet(ySelection.GetID());
    if (xSet && ySet && xSet->CheckForMatchingDataRange(xSelection) && ySet->CheckForMatchingDataRange(ySelection)
        && !force)
        return;

    // One inactive selection is enough to send the pair down this path, which ends the call
    // without reaching the pair update at the bottom.
    if (!xSelection.IsActive() || !ySelection.IsActive()) {
        // Stores the selection afresh so the set holds its present active state. The set's
        // selection thread is stopped before the old entries are deleted, and the activation
        // notice goes out only after the new entry is in place.
        auto readd = [manager](ZSelectionSet* set, ZSelection& selection) {
            set->StopSelectionThread();
            manager->DeleteAllSelectionsForSelectionID(selection.GetID());
            set->AddSelection(selection, true);
            set->NotifyActivationChanged(selection, selection);
        };
        // Without a set, y is still deleted from the manager, whereas x is then left alone.
        if (ySet)
            readd(ySet, ySelection);
        else
            manager->DeleteAllSelectionsForSelectionID(ySelection.GetID());
        if (xSet)
            readd(xSet, xSelection);
        // Drops the held x range too, or GetSelectionList could go on reporting it.
        mCurrentSelection = ZSelection();
        return;
    }
    if (xSelection.GetSelectionType() != ZSelection::DataRange)
        return;

    // Makes sure the selection has an id and a set on its input.
    auto prepare = [&](Index index, ZSelection& selection, ZSelectionSet*& set) {
        // A selection without an ID is added through the base class, and the result replaces the
        // caller's object, so later steps work with the new ID.
        if (selection.GetID() == ZData::NullSelectionID) {
            ZDataValue begin, end;
            selection.GetDataRange(begin, end);
            selection = ZDataBundle::AddSelection(index, begin, end);
            set = manager->GetSelectionSet(selection.GetID());
        }
        if (!set) {
            // A new set also needs a selection adapter on the input. The insert does nothing if
            // the chain already has one.
            set = manager->CreateSelectionSet(selection.GetID(), selection.GetDataToken(), GetSelectionScopeID());
            if (set)
                InsertInputSelectionAdapter(*GetInput(index), set);
        }
        return set != nullptr;
    };
    if (!prepare(xInput, xSelection, xSet))
        return;
    bool xChanged = false;
    // A time x is held in the bundle and never reaches its set here. xChanged then stays false, so
    // only y can show that something is new.
    if (IsTimeInput(GetInput(xInput)))
        mCurrentSelection = xSelection;
    else
        xChanged = xSet->AddSelection(xSelection, false);
    if (!prepare(yInput, ySelection, ySet))
        return;
    // When the set reports no change, the stored copy is compared as well, with the active state
    // tested on its own. The manager call is skipped only if x did not change, y is equal and
    // force is off.
    if (!ySet->AddSelection(ySelection, false)) {
        const ZSelection stored = ySet->GetSelection(ySelection.GetID());
        const bool equal = stored == ySelection && stored.IsActive() == ySelection.IsActive();
        if (equal)
            qDebug() << "y Selection is equal";
        if (!xChanged && equal && !force)
            return;
    }
    manager->UpdateSelections(xSelection, ySelection, GetInput(xInput), GetInput(yInput));
}

void ZDataBundle2D::UpdateSelections()
{
    // Picks the first data range in each input's set. An input without one contributes a default
    // selection, and the manager is still given the pair.
    ZSelection selections[2];
    for (Index i = 0; i < 2; ++i) {
        ZDataInput* input = GetInput(i);
        ZSelectionSet* set = input ? GetSelectionSetFromInput(*input) : nullptr;
        if (!set)
            continue;
        ZSelectionList list;
        set->GetListOfSelections(list);
        for (const ZSelection& selection : list) {
            if (selection.GetSelectionType() == ZSelection::DataRange) {
                selections[i] = selection;
                break;
            }
        }
    }
    if (Manager())
        Manager()->UpdateSelections(selections[0], selections[1], mXInput, mYInput);
}

void ZDataBundle2D::DeleteSelection(Index input, const ExperimentUID& selectionID)
{
    // The held x range must go as well, since the base class call does not know about
    // mCurrentSelection and the list would keep showing it.
    if (input == 0 && mCurrentSelection.GetSelectionType() == ZSelection::DataRange)
        mCurrentSelection = ZSelection();
    ZDataBundle::DeleteSelection(input, selectionID);
}

void ZDataBundle2D::DeleteSelections(const ExperimentUID& xID, const ExperimentUID& yID)
{
    if (ZSelectionManager* manager = Manager()) {
        manager->DeleteSelection(xID);
        manager->DeleteSelection(yID);
    }
}

void ZDataBundle2D::SelectionActivationChanged(ZSelection& selection)
{
    if (ZSelectionManager* manager = Manager())
        manager->SelectionActivationChanged(selection);
}

ZSelectionList ZDataBundle2D::GetSelectionList(Index input) const
{
    ZSelectionList list = ZDataBundle::GetSelectionList(input);
    // The held range is only a fallback: it is listed when the base class finds no selection for
    // input 0.
    if (input == 0 && mCurrentSelection.GetSelectionType() == ZSelection::DataRange && list.isEmpty()
        && !(mCurrentSelection == ZSelection::EMPTY_SELECTION))
        list.append(mCurrentSelection);
    return list;
}

// ---- exclusion, inclusion, deletion ----

ZData::DataError::Enum ZDataBundle2D::ExcludeCurrentSelection()
{
    auto* records = new QVector<DataSetTransactionReversalRec>;
    Code code = DataError::NoError;
    for (ZDataInput* input : {mXInput, mYInput}) {
        if (!input)
            continue;
        // x is handled first, and a failure there leaves y untouched.
        code = ExcludeSelectedDataForInput(*input, *records);
        if (code != DataError::NoError)
            break;
    }
    // What was excluded before a failure is still undone as one step.
    PushIncludeExcludeHistory(records);
    return code;
}

ZData::DataError::Enum ZDataBundle2D::IncludeCurrentSelection()
{
    auto* records = new QVector<DataSetTransactionReversalRec>;
    Code first = DataError::NoError;
    for (ZDataInput* input : {mXInput, mYInput}) {
        // Time and index inputs are passed over, so only measured inputs have rows included again.
        if (!input || IsTimeOrIndexInput(input))
            continue;
        ZSelectionSet* set = GetSelectionSetFromInput(*input);
        if (!set)
            continue;
        ZSelectionList selections;
        set->GetListOfAllSelections(selections);
        // Iterates over copies from a list fetched beforehand, so updating the set inside the loop
        // does not disturb the iteration.
        for (ZSelection selection : selections) {
            if (!selection.IsInternal())
                continue;
            unsigned int begin = kNone;
            unsigned int end = kNone;
            selection.GetIndexRange(begin, end);
            ExperimentUID transactionID;
            const Code code = input->IncludeData(transactionID, begin, end);
            if (code != DataError::NoError) {
                // Unlike in ExcludeCurrentSelection, a failure ends only this input's loop. The
                // other input still gets its turn, and the first error is the one returned.
                if (first == DataError::NoError)
                    first = code;
                break;
            }
            selection.SetExcluded(false);
            set->UpdateSelection(selection, false, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
            // The token names the data and the transaction ID names the change, which together let
            // the history reverse this one step.
            DataSetTransactionReversalRec record;
            record.mToken = input->GetDataToken();
            record.mTransactionID = transactionID;
            records->append(record);
        }
    }
    PushIncludeExcludeHistory(records);
    return first;
}

// One input fed by a data parameter source blocks exclusion for the whole bundle. An input without
// a source does not.
bool ZDataBundle2D::CanExcludeData() const
{
    for (ZDataInput* input : mInputs) {
        ZData::IDataSource* source = input->GetDataSource();
        if (source && DataSourceType::IsDataParameterDataSource(source->GetDataSourceType()))
            return false;
    }
    return true;
}

// Stricter than CanExcludeData: model ranges, video analysis sources and sets in the Model group
// also rule out deletion.
bool ZDataBundle2D::CanDeleteData() const
{
    for (ZDataInput* input : mInputs) {
        if (ZData::IDataSource* source = input->GetDataSource()) {
            const DataSourceType::Enum type = source->GetDataSourceType();
            if (type == DataSourceType::ModelRangeMeasurement || type == DataSourceType::VideoAnalysisMeasurement
                || DataSourceType::IsDataParameterDataSource(type))
                return false;
        }
        ZData::IDataInfo* info = input->GetDataInfo();
        if (info && info->GetDataGroup() == ZData::DataParameter::DataGroup::Model)
            return false;
    }
    return true;
}

bool ZDataBundle2D::HasExcludedData() const
{
    for (Index i = 0; i < ZDataBundle::GetNumberOfInputs(); ++i)
        if (InputHasExcludedData(i))
            return true;
    return false;
}

// Goes by the flag on the selections themselves, whereas CurrentSelectionHasNonExcludedData reads
// the state of the rows.
bool ZDataBundle2D::CurrentSelectionHasExcludedData() const
{
    for (ZDataInput* input : mInputs) {
        ZSelectionSet* set = GetSelectionSetFromInput(*input);
        if (!set)
            continue;
        ZSelectionList selections;
        set->GetListOfAllSelections(selections);
        for (const ZSelection& selection : selections)
            if (selection.IsExcluded())
                return true;
    }
    return false;
}

bool ZDataBundle2D::CurrentSelectionHasNonExcludedData() const
{
    ZSelectionManager* manager = Manager();
    for (ZDataInput* input : mInputs) {
        if (IsTimeOrIndexInput(input))
            continue;
        QVector<ZSelectionSet*> sets;
        // In scope mode the sets come from the manager by data token and scope ID, so several may
        // apply. Otherwise only the input's own set is searched.
        if (GetScopeSelectionFlag()) {
            if (manager)
                sets = manager->GetSelectionSetList(input->GetDataToken(), GetSelectionScopeID());
        } else if (ZSelectionSet* own = GetSelectionSetFromInput(*input)) {
            sets.append(own);
        }
        for (ZSelectionSet* set : sets) {
            ZSelectionList selections;
            set->GetListOfAllSelections(selections);
            for (const ZSelection& selection : selections) {
                if (selection.GetSelectionType() != ZSelection::IndexRange)
                    continue;
                unsigned int low = kNone;
                unsigned int high = kNone;
                selection.GetOrderedIndexRange(low, high);
                // A range with an unset end has no rows to walk through.
                if (low == kNone || high == kNone)
                    continue;
                // The end test sits at the bottom so that the row at high is read too and i never
                // steps past it, even at the largest unsigned value.
                for (unsigned int i = low;; ++i) {
                    ZDataValue value;
                    // A row that cannot be read does not count as non-excluded. The first readable
                    // row without the excluded bit settles the answer.
                    if (input->GetDataAtIndexFromDataStream(i, value) == DataError::NoError
                        && !(value.GetState() & ZSelection::kExcludedBit))
                        return true;
                    if (i == high)
                        break;
                }
            }
        }
    }
    return false;
}

// Rows from all inputs are collected first and deleted in one DeleteData call. With nothing
// selected that call is not made and the result is NoError.
ZData::DataError::Enum ZDataBundle2D::DeleteSelectedData()
{
    QList<ZData::ZInputBatchInfo> batch;
    for (ZDataInput* input : mInputs)
        PrepareBatchInfoListToDeleteSelectedDataForInput(input, batch, true);
    if (batch.isEmpty())
        return DataError::NoError;
    return DeleteData(batch);
}

ZData::DataError::Enum ZDataBundle2D::DeleteExcludedData()
{
    QList<ZData::ZInputBatchInfo> batch;
    for (ZDataInput* input : mInputs)
        PrepareBatchInfoListToDeleteExcludedDataForInput(input, batch);
    if (batch.isEmpty())
        return DataError::NoError;
    return DeleteData(batch);
}

ZData::DataError::Enum ZDataBundle2D::ReverseLastDeleteData()
{
    // If the base class cannot restore the rows, the selections stay as they are.
    const Code code = ZDataBundle::ReverseLastDeleteData();
    if (code != DataError::NoError)
        return code;
    // The selections follow the restored rows once they are aligned.
    if (GetAligningTasks().isEmpty())
        UpdateSelections();
    else
        GetAligningTasks().last()->mFlags |= AligningTransaction::UpdateSelectionsWhenDone;
    return DataError::NoError;
}
