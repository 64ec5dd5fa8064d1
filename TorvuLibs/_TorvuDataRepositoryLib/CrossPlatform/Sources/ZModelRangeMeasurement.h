#pragma once

#include "Sources/IModelRangeMeasurement.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

namespace ZCalculationSupport {
class ZExpressionChangedEventArgs;
}

// A model range: one read-only data set whose values the range storage
// computes from the range its calculation expression describes.
class ZModelRangeMeasurement
    : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IModelRangeMeasurement>
{
public:
    explicit ZModelRangeMeasurement(const ExperimentUID& id);
    ~ZModelRangeMeasurement() override;

    // Part of the operations this class offers; only the tests call it today.
    static QString GetRangeDataSetDefaultName() { return sRangeDataSetDefaultName; }
    static void SetRangeDataSetDefaultName(const QString& name) { sRangeDataSetDefaultName = name; }

    // ---- ICommonCalculationSource ----
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool recompute,
                                  bool keepDataSetEvents) override;
    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return mExpression; }
    void NotifyCalculationMorphing(const ExperimentUID& newID, bool replaced) override;
    void NotifyExpressionTextChanged() override;
    // Used by the tests; nothing in the core calls it.
    void SetCalculationSourceFlag(bool flag) override { mCommonFlag = flag; }
    bool GetCalculationSourceFlag() const override { return mCommonFlag; }

    // ---- IModelRangeMeasurement ----
    void SetModelRange(double start, double end, double step) override;
    void SetModelRange(double start, double end, int count) override;
    void SetModelRangeBounds(double start, double end) override;
    void UseAllRealValues() override {}
    void UpdateModelRange() override;

    void OnExpressionChanged(ZCalculationSupport::ICalculationExpression& expression,
                             ZCalculationSupport::ZExpressionChangedEventArgs& args);

    // ---- fixed answers ----
    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::ModelRangeMeasurement;
    }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool IsUserDefined() const override { return false; }
    bool IsDiscreteData() const override;
    bool IsTimerBased(bool&) const override { return false; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool ExpectsOneValuePerDataSet() const override { return false; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsComputedSource() const override { return true; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }
    void ResetDefaults() override {}
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    IndependentType GetIndependentVariableType() const override { return IndependentType(2); }
    bool HasRegularInterval() const override { return true; }
    double GetRegularInterval() const override { return 1.0; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return true; }
    IndependentType GetNaturalIndependentVariableType() const override { return IndependentType(2); }
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        return IndependentType(2);
    }
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    // Read by the tests; the core never asks.
    bool IsSampled() const override { return false; }
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    void CreatePredictionDataSet(ExperimentUID&, const QString&, unsigned int, IndependentType) override {}
    void CreateReferenceDataSet(DataGroup, unsigned int, ExperimentUID&) override {}
    void CreateDataStorage(IndependentType, IDataStorage**, IDataStorage**, double, bool) override {}
    void StartCollectingData(const ExperimentUID&, DataGroup, unsigned int, ZData::RecordingMode::Enum, double, bool,
                             double, bool) override
    {
    }
    void ResumeCollectingData(const ExperimentUID&, ZData::RecordingMode::Enum) override {}
    void StopCollectingData(double) override {}
    void StartDataReplay(const ExperimentUID&, ZData::IDataReplayControl*) override {}
    void StopDataReplay() override {}

    // Deleted for good: a range is never kept for recovery.
    void DeleteDataSet(const ExperimentUID& id, bool keep) override;
    // An internal model range is not written into the document.
    void SetInternal(bool internal) override;
    // Tells the listeners, unlike the plain store of the measurement base.
    void SetNumberFormatter(ZNumberFormatter& formatter) override { ZDataSource::SetNumberFormatter(formatter); }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // Read by the tests; the core never asks.
    ExperimentUID GetRangeDataSetID() const { return mRangeDataSetID; }
    bool IsByStep() const { return mByStep; }

private:
    void SetModelRangeStorage(IDataStorage* independent, IDataStorage* dependent);
    IDataStorage* NewIndexStorage(unsigned int count) const;

    static QString sRangeDataSetDefaultName;

    bool mByStep = false;
    bool mCommonFlag = false;
    ExperimentUID mRangeDataSetID;
    ZCalculationSupport::ICalculationExpression* mExpression = nullptr;
    unsigned int mRangeGroupNumber = 1;
};
