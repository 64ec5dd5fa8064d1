/*
 * Carries the details of data-set and variable-type changes from the code that raises an event to
 * its handlers. Each constructor copies its arguments into public fields without checking them.
 * Pointers are borrowed: no class here deletes them, so the objects they point to must live until
 * the event is delivered, which can be later when a measurement queues its events.
 */
#pragma once

#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"

// Declared outside ZData on purpose; inside the namespace it would name a different type.
class ZDataSet;

namespace ZData {

class ITrialInfo;

// A data set joined its measurement.
class ZDataSetAddedEventArgs : public ZEventArgs
{
public:
    ZDataSetAddedEventArgs(const ExperimentUID& id, DataParameter::DataGroup::Enum group, quint32 number,
                           ZDataSet* set)
        : mDataSetID(id), mDataGroup(group), mGroupNumber(number), mDataSet(set)
    {
    }
    // A set that is no ZDataSet (a video source's file or snapshot set).
    ZDataSetAddedEventArgs(const ExperimentUID& id, DataParameter::DataGroup::Enum group, quint32 number,
                           IDataInfo* info)
        : mDataSetID(id), mDataGroup(group), mGroupNumber(number), mDataSet(nullptr), mDataInfo(info)
    {
    }
    ExperimentUID mDataSetID;
    DataParameter::DataGroup::Enum mDataGroup;
    quint32 mGroupNumber;
    // Null when the event was built from an IDataInfo, so test it before use.
    ZDataSet* mDataSet;
    // Stays null when the event was built from a ZDataSet; that constructor does not fill it in.
    IDataInfo* mDataInfo = nullptr;
};

// Whether the measurement's data sets follow runs changed.
class ZDataSetsTrackRunsChangedEventArgs : public ZEventArgs
{
public:
    explicit ZDataSetsTrackRunsChangedEventArgs(bool track) : mTrack(track) {}
    bool mTrack;
};

// The one value of a run's or trial's data set changed.
class ZDataSetSingletonValueChangedEventArgs : public ZEventArgs
{
public:
    ZDataSetSingletonValueChangedEventArgs(const ExperimentUID& id, DataParameter::DataGroup::Enum group,
                                           quint32 number, IDataInfo* info, ITrialInfo* trial)
        : mDataSetID(id), mDataGroup(group), mGroupNumber(number), mDataInfo(info), mTrialInfo(trial)
    {
    }
    ExperimentUID mDataSetID;
    DataParameter::DataGroup::Enum mDataGroup;
    quint32 mGroupNumber;
    IDataInfo* mDataInfo;
    ITrialInfo* mTrialInfo;
};

// Holds both types by value, without checking that they differ.
class ZIndependentVariableTypeChangedEventArgs : public ZEventArgs
{
public:
    ZIndependentVariableTypeChangedEventArgs(IndependentVariableType::Enum oldType,
                                             IndependentVariableType::Enum newType)
        : mOldType(oldType), mNewType(newType)
    {
    }
    IndependentVariableType::Enum mOldType;
    IndependentVariableType::Enum mNewType;
};

} // namespace ZData
