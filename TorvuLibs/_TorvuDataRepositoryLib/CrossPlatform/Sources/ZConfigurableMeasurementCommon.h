#pragma once

#include "Sources/ZDataMeasurement.h"

// The configuration and the data-set creation of a configurable measurement:
// the storage and data types, the independent-variable types, single-set mode,
// run tracking and whether it is saved are given when it is made.
class ZConfigurableMeasurementCommon : public ZDataMeasurement
{
public:
    ZConfigurableMeasurementCommon(const ExperimentUID& id, ZData::GenericMeasurementType::Enum genericType,
                                   DataGroup dataGroup, ZData::BufferStorageType::Enum bufferStorageType,
                                   ZData::DataType::Enum dataType, IndependentType independentType,
                                   IndependentType naturalIndependentType, bool singleDataSet, bool dataSetsTrackRuns,
                                   ZData::RunTrackingMode::Enum runTrackingMode, bool save);
    explicit ZConfigurableMeasurementCommon(const ExperimentUID& id) : ZDataMeasurement(id) {}

    virtual void CreateDataSet(ExperimentUID& id);
    virtual void CreateDataSet(ExperimentUID& id, unsigned int runNumber);
    virtual void CreateDataSet(ExperimentUID& id, const QString& name, unsigned int number);
    void DeleteDataSet(const ExperimentUID& id, bool keep) override { DeleteDataSetFromList(id, keep); }
    void RecoverDataSet(const ExperimentUID& id) override { RecoverDeletedDataSet(id); }
    // The values are written through the set's edit interface.
    ZData::IDataEdit* GetDataEdit(const ExperimentUID& id) override;

    void _CreateDataSet(const ExperimentUID& id, QString name, unsigned int number);
    // Takes the configuration from the set with the smallest identifier.
    void _DetermineConfigurableTypeFromDataSets();

    // Read by the tests; the core never asks.
    bool IsSingleDataSet() const { return mSingleDataSet; }

protected:
    ZData::BufferStorageType::Enum mBufferStorageType = ZData::BufferStorageType::Enum(0);
    ZData::DataType::Enum mDataType = ZData::DataType::None;
    IndependentType mIndependentType = IndependentType(0);
    IndependentType mNaturalIndependentType = IndependentType(0);
    bool mSingleDataSet = false;
    bool mDataSetsTrackRuns = false;
    ZData::RunTrackingMode::Enum mRunTrackingMode = ZData::RunTrackingMode::None;
};
