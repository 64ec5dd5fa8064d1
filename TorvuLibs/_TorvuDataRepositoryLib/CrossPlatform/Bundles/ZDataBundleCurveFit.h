#pragma once

#include "Bundles/IDataBundleCurveFit.h"
#include "Bundles/ZDataBundleKind.h"

class ZCurveFit;

// A curve fitted to the points of an x/y bundle, drawn like x/y data: the
// bundle has no inputs of its own and passes the fit operations to its fit
// engine, which fits on a worker and reports back on the bundle's thread.
// The getters read the engine's results under the engine's lock.
class ZDataBundleCurveFit : public ZDataBundleKind<ZData::IDataBundleCurveFit>
{
public:
    explicit ZDataBundleCurveFit(ZData::IDataBundleOwner* owner);
    ~ZDataBundleCurveFit() override;

    // ---- ZData::IDataBundleCurveFit ----
    void SetInputBundle(ZData::IDataBundle2D* bundle) override;
    // Part of the operations this class offers; only the tests call it today.
    QString GetIndependentSymbolName() const override;
    void SetFunction(ZData::IDataCurveFitFunction* function) override;
    void SetParams(const QVector<ZData::CurveFit::Params>& params) override;
    void SetResultsFromOpen(const QVector<ZData::CurveFit::Params>& params, ZData::CurveFit::Error error) override;
    QVector<ZData::CurveFit::Params> GetParams() const override;
    bool GetIgnorePreviewData() const override;
    void SetIgnorePreviewData(bool ignore) override;
    void SetMaxIterations(unsigned int iterations) override;
    unsigned int GetMaxIterations() const override;
    ZData::CurveFit::Error GetLastError() const override;
    double GetMeanSquaredError() const override;
    double GetLinearCorrelationCoefficient() const override;
    unsigned int GetFunctionParameterCount() const override;
    ZData::CurveFit::Func GetFunctionType() const override;
    ExperimentUID GetInputBundleID() const override;
    double GetInputDateTimeToRelativeTimeConversion(ZData::ZInputIndex input) const override;
    void CancelFit() override;
    bool IsFitting() const override;
    void EvaluateFit() override;
    void CurveFitFinished() override;
    void UpdateProgress(unsigned int progress) override;

    // ---- the bundle faces: a curve has no rows, inputs or selections ----
    int GetBundleType() const override { return 4; }
    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& y) const override;
    bool IsDiscreteData() const override { return false; }
    bool IsActivelyCollectingData() const override { return false; }
    bool IsActivelyReplayingData() const override { return false; }
    bool AnyInputHasSelections() const override { return false; }
    unsigned int GetNumberOfSelections(Index) const override { return 0; }
    ZData::FrameMode::Enum GetBurstMode() const override { return ZData::FrameMode::Off; }
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override { return ZData::ZAlignmentMode::Undefined; }
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum) override {}
    ZData::InputLatestDataSetTrackingMode::Enum GetLatestDataSetTrackingModeForInput(Index) const override
    {
        return ZData::InputLatestDataSetTrackingMode::Locked;
    }
    bool IsInputTrackingDataSets(Index) const override { return false; }
    bool IsInputConnectedToDataSource(Index) const override { return false; }
    bool IsInputConnectedToData(Index) const override { return false; }
    ZData::InputLatestDataSetTrackingMode::Enum GetAllInputsTrackingModeForLatestDataSet() const override
    {
        return ZData::InputLatestDataSetTrackingMode::Locked;
    }
    void DisconnectInputFromData(Index) override {}
    void ChangeInputDataConnection(Index, const ExperimentUID&) override {}
    void LockInputDataSetTracking(Index) override {}
    void UnlockInputDataSetTracking(Index) override {}
    void SetLatestDataSetTrackingModeForInput(Index, ZData::InputLatestDataSetTrackingMode::Enum) override {}
    void SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Enum) override {}
    void SetUnitForInput(Index, ZData::UnitType::Enum) override {}
    void BeginBatchAdd() override {}
    void EndBatchAdd(bool) override {}
    // Used by the tests; nothing in the core calls it.
    Index AddDataInput(const ZDataToken&) override { return 0xFFFFFFFFu; }
    void RemoveDataInput(Index) override {}
    ZData::DataError::Enum ConnectInputToData(Index, const ZDataToken&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    void ChangeInputMeasurementConnection(Index, const ExperimentUID&) override {}
    bool GetImmediateStats(Index, QList<ZPhysicalQuantity>&) override { return false; }
    void SetSelectionScopeID(const ExperimentUID&) override {}
    void UpdateSelection(Index, ZSelection&, bool) override {}
    void DeleteSelection(Index, const ExperimentUID&) override {}
    void SetFrameMode(ZData::FrameMode::Enum) override {}
    ZData::DataError::Enum GetDataRangeForInput(Index, ZDataValue&, ZDataValue&, bool&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Part of the operations this class offers; only the tests call it today.
    bool BundleHasRegularInterval() const override { return false; }
    double GetBundleRegularInterval() const override { return 0.0; }
    unsigned int GetAlignedNonPreviewDataSize() const override { return 0; }
    // Part of the operations this class offers; only the tests call it today.
    bool CanDeleteData() const override { return false; }
    bool CanExcludeData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    // Part of the operations this class offers; only the tests call it today.
    bool CurrentSelectionHasExcludedData() const override { return false; }
    bool CurrentSelectionHasNonExcludedData() const override { return false; }
    void SetRecordingStartOption(int) override {}
    // The setting is never set on this kind.
    // Part of the operations this class offers; only the tests call it today.
    int GetRecordingStartOption() const override { return 0; }
    ZData::DataError::Enum SetDataAtIndexForInput(ZData::ZInputIndex input, unsigned int index,
                                                  const ZDataValue& independent, const ZDataValue& value) override
    {
        return ZDataBundle::SetDataAtIndexForInput(input, index, independent, value);
    }
    ZData::DataError::Enum SetDataAtIndexForInput(ZData::ZInputIndex input, unsigned int index,
                                                  const ZDataValue& independent, const ZStringValue& value) override
    {
        return ZDataBundle::SetDataAtIndexForInput(input, index, independent, value);
    }
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue&,
                                             ZData::ZInputIndex) override
    {
    }
    // Offered with the bundle's interface; nothing here asks for it yet.
    void CancelInterpolatedValuesRequest() override {}
    void StartFindNearestDataPoint(double, double, double, double, bool) override {}
    // Part of the operations this class offers; only the tests call it today.
    void StopFindNearestDataPoint() override {}
    void AddSelections(ZData::ZInputIndex, ZDataValue&, ZDataValue&, ZSelection&, ZData::ZInputIndex, ZDataValue&,
                       ZDataValue&, ZSelection&) override
    {
    }
    void AddSelections(ZSelection&, ZSelection&) override {}
    void UpdateSelections(ZData::ZInputIndex, ZSelection&, ZData::ZInputIndex, ZSelection&, bool) override {}
    void SelectionActivationChanged(ZSelection&) override {}
    void DeleteSelections(const ExperimentUID&, const ExperimentUID&) override {}
    // Part of the operations this class offers; only the tests call it today.
    void CreateAndConnectToPredictionDataSets() override {}
    void ReverseLastPredictionDataSetsDelete() override {}
    ZData::ZInputIndex ConnectToNaturalIndependent() override { return 0xFFFFFFFFu; }
    ZData::DataError::Enum GetDataPoint(unsigned int, ZDataValue&, ZDataValue&) const override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum GetDataPoint(unsigned int, ZStringValue&, ZStringValue&) const override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned int, unsigned int&, QVector<ZDataValue>&,
                                                    QVector<ZDataValue>&) const override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue&, ZDataValue&) const override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum SnapshotData(ExperimentUID&, unsigned int, const QString&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum ExcludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastExcludeSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum IncludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum IncludeAllData() override { return ZData::DataError::InvalidOperation; }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum ReverseLastIncludeSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteSelectedData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteExcludedData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastDeleteData() override { return ZData::DataError::InvalidOperation; }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum AppendPredictionData(QVector<ZDataValue>&, QVector<ZDataValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum AppendPredictionData(const ZDataValue&, const ZDataValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum ReverseLastPredictionDataAppend() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteCurrentPredictionDataSets() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue&, ZDataValue&) const override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZSelection AddSelection(Index, unsigned int, unsigned int) override { return ZSelection::EMPTY_SELECTION; }
    ZSelection AddSelection(Index, ZDataValue&, ZDataValue&) override { return ZSelection::EMPTY_SELECTION; }
    ZSelection AddSelection(Index) override { return ZSelection::EMPTY_SELECTION; }
    ZSelectionList GetSelectionList(Index) const override { return ZSelectionList(); }
    ZStatisticsInfo GetStatistics(Index) const override { return ZStatisticsInfo(); }

protected:
    // Only the data-changed raise reaches the owner; the curve raises nothing else.
    void RaiseAlignmentProgressChangedEvent(ZData::ZProgressEventArgs&) override {}
    void RaiseBaseUnitChangedEvent(ZDataInput&, ZData::ZInputUnitChangedEventArgs&) override {}
    void RaiseDefaultUnitChangedEvent(ZDataInput&, ZData::ZInputUnitChangedEventArgs&) override {}
    void RaiseInputTrackedNewDataSetEvent(ZData::ZInputDataSetChangedEventArgs&) override {}
    void RaiseInputDataSetDeletedEvent(ZData::ZInputDataSetDeletedEventArgs&) override {}
    void RaiseInputDataSetRecoveredEvent(ZData::ZInputDataSetChangedEventArgs&) override {}
    void RaiseInputConnectedToDataSourceEvent(ZData::ZInputDataSourceChangedEventArgs&) override {}
    void RaiseInputDisconnectedFromDataSourceEvent(ZData::ZInputDataSourceChangedEventArgs&) override {}
    void RaiseInputConnectedToDataSetEvent(ZData::ZInputDataSetChangedEventArgs&) override {}
    void RaiseInputDisconnectedFromDataSetEvent(ZData::ZInputDataSetChangedEventArgs&) override {}
    void RaiseInputDataSourceDeletedEvent(ZData::ZInputDataSourceDeletedEventArgs&) override {}
    void RaiseInputDataSourceRecoveredEvent(ZData::ZInputDataSourceChangedEventArgs&) override {}
    void RaiseInputDataSourceChangingEvent(ZData::ZInputDataSourceTypeChangingEventArgs&) override {}
    void RaiseInputDataSourceChangedEvent(ZData::ZInputDataSourceChangedEventArgs&) override {}
    void RaiseInputDataSourceReplacedEvent(ZData::ZInputDataSourceReplacedEventArgs&) override {}
    void RaiseInputDataSetChangedEvent(ZData::ZInputDataSetChangedEventArgs&) override {}
    void RaiseStatisticsChanged(ZData::ZDataStatsEventArgs&) override {}
    void RaiseInputNumberFormatterChangedEvent(ZData::ZInputNumberFormatterChangedEventArgs&) override {}
    void RaiseInputAdapterChangedEvent(ZData::ZInputAdapterChangedEventArgs&) override {}
    void RaiseErrorOptionsChangedEvent(ZData::ZErrorOptionsChangedEventArgs&) override {}
    void RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs&) override {}
    void RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseInterpolationCompletedEvent(ZData::ZInterpolatedValuesResultArgs&) override {}

private:
    ZCurveFit* mCurveFit = nullptr;
};
