/*
 * Presents the value of one run or one trial as a data set with a single point. The base class
 * answers the current, by-x, evaluate and range reads by calling the virtual GetDataAtIndex with
 * index 0. The two derived classes turn that call into a request to mAccess, made with the run or
 * trial number they hold. The edits defined here are refused with InvalidOperation. While mAccess
 * is null, value reads give NoDataConnection and GetDataInfo gives null.
 */
#include "Adapters/ZDataParameterBaseAdapter.h"

#include "Sources/IDataParameterReferenceMeasurementAccess.h"
#include "Sources/ITrialInfo.h"

using ZData::DataError;
using Access = ZData::IDataParameterReferenceMeasurementAccess;

// Starts with a null access, so value reads give NoDataConnection until a derived class's
// Initialize supplies one.
ZDataParameterBaseAdapter::ZDataParameterBaseAdapter() : ZDataParameterBaseAdapter(nullptr) {}

// Keeps the pointer without taking ownership: the access must outlive the adapter or be dropped
// with DisconnectFromDataSet first.
ZDataParameterBaseAdapter::ZDataParameterBaseAdapter(Access* access) : ZDataAdapter(0), mAccess(access) {}

// The virtual call lands in the derived class, which also does the null check on mAccess.
DataError::Enum ZDataParameterBaseAdapter::GetCurrentDataValue(ZDataValue& value) { return GetDataAtIndex(0, value); }

DataError::Enum ZDataParameterBaseAdapter::GetCurrentDataValue(ZStringValue& value) { return GetDataAtIndex(0, value); }

// The point stands for a constant, so x is ignored and nothing is interpolated.
DataError::Enum ZDataParameterBaseAdapter::EvaluateAt(const ZDataValue&, ZDataValue& value)
{
    return GetDataAtIndex(0, value);
}

// Edits are refused before mAccess is looked at, so the answer is InvalidOperation even when
// disconnected, not NoDataConnection.
DataError::Enum ZDataParameterBaseAdapter::SetDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::SetDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::AppendDataValue(const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::AppendDataValue(const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::InsertDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::InsertDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

// Both vectors come in by non-const reference but are left as they were.
DataError::Enum ZDataParameterBaseAdapter::InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&,
                                                                  QVector<ZDataValue>&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::ModifyDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::ModifyDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::ClearDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

DataError::Enum ZDataParameterBaseAdapter::DeleteDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

// The id is not written, so a caller gets no transaction from here that could later be reversed.
DataError::Enum ZDataParameterBaseAdapter::ExcludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::IncludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::ReverseIncludeExcludeTransaction(const ExperimentUID&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZDataParameterBaseAdapter::GetDataRangeAtIndex(unsigned int, unsigned int& count,
                                                               QVector<ZDataValue>& values)
{
    ZDataValue value;
    // Read once, before the loop, so that a failure leaves both the vector and count untouched.
    const DataError::Enum result = GetDataAtIndex(0, value);
    if (result != DataError::NoError)
        return result;
    // A count of 3 over a value of 7 appends 7, 7, 7; a count of 0 appends nothing but still needs
    // the read above to succeed.
    for (unsigned int i = 0; i < count; ++i)
        values.append(value);
    return DataError::NoError;
}

DataError::Enum ZDataParameterBaseAdapter::GetDataByIndependentVar(const ZDataValue&, unsigned int& index,
                                                                   ZDataValue& value)
{
    // Checked ahead of the assignment, so without an access index keeps the caller's value.
    if (!mAccess)
        return DataError::NoDataConnection;
    // Set before the read, so index is 0 even when the access then reports an error.
    index = 0;
    return GetDataAtIndex(0, value);
}

DataError::Enum ZDataParameterBaseAdapter::GetDataByIndependentVar(const ZDataValue&, unsigned int& index,
                                                                   ZStringValue& value)
{
    if (!mAccess)
        return DataError::NoDataConnection;
    index = 0;
    return GetDataAtIndex(0, value);
}

// ---- one run ----

ZDataParameterMeasurementRunAdapter::ZDataParameterMeasurementRunAdapter() = default;

ZDataParameterMeasurementRunAdapter::ZDataParameterMeasurementRunAdapter(Access* access, unsigned int run)
    : ZDataParameterBaseAdapter(access), mNumber(run)
{
}

// Points an existing adapter at another run; the former access is simply let go, and no change
// event is raised here.
void ZDataParameterMeasurementRunAdapter::Initialize(Access* access, unsigned int run)
{
    mAccess = access;
    mNumber = run;
}

ZData::IDataInfo* ZDataParameterMeasurementRunAdapter::GetDataInfo()
{
    return mAccess ? mAccess->GetRunDataInfo(mNumber) : nullptr;
}

// The index is ignored. The run number goes to the access without a range check, and the access's
// own error code is returned as it is.
DataError::Enum ZDataParameterMeasurementRunAdapter::GetDataAtIndex(unsigned int, ZDataValue& value)
{
    return mAccess ? mAccess->GetValueForRun(mNumber, value) : DataError::NoDataConnection;
}

DataError::Enum ZDataParameterMeasurementRunAdapter::GetDataAtIndex(unsigned int, ZStringValue& value)
{
    return mAccess ? mAccess->GetValueForRun(mNumber, value) : DataError::NoDataConnection;
}

// ---- one trial ----

ZDataParameterMeasurementTrialAdapter::ZDataParameterMeasurementTrialAdapter() = default;

ZDataParameterMeasurementTrialAdapter::ZDataParameterMeasurementTrialAdapter(Access* access, unsigned int trial)
    : ZDataParameterBaseAdapter(access), mNumber(trial)
{
}

// Replaces both fields together, since the trial number has a meaning only for the access it came
// with.
void ZDataParameterMeasurementTrialAdapter::Initialize(Access* access, unsigned int trial)
{
    mAccess = access;
    mNumber = trial;
}

ZData::IDataInfo* ZDataParameterMeasurementTrialAdapter::GetDataInfo()
{
    return mAccess ? mAccess->GetTrialDataInfo(mNumber) : nullptr;
}

DataError::Enum ZDataParameterMeasurementTrialAdapter::GetDataAtIndex(unsigned int, ZDataValue& value)
{
    return mAccess ? mAccess->GetValueForTrial(mNumber, value) : DataError::NoDataConnection;
}

// The text form asks the access for text directly and does not convert the numeric value.
DataError::Enum ZDataParameterMeasurementTrialAdapter::GetDataAtIndex(unsigned int, ZStringValue& value)
{
    return mAccess ? mAccess->GetValueForTrial(mNumber, value) : DataError::NoDataConnection;
}
