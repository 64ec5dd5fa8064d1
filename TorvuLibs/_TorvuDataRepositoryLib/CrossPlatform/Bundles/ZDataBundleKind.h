/*
 * Joins one bundle engine to whichever bundle interface is given as the template argument. Calls
 * come in through the interface's virtual functions and run in ZDataBundle, which holds the inputs
 * and nearly all the state; notifications go the other way, from the base's virtual hooks through
 * Raise to the interface's events. Most forwards pass their arguments straight on, but a few
 * rename, convert or reorder them, or test something first. Teardown has a fixed order: cleanup,
 * the deletion event, then removal of the inputs, with one flag keeping the first two from running
 * twice.
 */
#pragma once

#include "Bundles/IDataBundle.h"
#include "Bundles/ZDataBundle.h"
#include "Bundles/ZDataInput.h"

#include <type_traits>

// What every bundle kind shares: the bundle base does the work and the kind's
// interface (IDataBundle1D, IDataBundle2D, ...) answers the owner. Every
// interface operation goes to the base operation of the same name unless the
// kind overrides it; every base raise hook raises the interface's event with
// the interface as sender, only when somebody listens and, for the data, unit,
// formatter, adapter and statistics events, not while the base suppresses
// events (opening, connecting an input).
//
// A kind derives from ZDataBundleKind<itsInterface>, answers GetBundleType and
// overrides what it does differently. Its destructor, when it has members to
// release before the inputs go, calls BeginDestruction first; the inputs are
// removed here after it.
template <typename Interface>
class ZDataBundleKind : public ZDataBundle, public Interface
{
    // Checked when a kind is instantiated, so a wrong template argument stops with this message
    // instead of a long list of failed overrides. Interface must be a complete type at that point.
    // IDataBundle itself would also pass, since is_base_of holds for a class and itself.
    static_assert(std::is_base_of<ZData::IDataBundle, Interface>::value, "a bundle interface");

public:
    using Index = ZData::ZInputIndex;
    using Side = ZData::ErrorUncertaintyValue::Enum;
    using ZDataBundle::ConnectInputToData;

    // ZDataBundle is built before Interface because it comes first in the base list. While its
    // constructor runs, virtual calls do not reach the overrides below and the interface's events
    // do not exist yet, so nothing the base does there can be announced through this class.
    explicit ZDataBundleKind(ZData::IDataBundleOwner* owner) : ZDataBundle(owner) {}
    ~ZDataBundleKind() override
    {
        // Does nothing if the kind's destructor has already called it. For a kind that did not,
        // the announcement is made here, when the kind's own members are already destroyed and
        // virtual calls no longer reach its overrides.
        BeginDestruction();
        // This has to happen in this body. Hooks that the base calls during removal still land in
        // this class, and the interface's events are still alive. Once the body ends, Interface is
        // destroyed before ZDataBundle, and a hook called from the base's destructor would no
        // longer come here.
        _RemoveAllDataInputs();
    }

    // ---- the base's own interfaces ----
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    // The ZDataBundle:: prefix is essential, here and in the other forwards that keep the name. An
    // unqualified call would find this very override and recurse without end; the qualified one
    // also switches off virtual dispatch, so it runs the base's version even where a kind
    // overrides the function.
    unsigned int GetNumberOfInputs() const override { return ZDataBundle::GetNumberOfInputs(); }
    // The conversion to IDataBundle may change the address, since the interface is the second base
    // and sits at its own place in the object. The pointer must therefore not be compared or cast
    // by raw address with a ZDataBundle pointer to the same bundle.
    ZData::IDataBundle* GetDataBundleInterface() override { return this; }
    int GetGenericTokenMode() const override { return ZDataBundle::GetGenericTokenMode(); }
    bool IsAlignmentComplete() const override { return ZDataBundle::IsAlignmentComplete(); }
    bool AnyInputHasSelections() const override { return ZDataBundle::AnyInputHasSelections(); }
    // GetBurstMode, near the end of the public part, reads this same setting back under another
    // name.
    void SetFrameMode(ZData::FrameMode::Enum mode) override { ZDataBundle::SetFrameMode(mode); }

    void Save(QDomElement& element) override { ZDataBundle::Save(element); }
    void Open(QDomElement& element) override { ZDataBundle::Open(element); }

    // ---- bundle state ----
    bool IsEmpty() const override { return HasNoInputs(); }
    bool IsDiscreteData() const override { return ZDataBundle::IsDiscreteData(); }
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override { return ZDataBundle::GetAlignmentMode(); }
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override { ZDataBundle::SetAlignmentMode(mode); }
    // Part of the operations this class offers; only the tests call it today.
    int GetRealignmentMode() const override { return GetAlignedLengthMode(); }
    // What the interface calls the realignment mode is the base's aligned-length mode. The number
    // passes through as a plain int in both directions, and this layer does not check its range.
    void SetRealignmentMode(int mode) override { SetAlignedLengthMode(mode); }
    void SetGenericTokenMode(int mode) override { ZDataBundle::SetGenericTokenMode(mode); }
    bool ContainsMatch(const ZDataToken& token, ZData::MatchCriteria::Enum criteria) const override
    {
        return ZDataBundle::ContainsMatch(token, criteria);
    }
    // The function is const for the bundle, but the token is a non-const reference: the base can
    // change the caller's token. A caller that needs the token as it was has to copy it before the
    // call.
    bool SyncTokenUnit(ZDataToken& token) const override { return ZDataBundle::SyncTokenUnit(token); }
    void SetLockAllInputs(bool lock) override { ZDataBundle::SetLockAllInputs(lock); }
    // Asked of the inputs' locks and answered for the bundle as a whole. To learn about a single
    // input, use IsInputTrackingDataSets.
    bool IsTrackingLatestDataSet() const override { return AreAllInputsUnlocked(); }

    // ---- responses ----
    void RespondToNewDataSets(bool respond) override { ZDataBundle::RespondToNewDataSets(respond); }
    void RespondToManualSampling(bool respond) override { ZDataBundle::RespondToManualSampling(respond); }
    void RespondToNewCalibrationRunsOnly(bool respond) override
    {
        ZDataBundle::RespondToNewCalibrationRunsOnly(respond);
    }
    bool GetRespondToNewDataSets() const override { return ZDataBundle::GetRespondToNewDataSets(); }
    bool GetRespondToManualSampling() const override { return ZDataBundle::GetRespondToManualSampling(); }
    // Part of the operations this class offers; only the tests call it today.
    bool IsChangeFromReplayTransition() const override { return IsReplayingChange(); }
    bool GetPreviewAdaptersRemoved() const override { return IsPreviewKeptChange(); }
    void SetInformationOnly(bool informationOnly) override { ZDataBundle::SetInformationOnly(informationOnly); }
    bool IsInformationOnly() const override { return ZDataBundle::IsInformationOnly(); }
    // The preview settings have other names in the base: the window size is the preview size,
    // using preview data is the preview being enabled, and the adapter option is keeping previews
    // with a time input. Each setter here and its getter must go on naming the same base setting,
    // or a value written would not be the one read back.
    void SetPreviewWindowSize(unsigned int size) override { SetPreviewSize(size); }
    // Part of the operations this class offers; only the tests call it today.
    unsigned int GetPreviewWindowSize() const override { return GetPreviewSize(); }
    void SetUsePreviewData(bool use) override { SetPreviewEnabled(use); }
    // Part of the operations this class offers; only the tests call it today.
    bool GetUsePreviewData() const override { return GetPreviewEnabled(); }
    void SetPreviewAdapterOption(bool option) override { SetKeepPreviewsWithTimeInput(option); }
    // Part of the operations this class offers; only the tests call it today.
    bool GetPreviewAdapterOption() const override { return GetKeepPreviewsWithTimeInput(); }
    void SetDataAccessDuringReplay(bool access) override { ZDataBundle::SetDataAccessDuringReplay(access); }
    bool GetDataAccessDuringReplay() const override { return ZDataBundle::GetDataAccessDuringReplay(); }
    bool IsActivelyCollectingData() const override { return ZDataBundle::IsActivelyCollectingData(); }
    bool IsActivelyReplayingData() const override { return ZDataBundle::IsActivelyReplayingData(); }

    // ---- values ----
    ZData::DataError::Enum GetDataFromInput(Index input, unsigned int row, ZDataValue& value) const override
    {
        return ZDataBundle::GetDataFromInput(input, row, value);
    }
    // The type of the last argument chooses between the numeric and the text form. The returned
    // code, not the content of the output argument, tells whether the read worked.
    ZData::DataError::Enum GetDataFromInput(Index input, unsigned int row, ZStringValue& value) const override
    {
        return ZDataBundle::GetDataFromInput(input, row, value);
    }
    // There is no overall result here, so the caller has to look into codes to learn how the read
    // went. ReadCellsAndValuesFromInput differs in that it returns a code as well as filling the
    // vectors.
    void ReadCellsFromInput(Index input, unsigned int row, unsigned int count, QVector<ZData::DataError::Enum>& codes,
                            QVector<ZStringValue>& texts) const override
    {
        ZDataBundle::ReadCellsFromInput(input, row, count, codes, texts);
    }
    ZData::DataError::Enum ReadCellsAndValuesFromInput(Index input, unsigned int row, unsigned int count,
                                                       QVector<ZData::DataError::Enum>& codes,
                                                       QVector<ZStringValue>& texts,
                                                       QVector<ZDataValue>& values) const override
    {
        return ZDataBundle::ReadCellsAndValuesFromInput(input, row, count, codes, texts, values);
    }
    // Here count is a reference, unlike in the other block reads, so the base can change it. A
    // caller should read it again after the call and not assume that the number it asked for still
    // stands.
    ZData::DataError::Enum ReadDataBlocksFromInput(Index input, unsigned int row, unsigned int& count,
                                                   ZDataBlockSink& sink) const override
    {
        return ZDataBundle::ReadDataBlocksFromInput(input, row, count, sink);
    }
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(Index input, unsigned int row, unsigned int count,
                                                        QVector<ZDataValue>& values) const override
    {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, row, count, values);
    }
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(Index input, unsigned int row, unsigned int count,
                                                        QVector<ZStringValue>& values) const override
    {
        return ZDataBundle::GetDataRangeAtIndexFromInput(input, row, count, values);
    }
    unsigned int GetAlignedDataSize() const override { return ZDataBundle::GetAlignedDataSize(); }
    unsigned int GetDataSizeForInput(Index input) const override { return ZDataBundle::GetDataSizeForInput(input); }
    // The search has four outputs: value, text, row and exact. They are handed down by reference
    // as they are, and nothing here resets them, so on an error code they may still hold what the
    // caller put in.
    ZData::DataError::Enum FindClosestDataValueInInput(Index input, ZDataValue target, bool atOrAfter,
                                                       ZDataValue& value, ZStringValue& text, unsigned int& row,
                                                       bool& exact) const override
    {
        return ZDataBundle::FindClosestDataValueInInput(input, target, atOrAfter, value, text, row, exact);
    }

    // ---- inputs ----
    void BeginBatchAdd() override { ZDataBundle::BeginBatchAdd(); }
    // Closes what BeginBatchAdd opened. This layer keeps no count of open batches, so pairing the
    // two calls is up to the caller and the base.
    void EndBatchAdd(bool flag) override { ZDataBundle::EndBatchAdd(flag); }
    // The returned index is the handle that the per-input operations of this class take as their
    // first argument, so the caller has to keep it.
    Index AddDataInput(const ZDataToken& token) override { return ZDataBundle::AddDataInput(token); }
    void RemoveDataInput(Index input) override { ZDataBundle::RemoveDataInput(input); }
    // Declaring this name here would hide every base function called ConnectInputToData. The
    // using-declaration at the top of the class keeps the base's other overloads callable on a
    // kind, while one with this same parameter list is replaced by this override.
    ZData::DataError::Enum ConnectInputToData(Index input, const ZDataToken& token) override
    {
        return ZDataBundle::ConnectInputToData(input, token);
    }
    void DisconnectInputFromData(Index input) override { ZDataBundle::DisconnectInputFromData(input); }
    // The adapter goes to the base as a raw pointer. This layer neither keeps nor deletes it, so
    // any rule about who owns it is the base's.
    void AddAdapter(Index input, ZDataAdapter* adapter) override { ZDataBundle::AddAdapter(input, adapter); }
    bool ProcessAdapterToken(Index input, const ZAdapterToken& token) override
    {
        return ZDataBundle::ProcessAdapterToken(input, token);
    }
    bool QueryAdapterToken(Index input, ZData::DataAdapterType::Enum type, ZAdapterToken& token) const override
    {
        return ZDataBundle::QueryAdapterToken(input, type, token);
    }
    void ChangeInputMeasurementConnection(Index input, const ExperimentUID& sourceID) override
    {
        ZDataBundle::ChangeInputMeasurementConnection(input, sourceID);
    }
    void ChangeInputDataConnection(Index input, const ExperimentUID& dataSetID) override
    {
        ZDataBundle::ChangeInputDataConnection(input, dataSetID);
    }
    bool IsInputEmpty(Index input) const override { return ZDataBundle::IsInputEmpty(input); }
    bool IsInputDiscreteData(Index input) const override { return ZDataBundle::IsInputDiscreteData(input); }
    void LockInputDataSetTracking(Index input) override { ZDataBundle::LockInputDataSetTracking(input); }
    void UnlockInputDataSetTracking(Index input) override { ZDataBundle::UnlockInputDataSetTracking(input); }
    bool IsInputTrackingDataSets(Index input) const override { return ZDataBundle::IsInputTrackingDataSets(input); }
    // The base takes the mode as an int, so the enumerator is turned into its number: one with the
    // value 2 goes down as 2, and the getter below turns a 2 back into the same enumerator.
    // Renumbering the enumerators would therefore change what an int already held by the base
    // means.
    void SetLatestDataSetTrackingModeForInput(Index input, ZData::InputLatestDataSetTrackingMode::Enum mode) override
    {
        ZDataBundle::SetLatestDataSetTrackingModeForInput(input, int(mode));
    }
    ZData::InputLatestDataSetTrackingMode::Enum GetLatestDataSetTrackingModeForInput(Index input) const override
    {
        // C++ has no implicit conversion from int to an enumeration, so the cast is needed. It
        // does not check the number: an int that matches no enumerator would come out as an
        // unnamed value, and a switch over the modes would find no case for it.
        return ZData::InputLatestDataSetTrackingMode::Enum(ZDataBundle::GetLatestDataSetTrackingModeForInput(input));
    }
    void SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Enum mode) override
    {
        ZDataBundle::SetAllInputsTrackingModeForLatestDataSet(int(mode));
    }
    ZData::InputLatestDataSetTrackingMode::Enum GetAllInputsTrackingModeForLatestDataSet() const override
    {
        // Inputs can be given different modes one at a time, and how such a mixture is reported is
        // decided in the base. This layer only converts the resulting int.
        return ZData::InputLatestDataSetTrackingMode::Enum(ZDataBundle::GetAllInputsTrackingModeForLatestDataSet());
    }
    bool IsInputARunTrackedMeasurement(Index input) const override
    {
        return ZDataBundle::IsInputARunTrackedMeasurement(input);
    }
    bool IsInputConnectedToDataSource(Index input) const override
    {
        return ZDataBundle::IsInputConnectedToDataSource(input);
    }
    bool IsInputConnectedToData(Index input) const override { return ZDataBundle::IsInputConnectedToData(input); }
    bool IsInputDataEditable(Index input) const override { return ZDataBundle::IsInputDataEditable(input); }
    // The spelling of this name is part of the contract. With override in place, correcting it
    // here alone fails to compile, so interface, base and callers have to change together.
    bool IsInputDataSortedAsceding(Index input) const override
    {
        return ZDataBundle::IsInputDataSortedAsceding(input);
    }

    // ---- ranges, tokens, units, names ----
    ZData::DataError::Enum GetTypicalDataRangeForInput(Index input, ZDataValue& min, ZDataValue& max) override
    {
        return ZDataBundle::GetTypicalDataRangeForInput(input, min, max);
    }
    ZData::DataError::Enum GetDefaultDataRangeForInput(Index input, ZDataValue& min, ZDataValue& max) override
    {
        return ZDataBundle::GetDefaultDataRangeForInput(input, min, max);
    }
    // Besides the error code, isEmpty reports separately whether there was a range to give. Look
    // at both before using min and max. Like the two range queries above, this one is not const,
    // so it cannot be called through a const bundle.
    ZData::DataError::Enum GetDataRangeForInput(Index input, ZDataValue& min, ZDataValue& max,
                                                bool& isEmpty) override
    {
        return ZDataBundle::GetDataRangeForInput(input, min, max, isEmpty);
    }
    ZDataToken GetDataTokenForInput(Index input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    ZDataToken GetPersistableDataTokenForInput(Index input) const override
    {
        return ZDataBundle::GetPersistableDataTokenForInput(input);
    }
    ZDataToken GetDataTokenForInput(Index input, bool flag) const override
    {
        return ZDataBundle::GetDataTokenForInput(input, flag);
    }
    ZDataToken GetGeneralDataTokenForInput(Index input) const override
    {
        return ZDataBundle::GetGeneralDataTokenForInput(input);
    }
    void SetUnitForInput(Index input, ZData::UnitType::Enum unit) override
    {
        ZDataBundle::SetUnitForInput(input, unit);
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(Index input) const override
    {
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    // The second form of the unit query, for callers that want the name as well; it has to report
    // the same unit as the form above.
    ZData::UnitType::Enum GetCurrentUnitForInput(Index input, QString& unitName) const override
    {
        // Called only for its effect on unitName; anything it returns is dropped. The unit comes
        // from the one-argument form on the next line, so both public overloads take it from the
        // same base function and cannot disagree.
        ZDataBundle::GetCurrentUnitForInput(input, unitName);
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    QString GetQualifiedSourceNameForInput(Index input, ZData::NamingConventionID::Enum convention,
                                           ZData::NamingQualifierMask::Enum mask) const override
    {
        return ZDataBundle::GetQualifiedSourceNameForInput(input, convention, mask);
    }
    QString GetQualifiedCustomNameForInput(Index input, const QString& name,
                                           ZData::NamingQualifierMask::Enum mask) const override
    {
        return ZDataBundle::GetQualifiedCustomNameForInput(input, name, mask);
    }
    QString GetQualifiedUnitNameForInput(Index input, ZData::NamingQualifierMask::Enum mask) const override
    {
        return ZDataBundle::GetQualifiedUnitNameForInput(input, mask);
    }
    bool GetDataSymbolForInput(Index input, ZDataSymbol& symbol) const override
    {
        return ZDataBundle::GetDataSymbolForInput(input, symbol);
    }
    unsigned int GetSmoothingValueForInput(Index input) const override
    {
        // The cast changes the type and does not clamp, so it relies on the base delivering no
        // negative number. A 5 arrives as 5, while an int of -1 would arrive as 4294967295 with a
        // 32-bit unsigned.
        return unsigned(ZDataBundle::GetSmoothingValueForInput(input));
    }

    // ---- number formats and statistics ----
    void SetNumberFormatterForInput(Index input, const ZNumberFormatter& formatter) override
    {
        ZDataBundle::SetNumberFormatterForInput(input, formatter);
    }
    ZNumberFormatter GetCurrentNumberFormatterForInput(Index input) const override
    {
        return ZDataBundle::GetCurrentNumberFormatterForInput(input);
    }
    ZNumberFormatter GetDefaultNumberFormatterForInput(Index input) const override
    {
        return ZDataBundle::GetDefaultNumberFormatterForInput(input);
    }
    void SetDefaultNumberFormatterForInput(Index input) override
    {
        ZDataBundle::SetDefaultNumberFormatterForInput(input);
    }
    bool IsInputUsingDefaultFormatter(Index input) const override
    {
        return ZDataBundle::IsInputUsingDefaultFormatter(input);
    }
    ZStatisticsInfo GetStatistics(Index input) const override { return ZDataBundle::GetStatistics(input); }
    // False when the input has no statistics to compute them with.
    bool GetImmediateStats(Index input, QList<ZPhysicalQuantity>& statistics) override
    {
        ZDataInput* in = GetInput(input);
        // The order of the tests matters: an index without an input gives a null pointer, which
        // must be ruled out before GetStats is called on it. On this path the caller's list is
        // left exactly as it was, including any entries from an earlier call.
        if (!in || !in->GetStats())
            return false;
        ZDataBundle::GetImmediateStats(input, statistics);
        // True means that the input exists and has a statistics object. It does not promise that
        // the list has entries, because the base call's own outcome is not looked at.
        return true;
    }
    // Nothing is returned, so a caller that wants the figures has to listen to
    // StatisticsChangedEvent, which RaiseStatisticsChanged passes on, or ask GetStatistics. That
    // event goes through the gate and can be held back while the bundle is connecting.
    void RequestStatisticsEvent(Index input) const override { ZDataBundle::RequestStatisticsEvent(input); }
    void RecalculateStats(Index input) const override { ZDataBundle::RecalculateStats(input); }
    void DisableBundleStatistics() override { ZDataBundle::DisableBundleStatistics(); }
    void DoNotCalculateStats(Index input, bool doNot) override { ZDataBundle::DoNotCalculateStats(input, doNot); }
    bool InputIsSingleValueType(Index input) const override { return ZDataBundle::InputIsSingleValueType(input); }
    bool InputIsMeasurementType(Index input) const override { return ZDataBundle::InputIsMeasurementType(input); }

    // ---- offsets ----
    void OffsetInputData(Index input, double offset) override { ZDataBundle::OffsetInputData(input, offset); }
    void OffsetInputDataByDelta(Index input, double delta) override
    {
        ZDataBundle::OffsetInputDataByDelta(input, delta);
    }
    bool CanOffsetInputData(Index input) const override { return ZDataBundle::CanOffsetInputData(input); }
    double GetCurrentOffsetValueForInput(Index input) const override
    {
        return ZDataBundle::GetCurrentOffsetValueForInput(input);
    }

    // ---- sources ----
    bool IsInputConnectedToDateTime(Index input) const override
    {
        return ZDataBundle::IsInputConnectedToDateTime(input);
    }
    double GetDateTimeToRelativeTimeConversion(Index input) const override
    {
        return ZDataBundle::GetDateTimeToRelativeTimeConversion(input);
    }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(Index input) const override
    {
        return ZDataBundle::GetSourceTypeOfInput(input);
    }
    // This and the access functions after it hand out the base's raw pointer unchanged. Nothing
    // here prolongs the life of the object behind it, so do not keep the pointer beyond changes to
    // the input's connection.
    ZData::IDataMeasurement* GetSensorMeasurementAccess(Index input) const override
    {
        return ZDataBundle::GetSensorMeasurementAccess(input);
    }
    ZData::IDataMeasurement* GetCalculationMeasurementAccess(Index input) const override
    {
        return ZDataBundle::GetCalculationMeasurementAccess(input);
    }
    ZData::IDataMeasurement* GetUserEnteredDataMeasurementAccess(Index input) const override
    {
        return ZDataBundle::GetUserEnteredDataMeasurementAccess(input);
    }
    ZData::IDataMeasurement* GetDataMeasurementAccess(Index input) const override
    {
        return ZDataBundle::GetDataMeasurementAccess(input);
    }
    ZData::ISingleValueDataSource* GetSingleValueAccess(Index input) const override
    {
        return ZDataBundle::GetSingleValueAccess(input);
    }
    ZData::IDataSource* GetDataSourceAccess(Index input) const override
    {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    ZData::IDataInfo* GetInputDataInfo(Index input) const override { return ZDataBundle::GetInputDataInfo(input); }
    void SaveInputContext(Index input, QDomElement& element) override
    {
        ZDataBundle::SaveInputContext(input, element);
    }
    void RestoreInputContext(Index input, QDomElement& element) override
    {
        ZDataBundle::RestoreInputContext(input, element);
    }

    // ---- error uncertainty ----
    void InitializeUncertainty(Index input) override { ZDataBundle::InitializeUncertainty(input); }
    double GetErrorUncertaintyValueAtIndexFromInput(Index input, unsigned int row, Side side) const override
    {
        return ZDataBundle::GetErrorUncertaintyValueAtIndexFromInput(input, row, side);
    }
    double GetDefaultErrorUncertainty(Index input, ZData::ErrorUncertaintyType::Enum type, Side side) const override
    {
        return ZDataBundle::GetDefaultErrorUncertainty(input, type, side);
    }
    double GetErrorUncertainty(Index input, Side side) const override
    {
        return ZDataBundle::GetErrorUncertainty(input, side);
    }
    void SetErrorUncertainty(Index input, Side side, double value) override
    {
        ZDataBundle::SetErrorUncertainty(input, side, value);
    }
    ZDataToken GetErrorUncertaintyDataToken(Index input, Side side) const override
    {
        return ZDataBundle::GetErrorUncertaintyDataToken(input, side);
    }
    void SetErrorUncertaintyDataToken(Index input, Side side, ZDataToken token) override
    {
        ZDataBundle::SetErrorUncertaintyDataToken(input, side, token);
    }
    ZDataToken GetDefaultErrorUncertaintyDataToken(Index input, Side side) const override
    {
        return ZDataBundle::GetDefaultErrorUncertaintyDataToken(input, side);
    }
    ZData::ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType(Index input) const override
    {
        return ZDataBundle::GetDefaultErrorUncertaintyType(input);
    }
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType(Index input) const override
    {
        return ZDataBundle::GetErrorUncertaintyType(input);
    }
    void SetErrorUncertaintyType(Index input, ZData::ErrorUncertaintyType::Enum type) override
    {
        ZDataBundle::SetErrorUncertaintyType(input, type);
    }
    ZNumberFormatter GetNumberFormatterForInputError(Index input) const override
    {
        return ZDataBundle::GetNumberFormatterForInputError(input);
    }
    // The formatter can be read for one side of the error, but the setter below takes no side and
    // applies to the input's error as a whole.
    ZNumberFormatter GetNumberFormatterForInputError(Index input, Side side) const override
    {
        return ZDataBundle::GetNumberFormatterForInputError(input, side);
    }
    // The formatter is taken by value because the interface declares it so. Changing it to a const
    // reference here alone would make a different function, and override would reject it.
    void SetNumberFormatterForInputError(Index input, ZNumberFormatter formatter) override
    {
        ZDataBundle::SetNumberFormatterForInputError(input, formatter);
    }
    void SetErrorVisibility(Index input, bool visible) override { ZDataBundle::SetErrorVisibility(input, visible); }
    bool GetErrorVisibility(Index input) const override { return ZDataBundle::GetErrorVisibility(input); }

    // ---- alignment ----
    void PauseAlignment() override { ZDataBundle::PauseAlignment(); }
    void ResumeAlignment(bool realign) override { ZDataBundle::ResumeAlignment(realign); }
    // The answer comes back through largest and sum. The limit given here should be the one later
    // passed to CompleteAlignment, or the two calls speak of different amounts of work.
    void GetCompleteAlignmentInfo(unsigned int limit, unsigned int& largest, unsigned int& sum) override
    {
        ZDataBundle::GetCompleteAlignmentInfo(limit, largest, sum);
    }
    void CompleteAlignment(unsigned int limit, bool reportProgress) override
    {
        ZDataBundle::CompleteAlignment(limit, reportProgress);
    }
    unsigned int GetLastAlignedIndex() const override { return ZDataBundle::GetLastAlignedIndex(); }
    // The second argument is the colour code of the bundle's item.
    void ShowBundleDiagram(IDiagramScene* scene, Index colour) const override
    {
        ZDataBundle::ShowBundleDiagram(scene, colour);
    }
    // The two lists belong together by position, the first colour going with the first bundle.
    // Their lengths are not compared here, so the caller has to supply lists that match.
    void ShowBundlesDiagram(IDiagramScene* scene, const QList<ZData::IDataBundle*>& bundles,
                            const QList<unsigned int>& colours) const override
    {
        ZDataBundle::ShowBundlesDiagram(scene, bundles, colours);
    }

    // ---- selections and frames ----
    void SetSelectionScopeID(const ExperimentUID& scopeID) override { ZDataBundle::SetSelectionScopeID(scopeID); }
    bool IsSelectionInList(ZSelection selection) override { return ZDataBundle::IsSelectionInList(selection); }
    // Three overloads mark a selection: by first and last row, by two data values, or with the
    // input alone and no range.
    ZSelection AddSelection(Index input, unsigned int first, unsigned int last) override
    {
        return ZDataBundle::AddSelection(input, first, last);
    }
    // Since from and to are non-const references, the caller needs real variables for them, and
    // the base can alter both. Do not rely on their old contents after the call.
    ZSelection AddSelection(Index input, ZDataValue& from, ZDataValue& to) override
    {
        return ZDataBundle::AddSelection(input, from, to);
    }
    ZSelection AddSelection(Index input) override { return ZDataBundle::AddSelection(input); }
    void UpdateSelection(Index input, ZSelection& selection, bool notify) override
    {
        ZDataBundle::UpdateSelection(input, selection, notify);
    }
    void DeleteSelection(Index input, const ExperimentUID& selectionID) override
    {
        ZDataBundle::DeleteSelection(input, selectionID);
    }
    unsigned int GetNumberOfSelections(Index input) const override
    {
        return ZDataBundle::GetNumberOfSelections(input);
    }
    ZSelectionList GetSelectionList(Index input) const override { return ZDataBundle::GetSelectionList(input); }
    bool IsDataManuallySelected(Index input, unsigned int row) const override
    {
        // The arguments change places here: the interface takes the input first, the base the row
        // first. Asking about input 1, row 40 calls the base with 40, 1. Both are index-like
        // numbers, so the compiler may well accept the wrong order, and the answer would then be
        // about another cell.
        return ZDataBundle::IsDataManuallySelected(row, input);
    }
    bool IsInputUsingSelections(Index input) const override { return ZDataBundle::IsInputUsingSelections(input); }
    ExperimentUID GetSelectionScopeID() const override { return ZDataBundle::GetSelectionScopeID(); }
    bool IsDataWithinSameSelectionSegment(ZDataToken token, const ExperimentUID& selectionID, unsigned int current,
                                          unsigned int previous) const override
    {
        return ZDataBundle::IsDataWithinSameSelectionSegment(token, selectionID, current, previous);
    }
    // This switches the use of a scope on or off and is separate from SetSelectionScopeID, which
    // says which scope is meant. Calling one does not call the other here.
    void SetUseSelectionScope(bool use) override { SetScopeSelectionFlag(use); }
    // Part of the operations this class offers; only the tests call it today.
    bool GetUseSelectionScope() const override { return GetScopeSelectionFlag(); }
    void AddSelectionAdapterForInputs() override { ZDataBundle::AddSelectionAdapterForInputs(); }
    // Burst mode and frame mode are one setting under two names; this returns what the base holds
    // for SetFrameMode.
    ZData::FrameMode::Enum GetBurstMode() const override { return GetFrameMode(); }

protected:
    // The first steps of destruction, once: the base lets go of its tasks and
    // timers, then those still subscribed learn that the bundle goes.
    void BeginDestruction()
    {
        // Two destructors may come through here for one object, the kind's and then this class's.
        // The second call ends at this test, so the cleanup is not repeated and subscribers hear
        // of the deletion once.
        if (mDeletionAnnounced)
            return;
        // Set before the work and not after it, so that a nested call made during the cleanup or
        // from a subscriber returns at once.
        mDeletionAnnounced = true;
        _InitialDestructorCleanup();
        // Raised directly and not through Raise, so the suppression gate does not apply: a bundle
        // destroyed in the middle of connecting still tells its subscribers, who would otherwise
        // keep a pointer to a dead object. The this-> prefix is needed because the event belongs
        // to a base that depends on the template parameter.
        if (this->DataBundleDeletedEvent.HasDelegates()) {
            // The arguments live on the stack and end with this block, so a subscriber must not
            // keep a reference to them.
            ZData::ZDataBundleDeletedEventArgs args(this);
            // Subscribers get a bundle that is being destroyed. If the kind's destructor made the
            // call, the kind's overrides can still be reached; if it came from this class's
            // destructor, they cannot, and a function that only the kind implements must not be
            // called. Drop any stored pointer to the bundle here and do not delete it again.
            this->DataBundleDeletedEvent.Raise(*this, args);
        }
    }

    // Whether the base holds its events back (opening a saved bundle, connecting an input).
    bool EventsSuppressed() const { return mConnecting; }

    // Args is deduced from the event and from the argument object, and both must give exactly the
    // same type. Pairing an event with the wrong kind of arguments therefore fails to compile,
    // even if one type derives from the other.
    template <typename Args>
    void Raise(ZEvent<ZData::IDataBundle&, Args&>& event, Args& args)
    {
        // The gate is read at the moment of each raise, so what counts is whether the base is
        // connecting right now, not whether it was when the change began.
        this->RaiseGated(event, args, EventsSuppressed());
    }

    // ---- the base's raise hooks ----
    void RaiseBundleDataChangedEvent(ZData::ZBundleDataChangedEventArgs& args) override
    {
        // The event name is looked up in Interface only when the template is instantiated. An
        // interface without this event, or with another argument type for it, therefore fails to
        // compile when a kind is built on it, not when this header is parsed.
        Raise(this->BundleDataChangedEvent, args);
    }
    // Progress reports pass the same gate as the other events, so a progress display must not
    // count on seeing each step while the bundle is connecting.
    void RaiseAlignmentProgressChangedEvent(ZData::ZProgressEventArgs& args) override
    {
        Raise(this->AlignmentProgressChangedEvent, args);
    }
    // The input that the base passes is left unnamed and dropped, because subscribers get the
    // bundle as the sender. Whatever they need to know about the input has to be in args. The same
    // goes for the default unit below.
    void RaiseBaseUnitChangedEvent(ZDataInput&, ZData::ZInputUnitChangedEventArgs& args) override
    {
        Raise(this->BaseUnitChangedEvent, args);
    }
    void RaiseDefaultUnitChangedEvent(ZDataInput&, ZData::ZInputUnitChangedEventArgs& args) override
    {
        Raise(this->DefaultUnitChangedEvent, args);
    }
    // Five hooks here share ZInputDataSetChangedEventArgs: tracked, recovered, connected,
    // disconnected and changed. The compiler cannot tell their events apart, so when adding or
    // copying a hook, check by eye that its event name matches.
    void RaiseInputTrackedNewDataSetEvent(ZData::ZInputDataSetChangedEventArgs& args) override
    {
        Raise(this->InputTrackedNewDataSetEvent, args);
    }
    void RaiseInputDataSetDeletedEvent(ZData::ZInputDataSetDeletedEventArgs& args) override
    {
        Raise(this->InputDataSetDeletedEvent, args);
    }
    void RaiseInputDataSetRecoveredEvent(ZData::ZInputDataSetChangedEventArgs& args) override
    {
        Raise(this->InputDataSetRecoveredEvent, args);
    }
    // The connected, disconnected, recovered and changed hooks for data sources also share one
    // argument type, so a mix-up among those four would compile as well.
    void RaiseInputConnectedToDataSourceEvent(ZData::ZInputDataSourceChangedEventArgs& args) override
    {
        Raise(this->InputConnectedToDataSourceEvent, args);
    }
    void RaiseInputDisconnectedFromDataSourceEvent(ZData::ZInputDataSourceChangedEventArgs& args) override
    {
        Raise(this->InputDisconnectedFromDataSourceEvent, args);
    }
    void RaiseInputConnectedToDataSetEvent(ZData::ZInputDataSetChangedEventArgs& args) override
    {
        Raise(this->InputConnectedToDataSetEvent, args);
    }
    void RaiseInputDisconnectedFromDataSetEvent(ZData::ZInputDataSetChangedEventArgs& args) override
    {
        Raise(this->InputDisconnectedFromDataSetEvent, args);
    }
    void RaiseInputDataSourceDeletedEvent(ZData::ZInputDataSourceDeletedEventArgs& args) override
    {
        Raise(this->InputDataSourceDeletedEvent, args);
    }
    void RaiseInputDataSourceRecoveredEvent(ZData::ZInputDataSourceChangedEventArgs& args) override
    {
        Raise(this->InputDataSourceRecoveredEvent, args);
    }
    // This one comes with its own argument type, apart from the changed event below. The arguments
    // are passed by non-const reference down to the subscribers, so what a subscriber writes into
    // them can be seen by the base when the raise returns.
    void RaiseInputDataSourceChangingEvent(ZData::ZInputDataSourceTypeChangingEventArgs& args) override
    {
        Raise(this->InputDataSourceChangingEvent, args);
    }
    void RaiseInputDataSourceChangedEvent(ZData::ZInputDataSourceChangedEventArgs& args) override
    {
        Raise(this->InputDataSourceChangedEvent, args);
    }
    void RaiseInputDataSourceReplacedEvent(ZData::ZInputDataSourceReplacedEventArgs& args) override
    {
        Raise(this->InputDataSourceReplacedEvent, args);
    }
    void RaiseInputDataSetChangedEvent(ZData::ZInputDataSetChangedEventArgs& args) override
    {
        Raise(this->InputDataSetChangedEvent, args);
    }
    // The name lacks the Event ending of the other hooks and has to stay so, since it must match
    // the base's virtual function.
    void RaiseStatisticsChanged(ZData::ZDataStatsEventArgs& args) override
    {
        Raise(this->StatisticsChangedEvent, args);
    }
    void RaiseInputNumberFormatterChangedEvent(ZData::ZInputNumberFormatterChangedEventArgs& args) override
    {
        Raise(this->InputNumberFormatterChangedEvent, args);
    }
    void RaiseInputAdapterChangedEvent(ZData::ZInputAdapterChangedEventArgs& args) override
    {
        Raise(this->InputAdapterChangedEvent, args);
    }
    void RaiseErrorOptionsChangedEvent(ZData::ZErrorOptionsChangedEventArgs& args) override
    {
        Raise(this->ErrorOptionsChangedEvent, args);
    }
    // Added, activated, deactivated and deleted selections share one argument type, and only the
    // event raised tells them apart. An update has a type of its own.
    void RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs& args) override
    {
        Raise(this->SelectionAddedEvent, args);
    }
    void RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs& args) override
    {
        Raise(this->SelectionUpdatedEvent, args);
    }
    void RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs& args) override
    {
        Raise(this->SelectionActivatedEvent, args);
    }
    void RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs& args) override
    {
        Raise(this->SelectionDeactivatedEvent, args);
    }
    void RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs& args) override
    {
        Raise(this->SelectionDeletedEvent, args);
    }
    void RaiseInterpolationCompletedEvent(ZData::ZInterpolatedValuesResultArgs& args) override
    {
        Raise(this->InterpolationCompletedEvent, args);
    }

private:
    // Kept at this level so that the kind's destructor and this class's see the same flag, and
    // private so that a kind cannot reset it. It goes from false to true once in the life of a
    // bundle and never back.
    bool mDeletionAnnounced = false;
};
