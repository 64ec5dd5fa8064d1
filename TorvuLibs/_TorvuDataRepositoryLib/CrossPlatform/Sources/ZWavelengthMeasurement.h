#pragma once

#include "Sources/ZIndependentMeasurement.h"

// The axis of spectral data: its values are the wavelengths of the data
// associated with it. The repository's master is information-only and builds
// no data sets; bundles get proxies. Nothing of it is kept in the document.
class ZWavelengthMeasurement
    : public ZIndependentMeasurementInterfaceOf<ZIndependentMeasurement, ZData::IIndependentMeasurement>
{
public:
    // master and bundle are null for the master.
    ZWavelengthMeasurement(const ExperimentUID& id, ZWavelengthMeasurement* master, ZDataBundle* bundle);
    ~ZWavelengthMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::WavelengthMeasurement;
    }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool IsUserDefined() const override { return false; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsComputedSource() const override { return false; }
    bool ExpectsOneValuePerDataSet() const override { return false; }
    // Read by the tests; the core never asks.
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Wavelength;
    }
    // Read by the tests; the core never asks.
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return true; }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Index;
    }
    // Read by the tests; the core never asks.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID&,
                                                                            ExperimentUID&) const override
    {
        return ZData::IndependentVariableType::Index;
    }
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    // Read by the tests; the core never asks.
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    void CreatePredictionDataSet(ExperimentUID&, const QString&, unsigned int,
                                 ZData::IndependentVariableType::Enum) override
    {
    }
    void CreateReferenceDataSet(DataGroup, unsigned int, ExperimentUID&) override {}
    // The long name: a proxy's is its master's.
    QString GetMeasurementName() const override { return GetLongName(); }
    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override;
    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}
};
