/*
 * Event payloads of the experiment control: each constructor copies plain values into public
 * fields, so a handler reads a snapshot without calling back into the control.
 */
#pragma once

#include "ExperimentControl/ExperimentControlState.h"
#include "Events/ZEventArgs.h"

namespace ExperimentControls {

// A state change: the current settings, the run concerned (0 for none), the previous and the new state.
class ZExperimentControlEventArgs : public ZEventArgs
{
public:
    // The two IDs share a type, as do the two states, so swapped arguments still compile.
    ZExperimentControlEventArgs(unsigned int settingsID, unsigned int runID, State::Enum oldState,
                                State::Enum newState)
        : mSettingsID(settingsID), mRunID(runID), mOldState(oldState), mNewState(newState)
    {
    }

    unsigned int mSettingsID;
    unsigned int mRunID;
    State::Enum mOldState;
    State::Enum mNewState;
};

// Keeps the control's error code apart from the hardware's own code.
class ZExperimentControlErrorEventArgs : public ZEventArgs
{
public:
    ZExperimentControlErrorEventArgs(int errorCode, int hardwareErrorCode)
        : mErrorCode(errorCode), mHardwareErrorCode(hardwareErrorCode)
    {
    }

    int mErrorCode;
    int mHardwareErrorCode;
};

class ZRunEventArgs : public ZEventArgs
{
public:
    // Explicit, so a bare run number never converts silently into event arguments.
    explicit ZRunEventArgs(unsigned int runNumber) : mRunNumber(runNumber) {}

    unsigned int mRunNumber;
};

} // namespace ExperimentControls
