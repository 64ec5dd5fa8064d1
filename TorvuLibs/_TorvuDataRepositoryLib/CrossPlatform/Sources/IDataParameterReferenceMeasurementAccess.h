#pragma once

#include "Enumerations/ZDataError.h"
#include "Events/ZEvent.h"
#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

namespace ZData {

class IDataInfo;
class IDataMeasurement;
class ITrialInfo;
class ZDataTypeChangedEventArgs;

// How the run and trial informations and their adapters reach the values of
// a data parameter: one value per run and one per trial.
class IDataParameterReferenceMeasurementAccess
{
public:
    virtual ExperimentUID GetDataSourceID() const = 0;
    virtual ZDataToken GetMeasurementToken() const = 0;
    virtual IDataMeasurement* GetDataMeasurement() const = 0;
    // Null when the run or trial has no information.
    virtual IDataInfo* GetRunDataInfo(quint32 run) const = 0;
    virtual ITrialInfo* GetTrialDataInfo(quint32 trial) const = 0;
    // NoDataConnection when there is no such value, InvalidValue for text that is no number.
    virtual DataError::Enum GetValueForRun(quint32 run, ZDataValue& value) const = 0;
    virtual DataError::Enum GetValueForRun(quint32 run, ZStringValue& value) const = 0;
    virtual DataError::Enum GetValueForTrial(quint32 trial, ZDataValue& value) const = 0;
    virtual DataError::Enum GetValueForTrial(quint32 trial, ZStringValue& value) const = 0;

    ZEvent<IDataParameterReferenceMeasurementAccess&, ZDataTypeChangedEventArgs&> DataTypeChanged;

protected:
    // Never deleted through this interface.
    ~IDataParameterReferenceMeasurementAccess() = default;
};

} // namespace ZData
