/*
 * Joins the shared implementation to the public interface, mostly by answering queries from
 * configuration fields and by forwarding set operations. The fields come from the constructor, or
 * from the data sets that Open has read. Answers about timing are constants, since the values have
 * no regular spacing.
 */
#pragma once

#include "Sources/IConfigurableMeasurement.h"
#include "Sources/ZConfigurableMeasurementCommon.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

// A configurable measurement as the rest of the system sees it.
class ZConfigurableMeasurement
    : public ZDataMeasurementInterfaceOf<ZConfigurableMeasurementCommon, ZData::IConfigurableMeasurement>
{
public:
    // The save argument goes to the save flag, which Open later sets to true whatever was passed
    // here.
    ZConfigurableMeasurement(const ExperimentUID& id, ZData::GenericMeasurementType::Enum genericType,
                             DataGroup dataGroup, ZData::BufferStorageType::Enum bufferStorageType,
                             ZData::DataType::Enum dataType, IndependentType independentType,
                             IndependentType naturalIndependentType, bool singleDataSet, bool dataSetsTrackRuns,
                             ZData::RunTrackingMode::Enum runTrackingMode, bool save);
    // Everything else comes from Open.
    ZConfigurableMeasurement();
    ~ZConfigurableMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::ConfigurableMeasurement;
    }
    int GetSourceFamily() const override { return 1; }
    // After Open this follows the storage of the first data set: numeric storage gives Numeric,
    // and anything else gives Text.
    ZData::DataType::Enum GetDataType() const override { return mDataType; }
    // Read by the tests; the core never asks.
    bool IsUserDefined() const override { return true; }
    bool IsDiscreteData() const override { return true; }
    // The reference argument is not written, so a caller must give it a value beforehand.
    bool IsTimerBased(bool&) const override { return false; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    // Used by the tests; nothing in the core calls it.
    bool HoldsRecordedDataSets() const override { return !mSingleDataSet; }
    bool ExpectsOneValuePerDataSet() const override { return false; }
    // When true, CreateDataSet with a run number makes no set and returns NullSetID in id.
    bool DataSetsTrackRuns() const override { return mDataSetsTrackRuns; }
    bool IsComputedSource() const override { return false; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }
    // Reports the configured type as it stands. New sets use String storage only for String and
    // Numeric storage for every other value.
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return mBufferStorageType; }
    IndependentType GetIndependentVariableType() const override { return mIndependentType; }
    // Can differ from the independent type when set by the constructor; after Open has found a
    // set, the two are equal.
    IndependentType GetNaturalIndependentVariableType() const override { return mNaturalIndependentType; }
    // The answer is the same for every data set, and the second id is left unwritten.
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        return mNaturalIndependentType;
    }
    bool HasRegularInterval() const override { return false; }
    // Zero stands for no regular interval, as it does for the sample rate below, so test
    // HasRegularInterval before dividing by it.
    double GetRegularInterval() const override { return 0.0; }
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return true; }

    // The qualified name matters in these forwarding methods: a plain CreateDataSet(id) would call
    // this override again without end.
    void CreateDataSet(ExperimentUID& id) override { ZConfigurableMeasurementCommon::CreateDataSet(id); }
    // Overwrites id in every case: with the run's own id, or with NullSetID when the call is
    // refused.
    void CreateDataSet(ExperimentUID& id, unsigned int runNumber) override
    {
        ZConfigurableMeasurementCommon::CreateDataSet(id, runNumber);
    }
    // Uses the id passed in, and draws a new one only for NullSetID.
    void CreateDataSet(ExperimentUID& id, const QString& name, unsigned int number) override
    {
        ZConfigurableMeasurementCommon::CreateDataSet(id, name, number);
    }
    void DeleteDataSet(const ExperimentUID& id, bool keep) override
    {
        ZConfigurableMeasurementCommon::DeleteDataSet(id, keep);
    }
    // The implementation has a different name here, so an unqualified call cannot recurse.
    void RecoverDataSet(const ExperimentUID& id) override { RecoverDeletedDataSet(id); }
    // Not in single-set mode.
    void CreatePredictionDataSet(ExperimentUID& id, const QString& name, unsigned int number,
                                 IndependentType type) override;

    void Save(QDomElement& element) override;
    // A measurement read from a document is saved again; its configuration follows its first data set.
    void Open(QDomElement& element) override;
};
