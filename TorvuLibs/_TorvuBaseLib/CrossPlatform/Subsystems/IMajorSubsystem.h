#pragma once

// A long-lived service with an explicit start, reset and stop.
class IMajorSubsystem
{
public:
    virtual void Startup() = 0;
    virtual void Reset() = 0;
    virtual void Shutdown() = 0;
    virtual ~IMajorSubsystem();
};
