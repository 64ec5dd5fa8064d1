#pragma once

#include "Sources/IVideoAnalysisMeasurement.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

// Values tracked in a video: one quantity of one analysed object, one data set
// per run, written through the sets' edit interface. Its name is qualified by
// the object's name.
class ZVideoAnalysisMeasurement
    : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IVideoAnalysisMeasurement>
{
public:
    ZVideoAnalysisMeasurement(const ExperimentUID& id, ZData::GenericMeasurementType::Enum genericType,
                              IndependentType independentType);
    // Everything else comes from Open.
    ZVideoAnalysisMeasurement();
    ~ZVideoAnalysisMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::VideoAnalysisMeasurement;
    }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    // Read by the tests; the core never asks.
    DataGroup GetDataGroup() const override { return ZData::DataParameter::DataGroup::Run; }
    bool DataSetsTrackRuns() const override { return true; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool IsComputedSource() const override { return false; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }
    bool GetShowDataSourceNameQualifier() const override { return true; }
    void SetShowDataSourceNameQualifier(bool) override {}
    QString GetDataSourceNameQualifier() const override { return mObjectName; }
    IndependentType GetIndependentVariableType() const override { return mIndependentType; }
    IndependentType GetNaturalIndependentVariableType() const override { return mIndependentType; }
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        return mIndependentType;
    }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    void ResetDefaults() override {}
    void SetCustomUnit(const QString&, bool) override {}
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString&, bool) override {}
    // Tells the listeners, unlike the plain store of the measurement base.
    void SetNumberFormatter(ZNumberFormatter& formatter) override { ZDataSource::SetNumberFormatter(formatter); }
    bool IsStartValueOnInterval(const ExperimentUID& id) const override;
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }

    // ---- naming ----
    void SetDataSourceNameQualifier(const QString& name) override;
    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override;
    QString GetQualifiedLongName() const override;
    QString GetQualifiedShortName() const override;
    QString GetQualifiedSymbolName() const override;

    // ---- data sets ----
    void CreateDataSet(ExperimentUID& id, unsigned int runNumber, double interval) override;
    void DeleteDataSet(const ExperimentUID& id, bool keepForRecovery) override;
    void RecoverDataSet(const ExperimentUID& id) override;
    ZData::IDataEdit* GetDataEdit(const ExperimentUID& id) override;
    // Part of the operations this class offers; only the tests call it today.
    ZData::IFullReplayDataReadAccess* GetFullReplayDataReadAccess(const ExperimentUID& id) override;

    // ---- sensor and object ----
    void SetVideoSensor(Zelka::IVideoSensor* sensor) override { mVideoSensor = sensor; }
    Zelka::IVideoSensor* GetVideoSensor() const override { return mVideoSensor; }
    void SetAnalysisObjectInfo(ZData::IAnalysisObjectInfo* info) override { mAnalysisObjectInfo = info; }
    ZData::IAnalysisObjectInfo* GetAnalysisObjectInfo() const override { return mAnalysisObjectInfo; }
    // Read by the tests; the core never asks.
    ZData::BufferStorageType::Enum GetStoredBufferStorageType() const { return mBufferStorageType; }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    IndependentType mIndependentType = IndependentType(0);
    ZData::BufferStorageType::Enum mBufferStorageType = ZData::BufferStorageType::Enum(0);
    Zelka::IVideoSensor* mVideoSensor = nullptr;
    ZData::IAnalysisObjectInfo* mAnalysisObjectInfo = nullptr;
    QString mObjectName;
};
