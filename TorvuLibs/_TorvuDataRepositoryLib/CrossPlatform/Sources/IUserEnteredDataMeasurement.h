#pragma once

#include "Events/ZEventArgs.h"
#include "Sources/IDataMeasurement.h"

namespace ZData {

// The verdict on a column's values changed: numbers, texts or none yet.
class ZDataTypeChangedEventArgs : public ZEventArgs
{
public:
    ZDataTypeChangedEventArgs(DataType::Enum oldType, DataType::Enum newType) : mOldType(oldType), mNewType(newType) {}
    DataType::Enum mOldType;
    DataType::Enum mNewType;
};

// A column of values typed by the user or written by a program.
class IUserEnteredDataMeasurement : public IDataMeasurement
{
public:
    // The column's next set; id receives its tracking identifier or its own,
    // ZData::NullSetID when nothing was made.
    virtual void CreateUEDDataSet(ExperimentUID& id, const QString& name) = 0;
    // A set of that group number, unless the column has one.
    virtual void CreateUEDDataSet(ExperimentUID& id, const QString& name, unsigned int number) = 0;
    // Both accept a tracking identifier or a set's own.
    virtual void DeleteUEDDataSet(const ExperimentUID& id, bool keep) = 0;
    virtual void RecoverUEDDataSet(const ExperimentUID& id) = 0;
    virtual void SetDataType(DataType::Enum type) = 0;
    // Sets all three run-following flags.
    virtual void SetDataSetsTrackRuns(bool track) = 0;
    virtual void SetDataSetCreationFollowsRuns(bool follows) = 0;
    virtual void SetDataSetDeletionFollowsRuns(bool follows) = 0;
    virtual void SetNewDataSetCopiesPriorDataSet(bool copies) = 0;
    virtual bool DataSetCreationFollowsRuns() const = 0;
    virtual bool DataSetDeletionFollowsRuns() const = 0;
    virtual bool NewDataSetCopiesPriorDataSet() const = 0;

    ZEvent<IUserEnteredDataMeasurement&, ZDataTypeChangedEventArgs&> DataTypeChangedEvent;
};

} // namespace ZData
