/*
 * Collects, in call order, what a parameter table reports to its owner: the arguments of value
 * changes with their delay flag, and those of added parameters. It raises no events of its own.
 */
#pragma once

#include "Parameters/IGroupParameterOwner.h"

#include <vector>

// Records what a parameter table tells its owner.
class RecordingGroupOwner : public IGroupParameterOwner
{
public:
    struct ValueChange
    {
        ZData::ZDataParameterValueChangedEventArgs args;
        // Kept as passed; nothing is postponed here.
        bool delay;
    };

    void RaiseDataGroupParameterValueChangedEvent(ZData::ZDataParameterValueChangedEventArgs args,
                                                  bool delay) override
    {
        mValueChanges.push_back({args, delay});
    }
    void RaiseDataGroupParameterAddedEvent(ZData::ZDataGroupParameterEventArgs args) override
    {
        mAdded.push_back(args);
    }

    std::vector<ValueChange> mValueChanges;
    std::vector<ZData::ZDataGroupParameterEventArgs> mAdded;
};
