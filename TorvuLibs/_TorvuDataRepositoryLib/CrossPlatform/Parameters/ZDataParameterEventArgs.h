#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Events/ZEventArgs.h"
#include "Parameters/ZDataParameterTypes.h"

#include <QString>
#include <QVariant>

namespace ZData {

class IDataParameterRowAccessor;

// A cell or preset of the run or trial table changed. The row is NullSetID for
// a preset; the group number is the run or trial number, 0 when not known.
class ZDataParameterValueChangedEventArgs : public ZEventArgs
{
public:
    ZDataParameterValueChangedEventArgs(DataParameter::DataGroup::Enum group, const ExperimentUID& parameter,
                                        const ExperimentUID& row, ZDataGroupNumber number, const QVariant& oldValue,
                                        const QVariant& newValue)
        : mDataGroup(group), mParameterID(parameter), mRowID(row), mGroupNumber(number), mOldValue(oldValue),
          mNewValue(newValue)
    {
    }

    DataParameter::DataGroup::Enum GetDataGroup() const { return mDataGroup; }
    const ExperimentUID& GetParameterID() const { return mParameterID; }
    const ExperimentUID& GetRowID() const { return mRowID; }
    ZDataGroupNumber GetGroupNumber() const { return mGroupNumber; }
    void SetGroupNumber(ZDataGroupNumber number) { mGroupNumber = number; }
    const QVariant& GetOldValue() const { return mOldValue; }
    const QVariant& GetNewValue() const { return mNewValue; }

private:
    DataParameter::DataGroup::Enum mDataGroup;
    ExperimentUID mParameterID;
    ExperimentUID mRowID;
    ZDataGroupNumber mGroupNumber;
    QVariant mOldValue;
    QVariant mNewValue;
};

// A parameter (column) of the run or trial table was added, deleted or recovered.
class ZDataGroupParameterEventArgs : public ZEventArgs
{
public:
    ZDataGroupParameterEventArgs(DataParameter::DataGroup::Enum group, const ExperimentUID& parameter)
        : mDataGroup(group), mParameterID(parameter)
    {
    }

    DataParameter::DataGroup::Enum GetDataGroup() const { return mDataGroup; }
    // Read by the tests; the core never asks.
    const ExperimentUID& GetParameterID() const { return mParameterID; }

private:
    DataParameter::DataGroup::Enum mDataGroup;
    ExperimentUID mParameterID;
};

// A run or trial row was deleted or recovered. The accessor (runs only) is
// valid only while the event is being raised.
class ZDataParameterRowChangedEventArgs : public ZEventArgs
{
public:
    ZDataParameterRowChangedEventArgs(DataParameter::DataGroup::Enum group, const ExperimentUID& row,
                                      ZDataGroupNumber number, IDataParameterRowAccessor* accessor)
        : mDataGroup(group), mRowID(row), mGroupNumber(number), mAccessor(accessor)
    {
    }

    // Read by the tests; the core never asks.
    DataParameter::DataGroup::Enum GetDataGroup() const { return mDataGroup; }
    const ExperimentUID& GetRowID() const { return mRowID; }
    ZDataGroupNumber GetGroupNumber() const { return mGroupNumber; }
    void SetGroupNumber(ZDataGroupNumber number) { mGroupNumber = number; }
    IDataParameterRowAccessor* GetRowAccessor() const { return mAccessor; }

private:
    DataParameter::DataGroup::Enum mDataGroup;
    ExperimentUID mRowID;
    ZDataGroupNumber mGroupNumber;
    IDataParameterRowAccessor* mAccessor;
};

// A parameter was renamed.
class ZDataParameterNameChangedEventArgs : public ZEventArgs
{
public:
    ZDataParameterNameChangedEventArgs(DataParameter::DataGroup::Enum group, const ExperimentUID& parameter,
                                       const QString& oldName, const QString& newName)
        : mDataGroup(group), mParameterID(parameter), mOldName(oldName), mNewName(newName)
    {
    }

    // Read by the tests; the core never asks.
    DataParameter::DataGroup::Enum GetDataGroup() const { return mDataGroup; }
    const ExperimentUID& GetParameterID() const { return mParameterID; }
    // Read by the tests; the core never asks.
    const QString& GetOldName() const { return mOldName; }
    const QString& GetNewName() const { return mNewName; }

private:
    DataParameter::DataGroup::Enum mDataGroup;
    ExperimentUID mParameterID;
    QString mOldName;
    QString mNewName;
};

} // namespace ZData
