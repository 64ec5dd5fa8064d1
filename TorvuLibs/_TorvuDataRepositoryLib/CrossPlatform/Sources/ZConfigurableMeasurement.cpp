/*
 * Completes the configurable measurement with construction, cleanup, prediction sets and document
 * reading, and leaves the making of ordinary sets to the common base class.
 */
#include "Sources/ZConfigurableMeasurement.h"

ZConfigurableMeasurement::ZConfigurableMeasurement(
    const ExperimentUID& id, ZData::GenericMeasurementType::Enum genericType, DataGroup dataGroup,
    ZData::BufferStorageType::Enum bufferStorageType, ZData::DataType::Enum dataType, IndependentType independentType,
    IndependentType naturalIndependentType, bool singleDataSet, bool dataSetsTrackRuns,
    ZData::RunTrackingMode::Enum runTrackingMode, bool save)
    : ZDataMeasurementInterfaceOf(id, genericType, dataGroup, bufferStorageType, dataType, independentType,
                                  naturalIndependentType, singleDataSet, dataSetsTrackRuns, runTrackingMode, save)
{
}

ZConfigurableMeasurement::ZConfigurableMeasurement() : ZDataMeasurementInterfaceOf(ZData::NullDataSourceID)
{
    // An object made for reading is not marked for saving until Open has run.
    SetSaveFlag(false);
}

ZConfigurableMeasurement::~ZConfigurableMeasurement()
{
    // Queued events are dropped; the removals below are told at once.
    mEventFiringSuspended = false;
    ClearDataSetList();
}

void ZConfigurableMeasurement::CreatePredictionDataSet(ExperimentUID& id, const QString& name, unsigned int number,
                                                       IndependentType type)
{
    // In single-set mode nothing is made and id keeps the value passed in.
    if (!mSingleDataSet)
        ZDataMeasurement::CreatePredictionDataSet(id, name, number, type);
}

void ZConfigurableMeasurement::Save(QDomElement& element) { ZDataMeasurement::Save(element); }

void ZConfigurableMeasurement::Open(QDomElement& element)
{
    // The sets must be read first, because the last step takes the storage type, the variable type
    // and the single-set mode from them.
    ZDataMeasurement::Open(element);
    SetSaveFlag(true);
    _DetermineConfigurableTypeFromDataSets();
}
