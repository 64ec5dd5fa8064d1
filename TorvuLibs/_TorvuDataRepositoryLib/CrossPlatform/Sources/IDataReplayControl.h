#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Values/ZDataValue.h"

namespace ZData {

class IDataReplayControl;

// The new replay time.
class ZDataReplayTimeUpdatedEventArgs : public ZEventArgs
{
public:
    explicit ZDataReplayTimeUpdatedEventArgs(const ZDataValue& time) : mReplayTime(time) {}
    ZDataValue mReplayTime;
};

// The transport that plays a recorded run back.
class IDataReplayControl
{
public:
    virtual ~IDataReplayControl() = default;
    virtual double GetCurrentReplayTime() const = 0;

    ZEvent<IDataReplayControl&, ZDataReplayTimeUpdatedEventArgs&> ReplayTimeUpdated;
};

} // namespace ZData
