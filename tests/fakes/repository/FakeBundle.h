/*
 * Provides bundles that tests fill by hand, without data sources, alignment or statistics behind
 * them. The template keeps its numbers in public columns, and the single-value read and the
 * aligned size are answered from there; the ID and type come from public fields. The remaining
 * answers are constants that take no account of the columns, so IsEmpty is false and
 * GetNumberOfInputs is 0 whatever the columns hold. FakeBundle puts the template on the n-input
 * interface and adds three settings that can be written and read back. Nothing here locks, so
 * columns must not be changed while another thread reads them.
 */
#pragma once

#include "Bundles/IDataBundlenD.h"
#include "Values/ZDataValue.h"

#include <vector>

// A bundle over fixed columns of numbers (an empty value stands for no data);
// every other operation gives a neutral answer: nothing done, false, 0, an
// empty value, InvalidOperation, or all ones from AddDataInput. Interface is
// the bundle interface of the kind it stands in for.
template <typename Interface>
class FakeBundleOf : public Interface
{
public:
    // The outer index is the input and the inner one the row, so columns[1][4] is row 4 of input
    // 1. Columns may differ in length. Tests fill this directly, because AddDataInput does not add
    // a column.
    std::vector<std::vector<ZDataValue>> columns;
    ExperimentUID bundleID;
    // A default that derived fakes replace in their constructors, and that a test may set as well,
    // since GetBundleType just returns it.
    int bundleType = 2;

    // Reads one cell. An unknown input and a row past the end of its column give the same error,
    // and value then keeps what the caller had in it. A cell holding an empty value is still a
    // success, so callers have to look at the value as well as at the code.
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex input, unsigned int index,
                                            ZDataValue& value) const override
    {
        // The input is tested first because columns[input] in the second half may only be
        // evaluated once the input is known to exist.
        if (input >= columns.size() || index >= columns[input].size())
            return ZData::DataError::InputIndexInvalid;
        value = columns[input][index];
        return ZData::DataError::NoError;
    }
    // The length of column 0 alone stands for the aligned size. With columns of 3 and 5 rows the
    // answer is 3, although rows 3 and 4 of input 1 can still be read through GetDataFromInput.
    unsigned int GetAlignedDataSize() const override
    {
        // The empty check has to come first, since a bundle without columns has no columns[0] to
        // ask.
        return columns.empty() ? 0 : unsigned(columns[0].size());
    }
    ExperimentUID GetBundleID() const override { return bundleID; }
    int GetBundleType() const override { return bundleType; }

    // Neither call touches the XML element, so saving this bundle and opening it again carries
    // over no columns, ID or type.
    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}
    // clang-format off
    bool IsEmpty() const override { return false; }
    bool IsDiscreteData() const override { return false; }
    // Empty braces give an enum its zero value, whether or not an enumerator has that name. The
    // same holds for the other enum getters below that return {}.
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override { return {}; }
    // The setters in this template drop their argument, so a getter gives the same answer before
    // and after. A test that needs a setting to stick has to override the pair, as FakeBundle does
    // for its own three settings.
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum) override {}
    int GetRealignmentMode() const override { return 0; }
    void SetRealignmentMode(int) override {}
    int GetGenericTokenMode() const override { return 0; }
    void SetGenericTokenMode(int) override {}
    bool ContainsMatch(const ZDataToken&, ZData::MatchCriteria::Enum) const override { return false; }
    bool SyncTokenUnit(ZDataToken&) const override { return false; }
    void SetLockAllInputs(bool) override {}
    bool IsTrackingLatestDataSet() const override { return false; }
    void RespondToNewDataSets(bool) override {}
    void RespondToManualSampling(bool) override {}
    void RespondToNewCalibrationRunsOnly(bool) override {}
    // Stays false even after RespondToNewDataSets(true).
    bool GetRespondToNewDataSets() const override { return false; }
    bool GetRespondToManualSampling() const override { return false; }
    bool IsChangeFromReplayTransition() const override { return false; }
    bool GetPreviewAdaptersRemoved() const override { return false; }
    void SetInformationOnly(bool) override {}
    bool IsInformationOnly() const override { return false; }
    void SetPreviewWindowSize(unsigned int) override {}
    // Stays 0 after any SetPreviewWindowSize, so code that divides by the window size or steps by
    // it must cope with zero.
    unsigned int GetPreviewWindowSize() const override { return 0; }
    void SetUsePreviewData(bool) override {}
    bool GetUsePreviewData() const override { return false; }
    void SetPreviewAdapterOption(bool) override {}
    bool GetPreviewAdapterOption() const override { return false; }
    void SetDataAccessDuringReplay(bool) override {}
    bool GetDataAccessDuringReplay() const override { return false; }
    bool IsActivelyCollectingData() const override { return false; }
    bool IsActivelyReplayingData() const override { return false; }
    // Text reads are refused even for a cell that the numeric overload can deliver.
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex, unsigned int, ZStringValue&) const override { return ZData::DataError::InvalidOperation; }
    // Range reads are refused for every input, and the vector is not cleared, so rows from an
    // earlier call remain in it. Code under test gets its numbers cell by cell through
    // GetDataFromInput, or through the range read that the x/y fake adds.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(ZData::ZInputIndex, unsigned int, unsigned int, QVector<ZDataValue>&) const override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(ZData::ZInputIndex, unsigned int, unsigned int, QVector<ZStringValue>&) const override { return ZData::DataError::InvalidOperation; }
    // Not the length of the column: it is 0 even for an input whose rows can be read. Use
    // GetAlignedDataSize or columns itself to learn how many rows there are.
    unsigned int GetDataSizeForInput(ZData::ZInputIndex) const override { return 0; }
    // None of the four output arguments is written, so they mean nothing after the call.
    ZData::DataError::Enum FindClosestDataValueInInput(ZData::ZInputIndex, ZDataValue, bool, ZDataValue&, ZStringValue&, unsigned int&, bool&) const override { return ZData::DataError::InvalidOperation; }
    // No nesting is counted, so an unmatched begin or end has no effect on this fake.
    void BeginBatchAdd() override {}
    void EndBatchAdd(bool) override {}
    // All ones lies far beyond any real column, so a caller that passes this index on to
    // GetDataFromInput gets InputIndexInvalid and no cell of another input.
    ZData::ZInputIndex AddDataInput(const ZDataToken&) override { return 0xFFFFFFFFu; }
    // Leaves columns as they are; the input can still be read afterwards.
    void RemoveDataInput(ZData::ZInputIndex) override {}
    // A loop over the inputs that takes its limit from here runs zero times, even when columns is
    // filled.
    unsigned int GetNumberOfInputs() const override { return 0; }
    // The refusal agrees with IsInputConnectedToData below, which stays false for every input.
    ZData::DataError::Enum ConnectInputToData(ZData::ZInputIndex, const ZDataToken&) override { return ZData::DataError::InvalidOperation; }
    void DisconnectInputFromData(ZData::ZInputIndex) override {}
    // The adapter is neither kept nor deleted here, so ownership stays with whoever held it before
    // the call.
    void AddAdapter(ZData::ZInputIndex, ZDataAdapter*) override {}
    bool ProcessAdapterToken(ZData::ZInputIndex, const ZAdapterToken&) override { return false; }
    // The token is not filled in, so only the false result may be used.
    bool QueryAdapterToken(ZData::ZInputIndex, ZData::DataAdapterType::Enum, ZAdapterToken&) const override { return false; }
    void ChangeInputMeasurementConnection(ZData::ZInputIndex, const ExperimentUID&) override {}
    void ChangeInputDataConnection(ZData::ZInputIndex, const ExperimentUID&) override {}
    bool IsInputEmpty(ZData::ZInputIndex) const override { return false; }
    bool IsInputDiscreteData(ZData::ZInputIndex) const override { return false; }
    void LockInputDataSetTracking(ZData::ZInputIndex) override {}
    void UnlockInputDataSetTracking(ZData::ZInputIndex) override {}
    bool IsInputTrackingDataSets(ZData::ZInputIndex) const override { return false; }
    void SetLatestDataSetTrackingModeForInput(ZData::ZInputIndex, ZData::InputLatestDataSetTrackingMode::Enum) override {}
    // The zero value of the enum, whatever mode was set for this input or for all inputs.
    ZData::InputLatestDataSetTrackingMode::Enum GetLatestDataSetTrackingModeForInput(ZData::ZInputIndex) const override { return {}; }
    void SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Enum) override {}
    ZData::InputLatestDataSetTrackingMode::Enum GetAllInputsTrackingModeForLatestDataSet() const override { return {}; }
    bool IsInputARunTrackedMeasurement(ZData::ZInputIndex) const override { return false; }
    bool IsInputConnectedToDataSource(ZData::ZInputIndex) const override { return false; }
    bool IsInputConnectedToData(ZData::ZInputIndex) const override { return false; }
    // False here matches the write operations of FakeBundle, which all refuse.
    bool IsInputDataEditable(ZData::ZInputIndex) const override { return false; }
    bool IsInputDataSortedAsceding(ZData::ZInputIndex) const override { return false; }
    // In this and the next two calls the minimum and maximum are left unwritten. A caller that
    // ignores the code goes on with whatever it had put into them.
    ZData::DataError::Enum GetTypicalDataRangeForInput(ZData::ZInputIndex, ZDataValue&, ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum GetDefaultDataRangeForInput(ZData::ZInputIndex, ZDataValue&, ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum GetDataRangeForInput(ZData::ZInputIndex, ZDataValue&, ZDataValue&, bool&) override { return ZData::DataError::InvalidOperation; }
    // A default-constructed token, not one that leads back to the column. The other token getters
    // answer in the same way.
    ZDataToken GetDataTokenForInput(ZData::ZInputIndex) const override { return {}; }
    ZDataToken GetPersistableDataTokenForInput(ZData::ZInputIndex) const override { return {}; }
    ZDataToken GetDataTokenForInput(ZData::ZInputIndex, bool) const override { return {}; }
    ZDataToken GetGeneralDataTokenForInput(ZData::ZInputIndex) const override { return {}; }
    void SetUnitForInput(ZData::ZInputIndex, ZData::UnitType::Enum) override {}
    ZData::UnitType::Enum GetCurrentUnitForInput(ZData::ZInputIndex) const override { return {}; }
    // The QString argument is not written, so it keeps the text the caller passed in.
    ZData::UnitType::Enum GetCurrentUnitForInput(ZData::ZInputIndex, QString&) const override { return {}; }
    // The braces build a null QString, for which isNull() and isEmpty() are both true. Names
    // composed from it show only the parts that the caller adds.
    QString GetQualifiedSourceNameForInput(ZData::ZInputIndex, ZData::NamingConventionID::Enum, ZData::NamingQualifierMask::Enum) const override { return {}; }
    QString GetQualifiedCustomNameForInput(ZData::ZInputIndex, const QString&, ZData::NamingQualifierMask::Enum) const override { return {}; }
    QString GetQualifiedUnitNameForInput(ZData::ZInputIndex, ZData::NamingQualifierMask::Enum) const override { return {}; }
    bool GetDataSymbolForInput(ZData::ZInputIndex, ZDataSymbol&) const override { return false; }
    unsigned int GetSmoothingValueForInput(ZData::ZInputIndex) const override { return 0; }
    // The formatter is discarded, and the getters below hand out a newly default-constructed one
    // each time.
    void SetNumberFormatterForInput(ZData::ZInputIndex, const ZNumberFormatter&) override {}
    ZNumberFormatter GetCurrentNumberFormatterForInput(ZData::ZInputIndex) const override { return {}; }
    ZNumberFormatter GetDefaultNumberFormatterForInput(ZData::ZInputIndex) const override { return {}; }
    void SetDefaultNumberFormatterForInput(ZData::ZInputIndex) override {}
    // False even directly after SetDefaultNumberFormatterForInput, so this cannot be used to check
    // that the call was made.
    bool IsInputUsingDefaultFormatter(ZData::ZInputIndex) const override { return false; }
    // Default-constructed and not computed from the column; a test that needs real statistics has
    // to override this.
    ZStatisticsInfo GetStatistics(ZData::ZInputIndex) const override { return {}; }
    // The list is neither cleared nor added to.
    bool GetImmediateStats(ZData::ZInputIndex, QList<ZPhysicalQuantity>&) override { return false; }
    // The request ends here and no event is sent, so a test must not wait for one.
    void RequestStatisticsEvent(ZData::ZInputIndex) const override {}
    void RecalculateStats(ZData::ZInputIndex) const override {}
    void DisableBundleStatistics() override {}
    void DoNotCalculateStats(ZData::ZInputIndex, bool) override {}
    bool InputIsSingleValueType(ZData::ZInputIndex) const override { return false; }
    bool InputIsMeasurementType(ZData::ZInputIndex) const override { return false; }
    // The numbers in columns are not shifted, and GetCurrentOffsetValueForInput goes on returning
    // 0. The variant by delta behaves the same.
    void OffsetInputData(ZData::ZInputIndex, double) override {}
    void OffsetInputDataByDelta(ZData::ZInputIndex, double) override {}
    bool CanOffsetInputData(ZData::ZInputIndex) const override { return false; }
    double GetCurrentOffsetValueForInput(ZData::ZInputIndex) const override { return 0; }
    // This answer and the conversion below are replaced in the x/y fake, where an offset for each
    // input decides them.
    bool IsInputConnectedToDateTime(ZData::ZInputIndex) const override { return false; }
    double GetDateTimeToRelativeTimeConversion(ZData::ZInputIndex) const override { return 0; }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(ZData::ZInputIndex) const override { return {}; }
    // This and the next six accessors return null for every input, so code under test has to check
    // the pointer before using it.
    ZData::IDataMeasurement* GetSensorMeasurementAccess(ZData::ZInputIndex) const override { return nullptr; }
    ZData::IDataMeasurement* GetCalculationMeasurementAccess(ZData::ZInputIndex) const override { return nullptr; }
    ZData::IDataMeasurement* GetUserEnteredDataMeasurementAccess(ZData::ZInputIndex) const override { return nullptr; }
    ZData::IDataMeasurement* GetDataMeasurementAccess(ZData::ZInputIndex) const override { return nullptr; }
    ZData::ISingleValueDataSource* GetSingleValueAccess(ZData::ZInputIndex) const override { return nullptr; }
    ZData::IDataSource* GetDataSourceAccess(ZData::ZInputIndex) const override { return nullptr; }
    ZData::IDataInfo* GetInputDataInfo(ZData::ZInputIndex) const override { return nullptr; }
    // Writes nothing into the element, and restoring reads nothing from it, so the pair can be
    // called in any order.
    void SaveInputContext(ZData::ZInputIndex, QDomElement&) override {}
    void RestoreInputContext(ZData::ZInputIndex, QDomElement&) override {}
    void InitializeUncertainty(ZData::ZInputIndex) override {}
    // No error bars by default; the x/y fake overrides this with values for each row.
    double GetErrorUncertaintyValueAtIndexFromInput(ZData::ZInputIndex, unsigned int, ZData::ErrorUncertaintyValue::Enum) const override { return 0; }
    double GetDefaultErrorUncertainty(ZData::ZInputIndex, ZData::ErrorUncertaintyType::Enum, ZData::ErrorUncertaintyValue::Enum) const override { return 0; }
    double GetErrorUncertainty(ZData::ZInputIndex, ZData::ErrorUncertaintyValue::Enum) const override { return 0; }
    // The value is dropped, so GetErrorUncertainty still returns 0 afterwards.
    void SetErrorUncertainty(ZData::ZInputIndex, ZData::ErrorUncertaintyValue::Enum, double) override {}
    ZDataToken GetErrorUncertaintyDataToken(ZData::ZInputIndex, ZData::ErrorUncertaintyValue::Enum) const override { return {}; }
    void SetErrorUncertaintyDataToken(ZData::ZInputIndex, ZData::ErrorUncertaintyValue::Enum, ZDataToken) override {}
    ZDataToken GetDefaultErrorUncertaintyDataToken(ZData::ZInputIndex, ZData::ErrorUncertaintyValue::Enum) const override { return {}; }
    ZData::ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType(ZData::ZInputIndex) const override { return {}; }
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType(ZData::ZInputIndex) const override { return {}; }
    void SetErrorUncertaintyType(ZData::ZInputIndex, ZData::ErrorUncertaintyType::Enum) override {}
    ZNumberFormatter GetNumberFormatterForInputError(ZData::ZInputIndex) const override { return {}; }
    ZNumberFormatter GetNumberFormatterForInputError(ZData::ZInputIndex, ZData::ErrorUncertaintyValue::Enum) const override { return {}; }
    void SetNumberFormatterForInputError(ZData::ZInputIndex, ZNumberFormatter) override {}
    void SetErrorVisibility(ZData::ZInputIndex, bool) override {}
    // Stays false after SetErrorVisibility(true).
    bool GetErrorVisibility(ZData::ZInputIndex) const override { return false; }
    void PauseAlignment() override {}
    void ResumeAlignment(bool) override {}
    // The two reference arguments are not written, so the caller must give them a value before the
    // call if it reads them afterwards.
    void GetCompleteAlignmentInfo(unsigned int, unsigned int&, unsigned int&) override {}
    void CompleteAlignment(unsigned int, bool) override {}
    // Stays false even after CompleteAlignment. Code that loops until alignment is complete would
    // not come to an end on this bundle.
    bool IsAlignmentComplete() const override { return false; }
    unsigned int GetLastAlignedIndex() const override { return 0; }
    void ShowBundleDiagram(IDiagramScene*, ZData::ZInputIndex) const override {}
    void ShowBundlesDiagram(IDiagramScene*, const QList<ZData::IDataBundle*>&, const QList<unsigned int>&) const override {}
    void SetSelectionScopeID(const ExperimentUID&) override {}
    bool IsSelectionInList(ZSelection) override { return false; }
    // The returned selection is default-constructed and not recorded: after any number of
    // additions GetNumberOfSelections is still 0 and AnyInputHasSelections still false. The two
    // overloads below do the same.
    ZSelection AddSelection(ZData::ZInputIndex, unsigned int, unsigned int) override { return {}; }
    ZSelection AddSelection(ZData::ZInputIndex, ZDataValue&, ZDataValue&) override { return {}; }
    ZSelection AddSelection(ZData::ZInputIndex) override { return {}; }
    void UpdateSelection(ZData::ZInputIndex, ZSelection&, bool) override {}
    void DeleteSelection(ZData::ZInputIndex, const ExperimentUID&) override {}
    // The x/y fake overrides this with a switch, which still leaves the selection list and count
    // at their neutral answers.
    bool AnyInputHasSelections() const override { return false; }
    unsigned int GetNumberOfSelections(ZData::ZInputIndex) const override { return 0; }
    ZSelectionList GetSelectionList(ZData::ZInputIndex) const override { return {}; }
    // No row counts as selected, so filtering by selection finds nothing here.
    bool IsDataManuallySelected(ZData::ZInputIndex, unsigned int) const override { return false; }
    bool IsInputUsingSelections(ZData::ZInputIndex) const override { return false; }
    ExperimentUID GetSelectionScopeID() const override { return {}; }
    bool IsDataWithinSameSelectionSegment(ZDataToken, const ExperimentUID&, unsigned int, unsigned int) const override { return false; }
    void SetUseSelectionScope(bool) override {}
    bool GetUseSelectionScope() const override { return false; }
    void AddSelectionAdapterForInputs() override {}
    void SetFrameMode(ZData::FrameMode::Enum) override {}
    ZData::FrameMode::Enum GetBurstMode() const override { return {}; }
    // clang-format on
};

// The n-input operations answer neutrally too.
class FakeBundle : public FakeBundleOf<ZData::IDataBundlenD>
{
public:
    // clang-format off
    unsigned int GetMaxDataSizeOfAllInputs(bool) const override { return GetAlignedDataSize(); }
    // Zero even when the size above, which comes from column 0, is not.
    unsigned int GetNonPreviewDataSizeForInput(unsigned int) const override { return 0; }
    // The latest value is refused although the column may have a last row; this class does not
    // look it up.
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned int, ZDataValue&) const override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum GetCurrentDataValueForInput(unsigned int, ZStringValue&) const override { return ZData::DataError::InvalidOperation; }
    // The writing operations from here on leave columns unchanged and report the refusal. A test
    // that wants other data assigns to columns itself.
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned int, unsigned int, const ZDataValue&, const ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned int, unsigned int, const ZDataValue&, const ZStringValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned int, unsigned int, const ZDataValue&, const ZDataValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned int, unsigned int, const ZDataValue&, const ZStringValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ClearDataRangeAtIndexForInput(unsigned int, unsigned int, unsigned int) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteDataRangeAtIndexForInput(unsigned int, unsigned int, unsigned int) override { return ZData::DataError::InvalidOperation; }
    // The refusal covers the whole batch; no entry of the list is looked at, so an empty list is
    // refused too.
    ZData::DataError::Enum DeleteData(const QList<ZData::ZInputBatchInfo>&) override { return ZData::DataError::InvalidOperation; }
    bool IsInputActivelyCollectingData(unsigned int) const override { return false; }
    bool IsInputActivelyReplayingData(unsigned int) const override { return false; }
    bool InputHasPreviewData(unsigned int) const override { return false; }
    bool InputHasTargetedPreviewData(unsigned int, const ZDataToken&) const override { return false; }
    // ValueNotFound, where most refusals here are InvalidOperation: it tells the caller that there
    // is no preview value, in line with InputHasPreviewData being false.
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned int, ZDataValue&) const override { return ZData::DataError::ValueNotFound; }
    ZData::DataError::Enum GetCurrentPreviewValue(unsigned int, ZStringValue&) const override { return ZData::DataError::ValueNotFound; }
    // The selection is passed by reference but comes back unchanged.
    void SetSelection(unsigned int, ZSelection&) override {}
    ZData::DataError::Enum ExcludeDataForInputs(const QList<ZData::ZInputBatchInfo>&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ExcludeSelectedDataForInputs(const QList<unsigned int>&) override { return ZData::DataError::InvalidOperation; }
    bool InputHasExcludedData(unsigned int) const override { return false; }
    bool AnyInputHasExcludedData() const override { return false; }
    bool HasExcludedDataInRangeForInput(unsigned int, unsigned int, unsigned int) const override { return false; }
    // False like the call before it, so the two are not opposites here: a range has neither
    // excluded nor non-excluded data. Code must not work out one answer from the other.
    bool HasNonExcludedDataInRangeForInput(unsigned int, unsigned int, unsigned int) const override { return false; }
    // Excluding is refused above, so there is never a step to take back; the other reversals
    // follow the same pattern.
    ZData::DataError::Enum ReverseLastExcludeSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum IncludeDataForInputs(const QList<ZData::ZInputBatchInfo>&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum IncludeAllDataForInputs(const QList<unsigned int>&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum IncludeAllData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastIncludeSelection() override { return ZData::DataError::InvalidOperation; }
    // The list is taken by value, and override only compiles while the parameter type matches the
    // interface exactly.
    ZData::DataError::Enum DeleteSelectedDataForInputs(QList<unsigned int>) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteExcludedDataForInputs(QList<unsigned int>) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastDeleteData() override { return ZData::DataError::InvalidOperation; }
    // This pair and the next two do keep their setting, unlike the setters of the template, so a
    // test can check that a value arrives or is carried from one bundle to another.
    void SetSlidingPreviewWindow(bool sliding) override { slidingPreviewWindow = sliding; }
    bool GetSlidingPreviewWindow() const override { return slidingPreviewWindow; }
    // Stored as given, without a range check: setting 7 reads back as 7.
    void SetAlignmentCompletionMode(int mode) override { alignmentCompletionMode = mode; }
    int GetAlignmentCompletionMode() const override { return alignmentCompletionMode; }
    void SetDataSetChoiceMode(int mode) override { dataSetChoiceMode = mode; }
    int GetDataSetChoiceMode() const override { return dataSetChoiceMode; }
    // clang-format on
    bool slidingPreviewWindow = false;
    // Public like the other two settings, so a test can preset or inspect it without going through
    // the interface.
    int alignmentCompletionMode = 0;
    int dataSetChoiceMode = 0;
};
