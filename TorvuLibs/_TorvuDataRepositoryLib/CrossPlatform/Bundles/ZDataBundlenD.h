#pragma once

#include "Bundles/IDataBundlenD.h"
#include "Bundles/ZDataBundleKind.h"

// The bundle of any number of columns. Its owner adds the columns between
// BeginBatchAdd and EndBatchAdd; selection segments are looked up within its
// selection scope.
class ZDataBundlenD : public ZDataBundleKind<ZData::IDataBundlenD>
{
public:
    explicit ZDataBundlenD(ZData::IDataBundleOwner* owner);
    ~ZDataBundlenD() override = default;

    int GetBundleType() const override { return 2; }
    // The selection names this bundle before the base stores it.
    void UpdateSelection(Index input, ZSelection& selection, bool notify) override;

    // ---- per input ----
    unsigned int GetMaxDataSizeOfAllInputs(bool nonPreview) const override;
    unsigned int GetNonPreviewDataSizeForInput(unsigned int input) const override;
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned int input, ZDataValue& value) const override;
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned int input, ZStringValue& value) const override;
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned int input, unsigned int index,
                                                  const ZDataValue& independent, const ZDataValue& value) override;
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned int input, unsigned int index,
                                                  const ZDataValue& independent,
                                                  const ZStringValue& value) override;
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned int input, unsigned int index,
                                                     const ZDataValue& independent,
                                                     const ZDataValue& value) override;
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned int input, unsigned int index,
                                                     const ZDataValue& independent,
                                                     const ZStringValue& value) override;
    ZData::DataError::Enum ClearDataRangeAtIndexForInput(unsigned int input, unsigned int first,
                                                         unsigned int last) override;
    ZData::DataError::Enum DeleteDataRangeAtIndexForInput(unsigned int input, unsigned int first,
                                                          unsigned int last) override;
    ZData::DataError::Enum DeleteData(const QList<ZData::ZInputBatchInfo>& batches) override;
    bool IsInputActivelyCollectingData(unsigned int input) const override;
    // Part of the operations this class offers; only the tests call it today.
    bool IsInputActivelyReplayingData(unsigned int input) const override;
    bool InputHasPreviewData(unsigned int input) const override;
    // Part of the operations this class offers; only the tests call it today.
    bool InputHasTargetedPreviewData(unsigned int input, const ZDataToken& token) const override;
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned int input, ZDataValue& value) const override;
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned int input, ZStringValue& value) const override;
    void SetSelection(unsigned int input, ZSelection& selection) override;

    // ---- exclusion, inclusion and deletion over several inputs ----
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum ExcludeDataForInputs(const QList<ZData::ZInputBatchInfo>& batches) override;
    ZData::DataError::Enum ExcludeSelectedDataForInputs(const QList<unsigned int>& inputs) override;
    bool InputHasExcludedData(unsigned int input) const override;
    bool AnyInputHasExcludedData() const override;
    bool HasExcludedDataInRangeForInput(unsigned int input, unsigned int first, unsigned int last) const override;
    bool HasNonExcludedDataInRangeForInput(unsigned int input, unsigned int first, unsigned int last) const override;
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum ReverseLastExcludeSelection() override;
    ZData::DataError::Enum IncludeDataForInputs(const QList<ZData::ZInputBatchInfo>& batches) override;
    ZData::DataError::Enum IncludeAllDataForInputs(const QList<unsigned int>& inputs) override;
    ZData::DataError::Enum IncludeAllData() override;
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum ReverseLastIncludeSelection() override;
    ZData::DataError::Enum DeleteSelectedDataForInputs(QList<unsigned int> inputs) override;
    ZData::DataError::Enum DeleteExcludedDataForInputs(QList<unsigned int> inputs) override;
    ZData::DataError::Enum ReverseLastDeleteData() override;

    // ---- settings kept for the calculation that owns the bundle ----
    void SetSlidingPreviewWindow(bool sliding) override { mSlidingPreviewWindow = sliding; }
    // Read by the tests; the core never asks.
    bool GetSlidingPreviewWindow() const override { return mSlidingPreviewWindow; }
    void SetAlignmentCompletionMode(int mode) override { mAlignmentCompletionMode = mode; }
    // Read by the tests; the core never asks.
    int GetAlignmentCompletionMode() const override { return mAlignmentCompletionMode; }
    void SetDataSetChoiceMode(int mode) override { mDataSetChoiceMode = mode; }
    // Read by the tests; the core never asks.
    int GetDataSetChoiceMode() const override { return mDataSetChoiceMode; }

protected:
    // Once for every input whose data the selection is on.
    void RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs& args) override;
    void RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs& args) override;
    void RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs& args) override;
    void RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs& args) override;
    void RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs& args) override;

private:
    bool mSlidingPreviewWindow = false;
    int mAlignmentCompletionMode = 0;
    int mDataSetChoiceMode = 0;
    using RecordList = QVector<DataSetTransactionReversalRec>;
    // Every element is tried; the first failure is answered and whatever
    // changed is pushed as one undo step.
    template <typename Element>
    ZData::DataError::Enum ChangeInputs(const QList<Element>& elements,
                                        const std::function<ZDataInput*(const Element&)>& inputOf,
                                        const std::function<ZData::DataError::Enum(const Element&, ZDataInput&,
                                                                                   RecordList&)>& change);
    unsigned int MatchingInputs(const ZSelection& selection) const;
    template <typename Args>
    void RaisePerMatchingInput(ZEvent<ZData::IDataBundle&, Args&>& event, Args& args)
    {
        if (!event.HasDelegates())
            return;
        const unsigned int n = MatchingInputs(args.mNewSelection);
        for (unsigned int i = 0; i < n; ++i)
            Raise(event, args);
    }
};
