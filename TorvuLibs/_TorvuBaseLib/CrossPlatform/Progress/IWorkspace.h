#pragma once

class ZProgressTask;

// The process-wide sink of progress reports. A workspace cancels the running
// task by throwing ProgressCancelException out of one of these calls.
class IWorkspace
{
public:
    virtual ~IWorkspace();

    virtual void TaskStarted(ZProgressTask& task) = 0;
    virtual void TaskCompleted(ZProgressTask& task) = 0;
    virtual void TaskUpdated(ZProgressTask& task) = 0;
    virtual void TaskCancelled() = 0;

    // The registered workspace, not owned; null when none is registered.
    static IWorkspace* sInstance;
};
