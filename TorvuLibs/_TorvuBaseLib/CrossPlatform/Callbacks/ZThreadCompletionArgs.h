#pragma once

// The result of a worker that only reports that it has finished.
class ZThreadCompletionArgs
{
public:
    virtual ~ZThreadCompletionArgs() = default;
};
