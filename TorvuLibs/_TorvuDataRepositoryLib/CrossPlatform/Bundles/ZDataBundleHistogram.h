#pragma once

#include "Bundles/IDataBundle1D.h"
#include "Bundles/IDataBundleHistogram.h"
#include "Bundles/IDataBundleOwner.h"
#include "Bundles/ZDataBundleKind.h"

#include "Threads/ZMutex.h"

#include <atomic>

class ZNearestDataPointHistogram;

// Counts the values of one measurement into bins of equal width. A private
// one-input bundle follows the measurement; every change it reports rebins
// all of its values. Input 0 holds the lower bin edges, input 1 the counts.
// The binned range is sticky: its lower edge only moves down and its upper
// end only up until a new bin width starts it afresh.
//
// Threads: the data-engine thread drives it; the nearest-bar worker reads the
// bins from its own thread. The bins, counts and offsets are guarded by the
// histogram lock, which a binning holds while it writes them and the
// worker's reads while they read them.
class ZDataBundleHistogram : public ZDataBundleKind<ZData::IDataBundleHistogram>, public ZData::IDataBundleOwner
{
public:
    using Mode = ZData::IDataBundleHistogram::HistogramBiningMode;
    // More bins than this make none: a tiny width over a wide range is not allocated.
    static constexpr unsigned int kMaxBins = 1000000;
    static constexpr unsigned int kStatisticsBlock = 100000;

    explicit ZDataBundleHistogram(ZData::IDataBundleOwner* owner);
    ~ZDataBundleHistogram() override;

    int GetBundleType() const override { return 5; }
    // Part of the operations this class offers; only the tests call it today.
    ZData::IDataBundle1D* GetSourceBundle() const { return mSourceBundle; }

    // ---- owner of the source bundle ----
    // Part of the operations this class offers; only the tests call it today.
    QString GetBundleOwnerDescription() const override { return QStringLiteral("ZDataBundleHistorgram"); }
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return true; }

    // ---- the histogram ----
    double GetBinSize() const override;
    void SetBinSize(double width) override;
    Mode GetHistogramMode() const override;
    // Part of the operations this class offers; only the tests call it today.
    void SetHistogramMode(Mode mode) override;
    void SetOffset(QVector<ZDataValue> offsets) override;
    ZData::DataError::Enum GetNonAdjustedDataPoint(unsigned int bin, ZDataValue& x, ZDataValue& y) const override;
    // Part of the operations this class offers; only the tests call it today.
    void SetCompareModeCountAndIndex(unsigned int count, unsigned int index) override;
    void ClearOffset() override;
    void SetMinimumBinFixedValue(bool) override {}
    void SetMinimumBinValue(double value) override;
    void SetMaximumBinValue(double value) override;
    // Part of the operations this class offers; only the tests call it today.
    double GetMaximumBinBoundary() const override { return mMaximumBinBoundary; }
    double GetMaximumBinValue() const override { return mMaximumBinValue; }
    double GetMinimumBinValue() const override { return mMinimumBinValue; }
    double GetMaximumDataPointValue() const override { return mMaximumDataPointValue; }
    double GetMinimumDataPointValue() const override { return mMinimumDataPointValue; }
    // Part of the operations this class offers; only the tests call it today.
    void SetDoNotBinData(bool doNot) override { mDoNotBinData = doNot; }
    bool GetDoNotBinData() const override { return mDoNotBinData; }
    void SetNormalizationTotal(double total) override;
    double GetNormalizationTotal() const override;
    bool HasComputedMinimumBinValue() const override { return mHasComputedMinimumBinValue; }
    double GetComputedMinimumBinValue() const override { return mComputedMinimumBinValue; }
    bool HasMaximumBinValue() const override { return mHasMaximumBinValue; }
    // Part of the operations this class offers; only the tests call it today.
    void RequestBinData() override;
    bool GetNearestIncludesStackTops() const override { return mNearestIncludesStackTops; }
    // Part of the operations this class offers; only the tests call it today.
    void SetNearestIncludesStackTops(bool include) override { mNearestIncludesStackTops = include; }
    ZData::DataError::Enum GetDataPointRangeAtIndexForHistogramNearestPoint(unsigned int first, unsigned int& count,
                                                                           QVector<ZDataValue>& xs,
                                                                           QVector<ZDataValue>& ys,
                                                                           bool& stackTops) const override;
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum GetDataPointRangeAtIndexForHistogramStackedMode(unsigned int first, unsigned int& count,
                                                                          QVector<ZDataValue>& xs,
                                                                          QVector<ZDataValue>& ys) const override;
    // Part of the operations this class offers; only the tests call it today.
    void SetNormalization(bool normalize) override;
    bool GetNormalization() const override { return mNormalization; }

    // The lower edge of the first bin for a smallest value x: bins are centred on multiples of the width.
    double DetermineMinimumBinValue(double x) const;
    double ComputeBestBinBoundary(double x) const;
    void BinData();
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum SnapshotData(ExperimentUID& id, unsigned int number, const QString& name) override;
    // Read by the tests; the core never asks.
    const QVector<int>& GetCounts() const { return mCounts; }

    // ---- reading the bins ----
    unsigned int GetAlignedDataSize() const override { return mBinCount; }
    unsigned int GetDataSizeForInput(Index) const override { return mBinCount; }
    unsigned int GetAlignedNonPreviewDataSize() const override { return mBinCount; }
    ZData::DataError::Enum GetDataPoint(unsigned int bin, ZDataValue& x, ZDataValue& y) const override;
    ZData::DataError::Enum GetDataPoint(unsigned int bin, ZStringValue& x, ZStringValue& y) const override;
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue& x, ZDataValue& y) const override;
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& xs,
                                                    QVector<ZDataValue>& ys) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) const override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Part of the operations this class offers; only the tests call it today.
    bool BundleHasRegularInterval() const override { return true; }
    double GetBundleRegularInterval() const override { return 0.0; }
    // The histogram has no data range of its own to report.
    ZData::DataError::Enum GetDataRangeForInput(Index, ZDataValue&, ZDataValue&, bool&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZStatisticsInfo GetStatistics(Index input) const override;
    bool GetImmediateStats(Index, QList<ZPhysicalQuantity>&) override { return false; }

    // ---- nearest bar ----
    ZNearestDataPointHistogram* GetNearestDataPointObject();
    void StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold) override;
    // Part of the operations this class offers; only the tests call it today.
    void StopFindNearestDataPoint() override;

    // ---- persistence ----
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // ---- connection and what goes to the source bundle ----
    using ZDataBundleKind::ConnectInputToData;
    ZData::DataError::Enum ConnectInputToData(Index input, const ZDataToken& token) override;
    void SetLockAllInputs(bool lock) override;
    bool IsTrackingLatestDataSet() const override;
    void DisconnectInputFromData(Index input) override;
    bool ProcessAdapterToken(Index input, const ZAdapterToken& token) override;
    void ChangeInputDataConnection(Index input, const ExperimentUID& dataSetID) override;
    bool IsInputTrackingDataSets(Index input) const override;
    void SetLatestDataSetTrackingModeForInput(Index input, ZData::InputLatestDataSetTrackingMode::Enum mode) override;
    ZData::InputLatestDataSetTrackingMode::Enum GetLatestDataSetTrackingModeForInput(Index input) const override;
    void SetAllInputsTrackingModeForLatestDataSet(ZData::InputLatestDataSetTrackingMode::Enum mode) override;
    ZData::InputLatestDataSetTrackingMode::Enum GetAllInputsTrackingModeForLatestDataSet() const override;
    bool AnyInputHasSelections() const override;
    void SetSelectionScopeID(const ExperimentUID& scopeID) override;
    ExperimentUID GetSelectionScopeID() const override;
    ZSelection AddSelection(Index input, unsigned int first, unsigned int last) override;
    ZSelection AddSelection(Index input, ZDataValue& from, ZDataValue& to) override;
    ZSelection AddSelection(Index input) override;
    void SetFrameMode(ZData::FrameMode::Enum mode) override;
    ZData::FrameMode::Enum GetBurstMode() const override;
    ZData::UnitType::Enum GetCurrentUnitForInput(Index input, QString& unitName) const override;
    void LockInputDataSetTracking(Index input) override;
    void UnlockInputDataSetTracking(Index input) override;
    bool IsInputConnectedToDataSource(Index input) const override;
    bool IsInputConnectedToData(Index input) const override;
    ZDataToken GetDataTokenForInput(Index input) const override;
    ZDataToken GetDataTokenForInput(Index input, bool flag) const override;
    ZDataToken GetPersistableDataTokenForInput(Index input) const override;
    ZData::IDataMeasurement* GetDataMeasurementAccess(Index input) const override;
    ZData::IDataSource* GetDataSourceAccess(Index input) const override;
    bool IsInputUsingDefaultFormatter(Index input) const override;
    ZDataToken GetGeneralDataTokenForInput(Index input) const override;
    void SetUnitForInput(Index input, ZData::UnitType::Enum unit) override;
    ZData::UnitType::Enum GetCurrentUnitForInput(Index input) const override;
    void SetNumberFormatterForInput(Index input, const ZNumberFormatter& formatter) override;
    ZNumberFormatter GetCurrentNumberFormatterForInput(Index input) const override;
    ZNumberFormatter GetDefaultNumberFormatterForInput(Index input) const override;
    void SetDefaultNumberFormatterForInput(Index input) override;
    ZData::IDataMeasurement* GetSensorMeasurementAccess(Index input) const override;
    ZData::IDataInfo* GetInputDataInfo(Index input) const override;
    ZData::DataSourceType::Enum GetSourceTypeOfInput(Index input) const override;

    // ---- fixed answers: the bins change only through the source measurement ----
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const override { return ZData::ZAlignmentMode::Undefined; }
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum) override {}
    void BeginBatchAdd() override {}
    void EndBatchAdd(bool) override {}
    Index AddDataInput(const ZDataToken&) override { return kNone; }
    void RemoveDataInput(Index) override {}
    void ChangeInputMeasurementConnection(Index, const ExperimentUID&) override {}
    void UpdateSelection(Index, ZSelection&, bool) override {}
    void DeleteSelection(Index, const ExperimentUID&) override {}
    bool IsActivelyCollectingData() const override { return false; }
    bool IsActivelyReplayingData() const override { return false; }
    unsigned int GetNumberOfSelections(Index) const override { return 0; }
    ZSelectionList GetSelectionList(Index) const override { return ZSelectionList(); }
    bool IsDataManuallySelected(Index, unsigned int) const override { return true; }
    bool IsInputUsingSelections(Index) const override { return true; }
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue&, Index) override {}
    // Offered with the bundle's interface; nothing here asks for it yet.
    void CancelInterpolatedValuesRequest() override {}
    // Used by the tests; nothing in the core calls it.
    ZData::DataError::Enum SetDataAtIndexForInput(Index input, unsigned int index, const ZDataValue& independent,
                                                  const ZDataValue& value) override
    {
        return ZDataBundle::SetDataAtIndexForInput(input, index, independent, value);
    }
    ZData::DataError::Enum SetDataAtIndexForInput(Index input, unsigned int index, const ZDataValue& independent,
                                                  const ZStringValue& value) override
    {
        return ZDataBundle::SetDataAtIndexForInput(input, index, independent, value);
    }
    // Part of the operations this class offers; only the tests call it today.
    void SetRecordingStartOption(int option) override { mRecordingStartOption = option; }
    int GetRecordingStartOption() const override { return mRecordingStartOption; }
    Index ConnectToNaturalIndependent() override { return kNone; }
    void AddSelections(Index, ZDataValue&, ZDataValue&, ZSelection&, Index, ZDataValue&, ZDataValue&,
                       ZSelection&) override
    {
    }
    void AddSelections(ZSelection&, ZSelection&) override {}
    void UpdateSelections(Index, ZSelection&, Index, ZSelection&, bool) override {}
    void DeleteSelections(const ExperimentUID&, const ExperimentUID&) override {}
    void SelectionActivationChanged(ZSelection&) override {}
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum ExcludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastExcludeSelection() override { return ZData::DataError::InvalidOperation; }
    bool CanDeleteData() const override { return false; }
    bool CanExcludeData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    // Part of the operations this class offers; only the tests call it today.
    bool CurrentSelectionHasExcludedData() const override { return false; }
    bool CurrentSelectionHasNonExcludedData() const override { return false; }
    ZData::DataError::Enum IncludeCurrentSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum IncludeAllData() override { return ZData::DataError::InvalidOperation; }
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum ReverseLastIncludeSelection() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteSelectedData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum DeleteExcludedData() override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum ReverseLastDeleteData() override { return ZData::DataError::InvalidOperation; }
    // Part of the operations this class offers; only the tests call it today.
    void CreateAndConnectToPredictionDataSets() override {}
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
    void ReverseLastPredictionDataSetsDelete() override {}
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue&, ZDataValue&) const override
    {
        return ZData::DataError::InvalidOperation;
    }

protected:
    void RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs&) override {}
    void RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs&) override {}

private:
    // What one scan of the source's counted values found, sums in the values' order.
    // sum and spread are of the values less shift, the first counted value, so
    // that values far from 0 keep their digits; squares are of the values.
    struct RawTotals
    {
        unsigned int rows = 0;
        bool found = false;
        double minimum = 0.0;
        double maximum = 0.0;
        double n = 0.0;
        double shift = 0.0;
        double sum = 0.0;
        double spread = 0.0;
        double squares = 0.0;
    };
    // The source's first rows read in blocks; false (nothing read) when the read fails.
    template <typename Fn>
    bool ReadSourceValues(unsigned int rows, Fn fn) const;
    // Scans the first rows for the totals; counts them into the bins from minimum
    // as well when counts holds any. False when the read fails (totals empty).
    bool ScanSourceValues(unsigned int rows, double minimum, QVector<int>& counts, int& largest);
    // The number of bins from minimum up to maximum; 0 for too many.
    unsigned int BinCountFor(double minimum, double maximum) const;
    bool FindMinAndMaxValues(double& minimum, double& maximum) const;
    void CalculateHistogramStatistics();
    // The height of bin i as shown: offsets in stacked mode, normalization.
    double Height(unsigned int bin, unsigned int position) const;
    double TotalCount() const;
    ZData::DataError::Enum ReadBins(unsigned int first, unsigned int& count, QVector<ZDataValue>& edges,
                                    QVector<ZDataValue>& counts) const;
    void SubscribeToSource();
    void SubscribeAfterConnecting();

    void OnSourceBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void OnSourceBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnSourceDataSourceDeleted(ZData::IDataBundle& bundle, ZData::ZInputDataSourceDeletedEventArgs& args);
    void OnSourceDataSourceRecovered(ZData::IDataBundle& bundle, ZData::ZInputDataSourceChangedEventArgs& args);
    void OnSourceTrackedNewDataSet(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs& args);
    void OnSourceDataSourceChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSourceChangedEventArgs& args);
    void OnSourceDataSetChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs& args);
    void OnSourceNumberFormatterChanged(ZData::IDataBundle& bundle, ZData::ZInputNumberFormatterChangedEventArgs& args);
    void OnSourceDataSourceReplaced(ZData::IDataBundle& bundle, ZData::ZInputDataSourceReplacedEventArgs& args);
    void OnSourceDataSetDeleted(ZData::IDataBundle& bundle, ZData::ZInputDataSetDeletedEventArgs& args);
    void OnSourceDataSetRecovered(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs& args);
    void OnSourceBaseUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnSourceDefaultUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnFindNearestPointComplete(ZData::IDataBundle& bundle, ZData::ZFindNearestPointEventArgs& args);

    ZDataInput* mBinInput = nullptr;
    ZDataInput* mCountInput = nullptr;
    QList<ZPhysicalQuantity> mCountStatistics;
    ZNearestDataPointHistogram* mNearestDataPoint = nullptr;
    ZData::IDataBundle1D* mSourceBundle = nullptr;
    std::atomic<unsigned int> mBinCount{0};
    double mBinSize = 1.0;
    QVector<int> mCounts;
    QVector<ZDataValue> mOffsets;
    std::atomic<int> mHistogramMode{int(ZData::IDataBundleHistogram::NormalMode)};
    unsigned int mCompareCount = 0;
    unsigned int mCompareIndex = 0;
    double mMinimumBinValue = 0.0;
    double mMaximumBinValue = 0.0;
    bool mHasMinimumBinValue = false;
    double mMinimumDataPointValue = 0.0;
    double mMaximumDataPointValue = 0.0;
    double mMaximumBinBoundary = 0.0;
    bool mHasComputedMinimumBinValue = false;
    bool mHasMaximumBinValue = false;
    bool mBinning = false;
    std::atomic<bool> mNearestIncludesStackTops{false};
    ZStatisticsInfo mStatistics;
    bool mNormalization = false;
    bool mDoNotBinData = false;
    double mNormalizationTotal = 1.0;
    double mComputedMinimumBinValue = 0.0;
    RawTotals mRawTotals;
    bool mConnected = false;
    int mRecordingStartOption = 0;
    mutable ZRecursiveMutex mHistogramLock;
};
