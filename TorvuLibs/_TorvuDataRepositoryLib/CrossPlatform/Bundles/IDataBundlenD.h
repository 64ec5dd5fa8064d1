#pragma once

#include "Bundles/IDataBundle.h"

namespace ZData {

// The bundle of any number of inputs aligned by index or time: tables, the
// export and calculations read it. Rows are aligned rows; a batch lists row
// ranges of inputs.
class IDataBundlenD : public IDataBundle
{
public:
    ~IDataBundlenD() override = default;

    virtual unsigned int GetMaxDataSizeOfAllInputs(bool nonPreview) const = 0;
    // 0 for an index that names no input.
    virtual unsigned int GetNonPreviewDataSizeForInput(unsigned int input) const = 0;
    // 6 for an index that names no input.
    virtual DataError::Enum GetCurrentDataValueForInput(unsigned int input, ZDataValue& value) const = 0;
    virtual DataError::Enum GetCurrentDataValueForInput(unsigned int input, ZStringValue& value) const = 0;
    virtual DataError::Enum SetDataAtIndexForInput(unsigned int input, unsigned int index,
                                                   const ZDataValue& independent, const ZDataValue& value) = 0;
    virtual DataError::Enum SetDataAtIndexForInput(unsigned int input, unsigned int index,
                                                   const ZDataValue& independent, const ZStringValue& value) = 0;
    virtual DataError::Enum InsertDataAtIndexForInput(unsigned int input, unsigned int index,
                                                      const ZDataValue& independent, const ZDataValue& value) = 0;
    virtual DataError::Enum InsertDataAtIndexForInput(unsigned int input, unsigned int index,
                                                      const ZDataValue& independent, const ZStringValue& value) = 0;
    virtual DataError::Enum ClearDataRangeAtIndexForInput(unsigned int input, unsigned int first,
                                                          unsigned int last) = 0;
    virtual DataError::Enum DeleteDataRangeAtIndexForInput(unsigned int input, unsigned int first,
                                                           unsigned int last) = 0;
    // All ranges as one undoable step.
    virtual DataError::Enum DeleteData(const QList<ZInputBatchInfo>& batches) = 0;
    virtual bool IsInputActivelyCollectingData(unsigned int input) const = 0;
    virtual bool IsInputActivelyReplayingData(unsigned int input) const = 0;
    virtual bool InputHasPreviewData(unsigned int input) const = 0;
    virtual bool InputHasTargetedPreviewData(unsigned int input, const ZDataToken& token) const = 0;
    // Only while recording manually or before the start; 5 otherwise.
    virtual DataError::Enum GetCurrentPreviewValue(unsigned int input, ZDataValue& value) const = 0;
    virtual DataError::Enum GetCurrentPreviewValue(unsigned int input, ZStringValue& value) const = 0;
    virtual void SetSelection(unsigned int input, ZSelection& selection) = 0;
    // The first failure is answered; what succeeded is undone by one reversal.
    virtual DataError::Enum ExcludeDataForInputs(const QList<ZInputBatchInfo>& batches) = 0;
    virtual DataError::Enum ExcludeSelectedDataForInputs(const QList<unsigned int>& inputs) = 0;
    virtual bool InputHasExcludedData(unsigned int input) const = 0;
    virtual bool AnyInputHasExcludedData() const = 0;
    virtual bool HasExcludedDataInRangeForInput(unsigned int input, unsigned int first, unsigned int last) const = 0;
    virtual bool HasNonExcludedDataInRangeForInput(unsigned int input, unsigned int first,
                                                   unsigned int last) const = 0;
    virtual DataError::Enum ReverseLastExcludeSelection() = 0;
    virtual DataError::Enum IncludeDataForInputs(const QList<ZInputBatchInfo>& batches) = 0;
    virtual DataError::Enum IncludeAllDataForInputs(const QList<unsigned int>& inputs) = 0;
    virtual DataError::Enum IncludeAllData() = 0;
    virtual DataError::Enum ReverseLastIncludeSelection() = 0;
    virtual DataError::Enum DeleteSelectedDataForInputs(QList<unsigned int> inputs) = 0;
    virtual DataError::Enum DeleteExcludedDataForInputs(QList<unsigned int> inputs) = 0;
    virtual DataError::Enum ReverseLastDeleteData() = 0;

    // Settings a calculation gives its bundle; the bundle keeps them.
    virtual void SetSlidingPreviewWindow(bool sliding) = 0;
    virtual bool GetSlidingPreviewWindow() const = 0;
    virtual void SetAlignmentCompletionMode(int mode) = 0;
    virtual int GetAlignmentCompletionMode() const = 0;
    virtual void SetDataSetChoiceMode(int mode) = 0;
    virtual int GetDataSetChoiceMode() const = 0;
};

} // namespace ZData
