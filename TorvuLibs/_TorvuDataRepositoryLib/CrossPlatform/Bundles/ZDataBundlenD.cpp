/*
 * Serves the inputs of a bundle by index: reads look the input up, and most edits go on to the
 * base bundle. Changes over several inputs take one of two paths. Exclusion and inclusion run
 * element by element through ChangeInputs and end in one push to the history, while deletion first
 * gathers batches from the listed inputs and then makes a single DeleteData call. Selection events
 * are raised once per input whose data token matches the selection, so a handler can run several
 * times for one selection.
 */
#include "Bundles/ZDataBundlenD.h"

#include "DataSets/IDataInfo.h"
#include "Enumerations/ZRecordingMode.h"
#include "Repository/ZDataRepository.h"

namespace {

using ZData::DataError;

// Or-ing two enumerators gives an integer, so the result is cast back to the enum type.
const auto kSameData =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::SameDataSource | ZData::MatchCriteria::SameDataSet);

// Any mode but these two makes both GetCurrentPreviewValue overloads answer ValueNotFound before
// they look at the input.
bool IsPreviewMode(ZData::RecordingMode::Enum mode)
{
    return mode == ZData::RecordingMode::Manual || mode == ZData::RecordingMode::PreStart;
}

// The data set of an input that reads through its chain.
ZData::IDataInfo* ReadSet(ZDataInput* input)
{
    // A missing input and an info-only input both give null, so callers need one null check for
    // either case.
    return input && !input->IsInfoOnly() ? input->GetDataInfo() : nullptr;
}

} // namespace

ZDataBundlenD::ZDataBundlenD(ZData::IDataBundleOwner* owner) : ZDataBundleKind(owner)
{
    SetScopeSelectionFlag(true);
}

void ZDataBundlenD::UpdateSelection(Index input, ZSelection& selection, bool notify)
{
    selection.SetBundle(this);
    ZDataBundle::UpdateSelection(input, selection, notify);
}

// ---- per input ----

unsigned int ZDataBundlenD::GetMaxDataSizeOfAllInputs(bool nonPreview) const
{
    // The qualifier is required here and in the other forwarders of the same name: without it the
    // call would reach this override again and recurse without end.
    return ZDataBundle::GetMaxDataSizeOfAllInputs(nonPreview);
}

unsigned int ZDataBundlenD::GetNonPreviewDataSizeForInput(unsigned int input) const
{
    ZDataInput* in = GetInput(input);
    // A bad index reads as 0, which the caller can't tell from an input that has no such data.
    return in ? in->GetNonPreviewDataSize() : 0;
}

DataError::Enum ZDataBundlenD::GetCurrentDataValueForInput(unsigned int input, ZDataValue& value) const
{
    ZDataInput* in = GetInput(input);
    return in ? in->GetCurrentDataValue(value) : DataError::InputIndexInvalid;
}

DataError::Enum ZDataBundlenD::GetCurrentDataValueForInput(unsigned int input, ZStringValue& value) const
{
    ZDataInput* in = GetInput(input);
    return in ? in->GetCurrentDataValue(value) : DataError::InputIndexInvalid;
}

DataError::Enum ZDataBundlenD::SetDataAtIndexForInput(unsigned int input, unsigned int index,
                                                      const ZDataValue& independent, const ZDataValue& value)
{
    return ZDataBundle::SetDataAtIndexForInput(input, index, independent, value);
}

DataError::Enum ZDataBundlenD::SetDataAtIndexForInput(unsigned int input, unsigned int index,
                                                      const ZDataValue& independent, const ZStringValue& value)
{
    return ZDataBundle::SetDataAtIndexForInput(input, index, independent, value);
}

DataError::Enum ZDataBundlenD::InsertDataAtIndexForInput(unsigned int input, unsigned int index,
                                                         const ZDataValue& independent, const ZDataValue& value)
{
    return ZDataBundle::InsertDataAtIndexForInput(input, index, independent, value);
}

DataError::Enum ZDataBundlenD::InsertDataAtIndexForInput(unsigned int input, unsigned int index,
                                                         const ZDataValue& independent, const ZStringValue& value)
{
    return ZDataBundle::InsertDataAtIndexForInput(input, index, independent, value);
}

DataError::Enum ZDataBundlenD::ClearDataRangeAtIndexForInput(unsigned int input, unsigned int first,
                                                             unsigned int last)
{
    return ZDataBundle::ClearDataRangeAtIndexForInput(input, first, last);
}

DataError::Enum ZDataBundlenD::DeleteDataRangeAtIndexForInput(unsigned int input, unsigned int first,
                                                              unsigned int last)
{
    return ZDataBundle::DeleteDataRangeAtIndexForInput(input, first, last);
}

DataError::Enum ZDataBundlenD::DeleteData(const QList<ZData::ZInputBatchInfo>& batches)
{
    return ZDataBundle::DeleteData(batches);
}

bool ZDataBundlenD::IsInputActivelyCollectingData(unsigned int input) const
{
    ZData::IDataInfo* set = ReadSet(GetInput(input));
    return set && set->IsCollectingData();
}

bool ZDataBundlenD::IsInputActivelyReplayingData(unsigned int input) const
{
    ZData::IDataInfo* set = ReadSet(GetInput(input));
    return set && set->IsReplayingData();
}

bool ZDataBundlenD::InputHasPreviewData(unsigned int input) const
{
    ZData::IDataInfo* set = ReadSet(GetInput(input));
    return set && set->IsCollectingPreviewData();
}

bool ZDataBundlenD::InputHasTargetedPreviewData(unsigned int input, const ZDataToken& token) const
{
    // The order of the operands matters: a true InputHasPreviewData means the lookup found an
    // input, so the second GetInput can be dereferenced without a check.
    return InputHasPreviewData(input) && GetInput(input)->MatchesToken(token);
}

DataError::Enum ZDataBundlenD::GetCurrentPreviewValue(unsigned int input, ZDataValue& value) const
{
    ZData::IRepository* repository = ZData::Repository();
    // The mode is tested before the index, so outside preview even a bad index gives ValueNotFound
    // and not InputIndexInvalid. On either of these codes value is left as the caller passed it.
    if (!repository || !IsPreviewMode(repository->GetCurrentRecordingMode()))
        return DataError::ValueNotFound;
    ZDataInput* in = GetInput(input);
    return in ? in->GetCurrentPreviewDataValue(value) : DataError::InputIndexInvalid;
}

DataError::Enum ZDataBundlenD::GetCurrentPreviewValue(unsigned int input, ZStringValue& value) const
{
    // Reset first, so that the early returns leave a default value and not the caller's earlier
    // text.
    value = ZStringValue();
    if (!IsPreviewMode(GetCollectionState().mRecordingMode))
        return DataError::ValueNotFound;
    ZDataInput* in = GetInput(input);
    return in ? in->GetCurrentPreviewDataValue(value) : DataError::InputIndexInvalid;
}

void ZDataBundlenD::SetSelection(unsigned int input, ZSelection& selection)
{
    ZDataBundle::SetSelection(input, selection);
}

// ---- exclusion, inclusion and deletion over several inputs ----

template <typename Element>
DataError::Enum ZDataBundlenD::ChangeInputs(
    const QList<Element>& elements, const std::function<ZDataInput*(const Element&)>& inputOf,
    const std::function<DataError::Enum(const Element&, ZDataInput&, RecordList&)>& change)
{
    // Ownership passes to PushIncludeExcludeHistory below, so the list isn't deleted here.
    auto* records = new RecordList;
    DataError::Enum first = DataError::NoError;
    for (const Element& element : elements) {
        ZDataInput* input = inputOf(element);
        const DataError::Enum code = input ? change(element, *input, *records) : DataError::InputIndexInvalid;
        // For three elements that give NoError, InputIndexInvalid and NoError, the first and third
        // are changed and the answer is InputIndexInvalid. An error therefore doesn't mean that
        // nothing changed.
        if (first == DataError::NoError)
            first = code;
    }
    // Nothing changed: no step (the empty list goes).
    PushIncludeExcludeHistory(records);
    return first;
}

DataError::Enum ZDataBundlenD::ExcludeDataForInputs(const QList<ZData::ZInputBatchInfo>& batches)
{
    // The element type is spelled out because a lambda can't be deduced against the std::function
    // parameters. The body of ChangeInputs is in this source file, so calls to it belong here as
    // well.
    return ChangeInputs<ZData::ZInputBatchInfo>(
        batches, [this](const ZData::ZInputBatchInfo& b) { return GetInput(b.mInputIndex); },
        [this](const ZData::ZInputBatchInfo& b, ZDataInput& input, RecordList& records) {
            return ExcludeDataForInput(input, b.mBeginIndex, b.mEndIndex, records);
        });
}

DataError::Enum ZDataBundlenD::IncludeDataForInputs(const QList<ZData::ZInputBatchInfo>& batches)
{
    return ChangeInputs<ZData::ZInputBatchInfo>(
        batches, [this](const ZData::ZInputBatchInfo& b) { return GetInput(b.mInputIndex); },
        [this](const ZData::ZInputBatchInfo& b, ZDataInput& input, RecordList& records) {
            return IncludeDataForInput(input, b.mBeginIndex, b.mEndIndex, records);
        });
}

DataError::Enum ZDataBundlenD::ExcludeSelectedDataForInputs(const QList<unsigned int>& inputs)
{
    // The elements are bare indices, used only for the lookup; which points are touched is left to
    // ExcludeSelectedDataForInput.
    return ChangeInputs<unsigned int>(
        inputs, [this](const unsigned int& i) { return GetInput(i); },
        [this](const unsigned int&, ZDataInput& input, RecordList& records) {
            return ExcludeSelectedDataForInput(input, records);
        });
}

DataError::Enum ZDataBundlenD::IncludeAllDataForInputs(const QList<unsigned int>& inputs)
{
    return ChangeInputs<unsigned int>(
        inputs, [this](const unsigned int& i) { return GetInput(i); },
        [this](const unsigned int&, ZDataInput& input, RecordList& records) {
            return IncludeAllDataForInput(input, records);
        });
}

bool ZDataBundlenD::InputHasExcludedData(unsigned int input) const { return ZDataBundle::InputHasExcludedData(input); }

bool ZDataBundlenD::AnyInputHasExcludedData() const { return ZDataBundle::AnyInputHasExcludedData(); }

bool ZDataBundlenD::HasExcludedDataInRangeForInput(unsigned int input, unsigned int first, unsigned int last) const
{
    return ZDataBundle::HasExcludedDataInRangeForInput(input, first, last);
}

bool ZDataBundlenD::HasNonExcludedDataInRangeForInput(unsigned int input, unsigned int first,
                                                      unsigned int last) const
{
    return ZDataBundle::HasNonExcludedDataInRangeForInput(input, first, last);
}

// This and ReverseLastIncludeSelection make the same call, and exclusions and inclusions made
// through ChangeInputs are pushed to the same history. Which of the two names is called makes no
// difference to what is reversed.
DataError::Enum ZDataBundlenD::ReverseLastExcludeSelection() { return ReverseLastIncludeExcludeTransaction(); }

DataError::Enum ZDataBundlenD::ReverseLastIncludeSelection() { return ReverseLastIncludeExcludeTransaction(); }

DataError::Enum ZDataBundlenD::IncludeAllData() { return ZDataBundle::IncludeAllData(); }

DataError::Enum ZDataBundlenD::DeleteSelectedDataForInputs(QList<unsigned int> inputs)
{
    QList<ZData::ZInputBatchInfo> list;
    // An index without an input is skipped silently, unlike in ChangeInputs. If the list holds
    // only such indices, no batch is collected and the answer is NoError.
    for (unsigned int i : inputs)
        if (ZDataInput* input = GetInput(i))
            PrepareBatchInfoListToDeleteSelectedDataForInput(input, list, false);
    return list.isEmpty() ? DataError::NoError : ZDataBundle::DeleteData(list);
}

DataError::Enum ZDataBundlenD::DeleteExcludedDataForInputs(QList<unsigned int> inputs)
{
    QList<ZData::ZInputBatchInfo> list;
    for (unsigned int i : inputs)
        if (ZDataInput* input = GetInput(i))
            PrepareBatchInfoListToDeleteExcludedDataForInput(input, list);
    // All batches are collected before anything is deleted and go down in one call. An empty list
    // counts as success and never reaches the base.
    return list.isEmpty() ? DataError::NoError : ZDataBundle::DeleteData(list);
}

DataError::Enum ZDataBundlenD::ReverseLastDeleteData() { return ZDataBundle::ReverseLastDeleteData(); }

// ---- selection events ----

unsigned int ZDataBundlenD::MatchingInputs(const ZSelection& selection) const
{
    ZDataRepository* repository = ZDataRepository::Instance();
    // Without a repository the tokens can't be compared; the count of 0 means that no event is
    // raised.
    if (!repository)
        return 0;
    unsigned int n = 0;
    for (ZDataInput* input : mInputs)
        n += repository->CompareTokens(input->GetDataToken(), selection.GetDataToken(), kSameData) ? 1 : 0;
    return n;
}

// Used by the tests; nothing in the core calls it.
void ZDataBundlenD::RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs& args)
{
    // The count is taken once before the first raise, so a handler that changes the inputs doesn't
    // alter the number of raises. The same args object goes into each raise, so what one handler
    // writes there the next raise sees.
    RaisePerMatchingInput(SelectionAddedEvent, args);
}

void ZDataBundlenD::RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs& args)
{
    RaisePerMatchingInput(SelectionUpdatedEvent, args);
}

void ZDataBundlenD::RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs& args)
{
    RaisePerMatchingInput(SelectionActivatedEvent, args);
}

void ZDataBundlenD::RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs& args)
{
    RaisePerMatchingInput(SelectionDeactivatedEvent, args);
}

void ZDataBundlenD::RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs& args)
{
    // Matching goes by args.mNewSelection for a deletion too, so the sender must fill it in; its
    // token decides how often the event is raised.
    RaisePerMatchingInput(SelectionDeletedEvent, args);
}
