#pragma once

#include "Bundles/IDataBundleFFT.h"
#include "Bundles/IDataBundleOwner.h"
#include "Bundles/ZDataBundleKind.h"

#include <QList>

class ZDataInput;
class ZNearestDataPoint;

// The amplitude spectrum of one measurement. A private x/y bundle over the
// repository's time and the measurement is the source; whenever it reports
// rows, a window of its y values is transformed and the spectrum written into
// this bundle's two buffered inputs (0 frequency, 1 amplitude). The sample
// size N is a power of two between the two limits; the sample buffer holds
// the largest transform and is reused. Everything runs on the thread that
// delivers the source's events.
class ZDataBundleFFT : public ZDataBundleKind<ZData::IDataBundleFFT>, public ZData::IDataBundleOwner
{
public:
    static constexpr unsigned int kMinimumSampleSize = 16;
    static constexpr unsigned int kLargestSampleSize = 8192;
    static constexpr unsigned int kSampleBufferSize = 2 * kLargestSampleSize;
    static constexpr double kTargetBinCount = 220.0;

    explicit ZDataBundleFFT(ZData::IDataBundleOwner* owner);
    ~ZDataBundleFFT() override;

    // ---- sample-size rules, without side effects ----
    // The largest power of two not above value, kept within [low, high] (both powers of two).
    static unsigned int PowerOfTwoWithin(unsigned long long value, unsigned int low, unsigned int high);
    // The N that SetBinCount chooses for count; false when it keeps N.
    static bool SampleSizeForBinCount(unsigned int count, unsigned int min, unsigned int max, unsigned int& n);
    // The N that puts the target bin count across the range: d is the wanted
    // size, n0 the size on entry. unchanged tells that nothing but the stored
    // range moves (n0 equal to d without force).
    static unsigned int SampleSizeForRange(unsigned int n0, unsigned int d, unsigned int min, unsigned int max,
                                           bool force, bool& unchanged);

    // ---- ZData::IDataBundleFFT ----
    void SetFFTNormalization(bool normalize) override;
    // Part of the operations this class offers; only the tests call it today.
    void IncreaseSampleSize() override;
    void DecreaseSampleSize() override;
    quint32 GetFFTIdealSampleRequired() const override { return mFFTIdealSampleRequired; }
    bool GetFFTNormalization() const override { return mNormalization; }
    quint32 GetFFTLastBuffPos() const override { return mFFTLastBuffPos; }
    void SetBinSizeBasedOnXAxis(double xMin, double xMax, ZDataValue samplingFrequency, bool force) override;
    // Part of the operations this class offers; only the tests call it today.
    quint32 GetFFTBuffPosSize() const override { return mFFTBuffPosSize; }
    bool IsFFTRefillPending() const override { return mRefillPending; }
    quint32 GetFFTCurrentSampleRequired() const override { return mFFTCurrentSampleRequired; }
    void CycleFFTUpdateMode() override { mFFTUpdateMode = mFFTUpdateMode >= 3 ? 0 : mFFTUpdateMode + 1; }
    bool GetFFTAuxiliaryFlag() const override { return false; }
    quint32 GetFFTUpdateMode() const override { return mFFTUpdateMode; }
    quint32 ResetBufferCounters() override;
    void CalculateFFTWithExistingData() override;
    ZData::DataError::Enum GetDataAtFrequency(double frequency, ZDataValue& x, ZDataValue& y) const override;
    // Part of the operations this class offers; only the tests call it today.
    void SetMaxPossibleNumberOfSamples(int maximum) override;
    bool SetBinCount(unsigned int count) override;
    ZData::IDataBundle2D* GetSourceBundle() const override { return mSourceBundle; }

    // ---- ZData::IDataBundleOwner, as owner of the source ----
    // Part of the operations this class offers; only the tests call it today.
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZDataBundleFFT"); }
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return true; }

    // ---- what the spectrum answers itself ----
    int GetBundleType() const override { return 3; }
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    unsigned int GetAlignedDataSize() const override { return GetMaxDataSizeOfAllInputs(false); }
    unsigned int GetAlignedNonPreviewDataSize() const override { return GetMaxDataSizeOfAllInputs(true); }
    ZData::DataError::Enum GetDataPoint(unsigned int index, ZDataValue& x, ZDataValue& y) const override;
    ZData::DataError::Enum GetDataPoint(unsigned int index, ZStringValue& x, ZStringValue& y) const override;
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned int start, unsigned int& count, QVector<ZDataValue>& xs,
                                                    QVector<ZDataValue>& ys) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) const override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue& x, ZDataValue& y) const override
    {
        return GetDataPoint(GetAlignedDataSize() - 1, x, y);
    }
    // Part of the operations this class offers; only the tests call it today.
    bool BundleHasRegularInterval() const override { return true; }
    double GetBundleRegularInterval() const override { return mFrequencyStep / mFrequencyScale; }
    ZData::DataError::Enum GetDataRangeForInput(Index input, ZDataValue& min, ZDataValue& max,
                                                bool& isDefault) override;
    void SetUnitForInput(Index input, ZData::UnitType::Enum unit) override;
    ZData::UnitType::Enum GetCurrentUnitForInput(Index input) const override;
    ZData::UnitType::Enum GetCurrentUnitForInput(Index input, QString& unitName) const override;
    ZData::DataSourceType::Enum GetSourceTypeOfInput(Index input) const override;
    ZStatisticsInfo GetStatistics(Index input) const override;
    ZData::DataError::Enum ConnectInputToData(Index input, const ZDataToken& token) override;
    void ChangeInputMeasurementConnection(Index input, const ExperimentUID& sourceID) override;
    ZData::IDataMeasurement* GetSensorMeasurementAccess(Index input) const override;
    void StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold) override;
    // Part of the operations this class offers; only the tests call it today.
    void StopFindNearestDataPoint() override;
    ZData::DataError::Enum SnapshotData(ExperimentUID& id, unsigned int index, const QString& name) override;
    bool IsInputUsingSelections(Index input) const override;

    // ---- the rest of the x/y face: nothing, false or 10 ----
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue&,
                                             ZData::ZInputIndex) override
    {
    }
    // Offered with the bundle's interface; nothing here asks for it yet.
    void CancelInterpolatedValuesRequest() override {}
    // Part of the operations this class offers; only the tests call it today.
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
    // Part of the operations this class offers; only the tests call it today.
    void CreateAndConnectToPredictionDataSets() override {}
    void ReverseLastPredictionDataSetsDelete() override {}
    ZData::ZInputIndex ConnectToNaturalIndependent() override { return 0; }
    bool CanDeleteData() const override { return false; }
    bool CanExcludeData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    // Part of the operations this class offers; only the tests call it today.
    bool CurrentSelectionHasExcludedData() const override { return false; }
    bool CurrentSelectionHasNonExcludedData() const override { return false; }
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
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue& x, ZDataValue& y) const override
    {
        x.SetEmpty();
        y.SetEmpty();
        return ZData::DataError::InvalidOperation;
    }

    // ---- forwarded to the source ----
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override;
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override;
    bool IsActivelyCollectingData() const override;
    bool IsActivelyReplayingData() const override;
    void SetLockAllInputs(bool lock) override;
    void DisconnectInputFromData(Index input) override;
    bool ProcessAdapterToken(Index input, const ZAdapterToken& token) override;
    void ChangeInputDataConnection(Index input, const ExperimentUID& dataSetID) override;
    void LockInputDataSetTracking(Index input) override;
    void UnlockInputDataSetTracking(Index input) override;
    bool IsInputTrackingDataSets(Index input) const override;
    void SetLatestDataSetTrackingModeForInput(Index input, ZData::InputLatestDataSetTrackingMode::Enum mode) override;
    ZData::InputLatestDataSetTrackingMode::Enum GetLatestDataSetTrackingModeForInput(Index input) const override;
    void SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Enum mode) override;
    ZData::InputLatestDataSetTrackingMode::Enum GetAllInputsTrackingModeForLatestDataSet() const override;
    bool IsInputConnectedToDataSource(Index input) const override;
    bool IsInputConnectedToData(Index input) const override;
    ZDataToken GetDataTokenForInput(Index input) const override;
    ZDataToken GetDataTokenForInput(Index input, bool flag) const override;
    void SetNumberFormatterForInput(Index input, const ZNumberFormatter& formatter) override;
    ZNumberFormatter GetCurrentNumberFormatterForInput(Index input) const override;
    ZNumberFormatter GetDefaultNumberFormatterForInput(Index input) const override;
    void SetDefaultNumberFormatterForInput(Index input) override;
    bool IsInputUsingDefaultFormatter(Index input) const override;
    ZData::IDataMeasurement* GetDataMeasurementAccess(Index input) const override;
    ZData::IDataSource* GetDataSourceAccess(Index input) const override;
    ZData::IDataInfo* GetInputDataInfo(Index input) const override;
    bool AnyInputHasSelections() const override;
    void SetSelectionScopeID(const ExperimentUID& scopeID) override;
    ExperimentUID GetSelectionScopeID() const override;
    ZSelection AddSelection(Index input, unsigned int first, unsigned int last) override;
    ZSelection AddSelection(Index input, ZDataValue& from, ZDataValue& to) override;
    ZSelection AddSelection(Index input) override;
    void UpdateSelection(Index input, ZSelection& selection, bool notify) override;
    void DeleteSelection(Index input, const ExperimentUID& selectionID) override;
    unsigned int GetNumberOfSelections(Index input) const override;
    ZSelectionList GetSelectionList(Index input) const override;
    bool IsDataManuallySelected(Index input, unsigned int row) const override;
    void AddSelections(ZData::ZInputIndex xInput, ZDataValue& xBegin, ZDataValue& xEnd, ZSelection& xSelection,
                       ZData::ZInputIndex yInput, ZDataValue& yBegin, ZDataValue& yEnd,
                       ZSelection& ySelection) override;
    void AddSelections(ZSelection& xSelection, ZSelection& ySelection) override;
    void UpdateSelections(ZData::ZInputIndex xInput, ZSelection& xSelection, ZData::ZInputIndex yInput,
                          ZSelection& ySelection, bool force) override;
    void DeleteSelections(const ExperimentUID& xID, const ExperimentUID& yID) override;
    void SelectionActivationChanged(ZSelection& selection) override;
    void SetFrameMode(ZData::FrameMode::Enum mode) override;
    ZData::FrameMode::Enum GetBurstMode() const override;

protected:
    // ---- snapshots ----
    ZData::DataError::Enum SnapshotCookedFFTData(ExperimentUID& id, unsigned int index, const QString& name);
    ZData::DataError::Enum SnapshotRawFFTData(ExperimentUID& id, unsigned int index, const QString& name);
    ZData::DataError::Enum CreateFFTSnapshotDataSet(ExperimentUID& id, unsigned int index, const QString& name);

    // ---- re-raised events of the source and the finder ----
    void OnSourceDataSourceDeleted(ZData::IDataBundle&, ZData::ZInputDataSourceDeletedEventArgs& args);
    void OnSourceDataSourceRecovered(ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs& args);
    void OnSourceTrackedNewDataSet(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args);
    void OnSourceDataSourceChanged(ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs& args);
    void OnSourceDataSetChanged(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args);
    void OnSourceNumberFormatterChanged(ZData::IDataBundle&, ZData::ZInputNumberFormatterChangedEventArgs& args);
    void OnSourceDataSetDeleted(ZData::IDataBundle&, ZData::ZInputDataSetDeletedEventArgs& args);
    void OnSourceDataSetRecovered(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args);
    void OnFindNearestPointComplete(ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs& args);
    void SubscribeToSource(bool subscribe);
    ZNearestDataPoint* NearestPointFinder();

    // ---- the spectrum ----
    void OnBundleDataChanged(ZData::IDataBundle& source, ZData::ZBundleDataChangedEventArgs& args);
    bool LoadSourceDataToBuffer();
    bool LoadSelectionSourceDataToBuffer();
    void TransformBuffer();
    void CopyFFTDataToInputandAdjust();
    void UpdateFFTForSelection();
    // fs and the frequency step from two neighbouring times; false for a step
    // that is not positive and finite.
    bool TakeSamplingInterval(const ZDataValue& earlier, const ZDataValue& later);
    // After any change of the sample size.
    void SampleSizeChanged(unsigned int before);
    bool SourceIsCollecting() const;

    // ---- source events ----
    void OnSourceSelectionAdded(ZData::IDataBundle& source, ZData::ZSelectionEventArgs& args);
    void OnSourceSelectionUpdated(ZData::IDataBundle& source, ZData::ZSelectionUpdatedEventArgs& args);
    void OnSourceSelectionActivated(ZData::IDataBundle& source, ZData::ZSelectionEventArgs& args);
    void OnSourceSelectionDeactivated(ZData::IDataBundle& source, ZData::ZSelectionEventArgs& args);
    void OnSourceSelectionDeleted(ZData::IDataBundle& source, ZData::ZSelectionEventArgs& args);
    bool IsSource(const ZData::IDataBundle& sender) const;

    // ---- statistics lists ----
    static QList<ZPhysicalQuantity> BuildStats();
    static void SetStatValue(QList<ZPhysicalQuantity>& list, int index, double value);

    ZDataInput* mFrequencyInput = nullptr;
    ZDataInput* mAmplitudeInput = nullptr;
    ZData::UnitType::Enum mIndependentAxisUnitType = ZData::UnitType::Hertz;
    double mFrequencyScale = 1.0;
    double* mSampleBuffer = nullptr;
    // The spectrum's points on their way out, kept from one recompute to the next.
    QVector<double> mAmplitudes;
    QVector<double> mFrequencies;
    double mTargetBinCount = kTargetBinCount;
    double mPeakAmplitude = 0.0;
    double mMinimumAmplitude = 0.0;
    double mSamplingFrequency = 10.0;
    double mFrequencyStep = 0.0;
    quint32 mFFTMinimumSampleSize = kMinimumSampleSize;
    quint32 mFFTMaximumSampleSize = kLargestSampleSize;
    quint32 mFFTIdealSampleRequired = 512;
    quint32 mFFTCurrentSampleRequired = kMinimumSampleSize;
    quint32 mFFTBuffPosSize = 0;
    quint32 mFFTLastBuffPos = 0;
    bool mRefillPending = true;
    bool mSettingsChanged = false;
    quint32 mFFTUpdateMode = 3;
    bool mNormalization = false;
    bool mSelectionActive = false;
    double mVisibleFrequencyRange = 0.0;
    double mMinimumXAxis = 0.0;
    double mMaximumXAxis = 100.0;
    ZData::IDataBundle2D* mSourceBundle = nullptr;
    bool mBufferAllocationFailed = false;
    QList<ZPhysicalQuantity> mFrequencyStats;
    QList<ZPhysicalQuantity> mAmplitudeStats;
    QList<ZPhysicalQuantity> mNormalizedAmplitudeStats;
    ZNearestDataPoint* mNearestDataPoint = nullptr;
};
