/*
 * Sets the starting state of a code output. The constructor with arguments prepares a new output
 * in full, while the one without sets just the parts that do not depend on the data type.
 */
#include "Sources/ZSenseAndControlMeasurement.h"

ZSenseAndControlMeasurement::ZSenseAndControlMeasurement(const ExperimentUID& id, ZData::DataType::Enum dataType,
                                                         ZData::IndependentVariableType::Enum independentType,
                                                         ZData::IndependentVariableType::Enum naturalType)
    : ZUserEnteredDataMeasurement(id, dataType, independentType, naturalType, false)
{
    // The storage type comes first: the sets made for the runs that exist
    // already must hold numbers for a numeric output.
    if (dataType == ZData::DataType::Numeric)
        mBufferStorageType = ZData::BufferStorageType::Numeric;
    else if (dataType == ZData::DataType::Text)
        mBufferStorageType = ZData::BufferStorageType::String;
    ZUserEnteredDataMeasurement::SetDataSetsTrackRuns(true);
    // The setter takes a non-const reference, so a changed copy is passed and the new precision
    // reaches the member through the setter.
    ZNumberFormatter formatter = mNumberFormatter;
    formatter.SetFixedPrecision(2);
    ZUserEnteredDataMeasurement::SetNumberFormatter(formatter);
    ZUserEnteredDataMeasurement::SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::None,
                                                           ZData::UnitType::Unitless, true, false);
    ZUserEnteredDataMeasurement::SetNewDataSetCopiesPriorDataSet(false);
}

// Leaves the storage type and the following of runs alone, because the data type is not known yet.
ZSenseAndControlMeasurement::ZSenseAndControlMeasurement()
{
    ZDataSource::SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::None, ZData::UnitType::Unitless, true,
                                           false);
    ZUserEnteredDataMeasurement::SetNewDataSetCopiesPriorDataSet(false);
}
