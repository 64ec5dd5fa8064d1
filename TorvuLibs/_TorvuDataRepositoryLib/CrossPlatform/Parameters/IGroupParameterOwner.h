#pragma once

#include "Parameters/ZDataParameterEventArgs.h"

// The owner of a parameter table, told of every value change and new column.
class IGroupParameterOwner
{
public:
    virtual void RaiseDataGroupParameterValueChangedEvent(ZData::ZDataParameterValueChangedEventArgs args,
                                                          bool delay) = 0;
    virtual void RaiseDataGroupParameterAddedEvent(ZData::ZDataGroupParameterEventArgs args) = 0;

protected:
    ~IGroupParameterOwner() = default;
};
