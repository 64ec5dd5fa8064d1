#pragma once

// Base of every event argument record.
class ZEventArgs
{
public:
    virtual ~ZEventArgs() = default;
};
